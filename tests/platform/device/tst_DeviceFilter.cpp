/*
 * Checks how a chain of USB device filters decides what a plugged-in phone or board is, what state
 * it is in and whether its tool can use it, with adb and fastboot replaced by fakes that answer
 * from a shared table. The fakes log every probe they run, and `init` clears both the table and
 * the log, so each row starts empty. `Chain` builds the filters in start-up order and points their
 * probe-end listeners at one semaphore. `classify` starts a scan and asks the filters again after
 * each probe ends, until one gives a final answer. Further tests call `AdbDeviceFilter` directly
 * for network devices, a failed device list and serials that need converting.
 */
#include "platform/device/AdbDeviceFilter.h"
#include "platform/device/Device.h"
#include "platform/device/DfuDeviceFilter.h"
#include "platform/device/FastbootDeviceFilter.h"
#include "platform/device/SocDeviceFilter.h"

#include <QSemaphore>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// What the fake tools answer: "<tool> <serial or -> <arguments>" -> output; anything else fails.
// An answer "!N" exits N with no output.
QMap<QString, QString>& answers()
{
    // Function-local static, built on first use and shared by every fake call; `init` empties it
    // before each row, so no answer leaks from one row into the next.
    static QMap<QString, QString> table;
    return table;
}

// Every probe run, as its key.
QStringList& probed()
{
    // Filled by `fakeProbe` in call order, so tests can assert that no probe ever named a given
    // serial.
    static QStringList calls;
    return calls;
}

// Builds the lookup key from the tool, the device's serial ("-" when no device is given) and the
// arguments joined by spaces. For example adb with no device and {"devices"} gives "adb -
// devices". A key with no answer returns 1; "!N" returns N and leaves `output` as it was; any
// other answer becomes `output` and returns 0.
int fakeProbe(const QString& tool, const Device* device, const QStringList& arguments, QString& output)
{
    const QString key = tool + QLatin1Char(' ') + (device ? device->getSerial() : QStringLiteral("-"))
        + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    // Logged before the lookup, so a probe that fails or has no answer still shows up in the busy
    // and unusable-device checks.
    probed().append(key);
    if (!answers().contains(key))
        return 1;
    const QString answer = answers().value(key);
    // "!1" returns 1 and "!-1" returns -1; the rows whose names say "times out" use the -1 form.
    if (answer.startsWith(QLatin1Char('!')))
        return answer.mid(1).toInt();
    output = answer;
    return 0;
}

// Fits the adb tool signature; the unnamed int argument is ignored, so every probe is answered at
// once from the table.
int fakeAdb(const Device* device, const QStringList& arguments, int, QString& output)
{
    return fakeProbe(QStringLiteral("adb"), device, arguments, output);
}

// Same as `fakeAdb`, keyed under "fastboot".
int fakeFastboot(const Device* device, const QStringList& arguments, int, QString& output)
{
    return fakeProbe(QStringLiteral("fastboot"), device, arguments, output);
}

// The probes that end, as a scanner hears of them (DeviceFilter::setProbeListener).
class ProbeEnds
{
public:
    // The lambda captures `this`, so this object must outlive every probe of the filter it listens
    // to. That is why `Chain` declares it first and why the direct tests declare it before the
    // filter.
    void listen(DeviceFilter& filter)
    {
        filter.setProbeListener([this] { m_ended.release(); });
    }
    // Waits for the next end of a probe; false when none came within a minute.
    bool wait() { return m_ended.tryAcquire(1, 60000); }

private:
    // Each probe end adds one permit. A probe that ends before `wait` is called leaves its permit
    // behind, so that end is not lost.
    QSemaphore m_ended;
};

// The chain start-up builds: SoC, fastboot, adb, DFU.
struct Chain
{
    // The raw pointers are taken before ownership moves into `filters`. Moving a unique_ptr does
    // not move the object it owns, so `fastboot` and `adb` stay valid for as long as the chain
    // lives.
    Chain()
    {
        auto fastbootFilter = std::make_unique<FastbootDeviceFilter>(fakeFastboot, nullptr);
        auto adbFilter = std::make_unique<AdbDeviceFilter>(fakeAdb, nullptr);
        fastboot = fastbootFilter.get();
        adb = adbFilter.get();
        // Order matters: `decide` takes the first answer that is not Other, so SoC is asked before
        // fastboot, fastboot before adb, and DFU last.
        filters.push_back(std::make_unique<SocDeviceFilter>());
        filters.push_back(std::move(fastbootFilter));
        filters.push_back(std::move(adbFilter));
        filters.push_back(std::make_unique<DfuDeviceFilter>());
        // Every filter reports to the one semaphore, so `classify` wakes when any probe ends,
        // whichever filter started it.
        for (const auto& filter : filters)
            probeEnds.listen(*filter);
    }

