// The flash manager with devices made in memory: requests and their refusals, one flash per
// device at a time, the flash controller, stops (also of pending flashes, at a run's end and at
// destruction), the pool's limit, on-demand starts, notifications, questions and the Android tool
// check.

#include "EngineTestKit.h"
#include "RecordingLogSink.h"
#include "SettingsScope.h"
#include "core/MetaTypes.h"
#include "core/SingletonException.h"
#include "engine/EngineMetaTypes.h"
#include "engine/FlashController.h"
#include "model/ModelMetaTypes.h"
#include "platform/device/DeviceManager.h"
#include "tests/engine/RunnerFixtures.h"
#include "tests/model/ModelTestKit.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <optional>

namespace {

using Status = FlashTypes::FlashStatus;
using Type = FlashTypes::CommandType;

// A command that succeeds at once, or (blocking) sleeps until its flash is stopped.
QSharedPointer<FlashCommand> command(Type type, bool blocking = false, int result = PerformSuccess)
{
    // Each call builds a new scripted command with a single result, so every test owns its command
    // and can later read its attempts through the shared pointer.
    auto* scripted = new ScriptedCommand(QStringLiteral("step"), {result},
                                         new FlashCommand::FlashCommandData(QStringLiteral("true"), false));
    // The type set here is what the window's finished report carries back, which is why tests
    // compare finished().at(0).type with the type passed in.
    scripted->m_type = type;
    if (blocking) {
        // A blocking command ignores its result list and sleeps 600000 ms, ten minutes, far past
        // any wait in these tests, so it only ends early when its flash is stopped; a cancelled
        // sleep gives PerformCancelled, which the tests see as Interrupted, and a sleep that runs
        // out gives PerformFailed.
        scripted->m_onPerform = [](const SharedPointer<FlashRunner>& runner, uint64_t, QString&) {
            return runner->sleep(600000) == FlashRunner::SleepCancelled ? PerformCancelled : PerformFailed;
        };
    }
    // The shared pointer takes ownership of the raw command; tests keep a copy of it and
    // static_cast it back to ScriptedCommand to check that m_attempts stayed empty.
    return QSharedPointer<FlashCommand>(scripted);
}

// The defaults give port 1-2, which the log label "Port 1-2" repeats, and the ZorvikAndroid
// platform, the one flash files in these tests list when they restrict platforms.
FlashDevice2Ptr device(DeviceState state, const QString& serial, const QString& port = QStringLiteral("1-2"),
                       DevicePlatform platform = DevicePlatform::ZorvikAndroid)
{
    DummyDevice data = RunnerFixtures::deviceData(state, serial, port);
    data.setPlatform(platform);
    return FlashDevice2Ptr(new FlashDevice2(data, nullptr));
}

// A controller whose answers the test sets before the flash starts; controllerDecides' rows show
// how the manager reads them: a start answer of 0 lets the flash go, 1 refuses it with no report,
// 2 refuses it with a failure report typed Controller; a result answer of 3 or 1 leaves the
// command's outcome as it is, 0 forces success and 2 forces failure.
class Controller : public FlashController
{
public:
    int checkStart(const FlashDevice2Ptr&) override { return startAnswer; }
    int checkResult(const FlashDevice2Ptr&, FlashTypes::FlashStatus, FlashTypes::CommandType) override
    {
        return resultAnswer;
    }
    // Defaults of 0 and 3 let the flash start and leave its outcome untouched, as in the "no
    // opinion" row.
    int startAnswer = 0;
    int resultAnswer = 3;
};

} // namespace

// Every test builds its FlashManager as a local and lets it die at the test's end, because a
// second live manager is refused with an exception.
class tst_FlashManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void secondManagerIsRefused();
    void flashRunsAndIsCounted();
    void wrongPlatformIsAFailedFlash_data();
    void wrongPlatformIsAFailedFlash();
    void flashFileWithoutPlatformsAllowsEveryDevice();
    void refusedStartEndsAtOnceWithItsReason_data();
    void refusedStartEndsAtOnceWithItsReason();
    void oneDeviceIsNeverFlashedTwiceAtOnce();
    void controllerDecides_data();
    void controllerDecides();
    void stopReachesRunningAndQueuedFlashes();
    void shutDownTakesNoLaterRequest();
    void destructionCancelsEveryFlash();
    void poolRunsThirtyTwoFlashesAtOnce();
    void onDemandStartsOnlyIdleDevicesInTheStartState_data();
    void onDemandStartsOnlyIdleDevicesInTheStartState();
    void trayNotificationFollowsTheOutcome_data();
    void trayNotificationFollowsTheOutcome();
    void questionsReachTheWindowAndItsAnswerTheFlash();
    void androidToolCheck_data();
    void androidToolCheck();

