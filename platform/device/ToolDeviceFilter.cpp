#include "platform/device/ToolDeviceFilter.h"

#include "platform/device/ProbeTarget.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// The first "adb devices" of a session starts the adb server, which takes a few seconds.
const int kListTimeoutMs = 10000;
const int kProbeTimeoutMs = 5000;
const uint16_t kSamsungVendorId = 0x04e8;
const uint8_t kVendorClass = 0xff;
const uint8_t kAndroidSubClass = 0x42;
const QLatin1String kNoPermissions("no permissions");

// One device of a tool's list.
struct ListedDevice
{
    QString serial; // empty when the tool could not print it
    QString status;
    QString usbPort; // from a long listing ("usb:1-2"); empty otherwise
};

// One line of a tool's device list: "SERIAL<tab>STATUS", or in a long listing (-l) "SERIAL  STATUS"
// followed by "key:value" words ("usb:1-2", "product:...", "transport_id:3"). adb's status for a
// device it may not open has several words ("no permissions (...); see [URL]"); fastboot prints
// that text in place of the device's serial, followed by "fastboot". False for the lines around
// the list (adb's header, "* daemon ..." lines, blank lines).
bool parseListLine(const QString& text, ListedDevice& listed)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression keyValue(QStringLiteral("^[a-z_]+:\\S*$"));
    const QString line = text.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('*')) || line.startsWith(QLatin1String("List of devices")))
        return false;
    QStringList words = line.split(blanks, Qt::SkipEmptyParts);
    // The first word is a serial whatever it looks like ("localhost:5555").
    while (words.size() > 2 && keyValue.match(words.last()).hasMatch()) {
        const QString word = words.takeLast();
        if (word.startsWith(QLatin1String("usb:")))
            listed.usbPort = word.mid(4);
    }
    if (line.startsWith(kNoPermissions)) {
        listed.status = words.join(QLatin1Char(' '));
        return true;
    }
    if (words.size() < 2)
        return false;
    listed.serial = words.takeFirst();
    listed.status = words.join(QLatin1Char(' '));
    return true;
}

} // namespace

ToolDeviceFilter::ToolDeviceFilter(Probe probe, SerialConverter converter, uint8_t protocol, DeviceKind kind)
    : m_probe(probe)
    , m_protocol(protocol)
    , m_kind(kind)
    , m_probes([this] { probeEnded(); })
{
    setSerialConverter(converter);
}

void ToolDeviceFilter::beginScan(const ScanContext& context)
{
    DeviceFilter::beginScan(context);
    // A device that was not there last scan may be back with the same identity (a tree that
    // numbers no enumeration); a fresh scan keeps nothing.
    m_probes.beginScan(context.isFresh, m_seenPorts);
    m_seenPorts.clear();
    m_listed = false;
    m_listOk = false;
    m_devices.clear();
    m_portStatuses.clear();
    // A list started for the last scan and never read belongs to that scan.
    m_pendingList = {};
}

void ToolDeviceFilter::prepare(const QList<UsbDeviceInfo>& usbDevices)
{
    // A probe still waiting for a device that has left that mode would wait until its time-out.
    m_probes.keepOnly(usbDevices);
    if (m_probe && needsList(usbDevices))
        m_pendingList = std::async(std::launch::async, [this] { return runList(); });
}

bool ToolDeviceFilter::needsList(const QList<UsbDeviceInfo>& usbDevices) const
{
    return std::any_of(usbDevices.begin(), usbDevices.end(),
                       [this](const UsbDeviceInfo& usb) { return asksAbout(usb); });
}

bool ToolDeviceFilter::asksAbout(const UsbDeviceInfo& usb) const
{
    return usb.hasInterface(kVendorClass, kAndroidSubClass, m_protocol)
        && (context().selection.admits(usb) || context().busy(PortNumber::usbPort(usb.port)));
}

DeviceFilter::Match ToolDeviceFilter::filter(const UsbDeviceInfo& usb, DummyDevice& device)
{
    if (!usb.hasInterface(kVendorClass, kAndroidSubClass, m_protocol))
        return Match::Other;
    m_seenPorts.insert(usb.port);
    fillFromUsb(usb, device);
    device.setKind(m_kind);
    device.setPlatform(androidPlatform(usb.vendorId));
    // A device this process may not flash is reported without asking the tool about it; a port
    // being flashed is this process's own whatever the device calls itself now.
    if (!asksAbout(usb)) {
        device.setState(DeviceState::Unknown);
        return Match::Found;
    }
    const std::optional<DeviceState> state = usbDeviceState(usb, device);
    if (!state)
        return Match::Pending;
    device.setState(*state);
    return Match::Found;
}

bool ToolDeviceFilter::isProbing() const
{
    return m_probes.isAsking();
}

