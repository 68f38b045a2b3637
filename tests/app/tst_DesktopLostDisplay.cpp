// The window's display goes away while a flash runs (its X server dies, as a dropped remote or VNC
// session, a broken `ssh -X` or a logout end it). The program can no longer draw or handle an
// event, and Qt would end it at once; it stops the flash instead as SIGHUP would: a WARNING names
// the lost display, the result file records the flash as interrupted, no tool is left running,
// and the exit line comes with the code of a window closed by SIGHUP. A flash whose tool hangs
// stops at once; one stuck in a library call that never returns is left behind after the grace.

#include "DesktopStation.h"

#include <QDir>
#include <QtTest>

class tst_DesktopLostDisplay : public QObject
{
    Q_OBJECT

public:
    enum Hang {
        FastbootHangs,
        DownloadHangs
    };

private slots:
    void lostDisplayEndsTheRun_data();
    void lostDisplayEndsTheRun();

private:
    // Starts the program on `station` with `arguments` and a flash that hangs as `hang` says; true
    // once it hangs.
    static bool startHangingFlash(DesktopStation& station, Hang hang, const QStringList& arguments);
};

Q_DECLARE_METATYPE(tst_DesktopLostDisplay::Hang)

bool tst_DesktopLostDisplay::startHangingFlash(DesktopStation& station, Hang hang, const QStringList& arguments)
{
    if (hang == FastbootHangs) {
        // The driver starts phone A's flash from the window; its fastboot hangs.
        station.setEnvironment(QStringLiteral("QLN_DRIVER_SCENARIO"), QStringLiteral("start-flash"));
        if (!station.prepareOnePhone(station.path(QStringLiteral("flash.json")),
                                     {QStringLiteral("hang_match"), QStringLiteral("flash system")}))
            return false;
        station.start(arguments);
        return QTest::qWaitFor(
            [&station] { return !station.sim.commandLog().filter(QStringLiteral("flash system")).isEmpty(); }, 200000);
    }
    // On demand, a board in DnX firmware is flashed at once, and its download never returns: the
    // program loads the tests' backend from its own folder, beside a copy of the driver.
    const QString folder = station.home() + QStringLiteral("/program");
    if (!station.display.isValid() || !station.isReady(QFINDTESTDATA("data/e2e")) || !QDir().mkpath(folder)
        || !QFile::copy(QStringLiteral(QLN_DESKTOP_FACE_DRIVER), folder + QStringLiteral("/qln_desktop_face_driver"))
        || !QFile::copy(QStringLiteral(QLN_TEST_DRAVIK_BACKEND), folder + QStringLiteral("/libdravik-dldr-api.so")))
        return false;
    station.setProgram(folder + QStringLiteral("/qln_desktop_face_driver"));
    station.setEnvironment(QStringLiteral("QLN_TEST_DRAVIK_HANG"), QStringLiteral("1"));
    station.setEnvironment(QStringLiteral("QLN_DRIVER_SCENARIO"), QStringLiteral("on-demand"));
    station.keepApplicationLog();
    station.reloadAtStart(station.path(QStringLiteral("firmware.json")));
    station.start(arguments);
    return station.reported(QStringLiteral("on-demand"), 120000) == QLatin1String("on")
        && station.addDevice({"BOARD1", "1-4", "dnx_fw", "--soc-serial", "SOC1"})
        && station.waitForApplicationLog({QStringLiteral("interface (new API)")}, 120000);
}

void tst_DesktopLostDisplay::lostDisplayEndsTheRun_data()
{
    QTest::addColumn<Hang>("hang");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("fastboot hangs") << FastbootHangs << QStringList();
    // Qt's messages go to the application log then, not to the silent handler below it.
    QTest::newRow("fastboot hangs, --debuglog") << FastbootHangs << QStringList{QStringLiteral("--debuglog")};
    QTest::newRow("download never returns") << DownloadHangs << QStringList();
}

void tst_DesktopLostDisplay::lostDisplayEndsTheRun()
{
    QFETCH(Hang, hang);
    QFETCH(QStringList, arguments);

    DesktopStation station(QStringLiteral(QLN_DESKTOP_FACE_DRIVER));
    QVERIFY2(station.display.isValid(), qPrintable(station.display.error()));
    QVERIFY2(startHangingFlash(station, hang, arguments),
             qPrintable(station.applicationLog() + station.sim.commandLog().join('\n')));
    const QString display = station.display.name();
    station.display.killServer();

    const ProgramStation::Run run = station.finish(120000);
    const QStringList fakes = station.sim.runningTools();
    const QStringList programs = station.programsOnWorkFolder();
    station.sim.killRunningTools();
    station.killProgramsOnWorkFolder();
    const QString log = station.applicationLog();
    QVERIFY2(!run.hung && run.exitCode == 0, run.report() + log.section(QLatin1Char('\n'), -30).toLocal8Bit());
    QVERIFY2(!run.texts().isEmpty() && run.texts().last() == QStringLiteral("Quillon Lite exited with code 0"),
             run.report());
    QVERIFY2(fakes.isEmpty() && programs.isEmpty(), qPrintable((fakes + programs).join('\n')));
    // QTest shortens a long message: the log's end says most.
    const QString logEnd = log.section(QLatin1Char('\n'), -30);
    QVERIFY2(log.contains(QStringLiteral("  WARNING: Display %1 lost, stopping the flashes\n").arg(display)),
             qPrintable(logEnd));
    if (hang == DownloadHangs) {
        QVERIFY2(log.contains(QLatin1String("The stopped flashes did not end within 15 s")), qPrintable(logEnd));
        QVERIFY2(log.contains(QLatin1String(
                     "[Port 1-4] Flash still running after its stop: recorded as interrupted and left behind")),
                 qPrintable(logEnd));
    }
    // The one flash's result file.
    const QFileInfoList results = QDir(station.resultFolder()).entryInfoList({QStringLiteral("*.xml")}, QDir::Files);
    QVERIFY2(results.size() == 1,
             qPrintable(QDir(station.resultFolder()).entryList(QDir::Files).join(' ') + '\n' + logEnd));
    QFile file(results.first().filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY2(content.contains("<REASON>INTERRUPTED</REASON>"), content);
}

QTEST_MAIN(tst_DesktopLostDisplay)
#include "tst_DesktopLostDisplay.moc"
