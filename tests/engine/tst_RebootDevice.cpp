// Reboot into a state: which program and arguments take a simulated device from the state it is
// in towards the target state, and when the manager refuses.

#include "EngineTestKit.h"
#include "RecordingLogSink.h"
#include "SettingsScope.h"
#include "core/MetaTypes.h"
#include "engine/EngineMetaTypes.h"
#include "model/ModelMetaTypes.h"

#include <QElapsedTimer>
#include <QtTest>

#include <optional>

namespace {

// Maps a state keyword such as "mos" or "dnx_os" through the V3.0 state map; a keyword not in the
// map gives DeviceState::Unknown instead of failing, so a misspelt keyword in the table fails at
// the comparison with the scanned device's state.
DeviceState stateOf(const QString& keyword)
{
    const auto map = FlashTypes::getStateMap(FlashTypes::StateMapV3p0);
    const auto found = map.find(keyword);
    return found == map.end() ? DeviceState::Unknown : found->second;
}

// The reboot commands the simulator received.
QStringList rebootCommands(const SimulatedDevices& sim)
{
    // The pattern needs " reboot" followed by a space or the end of the line, so both "adb -s S1
    // reboot" and "adb -s S1 reboot bootloader" are counted, each as its whole logged command
    // line, but a word that only begins with "reboot" is not.
    return sim.commandLog().filter(QRegularExpression(" reboot( |$)"));
}

} // namespace

// Each test makes its own simulated station, manager and log sink, so tests and rows share only
// the settings that init() and cleanup() scope.
class tst_RebootDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rebootTable_data();
    void rebootTable();
    void unknownPlatformRebootsWithoutTarget();
    void rebootThatTimesOutStillCounts();

private:
    std::optional<SettingsScope> m_settings; // made in init(), put back in cleanup()
};

void tst_RebootDevice::initTestCase()
{
    registerMetaTypes();
    registerEngineMetaTypes();
    registerModelMetaTypes();
}

void tst_RebootDevice::init()
{
    // A fresh settings scope for each test keeps settings changed in one test, such as the adb
    // tool path set in unknownPlatformRebootsWithoutTarget, out of the next.
    m_settings.emplace();
}

void tst_RebootDevice::cleanup()
{
    m_settings.reset();
}

// A true result only says that a reboot command was run, not that the device got there: in the
// "samsung" and "dnx_fw" rows the command runs and the result is true, yet the simulated device
// stays in "mos".
void tst_RebootDevice::rebootTable_data()
{
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("command"); // the reboot command run; empty: none
    QTest::addColumn<QString>("line");    // "LEVEL text"
    QTest::addColumn<QString>("reached"); // the simulated device's state afterwards

    // The line each row expects when a command is run, one for each program; it must be the only
    // line the manager logs.
    const QString adb = "INFO Reboot device S1 with ADB...";
    const QString fastboot = "INFO Reboot device S1 with Fastboot...";
    QTest::newRow("mos to pos, zorvik") << "8087"
                                        << "mos"
                                        << "pos" << false << true << "adb -s S1 reboot bootloader" << adb << "pos";
    QTest::newRow("mos to pos, samsung") << "04e8"
                                         << "mos"
                                         << "pos" << false << true << "adb -s S1 reboot downloader" << adb << "mos";
    QTest::newRow("mos to dnx_os") << "8087"
                                   << "mos"
                                   << "dnx_os" << false << true << "adb -s S1 reboot dnx" << adb << "dnx_os";
    QTest::newRow("mos to dnx_fw") << "8087"
                                   << "mos"
                                   << "dnx_fw" << false << true << "adb -s S1 reboot" << adb << "mos";
    QTest::newRow("pos to dnx_os") << "8087"
                                   << "pos"
                                   << "dnx_os" << false << true << "fastboot -s S1 oem reboot dnx" << fastboot
                                   << "dnx_os";
    QTest::newRow("pos to mos") << "8087"
                                << "pos"
                                << "mos" << false << true << "fastboot -s S1 reboot" << fastboot << "mos";
    QTest::newRow("pos to pos, forced") << "8087"
                                        << "pos"
                                        << "pos" << true << true << "fastboot -s S1 reboot bootloader" << fastboot
                                        << "pos";
    // The device is already in the target state without force: true, no command, and a DEBUG line
    // instead of an INFO one.
    QTest::newRow("already there") << "8087"
                                   << "mos"
                                   << "mos" << false << true << QString()
                                   << "DEBUG Device is already in the required state, no need to reboot it"
                                   << "mos";
    // From here each refused row returns false, runs nothing and leaves the device where it was;
    // the line tells whether the state, the target, or that target from that state is what the
    // manager has no way to reach.
    QTest::newRow("dnx_os to mos") << "8087"
                                   << "dnx_os"
                                   << "mos" << false << false << QString()
                                   << "INFO Don't know how to reboot device S1, state is 'dnx_os'"
                                   << "dnx_os";
    QTest::newRow("tos to mos") << "8087"
                                << "tos"
                                << "mos" << false << false << QString()
                                << "INFO Don't know how to reboot device S1 to Main OS from 'tos'"
                                << "tos";
    QTest::newRow("tos to pos") << "8087"
                                << "tos"
                                << "pos" << false << false << QString()
                                << "INFO Don't know how to reboot device S1 to Provisioning OS from 'tos'"
                                << "tos";
    QTest::newRow("tos to dnx_os") << "8087"
                                   << "tos"
                                   << "dnx_os" << false << false << QString()
                                   << "INFO Don't know how to reboot device S1 to DnS OS from 'tos'"
                                   << "tos";
    // adb is the program for "tos", but adb does not address a device in a fastboot state.
    QTest::newRow("tos to dnx_fw") << "8087"
                                   << "tos"
                                   << "dnx_fw" << false << true << QString() << adb << "tos";
    // "ros" has no display name in these lines, so the message quotes the keyword itself.
    QTest::newRow("mos to ros") << "8087"
                                << "mos"
                                << "ros" << false << false << QString()
                                << "INFO Don't know how to reboot device S1 to 'ros'"
                                << "mos";
    // For this vendor the manager refuses outright with the manual-reboot error, and no command is
    // run.
    QTest::newRow("generic android")
        << "18d1"
        << "mos"
        << "pos" << false << false << QString()
        << "ERROR Automatic reboot is not supported on this device, please reboot the device manually"
        << "mos";
    // Force does not help here: a device in "dnx_fw" of this vendor is refused with the same error
    // as the row above.
    QTest::newRow("SoC board, forced")
        << "8087"
        << "dnx_fw"
        << "dnx_fw" << true << false << QString()
        << "ERROR Automatic reboot is not supported on this device, please reboot the device manually"
        << "dnx_fw";
}

