/*
 * Tests the fastboot flash command by building it from a JSON line through `fastboot`, pointing
 * the fastboot tool setting at either a recording stub or a simulated-device tool, and running it
 * on a device through `run`. Each case then checks the execute result, the argument list the stub
 * recorded, the command type, or the partition contents the simulated device kept. `initTestCase`
 * must run first because it fixes the record file path inside the temporary directory. `init`
 * clears the registry, the record file and the log recorder before every case, so runs and log
 * lines of one row cannot show up in the next.
 */
#include "ToolsTestKit.h"

#include "SettingsScope.h"
#include "SimulatedDevices.h"
#include "tools/FastbootFlashCommand.h"

#include <QCryptographicHash>
#include <QtTest>

using namespace ToolsTestKit;

class tst_FastbootFlashCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void arguments_data();
    void arguments();
    void detailsShowTheSettingsNotTheDevice();
    void success_data();
    void success();
    void type_data();
    void type();
    void flashWritesTheImageIntoTheSimulatedDevice();
    void failedAnswerOfTheSimulatedDeviceFails();

private:
    // Wraps the given fastboot arguments in a command JSON with timeout 60000 and retry 1. The
    // arguments are spliced into a JSON string as they are, so they must hold no double quote or
    // backslash.
    QSharedPointer<FlashCommand> fastboot(const QByteArray& args);
    // Returns ExecuteSkipped when no command could be built, so a rejected JSON shows up as a
    // mismatch against the expected Success or Failed instead of a null dereference.
    ExecuteResult run(const QByteArray& args, const SharedPointer<FlashDevice2>& target);

    // Holds the record file and any image files for the whole run.
    QTemporaryDir m_dir;
    // Path of the file the recording stub appends each invocation to; `recordedRuns` reads it
    // back.
    QString m_record;
    // Receives the application log and is also handed to each runner built in `run`.
    RecordingLogSink m_recorder;
};

void tst_FastbootFlashCommand::initTestCase()
{
    registerMetaTypes();
    relayApplicationLog(m_recorder);
    QVERIFY(m_dir.isValid());
    m_record = m_dir.filePath(QStringLiteral("fastboot.record"));
}

void tst_FastbootFlashCommand::init()
{
    resetRegistry();
    // Without this, `recordedRuns` would also return the invocations of earlier rows.
    QFile::remove(m_record);
    m_recorder.clear();
}

QSharedPointer<FlashCommand> tst_FastbootFlashCommand::fastboot(const QByteArray& args)
{
    return command(R"({"tool": "fastboot", "timeout": 60000, "retry": 1, "description": "d", "args": ")" + args
                   + "\"}");
}

ExecuteResult tst_FastbootFlashCommand::run(const QByteArray& args, const SharedPointer<FlashDevice2>& target)
{
    const QSharedPointer<FlashCommand> command = fastboot(args);
    if (!command)
        return ExecuteSkipped;
    return command->execute(makeRunner(target, makeConfiguration(), &m_recorder), target);
}

void tst_FastbootFlashCommand::arguments_data()
{
    QTest::addColumn<bool>("forced");
    QTest::addColumn<QString>("network");
    QTest::addColumn<QStringList>("expected");

    // Plain USB: only the serial is put before the command's own arguments.
    QTest::newRow("usb") << false << QString() << QStringList{"-s", "S1", "flash", "boot", "boot.img"};
    // Forcing vendor id and sparsing adds "-i 0x8087" and "-S 100M" ahead of the serial. The size
    // is left unset here, and the stub sees 100M.
    QTest::newRow("usb, settings forced")
        << true << QString() << QStringList{"-i", "0x8087", "-S", "100M", "-s", "S1", "flash", "boot", "boot.img"};
    QTest::newRow("network") << false << "10.0.0.9:5554"
                             << QStringList{"-s", "tcp:10.0.0.9:5554", "flash", "boot", "boot.img"};
}

