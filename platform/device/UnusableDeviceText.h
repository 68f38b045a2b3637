#pragma once

// What an operator reads about a device that its tool sees but cannot use (DeviceAccess): the
// tool's word for it and what to do. The device manager's warning, the flash manager's refusal and
// the device's row in the window all say it, so they read alike.

#include "platform/device/DeviceTypes.h"

#include <QString>

// The tool's word for the device: "unauthorized", "no permissions" or "offline"; empty for a
// usable device.
QString unusableDeviceWord(DeviceAccess access);

// "Device S1 cannot be used (adb: unauthorized): confirm the USB debugging prompt on the phone";
// empty for a usable device. `serial` goes in as given: escape it first where the log needs it.
QString unusableDeviceText(const QString& serial, DeviceAccess access, DeviceKind kind);
