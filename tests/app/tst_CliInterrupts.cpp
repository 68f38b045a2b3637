// `quillonlite --cli` ended in the middle of its work, from outside (SIGINT, SIGTERM or SIGHUP to
// its process group, as a terminal's Ctrl-C sends) or by its global time-out: during a flash whose
// fastboot hangs, an unpacking whose archiver hangs, a wait for another run's unpacking, a firmware
// download whose library call never returns, a flash that waits for its device to reach the start
// state, and the first scan of devices whose every probe hangs until its time-out. Each run stops
// its flash and kills its tools, records in its result file the code the run ends with and why
// (INTERRUPTED, or TIMEOUT), removes the unpacking folder, says why, logs its exit lines once and
// ends with 36 (interrupted) or 16 (time-out); nothing it started is left running, and no flash
// starts after the run ended. The same signal repeated at once (GNU timeout sends it to the
// program, then to its group) is one request that stops the run in order; the same signal once the
// repeat interval has passed leaves at once. A run killed outright (SIGKILL) cannot stop anything:
// its tools end with it all the same, each with its whole group.

#include "CommandLineStation.h"
#include "app/InterruptNotifier.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <csignal>

class tst_CliInterrupts : public QObject
{
    Q_OBJECT

public:
    // The work that hangs when the run is ended.
    enum Scene {
        FastbootHangs,
        ArchiverHangs,
        OtherRunUnpacks, // another instance's archiver hangs on the same archive
        DownloadHangs,
        ScanHangs,
        StartStateWait
    };
    // What follows the first signal while the run stops.
    enum Second {
        Nothing,
        Repeated,
        Insisted
    };

private slots:
    void interruptEndsTheRun_data();
    void interruptEndsTheRun();
    void timeoutEndsTheRun_data();
    void timeoutEndsTheRun();
    void killedRunLeavesNoToolRunning_data();
    void killedRunLeavesNoToolRunning();

private:
    // Prepares `scene` (device, fault, flash file, tools); `flashFile` is the one to run.
    static bool prepare(CommandLineStation& station, Scene scene, QString& flashFile);
    // Waits until the run is inside the work that hangs.
    static bool waitForTheHang(CommandLineStation& station, Scene scene);
    // What every stopped run shows.
    static void checkTheEnd(CommandLineStation& station, Scene scene, const CommandLineStation::Run& run, int code,
                            const QString& line);
};

Q_DECLARE_METATYPE(tst_CliInterrupts::Scene)
Q_DECLARE_METATYPE(tst_CliInterrupts::Second)