void tst_FastbootFlashCommand::arguments()
{
    QFETCH(bool, forced);
    QFETCH(QString, network);
    QFETCH(QStringList, expected);
    const SettingsScope settings;
    FMConst::FORCE_FASTBOOT_VENDOR_ID = forced;
    FMConst::FORCE_FASTBOOT_SPARSING = forced;
    QVERIFY(FMConst::setTool(QStringLiteral("fastboot"),
                             recordingStub(m_dir, QStringLiteral("fastboot"), m_record, {}, "OKAY\n")));
    // The serial passed to `device` is the network address for the network row, and that address
    // alone is what appears after "tcp:".
    const QString serial = network.isEmpty() ? QStringLiteral("S1") : network;

    QCOMPARE(run("flash boot boot.img", device(serial, DeviceState::ProvisioningOs, 0, 0, network)), ExecuteSuccess);
    // Exactly one recorded invocation: the command ran once and was not retried.
    QCOMPARE(recordedRuns(m_record), QList<QStringList>{expected});
}

void tst_FastbootFlashCommand::detailsShowTheSettingsNotTheDevice()
{
    const SettingsScope settings;
    FMConst::FORCE_FASTBOOT_SPARSING = true;
    FMConst::FASTBOOT_SPARSING_SIZE = 256;
    // The details come from settings and arguments alone, with no device. They show the forced
    // "-S" with FASTBOOT_SPARSING_SIZE 256 rendered as "256M", no "-s" serial, and every argument
    // double-quoted.
    QCOMPARE(fastboot("erase data")->getDetails(*makeConfiguration()),
             QStringLiteral("fastboot \"-S\" \"256M\" \"erase\" \"data\""));
}

void tst_FastbootFlashCommand::success_data()
{
    QTest::addColumn<QByteArray>("args");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("errors");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("success");

    // Flash success hinges on an OKAY line on stderr, where fastboot writes its progress. The same
    // line on stdout only, a FAILED line after it, or exit code 1 each make the run fail.
    const QByteArray okay = "Writing 'boot'    OKAY [  0.010s]\n";
    QTest::newRow("okay") << QByteArray("flash boot x") << QByteArray() << okay << 0 << true;
    QTest::newRow("no okay") << QByteArray("flash boot x") << QByteArray() << QByteArray("done\n") << 0 << false;
    QTest::newRow("okay on stdout only") << QByteArray("flash boot x") << okay << QByteArray() << 0 << false;
    QTest::newRow("okay, then failed") << QByteArray("flash boot x") << QByteArray()
                                       << okay + "Writing 'system'  FAILED (remote: 'no space')\n"
                                       << 0 << false;
    QTest::newRow("okay, exit code 1") << QByteArray("flash boot x") << QByteArray() << okay << 1 << false;
    // getvar is judged without OKAY, and even a FAILED line on stderr passes as long as the exit
    // code is 0.
    QTest::newRow("getvar without okay") << QByteArray("getvar product") << QByteArray() << QByteArray("product: sim\n")
                                         << 0 << true;
    QTest::newRow("getvar FAILED, exit 0")
        << QByteArray("getvar nope") << QByteArray()
        << QByteArray("getvar:nope FAILED (remote: 'GetVar Variable Not found')\n") << 0 << true;
    // Empty output is enough for reboot, while reboot-bootloader is judged like flash and fails
    // without OKAY.
    QTest::newRow("reboot") << QByteArray("reboot") << QByteArray() << QByteArray() << 0 << true;
    QTest::newRow("reboot-bootloader needs okay")
        << QByteArray("reboot-bootloader") << QByteArray() << QByteArray() << 0 << false;
}

void tst_FastbootFlashCommand::success()
{
    QFETCH(QByteArray, args);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, errors);
    QFETCH(int, exitCode);
    QFETCH(bool, success);
    // The stub writes `output` to stdout and `errors` to stderr, then exits with `exitCode`.
    QVERIFY(FMConst::setTool(QStringLiteral("fastboot"),
                             recordingStub(m_dir, QStringLiteral("fastboot"), m_record, output, errors, exitCode)));

    QCOMPARE(run(args, device(QStringLiteral("S1"), DeviceState::ProvisioningOs)),
             success ? ExecuteSuccess : ExecuteFailed);
}

