// How a run that ends stops its flashes, for both faces: with nothing running it ends at once and
// silently; a running flash is stopped and waited for (while events run, or blocking), and its
// result file records the stop's cause, the first one given; a second request to leave leaves a
// flash that does not stop behind at once, recorded as interrupted. (The grace's end, 15 s, is
// what the program's tests wait out: tst_CliInterrupts, tst_DesktopStuckFlash.)

#include "EngineTestKit.h"
#include "RecordingLogSink.h"
#include "SettingsScope.h"
#include "core/MetaTypes.h"
#include "engine/EngineMetaTypes.h"
#include "engine/FlashStop.h"
#include "model/ModelMetaTypes.h"
#include "tests/engine/RunnerFixtures.h"
#include "tests/model/ModelTestKit.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <optional>

namespace {

using Status = FlashTypes::FlashStatus;

// How long a stuck command holds its flash's thread, whatever stops it.
constexpr unsigned long kStuckMs = 2000;

// A flash of one command that runs until it is stopped, or (`stuck`) for kStuckMs whatever
// happens, as a library call that does not return would.
struct RunningFlash
{
    explicit RunningFlash(bool stuck)
        : phone(RunnerFixtures::makeDevice(DeviceState::MainOs, QStringLiteral("SER")))
    {
        auto* step = new ScriptedCommand(QStringLiteral("step"), {PerformSuccess},
                                         new FlashCommand::FlashCommandData(QStringLiteral("true"), false));
        step->m_onPerform = [stuck, running = running](const SharedPointer<FlashRunner>& runner, uint64_t, QString&) {
            *running = true;
            if (stuck) {
                QThread::msleep(kStuckMs);
                return int(PerformFailed);
            }
            return runner->sleep(600000) == FlashRunner::SleepCancelled ? int(PerformCancelled) : int(PerformFailed);
        };
        file.emplace(DeviceState::MainOs,
                     std::vector<QSharedPointer<FlashCommand>>{QSharedPointer<FlashCommand>(step)});
    }

    // The flash has reached its command.
    bool isRunning() const { return *running; }

    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
    FlashDevice2Ptr phone;
    std::optional<TestFlashFile> file;
};

} // namespace

class tst_FlashStop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void nothingRunningEndsAtOnce();
    void stoppedFlashEndsTheStop_data();
    void stoppedFlashEndsTheStop();
    void secondRequestLeavesAStuckFlashBehind();

private:
    // The result file of the flash of "SER": "errno reason".
    QByteArray result() const;

    std::optional<SettingsScope> m_settings; // made in init(), put back in cleanup()
    std::optional<QTemporaryDir> m_results;
};

void tst_FlashStop::initTestCase()
{
    registerMetaTypes();
    registerEngineMetaTypes();
    registerModelMetaTypes();
}

void tst_FlashStop::init()
{
    m_settings.emplace();
    m_results.emplace();
    QVERIFY(m_results->isValid());
    FMConst::setFlashLogResultEnabled(true);
    FMConst::setLogDirectory(m_results->path());
    FMConst::setFlashLogResultFileNamePattern(QStringLiteral("${serial}.txt"));
    FMConst::setFlashLogResultContent(QStringLiteral("${errno} ${reason}"));
}

void tst_FlashStop::cleanup()
{
    m_settings.reset();
    m_results.reset();
}

QByteArray tst_FlashStop::result() const
{
    QFile file(m_results->filePath(QStringLiteral("SER.txt")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("no result file");
}

void tst_FlashStop::nothingRunningEndsAtOnce()
{
    FlashManager manager;
    FlashStop stop(manager);
    RecordingLogSink sink;
    sink.bind(stop);
    QSignalSpy ended(&stop, &FlashStop::ended);

    stop.start(FlashStopCause::interrupted());
    QVERIFY(stop.hasEnded());
    QCOMPARE(ended.count(), 1);
    QCOMPARE(sink.rendered(), QStringList());
    // The run has ended: a flash asked for now never starts.
    RunningFlash later(false);
    QVERIFY(!manager.startDeviceFlash(later.phone, later.file->configuration, false));
}

void tst_FlashStop::stoppedFlashEndsTheStop_data()
{
    QTest::addColumn<bool>("blocking"); // a thread that cannot run events (a lost display)
    QTest::newRow("while events run") << false;
    QTest::newRow("blocking") << true;
}

void tst_FlashStop::stoppedFlashEndsTheStop()
{
    QFETCH(bool, blocking);
    FlashManager manager;
    WindowDouble window(manager);
    FlashStop stop(manager);
    RecordingLogSink sink;
    sink.bind(stop);
    QSignalSpy ended(&stop, &FlashStop::ended);
    std::optional<bool> openAtTheEnd;
    connect(&stop, &FlashStop::ended, this, [&] { openAtTheEnd = manager.hasOpenFlashes(); });
    RunningFlash flash(false);
    QVERIFY(manager.startDeviceFlash(flash.phone, flash.file->configuration, false));
    QTRY_VERIFY(flash.isRunning());

    const FlashStopCause timeout{QlnErrorCode::CliTimeout, QStringLiteral("TIMEOUT")};
    if (blocking) {
        stop.stopAndWait(timeout);
        QVERIFY(stop.hasEnded());
    } else {
        stop.start(timeout);
        // An interrupt while the run stops: what the flash records stays the run's first cause.
        manager.shutDown(FlashStopCause::interrupted());
        QTRY_VERIFY(stop.hasEnded());
    }
    QCOMPARE(ended.count(), 1);
    QCOMPARE(openAtTheEnd, std::optional<bool>(false)); // the end came after the flash's
    QTRY_COMPARE(window.finishedCount(), 1);
    QCOMPARE(window.statusOf(flash.phone), int(Status::Interrupted));
    QVERIFY(!manager.hasAbandonedFlashes());
    QTRY_COMPARE(result(), QByteArray("16 TIMEOUT"));
    QCOMPARE(sink.rendered(), QStringList{"INFO Waiting up to 15 s for the stopped flashes to end"});
}

void tst_FlashStop::secondRequestLeavesAStuckFlashBehind()
{
    FlashManager manager;
    WindowDouble window(manager);
    RecordingLogSink managerLog;
    managerLog.bind(manager);
    FlashStop stop(manager);
    RecordingLogSink sink;
    sink.bind(stop);
    QSignalSpy ended(&stop, &FlashStop::ended);
    RunningFlash flash(true);
    QVERIFY(manager.startDeviceFlash(flash.phone, flash.file->configuration, false));
    QTRY_VERIFY(flash.isRunning());

    stop.start(FlashStopCause::interrupted());
    QVERIFY(!stop.hasEnded());
    stop.leaveNow(QStringLiteral("SIGINT"));
    QVERIFY(stop.hasEnded());
    QCOMPARE(ended.count(), 1);
    QVERIFY(manager.hasAbandonedFlashes());
    QTRY_COMPARE(window.finishedCount(), 1);
    QCOMPARE(window.statusOf(flash.phone), int(Status::Interrupted));
    QTRY_COMPARE(result(), QByteArray("36 INTERRUPTED"));
    QCOMPARE(sink.rendered(),
             (QStringList{"INFO Waiting up to 15 s for the stopped flashes to end",
                          "ERROR Interrupted again by SIGINT, leaving now"}));
    QVERIFY(managerLog.rendered().contains(
        "WARNING Flash still running after its stop: recorded as interrupted and left behind"));
    // Its thread ends by itself: the manager waits for it when it goes.
}

QTEST_GUILESS_MAIN(tst_FlashStop)
#include "tst_FlashStop.moc"
