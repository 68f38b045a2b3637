// The firmware downloader command: read and written, its texts and argument list, the run without a
// downloader backend (none is beside this test), and the run through the command-line program (a
// fake "dravikFlashTool" that this test writes beside itself and that records its arguments).

#include "SettingsScope.h"
#include "ToolsTestKit.h"

#include "core/FMConst.h"
#include "tools/DravikFlashCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace ToolsTestKit;

namespace {

// The three required members plus gpflag; its argument list is ifwi_dnx, ifwi, os_dnx, os, gpflag,
// xxr_dnx, soft_fuse and the wipe flag, with the absent ones filled as "" or "none".
const QByteArray kMinimal =
    R"({"tool": "dravikDownloader", "ifwi": "ifwi.bin", "ifwi_dnx": "dnx.bin", "gpflag": "0x80000045"})";

// A device in the DnX firmware state whose SoC serial is `socSerial`, the value placed first in
// the argument list.
SharedPointer<FlashDevice2> socDevice(const QString& socSerial)
{
    return RunnerFixtures::makeDevice(DeviceState::DnxFirmware, socSerial);
}

} // namespace

class tst_DravikFlashCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void createFromJson_data();
    void createFromJson();
    void writtenBack();
    void wipeFlagIsNeverWritten();
    void texts();
    void detailsWithTheGpFlagOverride();
    void targetAndGpFlag_data();
    void targetAndGpFlag();
    void editorForms();
    void withoutBackendNothingIsDownloaded();
    void runRefusedBeforeTheDownloader_data();
    void runRefusedBeforeTheDownloader();
    void externalProgramGetsNineArguments();
    void externalProgramOutcome_data();
    void externalProgramOutcome();
    void stopKillsTheExternalProgram();

private:
    // Returns m_fakeTool when the link to the new script is made, otherwise an empty string.
    QString writeFakeTool(const QByteArray& body);

    RecordingLogSink m_recorder;
    QSharedPointer<FlashConfiguration> m_configuration;
    QTemporaryDir m_dir;
    // The path beside the test executable where the command looks for the program; removed at the
    // start and end of the test case.
    QString m_fakeTool;
    std::optional<SettingsScope> m_settings; // made in init(), put back in cleanup()
};

void tst_DravikFlashCommand::initTestCase()
{
    startCommandTests(m_recorder);
    QVERIFY(m_dir.isValid());
    // ${dir} resolves to "/images" in every text and run that uses this configuration.
    m_configuration = configurationWith("dir", "/images");
    m_fakeTool = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("dravikFlashTool");
    // Removed first because a file left at this path would make QFile::link fail.
    QFile::remove(m_fakeTool);
    // Inherited by the fake program, which writes its record to this path.
    qputenv("QLN_TEST_DRAVIK_RECORD", m_dir.filePath("arguments").toUtf8());
}

void tst_DravikFlashCommand::init()
{
    m_settings.emplace();
    m_recorder.clear();
    // Removed so that the file's existence proves the fake program ran in this test.
    QFile::remove(m_dir.filePath("arguments"));
}

void tst_DravikFlashCommand::cleanup()
{
    m_settings.reset();
}

void tst_DravikFlashCommand::cleanupTestCase()
{
    QFile::remove(m_fakeTool);
}

QString tst_DravikFlashCommand::writeFakeTool(const QByteArray& body)
{
    // The program is looked for beside the executable: a link there leads to the script.
    QFile::remove(m_fakeTool);
    // QFile::link does not replace an existing file, hence the removal just above.
    const QString script = RunnerFixtures::writeFakeProgram(m_dir, "dravikFlashTool", body);
    return QFile::link(script, m_fakeTool) ? m_fakeTool : QString();
}

