/*
 * Runs one flash on a pool thread. run() marks the device flashing with the platforms and download
 * kinds the configuration targets, checks the start state, waits for the device there and pauses.
 * It then hands the command loop to the configuration and turns its status and last command into
 * status text and a log line. Every path after the device is marked flashing ends in finish(),
 * which sets the device idle and detaches the runner before the one flashFinished. The runner's
 * progress and info signals are re-emitted with the device attached, on the same thread.
 */
#include "engine/FlashRunnable.h"

#include "core/FMConst.h"
#include "engine/FlashRunner.h"
#include "model/FlashCommand.h"

#include <QElapsedTimer>

#include <algorithm>
#include <set>

namespace {

// Floor for the pause before the first command: a COMMAND_DELAY of 100 gives a 500 ms pause, while
// 800 stays 800.
constexpr uint64_t kMinimumFirstPauseMs = 500;

using Status = FlashTypes::FlashStatus;
using Type = FlashTypes::CommandType;

// Relies on the DeviceState enumerators from DnxFirmware to MainOs lying in one run of values; a
// state outside it makes the flash fail before any wait.
bool isStartState(DeviceState state)
{
    const int value = int(state);
    return value >= int(DeviceState::DnxFirmware) && value <= int(DeviceState::MainOs);
}

// The kinds of download-mode device the configuration is for, by what it runs: the DFU downloader
// for DFU boards, the firmware downloader (and anything that runs neither) for a SoC.
std::set<DeviceKind> downloadKindsOf(const FlashConfiguration& configuration)
{
    std::set<DeviceKind> kinds;
    for (const QSharedPointer<FlashCommand>& command : configuration.getCommands()) {
        if (!command)
            continue;
        if (command->getType() == Type::Dfu)
            kinds.insert(DeviceKind::Dfu);
        else if (command->getType() == Type::Ifwi)
            kinds.insert(DeviceKind::Soc);
    }
    // A configuration with neither a Dfu nor an Ifwi command still targets SoC devices, so the set
    // returned is never empty.
    if (kinds.empty())
        kinds.insert(DeviceKind::Soc);
    return kinds;
}

} // namespace

FlashRunnable::FlashRunnable(const FlashDevice2Ptr& device, const FlashConfigurationPtr& configuration)
    : QObject(nullptr)
    , LoggedObject(QStringLiteral("Flash Runnable"))
    , m_configuration(configuration)
    , m_device(device)
    , m_runner(new FlashRunner(this, device, configuration))
{
    // The runner's lines go where the runnable's go (the flash manager binds the runnable).
    bindLogHandlers(*m_runner);
    // While attached, FlashRunner::stop can check that the device's flash file is its own runner
    // before setting the device back to pending; finish() detaches it again.
    m_device->setFlashFile(m_runner);
    // Direct connections re-emit each runner signal at once on the emitting pool thread; a queued
    // connection would deliver them on the thread that owns this object instead.
    connect(m_runner.data(), &FlashRunner::progressionChanged, this, &FlashRunnable::onProgressionChanged,
            Qt::DirectConnection);
    connect(m_runner.data(), &FlashRunner::progressionInfoChanged, this, &FlashRunnable::onProgressionInfoChanged,
            Qt::DirectConnection);
    connect(m_runner.data(), &FlashRunner::displayMessageBox, this, &FlashRunnable::displayMessageBox,
            Qt::DirectConnection);
    connect(m_runner.data(), &FlashRunner::displayNotifierTool, this, &FlashRunnable::displayNotifierTool,
            Qt::DirectConnection);
}

FlashRunnable::~FlashRunnable()
{
    // Drops this reference to the runner before the device and configuration it also refers to.
    m_runner.reset();
    m_device.reset();
    m_configuration.reset();
}

const FlashConfigurationPtr& FlashRunnable::getConfiguration() const
{
    return m_configuration;
}

const SharedPointer<FlashRunner>& FlashRunnable::getRunner() const
{
    return m_runner;
}

