// The device view over FlashDevice2 objects as the scanner updates them: what the row shows, what
// its button and a drop ask for, and how the status row follows the flash manager's signals.
// Android properties come from the real reader over fake adb answers.

#include "DeviceData.h"
#include "engine/FlashRunner.h"
#include "loader/FlashFileManager.h"
#include "loader/ToolConst.h"
#include "model/FlashConfiguration.h"
#include "platform/device/AndroidDevicePropertyManager.h"
#include "ui/QPhoneWidget.h"
#include "ui/StartStopPushButton.h"

#include "RecordingLogSink.h"
#include "ScreenShot.h"
#include "SettingsScope.h"

#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

namespace {

// What the fake adb answers, per command line; a missing line fails the command.
QMap<QString, QString>& adbAnswers()
{
    // One map is shared by every fakeAdb call and every test. init() empties it so that answers
    // never carry over from one test to the next.
    static QMap<QString, QString> answers;
    return answers;
}

// The key is the arguments joined by spaces: {"shell", "getprop"} becomes "shell getprop". An
// unknown key returns 1 and leaves output untouched, while a known one copies its answer and
// returns 0. The device and the int argument are not looked at.
int fakeAdb(const Device*, const QStringList& arguments, int, QString& output)
{
    const QString key = arguments.join(QLatin1Char(' '));
    if (!adbAnswers().contains(key))
        return 1;
    output = adbAnswers().value(key);
    return 0;
}

DummyDevice deviceData(DeviceState state, const QString& serial, bool connected = true,
                       const QString& port = QStringLiteral("1-2"))
{
    // Every device here is a zorvik device, connected on port 1-2 unless the caller says
    // otherwise.
    return zorvikDeviceData(state, serial, port, connected);
}

// A device with the property reader that binding gives it, over the fake adb.
FlashDevice2Ptr makeDevice(DeviceState state, const QString& serial)
{
    const FlashDevice2Ptr device(new FlashDevice2(deviceData(state, serial), nullptr));
    // The reader is built on the device with fakeAdb as its command runner, so its adb calls are
    // answered from adbAnswers().
    new AndroidDevicePropertyManager(device.data(), nullptr, fakeAdb, nullptr); // the device owns it
    return device;
}

// What the scanner does when it has news about the device.
void updateDevice(FlashDevice2& device, const DummyDevice& data)
{
    // setDataLocked reports what changed through these flags. The tests ignore them and refresh
    // the view through dataChanged or update() instead.
    bool changed = false;
    bool other = false;
    // The device's write lock is held across setDataLocked, as the Locked suffix asks of its
    // caller.
    QWriteLocker locker(&device.getLock());
    device.setDataLocked(data, changed, other);
}

template <class T>
T* part(const QPhoneWidget& view, const char* name)
{
    // A missing part aborts the whole run with qFatal and names the object that was sought, rather
    // than letting a null pointer be dereferenced.
    T* widget = view.findChild<T*>(QLatin1String(name));
    if (!widget)
        qFatal("no %s in the view", name);
    return widget;
}

QString text(const QPhoneWidget& view, const char* name)
{
    return part<QLabel>(view, name)->text();
}

QImage pixmapOf(const QPhoneWidget& view, const char* name)
{
    // The label's pixmap is turned into a QImage so it can be compared pixel for pixel with the
    // resource icon.
    return part<QLabel>(view, name)->pixmap(Qt::ReturnByValue).toImage();
}

QImage resourceImage(const QString& name)
{
    // Icons load from the resource folder; for example, "phone_connected" reads
    // :/icons/icons/phone_connected.png.
    return QPixmap(QStringLiteral(":/icons/icons/%1.png").arg(name)).toImage();
}

AndroidDevicePropertyManager* readerOf(const FlashDevice2Ptr& device)
{
    QReadLocker locker(&device->getLock());
    // Reads the first property manager under the device's read lock. makeDevice attaches one
    // Android reader, and dynamic_cast gives null for any other kind.
    return dynamic_cast<AndroidDevicePropertyManager*>(device->getPropertyManagersLocked().front());
}

// Waits until the reader's refresh has read the fake's "ro.product.model" (every test that waits
// gives one), then refreshes the view as its timer does.
void waitForRefresh(QPhoneWidget& view, const FlashDevice2Ptr& device)
{
    // A null property means the reader has not read it yet. Polling for up to 10 s allows for a
    // slow refresh.
    QTRY_COMPARE_WITH_TIMEOUT(readerOf(device)->getProperty("ro.product.model").isNull(), false, 10000);
    // update() does the work of the view's timer, so the test does not wait for its tick.
    view.update();
}

StartStopPushButton* button(const QPhoneWidget& view)
{
    return part<StartStopPushButton>(view, "pushButton_startStop");
}

void drop(QPhoneWidget& view, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    // A drag enter is sent before the drop, in the order a real drag delivers them. sendEvent
    // handles each one at once, so the drop's effect is visible when drop() returns.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &enter);
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &dropped);
}

// Pixels of the widget, as it paints itself, in a strong red.
int redPixels(QWidget& widget)
{
    // grab() renders the widget into a pixmap, so the count reflects what it paints rather than
    // its style sheet text.
    const QImage image = widget.grab().toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            // A pixel counts when red is above 180 and green and blue are both below 100. For
            // example, (200, 40, 40) counts, but (200, 120, 40) does not.
            red += colour.red() > 180 && colour.green() < 100 && colour.blue() < 100;
        }
    }
    return red;
}

// What a tool tip reads as Qt shows it: rich text when it looks like markup, else plain.
QString shownToolTip(const QString& toolTip)
{
    QTextDocument document;
    // The same Qt::mightBeRichText test decides here as for a shown tool tip, so markup is read or
    // kept literal by the same rule.
    if (Qt::mightBeRichText(toolTip))
        document.setHtml(toolTip);
    else
        document.setPlainText(toolTip);
    return document.toPlainText();
}

// The share of `widget`'s pixels, as it paints itself, near `colour`.
double shareNear(QWidget& widget, const QColor& colour)
{
    // The share is taken over the widget's whole rectangle, as painted.
    return ScreenShot(widget.grab().toImage()).fractionNear(widget.rect(), colour);
}

// %1 is the chunk colour. The tests look for the whole rule in the bar's style sheet, for example
// with "red" after a failed flash.
const QString kProgressSheet = QStringLiteral("QProgressBar::chunk:horizontal {background-color: %1;}");

} // namespace

