/*
 * Drives ArgParser::generateTask with argument lists written as they would be typed, then checks
 * the return code, the log lines, the Options record it fills and the FMConst globals it sets.
 * Each test builds a C-style argv through parse(), which swaps placeholders for fixture paths that
 * initTestCase() creates once. The parser also changes process-wide state: the MessageHandler log
 * level, settings, and FMConst flags and tools. So init() and cleanup() reset the log level and
 * scope the settings around every test function and row. Rows expect code 0 for success, 1 for
 * usage, 11 for a refused option or value, 12 for a missing value, 13 for unmet clean-emmc needs,
 * 14 for a flash file that is not a regular file and 18 for a malformed number or parameter.
 */
#include "SettingsScope.h"
#include "app/ArgParser.h"
#include "app/Quillon.h"
#include "core/FMConst.h"
#include "core/MessageHandler.h"
#include "tests/core/RecordedLog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <optional>
#include <vector>

namespace {

// Every field of the record, for comparing the parsed result with a row's expectations.
QVariantMap fieldsOf(const ArgParser::Options& options)
{
    // groupsState and parameterValues are copied into QVariantMaps so a whole map compares equal,
    // key by key, to a row's QVariantMap; an empty container gives an empty map, as the defaults
    // row expects.
    QVariantMap groups;
    for (auto it = options.groupsState.cbegin(); it != options.groupsState.cend(); ++it)
        groups.insert(it.key(), it.value());
    QVariantMap parameters;
    for (auto it = options.parameterValues.cbegin(); it != options.parameterValues.cend(); ++it)
        parameters.insert(it.key(), it.value());
    // vid, pid and deviceDetectionTimeout are converted so their QVariant types match the int and
    // qulonglong values that rows write. logLevel is read from the MessageHandler singleton rather
    // than from options, because that is where -l takes effect; this is why init() resets it
    // before every row.
    return {
        {"flashFile", options.flashFile},
        {"flashFileName", options.flashFileName},
        {"configuration", options.configuration},
        {"groupsState", groups},
        {"parameterValues", parameters},
        {"vid", int(options.vid)},
        {"pid", int(options.pid)},
        {"osSerialNumber", options.osSerialNumber},
        {"socSerialNumber", options.socSerialNumber},
        {"reboot", options.reboot},
        {"fruValue", options.fruValue},
        {"timeoutMinutes", options.timeoutMinutes},
        {"deviceDetectionTimeout", qulonglong(options.deviceDetectionTimeout)},
        {"skipFlash", options.skipFlash},
        {"alwaysUnzip", options.alwaysUnzip},
        {"cleanEmmc", options.cleanEmmc},
        {"debugLog", options.debugLog},
        {"deviceMgrLogLevel", options.deviceMgrLogLevel},
        {"logLevel", int(MessageHandler::instance()->getLogLevel())},
    };
}

} // namespace

class tst_ArgParser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void outcome_data();
    void outcome();
    void emptyValueIsNoValue_data();
    void emptyValueIsNoValue();
    void fields_data();
    void fields();
    void flashFileNameIsClearedUnlessGiven();
    void switchesOfTheFlashingSide();
    void toolPathsAreRegistered();
    void isValid_data();
    void isValid();

private:
    // Parses `arguments` (the program name is added), placeholders replaced: %exe an executable
    // file, %file an existing plain file, %missing a path where nothing exists, %fifo a FIFO and
    // %folder a folder, both named like flash files.
    int parse(const QStringList& arguments, ArgParser::Options& options);

    // Holds every fixture for the whole run; QTemporaryDir removes the folder and its contents
    // when the test object is destroyed.
    QTemporaryDir m_dir;
    std::optional<SettingsScope> m_settings; // made in init(), put back in cleanup()
};

// Creates the fixtures once for all tests: an executable shell script, an empty plain file, a JSON
// file whose content is no flash file, a FIFO and a folder. The FIFO and the folder carry
// flash-file extensions, so the name check passes and only the regular-file check can reject them.
void tst_ArgParser::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QFile executable(m_dir.filePath(QStringLiteral("tool")));
    QVERIFY(executable.open(QIODevice::WriteOnly));
    executable.write("#!/bin/sh\nexit 0\n");
    executable.close();
    // ExeUser is added to the new file's permissions so --adb and --fastboot accept it, while
    // plain.bin, which lacks it, is refused.
    QVERIFY(executable.setPermissions(executable.permissions() | QFileDevice::ExeUser));
    // Opening for writing creates plain.bin empty; the QFile closes when the function returns.
    QFile plain(m_dir.filePath(QStringLiteral("plain.bin")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    // Named like a flash file, but neither a flash file nor a hardware list.
    QFile notFlash(m_dir.filePath(QStringLiteral("settings.json")));
    QVERIFY(notFlash.open(QIODevice::WriteOnly));
    // A JSON object with none of a flash file's content, so an existing .json is rejected by what
    // it holds rather than by its name.
    notFlash.write("{\"volume\": 3}\n");
    // mkfifo returns 0 on success; mode 0600 gives only the owner read and write access.
    QVERIFY(::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("pipe.json"))).constData(), 0600) == 0);
    // A folder named like an archive, so only its type, not its name, can reject it.
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder.zip")));
}

