/*
 * Runs flashes for devices: a request is claimed for a device, optionally rebooted into the
 * configuration's start state, then queued as a FlashRunnable on the manager's thread pool, and
 * its end comes back through onFlashFinished. Every open request lives in m_requests, keyed by the
 * device's raw pointer and guarded by m_mutex; m_requestEnded is signalled each time one is
 * released, which is what waitForOpenFlashes sleeps on. The order is claim, queue, report,
 * release, then flashFinished, which feeds the stats, the result logger and the tray notification.
 * Stopping marks requests and cancels their runners, shutDown also refuses new claims, and
 * abandonFlashes reports what is still open and ignores later reports.
 */
#include "engine/FlashManager.h"

#include "core/FlashUtils.h"
#include "engine/FlashController.h"
#include "engine/FlashLogger.h"
#include "engine/FlashRunnable.h"
#include "engine/FlashRunner.h"
#include "engine/RebootPlan.h"
#include "platform/device/DeviceManager.h"
#include "platform/device/UnusableDeviceText.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Time allowed to each "help" call in checkAndroidSDK; 5000 ms, so a missing or hung tool answers
// false within about five seconds per tool.
constexpr int kToolCheckTimeoutMs = 5000;

using Status = FlashTypes::FlashStatus;
using Type = FlashTypes::CommandType;

// Start states from which onNewDevice may begin a flash by itself; any other start state
// (RecoveryOs, for one) is refused with an INFO message rather than rebooted into.
bool isOnDemandStartState(DeviceState state)
{
    switch (state) {
    case DeviceState::DnxFirmware:
    case DeviceState::DnxOs:
    case DeviceState::ProvisioningOs:
    case DeviceState::MainOs:
    case DeviceState::Tos:
        return true;
    default:
        return false;
    }
}

} // namespace

FlashManager::FlashManager()
    : QObject(nullptr)
    , LoggedObject(QStringLiteral("Flash Manager"))
    , m_flashLogger(new FlashLogger)
{
    // Children, so that they follow the manager to its thread and handle its results there.
    m_stats.setParent(this);
    m_flashLogger->setParent(this);
    // An expiry of 1 ms makes an idle pool thread end almost at once rather than linger between
    // flashes.
    m_pool.setExpiryTimeout(1);
    m_pool.setMaxThreadCount(FMConst::MAX_THREAD_COUNT);
    // Queued, so FlashStats::handleResult always runs in the stats object's thread even though
    // flashFinished is usually emitted from a pool thread; the logger's automatic connection is
    // queued in that case too.
    connect(this, &FlashManager::flashFinished, &m_stats, &FlashStats::handleResult, Qt::QueuedConnection);
    connect(this, &FlashManager::flashFinished, m_flashLogger.get(), &FlashLogger::logResult);
    connect(this, &FlashManager::flashFinished, this, &FlashManager::prepareSystemTrayNofication);
}

// Cancelling before waitForDone is what lets the wait end: a flash blocked on a question would
// otherwise keep its pool thread forever. The logger goes last, after no flash can report any
// more.
FlashManager::~FlashManager()
{
    qDebug() << "destructor FlashManager ...";
    // Nobody is left to answer a question, and a flash must not hold the program: every flash,
    // running or still pending, is cancelled (which ends its program) before the pool is waited for.
    disconnect(this, &FlashManager::displayMessageBox, nullptr, nullptr);
    disconnect(this, &FlashManager::displayNotifierTool, nullptr, nullptr);
    cancelAll();
    m_pool.waitForDone();
    {
        QMutexLocker locker(&m_mutex);
        m_onDemandConfiguration.clear();
    }
    m_flashLogger.reset();
    qDebug() << "destructor FlashManager OK";
}