class tst_QPhoneWidget : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void unboundViewLooksDisconnected();
    void boundViewShowsTheDevice_data();
    void boundViewShowsTheDevice();
    void serialsAreRememberedWhileEmpty();
    void toolTipListsPlatformNamesAndProperties();
    void deviceAndFileTextShowAsWritten();
    void rowSaysWhatItsPhoneNeeds_data();
    void rowSaysWhatItsPhoneNeeds();
    void buttonFollowsTheFlashState_data();
    void buttonFollowsTheFlashState();
    void buttonClicksAskToStartOrStop();
    void startRequestWaitsForTheManagersWord_data();
    void startRequestWaitsForTheManagersWord();
    void battery_data();
    void battery();
    void dropStartsAFlashFile_data();
    void dropStartsAFlashFile();
    void lossReleasesOnlyTheOwnIdleDevice();
    void absentDeviceLooksDisconnectedAndReturns();
    void statusRowFollowsOwnFlash_data();
    void statusRowFollowsOwnFlash();
    void rowEndedBeforeAnyProgressShowsItsOutcome_data();
    void rowEndedBeforeAnyProgressShowsItsOutcome();
    void deviceGoneMidFlashIsSaidAndItsStopEndsOnStart();
    void otherDevicesChangeNothing();
    void startShowsTheRunnersProgressAndKind_data();
    void startShowsTheRunnersProgressAndKind();
    void zeroTotalIsBusy();
    void largeCountsAreScaled();
    void clearingLeavesAFlashingRowAlone();
    void bindingAHiddenViewClearsTheRow();
    void contextMenuNeedsAnIdleDeviceInMosOrPos_data();
    void contextMenuNeedsAnIdleDeviceInMosOrPos();
    void backupAndRestoreNeedMainOs();

private:
    QTemporaryDir m_dir;
};

void tst_QPhoneWidget::init()
{
    // Empties the fake adb answers, because the static map would otherwise keep what the previous
    // test inserted.
    adbAnswers().clear();
}

void tst_QPhoneWidget::unboundViewLooksDisconnected()
{
    QPhoneWidget view;
    QCOMPARE(text(view, "port"), QString("<h4><font color=orange><i>Disconnected</i></font></h4>"));
    QCOMPARE(text(view, "statusDevice"), QString("--"));
    QCOMPARE(text(view, "batt_text"), QString("-- %"));
    QCOMPARE(pixmapOf(view, "label_icon_bat"), resourceImage("battery_horizontal_unknown"));
    QCOMPARE(pixmapOf(view, "icon"), resourceImage("phone_disconnected"));
    // With no device, the button keeps its start label but is disabled.
    QCOMPARE(button(view)->text(), QString("Start to flash"));
    QVERIFY(!button(view)->isEnabled());
    QCOMPARE(part<QWidget>(view, "widgetMainInfos")->toolTip(), QString("Platform: Unknown"));
    QVERIFY(view.isDisconnected());
}

void tst_QPhoneWidget::boundViewShowsTheDevice_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("shownState");
    QTest::addColumn<QString>("socSerial");
    QTest::addColumn<QString>("osSerial");
    // State 4 shows as MOS with the Android serial. State 1, DNX_FW, shows the SoC serial. A state
    // the view does not know shows INVALID STATE and neither serial.
    QTest::newRow("main os") << 4 << "OS1"
                             << "MOS"
                             << "--"
                             << "OS1";
    // The serial A&B holds an &, which must reach the label unchanged.
    QTest::newRow("dnx firmware") << 1 << "A&B"
                                  << "DNX_FW"
                                  << "A&B"
                                  << "--";
    QTest::newRow("unknown state") << 9 << "X"
                                   << "INVALID STATE"
                                   << "--"
                                   << "--";
}

void tst_QPhoneWidget::boundViewShowsTheDevice()
{
    QFETCH(int, state);
    QFETCH(QString, serial);
    QFETCH(QString, shownState);
    QFETCH(QString, socSerial);
    QFETCH(QString, osSerial);
    QPhoneWidget view;
    view.setDevice(makeDevice(DeviceState(state), serial));
    // setDevice shows the view itself; the test never calls show().
    QVERIFY(view.isVisible());
    QCOMPARE(text(view, "port"), QString("<h4><font color=green>Connected on port 1-2</font></h4>"));
    QCOMPARE(pixmapOf(view, "icon"), resourceImage("phone_connected"));
    QCOMPARE(text(view, "statusDevice"), shownState);
    QCOMPARE(text(view, "serialSOC"), socSerial);
    QCOMPARE(text(view, "serialAndroid"), osSerial);
    // The port is compared as the USB port built from the device data's "1-2".
    QCOMPARE(view.getPort(), PortNumber::usbPort("1-2"));
    QVERIFY(!view.isDisconnected());
}

void tst_QPhoneWidget::serialsAreRememberedWhileEmpty()
{
    const FlashDevice2Ptr device = makeDevice(DeviceState::DnxFirmware, "SOC1");
    QPhoneWidget view;
    view.setDevice(device);
    // The device moves to main OS with a new serial. The view keeps the SoC serial it saw in DNX
    // and takes the OS one, so it knows both.
    updateDevice(*device, deviceData(DeviceState::MainOs, "OS1"));
    view.update();
    QCOMPARE(view.getSocSerial(), QString("SOC1"));
    QCOMPARE(view.getPlatformSerial(), QString("OS1"));
    // Binding empties what was remembered; the device tells its serials again at the refresh.
    view.setDevice(makeDevice(DeviceState::MainOs, "OS2"));
    QCOMPARE(view.getSocSerial(), QString());
    QCOMPARE(view.getPlatformSerial(), QString("OS2"));
}