// QtTest runs this before every test function and every data row. The log level is put back
// because a parse may change it, and a fresh SettingsScope is made for this run, to be undone in
// cleanup().
void tst_ArgParser::init()
{
    MessageHandler::instance()->setLogLevel(INFO);
    m_settings.emplace();
}

void tst_ArgParser::cleanup()
{
    // Ends the scope before the next init() makes a new one.
    m_settings.reset();
}

// Builds argc and argv the way main() receives them: the program name first, then each argument
// with its placeholders swapped for fixture paths and encoded in the local 8-bit encoding.
int tst_ArgParser::parse(const QStringList& arguments, ArgParser::Options& options)
{
    // texts owns the bytes that argv points into, so it must outlive the generateTask call;
    // nothing is added to it once argv is built.
    std::vector<QByteArray> texts{QByteArray("quillonlite")};
    // Taken by value so the replacements change a copy; a placeholder is replaced anywhere in the
    // argument, so attached forms such as --adb=%exe work too.
    for (QString argument : arguments) {
        argument.replace(QStringLiteral("%exe"), m_dir.filePath(QStringLiteral("tool")));
        argument.replace(QStringLiteral("%file"), m_dir.filePath(QStringLiteral("plain.bin")));
        // %json names the fixture JSON file whose content is no flash file.
        argument.replace(QStringLiteral("%json"), m_dir.filePath(QStringLiteral("settings.json")));
        argument.replace(QStringLiteral("%missing"), m_dir.filePath(QStringLiteral("missing")));
        argument.replace(QStringLiteral("%fifo"), m_dir.filePath(QStringLiteral("pipe.json")));
        argument.replace(QStringLiteral("%folder"), m_dir.filePath(QStringLiteral("folder.zip")));
        texts.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    // A trailing null pointer as in main()'s argv; the count passed as argc leaves it out, so
    // {"-f", "x.json"} gives argc 3.
    argv.push_back(nullptr);
    // Options is filled in place; the returned int is the code that rows compare.
    return ArgParser::generateTask(int(texts.size()), argv.data(), options);
}

// Each row lists the arguments, the expected return code and every log line in order; an empty
// list means the parse logs nothing.
void tst_ArgParser::outcome_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("log"); // every line, "LEVEL|text"; USAGE stands for the usage text

    // The usage text is logged at INFO; outcome() replaces it with USAGE so rows need not repeat
    // it.
    const QString usage = QStringLiteral("INFO|USAGE");
    const QString noFile = QStringLiteral(
        "INFO|Please specify a .zip, .tgz, .xml or .json file (\"-f\" option) \n\t to start flashing");
    const QString levelRange = QStringLiteral(
        "ERROR|Input a number between [0, 5] for log level\nFor more infomation, see output of --help");
    const QString deviceLevelRange = QStringLiteral(
        "ERROR|Input a number between [0, 5] for device manager log level\nFor more infomation, see output of --help");

    // Without -f the parse stops with code 1 after the usage and a hint; --cli alone is no reason
    // to run.
    QTest::newRow("no flash file") << QStringList{"--cli"} << 1 << QStringList{usage, noFile};
    // Help wins over everything given with it: only the usage is logged, even though a flash file
    // follows.
    QTest::newRow("-h") << QStringList{"-h", "-f", "x.json"} << 1 << QStringList{usage};
    QTest::newRow("--help after an option") << QStringList{"-c", "conf", "--help"} << 1 << QStringList{usage};
    QTest::newRow("flash file") << QStringList{"--cli", "-f", "x.json"} << 0 << QStringList();
    // The extension check ignores case, and a flash file that does not exist is judged by its name
    // alone.
    QTest::newRow("archive, any case") << QStringList{"--flash-file=dir/X.TAR.GZ"} << 0 << QStringList();
    // plain.bin exists and has no known extension, so its type is refused with code 11, followed
    // by a second, general line.
    QTest::newRow("unknown flash file type")
        << QStringList{"-f", "%file"} << 11
        << QStringList{"ERROR|Unknown flash file type: " + m_dir.filePath("plain.bin"), "ERROR|Invalid option"};
    // settings.json exists, so its content is read and found to be no flash file, even though its
    // extension is accepted.
    QTest::newRow("existing file judged by content")
        << QStringList{"-f", "%json"} << 11
        << QStringList{"ERROR|Unknown flash file type: " + m_dir.filePath("settings.json"), "ERROR|Invalid option"};
    // -z takes a file with any name, without a type check.
    QTest::newRow("-z takes any name") << QStringList{"-z", "%file"} << 0 << QStringList();
    // -f as the last argument has no value to take, which gives code 12.
    QTest::newRow("-f without its value")
        << QStringList{"-c", "conf", "-f"} << 12 << QStringList{"ERROR|Missing argument for \"-f\""};
    QTest::newRow("long option without its value") << QStringList{"-f", "x.xml", "--configuration"} << 12
                                                   << QStringList{"ERROR|Missing argument for \"--configuration\""};
    // xyz is refused as a Vendor ID and parsing stops there, so --pid zz is never reached and logs
    // nothing.
    QTest::newRow("vid not hexadecimal") << QStringList{"-f", "x.xml", "--vid", "xyz", "--pid", "zz"} << 11
                                         << QStringList{"ERROR|Invalid Vendor ID (xyz)"};
    // 12345 has five hex digits; 0x12345 is 74565, more than 16 bits hold.
    QTest::newRow("pid not hexadecimal") << QStringList{"--pid", "12345"} << 11
                                         << QStringList{"ERROR|Invalid Product ID (12345)"};
    // The device manager level must lie in 0..5; both 6 and a non-number give the range message
    // and code 11.
    QTest::newRow("device manager level too high")
        << QStringList{"--device-mgr-log-level", "6"} << 11
        << QStringList{deviceLevelRange, "ERROR|Invalid option for device manager log level"};
    QTest::newRow("device manager level not a number")
        << QStringList{"--device-mgr-log-level=abc"} << 11
        << QStringList{deviceLevelRange, "ERROR|Invalid option for device manager log level"};
    // A negative detection timeout is refused with code 18, whereas --timeout keeps -5.
    QTest::newRow("negative detection timeout") << QStringList{"--device-detection-timeout", "-5"} << 18
                                                << QStringList{"ERROR|Invalid value for --device-detection-timeout"};
    // An empty attached value logs "Missing value", not the "Missing argument" wording that other
    // options use.
    QTest::newRow("empty parameter value")
        << QStringList{"--set-parameter-value="} << 12 << QStringList{"ERROR|Missing value for --set-parameter-value"};
    // Both sides of = must be non-empty: =x and a= are each refused with code 18.
    QTest::newRow("parameter without id") << QStringList{"--set-parameter-value", "=x"} << 18
                                          << QStringList{"ERROR|Invalid value format for --set-parameter-value"};
    QTest::newRow("parameter without value") << QStringList{"--set-parameter-value", "a="} << 18
                                             << QStringList{"ERROR|Invalid value format for --set-parameter-value"};
    // --fru-value and --set-parameter-value exclude each other, and the message names the later
    // option first.
    QTest::newRow("parameter after fru") << QStringList{"--fru-value", "v", "--set-parameter-value", "a=b"} << 11
                                         << QStringList{
                                                "ERROR|--set-parameter-value and --fru-value are mutually exclusive"};
    QTest::newRow("fru after parameter") << QStringList{"--set-parameter-value", "a=b", "--fru-value", "v"} << 11
                                         << QStringList{
                                                "ERROR|--fru-value and --set-parameter-value are mutually exclusive"};
    // A missing or non-executable adb logs the path and then a second line; a missing fastboot
    // logs one line with the path.
    QTest::newRow("adb missing") << QStringList{"--adb", "%missing"} << 11
                                 << QStringList{"ERROR|Invalid adb file " + m_dir.filePath("missing")
                                                    + ": Does it exist or have executable permission?",
                                                "ERROR|Invalid adb file"};
    QTest::newRow("adb not executable") << QStringList{"--adb", "%file"} << 11
                                        << QStringList{"ERROR|Invalid adb file " + m_dir.filePath("plain.bin")
                                                           + ": Does it exist or have executable permission?",
                                                       "ERROR|Invalid adb file"};
    QTest::newRow("fastboot missing") << QStringList{"--fastboot", "%missing"} << 11
                                      << QStringList{"ERROR|Invalid fastboot file: " + m_dir.filePath("missing")};
    // The script fixture passes for both tools; toolPathsAreRegistered checks where the paths are
    // stored.
    QTest::newRow("tools usable") << QStringList{"--adb", "%exe", "--fastboot", "%exe", "-f", "a.zip"} << 0
                                  << QStringList();
    QTest::newRow("log level not a number")
        << QStringList{"-l", "abc"} << 11 << QStringList{levelRange, "ERROR|Invalid option for log level"};
    // A log level above 5 is not refused: 9 is lowered to 5 with a warning, and the parse ends
    // with code 0.
    QTest::newRow("log level clamped") << QStringList{"-l", "9", "-f", "a.tgz"} << 0
                                       << QStringList{"WARNING|Log level must in [0, 5], convert 9 to 5"};
    QTest::newRow("timeout not an integer")
        << QStringList{"--timeout", "1.5"} << 18 << QStringList{"ERROR|Invalid value for --timeout"};
    // 2147483648 is one more than the largest 32-bit int, 2147483647, so it is refused just like
    // 1.5.
    QTest::newRow("timeout beyond an int")
        << QStringList{"--timeout", "2147483648"} << 18 << QStringList{"ERROR|Invalid value for --timeout"};
    // --clean-emmc needs a SoC serial number and both firmware files; missing either gives code
    // 13, and no flash file is asked for.
    QTest::newRow("clean emmc without soc serial")
        << QStringList{"--clean-emmc", "--fw-dnx", "%file", "--fw-image", "%file"} << 13
        << QStringList{"ERROR|Please specify a soc serial number (using --soc-sn) to use the clean emmc option"};
    const QString firmwareMissing = QStringLiteral("ERROR|Please specify the fw DnX and the corresponding image "
                                                   "(using --fw-dnx and --fw-image) to use the clean emmc option");
    QTest::newRow("clean emmc without firmware")
        << QStringList{"--clean-emmc", "--soc-sn", "S"} << 13 << QStringList{firmwareMissing};
    // --dnx-sn fills the SoC serial number (see the serial numbers row in fields), so only the
    // missing firmware file is reported.
    QTest::newRow("clean emmc with a missing firmware")
        << QStringList{"--clean-emmc", "--dnx-sn", "S", "--fw-dnx", "%missing", "--fw-image", "%file"} << 13
        << QStringList{firmwareMissing};
    // With all its needs met, --clean-emmc succeeds without -f.
    QTest::newRow("clean emmc") << QStringList{"--clean-emmc", "--soc-sn",   "S",    "--fw-dnx",
                                               "%file",        "--fw-image", "%file"}
                                << 0 << QStringList();
    // --board is accepted; its value is ignored with a warning that names the value, not the
    // option.
    QTest::newRow("option without handler")
        << QStringList{"--board", "x", "-f", "a.xml"} << 0 << QStringList{"WARNING|Invalid option: x"};
    // An option the program does not know ends the parsing: the run must not go on without it.
    QTest::newRow("unknown option") << QStringList{"--unknown", "-f", "a.xml"} << 11
                                    << QStringList{"ERROR|Invalid option: --unknown"};
    // --os-sm is no known option and the parse stops there, so the -l 5 after it is never applied.
    QTest::newRow("mistyped option and its value")
        << QStringList{"-f", "a.xml", "--os-sm", "B2", "-l", "5"} << 11 << QStringList{"ERROR|Invalid option: --os-sm"};
    // --fw is the start of both --fw-dnx and --fw-image, so it is refused.
    QTest::newRow("ambiguous abbreviation")
        << QStringList{"-f", "a.xml", "--fw", "x"} << 11 << QStringList{"ERROR|Invalid option: --fw"};
    // Switches take no value; a value attached with = makes the whole word invalid.
    QTest::newRow("value attached to a switch")
        << QStringList{"--cli=1", "-f", "a.xml"} << 11 << QStringList{"ERROR|Invalid option: --cli=1"};
    QTest::newRow("value attached to a switch with a code") << QStringList{"--skip-flash=yes", "-f", "a.xml"} << 11
                                                            << QStringList{"ERROR|Invalid option: --skip-flash=yes"};
    QTest::newRow("unknown short option")
        << QStringList{"-f", "a.xml", "-q"} << 11 << QStringList{"ERROR|Invalid option: -q"};
    // Letters grouped after one dash are read one by one: -q is refused before -h could print the
    // usage.
    QTest::newRow("unknown letter in a group")
        << QStringList{"--cli", "-qh", "-f", "a.xml"} << 11 << QStringList{"ERROR|Invalid option: -q"};
    // --reboot does not take a separate -1, which is left as a stray word.
    QTest::newRow("reboot leaves a negative value")
        << QStringList{"--reboot", "-1", "-f", "a.xml"} << 11 << QStringList{"ERROR|Invalid option: -1"};
    // A missing value takes the next argument: the next option is never a value.
    QTest::newRow("value missing before the next option")
        << QStringList{"--os-sn", "--timeout", "5", "-f", "a.xml"} << 12
        << QStringList{"ERROR|Missing argument for \"--os-sn\""};
    // The same holds when -f is followed by a switch.
    QTest::newRow("flash file missing before the next option")
        << QStringList{"-f", "--cli"} << 12 << QStringList{"ERROR|Missing argument for \"-f\""};
    // A script's empty $SN must not let the run take whichever device shows up.
    QTest::newRow("empty --os-sn") << QStringList{"-f", "a.xml", "--os-sn", ""} << 12
                                   << QStringList{"ERROR|Missing argument for \"--os-sn\""};
    QTest::newRow("empty attached --os-sn")
        << QStringList{"--os-sn=", "-f", "a.xml"} << 12 << QStringList{"ERROR|Missing argument for \"--os-sn\""};
    QTest::newRow("empty --dnx-sn") << QStringList{"--dnx-sn=", "-f", "a.xml"} << 12
                                    << QStringList{"ERROR|Missing argument for \"--dnx-sn\""};
    QTest::newRow("empty --soc-sn") << QStringList{"--soc-sn", "", "-f", "a.xml"} << 12
                                    << QStringList{"ERROR|Missing argument for \"--soc-sn\""};
    // A value of only whitespace counts as empty, whether separate or attached.
    QTest::newRow("blank --os-sn") << QStringList{"-f", "a.xml", "--os-sn", " "} << 12
                                   << QStringList{"ERROR|Missing argument for \"--os-sn\""};
    QTest::newRow("blank attached --soc-sn")
        << QStringList{"--soc-sn=\t ", "-f", "a.xml"} << 12 << QStringList{"ERROR|Missing argument for \"--soc-sn\""};
    // A word that is no option is a mistake, wherever it stands.
    QTest::newRow("stray word at the end")
        << QStringList{"-f", "a.xml", "stray"} << 11 << QStringList{"ERROR|Invalid option: stray"};
    // --os-sn takes exactly one value, so B is a stray word.
    QTest::newRow("second serial number")
        << QStringList{"--os-sn", "A", "B", "-f", "a.xml"} << 11 << QStringList{"ERROR|Invalid option: B"};
    // -- does not end option parsing: the word after it is still judged, and refused.
    QTest::newRow("words after --") << QStringList{"-f", "a.xml", "--", "-c"} << 11
                                    << QStringList{"ERROR|Invalid option: -c"};
    // -5 is taken as --timeout's value and the parse succeeds; fields shows it is stored as given.
    QTest::newRow("negative value") << QStringList{"--timeout", "-5", "-f", "a.xml"} << 0 << QStringList();
    // Reading a FIFO blocks, a folder is no flash file: both refused before any read.
    const QString notRegular = QStringLiteral("ERROR|Flash file %1 is not a regular file");
    // Code 14, with a line naming the path and then a general line; -z refuses a FIFO the same
    // way, although it takes any name.
    QTest::newRow("-f a FIFO") << QStringList{"-f", "%fifo"} << 14
                               << QStringList{notRegular.arg(m_dir.filePath("pipe.json")), "ERROR|Invalid flash file"};
    QTest::newRow("-f a folder") << QStringList{
        "-f", "%folder"} << 14 << QStringList{notRegular.arg(m_dir.filePath("folder.zip")), "ERROR|Invalid flash file"};
    QTest::newRow("-z a FIFO") << QStringList{"-z", "%fifo"} << 14
                               << QStringList{notRegular.arg(m_dir.filePath("pipe.json")), "ERROR|Invalid flash file"};
}

