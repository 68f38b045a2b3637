// One flash of one device through FlashRunnable: the road from "Starting flash ..." to
// flashFinished, on simulated devices and on devices made in memory.

#include "EngineTestKit.h"
#include "RecordingLogSink.h"
#include "SettingsScope.h"
#include "core/FMConst.h"
#include "core/MetaTypes.h"
#include "engine/EngineMetaTypes.h"
#include "engine/FlashRunnable.h"
#include "model/ModelMetaTypes.h"
#include "tests/model/ModelTestKit.h"
#include "tools/BuiltInKinds.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>
#include <optional>


namespace {

// A runnable that the test runs on a thread of its own, as a pool thread would, recording its
// signals and lines.
struct RecordedRun
{
    // Members are built in declaration order, so runnable exists before the spies that take
    // runnable.get(); moving it below them would give the spies a null sender. Every spy connects
    // before start(), so no emission is missed.
    RecordedRun(const FlashDevice2Ptr& device, const FlashConfigurationPtr& configuration)
        : runnable(new FlashRunnable(device, configuration))
        , started(runnable.get(), &FlashRunnable::flashStarted)
        , finished(runnable.get(), &FlashRunnable::flashFinished)
        , progress(runnable.get(), &FlashRunnable::progressionChanged)
        , infos(runnable.get(), &FlashRunnable::progressionInfoChanged)
    {
        // The unique_ptr owns the runnable, so auto-delete is turned off and nothing else frees it
        // after run().
        runnable->setAutoDelete(false);
        // Bound before start() so the very first line, "Starting flash ...", is recorded.
        sink.bind(*runnable);
    }

    void start()
    {
        // run() executes on a fresh QThread, as a pool thread would. The lambda captures this, so
        // the RecordedRun must outlive the thread; every test waits before the object goes.
        thread.reset(QThread::create([this] { runnable->run(); }));
        thread->start();
    }

    // Returns false if the run has not ended within the time-out.
    bool wait(unsigned long timeoutMs = 60000) { return thread->wait(timeoutMs); }

    // Takes arguments 1 and 2 of each progressionChanged emission as (done, total) pairs. For a
    // run of two commands the list starts (0,0), (0,2).
    QList<QPair<uint64_t, uint64_t>> progressPairs() const
    {
        QList<QPair<uint64_t, uint64_t>> pairs;
        for (const QList<QVariant>& signal : progress)
            pairs << qMakePair(signal.at(1).value<uint64_t>(), signal.at(2).value<uint64_t>());
        return pairs;
    }

    QStringList infoTexts() const
    {
        QStringList texts;
        for (const QList<QVariant>& signal : infos)
            texts << signal.at(1).toString();
        return texts;
    }

    // Reads the first flashFinished emission only, so it is valid only once finished holds one
    // entry.
    FlashTypes::FlashStatus status() const { return finished.at(0).at(1).value<FlashTypes::FlashStatus>(); }
    FlashTypes::CommandType type() const { return finished.at(0).at(2).value<FlashTypes::CommandType>(); }

    // Declared first and therefore destroyed last, after the runnable that logs into it.
    RecordingLogSink sink;
    std::unique_ptr<FlashRunnable> runnable;
    QSignalSpy started;
    QSignalSpy finished;
    QSignalSpy progress;
    QSignalSpy infos;
    // Declared last and therefore destroyed first, before the runnable its lambda uses.
    std::unique_ptr<QThread> thread;
};

// Sets m_type after construction so one helper can stand for any command type. That type is what
// flashFinished reports when this command ends the run.
QSharedPointer<FlashCommand> scripted(FlashTypes::CommandType type, std::vector<int> results = {PerformSuccess})
{
    auto* command = new ScriptedCommand(QStringLiteral("step"), std::move(results),
                                        new FlashCommand::FlashCommandData(QStringLiteral("true"), false));
    command->m_type = type;
    return QSharedPointer<FlashCommand>(command);
}

// A device made in memory with no simulator behind it. Port 1-2 gives the "Port 1-2" log label,
// and an empty serial removes the serial prefix from info texts.
FlashDevice2Ptr memoryDevice(DeviceState state, const QString& serial)
{
    DummyDevice data;
    data.setPort(PortNumber::usbPort(QStringLiteral("1-2")));
    data.setState(state);
    data.setSerial(serial);
    return FlashDevice2Ptr(new FlashDevice2(data, nullptr));
}

} // namespace