void tst_QPhoneWidget::toolTipListsPlatformNamesAndProperties()
{
    // Each getprop line reads "[key]: [value]". The baseband value has spaces around it, which the
    // tool tip is expected to trim.
    adbAnswers().insert("shell getprop",
                        "[ro.product.manufacturer]: [V]\n[ro.product.model]: [P]\n"
                        "[gsm.version.baseband]: [  BB-1 ]\n[ro.build.date]: [today]\n");
    const FlashDevice2Ptr device = makeDevice(DeviceState::MainOs, "OS1");
    QPhoneWidget view;
    view.setDevice(device);
    // The reader's first answers come with the refresh that binding started.
    QCOMPARE(part<QWidget>(view, "widgetMainInfos")->toolTip(),
             QString("Platform: zorvik_android\nVendor: \nProduct: "));
    waitForRefresh(view, device);
    // The property lines come with the view's next timer tick, the names with every update.
    const auto toolTipAfterUpdate = [&view] {
        view.update();
        return part<QWidget>(view, "widgetMainInfos")->toolTip();
    };
    // Vendor and Product come from ro.product.manufacturer and ro.product.model. The remaining
    // properties follow after an empty line, one "key: value" per line.
    QTRY_COMPARE_WITH_TIMEOUT(toolTipAfterUpdate(),
                              QString("Platform: zorvik_android\nVendor: V\nProduct: P\n\ngsm.version.baseband: BB-1"
                                      "\nro.build.date: today"),
                              10000);
    // The same two properties also fill the vendor and product labels.
    QCOMPARE(text(view, "platform_label"), QString("V"));
    QCOMPARE(text(view, "hwDevice"), QString("P"));

    const SettingsScope settings;
    ToolConst::TOOL_BEHAVIOR = 0; // names still shown, properties not read
    // Rebinding the same device rebuilds the tool tip from the names alone, without the property
    // lines.
    view.setDevice(device);
    QCOMPARE(part<QWidget>(view, "widgetMainInfos")->toolTip(),
             QString("Platform: zorvik_android\nVendor: V\nProduct: P"));
}

// A product name, a serial, a vendor or a flash file's text that looks like markup shows as it was
// written: no red, no heading, every character.
void tst_QPhoneWidget::deviceAndFileTextShowAsWritten()
{
    // Each string holds markup that would colour, enlarge or break the line if a label read it as
    // rich text.
    const QString product = QStringLiteral("<font color=red size=5><b>FAILED: unplug me</b></font>");
    const QString vendor = QStringLiteral("<i>V</i> &amp; co");
    const QString serial = QStringLiteral("<h1>BIG</h1>");
    const QString command = QStringLiteral("<font color=red>flash</font> <h1>boot</h1>");
    const QString path = QStringLiteral("/tmp/<h1>builds</h1>/flash.json");
    adbAnswers().insert("shell getprop",
                        "[ro.product.manufacturer]: [" + vendor + "]\n[ro.product.model]: [" + product + "]\n");
    const FlashDevice2Ptr device = makeDevice(DeviceState::MainOs, serial);
    QSharedPointer<FlashConfiguration> configuration(
        new FlashConfiguration(DeviceState::MainOs, FlashConfiguration::UnknownGroupsEnabled, "cfg", "Configuration",
                               QString(), QString(), QString(), false, {}, {}));
    QSharedPointer<FlashFileManager> flashFile(new FlashFileManager);
    flashFile->setFileInfo(path);
    configuration->setFlashFileManager(flashFile);
    // The runner carrying this configuration becomes the device's flash file, and that file's path
    // gives the scriptId label its tool tip.
    SharedPointer<FlashRunner> runner(new FlashRunner(nullptr, device, configuration));
    device->setFlashFile(runner);

    QPhoneWidget view;
    // A fixed size gives the labels a real width before their painted pixels are counted.
    view.resize(879, 80);
    view.setDevice(device);
    waitForRefresh(view, device);
    // Start and then info, both for the bound device, put the command text into the status label.
    view.onFlashStarted(device);
    view.onFlashInfo(device, command);

    const QList<QPair<const char*, QString>> labels{
        {"hwDevice", product}, {"platform_label", vendor}, {"serialAndroid", serial}, {"status", command}};
    for (const auto& label : labels) {
        QLabel* shown = part<QLabel>(view, label.first);
        QCOMPARE(shown->text(), label.second);
        // A height under two font lines at 2000 px means one plain line; an <h1> or a size=5 font
        // would make it taller.
        QVERIFY2(shown->heightForWidth(2000) < 2 * shown->fontMetrics().height(), label.first); // one plain line
        QVERIFY2(redPixels(*shown) == 0, label.first);
    }
    QCOMPARE(shownToolTip(part<QWidget>(view, "widgetMainInfos")->toolTip()),
             "Platform: zorvik_android\nVendor: " + vendor + "\nProduct: " + product);
    QCOMPARE(shownToolTip(part<QLabel>(view, "scriptId")->toolTip()), path);
    // The device's flash file is cleared before the next binding replaces the device.
    device->setFlashFile(SharedPointer<FlashRunner>());

    // The port line is rich text of the view's own: the port's text in it is escaped.
    view.setDevice(
        FlashDevice2Ptr(new FlashDevice2(deviceData(DeviceState::MainOs, "OS1", true, "<i>1-2</i>"), nullptr)));
    QTextDocument port;
    // The port line is parsed as HTML, and its text must read back with <i> as literal characters.
    port.setHtml(text(view, "port"));
    QCOMPARE(port.toPlainText(), QString("Connected on port <i>1-2</i>"));
}

void tst_QPhoneWidget::rowSaysWhatItsPhoneNeeds_data()
{
    QTest::addColumn<int>("access"); // DeviceAccess
    QTest::addColumn<DeviceKind>("kind");
    QTest::addColumn<QString>("shownState");
    QTest::addColumn<QString>("needs"); // the hover text; empty: the device can be used
    // Each needs text names the serial A1, the tool and its word for the access, then the remedy.
    // It is empty for a usable device.
    QTest::newRow("usable") << int(DeviceAccess::Usable) << DeviceKind::Adb << "MOS" << QString();
    QTest::newRow("unauthorized")
        << int(DeviceAccess::Unauthorized) << DeviceKind::Adb << "UNAUTHORIZED"
        << "Device A1 cannot be used (adb: unauthorized): confirm the USB debugging prompt on the phone";
    QTest::newRow("no permissions in fastboot")
        << int(DeviceAccess::NoPermissions) << DeviceKind::Fastboot << "NO PERMISSIONS"
        << "Device A1 cannot be used (fastboot: no permissions): check the udev rules / plugdev group, then plug "
           "the device in again";
    QTest::newRow("offline") << int(DeviceAccess::Offline) << DeviceKind::Adb << "OFFLINE"
                             << "Device A1 cannot be used (adb: offline): reconnect the device, or restart adb (adb "
                                "kill-server)";
}

