#pragma once

// The adb work the backup and restore dialogs share, for one device in its main OS. Every adb
// command runs while the GUI thread keeps handling events, so the window paints and Cancel works
// at any step: short commands up to their time-out, the long job (backup, restore, pull) to its
// end, and the poll of the device's "sys.backup_status" property on a timer. A user's action (a
// click on Backup or Restore) starts with begin(); a cancel ends the command or poll in progress,
// and every later command of the action then refuses to start. Owned by its dialog, which it logs
// through; GUI thread only.

#include "core/ProgramRun.h"
#include "engine/FlashDevice2.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class LoggedObject;
class QEventLoop;

class AdbDeviceJob : public QObject, private ProgramStopper
{
    Q_OBJECT

public:
    // How a long job ended.
    enum class Outcome {
        Finished,
        NotStarted,
        Cancelled
    };

    // `log` (the dialog) gets the lines of the commands run verbosely.
    explicit AdbDeviceJob(const LoggedObject& log, QObject* parent = nullptr);
    ~AdbDeviceJob() override;

    void setDevice(const FlashDevice2Ptr& device) { m_device = device; }
    const FlashDevice2Ptr& device() const { return m_device; }

    // A new user action: the cancel of the last one no longer holds.
    void begin() { m_cancelled = false; }

    // "-s <serial>" and the arguments, for at most `timeoutMs`: adb's output, empty unless it
    // answered with exit code 0. Nothing runs for a device that is not in an adb state, nor once
    // the action was cancelled. `verbose` logs the command line and how it ended.
    QString runShort(const QStringList& arguments, int timeoutMs, bool verbose);

    // The adb program quoted, then the arguments after "-s <serial>"; `quoted` arguments (indexes in
    // `arguments`) in double quotes. For the log only: the program gets the list.
    QString commandLine(const QStringList& arguments, const QList<int>& quoted) const;

    // Starts adb with "-s <serial>" and `arguments`, calls `started` once it runs and waits for its
    // end; `output` gets what it printed (merged channels, cut at the first NUL, trimmed) and
    // `exitCode` its code (-1 when it was killed). Nothing starts once the action was cancelled.
    Outcome runLong(const QStringList& arguments, const std::function<void()>& started, QString& output, int& exitCode);

    // The status property as the device gives it now, trimmed and lower-cased (empty when
    // unanswered).
    QString readStatus(bool verbose);
    // Reads the status property until it is no longer "running": every intervalMs, at most limitMs
    // in all. An unanswered read, a device that left, the limit or a cancel end it as the empty
    // status; otherwise the last value read, trimmed and lower-cased.
    QString pollStatus(bool verbose);
    // Shortens the poll (tests).
    void setPollTiming(int intervalMs, int limitMs);

    // True while an adb command or the poll runs.
    bool isRunning() const;
    // True once the current action was cancelled.
    bool wasCancelled() const { return m_cancelled; }

public slots:
    // Ends the running command (its whole process group) or poll, and the action with it.
    void cancel();

private:
    // Everything here runs on the GUI thread, the cancel too: no lock guards these records.
    bool programStarted(qint64 pid) override;
    void programEnded(qint64 pid) override;
    bool isStopped() const override { return m_cancelled; }

    // "-s <serial>" (or the device's network address).
    QStringList selector() const;
    // One adb run with events, "-s <serial>" first; `exitCode` is -1 unless adb exited by itself.
    ProgramOutcome run(const QStringList& arguments, uint64_t timeoutMs, const std::function<void()>& started,
                       QString& output, int& exitCode);

    const LoggedObject& m_log;
    FlashDevice2Ptr m_device;
    qint64 m_runningPid = 0;          // the adb running now, 0 for none
    QEventLoop* m_pollLoop = nullptr; // the poll in progress, if any
    bool m_cancelled = false;
    int m_pollIntervalMs = 2000;
    int m_pollLimitMs = 10 * 60 * 1000;
};