class tst_FlashRunnable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void endOfARunOnASimulatedDevice_data();
    void endOfARunOnASimulatedDevice();
    void flashKeepsItsFlashFileAlive();

    void invalidStartStateEndsAtOnce();
    void dnxFirmwareStartsWithoutWaitOrPause();
    void stopWhileWaitingForTheStartState();
    void firstPauseIsTheCommandDelayOrHalfASecond_data();
    void firstPauseIsTheCommandDelayOrHalfASecond();
    void deviceWithoutSerialGetsNoPrefix();
    void runWithoutCommandReportsInternal();

    void durations_data();
    void durations();

private:
    std::optional<SettingsScope> m_settings; // made in init(), put back in cleanup()
};

void tst_FlashRunnable::initTestCase()
{
    registerMetaTypes();
    registerEngineMetaTypes();
    registerModelMetaTypes();
}

void tst_FlashRunnable::init()
{
    m_settings.emplace();
    BuiltInKinds::registerAll();
}

void tst_FlashRunnable::cleanup()
{
    m_settings.reset();
}

void tst_FlashRunnable::endOfARunOnASimulatedDevice_data()
{
    QTest::addColumn<QString>("deviceState"); // where the device is; the configuration starts in pos
    QTest::addColumn<QString>("fault");       // "knob=value" or empty
    QTest::addColumn<bool>("stopWhileFlashing");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("lastInfo"); // a regular expression
    QTest::addColumn<QString>("endLine");  // a regular expression over "LEVEL text"

    const int fastboot = int(FlashTypes::CommandType::Fastboot);
    // Status 0 with both duration forms. The info text shows "N ms" or "N s and M ms", and the end
    // line shows the hh:mm:ss.zzz stamp.
    QTest::newRow("success") << "pos" << QString() << false << 0 << fastboot
                             << R"(^ABC123: Flash success \(duration: \d+ (ms|s and \d+ ms)\)$)"
                             << R"(^INFO Flash success \(duration=00:00:\d\d\.\d\d\d\)$)";
    QTest::newRow("failure") << "pos"
                             << "fail_match=flash" << false << 1 << fastboot << R"(^ABC123: Flash failed \(Fastboot\)$)"
                             << R"(^ERROR Flash failed \(Command type: Fastboot\)$)";
    QTest::newRow("cancel") << "pos"
                            << "hang_match=flash" << true << 2 << fastboot << R"(^ABC123: Flash cancelled$)"
                            << R"(^WARNING Flash cancelled$)";
    // The device stays in mos and never reaches pos. With OS_NO_ENUM set to 1 below, the wait
    // gives up after 1 s and reports DeviceEnumeration with status 1.
    QTest::newRow("enumeration time-out")
        << "mos" << QString() << false << 1 << int(FlashTypes::CommandType::DeviceEnumeration)
        << R"(^Device on port 1-2 timeout to be enumerated \(TIMEOUT = 1\)$)"
        << R"(^ERROR Device ABC123 did not reach the state 'pos' within 1 s \(last seen in 'mos'\)$)";
}

