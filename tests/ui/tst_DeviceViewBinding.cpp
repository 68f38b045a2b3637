// Which device view a detected device gets, over real views that saw devices come and go.

#include "DeviceData.h"
#include "RecordingLogSink.h"
#include "platform/device/AndroidDevicePropertyManager.h"
#include "ui/DeviceViewBinding.h"
#include "ui/QPhoneWidget.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Delegates to zorvikDeviceData with the same arguments.
DummyDevice deviceData(DeviceState state, const QString& serial, const QString& port, bool connected)
{
    return zorvikDeviceData(state, serial, port, connected);
}

// Applies new data to an existing device under its write lock. The changed and other flags it
// returns are ignored.
void updateDevice(FlashDevice2& device, const DummyDevice& data)
{
    bool changed = false;
    bool other = false;
    QWriteLocker locker(&device.getLock());
    device.setDataLocked(data, changed, other);
}

// A device on `port` that was seen with SoC serial `soc` (in DnX firmware) and then with OS serial
// `os` (in Main OS); "-" skips a serial.
FlashDevice2Ptr makeDevice(const QString& port, const QString& soc, const QString& os, bool connected = true)
{
    // Created in DnX firmware with the SoC serial; "-" gives an empty serial.
    FlashDevice2Ptr device(
        new FlashDevice2(deviceData(DeviceState::DnxFirmware, soc == "-" ? QString() : soc, port, connected), nullptr));
    // Updating the same object with Main OS data adds the OS serial, so one device carries both
    // serials, as a phone seen across a reboot would.
    if (os != "-")
        updateDevice(*device, deviceData(DeviceState::MainOs, os, port, connected));
    return device;
}

// Views described as "free" (never bound, hidden), "live port" (bound to a connected device) or
// "gone port soc os" (its device went away after the view saw it).
struct Views
{
    // Widget indices in list follow the description order, and "chosen" in the tests means an
    // index into list. owned deletes the widgets when the Views goes out of scope.
    explicit Views(const QStringList& descriptions)
    {
        for (const QString& description : descriptions) {
            const QStringList words = description.split(QLatin1Char(' '));
            auto view = std::make_unique<QPhoneWidget>();
            if (words.at(0) == "live") {
                // A live view's device has no SoC serial, OS serial "LIVE" plus its port, and
                // stays connected.
                view->setDevice(makeDevice(words.at(1), "-", "LIVE" + words.at(1)));
            } else if (words.at(0) == "gone") {
                const FlashDevice2Ptr device = makeDevice(words.at(1), words.at(2), words.at(3));
                view->setDevice(device);
                // The view is told of the loss after seeing the device, so it keeps that device's
                // port and serials for matching later.
                view->deviceLost(device);
            }
            list << view.get();
            owned.push_back(std::move(view));
        }
    }
    std::vector<std::unique_ptr<QPhoneWidget>> owned;
    // Raw pointers in the order chooseView and bindDevice take; they stay valid as long as owned
    // holds the widgets.
    QList<QPhoneWidget*> list;
};

// Counts the device's property managers that are AndroidDevicePropertyManager, under its read
// lock. The tests check that binding adds exactly one and that rebinding adds none.
int androidReaders(const Device& device)
{
    QReadLocker locker(&device.getLock());
    int count = 0;
    for (DevicePropertyManager* manager : device.getPropertyManagersLocked())
        count += dynamic_cast<AndroidDevicePropertyManager*>(manager) != nullptr;
    return count;
}

} // namespace

class tst_DeviceViewBinding : public QObject
{
    Q_OBJECT

private slots:
    void choosesAView_data();
    void choosesAView();
    void bindingShowsTheDeviceInItsView();
    void theSameDeviceAgainIsOnlyShown();
    void rebindsKeepOneReader();
    void devicesWithoutViewWaitForTheFirstFreedRow();
};

