#pragma once

// Recognises fastboot devices (USB interface ff/42/03). The fastboot id of the SoC's DnX OS
// (8087:0a65) means DnX OS; any other device that fastboot lists is asked for its boot mode
// ("test": TOS, "dnx": DnX OS, anything else, or no such variable: Provisioning OS). A device
// fastboot does not list is reported in state Unknown. Without an answer (the list or the probe
// failed, timed out or said nothing, or the device is being flashed) the device keeps its last
// fastboot state, and a device new to fastboot counts as Provisioning OS. fastboot prints nothing
// at all when it sees no device: an empty list tells nothing about the devices on USB either.
// The list is a long one ("fastboot devices -l"): it names each device's USB port, also for a device
// fastboot may not open, which it lists as "no permissions (...)" in place of the serial; such a
// device is reported in state Unknown with that access.

#include "platform/device/ToolDeviceFilter.h"

class FastbootDeviceFilter : public ToolDeviceFilter
{
public:
    FastbootDeviceFilter(Probe probe, SerialConverter converter = nullptr);

protected:
    std::optional<DeviceState> usbDeviceState(const UsbDeviceInfo& usb, DummyDevice& device) override;
    // "getvar boot-mode".
    ModeQuestion modeQuestion() const override;
    QStringList listArguments() const override;
};
