#include "core/FlashUtils.h"

#include "core/DeviceAddress.h"
#include "core/DeviceClaim.h"
#include "core/FMConst.h"
#include "core/Utils.h"
#include "platform/device/Device.h"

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
    return state == DeviceState::ProvisioningOs || state == DeviceState::Tos;
}

} // namespace

int FlashUtils::executeFastbootCmd(const QStringList& arguments, int timeoutMs, bool verbose,
                                   bool* success, QString& output, ChildProcess* process)
{
    return Utils::executeCmd(FMConst::getTool(FMConst::FASTBOOT_TOOL_ID),
                             DeviceAddress::fastbootVendorOption() + arguments, timeoutMs, verbose,
                             success, output, process);
}

int FlashUtils::executeFastbootCmd(const Device* device, const QStringList& arguments,
                                   int timeoutMs, bool verbose, bool* success, QString& output,
                                   ChildProcess* process)
{
    if (!device)
        return executeFastbootCmd(arguments, timeoutMs, verbose, success, output, process);
    if (!fastbootAllowed(device->getState()))
        return -1;
    const QStringList selector = addressOf(*device).fastbootSelector();
    if (!mayCommand(*device, selector))
        return -1;
    return executeFastbootCmd(selector + arguments, timeoutMs, verbose, success, output, process);
}

int FlashUtils::executeFastbootCmd(const Device* device, const QStringList& arguments,
                                   int timeoutMs, QString& output)
{
    return executeFastbootCmd(device, arguments, timeoutMs, false, nullptr, output, nullptr);
}

bool FlashUtils::isAdbState(DeviceState state)
{
    return state == DeviceState::MainOs || state == DeviceState::Cos;
}

int FlashUtils::executeAdbCmd(const QStringList& arguments, int timeoutMs, bool verbose,
                              bool* success, QString& output, ChildProcess* process)
{
    return Utils::executeCmd(FMConst::AdbCmd(), arguments, timeoutMs, verbose, success, output,
                             process);
}

int FlashUtils::executeAdbCmd(const Device* device, const QStringList& arguments, int timeoutMs,
                              bool verbose, bool* success, QString& output, ChildProcess* process)
{
    if (!device)
        return executeAdbCmd(arguments, timeoutMs, verbose, success, output, process);
    if (!isAdbState(device->getState()))
        return -1;
    const QStringList selector = addressOf(*device).adbSelector();
    if (!mayCommand(*device, selector))
        return -1;
    return executeAdbCmd(selector + arguments, timeoutMs, verbose, success, output, process);
}

int FlashUtils::executeAdbCmd(const Device* device, const QStringList& arguments, int timeoutMs,
                              QString& output)
{
    return executeAdbCmd(device, arguments, timeoutMs, false, nullptr, output, nullptr);
}