void tst_DeviceViewBinding::choosesAView_data()
{
    QTest::addColumn<QStringList>("views");
    QTest::addColumn<QString>("device"); // "port soc os"
    QTest::addColumn<int>("chosen");
    // View 1 shares only the port with the device; view 0 shares both serials. The port match
    // wins.
    QTest::newRow("port over serials") << QStringList{"gone 1-1 A B", "gone 1-2 X Y"} << "1-2 A B" << 1;
    QTest::newRow("os serial over soc serial") << QStringList{"gone 1-1 A -", "gone 1-2 - B"} << "1-3 A B" << 1;
    // A view once bound to a device with the same SoC serial wins over an unbound one, even one
    // listed first.
    QTest::newRow("soc serial over free") << QStringList{"free", "gone 1-1 A -"} << "1-3 A -" << 1;
    // Live views are skipped, and among free views the first is chosen.
    QTest::newRow("first free") << QStringList{"live 1-1", "free", "free"} << "1-3 A B" << 1;
    QTest::newRow("last port match") << QStringList{"gone 1-2 X -", "gone 1-2 Y -", "free"} << "1-2 A B" << 1;
    QTest::newRow("last soc match") << QStringList{"gone 1-1 A -", "gone 1-2 A -", "free"} << "1-3 A -" << 1;
    QTest::newRow("last os match") << QStringList{"gone 1-1 - B", "gone 1-2 - B", "free"} << "1-3 - B" << 1;
    QTest::newRow("a view counts for its first test") << QStringList{"gone 1-3 A -", "gone 1-1 - B"} << "1-3 A B" << 1;
    // A gone view whose serial and port do not match is not free for reuse, so the unbound view is
    // taken.
    QTest::newRow("a shown view is not free") << QStringList{"gone 1-1 Z -", "free"} << "1-3 A -" << 1;
    // The device has the live view's port and OS serial, yet the live view is not taken.
    QTest::newRow("live views are not taken") << QStringList{"live 1-2", "free"} << "1-2 - LIVE1-2" << 1;
    // It waits for a row (devicesWithoutViewWaitForTheFirstFreedRow).
    QTest::newRow("ninth device") << QStringList{"live 1-1", "live 1-2", "live 1-3", "live 1-4",
                                                 "live 1-5", "live 1-6", "live 1-7", "live 1-8"}
                                  << "1-9 A B" << -1;
}

void tst_DeviceViewBinding::choosesAView()
{
    QFETCH(QStringList, views);
    QFETCH(QString, device);
    QFETCH(int, chosen);
    Views built(views);
    const QStringList words = device.split(QLatin1Char(' '));
    const FlashDevice2Ptr detected = makeDevice(words.at(0), words.at(1), words.at(2));
    // chooseView only reports the index; bindDevice must then reach the same decision and bind
    // there, or report NoView when the index is -1.
    QCOMPARE(DeviceViewBinding::chooseView(built.list, *detected), chosen);
    QCOMPARE(DeviceViewBinding::bindDevice(built.list, detected),
             chosen < 0 ? DeviceViewBinding::Outcome::NoView : DeviceViewBinding::Outcome::Bound);
    if (chosen >= 0)
        QCOMPARE(built.list.at(chosen)->getDevice(), detected);
}

void tst_DeviceViewBinding::bindingShowsTheDeviceInItsView()
{
    Views built({"free", "free"});
    // No view has seen port 1-4 or OS1, so this device goes to the first free view, index 0.
    const FlashDevice2Ptr device = makeDevice("1-4", "-", "OS1");
    QCOMPARE(DeviceViewBinding::bindDevice(built.list, device), DeviceViewBinding::Outcome::Bound);
    QCOMPARE(built.list.at(0)->getDevice(), device);
    QVERIFY(built.list.at(0)->isVisible());
    QVERIFY(!built.list.at(1)->isVisible());
    // Binding attached exactly one property reader to the device.
    QCOMPARE(androidReaders(*device), 1);
    // A device that is no engine device gets no view.
    const DevicePtr plain(new Device(deviceData(DeviceState::MainOs, "P", "1-5", true), nullptr));
    // A plain Device that is not a FlashDevice2 is refused, and the second free view stays
    // unbound.
    QCOMPARE(DeviceViewBinding::bindDevice(built.list, plain), DeviceViewBinding::Outcome::NoView);
    QVERIFY(!built.list.at(1)->getDevice());
}

