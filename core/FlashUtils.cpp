/*
 * Builds adb and fastboot command lines and runs them through Utils::executeCmd. The device forms
 * check the device's state and build its selector from its serial and connection type. They return
 * -1 without running anything when the selector is empty or another instance has claimed the
 * device; a null device falls through to the plain form. The short forms wrap the device forms and
 * pass the stopper of a ProbeTarget, so that stopping the probe kills the running program.
 */
#include "core/FlashUtils.h"

#include "core/ChildProcess.h"
#include "core/DeviceAddress.h"
#include "core/DeviceClaim.h"
#include "core/FMConst.h"
#include "core/ProgramRun.h"
#include "core/Utils.h"
#include "platform/device/ProbeStop.h"
#include "platform/device/ProbeTarget.h"

namespace {

DeviceAddress addressOf(const Device& device)
{
    return DeviceAddress(device.getSerial(), device.getPort().getConnectionType());
}

// A command for a device names it, and goes only to a device that no other instance works on:
// `selector` empty, or the device taken elsewhere, runs nothing.
bool mayCommand(const Device& device, const QStringList& selector)
{
    return !selector.isEmpty() && !DeviceClaim::isTakenElsewhere(device.getPort(), {device.getSerial()});
}

bool fastbootAllowed(DeviceState state)
{
    // These are the only two states that take fastboot; in any other state the device form returns
    // -1 before it builds a selector.
    return state == DeviceState::ProvisioningOs || state == DeviceState::Tos;
}

// A probe's stop (ProbeStop) as the stopper of the program the probe runs.
class ProbeStopper : public ProgramStopper
{
public:
    explicit ProbeStopper(ProbeStop& stop)
        : m_stop(stop)
    { }
    bool programStarted(qint64 pid) override
    {
        // The stop gets a callback that kills the program's whole process group rather than its
        // pid alone; attach's result is passed back unchanged.
        return m_stop.attach([pid] { ChildProcess::killProcessGroup(pid); });
    }
    // Detaching once the program ends keeps a later stop from killing a process group the finished
    // program no longer owns.
    void programEnded(qint64) override { m_stop.detach(); }
    bool isStopped() const override { return m_stop.isStopped(); }

private:
    ProbeStop& m_stop;
};

// Calls `run` with the stopper of the probe that `device` stands for, null for any other device.
template <class Run>
int runProbe(const Device* device, Run run)
{
    // A null device and any device that is not a ProbeTarget both yield null here, so `run` gets a
    // null stopper.
    const auto* target = dynamic_cast<const ProbeTarget*>(device);
    if (!target)
        return run(nullptr);
    // The stopper lives on this frame only for the duration of `run`, so `run` must not keep the
    // pointer.
    ProbeStopper stopper(target->getProbeStop());
    return run(&stopper);
}

} // namespace

int FlashUtils::executeFastbootCmd(const QStringList& arguments, int timeoutMs, bool verbose, bool* success,
                                   QString& output, ChildProcess* process, ProgramStopper* stopper)
{
    // The vendor option always comes first, so the device form runs: vendor option, then selector,
    // then the caller's arguments.
    return Utils::executeCmd(FMConst::getTool(FMConst::FASTBOOT_TOOL_ID),
                             DeviceAddress::fastbootVendorOption() + arguments, timeoutMs, verbose, success, output,
                             process, stopper);
}

int FlashUtils::executeFastbootCmd(const Device* device, const QStringList& arguments, int timeoutMs, bool verbose,
                                   bool* success, QString& output, ChildProcess* process, ProgramStopper* stopper)
{
    if (!device)
        return executeFastbootCmd(arguments, timeoutMs, verbose, success, output, process, stopper);
    if (!fastbootAllowed(device->getState()))
        return -1;
    // The selector and arguments are joined in order: a selector {"-s", serial} with the arguments
    // {"getvar", "all"} gives fastboot -s serial getvar all.
    const QStringList selector = addressOf(*device).fastbootSelector();
    if (!mayCommand(*device, selector))
        return -1;
    return executeFastbootCmd(selector + arguments, timeoutMs, verbose, success, output, process, stopper);
}

int FlashUtils::executeFastbootCmd(const Device* device, const QStringList& arguments, int timeoutMs, QString& output)
{
    return runProbe(device, [&](ProgramStopper* stopper) {
        // Probe calls run quietly, with no success flag and no caller process, and pass only the
        // probe's stopper.
        return executeFastbootCmd(device, arguments, timeoutMs, false, nullptr, output, nullptr, stopper);
    });
}

bool FlashUtils::isAdbState(DeviceState state)
{
    return state == DeviceState::MainOs || state == DeviceState::Cos;
}

int FlashUtils::executeAdbCmd(const QStringList& arguments, int timeoutMs, bool verbose, bool* success, QString& output,
                              ChildProcess* process, ProgramStopper* stopper)
{
    return Utils::executeCmd(FMConst::AdbCmd(), arguments, timeoutMs, verbose, success, output, process, stopper);
}

int FlashUtils::executeAdbCmd(const Device* device, const QStringList& arguments, int timeoutMs, bool verbose,
                              bool* success, QString& output, ChildProcess* process, ProgramStopper* stopper)
{
    if (!device)
        return executeAdbCmd(arguments, timeoutMs, verbose, success, output, process, stopper);
    if (!isAdbState(device->getState()))
        return -1;
    // The selector is built only after the state check, so a device in a non-adb state never gets
    // an address lookup.
    const QStringList selector = addressOf(*device).adbSelector();
    if (!mayCommand(*device, selector))
        return -1;
    return executeAdbCmd(selector + arguments, timeoutMs, verbose, success, output, process, stopper);
}

int FlashUtils::executeAdbCmd(const Device* device, const QStringList& arguments, int timeoutMs, QString& output)
{
    return runProbe(device, [&](ProgramStopper* stopper) {
        // This takes the same path as the fastboot probe form: quiet, no success flag, and the
        // probe's stopper when there is one.
        return executeAdbCmd(device, arguments, timeoutMs, false, nullptr, output, nullptr, stopper);
    });
}
