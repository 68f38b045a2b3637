/*
 * Exercises FlashDevice2 on its own and behind a DeviceManagerFixture that scans simulated
 * devices. The tests cover which serials it keeps at creation and on update, how its flash state
 * drives busy, flashing, signals and waits, and how a virtual device binds to a real one. scanData
 * builds a scan record and feed pushes it through setDataLocked under the device's write lock, as
 * the manager does. Waiter runs waitForDevice on a thread of its own, so a test can feed data or
 * scan while the wait blocks and then read the 1 or 0 answer.
 */
#include "engine/EngineMetaTypes.h"
#include "engine/FlashDevice2.h"
#include "engine/FlashRunner.h"

#include "DeviceManagerFixture.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QWaitCondition>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Every record is on USB port 1-2, so successive records fed to one device always carry the same
// port; connected is false only for records that model a device that is gone.
DummyDevice scanData(DeviceState state, const QString& serial, bool connected = true)
{
    DummyDevice data;
    data.setPort(PortNumber::usbPort("1-2"));
    data.setState(state);
    data.setSerial(serial);
    data.setConnected(connected);
    return data;
}

// What the device manager does with new scan data; returns the changed flag.
bool feed(FlashDevice2& device, const DummyDevice& data)
{
    // setDataLocked reports through two out-parameters; only changed is returned and other is
    // dropped.
    bool changed = false;
    bool other = false;
    // The lock is taken before setDataLocked, as the manager calls it, and is released when the
    // function returns.
    QWriteLocker locker(&device.getLock());
    device.setDataLocked(data, changed, other);
    return changed;
}

// Runs a device wait on a thread of its own.
struct Waiter
{
    // The lambda copies the device pointer and reaches result through this, so the Waiter must
    // outlive the thread; the thread starts at once, so the wait may begin before or after the
    // test's next step.
    Waiter(const FlashDevice2Ptr& device, DeviceState state, uint64_t timeoutMs)
        : thread(QThread::create([=] { result = device->waitForDevice(state, timeoutMs) ? 1 : 0; }))
    {
        thread->start();
    }
    // Joins before deleting, because destroying a running QThread aborts the process and the
    // lambda still writes into result.
    ~Waiter()
    {
        thread->wait();
        delete thread;
    }
    // Stays -1 until the wait returns, so a read taken too early cannot pass for a false answer.
    std::atomic<int> result{-1};
    QThread* thread;
};

} // namespace

class tst_FlashDevice2 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void serialsRememberedAtCreation_data();
    void serialsRememberedAtCreation();
    void idleDisconnectedUpdateKeepsTheSerials();
    void busyAndFlashingFollowTheFlashState_data();
    void busyAndFlashingFollowTheFlashState();
    void everyFlashStateSetIsSignalled();
    void runnerIsSignalledOnceAndReleasedOutsideTheLock();
    void waitAnswersAtOnceInStateOrWhenIdle();
    void waitTimesOutWhenTheStateNeverComes();

    void detectedOnceThenFollowsRebootsOnTheSamePort();
    void waitWakesWhenTheScannerReportsTheState();
    void virtualDeviceIsFedTheDataOfADetectedDevice();
    void blankPhoneFlashBindsWhenItStarts();
    void virtualDeviceTakesADeviceOfTheFlashsPlatforms_data();
    void virtualDeviceTakesADeviceOfTheFlashsPlatforms();
    void deviceAVirtualDeviceFlashesIsNotProbed();
};

void tst_FlashDevice2::initTestCase()
{
    registerEngineMetaTypes();
}