// A phone that its tool cannot use gets no ready row: the row names what the phone needs, tells the
// remedy on hover, and neither its button nor a drop starts a flash. When the device can be used,
// its next news makes the row ready.
void tst_QPhoneWidget::rowSaysWhatItsPhoneNeeds()
{
    QFETCH(int, access);
    QFETCH(DeviceKind, kind);
    QFETCH(QString, shownState);
    QFETCH(QString, needs);
    // Such a device is reported in no state: its tool does not tell.
    DummyDevice data = deviceData(needs.isEmpty() ? DeviceState::MainOs : DeviceState::Unknown, "A1");
    data.setAccess(DeviceAccess(access));
    data.setKind(kind);
    // Made without a property reader: only the access, kind and state decide the row.
    const FlashDevice2Ptr device(new FlashDevice2(data, nullptr));
    QPhoneWidget view;
    RecordingLogSink sink;
    sink.bind(view);
    view.setDevice(device);
    const auto looksReady = [&view](bool ready) {
        const QString colour = ready ? QStringLiteral("green") : QStringLiteral("orange");
        // Ready means a green port line, the connected icon and an enabled button. Not ready means
        // orange, the unusable icon and a disabled button. The label reads "Start to flash" either
        // way.
        return text(view, "port") == QStringLiteral("<h4><font color=%1>Connected on port 1-2</font></h4>").arg(colour)
            && pixmapOf(view, "icon") == resourceImage(ready ? "phone_connected" : "phone_unusable")
            && button(view)->isEnabled() == ready && button(view)->text() == QLatin1String("Start to flash");
    };
    QCOMPARE(text(view, "statusDevice"), shownState);
    QCOMPARE(part<QLabel>(view, "statusDevice")->toolTip(), needs);
    QCOMPARE(button(view)->toolTip(), needs);
    QVERIFY(looksReady(needs.isEmpty()));
    QVERIFY(!view.isDisconnected());
    // A usable device has nothing more to check.
    if (needs.isEmpty())
        return;

    QSignalSpy starts(&view, &QPhoneWidget::start_flash);
    // The click lands on a disabled button and sends nothing.
    QTest::mouseClick(button(view), Qt::LeftButton);
    const QString flashFile = m_dir.filePath(QStringLiteral("needs.json"));
    QFile written(flashFile);
    QVERIFY(written.open(QIODevice::WriteOnly));
    // The smallest flash file content the drop accepts in the other test: version 2.1 with no
    // configurations.
    written.write(R"({"flash": {"version": "2.1", "configurations": {}}})");
    written.close();
    drop(view, {QUrl::fromLocalFile(flashFile)});
    QCOMPARE(starts.count(), 0);
    // The refused drop logs the needs text once, at INFO.
    QCOMPARE(sink.texts(Logger::INFO), QStringList(needs));

    // The device manager's news of the device: it can be used now.
    data.setAccess(DeviceAccess::Usable);
    data.setState(DeviceState::MainOs);
    updateDevice(*device, data);
    // dataChanged is emitted by hand, as the scanner would do after an update. The view refreshes
    // on it, hence the QTRY.
    emit device->dataChanged();
    QTRY_VERIFY(looksReady(true));
    QCOMPARE(text(view, "statusDevice"), QString("MOS"));
    QCOMPARE(part<QLabel>(view, "statusDevice")->toolTip(), QString());
    QCOMPARE(button(view)->toolTip(), QString());
}

void tst_QPhoneWidget::buttonFollowsTheFlashState_data()
{
    QTest::addColumn<int>("flashState");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("label");
    // Flash states 0, 1 and 2 are idle, pending and flashing. A pending start disables the button
    // whatever "allowed" says, and a running flash keeps Stop enabled even when starts are not
    // allowed.
    QTest::newRow("idle") << 0 << true << true << "Start to flash";
    QTest::newRow("idle, not allowed") << 0 << false << false << "Start to flash";
    QTest::newRow("pending") << 1 << true << false << "Please wait...";
    QTest::newRow("flashing") << 2 << false << true << "Stop";
}

void tst_QPhoneWidget::buttonFollowsTheFlashState()
{
    QFETCH(int, flashState);
    QFETCH(bool, allowed);
    QFETCH(bool, enabled);
    QFETCH(QString, label);
    const FlashDevice2Ptr device = makeDevice(DeviceState::MainOs, "OS1");
    QPhoneWidget view;
    view.setDevice(device);
    device->setFlashState(FlashDevice2::FlashState(flashState));
    view.setFlashButtonEnabled(allowed);
    QCOMPARE(button(view)->isEnabled(), enabled);
    QCOMPARE(button(view)->text(), label);
    // Back to Idle, so the device ends the test as it began.
    device->setFlashState(FlashDevice2::FlashState::Idle);
}

void tst_QPhoneWidget::buttonClicksAskToStartOrStop()
{
    const FlashDevice2Ptr device = makeDevice(DeviceState::MainOs, "OS1");
    QPhoneWidget view;
    view.setDevice(device);
    QSignalSpy starts(&view, &QPhoneWidget::start_flash);
    QSignalSpy stops(&view, &QPhoneWidget::stop_flash);

    QTest::mouseClick(button(view), Qt::LeftButton);
    QCOMPARE(starts.count(), 1);
    QCOMPARE(starts.at(0).at(0).value<FlashDevice2Ptr>(), device);
    // A click sends an empty second argument, where a drop sends the dropped file's path.
    QCOMPARE(starts.at(0).at(1).toString(), QString());
    // The label changes to Stop at once, before the device reports that it is flashing.
    QCOMPARE(button(view)->text(), QString("Stop")); // at once, before the device says so

    // Once the device reports Flashing and the view refreshes, the same button asks to stop, and
    // no second start is sent.
    device->setFlashState(FlashDevice2::FlashState::Flashing);
    view.update();
    QTest::mouseClick(button(view), Qt::LeftButton);
    QCOMPARE(stops.count(), 1);
    QCOMPARE(stops.at(0).at(0).value<FlashDevice2Ptr>(), device);
    QCOMPARE(starts.count(), 1);
    device->setFlashState(FlashDevice2::FlashState::Idle);
}

void tst_QPhoneWidget::startRequestWaitsForTheManagersWord_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("waiting");
    QTest::newRow("its flash started") << "started" << false;
    QTest::newRow("its flash finished") << "finished" << false;
    QTest::newRow("request handled") << "handled" << false;
    // Only news about this view's own device ends its wait; another device's start leaves it
    // waiting.
    QTest::newRow("another device's flash started") << "other" << true;
}

