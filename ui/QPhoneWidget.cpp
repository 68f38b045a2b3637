#include "ui/QPhoneWidget.h"

#include "engine/FlashLogger.h"
#include "engine/FlashRunner.h"
#include "loader/FileManager2.h"
#include "loader/ToolConst.h"
#include "platform/device/AndroidDevicePropertyManager.h"
#include "platform/device/UnusableDeviceText.h"
#include "ui/DeviceRowColumns.h"
#include "ui/options/DialogBackup.h"
#include "ui/options/DialogRestore.h"
#include "ui/widgets/PlainText.h"
#include "ui_QPhoneWidget.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDate>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

const int kRefreshIntervalMs = 2000;
const int kButtonPadding = 12; // each side of the button's text, as its style sheet pads it
const int kBarPadding = 24;    // the progress bar's border and padding around its percentage
// The longest word of a flash's outcome, whole on a line of the status in the smallest window.
const QString kOutcomeSample = QStringLiteral("Flash cancelled");
const int kOutcomeLines = 3;
const QString kDisconnectedPort = QStringLiteral("<h4><font color=orange><i>Disconnected</i></font></h4>");
const QString kUnknownBatteryIcon = QStringLiteral(":/icons/icons/battery_horizontal_unknown.png");
// The state word of a device that its tool cannot use: it says what the phone needs.
const QString kUnusableStateStyle = QStringLiteral("QLabel { color: rgb(200, 80, 0); }");
const char* const kAndroidProperties[] = {"gsm.version.baseband", "persist.radio.device.imei", "ro.build.date",
                                          "ro.build.version.incremental", "ro.build.fingerprint"};

// The first dropped file when it is a flash file or an archive; empty otherwise.
QString droppedFlashFile(const QMimeData* data)
{
    const QList<QUrl> urls = data ? data->urls() : QList<QUrl>();
    const QString path = urls.isEmpty() ? QString() : urls.first().toLocalFile();
    const FileManager2::FileType type = FileManager2::getFileType(path);
    return type == FileManager2::ArchiveFile || type == FileManager2::FlashFile ? path : QString();
}

// Green when the device can be used; orange while its tool cannot use it.
QString connectedText(const QString& port, bool usable = true)
{
    return QStringLiteral("<h4><font color=%1>Connected on port %2</font></h4>")
        .arg(usable ? QStringLiteral("green") : QStringLiteral("orange"), port.toHtmlEscaped());
}

QString batteryIconOf(int level)
{
    const char* name = level < 15 ? "0percent2"
        : level < 25              ? "10percent"
        : level < 40              ? "20percent"
        : level < 60              ? "40percent"
        : level < 80              ? "60percent"
        : level < 95              ? "80percent"
                                  : "100percent";
    return QStringLiteral(":/icons/icons/battery_horizontal_%1.png").arg(QLatin1String(name));
}

} // namespace

QPhoneWidget::QPhoneWidget(QWidget* parent, const FlashDevice2Ptr& device)
    : QWidget(parent)
    , m_ui(new Ui_QPhoneWidget)
    , m_device(device)
{
    if (device)
        getLogHandler()->setPrefix(QStringLiteral("Port ") + device->getPort().toString());
    m_ui->setupUi(this);
    m_ui->configuratorButton->hide();
    // What the device reports is shown as it is, never as markup. The port line is rich text of
    // our own, with the port escaped.
    for (QLabel* label : std::initializer_list<QLabel*>{m_ui->platform_label, m_ui->hwDevice, m_ui->statusDevice,
                                                        m_ui->batt_text, m_ui->serialSOC, m_ui->serialAndroid})
        label->setTextFormat(Qt::PlainText);
    m_statusRow = std::make_unique<FlashStatusRow>(m_ui->scriptId, m_ui->progressBar, m_ui->status);
    setAcceptDrops(true);
    m_ui->scriptId->setPixmap(QPixmap(QStringLiteral(":/icons/icons/unknown_file.png")));

    StartStopPushButton* button = m_ui->pushButton_startStop;
    button->init(QStringLiteral("Stop"));
    connect(button, &StartStopPushButton::startClicked, this, &QPhoneWidget::do_start_flash);
    connect(button, &StartStopPushButton::stopClicked, this, &QPhoneWidget::do_stop_flash);
    button->setStyleSheet(button->styleSheet() + ToolConst::StylePushButtonZorvikBlue);
    // Start-up sets the size; without it the form's fonts stay.
    const int fontPixels = qApp->property("FONT_SIZE_DEVICE_WIDGET").toInt();
    if (fontPixels > 0)
        m_ui->widgetMainInfos->setStyleSheet(
            QStringLiteral("font : %1px \"%2\";").arg(QString::number(fontPixels), QFont().family()));

    // The timer runs also while the view is hidden or unbound; each tick then returns at once.
    // A tick shows what the reader's last refresh read and has it read again for the next one.
    m_refreshTimer.start(kRefreshIntervalMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &QPhoneWidget::requestPropertyRefresh);
    connect(&m_refreshTimer, &QTimer::timeout, this, &QPhoneWidget::updateBatt);
    connect(&m_refreshTimer, &QTimer::timeout, this, &QPhoneWidget::updateProperties);
    m_ui->icon->setPixmap(QPixmap(QStringLiteral(":/icons/icons/phone_disconnected.png")));
    keepColumnsFixed();
    clearFlashStatus(!device || !device->isFlashing());
    update();
}