// Each row feeds the serial "S": only the DnX states keep it as the SoC serial; provisioning, main
// OS and TOS keep it as the platform serial; an unknown state and a disconnected record keep
// neither.
void tst_FlashDevice2::serialsRememberedAtCreation_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("socSerial");
    QTest::addColumn<QString>("platformSerial");
    QTest::newRow("DnX firmware") << int(DeviceState::DnxFirmware) << true << "S"
                                  << "";
    QTest::newRow("DnX OS") << int(DeviceState::DnxOs) << true << "S"
                            << "";
    QTest::newRow("provisioning OS") << int(DeviceState::ProvisioningOs) << true << ""
                                     << "S";
    QTest::newRow("main OS") << int(DeviceState::MainOs) << true << ""
                             << "S";
    QTest::newRow("TOS") << int(DeviceState::Tos) << true << ""
                         << "S";
    QTest::newRow("unknown") << int(DeviceState::Unknown) << true << ""
                             << "";
    QTest::newRow("main OS, gone") << int(DeviceState::MainOs) << false << ""
                                   << "";
}

void tst_FlashDevice2::serialsRememberedAtCreation()
{
    QFETCH(int, state);
    QFETCH(bool, connected);
    QFETCH(QString, socSerial);
    QFETCH(QString, platformSerial);
    // DeviceAllocator returns a Device base pointer, so the cast checks that a FlashDevice2 was
    // made; unique_ptr frees it at the end of the test.
    std::unique_ptr<Device> made(FlashDevice2::DeviceAllocator(scanData(DeviceState(state), "S", connected), nullptr));
    auto* device = qobject_cast<FlashDevice2*>(made.get());
    QVERIFY(device);
    QCOMPARE(device->getSocSerial(), socSerial);
    QCOMPARE(device->getPlatformSerial(), platformSerial);
}

void tst_FlashDevice2::idleDisconnectedUpdateKeepsTheSerials()
{
    FlashDevice2 device(scanData(DeviceState::MainOs, "A"), nullptr);
    // While idle, a disconnected record with serial B leaves the platform serial at A.
    feed(device, scanData(DeviceState::MainOs, "B", false));
    QCOMPARE(device.getPlatformSerial(), QString("A"));

    // Once a flash is pending, the same kind of record does replace the serial, here with C, and
    // reports a change.
    device.setFlashState(FlashDevice2::FlashState::Pending);
    const bool changed = feed(device, scanData(DeviceState::MainOs, "C", false));
    QCOMPARE(device.getPlatformSerial(), QString("C"));
    QVERIFY(changed);
}

void tst_FlashDevice2::busyAndFlashingFollowTheFlashState_data()
{
    QTest::addColumn<int>("flashState");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("flashing");
    // The flash state travels as an int so the table needs no metatype for FlashState; busy holds
    // for both non-idle rows, flashing only for the last.
    QTest::newRow("idle") << 0 << false << false;
    QTest::newRow("pending") << 1 << true << false;
    QTest::newRow("flashing") << 2 << true << true;
}

void tst_FlashDevice2::busyAndFlashingFollowTheFlashState()
{
    QFETCH(int, flashState);
    QFETCH(bool, busy);
    QFETCH(bool, flashing);
    FlashDevice2 device(scanData(DeviceState::MainOs, "S"), nullptr);
    device.setFlashState(FlashDevice2::FlashState(flashState));
    QCOMPARE(device.isBusy(), busy);
    QCOMPARE(device.isFlashing(), flashing);
    QCOMPARE(int(device.getFlashState()), flashState);
}

void tst_FlashDevice2::everyFlashStateSetIsSignalled()
{
    FlashDevice2 device(scanData(DeviceState::MainOs, "S"), nullptr);
    QSignalSpy changed(&device, &Device::dataChanged);
    // Setting the same state twice signals twice: setFlashState does not skip a repeat.
    device.setFlashState(FlashDevice2::FlashState::Pending);
    device.setFlashState(FlashDevice2::FlashState::Pending);
    QCOMPARE(changed.count(), 2);
    device.setFlashFile(SharedPointer<FlashRunner>()); // no runner was attached: no change
    QCOMPARE(changed.count(), 2);
}