// The view's wait for a start it asked for is its own: the device's flash state is the manager's.
void tst_QPhoneWidget::startRequestWaitsForTheManagersWord()
{
    QFETCH(QString, word);
    QFETCH(bool, waiting);
    const FlashDevice2Ptr device = makeDevice(DeviceState::MainOs, "OS1");
    QPhoneWidget view;
    view.setDevice(device);
    // setStartRequested changes only the view's button, and the device stays Idle, as the next
    // checks show.
    view.setStartRequested(true);
    QCOMPARE(button(view)->text(), QString("Please wait..."));
    QVERIFY(!button(view)->isEnabled());
    QCOMPARE(device->getFlashState(), FlashDevice2::FlashState::Idle);

    if (word == QLatin1String("started"))
        view.onFlashStarted(device);
    else if (word == QLatin1String("finished"))
        view.onFlashFinished(device, FlashTypes::FlashStatus::Failure, FlashTypes::CommandType::InitialDeviceState);
    else if (word == QLatin1String("handled"))
        view.setStartRequested(false);
    else
        view.onFlashStarted(makeDevice(DeviceState::MainOs, "OS2"));
    view.update();
    // After the wait ends, the button reads "Start to flash" and is enabled again.
    QCOMPARE(button(view)->text(), waiting ? QString("Please wait...") : QString("Start to flash"));
    QCOMPARE(button(view)->isEnabled(), !waiting);
}

void tst_QPhoneWidget::battery_data()
{
    QTest::addColumn<QString>("report"); // dumpsys battery's answer; null: adb fails
    QTest::addColumn<int>("behavior");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("shown");
    // A dumpsys answer with the level filled in. The scale is 100, so the level is the percentage.
    const QString report = QStringLiteral(
        "Current Battery Service state:\n  AC powered: false\n  level: %1\n  scale: 100\n");
    // The rows set the icon thresholds: 14 shows 0percent2 and 15 shows 10percent, 94 shows
    // 80percent and 95 shows 100percent, and 101 is out of range and shows as unknown.
    QTest::newRow("14") << report.arg(14) << 1 << "battery_horizontal_0percent2"
                        << "14%";
    QTest::newRow("15") << report.arg(15) << 1 << "battery_horizontal_10percent"
                        << "15%";
    QTest::newRow("94") << report.arg(94) << 1 << "battery_horizontal_80percent"
                        << "94%";
    QTest::newRow("95") << report.arg(95) << 1 << "battery_horizontal_100percent"
                        << "95%";
    QTest::newRow("100") << report.arg(100) << 1 << "battery_horizontal_100percent"
                         << "100%";
    QTest::newRow("101") << report.arg(101) << 1 << "battery_horizontal_unknown"
                         << "-- %";
    // An answer without a level line leaves the battery unknown.
    QTest::newRow("no level") << QString("Can't find service: battery\n") << 1 << "battery_horizontal_unknown"
                              << "-- %";
    // With TOOL_BEHAVIOR 0 the battery is not read, even when dumpsys has an answer.
    QTest::newRow("not read") << report.arg(50) << 0 << "battery_horizontal_unknown"
                              << "-- %";
}

void tst_QPhoneWidget::battery()
{
    QFETCH(QString, report);
    QFETCH(int, behavior);
    QFETCH(QString, icon);
    QFETCH(QString, shown);
    const SettingsScope settings;
    ToolConst::TOOL_BEHAVIOR = behavior;
    adbAnswers().insert("shell dumpsys battery", report);
    // ro.product.model is answered so that waitForRefresh finds the property it waits for.
    adbAnswers().insert("shell getprop", "[ro.product.model]: [P]\n");
    const FlashDevice2Ptr device = makeDevice(DeviceState::MainOs, "OS1");
    QPhoneWidget view;
    view.setDevice(device);
    QCOMPARE(text(view, "batt_text"), QString("-- %")); // known from the first refresh on
    waitForRefresh(view, device);
    QCOMPARE(text(view, "batt_text"), shown);
    QCOMPARE(pixmapOf(view, "label_icon_bat"), resourceImage(icon));
}

void tst_QPhoneWidget::dropStartsAFlashFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("flashState");
    QTest::addColumn<bool>("bound");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<QString>("info");
    // The smallest accepted flash file: version 2.1 with no configurations.
    const QByteArray flashJson = R"({"flash": {"version": "2.1", "configurations": {}}})";
    QTest::newRow("flash file") << "flash.json" << flashJson << 0 << true << true << QString();
    // A .zip whose content starts with "PK" is accepted as well.
    QTest::newRow("archive") << "build.zip" << QByteArray("PK") << 0 << true << true << QString();
    // A .txt starts nothing and logs nothing.
    QTest::newRow("other file") << "notes.txt" << QByteArray("text") << 0 << true << false << QString();
    // A device in flash state 2 refuses the drop with "Device is busy".
    QTest::newRow("busy device") << "flash.json" << flashJson << 2 << true << false << "Device is busy";
    QTest::newRow("no device") << "flash.json" << flashJson << 0 << false << false << "Device is not connected";
}

void tst_QPhoneWidget::dropStartsAFlashFile()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(int, flashState);
    QFETCH(bool, bound);
    QFETCH(bool, starts);
    QFETCH(QString, info);
    const QString path = m_dir.filePath(file);
    QFile written(path);
    QVERIFY(written.open(QIODevice::WriteOnly));
    written.write(content);
    written.close();
    const FlashDevice2Ptr device = makeDevice(DeviceState::MainOs, "OS1");
    QPhoneWidget view;
    RecordingLogSink sink;
    sink.bind(view);
    if (bound)
        view.setDevice(device);
    // The state is set even when the device is not bound, so the no-device row refuses because of
    // the view, not because of the device.
    device->setFlashState(FlashDevice2::FlashState(flashState));
    QSignalSpy starts_(&view, &QPhoneWidget::start_flash);

    // Only the first file counts.
    drop(view, {QUrl::fromLocalFile(path), QUrl::fromLocalFile(m_dir.filePath("second.json"))});
    QCOMPARE(starts_.count(), starts ? 1 : 0);
    if (starts) {
        QCOMPARE(starts_.at(0).at(0).value<FlashDevice2Ptr>(), device);
        QCOMPARE(starts_.at(0).at(1).toString(), path);
    }
    QCOMPARE(sink.texts(Logger::INFO), info.isEmpty() ? QStringList() : QStringList(info));
    device->setFlashState(FlashDevice2::FlashState::Idle);
}

