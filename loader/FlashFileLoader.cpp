#include "loader/FlashFileLoader.h"

#include "loader/FlashFileManager.h"

#include <QThread>

FlashFileLoader::FlashFileLoader(QObject* parent)
    : QObject(parent)
{
}

FlashFileLoader::~FlashFileLoader()
{
    if (m_thread)
        m_thread->wait();
}

bool FlashFileLoader::load(const QString& path, bool checkConfigurations)
{
    if (isLoading())
        return false;
    m_thread.reset(QThread::create([this, path, checkConfigurations] {
        m_flashFile = FlashFileManager::loadFromFile(path, checkConfigurations);
        if (m_flashFile && m_flashFile->getDefaultConfiguration())
            m_defaultDetails = m_flashFile->getDefaultConfiguration()->getDetails();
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
    m_thread->wait();
    m_thread.reset();
    const QSharedPointer<FlashFileManager> flashFile = std::move(m_flashFile);
    const QString details = std::move(m_defaultDetails);
    m_flashFile.clear();
    m_defaultDetails.clear();
    emit loaded(path, flashFile, details);
}
