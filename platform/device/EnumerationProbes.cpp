/*
 * Keeps one probe record per port in a map under one mutex and runs each probe's ask on the pool.
 * Each probe gets its own ProbeStop, shared by its record and its task. Dropping a record stops
 * that token. finish stores an answer only while the port's record still holds the same token, so
 * the answer of a dropped or replaced probe is lost.
 */
#include "platform/device/EnumerationProbes.h"

#include "platform/device/ProbeStop.h"

#include <algorithm>
#include <utility>

namespace {

// Probes mostly wait for their devices. Enough threads for a station's devices, which enumerate
// anew together when their flashes end with a reboot, to be asked at once.
constexpr int kProbeThreads = 16;

} // namespace

EnumerationProbes::EnumerationProbes(std::function<void()> ended)
    : m_ended(std::move(ended))
{
    // A probe beyond these threads waits in the pool's queue until one is free.
    m_pool.setMaxThreadCount(kProbeThreads);
}

EnumerationProbes::~EnumerationProbes()
{
    stopAll();
    // Running asks are stopped first so they end early; waitForDone then returns once no task can
    // touch m_probes any more.
    m_pool.waitForDone();
}

void EnumerationProbes::beginScan(bool isFresh, const QSet<QString>& seenPorts)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    for (auto it = m_probes.begin(); it != m_probes.end();) {
        const Probe& probe = it->second;
        bool drop = isFresh;
        // A fresh scan drops everything; otherwise a running probe always stays. Example: an
        // Answered entry whose port is missing from seenPorts is dropped, while an Asking one on
        // that port is kept.
        if (!drop && probe.status != Status::Asking)
            drop = probe.status == Status::Unanswered || !probe.hasUsb || !seenPorts.contains(it->first);
        it = drop ? dropLocked(it) : std::next(it);
    }
}

void EnumerationProbes::keepOnly(const QList<UsbDeviceInfo>& present)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    for (auto it = m_probes.begin(); it != m_probes.end();) {
        const Probe& probe = it->second;
        // Only running USB probes are checked here; finished answers stay until status or
        // beginScan drops them.
        const bool asked = probe.status == Status::Asking && probe.hasUsb;
        const bool there = std::any_of(present.begin(), present.end(),
                                       [&probe](const UsbDeviceInfo& usb) { return usb.isSameEnumeration(probe.usb); });
        it = asked && !there ? dropLocked(it) : std::next(it);
    }
}

EnumerationProbes::Status EnumerationProbes::status(const QString& port, const UsbDeviceInfo* usb, DeviceState& state)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    const auto found = m_probes.find(port);
    if (found == m_probes.end())
        return Status::Unasked;
    const Probe& probe = found->second;
    // A network entry met by a USB enumeration, or the reverse, counts as another enumeration too.
    const bool sameEnumeration = usb ? probe.hasUsb && probe.usb.isSameEnumeration(*usb) : !probe.hasUsb;
    if (!sameEnumeration) {
        dropLocked(found);
        return Status::Unasked;
    }
    // For any other status `state` is left as the caller passed it.
    if (probe.status == Status::Answered)
        state = probe.state;
    return probe.status;
}

void EnumerationProbes::ask(const QString& port, const UsbDeviceInfo* usb, Ask ask)
{
    auto stop = std::make_shared<ProbeStop>();
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        const auto found = m_probes.find(port);
        // An earlier probe of the port, running or finished, is stopped and forgotten.
        if (found != m_probes.end())
            dropLocked(found);
        Probe& probe = m_probes[port];
        probe.hasUsb = usb != nullptr;
        if (usb)
            probe.usb = *usb;
        probe.stop = stop;
    }
    m_pool.start([this, port, stop, ask = std::move(ask)] {
        DeviceState state = DeviceState::Unknown;
        // A probe stopped before its thread started skips the ask; its record is gone or replaced
        // then, so finish returns false and m_ended is not called.
        const bool answered = !stop->isStopped() && ask(*stop, state);
        if (finish(port, stop, answered, state) && m_ended)
            m_ended();
    });
}

void EnumerationProbes::stop(const QString& port)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    const auto found = m_probes.find(port);
    if (found != m_probes.end() && found->second.status == Status::Asking)
        dropLocked(found);
}

void EnumerationProbes::stopAll()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    for (auto it = m_probes.begin(); it != m_probes.end();)
        it = it->second.status == Status::Asking ? dropLocked(it) : std::next(it);
}

bool EnumerationProbes::isAsking() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return std::any_of(m_probes.begin(), m_probes.end(),
                       [](const Probes::value_type& entry) { return entry.second.status == Status::Asking; });
}

bool EnumerationProbes::finish(const QString& port, const std::shared_ptr<ProbeStop>& stop, bool answered,
                               DeviceState state)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    const auto found = m_probes.find(port);
    // A stopped probe's entry is gone or another probe's now: its answer is dropped.
    if (found == m_probes.end() || found->second.stop != stop)
        return false;
    Probe& probe = found->second;
    // A failed or skipped ask becomes Unanswered, which the next beginScan drops.
    probe.status = answered ? Status::Answered : Status::Unanswered;
    probe.state = state;
    // Without a token the record no longer counts as running, and dropLocked has nothing to stop.
    probe.stop.reset();
    return true;
}

EnumerationProbes::Probes::iterator EnumerationProbes::dropLocked(Probes::iterator it)
{
    if (it->second.stop)
        it->second.stop->stop();
    return m_probes.erase(it);
}