namespace {

// A 7z that never ends; its command line names the archive, so it shows among the programs on
// the working folder while it runs.
const QByteArray kHangingArchiver =
    "#!/bin/sh\nexec /usr/bin/python3 -c 'import time; time.sleep(600)' \"$0\" \"$@\"\n";

// The phones of the scene whose probes hang: together they hold the first scan longer than the
// one-minute time-out (each probe is given 5 s).
constexpr int kSlowPhones = 20;

// Result files that record a flash the run stopped when it ended with `code`: error 36 and reason
// INTERRUPTED for an interrupt, error 16 and reason TIMEOUT for the global time-out.
QStringList stoppedResults(const CommandLineStation& station, int code)
{
    const QByteArray reason = code == 16 ? "TIMEOUT" : "INTERRUPTED";
    QStringList found;
    for (const QFileInfo& file : QDir(station.resultFolder()).entryInfoList(QDir::Files)) {
        QFile result(file.filePath());
        if (!result.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = result.readAll();
        if (content.contains("<REASON>" + reason + "</REASON>")
            && content.contains("<ERROR>" + QByteArray::number(code) + "</ERROR>"))
            found << file.fileName();
    }
    return found;
}

} // namespace

bool tst_CliInterrupts::prepare(CommandLineStation& station, Scene scene, QString& flashFile)
{
    if (!station.isReady(QFINDTESTDATA("data/faults")))
        return false;
    switch (scene) {
    case FastbootHangs:
        flashFile = "flash-boot-long.json";
        return station.addDevice({"PHONE1", "1-2", "pos"}, {"hang_match", "flash boot"});
    case ArchiverHangs:
    case OtherRunUnpacks: {
        flashFile = "update.zip";
        const QString archiver = station.home() + "/tools/7z";
        QFile file(archiver);
        station.setTool("7z", archiver);
        const bool ready = station.addDevice({"PHONE1", "1-2", "pos"})
            && station.tool("7z", {"a", "-bd", flashFile, "flash-boot.json", "boot.img"})
            && QDir().mkpath(station.home() + "/tools") && file.open(QIODevice::WriteOnly)
            && file.write(kHangingArchiver) == kHangingArchiver.size() && file.flush()
            && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!ready || scene == ArchiverHangs)
            return ready;
        // The run that unpacks first, and never ends its unpacking (its archiver closed for writing
        // first: a program open for writing cannot start).
        file.close();
        station.startOther({"-f", station.path(flashFile), "--skip-flash"});
        return waitForTheHang(station, ArchiverHangs);
    }
    case DownloadHangs: {
        // The program loads its downloader backend from its own folder: a copy of it runs beside
        // the tests' backend, which hangs in every download.
        flashFile = "firmware.json";
        const QString folder = station.home() + "/program";
        station.setProgram(folder + "/quillonlite");
        station.setEnvironment("QLN_TEST_DRAVIK_HANG", "1");
        return QDir().mkpath(folder) && QFile::copy(QStringLiteral(QUILLONLITE_PROGRAM), folder + "/quillonlite")
            && QFile::copy(QStringLiteral(QLN_TEST_DRAVIK_BACKEND), folder + "/libdravik-dldr-api.so")
            && station.copyIn(QFINDTESTDATA("data/e2e"))
            && station.addDevice({"BOARD1", "1-4", "dnx_fw", "--soc-serial", "SOC1"});
    }
    case StartStateWait:
        // The phone in fastboot (of the vendor whose phones the program reboots) ignores the
        // reboot to Main OS, where the flash starts: the flash waits for it (three minutes).
        flashFile = "flash.json";
        return station.addDevice({"PHONE1", "1-2", "pos", "--vendor", "8087"}, {"refuse_reboot", "1"});
    case ScanHangs:
        flashFile = "flash.json";
        for (int number = 1; number <= kSlowPhones; ++number) {
            if (!station.addDevice({QStringLiteral("PHONE%1").arg(number), QStringLiteral("1-%1").arg(number), "mos"}))
                return false;
        }
        return station.sim.setToolFault("hang_match", "ro.bootmode");
    }
    return false;
}

bool tst_CliInterrupts::waitForTheHang(CommandLineStation& station, Scene scene)
{
    switch (scene) {
    case FastbootHangs:
        // The fake has received the command that hangs.
        return QTest::qWaitFor([&station] { return !station.sim.commandLog().filter("flash boot").isEmpty(); }, 60000);
    case ArchiverHangs:
        return QTest::qWaitFor([&station] { return !station.programsOnWorkFolder().filter("/tools/7z").isEmpty(); },
                               60000);
    case OtherRunUnpacks:
        return station.waitForOutput("Waiting for another run to unpack");
    case DownloadHangs:
        return station.waitForOutput("interface (new API)");
    case ScanHangs:
        return QTest::qWaitFor([&station] { return !station.sim.commandLog().filter("ro.bootmode").isEmpty(); }, 60000);
    case StartStateWait:
        return station.waitForOutput("Waiting for device in mos");
    }
    return false;
}