    // What one scan makes of `usb`: a device that waits for its probe is decided again once a
    // probe has ended, as the scanner does.
    bool classify(const UsbDeviceInfo& usb, DummyDevice& device)
    {
        // `beginScan` runs once per call with the shared `context`. Tests must fill
        // `context.known` and `context.isBusy` before calling `classify`, and repeated calls each
        // start a fresh scan.
        for (const auto& filter : filters)
            filter->beginScan(context);
        // Pending means a filter is still waiting on a probe. After each probe end the whole chain
        // decides again, so a filter that went Pending is asked once more in the same order.
        for (;;) {
            const DeviceFilter::Match match = decide(usb, device);
            if (match != DeviceFilter::Match::Pending)
                return match == DeviceFilter::Match::Found;
            // A minute with no probe end gives false, which the callers' QVERIFY reports as a
            // failed classification rather than a hang.
            if (!probeEnds.wait())
                return false;
        }
    }

    // Returns the first answer that is not Other, which is Found or Pending. Only when every
    // filter answers Other is the USB device not one of ours, and `classify` then returns false.
    DeviceFilter::Match decide(const UsbDeviceInfo& usb, DummyDevice& device)
    {
        for (const auto& filter : filters) {
            const DeviceFilter::Match match = filter->filter(usb, device);
            if (match != DeviceFilter::Match::Other)
                return match;
        }
        return DeviceFilter::Match::Other;
    }

    // Members are destroyed in reverse order, so the filters and their probes go before the
    // semaphore their listeners release.
    ProbeEnds probeEnds; // first: the filters' probes end before it goes
    // Default-constructed: nothing known, nothing busy or blocked, unless a test sets these before
    // `classify`.
    DeviceFilter::ScanContext context;
    std::vector<std::unique_ptr<DeviceFilter>> filters;
    // Non-owning handles into `filters`, used by tests that configure a single filter, such as
    // `setUserVID`.
    FastbootDeviceFilter* fastboot = nullptr;
    AdbDeviceFilter* adb = nullptr;
};

// What the device manager last stored for a device on port 1-2.
DummyDevice stored(DeviceKind kind, DeviceState state, const QString& serial = QStringLiteral("S1"))
{
    // Port 1-2 is the same port `usbDevice` gives, so the entry is found under that key in
    // `context.known`.
    DummyDevice data;
    data.setPort(PortNumber::usbPort(QStringLiteral("1-2")));
    data.setKind(kind);
    data.setState(state);
    data.setSerial(serial);
    return data;
}

// A USB device on port 1-2 with the given interfaces ("cls/sub/proto", several joined by ",").
UsbDeviceInfo usbDevice(int vendor, int product, const QString& interfaces, const QString& serial)
{
    // Every fake USB device sits on port 1-2, matching the port in the fastboot long listings and
    // the stored entries.
    UsbDeviceInfo usb;
    usb.port = QStringLiteral("1-2");
    usb.vendorId = uint16_t(vendor);
    usb.productId = uint16_t(product);
    usb.serial = serial;
    // Each comma-separated part becomes one interface, in hex. For example "03/01/01,fe/01/01"
    // gives class 0x03 with subclass 0x01 and protocol 0x01, then class 0xfe with subclass 0x01
    // and protocol 0x01.
    for (const QString& interface : interfaces.split(QLatin1Char(','))) {
        const QStringList parts = interface.split(QLatin1Char('/'));
        UsbInterfaceInfo info;
        info.interfaceClass = uint8_t(parts.at(0).toUInt(nullptr, 16));
        info.subClass = uint8_t(parts.at(1).toUInt(nullptr, 16));
        info.protocol = uint8_t(parts.at(2).toUInt(nullptr, 16));
        usb.interfaces.append(info);
    }
    return usb;
}

} // namespace

class tst_DeviceFilter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void classifiesUsbDevices_data();
    void classifiesUsbDevices();
    void onlyAPositiveAnswerChangesTheState_data();
    void onlyAPositiveAnswerChangesTheState();
    void unusableDevicesAreKnownWithTheirAccess_data();
    void unusableDevicesAreKnownWithTheirAccess();
    void otherDevicesAreIgnored_data();
    void otherDevicesAreIgnored();
    void userVendorIdCountsAsInHousePlatform();
    void adbListsNetworkDevices();
    void failedListKeepsNetworkDevices();
    void serialConverterMatchesTheToolsSpelling();
};

// QtTest calls this before every test function and before each data row, so fake answers and the
// probe log never carry over.
void tst_DeviceFilter::init()
{
    answers().clear();
    probed().clear();
}

