/*
 * Reads an Android device's system properties and battery level through adb, or its product name
 * through fastboot, on a worker thread, and serves them from a snapshot guarded by m_answersMutex.
 * refresh() records the device data and a ProbeStop under m_refreshMutex, runs the tool chosen by
 * the device's state, and replaces the snapshot only when the run was neither stopped nor
 * overtaken by the device turning busy. requestRefresh() stops a refresh whose recorded device no
 * longer matches the current one before waking the worker; stop() blocks new refreshes and stops
 * the one in flight before stopping the worker.
 */
#include "platform/device/AndroidDevicePropertyManager.h"

#include "platform/device/Device.h"
#include "platform/device/ProbeStop.h"
#include "platform/device/ProbeTarget.h"

#include <QRegularExpression>

namespace {

const int kPropertyTimeoutMs = 5000;

// `getprop` without a key lists every property as "[key]: [value]"; an empty value means unset.
QMap<QString, QString> parsePropertyList(const QString& listing)
{
    // "[ro.product.model]: [ABC]" gives ro.product.model → "ABC"; "[ro.x]: []" is dropped, since
    // an empty value means unset.
    static const QRegularExpression line(QStringLiteral("^\\[([^\\]]+)\\]: \\[(.*)\\]\\s*$"),
                                         QRegularExpression::MultilineOption);
    QMap<QString, QString> properties;
    QRegularExpressionMatchIterator matches = line.globalMatch(listing);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString value = match.captured(2).trimmed();
        if (!value.isEmpty())
            properties.insert(match.captured(1), value);
    }
    return properties;
}

uint8_t parseBatteryLevel(const QString& report)
{
    // "  level: 87" gives 87; without a matching line the level is unknown.
    static const QRegularExpression level(QStringLiteral("^\\s*level:\\s*(\\d+)\\s*$"),
                                          QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = level.match(report);
    if (!match.hasMatch())
        return AndroidDevicePropertyManager::UnknownBatteryLevel;
    const uint value = match.captured(1).toUInt();
    // A level such as 150 is out of range and also counts as unknown (255).
    return value <= 100 ? uint8_t(value) : AndroidDevicePropertyManager::UnknownBatteryLevel;
}

// The value of a fastboot variable in getvar's output, or a null text (getvar exits 0 on FAILED too).
QString fastbootVariable(const QString& output, const QString& name)
{
    // The colon keeps "product-id: 1" from matching when "product" is asked; "product: ABC" gives
    // "ABC".
    const QString prefix = name + QLatin1Char(':');
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(prefix))
            return trimmed.mid(prefix.size()).trimmed();
    }
    return QString();
}

// Whether a refresh that asked `asked` would ask `now` the same way: the device is still there, in
// the same state, under the same serial.
bool isAskedAlike(const DummyDevice& asked, const DummyDevice& now)
{
    // Access is not compared: a change of access alone does not stop a refresh in flight.
    return asked.isConnected() == now.isConnected() && asked.getState() == now.getState()
        && asked.getSerial() == now.getSerial();
}

} // namespace

AndroidDevicePropertyManager::AndroidDevicePropertyManager(Device* device, SpidDatabase*, CommandRunner adbRunner,
                                                           CommandRunner fastbootRunner)
    : DevicePropertyManager(device)
    , m_adbRunner(adbRunner)
    , m_fastbootRunner(fastbootRunner)
    , m_worker([this] { refresh(); })
{
    // Without a device the reader registers nowhere.
    if (device)
        device->addPropertyManager(this);
}

void AndroidDevicePropertyManager::adopt(const DevicePropertyManager& newer)
{
    // Device::addPropertyManager calls adopt only with a reader of the same dynamic type, so the
    // cast holds.
    const auto& reader = static_cast<const AndroidDevicePropertyManager&>(newer);
    if (!m_adbRunner)
        m_adbRunner = reader.m_adbRunner.load();
    if (!m_fastbootRunner)
        m_fastbootRunner = reader.m_fastbootRunner.load();
}

void AndroidDevicePropertyManager::stop()
{
    {
        // The refresh in flight ends now rather than at its tool's time-out.
        std::lock_guard<std::mutex> locker(m_refreshMutex);
        // Set under the mutex refresh() checks first, so a refresh starting after this returns at
        // once.
        m_stopping = true;
        if (m_refreshStop)
            m_refreshStop->stop();
    }
    // The worker is stopped last: waiting for it may wait on a refresh, which now ends early.
    m_worker.stop();
}

void AndroidDevicePropertyManager::requestRefresh()
{
    Device* device = getDevice();
    if (!device || device->isBusy())
        return;
    {
        const DummyDevice now = device->getData();
        std::lock_guard<std::mutex> locker(m_refreshMutex);
        // A refresh for the same connection, state and serial runs on; only one that asked a
        // different device is stopped, and the worker then reads again.
        if (m_refreshStop && !isAskedAlike(m_refreshed, now))
            m_refreshStop->stop();
    }
    m_worker.request();
}

