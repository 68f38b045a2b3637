// `quillonlite --cli` with a phone that its tool sees but cannot use (adb "unauthorized" or
// "offline", adb or fastboot "no permissions"): the run names it, with the remedy, at the default
// log level and once (an offline phone only once it stays so, or when the wait for it ends); sends
// it nothing but the tools' device lists (a blank board's run reboots it no more than it flashes
// it); and flashes it as soon as it can be used. A phone whose state adb has not told yet waits
// the same way.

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

// How many times the program has listed adb's devices: one a scan.
int adbListings(const SimulatedDevices& sim)
{
    return sim.commandLog().count(QStringLiteral("adb devices"));
}

// When the program wrote a console line ("MM/dd/yy hh:mm:ss.zzz  LEVEL  : text").
QDateTime consoleTime(const QString& line)
{
    // "yy" reads as a year of the 1900s.
    return QDateTime::fromString(line.left(21), QStringLiteral("MM/dd/yy hh:mm:ss.zzz")).addYears(100);
}

} // namespace

class tst_CliUnusablePhones : public QObject
{
    Q_OBJECT

private slots:
    void unusablePhoneIsNamedUntilTheDetectionTimeout_data();
    void unusablePhoneIsNamedUntilTheDetectionTimeout();
    void phoneThatAcceptsThePromptIsFlashed();
    void phoneNotReadyYetIsFlashedOnceItIs_data();
    void phoneNotReadyYetIsFlashedOnceItIs();
    void phoneIsSaidUsableOnlyOnceItIs();
    void offlinePhoneIsNamedWhenTheQuietTimeEnds();
    void blankBoardRunLeavesAnUnusablePhoneAlone_data();
    void blankBoardRunLeavesAnUnusablePhoneAlone();
};

void tst_CliUnusablePhones::unusablePhoneIsNamedUntilTheDetectionTimeout_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("access");
    QTest::addColumn<QStringList>("filter");
    QTest::addColumn<QString>("timeoutMs");
    QTest::addColumn<QString>("warning");

    const QString unauthorized =
        "Device A cannot be used (adb: unauthorized): confirm the USB debugging prompt on the phone";
    const QString offline =
        "Device A cannot be used (adb: offline): reconnect the device, or restart adb (adb kill-server)";
    QTest::newRow("unauthorized, --os-sn") << "mos"
                                           << "unauthorized" << QStringList{"--os-sn", "A"} << "2500" << unauthorized;
    // Without a filter the run used to take it and blame an automatic reboot (exit 34).
    QTest::newRow("unauthorized, no filter") << "mos"
                                             << "unauthorized" << QStringList() << "2500" << unauthorized;
    QTest::newRow("adb without permissions")
        << "mos"
        << "no_permissions" << QStringList{"--os-sn", "A"} << "2500"
        << "Device A cannot be used (adb: no permissions): check the udev rules / plugdev group, then plug the device in again";
    QTest::newRow("fastboot without permissions")
        << "pos"
        << "no_permissions" << QStringList() << "2500"
        << "Device A cannot be used (fastboot: no permissions): check the udev rules / plugdev group, then plug the device in again";
    // An offline phone was taken at its first sighting (34, "state is 'Invalid state'"), or named
    // only some ten seconds later.
    QTest::newRow("offline, no filter") << "mos"
                                        << "offline" << QStringList() << "5000" << offline;
    QTest::newRow("offline, --os-sn") << "mos"
                                      << "offline" << QStringList{"--os-sn", "A"} << "5000" << offline;
    // A wait shorter than the spell a handshake may take: named as it ends.
    QTest::newRow("offline, short wait") << "mos"
                                         << "offline" << QStringList() << "1000" << offline;
}