void tst_DeviceFilter::classifiesUsbDevices_data()
{
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("product");
    QTest::addColumn<QString>("interface");
    // Each entry is split at its first '=': the key is before it and the output is all that
    // follows, so the output may hold '=' itself.
    QTest::addColumn<QStringList>("tools"); // "key=output" entries of the fake tools
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("platform");

    // The list is keyed with "-" because listing devices is not addressed to one serial.
    const QString adbListed = "adb - devices=List of devices attached\nS1\tdevice\n";
    // The rows expect the platform to follow the vendor id: 0x18d1 gives GenericAndroid, 0x8087
    // ZorvikAndroid and 0x04e8 SamsungAndroid.
    QTest::newRow("adb device: main OS") << 0x18d1 << 0x4ee7 << "ff/42/01"
                                         << QStringList{adbListed, "adb S1 shell getprop ro.bootmode=normal\n"}
                                         << int(DeviceKind::Adb) << int(DeviceState::MainOs)
                                         << int(DevicePlatform::GenericAndroid);
    QTest::newRow("adb device in charger: COS")
        << 0x8087 << 0x4ee7 << "ff/42/01" << QStringList{adbListed, "adb S1 shell getprop ro.bootmode=charger\n"}
        << int(DeviceKind::Adb) << int(DeviceState::Cos) << int(DevicePlatform::ZorvikAndroid);
    QTest::newRow("adb recovery") << 0x04e8 << 0x4ee7 << "ff/42/01"
                                  << QStringList{"adb - devices=List of devices attached\nS1\trecovery\n"}
                                  << int(DeviceKind::Adb) << int(DeviceState::RecoveryOs)
                                  << int(DevicePlatform::SamsungAndroid);
    QTest::newRow("adb unauthorized") << 0x18d1 << 0x4ee7 << "ff/42/01"
                                      << QStringList{"adb - devices=List of devices attached\nS1\tunauthorized\n"}
                                      << int(DeviceKind::Adb) << int(DeviceState::Unknown)
                                      << int(DevicePlatform::GenericAndroid);
    // With no answers the adb list fails, yet the device is still Found as adb, only with Unknown
    // state.
    QTest::newRow("adb not listed") << 0x18d1 << 0x4ee7 << "ff/42/01" << QStringList() << int(DeviceKind::Adb)
                                    << int(DeviceState::Unknown) << int(DevicePlatform::GenericAndroid);

    // The long listing ends in "usb:1-2", the same port `usbDevice` gives.
    const QString fastbootListed = "fastboot - devices -l=S1                     fastboot usb:1-2\n";
    QTest::newRow("fastboot provisioning")
        << 0x18d1 << 0x4ee0 << "ff/42/03"
        << QStringList{fastbootListed,
                       "fastboot S1 getvar boot-mode=boot-mode: provisioning\nFinished. Total time: 0.001s\n"}
        << int(DeviceKind::Fastboot) << int(DeviceState::ProvisioningOs) << int(DevicePlatform::GenericAndroid);
    QTest::newRow("fastboot test mode") << 0x8087 << 0x4ee0 << "ff/42/03"
                                        << QStringList{fastbootListed, "fastboot S1 getvar boot-mode=boot-mode: test\n"}
                                        << int(DeviceKind::Fastboot) << int(DeviceState::Tos)
                                        << int(DevicePlatform::ZorvikAndroid);
    // A failed getvar gives Provisioning OS, the same as the explicit "provisioning" answer. The
    // trailing "Finished" text in the first fastboot row does not change its result either.
    QTest::newRow("fastboot without boot-mode variable")
        << 0x18d1 << 0x4ee0 << "ff/42/03"
        << QStringList{fastbootListed,
                       "fastboot S1 getvar boot-mode=getvar:boot-mode FAILED (remote: 'GetVar Variable Not found')\n"}
        << int(DeviceKind::Fastboot) << int(DeviceState::ProvisioningOs) << int(DevicePlatform::GenericAndroid);
    QTest::newRow("fastboot not listed") << 0x18d1 << 0x4ee0 << "ff/42/03" << QStringList() << int(DeviceKind::Fastboot)
                                         << int(DeviceState::Unknown) << int(DevicePlatform::GenericAndroid);
    // Product 0x0a65 under vendor 0x8087 is decided by its ids alone: no tool answers are given
    // and the state is still DnX OS.
    QTest::newRow("fastboot DnX OS id") << 0x8087 << 0x0a65 << "ff/42/03" << QStringList() << int(DeviceKind::Fastboot)
                                        << int(DeviceState::DnxOs) << int(DevicePlatform::ZorvikAndroid);
    QTest::newRow("SoC download mode") << 0x8087 << 0x0a82 << "ff/ff/ff" << QStringList() << int(DeviceKind::Soc)
                                       << int(DeviceState::DnxFirmware) << int(DevicePlatform::ZorvikSoc);
    QTest::newRow("DFU interface") << 0x0483 << 0xdf11 << "fe/01/02" << QStringList() << int(DeviceKind::Dfu)
                                   << int(DeviceState::DnxFirmware) << int(DevicePlatform::Generic);
}