void tst_CliInterrupts::checkTheEnd(CommandLineStation& station, Scene scene, const CommandLineStation::Run& run,
                                    int code, const QString& line)
{
    const QStringList fakes = station.sim.runningTools();
    const QStringList programs = station.programsOnWorkFolder();
    station.sim.killRunningTools();
    station.killProgramsOnWorkFolder();
    QVERIFY2(!run.hung, run.report());
    QVERIFY2(fakes.isEmpty(), qPrintable("fakes left running:\n" + fakes.join('\n') + "\n" + run.report()));
    QVERIFY2(programs.isEmpty(), qPrintable("programs left running:\n" + programs.join('\n')));
    QVERIFY2(run.failedWith(code, line), run.report());
    // The lines of the program's end come once.
    for (const char* end : {"Exiting Quillon Lite", "Device Manager terminated", "Flash Manager terminated"})
        QVERIFY2(run.texts().filter(end).size() == 1, qPrintable(QString(end) + " not once\n" + run.report()));
    // Neither the archive's folder nor the hidden one it is unpacked into stays.
    QCOMPARE(QDir(station.work()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

    switch (scene) {
    case FastbootHangs:
    case StartStateWait:
        QVERIFY2(stoppedResults(station, code) == QStringList{"PHONE1.xml"}, run.report());
        break;
    case ArchiverHangs:
    case OtherRunUnpacks:
        // No flash ever started.
        QVERIFY2(station.commandsFor("PHONE1").filter("flash").isEmpty(), run.report());
        QCOMPARE(QDir(station.resultFolder()).entryList(QDir::Files), QStringList());
        break;
    case DownloadHangs:
        QVERIFY2(stoppedResults(station, code).size() == 1, run.report());
        QVERIFY2(
            run.texts()
                    .filter(QRegularExpression(
                        "^\\[Port .+\\] Flash still running after its stop: recorded as interrupted and left behind$"))
                    .size()
                == 1,
            run.report());
        break;
    case ScanHangs:
        // The run ended before the scan had asked every phone, and flashed none.
        QVERIFY2(station.sim.commandLog().filter("ro.bootmode").size() < kSlowPhones, run.report());
        for (int number = 1; number <= kSlowPhones; ++number)
            QVERIFY2(station.commandsFor(QStringLiteral("PHONE%1").arg(number)).isEmpty(), run.report());
        QCOMPARE(QDir(station.resultFolder()).entryList(QDir::Files), QStringList());
        break;
    }
}

void tst_CliInterrupts::interruptEndsTheRun_data()
{
    QTest::addColumn<Scene>("scene");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Second>("second"); // what follows the first signal while the run stops

    const QList<QPair<QString, int>> sent{{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    for (const auto& entry : sent) {
        QTest::addRow("fastboot hangs, %s", qPrintable(entry.first))
            << FastbootHangs << entry.second << entry.first << Nothing;
        QTest::addRow("archiver hangs, %s", qPrintable(entry.first))
            << ArchiverHangs << entry.second << entry.first << Nothing;
    }
    QTest::newRow("waiting for another run's unpacking, SIGTERM") << OtherRunUnpacks << SIGTERM << "SIGTERM" << Nothing;
    QTest::newRow("first scan hangs, SIGINT") << ScanHangs << SIGINT << "SIGINT" << Nothing;
    // As GNU timeout ends a program: SIGTERM to it, then to its process group.
    QTest::newRow("start-state wait, SIGTERM repeated") << StartStateWait << SIGTERM << "SIGTERM" << Repeated;
    // The stop waits 15 s for the flash's end, then leaves without it; a second signal leaves now.
    QTest::newRow("download hangs, SIGINT") << DownloadHangs << SIGINT << "SIGINT" << Nothing;
    QTest::newRow("download hangs, SIGTERM repeated") << DownloadHangs << SIGTERM << "SIGTERM" << Repeated;
    QTest::newRow("download hangs, SIGINT twice") << DownloadHangs << SIGINT << "SIGINT" << Insisted;
}

void tst_CliInterrupts::interruptEndsTheRun()
{
    QFETCH(Scene, scene);
    QFETCH(int, signal);
    QFETCH(QString, name);
    QFETCH(Second, second);

    CommandLineStation station;
    QString flashFile;
    QVERIFY(prepare(station, scene, flashFile));
    station.start({"-f", station.path(flashFile), "-l", "4"});
    QVERIFY(waitForTheHang(station, scene));
    QVERIFY(station.signal(signal));
    const QString line = QStringLiteral("Interrupted by %1, waiting for all actions to be terminated").arg(name);
    if (second == Repeated) {
        // The spacing of the two deliveries, not a wait for anything.
        QThread::msleep(10);
        QVERIFY(station.signal(signal));
    } else if (second == Insisted) {
        // The first has arrived; the same signal counts again once the repeat interval has passed.
        QVERIFY(station.waitForOutput(line));
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        QTRY_VERIFY_WITH_TIMEOUT(sinceFirst.elapsed() > InterruptNotifier::kRepeatIntervalMs, 10000);
        QVERIFY(station.signal(signal));
    }
    const CommandLineStation::Run run = station.finish(120000);
    if (scene == OtherRunUnpacks) {
        // The run it waited for is ended too, so that nothing of either is left.
        QVERIFY(station.signalOther(0, SIGTERM));
        const CommandLineStation::Run first = station.finishOther(0);
        QVERIFY2(first.exitCode == 36, first.report());
    }
    checkTheEnd(station, scene, run, 36, line);
    if (QTest::currentTestFailed())
        return;
    // A signal repeated at once is the same request: the run stops in order.
    QVERIFY2(run.texts().filter("Interrupted again").isEmpty() == (second != Insisted), run.report());
    QVERIFY2(run.texts().filter(line).size() == 1, run.report());
    // Only a second request leaves without waiting out the stop's grace.
    QCOMPARE(run.texts().filter("did not end within").isEmpty(), second == Insisted || scene != DownloadHangs);
}

void tst_CliInterrupts::timeoutEndsTheRun_data()
{
    QTest::addColumn<Scene>("scene");
    // --timeout counts minutes: one is the shortest there is.
    QTest::newRow("archiver hangs") << ArchiverHangs;
    QTest::newRow("download hangs") << DownloadHangs;
    // The probes of a scan run side by side within their own time-out, so a scan ends well within
    // a minute: the run is still waiting for its phone's start state.
    QTest::newRow("start-state wait") << StartStateWait;
}

void tst_CliInterrupts::timeoutEndsTheRun()
{
    QFETCH(Scene, scene);

    CommandLineStation station;
    QString flashFile;
    QVERIFY(prepare(station, scene, flashFile));
    const CommandLineStation::Run run = station.run({"-f", station.path(flashFile), "-l", "4", "--timeout", "1"},
                                                    150000);
    checkTheEnd(station, scene, run, 16, "CLI Flash timeout (> 1 min), waiting for all actions to be terminated");
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(run.elapsedMs >= 60000, run.report());
}

void tst_CliInterrupts::killedRunLeavesNoToolRunning_data()
{
    QTest::addColumn<Scene>("scene");
    QTest::newRow("fastboot hangs") << FastbootHangs;
    QTest::newRow("archiver hangs") << ArchiverHangs;
}

void tst_CliInterrupts::killedRunLeavesNoToolRunning()
{
    QFETCH(Scene, scene);

    CommandLineStation station;
    QString flashFile;
    QVERIFY(prepare(station, scene, flashFile));
    station.start({"-f", station.path(flashFile), "-l", "4"});
    QVERIFY(waitForTheHang(station, scene));
    // The program hands a tool's group to its watcher just after the spawn returns; a kill in those
    // few instructions is a window no watcher can close. The archiver shows in /proc within them, so
    // let its hang settle before the kill, as a real hang would have.
    QTest::qWait(200);
    QVERIFY(station.signal(SIGKILL));
    const CommandLineStation::Run run = station.finish(30000);
    QVERIFY2(!run.hung && run.exitCode == -1, run.report());
    // The hanging tool (the fake fastboot, or the archiver's interpreter) ends within moments.
    const auto nothingLeft = [&station] {
        return station.sim.runningTools().isEmpty() && station.programsOnWorkFolder().isEmpty();
    };
    const bool ended = QTest::qWaitFor(nothingLeft, 5000);
    const QStringList left = station.sim.runningTools() + station.programsOnWorkFolder();
    station.sim.killRunningTools();
    station.killProgramsOnWorkFolder();
    QVERIFY2(ended, qPrintable("left running:\n" + left.join('\n')));
}

QTEST_GUILESS_MAIN(tst_CliInterrupts)
#include "tst_CliInterrupts.moc"
