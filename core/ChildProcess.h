#pragma once

// One program started with posix_spawn: it leads a process group of its own and reads nothing from
// standard input, so that a time-out or a cancel can end everything the program started (a wrapper
// script's children too) and no program waits for input that never comes. Its group is registered
// with the ChildGroupWatcher (when one runs) until it is reaped, so that it also ends with a program
// that is killed. The calls are QProcess's, for the part of it this application uses.
//
// QProcess forks the whole program for every start: with many threads and a large heap, and a
// station running one program per device, that copy cost more than the tools it started. A spawn
// shares the parent's memory until the program runs.
//
// Standard output and error are read while a waitFor...() call waits, and also through the
// object's thread's event loop when that thread has one (a plain std::thread has none: its
// callers wait). Owned by whoever starts it; `killProcessGroup` may be called from any thread with
// a pid recorded after the start.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class QSocketNotifier;
class QTimer;

class ChildProcess : public QIODevice
{
    Q_OBJECT

public:
    explicit ChildProcess(QObject* parent = nullptr);
    // Ends a program that is still running with its whole group, and reaps it.
    ~ChildProcess() override;

    // Settings for the next start.
    void setWorkingDirectory(const QString& folder);
    void setProcessEnvironment(const QProcessEnvironment& environment);
    // Separate, merged or forwarded channels, as QProcess has them.
    void setProcessChannelMode(QProcess::ProcessChannelMode mode);
    void setStandardInputFile(const QString& path);
    void setStandardErrorFile(const QString& path);
    // This program's standard output becomes `destination`'s standard input; set before either
    // starts.
    void setStandardOutputProcess(ChildProcess* destination);

    // Runs the program (searched in PATH when it has no '/'). On return it runs, or error() is
    // FailedToStart and errorOccurred follows from the event loop or waitForStarted().
    void start(const QString& program, const QStringList& arguments, OpenMode mode = ReadWrite);
    bool waitForStarted(int msecs = 30000);
    // Reads output until some comes on standard output; false at the end or the time-out.
    bool waitForReadyRead(int msecs = 30000) override;
    // True once the program ended and was reaped within `msecs` (-1: no limit).
    bool waitForFinished(int msecs = 30000);
    // The same up to a deadline of any length (a wait past 2147483647 ms included).
    bool waitForFinished(const QDeadlineTimer& deadline);

    // What the last start() was given.
    QString program() const { return m_program; }
    QStringList arguments() const { return m_arguments; }
    QProcess::ProcessState state() const { return m_state; }
    qint64 processId() const { return m_pid; }
    QProcess::ProcessError error() const { return m_error; }
    int exitCode() const { return m_exitCode; }
    QProcess::ExitStatus exitStatus() const { return m_exitStatus; }

    QByteArray readAllStandardOutput();
    QByteArray readAllStandardError();

    void terminate();
    void kill();
    // SIGKILL to the group of this process (no-op when it is not running).
    void killGroup();
    // SIGKILL to the group led by `pid`; no-op for a pid <= 0. Any thread.
    static void killProcessGroup(qint64 pid);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool canReadLine() const override;
    bool atEnd() const override;
    // Kills a running program and forgets what it wrote.
    void close() override;

signals:
    void started();
    void finished(int exitCode, QProcess::ExitStatus exitStatus);
    void errorOccurred(QProcess::ProcessError error);
    void readyReadStandardOutput();
    void readyReadStandardError();

protected:
    // The command line actually run for `program` and `arguments`; a subclass may put a launcher
    // in front of it.
    virtual QStringList commandLine(const QString& program, const QStringList& arguments) const;

    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    struct Spawn;

    bool spawn(const QStringList& command);
    void failToStart(const QString& text);
    void emitStartFailure();
    void watchWithEvents();
    void stopWatching();
    // Reads what one channel has without blocking; true when bytes came.
    bool readChannel(int& fd, QByteArray& buffer, QSocketNotifier*& notifier);
    void readOutput();
    void readError();
    // Reaps the program if it ended, emitting what it wrote and finished().
    void reapIfEnded();
    // Reads output and reaps the end for up to `msecs` (-1: no limit) until `done` holds; false
    // when the program ended or the time ran out first.
    bool waitUntil(const QDeadlineTimer& deadline, const std::function<bool()>& done);
    void closeChannels();
    static void closeFd(int& fd);

    QString m_program;
    QStringList m_arguments;
    QString m_workingDirectory;
    std::optional<QProcessEnvironment> m_environment;
    QProcess::ProcessChannelMode m_channelMode = QProcess::SeparateChannels;
    QString m_inputFile;
    QString m_errorFile;
    int m_outputToProcess = -1;  // write end of the pipe to another ChildProcess, until the start
    int m_inputFromProcess = -1; // read end of the pipe from another ChildProcess, until the start

    QProcess::ProcessState m_state = QProcess::NotRunning;
    QProcess::ProcessError m_error = QProcess::UnknownError;
    bool m_startFailurePending = false;
    int m_exitCode = 0;
    QProcess::ExitStatus m_exitStatus = QProcess::NormalExit;
    qint64 m_pid = 0;
    int m_pidFd = -1; // readable once the program ended; -1 where the kernel has no pidfd
    int m_outFd = -1;
    int m_errFd = -1;
    QByteArray m_out;
    QByteArray m_err;
    quint64 m_outputReads = 0; // reads that brought standard output, for waitForReadyRead
    QSocketNotifier* m_outNotifier = nullptr;
    QSocketNotifier* m_errNotifier = nullptr;
    QSocketNotifier* m_endNotifier = nullptr;
    QTimer* m_endPoll = nullptr; // in place of m_endNotifier without a pidfd
};