private:
    std::optional<SettingsScope> m_settings; // made in init(), put back in cleanup()
};

void tst_FlashManager::initTestCase()
{
    // Registration happens once, before any test, so QSignalSpy and cross-thread signals can carry
    // the core, engine and model types these tests use.
    registerMetaTypes();
    registerEngineMetaTypes();
    registerModelMetaTypes();
}

void tst_FlashManager::init()
{
    // Each test starts with a fresh scope; emplace destroys any scope still held before it builds
    // the new one.
    m_settings.emplace();
}

void tst_FlashManager::cleanup()
{
    m_settings.reset();
}

void tst_FlashManager::secondManagerIsRefused()
{
    // The first manager stays alive for the whole try block, so the second construction meets an
    // existing instance; the expected message names FlashStats, the stats object the manager
    // exposes through statsManager().
    FlashManager manager;
    try {
        FlashManager second;
        // This line is reached only if the second construction did not throw.
        QFAIL("a second flash manager was built");
    } catch (const SingletonException& error) {
        QCOMPARE(QString(error.what()), QString("Double instanciation of 10FlashStats singleton"));
    }
}

void tst_FlashManager::flashRunsAndIsCounted()
{
    FlashManager manager;
    WindowDouble window(manager);
    // The spy is attached before the flash starts, so the single stats update for this run cannot
    // be missed.
    QSignalSpy counted(manager.statsManager(), &FlashStats::handsetGobalStatUpdated);
    const FlashDevice2Ptr phone = device(DeviceState::ProvisioningOs, "SER");
    TestFlashFile flashFile(DeviceState::ProvisioningOs, {command(Type::Fastboot)});

    QVERIFY(manager.startDeviceFlash(phone, flashFile.configuration, false));
    // The flash runs on a pool thread, so the test polls for up to 30000 ms instead of checking at
    // once.
    QTRY_COMPARE_WITH_TIMEOUT(window.finishedCount(), 1, 30000);
    QCOMPARE(window.startedCount(), 1);
    QCOMPARE(window.statusOf(phone), int(Status::Success));
    QCOMPARE(window.finished().at(0).type, Type::Fastboot);
    // Once its end is reported, the device is back to Idle, which is what lets a later request
    // take it.
    QCOMPARE(phone->getFlashState(), FlashDevice2::FlashState::Idle);
    // The stats update can arrive after the finished report, so it is polled too; one successful
    // flash yields exactly one update carrying these four counters.
    QTRY_COMPARE(counted.count(), 1);
    QCOMPARE(counted.at(0), (QList<QVariant>{quint64(1), quint64(0), quint64(0), quint64(1)}));
}

void tst_FlashManager::wrongPlatformIsAFailedFlash_data()
{
    QTest::addColumn<bool>("withReboot");
    QTest::newRow("startDeviceFlash") << false;
    QTest::newRow("rebootAndStartDeviceFlash") << true;
}

void tst_FlashManager::wrongPlatformIsAFailedFlash()
{
    // Both entry points are checked: startDeviceFlash refuses with false and never reports a
    // start, while rebootAndStartDeviceFlash returns nothing and reports a start before the
    // refusal, as the started count of 1 shows.
    QFETCH(bool, withReboot);
    RecordingLogSink sink;
    FlashManager manager;
    sink.bind(manager);
    WindowDouble window(manager);
    // A SamsungAndroid device meets a flash file that allows only ZorvikAndroid.
    const FlashDevice2Ptr phone = device(DeviceState::ProvisioningOs, "SER", "1-2", DevicePlatform::SamsungAndroid);
    auto scripted = command(Type::Fastboot);
    TestFlashFile flashFile(DeviceState::ProvisioningOs, {scripted}, {DevicePlatform::ZorvikAndroid});

    if (withReboot)
        manager.rebootAndStartDeviceFlash(phone, flashFile.configuration);
    else
        QVERIFY(!manager.startDeviceFlash(phone, flashFile.configuration, false));
    QTRY_COMPARE(window.finishedCount(), 1);
    QCOMPARE(window.startedCount(), withReboot ? 1 : 0);
    // A refusal still ends with a full progress of 1 out of 1 and the reason as its only info
    // text, so the device's row shows the outcome.
    QCOMPARE(window.progress(phone), (QList<QPair<uint64_t, uint64_t>>{{1, 1}}));
    QCOMPARE(window.infos(phone), QStringList{"Wrong device type"});
    QCOMPARE(window.statusOf(phone), int(Status::Failure));
    QCOMPARE(window.finished().at(0).type, Type::WrongDeviceType);
    QCOMPARE(phone->getFlashState(), FlashDevice2::FlashState::Idle);
    // No attempt was recorded, so the command never ran.
    QVERIFY(static_cast<ScriptedCommand&>(*scripted).m_attempts.empty());
    const auto lines = sink.lines();
    // The refusal is also logged at ERROR level, labelled with the device's port.
    QVERIFY(std::any_of(lines.begin(), lines.end(), [](const RecordingLogSink::Line& line) {
        return line.level == Logger::ERROR && line.label == "Port 1-2"
            && line.text == "Cannot start flash, device type does not match the platform specified in flash file";
    }));
}

