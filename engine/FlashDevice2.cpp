/*
 * Implements the engine's device. The device library delivers updates through setDataLocked under
 * the base's write lock; that call remembers the serial of each state and wakes the threads that
 * waitForDevice registered for the new state. beginFlash records what the flash wants.
 * acceptsBinding tests each scanned device against it and takes the cross-process claim, and
 * setFlashState(Idle) forgets the wish and drops the claim. Whenever both locks are held, m_lock
 * is taken before m_claimMutex.
 */
#include "engine/FlashDevice2.h"

#include "core/Timeout.h"
#include "engine/FlashDeviceThreadWorker.h"
#include "engine/FlashRunner.h"

#include <QWaitCondition>

#include <algorithm>

namespace {

bool isDownloadState(DeviceState state)
{
    return state == DeviceState::DnxFirmware || state == DeviceState::DnxOs;
}

bool isOsState(DeviceState state)
{
    // The test compares integer values, so the result depends on the enum's declared order: every
    // state declared between ProvisioningOs and Tos counts as an OS state.
    const int value = int(state);
    return value >= int(DeviceState::ProvisioningOs) && value <= int(DeviceState::Tos);
}

} // namespace

Device* FlashDevice2::DeviceAllocator(const DummyDevice& data, DeviceScanner* scanner)
{
    return new FlashDevice2(data, scanner);
}

FlashDevice2::FlashDevice2(const DummyDevice& data, DeviceScanner* scanner)
    : Device(data, scanner)
{
    // A device created in a known state already carries the serial of that state. Nobody else
    // can see the object yet; the lock keeps setDataLocked's contract all the same.
    bool changed = false;
    // Both flags are discarded: nothing is connected to this object yet, so it has no one to tell.
    bool other = false;
    QWriteLocker locker(&m_lock);
    setDataLocked(data, changed, other);
}

FlashDevice2::~FlashDevice2()
{
    // The property readers' threads ask isBusy(): they end before this object's part goes.
    stopPropertyManagers();
}

FlashDevice2::FlashState FlashDevice2::getFlashState() const
{
    return readLocked([this] { return m_flashState; });
}

bool FlashDevice2::claim(const LoggedObject& log)
{
    const PortNumber port = getPort();
    if (port.isVirtualPort())
        return true;
    // The serials are read before m_claimMutex is taken, so the lock order m_lock then
    // m_claimMutex is never reversed.
    const QStringList serials = knownSerials();
    QMutexLocker locker(&m_claimMutex);
    QString error;
    return DeviceClaim::mayFlash(claimLocked(port, serials, error), port, error, log);
}

DeviceClaim::Outcome FlashDevice2::claimLocked(const PortNumber& port, const QStringList& serials, QString& error) const
{
    // A claim already held counts as taken, so repeated calls and repeated scans do no further
    // claim work.
    if (m_claim)
        return DeviceClaim::Taken;
    return DeviceClaim::take(port, serials, m_claim, error);
}

QStringList FlashDevice2::knownSerials() const
{
    return readLocked([this] { return knownSerialsLocked(); });
}

QStringList FlashDevice2::knownSerialsLocked() const
{
    return QStringList{lockedData().getSerial(), m_platformSerial, m_socSerial};
}

void FlashDevice2::setFlashState(FlashState state)
{
    std::unique_ptr<DeviceClaim> released;
    bool ended = false;
    QStringList serials;
    SharedPointer<FlashRunner> runner;
    {
        QWriteLocker locker(&m_lock);
        // The end of a flash is noted only when the state moves from Pending or Flashing to Idle;
        // Idle to Idle notes nothing.
        ended = state == FlashState::Idle && m_flashState != FlashState::Idle;
        m_flashState = state;
        if (state == FlashState::Idle) {
            m_startState = DeviceState::Unknown;
            m_platforms.clear();
            m_downloadKinds.clear();
            // The serials and the runner are copied under the lock because recordEnd and the
            // warning run after the lock is released.
            serials = knownSerialsLocked();
            runner = m_runner;
            QMutexLocker claimLocker(&m_claimMutex);
            released = std::move(m_claim);
            // The ports that were reported are forgotten, so the next flash logs a port held
            // elsewhere once again.
            m_reportedClaims.clear();
        }
    }
    // Noted before the claim goes, so that an instance waiting beside this one leaves the device
    // alone (DeviceClaim::markRunStart); outside the lock, as it writes a file.
    QString error;
    // If recordEnd fails, this only logs a warning, and only when a runner is attached; the claim
    // is released either way.
    if (released && ended && !released->recordEnd(serials, error) && runner)
        runner->logMessage(Logger::WARNING,
                           QStringLiteral("Cannot note the end of the flash for other instances: ") + error);
    released.reset();
    emit dataChanged();
}

bool FlashDevice2::setFlashStateIf(FlashState expected, FlashState state)
{
    {
        QWriteLocker locker(&m_lock);
        // This is a compare-and-set: the test and the store happen under one write lock, so only
        // one caller can move an idle device out of Idle.
        if (m_flashState != expected)
            return false;
        m_flashState = state;
    }
    emit dataChanged();
    return true;
}

void FlashDevice2::beginFlash(DeviceState startState, const std::list<DevicePlatform>& platforms,
                              const std::set<DeviceKind>& downloadKinds)
{
    {
        QWriteLocker locker(&m_lock);
        m_flashState = FlashState::Flashing;
        m_startState = startState;
        m_platforms = platforms;
        m_downloadKinds = downloadKinds;
    }
    emit dataChanged();
    requestBinding();
}

