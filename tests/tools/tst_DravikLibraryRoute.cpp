// The firmware downloader command run through the downloader API library: this test sits beside
// the scriptable test backend, which the command loads through its real loading path.

#include "ToolsTestKit.h"

#include "SettingsScope.h"
#include "TestDravikBackend.h"
#include "core/FMConst.h"
#include "platform/downloader/DravikDownloaderLibrary.h"
#include "tools/BuiltInKinds.h"
#include "tools/DravikFlashCommand.h"

#include <QElapsedTimer>
#include <QtTest>

#include <optional>

using namespace ToolsTestKit;

namespace {

// Only the IFWI image, its DnX file and the GP flag are given, so the OS, OS DnX, Misc DnX and
// soft fuse arguments stay empty; for example the call is recorded as
// "downloadSolo(dnx.bin,ifwi.bin,,,0x5,)".
const QByteArray kMinimal =
    R"({"tool": "dravikDownloader", "ifwi": "ifwi.bin", "ifwi_dnx": "dnx.bin", "gpflag": "0x5"})";

} // namespace

// Drives DravikFlashCommand against the scriptable backend and checks two things: the backend
// calls it records, and what reaches the run's log, the returned error and the runner's progress
// signals.
class tst_DravikLibraryRoute : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void callOrder_data();
    void callOrder();
    void threeFailedDownloads_data();
    void threeFailedDownloads();
    void successOnTheSecondDownload();
    void statusLinesReachTheRun();
    void stopEndsTheRetries();
    void refusedDownloader();
    void version();

private:
    // Runs `command` on a device with SoC serial SOC1; its run log goes to m_runLog.
    int run(const FlashCommand& command, QString& error);

    // Found once in initTestCase and shared by every test; init() resets it, so the scripted
    // download results, the error values and the recorded calls start empty each time.
    TestDravikBackendScript* m_script = nullptr;
    RecordingLogSink m_runLog;
    SharedPointer<FlashDevice2> m_device;
    SharedPointer<FlashRunner> m_runner;
    std::optional<SettingsScope> m_settings; // made in init(), put back in cleanup()
};

void tst_DravikLibraryRoute::initTestCase()
{
    registerMetaTypes();
    registerEngineMetaTypes();
    BuiltInKinds::registerAll();
    // The script is looked up through the library's own backend path, so the command and the test
    // reach the same loaded backend; if it is missing, failing initTestCase makes QtTest skip
    // every test.
    m_script = TestDravikBackend::script(DravikDownloaderLibrary::backendPath());
    QVERIFY2(m_script, "the test backend is not beside the test");
}

void tst_DravikLibraryRoute::init()
{
    m_settings.emplace();
    m_script->reset();
    m_runLog.clear();
    // SOC1 is the SoC serial that later appears as the target serial argument of downloadMulti and
    // in the retry warnings.
    m_device = RunnerFixtures::makeDevice(DeviceState::DnxFirmware, "SOC1");
    m_runner = makeRunner(m_device, makeConfiguration(), &m_runLog);
}

void tst_DravikLibraryRoute::cleanup()
{
    // liveObjects counts downloaders still allocated in the backend, so a nonzero value means an
    // alloc without its dealloc.
    m_settings.reset();
    // Every downloader goes back to the backend, whatever the outcome.
    QCOMPARE(m_script->liveObjects, 0);
    m_runner.clear();
}

int tst_DravikLibraryRoute::run(const FlashCommand& command, QString& error)
{
    // The command writes any failure text into error and returns a Perform result code.
    return command.performCommand(m_runner, m_device, 1, error);
}

