// How a program's run ended, by name: started or not, in time or not, by itself or stopped.

#include "core/ChildProcess.h"
#include "core/ProgramRun.h"

#include <QTimer>
#include <QtTest>

#include <mutex>
#include <set>
#include <thread>

namespace {

// Stands in for a flash run or the unpacker: stops every program it was told about. As theirs,
// its stop may come from another thread while the run records its program's end.
class RecordingStopper : public ProgramStopper
{
public:
    // Refuses the start once stop() has run; otherwise it records the pid. Both steps happen under
    // the mutex, so a start and a concurrent stop cannot interleave: either stop() sees the pid
    // and kills it, or the start sees m_stopped and returns false.
    bool programStarted(qint64 pid) override
    {
        const std::lock_guard<std::mutex> locker(m_mutex);
        if (m_stopped)
            return false;
        m_running.insert(pid);
        return true;
    }
    // Erasing a pid that was never recorded leaves the set unchanged.
    void programEnded(qint64 pid) override
    {
        const std::lock_guard<std::mutex> locker(m_mutex);
        m_running.erase(pid);
    }
    bool isStopped() const override
    {
        const std::lock_guard<std::mutex> locker(m_mutex);
        return m_stopped;
    }
    // The flag is set and every recorded group is killed under one lock, so a program cannot slip
    // in between the two steps and survive.
    void stop()
    {
        const std::lock_guard<std::mutex> locker(m_mutex);
        m_stopped = true;
        for (qint64 pid : m_running)
            ChildProcess::killProcessGroup(pid);
    }
    // Returns a copy, so the caller can inspect the record after the lock is released.
    std::set<qint64> running() const
    {
        const std::lock_guard<std::mutex> locker(m_mutex);
        return m_running;
    }

private:
    // Mutable so that the const isStopped() and running() can still lock it.
    mutable std::mutex m_mutex;
    bool m_stopped = false;
    std::set<qint64> m_running;
};

} // namespace

class tst_ProgramRun : public QObject
{
    Q_OBJECT

private slots:
    void outcome_data();
    void outcome();
    void stopDuringTheWaitEndsTheProgram_data();
    void stopDuringTheWaitEndsTheProgram();
    void outputDecodedAsTheCallerChooses();
};

// Each of the six cases runs twice: once through the one-call run() and once through start()
// followed by waitWithEvents().
void tst_ProgramRun::outcome_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("script");
    QTest::addColumn<qulonglong>("timeoutMs");
    QTest::addColumn<bool>("stoppedFirst");
    QTest::addColumn<bool>("withEvents");
    QTest::addColumn<ProgramOutcome>("expected");

    const QString shell = QStringLiteral("/bin/sh");
    for (const bool withEvents : {false, true}) {
        const char* wait = withEvents ? "wait with events" : "blocking wait";
        QTest::addRow("ok, %s", wait) << shell << "exit 0" << 10000ULL << false << withEvents << ProgramOutcome::Ok;
        QTest::addRow("non-zero exit, %s", wait)
            << shell << "exit 3" << 10000ULL << false << withEvents << ProgramOutcome::Failed;
        // $$ is the shell's own pid, so the shell dies from the signal instead of returning an
        // exit code.
        QTest::addRow("killed by a signal, %s", wait)
            << shell << "kill -SEGV $$" << 10000ULL << false << withEvents << ProgramOutcome::Crashed;
        // exec replaces the shell with sleep under the same pid, and 200 ms is far shorter than
        // the 30 s sleep, so only the time-out can end it.
        QTest::addRow("past its time-out, %s", wait)
            << shell << "exec sleep 30" << 200ULL << false << withEvents << ProgramOutcome::TimedOut;
        // The script is empty because the program never starts, so its arguments are never read.
        QTest::addRow("does not exist, %s", wait) << QStringLiteral("/nonexistent/program") << QString() << 10000ULL
                                                  << false << withEvents << ProgramOutcome::NotStarted;
        // The stopper is already stopped, so the run must report Cancelled and leave no process
        // behind.
        QTest::addRow("stopped before the start, %s", wait)
            << shell << "exit 0" << 10000ULL << true << withEvents << ProgramOutcome::Cancelled;
    }
}