QString AndroidDevicePropertyManager::getVendorName() const
{
    const QString manufacturer = getProperty(QStringLiteral("ro.product.manufacturer"));
    if (!manufacturer.isEmpty())
        return manufacturer;
    return getDevice() ? getDevice()->getVendorName() : QString();
}

QString AndroidDevicePropertyManager::getProductName() const
{
    // One copy, so the model and the fastboot product come from the same refresh.
    const Answers known = answers();
    QString product = known.properties.value(QStringLiteral("ro.product.model"));
    if (product.isEmpty())
        product = known.fastbootProduct;
    if (!product.isEmpty())
        return product;
    return getDevice() ? getDevice()->getProductName() : QString();
}

uint8_t AndroidDevicePropertyManager::getBatteryLevel() const
{
    std::lock_guard<std::mutex> locker(m_answersMutex);
    return m_answers.batteryLevel;
}

QString AndroidDevicePropertyManager::getProperty(const QString& key) const
{
    std::lock_guard<std::mutex> locker(m_answersMutex);
    return m_answers.properties.value(key);
}

void AndroidDevicePropertyManager::refresh()
{
    // Shared with m_refreshStop so that requestRefresh and stop can reach it while tools run; the
    // raw pointer in `asked` stays valid because this local keeps it alive.
    const auto stop = std::make_shared<ProbeStop>();
    const Asked asked{getDevice()->getData(), stop.get()};
    {
        std::lock_guard<std::mutex> locker(m_refreshMutex);
        if (m_stopping)
            return;
        m_refreshed = asked.device;
        m_refreshStop = stop;
    }
    Answers fresh;
    bool complete = true;
    // In a state neither tool serves, `fresh` stays empty and complete stays true, so the old
    // answers are replaced by empty ones (battery 255).
    if (isAdbReachable(asked.device))
        complete = readAdbAnswers(asked, fresh);
    else if (isFastbootReachable(asked.device))
        complete = readFastbootAnswers(asked, fresh);
    {
        std::lock_guard<std::mutex> locker(m_refreshMutex);
        // Cleared before the check below, so no later request stops a refresh that has finished.
        m_refreshStop.reset();
    }
    // A flash that began meanwhile may have changed the device under the tools, and a stopped
    // refresh asked a device that had gone elsewhere: keep what was known.
    if (!complete || isInterrupted(asked))
        return;
    std::lock_guard<std::mutex> locker(m_answersMutex);
    m_answers = fresh;
}

bool AndroidDevicePropertyManager::readAdbAnswers(const Asked& asked, Answers& answers) const
{
    if (isInterrupted(asked))
        return false;
    answers.properties = parsePropertyList(
        runTool(m_adbRunner, asked, {QStringLiteral("shell"), QStringLiteral("getprop")}));
    // Checked between the two tools so that a second tool is not started for a device that turned
    // busy or a refresh that was stopped.
    if (isInterrupted(asked))
        return false;
    answers.batteryLevel = parseBatteryLevel(
        runTool(m_adbRunner, asked, {QStringLiteral("shell"), QStringLiteral("dumpsys"), QStringLiteral("battery")}));
    return true;
}

bool AndroidDevicePropertyManager::readFastbootAnswers(const Asked& asked, Answers& answers) const
{
    if (isInterrupted(asked))
        return false;
    const QString product = QStringLiteral("product");
    // A non-zero exit gives a null output, so the product stays null.
    answers.fastbootProduct = fastbootVariable(runTool(m_fastbootRunner, asked, {QStringLiteral("getvar"), product}),
                                               product);
    return true;
}

bool AndroidDevicePropertyManager::isInterrupted(const Asked& asked) const
{
    // getDevice() is not checked for null here, unlike in the name getters.
    return asked.stop->isStopped() || getDevice()->isBusy();
}

bool AndroidDevicePropertyManager::isAdbReachable(const DummyDevice& device) const
{
    if (!m_adbRunner || !device.isConnected())
        return false;
    const DeviceState state = device.getState();
    // Only Main OS and COS answer adb; the next check covers the fastboot states.
    return state == DeviceState::MainOs || state == DeviceState::Cos;
}

bool AndroidDevicePropertyManager::isFastbootReachable(const DummyDevice& device) const
{
    if (!m_fastbootRunner || !device.isConnected())
        return false;
    const DeviceState state = device.getState();
    return state == DeviceState::ProvisioningOs || state == DeviceState::Tos;
}

QString AndroidDevicePropertyManager::runTool(const std::atomic<CommandRunner>& runner, const Asked& asked,
                                              const QStringList& arguments) const
{
    // The device as this refresh asks it, which its stop can reach: a runner that runs a program
    // for it ends that program when the refresh is stopped.
    const ProbeTarget target(asked.device, *asked.stop);
    QString output;
    // The runner is loaded once per call; a non-zero exit gives a null text, which parses to no
    // properties or an unknown battery level.
    if (runner.load()(&target, arguments, kPropertyTimeoutMs, output) != 0)
        return QString();
    return output;
}

AndroidDevicePropertyManager::Answers AndroidDevicePropertyManager::answers() const
{
    std::lock_guard<std::mutex> locker(m_answersMutex);
    // Returned by value so callers read a consistent copy without holding the lock.
    return m_answers;
}
