/*
 * Carries flash news from the pool threads to the window's thread in batches. listenTo connects
 * the manager's four signals straight to the report methods, which run on the reporting thread,
 * wrap their arguments in a News and hand it to add. Under the mutex, add either overwrites a
 * waiting news that the new one makes old or appends it, and posts a queued deliver only when none
 * is pending. deliver takes the whole queue under the lock and emits it in order with the lock
 * released.
 */
#include "ui/FlashProgressRelay.h"

#include "engine/FlashManager.h"

#include <QMutexLocker>

std::shared_ptr<FlashProgressRelay> FlashProgressRelay::listenTo(FlashManager& manager)
{
    // The constructor is private, so std::make_shared cannot call it; the relay is built with new
    // inside this member.
    const std::shared_ptr<FlashProgressRelay> relay(new FlashProgressRelay);
    // Called in the reporting thread; each connection keeps the relay while the manager lives.
    QObject::connect(
        &manager, &FlashManager::flashStarted, &manager,
        [relay](const FlashDevice2Ptr& device) { relay->reportStarted(device); }, Qt::DirectConnection);
    QObject::connect(
        &manager, &FlashManager::flashProgress, &manager,
        [relay](const FlashDevice2Ptr& device, uint64_t done, uint64_t total) {
            relay->reportProgress(device, done, total);
        },
        Qt::DirectConnection);
    QObject::connect(
        &manager, &FlashManager::flashInfoChanged, &manager,
        [relay](const FlashDevice2Ptr& device, const QString& text) { relay->reportInfo(device, text); },
        Qt::DirectConnection);
    QObject::connect(
        &manager, &FlashManager::flashFinished, &manager,
        [relay](const FlashDevice2Ptr& device, FlashTypes::FlashStatus status, FlashTypes::CommandType type) {
            relay->reportFinished(device, status, type);
        },
        Qt::DirectConnection);
    return relay;
}

void FlashProgressRelay::reportStarted(const FlashDevice2Ptr& device)
{
    add(News(Kind::Started, device));
}

void FlashProgressRelay::reportProgress(const FlashDevice2Ptr& device, uint64_t done, uint64_t total)
{
    News news(Kind::Progress, device);
    news.done = done;
    news.total = total;
    add(std::move(news));
}

void FlashProgressRelay::reportInfo(const FlashDevice2Ptr& device, const QString& text)
{
    News news(Kind::Info, device);
    news.text = text;
    add(std::move(news));
}

void FlashProgressRelay::reportFinished(const FlashDevice2Ptr& device, FlashTypes::FlashStatus status,
                                        FlashTypes::CommandType type)
{
    News news(Kind::Finished, device);
    news.status = status;
    news.type = type;
    add(std::move(news));
}

void FlashProgressRelay::add(News news)
{
    QMutexLocker lock(&m_mutex);
    // The replaced entry keeps its place: with [Started A, Progress A, Info B] waiting, a newer
    // Progress A overwrites the second entry and the queue stays three long.
    if (News* waiting = replaceableBy(news)) {
        *waiting = std::move(news);
        return;
    }
    m_waiting.push_back(std::move(news));
    // A deliver call is already posted; it will take this entry with the rest.
    if (m_deliveryPosted)
        return;
    m_deliveryPosted = true;
    QMetaObject::invokeMethod(this, &FlashProgressRelay::deliver, Qt::QueuedConnection);
}

FlashProgressRelay::News* FlashProgressRelay::replaceableBy(const News& news)
{
    // Starts and ends are never merged, so each one reaches the rows.
    if (news.kind == Kind::Started || news.kind == Kind::Finished)
        return nullptr;
    // At most a few news of each device wait: the search from the newest back is short.
    for (auto waiting = m_waiting.rbegin(); waiting != m_waiting.rend(); ++waiting) {
        if (waiting->device.data() != news.device.data())
            continue;
        // With [Progress A, Finished A] waiting, a new Progress A is appended after the end rather
        // than overwriting news of the earlier flash.
        if (waiting->kind == Kind::Started || waiting->kind == Kind::Finished)
            return nullptr;
        if (waiting->kind == news.kind)
            return &*waiting;
    }
    return nullptr;
}

void FlashProgressRelay::deliver()
{
    std::deque<News> news;
    {
        QMutexLocker lock(&m_mutex);
        // The flag is cleared together with emptying the queue, so a report that comes after this
        // point posts a fresh deliver for itself.
        news.swap(m_waiting);
        m_deliveryPosted = false;
    }
    for (const News& one : news) {
        switch (one.kind) {
        case Kind::Started:
            emit flashStarted(one.device);
            break;
        case Kind::Progress:
            emit flashProgressed(one.device, one.done, one.total);
            break;
        case Kind::Info:
            emit flashInfo(one.device, one.text);
            break;
        case Kind::Finished:
            emit flashFinished(one.device, one.status, one.type);
            break;
        }
    }
}