// Runs one row: a RecordedLog made before the parse captures every line it writes, and the usage
// text is swapped for USAGE before the lines are compared in order.
void tst_ArgParser::outcome()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QStringList, log);

    RecordedLog recorded;
    ArgParser::Options options;
    QCOMPARE(parse(arguments, options), code);
    QStringList lines = recorded.lines();
    // replaceInStrings swaps the help text inside each line, so "INFO|" followed by the usage
    // becomes INFO|USAGE.
    lines.replaceInStrings(Quillon::help_message, QStringLiteral("USAGE"));
    QCOMPARE(lines, log);
}

// Each option in the table gives up to three rows: an empty separate value if it may take one, an
// empty attached value for long options, and a value of space and tab, which is attached for long
// options and separate for short ones. For example, --vid gives three rows, -c two and
// --status-server two.
void tst_ArgParser::emptyValueIsNoValue_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    // Every option that takes a value, as it may be written; the separate value of an optional one
    // is read only by those that take the next argument (--device-mgr-log-level, --reboot).
    const struct
    {
        const char* option;
        bool separate; // a separate argument can be its value
    } options[] = {
        {"-c", true},
        {"--configuration", true},
        {"-x", true},
        {"--xml-filename", true},
        {"--flash-filename", true},
        {"-f", true},
        {"--flash-file", true},
        {"-z", true},
        {"--zip-file", true},
        {"-l", true},
        {"--log-level", true},
        {"--fru-value", true},
        {"--set-parameter-value", true},
        {"--enable-group", true},
        {"--disable-group", true},
        {"--vid", true},
        {"--pid", true},
        {"--os-sn", true},
        {"--soc-sn", true},
        {"--dnx-sn", true},
        {"--timeout", true},
        {"--device-detection-timeout", true},
        {"--adb", true},
        {"--fastboot", true},
        {"--fw-dnx", true},
        {"--fw-image", true},
        {"--device-mgr-log-level", true},
        {"--reboot", true},
        // Accepted and ignored: an empty value is a mistake all the same.
        {"--board", true},
        {"--build-info-output", true},
        {"--status-server", false},
    };
    for (const auto& entry : options) {
        const QString option = QLatin1String(entry.option);
        // Only --set-parameter-value uses the "Missing value" wording; every other option expects
        // "Missing argument" with its own name quoted.
        const QString error = option == QLatin1String("--set-parameter-value")
            ? QStringLiteral("ERROR|Missing value for --set-parameter-value")
            : QStringLiteral("ERROR|Missing argument for \"%1\"").arg(option);
        const bool isLong = option.startsWith(QLatin1String("--"));
        // -f a.xml is always given, so a missing flash file is never the failure; a separate empty
        // value is placed last.
        if (entry.separate)
            QTest::addRow("%s empty", entry.option) << QStringList{"-f", "a.xml", option, ""} << error;
        if (isLong)
            QTest::addRow("%s= empty", entry.option) << QStringList{option + "=", "-f", "a.xml"} << error;
        // Short options have no = form, so their blank value is a separate argument.
        QTest::addRow("%s blank", entry.option)
            << (isLong ? QStringList{option + "= \t", "-f", "a.xml"} : QStringList{"-f", "a.xml", option, " \t"})
            << error;
    }
}