void tst_DravikFlashCommand::createFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("arguments"); // empty: no command
    QTest::addColumn<QString>("error");         // the kind's ERROR line, if any

    QTest::newRow("minimal") << kMinimal
                             << QStringList{"dnx.bin", "ifwi.bin", "", "", "0x80000045", "none", "none", "0"}
                             << QString();
    // Timeout 5 and retry 9 are ignored; createFromJson checks that the timeout is still 180000.
    QTest::newRow("all files") << QByteArray(
        R"({"tool": "dravikDownloader", "ifwi": "i", "ifwi_dnx": "id", "os": "o", "os_dnx": "od",
                          "gpflag": "g", "xxr_dnx": "x", "soft_fuse": "s", "timeout": 5, "retry": 9})")
                               << QStringList{"id", "i", "od", "o", "g", "x", "s", "0"} << QString();
    // An xxr_dnx of "none" is kept, and an empty soft fuse becomes "none".
    QTest::newRow("xxr none, soft fuse empty") << QByteArray(
        R"({"tool": "dravikDownloader", "ifwi": "i", "ifwi_dnx": "id", "gpflag": "g", "xxr_dnx": "none", "soft_fuse": ""})")
                                               << QStringList{"id", "i", "", "", "g", "none", "none", "0"} << QString();
    // Each empty required value has its own ERROR line, followed by the generic creation failure.
    QTest::newRow("empty ifwi") << QByteArray(
        R"({"tool": "dravikDownloader", "ifwi": "", "ifwi_dnx": "id", "gpflag": "g"})")
                                << QStringList() << "Empty IFWI value, the IFWI is mandatory for Dravik command";
    QTest::newRow("empty ifwi dnx") << QByteArray(
        R"({"tool": "dravikDownloader", "ifwi": "i", "ifwi_dnx": "", "gpflag": "g"})")
                                    << QStringList()
                                    << "Empty IFWI DnX value, the IFWI DnX is mandatory for Dravik command";
    QTest::newRow("empty gpflag") << QByteArray(
        R"({"tool": "dravikDownloader", "ifwi": "i", "ifwi_dnx": "id", "gpflag": ""})")
                                  << QStringList() << "Empty gpflag value, the gpflag is mandatory for Dravik command";
    // An absent gpflag and the non-text values in the rows below are refused with only the generic
    // line.
    QTest::newRow("no gpflag") << QByteArray(R"({"tool": "dravikDownloader", "ifwi": "i", "ifwi_dnx": "id"})")
                               << QStringList() << QString();
    QTest::newRow("ifwi no text") << QByteArray(
        R"({"tool": "dravikDownloader", "ifwi": 1, "ifwi_dnx": "id", "gpflag": "g"})")
                                  << QStringList() << QString();
    QTest::newRow("os no text") << QByteArray(
        R"({"tool": "dravikDownloader", "ifwi": "i", "ifwi_dnx": "id", "os": 2, "gpflag": "g"})")
                                << QStringList() << QString();
    QTest::newRow("soft fuse no text") << QByteArray(
        R"({"tool": "dravikDownloader", "ifwi": "i", "ifwi_dnx": "id", "gpflag": "g", "soft_fuse": true})")
                                       << QStringList() << QString();
}

void tst_DravikFlashCommand::createFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const QSharedPointer<FlashCommand> command = ToolsTestKit::command(json);
    QCOMPARE(bool(command), !arguments.isEmpty());
    QStringList expectedLog;
    if (!error.isEmpty())
        expectedLog << "app ERROR " + error;
    if (!command)
        expectedLog << "app ERROR Cannot create command with tool \"dravikDownloader\"";
    QCOMPARE(m_recorder.rendered(), expectedLog);
    if (command) {
        QCOMPARE(command.dynamicCast<DravikFlashCommand>()->getShellData().args, arguments);
        // The timeout is fixed at 180000 whatever the JSON gives.
        QCOMPARE(command->getTimeout(), uint64_t(180000));
        QVERIFY(command->isMandatory());
        QCOMPARE(command->getType(), FlashTypes::CommandType::Ifwi);
        QCOMPARE(command->getToolId(), QString("dravikDownloader"));
        QVERIFY(command.dynamicCast<DravikFlashCommand>()->isFlashOnlyCommand());
    }
}