void tst_ProgramRun::outcome()
{
    QFETCH(QString, program);
    QFETCH(QString, script);
    QFETCH(qulonglong, timeoutMs);
    QFETCH(bool, stoppedFirst);
    QFETCH(bool, withEvents);
    QFETCH(ProgramOutcome, expected);

    RecordingStopper stopper;
    if (stoppedFirst)
        stopper.stop();
    ChildProcess process;
    ProgramRun run(process, &stopper);
    // While the wait has events, the thread's timers keep firing.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(20);
    QElapsedTimer timer;
    timer.start();
    const QStringList arguments{QStringLiteral("-c"), script};
    // When start() fails (missing program or stopped stopper), no wait happens and the result
    // comes from outcome().
    const ProgramOutcome outcome = !withEvents ? run.run(program, arguments, timeoutMs)
        : run.start(program, arguments)        ? run.waitWithEvents(timeoutMs)
                                               : run.outcome();
    QCOMPARE(outcome, expected);
    QCOMPARE(run.outcome(), expected);
    // Every case, including the 200 ms time-out, must end well within 10 s, so a wait that ignored
    // its limit would fail here.
    QVERIFY(timer.elapsed() < 10000);
    QCOMPARE(process.state(), QProcess::NotRunning);
    // Every ended program, whatever the outcome, must have been taken off the record through
    // programEnded.
    QVERIFY2(stopper.running().empty(), "an ended program is still on the stopper's record");
    if (expected == ProgramOutcome::NotStarted)
        QVERIFY(!run.errorText().isEmpty());
    if (expected == ProgramOutcome::Cancelled)
        QCOMPARE(process.processId(), qint64(0)); // nothing ran
    // The 20 ms timer only fires while the event loop runs. A 200 ms event wait gives several
    // ticks, and a blocking wait gives none.
    if (expected == ProgramOutcome::TimedOut)
        QCOMPARE(ticks > 0, withEvents);
}

void tst_ProgramRun::stopDuringTheWaitEndsTheProgram_data()
{
    QTest::addColumn<bool>("withEvents");
    QTest::newRow("blocking wait") << false;
    QTest::newRow("wait with events") << true;
}

void tst_ProgramRun::stopDuringTheWaitEndsTheProgram()
{
    QFETCH(bool, withEvents);

    RecordingStopper stopper;
    ChildProcess process;
    ProgramRun run(process, &stopper);
    // The shell waits on a background sleep. stop() kills the whole process group, so the sleep
    // ends along with the shell.
    QVERIFY(run.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30 & wait")}));
    // The start must have recorded exactly one pid, the shell's, on the stopper.
    QCOMPARE(stopper.running().size(), std::size_t(1));
    QElapsedTimer timer;
    timer.start();
    if (withEvents) {
        // The single-shot fires inside waitWithEvents, because that wait runs the thread's event
        // loop.
        QTimer::singleShot(200, [&stopper] { stopper.stop(); });
        QCOMPARE(run.waitWithEvents(), ProgramOutcome::Cancelled);
    } else {
        // The blocking wait has no events: the stop comes from another thread, as a cancel does.
        std::thread stopping([&stopper] {
            QThread::msleep(200);
            stopper.stop();
        });
        // The 600000 ms limit is far above the 10 s bound checked below, so only the stop can end
        // this wait in time.
        const ProgramOutcome outcome = run.wait(600000);
        stopping.join();
        QCOMPARE(outcome, ProgramOutcome::Cancelled);
    }
    QVERIFY(timer.elapsed() < 10000);
    QVERIFY(stopper.running().empty());
}

void tst_ProgramRun::outputDecodedAsTheCallerChooses()
{
    // The output holds a two-byte character, then a NUL byte, then "tail". The expected texts show
    // that decoding stops at the NUL.
    const QStringList arguments{QStringLiteral("-c"), QStringLiteral("printf 'caf\\303\\251\\000tail'")};
    ChildProcess utf8Process;
    ProgramRun utf8Run(utf8Process);
    QCOMPARE(utf8Run.run(QStringLiteral("/bin/sh"), arguments, 10000), ProgramOutcome::Ok);
    // The default decoding turns the two bytes into the single character é.
    QCOMPARE(utf8Run.output(), QStringLiteral("caf\u00e9"));

    ChildProcess latin1Process;
    ProgramRun latin1Run(latin1Process);
    QCOMPARE(latin1Run.run(QStringLiteral("/bin/sh"), arguments, 10000), ProgramOutcome::Ok);
    // Latin-1 maps each byte to its own character, so the same two bytes give two characters.
    QCOMPARE(latin1Run.output(ProgramRun::latin1), QStringLiteral("caf\u00c3\u00a9"));
}

QTEST_GUILESS_MAIN(tst_ProgramRun)
#include "tst_ProgramRun.moc"