void tst_DeviceFilter::classifiesUsbDevices()
{
    QFETCH(int, vendor);
    QFETCH(int, product);
    QFETCH(QString, interface);
    QFETCH(QStringList, tools);
    QFETCH(int, kind);
    QFETCH(int, state);
    QFETCH(int, platform);
    // Loads the row's fake answers before the chain exists, so the first scan already sees them.
    for (const QString& entry : tools)
        answers().insert(entry.section('=', 0, 0), entry.section('=', 1));

    Chain chain;
    DummyDevice device;
    // Each row must be Found, and the checks below cover kind, state, platform, serial, port,
    // vendor id and connection.
    QVERIFY(chain.classify(usbDevice(vendor, product, interface, "S1"), device));
    QCOMPARE(int(device.getKind()), kind);
    QCOMPARE(int(device.getState()), state);
    QCOMPARE(int(device.getPlatform()), platform);
    QCOMPARE(device.getSerial(), QString("S1"));
    QCOMPARE(device.getPort().getConnectionType(), int(PortNumber::UsbConnection));
    QCOMPARE(device.getPort().toString(), QString("1-2"));
    QCOMPARE(device.getVendorId(), uint16_t(vendor));
    QVERIFY(device.isConnected());
}

void tst_DeviceFilter::onlyAPositiveAnswerChangesTheState_data()
{
    QTest::addColumn<int>("product");
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QStringList>("tools"); // "key=output" ("key=!N": exits N, prints nothing)
    // The rows with 0 also give storedState 0, which is never read.
    QTest::addColumn<int>("storedKind");    // what the device manager knows of port 1-2; 0: nothing
    QTest::addColumn<int>("storedState");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<int>("state");

    const int adb = int(DeviceKind::Adb);
    const int fastboot = int(DeviceKind::Fastboot);
    const QString adbListed = "adb - devices=List of devices attached\nS1\tdevice\n";
    const QString adbCharger = "adb S1 shell getprop ro.bootmode=charger\n";
    // A failed list keeps the stored state only when the stored kind matches: stored adb COS stays
    // COS, while a new device or one stored as fastboot becomes Unknown.
    QTest::newRow("adb list fails: keeps COS") << 0x4ee7 << "ff/42/01" << QStringList{"adb - devices=!1"} << adb
                                               << int(DeviceState::Cos) << false << int(DeviceState::Cos);
    QTest::newRow("adb list fails, new device: Unknown")
        << 0x4ee7 << "ff/42/01" << QStringList{"adb - devices=!1"} << 0 << 0 << false << int(DeviceState::Unknown);
    QTest::newRow("adb list fails, was in fastboot: Unknown")
        << 0x4ee7 << "ff/42/01" << QStringList{"adb - devices=!1"} << fastboot << int(DeviceState::ProvisioningOs)
        << false << int(DeviceState::Unknown);
    // Only the list is answered, so getprop gets exit code 1 from the fake and the stored COS is
    // kept.
    QTest::newRow("boot mode probe fails: keeps COS") << 0x4ee7 << "ff/42/01" << QStringList{adbListed} << adb
                                                      << int(DeviceState::Cos) << false << int(DeviceState::Cos);
    QTest::newRow("boot mode probe times out: keeps COS")
        << 0x4ee7 << "ff/42/01" << QStringList{adbListed, "adb S1 shell getprop ro.bootmode=!-1"} << adb
        << int(DeviceState::Cos) << false << int(DeviceState::Cos);
    // Exit 0 with empty output counts as no answer, so it does not replace the stored state.
    QTest::newRow("boot mode empty: keeps COS")
        << 0x4ee7 << "ff/42/01" << QStringList{adbListed, "adb S1 shell getprop ro.bootmode=\n"} << adb
        << int(DeviceState::Cos) << false << int(DeviceState::Cos);
    // With nothing stored, a listed adb device whose probe fails defaults to Main OS.
    QTest::newRow("boot mode probe fails, new device: Main OS")
        << 0x4ee7 << "ff/42/01" << QStringList{adbListed} << 0 << 0 << false << int(DeviceState::MainOs);
    QTest::newRow("boot mode answers: Main OS")
        << 0x4ee7 << "ff/42/01" << QStringList{adbListed, "adb S1 shell getprop ro.bootmode=normal\n"} << adb
        << int(DeviceState::Cos) << false << int(DeviceState::MainOs);
    // Busy rows answer every probe, so only the busy check keeps them from running. Stored
    // fastboot still gives Main OS because the kind changed.
    QTest::newRow("busy adb device: not probed") << 0x4ee7 << "ff/42/01" << QStringList{adbListed, adbCharger} << adb
                                                 << int(DeviceState::MainOs) << true << int(DeviceState::MainOs);
    QTest::newRow("busy adb device, new: Main OS, not probed")
        << 0x4ee7 << "ff/42/01" << QStringList{adbListed, adbCharger} << fastboot << int(DeviceState::ProvisioningOs)
        << true << int(DeviceState::MainOs);

    const QString fastbootListed = "fastboot - devices -l=S1                     fastboot usb:1-2\n";
    const QString fastbootProvisioning = "fastboot S1 getvar boot-mode=boot-mode: provisioning\n";
    QTest::newRow("fastboot list fails: keeps TOS")
        << 0x4ee0 << "ff/42/03" << QStringList{"fastboot - devices -l=!1"} << fastboot << int(DeviceState::Tos) << false
        << int(DeviceState::Tos);
    QTest::newRow("boot-mode times out: keeps TOS")
        << 0x4ee0 << "ff/42/03" << QStringList{fastbootListed, "fastboot S1 getvar boot-mode=!-1"} << fastboot
        << int(DeviceState::Tos) << false << int(DeviceState::Tos);
    // Output with only the "Finished" line counts as empty: the stored DnX OS is kept.
    QTest::newRow("boot-mode empty: keeps DnX OS")
        << 0x4ee0 << "ff/42/03"
        << QStringList{fastbootListed, "fastboot S1 getvar boot-mode=Finished. Total time: 0.001s\n"} << fastboot
        << int(DeviceState::DnxOs) << false << int(DeviceState::DnxOs);
    // The stored kind is adb here, so an empty boot-mode does not keep Main OS; the device becomes
    // Provisioning OS.
    QTest::newRow("boot-mode empty, was in Main OS: Provisioning OS")
        << 0x4ee0 << "ff/42/03" << QStringList{fastbootListed, "fastboot S1 getvar boot-mode=\n"} << adb
        << int(DeviceState::MainOs) << false << int(DeviceState::ProvisioningOs);
    QTest::newRow("busy fastboot device: not probed")
        << 0x4ee0 << "ff/42/03" << QStringList{fastbootListed, fastbootProvisioning} << fastboot
        << int(DeviceState::Tos) << true << int(DeviceState::Tos);
}