QString FlashDevice2::getPlatformSerial() const
{
    return readLocked([this] { return m_platformSerial; });
}

QString FlashDevice2::getSocSerial() const
{
    return readLocked([this] { return m_socSerial; });
}

bool FlashDevice2::isBusy() const
{
    // A pending flash counts as busy, as a running one does.
    return getFlashState() != FlashState::Idle;
}

bool FlashDevice2::isWaitingFor(DeviceState state) const
{
    return readLocked([this, state] {
        const auto found = m_waiters.find(state);
        // A waiter leaves its state's entry in the map, possibly empty, so the set's emptiness is
        // checked as well as its presence.
        return found != m_waiters.end() && !found->second.empty();
    });
}

bool FlashDevice2::acceptsBinding(const DummyDevice& real) const
{
    QReadLocker locker(&m_lock);
    if (m_flashState == FlashState::Idle)
        return false;
    const DeviceState state = real.getState();
    const auto waiting = m_waiters.find(state);
    // For example, with a start state of DnxFirmware, a device in DnxOs passes only while a thread
    // waits for DnxOs, and a device in MainOs that nobody waits for is refused.
    if (state != m_startState && (waiting == m_waiters.end() || waiting->second.empty()))
        return false;
    // A list of platforms takes precedence; download kinds are consulted only when the list is
    // empty, and kinds other than Dfu and Soc pass regardless.
    if (!m_platforms.empty()) {
        if (std::find(m_platforms.begin(), m_platforms.end(), real.getPlatform()) == m_platforms.end())
            return false;
    } else {
        const DeviceKind kind = real.getKind();
        if ((kind == DeviceKind::Dfu || kind == DeviceKind::Soc) && m_downloadKinds.count(kind) == 0)
            return false;
    }
    // The claim is taken last, so a device that fails any earlier test never takes a claim.
    return claimBound(real);
}

bool FlashDevice2::claimBound(const DummyDevice& real) const
{
    const PortNumber port = real.getPort();
    QMutexLocker locker(&m_claimMutex);
    QString error;
    // Only the bound device's current serial is offered to the claim.
    const DeviceClaim::Outcome outcome = claimLocked(port, {real.getSerial()}, error);
    // Scans come often: a port left alone is said once per flash.
    if (outcome != DeviceClaim::Taken && m_runner && m_reportedClaims.insert(port).second)
        DeviceClaim::mayFlash(outcome, port, error, *m_runner);
    return outcome == DeviceClaim::Taken;
}

bool FlashDevice2::isFlashing() const
{
    return getFlashState() == FlashState::Flashing;
}

void FlashDevice2::setFlashFile(const SharedPointer<FlashRunner>& runner)
{
    SharedPointer<FlashRunner> previous;
    {
        QWriteLocker locker(&m_lock);
        // Setting the same runner again changes nothing and emits no signal.
        if (m_runner == runner)
            return;
        previous = m_runner;
        m_runner = runner;
    }
    // Released here, outside the lock: the runner's destruction asks this device whether it flashes.
    previous.reset();
    emit dataChanged();
}

SharedPointer<FlashRunner> FlashDevice2::getFlashFile() const
{
    return readLocked([this] { return m_runner; });
}

bool FlashDevice2::waitForDevice(DeviceState state, uint64_t timeoutMs)
{
    // The condition exists only for this call and is registered only while it waits.
    QWaitCondition condition;
    return waitForDevice(condition, state, timeoutMs);
}

bool FlashDevice2::waitForDevice(QWaitCondition& condition, DeviceState state, uint64_t timeoutMs)
{
    // The write lock is needed because m_waiters changes. The waiter is registered before the wait
    // releases the lock, so an update, which needs the same lock, cannot slip in between the state
    // check and the wait.
    QWriteLocker locker(&m_lock);
    // Waits work only while a flash is pending or running.
    if (m_flashState == FlashState::Idle)
        return false;
    if (lockedData().getState() == state)
        return true;
    m_waiters[state].insert(&condition);
    // woken is false when the deadline passes without a wake-up.
    const bool woken = condition.wait(&m_lock, deadlineAfter(timeoutMs));
    m_waiters[state].erase(&condition);
    return woken;
}

void FlashDevice2::setDataLocked(const DummyDevice& data, bool& changed, bool& other)
{
    // The base's data is updated first, so lockedData() below already holds the new state and
    // serial.
    Device::setDataLocked(data, changed, other);
    const DummyDevice& current = lockedData();
    // An idle device that has gone away keeps its remembered serials and wakes nobody.
    if (!current.isConnected() && m_flashState == FlashState::Idle)
        return;
    const QString serial = current.getSerial();
    // An OS state with a new serial updates m_platformSerial, and a DnX state with a new serial
    // updates m_socSerial. Any other state changes neither.
    if (isOsState(current.getState()) && serial != m_platformSerial) {
        m_platformSerial = serial;
        changed = true;
    } else if (isDownloadState(current.getState()) && serial != m_socSerial) {
        m_socSerial = serial;
        changed = true;
    }
    // operator[] creates an empty entry for a state nobody waits for. Waiters are woken on every
    // update that reaches here, even when no serial changed.
    for (QWaitCondition* condition : m_waiters[current.getState()])
        condition->wakeAll();
}

int FlashDevice2::checkPendingLogs()
{
    // The caller is blocked until the worker's adb steps end.
    return FlashDeviceThreadWorker::checkPendingLogs(*this);
}
