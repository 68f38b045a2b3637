#pragma once

// Time-outs are 64-bit counts of ms. All bits set means "no time-out"; every other value is
// honoured however long, also past the 2147483647 ms that Qt's int waits and timers can hold.

#include <QDeadlineTimer>

#include <cstdint>
#include <limits>

constexpr uint64_t kNoTimeoutMs = std::numeric_limits<uint64_t>::max();

inline bool isNoTimeout(uint64_t timeoutMs)
{
    return timeoutMs == kNoTimeoutMs;
}

// The deadline `timeoutMs` from now; Forever for "no time-out" and for spans past qint64's range.
inline QDeadlineTimer deadlineAfter(uint64_t timeoutMs)
{
    if (timeoutMs > uint64_t(std::numeric_limits<qint64>::max()))
        return QDeadlineTimer(QDeadlineTimer::Forever);
    return QDeadlineTimer(qint64(timeoutMs));
}
