// `quillonlite --cli` with a phone that its tool sees but cannot use (adb "unauthorized", adb or
// fastboot "no permissions"): the run names it, with the remedy, at the default log level and
// once; sends it nothing but the tools' device lists (a blank board's run reboots it no more than
// it flashes it); and flashes it as soon as it can be used.

#include "CommandLineStation.h"

#include <QtTest>

namespace {

// The simulator's journal lines that name `serial`, the scanner's probes included: everything
// that was sent to the device (the device lists name none).
QStringList everyCommandFor(const SimulatedDevices& sim, const QString& serial)
{
    QStringList found;
    for (const QString& line : sim.commandLog()) {
        if (line.split(QLatin1Char(' ')).contains(serial))
            found << line;
    }
    return found;
}

// The console lines at WARNING.
QStringList warnings(const QString& output)
{
    QStringList found;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.contains(QLatin1String("  WARNING: ")))
            found << line.section(QStringLiteral("  WARNING: "), 1);
    }
    return found;
}

} // namespace

class tst_CliUnusablePhones : public QObject
{
    Q_OBJECT

private slots:
    void unusablePhoneIsNamedUntilTheDetectionTimeout_data();
    void unusablePhoneIsNamedUntilTheDetectionTimeout();
    void phoneThatAcceptsThePromptIsFlashed();
    void blankBoardRunLeavesAnUnusablePhoneAlone_data();
    void blankBoardRunLeavesAnUnusablePhoneAlone();
};

void tst_CliUnusablePhones::unusablePhoneIsNamedUntilTheDetectionTimeout_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("access");
    QTest::addColumn<QStringList>("filter");
    QTest::addColumn<QString>("warning");

    const QString unauthorized = "Device A cannot be used (adb: unauthorized): confirm the USB debugging prompt on the phone";
    QTest::newRow("unauthorized, --os-sn") << "mos" << "unauthorized" << QStringList{"--os-sn", "A"} << unauthorized;
    // Without a filter the run used to take it and blame an automatic reboot (exit 34).
    QTest::newRow("unauthorized, no filter") << "mos" << "unauthorized" << QStringList() << unauthorized;
    QTest::newRow("adb without permissions") << "mos" << "no_permissions" << QStringList{"--os-sn", "A"}
        << "Device A cannot be used (adb: no permissions): check the udev rules / plugdev group, then plug the device in again";
    QTest::newRow("fastboot without permissions") << "pos" << "no_permissions" << QStringList()
        << "Device A cannot be used (fastboot: no permissions): check the udev rules / plugdev group, then plug the device in again";
}

void tst_CliUnusablePhones::unusablePhoneIsNamedUntilTheDetectionTimeout()
{
    QFETCH(QString, state);
    QFETCH(QString, access);
    QFETCH(QStringList, filter);
    QFETCH(QString, warning);
    CommandLineStation station;
    QVERIFY(station.isReady());
    QVERIFY(station.sim.addDevice("A", "1-2", state, {"--access", access}));

    const CommandLineStation::Run run = station.run(QStringList{"-f", station.path("flash.json"),
                                                                "--device-detection-timeout", "2500"} + filter);
    QVERIFY2(run.failedWith(20, "Device detection timeout (> 2500 ms)"), run.report());
    // Said at the default level, with the port, once; the run waited for it rather than failing on it.
    QVERIFY2(warnings(run.output) == QStringList{"[Port 1-2] " + warning}, run.report());
    QVERIFY2(run.texts().contains("Waiting for devices ..."), run.report());
    QVERIFY2(run.texts().filter("Automatic reboot").isEmpty(), run.report());
    QVERIFY2(everyCommandFor(station.sim, "A").isEmpty(), qPrintable(station.sim.commandLog().join('\n')));
}

void tst_CliUnusablePhones::phoneThatAcceptsThePromptIsFlashed()
{
    CommandLineStation station;
    QVERIFY(station.isReady());
    QVERIFY(station.sim.addDevice("A", "1-2", "mos", {"--access", "unauthorized"}));

    station.start({"-f", station.path("flash.json"), "--os-sn", "A"});
    QVERIFY2(station.waitForOutput("confirm the USB debugging prompt on the phone"), qPrintable(station.outputSoFar()));
    // A few scans go by: the phone is listed each time and asked nothing.
    const auto lists = [&station] { return station.sim.commandLog().filter(QRegularExpression("^adb devices")).size(); };
    const int listed = lists();
    QVERIFY2(QTest::qWaitFor([&] { return lists() >= listed + 2; }, 60000), qPrintable(station.outputSoFar()));
    QVERIFY2(everyCommandFor(station.sim, "A").isEmpty(), qPrintable(station.sim.commandLog().join('\n')));

    // Its user accepts the prompt: nothing changes on USB, the phone is taken all the same.
    QVERIFY(station.sim.setAccess("A", ""));
    const CommandLineStation::Run run = station.finish();
    QVERIFY2(run.exitCode == 0, run.report());
    QVERIFY2(run.texts().contains("[Port 1-2] Device A can be used now"), run.report());
    QCOMPARE(station.partitions("A").value("boot").toString(), CommandLineStation::digestOf(station.path("boot.img")));
    QCOMPARE(warnings(run.output).size(), 1);
}

void tst_CliUnusablePhones::blankBoardRunLeavesAnUnusablePhoneAlone_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("access");

    QTest::newRow("adb: unauthorized") << "mos" << "unauthorized";
    QTest::newRow("fastboot: no permissions") << "pos" << "no_permissions";
}

void tst_CliUnusablePhones::blankBoardRunLeavesAnUnusablePhoneAlone()
{
    QFETCH(QString, state);
    QFETCH(QString, access);
    CommandLineStation station;
    QVERIFY(station.isReady(QFINDTESTDATA("data/e2e")));
    QVERIFY(station.sim.addDevice("A", "1-2", state, {"--access", access}));
    QVERIFY(station.sim.addDevice("BOARD1", "1-5", "dfu"));

    // The default reboot setting and no serial: the run reboots the phones attached that it may use.
    const CommandLineStation::Run run = station.run({"-f", station.path("dfu-v2.json")});
    QVERIFY2(run.exitCode == 0, run.report());
    QCOMPARE(station.partitions("BOARD1").value("dfu").toString(), CommandLineStation::digestOf(station.path("boot.img")));
    QVERIFY2(everyCommandFor(station.sim, "A").isEmpty(), qPrintable(station.sim.commandLog().join('\n')));
}

QTEST_GUILESS_MAIN(tst_CliUnusablePhones)
#include "tst_CliUnusablePhones.moc"