void tst_FlashRunnable::endOfARunOnASimulatedDevice()
{
    QFETCH(QString, deviceState);
    QFETCH(QString, fault);
    QFETCH(bool, stopWhileFlashing);
    QFETCH(int, status);
    QFETCH(int, type);
    QFETCH(QString, lastInfo);
    QFETCH(QString, endLine);

    SimulatedStation station;
    QVERIFY(station.isValid());
    const FlashDevice2Ptr device = station.attach("ABC123", "1-2", deviceState);
    QVERIFY(device);
    // "knob=value" is split at the first '=', and the value keeps any later '=' signs.
    if (!fault.isEmpty())
        QVERIFY(station.sim.setFault("ABC123", fault.section('=', 0, 0), fault.section('=', 1)));
    // The time-out row's texts "TIMEOUT = 1" and "within 1 s" rely on this value. In the other
    // rows the device is already in pos, so they don't wait for it.
    FMConst::OS_NO_ENUM = 1;

    const QString image = station.sim.folder() + "/boot.img";
    QFile imageFile(image);
    QVERIFY(imageFile.open(QIODevice::WriteOnly));
    imageFile.write("boot image");
    imageFile.close();
    // Two commands, so the progress total after the start is 2.
    TestFlashFile flashFile(DeviceState::ProvisioningOs,
                            {fastbootCommand("getvar product"), fastbootCommand("flash boot " + image)});
    QVERIFY(flashFile.configuration->getCommand(0) && flashFile.configuration->getCommand(1));

    RecordedRun run(device, flashFile.configuration);
    run.start();
    // The cancel waits until the simulator has logged "flash boot", so it lands while the hanging
    // command runs (hang_match=flash) and gives status 2.
    if (stopWhileFlashing) {
        QTRY_VERIFY_WITH_TIMEOUT(station.sim.commandLog().join('\n').contains("flash boot"), 30000);
        run.runnable->getRunner()->cancel();
    }
    QVERIFY2(run.wait(), "the flash did not end");

    QCOMPARE(run.started.count(), 1);
    QCOMPARE(run.finished.count(), 1);
    QCOMPARE(run.finished.at(0).at(0).value<FlashDevice2Ptr>(), device);
    QCOMPARE(int(run.status()), status);
    QCOMPARE(int(run.type()), type);
    const QStringList infos = run.infoTexts();
    QVERIFY(!infos.isEmpty());
    QVERIFY2(QRegularExpression(lastInfo).match(infos.last()).hasMatch(), qPrintable(infos.last()));
    // Whatever the outcome, the device ends idle.
    QCOMPARE(device->getFlashState(), FlashDevice2::FlashState::Idle);
    // Every end detaches the runner, which holds the device: otherwise the two keep each other.
    QVERIFY(device->getFlashFile().isNull());

    const QStringList lines = run.sink.rendered();
    QCOMPARE(lines.value(0), QString("INFO Starting flash ..."));
    QVERIFY2(lines.contains("DEBUG Waiting for device in pos"), qPrintable(lines.join('\n')));
    const QList<QPair<uint64_t, uint64_t>> progress = run.progressPairs();
    // The first progress pair, (0,0), is emitted before any command or wait.
    QCOMPARE(progress.value(0), qMakePair(uint64_t(0), uint64_t(0)));
    // In the time-out row no command ran, so neither "Flash started" nor the getvar command may
    // appear.
    if (type == int(FlashTypes::CommandType::DeviceEnumeration)) {
        // No command ran: the device never showed up in the start state, as the end line says.
        QVERIFY(!lines.contains("INFO Flash started"));
        QVERIFY(!station.sim.commandLog().join('\n').contains("getvar"));
        QVERIFY2(!lines.filter(QRegularExpression(endLine)).isEmpty(), qPrintable(lines.join('\n')));
        return;
    }
    QVERIFY(lines.contains("INFO Flash started"));
    // With no command delay set, the first pause is 500 ms; see
    // firstPauseIsTheCommandDelayOrHalfASecond.
    QVERIFY(lines.contains("INFO Sleep 500 ms before executing first flash command"));
    const QRegularExpression end(endLine);
    const std::vector<RecordingLogSink::Line> recorded = run.sink.lines();
    bool found = false;
    // Matches on the rendered "LEVEL text" and checks the label separately, because the rendered
    // form leaves the label out.
    for (const RecordingLogSink::Line& line : recorded) {
        if (end.match(RecordingLogSink::render(line)).hasMatch()) {
            found = true;
            QCOMPARE(line.label, QString("Port 1-2")); // the end line carries the run's prefix
        }
    }
    QVERIFY2(found, qPrintable(lines.join('\n')));
    QCOMPARE(progress.value(1), qMakePair(uint64_t(0), uint64_t(2)));
    if (status == 0) {
        // On success the pairs reach (2,2) and the last one is (1,1), one whole step for the
        // completed run.
        QCOMPARE(progress.last(), qMakePair(uint64_t(1), uint64_t(1)));
        QCOMPARE(progress.value(progress.size() - 2), qMakePair(uint64_t(2), uint64_t(2)));
        // The simulator must show a written boot partition, not just a success status.
        QVERIFY(!station.sim.device("ABC123")["partitions"].toObject()["boot"].toString().isEmpty());
    }
}

