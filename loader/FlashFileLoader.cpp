/*
 * Runs one load at a time on a thread made for that load. The thread fills m_flashFile and
 * m_inspected, and its finished signal, queued back to this object, lets onFinished join the
 * thread, move both results out and emit loaded.
 */
#include "loader/FlashFileLoader.h"

#include "loader/FlashFileManager.h"

#include <QThread>

FlashFileLoader::FlashFileLoader(Inspection inspect, QObject* parent)
    : QObject(parent)
    , m_inspect(std::move(inspect))
{ }

FlashFileLoader::~FlashFileLoader()
{
    // A running load writes into this object's members through the captured `this`, so the object
    // must outlive it.
    if (m_thread)
        m_thread->wait();
}

QString FlashFileLoader::defaultDetails(const FlashFileManager& file)
{
    const QSharedPointer<FlashConfiguration> configuration = file.getDefaultConfiguration();
    return configuration ? configuration->getDetails() : QString();
}

bool FlashFileLoader::load(const QString& path, bool checkConfigurations)
{
    if (isLoading())
        return false;
    m_thread.reset(QThread::create([this, path, checkConfigurations] {
        m_flashFile = FlashFileManager::loadFromFile(path, checkConfigurations);
        if (m_flashFile)
            m_inspected = m_inspect(*m_flashFile);
    }));
    // Emitted on the loading thread as it ends: queued to this object's thread.
    connect(m_thread.get(), &QThread::finished, this, [this, path] { onFinished(path); });
    m_thread->start();
    return true;
}

bool FlashFileLoader::isLoading() const
{
    return m_thread != nullptr;
}

void FlashFileLoader::onFinished(const QString& path)
{
    // finished is emitted just before the thread ends, so wait joins it before the QThread is
    // destroyed. Resetting first makes isLoading false before loaded runs, so a slot may start the
    // next load.
    m_thread->wait();
    m_thread.reset();
    const QSharedPointer<FlashFileManager> flashFile = std::move(m_flashFile);
    const QString inspected = std::move(m_inspected);
    m_flashFile.clear();
    m_inspected.clear();
    emit loaded(path, flashFile, inspected);
}
