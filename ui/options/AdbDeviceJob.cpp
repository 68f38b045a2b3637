/*
 * Runs adb for the held device: each command gets the device's selector, runs as a child process
 * whose output merges stderr, and is waited on with events. runShort returns output only on
 * success, with an optional log, and runLong waits with no limit. pollStatus repeatedly reads a
 * device property until it stops saying "running". cancel ends whichever is active: it kills the
 * running program's process group via the pid recorded by programStarted and cleared by
 * programEnded, or it quits the poll loop.
 */
#include "ui/options/AdbDeviceJob.h"

#include "core/ChildProcess.h"
#include "core/DeviceAddress.h"
#include "core/FMConst.h"
#include "core/FlashUtils.h"
#include "platform/log/LoggedObject.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

const QString kStatusProperty = QStringLiteral("sys.backup_status");

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

AdbDeviceJob::AdbDeviceJob(const LoggedObject& log, QObject* parent)
    : QObject(parent)
    , m_log(log)
{ }

AdbDeviceJob::~AdbDeviceJob() = default;

// Needs a non-null device, and the callers check for one first.
QStringList AdbDeviceJob::selector() const
{
    return DeviceAddress(m_device->getPlatformSerial(), m_device->getPort().getConnectionType()).adbSelector();
}

// This builds text for logs only. The adb path is always quoted, and an argument is quoted only
// when its index is listed, e.g. index 1 of {"pull", "/sdcard/a b"} becomes "/sdcard/a b" in
// quotes.
QString AdbDeviceJob::commandLine(const QStringList& arguments, const QList<int>& quotedIndexes) const
{
    QStringList words{quoted(FMConst::AdbCmd())};
    words << selector();
    for (int i = 0; i < arguments.size(); ++i)
        words << (quotedIndexes.contains(i) ? quoted(arguments.at(i)) : arguments.at(i));
    return words.join(QLatin1Char(' '));
}

// exitCode stays -1 unless the program ran to Ok or Failed. `started` is called only once the
// program is running.
ProgramOutcome AdbDeviceJob::run(const QStringList& arguments, uint64_t timeoutMs, const std::function<void()>& started,
                                 QString& output, int& exitCode)
{
    exitCode = -1;
    if (!m_device)
        return ProgramOutcome::NotStarted;
    ChildProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    ProgramRun run(process, this);
    if (!run.start(FMConst::AdbCmd(), selector() + arguments))
        return run.outcome(); // not started, or cancelled before
    if (started)
        started();
    const ProgramOutcome outcome = run.waitWithEvents(timeoutMs);
    output = run.output();
    if (outcome == ProgramOutcome::Ok || outcome == ProgramOutcome::Failed)
        exitCode = process.exitCode();
    return outcome;
}

// A negative timeout means no limit. With `verbose`, the command line is logged before the run,
// and the outcome with the trimmed output after it, as Debug for Ok or Cancelled and as Warning
// otherwise.
QString AdbDeviceJob::runShort(const QStringList& arguments, int timeoutMs, bool verbose)
{
    if (!m_device || !FlashUtils::isAdbState(m_device->getState()))
        return QString(); // a device gone, or no longer in an adb state
    const QString line = verbose ? commandLine(arguments, {}) : QString();
    if (verbose)
        m_log.logMessage(Logger::Info, QStringLiteral("Executing ") + line);
    QString output;
    int exitCode = -1;
    const ProgramOutcome outcome = run(arguments, timeoutMs < 0 ? kNoTimeoutMs : uint64_t(timeoutMs), {}, output,
                                       exitCode);
    if (verbose) {
        const bool usual = outcome == ProgramOutcome::Ok || outcome == ProgramOutcome::Cancelled;
        const QString answer = output.trimmed();
        m_log.logMessage(usual ? Logger::Debug : Logger::Warning,
                         answer.isEmpty()
                             ? QStringLiteral("%1: %2").arg(line, programOutcomeName(outcome))
                             : QStringLiteral("%1: %2\n%3").arg(line, programOutcomeName(outcome), answer));
    }
    // Any outcome other than Ok gives an empty string, the same as a successful run with no
    // output.
    return outcome == ProgramOutcome::Ok ? output : QString();
}

AdbDeviceJob::Outcome AdbDeviceJob::runLong(const QStringList& arguments, const std::function<void()>& started,
                                            QString& output, int& exitCode)
{
    const ProgramOutcome outcome = run(arguments, kNoTimeoutMs, started, output, exitCode);
    output = output.trimmed();
    if (outcome == ProgramOutcome::NotStarted)
        return Outcome::NotStarted;
    // Every outcome other than NotStarted and Cancelled, Ok and Failed included, becomes Finished,
    // and exitCode tells those apart.
    return outcome == ProgramOutcome::Cancelled ? Outcome::Cancelled : Outcome::Finished;
}

QString AdbDeviceJob::readStatus(bool verbose)
{
    return runShort({QStringLiteral("shell"), QStringLiteral("getprop"), kStatusProperty}, 10000, verbose)
        .trimmed()
        .toLower();
}

// Returns the first status other than "running". It returns empty when cancelled, when the device
// is gone, or when m_pollLimitMs passes while the status is still "running". The first read comes
// one interval after the call.
QString AdbDeviceJob::pollStatus(bool verbose)
{
    if (m_cancelled)
        return QString();
    QString status = QStringLiteral("running");
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer tick;
    tick.setSingleShot(true); // re-armed after each read: a read waits with events, ticks must not pile up
    QEventLoop loop;
    connect(&tick, &QTimer::timeout, &loop, [&] {
        // A device that left answers nothing: the read gives the empty status.
        const bool present = m_device && m_device->isConnected();
        status = present ? readStatus(verbose) : QString();
        if (m_cancelled || status != QLatin1String("running") || elapsed.elapsed() >= m_pollLimitMs) {
            if (status == QLatin1String("running"))
                status.clear();
            loop.quit();
            return;
        }
        tick.start(m_pollIntervalMs);
    });
    tick.start(m_pollIntervalMs);
    // Publishing the loop lets isRunning see the poll and lets cancel quit it.
    m_pollLoop = &loop;
    loop.exec();
    m_pollLoop = nullptr;
    return m_cancelled ? QString() : status;
}

void AdbDeviceJob::setPollTiming(int intervalMs, int limitMs)
{
    m_pollIntervalMs = intervalMs;
    m_pollLimitMs = limitMs;
}

bool AdbDeviceJob::isRunning() const
{
    return m_runningPid > 0 || m_pollLoop;
}

// A cancel while nothing runs is ignored, so it sets no flag.
void AdbDeviceJob::cancel()
{
    if (!isRunning())
        return;
    m_cancelled = true;
    if (m_runningPid > 0)
        ChildProcess::killProcessGroup(m_runningPid); // its end ends the wait
    if (m_pollLoop)
        m_pollLoop->quit();
}

// Once a cancel has come, this returns false and no pid is recorded. Otherwise the pid is kept so
// that cancel can kill its group.
bool AdbDeviceJob::programStarted(qint64 pid)
{
    if (m_cancelled)
        return false;
    m_runningPid = pid;
    return true;
}

void AdbDeviceJob::programEnded(qint64 pid)
{
    // Compares pids so that the end of an earlier program cannot clear the pid of a newer one.
    if (m_runningPid == pid)
        m_runningPid = 0;
}