void tst_CliUnusablePhones::unusablePhoneIsNamedUntilTheDetectionTimeout()
{
    QFETCH(QString, state);
    QFETCH(QString, access);
    QFETCH(QStringList, filter);
    QFETCH(QString, timeoutMs);
    QFETCH(QString, warning);
    CommandLineStation station;
    QVERIFY(station.isReady());
    QVERIFY(station.sim.addDevice("A", "1-2", state, {"--access", access}));

    const CommandLineStation::Run run = station.run(
        QStringList{"-f", station.path("flash.json"), "--device-detection-timeout", timeoutMs} + filter);
    QVERIFY2(run.failedWith(20, "Device detection timeout (> " + timeoutMs + " ms)"), run.report());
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
    const auto lists = [&station] {
        return station.sim.commandLog().filter(QRegularExpression("^adb devices")).size();
    };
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

void tst_CliUnusablePhones::phoneNotReadyYetIsFlashedOnceItIs_data()
{
    QTest::addColumn<bool>("offline"); // adb lists it offline; else adb's list says nothing of it
    QTest::addColumn<QStringList>("filter");

    // adb lists a phone offline while its connection handshake runs; it may not list one yet that
    // the USB tree already shows (or list it "authorizing"), and its state is not known then. The
    // run used to take either and fail on its reboot (34, "state is 'Invalid state'").
    QTest::newRow("offline, no filter") << true << QStringList();
    QTest::newRow("offline, --os-sn") << true << QStringList{"--os-sn", "A"};
    QTest::newRow("state not told, no filter") << false << QStringList();
    QTest::newRow("state not told, --vid") << false << QStringList{"--vid", "18d1"};
}

void tst_CliUnusablePhones::phoneNotReadyYetIsFlashedOnceItIs()
{
    QFETCH(bool, offline);
    QFETCH(QStringList, filter);
    CommandLineStation station;
    QVERIFY(station.isReady());
    QVERIFY(station.sim.addDevice("A", "1-2", "mos", offline ? QStringList{"--access", "offline"} : QStringList()));
    if (!offline)
        QVERIFY(station.sim.setToolFault("silent_match", "devices")); // the lists answer nothing

    station.start(QStringList{"-f", station.path("flash.json"), "--device-detection-timeout", "60000"} + filter);
    QVERIFY2(station.waitForOutput("Waiting for devices ..."), qPrintable(station.outputSoFar()));
    if (offline) {
        // The handshake lasts a scan more (the run looks again soon at a phone it cannot use).
        const int seen = adbListings(station.sim);
        QTRY_VERIFY_WITH_TIMEOUT(adbListings(station.sim) > seen, 30000);
    }
    // All the while the phone is listed and asked nothing.
    QVERIFY2(everyCommandFor(station.sim, "A").isEmpty(), qPrintable(station.sim.commandLog().join('\n')));

    QVERIFY(offline ? station.sim.setAccess("A", "") : station.sim.setToolFault("silent_match", ""));
    const CommandLineStation::Run run = station.finish();
    QVERIFY2(run.exitCode == 0, run.report());
    QCOMPARE(station.partitions("A").value("boot").toString(), CommandLineStation::digestOf(station.path("boot.img")));
    // Whether the spell outlasted the quiet time depends on the machine; either way the words match.
    const bool named = !warnings(run.output).isEmpty();
    QVERIFY2(run.texts().filter("can be used now").size() == (named ? 1 : 0), run.report());
}

// A phone whose permissions are mended connects, offline for a while: it is said usable only
// once adb lists it as a device.
void tst_CliUnusablePhones::phoneIsSaidUsableOnlyOnceItIs()
{
    CommandLineStation station;
    QVERIFY(station.isReady());
    QVERIFY(station.sim.addDevice("A", "1-2", "mos", {"--access", "no_permissions"}));

    station.start({"-f", station.path("flash.json"), "--os-sn", "A"});
    QVERIFY2(station.waitForOutput("check the udev rules"), qPrintable(station.outputSoFar()));
    QVERIFY(station.sim.setAccess("A", "offline"));
    // Three listings after the change: the scan of the second one began after it, and is over.
    const int seen = adbListings(station.sim);
    QTRY_VERIFY_WITH_TIMEOUT(adbListings(station.sim) >= seen + 3, 30000);
    QVERIFY2(!station.waitForOutput("can be used now", 0), qPrintable(station.outputSoFar()));
    QVERIFY2(everyCommandFor(station.sim, "A").isEmpty(), qPrintable(station.sim.commandLog().join('\n')));

    QVERIFY(station.sim.setAccess("A", ""));
    const CommandLineStation::Run run = station.finish();
    QVERIFY2(run.exitCode == 0, run.report());
    QVERIFY2(run.texts().filter("can be used now") == QStringList{"[Port 1-2] Device A can be used now"}, run.report());
    QCOMPARE(station.partitions("A").value("boot").toString(), CommandLineStation::digestOf(station.path("boot.img")));
}

// An offline phone is named once adb has listed it offline for the quiet time (3 s), counted from
// the first list that showed it so, by the scan that comes when that time ends: it once waited for
// the scan after it, a whole scan interval later (4 s from the first list, 4.5 to 5.7 s from start).
void tst_CliUnusablePhones::offlinePhoneIsNamedWhenTheQuietTimeEnds()
{
    const qint64 quietMs = 3000;
    // The first scan's own lists and the wake-up of the next on a busy machine; a scan interval
    // (2 s) more is what it must not take.
    const qint64 marginMs = 800;
    CommandLineStation station;
    QVERIFY(station.isReady());
    QString error;
    QVERIFY2(station.serveTools(error), qPrintable(error)); // a device list takes milliseconds then
    QVERIFY(station.sim.addDevice("A", "1-2", "mos", {"--access", "offline"}));

    station.start({"-f", station.path("flash.json"), "--os-sn", "A", "--device-detection-timeout", "60000"});
    QVERIFY2(station.waitForOutput("reconnect the device, or restart adb"), qPrintable(station.outputSoFar()));
    const QStringList said = station.outputLines().filter(
        "  WARNING: [Port 1-2] Device A cannot be used (adb: offline)");
    QCOMPARE(said.size(), 1);
    const QDateTime saidAt = consoleTime(said.first());
    QVERIFY2(saidAt.isValid(), qPrintable(said.first()));
    QList<QDateTime> listed; // the starts of adb's device lists, up to the one that named it
    QStringList journal;
    for (const auto& command : station.sim.timedCommandLog()) {
        journal << command.first.toString(Qt::ISODateWithMs) + ' ' + command.second;
        if (command.second == "adb devices" && command.first <= saidAt)
            listed << command.first;
    }
    const QString timeline = journal.join('\n') + "\nnamed at " + saidAt.toString(Qt::ISODateWithMs);
    QVERIFY2(listed.size() >= 2, qPrintable(timeline));
    const qint64 saidAfterMs = listed.first().msecsTo(saidAt);
    const qint64 namingListAfterMs = listed.first().msecsTo(listed.last());
    QVERIFY2(saidAfterMs >= quietMs, qPrintable(timeline));
    QVERIFY2(namingListAfterMs < quietMs + marginMs, qPrintable(timeline));

    // The handshake ends: the phone is flashed.
    QVERIFY(station.sim.setAccess("A", ""));
    const CommandLineStation::Run run = station.finish();
    QVERIFY2(run.exitCode == 0, run.report());
    QVERIFY2(run.texts().contains("[Port 1-2] Device A can be used now"), run.report());
}

void tst_CliUnusablePhones::blankBoardRunLeavesAnUnusablePhoneAlone_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("access");

    QTest::newRow("adb: unauthorized") << "mos"
                                       << "unauthorized";
    QTest::newRow("fastboot: no permissions") << "pos"
                                              << "no_permissions";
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
    QCOMPARE(station.partitions("BOARD1").value("dfu").toString(),
             CommandLineStation::digestOf(station.path("boot.img")));
    QVERIFY2(everyCommandFor(station.sim, "A").isEmpty(), qPrintable(station.sim.commandLog().join('\n')));
}

QTEST_GUILESS_MAIN(tst_CliUnusablePhones)
#include "tst_CliUnusablePhones.moc"