void tst_FlashManager::flashFileWithoutPlatformsAllowsEveryDevice()
{
    FlashManager manager;
    const FlashDevice2Ptr phone = device(DeviceState::MainOs, "SER", "1-2", DevicePlatform::SamsungAndroid);
    // An empty platform list allows any device, and a list that includes the device's platform
    // allows it too.
    TestFlashFile anyPlatform(DeviceState::MainOs, {});
    TestFlashFile samsung(DeviceState::MainOs, {}, {DevicePlatform::ZorvikAndroid, DevicePlatform::SamsungAndroid});
    QVERIFY(manager.isFlashAllowed(phone, anyPlatform.configuration));
    QVERIFY(manager.isFlashAllowed(phone, samsung.configuration));
    anyPlatform.file.clear(); // a configuration whose flash file is gone
    QVERIFY(manager.isFlashAllowed(phone, anyPlatform.configuration));
}

void tst_FlashManager::refusedStartEndsAtOnceWithItsReason_data()
{
    QTest::addColumn<DeviceState>("state");
    QTest::addColumn<DevicePlatform>("platform");
    QTest::addColumn<int>("access");
    QTest::addColumn<bool>("started"); // flashStarted came before the refusal
    QTest::addColumn<QString>("reason");
    QTest::newRow("recovery OS") << DeviceState::RecoveryOs << DevicePlatform::ZorvikAndroid
                                 << int(DeviceAccess::Usable) << false << "Cannot start flash from Recovery OS state";
    // With an empty reason, only the text's prefix and its presence among the ERROR log lines are
    // checked.
    QTest::newRow("unauthorized phone") << DeviceState::MainOs << DevicePlatform::ZorvikAndroid
                                        << int(DeviceAccess::Unauthorized) << false << QString();
    // A GenericAndroid device in ProvisioningOs must reach the file's MainOs start state; the
    // start is reported first and the refusal comes afterwards, because the device cannot be
    // rebooted automatically.
    QTest::newRow("no automatic reboot")
        << DeviceState::ProvisioningOs << DevicePlatform::GenericAndroid << int(DeviceAccess::Usable) << true
        << "Automatic reboot is not supported on this device, please reboot the device manually";
}

// A request refused before its first command ends as a failed flash, full and with the reason as
// its progress text, so the device's row says why; no command runs.
void tst_FlashManager::refusedStartEndsAtOnceWithItsReason()
{
    QFETCH(DeviceState, state);
    QFETCH(DevicePlatform, platform);
    QFETCH(int, access);
    QFETCH(bool, started);
    QFETCH(QString, reason);
    RecordingLogSink sink;
    FlashManager manager;
    sink.bind(manager);
    WindowDouble window(manager);
    // The device is built by hand instead of with device(), because its access must be set as
    // well.
    DummyDevice data = RunnerFixtures::deviceData(state, "SER", "1-2");
    data.setPlatform(platform);
    data.setAccess(DeviceAccess(access));
    const FlashDevice2Ptr phone(new FlashDevice2(data, nullptr));
    auto scripted = command(Type::Adb);
    TestFlashFile flashFile(DeviceState::MainOs, {scripted});
    manager.rebootAndStartDeviceFlash(phone, flashFile.configuration);
    QTRY_COMPARE(window.finishedCount(), 1);
    QCOMPARE(window.startedCount(), started ? 1 : 0);
    QCOMPARE(window.statusOf(phone), int(Status::Failure));
    // Every row ends with the type InitialDeviceState, however the refusal came about.
    QCOMPARE(window.finished().at(0).type, Type::InitialDeviceState);
    QCOMPARE(window.progress(phone), (QList<QPair<uint64_t, uint64_t>>{{1, 1}}));
    const QStringList infos = window.infos(phone);
    QCOMPARE(infos.size(), 1);
    if (reason.isEmpty()) // the unusable phone's text, as its own test has it
        QVERIFY2(infos.at(0).startsWith("Cannot start flash: ") && sink.texts(Logger::ERROR).contains(infos.at(0)),
                 qPrintable(infos.at(0)));
    else
        QCOMPARE(infos.at(0), reason);
    QCOMPARE(phone->getFlashState(), FlashDevice2::FlashState::Idle);
    // Whatever the reason, the command never ran.
    QVERIFY(static_cast<ScriptedCommand&>(*scripted).m_attempts.empty());
}