// A script's unset variable ("-c $CONF") is no value: the run must not go on as if the option
// was not given (the default configuration, the first device, the archive's default file).
void tst_ArgParser::emptyValueIsNoValue()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);

    RecordedLog recorded;
    ArgParser::Options options;
    // Every row must stop with code 12 and log only its one error line.
    QCOMPARE(parse(arguments, options), 12);
    QCOMPARE(recorded.lines(), QStringList{error});
}

// Each row lists only the fields it is about; fields() ignores the rest.
void tst_ArgParser::fields_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QVariantMap>("expected"); // the fields a row is about

    // What a parse with only a flash file leaves: reboot 1, a 30-minute timeout, the largest
    // 64-bit detection timeout, no vid or pid, and empty group and parameter maps.
    QTest::newRow("defaults") << QStringList{"-f", "a.json"}
                              << QVariantMap{{"flashFile", "a.json"},
                                             {"reboot", 1},
                                             {"timeoutMinutes", 30},
                                             {"deviceDetectionTimeout", qulonglong(UINT64_MAX)},
                                             {"vid", 0},
                                             {"pid", 0},
                                             {"deviceMgrLogLevel", 3},
                                             {"skipFlash", false},
                                             {"cleanEmmc", false},
                                             {"groupsState", QVariantMap()},
                                             {"parameterValues", QVariantMap()},
                                             {"logLevel", 3}};
    QTest::newRow("vendor and product") << QStringList{"--vid", "8087", "--pid", "0a5f"}
                                        << QVariantMap{{"vid", 0x8087}, {"pid", 0x0a5f}};
    // Only the first = splits the id from its value, so a=b=c sets a to b=c.
    QTest::newRow("parameter value keeps its =")
        << QStringList{"--set-parameter-value", "a=b=c"} << QVariantMap{{"parameterValues", QVariantMap{{"a", "b=c"}}}};
    // A repeated id overwrites the earlier one, so a ends as 3; separate and attached forms add to
    // the same map.
    QTest::newRow("later parameter value wins")
        << QStringList{"--set-parameter-value", "a=1", "--set-parameter-value=b=2", "--set-parameter-value", "a=3"}
        << QVariantMap{{"parameterValues", QVariantMap{{"a", "3"}, {"b", "2"}}}};
    // g is enabled and then disabled, so it ends false; each id keeps its last state.
    QTest::newRow("later group state wins")
        << QStringList{"--enable-group", "g", "--disable-group", "g", "--enable-group", "h"}
        << QVariantMap{{"groupsState", QVariantMap{{"g", false}, {"h", true}}}};
    // A bare --reboot at the end gives 1.
    QTest::newRow("reboot last") << QStringList{"--reboot"} << QVariantMap{{"reboot", 1}};
    QTest::newRow("reboot takes the next argument")
        << QStringList{"--reboot", "0", "-f", "a.xml"} << QVariantMap{{"reboot", 0}, {"flashFile", "a.xml"}};
    // An attached -2 is expected to come out as 2. A separate -1 is not taken, so reboot keeps 1,
    // and a non-number gives 0.
    QTest::newRow("reboot attached negative") << QStringList{"--reboot=-2"} << QVariantMap{{"reboot", 2}};
    QTest::newRow("reboot separate negative") << QStringList{"--reboot", "-1"} << QVariantMap{{"reboot", 1}};
    QTest::newRow("reboot not a number") << QStringList{"--reboot", "abc"} << QVariantMap{{"reboot", 0}};
    // With no value, --device-mgr-log-level gives 5; a following number or an attached one is
    // taken as the level.
    QTest::newRow("device manager level alone")
        << QStringList{"--device-mgr-log-level"} << QVariantMap{{"deviceMgrLogLevel", 5}};
    QTest::newRow("device manager level next") << QStringList{"--device-mgr-log-level", "2", "-f", "a.xml"}
                                               << QVariantMap{{"deviceMgrLogLevel", 2}, {"flashFile", "a.xml"}};
    QTest::newRow("device manager level attached")
        << QStringList{"--device-mgr-log-level=0"} << QVariantMap{{"deviceMgrLogLevel", 0}};
    // 18446744073709551614 is one below UINT64_MAX, the default, and must be kept in full.
    QTest::newRow("detection timeout") << QStringList{"--device-detection-timeout", "18446744073709551614"}
                                       << QVariantMap{{"deviceDetectionTimeout", qulonglong(18446744073709551614ULL)}};
    // 35792 minutes is 2,147,520,000 ms, which is past the 2,147,483,647 that a signed 32-bit
    // count holds (35791 minutes would still fit); the value must still be kept as given.
    QTest::newRow("timeout past one timer arming")
        << QStringList{"--timeout", "35792"} << QVariantMap{{"timeoutMinutes", 35792}};
    // A zero or negative timeout is stored as given.
    QTest::newRow("timeout off") << QStringList{"--timeout", "0"} << QVariantMap{{"timeoutMinutes", 0}};
    QTest::newRow("timeout negative") << QStringList{"--timeout=-3"} << QVariantMap{{"timeoutMinutes", -3}};
    // -x sets flashFileName; -c and --fru-value are stored as written.
    QTest::newRow("archive names") << QStringList{"-x", "a/flash.json", "-c", "conf", "--fru-value", "F"}
                                   << QVariantMap{{"flashFileName", "a/flash.json"},
                                                  {"configuration", "conf"},
                                                  {"fruValue", "F"}};
    QTest::newRow("xml-filename") << QStringList{"--xml-filename", "f.xml"} << QVariantMap{{"flashFileName", "f.xml"}};
    // --soc-sn and --dnx-sn both fill socSerialNumber and the later one wins, giving C.
    QTest::newRow("serial numbers") << QStringList{"--soc-sn", "A", "--os-sn", "B", "--dnx-sn", "C"}
                                    << QVariantMap{{"socSerialNumber", "C"}, {"osSerialNumber", "B"}};
    // Each switch sets its own flag to true.
    QTest::newRow("switches") << QStringList{"--skip-flash", "--always-unzip", "--debug-log", "--cli"}
                              << QVariantMap{{"skipFlash", true}, {"alwaysUnzip", true}, {"debugLog", true}};
    // With --clean-emmc and no -f, flashFile is expected to read none.
    QTest::newRow("clean emmc needs no flash file")
        << QStringList{"--clean-emmc", "--soc-sn", "S", "--fw-dnx", "%file", "--fw-image", "%file"}
        << QVariantMap{{"cleanEmmc", true}, {"flashFile", "none"}};
    // The level is read with base detection, so 0x4 is 4; -l2 attaches the value to the short
    // option.
    QTest::newRow("log level hexadecimal") << QStringList{"-l", "0x4"} << QVariantMap{{"logLevel", 4}};
    QTest::newRow("log level attached") << QStringList{"-l2"} << QVariantMap{{"logLevel", 2}};
    // The last level given wins, whether long or short.
    QTest::newRow("long log level, last wins")
        << QStringList{"--log-level", "1", "-l", "5"} << QVariantMap{{"logLevel", 5}};
    // -l 4 and -f a.xml take effect; -l x fails and the parse stops, so -c c is never read and
    // configuration stays empty.
    QTest::newRow("failure keeps earlier effects")
        << QStringList{"-l", "4", "-f", "a.xml", "-l", "x", "-c", "c"}
        << QVariantMap{{"logLevel", 4}, {"flashFile", "a.xml"}, {"configuration", ""}};
}