void tst_DravikFlashCommand::writtenBack()
{
    const QSharedPointer<FlashCommand> minimal = ToolsTestKit::command(kMinimal);
    QVERIFY(minimal);
    JsonObject expected;
    // The written form always has os and os_dnx, empty when absent, and leaves out xxr_dnx and
    // soft_fuse when they were not given.
    QVERIFY(expected.loadMemory(R"({"tool": "dravikDownloader", "ifwi": "ifwi.bin", "ifwi_dnx": "dnx.bin",
                                    "os": "", "os_dnx": "", "gpflag": "0x80000045"})"));
    QCOMPARE(minimal->toJson(), expected);
    // A clone writes the same JSON.
    QCOMPARE(minimal->clone()->toJson(), expected);

    const QByteArray full = R"({"tool": "dravikDownloader", "ifwi": "i", "ifwi_dnx": "id", "os": "o", "os_dnx": "od",
                                "gpflag": "g", "xxr_dnx": "x", "soft_fuse": "s",
                                "precondition": {"expression": "false", "skipOnFailure": true}})";
    QVERIFY(expected.loadMemory(full));
    // A precondition is written back in full along with the other members.
    QCOMPARE(ToolsTestKit::command(full)->toJson(), expected);
}

void tst_DravikFlashCommand::wipeFlagIsNeverWritten()
{
    // The constructor takes ifwi, ifwi_dnx, os, os_dnx, gpflag, xxr_dnx, soft fuse and wipe; the
    // empty xxr_dnx becomes "none" and wipe true becomes "1".
    const DravikFlashCommand wiping("i", "id", "o", "od", "g", "", "none", true);
    QCOMPARE(wiping.getShellData().args, (QStringList{"id", "i", "od", "o", "g", "none", "none", "1"}));
    const QSharedPointer<FlashCommand> readBack = FlashCommand::getCommandFromJson(wiping.toJson());
    QVERIFY(readBack);
    // The JSON has no wipe member, so the command read back has "0".
    QCOMPARE(readBack.dynamicCast<DravikFlashCommand>()->getShellData().args.last(), QString("0"));
}

void tst_DravikFlashCommand::texts()
{
    const QSharedPointer<FlashCommand> command = ToolsTestKit::command(
        R"({"tool": "dravikDownloader", "ifwi": "${dir}/i", "ifwi_dnx": "${dir}/id", "os_dnx": "od",
                        "gpflag": "g", "soft_fuse": "s"})");
    QVERIFY(command);
    // The tool parameters keep references unresolved and show only the values that were given.
    QCOMPARE(command->getToolParameters(),
             QString(R"(IFWI: "${dir}/i" ; IFWI DNX: "${dir}/id" ; OS DNX: "od" ; GPFlag: "g" ; Soft fuse: "s")"));
    // The details resolve ${dir} and leave out the absent OS and XXR lines.
    QCOMPARE(command->getDetails(*m_configuration),
             QString("Dravik Downloader:\n        IFWI: /images/i\n        IFWI DnX: /images/id\n"
                     "        OS DnX: od\n        Soft Fuse: s\n        GP Flag: g"));
    QCOMPARE(command->getUserFriendlyCommand(*m_configuration),
             QString("Flashing IFWI: *** DO NOT DISCONNECT THE DEVICE ***"));
    // Without a device the log command is the program and the eight arguments, each quoted, with
    // os empty and xxr as "none".
    QCOMPARE(command->getLogCommand(*m_configuration),
             QString(R"("dravikFlashTool" "/images/id" "/images/i" "od" "" "g" "none" "s" "0")"));
    const SharedPointer<FlashRunner> runner = makeRunner(socDevice("SOC1"), m_configuration);
    // With a runner, the device's SoC serial is inserted before the other arguments.
    QCOMPARE(command->getLogCommand(runner),
             QString(R"("dravikFlashTool" "SOC1" "/images/id" "/images/i" "od" "" "g" "none" "s" "0")"));
    // True because the files reference ${dir}.
    QVERIFY(command->hasParameter("dir"));
}

