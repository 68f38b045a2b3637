/*
 * Wraps a QThreadPool so that a queued task can still be withdrawn before it runs. start() records
 * each task in a map against a QueueItemData wrapper and hands only the wrapper to the pool.
 * removeTask() and removeAll() null the wrapper's task pointer under the mutex. When the pool
 * finally runs that wrapper, it asks removeItem() for its task and does nothing if the task is
 * gone. The one mutex guards both the map and every wrapper's task pointer.
 */
#include "core/ThreadPool.h"

#include <QMutexLocker>
#include <QThread>
#include <QtDebug>

#include <limits>

// What the platform pool queues in place of a task: it stays in the pool's queue after a withdrawal
// and then runs as a no-op. The platform pool deletes it after running it.
class ThreadPool::QueueItemData : public QRunnable
{
public:
    QueueItemData(QRunnable* task, ThreadPool* pool)
        : m_task(task)
        , m_pool(pool)
    {
        setAutoDelete(true);
    }

    void run() override
    {
        // Takes the task out of the map under the mutex; null means it was withdrawn, and the
        // wrapper then runs as a no-op.
        QRunnable* task = m_pool->removeItem(this);
        if (task == nullptr)
            return;
        // Read before run(), so the task's own run() cannot change whether it is deleted
        // afterwards.
        const bool deleteAfterRun = task->autoDelete();
        task->run();
        if (deleteAfterRun)
            delete task;
    }

    QRunnable* m_task; // null once withdrawn; guarded by the pool's mutex

private:
    ThreadPool* m_pool;
};

ThreadPool::ThreadPool()
    : m_maxThreadCount(static_cast<unsigned int>(QThread::idealThreadCount()))
{ }

ThreadPool::~ThreadPool()
{
    qDebug() << "destructor threadPool ...";
    // Idle threads expire at once instead of waiting for more work.
    m_pool.setExpiryTimeout(0);
    // Withdraws every queued task first, so waitForDone() only waits for tasks already running;
    // the wrappers still queued run as no-ops.
    removeAll();
    m_pool.waitForDone();
    qDebug() << "destructor threadPool OK";
}

bool ThreadPool::start(QRunnable* task, int64_t priority)
{
    if (task == nullptr)
        return false;
    QueueItemData* item = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        // A task already queued is refused, so one task has at most one wrapper in the map.
        if (m_tasks.count(task) != 0)
            return false;
        item = new QueueItemData(task, this);
        m_tasks.emplace(task, item);
    }
    // QThreadPool takes an int priority, so the value is clamped to int's range, e.g. 5000000000
    // becomes 2147483647.
    const int64_t bounded = qBound<int64_t>(std::numeric_limits<int>::min(), priority, std::numeric_limits<int>::max());
    // Started after the mutex is released: the pool may run the wrapper at once on another thread,
    // and its removeItem() needs the same mutex.
    m_pool.start(item, static_cast<int>(bounded));
    return true;
}

bool ThreadPool::removeTask(QRunnable* task)
{
    QMutexLocker locker(&m_mutex);
    const auto entry = m_tasks.find(task);
    if (entry == m_tasks.end() || !withdrawLocked(entry))
        return false;
    m_tasks.erase(entry);
    return true;
}

void ThreadPool::removeAll()
{
    QMutexLocker locker(&m_mutex);
    for (auto entry = m_tasks.begin(); entry != m_tasks.end(); ++entry)
        withdrawLocked(entry);
    m_tasks.clear();
}

void ThreadPool::setMaxThreadCount(unsigned int count)
{
    m_maxThreadCount = count;
    // The unsigned count is kept as given for maxThreadCount(); the pool gets it capped at
    // INT_MAX, e.g. 4294967295 becomes 2147483647.
    m_pool.setMaxThreadCount(static_cast<int>(qMin<unsigned int>(count, std::numeric_limits<int>::max())));
}

unsigned int ThreadPool::maxThreadCount() const
{
    return m_maxThreadCount;
}

void ThreadPool::waitForFinish()
{
    m_pool.waitForDone();
}

// Caller holds the mutex. Returns false when the wrapper has already taken its task. Otherwise it
// deletes an auto-deleting task and nulls the wrapper's pointer, so the queued wrapper does
// nothing.
bool ThreadPool::withdrawLocked(std::map<QRunnable*, QueueItemData*>::iterator entry)
{
    QueueItemData* item = entry->second;
    if (item == nullptr || item->m_task == nullptr)
        return false;
    if (item->m_task->autoDelete())
        delete item->m_task;
    item->m_task = nullptr;
    return true;
}

QRunnable* ThreadPool::removeItem(QueueItemData* item)
{
    QMutexLocker locker(&m_mutex);
    QRunnable* task = item->m_task;
    if (task != nullptr) {
        const auto entry = m_tasks.find(task);
        if (entry != m_tasks.end() && entry->second == item)
            m_tasks.erase(entry);
    }
    return task;
}