// Compares only the expected keys and names the key and its actual value on a mismatch; the return
// code is ignored because some rows fail on purpose.
void tst_ArgParser::fields()
{
    QFETCH(QStringList, arguments);
    QFETCH(QVariantMap, expected);

    ArgParser::Options options;
    parse(arguments, options);
    const QVariantMap actual = fieldsOf(options);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(actual.value(it.key()) == it.value(),
                 qPrintable(QStringLiteral("%1: %2").arg(it.key(), actual.value(it.key()).toString())));
}

// A new Options starts with flash.xml as flashFileName, but a parse without -x or --flash-filename
// leaves it null; fruValue stays null throughout.
void tst_ArgParser::flashFileNameIsClearedUnlessGiven()
{
    ArgParser::Options options;
    QCOMPARE(options.flashFileName, QStringLiteral("flash.xml"));
    QVERIFY(options.fruValue.isNull());
    parse({"-f", "a.zip"}, options);
    QVERIFY(options.flashFileName.isNull());
    QVERIFY(options.fruValue.isNull());
}

// FMConst flags are globals that outlive each parse, so ALWAYS_UNZIP_FLAG is cleared first; this
// shows that a plain -f run does not set it.
void tst_ArgParser::switchesOfTheFlashingSide()
{
    ArgParser::Options options;
    FMConst::ALWAYS_UNZIP_FLAG = false;
    QCOMPARE(parse({"-f", "a.zip"}, options), 0);
    QCOMPARE(FMConst::REMOVE_HISTORY_AGE.get(), 0);
    QVERIFY(!FMConst::REMOVE_HISTORY_FLAG);
    QVERIFY(!FMConst::REMOVE_HISTORY_ASK);
    QVERIFY(FMConst::USE_DRAVIK_SOLO);
    QVERIFY(!FMConst::ALWAYS_UNZIP_FLAG);

    // The same Options is parsed again: --dnx-sn turns USE_DRAVIK_SOLO off, and --always-unzip
    // sets both unzip flags.
    QCOMPARE(parse({"-f", "a.zip", "--always-unzip", "--dnx-sn", "S"}, options), 0);
    QVERIFY(!FMConst::USE_DRAVIK_SOLO);
    QVERIFY(FMConst::ALWAYS_UNZIP_FLAG);
    QVERIFY(FMConst::ALWAYS_UNZIP_FLAG_ARTIFACTORY);
}