void tst_FastbootFlashCommand::type_data()
{
    QTest::addColumn<QByteArray>("args");
    QTest::addColumn<int>("type");

    // The verb is matched regardless of case: "Flash RADIO" is a modem flash.
    QTest::newRow("flash system") << QByteArray("flash system s.img") << int(FlashTypes::CommandType::Fastboot);
    QTest::newRow("Flash RADIO") << QByteArray("Flash RADIO r.img") << int(FlashTypes::CommandType::Modem);
    // "flash" as the last word after "oem" is not the flash verb, so the type stays Fastboot.
    QTest::newRow("flash last") << QByteArray("oem flash") << int(FlashTypes::CommandType::Fastboot);
    QTest::newRow("modem script") << QByteArray("oem LOADFW_MODEM.SH") << int(FlashTypes::CommandType::Modem);
    // A literal path naming a MODEM_NVM file makes a modem command. The same image behind ${nvm}
    // is not recognised, because `getType` gets no configuration to resolve references against.
    QTest::newRow("nvm image") << QByteArray("flash x ${dir}/x_MODEM_NVM.bin") << int(FlashTypes::CommandType::Modem);
    QTest::newRow("nvm behind a reference") << QByteArray("flash x ${nvm}") << int(FlashTypes::CommandType::Fastboot);
}

void tst_FastbootFlashCommand::type()
{
    QFETCH(QByteArray, args);
    QFETCH(int, type);
    QCOMPARE(int(fastboot(args)->getType()), type);
}

void tst_FastbootFlashCommand::flashWritesTheImageIntoTheSimulatedDevice()
{
    SimulatedDevices sim;
    QVERIFY(sim.isValid());
    QVERIFY(sim.addDevice(QStringLiteral("SIM1"), QStringLiteral("1-4"), QStringLiteral("pos")));
    QVERIFY(FMConst::setTool(QStringLiteral("fastboot"), sim.toolPath(QStringLiteral("fastboot"))));
    // The file name holds a space. It is passed in single quotes below, so the arguments must be
    // split with quoting honoured for the tool to receive one path.
    const QString image = m_dir.filePath(QStringLiteral("boot image.img"));
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(5000, 'b'));
    file.close();

    QCOMPARE(run("flash boot '" + image.toUtf8() + "'", device(QStringLiteral("SIM1"), DeviceState::ProvisioningOs)),
             ExecuteSuccess);
    const QJsonObject partitions = sim.device(QStringLiteral("SIM1")).value(QStringLiteral("partitions")).toObject();
    // The simulated device stores the SHA-256 hex of what was written to each partition. Hashing
    // the same 5000 'b' bytes here proves the whole file reached the boot partition.
    QCOMPARE(partitions.value(QStringLiteral("boot")).toString(),
             QString::fromLatin1(QCryptographicHash::hash(QByteArray(5000, 'b'), QCryptographicHash::Sha256).toHex()));
}

void tst_FastbootFlashCommand::failedAnswerOfTheSimulatedDeviceFails()
{
    SimulatedDevices sim;
    QVERIFY(sim.isValid());
    QVERIFY(sim.addDevice(QStringLiteral("SIM1"), QStringLiteral("1-4"), QStringLiteral("pos")));
    // The fault makes the simulated device answer FAILED to commands matching "erase".
    QVERIFY(sim.setFault(QStringLiteral("SIM1"), QStringLiteral("fail_match"), QStringLiteral("erase")));
    QVERIFY(FMConst::setTool(QStringLiteral("fastboot"), sim.toolPath(QStringLiteral("fastboot"))));

    QCOMPARE(run("erase cache", device(QStringLiteral("SIM1"), DeviceState::ProvisioningOs)), ExecuteFailed);
    // The same device still accepts other commands, which shows the failure above came from the
    // device's answer to that one command.
    QCOMPARE(run("oem unlock", device(QStringLiteral("SIM1"), DeviceState::ProvisioningOs)), ExecuteSuccess);
}

QTEST_GUILESS_MAIN(tst_FastbootFlashCommand)
#include "tst_FastbootFlashCommand.moc"
