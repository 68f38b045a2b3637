/*
 * Tests the adb command kind against recording stubs and the device simulator. The checks cover
 * which -s address it passes for USB and network devices, its refusal of a device it cannot
 * address, and how exit code and output text decide success. They also cover a reboot and a
 * failure on a simulated device, and the kind's type, clone and editor form. init() resets the
 * registry, record file and log before each test, which then sets its own adb tool path. run()
 * builds the command from JSON around the given argument text.
 */
#include "ToolsTestKit.h"

#include "SimulatedDevices.h"
#include "tools/AdbFlashCommand.h"

#include <QtTest>

using namespace ToolsTestKit;

class tst_AdbFlashCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void deviceSelection_data();
    void deviceSelection();
    void deviceThatCannotBeAddressed();
    void success_data();
    void success();
    void rebootsTheSimulatedDevice();
    void failureOfTheSimulatedDevice();
    void kindWords();

private:
    // Splices `args` unescaped into the JSON text of an adb command with one retry and a 60000 ms
    // timeout; a command the kind refuses yields ExecuteSkipped, which no test expects.
    ExecuteResult run(const QByteArray& args, const SharedPointer<FlashDevice2>& target);

    // m_dir holds the stubs and the record file for the whole run; m_recorder collects the
    // application log and each runner's log.
    QTemporaryDir m_dir;
    QString m_record;
    RecordingLogSink m_recorder;
};

void tst_AdbFlashCommand::initTestCase()
{
    registerMetaTypes();
    relayApplicationLog(m_recorder);
    QVERIFY(m_dir.isValid());
    // One record path for every test; init() deletes the file so each test reads only its own
    // runs.
    m_record = m_dir.filePath(QStringLiteral("adb.record"));
}

void tst_AdbFlashCommand::init()
{
    // Each test starts from the built-in kinds with no tool paths, so an adb path set by an
    // earlier test cannot carry over.
    resetRegistry();
    QFile::remove(m_record);
    m_recorder.clear();
}

ExecuteResult tst_AdbFlashCommand::run(const QByteArray& args, const SharedPointer<FlashDevice2>& target)
{
    const QSharedPointer<FlashCommand> adb = command(
        R"({"tool": "adb", "timeout": 60000, "retry": 1, "description": "d", "args": ")" + args + "\"}");
    if (!adb)
        return ExecuteSkipped;
    // The runner gets the target, an empty configuration and the recorder as its log.
    return adb->execute(makeRunner(target, makeConfiguration(), &m_recorder), target);
}

void tst_AdbFlashCommand::deviceSelection_data()
{
    QTest::addColumn<QString>("network"); // empty: USB
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("usb") << QString() << "S1" << QStringList{"-s", "S1", "shell", "getprop"};
    // A bare network address gets port 5555 added; an address with a port keeps it, whether 5555
    // or another.
    QTest::newRow("network, bare address") << "10.0.0.7"
                                           << "10.0.0.7" << QStringList{"-s", "10.0.0.7:5555", "shell", "getprop"};
    QTest::newRow("network, default port") << "10.0.0.7:5555"
                                           << "10.0.0.7:5555" << QStringList{"-s", "10.0.0.7:5555", "shell", "getprop"};
    QTest::newRow("network, other port") << "127.0.0.1:40123"
                                         << "127.0.0.1:40123"
                                         << QStringList{"-s", "127.0.0.1:40123", "shell", "getprop"};
}

void tst_AdbFlashCommand::deviceSelection()
{
    QFETCH(QString, network);
    QFETCH(QString, serial);
    QFETCH(QStringList, expected);
    QVERIFY(FMConst::setTool(QStringLiteral("adb"), recordingStub(m_dir, QStringLiteral("adb"), m_record)));

    QCOMPARE(run("shell getprop", device(serial, DeviceState::MainOs, 0, 0, network)), ExecuteSuccess);
    // Exactly one run, with -s and the device's address ahead of the command's own words split at
    // spaces.
    QCOMPARE(recordedRuns(m_record), QList<QStringList>{expected});
}

void tst_AdbFlashCommand::deviceThatCannotBeAddressed()
{
    QVERIFY(FMConst::setTool(QStringLiteral("adb"), recordingStub(m_dir, QStringLiteral("adb"), m_record)));
    DummyDevice data = RunnerFixtures::deviceData(DeviceState::MainOs, QStringLiteral("V1"));
    // A virtual port gives the command no address to put after -s.
    data.setPort(PortNumber::virtualPort(7));
    const SharedPointer<FlashDevice2> virtualDevice(new FlashDevice2(data, nullptr));

    QCOMPARE(run("devices", virtualDevice), ExecuteFailed);
    QVERIFY(m_recorder.texts(Logger::ERROR)
                .contains(QStringLiteral("Cannot compute device specific parameters, please check device connection")));
    // The stub never ran: the failure comes before any adb call.
    QVERIFY(recordedRuns(m_record).isEmpty());
}

