/*
 * Runs a program through posix_spawn as the leader of its own process group and reads its standard
 * output and error from non-blocking pipes into buffers, in the manner of QProcess. start() resets
 * the state, spawn() builds the child's file actions and registers its pid with ChildGroupWatcher,
 * then watchWithEvents() arms notifiers only when called on the object's own thread with an event
 * loop. Otherwise the waitFor calls drive waitUntil(), which polls the pipes and the pidfd. Both
 * paths end in reapIfEnded(), which drains the pipes, closes them, forgets the group and emits
 * finished().
 */
#include "core/ChildProcess.h"

#include "core/ChildGroupWatcher.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

// The parent's own environment, handed to the child when no environment was set.
extern char** environ;

namespace {

// Without a pidfd (an old kernel, or one a sandbox forbids) the end is looked for this often.
constexpr int kEndPollMs = 10;

// QProcess-style int waits: a negative time waits without limit.
QDeadlineTimer deadlineFor(int msecs)
{
    // Example: -1 waits forever, while 0 is already expired, so waitUntil() still does one poll
    // round with timeout 0 and reads what is there.
    return msecs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(msecs);
}
// Stack buffer size in readChannel(); larger output comes in several reads of one drain, since it
// loops until EAGAIN.
constexpr std::size_t kReadChunk = 32 * 1024;

int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    // A failed call returns -1, which callers take as no pidfd and fall back to polling every
    // kEndPollMs.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid);
    return -1;
#endif
}

QString systemError(const char* call, int error)
{
    // Example: systemError("pipe", EMFILE) gives "pipe: " followed by the system's text for
    // EMFILE.
    return QString::fromLatin1(call) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

bool forwardsOutput(QProcess::ProcessChannelMode mode)
{
    // In a forwarded mode no pipe is made, so the child writes to this process's own descriptor.
    return mode == QProcess::ForwardedChannels || mode == QProcess::ForwardedOutputChannel;
}

bool forwardsError(QProcess::ProcessChannelMode mode)
{
    return mode == QProcess::ForwardedChannels || mode == QProcess::ForwardedErrorChannel;
}

// A NULL-terminated array of C strings over byte arrays it keeps.
class CStrings
{
public:
    // data() rebuilds the pointer list on each call, so text appended afterwards needs another
    // data() call.
    void append(const QByteArray& text) { m_texts.push_back(text); }
    char** data()
    {
        m_pointers.clear();
        for (QByteArray& text : m_texts)
            m_pointers.push_back(text.data());
        m_pointers.push_back(nullptr);
        // The array lives in m_pointers until the next data() call or the object's end.
        return m_pointers.data();
    }

private:
    std::vector<QByteArray> m_texts;
    std::vector<char*> m_pointers;
};

} // namespace

// What posix_spawn is told: the child's file descriptors, folder, group and signals.
struct ChildProcess::Spawn
{
    Spawn()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        // The program leads its own group, with every signal at its default and none blocked,
        // whatever handlers and masks this program has.
        sigset_t all, none;
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        sigemptyset(&none);
        // Group 0 makes the child's group id equal its pid, which killProcessGroup() and the
        // watcher rely on when they signal -pid.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    // The child ends are always closed here, since the child holds its own dup2 copies; a read end
    // survives only if keep() took it.
    ~Spawn()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        for (int fd : parentEnds)
            ::close(fd);
        for (int fd : childEnds)
            ::close(fd);
    }

    // A pipe whose write end becomes the child's `target`; the read end is the parent's (not
    // blocking), -1 when no pipe could be made.
    int pipeFrom(int target)
    {
        int ends[2];
        // Both ends close on exec, so only the copy dup2'd onto `target` reaches the child.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return -1;
        ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
        parentEnds.push_back(ends[0]);
        childEnds.push_back(ends[1]);
        posix_spawn_file_actions_adddup2(&actions, ends[1], target);
        return ends[0];
    }
    // The parent keeps the read ends it asked for; the rest closes with this object.
    int keep(int fd)
    {
        // `fd` must be one that pipeFrom() returned.
        parentEnds.erase(std::find(parentEnds.begin(), parentEnds.end(), fd));
        return fd;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    std::vector<int> parentEnds;
    std::vector<int> childEnds;
};

