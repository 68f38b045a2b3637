#include "platform/device/ProbeStop.h"

#include <utility>

bool ProbeStop::attach(Ender end)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    if (m_stopped)
        return false;
    m_end = std::move(end);
    return true;
}

void ProbeStop::detach()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_end = nullptr;
}

void ProbeStop::stop()
{
    // Under the lock: a program that detaches meanwhile is not ended after it has gone.
    std::lock_guard<std::mutex> locker(m_mutex);
    m_stopped = true;
    if (m_end)
        m_end();
    m_end = nullptr;
}

bool ProbeStop::isStopped() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_stopped;
}