// Adds a device in the row's state, scans it in, checks that the scan saw that state, then reboots
// it with a fresh manager and compares the result, the commands the simulator received, the one
// log line, and the state the simulator ends in.
void tst_RebootDevice::rebootTable()
{
    QFETCH(QString, vendor);
    QFETCH(QString, state);
    QFETCH(QString, target);
    QFETCH(bool, force);
    QFETCH(bool, result);
    QFETCH(QString, command);
    QFETCH(QString, line);
    QFETCH(QString, reached);

    SimulatedStation station;
    QVERIFY(station.isValid());
    QVERIFY(station.sim.addDevice("S1", "1-2", state, {"--vendor", vendor}));
    QVERIFY(station.scan());
    const FlashDevice2Ptr device = station.deviceAt<FlashDevice2>(PortNumber::usbPort("1-2"));
    QVERIFY(device);
    QCOMPARE(device->getState(), stateOf(state));

    RecordingLogSink sink;
    FlashManager manager;
    sink.bind(manager);
    QCOMPARE(manager.rebootDevice(device, stateOf(target), force), result);
    // An empty command column means that no reboot command ran at all, not that one ran with empty
    // text.
    QCOMPARE(rebootCommands(station.sim), command.isEmpty() ? QStringList() : QStringList{command});
    QCOMPARE(sink.rendered(), QStringList{line});
    // Only the INFO lines are checked for a label: the first line must name the device's USB port
    // as "Port 1-2".
    if (line.startsWith("INFO"))
        QCOMPARE(sink.lines().at(0).label, QString("Port 1-2"));
    QCOMPARE(station.sim.device("S1")["state"].toString(), reached);
}

// The device is made by hand with an unknown platform and no scan; asked for Provisioning OS, the
// manager still runs a plain "adb -s S1 reboot" with no target word after it.
void tst_RebootDevice::unknownPlatformRebootsWithoutTarget()
{
    SimulatedStation station;
    QVERIFY(station.sim.addDevice("S1", "1-2", "mos"));
    // Points the adb tool at the simulator's copy so that the reboot command reaches the simulated
    // device and shows in its command log.
    FMConst::setTool(FMConst::ADB_TOOL_ID, station.sim.toolPath("adb"));
    DummyDevice data;
    data.setPort(PortNumber::usbPort("1-2"));
    data.setState(DeviceState::MainOs);
    data.setSerial("S1");
    data.setPlatform(DevicePlatform::Unknown);
    const FlashDevice2Ptr device(new FlashDevice2(data, nullptr));
    FlashManager manager;
    QVERIFY(manager.rebootDevice(device, DeviceState::ProvisioningOs));
    QCOMPARE(rebootCommands(station.sim), QStringList{"adb -s S1 reboot"});
}

// The "hang_match" fault on "reboot" makes the simulator hang on the reboot command; rebootDevice
// still returns true, but only after the wait below, and the device stays in "mos".
void tst_RebootDevice::rebootThatTimesOutStillCounts()
{
    SimulatedStation station;
    QVERIFY(station.sim.addDevice("S1", "1-2", "mos", {"--vendor", "8087"}));
    QVERIFY(station.sim.setFault("S1", "hang_match", "reboot"));
    QVERIFY(station.scan());
    const FlashDevice2Ptr device = station.deviceAt<FlashDevice2>(PortNumber::usbPort("1-2"));
    QVERIFY(device);
    FlashManager manager;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(manager.rebootDevice(device, DeviceState::ProvisioningOs));
    // The call returned no earlier than the manager's reboot timeout, so its true result comes
    // after that wait is over, not from the command finishing.
    QVERIFY(timer.elapsed() >= FMConst::REBOOT_TIME_OUT);
    QCOMPARE(station.sim.device("S1")["state"].toString(), QString("mos"));
}

QTEST_GUILESS_MAIN(tst_RebootDevice)
#include "tst_RebootDevice.moc"
