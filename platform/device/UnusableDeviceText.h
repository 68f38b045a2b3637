#pragma once

// What an operator reads about a device that its tool sees but cannot use (DeviceAccess): the
// tool's word for it and what to do. The device manager's warning and the flash manager's refusal
// both say it, so the two read alike.

#include "platform/device/DeviceTypes.h"

#include <QString>

// "Device S1 cannot be used (adb: unauthorized): confirm the USB debugging prompt on the phone";
// empty for a usable device. `serial` goes in as given: escape it first where the log needs it.
QString unusableDeviceText(const QString& serial, DeviceAccess access, DeviceKind kind);