void tst_DeviceFilter::onlyAPositiveAnswerChangesTheState()
{
    QFETCH(int, product);
    QFETCH(QString, interface);
    QFETCH(QStringList, tools);
    QFETCH(int, storedKind);
    QFETCH(int, storedState);
    QFETCH(bool, busy);
    QFETCH(int, state);
    for (const QString& entry : tools)
        answers().insert(entry.section('=', 0, 0), entry.section('=', 1));

    Chain chain;
    // Zero leaves `known` empty, which is the "new device" case.
    if (storedKind != 0) {
        const DummyDevice last = stored(DeviceKind(storedKind), DeviceState(storedState));
        // Keyed by port, so the filters find it from the USB device's port 1-2.
        chain.context.known[last.getPort()] = last;
    }
    // Reports only port 1-2 as busy, and only in busy rows.
    chain.context.isBusy = [busy](const PortNumber& port) { return busy && port.toString() == "1-2"; };
    DummyDevice device;
    QVERIFY(chain.classify(usbDevice(0x18d1, product, interface, "S1"), device));
    QCOMPARE(int(device.getState()), state);
    // List probes carry "-" where a serial would be, so " S1 " matches only probes addressed to
    // the device. On failure the message shows every probe that ran.
    if (busy)
        QVERIFY2(probed().filter(" S1 ").isEmpty(), qPrintable(probed().join(", ")));
}