void tst_FlashDevice2::runnerIsSignalledOnceAndReleasedOutsideTheLock()
{
    // Held in a FlashDevice2Ptr because FlashRunner takes the device as a shared pointer.
    const FlashDevice2Ptr device(new FlashDevice2(scanData(DeviceState::MainOs, "S"), nullptr));
    device->setFlashState(FlashDevice2::FlashState::Flashing);
    QSignalSpy changed(device.data(), &Device::dataChanged);
    QPointer<FlashRunner> watcher;
    {
        // At the end of this block the test's own reference goes away, leaving the device's stored
        // reference as the last one.
        const SharedPointer<FlashRunner> runner(new FlashRunner(nullptr, device, {}));
        watcher = runner.data();
        device->setFlashFile(runner);
        // Attaching the same runner again emits nothing: unlike setFlashState, setFlashFile
        // signals only a real change.
        device->setFlashFile(runner);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(device->getFlashFile(), runner);
    }
    // The device holds the last reference now; the runner's destruction asks the device whether
    // it flashes, which would never return under the device's write lock.
    device->setFlashFile(SharedPointer<FlashRunner>());
    // The QPointer goes null when the runner is destroyed, so this proves the reset above
    // destroyed it and returned.
    QVERIFY2(watcher.isNull(), "the replaced runner was not released");
    QCOMPARE(changed.count(), 2);
    QVERIFY(!device->getFlashFile());
    // Clearing the runner leaves the flash state alone; the Flashing set at the start still holds.
    QVERIFY(device->isFlashing());
}

void tst_FlashDevice2::waitAnswersAtOnceInStateOrWhenIdle()
{
    const FlashDevice2Ptr device(new FlashDevice2(scanData(DeviceState::MainOs, "S"), nullptr));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!device->waitForDevice(DeviceState::ProvisioningOs, 60000)); // idle: no wait at all
    QVERIFY(!device->waitForDevice(DeviceState::MainOs, 60000));         // not even for its state
    device->setFlashState(FlashDevice2::FlashState::Flashing);
    // With a timeout of 0 only an immediate match can succeed: the device is flashing and already
    // in main OS.
    QVERIFY(device->waitForDevice(DeviceState::MainOs, 0));
    // Either idle call waiting out its 60 s timeout would break this 5 s bound, so the bound shows
    // both returned at once.
    QVERIFY2(timer.elapsed() < 5000, "an immediate answer waited");
}

void tst_FlashDevice2::waitTimesOutWhenTheStateNeverComes()
{
    const FlashDevice2Ptr device(new FlashDevice2(scanData(DeviceState::MainOs, "S"), nullptr));
    device->setFlashState(FlashDevice2::FlashState::Pending);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!device->waitForDevice(DeviceState::ProvisioningOs, 150));
    // The bound is 10 ms under the timeout, so a wait that timer rounding ends slightly early
    // still passes.
    QVERIFY(timer.elapsed() >= 140);
    // Updates in another state wake nobody.
    Waiter waiter(device, DeviceState::ProvisioningOs, 300);
    // Main OS is fed while the waiter wants provisioning OS; the 300 ms wait runs out and answers
    // 0.
    feed(*device, scanData(DeviceState::MainOs, "S"));
    // The 10 s join bound is far above the 300 ms timeout the waiter should end on.
    QVERIFY(waiter.thread->wait(10000));
    QCOMPARE(waiter.result.load(), 0);
}

