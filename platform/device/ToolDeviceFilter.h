#pragma once

// Base of the filters that confirm a device through a tool (adb, fastboot): the USB devices with the
// tool's Android interface (class ff, subclass 42, the tool's protocol), the tool's device list,
// taken once per scan (started in the background as the scan begins when the scan will need it,
// so that adb's and fastboot's lists run at once), and probes of one device. The probe is the program's
// device command helper: it runs the tool for a device (null: for none) and returns the exit code.
//
// Only a positive answer changes a device's state: when the list fails or answers nothing, or a
// probe fails, times out or answers nothing, the device keeps the state last stored for it (as long as that state
// fits the interface the device shows now). A device that is being flashed is never probed.
//
// A device that the list names but that the tool cannot use ("unauthorized", "no permissions (...)",
// "offline") is reported with that access (DeviceAccess) in state Unknown, and is never probed.
//
// A USB device's mode changes only when it enumerates anew: a positive answer is kept for as long
// as that enumeration lasts (UsbDeviceInfo::isSameEnumeration), and the device is probed again
// only once it shows another USB identity, went away, or a scan asked for (ScanContext::isFresh).
// The probes run beside the scan, each device's on its own (EnumerationProbes): until its probe
// ends, a device is Pending and keeps what was stored for it. A probe of an enumeration that is
// gone by a later scan (the device rebooted into another mode while its probe waited for it) is
// stopped, its answer never used, and the new enumeration is asked at once.

#include "platform/device/DeviceFilter.h"
#include "platform/device/EnumerationProbes.h"

#include <QMap>
#include <QSet>
#include <QStringList>

#include <cstdint>
#include <future>
#include <initializer_list>
#include <optional>

class Device;

class ToolDeviceFilter : public DeviceFilter
{
public:
    using Probe = int (*)(const Device*, const QStringList&, int, QString&);

    // `protocol`: the interface protocol of the tool's devices; `kind`: what they are reported as.
    ToolDeviceFilter(Probe probe, SerialConverter converter, uint8_t protocol, DeviceKind kind);

    // A vendor id of the user's own devices; they count as the in-house platform (0: none).
    void setUserVID(unsigned short vendorId) { m_userVendorId = vendorId; }
    unsigned short getUserVID() const { return m_userVendorId; }

    void beginScan(const ScanContext& context) override;
    // Starts the device list in the background when the scan will need it, and stops the probes of
    // enumerations that are gone.
    void prepare(const QList<UsbDeviceInfo>& usbDevices) override;
    // A device with the tool's interface: USB data, kind and platform, then the tool's state.
    Match filter(const UsbDeviceInfo& usb, DummyDevice& device) override;
    bool isProbing() const override;
    void stopProbes() override;

protected:
    static constexpr uint16_t InHouseVendorId = 0x8087;

    // The question that tells a device's mode: its arguments, the state in which the probe
    // addresses the device (the device command helpers refuse a device in another), and how its
    // output reads (true with the state on a positive answer; called on a probe's thread).
    struct ModeQuestion
    {
        QStringList arguments;
        DeviceState addressedAs;
        bool (*read)(const QString& output, DeviceState& state);
    };

    // The state of a USB device with the tool's interface; `device` holds its USB data. Empty
    // while the device waits for its probe's answer (see modeOf).
    virtual std::optional<DeviceState> usbDeviceState(const UsbDeviceInfo& usb, DummyDevice& device) = 0;
    virtual ModeQuestion modeQuestion() const = 0;
    // Runs the tool's device list once per scan; false when it failed or answered nothing
    // (nothing is known then).
    bool listDevices();
    // The arguments of the device list: "devices" by default.
    virtual QStringList listArguments() const;
    // Whether this scan will list the tool's devices, given the USB devices it will see: by default
    // when one of them is asked about (see asksAbout).
    virtual bool needsList(const QList<UsbDeviceInfo>& usbDevices) const;
    // Whether the output of a "devices" list that exited 0 is an answer at all: by default any text.
    virtual bool isDeviceList(const QString& output) const;
    // The status the list gives a device ("device", "unauthorized", "no permissions (...); see
    // [...]"): by the USB port a long listing names ("usb:1-2"), else by the tool's spelling of its
    // serial; empty when the list does not name it. Call after a successful listDevices().
    QString listedStatus(const DummyDevice& device) const;
    // Serial -> status of the last successful list, serials as the tool printed them.
    const QMap<QString, QString>& listedDevices() const { return m_devices; }
    // Whether the tool can use a device the list gives `status`.
    static DeviceAccess accessOf(const QString& status);
    // The access last stored for the device on `device`'s port when it was seen by this filter's
    // kind; Usable when not (for a device whose list failed).
    DeviceAccess keptAccess(const DummyDevice& device) const;
    // The state last stored for the device on `device`'s port when it was seen by this filter's
    // kind and that state is one of `fitting`; `otherwise` when not.
    DeviceState keptState(const DummyDevice& device, std::initializer_list<DeviceState> fitting,
                          DeviceState otherwise) const;
    DevicePlatform androidPlatform(uint16_t vendorId) const;
    // The mode of this enumeration of the device on `usb` (null: a device without one, asked at
    // every scan): the positive answer its probe gave; empty while the probe runs (started now
    // when it was not asked yet); `otherwise` when the probe gave no positive answer in this scan,
    // or the device may not be asked (there is no probe, a flash holds the device, the scanner
    // stops).
    std::optional<DeviceState> modeOf(const DummyDevice& device, const UsbDeviceInfo* usb, DeviceState otherwise);

private:
    struct ListAnswer
    {
        int code = -1;
        QString output;
    };

    // A device with the tool's interface that this process may flash, or that it is flashing.
    bool asksAbout(const UsbDeviceInfo& usb) const;
    ListAnswer runList() const;
    // The probe of `device`'s mode, to run on a probe's thread.
    EnumerationProbes::Ask modeProbe(const DummyDevice& device) const;

    Probe m_probe;
    uint8_t m_protocol;
    DeviceKind m_kind;
    unsigned short m_userVendorId = 0;
    bool m_listed = false;
    bool m_listOk = false;
    QMap<QString, QString> m_devices;      // by serial
    QMap<QString, QString> m_portStatuses; // by USB port, from a long listing
    std::future<ListAnswer> m_pendingList; // the list started by prepare(), not yet read
    QSet<QString> m_seenPorts;             // USB ports this filter recognised in the last scan
    EnumerationProbes m_probes;            // last: its probes end before the rest goes
};