void tst_FlashManager::oneDeviceIsNeverFlashedTwiceAtOnce()
{
    RecordingLogSink sink;
    FlashManager manager;
    sink.bind(manager);
    WindowDouble window(manager);
    const FlashDevice2Ptr phone = device(DeviceState::MainOs, "SER");
    TestFlashFile flashFile(DeviceState::MainOs, {command(Type::Adb, true)});

    // Requests from several threads at the same moment: one of them takes the device.
    std::atomic<int> accepted{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < 8; ++i) {
        // The lambda captures the test's locals by reference, which is only sound because every
        // thread is joined below before those locals go out of scope.
        threads.emplace_back(QThread::create([&] {
            if (manager.startDeviceFlash(phone, flashFile.configuration, false))
                ++accepted;
        }));
    }
    for (auto& thread : threads)
        thread->start();
    for (auto& thread : threads)
        QVERIFY(thread->wait(30000));
    // Exactly one request wins, and each of the other 7 out of 8 logs one warning.
    QCOMPARE(accepted.load(), 1);
    QCOMPARE(sink.texts(Logger::WARNING).count("Device is already flashing"), 7);

    // Queued or running, pending or flashing: a second request is refused without a report.
    manager.rebootAndStartDeviceFlash(phone, flashFile.configuration);
    QVERIFY(sink.texts(Logger::ERROR).contains("Cannot start flash, flash already in progress"));
    QTRY_COMPARE(phone->getFlashState(), FlashDevice2::FlashState::Flashing);
    QVERIFY(!manager.startDeviceFlash(phone, flashFile.configuration, false));

    // Stopping cancels the command's sleep, which turns into an Interrupted end.
    manager.stopFlash(phone);
    QTRY_COMPARE(window.finishedCount(), 1);
    QCOMPARE(window.statusOf(phone), int(Status::Interrupted));
    QCOMPARE(phone->getFlashState(), FlashDevice2::FlashState::Idle);
    // Once its end is reported the device takes a new flash.
    QVERIFY(manager.startDeviceFlash(phone, flashFile.configuration, false));
    // This second flash would also sleep for ten minutes, so it is stopped, and the test waits for
    // its report.
    manager.stopFlash(phone);
    QTRY_COMPARE(window.finishedCount(), 2);
}

void tst_FlashManager::controllerDecides_data()
{
    QTest::addColumn<int>("startAnswer");
    QTest::addColumn<int>("resultAnswer");
    QTest::addColumn<int>("commandResult");
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("status"); // -1: no end reported
    QTest::addColumn<int>("type");

    // Each row reads: start answer, result answer, command result, started, status, type; a
    // changed outcome is reported with type Controller, while an unchanged one keeps the command's
    // Adb type.
    const int adb = int(Type::Adb);
    const int controller = int(Type::Controller);
    QTest::newRow("no opinion") << 0 << 3 << int(PerformFailed) << true << 1 << adb;
    QTest::newRow("keeps the result") << 0 << 1 << int(PerformFailed) << true << 1 << adb;
    QTest::newRow("forces success of a failure") << 0 << 0 << int(PerformFailed) << true << 0 << controller;
    QTest::newRow("forces success of a success") << 0 << 0 << int(PerformSuccess) << true << 0 << adb;
    QTest::newRow("forces failure") << 0 << 2 << int(PerformSuccess) << true << 1 << controller;
    // The type is never checked here, because no end is reported.
    QTest::newRow("refuses silently") << 1 << 3 << int(PerformSuccess) << false << -1 << 0;
    QTest::newRow("refuses as failure") << 2 << 3 << int(PerformSuccess) << false << 1 << controller;
}

