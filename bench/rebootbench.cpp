// How soon the device library sees a phone back in Main OS after a flash that ends with
// `fastboot reboot`, with one phone and with many flashed at once.
//
//   rebootbench [--phones 1,10] [--rounds 5]
//
// Each round builds in this process what the desktop face runs: the device library as start-up
// builds it (a USB scanner with the SoC, fastboot, adb and DFU filters probing through the program's
// device command helpers, woken by a watch of the USB tree and otherwise scanning every 10 s), the
// flash manager, and for each phone the property reader that its device row keeps (asked again at
// every change of the device and every 2 s). The simulator (tests/sim, its fakes on the server's
// fast path) holds that many phones in Main OS, and samples/update/flash.json (adb reboot
// bootloader, wait for fastboot, two fastboot flashes, fastboot reboot) is started on every phone
// at once, as the main window's start button does. Per phone, the time from its `fastboot reboot`
// reaching the fake (the simulator's journal) to the device library reporting the phone in Main
// OS (its deviceDetected signal) is taken; per phone count, over all rounds, the minimum, median
// and maximum are printed.
//
// Exits 1 when a flash fails or a phone is not back in Main OS within a minute, 2 when the set-up
// fails.

#include "SettingsScope.h"
#include "SimulatedDevices.h"
#include "core/FMConst.h"
#include "core/FlashUtils.h"
#include "core/MetaTypes.h"
#include "engine/EngineMetaTypes.h"
#include "engine/FlashDevice2.h"
#include "engine/FlashManager.h"
#include "loader/FlashFileManager.h"
#include "model/FlashConfiguration.h"
#include "model/ModelMetaTypes.h"
#include "platform/device/AdbDeviceFilter.h"
#include "platform/device/AndroidDevicePropertyManager.h"
#include "platform/device/DeviceManager.h"
#include "platform/device/DfuDeviceFilter.h"
#include "platform/device/FastbootDeviceFilter.h"
#include "platform/device/SocDeviceFilter.h"
#include "platform/device/UsbChangeWatcher.h"
#include "platform/device/UsbDeviceScanner.h"
#include "tools/BuiltInKinds.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace {

constexpr unsigned long long kWatchedScanIntervalMs = 10000; // start-up's, with the tree watched
constexpr int kRowRefreshMs = 2000;                          // a device row's refresh timer
constexpr int kRoundLimitMs = 60000;

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

double now()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

QString serialOf(int index)
{
    return QStringLiteral("REBOOT%1").arg(index, 2, 10, QLatin1Char('0'));
}

