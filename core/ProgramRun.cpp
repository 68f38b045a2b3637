/*
 * Runs one child program through ChildProcess and records how it ended as a ProgramOutcome in
 * m_outcome. start waits for the program to run and hands its pid to the optional stopper. wait or
 * waitWithEvents then waits for its end, killing the process group on a time-out. ended maps the
 * stop, time-out and exit state to the outcome. forget tells the stopper the run is over;
 * resetting m_pid to 0 makes any later call, as from the destructor, do nothing.
 */
#include "core/ProgramRun.h"

#include "core/ChildProcess.h"
#include "core/DeadlineTimer.h"
#include "core/Timeout.h"

#include <QEventLoop>

namespace {

QByteArray beforeFirstNul(const QByteArray& bytes)
{
    // For "ab\0cd" the result is "ab"; without a NUL the whole array is kept.
    const int nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

} // namespace

QString programOutcomeName(ProgramOutcome outcome)
{
    switch (outcome) {
    case ProgramOutcome::Ok:
        return QStringLiteral("ok");
    case ProgramOutcome::NotStarted:
        return QStringLiteral("not started");
    case ProgramOutcome::TimedOut:
        return QStringLiteral("timed out");
    case ProgramOutcome::Crashed:
        return QStringLiteral("crashed");
    case ProgramOutcome::Failed:
        return QStringLiteral("failed");
    case ProgramOutcome::Cancelled:
        return QStringLiteral("cancelled");
    }
    // Reached only for a value outside the listed cases, such as one cast from an int; the name is
    // then empty.
    return QString();
}

QString ProgramRun::utf8(const QByteArray& bytes)
{
    return QString::fromUtf8(beforeFirstNul(bytes));
}

QString ProgramRun::latin1(const QByteArray& bytes)
{
    return QString::fromLatin1(beforeFirstNul(bytes));
}

ProgramRun::ProgramRun(ChildProcess& process, ProgramStopper* stopper)
    : m_process(process)
    , m_stopper(stopper)
{ }

ProgramRun::~ProgramRun()
{
    forget();
}

bool ProgramRun::start(const QString& program, const QStringList& arguments, QIODevice::OpenMode mode)
{
    if (m_stopper && m_stopper->isStopped()) {
        m_outcome = ProgramOutcome::Cancelled;
        return false;
    }
    m_process.start(program, arguments, mode);
    if (!m_process.waitForStarted(m_startTimeoutMs)) {
        // A start that hangs is still no start: what is left of it goes.
        m_process.killGroup();
        // Waits for the killed group at most the start timeout again, so a stuck start cannot hang
        // here without limit.
        m_process.waitForFinished(m_startTimeoutMs);
        m_outcome = ProgramOutcome::NotStarted;
        return false;
    }
    if (m_stopper) {
        // A stop from now on kills the program; one that came during the start found nothing to
        // kill yet.
        if (!m_stopper->programStarted(m_process.processId())) {
            m_process.killGroup();
            // The program is waited for before returning, so Cancelled never leaves it running.
            m_process.waitForFinished(-1);
            m_outcome = ProgramOutcome::Cancelled;
            return false;
        }
        // Kept only once the stopper accepted the pid, so forget reports an end only for a start
        // the stopper knew of.
        m_pid = m_process.processId();
    }
    return true;
}

ProgramOutcome ProgramRun::wait(uint64_t timeoutMs)
{
    // The state check counts a program that ended before this call as finished, even when the wait
    // itself returns false.
    const bool finished = m_process.waitForFinished(deadlineAfter(timeoutMs))
        || m_process.state() == QProcess::NotRunning;
    if (!finished) {
        // The time-out ends the program, not only the wait for it.
        m_process.killGroup();
        m_process.waitForFinished(-1);
    }
    return ended(finished);
}

ProgramOutcome ProgramRun::waitWithEvents(uint64_t timeoutMs)
{
    bool timedOut = false;
    // A program already ended needs no loop and is judged as finished.
    if (m_process.state() != QProcess::NotRunning) {
        QEventLoop loop;
        QObject::connect(&m_process, &ChildProcess::finished, &loop, &QEventLoop::quit);
        DeadlineTimer deadline;
        QObject::connect(&deadline, &DeadlineTimer::timeout, &loop, [this, &timedOut] {
            if (m_process.state() == QProcess::NotRunning)
                return; // it ended at the same moment: its end quits the loop
            timedOut = true;
            m_process.killGroup(); // its end quits the loop
        });
        // With no time-out the deadline never fires, so only the program's end quits the loop.
        if (!isNoTimeout(timeoutMs))
            deadline.start(timeoutMs);
        loop.exec();
    }
    return ended(!timedOut);
}

ProgramOutcome ProgramRun::run(const QString& program, const QStringList& arguments, uint64_t timeoutMs,
                               QIODevice::OpenMode mode)
{
    // When start fails, m_outcome already holds NotStarted or Cancelled.
    return start(program, arguments, mode) ? wait(timeoutMs) : m_outcome;
}

QString ProgramRun::errorText() const
{
    return m_process.errorString();
}

QString ProgramRun::output(const Decoder& decode) const
{
    return decode(m_process.readAll());
}

ProgramOutcome ProgramRun::ended(bool finished)
{
    forget();
    // A stop outranks a time-out and the exit status: a group killed by the stopper reads as
    // Cancelled, not Crashed.
    if (m_stopper && m_stopper->isStopped())
        m_outcome = ProgramOutcome::Cancelled;
    else if (!finished)
        m_outcome = ProgramOutcome::TimedOut;
    else if (m_process.exitStatus() == QProcess::CrashExit)
        m_outcome = ProgramOutcome::Crashed;
    else
        m_outcome = m_process.exitCode() == 0 ? ProgramOutcome::Ok : ProgramOutcome::Failed;
    return m_outcome;
}

void ProgramRun::forget()
{
    // m_pid is above 0 only after the stopper accepted the start.
    if (m_stopper && m_pid > 0)
        m_stopper->programEnded(m_pid);
    m_pid = 0;
}
