/*
 * Scans USB devices in passes. The first pass of a scan reads the sysfs tree into m_present, drops
 * the blocked ports and prepares each filter with what remains. Every pass then offers each
 * present device to the filters in order until one of them claims it. Once all devices are
 * decided, each filter may append devices of its own to the result.
 */
#include "platform/device/UsbDeviceScanner.h"

#include "platform/device/SysfsUsbReader.h"

#include <algorithm>

UsbDeviceScanner::UsbDeviceScanner()
    : DeviceScanner(QStringLiteral("USB Scanner"))
{ }

void UsbDeviceScanner::setSysfsRoot(const QString& root)
{
    m_root = root;
}

void UsbDeviceScanner::collect(const QList<DeviceFilter*>& filters, const DeviceFilter::ScanContext& context,
                               bool again, QList<DummyDevice>& found)
{
    if (!again) {
        // An empty root resolves to the reader's default at each scan rather than being stored
        // once.
        const QString root = m_root.isEmpty() ? SysfsUsbReader::defaultRoot() : m_root;
        m_present = SysfsUsbReader::read(root);
        // Blocked ports are removed before prepare, so no filter ever sees a device on a blocked
        // port.
        m_present.erase(std::remove_if(m_present.begin(), m_present.end(),
                                       [&context](const UsbDeviceInfo& usb) {
                                           return context.blocked(PortNumber::usbPort(usb.port));
                                       }),
                        m_present.end());
        for (DeviceFilter* filter : filters)
            filter->prepare(m_present);
    }
    // Later passes reuse the list read by the first pass, so all passes of one scan decide the
    // same devices.
    for (const UsbDeviceInfo& usb : qAsConst(m_present)) {
        for (DeviceFilter* filter : filters) {
            DummyDevice device;
            const DeviceFilter::Match match = filter->filter(usb, device);
            // The first filter that does not answer Other decides the device, and later filters
            // never see it. Any answer other than Found or Other keeps the port's previous state
            // through the context.
            if (match == DeviceFilter::Match::Other)
                continue;
            if (match == DeviceFilter::Match::Found)
                found.append(device);
            else
                context.keepAsItWas(PortNumber::usbPort(usb.port), found);
            break;
        }
    }
    for (DeviceFilter* filter : filters)
        filter->addOtherDevices(found);
}
