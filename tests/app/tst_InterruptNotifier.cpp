// SIGINT, SIGTERM and SIGHUP reach the event loop as interrupted(int), one per request: the same
// signal again within the repeat interval is the same request, another signal or the same one
// after the interval is a new one. The process ends on them again by default once the notifier is
// gone, except on the repeat of a request it was ending for.

#include "app/InterruptNotifier.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

class tst_InterruptNotifier : public QObject
{
    Q_OBJECT

private slots:
    void signalReachesTheEventLoop_data();
    void signalReachesTheEventLoop();
    void requestsCountInTheirOrder();
    void repeatAfterTheIntervalCountsAgain();
    void defaultHandlingComesBack();
    void repeatWhileTheProgramEndsIsIgnored();
};

void tst_InterruptNotifier::signalReachesTheEventLoop_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::newRow("SIGINT") << SIGINT << "SIGINT";
    QTest::newRow("SIGTERM") << SIGTERM << "SIGTERM";
    QTest::newRow("SIGHUP") << SIGHUP << "SIGHUP";
}

void tst_InterruptNotifier::signalReachesTheEventLoop()
{
    QFETCH(int, signal);
    QFETCH(QString, name);
    InterruptNotifier notifier;
    QSignalSpy interrupted(&notifier, &InterruptNotifier::interrupted);
    QCOMPARE(::raise(signal), 0);
    // As GNU timeout delivers it: to the program, then at once to its process group.
    QCOMPARE(::raise(signal), 0);
    // Nothing is delivered inside the handler: only the event loop brings it.
    QCOMPARE(interrupted.count(), 0);
    QVERIFY(InterruptNotifier::hasArrived());
    // raise() runs the handler before it returns, and the notifier empties the pipe at once: a
    // second request would come with the first.
    QTRY_COMPARE(interrupted.count(), 1);
    QCOMPARE(interrupted.at(0).at(0).toInt(), signal);
    QCOMPARE(InterruptNotifier::signalName(signal), name);
}

void tst_InterruptNotifier::requestsCountInTheirOrder()
{
    InterruptNotifier notifier;
    QSignalSpy interrupted(&notifier, &InterruptNotifier::interrupted);
    // A different signal is a request of its own, however soon it comes.
    QCOMPARE(::raise(SIGTERM), 0);
    QCOMPARE(::raise(SIGINT), 0);
    QCOMPARE(::raise(SIGTERM), 0);
    QTRY_COMPARE(interrupted.count(), 2);
    QCOMPARE(interrupted.at(0).at(0).toInt(), SIGTERM);
    QCOMPARE(interrupted.at(1).at(0).toInt(), SIGINT);
}

void tst_InterruptNotifier::repeatAfterTheIntervalCountsAgain()
{
    InterruptNotifier notifier;
    QSignalSpy interrupted(&notifier, &InterruptNotifier::interrupted);
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    QCOMPARE(::raise(SIGINT), 0);
    QTRY_COMPARE(interrupted.count(), 1);
    // A second Ctrl-C once the interval has passed: the operator insists.
    QTRY_VERIFY_WITH_TIMEOUT(sinceFirst.elapsed() > InterruptNotifier::kRepeatIntervalMs, 10000);
    QCOMPARE(::raise(SIGINT), 0);
    QTRY_COMPARE(interrupted.count(), 2);
    QCOMPARE(interrupted.at(1).at(0).toInt(), SIGINT);
}

void tst_InterruptNotifier::defaultHandlingComesBack()
{
    {
        InterruptNotifier notifier;
    }
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action
        { };
        QCOMPARE(::sigaction(signal, nullptr, &action), 0);
        QVERIFY(action.sa_handler == SIG_DFL);
    }
}

void tst_InterruptNotifier::repeatWhileTheProgramEndsIsIgnored()
{
    {
        InterruptNotifier notifier;
        QSignalSpy interrupted(&notifier, &InterruptNotifier::interrupted);
        QCOMPARE(::raise(SIGTERM), 0);
        QTRY_COMPARE(interrupted.count(), 1);
    }
    // GNU timeout's delivery to the group may come once the run has stopped and the notifier is
    // gone: it is the same request, and must not kill the program during its last writes (were it
    // to, this test would end here).
    QCOMPARE(::raise(SIGTERM), 0);
    // Another signal still ends the program as by default (shown in a copy of this process).
    const pid_t copy = ::fork();
    if (copy == 0) {
        ::raise(SIGINT);
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(copy, &status, 0), copy);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
}

QTEST_GUILESS_MAIN(tst_InterruptNotifier)
#include "tst_InterruptNotifier.moc"
