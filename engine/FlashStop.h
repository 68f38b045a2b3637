#pragma once

// The one way a run that ends stops its flashes, in both faces: asks every flash of the flash
// manager to stop (and the manager to take no new one), gives them FMConst::STOP_GRACE_MS to
// report their ends, then records those still running as interrupted and leaves them behind (a
// thread stuck in a call that does not return). The result files of the stopped flashes record
// the cause it is given. One per ending run, used on one thread: the main thread, or, blocking,
// the thread that learnt that the display is gone. The manager lives on a thread of its own.

#include "engine/FlashStopCause.h"
#include "platform/log/LoggedObject.h"

#include <QObject>
#include <QString>
#include <QTimer>

class FlashManager;

class FlashStop : public QObject, public LoggedObject
{
    Q_OBJECT

public:
    // `manager` is not owned; it outlives the stop.
    explicit FlashStop(FlashManager& manager);

    // Stops the flashes and returns; ended() follows once none is open any more (at once when
    // none was), or when the grace has passed. For a thread that runs events meanwhile.
    void start(const FlashStopCause& cause);
    // The same for a thread that cannot run events: blocks until the flashes have ended or the
    // grace has passed; ended() is emitted before it returns.
    void stopAndWait(const FlashStopCause& cause);
    // A second request to leave, by the signal `signalName`: the flashes still running are left
    // behind now, without waiting out the grace; ended() follows.
    void leaveNow(const QString& signalName);
    bool hasEnded() const { return m_ended; }

signals:
    // Once: no stopped flash is open any more, whether it ended or was left behind.
    void ended();

private:
    // Stops the flashes; false when none was open, true when there are ends to wait for.
    bool stopFlashes(const FlashStopCause& cause);
    void onFlashFinished();
    void onGraceExpired();
    // Says that the grace has passed, then records the flashes still open as interrupted and
    // leaves them behind.
    void leaveBehindAfterGrace();
    void end();

    FlashManager& m_manager;
    QTimer m_grace;
    bool m_stopping = false;
    bool m_ended = false;
};