// Standard input defaults to the null device, so the child reads an immediate end of file unless a
// file or process is set.
ChildProcess::ChildProcess(QObject* parent)
    : QIODevice(parent)
    , m_inputFile(QProcess::nullDevice())
{
    // Queued connections and signal spies copy these.
    static const bool registered = [] {
        // The static local runs this once per process.
        qRegisterMetaType<QProcess::ExitStatus>();
        qRegisterMetaType<QProcess::ProcessError>();
        return true;
    }();
    Q_UNUSED(registered);
}

// Destroying a running object kills its group and blocks until the child is reaped.
ChildProcess::~ChildProcess()
{
    if (m_state != QProcess::NotRunning) {
        killGroup();
        waitForFinished(-1);
    }
    stopWatching();
    closeChannels();
    closeFd(m_outputToProcess);
    closeFd(m_inputFromProcess);
}

// Read at the next spawn; an empty folder leaves the child in this process's folder.
void ChildProcess::setWorkingDirectory(const QString& folder)
{
    m_workingDirectory = folder;
}

void ChildProcess::setProcessEnvironment(const QProcessEnvironment& environment)
{
    m_environment = environment;
}

void ChildProcess::setProcessChannelMode(QProcess::ProcessChannelMode mode)
{
    m_channelMode = mode;
}

void ChildProcess::setStandardInputFile(const QString& path)
{
    m_inputFile = path;
}

void ChildProcess::setStandardErrorFile(const QString& path)
{
    // Opened by the spawn as truncated and created; ignored in MergedChannels mode.
    m_errorFile = path;
}

// This child's stdout becomes `destination`'s stdin. Both must start after this call: each spawn
// closes its end once its child holds it, so a second pair of starts needs a new call.
void ChildProcess::setStandardOutputProcess(ChildProcess* destination)
{
    closeFd(m_outputToProcess);
    closeFd(destination->m_inputFromProcess);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    destination->m_inputFromProcess = ends[0];
    m_outputToProcess = ends[1];
}

void ChildProcess::start(const QString& program, const QStringList& arguments, OpenMode mode)
{
    if (m_state != QProcess::NotRunning) {
        qWarning("ChildProcess::start: the process is already running");
        return;
    }
    // Notifiers stop before their descriptors close, so none fires on a closed or reused number.
    stopWatching();
    closeChannels();
    QIODevice::close();
    m_out.clear();
    m_err.clear();
    m_error = QProcess::UnknownError;
    m_startFailurePending = false;
    m_exitCode = 0;
    m_exitStatus = QProcess::NormalExit;
    m_pid = 0;
    m_program = program;
    m_arguments = arguments;
    // The failure reaches errorOccurred() from the event loop, not from inside start().
    if (program.isEmpty()) {
        failToStart(QStringLiteral("No program defined"));
        return;
    }
    // spawn() has already reported its failure through failToStart().
    if (!spawn(commandLine(program, arguments)))
        return;
    // Unbuffered, so reads go straight to readData() and m_out with no second buffer.
    QIODevice::open(mode | QIODevice::Unbuffered);
    m_state = QProcess::Running;
    watchWithEvents();
    emit started();
}

QStringList ChildProcess::commandLine(const QString& program, const QStringList& arguments) const
{
    return QStringList{program} + arguments;
}

