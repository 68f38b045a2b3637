// What a test starts ends when the test process ends, however it ends: a test process that has
// started a private display with its bus, the simulator's server, a fake and the built program
// (which waits in a fake's call of its own) is killed with SIGKILL, as a CTest time-out kills it,
// and none of the processes it had started runs on.

#include "ProcessGroups.h"
#include "TiedChildProcess.h"

#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <iterator>

class tst_TiedChildProcess : public QObject
{
    Q_OBJECT

private slots:
    void nothingOutlivesAKilledTest();
};

namespace {

QStringList describe(const QList<ProcessEntry>& processes)
{
    QStringList lines;
    for (const ProcessEntry& process : processes)
        lines << QStringLiteral("%1: %2").arg(QString::number(process.pid), process.commandLine);
    return lines;
}

QList<ProcessEntry> stillRunning(const QList<ProcessEntry>& processes)
{
    QList<ProcessEntry> running;
    std::copy_if(processes.begin(), processes.end(), std::back_inserter(running), stillRuns);
    return running;
}

} // namespace

void tst_TiedChildProcess::nothingOutlivesAKilledTest()
{
    TiedChildProcess test;
    test.setProcessChannelMode(QProcess::ForwardedErrorChannel); // why it did not get ready
    test.start(QStringLiteral(QLN_STATION_TO_KILL), {});
    QCOMPARE(test.firstLine(120000), QStringLiteral("ready"));

    // Everything it started, directly or not: the program's device list is a fake call that hangs
    // until the program's time-out ends it and starts the next, so it is looked for until it shows.
    const QStringList kinds{QStringLiteral("^\\d+: Xvfb "),
                            QStringLiteral("^\\d+: dbus-daemon "),
                            QStringLiteral("/qlnsim\\.py serve "),
                            QStringLiteral("/adb wait-for-device$"),
                            QStringLiteral(": ")
                                + QRegularExpression::escape(QStringLiteral(QUILLONLITE_PROGRAM " --cli")),
                            QStringLiteral("/(adb|fastboot) devices( -l)?$")}; // the program's fake
    QList<ProcessEntry> started;
    QStringList missing;
    // Whatever the checks below find, nothing is left to the tests that follow.
    const auto cleanUp = qScopeGuard([&] {
        for (const ProcessEntry& process : stillRunning(started))
            ::kill(pid_t(process.pid), SIGKILL);
    });
    const auto everyKindRuns = [&] {
        started = descendantsOf(test.processId());
        const QString text = describe(started).join(QLatin1Char('\n'));
        missing.clear();
        for (const QString& kind : kinds) {
            if (!QRegularExpression(kind, QRegularExpression::MultilineOption).match(text).hasMatch())
                missing << kind;
        }
        return missing.isEmpty();
    };
    QVERIFY2(QTest::qWaitFor(everyKindRuns, 60000),
             qPrintable(QStringLiteral("none like %1 among\n%2")
                            .arg(missing.join(QStringLiteral(", ")), describe(started).join(QLatin1Char('\n')))));

    test.kill();
    QVERIFY(test.waitForFinished(30000));
    QCOMPARE(test.exitStatus(), QProcess::CrashExit);
    QTRY_VERIFY2_WITH_TIMEOUT(stillRunning(started).isEmpty(),
                              qPrintable(QStringLiteral("still running after the test was killed:\n")
                                         + describe(stillRunning(started)).join(QLatin1Char('\n'))),
                              60000);
}

QTEST_GUILESS_MAIN(tst_TiedChildProcess)
#include "tst_TiedChildProcess.moc"