QPhoneWidget::~QPhoneWidget()
{
    // The columns' news must not reach a row that is half gone; what it wanted goes with it.
    if (m_columns) {
        disconnect(m_columns, nullptr, this, nullptr);
        m_columns->setWanted(this, 0, 0);
    }
}

bool QPhoneWidget::isDisconnected() const
{
    return !m_device || !m_device->isConnected();
}

void QPhoneWidget::setDeviceVisible(bool visible)
{
    m_ui->widget_device->setVisible(visible);
}

void QPhoneWidget::setDisconnected(bool disconnected)
{
    m_ui->port->setText(kDisconnectedPort);
    showDeviceState(QStringLiteral("--"), QString());
    showUnknownBattery();
    // A flash that waits for the device keeps its "Stop"; otherwise "Start to flash", disabled.
    updateStartStopButton();
    m_ui->icon->setPixmap(QPixmap(disconnected ? QStringLiteral(":/icons/icons/phone_disconnected.png")
                                               : QStringLiteral(":/icons/icons/phone_connected.png")));
}

void QPhoneWidget::update()
{
    QWidget::update();
    if (m_device) {
        // Gone, also while its flash waits for it (a reboot, or a cable pulled mid-flash).
        if (!m_device->isConnected()) {
            setDisconnected(true);
            return;
        }
        const QString socSerial = m_device->getSocSerial();
        const QString platformSerial = m_device->getPlatformSerial();
        if (!socSerial.isEmpty())
            m_socSerial = socSerial;
        if (!platformSerial.isEmpty())
            m_platformSerial = platformSerial;
        m_port = m_device->getPort();
        showConnected(m_port);
    }
    updateIconAndserial();
    updateStartStopButton();
    updateSpid();
    updateBatt();
    updateToolTip();
    fitValueColumns();
}

void QPhoneWidget::setDevice(const FlashDevice2Ptr& device)
{
    disconnectDevice();
    m_device = device;
    m_startRequested = false;
    if (!m_device) {
        getLogHandler()->setPrefix(QString());
        updateProperties();
        update();
        return;
    }
    getLogHandler()->setPrefix(QStringLiteral("Port ") + m_device->getPort().toString());
    m_socSerial.clear();
    m_platformSerial.clear();
    connect(m_device.data(), &Device::dataChanged, this, &QPhoneWidget::update, Qt::QueuedConnection);
    connect(m_device.data(), &Device::deviceLost, this, &QPhoneWidget::update, Qt::QueuedConnection);
    // A new state may change every answer (adb or fastboot, or neither).
    connect(m_device.data(), &Device::dataChanged, this, &QPhoneWidget::requestPropertyRefresh, Qt::QueuedConnection);
    if (!isVisible())
        clearFlashStatus(true);
    updateProperties();
    update();
    // Asked once the labels show what is known now: the answers arrive with the next tick.
    requestPropertyRefresh();
    if (m_device->isFlashing())
        onFlashStarted(m_device);
    show();
}

void QPhoneWidget::setFlashButtonEnabled(bool enabled)
{
    m_flashButtonEnabled = enabled;
    update();
}

void QPhoneWidget::setStartRequested(bool requested)
{
    m_startRequested = requested;
    update();
}

void QPhoneWidget::clearFlashStatus()
{
    clearFlashStatus(!m_device || !m_device->isFlashing());
}