void tst_FlashDevice2::detectedOnceThenFollowsRebootsOnTheSamePort()
{
    // The manager makes every device through DeviceAllocator, so each detected device can be cast
    // to FlashDevice2.
    DeviceManagerFixture fixture(FlashDevice2::DeviceAllocator);
    QVERIFY(fixture.isValid());
    // S1 starts in main OS and also carries SoC serial SOC1, which shows only once it reaches DnX.
    QVERIFY(fixture.sim.addDevice("S1", "1-2", "mos", {"--soc-serial", "SOC1"}));
    QSignalSpy detected(&fixture.manager, &DeviceManager::deviceDetected);
    QSignalSpy updated(&fixture.manager, &DeviceManager::deviceUpdated);
    QSignalSpy lost(&fixture.manager, &DeviceManager::deviceLost);

    QVERIFY(fixture.scan());
    QCOMPARE(detected.count(), 1);
    // The first signal argument is the DevicePtr; dynamicCast gives null for any other Device
    // type.
    const FlashDevice2Ptr device = detected.at(0).at(0).value<DevicePtr>().dynamicCast<FlashDevice2>();
    QVERIFY2(device, "the detected device is no FlashDevice2");
    QCOMPARE(device->getState(), DeviceState::MainOs);
    QCOMPARE(device->getSerial(), QString("S1"));
    QCOMPARE(device->getPlatformSerial(), QString("S1"));

    // Polls that change nothing emit nothing.
    QSignalSpy changed(device.data(), &Device::dataChanged);
    QVERIFY(fixture.scan());
    QVERIFY(fixture.scan());
    // The sum is 1 because the first detection is still counted; any update, loss or dataChanged
    // from the two extra scans would raise it.
    QCOMPARE(detected.count() + updated.count() + lost.count() + changed.count(), 1);

    QVERIFY(fixture.runTool("adb", {"-s", "S1", "reboot", "bootloader"}));
    QVERIFY(fixture.scan());
    // A reboot on the same port is reported as a fresh detection of the existing object, not as an
    // update.
    QCOMPARE(detected.count(), 2);
    QCOMPARE(detected.at(1).at(0).value<DevicePtr>(), DevicePtr(device)); // the same object
    QCOMPARE(device->getState(), DeviceState::ProvisioningOs);
    QCOMPARE(device->getPort(), PortNumber::usbPort("1-2"));

    // Into DnX OS: other USB ids and the SoC serial, still the same object.
    QVERIFY(fixture.runTool("fastboot", {"-s", "S1", "oem", "reboot", "dnx"}));
    QVERIFY(fixture.scan());
    QCOMPARE(detected.count(), 3);
    QCOMPARE(detected.at(2).at(0).value<DevicePtr>(), DevicePtr(device));
    QCOMPARE(device->getState(), DeviceState::DnxOs);
    // In DnX the reported serial becomes the SoC serial, while the platform serial seen in main OS
    // is kept.
    QCOMPARE(device->getSerial(), QString("SOC1"));
    QCOMPARE(device->getSocSerial(), QString("SOC1"));
    QCOMPARE(device->getPlatformSerial(), QString("S1"));
    QCOMPARE(fixture.deviceAt<FlashDevice2>(PortNumber::usbPort("1-2")), device);
    // The simulator is put straight into DnX firmware, with no tool run in between.
    QVERIFY(fixture.sim.setState("S1", "dnx_fw"));
    QVERIFY(fixture.scan());
    QCOMPARE(detected.count(), 4);
    QCOMPARE(detected.at(3).at(0).value<DevicePtr>(), DevicePtr(device));
    QCOMPARE(device->getState(), DeviceState::DnxFirmware);
    QCOMPARE(device->getPlatform(), DevicePlatform::ZorvikSoc);

    // Unplugging emits deviceLost for the same object and marks it disconnected, with no further
    // detection.
    QVERIFY(fixture.sim.unplug("S1"));
    QVERIFY(fixture.scan());
    QCOMPARE(lost.count(), 1);
    QCOMPARE(lost.at(0).at(0).value<DevicePtr>(), DevicePtr(device));
    QVERIFY(!device->isConnected());
    QCOMPARE(detected.count(), 4);
}

void tst_FlashDevice2::waitWakesWhenTheScannerReportsTheState()
{
    DeviceManagerFixture fixture(FlashDevice2::DeviceAllocator);
    QVERIFY(fixture.isValid());
    QVERIFY(fixture.sim.addDevice("S1", "1-2", "mos"));
    QVERIFY(fixture.scan());
    const FlashDevice2Ptr device = fixture.deviceAt<FlashDevice2>(PortNumber::usbPort("1-2"));
    QVERIFY(device);
    // Only a busy device waits; an idle one would answer false at once, as
    // waitAnswersAtOnceInStateOrWhenIdle shows.
    device->setFlashState(FlashDevice2::FlashState::Flashing);

    Waiter waiter(device, DeviceState::ProvisioningOs, 60000);
    QVERIFY(fixture.scan()); // still in main OS: the waiter sleeps on
    // wait(50) returning false means the thread is still blocked 50 ms after a scan that found
    // main OS again.
    QVERIFY(!waiter.thread->wait(50));
    QVERIFY(fixture.runTool("adb", {"-s", "S1", "reboot", "bootloader"}));
    QVERIFY(fixture.scan());
    QVERIFY2(waiter.thread->wait(10000), "the waiter was not woken");
    QCOMPARE(waiter.result.load(), 1);
}