void tst_DravikFlashCommand::detailsWithTheGpFlagOverride()
{
    FMConst::FORCE_GP_FLAG = true;
    FMConst::USER_GP_FLAG = "0x1";
    const QSharedPointer<FlashCommand> command = ToolsTestKit::command(kMinimal);
    QVERIFY(command);
    // With the override on, the details show both the settings flag that is used and the flag from
    // the command.
    QCOMPARE(
        command->getDetails(*m_configuration),
        QString("Dravik Downloader:\n        IFWI: ifwi.bin\n        IFWI DnX: dnx.bin\n"
                "        GP Flag settings (will be used): 0x1\n        GP Flag file (for information): 0x80000045"));
    // The override is also reported once as an application WARNING.
    QCOMPARE(m_recorder.rendered(),
             QStringList{"app WARNING GP Flag override option is activated in settings, the value 0x1 will be used"});
}

void tst_DravikFlashCommand::targetAndGpFlag_data()
{
    QTest::addColumn<QString>("socSerial");
    QTest::addColumn<bool>("solo");
    QTest::addColumn<bool>("overrideGpFlag");
    QTest::addColumn<QString>("userGpFlag");
    QTest::addColumn<QStringList>("arguments");

    // The argument list kMinimal gives before any device is applied.
    const QStringList rest{"dnx.bin", "ifwi.bin", "", "", "0x80000045", "none", "none", "0"};
    QTest::newRow("serial") << "SOC1" << false << false << "0x2" << QStringList{"SOC1"} + rest;
    // Single-device mode puts "-1" in place of the serial.
    QTest::newRow("single-device mode") << "SOC1" << true << false << "0x2" << QStringList{"-1"} + rest;
    // An empty serial, and serials containing & or ?, also give "-1".
    QTest::newRow("no serial") << "" << false << false << "0x2" << QStringList{"-1"} + rest;
    QTest::newRow("serial with &") << "A&B" << false << false << "0x2" << QStringList{"-1"} + rest;
    QTest::newRow("serial with ?") << "A?B" << false << false << "0x2" << QStringList{"-1"} + rest;
    QStringList overridden = QStringList{"SOC1"} + rest;
    // Index 5 is the gpflag once the serial is in front: the original index 4 plus one.
    overridden[5] = "0x2";
    QTest::newRow("GP flag override") << "SOC1" << false << true << "0x2" << overridden;
    // An override equal to the command's own flag leaves the list unchanged.
    QTest::newRow("override with the same flag")
        << "SOC1" << false << true << "0x80000045" << QStringList{"SOC1"} + rest;
}

void tst_DravikFlashCommand::targetAndGpFlag()
{
    QFETCH(QString, socSerial);
    QFETCH(bool, solo);
    QFETCH(bool, overrideGpFlag);
    QFETCH(QString, userGpFlag);
    QFETCH(QStringList, arguments);
    FMConst::USE_DRAVIK_SOLO = solo;
    FMConst::FORCE_GP_FLAG = overrideGpFlag;
    FMConst::USER_GP_FLAG = userGpFlag;
    const QSharedPointer<DravikFlashCommand> command =
        ToolsTestKit::command(kMinimal).dynamicCast<DravikFlashCommand>();
    QVERIFY(command);
    QStringList args = command->getShellData().args;
    // Puts the target in front and replaces the gpflag in place when the override is on.
    QVERIFY(command->deviceSpecificParameters(socDevice(socSerial), args));
    QCOMPARE(args, arguments);
    // A null device is refused.
    QVERIFY(!command->deviceSpecificParameters(SharedPointer<FlashDevice2>(), args));
}

