/*
 * Default behaviour shared by every device filter: the optional scan hooks do nothing and no probe
 * ever runs. The helpers subclasses call act only when the owning scanner has set a serial
 * converter, a logger or a probe listener; otherwise they pass the serial through or do nothing.
 */
#include "platform/device/DeviceFilter.h"

#include "platform/log/LoggedObject.h"

// An empty context that m_context points at before the first beginScan, so context() never
// dereferences null.
const DeviceFilter::ScanContext DeviceFilter::ms_kNoContext;

DeviceFilter::~DeviceFilter() = default;

QString DeviceFilter::ToLocal8BitsConverter(const QString& serial)
{
    // Each byte of the locale's encoding becomes one character, so a character that the locale
    // encodes in two bytes comes out as two Latin-1 characters.
    return QString::fromLatin1(serial.toLocal8Bit());
}

void DeviceFilter::beginScan(const ScanContext& context)
{
    // Only the address is kept; the scanner must keep `context` alive for the whole scan.
    m_context = &context;
}

void DeviceFilter::prepare(const QList<UsbDeviceInfo>&)
{ }

void DeviceFilter::addOtherDevices(QList<DummyDevice>&)
{ }

bool DeviceFilter::isProbing() const
{
    return false;
}

void DeviceFilter::stopProbes()
{ }

QString DeviceFilter::convertSerial(const QString& serial) const
{
    // With no converter set, tool lists are compared against the USB tree's serial unchanged.
    return m_serialConverter ? m_serialConverter(serial) : serial;
}

void DeviceFilter::fillFromUsb(const UsbDeviceInfo& usb, DummyDevice& device) const
{
    device.setPort(PortNumber::usbPort(usb.port));
    device.setVendorId(usb.vendorId);
    device.setProductId(usb.productId);
    device.setVendorName(usb.manufacturer);
    device.setProductName(usb.product);
    device.setSerial(usb.serial);
    device.setConnected(true);
}

void DeviceFilter::logDebug(const QString& text) const
{
    if (m_logger)
        m_logger->logMessage(Logger::DEBUG, text);
}

void DeviceFilter::probeEnded() const
{
    if (m_probeListener)
        m_probeListener();
}
