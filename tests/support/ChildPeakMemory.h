#pragma once

// The peak memory of the programs a test has run, for tests that show a large input was refused
// without ever being held.

#include <QtGlobal>

#include <sys/resource.h>

// The largest peak resident memory, in bytes, of the programs this test process has run and
// waited for (its stations' runs, the simulator's fakes, the tools it ran); -1 when unknown.
inline qint64 largestChildPeakBytes()
{
    struct rusage usage;
    return ::getrusage(RUSAGE_CHILDREN, &usage) == 0 ? qint64(usage.ru_maxrss) * 1024 : -1;
}