void QPhoneWidget::clearFlashStatus(bool clear)
{
    if (!clear)
        return;
    m_statusRow->clear();
    update();
}

void QPhoneWidget::deviceLost(const DevicePtr& device)
{
    if (!m_device || m_device.data() != device.data() || m_device->isBusy())
        return;
    disconnectDevice();
    m_device.reset();
    setDisconnected(true);
}

std::unique_ptr<QMenu> QPhoneWidget::createContextMenu() const
{
    auto menu = std::make_unique<QMenu>();
    QAction* backup = menu->addAction(tr("Backup"), this, &QPhoneWidget::backupDevice);
    QAction* restore = menu->addAction(tr("Restore"), this, &QPhoneWidget::restoreDevice);
    const bool possible = isBackupPossible();
    backup->setEnabled(possible);
    restore->setEnabled(possible);
    return menu;
}

void QPhoneWidget::setRowColumns(DeviceRowColumns* columns)
{
    if (m_columns)
        disconnect(m_columns, nullptr, this, nullptr);
    m_columns = columns;
    if (m_columns) {
        connect(m_columns, &DeviceRowColumns::widthsChanged, this, [this] {
            setValueColumnWidths(m_columns->width(DeviceRowColumns::Names),
                                 m_columns->width(DeviceRowColumns::Serials));
        });
    }
    fitValueColumns();
}

void QPhoneWidget::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    fitValueColumns();
}

void QPhoneWidget::showContextMenu()
{
    createContextMenu()->exec(QCursor::pos());
}

void QPhoneWidget::backupDevice()
{
    if (!isInMainOs("The device must be in MOS to backup it"))
        return;
    if (!m_backupDialog) {
        m_backupDialog = std::make_unique<DialogBackup>();
        bindLogHandlers(*m_backupDialog);
    }
    // The serial names files: nothing of it may leave the documents folder.
    const QString serial = FlashLogger::sanitizeForFileName(m_device->getPlatformSerial());
    const QString date = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    const QString folder = AdbDeviceDialog::documentsFolder() + QDir::separator();
    m_backupDialog->setBackupFile(folder
                                  + FlashLogger::shortenFileName(QStringLiteral("backup_%1_%2.ab").arg(serial, date)));
    m_backupDialog->setFactoryBackupDir(
        folder + FlashLogger::shortenFileName(QStringLiteral("factory_%1_%2").arg(serial, date)));
    m_backupDialog->setDevice(m_device);
    m_backupDialog->exec();
}

void QPhoneWidget::restoreDevice()
{
    if (!isInMainOs("The device must be in MOS to restore it"))
        return;
    if (!m_restoreDialog) {
        m_restoreDialog = std::make_unique<DialogRestore>();
        bindLogHandlers(*m_restoreDialog);
    }
    m_restoreDialog->setDevice(m_device);
    m_restoreDialog->exec();
}

void QPhoneWidget::onFlashStarted(const FlashDevice2Ptr& device)
{
    if (!isOwnDevice(device))
        return;
    m_startRequested = false;
    m_statusRow->showStart();
    const SharedPointer<FlashRunner> runner = device->getFlashFile();
    if (runner) {
        m_statusRow->showRunner(runner);
        uint64_t done = 0;
        uint64_t total = 0;
        runner->getProgress(done, total);
        onFlashProgressed(device, done, total);
    }
    showConnected(device->getPort());
    update();
}

void QPhoneWidget::onFlashProgressed(const FlashDevice2Ptr& device, uint64_t done, uint64_t total)
{
    if (!isOwnDevice(device))
        return;
    m_statusRow->showRunner(device->getFlashFile());
    m_statusRow->showProgress(done, total);
    update();
}

void QPhoneWidget::onFlashFinished(const FlashDevice2Ptr& device, FlashTypes::FlashStatus status,
                                   FlashTypes::CommandType)
{
    if (isOwnDevice(device)) {
        m_startRequested = false;
        m_statusRow->showFinish(status);
    }
    update(); // also for another device: the window's controls follow every finish
}

void QPhoneWidget::onFlashInfo(const FlashDevice2Ptr& device, const QString& text)
{
    if (!isOwnDevice(device))
        return;
    m_statusRow->showInfo(text);
    update();
}

void QPhoneWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (droppedFlashFile(event->mimeData()).isEmpty())
        return;
    event->setDropAction(Qt::CopyAction);
    event->acceptProposedAction();
}

void QPhoneWidget::dropEvent(QDropEvent* event)
{
    if (isDisconnected()) {
        logMessage(Logger::Info, "Device is not connected");
        return;
    }
    if (m_device->isBusy()) {
        logMessage(Logger::Info, "Device is busy");
        return;
    }
    // A device that its tool cannot use takes no flash: what it needs is said instead.
    const QString needs = whatTheDeviceNeeds();
    if (!needs.isEmpty()) {
        logMessage(Logger::Info, needs);
        return;
    }
    const QString path = droppedFlashFile(event->mimeData());
    if (!path.isEmpty())
        emit start_flash(m_device, path);
}

void QPhoneWidget::do_start_flash()
{
    emit start_flash(m_device, QString());
    m_ui->pushButton_startStop->flipStatus(); // "Stop" at once; the next refresh follows the device
}

void QPhoneWidget::do_stop_flash()
{
    emit stop_flash(m_device);
}

void QPhoneWidget::updateIconAndserial()
{
    if (!m_device) {
        setDisconnected(true);
        return;
    }
    const QString platformSerial = m_device->getPlatformSerial();
    const QString socSerial = m_device->getSocSerial();
    // Shown as they are: a label without a buddy marks no mnemonic, so "&" needs no doubling.
    m_ui->serialAndroid->setText(platformSerial.isEmpty() ? QStringLiteral("--") : platformSerial);
    m_ui->serialSOC->setText(socSerial.isEmpty() ? QStringLiteral("--") : socSerial);
    if (!m_device->isConnected()) {
        showDeviceState(QStringLiteral("--"), QString());
        return;
    }
    // A device its tool cannot use has no state of its own to show: what it needs instead.
    const QString unusable = unusableDeviceWord(m_device->getAccess());
    showDeviceState(unusable.isEmpty() ? FlashTypes::getStateName(m_device->getState()).toUpper() : unusable.toUpper(),
                    whatTheDeviceNeeds());
}

void QPhoneWidget::updateBatt()
{
    AndroidDevicePropertyManager* reader = ToolConst::TOOL_BEHAVIOR != 0 ? findPropertyManager() : nullptr;
    const int level = reader ? reader->getBatteryLevel() : AndroidDevicePropertyManager::UnknownBatteryLevel;
    if (level > 100) {
        showUnknownBattery();
        return;
    }
    setBattIcon(level);
    m_ui->batt_text->setText(QString::number(level) + QLatin1Char('%'));
}

void QPhoneWidget::updateStartStopButton()
{
    StartStopPushButton* button = m_ui->pushButton_startStop;
    FlashDevice2::FlashState state = m_device ? m_device->getFlashState() : FlashDevice2::FlashState::Idle;
    if (m_startRequested && state == FlashDevice2::FlashState::Idle)
        state = FlashDevice2::FlashState::Pending;
    button->setStarted(m_device && state != FlashDevice2::FlashState::Idle);
    // An idle button of a device its tool cannot use says why it does not start.
    const QString needs = state == FlashDevice2::FlashState::Idle ? whatTheDeviceNeeds() : QString();
    button->setToolTip(needs.isEmpty() ? QString() : PlainText::toolTip(needs));
    if (!m_device) {
        button->setEnabled(false);
        return;
    }
    switch (state) {
    case FlashDevice2::FlashState::Idle:
        button->setEnabled(m_flashButtonEnabled && m_device->isConnected() && needs.isEmpty());
        break;
    case FlashDevice2::FlashState::Pending:
        button->setEnabled(false);
        button->setText(tr("Please wait..."));
        break;
    case FlashDevice2::FlashState::Flashing:
        button->setEnabled(true);
        break;
    }
}

void QPhoneWidget::updateSpid()
{
    const AndroidDevicePropertyManager* reader = findPropertyManager();
    if (!reader)
        return;
    const QString vendor = reader->getVendorName();
    const QString product = reader->getProductName();
    m_spidInfo = QStringLiteral("Vendor: %1\nProduct: %2").arg(vendor, product);
    m_ui->platform_label->setText(vendor);
    m_ui->hwDevice->setText(product);
}

