#include "engine/FlashStop.h"

#include "core/FMConst.h"
#include "engine/FlashManager.h"

namespace {

constexpr int kGraceSeconds = FMConst::STOP_GRACE_MS / 1000;

} // namespace

FlashStop::FlashStop(FlashManager& manager)
    : QObject(nullptr)
    , LoggedObject(QStringLiteral("Flash Stop"))
    , m_manager(manager)
{
    m_grace.setSingleShot(true);
    m_grace.setTimerType(Qt::PreciseTimer); // a coarse one may end the grace early
    connect(&m_grace, &QTimer::timeout, this, &FlashStop::onGraceExpired);
}

void FlashStop::start(const FlashStopCause& cause)
{
    if (m_stopping)
        return;
    // Connected before the first look: no end slips between the two.
    connect(&m_manager, &FlashManager::flashFinished, this, &FlashStop::onFlashFinished, Qt::QueuedConnection);
    if (!stopFlashes(cause)) {
        end();
        return;
    }
    m_grace.start(FMConst::STOP_GRACE_MS);
}

void FlashStop::stopAndWait(const FlashStopCause& cause)
{
    if (m_stopping)
        return;
    if (stopFlashes(cause) && !m_manager.waitForOpenFlashes(FMConst::STOP_GRACE_MS))
        leaveBehindAfterGrace();
    end();
}

bool FlashStop::stopFlashes(const FlashStopCause& cause)
{
    m_stopping = true;
    // A device that shows up now (on demand, or the one a request on its way names) is left alone.
    m_manager.shutDown(cause);
    if (!m_manager.hasOpenFlashes())
        return false;
    logMessage(Logger::INFO, QStringLiteral("Waiting up to %1 s for the stopped flashes to end").arg(kGraceSeconds));
    return true;
}

void FlashStop::leaveNow(const QString& signalName)
{
    logMessage(Logger::ERROR, QStringLiteral("Interrupted again by %1, leaving now").arg(signalName));
    m_stopping = true;
    if (m_ended)
        return;
    if (m_manager.hasOpenFlashes())
        m_manager.abandonFlashes();
    end();
}

void FlashStop::onFlashFinished()
{
    if (!m_ended && !m_manager.hasOpenFlashes())
        end();
}

void FlashStop::onGraceExpired()
{
    if (m_ended)
        return;
    // The last end may still be on its way here.
    if (m_manager.hasOpenFlashes())
        leaveBehindAfterGrace();
    end();
}

void FlashStop::leaveBehindAfterGrace()
{
    logMessage(Logger::WARNING, QStringLiteral("The stopped flashes did not end within %1 s").arg(kGraceSeconds));
    m_manager.abandonFlashes();
}

void FlashStop::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_grace.stop();
    disconnect(&m_manager, nullptr, this, nullptr);
    emit ended();
}
