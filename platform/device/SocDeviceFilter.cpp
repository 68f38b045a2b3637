/*
 * Recognises SoC download-mode devices through a static vendor/product table that all instances
 * share and that initTable() fills once. A pair found in the table sets the device's USB data,
 * kind Soc, the table's state and the zorvik_soc platform.
 */
#include "platform/device/SocDeviceFilter.h"

std::map<std::pair<uint16_t, uint16_t>, DeviceState> SocDeviceFilter::ms_kSocIds;

SocDeviceFilter::SocDeviceFilter()
{
    initTable();
}

void SocDeviceFilter::initTable()
{
    if (!ms_kSocIds.empty())
        return;
    ms_kSocIds[{0x8087, 0x0a82}] = DeviceState::DnxFirmware;
}

DeviceState SocDeviceFilter::stateOf(uint16_t vendorId, uint16_t productId)
{
    const auto found = ms_kSocIds.find({vendorId, productId});
    return found == ms_kSocIds.end() ? DeviceState::Unknown : found->second;
}

DeviceFilter::Match SocDeviceFilter::filter(const UsbDeviceInfo& usb, DummyDevice& device)
{
    const DeviceState state = stateOf(usb.vendorId, usb.productId);
    // Unknown also stands for a pair that is missing from the table.
    if (state == DeviceState::Unknown)
        return Match::Other;
    fillFromUsb(usb, device);
    device.setKind(DeviceKind::Soc);
    device.setState(state);
    device.setPlatform(DevicePlatform::ZorvikSoc);
    return Match::Found;
}
