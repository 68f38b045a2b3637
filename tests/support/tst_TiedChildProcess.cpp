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

    // Everything it started, directly or not, as it runs now.
    const QList<ProcessEntry> started = descendantsOf(test.processId());
    // Whatever the check below finds, nothing is left to the tests that follow.
    const auto cleanUp = qScopeGuard([&] {
        for (const ProcessEntry& process : stillRunning(started))
            ::kill(pid_t(process.pid), SIGKILL);
    });
    const QString text = describe(started).join(QLatin1Char('\n'));
    const QStringList kinds{QStringLiteral("^\\d+: Xvfb "),
                            QStringLiteral("^\\d+: dbus-daemon "),
                            QStringLiteral("/qlnsim\\.py serve "),
                            QStringLiteral("/adb wait-for-device$"),
                            QStringLiteral(": ")
                                + QRegularExpression::escape(QStringLiteral(QUILLONLITE_PROGRAM " --cli")),
                            QStringLiteral("/(adb|fastboot) devices( -l)?$")}; // the program's fake
    for (const QString& kind : kinds) {
        const QRegularExpression line(kind, QRegularExpression::MultilineOption);
        QVERIFY2(line.match(text).hasMatch(), qPrintable(QStringLiteral("none like %1 among\n%2").arg(kind, text)));
    }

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