void tst_FlashDevice2::virtualDeviceIsFedTheDataOfADetectedDevice()
{
    DeviceManagerFixture fixture(FlashDevice2::DeviceAllocator);
    QVERIFY(fixture.isValid());
    QVERIFY(fixture.sim.addDevice("P0", "1-1", "pos")); // first in port order, in another state
    QVERIFY(fixture.sim.addDevice("S1", "1-2", "mos"));
    QVERIFY(fixture.scan());

    // createVirtualDevice makes a device on a virtual port; it takes the data of a real device
    // only once it binds to one.
    const FlashDevice2Ptr standBy = fixture.manager.createVirtualDevice().dynamicCast<FlashDevice2>();
    QVERIFY2(standBy, "the virtual device is no FlashDevice2");
    QVERIFY(standBy->getPort().isVirtualPort());
    // The command loop refuses a device without a connection type.
    QCOMPARE(standBy->getPort().getConnectionType(), int(PortNumber::UsbConnection));
    QVERIFY(fixture.scan());
    QCOMPARE(standBy->getState(), DeviceState::Unknown); // idle: it stands for nobody yet

    QSignalSpy changed(standBy.data(), &Device::dataChanged);
    standBy->setFlashState(FlashDevice2::FlashState::Pending);
    QVERIFY(fixture.scan());
    QCOMPARE(standBy->getState(), DeviceState::Unknown); // its flash waits for no state yet
    {
        // The flash waits for its start state: the stand-by takes the device in that state.
        Waiter waiter(standBy, DeviceState::MainOs, 60000);
        QTRY_VERIFY(standBy->isWaitingFor(DeviceState::MainOs));
        QVERIFY(fixture.scan());
        QVERIFY2(waiter.thread->wait(10000), "the virtual device's waiter was not woken");
        QCOMPARE(waiter.result.load(), 1);
    }
    QCOMPARE(standBy->getState(), DeviceState::MainOs);
    QCOMPARE(standBy->getSerial(), QString("S1"));
    QCOMPARE(standBy->getPlatformSerial(), QString("S1"));
    QVERIFY(standBy->isConnected());
    QVERIFY(standBy->getPort().isVirtualPort());
    QCOMPARE(standBy->getPort().getConnectionType(), int(PortNumber::UsbConnection));
    QCOMPARE(changed.count(), 2); // the flash state, then the fed data

    // A second waiter, declared at function scope, is joined only when the test ends.
    Waiter waiter(standBy, DeviceState::ProvisioningOs, 60000);
    QVERIFY(fixture.runTool("adb", {"-s", "S1", "reboot", "bootloader"}));
    QVERIFY(fixture.scan());
    QVERIFY2(waiter.thread->wait(10000), "the virtual device's waiter was not woken");
    QCOMPARE(waiter.result.load(), 1);
    QCOMPARE(standBy->getState(), DeviceState::ProvisioningOs);

    // The real device itself goes on as before.
    const FlashDevice2Ptr real = fixture.deviceAt<FlashDevice2>(PortNumber::usbPort("1-2"));
    // Binding feeds the virtual device copies of the data and leaves the real device's own flash
    // state idle.
    QCOMPARE(real->getFlashState(), FlashDevice2::FlashState::Idle);
    QCOMPARE(real->getState(), DeviceState::ProvisioningOs);

    // Blocking the virtual device freezes the device it stands for as well.
    standBy->blockScan();
    // The simulator returns S1 to main OS; while scans are blocked neither object sees it, and
    // after unblocking one scan updates both.
    QVERIFY(fixture.sim.setState("S1", "mos"));
    QVERIFY(fixture.scan());
    QCOMPARE(standBy->getState(), DeviceState::ProvisioningOs);
    QCOMPARE(real->getState(), DeviceState::ProvisioningOs);
    standBy->unblockScan();
    QVERIFY(fixture.scan());
    QCOMPARE(standBy->getState(), DeviceState::MainOs);
    QCOMPARE(real->getState(), DeviceState::MainOs);
}