bool ChildProcess::spawn(const QStringList& command)
{
    // Checked first, so a missing folder gives "chdir: " with the ENOENT text instead of a spawn
    // error.
    if (!m_workingDirectory.isEmpty() && !QFileInfo(m_workingDirectory).isDir()) {
        failToStart(systemError("chdir", ENOENT));
        return false;
    }
    Spawn spawn;
    const QByteArray inputFile = QFile::encodeName(m_inputFile);
    if (m_inputFromProcess >= 0)
        posix_spawn_file_actions_adddup2(&spawn.actions, m_inputFromProcess, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, inputFile.constData(), O_RDONLY, 0);

    int outFd = -1;
    // Output goes to a piped process, else to this process's stdout when forwarded, else to a new
    // pipe.
    if (m_outputToProcess >= 0)
        posix_spawn_file_actions_adddup2(&spawn.actions, m_outputToProcess, STDOUT_FILENO);
    else if (!forwardsOutput(m_channelMode) && (outFd = spawn.pipeFrom(STDOUT_FILENO)) < 0)
        return failToStart(systemError("pipe", errno)), false;

    int errFd = -1;
    const QByteArray errorFile = QFile::encodeName(m_errorFile);
    // File actions run in order, so stderr duplicates whatever stdout already became, a pipe
    // included.
    if (m_channelMode == QProcess::MergedChannels)
        posix_spawn_file_actions_adddup2(&spawn.actions, STDOUT_FILENO, STDERR_FILENO);
    else if (!m_errorFile.isEmpty())
        posix_spawn_file_actions_addopen(&spawn.actions, STDERR_FILENO, errorFile.constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0666);
    else if (!forwardsError(m_channelMode) && (errFd = spawn.pipeFrom(STDERR_FILENO)) < 0)
        return failToStart(systemError("pipe", errno)), false;

    const QByteArray folder = QFile::encodeName(m_workingDirectory);
    if (!m_workingDirectory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&spawn.actions, folder.constData());

    CStrings argv;
    for (const QString& word : command)
        argv.append(QFile::encodeName(word));
    CStrings environment;
    // A set environment replaces the inherited one entirely.
    if (m_environment) {
        for (const QString& entry : m_environment->toStringList())
            environment.append(entry.toLocal8Bit());
    }
    char** envp = m_environment ? environment.data() : environ;

    pid_t pid = 0;
    const QByteArray program = QFile::encodeName(command.first());
    // A name with a slash is used as a path; any other is searched along PATH.
    const int result = program.contains('/')
        ? posix_spawn(&pid, program.constData(), &spawn.actions, &spawn.attributes, argv.data(), envp)
        : posix_spawnp(&pid, program.constData(), &spawn.actions, &spawn.attributes, argv.data(), envp);
    // posix_spawn returns the error number itself, not through errno.
    if (result != 0) {
        failToStart(systemError("execvp", result));
        return false;
    }
    m_pid = pid;
    // Should this program die before it ends the program it started, the watcher ends its group.
    ChildGroupWatcher::watch(pid);
    // -1 here makes waitUntil() and watchWithEvents() poll for the end.
    m_pidFd = openPidFd(pid);
    // keep() takes the read ends out of Spawn, whose destructor would otherwise close them.
    m_outFd = outFd >= 0 ? spawn.keep(outFd) : -1;
    m_errFd = errFd >= 0 ? spawn.keep(errFd) : -1;
    // The pipe ends handed to the child are its own now.
    closeFd(m_outputToProcess);
    closeFd(m_inputFromProcess);
    return true;
}

void ChildProcess::failToStart(const QString& text)
{
    m_error = QProcess::FailedToStart;
    setErrorString(text);
    // QProcess tells a failed start from the event loop: a caller connects after start() too.
    m_startFailurePending = true;
    // Queued to this object's thread, so a caller that connects right after start() still gets the
    // signal.
    QMetaObject::invokeMethod(
        this, [this] { emitStartFailure(); }, Qt::QueuedConnection);
}

void ChildProcess::emitStartFailure()
{
    // The flag makes the failure emit once, whether waitForStarted() or the queued call comes
    // first.
    if (!m_startFailurePending)
        return;
    m_startFailurePending = false;
    emit errorOccurred(QProcess::FailedToStart);
}

bool ChildProcess::waitForStarted(int msecs)
{
    Q_UNUSED(msecs); // a spawn has run the program, or failed, by the time start() returns
    emitStartFailure();
    return m_pid > 0;
}

bool ChildProcess::waitForReadyRead(int msecs)
{
    // Counts stdout reads only, so stderr output does not end the wait.
    const quint64 before = m_outputReads;
    return waitUntil(deadlineFor(msecs), [&] { return m_outputReads > before; });
}

bool ChildProcess::waitForFinished(int msecs)
{
    return waitForFinished(deadlineFor(msecs));
}

