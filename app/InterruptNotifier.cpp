#include "app/InterruptNotifier.h"

#include <QSocketNotifier>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr int64_t kNever = std::numeric_limits<int64_t>::min();
constexpr int64_t kRepeatIntervalNs = int64_t(InterruptNotifier::kRepeatIntervalMs) * 1000000;

// The pipe's write end for the handler (-1 while no notifier exists) and the process that made it.
// Lock-free, so the handler may read them.
std::atomic<int> g_writeEnd{-1};
std::atomic<pid_t> g_owner{0};
// Set by the handler as the signal arrives, before the event loop hears of it.
std::atomic<bool> g_arrived{false};
// When each signal last counted as a request (monotonic clock, ns), in the order of kSignals. The
// handler of one signal does not interrupt itself, so each slot has one writer at a time.
std::atomic<int64_t> g_countedAt[kSignalCount];
static_assert(std::atomic<int64_t>::is_always_lock_free, "the handler reads the arrival times");

// In the handler: true when `signal` repeats the request it made less than the interval ago;
// otherwise it counts from now. clock_gettime is async-signal-safe.
bool isRepeat(int signal)
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t nowNs = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    for (int index = 0; index < kSignalCount; ++index) {
        if (kSignals[index] != signal)
            continue;
        const int64_t counted = g_countedAt[index].load();
        if (counted != kNever && nowNs - counted < kRepeatIntervalNs)
            return true;
        g_countedAt[index] = nowNs;
    }
    return false;
}

// Only async-signal-safe calls: a clock reading and one write, errno kept for the code it
// interrupted.
void onSignal(int signal)
{
    const int savedErrno = errno;
    const int writeEnd = g_writeEnd.load();
    // A child between its fork and its exec still shares our process group, our handler and the
    // pipe: the signal it gets is ours already, so it must not count twice.
    if (writeEnd >= 0 && ::getpid() == g_owner.load()) {
        g_arrived = true;
        if (!isRepeat(signal)) {
            const unsigned char number = static_cast<unsigned char>(signal);
            // A full pipe means that enough signals wait already.
            [[maybe_unused]] const ssize_t written = ::write(writeEnd, &number, 1);
        }
    }
    errno = savedErrno;
}

// Once the notifier is gone, while the program ends: the repeat of a counted request is still the
// same request, so it must not kill the process in the middle of its last writes; any other signal
// ends it as by default.
void onSignalWhileEnding(int signal)
{
    const int savedErrno = errno;
    if (!isRepeat(signal)) {
        struct sigaction action
        { };
        action.sa_handler = SIG_DFL;
        ::sigaction(signal, &action, nullptr);
        ::raise(signal);
    }
    errno = savedErrno;
}

void setHandler(void (*handler)(int))
{
    struct sigaction action
    { };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace

InterruptNotifier::InterruptNotifier(QObject* parent)
    : QObject(parent)
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InterruptNotifier::readSignals);
    for (std::atomic<int64_t>& countedAt : g_countedAt)
        countedAt = kNever;
    g_owner = ::getpid();
    g_writeEnd = m_writeEnd;
    setHandler(&onSignal);
}

InterruptNotifier::~InterruptNotifier()
{
    if (m_writeEnd < 0)
        return;
    const bool requested = std::any_of(std::begin(g_countedAt), std::end(g_countedAt),
                                       [](const std::atomic<int64_t>& countedAt) { return countedAt != kNever; });
    setHandler(requested ? &onSignalWhileEnding : SIG_DFL);
    g_writeEnd = -1;
    ::close(m_writeEnd);
    ::close(m_readEnd);
}

bool InterruptNotifier::hasArrived()
{
    return g_arrived;
}

QString InterruptNotifier::signalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

void InterruptNotifier::readSignals()
{
    unsigned char numbers[16];
    ssize_t count = 0;
    while ((count = ::read(m_readEnd, numbers, sizeof(numbers))) > 0) {
        for (ssize_t index = 0; index < count; ++index)
            emit interrupted(numbers[index]);
    }
}