void tst_DravikFlashCommand::editorForms()
{
    const QByteArray fields = R"([
        {"id": "tool", "type": "hidden", "value": "dravikDownloader"},
        {"id": "ifwi", "label": "IFWI", "type": "text", "value": "%IFWI%", "required": "true"},
        {"id": "ifwi_dnx", "label": "IFWI DnX", "type": "text", "value": "%IFWI_DNX%", "required": "true"},
        {"id": "os", "label": "OS", "type": "text", "value": "%OS%", "required": "false"},
        {"id": "os_dnx", "label": "OS DnX", "type": "text", "value": "%OS_DNX%", "required": "false"},
        {"id": "xxr_dnx", "label": "XXR DnX", "type": "text", "value": "%XXR%", "required": "false"},
        {"id": "soft_fuse", "label": "Soft fuse", "type": "text", "value": "%FUSE%", "required": "false"},
        {"id": "gpflag", "label": "GP Flag", "type": "text", "value": "%GP%", "required": "true"}
    ])";
    // Builds the expected field texts by replacing each placeholder, in order, with the matching
    // entry of `values`.
    const auto expected = [&fields](const QStringList& values) {
        QByteArray text = fields;
        const QStringList keys{"%IFWI%", "%IFWI_DNX%", "%OS%", "%OS_DNX%", "%XXR%", "%FUSE%", "%GP%"};
        for (int i = 0; i < keys.size(); ++i)
            text.replace(keys[i].toUtf8(), values[i].toUtf8());
        return fieldTexts(formFrom(text));
    };
    FMConst::USER_GP_FLAG = "0x7";
    // The template shows the user GP flag as its default and leaves the other fields empty.
    QCOMPARE(fieldTexts(DravikFlashCommand::getJsonEditorInterfaceTemplate()),
             expected({"", "", "", "", "", "", "0x7"}));
    // A command shows its own GP flag, even while the settings override it.
    FMConst::FORCE_GP_FLAG = true;
    QCOMPARE(fieldTexts(ToolsTestKit::command(kMinimal)->getJsonEditorInterface()),
             expected({"ifwi.bin", "dnx.bin", "", "", "", "", "0x80000045"}));
    const QSharedPointer<FlashCommand> full = ToolsTestKit::command(
        R"({"tool": "dravikDownloader", "ifwi": "${dir}/i", "ifwi_dnx": "id", "os": "o", "os_dnx": "od",
            "gpflag": "g", "xxr_dnx": "x", "soft_fuse": "s"})");
    QCOMPARE(fieldTexts(full->getJsonEditorInterface()), expected({"${dir}/i", "id", "o", "od", "x", "s", "g"}));
}

void tst_DravikFlashCommand::withoutBackendNothingIsDownloaded()
{
    // With no backend the version is "unknown".
    QCOMPARE(DravikFlashCommand::toolVersion(), QString("unknown"));
    QCOMPARE(DravikFlashCommand::toolName(), QString("Dravik Downloader"));
    const QSharedPointer<FlashCommand> command = ToolsTestKit::command(kMinimal);
    QVERIFY(command);
    const SharedPointer<FlashDevice2> device = socDevice("SOC1");
    RecordingLogSink runLog;
    const SharedPointer<FlashRunner> runner = makeRunner(device, m_configuration, &runLog);
    QString error;
    QCOMPARE(command->performCommand(runner, device, 1, error), int(PerformFailed));
    // Through the library route, a missing library fails with this reason after two DEBUG lines.
    QCOMPARE(error, QString("Failed to allocate Dravik downloader"));
    QCOMPARE(
        runLog.rendered(),
        (QStringList{"DEBUG Flash ifwi with GPFlag 0x80000045",
                     "DEBUG No downloader backend at "
                         + QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("libdravik-dldr-api.so")}));
}

void tst_DravikFlashCommand::runRefusedBeforeTheDownloader_data()
{
    QTest::addColumn<bool>("external");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("withDevice");
    QTest::addColumn<qulonglong>("attempt");
    QTest::addColumn<QString>("error");

    // Every case is run through both the library and the program route, with the route in the row
    // name.
    for (const bool external : {false, true}) {
        const char* route = external ? "program: " : "library: ";
        // Only attempt 1 is accepted: 2 and 0 are refused with the number in the reason.
        QTest::addRow("%sattempt 2", route)
            << external << kMinimal << true << qulonglong(2) << "Invalid retry number (2)";
        QTest::addRow("%sattempt 0", route)
            << external << kMinimal << true << qulonglong(0) << "Invalid retry number (0)";
        QTest::addRow("%sunknown reference", route)
            << external
            << QByteArray(R"({"tool": "dravikDownloader", "ifwi": "${nowhere}", "ifwi_dnx": "d", "gpflag": "g"})")
            << true << qulonglong(1) << "Unknown parameter key 'nowhere'";
        // The two routes word the missing device differently.
        QTest::addRow("%sno device", route)
            << external << kMinimal << false << qulonglong(1)
            << (external ? "Cannot compute device specific parameters, please check device connection"
                         : "Invalid device connection");
    }
}

