#pragma once

// Loads a flash file (FlashFileManager::loadFromFile) on a thread of its own, so that the window
// goes on answering while a large file is read, built and checked, and there also works out what
// its user reads of the file next (the flash tab the details text of the default configuration,
// the editor whether every command would be written back), which takes as long again for a file
// of many thousand commands; `loaded` brings both back to the thread that owns this object. The
// model's objects use no events or queued calls, so the thread they are made on does not bind
// them. One load at a time; destroying the object waits for a running load to end (a load runs no
// program and cannot hang on one). Lives on the GUI thread.

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <functional>
#include <memory>

class FlashFileManager;
class QThread;

class FlashFileLoader : public QObject
{
    Q_OBJECT

public:
    // A text made of a loaded file on the loading thread. It reads the file only: nothing else
    // holds the file yet.
    using Inspection = std::function<QString(const FlashFileManager& file)>;

    explicit FlashFileLoader(Inspection inspect, QObject* parent = nullptr);
    ~FlashFileLoader() override;

    // The details text of the file's default configuration (FlashConfiguration::getDetails);
    // empty without one.
    static QString defaultDetails(const FlashFileManager& file);

    // False (nothing started) while a load runs.
    bool load(const QString& path, bool checkConfigurations);
    bool isLoading() const;

signals:
    // The file at `path`, null after the loader's ERROR line, and what the inspection made of it
    // (empty for a null file).
    void loaded(const QString& path, const QSharedPointer<FlashFileManager>& flashFile, const QString& inspected);

private:
    void onFinished(const QString& path);

    const Inspection m_inspect;
    std::unique_ptr<QThread> m_thread;
    // Written by the thread, read once it has finished.
    QSharedPointer<FlashFileManager> m_flashFile;
    QString m_inspected;
};