void ToolDeviceFilter::stopProbes()
{
    m_probes.stopAll();
}

bool ToolDeviceFilter::listDevices()
{
    if (m_listed)
        return m_listOk;
    m_listed = true;
    if (!m_probe)
        return false;
    const ListAnswer answer = m_pendingList.valid() ? m_pendingList.get() : runList();
    const QString& output = answer.output;
    if (answer.code != 0) {
        logDebug(QStringLiteral("Device list failed with code %1").arg(answer.code));
        return false;
    }
    if (!isDeviceList(output)) {
        logDebug(QStringLiteral("Device list answered nothing"));
        return false;
    }
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        ListedDevice listed;
        if (!parseListLine(line, listed))
            continue;
        if (!listed.serial.isEmpty())
            m_devices.insert(listed.serial, listed.status);
        if (!listed.usbPort.isEmpty())
            m_portStatuses.insert(listed.usbPort, listed.status);
    }
    m_listOk = true;
    return true;
}

ToolDeviceFilter::ListAnswer ToolDeviceFilter::runList() const
{
    ListAnswer answer;
    if (!context().stopping())
        answer.code = m_probe(nullptr, listArguments(), kListTimeoutMs, answer.output);
    return answer;
}

QStringList ToolDeviceFilter::listArguments() const
{
    return {QStringLiteral("devices")};
}

bool ToolDeviceFilter::isDeviceList(const QString& output) const
{
    return !output.trimmed().isEmpty();
}

QString ToolDeviceFilter::listedStatus(const DummyDevice& device) const
{
    // A port tells apart devices that share a serial, and names one whose serial the tool could
    // not print.
    const auto byPort = m_portStatuses.constFind(device.getPort().getAddress());
    if (device.getPort().getConnectionType() == PortNumber::UsbConnection && byPort != m_portStatuses.cend())
        return *byPort;
    return m_devices.value(convertSerial(device.getSerial()));
}

DeviceAccess ToolDeviceFilter::accessOf(const QString& status)
{
    if (status == QLatin1String("unauthorized"))
        return DeviceAccess::Unauthorized;
    if (status.startsWith(kNoPermissions))
        return DeviceAccess::NoPermissions;
    if (status == QLatin1String("offline"))
        return DeviceAccess::Offline;
    return DeviceAccess::Usable;
}

DeviceAccess ToolDeviceFilter::keptAccess(const DummyDevice& device) const
{
    const DummyDevice* last = context().lastKnown(device.getPort());
    return last && last->getKind() == m_kind ? last->getAccess() : DeviceAccess::Usable;
}

DeviceState ToolDeviceFilter::keptState(const DummyDevice& device, std::initializer_list<DeviceState> fitting,
                                        DeviceState otherwise) const
{
    const DummyDevice* last = context().lastKnown(device.getPort());
    if (!last || last->getKind() != m_kind)
        return otherwise;
    return std::find(fitting.begin(), fitting.end(), last->getState()) != fitting.end() ? last->getState() : otherwise;
}

std::optional<DeviceState> ToolDeviceFilter::modeOf(const DummyDevice& device, const UsbDeviceInfo* usb,
                                                    DeviceState otherwise)
{
    const QString port = device.getPort().toString();
    DeviceState answer = otherwise;
    const EnumerationProbes::Status status = m_probes.status(port, usb, answer);
    if (status == EnumerationProbes::Status::Answered)
        return answer;
    if (status == EnumerationProbes::Status::Unanswered)
        return otherwise;
    if (!m_probe || context().busy(device.getPort()) || context().stopping()) {
        // A flash that took the device meanwhile owns its tool from now on.
        m_probes.stop(port);
        return otherwise;
    }
    if (status == EnumerationProbes::Status::Unasked)
        m_probes.ask(port, usb, modeProbe(device));
    return std::nullopt;
}

EnumerationProbes::Ask ToolDeviceFilter::modeProbe(const DummyDevice& device) const
{
    const ModeQuestion question = modeQuestion();
    DummyDevice addressed = device;
    addressed.setState(question.addressedAs);
    return [probe = m_probe, addressed, question](ProbeStop& stop, DeviceState& state) {
        const ProbeTarget target(addressed, stop);
        QString output;
        return probe(&target, question.arguments, kProbeTimeoutMs, output) == 0 && question.read(output, state);
    };
}

DevicePlatform ToolDeviceFilter::androidPlatform(uint16_t vendorId) const
{
    if (vendorId == InHouseVendorId || (m_userVendorId != 0 && vendorId == m_userVendorId))
        return DevicePlatform::ZorvikAndroid;
    if (vendorId == kSamsungVendorId)
        return DevicePlatform::SamsungAndroid;
    return DevicePlatform::GenericAndroid;
}