bool ChildProcess::waitForFinished(const QDeadlineTimer& deadline)
{
    // A process that is not running gives false at once.
    if (m_state == QProcess::NotRunning)
        return false;
    return waitUntil(deadline, [this] { return m_state == QProcess::NotRunning; });
}

// Returns true as soon as `done` holds; false when the process ended first, poll fails or the
// deadline passes, setting Timedout only if the child still runs.
bool ChildProcess::waitUntil(const QDeadlineTimer& deadline, const std::function<bool()>& done)
{
    while (!done()) {
        if (m_state == QProcess::NotRunning)
            return false;
        pollfd watched[3];
        nfds_t count = 0;
        for (int fd : {m_outFd, m_errFd, m_pidFd}) {
            if (fd >= 0)
                watched[count++] = pollfd{fd, POLLIN, 0};
        }
        // poll() counts in int ms: a longer wait goes round in steps.
        int timeout = deadline.isForever() ? -1 : int(std::min<qint64>(deadline.remainingTime(), INT_MAX));
        if (m_pidFd < 0 && (timeout < 0 || timeout > kEndPollMs))
            timeout = kEndPollMs;
        if (::poll(watched, count, timeout) < 0 && errno != EINTR)
            return false;
        readOutput();
        readError();
        reapIfEnded();
        // The deadline is checked after reading, so even an expired one reads once what is
        // pending.
        if (!done() && deadline.hasExpired()) {
            if (m_state != QProcess::NotRunning)
                m_error = QProcess::Timedout;
            return false;
        }
    }
    return true;
}

// Drains `fd` until it would block; on end of file or a read error it disables the notifier and
// closes the descriptor. Returns whether any byte came.
bool ChildProcess::readChannel(int& fd, QByteArray& buffer, QSocketNotifier*& notifier)
{
    bool came = false;
    char chunk[kReadChunk];
    while (fd >= 0) {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count > 0) {
            buffer.append(chunk, int(count));
            came = true;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count == 0 || errno != EAGAIN) {
            // The end of the channel: whoever still held the pipe's write end has closed it.
            if (notifier)
                notifier->setEnabled(false);
            closeFd(fd);
        }
        break;
    }
    return came;
}

// Both signals fire only when bytes actually arrived.
void ChildProcess::readOutput()
{
    if (!readChannel(m_outFd, m_out, m_outNotifier))
        return;
    ++m_outputReads;
    emit readyReadStandardOutput();
    emit readyRead();
}

void ChildProcess::readError()
{
    if (readChannel(m_errFd, m_err, m_errNotifier))
        emit readyReadStandardError();
}

// WNOHANG returns 0 while the child runs. A failed waitpid counts as ended, with exit code -1 and
// CrashExit.
void ChildProcess::reapIfEnded()
{
    if (m_state == QProcess::NotRunning)
        return;
    int status = 0;
    pid_t reaped;
    do
        reaped = ::waitpid(static_cast<pid_t>(m_pid), &status, WNOHANG);
    while (reaped < 0 && errno == EINTR);
    if (reaped == 0)
        return;
    // Forgotten first, since a reaped pid may be reused by another group.
    ChildGroupWatcher::forget(m_pid);
    // What the program wrote last, then its end. Output its own children still write after it
    // ended is not waited for, as with QProcess.
    readOutput();
    readError();
    stopWatching();
    closeChannels();
    closeFd(m_pidFd);
    m_state = QProcess::NotRunning;
    // Example: exit(3) gives NormalExit and code 3; death by SIGKILL gives CrashExit, code 9, and
    // errorOccurred(Crashed) before finished().
    const bool normal = reaped > 0 && WIFEXITED(status);
    m_exitStatus = normal ? QProcess::NormalExit : QProcess::CrashExit;
    m_exitCode = normal ? WEXITSTATUS(status) : (reaped > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : -1);
    if (!normal) {
        m_error = QProcess::Crashed;
        setErrorString(QStringLiteral("Process crashed"));
        emit errorOccurred(QProcess::Crashed);
    }
    emit finished(m_exitCode, m_exitStatus);
}