void tst_DeviceFilter::unusableDevicesAreKnownWithTheirAccess_data()
{
    QTest::addColumn<int>("product");      // of vendor 18d1 (8087 for the DnX OS id 0a65)
    QTest::addColumn<QString>("list");     // the tool's device list; "!1": the list fails
    QTest::addColumn<int>("storedAccess"); // what the device manager knows of port 1-2; -1: nothing
    QTest::addColumn<int>("scans");        // scans with the same list; the last one counts
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("access");

    const int unknown = int(DeviceState::Unknown);
    const int usable = int(DeviceAccess::Usable);
    const int unauthorized = int(DeviceAccess::Unauthorized);
    const int noPermissions = int(DeviceAccess::NoPermissions);
    const int offline = int(DeviceAccess::Offline);
    // The adb and fastboot product ids under vendor 0x18d1. For 0x0a65 the test switches the
    // vendor to 0x8087.
    const int adb = 0x4ee7;
    const int fastboot = 0x4ee0;
    const int dnxOs = 0x0a65;
    // adb 29 and fastboot 29 as they print it: the text after "no permissions" names the cause.
    const QString inPlugdev = "no permissions (user in plugdev group; are your udev rules wrong?); "
                              "see [http://developer.android.com/tools/device.html]";
    const QString notInPlugdev = "no permissions (user alice is not in the plugdev group); "
                                 "see [http://developer.android.com/tools/device.html]";
    const QString header = "List of devices attached\n";

    // Unusable devices keep Unknown state: access is set, but the device is never probed.
    QTest::newRow("adb unauthorized") << adb << header + "S1\tunauthorized\n\n" << -1 << 1 << unknown << unauthorized;
    QTest::newRow("adb unauthorized, long listing")
        << adb << header + "S1                     unauthorized usb:1-2 transport_id:4\n"
        << -1 << 1 << unknown << unauthorized;
    QTest::newRow("adb no permissions, in plugdev") << adb << header + "S1\t" + inPlugdev + "\n"
                                                    << -1 << 1 << unknown << noPermissions;
    QTest::newRow("adb no permissions, not in plugdev") << adb << header + "S1\t" + notInPlugdev + "\n"
                                                        << -1 << 1 << unknown << noPermissions;
    QTest::newRow("adb no permissions, no plugdev group")
        << adb << header + "S1\tno permissions; see [http://developer.android.com/tools/device.html]\n"
        << -1 << 1 << unknown << noPermissions;
    QTest::newRow("adb no permissions, long listing")
        << adb << header + "S1                     " + inPlugdev + " usb:1-2 transport_id:1\n"
        << -1 << 1 << unknown << noPermissions;
    // adb lists a device offline while it connects: it answers nothing then, from the first sighting on.
    QTest::newRow("adb offline, first sighting") << adb << header + "S1\toffline\n" << -1 << 1 << unknown << offline;
    // Two scans with the same list still give Offline: the repeated scan does not change its
    // access or state.
    QTest::newRow("adb offline, second scan") << adb << header + "S1\toffline\n" << -1 << 2 << unknown << offline;
    // "authorizing" is not reported as unusable: access stays Usable and the state Unknown.
    QTest::newRow("adb authorizing: no word yet") << adb << header + "S1\tauthorizing\n"
                                                  << -1 << 1 << unknown << usable;
    // Another serial's unauthorized line does not apply to S1, which is listed as device and
    // probed to Main OS.
    QTest::newRow("adb: another device unauthorized") << adb << header + "S2\tunauthorized\nS1\tdevice\n"
                                                      << -1 << 1 << int(DeviceState::MainOs) << usable;
    // A stored Unauthorized is replaced once the list shows the device usable.
    QTest::newRow("adb accepted: usable again") << adb << header + "S1\tdevice\n"
                                                << unauthorized << 1 << int(DeviceState::MainOs) << usable;
    // A failed list keeps the stored access, just as a failed probe keeps the stored state.
    QTest::newRow("adb list fails: keeps unauthorized") << adb << "!1" << unauthorized << 1 << unknown << unauthorized;

    // fastboot prints the reason in place of the serial; its long listing names the port.
    QTest::newRow("fastboot no permissions") << fastboot << inPlugdev + " fastboot usb:1-2\n"
                                             << -1 << 1 << unknown << noPermissions;
    // A no-permissions line for port 1-3 does not touch the device on 1-2, which is usable and
    // probed.
    QTest::newRow("fastboot: another port without permissions")
        << fastboot << inPlugdev + " fastboot usb:1-3\nS1                     fastboot usb:1-2\n"
        << -1 << 1 << int(DeviceState::ProvisioningOs) << usable;
    // The line naming port 1-2 decides, even though S1 is listed on 1-3.
    QTest::newRow("fastboot: the port wins over a shared serial")
        << fastboot << inPlugdev + " fastboot usb:1-2\nS1                     fastboot usb:1-3\n"
        << -1 << 1 << unknown << noPermissions;
    QTest::newRow("fastboot DnX OS without permissions") << dnxOs << inPlugdev + " fastboot usb:1-2\n"
                                                         << -1 << 1 << unknown << noPermissions;
    QTest::newRow("fastboot list fails: keeps no permissions")
        << fastboot << "!1" << noPermissions << 1 << unknown << noPermissions;
}

