/*
 * Reports the state of a USB device with fastboot's interface. The DnX OS id pair gives DnX OS
 * once the device is usable. Otherwise the long device list ("devices -l") sets the device's
 * access, and a usable listed device is asked "getvar boot-mode" through the base class's probe;
 * readBootMode turns that output into a state. When the list gives no answer, the access and state
 * last stored for the port are kept.
 */
#include "platform/device/FastbootDeviceFilter.h"

namespace {

const uint8_t kFastbootProtocol = 0x03;
const uint16_t kDnxProductId = 0x0a65;

// The answer of "getvar boot-mode"; false when it is none.
bool readBootMode(const QString& output, DeviceState& state)
{
    // fastboot exits 0 on "getvar:boot-mode FAILED" too: judge the answer line, not the exit code.
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("getvar:boot-mode")) && trimmed.contains(QLatin1String("FAILED"))) {
            state = DeviceState::ProvisioningOs; // the device has no such variable
            return true;
        }
        if (!trimmed.startsWith(QLatin1String("boot-mode:")))
            continue;
        // mid(10) drops "boot-mode:", so "boot-mode: dnx" leaves "dnx", which gives DnxOs.
        const QString mode = trimmed.mid(10).trimmed();
        // An empty value ends the search at once, and no state is set.
        if (mode.isEmpty())
            return false;
        if (mode == QLatin1String("test"))
            state = DeviceState::Tos;
        else if (mode == QLatin1String("dnx"))
            state = DeviceState::DnxOs;
        else
            state = DeviceState::ProvisioningOs;
        return true;
    }
    return false;
}

} // namespace

FastbootDeviceFilter::FastbootDeviceFilter(Probe probe, SerialConverter converter)
    : ToolDeviceFilter(probe, converter, kFastbootProtocol, DeviceKind::Fastboot)
{ }

std::optional<DeviceState> FastbootDeviceFilter::usbDeviceState(const UsbDeviceInfo& usb, DummyDevice& device)
{
    const std::initializer_list<DeviceState> fastbootStates{DeviceState::ProvisioningOs, DeviceState::Tos,
                                                            DeviceState::DnxOs};
    const bool inDnxOs = usb.vendorId == InHouseVendorId && usb.productId == kDnxProductId;
    if (!listDevices()) {
        // Without a list, the access stored for the port stands; a port new to fastboot counts as
        // Usable.
        device.setAccess(keptAccess(device));
        if (device.getAccess() != DeviceAccess::Usable)
            return DeviceState::Unknown;
        // Here a port with no fitting stored state is Unknown, not Provisioning OS as below.
        return inDnxOs ? DeviceState::DnxOs : keptState(device, fastbootStates, DeviceState::Unknown);
    }
    const QString status = listedStatus(device);
    device.setAccess(accessOf(status));
    if (device.getAccess() != DeviceAccess::Usable)
        return DeviceState::Unknown;
    if (inDnxOs)
        return DeviceState::DnxOs;
    // accessOf("") is Usable, so a device the list does not name reaches this check.
    if (status.isEmpty())
        return DeviceState::Unknown;
    // An empty result makes filter() report the device Pending while its boot-mode probe runs.
    return modeOf(device, &usb, keptState(device, fastbootStates, DeviceState::ProvisioningOs));
}

ToolDeviceFilter::ModeQuestion FastbootDeviceFilter::modeQuestion() const
{
    return {{QStringLiteral("getvar"), QStringLiteral("boot-mode")}, DeviceState::ProvisioningOs, &readBootMode};
}

QStringList FastbootDeviceFilter::listArguments() const
{
    return {QStringLiteral("devices"), QStringLiteral("-l")};
}
