#pragma once

// Brings the flash manager's news of every flash (started, progress, progress text, finished) to
// the window's rows, however fast the flashes' threads report it. A progress or a progress text
// that comes while an earlier one of the same flash still waits replaces it: the rows get the
// newest of each, in the order the news came, once per turn of the window's event loop. One news
// queued per report would keep that loop busy for as long as a fast flash runs, and a stop or a
// signal would wait behind them.
//
// Reports come on the flashes' pool threads, maybe after the window has gone (a flash left
// running at the end): the manager's connections hold the relay, and it lives while they or the
// window do. The signals come in the relay's thread, the window's.

#include "core/FlashTypes.h"
#include "engine/FlashDevice2.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>

class FlashManager;

class FlashProgressRelay : public QObject
{
    Q_OBJECT

public:
    // A relay of `manager`'s news from now on, living in the calling thread.
    static std::shared_ptr<FlashProgressRelay> listenTo(FlashManager& manager);

    // Any thread.
    void reportStarted(const FlashDevice2Ptr& device);
    void reportProgress(const FlashDevice2Ptr& device, uint64_t done, uint64_t total);
    void reportInfo(const FlashDevice2Ptr& device, const QString& text);
    void reportFinished(const FlashDevice2Ptr& device, FlashTypes::FlashStatus status, FlashTypes::CommandType type);

signals:
    void flashStarted(const FlashDevice2Ptr& device);
    void flashProgressed(const FlashDevice2Ptr& device, uint64_t done, uint64_t total);
    void flashInfo(const FlashDevice2Ptr& device, const QString& text);
    void flashFinished(const FlashDevice2Ptr& device, FlashTypes::FlashStatus status, FlashTypes::CommandType type);

private:
    FlashProgressRelay() = default;

    enum class Kind {
        Started,
        Progress,
        Info,
        Finished
    };
    struct News
    {
        News(Kind kind, const FlashDevice2Ptr& device)
            : kind(kind)
            , device(device)
        { }

        Kind kind;
        FlashDevice2Ptr device;
        uint64_t done = 0;
        uint64_t total = 0;
        QString text;
        FlashTypes::FlashStatus status = FlashTypes::FlashStatus::Success;
        FlashTypes::CommandType type = FlashTypes::CommandType::Internal;
    };

    // Queues `news`, or has it replace the waiting news it makes old.
    void add(News news);
    // A progress or progress text of the device still waiting, with no start or end of a flash of
    // the device queued after it. The mutex is held.
    News* replaceableBy(const News& news);
    void deliver();

    QMutex m_mutex;
    std::deque<News> m_waiting;
    bool m_deliveryPosted = false;
};