void tst_AdbFlashCommand::success_data()
{
    QTest::addColumn<QByteArray>("args");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("errors");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("success");

    // One missing-file message serves three rows: after rm it is accepted, but after ls, or with
    // 'shell rm' quoted as one word, it fails.
    const QByteArray missing = "rm failed: /data/x: No such file or directory\n";
    QTest::newRow("no output") << QByteArray("shell true") << QByteArray() << QByteArray() << 0 << true;
    QTest::newRow("plain output") << QByteArray("shell getprop") << QByteArray("[ro.x]: [1]\n") << QByteArray() << 0
                                  << true;
    // Exit code 0, yet an error on standard error fails the command.
    QTest::newRow("error in any case") << QByteArray("push a b") << QByteArray() << QByteArray("adb: ERROR: closed\n")
                                       << 0 << false;
    // A "Failure" line on standard output fails the command despite exit code 0.
    QTest::newRow("failed") << QByteArray("install x") << QByteArray("Failure [INSTALL_FAILED]\n") << QByteArray() << 0
                            << false;
    // A non-zero exit fails even with no output at all.
    QTest::newRow("exit code") << QByteArray("shell true") << QByteArray() << QByteArray() << 1 << false;
    QTest::newRow("rm of a missing file") << QByteArray("shell rm /data/x") << missing << QByteArray() << 0 << true;
    QTest::newRow("ls of a missing file") << QByteArray("shell ls /data/x") << missing << QByteArray() << 0 << false;
    QTest::newRow("rm that failed") << QByteArray("shell rm x") << QByteArray("rm: x: Operation failed\n")
                                    << QByteArray() << 0 << false;
    QTest::newRow("rm in one argument") << QByteArray("'shell rm' /data/x") << missing << QByteArray() << 0 << false;
    // The length 11 keeps the NUL inside the 11-byte output; "error" after it is not looked at, so
    // the run succeeds.
    QTest::newRow("after NUL not examined")
        << QByteArray("shell true") << QByteArray("done\0error\n", 11) << QByteArray() << 0 << true;
}

void tst_AdbFlashCommand::success()
{
    QFETCH(QByteArray, args);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, errors);
    QFETCH(int, exitCode);
    QFETCH(bool, success);
    QVERIFY(FMConst::setTool(QStringLiteral("adb"),
                             recordingStub(m_dir, QStringLiteral("adb"), m_record, output, errors, exitCode)));

    // Every row uses the USB device S1; only the arguments and the stub's output, errors and exit
    // code differ.
    QCOMPARE(run(args, device(QStringLiteral("S1"), DeviceState::MainOs)), success ? ExecuteSuccess : ExecuteFailed);
}

void tst_AdbFlashCommand::rebootsTheSimulatedDevice()
{
    SimulatedDevices sim;
    QVERIFY(sim.isValid());
    QVERIFY(sim.addDevice(QStringLiteral("SIM1"), QStringLiteral("1-3"), QStringLiteral("mos")));
    QVERIFY(FMConst::setTool(QStringLiteral("adb"), sim.toolPath(QStringLiteral("adb"))));

    QCOMPARE(run("reboot bootloader", device(QStringLiteral("SIM1"), DeviceState::MainOs)), ExecuteSuccess);
    // After "reboot bootloader", the simulator reports the device in state "pos", and its command
    // log shows the -s SIM1 call.
    QCOMPARE(sim.device(QStringLiteral("SIM1")).value(QStringLiteral("state")).toString(), QStringLiteral("pos"));
    QVERIFY(sim.commandLog().contains(QStringLiteral("adb -s SIM1 reboot bootloader")));
}

void tst_AdbFlashCommand::failureOfTheSimulatedDevice()
{
    SimulatedDevices sim;
    QVERIFY(sim.isValid());
    QVERIFY(sim.addDevice(QStringLiteral("SIM1"), QStringLiteral("1-3"), QStringLiteral("mos")));
    QVERIFY(FMConst::setTool(QStringLiteral("adb"), sim.toolPath(QStringLiteral("adb"))));

    // The device is not there under that serial: adb says so on stderr.
    QCOMPARE(run("shell getprop", device(QStringLiteral("OTHER"), DeviceState::MainOs)), ExecuteFailed);
}

void tst_AdbFlashCommand::kindWords()
{
    // A timeout of 1 and no args are enough, as the command is only built and never executed.
    const QSharedPointer<FlashCommand> adb = command(
        R"({"tool": "adb", "timeout": 1, "retry": 1, "description": "d"})");
    // Both the command and its clone must be AdbFlashCommand objects, not just any FlashCommand.
    QVERIFY(adb.dynamicCast<AdbFlashCommand>());
    QCOMPARE(adb->getType(), FlashTypes::CommandType::Adb);
    QVERIFY(adb->clone().dynamicCast<AdbFlashCommand>());
    QCOMPARE(AdbFlashCommand::toolName(), QStringLiteral("ADB"));
    const JsonObjectList form = AdbFlashCommand::getJsonEditorInterfaceTemplate();
    // The form's field with id "tool" must carry the value "adb", the same tool word the JSON
    // above uses.
    QCOMPARE(form.findFromField(QStringLiteral("id"), QStringLiteral("tool"))
                 ->toQVariantMap()
                 .value(QStringLiteral("value"))
                 .toString(),
             QStringLiteral("adb"));
}

QTEST_GUILESS_MAIN(tst_AdbFlashCommand)
#include "tst_AdbFlashCommand.moc"
