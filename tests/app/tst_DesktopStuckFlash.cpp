// The desktop program ends although a flash it stopped does not: in on-demand mode (the driver's
// scenario "on-demand" turns it on from the window) the firmware downloader runs through its
// library, and the tests' backend hangs in the download, a call that never returns. SIGTERM closes
// the window and stops the flash; the program waits 15 s for the flash's end, then records it as
// interrupted (a WARNING with its port, the result file), prints its exit line and ends, leaving
// nothing running. A second SIGTERM while it waits ends the wait at once; the same SIGTERM repeated
// at once (GNU timeout sends it to the program, then to its group) is the first request still.

#include "DesktopStation.h"
#include "app/InterruptNotifier.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <csignal>

class tst_DesktopStuckFlash : public QObject
{
    Q_OBJECT

private slots:
    void stuckFlashIsLeftBehind_data();
    void stuckFlashIsLeftBehind();
};

void tst_DesktopStuckFlash::stuckFlashIsLeftBehind_data()
{
    QTest::addColumn<bool>("repeated"); // the same SIGTERM 10 ms later
    QTest::addColumn<bool>("twice");    // a second SIGTERM while the program waits
    QTest::newRow("SIGTERM") << false << false;
    QTest::newRow("SIGTERM repeated") << true << false;
    QTest::newRow("SIGTERM twice") << false << true;
}

void tst_DesktopStuckFlash::stuckFlashIsLeftBehind()
{
    QFETCH(bool, repeated);
    QFETCH(bool, twice);

    DesktopStation station(QStringLiteral(QLN_DESKTOP_FACE_DRIVER));
    QVERIFY2(station.display.isValid(), qPrintable(station.display.error()));
    QVERIFY(station.isReady(QFINDTESTDATA("data/e2e")));
    // The program loads its downloader backend from its own folder: a copy of the driver runs
    // beside the tests' backend.
    const QString folder = station.home() + QStringLiteral("/program");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(QStringLiteral(QLN_DESKTOP_FACE_DRIVER), folder + QStringLiteral("/qln_desktop_face_driver")));
    QVERIFY(QFile::copy(QStringLiteral(QLN_TEST_DRAVIK_BACKEND), folder + QStringLiteral("/libdravik-dldr-api.so")));
    station.setProgram(folder + QStringLiteral("/qln_desktop_face_driver"));
    station.setEnvironment(QStringLiteral("QLN_TEST_DRAVIK_HANG"), QStringLiteral("1"));
    station.setEnvironment(QStringLiteral("QLN_DRIVER_SCENARIO"), QStringLiteral("on-demand"));
    station.keepApplicationLog();
    station.reloadAtStart(station.path(QStringLiteral("firmware.json")));
    station.start({});
    QCOMPARE(station.reported(QStringLiteral("on-demand"), 120000), QStringLiteral("on"));

    // A board that shows up in DnX firmware is flashed at once, and its download hangs.
    QVERIFY(station.addDevice({"BOARD1", "1-4", "dnx_fw", "--soc-serial", "SOC1"}));
    QVERIFY2(station.waitForApplicationLog({QStringLiteral("interface (new API)")}, 120000),
             qPrintable(station.applicationLog()));
    QElapsedTimer sinceStop;
    sinceStop.start();
    QVERIFY(station.signal(SIGTERM));
    if (repeated) {
        // The spacing of the two deliveries, not a wait for anything.
        QThread::msleep(10);
        QVERIFY(station.signal(SIGTERM));
    }
    if (twice) {
        QVERIFY2(station.waitForApplicationLog({QStringLiteral("Waiting up to 15 s for the stopped flashes to end")}),
                 qPrintable(station.applicationLog()));
        // The first has arrived; the same signal counts again once the repeat interval has passed.
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        QTRY_VERIFY_WITH_TIMEOUT(sinceFirst.elapsed() > InterruptNotifier::kRepeatIntervalMs, 10000);
        QVERIFY(station.signal(SIGTERM));
    }
    const ProgramStation::Run run = station.finish(60000);
    const qint64 stopMs = sinceStop.elapsed();
    const QStringList fakes = station.sim.runningTools();
    const QStringList programs = station.programsOnWorkFolder();
    station.sim.killRunningTools();
    station.killProgramsOnWorkFolder();
    QVERIFY2(!run.hung && run.exitCode == 0, run.report());
    QVERIFY2(!run.texts().isEmpty() && run.texts().last() == QStringLiteral("Quillon Lite exited with code 0"),
             run.report());
    QVERIFY2(fakes.isEmpty() && programs.isEmpty(), qPrintable((fakes + programs).join('\n')));

    const QString log = station.applicationLog();
    QVERIFY2(log.contains(QLatin1String(
                 "[Port 1-4] Flash still running after its stop: recorded as interrupted and left behind")),
             qPrintable(log));
    if (twice) {
        QVERIFY2(log.contains(QLatin1String("Interrupted again by SIGTERM, leaving now")), qPrintable(log));
        QVERIFY2(stopMs < 15000, qPrintable(QString::number(stopMs)));
    } else {
        QVERIFY2(!log.contains(QLatin1String("Interrupted again")), qPrintable(log));
        QVERIFY2(log.contains(QLatin1String("The stopped flashes did not end within 15 s")), qPrintable(log));
        QVERIFY2(stopMs >= 15000, qPrintable(QString::number(stopMs)));
    }
    QStringList interrupted;
    for (const QFileInfo& file : QDir(station.resultFolder()).entryInfoList({QStringLiteral("*.xml")}, QDir::Files)) {
        QFile result(file.filePath());
        if (result.open(QIODevice::ReadOnly) && result.readAll().contains("<REASON>INTERRUPTED</REASON>"))
            interrupted << file.fileName();
    }
    QCOMPARE(interrupted.size(), 1);
}

QTEST_MAIN(tst_DesktopStuckFlash)
#include "tst_DesktopStuckFlash.moc"