void tst_FlashDevice2::blankPhoneFlashBindsWhenItStarts()
{
    DeviceManagerFixture fixture(FlashDevice2::DeviceAllocator);
    QVERIFY(fixture.isValid());
    QVERIFY(fixture.sim.addDevice("M1", "1-2", "mos"));
    // FW1 sits in DnX firmware on port 1-3 with SoC serial SOCFW, next to M1 in main OS.
    QVERIFY(fixture.sim.addDevice("FW1", "1-3", "dnx_fw", {"--vendor", "8087", "--soc-serial", "SOCFW"}));
    QVERIFY(fixture.scan());
    const FlashDevice2Ptr standBy = fixture.manager.createVirtualDevice().dynamicCast<FlashDevice2>();
    QVERIFY(standBy);
    QSignalSpy changed(standBy.data(), &Device::dataChanged);

    // A flash that starts in DnX firmware waits for nothing: its first command runs at once, so
    // the virtual device stands for the device when the flash starts, without another scan.
    standBy->beginFlash(DeviceState::DnxFirmware);
    QVERIFY(standBy->isFlashing());
    QCOMPARE(standBy->getState(), DeviceState::DnxFirmware);
    QCOMPARE(standBy->getSerial(), QString("SOCFW"));
    QCOMPARE(standBy->getSocSerial(), QString("SOCFW"));
    QCOMPARE(standBy->getPlatform(), DevicePlatform::ZorvikSoc);
    QVERIFY(standBy->isConnected());
    QCOMPARE(standBy->getPort().getConnectionType(), int(PortNumber::UsbConnection));
    QCOMPARE(changed.count(), 2); // flashing, then the device's data

    // The firmware download moves the device on; the virtual device follows it.
    QVERIFY(fixture.runTool("dravikFlashTool", {}));
    QVERIFY(fixture.scan());
    QCOMPARE(standBy->getState(), DeviceState::DnxOs);
    QCOMPARE(fixture.deviceAt<FlashDevice2>(PortNumber::usbPort("1-2"))->getState(), DeviceState::MainOs);

    // A flash that starts before any device fits binds at the first scan that finds one.
    const FlashDevice2Ptr later = fixture.manager.createVirtualDevice().dynamicCast<FlashDevice2>();
    later->beginFlash(DeviceState::DnxFirmware);
    // FW1 has left DnX firmware, so no device fits yet and the state stays Unknown.
    QCOMPARE(later->getState(), DeviceState::Unknown);
    QVERIFY(fixture.sim.setState("M1", "dnx_fw"));
    QVERIFY(fixture.scan());
    QCOMPARE(later->getState(), DeviceState::DnxFirmware);
    QCOMPARE(later->getSerial(), QString("M1"));

    // Idle again, it wants nothing.
    later->setFlashState(FlashDevice2::FlashState::Idle);
    // M1 is now in DnX firmware, the very state the flash asked for, yet an idle virtual device
    // refuses to bind to it.
    QVERIFY(!later->acceptsBinding(fixture.deviceAt(PortNumber::usbPort("1-2"))->getData()));
}

