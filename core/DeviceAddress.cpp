/*
 * Builds the arguments that point adb or fastboot at one device, from a serial and a connection
 * type. On the network, adbSelector appends adb's default port to a serial that names none, and
 * fastbootSelector prefixes "tcp:" unless the serial already has a tcp: or udp: scheme.
 */
#include "core/DeviceAddress.h"

#include "core/FMConst.h"
#include "platform/device/PortNumber.h"

#include <QRegularExpression>

namespace {

const QString kSerialOption = QStringLiteral("-s");

// A serial that already names a port keeps it: "host:port:5555" is no device adb can find.
bool namesAPort(const QString& serial)
{
    static const QRegularExpression withPort(QStringLiteral("^(\\[[^\\]]*\\]|[^:]*):[0-9]+$"));
    return withPort.match(serial).hasMatch();
}

} // namespace

DeviceAddress::DeviceAddress(const QString& serial, int connectionType)
    : m_serial(serial)
    , m_connectionType(connectionType)
{ }

bool DeviceAddress::isAddressable() const
{
    return !m_serial.isEmpty()
        && (m_connectionType == PortNumber::UsbConnection || m_connectionType == PortNumber::NetworkConnection);
}

QStringList DeviceAddress::adbSelector() const
{
    // The tools read an empty serial as none, and take whichever device they find.
    if (m_serial.isEmpty())
        return {};
    if (m_connectionType != PortNumber::NetworkConnection || namesAPort(m_serial))
        return {kSerialOption, m_serial};
    return {kSerialOption, m_serial + QStringLiteral(":5555")};
}

QStringList DeviceAddress::fastbootSelector() const
{
    if (m_serial.isEmpty())
        return {};
    switch (m_connectionType) {
    case PortNumber::UsbConnection:
        return {kSerialOption, m_serial};
    case PortNumber::NetworkConnection:
        if (m_serial.startsWith(QLatin1String("tcp:")) || m_serial.startsWith(QLatin1String("udp:")))
            return {kSerialOption, m_serial};
        return {kSerialOption, QStringLiteral("tcp:") + m_serial};
    // Unlike adbSelector, any other connection type gets no selector here.
    default:
        return {};
    }
}

QStringList DeviceAddress::fastbootVendorOption()
{
    if (!FMConst::FORCE_FASTBOOT_VENDOR_ID)
        return {};
    return {QStringLiteral("-i"), FMConst::FASTBOOT_VENDOR_ID};
}