void tst_QPhoneWidget::lossReleasesOnlyTheOwnIdleDevice()
{
    const FlashDevice2Ptr device = makeDevice(DeviceState::MainOs, "OS1");
    QPhoneWidget view;
    view.setDevice(device);
    // Losing a device the view does not hold leaves the binding as it is.
    view.deviceLost(makeDevice(DeviceState::MainOs, "OTHER"));
    QCOMPARE(view.getDevice(), device);

    device->setFlashState(FlashDevice2::FlashState::Flashing);
    view.deviceLost(device);
    QCOMPARE(view.getDevice(), device); // its flash still runs

    device->setFlashState(FlashDevice2::FlashState::Idle);
    view.deviceLost(device);
    // An idle bound device is released.
    QVERIFY(!view.getDevice());
    QCOMPARE(text(view, "port"), QString("<h4><font color=orange><i>Disconnected</i></font></h4>"));
    QCOMPARE(view.getPlatformSerial(), QString("OS1")); // kept to match the device's return
}

void tst_QPhoneWidget::absentDeviceLooksDisconnectedAndReturns()
{
    const FlashDevice2Ptr device = makeDevice(DeviceState::MainOs, "OS1");
    QPhoneWidget view;
    view.setDevice(device);
    // The device is reported as not connected; it stays bound, but the view shows it as
    // disconnected.
    updateDevice(*device, deviceData(DeviceState::MainOs, "OS1", false));
    emit device->dataChanged();
    QTRY_COMPARE(text(view, "port"), QString("<h4><font color=orange><i>Disconnected</i></font></h4>"));
    QCOMPARE(text(view, "statusDevice"), QString("--"));
    QVERIFY(view.isDisconnected());
    QCOMPARE(view.getDevice(), device);

    // The same device object returns connected in provisioning OS and shows as POS.
    updateDevice(*device, deviceData(DeviceState::ProvisioningOs, "OS1"));
    emit device->dataChanged();
    QTRY_COMPARE(text(view, "statusDevice"), QString("POS"));
}

void tst_QPhoneWidget::statusRowFollowsOwnFlash_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("colour");
    // Outcomes 0, 1 and 2 give lime, red and orange, for both the bar's chunk and the status
    // background.
    QTest::newRow("success") << 0 << "lime";
    QTest::newRow("failure") << 1 << "red";
    QTest::newRow("interrupted") << 2 << "orange";
}

void tst_QPhoneWidget::statusRowFollowsOwnFlash()
{
    QFETCH(int, status);
    QFETCH(QString, colour);
    const FlashDevice2Ptr device = makeDevice(DeviceState::MainOs, "OS1");
    QPhoneWidget view;
    view.setDevice(device);
    QProgressBar* bar = part<QProgressBar>(view, "progressBar");
    QVERIFY(bar->isHidden());

    view.onFlashStarted(device);
    // A start paints the chunk deepskyblue and shows both the bar and the script icon.
    QVERIFY(bar->styleSheet().contains(kProgressSheet.arg("deepskyblue")));
    QVERIFY(!bar->isHidden());
    QVERIFY(!part<QLabel>(view, "scriptId")->isHidden());
    // 30 of 120 is set as given: maximum 120, value 30.
    view.onFlashProgressed(device, 30, 120);
    QCOMPARE(bar->maximum(), 120);
    QCOMPARE(bar->value(), 30);
    view.onFlashInfo(device, QStringLiteral("flash boot /tmp/boot.img"));
    QCOMPARE(text(view, "status"), QString("flash boot /tmp/boot.img"));

    view.onFlashFinished(device, FlashTypes::FlashStatus(status), FlashTypes::CommandType::Fastboot);
    QVERIFY(bar->styleSheet().contains(kProgressSheet.arg(colour)));
    // The finish keeps the last value and text; only the colours change.
    QCOMPARE(bar->value(), 30);
    QCOMPARE(text(view, "status"), QString("flash boot /tmp/boot.img"));
    // The status text sits on the outcome's colour, until the next start.
    QLabel* statusLabel = part<QLabel>(view, "status");
    // More than half of the status label's pixels must be near the outcome colour, which is its
    // background.
    QVERIFY2(shareNear(*statusLabel, QColor(colour)) > 0.5, qPrintable(statusLabel->styleSheet()));
    view.onFlashStarted(device);
    // A new start removes that colour entirely.
    QCOMPARE(shareNear(*statusLabel, QColor(colour)), 0.0);
}

void tst_QPhoneWidget::rowEndedBeforeAnyProgressShowsItsOutcome_data()
{
    QTest::addColumn<QString>("before"); // the progress the manager sent before the end
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("shown");
    // A start the manager refused before its first command (here: a reboot it cannot make).
    QTest::newRow("refused start")
        << "refused" << 1 << "red"
        << "Automatic reboot is not supported on this device, please reboot the device manually";
    // The device never came in its start state: nothing was ever measured.
    QTest::newRow("never enumerated") << "busy" << 1 << "red"
                                      << "Device on port 1-2 timeout to be enumerated";
    QTest::newRow("cancelled while waiting") << "busy" << 2 << "orange"
                                             << "Flash cancelled";
    QTest::newRow("first command fails") << "zero" << 1 << "red"
                                         << "OS1: Flash failed (Fastboot)";
}

// However far the flash came, its finished row shows its outcome's colour and what ended it.
void tst_QPhoneWidget::rowEndedBeforeAnyProgressShowsItsOutcome()
{
    QFETCH(QString, before);
    QFETCH(int, status);
    QFETCH(QString, colour);
    QFETCH(QString, shown);
    const FlashDevice2Ptr device = makeDevice(DeviceState::MainOs, "OS1");
    QPhoneWidget view;
    view.resize(879, 80);
    view.setDevice(device);
    view.onFlashStarted(device);
    // "refused" sends 1 of 1, "busy" sends 0 of 0, which is the busy indicator, and "zero" sends 0
    // of 5.
    if (before == "refused")
        view.onFlashProgressed(device, 1, 1);
    else
        view.onFlashProgressed(device, 0, before == "busy" ? 0 : 5);
    view.onFlashInfo(device, shown);
    view.onFlashFinished(device, FlashTypes::FlashStatus(status), FlashTypes::CommandType::InitialDeviceState);

    QProgressBar* bar = part<QProgressBar>(view, "progressBar");
    QVERIFY(!bar->isHidden());
    // Whatever progress came before, the finished row's bar has a positive maximum, so no busy
    // indicator remains.
    QVERIFY2(bar->maximum() > 0, "a finished row still shows the busy indicator");
    QCOMPARE(text(view, "status"), shown);
    QLabel* statusLabel = part<QLabel>(view, "status");
    QVERIFY2(shareNear(*statusLabel, QColor(colour)) > 0.5,
             qPrintable(
                 QStringLiteral("%1 of the status near %2").arg(shareNear(*statusLabel, QColor(colour))).arg(colour)));
}