void tst_DravikLibraryRoute::callOrder_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("solo");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("log");

    // With no xxr_dnx, Misc DnX is disabled with an empty file, and with no soft_fuse the log says
    // it is not set; solo selects downloadSolo, which takes no serial.
    QTest::newRow("single device") << kMinimal << true
                                   << QStringList{"alloc",
                                                  "setEnumerationTimeout(40)",
                                                  "setStatusVerbosity(1)",
                                                  "setStatusCallback(set)",
                                                  "setWipeIfwi(0)",
                                                  "setMiscDnx(0,)",
                                                  "downloadSolo(dnx.bin,ifwi.bin,,,0x5,)",
                                                  "dealloc"}
                                   << QStringList{"DEBUG Flash ifwi with GPFlag 0x5",
                                                  "INFO Disabling Dravik wipe out IFWI option",
                                                  "INFO Disabling Dravik Misc DnX", "INFO Dravik Soft Fuse not set",
                                                  "INFO Using Dravik Solo interface (new API)"};
    // With solo off, downloadMulti is used, and the device serial SOC1 is passed before the soft
    // fuse file; xxr_dnx turns Misc DnX on with that file.
    QTest::newRow("target serial")
        << QByteArray(R"({"tool": "dravikDownloader", "ifwi": "i", "ifwi_dnx": "id", "os": "o", "os_dnx": "od",
                          "gpflag": "g", "xxr_dnx": "x.bin", "soft_fuse": "s.bin"})")
        << false
        << QStringList{"alloc",
                       "setEnumerationTimeout(40)",
                       "setStatusVerbosity(1)",
                       "setStatusCallback(set)",
                       "setWipeIfwi(0)",
                       "setMiscDnx(1,x.bin)",
                       "downloadMulti(id,i,od,o,g,SOC1,s.bin)",
                       "dealloc"}
        << QStringList{"DEBUG Flash ifwi with GPFlag g", "INFO Disabling Dravik wipe out IFWI option",
                       "INFO Enabling Dravik Misc DnX x.bin", "INFO Dravik Soft Fuse (file: s.bin)",
                       "INFO Using Dravik MT interface (new API)"};
}

void tst_DravikLibraryRoute::callOrder()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, solo);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, log);
    // The global flag picks the Solo or the MT interface for this row before the command is built
    // and run.
    FMConst::USE_DRAVIK_SOLO = solo;
    const QSharedPointer<FlashCommand> command = ToolsTestKit::command(json);
    QVERIFY(command);
    QString error;
    QCOMPARE(run(*command, error), int(PerformSuccess));
    QVERIFY2(error.isNull(), qPrintable(error));
    // Every backend call is recorded with its arguments, so this also checks the order: setters
    // first, then one download, then dealloc.
    QCOMPARE(m_script->recordedCalls(), calls);
    QCOMPARE(m_runLog.rendered(), log);
}

void tst_DravikLibraryRoute::threeFailedDownloads_data()
{
    QTest::addColumn<bool>("solo");
    QTest::addColumn<QString>("download");
    QTest::addColumn<QString>("warning");

    QTest::newRow("target serial") << false << "downloadMulti(dnx.bin,ifwi.bin,,,0x5,SOC1,)"
                                   << "WARNING Retry IFW Flashing - Serial: SOC1";
    QTest::newRow("single device") << true << "downloadSolo(dnx.bin,ifwi.bin,,,0x5,)"
                                   << "WARNING Retry IFW Flashing";
}

void tst_DravikLibraryRoute::threeFailedDownloads()
{
    QFETCH(bool, solo);
    QFETCH(QString, download);
    QFETCH(QString, warning);
    FMConst::USE_DRAVIK_SOLO = solo;
    // Each entry answers one download call in turn; only three are consumed, because the command
    // gives up after the third failure, as the count of three downloads below shows.
    m_script->downloads = {false, false, false, true};
    m_script->errorCode = 61;
    // The padding and trailing newline are trimmed before the text goes into the error message,
    // giving "(Device not found)".
    m_script->errorText = "  Device not found \n";
    const QSharedPointer<FlashCommand> command = ToolsTestKit::command(kMinimal);
    QElapsedTimer timer;
    timer.start();
    QString error;
    QCOMPARE(run(*command, error), int(PerformFailed));
    // Three attempts leave two waits, so at least 2000 ms pass.
    QVERIFY(timer.elapsed() >= 2000); // one second before each retry
    QCOMPARE(error, QString("Dravik API exited with error code 61 (Device not found)"));
    QCOMPARE(m_script->recordedCalls().filter("download"), (QStringList{download, download, download}));
    // The last error is fetched once after each failed download.
    QCOMPARE(m_script->recordedCalls().count("getLastError"), 3);
    // Only the first two failures are followed by a retry, so there are two warnings, not three;
    // the MT form names the serial.
    QCOMPARE(m_runLog.rendered({"WARNING"}), (QStringList{warning, warning}));
}

void tst_DravikLibraryRoute::successOnTheSecondDownload()
{
    // The first download fails and the second succeeds, so exactly one retry happens.
    m_script->downloads = {false, true};
    m_script->errorCode = 3;
    m_script->errorText = "Busy";
    const QSharedPointer<FlashCommand> command = ToolsTestKit::command(kMinimal);
    // The command loop logs the kind's text instead of its own outcome line: a success carries none.
    QCOMPARE(command->execute(m_runner, m_device), ExecuteSuccess);
    QCOMPARE(m_script->recordedCalls().filter("download").size(), 2);
    const QStringList lines = m_runLog.rendered();
    QCOMPARE(lines.filter("WARNING Retry IFW Flashing").size(), 1);
    // The error code of the failed first attempt is not logged once a retry succeeds.
    QVERIFY2(lines.filter("error code").isEmpty(), qPrintable(lines.join('\n')));
    QVERIFY(lines.last().endsWith(" succeed"));
}

