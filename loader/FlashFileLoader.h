#pragma once

// Loads a flash file (FlashFileManager::loadFromFile) on a thread of its own, so that the window
// goes on answering while a large file is read, built and checked, and there also writes the
// details text of its default configuration, which takes as long again for a file of many
// thousand commands; `loaded` brings both back to the thread that owns this object. The model's
// objects use no events or queued calls, so the thread they are made on does not bind them. One
// load at a time; destroying the object waits for a running load to end (a load runs no program
// and cannot hang on one). Lives on the GUI thread.

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <memory>

class FlashFileManager;
class QThread;

class FlashFileLoader : public QObject
{
    Q_OBJECT

public:
    explicit FlashFileLoader(QObject* parent = nullptr);
    ~FlashFileLoader() override;

    // False (nothing started) while a load runs.
    bool load(const QString& path, bool checkConfigurations);
    bool isLoading() const;

signals:
    // The file at `path`, null after the loader's ERROR line, and the details text of its default
    // configuration (FlashConfiguration::getDetails; empty without one).
    void loaded(const QString& path, const QSharedPointer<FlashFileManager>& flashFile, const QString& defaultDetails);

private:
    void onFinished(const QString& path);

    std::unique_ptr<QThread> m_thread;
    // Written by the thread, read once it has finished.
    QSharedPointer<FlashFileManager> m_flashFile;
    QString m_defaultDetails;
};