void QPhoneWidget::updateProperties()
{
    if (!m_device) {
        m_properties.clear();
        return;
    }
    if (m_device->isBusy())
        return;
    m_properties.clear();
    const AndroidDevicePropertyManager* reader = ToolConst::TOOL_BEHAVIOR != 0 ? findPropertyManager() : nullptr;
    if (!reader)
        return;
    for (const char* key : kAndroidProperties) {
        const QString value = reader->getProperty(QLatin1String(key));
        if (!value.isNull())
            m_properties += QStringLiteral("\n%1: %2").arg(QLatin1String(key), value.trimmed());
    }
}

void QPhoneWidget::requestPropertyRefresh()
{
    if (AndroidDevicePropertyManager* reader = findPropertyManager())
        reader->requestRefresh();
}

void QPhoneWidget::keepColumnsFixed()
{
    // Every row is as wide as the device area: when no part's width follows what it shows, the
    // rows' parts line up whatever each device reports. Texts of any length are elided labels;
    // the button and the battery take the width of their widest text.
    StartStopPushButton* button = m_ui->pushButton_startStop;
    button->ensurePolished(); // the fonts of the style sheets
    m_ui->batt_text->ensurePolished();
    const QFontMetrics buttonFont(button->font());
    int buttonWidth = button->minimumWidth();
    for (const QString& text : {tr("Start to flash"), tr("Stop"), tr("Please wait...")})
        buttonWidth = std::max(buttonWidth, buttonFont.horizontalAdvance(text) + 2 * kButtonPadding);
    button->setFixedWidth(buttonWidth);
    m_ui->batt_text->setFixedWidth(m_ui->batt_text->fontMetrics().horizontalAdvance(QStringLiteral("100%")) + 4);
    // Room the row has to spare goes mostly to the flash's outcome, not to its bar.
    QSizePolicy outcome = m_ui->status->sizePolicy();
    outcome.setHorizontalPolicy(QSizePolicy::Expanding);
    outcome.setHorizontalStretch(2);
    m_ui->status->setSizePolicy(outcome);
    QSizePolicy bar = m_ui->progressBar->sizePolicy();
    bar.setHorizontalStretch(1);
    m_ui->progressBar->setSizePolicy(bar);
    // The port line is rich text of our own: as wide as for a port three hubs deep, whatever it reads.
    QTextDocument portLine;
    portLine.setDefaultFont(m_ui->port->font());
    portLine.setDocumentMargin(0);
    portLine.setHtml(connectedText(QStringLiteral("1-10.10.10")));
    m_ui->port->setMinimumWidth(int(std::ceil(portLine.idealWidth())));
    m_ui->port->setSizePolicy(QSizePolicy::Ignored, m_ui->port->sizePolicy().verticalPolicy());

    // One column of names and one of serials: the values of a row line up under each other.
    for (QLabel* label : {m_ui->hwDevice_text, m_ui->statusDevice_text})
        label->setFixedWidth(m_ui->platform_text->minimumWidth());
    const int serialNames = std::max(m_ui->serialSOC_text->sizeHint().width(),
                                     m_ui->serialAndroid_text->sizeHint().width());
    for (QLabel* label : {m_ui->serialSOC_text, m_ui->serialAndroid_text})
        label->setFixedWidth(serialNames);
    // The battery's parts, all of fixed widths, keep to the left of a column wider than they are.
    m_ui->layout_widget_batt->addStretch();
    // The device's state, or what the phone needs, stays whole in the smallest window.
    QString widestState = FlashTypes::getStateName(DeviceState::Unknown).toUpper();
    const QFontMetrics stateFont(m_ui->statusDevice->font());
    for (DeviceAccess access : {DeviceAccess::Unauthorized, DeviceAccess::NoPermissions, DeviceAccess::Offline}) {
        const QString word = unusableDeviceWord(access).toUpper();
        if (stateFont.horizontalAdvance(word) > stateFont.horizontalAdvance(widestState))
            widestState = word;
    }
    m_ui->statusDevice->setMinimumText(widestState);
    // A flash's outcome wraps over a few lines rather than being cut to a few characters; the bar
    // gives up room for it down to its percentage.
    m_ui->status->setMaximumLineCount(kOutcomeLines);
    m_ui->status->setMinimumText(kOutcomeSample);
    m_ui->progressBar->ensurePolished();
    m_ui->progressBar->setMinimumWidth(QFontMetrics(m_ui->progressBar->font()).horizontalAdvance(QStringLiteral("100%"))
                                       + kBarPadding);
}