// A device pulled while its flash waits for it: the row says it is gone at once, and keeps its
// "Stop"; once the flash has ended the button reads "Start to flash", disabled until it is back.
void tst_QPhoneWidget::deviceGoneMidFlashIsSaidAndItsStopEndsOnStart()
{
    const QString gone = QStringLiteral("<h4><font color=orange><i>Disconnected</i></font></h4>");
    const FlashDevice2Ptr device = makeDevice(DeviceState::MainOs, "OS1");
    QPhoneWidget view;
    view.setDevice(device);
    // Flashing is set before onFlashStarted, so the button already reads Stop.
    device->setFlashState(FlashDevice2::FlashState::Flashing);
    view.onFlashStarted(device);
    QCOMPARE(button(view)->text(), QString("Stop"));

    updateDevice(*device, deviceData(DeviceState::MainOs, "OS1", false));
    emit device->dataChanged();
    QTRY_COMPARE(text(view, "port"), gone);
    QCOMPARE(text(view, "statusDevice"), QString("--"));
    // Gone mid-flash: the port line says so at once, but the button keeps Stop and stays enabled,
    // so the flash can still be stopped.
    QCOMPARE(button(view)->text(), QString("Stop"));
    QVERIFY(button(view)->isEnabled());
    view.deviceLost(device); // busy: it stays bound
    QCOMPARE(view.getDevice(), device);

    // Stopped: the flash ends, the device still absent.
    device->setFlashState(FlashDevice2::FlashState::Idle);
    // The finish comes while the device is still absent. The button returns to "Start to flash"
    // but stays disabled.
    view.onFlashFinished(device, FlashTypes::FlashStatus::Interrupted, FlashTypes::CommandType::Fastboot);
    QCOMPARE(text(view, "port"), gone);
    QCOMPARE(button(view)->text(), QString("Start to flash"));
    QVERIFY(!button(view)->isEnabled());

    updateDevice(*device, deviceData(DeviceState::MainOs, "OS1"));
    emit device->dataChanged();
    // The device's return enables the button through dataChanged.
    QTRY_VERIFY(button(view)->isEnabled());
    QCOMPARE(button(view)->text(), QString("Start to flash"));
    QVERIFY(text(view, "port").contains("Connected on port 1-2"));

    // Released while its start was on its way: the button of a view without device says the same.
    view.setStartRequested(true);
    QCOMPARE(button(view)->text(), QString("Please wait..."));
    // The device is Idle now, so deviceLost releases it and the pending request no longer shows.
    view.deviceLost(device);
    QCOMPARE(button(view)->text(), QString("Start to flash"));
    QVERIFY(!button(view)->isEnabled());
}

void tst_QPhoneWidget::otherDevicesChangeNothing()
{
    const FlashDevice2Ptr device = makeDevice(DeviceState::MainOs, "OS1");
    const FlashDevice2Ptr other = makeDevice(DeviceState::MainOs, "OS2");
    QPhoneWidget view;
    view.setDevice(device);
    QProgressBar* bar = part<QProgressBar>(view, "progressBar");
    // Another device and a null pointer both count as strangers; none of the four flash calls for
    // them touches this row.
    for (const FlashDevice2Ptr& stranger : {other, FlashDevice2Ptr()}) {
        view.onFlashStarted(stranger);
        view.onFlashProgressed(stranger, 5, 10);
        view.onFlashInfo(stranger, QStringLiteral("elsewhere"));
        view.onFlashFinished(stranger, FlashTypes::FlashStatus::Failure, FlashTypes::CommandType::Adb);
    }
    QVERIFY(bar->isHidden());
    // The bar keeps its defaults: hidden, 0 of 100, deepskyblue.
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(text(view, "status"), QString());
    QVERIFY(bar->styleSheet().contains(kProgressSheet.arg("deepskyblue")));

    // Another device's finish still refreshes the view.
    updateDevice(*device, deviceData(DeviceState::ProvisioningOs, "OS1"));
    view.onFlashFinished(other, FlashTypes::FlashStatus::Success, FlashTypes::CommandType::Adb);
    // That refresh picks up the bound device's new provisioning state without any dataChanged.
    QCOMPARE(text(view, "statusDevice"), QString("POS"));
}

void tst_QPhoneWidget::startShowsTheRunnersProgressAndKind_data()
{
    QTest::addColumn<int>("startState");
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("toolTip");
    // Start states 1 to 4 give the blank, fastboot dnx, fastboot and ota icons, and 6 gives
    // unknown. Without a flash file manager, the tool tip reads "No file information" but the icon
    // still follows the state.
    QTest::newRow("blank") << 1 << true << "blank_file"
                           << "Build 42";
    QTest::newRow("fastboot dnx") << 2 << true << "fastboot_dnx_file"
                                  << "Build 42";
    QTest::newRow("fastboot") << 3 << true << "fastboot_file"
                              << "Build 42";
    QTest::newRow("ota") << 4 << true << "ota_file"
                         << "Build 42";
    QTest::newRow("other state") << 6 << true << "unknown_file"
                                 << "Build 42";
    QTest::newRow("no flash file") << 4 << false << "ota_file"
                                   << "No file information";
}