void tst_FlashManager::controllerDecides()
{
    QFETCH(int, startAnswer);
    QFETCH(int, resultAnswer);
    QFETCH(int, commandResult);
    QFETCH(bool, started);
    QFETCH(int, status);
    QFETCH(int, type);

    // The controller is declared before the manager, so it is destroyed after it and the pointer
    // given to the manager stays valid for the manager's whole life.
    Controller controller;
    controller.startAnswer = startAnswer;
    controller.resultAnswer = resultAnswer;
    FlashManager manager;
    manager.setFlashController(&controller);
    QCOMPARE(manager.getFlashController(), &controller);
    WindowDouble window(manager);
    const FlashDevice2Ptr phone = device(DeviceState::MainOs, "SER");
    TestFlashFile flashFile(DeviceState::MainOs, {command(Type::Adb, false, commandResult)});

    QCOMPARE(manager.startDeviceFlash(phone, flashFile.configuration, false), started);
    if (status < 0) {
        // The absence of a report cannot be polled for, so the test waits a fixed 200 ms and then
        // checks that nothing came.
        QTest::qWait(200);
        QCOMPARE(window.finishedCount(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(window.finishedCount(), 1, 30000);
        QCOMPARE(window.statusOf(phone), status);
        QCOMPARE(int(window.finished().at(0).type), type);
    }
    QCOMPARE(window.startedCount(), started ? 1 : 0);
    // In every row, refused ones included, the device ends Idle.
    QCOMPARE(phone->getFlashState(), FlashDevice2::FlashState::Idle);
}

void tst_FlashManager::stopReachesRunningAndQueuedFlashes()
{
    // With a single thread, the first blocking flash holds it and the second stays Pending in the
    // queue.
    FMConst::MAX_THREAD_COUNT = 1; // the second flash waits in the queue
    FlashManager manager;
    WindowDouble window(manager);
    const FlashDevice2Ptr first = device(DeviceState::MainOs, "ONE", "1-1");
    const FlashDevice2Ptr second = device(DeviceState::MainOs, "TWO", "1-2");
    auto secondCommand = command(Type::Adb);
    TestFlashFile blocking(DeviceState::MainOs, {command(Type::Adb, true)});
    TestFlashFile quick(DeviceState::MainOs, {secondCommand});

    QVERIFY(manager.startDeviceFlash(first, blocking.configuration, false));
    QVERIFY(manager.startDeviceFlash(second, quick.configuration, false));
    // The first flash is polled until it reaches Flashing; the second must still be Pending at
    // that moment.
    QTRY_COMPARE(first->getFlashState(), FlashDevice2::FlashState::Flashing);
    QCOMPARE(second->getFlashState(), FlashDevice2::FlashState::Pending);

    QVERIFY(manager.stopFlash(second)); // queued: it ends as soon as it gets a thread
    QVERIFY(manager.stopFlash(first));
    // Both the running flash and the queued one report an end, each Interrupted.
    QTRY_COMPARE(window.finishedCount(), 2);
    QCOMPARE(window.statusOf(first), int(Status::Interrupted));
    QCOMPARE(window.statusOf(second), int(Status::Interrupted));
    // The queued flash was stopped before it got a thread, so its command was never performed.
    QVERIFY(static_cast<ScriptedCommand&>(*secondCommand).m_attempts.empty());
    QCOMPARE(second->getFlashState(), FlashDevice2::FlashState::Idle);
}

// A run that has ended takes no request any more: one that was on its way ends as interrupted
// before anything reaches the device, and lets the device go.
void tst_FlashManager::shutDownTakesNoLaterRequest()
{
    FlashManager manager;
    WindowDouble window(manager);
    const FlashDevice2Ptr phone = device(DeviceState::MainOs, "SER");
    auto step = command(Type::Adb);
    TestFlashFile flashFile(DeviceState::MainOs, {step});

    // The manager is shut down before any request is made.
    manager.shutDown();
    // The request after the shutdown still produces a report, Interrupted, without any started
    // report.
    manager.rebootAndStartDeviceFlash(phone, flashFile.configuration);
    QTRY_COMPARE(window.finishedCount(), 1);
    QCOMPARE(window.startedCount(), 0);
    QCOMPARE(window.statusOf(phone), int(Status::Interrupted));
    QVERIFY(static_cast<ScriptedCommand&>(*step).m_attempts.empty());
    QCOMPARE(phone->getFlashState(), FlashDevice2::FlashState::Idle);
    // A direct request after the shutdown is refused with false, and the 200 ms wait confirms that
    // it produces no report.
    QVERIFY(!manager.startDeviceFlash(phone, flashFile.configuration, false));
    QTest::qWait(200);
    QCOMPARE(window.finishedCount(), 1);
}

void tst_FlashManager::destructionCancelsEveryFlash()
{
    // With two threads and four flashes, two run and two wait, so the destructor must end both
    // running and queued flashes.
    FMConst::MAX_THREAD_COUNT = 2;
    std::vector<FlashDevice2Ptr> devices;
    // The devices and flash files are declared before the manager and outlive it, so the flashes'
    // configurations stay valid until the manager is gone.
    std::vector<std::unique_ptr<TestFlashFile>> files;
    auto manager = std::make_unique<FlashManager>();
    for (int i = 0; i < 4; ++i) {
        devices.push_back(device(DeviceState::MainOs, QString("SER%1").arg(i), QString("1-%1").arg(i + 1)));
        files.push_back(std::make_unique<TestFlashFile>(
            DeviceState::MainOs, std::vector<QSharedPointer<FlashCommand>>{command(Type::Adb, true)}));
        QVERIFY(manager->startDeviceFlash(devices.back(), files.back()->configuration, false));
    }
    // Both threads must be busy before destruction, so that running flashes are really cancelled.
    QTRY_COMPARE(devices[0]->getFlashState(), FlashDevice2::FlashState::Flashing);
    QTRY_COMPARE(devices[1]->getFlashState(), FlashDevice2::FlashState::Flashing);

    // Each flash would sleep ten minutes: the destructor ends them all.
    QElapsedTimer timer;
    timer.start();
    // Each blocking command would sleep 600000 ms; a destructor that returns in under 60000 ms
    // shows that the sleeps were cancelled.
    manager.reset();
    QVERIFY2(timer.elapsed() < 60000, "the destructor waited for the flashes to end by themselves");
    // The states are checked right after the reset, with no polling, so the destructor has already
    // set every device back to Idle.
    for (const FlashDevice2Ptr& device : devices)
        QCOMPARE(device->getFlashState(), FlashDevice2::FlashState::Idle);
}

void tst_FlashManager::poolRunsThirtyTwoFlashesAtOnce()
{
    FlashManager manager;
    WindowDouble window(manager);
    std::vector<FlashDevice2Ptr> devices;
    std::vector<std::unique_ptr<TestFlashFile>> files;
    // There are 33 flashes, one more than the pool's 32 threads.
    for (int i = 0; i < 33; ++i) {
        devices.push_back(device(DeviceState::MainOs, QString("SER%1").arg(i), QString("1-%1").arg(i + 1)));
        files.push_back(std::make_unique<TestFlashFile>(
            DeviceState::MainOs, std::vector<QSharedPointer<FlashCommand>>{command(Type::Adb, true)}));
        QVERIFY(manager.startDeviceFlash(devices.back(), files.back()->configuration, false));
    }
    QTRY_COMPARE_WITH_TIMEOUT(window.startedCount(), 32, 60000);
    // After the 32 starts, a second of waiting shows that no 33rd flash started.
    QTest::qWait(1000);
    QCOMPARE(window.startedCount(), 32);
    const auto waiting = std::find_if(devices.begin(), devices.end(), [](const FlashDevice2Ptr& device) {
        return device->getFlashState() == FlashDevice2::FlashState::Pending;
    });
    QVERIFY(waiting != devices.end());

    // One flash ends: the waiting one gets its thread.
    const FlashDevice2Ptr stopped = devices[0] == *waiting ? devices[1] : devices[0];
    manager.stopFlash(stopped);
    QTRY_COMPARE_WITH_TIMEOUT(window.startedCount(), 33, 30000);
    QTRY_COMPARE((*waiting)->getFlashState(), FlashDevice2::FlashState::Flashing);
    // Called without a device, stopFlash stops every flash, and all 33 then report an end.
    manager.stopFlash();
    QTRY_COMPARE_WITH_TIMEOUT(window.finishedCount(), 33, 60000);
}

void tst_FlashManager::onDemandStartsOnlyIdleDevicesInTheStartState_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("withConfiguration");
    QTest::addColumn<int>("startState");
    QTest::addColumn<int>("deviceState");
    QTest::addColumn<QString>("port"); // "virtual": a virtual device standing for nothing
    QTest::addColumn<bool>("busy");
    QTest::addColumn<int>("access");
    QTest::addColumn<bool>("flashed");
    QTest::addColumn<QString>("line"); // "LEVEL text"; empty: none expected

    const int onDemand = FlashManager::FM_MODE_ON_DEMAND;
    const int pos = int(DeviceState::ProvisioningOs);
    const int mos = int(DeviceState::MainOs);
    const int usable = int(DeviceAccess::Usable);
    // Only this row starts a flash: on-demand mode, a configuration, a start state of
    // ProvisioningOs, a device in that state, a real port, an Idle device and usable access.
    QTest::newRow("in the start state") << onDemand << true << pos << pos << "1-2" << false << usable << true
                                        << QString();
    QTest::newRow("in another state") << onDemand << true << pos << mos << "1-2" << false << usable << false
                                      << "INFO Cannot start on-demand flash, device must be first in 'pos' state";
    // A busy device is skipped without any log line.
    QTest::newRow("busy") << onDemand << true << pos << pos << "1-2" << true << usable << false << QString();
    // In normal mode, detecting a device never starts a flash.
    QTest::newRow("normal mode") << int(FlashManager::FM_MODE_NORMAL) << true << pos << pos << "1-2" << false << usable
                                 << false << QString();
    QTest::newRow("no configuration") << onDemand << false << pos << pos << "1-2" << false << usable << false
                                      << "INFO Cannot start on-demand flash, invalid flash file";
    // RecoveryOs as the file's start state is refused even when the device is in it.
    QTest::newRow("recovery start state")
        << onDemand << true << int(DeviceState::RecoveryOs) << int(DeviceState::RecoveryOs) << "1-2" << false << usable
        << false << "INFO Cannot start on-demand flash, flash file start state not supported";
    QTest::newRow("no connection") << onDemand << true << pos << pos << "virtual" << false << usable << false
                                   << "ERROR Invalid device connection port";
    // Whatever state it was last known in, a phone its tool cannot use gets nothing.
    QTest::newRow("offline") << onDemand << true << pos << pos << "1-2" << false << int(DeviceAccess::Offline) << false
                             << "DEBUG Cannot start on-demand flash, the device cannot be used yet";
}

void tst_FlashManager::onDemandStartsOnlyIdleDevicesInTheStartState()
{
    QFETCH(int, mode);
    QFETCH(bool, withConfiguration);
    QFETCH(int, startState);
    QFETCH(int, deviceState);
    QFETCH(QString, port);
    QFETCH(bool, busy);
    QFETCH(int, access);
    QFETCH(bool, flashed);
    QFETCH(QString, line);

    RecordingLogSink sink;
    // The device manager is declared before the flash manager, so it is still alive when the flash
    // manager is destroyed.
    DeviceManager devices;
    FlashManager manager;
    sink.bind(manager);
    // The detections emitted on this device manager are what trigger on-demand starts.
    QVERIFY(manager.setDeviceManager(&devices));
    WindowDouble window(manager);
    TestFlashFile flashFile(DeviceState(startState), {command(Type::Fastboot)});
    // The mode and the configuration are set together; the "no configuration" row passes a null
    // pointer.
    manager.setFlashManagerMode(FlashManager::FM_MODE_ENUM(mode),
                                withConfiguration ? flashFile.configuration : FlashConfigurationPtr());
    DummyDevice data = RunnerFixtures::deviceData(DeviceState(deviceState), "SER");
    // A virtual port stands for no connection, which gives the "Invalid device connection port"
    // error.
    if (port == "virtual")
        data.setPort(PortNumber::virtualPort(1));
    data.setAccess(DeviceAccess(access));
    const FlashDevice2Ptr phone(new FlashDevice2(data, nullptr));
    // Busy is simulated by setting Flashing directly, without running a flash.
    if (busy)
        phone->setFlashState(FlashDevice2::FlashState::Flashing);

    emit devices.deviceDetected(phone);
    if (flashed) {
        QTRY_COMPARE_WITH_TIMEOUT(window.finishedCount(), 1, 30000);
        QCOMPARE(window.statusOf(phone), int(Status::Success));
    } else {
        // The absence of a start is checked after a fixed 300 ms wait.
        QTest::qWait(300);
        QCOMPARE(window.startedCount(), 0);
    }
    if (!line.isEmpty())
        QVERIFY2(sink.rendered().contains(line), qPrintable(sink.rendered().join('\n')));

    // Something that is no engine device is refused in every mode.
    emit devices.deviceDetected(DevicePtr(new Device(data, nullptr)));
    QVERIFY(sink.rendered().contains("ERROR Invalid device"));
}

void tst_FlashManager::trayNotificationFollowsTheOutcome_data()
{
    QTest::addColumn<int>("commandResult");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    QTest::newRow("success") << int(PerformSuccess) << false << int(Logger::INFO) << "Flash Success";
    QTest::newRow("failure") << int(PerformFailed) << false << int(Logger::ERROR) << "Flash failed";
    QTest::newRow("interrupted") << int(PerformSuccess) << true << int(Logger::WARNING) << "Flash cancelled";
}

void tst_FlashManager::trayNotificationFollowsTheOutcome()
{
    QFETCH(int, commandResult);
    QFETCH(bool, stop);
    QFETCH(int, level);
    QFETCH(QString, text);
    // The notification carries the application name as its second argument, so the name is set
    // here and checked below.
    QCoreApplication::setApplicationName("quillonlite");
    FlashManager manager;
    QSignalSpy notified(&manager, &FlashManager::postSystemTrayNotification);
    const FlashDevice2Ptr phone = device(DeviceState::MainOs, "SER");
    // A stop row uses a blocking command, which only ends when it is stopped; the other rows end
    // at once with the row's result.
    TestFlashFile flashFile(DeviceState::MainOs, {command(Type::Adb, stop, commandResult)});
    QVERIFY(manager.startDeviceFlash(phone, flashFile.configuration, false));
    if (stop) {
        QTRY_COMPARE(phone->getFlashState(), FlashDevice2::FlashState::Flashing);
        manager.stopFlash(phone);
    }
    QTRY_COMPARE_WITH_TIMEOUT(notified.count(), 1, 30000);
    // The arguments are, in order, the level, the application name and the text.
    QCOMPARE(notified.at(0).at(0).value<Logger::LogLevel>(), Logger::LogLevel(level));
    QCOMPARE(notified.at(0).at(1).toString(), QString("quillonlite"));
    QCOMPARE(notified.at(0).at(2).toString(), text);
}

void tst_FlashManager::questionsReachTheWindowAndItsAnswerTheFlash()
{
    FlashManager manager;
    WindowDouble window(manager);
    // The window double answers questions with cancel set to true, so the command fails and the
    // flash ends as a Failure of type Popup.
    window.cancelAnswer = true;
    auto* asking = new ScriptedCommand(QStringLiteral("ask"), {PerformSuccess},
                                       new FlashCommand::FlashCommandData(QStringLiteral("true"), false));
    asking->m_type = Type::Popup;
    asking->m_onPerform = [](const SharedPointer<FlashRunner>& runner, uint64_t, QString&) {
        bool cancel = false;
        // The command reads cancel right after this call, so the Failure outcome the test expects
        // depends on the answer being written before the call returns.
        runner->sendDisplayMessageBoxSignal(QStringLiteral("question"), QStringLiteral("Go on?"), &cancel);
        return cancel ? PerformFailed : PerformSuccess;
    };
    const FlashDevice2Ptr phone = device(DeviceState::MainOs, "SER");
    TestFlashFile flashFile(DeviceState::MainOs, {QSharedPointer<FlashCommand>(asking)});
    QVERIFY(manager.startDeviceFlash(phone, flashFile.configuration, false));
    QTRY_COMPARE_WITH_TIMEOUT(window.finishedCount(), 1, 30000);
    // The window double records each question as its title and text joined by a space.
    QCOMPARE(window.questions, QStringList{"question Go on?"});
    QCOMPARE(window.statusOf(phone), int(Status::Failure));
    QCOMPARE(window.finished().at(0).type, Type::Popup);
}

void tst_FlashManager::androidToolCheck_data()
{
    QTest::addColumn<QByteArray>("fastboot"); // body of the fake fastboot; empty: it can't start
    QTest::addColumn<QByteArray>("adb");
    QTest::addColumn<bool>("answer");
    // adbRan is whether adb was started at all: in the first two failure rows, the check stops at
    // fastboot before ever running adb.
    QTest::addColumn<bool>("adbRan");
    QTest::newRow("both answer") << QByteArray("exit 0") << QByteArray("exit 0") << true << true;
    QTest::newRow("fastboot missing") << QByteArray() << QByteArray("exit 0") << false << false;
    QTest::newRow("fastboot fails") << QByteArray("exit 1") << QByteArray("exit 0") << false << false;
    QTest::newRow("adb fails") << QByteArray("exit 0") << QByteArray("exit 1") << false << true;
}

void tst_FlashManager::androidToolCheck()
{
    QFETCH(QByteArray, fastboot);
    QFETCH(QByteArray, adb);
    QFETCH(bool, answer);
    QFETCH(bool, adbRan);
    QTemporaryDir dir;
    // The fake adb touches this file whenever it runs, so its existence shows whether the check
    // reached adb.
    const QString adbMark = dir.filePath("adb-ran");
    // An executable whose interpreter does not exist never starts.
    const QString fastbootPath = fastboot.isEmpty()
        ? RunnerFixtures::writeFakeProgram(dir, "fastboot", QByteArray())
        : RunnerFixtures::writeFakeProgram(dir, "fastboot", "[ \"$1\" = help ] || exit 9\n" + fastboot);
    if (fastboot.isEmpty()) {
        // The file is rewritten in place: truncating it changes only its content, and the
        // rewritten content cannot be started.
        QFile file(fastbootPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/nonexistent/interpreter\n");
    }
    const QString adbPath = RunnerFixtures::writeFakeProgram(
        dir, "adb", "touch '" + QFile::encodeName(adbMark) + "'\n[ \"$1\" = help ] || exit 9\n" + adb);
    // Both tool paths are set before the check, which is static and uses no manager.
    QVERIFY(FMConst::setTool(FMConst::FASTBOOT_TOOL_ID, fastbootPath));
    QVERIFY(FMConst::setTool(FMConst::ADB_TOOL_ID, adbPath));
    QCOMPARE(FlashManager::checkAndroidSDK(), answer);
    QCOMPARE(QFile::exists(adbMark), adbRan);
}

// The test runs without a GUI, and the moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_FlashManager)
#include "tst_FlashManager.moc"
