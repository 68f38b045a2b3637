#include "platform/device/DeviceScanner.h"

#include "platform/device/DeviceManager.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <climits>

namespace {

// How often a scanner looks again while a device waits for its tool to be able to use it.
constexpr unsigned long long kAwaitedAccessScanMs = 2000;

// Above 2147483647 ms: no limit.
QDeadlineTimer deadlineAfter(unsigned long long ms)
{
    return ms > static_cast<unsigned long long>(INT_MAX) ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                         : QDeadlineTimer(qint64(ms));
}

} // namespace

DeviceScanner::DeviceScanner(const QString& name)
    : LoggedObject(name)
{ }

DeviceScanner::~DeviceScanner()
{
    stopScan();
    qDeleteAll(m_filters);
}

void DeviceScanner::addFilter(DeviceFilter* filter)
{
    if (!filter)
        return;
    QMutexLocker scanning(&m_scanMutex);
    filter->setLogger(this);
    filter->setProbeListener([this] { probeEnded(); });
    m_filters.append(filter);
}

void DeviceScanner::setScanInterval(unsigned long long intervalMs)
{
    QMutexLocker locker(&m_mutex);
    m_intervalMs = intervalMs;
    m_wake.wakeAll();
}

unsigned long long DeviceScanner::getScanInterval() const
{
    QMutexLocker locker(&m_mutex);
    return m_intervalMs;
}

void DeviceScanner::startScan()
{
    QMutexLocker locker(&m_mutex);
    if (m_thread)
        return;
    m_stopRequested = false;
    // The first scan counts as asked for: a wait right after the start waits for its result.
    ++m_requested;
    m_thread = QThread::create([this] { run(); });
    m_thread->setObjectName(QStringLiteral("DeviceScanner"));
    m_thread->start();
}

void DeviceScanner::stopScan()
{
    QThread* thread = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        thread = m_thread;
        m_stopRequested = true;
        m_wake.wakeAll();
    }
    // Asked from the scanning thread itself (a receiver of a direct signal): the loop ends after
    // this scan; waiting for it here would never return.
    if (!thread || QThread::currentThread() == thread)
        return;
    thread->wait();
    delete thread;
    {
        // The program ends: no probe waits for a device any more.
        QMutexLocker scanning(&m_scanMutex);
        for (DeviceFilter* filter : m_filters)
            filter->stopProbes();
    }
    QMutexLocker locker(&m_mutex);
    m_thread = nullptr;
    // Nobody may wait for a scan that will not come.
    m_completed = m_requested;
    m_scanDone.wakeAll();
}

bool DeviceScanner::isStopping() const
{
    QMutexLocker locker(&m_mutex);
    return m_thread && m_stopRequested;
}

bool DeviceScanner::isScanning() const
{
    QMutexLocker locker(&m_mutex);
    return m_thread && !m_stopRequested;
}

void DeviceScanner::scan()
{
    QMutexLocker locker(&m_mutex);
    ++m_requested;
    m_freshRequested = true;
    m_wake.wakeAll();
}

void DeviceScanner::requestScan()
{
    QMutexLocker locker(&m_mutex);
    ++m_requested;
    m_wake.wakeAll();
}

bool DeviceScanner::waitForScan(unsigned long long timeoutMs)
{
    QMutexLocker locker(&m_mutex);
    if (!m_thread || m_stopRequested) {
        const unsigned long long target = m_requested;
        const bool isFresh = takeFreshRequest();
        locker.unlock();
        scanOnce(isFresh, false, target);
        locker.relock();
        m_completed = std::max(m_completed, target);
        return true;
    }
    const unsigned long long target = m_requested;
    const QDeadlineTimer deadline = deadlineAfter(timeoutMs);
    while (m_completed < target) {
        if (!m_scanDone.wait(&m_mutex, deadline))
            return m_completed >= target;
    }
    return true;
}

void DeviceScanner::setManager(DeviceManager* manager)
{
    QMutexLocker scanning(&m_scanMutex);
    m_manager = manager;
}

void DeviceScanner::run()
{
    QMutexLocker locker(&m_mutex);
    while (!m_stopRequested) {
        const unsigned long long target = m_requested;
        const bool isFresh = takeFreshRequest();
        locker.unlock();
        const bool complete = scanOnce(isFresh, true, target);
        locker.relock();
        if (complete) {
            m_completed = std::max(m_completed, target);
            m_scanDone.wakeAll();
        }
        const unsigned long long intervalMs = m_awaitsAccess ? std::min(m_intervalMs, kAwaitedAccessScanMs)
                                                             : m_intervalMs;
        const QDeadlineTimer next = std::min(deadlineAfter(intervalMs), m_heldBackAccess);
        // Only a request, a stop or the interval ends the wait: a wake-up may come for nothing.
        while (!m_stopRequested && m_requested == target && !next.hasExpired())
            m_wake.wait(&m_mutex, next);
    }
}

bool DeviceScanner::takeFreshRequest()
{
    const bool isFresh = m_freshRequested;
    m_freshRequested = false;
    return isFresh;
}

bool DeviceScanner::scanOnce(bool isFresh, bool yields, unsigned long long target)
{
    QMutexLocker scanning(&m_scanMutex);
    DeviceManager* manager = m_manager;
    DeviceFilter::ScanContext context = manager ? manager->scanContext(this) : DeviceFilter::ScanContext();
    context.isFresh = isFresh;
    // A probe waits up to its time-out: a scanner that stops runs no more of them.
    context.isStopping = [this] { return isStopping(); };
    for (DeviceFilter* filter : m_filters)
        filter->beginScan(context);
    for (bool again = false;; again = true) {
        unsigned long long endedBefore = 0;
        {
            QMutexLocker locker(&m_mutex);
            endedBefore = m_probesEnded;
        }
        QList<DummyDevice> found;
        collect(m_filters, context, again, found);
        report(manager, found);

        QMutexLocker locker(&m_mutex);
        const auto isCutShort = [&] { return (m_thread && m_stopRequested) || (yields && m_requested != target); };
        while (m_probesEnded == endedBefore && !isCutShort() && isProbing())
            m_wake.wait(&m_mutex);
        if (m_thread && m_stopRequested)
            return false;
        if (m_probesEnded != endedBefore)
            continue;
        return !isProbing();
    }
}

void DeviceScanner::report(DeviceManager* manager, const QList<DummyDevice>& found)
{
    const bool awaitsAccess = std::any_of(found.begin(), found.end(), [](const DummyDevice& device) {
        return device.isConnected() && device.getAccess() != DeviceAccess::Usable;
    });
    {
        QMutexLocker locker(&m_mutex);
        m_awaitsAccess = awaitsAccess;
    }
    // A scan cut short knows too little to report.
    if (!manager || isStopping())
        return;
    manager->applyScan(this, found);
    // Outside m_mutex: the manager calls the scanners under its own lock.
    const QDeadlineTimer heldBackAccess = manager->heldBackAccessDeadline();
    QMutexLocker locker(&m_mutex);
    m_heldBackAccess = heldBackAccess;
}

bool DeviceScanner::isProbing() const
{
    return std::any_of(m_filters.begin(), m_filters.end(),
                       [](const DeviceFilter* filter) { return filter->isProbing(); });
}

void DeviceScanner::probeEnded()
{
    QMutexLocker locker(&m_mutex);
    ++m_probesEnded;
    m_wake.wakeAll();
}
