/*
 * Keeps one record per connected port: the last scanned data, when its access last changed, and
 * the access last announced. isNews announces each change, but holds back an offline one until it
 * has lasted the quiet time. takeHeldBack hands over whatever is still unannounced, and
 * nextQuietEndMs gives the next moment a held-back offline device becomes due.
 */
#include "platform/device/DeviceAccessReport.h"

#include <algorithm>
#include <limits>

bool DeviceAccessReport::isNews(const DummyDevice& device, qint64 nowMs)
{
    if (!device.isConnected()) {
        m_devices.erase(device.getPort());
        return false;
    }
    // try_emplace adds a default Seen only for a new port; `said` then starts as Usable, so a new
    // usable device is not news.
    const auto inserted = m_devices.try_emplace(device.getPort());
    Seen& seen = inserted.first->second;
    const DeviceAccess access = device.getAccess();
    if (inserted.second || seen.device.getAccess() != access)
        seen.sinceMs = nowMs;
    seen.device = device;
    if (access == seen.said)
        return false;
    // With a quiet time of 3000, a device first seen offline at 1000 stays silent at 1000 and
    // 3999, and is news at 4000 and later.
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
        // Both offline devices still within their quiet time and any other unannounced access are
        // returned and then count as announced.
        if (seen.device.getAccess() == seen.said)
            continue;
        seen.said = seen.device.getAccess();
        heldBack.append(seen.device);
    }
    return heldBack;
}

qint64 DeviceAccessReport::nextQuietEndMs(qint64 nowMs) const
{
    constexpr qint64 never = std::numeric_limits<qint64>::max();
    qint64 next = never;
    for (const auto& entry : m_devices) {
        const Seen& seen = entry.second;
        if (seen.device.getAccess() != DeviceAccess::Offline || seen.said == DeviceAccess::Offline
            || seen.sinceMs > never - m_offlineQuietMs)
            continue;
        // One that is due already waits for the next scan: a time in the past would not be waited.
        const qint64 endsMs = seen.sinceMs + m_offlineQuietMs;
        if (endsMs > nowMs)
            next = std::min(next, endsMs);
    }
    return next;
}
