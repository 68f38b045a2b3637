#include "platform/device/DeviceAccessReport.h"

bool DeviceAccessReport::isNews(const DummyDevice& device, qint64 nowMs)
{
    if (!device.isConnected()) {
        m_devices.erase(device.getPort());
        return false;
    }
    const auto inserted = m_devices.try_emplace(device.getPort());
    Seen& seen = inserted.first->second;
    const DeviceAccess access = device.getAccess();
    if (inserted.second || seen.device.getAccess() != access)
        seen.sinceMs = nowMs;
    seen.device = device;
    if (access == seen.said)
        return false;
    if (access == DeviceAccess::Offline && nowMs - seen.sinceMs < m_offlineQuietMs)
        return false;
    seen.said = access;
    return true;
}

QList<DummyDevice> DeviceAccessReport::takeHeldBack()
{
    QList<DummyDevice> heldBack;
    for (auto& entry : m_devices) {
        Seen& seen = entry.second;
        if (seen.device.getAccess() == seen.said)
            continue;
        seen.said = seen.device.getAccess();
        heldBack.append(seen.device);
    }
    return heldBack;
}