void tst_DravikLibraryRoute::statusLinesReachTheRun()
{
    // Traced: 30 of the first half gives 30/200; PASS moves to 100/200; 50 in the second phase
    // adds 100 to give 150/200; the USBSN part is skipped when the number is read.
    m_script->statusLines = {"DRAVIK-PROGRESS--30", "DRAVIK-STATUS--PASS", "DRAVIK-PROGRESS--USBSN:SOC1--50",
                             "DRAVIK-STATUS--Error Code: 0 - Success"};
    m_runner->setConfigurationProgression(0, 1);
    QSignalSpy progress(m_runner.data(), &FlashRunner::progressionChanged);
    QSignalSpy info(m_runner.data(), &FlashRunner::progressionInfoChanged);
    QString error;
    QCOMPARE(run(*ToolsTestKit::command(kMinimal), error), int(PerformSuccess));
    QStringList seen;
    for (const QList<QVariant>& change : progress)
        seen << QString::number(change.at(0).value<uint64_t>()) + '/' + QString::number(change.at(1).value<uint64_t>());
    QCOMPARE(seen, (QStringList{"30/200", "100/200", "150/200"}));
    // Only the two progress lines emit the info text; the PASS jump moves the bar without it.
    QCOMPARE(info.count(), 2);
    QCOMPARE(info.at(0).at(0).toString(), QString("Flashing IFWI: *** DO NOT DISCONNECT THE DEVICE ***"));
    // Progress lines are logged at DEBUG and PASS is not logged, so only the Error Code 0 status
    // reaches INFO.
    QCOMPARE(m_runLog.rendered({"INFO DRAVIK"}), QStringList{"INFO DRAVIK-STATUS--Error Code: 0 - Success"});
}

void tst_DravikLibraryRoute::stopEndsTheRetries()
{
    // The operator stops the flash while the first download runs: no second download follows.
    m_script->downloads = {false, false, false};
    // The backend emits this line during the first download, so the sink callback below cancels
    // the runner from inside that download.
    m_script->statusLines = {"DRAVIK-LOG--pulling the cable"};
    m_runLog.setOnLine([this](const RecordingLogSink::Line& line) {
        if (line.text.contains("pulling the cable"))
            m_runner->cancel();
    });
    QString error;
    // A cancel gives PerformCancelled rather than PerformFailed, and the two scripted failures
    // that are left are never used.
    QCOMPARE(run(*ToolsTestKit::command(kMinimal), error), int(PerformCancelled));
    // Cleared before the checks so that no later log line reaches a lambda holding this.
    m_runLog.setOnLine(nullptr);
    QCOMPARE(m_script->recordedCalls().filter("download").size(), 1);
    // The downloader is still released after a cancel.
    QCOMPARE(m_script->recordedCalls().last(), QString("dealloc"));
}

void tst_DravikLibraryRoute::refusedDownloader()
{
    m_script->refuseAllocation = true;
    QString error;
    QCOMPARE(run(*ToolsTestKit::command(kMinimal), error), int(PerformFailed));
    QCOMPARE(error, QString("Failed to allocate Dravik downloader"));
    // Nothing was allocated, so there is no setter, download or dealloc, and cleanup still finds
    // no live objects.
    QCOMPARE(m_script->recordedCalls(), QStringList{"alloc"});
}

void tst_DravikLibraryRoute::version()
{
    m_script->version = "7.0.3";
    // toolVersion allocates its own downloader, asks for the version and releases it, so these
    // calls stand alone in the record.
    QCOMPARE(DravikFlashCommand::toolVersion(), QString("7.0.3"));
    QCOMPARE(m_script->recordedCalls(), (QStringList{"alloc", "getVersion", "dealloc"}));
    m_script->refuseAllocation = true;
    // When allocation is refused, the version falls back to "unknown".
    QCOMPARE(DravikFlashCommand::toolVersion(), QString("unknown"));
}

QTEST_GUILESS_MAIN(tst_DravikLibraryRoute)
#include "tst_DravikLibraryRoute.moc"
