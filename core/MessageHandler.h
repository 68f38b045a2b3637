#pragma once

// The one application log. Every thread logs through MessageHandler::instance()->logMessage(level, text);
// a line goes to the console (shell mode, up to the current level, while the console is there), the
// log file (every level), the text-edit views (up to the current level) and the newLog signal (every
// level, in the logging thread). The views and the log history (newLogLines) live in the handler's
// thread: their lines reach it in batches, at most one delivery every DeliveryIntervalMs, so however
// fast other threads log, that thread gets one event per batch and not one per line. Control
// characters of a text reach no sink raw, and the views show a text as plain text, never as markup.
// Start-up configures it; the final clean-up calls deleteInstance().

#include "core/LogBatch.h"
#include "core/LogLevel.h"
#include "core/LogLine.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>

class QFile;
class QStatusBar;
class QTextEdit;

class MessageHandler : public QObject
{
    Q_OBJECT

public:
    // Id of the main text edit among the text-edit views (all bits set).
    static constexpr size_t MainTextEditId = static_cast<size_t>(-1);
    // Lines a text-edit view keeps; older ones leave it as new ones come.
    static constexpr int ViewLineLimit = 10000;
    // Shortest time between two deliveries of lines to the views and the history.
    static constexpr int DeliveryIntervalMs = 100;

    // Created on first use, from any thread; lives until deleteInstance().
    static MessageHandler* instance();
    // Final clean-up: deletes the handler (if any); the lines its destructor writes still reach it.
    // Must not run while another thread logs.
    static void deleteInstance();

    ~MessageHandler() override;

    void init(bool shell, const QString& logFilePath, QTextEdit* mainTextEdit, QStatusBar* statusBar, LOGLEVEL level);

    // Core writer; textEditId selects the view (MainTextEditId: the main text edit). A line reaches a
    // view when its level is within the current level both now and when it is delivered.
    void logMessage(LOGLEVEL level, const QString& text, size_t textEditId);

    LOGLEVEL getLogLevel() const;
    // "FATAL" ... "TRACE"; empty for a value outside 0..5.
    QString getLogLevelStr(LOGLEVEL level) const;
    // The six level names in level order, for level selectors.
    const QStringList& getLogLevelNames() const;

    void setShell(bool shell);
    bool isShell() const;
    // The views (the handler's thread): each keeps its last ViewLineLimit lines from now on.
    void setMainTextEditLog(QTextEdit* textEdit);
    void setStatus(QStatusBar* statusBar);
    // Replaces (and truncates) the log file; an empty path stops file logging. A file that cannot be
    // opened, or later written (a full disk), is reported at WARNING and logging goes on without a
    // file. Always returns true.
    bool setLogFile(const QString& path);
    // Path of the open log file, empty when none.
    QString getLogFilePath() const;

    // Keeps the same number of lines as the main view.
    void registerTextEditLogger(size_t id, QTextEdit* textEdit);
    QTextEdit* getTextEditLogger(size_t id) const;

    // GUI thread only: scrolls every view to its end, then emits scrolledToBottom().
    void scrollTextEditsToBottom();
    // Back to DEBUG, views cleared (with the next delivery), log file truncated.
    void reset();

    // Nine-character tag of a level ("  WARNING"); TRACE's tag for a value outside 0..5.
    static QString levelTag(LOGLEVEL level);
    // Time stamp format of every line.
    static QString timeStampFormat();

signals:
    void resetTextEditsFont();
    // Emitted in the logging thread, with the handler's lock held: a receiver connected directly
    // must not log, and one in another thread gets an event per line (newLogLines spares that).
    void newLog(LOGLEVEL level, const QString& timeStamp, const QString& text);
    // The lines logged since the last delivery, in order, every level; emitted in the handler's
    // thread. Holds the lines logged while the signal had a receiver.
    void newLogLines(const LogLines& lines);
    void scrolledToBottom();

public slots:
    void setLogLevel(LOGLEVEL level);
    void logMessage(LOGLEVEL level, const char* text);
    void logMessage(LOGLEVEL level, const QString& text);
    // Shows a stored message again in the main text edit, with its own time stamp.
    void logMessageWithDate(LOGLEVEL level, const QString& date, const QString& text);
    // Empties the views with the next delivery; lines logged after the call show after it.
    void clear();
    // Hands the lines waiting for their batch to the views and newLogLines now, in the handler's
    // thread: what is saved from the history then holds every line logged before.
    void deliverPending();

private slots:
    void do_resetTextEditsFont();
    // The first line of a batch asks for its delivery: now, or once the interval since the last one
    // has passed.
    void do_scheduleDelivery();

private:
    MessageHandler();

    // Opens path write-only, truncating; on failure logs warningPrefix + quoted path and returns false.
    bool openLogFile(const QString& path, const QString& warningPrefix);
    void closeLogFile();
    void closeLogFileLocked();
    // Steps of the core writer under m_mutex: console, log file, views and newLog. A log file that
    // cannot be written is closed and reported by one WARNING line of its own.
    void writeLocked(LOGLEVEL level, const QString& timeStamp, const QString& text, size_t textEditId);
    // Under m_mutex: a line for view `textEditId` when it exists and shows `level` now.
    void addViewLineLocked(size_t textEditId, LOGLEVEL level, const QString& line);
    // Under m_mutex: posts the delivery of the pending batch unless one is posted already.
    void requestDeliveryLocked();
    void clearTextEdits();
    QTextEdit* textEditFor(size_t textEditId) const;

    QStringList m_levelNames;
    std::atomic<int> m_level{INFO};
    std::atomic<bool> m_shell{false};
    // The views: changed in the handler's thread under m_mutex, read by loggers under it.
    QTextEdit* m_mainTextEdit = nullptr;
    std::deque<QTextEdit*> m_textEditLoggers;
    QFile* m_logFile = nullptr;
    QTextStream m_logStream;
    QStatusBar* m_statusBar = nullptr;
    std::mutex m_mutex;
    // Guarded by m_mutex: the lines not yet delivered, and whether their delivery is posted.
    LogBatch m_pending{ViewLineLimit};
    bool m_deliveryPosted = false;
    // The handler's thread only; the timer is a child, so that it moves to that thread with the
    // handler.
    QElapsedTimer m_sinceDelivery;
    QTimer m_deliveryTimer{this};

    static std::atomic<MessageHandler*> m_Instance;
    static std::mutex m_instance_mutex;
};
