/*
 * Holds the device table for all scanners. applyScan takes one scan's records on a scanner's
 * thread and, under m_mutex, creates, updates, disconnects or forgets Device objects by port, then
 * feeds bound virtual devices from their source devices. Signals are queued as PendingEvents and
 * emitted only after the lock is released. Access changes go through a DeviceAccessReport under
 * the same lock, and the log lines it produces for held-back devices are written outside it.
 * Virtual devices register here, bind to an accepted real device at a scan or on request, and are
 * released outside the lock.
 */
#include "platform/device/DeviceManager.h"

#include "platform/device/DeviceMetaTypes.h"
#include "platform/device/DeviceScanner.h"
#include "platform/device/UnusableDeviceText.h"

#include <QDateTime>

#include <limits>
#include <set>

namespace {

QString portContext(const PortNumber& port)
{
    return QStringLiteral("Port ") + port.toString();
}

// Device text with its control characters escaped, so that it cannot break or forge a log line.
QString printable(const QString& text)
{
    QString result;
    for (const QChar c : text) {
        // Other_Control is the C0 and C1 codes, all below 0x100, so two hex digits always suffice:
        // a newline becomes "\x0a".
        if (c.category() == QChar::Other_Control)
            result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}

QString describe(const DummyDevice& data)
{
    // The state prints as its integer; the ids print as four zero-padded hex digits, so vendor 0x1
    // reads "0001".
    return QStringLiteral("state %1, serial \"%2\", %3:%4")
        .arg(QString::number(int(data.getState())), printable(data.getSerial()),
             QStringLiteral("%1").arg(data.getVendorId(), 4, 16, QLatin1Char('0')),
             QStringLiteral("%1").arg(data.getProductId(), 4, 16, QLatin1Char('0')));
}

} // namespace

DeviceManager::DeviceManager(QObject* parent)
    : QObject(parent)
    , LoggedObject(QStringLiteral("Device Manager"))
{
    registerDeviceMetaTypes();
}

DeviceManager::~DeviceManager()
{
    // Scanners stop before anything is released, because a running scan calls back into the
    // manager.
    stopAllScanners();
    // The virtual devices may outlive the manager in their holders: they must not call it then.
    unregisterVirtualDevices();
    QList<DeviceScanner*> scanners;
    {
        QMutexLocker locker(&m_mutex);
        // The list is emptied under the lock, and the scanners are deleted only after the lock is
        // released.
        scanners.swap(m_scanners);
    }
    qDeleteAll(scanners);
}

void DeviceManager::addScanner(DeviceScanner* scanner)
{
    if (!scanner)
        return;
    // A scanner gets its log handlers and manager before it is listed, so rescan and waitForScan
    // only ever see a scanner that is fully set up.
    bindLogHandlers(*scanner);
    scanner->setManager(this);
    QMutexLocker locker(&m_mutex);
    m_scanners.append(scanner);
}

void DeviceManager::setDeviceAllocator(DeviceAllocator allocator)
{
    QMutexLocker locker(&m_mutex);
    m_allocator = allocator;
}

void DeviceManager::setLostDeviceKeepMs(qint64 keepMs)
{
    QMutexLocker locker(&m_mutex);
    m_lostDeviceKeepMs = keepMs;
}

void DeviceManager::setOfflineQuietMs(qint64 quietMs)
{
    QMutexLocker locker(&m_mutex);
    m_accessReport.setOfflineQuietMs(quietMs);
}

void DeviceManager::rescan()
{
    QMutexLocker locker(&m_mutex);
    for (DeviceScanner* scanner : m_scanners)
        scanner->scan();
}

bool DeviceManager::waitForScan(unsigned long long timeoutMs)
{
    QList<DeviceScanner*> scanners;
    {
        QMutexLocker locker(&m_mutex);
        // The wait runs on a copy without the lock, because a scan finishes by calling applyScan,
        // which needs the lock.
        scanners = m_scanners;
    }
    bool complete = true;
    for (DeviceScanner* scanner : scanners)
        complete = scanner->waitForScan(timeoutMs) && complete;
    return complete;
}

void DeviceManager::stopAllScanners()
{
    QList<DeviceScanner*> scanners;
    {
        QMutexLocker locker(&m_mutex);
        scanners = m_scanners;
    }
    // Outside the lock: a scan that is still running needs the manager to finish.
    for (DeviceScanner* scanner : scanners)
        scanner->stopScan();
}

void DeviceManager::reportHeldBackAccess()
{
    QList<DummyDevice> heldBack;
    {
        QMutexLocker locker(&m_mutex);
        // The held-back records are taken under the lock and logged after it is released.
        heldBack = m_accessReport.takeHeldBack();
    }
    for (const DummyDevice& device : qAsConst(heldBack))
        sayAccess(device);
}

QDeadlineTimer DeviceManager::heldBackAccessDeadline() const
{
    // Uses the same steady clock reportAccessLocked passes to isNews, so the quiet times and
    // `nowMs` can be compared.
    const qint64 nowMs = QDeadlineTimer::current().deadline();
    QMutexLocker locker(&m_mutex);
    const qint64 endMs = m_accessReport.nextQuietEndMs(nowMs);
    // The largest qint64 means no warning is held back, and that becomes a timer that never
    // expires.
    if (endMs == std::numeric_limits<qint64>::max())
        return QDeadlineTimer(QDeadlineTimer::Forever);
    QDeadlineTimer deadline;
    deadline.setDeadline(endMs);
    return deadline;
}

void DeviceManager::getDevices(std::map<PortNumber, DevicePtr>& devices) const
{
    QMutexLocker locker(&m_mutex);
    // The caller's map is not cleared: its entries stay unless a port here overwrites them.
    // Virtual devices are keyed by their own virtual ports.
    for (const auto& entry : m_devices)
        devices[entry.first] = entry.second;
    for (const auto& entry : m_virtualDevices)
        devices[entry.second.device->getPort()] = entry.second.device;
}

int DeviceManager::getDevicesCount() const
{
    QMutexLocker locker(&m_mutex);
    // Counts disconnected devices that are still kept, and virtual devices, bound or not.
    return int(m_devices.size() + m_virtualDevices.size());
}

DevicePtr DeviceManager::getDeviceBySerial(const QString& serial) const
{
    // An empty serial matches nothing, not even devices whose own serial is empty.
    if (serial.isEmpty())
        return DevicePtr();
    QMutexLocker locker(&m_mutex);
    DevicePtr disconnected;
    // A connected match returns at once; otherwise the first disconnected match in port order is
    // returned.
    for (const auto& entry : m_devices) {
        if (entry.second->getSerial() != serial)
            continue;
        if (entry.second->isConnected())
            return entry.second;
        if (!disconnected)
            disconnected = entry.second;
    }
    return disconnected;
}

DevicePtr DeviceManager::createVirtualDevice()
{
    DevicePtr device;
    DummyDevice data;
    {
        QMutexLocker locker(&m_mutex);
        // Ids only increase, and one is used up even when allocation fails.
        const int id = m_nextVirtualId++;
        // A connection type from the start: the command loop refuses a device without one, and a
        // flash that starts in DnX firmware runs its first command before anything is bound.
        data.setPort(PortNumber::virtualPort(id, PortNumber::UsbConnection));
        data.setConnected(false);
        // A virtual device has no scanner. Allocation runs under the lock so the id and the table
        // entry go in together.
        device = allocate(data, nullptr);
        if (!device)
            return device;
        m_virtualDevices[id].device = device;
    }
    device->setVirtualOwner(this);
    logMessage(Logger::DEBUG, portContext(data.getPort()), QStringLiteral("Virtual device created"));
    return device;
}

void DeviceManager::unregisterVirtualDevice(const DevicePtr& device)
{
    DevicePtr released;
    {
        QMutexLocker locker(&m_mutex);
        for (auto it = m_virtualDevices.begin(); it != m_virtualDevices.end(); ++it) {
            // Devices are matched by pointer; one that is not registered leaves nothing to
            // release.
            if (it->second.device == device) {
                released = it->second.device;
                m_virtualDevices.erase(it);
                break;
            }
        }
    }
    // Outside the lock: a binding that the device asked for meanwhile finishes first.
    if (released)
        released->setVirtualOwner(nullptr);
    // `released` goes out of scope here, outside the lock: the device may die with it.
}

void DeviceManager::unregisterVirtualDevices()
{
    std::map<int, VirtualDevice> released;
    {
        QMutexLocker locker(&m_mutex);
        // The table is emptied in one step under the lock; owners are reset outside it, and the
        // devices are released when `released` goes out of scope.
        released.swap(m_virtualDevices);
    }
    for (const auto& entry : released)
        entry.second.device->setVirtualOwner(nullptr);
}

DeviceFilter::ScanContext DeviceManager::scanContext(const DeviceScanner* scanner) const
{
    DeviceFilter::ScanContext context;
    // These callbacks take m_mutex on each call, so a filter must call them while the manager's
    // lock is not held.
    context.isBlocked = [this](const PortNumber& port) { return isPortBlocked(port); };
    context.isBusy = [this](const PortNumber& port) { return isPortBusy(port); };
    QMutexLocker locker(&m_mutex);
    context.selection = m_selection;
    // Only this scanner's connected devices are listed, so a disconnected device that is still
    // kept is never reported again through keepAsItWas.
    for (const auto& entry : m_devices) {
        if (entry.second->getScanner() == scanner && entry.second->isConnected())
            context.known[entry.first] = entry.second->getData();
    }
    return context;
}

void DeviceManager::applyScan(DeviceScanner* scanner, const QList<DummyDevice>& found)
{
    QList<PendingEvent> events;
    QList<DevicePtr> forgotten; // released after the lock
    {
        QMutexLocker locker(&m_mutex);
        // Wall-clock milliseconds, the same clock as m_lostSince, and separate from the steady
        // clock the access report uses.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        std::set<PortNumber> seen;
        for (const DummyDevice& data : found) {
            const PortNumber port = data.getPort();
            seen.insert(port);
            const auto known = m_devices.find(port);
            if (known == m_devices.end()) {
                const DevicePtr device = allocate(data, scanner);
                // When allocation fails the port is still marked seen, so no device is created,
                // and the next scan tries again.
                if (!device)
                    continue;
                m_devices[port] = device;
                logMessage(Logger::DEBUG, portContext(port), QStringLiteral("Device detected: ") + describe(data));
                reportAccessLocked(data);
                events.append({Event::Detected, device});
                continue;
            }
            // For a blocked port the scanned record is ignored and the device stays frozen as it
            // was.
            if (isPortBlockedLocked(port))
                continue;
            update(known->second, data, false, events);
            // A device seen again loses its lost time, so its keep time restarts at its next loss.
            m_lostSince.erase(port);
        }
        for (auto it = m_devices.begin(); it != m_devices.end();) {
            const DevicePtr& device = it->second;
            // Only this scanner's devices that are missing from this scan and not blocked can be
            // marked lost or forgotten.
            if (seen.count(it->first) || device->getScanner() != scanner || isPortBlockedLocked(it->first)) {
                ++it;
                continue;
            }
            // The first scan that misses a device marks it disconnected with state Unknown and
            // starts its keep time.
            if (device->isConnected()) {
                DummyDevice data = device->getData();
                data.setConnected(false);
                data.setState(DeviceState::Unknown);
                // Gone, it has nothing to be granted: if it comes back unusable, that is said again.
                data.setAccess(DeviceAccess::Usable);
                update(device, data, false, events);
                m_lostSince[it->first] = now;
                ++it;
                continue;
            }
            const auto since = m_lostSince.find(it->first);
            // With a keep time of 120000 and a loss at 10000, a scan at 100000 keeps the device
            // and a scan at 130000 forgets it, unless it is busy. A device with no lost time is
            // never forgotten here.
            if (since == m_lostSince.end() || now - since->second < m_lostDeviceKeepMs || device->isBusy()) {
                ++it;
                continue;
            }
            logMessage(Logger::DEBUG, portContext(it->first), QStringLiteral("Device forgotten"));
            // The last reference is held until after the lock is released, so the device's
            // destruction does not run under m_mutex.
            forgotten.append(device);
            m_lostSince.erase(since);
            it = m_devices.erase(it);
        }
        // Virtual devices are fed after the real ones are updated, so they receive this scan's
        // data.
        feedVirtualDevices(events);
    }
    emitEvents(events);
}

bool DeviceManager::isPortBlocked(const PortNumber& port) const
{
    QMutexLocker locker(&m_mutex);
    return isPortBlockedLocked(port);
}

bool DeviceManager::isPortBusy(const PortNumber& port) const
{
    QMutexLocker locker(&m_mutex);
    return isPortLocked(port, &Device::isBusy);
}

bool DeviceManager::isPortBlockedLocked(const PortNumber& port) const
{
    return isPortLocked(port, &Device::isScanBlocked);
}

bool DeviceManager::isPortLocked(const PortNumber& port, bool (Device::*test)() const) const
{
    const auto found = m_devices.find(port);
    // `test` is a Device member such as isBusy or isScanBlocked, called through the pointer.
    if (found != m_devices.end() && (found->second.data()->*test)())
        return true;
    // A program or flash running on a virtual device works on the device it stands for.
    for (const auto& entry : m_virtualDevices) {
        // Only a bound virtual device that stands for this very port counts.
        if (entry.second.bound && entry.second.source == port && (entry.second.device.data()->*test)())
            return true;
    }
    return false;
}

DevicePtr DeviceManager::allocate(const DummyDevice& data, DeviceScanner* scanner)
{
    // Runs under m_mutex, so an allocator must not call back into the manager.
    Device* device = m_allocator ? m_allocator(data, scanner) : new Device(data, scanner);
    if (!device) {
        logMessage(Logger::ERROR, portContext(data.getPort()), QStringLiteral("Device allocation failed"));
        return DevicePtr();
    }
    // Devices live on the manager's thread whichever thread scanned them.
    if (device->thread() != thread())
        device->moveToThread(thread());
    return DevicePtr(device);
}

void DeviceManager::update(const DevicePtr& device, const DummyDevice& data, bool isVirtual,
                           QList<PendingEvent>& events)
{
    // Only the scanning thread changes state, serial and connection, so this snapshot stays true
    // until the write lock below.
    const DummyDevice before = device->getData();
    bool changed = false;
    bool other = false;
    {
        QWriteLocker locker(&device->getLock());
        device->setDataLocked(data, changed, other);
    }
    const DummyDevice after = device->getData();
    // Loss takes precedence: a device that disconnects and also changes state counts only as lost.
    const bool lost = before.isConnected() && !after.isConnected();
    // A reconnect, a state change or a serial change counts as a detection; other changes count
    // only as an update.
    const bool detected = !lost
        && ((!before.isConnected() && after.isConnected()) || before.getState() != after.getState()
            || before.getSerial() != after.getSerial());
    if (isVirtual) {
        // A virtual device is never logged or given to the access report, and any change queues a
        // single DataChanged.
        if (changed || other || lost || detected)
            events.append({Event::DataChanged, device});
        return;
    }
    // Runs on every update, including a loss: that disconnected record makes the access report
    // forget the port.
    reportAccessLocked(after);
    if (lost) {
        logMessage(Logger::DEBUG, portContext(after.getPort()), QStringLiteral("Device lost"));
        events.append({Event::Lost, device});
    } else if (detected) {
        logMessage(Logger::DEBUG, portContext(after.getPort()), QStringLiteral("Device detected: ") + describe(after));
        events.append({Event::Detected, device});
    } else if (changed || other) {
        events.append({Event::Updated, device});
    }
}

void DeviceManager::reportAccessLocked(const DummyDevice& device)
{
    // On the steady clock of the scanner's deadlines: the scan it waits for finds the quiet time over.
    if (m_accessReport.isNews(device, QDeadlineTimer::current().deadline()))
        sayAccess(device);
}

void DeviceManager::sayAccess(const DummyDevice& device) const
{
    const QString serial = printable(device.getSerial());
    // Usable is only news after the device was announced unusable, because every record starts as
    // said Usable.
    if (device.getAccess() == DeviceAccess::Usable)
        logMessage(Logger::INFO, portContext(device.getPort()),
                   QStringLiteral("Device %1 can be used now").arg(serial));
    else
        logMessage(Logger::WARNING, portContext(device.getPort()),
                   unusableDeviceText(serial, device.getAccess(), device.getKind()));
}

void DeviceManager::feedVirtualDevices(QList<PendingEvent>& events)
{
    // Starts from the ports already bound, and each new binding is added, so two virtual devices
    // never share a source within one pass.
    std::set<PortNumber> taken = takenPortsLocked();
    for (auto& entry : m_virtualDevices) {
        VirtualDevice& stand = entry.second;
        // A scan-blocked virtual device neither binds nor receives data, so it stays frozen.
        if (stand.device->isScanBlocked())
            continue;
        if (!stand.bound) {
            if (!bindLocked(entry.first, stand, taken))
                continue;
            taken.insert(stand.source);
        }
        feedLocked(entry.first, stand, events);
    }
}

std::set<PortNumber> DeviceManager::takenPortsLocked() const
{
    std::set<PortNumber> taken;
    for (const auto& entry : m_virtualDevices) {
        if (entry.second.bound)
            taken.insert(entry.second.source);
    }
    return taken;
}

bool DeviceManager::bindLocked(int id, VirtualDevice& stand, const std::set<PortNumber>& taken)
{
    // m_devices is ordered by port, so the first accepted device in port order is taken.
    for (const auto& real : m_devices) {
        if (taken.count(real.first) || !real.second->isConnected() || real.second->isBusy()
            || real.second->isScanBlocked() || !stand.device->acceptsBinding(real.second->getData()))
            continue;
        stand.bound = true;
        stand.source = real.first;
        logMessage(Logger::DEBUG, portContext(PortNumber::virtualPort(id)),
                   QStringLiteral("Stands for the device on port ") + real.first.toString());
        return true;
    }
    return false;
}

void DeviceManager::feedLocked(int id, VirtualDevice& stand, QList<PendingEvent>& events)
{
    DummyDevice data;
    const auto source = m_devices.find(stand.source);
    // If the source device was forgotten, the virtual device keeps its own data, marked
    // disconnected with state Unknown.
    if (source != m_devices.end()) {
        data = source->second->getData();
    } else {
        data = stand.device->getData();
        data.setConnected(false);
        data.setState(DeviceState::Unknown);
    }
    // The virtual id stays fixed while the connection type follows the data it is fed.
    data.setPort(PortNumber::virtualPort(id, data.getPort().getConnectionType()));
    update(stand.device, data, true, events);
}

bool DeviceManager::bindVirtualDevice(Device* device)
{
    QList<PendingEvent> events;
    QMutexLocker locker(&m_mutex);
    for (auto& entry : m_virtualDevices) {
        VirtualDevice& stand = entry.second;
        if (stand.device.data() != device)
            continue;
        // An already bound device returns false even though it has a source.
        if (stand.bound || device->isScanBlocked() || !bindLocked(entry.first, stand, takenPortsLocked()))
            return false;
        // A virtual device's only event is its own dataChanged(), which the caller emits.
        feedLocked(entry.first, stand, events);
        return true;
    }
    return false;
}

void DeviceManager::emitEvents(const QList<PendingEvent>& events)
{
    for (const PendingEvent& pending : events) {
        // Every event also makes the device emit its own dataChanged(), after the manager's
        // signal.
        switch (pending.event) {
        case Event::Detected:
            emit deviceDetected(pending.device);
            break;
        case Event::Updated:
            emit deviceUpdated(pending.device);
            break;
        case Event::Lost:
            emit deviceLost(pending.device);
            emit pending.device->deviceLost();
            break;
        case Event::DataChanged:
            // A virtual device gets only its dataChanged() from below.
            break;
        }
        emit pending.device->dataChanged();
    }
}

void DeviceManager::setSelection(const DeviceSelection& selection)
{
    QMutexLocker locker(&m_mutex);
    // Takes effect at the next scanContext, that is, at the start of the next scan.
    m_selection = selection;
}