void tst_FlashRunnable::flashKeepsItsFlashFileAlive()
{
    SimulatedStation station;
    QVERIFY(station.isValid());
    const FlashDevice2Ptr device = station.attach("ABC123", "1-2", "pos");
    QVERIFY(device);
    QFile imageFile(station.sim.folder() + "/boot.img");
    QVERIFY(imageFile.open(QIODevice::WriteOnly));
    imageFile.write("boot image");
    imageFile.close();
    TestFlashFile flashFile(DeviceState::ProvisioningOs, {fastbootCommand("flash boot ${flashDir}/boot.img")});
    // The command log check below expects ${flashDir} to expand to the folder of this path.
    flashFile.file->m_path = station.sim.folder() + "/flash.json";

    RecordedRun run(device, flashFile.configuration);
    run.start();
    // As when the tab loads another file: the configuration holds its file only weakly.
    flashFile.file.reset();
    QVERIFY2(run.wait(), "the flash did not end");

    QCOMPARE(run.finished.count(), 1);
    // Success here shows that the runnable kept the flash file alive after the test dropped its
    // own reference.
    QVERIFY2(run.status() == FlashTypes::FlashStatus::Success, qPrintable(run.sink.rendered().join('\n')));
    QVERIFY(station.sim.commandLog().join('\n').contains("flash boot " + station.sim.folder() + "/boot.img"));
}

void tst_FlashRunnable::invalidStartStateEndsAtOnce()
{
    const FlashDevice2Ptr device = memoryDevice(DeviceState::RecoveryOs, "SER");
    // Both the device and the configuration are in RecoveryOs, yet the run is expected to refuse
    // at once: progress (0,0) then (0,1), type InitialDeviceState, and no command run.
    TestFlashFile flashFile(DeviceState::RecoveryOs, {scripted(FlashTypes::CommandType::Fastboot)});
    RecordedRun run(device, flashFile.configuration);
    run.start();
    QVERIFY(run.wait());
    QCOMPARE(run.started.count(), 1);
    QCOMPARE(run.progressPairs(), (QList<QPair<uint64_t, uint64_t>>{{0, 0}, {0, 1}}));
    QCOMPARE(run.infoTexts(), QStringList{"Invalid start state"});
    QCOMPARE(run.status(), FlashTypes::FlashStatus::Failure);
    QCOMPARE(run.type(), FlashTypes::CommandType::InitialDeviceState);
    QCOMPARE(device->getFlashState(), FlashDevice2::FlashState::Idle);
    QVERIFY(device->getFlashFile().isNull());
}

void tst_FlashRunnable::dnxFirmwareStartsWithoutWaitOrPause()
{
    // The device is nowhere near DnX firmware: a wait would never end.
    const FlashDevice2Ptr device = memoryDevice(DeviceState::MainOs, "SER");
    // A DnX firmware start is expected to skip the device wait, the "Flash started" line and the
    // first pause, and to run the command directly.
    TestFlashFile flashFile(DeviceState::DnxFirmware, {scripted(FlashTypes::CommandType::Ifwi)});
    RecordedRun run(device, flashFile.configuration);
    run.start();
    // A 20 s limit: if the run waited for a MainOs device to reach DnX firmware, it would fail
    // here instead of hanging.
    QVERIFY2(run.wait(20000), "the flash waited for its device");
    QCOMPARE(run.status(), FlashTypes::FlashStatus::Success);
    QCOMPARE(run.type(), FlashTypes::CommandType::Ifwi);
    const QStringList lines = run.sink.rendered();
    QVERIFY2(lines.filter("Waiting for device").isEmpty() && !lines.contains("INFO Flash started"),
             qPrintable(lines.join('\n')));
}

void tst_FlashRunnable::stopWhileWaitingForTheStartState()
{
    const FlashDevice2Ptr device = memoryDevice(DeviceState::MainOs, "SER");
    auto command = scripted(FlashTypes::CommandType::Fastboot);
    TestFlashFile flashFile(DeviceState::ProvisioningOs, {command});
    RecordedRun run(device, flashFile.configuration);
    run.start();
    // Polls until the device reports the registered wait, so the cancel below hits the wait rather
    // than coming before it.
    QTRY_VERIFY(device->isWaitingFor(DeviceState::ProvisioningOs));
    run.runnable->getRunner()->cancel();
    QVERIFY2(run.wait(20000), "the stop did not end the wait");
    QCOMPARE(run.status(), FlashTypes::FlashStatus::Interrupted);
    QCOMPARE(run.type(), FlashTypes::CommandType::DeviceEnumeration);
    QCOMPARE(run.infoTexts().last(), QString("Flash cancelled"));
    // No attempt was recorded, so the command was never performed.
    QVERIFY(static_cast<ScriptedCommand&>(*command).m_attempts.empty());
    QVERIFY(device->getFlashFile().isNull());
}

void tst_FlashRunnable::firstPauseIsTheCommandDelayOrHalfASecond_data()
{
    QTest::addColumn<int>("commandDelay");
    QTest::addColumn<QString>("line");
    QTest::newRow("no delay") << 0 << "INFO Sleep 500 ms before executing first flash command";
    QTest::newRow("2000 ms") << 2000 << "INFO Sleep 2000 ms before executing first flash command";
}