void tst_QPhoneWidget::startShowsTheRunnersProgressAndKind()
{
    QFETCH(int, startState);
    QFETCH(bool, withFile);
    QFETCH(QString, icon);
    QFETCH(QString, toolTip);
    const FlashDevice2Ptr device = makeDevice(DeviceState::MainOs, "OS1");
    QSharedPointer<FlashConfiguration> configuration(
        new FlashConfiguration(DeviceState(startState), FlashConfiguration::UnknownGroupsEnabled, "cfg",
                               "Configuration", QString(), QString(), QString(), false, {}, {}));
    QSharedPointer<FlashFileManager> flashFile(new FlashFileManager);
    flashFile->setFileInfo(QStringLiteral("Build 42"));
    if (withFile)
        configuration->setFlashFileManager(flashFile);
    SharedPointer<FlashRunner> runner(new FlashRunner(nullptr, device, configuration));
    // 40 of 80 is what the bound view must show at once: value 40, maximum 80.
    runner->setConfigurationProgression(40, 80);
    device->setFlashFile(runner);
    device->setFlashState(FlashDevice2::FlashState::Flashing);

    QPhoneWidget view;
    view.setDevice(device); // a flash that runs already shows at once
    QProgressBar* bar = part<QProgressBar>(view, "progressBar");
    QVERIFY(!bar->isHidden());
    QCOMPARE(bar->maximum(), 80);
    QCOMPARE(bar->value(), 40);
    QCOMPARE(pixmapOf(view, "scriptId"), resourceImage(icon));
    QCOMPARE(part<QLabel>(view, "scriptId")->toolTip(), toolTip);

    // Reset so the device ends idle and no longer holds the runner.
    device->setFlashState(FlashDevice2::FlashState::Idle);
    device->setFlashFile(SharedPointer<FlashRunner>());
}

void tst_QPhoneWidget::zeroTotalIsBusy()
{
    const FlashDevice2Ptr device = makeDevice(DeviceState::MainOs, "OS1");
    QPhoneWidget view;
    view.setDevice(device);
    // A total of 0 makes the bar busy, with minimum and maximum both 0.
    view.onFlashProgressed(device, 0, 0);
    QProgressBar* bar = part<QProgressBar>(view, "progressBar");
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 0);
}

void tst_QPhoneWidget::largeCountsAreScaled()
{
    const FlashDevice2Ptr device = makeDevice(DeviceState::MainOs, "OS1");
    QPhoneWidget view;
    view.setDevice(device);
    // 3·2^32 of 4·2^32 is beyond int, the bar's range. The view scales both numbers so that their
    // ratio, 75 %, still shows.
    view.onFlashProgressed(device, 3ull << 32, 4ull << 32);
    QProgressBar* bar = part<QProgressBar>(view, "progressBar");
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(qRound(100.0 * bar->value() / bar->maximum()), 75);
}

void tst_QPhoneWidget::clearingLeavesAFlashingRowAlone()
{
    const FlashDevice2Ptr device = makeDevice(DeviceState::MainOs, "OS1");
    QPhoneWidget view;
    view.setDevice(device);
    view.onFlashStarted(device);
    view.onFlashProgressed(device, 10, 20);
    view.onFlashInfo(device, QStringLiteral("running"));
    QProgressBar* bar = part<QProgressBar>(view, "progressBar");

    // While the device is Flashing, clearFlashStatus keeps the bar and the text.
    device->setFlashState(FlashDevice2::FlashState::Flashing);
    view.clearFlashStatus();
    QVERIFY(!bar->isHidden());
    QCOMPARE(text(view, "status"), QString("running"));

    device->setFlashState(FlashDevice2::FlashState::Idle);
    // Once Idle, the row is cleared: hidden bar and script icon, 0 of 100, empty status.
    view.clearFlashStatus();
    QVERIFY(bar->isHidden());
    QVERIFY(part<QLabel>(view, "scriptId")->isHidden());
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(text(view, "status"), QString());
}

void tst_QPhoneWidget::bindingAHiddenViewClearsTheRow()
{
    const FlashDevice2Ptr first = makeDevice(DeviceState::MainOs, "OS1");
    QPhoneWidget view;
    view.setDevice(first);
    // Info for the bound device puts "done" into the status label.
    view.onFlashInfo(first, QStringLiteral("done"));
    // Shown: the row of the previous device stays.
    view.setDevice(makeDevice(DeviceState::MainOs, "OS2"));
    QCOMPARE(text(view, "status"), QString("done"));
    // Hidden: binding clears it.
    view.hide();
    view.setDevice(first);
    QCOMPARE(text(view, "status"), QString());
}

void tst_QPhoneWidget::contextMenuNeedsAnIdleDeviceInMosOrPos_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("flashState");
    QTest::addColumn<bool>("enabled");
    // States 4 and 3, MOS and POS, with an idle and connected device enable both actions. DNX OS,
    // a busy device or a gone device disables them.
    QTest::newRow("mos") << 4 << true << 0 << true;
    QTest::newRow("pos") << 3 << true << 0 << true;
    QTest::newRow("dnx os") << 2 << true << 0 << false;
    QTest::newRow("mos, busy") << 4 << true << 1 << false;
    QTest::newRow("mos, gone") << 4 << false << 0 << false;
}

void tst_QPhoneWidget::contextMenuNeedsAnIdleDeviceInMosOrPos()
{
    QFETCH(int, state);
    QFETCH(bool, connected);
    QFETCH(int, flashState);
    QFETCH(bool, enabled);
    // No reader is attached; only the state, the connection and the flash state decide the menu.
    const FlashDevice2Ptr device(new FlashDevice2(deviceData(DeviceState(state), "S", connected), nullptr));
    device->setFlashState(FlashDevice2::FlashState(flashState));
    QPhoneWidget view;
    view.setDevice(device);
    // The caller owns the returned menu, held here in a unique_ptr.
    const std::unique_ptr<QMenu> menu = view.createContextMenu();
    const QList<QAction*> actions = menu->actions();
    // In every row the menu holds these two actions; only whether they are enabled changes.
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions.at(0)->text(), QString("Backup"));
    QCOMPARE(actions.at(1)->text(), QString("Restore"));
    QCOMPARE(actions.at(0)->isEnabled(), enabled);
    QCOMPARE(actions.at(1)->isEnabled(), enabled);
    device->setFlashState(FlashDevice2::FlashState::Idle);
}

void tst_QPhoneWidget::backupAndRestoreNeedMainOs()
{
    QPhoneWidget view;
    RecordingLogSink sink;
    sink.bind(view);
    view.setDevice(makeDevice(DeviceState::ProvisioningOs, "OS1"));
    // Both calls refuse a POS device, and each one logs one warning.
    view.backupDevice();
    view.restoreDevice();
    QCOMPARE(sink.texts(Logger::WARNING),
             QStringList({"The device must be in MOS to backup it", "The device must be in MOS to restore it"}));
    // The view's log lines carry the device's port as their label.
    QCOMPARE(sink.lines().front().label, QString("Port 1-2"));
}

QTEST_MAIN(tst_QPhoneWidget)
#include "tst_QPhoneWidget.moc"