void tst_DravikFlashCommand::runRefusedBeforeTheDownloader()
{
    QFETCH(bool, external);
    QFETCH(QByteArray, json);
    QFETCH(bool, withDevice);
    QFETCH(qulonglong, attempt);
    QFETCH(QString, error);
    FMConst::USE_DRAVIK_EXTERNAL = external;
    const QString record = m_dir.filePath("arguments");
    // The fake program would write "started" to the record, so the record's absence proves it
    // never started.
    writeFakeTool("echo started > \"$QLN_TEST_DRAVIK_RECORD\"");
    const QSharedPointer<FlashCommand> command = ToolsTestKit::command(json);
    QVERIFY(command);
    const SharedPointer<FlashDevice2> device = withDevice ? socDevice("SOC1") : SharedPointer<FlashDevice2>();
    RecordingLogSink runLog;
    const SharedPointer<FlashRunner> runner = makeRunner(device, m_configuration, &runLog);
    QString reason;
    QCOMPARE(command->performCommand(runner, device, attempt, reason), int(PerformFailed));
    QCOMPARE(reason, error);
    // The refusal comes before anything is written to the run's log.
    QCOMPARE(runLog.rendered(), QStringList());
    QVERIFY(!QFile::exists(record));

    // A null runner fails with one TRACE line on the application log.
    QCOMPARE(command->performCommand(SharedPointer<FlashRunner>(), device, 1, reason), int(PerformFailed));
    QCOMPARE(m_recorder.rendered(), QStringList{"app TRACE Invalid runner pointer"});
}

void tst_DravikFlashCommand::externalProgramGetsNineArguments()
{
    FMConst::USE_DRAVIK_EXTERNAL = true;
    // The fake program writes each argument in brackets on its own line, then prints progress,
    // status and log lines, the last one without a newline.
    const QString program = writeFakeTool(
        R"(for argument in "$@"; do echo "[$argument]"; done > "$QLN_TEST_DRAVIK_RECORD"
echo "DRAVIK-PROGRESS--40"
echo "DRAVIK-STATUS--PASS"
echo "DRAVIK-LOG--writing"
printf "DRAVIK-PROGRESS--USBSN:SOC1--60")");
    QVERIFY(!program.isEmpty());
    const QSharedPointer<FlashCommand> command = ToolsTestKit::command(
        R"({"tool": "dravikDownloader", "ifwi": "${dir}/i.bin", "ifwi_dnx": "id.bin",
                        "os": "o.img", "gpflag": "0x3", "soft_fuse": "fuse.bin"})");
    QVERIFY(command);
    // The log command's first word is the quoted path beside the executable.
    QCOMPARE(command->getLogCommand(*m_configuration).section(' ', 0, 0), '"' + program + '"');
    const SharedPointer<FlashDevice2> device = socDevice("SOC1");
    RecordingLogSink runLog;
    const SharedPointer<FlashRunner> runner = makeRunner(device, m_configuration, &runLog);
    runner->setConfigurationProgression(0, 1);
    QSignalSpy progress(runner.data(), &FlashRunner::progressionChanged);

    QString error;
    QCOMPARE(command->performCommand(runner, device, 1, error), int(PerformSuccess));
    QVERIFY2(error.isNull(), qPrintable(error));
    QFile record(m_dir.filePath("arguments"));
    QVERIFY(record.open(QIODevice::ReadOnly));
    // Nine arguments: the serial, then the eight of the list, with ${dir} resolved, an empty
    // os_dnx, and xxr as "none".
    QCOMPARE(QString::fromUtf8(record.readAll()).split('\n', Qt::SkipEmptyParts),
             (QStringList{"[SOC1]", "[id.bin]", "[/images/i.bin]", "[]", "[o.img]", "[0x3]", "[none]", "[fuse.bin]",
                          "[0]"}));
    QStringList seen;
    for (const QList<QVariant>& change : progress)
        seen << QString::number(change.at(0).value<uint64_t>()) + '/' + QString::number(change.at(1).value<uint64_t>());
    // The spy sees 40, then 100 once PASS is printed, then 160 for the last line's 60, each out of
    // 200.
    QCOMPARE(seen, (QStringList{"40/200", "100/200", "160/200"}));
    // Of the lines starting "DEBUG DRAVIK", the PASS status line is not logged, and the last line
    // is logged although it has no newline.
    QCOMPARE(runLog.rendered({"DEBUG DRAVIK"}),
             (QStringList{"DEBUG DRAVIK-PROGRESS--40", "DEBUG DRAVIK-LOG--writing",
                          "DEBUG DRAVIK-PROGRESS--USBSN:SOC1--60"}));
}

