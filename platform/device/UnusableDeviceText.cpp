#include "platform/device/UnusableDeviceText.h"

QString unusableDeviceText(const QString& serial, DeviceAccess access, DeviceKind kind)
{
    QString problem;
    QString remedy;
    switch (access) {
    case DeviceAccess::Usable:
        return QString();
    case DeviceAccess::Unauthorized:
        problem = QStringLiteral("unauthorized");
        remedy = QStringLiteral("confirm the USB debugging prompt on the phone");
        break;
    case DeviceAccess::NoPermissions:
        problem = QStringLiteral("no permissions");
        // The kernel applies new rules to a device only when it is plugged in again.
        remedy = QStringLiteral("check the udev rules / plugdev group, then plug the device in again");
        break;
    case DeviceAccess::Offline:
        problem = QStringLiteral("offline");
        remedy = QStringLiteral("reconnect the device, or restart adb (adb kill-server)");
        break;
    }
    const QString tool = kind == DeviceKind::Fastboot ? QStringLiteral("fastboot") : QStringLiteral("adb");
    return QStringLiteral("Device %1 cannot be used (%2: %3): %4").arg(serial, tool, problem, remedy);
}