void QPhoneWidget::fitValueColumns()
{
    const bool shown = !isHidden();
    const int names = shown ? std::max(m_ui->hwDevice->wholeTextWidth(), m_ui->statusDevice->wholeTextWidth()) : 0;
    const int serials = shown ? std::max(m_ui->serialSOC->wholeTextWidth(), m_ui->serialAndroid->wholeTextWidth()) : 0;
    if (m_columns)
        m_columns->setWanted(this, names, serials); // its widthsChanged reaches every row of the window
    else
        setValueColumnWidths(names, serials);
}

void QPhoneWidget::setValueColumnWidths(int names, int serials)
{
    for (ElidedLabel* value : {m_ui->hwDevice, m_ui->statusDevice})
        value->setPreferredWidth(names);
    for (ElidedLabel* value : {m_ui->serialSOC, m_ui->serialAndroid})
        value->setPreferredWidth(serials);
}

void QPhoneWidget::setBattIcon(int level)
{
    m_ui->label_icon_bat->setPixmap(QPixmap(batteryIconOf(level)));
}

void QPhoneWidget::showUnknownBattery()
{
    m_ui->label_icon_bat->setPixmap(QPixmap(kUnknownBatteryIcon));
    m_ui->batt_text->setText(QStringLiteral("-- %"));
}

void QPhoneWidget::showConnected(const PortNumber& port)
{
    const bool usable = whatTheDeviceNeeds().isEmpty();
    m_ui->port->setText(connectedText(port.toString(), usable));
    m_ui->icon->setPixmap(QPixmap(usable ? QStringLiteral(":/icons/icons/phone_connected.png")
                                         : QStringLiteral(":/icons/icons/phone_unusable.png")));
}

void QPhoneWidget::showDeviceState(const QString& state, const QString& needs)
{
    m_ui->statusDevice->setText(state);
    m_ui->statusDevice->setToolTip(needs.isEmpty() ? QString() : PlainText::toolTip(needs));
    // Set only when it changes: each new style sheet polishes the label again.
    const QString style = needs.isEmpty() ? QString() : kUnusableStateStyle;
    if (m_ui->statusDevice->styleSheet() != style)
        m_ui->statusDevice->setStyleSheet(style);
}

QString QPhoneWidget::whatTheDeviceNeeds() const
{
    if (!m_device || !m_device->isConnected())
        return QString();
    return unusableDeviceText(m_device->getSerial(), m_device->getAccess(), m_device->getKind());
}

void QPhoneWidget::updateToolTip()
{
    QString platform = QStringLiteral("Unknown");
    if (m_device) {
        const auto& names = FlashTypes::getPlatformNameMap();
        const auto found = names.find(m_device->getPlatform());
        if (found != names.end())
            platform = found->second;
    }
    QString toolTip = QStringLiteral("Platform: ") + platform;
    if (!m_spidInfo.isEmpty())
        toolTip += QLatin1Char('\n') + m_spidInfo;
    if (!m_properties.isEmpty())
        toolTip += QLatin1Char('\n') + m_properties; // begins with its own line break
    m_ui->widgetMainInfos->setToolTip(PlainText::toolTip(toolTip));
}

bool QPhoneWidget::isOwnDevice(const FlashDevice2Ptr& device) const
{
    return device && device.data() == m_device.data();
}

void QPhoneWidget::disconnectDevice()
{
    if (m_device)
        disconnect(m_device.data(), nullptr, this, nullptr);
}

AndroidDevicePropertyManager* QPhoneWidget::findPropertyManager() const
{
    if (!m_device)
        return nullptr;
    QReadLocker locker(&m_device->getLock());
    for (DevicePropertyManager* manager : m_device->getPropertyManagersLocked()) {
        if (auto* android = dynamic_cast<AndroidDevicePropertyManager*>(manager))
            return android;
    }
    return nullptr;
}

bool QPhoneWidget::isBackupPossible() const
{
    if (!m_device || m_device->isBusy() || !m_device->isConnected())
        return false;
    const DeviceState state = m_device->getState();
    return state == DeviceState::MainOs || state == DeviceState::ProvisioningOs;
}

bool QPhoneWidget::isInMainOs(const char* refusal) const
{
    if (m_device && m_device->getState() == DeviceState::MainOs)
        return true;
    logMessage(Logger::Warning, refusal);
    return false;
}