void tst_DravikFlashCommand::externalProgramOutcome_data()
{
    QTest::addColumn<QByteArray>("body"); // null: no program
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("error");

    QTest::newRow("exits 0") << QByteArray("exit 0") << int(PerformSuccess) << QString();
    // A nonzero exit and a crash both fail with a null reason.
    QTest::newRow("exits 2") << QByteArray("echo 'Error: no device'; exit 2") << int(PerformFailed) << QString();
    QTest::newRow("crashes") << QByteArray("kill -SEGV $$") << int(PerformFailed) << QString();
    // A missing program gives a reason that starts with the quoted command.
    QTest::newRow("missing") << QByteArray() << int(PerformFailed) << "Command `\"" + m_fakeTool + '"';
}

void tst_DravikFlashCommand::externalProgramOutcome()
{
    QFETCH(QByteArray, body);
    QFETCH(int, expected);
    QFETCH(QString, error);
    FMConst::USE_DRAVIK_EXTERNAL = true;
    if (body.isNull())
        QFile::remove(m_fakeTool);
    else
        QVERIFY(!writeFakeTool(body).isEmpty());
    const QSharedPointer<FlashCommand> command = ToolsTestKit::command(kMinimal);
    const SharedPointer<FlashDevice2> device = socDevice("SOC1");
    const SharedPointer<FlashRunner> runner = makeRunner(device, m_configuration);
    QString reason;
    QCOMPARE(command->performCommand(runner, device, 1, reason), expected);
    QVERIFY2(reason.startsWith(error), qPrintable(reason));
    // A null reason is expected exactly where no error text is given.
    QCOMPARE(reason.isNull(), error.isEmpty());
}

void tst_DravikFlashCommand::stopKillsTheExternalProgram()
{
    FMConst::USE_DRAVIK_EXTERNAL = true;
    // With exec, sleep takes over the shell's process, so the process the command started is the
    // one that sleeps.
    writeFakeTool("echo running > \"$QLN_TEST_DRAVIK_RECORD\"; exec sleep 120");
    const QSharedPointer<FlashCommand> command = ToolsTestKit::command(kMinimal);
    const SharedPointer<FlashDevice2> device = socDevice("SOC1");
    const SharedPointer<FlashRunner> runner = makeRunner(device, m_configuration);
    int result = -1;
    QString error;
    const auto thread = startThread([&] { result = command->performCommand(runner, device, 1, error); });
    // The record appears once the fake program is running, which is when the cancel below is
    // issued.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_dir.filePath("arguments")), 20000);
    runner->cancel();
    QVERIFY2(thread->wait(20000), "the stop did not end the program");
    // The cancel ends the run with PerformCancelled within the 20 s wait.
    QCOMPARE(result, int(PerformCancelled));
}

QTEST_GUILESS_MAIN(tst_DravikFlashCommand)
#include "tst_DravikFlashCommand.moc"