// UniqueConnection keeps the constructor's identical stats connection from being doubled, which
// would count each result twice.
void FlashManager::init()
{
    m_pool.setMaxThreadCount(FMConst::MAX_THREAD_COUNT);
    connect(this, &FlashManager::flashFinished, &m_stats, &FlashStats::handleResult,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

// Both directions of the old manager's connections are cut before switching; a null manager leaves
// the flash manager without device detection and returns false.
bool FlashManager::setDeviceManager(DeviceManager* deviceManager)
{
    if (m_deviceManager) {
        disconnect(m_deviceManager, nullptr, this, nullptr);
        disconnect(this, nullptr, m_deviceManager, nullptr);
    }
    m_deviceManager = deviceManager;
    if (!deviceManager)
        return false;
    return bool(connect(deviceManager, &DeviceManager::deviceDetected, this, &FlashManager::onNewDevice));
}

// The atomic exchange lets startDeviceFlash and applyController read m_controller from other
// threads while it is replaced; the log handlers move from the previous controller to the new one.
void FlashManager::setFlashController(FlashController* controller)
{
    FlashController* previous = m_controller.exchange(controller);
    if (previous)
        unbindLogHandlers(*previous);
    if (controller)
        bindLogHandlers(*controller);
}

FlashController* FlashManager::getFlashController() const
{
    return m_controller;
}

// Only on-demand mode touches the configuration, and a null one is still stored, so it replaces
// the previous file and onNewDevice then refuses every device.
void FlashManager::setFlashManagerMode(FM_MODE_ENUM mode, const FlashConfigurationPtr& configuration)
{
    m_mode = mode;
    if (mode != FM_MODE_ON_DEMAND)
        return;
    setOnDemandFlashFile(configuration);
    if (!configuration)
        logMessage(Logger::WARNING, QStringLiteral("Invalid flash file for On-Demand mode"));
}

FlashManager::FM_MODE_ENUM FlashManager::getFlashManagerMode() const
{
    return FM_MODE_ENUM(m_mode.load());
}

void FlashManager::setOnDemandFlashFile(const FlashConfigurationPtr& configuration)
{
    QMutexLocker locker(&m_mutex);
    m_onDemandConfiguration = configuration;
}

FlashConfigurationPtr FlashManager::getOnDemandFlashFile() const
{
    QMutexLocker locker(&m_mutex);
    return m_onDemandConfiguration;
}

void FlashManager::setFlashManagerBehavior(FMConst::FM_BEHAVIOR_ENUM behavior)
{
    m_behavior = int(behavior);
}

FMConst::FM_BEHAVIOR_ENUM FlashManager::getFlashManagerBehavior() const
{
    return FMConst::FM_BEHAVIOR_ENUM(m_behavior.load());
}

FlashStats* FlashManager::statsManager()
{
    return &m_stats;
}

QString FlashManager::portContext(const Device& device)
{
    return QStringLiteral("Port ") + device.getPort().toString();
}

// Checks in this order: a shut-down run, an open request or busy device, another owner's claim,
// then the atomic Idle to Pending step. Only Taken creates the request entry, so only Taken needs
// a matching release.
FlashManager::Claim FlashManager::claim(const FlashDevice2Ptr& device)
{
    QMutexLocker locker(&m_mutex);
    if (m_shutDown)
        return Claim::ShutDown;
    // A request stays until its end is reported, after the runnable has already set the device
    // idle. A busy device is never claimed here: an idle one would keep the claim for good.
    if (m_requests.count(device.data()) != 0 || device->isBusy())
        return Claim::Busy;
    if (!device->claim(*this))
        return Claim::HeldElsewhere;
    if (!device->setFlashStateIf(FlashDevice2::FlashState::Idle, FlashDevice2::FlashState::Pending))
        return Claim::Busy;
    m_requests[device.data()].device = device;
    return Claim::Taken;
}

// Also sets the device idle when it had no request, and wakes every waiter, which recheck
// m_requests themselves.
void FlashManager::release(const FlashDevice2Ptr& device)
{
    Request ended;
    {
        QMutexLocker locker(&m_mutex);
        const auto found = m_requests.find(device.data());
        if (found != m_requests.end()) {
            ended = std::move(found->second);
            m_requests.erase(found);
        }
        device->setFlashState(FlashDevice2::FlashState::Idle);
        m_requestEnded.wakeAll();
    }
    // `ended` may hold the last reference to the runner: it goes here, outside the lock.
}

// With force the claim is skipped and the request is only ensured: rebootAndStartDeviceFlash has
// already claimed the device and calls this after its reboot. Every refusal after the claim ends
// through release or onFlashFinished, so the request never outlives it.
bool FlashManager::startDeviceFlash(const FlashDevice2Ptr& device, const FlashConfigurationPtr& configuration,
                                    bool force)
{
    if (!device) {
        logMessage(Logger::ERROR, QStringLiteral("Cannot start flash, device not found"));
        return false;
    }
    if (!configuration) {
        logMessage(Logger::ERROR, QStringLiteral("Cannot start flash, no flash file"));
        return false;
    }
    // The device is taken before anything is reported about it: a refusal below ends this
    // request only, never a flash that already runs on the device.
    if (force) {
        QMutexLocker locker(&m_mutex);
        m_requests[device.data()].device = device;
    } else {
        const Claim claimed = claim(device);
        if (claimed == Claim::Busy)
            logMessage(Logger::WARNING, portContext(*device), QStringLiteral("Device is already flashing"));
        if (claimed != Claim::Taken)
            return false;
    }
    if (!isFlashAllowed(device, configuration)) {
        refuseWrongPlatform(device);
        return false;
    }
    // A silent refusal only lets the device go; a refusal as failure reports a Failure of type
    // Controller like a finished flash.
    if (FlashController* controller = m_controller) {
        switch (controller->checkStart(device)) {
        case FlashController::StartRefusedSilently:
            release(device);
            return false;
        case FlashController::StartRefusedAsFailure:
            refuseStart(device, QStringLiteral("Flash refused by flash controllers"), Type::Controller);
            return false;
        default:
            break;
        }
    }
    queueFlash(device, configuration);
    return true;
}

// Direct connections make the runnable's signals, onFlashFinished included, run in the pool thread
// that runs the flash, not in the manager's thread.
void FlashManager::queueFlash(const FlashDevice2Ptr& device, const FlashConfigurationPtr& configuration)
{
    auto* runnable = new FlashRunnable(device, configuration);
    bindLogHandlers(*runnable);
    runnable->setAutoDelete(true);
    connect(runnable, &FlashRunnable::flashStarted, this, &FlashManager::flashStarted, Qt::DirectConnection);
    connect(runnable, &FlashRunnable::flashFinished, this, &FlashManager::onFlashFinished, Qt::DirectConnection);
    connect(runnable, &FlashRunnable::progressionChanged, this, &FlashManager::flashProgress, Qt::DirectConnection);
    connect(runnable, &FlashRunnable::progressionInfoChanged, this, &FlashManager::flashInfoChanged,
            Qt::DirectConnection);
    connect(runnable, &FlashRunnable::displayMessageBox, this, &FlashManager::displayMessageBox, Qt::DirectConnection);
    connect(runnable, &FlashRunnable::displayNotifierTool, this, &FlashManager::displayNotifierTool,
            Qt::DirectConnection);

    // The runner is stored in the request before the pool starts the runnable, so stopFlash can
    // reach it from the first moment it could run.
    const SharedPointer<FlashRunner> runner = runnable->getRunner();
    bool stopRequested = false;
    {
        QMutexLocker locker(&m_mutex);
        Request& request = m_requests[device.data()];
        request.device = device;
        request.runner = runner;
        stopRequested = request.stopRequested;
    }
    // Stopped while it was rebooting: it ends as cancelled as soon as it runs.
    if (stopRequested)
        runner->cancel();
    m_pool.start(runnable, 0);
}

void FlashManager::refuseWrongPlatform(const FlashDevice2Ptr& device)
{
    logMessage(Logger::ERROR, portContext(*device),
               QStringLiteral("Cannot start flash, device type does not match the platform specified in flash file"));
    refuseStart(device, QStringLiteral("Wrong device type"), Type::WrongDeviceType);
}

// Ending through onFlashFinished gives a refused start the same path as a real flash: the
// controller's verdict, the release and flashFinished. A controller that forces success turns the
// refusal into a success.
void FlashManager::refuseStart(const FlashDevice2Ptr& device, const QString& reason, FlashTypes::CommandType type)
{
    // The whole (nothing) is done: the device's row ends full in the failure's colour, with why.
    emit flashProgress(device, 1, 1);
    emit flashInfoChanged(device, reason);
    onFlashFinished(device, Status::Failure, type);
}

// Busy only logs, HeldElsewhere returns without a word, and ShutDown reports an interrupted flash.
// After the claim, each refusal (recovery state, unusable access, wrong platform, failed reboot)
// goes through refuseStart, which releases the device.
void FlashManager::rebootAndStartDeviceFlash(const FlashDevice2Ptr& device, const FlashConfigurationPtr& configuration)
{
    if (!configuration) {
        logMessage(Logger::ERROR, QStringLiteral("Cannot start flash, no flash file"));
        return;
    }
    if (!device) {
        logMessage(Logger::ERROR, QStringLiteral("Cannot start flash on invalid device"));
        return;
    }
    const Claim claimed = claim(device);
    if (claimed == Claim::Busy)
        logMessage(Logger::ERROR, portContext(*device),
                   QStringLiteral("Cannot start flash, flash already in progress"));
    if (claimed == Claim::ShutDown) {
        // The run ended while the request was on its way: it ends, and the device is let go.
        logMessage(Logger::INFO, portContext(*device), QStringLiteral("Flash not started: the run has ended"));
        onFlashFinished(device, Status::Interrupted, Type::Internal);
        return;
    }
    if (claimed != Claim::Taken)
        return;
    if (device->getState() == DeviceState::RecoveryOs) {
        const QString refusal = QStringLiteral("Cannot start flash from Recovery OS state");
        logMessage(Logger::INFO, portContext(*device), refusal);
        refuseStart(device, refusal, Type::InitialDeviceState);
        return;
    }
    // Its tool cannot reach it: no reboot, no flash command, and the operator learns what to do.
    const DeviceAccess access = device->getAccess();
    if (access != DeviceAccess::Usable) {
        const QString refusal = QStringLiteral("Cannot start flash: ")
            + unusableDeviceText(device->getSerial(), access, device->getKind());
        logMessage(Logger::ERROR, portContext(*device), refusal);
        refuseStart(device, refusal, Type::InitialDeviceState);
        return;
    }

    const DeviceState startState = configuration->getStartState();
    logMessage(Logger::INFO, portContext(*device),
               QStringLiteral("Start flashing the flash configuration with %1 start state for %2")
                   .arg(FlashTypes::getStateName(startState), device->getSerial()));
    // flashStarted is emitted before the platform check, so a wrong platform still shows a started
    // row that then ends as failed.
    emit flashStarted(device);
    if (!isFlashAllowed(device, configuration)) {
        refuseWrongPlatform(device);
        return;
    }

    const uint64_t commandCount = configuration->getCommandsCount();
    if (startState == DeviceState::DnxFirmware) {
        // A board in DnX firmware leaves it again soon: its flash is queued before the reboot runs.
        startDeviceFlash(device, configuration, true);
        rebootDevice(device, startState, false);
        emit flashProgress(device, 0, commandCount);
        emit flashInfoChanged(device, QStringLiteral("Rebooting ..."));
        return;
    }
    QString rebootRefusal;
    // For the other start states the reboot command is sent first; its failure text from reboot
    // reaches the device's row through refuseStart.
    if (!reboot(device, startState, false, rebootRefusal)) {
        logMessage(Logger::ERROR, portContext(*device), QStringLiteral("Failed to reboot the device"));
        refuseStart(device, rebootRefusal, Type::InitialDeviceState);
        return;
    }
    emit flashProgress(device, 0, commandCount);
    emit flashInfoChanged(device, QStringLiteral("Rebooting ..."));
    // Queued only after the reboot command was issued; the runnable itself waits for the device to
    // reach the start state.
    startDeviceFlash(device, configuration, true);
}

bool FlashManager::rebootDevice(const FlashDevice2Ptr& device, const DeviceState& target, bool force)
{
    QString refusal;
    return reboot(device, target, force, refusal);
}

// refusal is set first so that every false return carries a text, and it is overwritten only by
// the more precise reasons below. Returns true without rebooting when the device is already in the
// target state, unless force is set.
bool FlashManager::reboot(const FlashDevice2Ptr& device, DeviceState target, bool force, QString& refusal)
{
    refusal = QStringLiteral("Failed to reboot the device");
    if (!device || device->getPort().getConnectionType() == PortNumber::NoConnection) {
        logMessage(Logger::DEBUG, QStringLiteral("Cannot reboot invalid device"));
        return false;
    }
    const DeviceState current = device->getState();
    if (!force && current == target) {
        logMessage(Logger::DEBUG, portContext(*device),
                   QStringLiteral("Device is already in the required state, no need to reboot it"));
        return true;
    }
    const DevicePlatform platform = device->getPlatform();
    if (!RebootPlan::isAutomaticRebootSupported(platform)) {
        refusal = QStringLiteral("Automatic reboot is not supported on this device, please reboot the device manually");
        logMessage(Logger::ERROR, portContext(*device), refusal);
        return false;
    }
    const RebootPlan plan(device->getSerial(), current, target, platform);
    // The plan picks adb or fastboot from the current and target states; None carries its own
    // reason, which becomes the refusal.
    if (plan.tool() == RebootPlan::Tool::None) {
        refusal = plan.refusal();
        logMessage(Logger::INFO, portContext(*device), refusal);
        return false;
    }
    logMessage(Logger::INFO, portContext(*device), plan.progressText());
    // The outcome is not waited for here: the flash waits for the device to reach the state.
    QString output;
    if (plan.tool() == RebootPlan::Tool::Adb)
        FlashUtils::executeAdbCmd(device.data(), plan.arguments(), FMConst::REBOOT_TIME_OUT, false, nullptr, output);
    else
        FlashUtils::executeFastbootCmd(device.data(), plan.arguments(), FMConst::REBOOT_TIME_OUT, false, nullptr,
                                       output);
    return true;
}

// Always returns true, also for a device without a request. The runner is cancelled outside the
// lock, since cancelling may call back into the manager.
bool FlashManager::stopFlash(const FlashDevice2Ptr& device)
{
    if (!device)
        return true;
    SharedPointer<FlashRunner> runner;
    {
        QMutexLocker locker(&m_mutex);
        const auto found = m_requests.find(device.data());
        if (found == m_requests.end())
            return true;
        // A flash that is still rebooting has no runner yet: it is cancelled when it is queued.
        found->second.stopRequested = true;
        runner = found->second.runner;
    }
    if (runner)
        runner->cancel();
    return true;
}

// Virtual devices are unregistered before the flashes are cancelled.
bool FlashManager::stopFlash()
{
    if (m_deviceManager)
        m_deviceManager->unregisterVirtualDevices();
    cancelAll();
    return true;
}

// Once m_shutDown is set, claim answers ShutDown, so no new flash starts while the running ones
// are stopped.
void FlashManager::shutDown(const FlashStopCause& cause)
{
    {
        QMutexLocker locker(&m_mutex);
        // The first cause is the run's: a later request to end it (an interrupt after the
        // time-out) changes nothing of what its flashes record. Set before the first stop, so
        // every flash it stops ends after it.
        if (!m_shutDown)
            m_flashLogger->setStopCause(cause);
        m_shutDown = true;
    }
    stopFlash();
}

void FlashManager::waitForFlashes()
{
    m_pool.waitForDone();
}

// Each open request is reported as Interrupted of type Internal straight through flashFinished,
// without the controller or release; the requests stay in m_requests, and from now on
// onFlashFinished drops every late report and hasOpenFlashes answers false.
void FlashManager::abandonFlashes()
{
    std::vector<FlashDevice2Ptr> left;
    {
        QMutexLocker locker(&m_mutex);
        m_abandoned = true;
        m_requestEnded.wakeAll();
        for (const auto& entry : m_requests)
            left.push_back(entry.second.device);
    }
    for (const FlashDevice2Ptr& device : left) {
        logMessage(Logger::WARNING, portContext(*device),
                   QStringLiteral("Flash still running after its stop: recorded as interrupted and left behind"));
        emit flashFinished(device, Status::Interrupted, Type::Internal);
    }
}

bool FlashManager::hasAbandonedFlashes() const
{
    QMutexLocker locker(&m_mutex);
    return m_abandoned;
}

bool FlashManager::hasOpenFlashes() const
{
    QMutexLocker locker(&m_mutex);
    return !m_abandoned && !m_requests.empty();
}

// One deadline covers both waits. For example, with 3000 ms and requests that all end after 1000
// ms, about 2000 ms are left for the pool. A negative timeout makes the deadline never expire, and
// remainingTime then gives -1, which waits on the pool without limit.
bool FlashManager::waitForOpenFlashes(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    {
        QMutexLocker locker(&m_mutex);
        while (!m_abandoned && !m_requests.empty()) {
            // A wake may come for another device's release, so the loop checks the map again; a
            // time-out with requests left returns false.
            if (!m_requestEnded.wait(&m_mutex, deadline) && !m_requests.empty())
                return false;
        }
        if (m_abandoned)
            return true;
    }
    // A flash's thread reports its end after its request has ended: once the pool is idle, every
    // report has been sent.
    return m_pool.waitForDone(int(deadline.remainingTime()));
}

// stopRequested also marks requests that have no runner yet (still rebooting), so queueFlash
// cancels them as soon as they are queued.
void FlashManager::cancelAll()
{
    std::vector<SharedPointer<FlashRunner>> runners;
    {
        QMutexLocker locker(&m_mutex);
        for (auto& entry : m_requests) {
            entry.second.stopRequested = true;
            if (entry.second.runner)
                runners.push_back(entry.second.runner);
        }
    }
    for (const SharedPointer<FlashRunner>& runner : runners)
        runner->cancel();
}

// Runs in the reporting thread: a pool thread for a flash, the caller's thread for a refused
// start. The release comes before flashFinished, so its receivers find the device idle and free to
// be claimed again.
void FlashManager::onFlashFinished(FlashDevice2Ptr device, FlashTypes::FlashStatus status, FlashTypes::CommandType type)
{
    // Every flash still open was reported when they were abandoned.
    if (hasAbandonedFlashes())
        return;
    if (device->getPort().isVirtualPort() && m_deviceManager)
        m_deviceManager->unregisterVirtualDevice(device);
    applyController(device, status, type);
    release(device);
    emit flashFinished(device, status, type);
}

// status and type are changed in place. For example, Failure with ResultForceSuccess becomes
// Success of type Controller, and a Success stays as it is with only a DEBUG line.
void FlashManager::applyController(const FlashDevice2Ptr& device, FlashTypes::FlashStatus& status,
                                   FlashTypes::CommandType& type)
{
    FlashController* controller = m_controller;
    if (!controller)
        return;
    switch (controller->checkResult(device, status, type)) {
    case FlashController::ResultForceFailure:
        status = Status::Failure;
        type = Type::Controller;
        logMessage(Logger::ERROR, portContext(*device), QStringLiteral("Flash failed by flash controllers"));
        break;
    case FlashController::ResultKeep:
        logMessage(Logger::DEBUG, portContext(*device),
                   QStringLiteral("Flash controllers result ignored, keeping device flash result"));
        break;
    case FlashController::ResultForceSuccess:
        if (status != Status::Success) {
            status = Status::Success;
            type = Type::Controller;
            logMessage(Logger::INFO, portContext(*device), QStringLiteral("Flash controllers force flash success"));
        } else {
            logMessage(Logger::DEBUG, portContext(*device),
                       QStringLiteral("Flash controllers force flash success (flash already succeed)"));
        }
        break;
    default:
        break;
    }
}

// One tray notification per finished flash, chosen from its status alone.
void FlashManager::prepareSystemTrayNofication(FlashDevice2Ptr, FlashTypes::FlashStatus status, FlashTypes::CommandType)
{
    const QString title = QCoreApplication::applicationName();
    switch (status) {
    case Status::Success:
        emit postSystemTrayNotification(Logger::INFO, title, QStringLiteral("Flash Success"));
        break;
    case Status::Failure:
        emit postSystemTrayNotification(Logger::ERROR, title, QStringLiteral("Flash failed"));
        break;
    case Status::Interrupted:
        emit postSystemTrayNotification(Logger::WARNING, title, QStringLiteral("Flash cancelled"));
        break;
    }
}

// Starts an on-demand flash only when all hold: on-demand mode, an idle device, a supported start
// state, a usable device and a device already in that state; it never reboots a device by itself.
void FlashManager::onNewDevice(const DevicePtr& device)
{
    const FlashDevice2Ptr flashDevice = device.dynamicCast<FlashDevice2>();
    if (!flashDevice) {
        logMessage(Logger::ERROR, QStringLiteral("Invalid device"));
        return;
    }
    if (flashDevice->getPort().getConnectionType() == PortNumber::NoConnection) {
        logMessage(Logger::ERROR, QStringLiteral("Invalid device connection port"));
        return;
    }
    if (flashDevice->getFlashState() != FlashDevice2::FlashState::Idle || m_mode != FM_MODE_ON_DEMAND)
        return;
    const FlashConfigurationPtr configuration = getOnDemandFlashFile();
    if (!configuration) {
        logMessage(Logger::INFO, portContext(*flashDevice),
                   QStringLiteral("Cannot start on-demand flash, invalid flash file"));
        return;
    }
    const DeviceState startState = configuration->getStartState();
    if (!isOnDemandStartState(startState)) {
        logMessage(Logger::INFO, portContext(*flashDevice),
                   QStringLiteral("Cannot start on-demand flash, flash file start state not supported"));
        return;
    }
    // Its tool cannot use it (the device manager has said why, with the remedy): it is detected
    // again once it can be used.
    if (flashDevice->getAccess() != DeviceAccess::Usable) {
        logMessage(Logger::DEBUG, portContext(*flashDevice),
                   QStringLiteral("Cannot start on-demand flash, the device cannot be used yet"));
        return;
    }
    // claim is made without force, so a device detected twice starts only one flash.
    if (flashDevice->getState() == startState) {
        startDeviceFlash(flashDevice, configuration, false);
        return;
    }
    logMessage(Logger::INFO, portContext(*flashDevice),
               QStringLiteral("Cannot start on-demand flash, device must be first in '%1' state")
                   .arg(FlashTypes::getStateName(startState)));
}

// A configuration without a flash file context, or with an empty platform list, allows every
// device.
bool FlashManager::isFlashAllowed(const FlashDevice2Ptr& device, const FlashConfigurationPtr& configuration) const
{
    const QSharedPointer<FlashFileContext> flashFile = configuration->getFlashFileContext();
    if (!flashFile)
        return true;
    const std::list<DevicePlatform>& platforms = flashFile->getPlatforms();
    // A virtual device that stands for no board yet has no platform: it binds only to a board of
    // the listed platforms (FlashDevice2::acceptsBinding).
    if (device->getPort().isVirtualPort() && device->getPlatform() == DevicePlatform::Unknown)
        return true;
    return platforms.empty() || std::find(platforms.begin(), platforms.end(), device->getPlatform()) != platforms.end();
}

// True when any flash device the device manager knows of is flashing; false without a device
// manager.
bool FlashManager::isDeviceFlashing() const
{
    if (!m_deviceManager)
        return false;
    std::map<PortNumber, FlashDevice2Ptr> devices;
    m_deviceManager->getDevicesByType<FlashDevice2>(devices);
    return std::any_of(devices.begin(), devices.end(), [](const auto& entry) { return entry.second->isFlashing(); });
}

int FlashManager::getNbDeviceConnected(DeviceState state) const
{
    if (!m_deviceManager)
        return 0;
    std::map<PortNumber, FlashDevice2Ptr> devices;
    m_deviceManager->getDevicesByType<FlashDevice2>(devices);
    return int(std::count_if(devices.begin(), devices.end(),
                             [state](const auto& entry) { return entry.second->getState() == state; }));
}

// fastboot is checked first and adb only if it answered; the shared success flag is overwritten by
// the adb call, so the result is adb's.
bool FlashManager::checkAndroidSDK()
{
    QString output;
    bool success = false;
    FlashUtils::executeFastbootCmd(QStringList{QStringLiteral("help")}, kToolCheckTimeoutMs, false, &success, output);
    if (!success)
        return false;
    FlashUtils::executeAdbCmd(QStringList{QStringLiteral("help")}, kToolCheckTimeoutMs, false, &success, output);
    return success;
}