void FlashRunnable::run()
{
    // Nothing is reported here: no flashStarted, no flashFinished, and the device's flash state
    // stays as it was.
    if (!m_configuration || !m_device)
        return;

    const DeviceState startState = m_configuration->getStartState();
    m_runner->logMessage(Logger::INFO, QStringLiteral("Starting flash ..."));
    // Flashing from here on; a virtual device learns which device it is to stand for.
    const QSharedPointer<FlashFileContext> flashFile = m_configuration->getFlashFileContext();
    m_device->beginFlash(startState, flashFile ? flashFile->getPlatforms() : std::list<DevicePlatform>(),
                         downloadKindsOf(*m_configuration));
    emit flashStarted(m_device);
    // Zero of zero first, so the progress display resets before anything runs.
    emit progressionChanged(m_device, 0, 0);

    // Checked after flashStarted, so a bad start state is reported like any other flash: progress
    // goes to 0 of 1 and the flash ends failed with type InitialDeviceState.
    if (!isStartState(startState)) {
        emit progressionChanged(m_device, 0, 1);
        endEarly(QStringLiteral("Invalid start state"), Status::Failure, Type::InitialDeviceState);
        return;
    }
    // On false, waitForStartState has already gone through endEarly and finish(), so nothing more
    // may be emitted.
    if (!waitForStartState(startState))
        return;

    // Timed from the first command only: the wait for the device and the first pause are not part
    // of the duration.
    QElapsedTimer stopwatch;
    stopwatch.start();
    QSharedPointer<FlashCommand> lastCommand;
    // lastCommand is an out parameter; when execute leaves it null, the outcome is reported with
    // type Internal.
    const Status status = m_configuration->execute(m_runner, m_device, lastCommand);
    const int64_t elapsedMs = stopwatch.elapsed();

    const QString serial = m_device->getSerial();
    // The serial prefixes the status text only when it is known, e.g. serial X gives "X: Flash
    // cancelled"; log lines carry the port prefix through logRunLine instead.
    const QString prefix = serial.isEmpty() ? QString() : serial + QStringLiteral(": ");
    const Type type = lastCommand ? lastCommand->getType() : Type::Internal;
    switch (status) {
    case Status::Interrupted:
        m_runner->setProgressionInfo(prefix + tr("Flash cancelled"));
        logRunLine(Logger::WARNING, QStringLiteral("Flash cancelled"));
        break;
    case Status::Failure: {
        const QString typeName = FlashTypes::getCommandTypeName(type);
        m_runner->setProgressionInfo(prefix + tr("Flash failed") + QStringLiteral(" (") + typeName + QLatin1Char(')'));
        logRunLine(Logger::ERROR, QStringLiteral("Flash failed (Command type: ") + typeName + QLatin1Char(')'));
        break;
    }
    case Status::Success:
        // Success forces progress to 1 of 1, so the display is full even if the last command
        // reported less.
        m_runner->setConfigurationProgression(1, 1);
        m_runner->setProgressionInfo(prefix + tr("Flash success") + QStringLiteral(" (duration: ")
                                     + durationText(elapsedMs) + QLatin1Char(')'));
        logRunLine(Logger::INFO,
                   QStringLiteral("Flash success (duration=") + durationStamp(elapsedMs) + QLatin1Char(')'));
        break;
    }

    finish(status, type);
}

bool FlashRunnable::waitForStartState(DeviceState startState)
{
    // A device in DnX firmware leaves that state on its own after a short while: its flash starts
    // at once. A virtual device waits in every state (without the pause in DnX firmware): the
    // board it is to stand for may not be attached yet.
    const bool isVirtual = m_device->getPort().isVirtualPort();
    if (startState == DeviceState::DnxFirmware && !isVirtual)
        return true;

    m_runner->logMessage(Logger::DEBUG,
                         QStringLiteral("Waiting for device in ") + FlashTypes::getStateName(startState));
    // Computed in 64 bits; a negative setting keeps its sign and so waits without limit.
    const uint64_t timeoutMs = static_cast<uint64_t>(static_cast<int64_t>(FMConst::OS_NO_ENUM) * 1000);
    // Any answer other than WaitDone or WaitCancelled is taken as a time-out;
    // FlashRunner::waitForDevice also answers that way for a missing device or one that went idle.
    switch (m_runner->waitForDevice(startState, timeoutMs)) {
    case FlashRunner::WaitDone:
        break;
    case FlashRunner::WaitCancelled:
        endEarly(QStringLiteral("Flash cancelled"), Status::Interrupted, Type::DeviceEnumeration);
        return false;
    default:
        logRunLine(Logger::ERROR, enumerationTimeoutText(startState));
        endEarly(QStringLiteral("Device on port %1 timeout to be enumerated (TIMEOUT = %2)")
                     .arg(m_device->getPort().toString(), QString::number(FMConst::OS_NO_ENUM)),
                 Status::Failure, Type::DeviceEnumeration);
        return false;
    }
    // Only a virtual device gets here in DnX firmware; it skips the pause too.
    if (startState == DeviceState::DnxFirmware)
        return true;

    // A COMMAND_DELAY of 2000 gives a 2000 ms pause; 200 is raised to 500.
    const uint64_t pauseMs = std::max(FMConst::COMMAND_DELAY.get(), kMinimumFirstPauseMs);
    m_runner->logMessage(Logger::INFO, QStringLiteral("Flash started"));
    m_runner->logMessage(Logger::INFO,
                         QStringLiteral("Sleep ") + QString::number(pauseMs)
                             + QStringLiteral(" ms before executing first flash command"));
    // The condition is private to sleep and signalled only by a stop, so a time-out is the normal
    // end and a wake-up without a stop counts as a failure.
    switch (m_runner->sleep(pauseMs)) {
    case FlashRunner::SleepElapsed:
        return true;
    case FlashRunner::SleepCancelled:
        endEarly(QStringLiteral("Flash cancelled"), Status::Interrupted, Type::DeviceEnumeration);
        return false;
    case FlashRunner::SleepWokenEarly:
        endEarly(QStringLiteral("Flash failed (small sleep)"), Status::Failure, Type::DeviceEnumeration);
        return false;
    default:
        logRunLine(Logger::ERROR, QStringLiteral("Sleep command from FlashRunner returned an unknown status"));
        endEarly(QStringLiteral("Flash failed (unknown sleep error code)"), Status::Failure, Type::DeviceEnumeration);
        return false;
    }
}