void tst_FlashRunnable::firstPauseIsTheCommandDelayOrHalfASecond()
{
    QFETCH(int, commandDelay);
    QFETCH(QString, line);
    // A global setting. With 0 the run pauses 500 ms; with 2000 it pauses 2000 ms. The elapsed
    // check uses the larger of the delay and 500.
    FMConst::COMMAND_DELAY = uint64_t(commandDelay);
    const FlashDevice2Ptr device = memoryDevice(DeviceState::ProvisioningOs, "SER");
    TestFlashFile flashFile(DeviceState::ProvisioningOs, {scripted(FlashTypes::CommandType::Fastboot)});
    RecordedRun run(device, flashFile.configuration);
    QElapsedTimer timer;
    timer.start();
    run.start();
    QVERIFY(run.wait());
    QVERIFY(timer.elapsed() >= std::max(commandDelay, 500));
    QVERIFY2(run.sink.rendered().contains(line), qPrintable(run.sink.rendered().join('\n')));
}

void tst_FlashRunnable::deviceWithoutSerialGetsNoPrefix()
{
    // With an empty serial, the info text has no "SER: " prefix; compare "ABC123: Flash success"
    // in the simulated rows.
    const FlashDevice2Ptr device = memoryDevice(DeviceState::ProvisioningOs, QString());
    TestFlashFile flashFile(DeviceState::ProvisioningOs, {scripted(FlashTypes::CommandType::Adb, {PerformFailed})});
    RecordedRun run(device, flashFile.configuration);
    run.start();
    QVERIFY(run.wait());
    QCOMPARE(run.infoTexts().last(), QString("Flash failed (ADB)"));
}

void tst_FlashRunnable::runWithoutCommandReportsInternal()
{
    const FlashDevice2Ptr device = memoryDevice(DeviceState::ProvisioningOs, "SER");
    // An empty command list is expected to end as Success with type Internal.
    TestFlashFile flashFile(DeviceState::ProvisioningOs, {});
    RecordedRun run(device, flashFile.configuration);
    run.start();
    QVERIFY(run.wait());
    QCOMPARE(run.status(), FlashTypes::FlashStatus::Success);
    QCOMPARE(run.type(), FlashTypes::CommandType::Internal);
}

void tst_FlashRunnable::durations_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stamp");
    // Below 1 s the text shows milliseconds only.
    QTest::newRow("0 ms") << qint64(0) << "0 ms"
                          << "00:00:00.000";
    QTest::newRow("999 ms") << qint64(999) << "999 ms"
                            << "00:00:00.999";
    // From 1 s the text shows seconds and milliseconds.
    QTest::newRow("1 s") << qint64(1000) << "1 s and 0 ms"
                         << "00:00:01.000";
    // From 1 min the text drops milliseconds and shows minutes and seconds.
    QTest::newRow("1 min") << qint64(60000) << "1 min and 0 s"
                           << "00:01:00.000";
    // 754321 ms is 754 s and 321 ms, and 754 s is 12 min 34 s. The text drops the 321 ms; the
    // stamp keeps them.
    QTest::newRow("12 min 34.321 s") << qint64(754321) << "12 min and 34 s"
                                     << "00:12:34.321";
    // From 1 h the text shows hours, minutes and seconds.
    QTest::newRow("1 h") << qint64(3600000) << "1 h, 0 min and 0 s"
                         << "01:00:00.000";
    QTest::newRow("23 h 59 min 59.999 s") << qint64(86399999) << "23 h, 59 min and 59 s"
                                          << "23:59:59.999";
    // Hours do not wrap at 24.
    QTest::newRow("25 h") << qint64(90000000) << "25 h, 0 min and 0 s"
                          << "25:00:00.000";
    // The stamp's hour field widens to three digits instead of being cut.
    QTest::newRow("100 h 1 ms") << qint64(360000001) << "100 h, 0 min and 0 s"
                                << "100:00:00.001";
}

void tst_FlashRunnable::durations()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, text);
    QFETCH(QString, stamp);
    QCOMPARE(FlashRunnable::durationText(elapsedMs), text);
    QCOMPARE(FlashRunnable::durationStamp(elapsedMs), stamp);
}

// Builds a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_FlashRunnable)
#include "tst_FlashRunnable.moc"
