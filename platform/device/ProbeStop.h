#pragma once

// The stop of one probe: the device library ends a probe whose answer it no longer wants (the
// device enumerated anew or went away, a flash took it, the scanner stops). Whoever runs the
// probe's program attaches how to end it for as long as it runs; stop() ends it at once, and a
// program that would start after the stop is not run. Any thread.

#include <functional>
#include <mutex>

class ProbeStop
{
public:
    using Ender = std::function<void()>;

    ProbeStop() = default;
    ProbeStop(const ProbeStop&) = delete;
    ProbeStop& operator=(const ProbeStop&) = delete;

    // The program runs from now on and `end` ends it. False when the probe was stopped already:
    // the caller ends the program itself.
    bool attach(Ender end);
    // The program ended: nothing is left to end.
    void detach();
    void stop();
    bool isStopped() const;

private:
    mutable std::mutex m_mutex;
    bool m_stopped = false;
    Ender m_end;
};