QString FlashRunnable::enumerationTimeoutText(DeviceState startState) const
{
    const QString wanted = FlashTypes::getStateName(startState);
    const QString seconds = QString::number(FMConst::OS_NO_ENUM);
    const QString serial = m_device->getSerial();
    const bool connected = m_device->isConnected();
    // A virtual device that never stood for a device.
    if (serial.isEmpty() && !connected)
        return QStringLiteral("No device reached the state '%1' within %2 s").arg(wanted, seconds);
    // Read only for a connected device; e.g. "Device X did not reach the state 'Y' within 60 s
    // (last seen disconnected)" when it went away.
    const DeviceState last = m_device->getState();
    QString seen;
    if (!connected)
        seen = QStringLiteral("disconnected");
    else if (last == DeviceState::Unknown)
        seen = QStringLiteral("in an unknown state");
    else
        seen = QStringLiteral("in '%1'").arg(FlashTypes::getStateName(last));
    return QStringLiteral("Device %1 did not reach the state '%2' within %3 s (last seen %4)")
        .arg(serial, wanted, seconds, seen);
}

// Emits the text directly rather than through the runner, so early endings carry no serial prefix,
// unlike the outcome texts in run().
void FlashRunnable::endEarly(const QString& text, FlashTypes::FlashStatus status, FlashTypes::CommandType type)
{
    emit progressionInfoChanged(m_device, text);
    finish(status, type);
}

void FlashRunnable::finish(FlashTypes::FlashStatus status, FlashTypes::CommandType type)
{
    // Idle before the end is announced: whoever handles flashFinished may start the next flash.
    m_device->setFlashState(FlashDevice2::FlashState::Idle);
    // The runner holds the device: a device still holding the runner would keep both alive for good.
    m_device->setFlashFile(SharedPointer<FlashRunner>());
    // The device travels by shared pointer, so receivers keep it even after the runnable is gone.
    emit flashFinished(m_device, status, type);
}

void FlashRunnable::logRunLine(Logger::LogLevel level, const QString& text) const
{
    // Uses the runner's current "Port ..." prefix from FlashRunner::deviceUpdated, so these lines
    // match the runner's own.
    logMessage(level, m_runner->getLogHandler()->getPrefix(), text);
}

void FlashRunnable::onProgressionChanged(uint64_t done, uint64_t total)
{
    // Adds the device to the runner's signal so one receiver can tell the flashes apart.
    emit progressionChanged(m_device, done, total);
}

void FlashRunnable::onProgressionInfoChanged(const QString& text)
{
    emit progressionInfoChanged(m_device, text);
}

// Below an hour it shows two units and cuts the rest without rounding (61999 ms gives "1 min and 1
// s"); from an hour on, three (3723456 ms gives "1 h, 2 min and 3 s"). A negative input falls into
// the ms branch.
QString FlashRunnable::durationText(int64_t elapsedMs)
{
    const int64_t milliseconds = elapsedMs % 1000;
    const int64_t seconds = elapsedMs / 1000 % 60;
    const int64_t minutes = elapsedMs / 60000 % 60;
    const int64_t hours = elapsedMs / 3600000;
    if (elapsedMs < 1000)
        return QStringLiteral("%1 ms").arg(elapsedMs);
    if (elapsedMs < 60000)
        return QStringLiteral("%1 s and %2 ms").arg(seconds).arg(milliseconds);
    if (elapsedMs < 3600000)
        return QStringLiteral("%1 min and %2 s").arg(minutes).arg(seconds);
    return QStringLiteral("%1 h, %2 min and %3 s").arg(hours).arg(minutes).arg(seconds);
}

// Each field is zero-padded to its width: 3723456 ms gives "01:02:03.456".
QString FlashRunnable::durationStamp(int64_t elapsedMs)
{
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2:%3.%4")
        .arg(elapsedMs / 3600000, 2, 10, zero)
        .arg(elapsedMs / 60000 % 60, 2, 10, zero)
        .arg(elapsedMs / 1000 % 60, 2, 10, zero)
        .arg(elapsedMs % 1000, 3, 10, zero);
}
