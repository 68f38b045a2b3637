#pragma once

// Recognises adb devices: USB devices with an adb interface (ff/42/01), and the network devices
// ("host:port") that adb lists. adb's status tells the state ("device": Main OS, or COS when
// ro.bootmode is "charger"; "recovery": Recovery OS); a device adb does not list (yet), or lists
// in another state, is reported in state Unknown, and one it lists as unauthorized, without
// permissions or offline also with that access. adb lists a phone offline while its connection
// handshake runs and while its daemon restarts: it answers no command then, so it is offline from
// the first sighting (the device manager keeps quiet about a short spell). When the list fails or
// comes without its header, every device keeps its last state and access, network devices included.

#include "platform/device/ToolDeviceFilter.h"

class AdbDeviceFilter : public ToolDeviceFilter
{
public:
    AdbDeviceFilter(Probe probe, SerialConverter converter = nullptr);

    void addOtherDevices(QList<DummyDevice>& devices) override;

protected:
    std::optional<DeviceState> usbDeviceState(const UsbDeviceInfo& usb, DummyDevice& device) override;
    // "shell getprop ro.bootmode".
    ModeQuestion modeQuestion() const override;
    // Every scan lists: the network devices are known only from the list.
    bool needsList(const QList<UsbDeviceInfo>& usbDevices) const override;
    // adb heads every list, an empty one too, with "List of devices attached": without it, adb
    // said nothing about any device.
    bool isDeviceList(const QString& output) const override;

private:
    // State and access from adb's status, asking the device for its boot mode when it runs Android
    // (once per enumeration of a USB device `usb`; null: a network device, asked every time);
    // empty while that probe runs.
    std::optional<DeviceState> stateOf(const QString& status, DummyDevice& device, const UsbDeviceInfo* usb);
};
