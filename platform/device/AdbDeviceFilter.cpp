/*
 * Recognises adb devices from adb's device list: USB devices through usbDeviceState, and network
 * serials ("host:port") through addOtherDevices. stateOf turns adb's status into a state and
 * access, and asks a running device for its boot mode through the inherited mode question. When
 * the list fails, each device takes what was kept for it instead.
 */
#include "platform/device/AdbDeviceFilter.h"

#include <QRegularExpression>

namespace {

const uint8_t kAdbProtocol = 0x01;

bool isNetworkAddress(const QString& serial)
{
    static const QRegularExpression address(QStringLiteral("^(\\[[^\\]]+\\]|[^:]+):\\d+$"));
    return address.match(serial).hasMatch();
}

// The answer of "getprop ro.bootmode"; false when it is none.
bool readBootMode(const QString& output, DeviceState& state)
{
    // Only ro.bootmode tells a charging device (COS) from a running one (Main OS).
    const QString mode = output.trimmed();
    if (mode.isEmpty())
        return false;
    // Any non-empty mode other than "charger" counts as Main OS.
    state = mode == QLatin1String("charger") ? DeviceState::Cos : DeviceState::MainOs;
    return true;
}

} // namespace

AdbDeviceFilter::AdbDeviceFilter(Probe probe, SerialConverter converter)
    : ToolDeviceFilter(probe, converter, kAdbProtocol, DeviceKind::Adb)
{ }

std::optional<DeviceState> AdbDeviceFilter::usbDeviceState(const UsbDeviceInfo& usb, DummyDevice& device)
{
    // No usable list: access and state come from what was kept for the device, not from any status
    // adb gave.
    if (!listDevices()) {
        device.setAccess(keptAccess(device));
        return keptState(device, {DeviceState::MainOs, DeviceState::Cos, DeviceState::RecoveryOs},
                         DeviceState::Unknown);
    }
    return stateOf(listedStatus(device), device, &usb);
}

bool AdbDeviceFilter::needsList(const QList<UsbDeviceInfo>&) const
{
    return true;
}

bool AdbDeviceFilter::isDeviceList(const QString& output) const
{
    return output.contains(QLatin1String("List of devices attached"));
}

void AdbDeviceFilter::addOtherDevices(QList<DummyDevice>& devices)
{
    if (!listDevices()) {
        // adb did not answer: the network devices it listed last are still there as they were.
        for (const auto& entry : context().known) {
            const DummyDevice& last = entry.second;
            if (last.getPort().getConnectionType() == PortNumber::NetworkConnection && last.getKind() == DeviceKind::Adb
                && !context().blocked(entry.first))
                devices.append(last);
        }
        return;
    }
    const QMap<QString, QString>& listed = listedDevices();
    for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
        // USB serials in the list are handled through usbDeviceState; only network addresses are
        // added here.
        if (!isNetworkAddress(it.key()))
            continue;
        const PortNumber port = PortNumber::networkPort(it.key());
        if (context().blocked(port))
            continue;
        DummyDevice device;
        device.setPort(port);
        device.setSerial(it.key());
        device.setKind(DeviceKind::Adb);
        device.setPlatform(DevicePlatform::GenericAndroid);
        device.setConnected(true);
        // A null USB record makes the boot-mode question run on every scan for a network device.
        const std::optional<DeviceState> state = stateOf(it.value(), device, nullptr);
        // Empty while the boot-mode probe runs: the device's previous entry is kept rather than
        // reported in a guessed state.
        if (!state) {
            context().keepAsItWas(port, devices);
            continue;
        }
        device.setState(*state);
        devices.append(device);
    }
}

std::optional<DeviceState> AdbDeviceFilter::stateOf(const QString& status, DummyDevice& device,
                                                    const UsbDeviceInfo* usb)
{
    device.setAccess(accessOf(status));
    // Both statuses count as Recovery OS; any other status than "device" (offline, unauthorized,
    // no permissions) gives Unknown, with the access set just above.
    if (status == QLatin1String("recovery") || status == QLatin1String("sideload"))
        return DeviceState::RecoveryOs;
    if (status != QLatin1String("device"))
        return DeviceState::Unknown;
    // "device" asks the boot mode; until it answers, a kept Main OS or COS state is used,
    // otherwise Main OS.
    return modeOf(device, usb, keptState(device, {DeviceState::MainOs, DeviceState::Cos}, DeviceState::MainOs));
}

ToolDeviceFilter::ModeQuestion AdbDeviceFilter::modeQuestion() const
{
    // The adb arguments, the state assumed when the device gives no answer, and readBootMode as
    // the parser of the output.
    return {{QStringLiteral("shell"), QStringLiteral("getprop"), QStringLiteral("ro.bootmode")},
            DeviceState::MainOs,
            &readBootMode};
}