void tst_FlashDevice2::virtualDeviceTakesADeviceOfTheFlashsPlatforms_data()
{
    QTest::addColumn<QList<int>>("platforms");
    QTest::addColumn<QList<int>>("downloadKinds"); // what the configuration runs
    QTest::addColumn<QString>("serial");           // of the device it stands for; empty: none
    const QList<int> soc{int(DeviceKind::Soc)};
    const QList<int> dfu{int(DeviceKind::Dfu)};
    // DFU1 on 1-1 is first by port and in DnX firmware like S1, so only the platform list and the
    // download kinds tell the two apart.
    QTest::newRow("no platform, firmware downloader: the SoC, not the DFU board") << QList<int>() << soc << "SOC1";
    QTest::newRow("no platform, DFU downloader: the DFU board") << QList<int>() << dfu << "DFU1";
    QTest::newRow("no platform, both: the first by port") << QList<int>() << (dfu + soc) << "DFU1";
    QTest::newRow("zorvik_soc, DFU downloader: the platform decides")
        << QList<int>{int(DevicePlatform::ZorvikSoc)} << dfu << "SOC1";
    QTest::newRow("generic: the DFU board") << QList<int>{int(DevicePlatform::Generic)} << soc << "DFU1";
    // An empty expected serial means no binding, which the test checks as not connected.
    QTest::newRow("samsung_android: none") << QList<int>{int(DevicePlatform::SamsungAndroid)} << dfu << "";
}

void tst_FlashDevice2::virtualDeviceTakesADeviceOfTheFlashsPlatforms()
{
    QFETCH(QList<int>, platforms);
    QFETCH(QList<int>, downloadKinds);
    QFETCH(QString, serial);
    DeviceManagerFixture fixture(FlashDevice2::DeviceAllocator);
    QVERIFY(fixture.isValid());
    QVERIFY(fixture.sim.addDevice("DFU1", "1-1", "dfu")); // first in port order, in DnX firmware too
    QVERIFY(fixture.sim.addDevice("S1", "1-3", "dnx_fw", {"--vendor", "8087", "--soc-serial", "SOC1"}));
    QVERIFY(fixture.scan());
    // beginFlash takes a std::list of platforms and a std::set of kinds, so the int columns are
    // converted here.
    std::list<DevicePlatform> wanted;
    for (int platform : platforms)
        wanted.push_back(DevicePlatform(platform));
    std::set<DeviceKind> kinds;
    for (int kind : downloadKinds)
        kinds.insert(DeviceKind(kind));
    const FlashDevice2Ptr standBy = fixture.manager.createVirtualDevice().dynamicCast<FlashDevice2>();
    standBy->beginFlash(DeviceState::DnxFirmware, wanted, kinds);
    QVERIFY(fixture.scan());
    QCOMPARE(standBy->getSerial(), serial);
    QCOMPARE(standBy->isConnected(), !serial.isEmpty());
}

void tst_FlashDevice2::deviceAVirtualDeviceFlashesIsNotProbed()
{
    DeviceManagerFixture fixture(FlashDevice2::DeviceAllocator);
    QVERIFY(fixture.isValid());
    QVERIFY(fixture.sim.addDevice("C1", "1-2", "cos"));
    QVERIFY(fixture.scan());
    const FlashDevice2Ptr standBy = fixture.manager.createVirtualDevice().dynamicCast<FlashDevice2>();
    standBy->beginFlash(DeviceState::Cos);
    QCOMPARE(standBy->getSerial(), QString("C1"));

    // Counts simulator commands addressed to C1 so far, the probes of the first scan included.
    const int probes = fixture.sim.commandLog().filter("-s C1").size();
    QVERIFY(fixture.scan());
    QVERIFY(fixture.scan());
    // The two scans while the virtual device flashes C1 sent no command to it.
    QCOMPARE(fixture.sim.commandLog().filter("-s C1").size(), probes);
    QCOMPARE(standBy->getState(), DeviceState::Cos);
    standBy->setFlashState(FlashDevice2::FlashState::Idle);
    fixture.manager.rescan(); // its enumeration was probed already: ask anew
    QVERIFY(fixture.scan());
    // Once idle again and after a rescan, C1 is probed anew.
    QVERIFY(fixture.sim.commandLog().filter("-s C1").size() > probes);
}

QTEST_GUILESS_MAIN(tst_FlashDevice2)
#include "tst_FlashDevice2.moc"