void tst_DeviceFilter::unusableDevicesAreKnownWithTheirAccess()
{
    QFETCH(int, product);
    QFETCH(QString, list);
    QFETCH(int, storedAccess);
    QFETCH(int, scans);
    QFETCH(int, state);
    QFETCH(int, access);
    // The fastboot and DnX OS rows both read the fastboot list.
    const bool isAdb = product == 0x4ee7;
    answers().insert(isAdb ? "adb - devices" : "fastboot - devices -l", list);
    // Every probe would answer: only the access keeps it from running.
    answers().insert("adb S1 shell getprop ro.bootmode", "normal\n");
    answers().insert("fastboot S1 getvar boot-mode", "boot-mode: provisioning\n");

    Chain chain;
    // -1 means nothing stored; otherwise a stored Unknown entry of the matching kind carries that
    // access.
    if (storedAccess >= 0) {
        DummyDevice last = stored(isAdb ? DeviceKind::Adb : DeviceKind::Fastboot, DeviceState::Unknown);
        last.setAccess(DeviceAccess(storedAccess));
        chain.context.known[last.getPort()] = last;
    }
    DummyDevice device;
    // Each pass reuses the same `device` and `context` and starts a new scan, so the result of the
    // last pass is what is checked.
    for (int scan = 0; scan < scans; ++scan)
        QVERIFY(chain.classify(
            usbDevice(product == 0x0a65 ? 0x8087 : 0x18d1, product, isAdb ? "ff/42/01" : "ff/42/03", "S1"), device));
    QCOMPARE(int(device.getState()), state);
    QCOMPARE(int(device.getAccess()), access);
    QCOMPARE(device.getSerial(), QString("S1")); // named by its USB serial, whatever the tool printed
    // Only rows left in Unknown state must show no S1 probe; rows that end usable are probed.
    if (state == int(DeviceState::Unknown))
        QVERIFY2(probed().filter(" S1 ").isEmpty(), qPrintable(probed().join(", ")));
}

void tst_DeviceFilter::otherDevicesAreIgnored_data()
{
    QTest::addColumn<int>("vendor");
    QTest::addColumn<QString>("interfaces");
    // The vendor 0x18d1 row has interface protocol 02; the adb rows use 01 and the fastboot rows
    // 03, and it is not claimed.
    QTest::newRow("a mouse") << 0x046d << "03/01/02";
    QTest::newRow("neither adb nor fastboot") << 0x18d1 << "ff/42/02";
    // Keyboards and many other peripherals carry a run-time DFU interface beside their function.
    QTest::newRow("keyboard with run-time DFU") << 0x046d << "03/01/01,fe/01/01";
}

// The product id 0xc077 is shared by every row. A false result means every filter in the chain
// answered Other.
void tst_DeviceFilter::otherDevicesAreIgnored()
{
    QFETCH(int, vendor);
    QFETCH(QString, interfaces);
    Chain chain;
    DummyDevice device;
    QVERIFY(!chain.classify(usbDevice(vendor, 0xc077, interfaces, "X1"), device));
}

void tst_DeviceFilter::userVendorIdCountsAsInHousePlatform()
{
    // The list has no header line, and S1 is still found and probed.
    answers().insert("adb - devices", "S1\tdevice\n");
    Chain chain;
    DummyDevice device;
    QVERIFY(chain.classify(usbDevice(0x1234, 0x0001, "ff/42/01", "S1"), device));
    QCOMPARE(device.getPlatform(), DevicePlatform::GenericAndroid);
    // The same chain is reused; the next `classify` starts a new scan, and the same vendor id now
    // gives ZorvikAndroid.
    chain.adb->setUserVID(0x1234);
    QVERIFY(chain.classify(usbDevice(0x1234, 0x0001, "ff/42/01", "S1"), device));
    QCOMPARE(device.getPlatform(), DevicePlatform::ZorvikAndroid);
}

void tst_DeviceFilter::adbListsNetworkDevices()
{
    // The list mixes a daemon notice, two IPv4 addresses, a USB serial and an IPv6 address.
    answers().insert("adb - devices",
                     "* daemon started successfully\nList of devices attached\n"
                     "127.0.0.1:5555\tdevice\nUSB1\tdevice\n[::1]:5556\toffline\n"
                     "127.0.0.2:5555\tunauthorized\n");
    answers().insert("adb 127.0.0.1:5555 shell getprop ro.bootmode", "normal\n");
    answers().insert("adb 127.0.0.2:5555 shell getprop ro.bootmode", "normal\n");
    // Declared before the filter so it is destroyed after it, the same order as in `Chain`.
    ProbeEnds probeEnds;
    AdbDeviceFilter filter(fakeAdb, nullptr);
    probeEnds.listen(filter);
    DeviceFilter::ScanContext context;
    // Only the IPv6 port is blocked.
    context.isBlocked = [](const PortNumber& port) { return port.toString() == "[::1]:5556"; };
    filter.beginScan(context);
    QList<DummyDevice> devices;
    // Gets the network devices beside those found over USB.
    filter.addOtherDevices(devices);
    // The phone that runs Android waits for its probe: new, it is not reported before.
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices.at(0).getSerial(), QString("127.0.0.2:5555"));
    // The second call below reports the usable phone only after a probe has ended.
    QVERIFY(probeEnds.wait());
    devices.clear();
    filter.addOtherDevices(devices);
    // `devices` was cleared first, so the count holds only this call's devices. The order follows
    // the order of the list.
    QCOMPARE(devices.size(), 2); // the USB serial is no address; the blocked port is left alone
    QCOMPARE(devices.at(0).getSerial(), QString("127.0.0.1:5555"));
    QCOMPARE(devices.at(0).getPort().getConnectionType(), int(PortNumber::NetworkConnection));
    // Main OS comes from the "normal" getprop answer for that address.
    QCOMPARE(devices.at(0).getState(), DeviceState::MainOs);
    QCOMPARE(devices.at(0).getAccess(), DeviceAccess::Usable);
    // A phone that has not accepted this computer's key is known, and never asked anything.
    QCOMPARE(devices.at(1).getSerial(), QString("127.0.0.2:5555"));
    QCOMPARE(devices.at(1).getState(), DeviceState::Unknown);
    QCOMPARE(devices.at(1).getAccess(), DeviceAccess::Unauthorized);
    QVERIFY2(probed().filter("127.0.0.2").isEmpty(), qPrintable(probed().join(", ")));
}

