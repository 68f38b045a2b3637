#pragma once

// Decides when an operator hears of a device its tool cannot use (DeviceAccess): once per change,
// and "can be used now" only for a device that was named unusable. adb lists a phone offline while
// its connection handshake runs and while its daemon restarts, so offline is named only once it
// has lasted the quiet time since a scan first saw it, or when the program stops waiting
// (takeHeldBack); the scanner looks again when that time ends (nextQuietEndMs). The device manager
// owns it and calls it under its lock, from the scanning thread and from whoever asks for the rest.
// Times are milliseconds of one steady clock.

#include "platform/device/DummyDevice.h"
#include "platform/device/PortNumber.h"

#include <QList>
#include <QtGlobal>

#include <map>

class DeviceAccessReport
{
public:
    static constexpr qint64 DefaultOfflineQuietMs = 3000;

    void setOfflineQuietMs(qint64 quietMs) { m_offlineQuietMs = quietMs; }

    // A scan saw `device` at `nowMs`: true when the operator is to hear of its access now (a
    // usable one: it can be used again). A device that is gone is forgotten: if it comes back
    // unusable, that is news again.
    bool isNews(const DummyDevice& device, qint64 nowMs);
    // The connected devices whose access the quiet time still holds back, as last seen; they
    // count as said from now on.
    QList<DummyDevice> takeHeldBack();
    // The first time after `nowMs` at which the quiet time of a device held back ends, for a scan
    // to name it then if it is still offline; none: the largest qint64.
    qint64 nextQuietEndMs(qint64 nowMs) const;

private:
    struct Seen
    {
        DummyDevice device; // as the last scan saw it
        qint64 sinceMs = 0; // when it was first seen with its present access
        DeviceAccess said = DeviceAccess::Usable;
    };

    std::map<PortNumber, Seen> m_devices; // the connected devices, by port
    qint64 m_offlineQuietMs = DefaultOfflineQuietMs;
};