// The --adb and --fastboot paths are registered in FMConst under their tool ids, as given after
// placeholder replacement.
void tst_ArgParser::toolPathsAreRegistered()
{
    ArgParser::Options options;
    QCOMPARE(parse({"--adb", "%exe", "--fastboot", "%exe", "-f", "a.zip"}, options), 0);
    QCOMPARE(FMConst::getTool(FMConst::ADB_TOOL_ID), m_dir.filePath(QStringLiteral("tool")));
    QCOMPARE(FMConst::getTool(FMConst::FASTBOOT_TOOL_ID), m_dir.filePath(QStringLiteral("tool")));
}

// isValid() is called after a parse; the log column holds only what isValid() itself writes.
void tst_ArgParser::isValid_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("log");

    // isValid() accepts a run with no flash file; it is the parse that demands one.
    QTest::newRow("no flash file") << QStringList() << true << QStringList();
    QTest::newRow("existing flash file") << QStringList{"-z", "%file"} << true << QStringList();
    // -z skips the type check, but isValid() still needs the file to exist.
    QTest::newRow("missing flash file") << QStringList{
        "-z", "%missing"} << false << QStringList{"ERROR|flash file '" + m_dir.filePath("missing") + "' doesn't exist"};
    QTest::newRow("clean emmc") << QStringList{"--clean-emmc", "--soc-sn",   "S",    "--fw-dnx",
                                               "%file",        "--fw-image", "%file"}
                                << true << QStringList();
    // A product id needs a vendor id, whereas a vendor id alone is accepted.
    QTest::newRow("product without vendor") << QStringList{"--pid", "0a5f", "-z", "%file"} << false
                                            << QStringList{"ERROR|Product ID can not be specified without Vendor ID"};
    QTest::newRow("vendor without product") << QStringList{"--vid", "8087", "-z", "%file"} << true << QStringList();
}

void tst_ArgParser::isValid()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, valid);
    QFETCH(QStringList, log);

    ArgParser::Options options;
    parse(arguments, options);
    // Made after the parse, so the parse's own lines are not compared.
    RecordedLog recorded;
    QCOMPARE(options.isValid(), valid);
    QCOMPARE(recorded.lines(), log);
}

QTEST_GUILESS_MAIN(tst_ArgParser)
#include "tst_ArgParser.moc"
