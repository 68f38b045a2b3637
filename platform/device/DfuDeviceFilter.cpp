/*
 * Recognises a USB device by its DFU-mode interface and fills its record from the USB data. It is
 * reported as kind Dfu, state DnX firmware and platform generic.
 */
#include "platform/device/DfuDeviceFilter.h"

namespace {

const uint8_t kApplicationSpecificClass = 0xfe;
const uint8_t kDfuSubClass = 0x01;
const uint8_t kDfuModeProtocol = 0x02;

} // namespace

DeviceFilter::Match DfuDeviceFilter::filter(const UsbDeviceInfo& usb, DummyDevice& device)
{
    // Protocol 01, the run-time interface, fails this test and gives Other.
    if (!usb.hasInterface(kApplicationSpecificClass, kDfuSubClass, kDfuModeProtocol))
        return Match::Other;
    fillFromUsb(usb, device);
    device.setKind(DeviceKind::Dfu);
    device.setState(DeviceState::DnxFirmware);
    device.setPlatform(DevicePlatform::Generic);
    return Match::Found;
}