void ChildProcess::watchWithEvents()
{
    // Only a thread with an event loop delivers notifications; elsewhere the callers wait.
    if (!thread()->eventDispatcher() || QThread::currentThread() != thread())
        return;
    if (m_outFd >= 0) {
        m_outNotifier = new QSocketNotifier(m_outFd, QSocketNotifier::Read, this);
        connect(m_outNotifier, &QSocketNotifier::activated, this, &ChildProcess::readOutput);
    }
    if (m_errFd >= 0) {
        m_errNotifier = new QSocketNotifier(m_errFd, QSocketNotifier::Read, this);
        connect(m_errNotifier, &QSocketNotifier::activated, this, &ChildProcess::readError);
    }
    // A pidfd becomes readable when the process ends.
    if (m_pidFd >= 0) {
        m_endNotifier = new QSocketNotifier(m_pidFd, QSocketNotifier::Read, this);
        connect(m_endNotifier, &QSocketNotifier::activated, this, &ChildProcess::reapIfEnded);
    } else {
        m_endPoll = new QTimer(this);
        connect(m_endPoll, &QTimer::timeout, this, &ChildProcess::reapIfEnded);
        m_endPoll->start(kEndPollMs);
    }
}

// deleteLater() lets a notifier whose signal called this return before it is destroyed.
void ChildProcess::stopWatching()
{
    // Possibly called from one of these objects' own signals: they go once it returned.
    for (QSocketNotifier** notifier : {&m_outNotifier, &m_errNotifier, &m_endNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    if (m_endPoll) {
        m_endPoll->stop();
        m_endPoll->deleteLater();
        m_endPoll = nullptr;
    }
}

void ChildProcess::closeChannels()
{
    if (m_outNotifier)
        m_outNotifier->setEnabled(false);
    if (m_errNotifier)
        m_errNotifier->setEnabled(false);
    closeFd(m_outFd);
    closeFd(m_errFd);
}

// Sets -1, so repeated calls on the same field are harmless.
void ChildProcess::closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Hands over and empties the buffer; stderr is kept apart in m_err.
QByteArray ChildProcess::readAllStandardOutput()
{
    return std::exchange(m_out, QByteArray());
}

QByteArray ChildProcess::readAllStandardError()
{
    return std::exchange(m_err, QByteArray());
}

// Signals only the leader, not the rest of its group.
void ChildProcess::terminate()
{
    if (m_state != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(m_pid), SIGTERM);
}

void ChildProcess::kill()
{
    if (m_state != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(m_pid), SIGKILL);
}

void ChildProcess::killGroup()
{
    if (m_state == QProcess::NotRunning)
        return;
    killProcessGroup(m_pid);
    // The program may have left its group: it goes too.
    kill();
}

// A negative pid sends SIGKILL to the whole process group.
void ChildProcess::killProcessGroup(qint64 pid)
{
    // The spawn made the group before start() returned, so any recorded pid leads one.
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
}

qint64 ChildProcess::bytesAvailable() const
{
    return m_out.size() + QIODevice::bytesAvailable();
}

bool ChildProcess::canReadLine() const
{
    return m_out.contains('\n') || QIODevice::canReadLine();
}

// True once the buffer is empty and stdout is closed; with forwarded output no pipe exists, so an
// empty buffer is enough.
bool ChildProcess::atEnd() const
{
    return m_out.isEmpty() && m_outFd < 0;
}

// Like the destructor, closing a running child kills its group and waits for it without limit.
void ChildProcess::close()
{
    if (m_state != QProcess::NotRunning) {
        killGroup();
        waitForFinished(-1);
    }
    stopWatching();
    closeChannels();
    m_out.clear();
    m_err.clear();
    QIODevice::close();
}

// Serves bytes from the front of m_out and removes them.
qint64 ChildProcess::readData(char* data, qint64 maxSize)
{
    const qint64 count = std::min<qint64>(maxSize, m_out.size());
    std::memcpy(data, m_out.constData(), size_t(count));
    m_out.remove(0, int(count));
    return count;
}

// Always fails, since the child's stdin is a file or another process's pipe.
qint64 ChildProcess::writeData(const char* data, qint64 size)
{
    Q_UNUSED(data);
    Q_UNUSED(size);
    // Standard input is always a file (the null device unless set): nothing is written to it.
    setErrorString(QStringLiteral("No input channel"));
    return -1;
}