void tst_DeviceViewBinding::theSameDeviceAgainIsOnlyShown()
{
    Views built({"free", "free"});
    const FlashDevice2Ptr device = makeDevice("1-4", "-", "OS1");
    DeviceViewBinding::bindDevice(built.list, device);
    built.list.at(0)->hide();
    // Binding the device already held by a view does not move it: that view is shown again and the
    // other view stays unbound.
    QCOMPARE(DeviceViewBinding::bindDevice(built.list, device), DeviceViewBinding::Outcome::AlreadyShown);
    QVERIFY(built.list.at(0)->isVisible());
    QVERIFY(!built.list.at(1)->getDevice());
}

void tst_DeviceViewBinding::rebindsKeepOneReader()
{
    Views built({"free"});
    const FlashDevice2Ptr device = makeDevice("1-4", "-", "OS1");
    for (int detection = 0; detection < 10; ++detection) {
        // Clearing the view first makes every pass a new Bound. After ten passes the device still
        // has a single reader.
        built.list.at(0)->setDevice(FlashDevice2Ptr());
        QCOMPARE(DeviceViewBinding::bindDevice(built.list, device), DeviceViewBinding::Outcome::Bound);
    }
    QCOMPARE(androidReaders(*device), 1);
}

// Ten devices for eight rows: the two left over are named once, wait in their order, and take the
// rows that free (as "Clear devices" frees them), the oldest first; one that goes waits no more.
void tst_DeviceViewBinding::devicesWithoutViewWaitForTheFirstFreedRow()
{
    QStringList live;
    for (int row = 1; row <= 8; ++row)
        live << QStringLiteral("live 1-%1").arg(row);
    Views built(live);
    // Unlike the static calls, an instance keeps the list of devices that found no view, together
    // with its log.
    DeviceViewBinding binding(built.list);
    RecordingLogSink sink;
    sink.bind(binding);
    const FlashDevice2Ptr ninth = makeDevice("1-9", "-", "NINE");
    const FlashDevice2Ptr tenth = makeDevice("1-10", "-", "TEN");
    const FlashDevice2Ptr eleventh = makeDevice("1-11", "-", "ELEVEN");
    // The ninth device comes back at the end. It is not queued twice and is not warned about
    // twice, as the two checks below show.
    for (const FlashDevice2Ptr& device : {ninth, tenth, eleventh, ninth}) // the ninth again: a new state
        QCOMPARE(binding.onDeviceDetected(device), DeviceViewBinding::Outcome::NoView);
    QCOMPARE(binding.waitingDevices(), (QList<FlashDevice2Ptr>{ninth, tenth, eleventh}));
    const QString warning = QStringLiteral("Device %1 on port %2 has no view: every row is taken. It gets the first "
                                           "row that frees (\"Clear devices\" frees those of disconnected devices)");
    // The serials in the warnings are the OS serials, and they appear in order of first detection.
    QCOMPARE(sink.texts(Logger::WARNING),
             (QStringList{warning.arg("NINE", "1-9"), warning.arg("TEN", "1-10"), warning.arg("ELEVEN", "1-11")}));

    QCOMPARE(binding.bindWaitingDevices(), 0); // every row still taken
    // The lost tenth device leaves the queue, so only the ninth and eleventh remain to be bound.
    binding.onDeviceLost(tenth);
    // The rows 3 and 6 free as "Clear devices" frees them.
    for (int row : {2, 5}) {
        built.list.at(row)->setVisible(false);
        // Hiding the row and removing its device makes it free, as Clear devices does.
        built.list.at(row)->setDevice(FlashDevice2Ptr());
    }
    // The oldest waiting device, the ninth, takes the lower freed index 2; the eleventh takes
    // index 5.
    QCOMPARE(binding.bindWaitingDevices(), 2);
    QCOMPARE(built.list.at(2)->getDevice(), ninth);
    QCOMPARE(built.list.at(5)->getDevice(), eleventh);
    QVERIFY(built.list.at(2)->isVisible() && built.list.at(5)->isVisible());
    QVERIFY(binding.waitingDevices().isEmpty());
    // Binding waiting devices adds no warning, so the three warnings from detection remain the
    // only ones.
    QCOMPARE(sink.texts(Logger::WARNING).size(), 3);
}

QTEST_MAIN(tst_DeviceViewBinding)
#include "tst_DeviceViewBinding.moc"