// Turns the calling thread's events until `done` holds; false when `limitMs` passed first.
bool waitUntil(const std::function<bool()>& done, int limitMs)
{
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

// Every detection the device manager signals, with its time, noted on the thread that signals it.
class Detections
{
public:
    explicit Detections(DeviceManager& manager)
    {
        QObject::connect(
            &manager, &DeviceManager::deviceDetected, &manager,
            [this](const DevicePtr& device) {
                QMutexLocker locker(&m_mutex);
                m_seen.push_back({device->getSerial(), device->getState(), now()});
            },
            Qt::DirectConnection);
    }

    // When `serial` was first reported in `state` at `since` or later; 0 when it was not.
    double firstAt(const QString& serial, DeviceState state, double since) const
    {
        QMutexLocker locker(&m_mutex);
        for (const Seen& seen : m_seen) {
            if (seen.serial == serial && seen.state == state && seen.time >= since)
                return seen.time;
        }
        return 0;
    }

private:
    struct Seen
    {
        QString serial;
        DeviceState state;
        double time;
    };
    mutable QMutex m_mutex;
    std::vector<Seen> m_seen;
};

// What a device row does with its device's property reader: one for every device, asked again at
// every change of the device and every 2 s.
class RowReaders : public QObject
{
public:
    explicit RowReaders(DeviceManager& manager)
    {
        connect(&manager, &DeviceManager::deviceDetected, this, &RowReaders::attach, Qt::QueuedConnection);
        connect(&m_timer, &QTimer::timeout, this, &RowReaders::refreshAll);
        m_timer.start(kRowRefreshMs);
    }

private:
    void attach(const DevicePtr& device)
    {
        if (!m_readers.emplace(device.data(), nullptr).second)
            return;
        auto* reader = new AndroidDevicePropertyManager(device.data(), nullptr, FlashUtils::executeAdbCmd,
                                                        FlashUtils::executeFastbootCmd); // the device owns it
        m_readers[device.data()] = reader;
        m_devices.push_back(device);
        connect(
            device.data(), &Device::dataChanged, this, [reader] { reader->requestRefresh(); }, Qt::QueuedConnection);
        reader->requestRefresh();
    }
    void refreshAll()
    {
        for (const auto& entry : m_readers)
            entry.second->requestRefresh();
    }

    QTimer m_timer;
    std::map<const Device*, AndroidDevicePropertyManager*> m_readers;
    std::vector<DevicePtr> m_devices; // kept alive as long as their readers are asked
};

// One round: `phones` phones flashed at once; appends each phone's seconds from its `fastboot
// reboot` to Main OS. False (and the reason in `error`) when the round failed.
bool runRound(int phones, const FlashConfigurationPtr& configuration, std::vector<double>& delays, QString& error)
{
    SimulatedDevices sim;
    if (!sim.isValid() || !sim.startServer(error)) {
        error = QStringLiteral("the simulator did not start: ") + error;
        return false;
    }
    FMConst::setTool(FMConst::ADB_TOOL_ID, sim.toolPath(QStringLiteral("adb")));
    FMConst::setTool(FMConst::FASTBOOT_TOOL_ID, sim.toolPath(QStringLiteral("fastboot")));
    for (int i = 0; i < phones; ++i) {
        if (!sim.addDevice(serialOf(i), QStringLiteral("%1-%2").arg(1 + i / 8).arg(1 + i % 8), QStringLiteral("mos"),
                           {QStringLiteral("--vendor"), QStringLiteral("8087")})) {
            error = QStringLiteral("cannot add simulated phone %1").arg(serialOf(i));
            return false;
        }
    }

    DeviceManager manager;
    auto* scanner = new UsbDeviceScanner;
    scanner->addFilter(new SocDeviceFilter);
    scanner->addFilter(new FastbootDeviceFilter(FlashUtils::executeFastbootCmd, nullptr));
    scanner->addFilter(new AdbDeviceFilter(FlashUtils::executeAdbCmd, nullptr));
    scanner->addFilter(new DfuDeviceFilter);
    UsbChangeWatcher watcher(scanner, QString());
    if (!watcher.isWatching()) {
        error = QStringLiteral("the simulator's USB tree cannot be watched");
        return false;
    }
    scanner->setScanInterval(kWatchedScanIntervalMs);
    manager.addScanner(scanner);
    manager.setDeviceAllocator(&FlashDevice2::DeviceAllocator);
    const Detections detections(manager);
    RowReaders readers(manager);

    FlashManager flashManager;
    flashManager.setDeviceManager(&manager);
    std::map<const FlashDevice2*, FlashTypes::FlashStatus> finished;
    QObject::connect(
        &flashManager, &FlashManager::flashFinished, &flashManager,
        [&finished](FlashDevice2Ptr device, FlashTypes::FlashStatus status, FlashTypes::CommandType) {
            finished[device.data()] = status;
        },
        Qt::QueuedConnection);
    scanner->startScan();

    std::map<PortNumber, FlashDevice2Ptr> devices;
    const bool allInMainOs = waitUntil(
        [&] {
            devices.clear();
            manager.getDevicesByType(devices);
            return int(std::count_if(devices.begin(), devices.end(),
                                     [](const auto& entry) {
                                         return entry.second->isConnected()
                                             && entry.second->getState() == DeviceState::MainOs;
                                     }))
                == phones;
        },
        kRoundLimitMs);
    if (!allInMainOs) {
        error = QStringLiteral("the phones were not all seen in Main OS");
        return false;
    }
    const double start = now();
    for (const auto& entry : devices)
        flashManager.rebootAndStartDeviceFlash(entry.second, configuration);
    const bool back = waitUntil(
        [&] {
            return int(finished.size()) == phones && std::all_of(devices.begin(), devices.end(), [](const auto& entry) {
                       return entry.second->isConnected() && entry.second->getState() == DeviceState::MainOs;
                   });
        },
        kRoundLimitMs);
    manager.stopAllScanners();
    if (!back) {
        error = QStringLiteral("%1 of %2 flashes ended, and not every phone came back in Main OS")
                    .arg(finished.size())
                    .arg(phones);
        return false;
    }
    for (const auto& entry : finished) {
        if (entry.second != FlashTypes::FlashStatus::Success) {
            error = QStringLiteral("the flash of %1 failed").arg(entry.first->getSerial());
            return false;
        }
    }

    QString journal;
    if (!sim.control({QStringLiteral("log"), QStringLiteral("--times")}, &journal)) {
        error = QStringLiteral("the simulator's journal cannot be read");
        return false;
    }
    for (int i = 0; i < phones; ++i) {
        const QString serial = serialOf(i);
        const QString reboot = QStringLiteral(" fastboot -s %1 reboot").arg(serial);
        double rebootAt = 0;
        for (const QString& line : journal.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // "SECONDS PROGRAM ARGUMENTS..."
            if (line.endsWith(reboot)) {
                const double time = line.section(QLatin1Char(' '), 0, 0).toDouble();
                if (time >= start)
                    rebootAt = time;
            }
        }
        const double mainOsAt = rebootAt > 0 ? detections.firstAt(serial, DeviceState::MainOs, rebootAt) : 0;
        if (mainOsAt == 0) {
            error = QStringLiteral("no reboot of %1 followed by Main OS").arg(serial);
            return false;
        }
        delays.push_back(mainOsAt - rebootAt);
    }
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char* argv[])
{
    // Settings and result files of the runs go to a home folder of their own.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qputenv("HOME", home.path().toLocal8Bit());
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false")); // the engine's developer traces
    QCommandLineParser parser;
    parser.setApplicationDescription("Time from a phone's `fastboot reboot` to its state being Main OS.");
    parser.addHelpOption();
    const QCommandLineOption phonesOption("phones", "Phone counts, comma-separated.", "list", "1,10");
    const QCommandLineOption roundsOption("rounds", "Rounds of each phone count.", "count", "5");
    parser.addOptions({phonesOption, roundsOption});
    parser.process(application);
    const int rounds = std::max(1, parser.value(roundsOption).toInt());

    registerMetaTypes();
    registerEngineMetaTypes();
    registerModelMetaTypes();
    const SettingsScope settings(SettingsScope::FromDefaults);
    BuiltInKinds::registerAll();
    const QSharedPointer<FlashFileManager> flashFile = FlashFileManager::loadFromFile(
        QStringLiteral(QLN_SAMPLES_DIR "/update/flash.json"), true);
    const FlashConfigurationPtr configuration = flashFile ? flashFile->getDefaultConfiguration()
                                                          : FlashConfigurationPtr();
    if (!configuration) {
        out() << "cannot load samples/update/flash.json\n";
        return 2;
    }

    out() << QStringLiteral("%1, %2 round(s) a phone count; scan interval %3 s (USB tree watched)\n")
                 .arg(QDate::currentDate().toString(Qt::ISODate))
                 .arg(rounds)
                 .arg(double(kWatchedScanIntervalMs) / 1000.0);
    out() << "phones | samples | fastboot reboot to Main OS: min / median / max\n";
    out().flush();
    for (const QString& count : parser.value(phonesOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int phones = count.toInt();
        if (phones < 1)
            return 2;
        std::vector<double> delays;
        for (int round = 0; round < rounds; ++round) {
            QString error;
            if (!runRound(phones, configuration, delays, error)) {
                out() << QStringLiteral("%1 phone(s), round %2: %3\n").arg(phones).arg(round + 1).arg(error);
                return 1;
            }
        }
        out() << QStringLiteral("%1 | %2 | %3 / %4 / %5 s\n")
                     .arg(phones)
                     .arg(delays.size())
                     .arg(*std::min_element(delays.begin(), delays.end()), 0, 'f', 2)
                     .arg(median(delays), 0, 'f', 2)
                     .arg(*std::max_element(delays.begin(), delays.end()), 0, 'f', 2);
        out().flush();
    }
    return 0;
}
