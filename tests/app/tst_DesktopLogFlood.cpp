// The desktop window under a flood of log lines and progress: a flash of many one-millisecond
// sleeps logs several lines and reports its progress twice a millisecond. SIGTERM in the middle of
// it ends the program within two seconds, with the flash recorded as interrupted: the window takes
// the lines in batches and the newest progress once per turn of its loop, so the signal's notice
// does not wait behind them.

#include "DesktopStation.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <csignal>

namespace {

// Commands of the flood: far more than are run before the signal, so the flood lasts past it.
constexpr int kSleeps = 30000;
// Sleeps ended before the signal: the window is well into the flood.
constexpr int kSleepsBeforeSignal = 8000;

#ifdef QLN_SANITIZED_BUILD
// Every allocation costs many times more under the sanitizers: there the window is only not to
// hang behind the flood.
constexpr qint64 kEndMs = 30000;
#else
constexpr qint64 kEndMs = 2000;
#endif

// The line of each sleep's end.
const QString kSleepLine = QStringLiteral("Command `Sleeping for 0.001 seconds` succeed");

// A configuration that starts in Main OS and sleeps one millisecond `count` times.
QByteArray floodFile(int count)
{
    QJsonArray commands;
    const QJsonObject sleep{{QStringLiteral("tool"), QStringLiteral("sleep")},
                            {QStringLiteral("duration"), 1},
                            {QStringLiteral("description"), QStringLiteral("Sleep")}};
    for (int i = 0; i < count; ++i)
        commands.append(sleep);
    const QJsonObject configuration{{QStringLiteral("name"), QStringLiteral("Flood")},
                                    {QStringLiteral("startState"), QStringLiteral("mos")},
                                    {QStringLiteral("default"), true}};
    const QJsonObject flash{{QStringLiteral("version"), QStringLiteral("3.0")},
                            {QStringLiteral("configurations"), QJsonObject{{QStringLiteral("flood"), configuration}}},
                            {QStringLiteral("commands"), commands}};
    return QJsonDocument(QJsonObject{{QStringLiteral("flash"), flash}}).toJson(QJsonDocument::Compact);
}

} // namespace

class tst_DesktopLogFlood : public QObject
{
    Q_OBJECT

private slots:
    void interruptEndsTheWindowDuringAFlood();
};

void tst_DesktopLogFlood::interruptEndsTheWindowDuringAFlood()
{
    DesktopStation station(QStringLiteral(QLN_DESKTOP_FACE_DRIVER));
    const QString file = station.path(QStringLiteral("flood.json"));
    QVERIFY2(station.prepareOnePhone(file), qPrintable(station.display.error()));
    QFile flood(file);
    QVERIFY(flood.open(QIODevice::WriteOnly) && flood.write(floodFile(kSleeps)) > 0);
    flood.close();
    station.setEnvironment(QStringLiteral("QLN_DRIVER_SCENARIO"), QStringLiteral("start-flash"));
    station.start({});
    QCOMPARE(station.reported(QStringLiteral("flashing"), 120000), QStringLiteral("yes"));
    QElapsedTimer underway;
    underway.start();
    while (station.applicationLog().count(kSleepLine) < kSleepsBeforeSignal && underway.elapsed() < 120000)
        QTest::qWait(100);
    QVERIFY2(station.applicationLog().count(kSleepLine) >= kSleepsBeforeSignal, qPrintable(station.outputSoFar()));

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    QVERIFY(station.signal(SIGTERM));
    const ProgramStation::Run run = station.finish(30000);
    const qint64 endMs = sinceSignal.elapsed();
    QVERIFY2(run.exitCode == 0 && !run.hung, run.report());
    QVERIFY2(endMs <= kEndMs, qPrintable(QStringLiteral("ended %1 ms after SIGTERM").arg(endMs)));
    QCOMPARE(run.texts().last(), QStringLiteral("Quillon Lite exited with code 0"));
    QCOMPARE(station.sim.runningTools(), QStringList());
    // The flood was cut short, and the flash recorded as interrupted.
    QVERIFY(station.applicationLog().count(kSleepLine) < kSleeps);
    QFile result(station.resultFolder() + QStringLiteral("/A.xml"));
    QVERIFY2(result.open(QIODevice::ReadOnly), "no result file");
    const QByteArray content = result.readAll();
    QVERIFY2(content.contains("<REASON>INTERRUPTED</REASON>"), content.constData());
}

QTEST_MAIN(tst_DesktopLogFlood)
#include "tst_DesktopLogFlood.moc"
