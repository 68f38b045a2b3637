#pragma once

// The probes of one tool filter, each asking one device which mode (DeviceState) it is in, on a
// thread of a small pool of its own: the probes of different devices never wait for each other,
// and a scan never waits for a probe. One probe per USB enumeration of a device; a device without
// one (a network device) is asked at every scan. A positive answer is kept as long as its
// enumeration lasts. A probe whose device enumerated anew, went away, or may no longer be asked is
// stopped: its program is ended and its answer dropped.
//
// The filter drives it from the scanning thread. A probe that ends with or without an answer
// (not a stopped one) calls `ended` on its pool thread. Destroying it stops every probe and waits
// for them.

#include "platform/device/DeviceTypes.h"
#include "platform/device/UsbDeviceInfo.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

class ProbeStop;

class EnumerationProbes
{
public:
    // Asks the device; true with its state on a positive answer. Runs on a pool thread; `stop`
    // ends what it runs.
    using Ask = std::function<bool(ProbeStop& stop, DeviceState& state)>;

    enum class Status {
        Unasked,    // no probe has asked this enumeration, or its answer was dropped
        Asking,     // its probe runs
        Answered,   // its probe answered positively
        Unanswered, // since this scan began, its probe failed, timed out or answered nothing
    };

    explicit EnumerationProbes(std::function<void()> ended);
    ~EnumerationProbes();

    EnumerationProbes(const EnumerationProbes&) = delete;
    EnumerationProbes& operator=(const EnumerationProbes&) = delete;

    // At the start of a scan, drops the answers that do not last into it: those of devices without
    // enumeration, those that came to nothing, those of ports that `seenPorts` (the ports of the
    // last scan) lacks; on a fresh scan every answer and every probe.
    void beginScan(bool isFresh, const QSet<QString>& seenPorts);
    // Stops the probes of USB enumerations that are not in `present` (the scan's USB devices).
    void keepOnly(const QList<UsbDeviceInfo>& present);
    // What is known of the enumeration `usb` (null: a device without one) of the device on
    // `port`; `state` is set when it is Answered. A probe of another enumeration of the port is
    // stopped (Unasked then).
    Status status(const QString& port, const UsbDeviceInfo* usb, DeviceState& state);
    // Starts a probe of the enumeration `usb` of the device on `port`.
    void ask(const QString& port, const UsbDeviceInfo* usb, Ask ask);
    // Stops the probe of `port`, if one runs.
    void stop(const QString& port);
    void stopAll();
    // Whether a probe runs.
    bool isAsking() const;

private:
    struct Probe
    {
        bool hasUsb = false;
        UsbDeviceInfo usb; // the enumeration asked, when hasUsb
        Status status = Status::Asking;
        DeviceState state = DeviceState::Unknown;
        std::shared_ptr<ProbeStop> stop; // while it runs
    };
    using Probes = std::map<QString, Probe>; // by port

    // Pool thread: stores the answer of the probe `stop` belongs to; false when it was stopped.
    bool finish(const QString& port, const std::shared_ptr<ProbeStop>& stop, bool answered, DeviceState state);
    // Stops the probe of `it` and forgets it (the caller holds m_mutex); the next entry.
    Probes::iterator dropLocked(Probes::iterator it);

    const std::function<void()> m_ended;
    mutable std::mutex m_mutex;
    Probes m_probes;    // guarded by m_mutex
    QThreadPool m_pool; // last: it waits for the probes before the rest goes
};
