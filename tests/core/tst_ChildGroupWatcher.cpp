// The watcher that ends the programs of a process that dies: the group of every program still
// running ends, whole (a wrapper's children too); a program that ended and was reaped is forgotten,
// so that what it left in its group (a server it started) is none of the watcher's. The watcher is
// forked while the test has one thread; its stop closes the socket it reads, as the process's death
// does.

#include "ProcessGroups.h"
#include "core/ChildGroupWatcher.h"
#include "core/ChildProcess.h"

#include <QtTest>

#include <csignal>

class tst_ChildGroupWatcher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runningGroupsEndWithTheProcess();
};

void tst_ChildGroupWatcher::initTestCase()
{
    QVERIFY(ChildGroupWatcher::start());
    QVERIFY(ChildGroupWatcher::isRunning());
}

void tst_ChildGroupWatcher::runningGroupsEndWithTheProcess()
{
    ChildProcess running;
    running.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 600 & wait")});
    ChildProcess ended;
    ended.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 600 & exit 0")});
    QVERIFY(ended.waitForFinished(5000));
    const qint64 runningGroup = running.processId();
    const qint64 endedGroup = ended.processId();
    QVERIFY(groupRuns(runningGroup));
    QVERIFY(groupRuns(endedGroup));

    ChildGroupWatcher::stop();
    QVERIFY(!ChildGroupWatcher::isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!groupRuns(runningGroup), 5000);
    QTRY_COMPARE(running.state(), QProcess::NotRunning);
    QCOMPARE(running.exitStatus(), QProcess::CrashExit);
    const bool endedGroupRuns = groupRuns(endedGroup);
    ::kill(-pid_t(endedGroup), SIGKILL);
    QVERIFY2(endedGroupRuns, "the group of a reaped program was ended");
}

QTEST_GUILESS_MAIN(tst_ChildGroupWatcher)
#include "tst_ChildGroupWatcher.moc"