void tst_DeviceFilter::failedListKeepsNetworkDevices()
{
    answers().insert("adb - devices", "!1");
    DeviceFilter::ScanContext context;
    // Each entry is built by `stored` with a USB port, then given a network port, so it is keyed
    // by address.
    for (const char* address : {"10.0.0.1:5555", "10.0.0.2:5555"}) {
        DummyDevice last = stored(DeviceKind::Adb, DeviceState::Cos, address);
        last.setPort(PortNumber::networkPort(address));
        context.known[last.getPort()] = last;
    }
    // A known USB device on the same context, which `addOtherDevices` must not return.
    context.known[PortNumber::usbPort("1-2")] = stored(DeviceKind::Adb, DeviceState::MainOs);
    context.isBlocked = [](const PortNumber& port) { return port.toString() == "10.0.0.2:5555"; };
    AdbDeviceFilter filter(fakeAdb, nullptr);
    filter.beginScan(context);
    QList<DummyDevice> devices;
    // The list fails, so the result comes from the known entries: unblocked network devices with
    // their stored state.
    filter.addOtherDevices(devices);
    QCOMPARE(devices.size(), 1); // neither the blocked one nor the USB device
    QCOMPARE(devices.at(0).getSerial(), QString("10.0.0.1:5555"));
    QCOMPARE(devices.at(0).getState(), DeviceState::Cos);
}

// The converting filter, and only it, matches a non-ASCII serial as adb prints it.
void tst_DeviceFilter::serialConverterMatchesTheToolsSpelling()
{
    // adb prints the serial's bytes; the program reads a tool's output one byte a character.
    const QString serial = QString::fromUtf8("S\xc3\xa9"
                                             "1");
    // The serial's UTF-8 bytes, one character each, which is how a tool's output is read.
    const QString printed = QString::fromLatin1(serial.toUtf8());
    QCOMPARE(DeviceFilter::ToLocal8BitsConverter(serial), printed); // the tests run in UTF-8
    // The list uses the printed form, but getprop is keyed by the plain serial, because
    // `fakeProbe` takes the serial from the device it is given.
    answers().insert("adb - devices", "List of devices attached\n" + printed + "\tdevice\n");
    answers().insert("adb " + serial + " shell getprop ro.bootmode", "normal\n");

    const DeviceFilter::ScanContext context; // lives through the scans below
    AdbDeviceFilter plain(fakeAdb, nullptr);
    plain.beginScan(context);
    DummyDevice device;
    // With no converter the serial is not matched: Found at once with Unknown state, and no probe
    // runs.
    QCOMPARE(plain.filter(usbDevice(0x18d1, 0x4ee7, "ff/42/01", serial), device), DeviceFilter::Match::Found);
    QCOMPARE(device.getState(), DeviceState::Unknown); // compared as it is, the serials differ

    ProbeEnds probeEnds;
    // The same filter with the converter: the serial matches, so its probe runs and the first
    // answer is Pending.
    AdbDeviceFilter converting(fakeAdb, DeviceFilter::ToLocal8BitsConverter);
    probeEnds.listen(converting);
    converting.beginScan(context);
    QCOMPARE(converting.filter(usbDevice(0x18d1, 0x4ee7, "ff/42/01", serial), device), DeviceFilter::Match::Pending);
    QVERIFY(probeEnds.wait());
    // After the probe ends the same USB device is Found again, now in Main OS.
    QCOMPARE(converting.filter(usbDevice(0x18d1, 0x4ee7, "ff/42/01", serial), device), DeviceFilter::Match::Found);
    QCOMPARE(device.getState(), DeviceState::MainOs);
    QCOMPARE(device.getSerial(), serial); // the device keeps the serial that addresses it
}

// Runs the test slots with no application object.
QTEST_APPLESS_MAIN(tst_DeviceFilter)
#include "tst_DeviceFilter.moc"
