/*
 * Builds the operator's text for a device the tool sees but cannot use. unusableDeviceWord gives
 * the state's word, and unusableDeviceText joins that word with the serial, the tool's name and a
 * remedy.
 */
#include "platform/device/UnusableDeviceText.h"

QString unusableDeviceWord(DeviceAccess access)
{
    switch (access) {
    case DeviceAccess::Usable:
        break;
    case DeviceAccess::Unauthorized:
        return QStringLiteral("unauthorized");
    case DeviceAccess::NoPermissions:
        return QStringLiteral("no permissions");
    case DeviceAccess::Offline:
        return QStringLiteral("offline");
    }
    // Reached for Usable, and for any value outside the listed enumerators, since no case returns
    // for them.
    return QString();
}

QString unusableDeviceText(const QString& serial, DeviceAccess access, DeviceKind kind)
{
    QString remedy;
    switch (access) {
    case DeviceAccess::Usable:
        return QString();
    case DeviceAccess::Unauthorized:
        remedy = QStringLiteral("confirm the USB debugging prompt on the phone");
        break;
    case DeviceAccess::NoPermissions:
        // The kernel applies new rules to a device only when it is plugged in again.
        remedy = QStringLiteral("check the udev rules / plugdev group, then plug the device in again");
        break;
    case DeviceAccess::Offline:
        remedy = QStringLiteral("reconnect the device, or restart adb (adb kill-server)");
        break;
    }
    // Every kind other than Fastboot is named adb. For example, serial S1, Offline and a fastboot
    // kind give "Device S1 cannot be used (fastboot: offline): reconnect the device, or restart
    // adb (adb kill-server)".
    const QString tool = kind == DeviceKind::Fastboot ? QStringLiteral("fastboot") : QStringLiteral("adb");
    return QStringLiteral("Device %1 cannot be used (%2: %3): %4")
        .arg(serial, tool, unusableDeviceWord(access), remedy);
}
