/*
 * Exercises the shell command, which runs an external tool registered by name. It substitutes
 * parameters into the tool's arguments, retries failed runs, judges success by an optional script
 * condition and can block the device's scan while the tool runs. Most tests install a recording
 * stub as tool "stub" in init, build commands through stubCommand and run them with execute
 * against a runner rebuilt for each test and a fixed device. stubCommand merges extra JSON keys
 * over a valid base command. Other tests cover JSON errors and defaults, the deprecated
 * success_condition key, argument quoting round trips, timeouts that kill the program's children,
 * cancelling from another thread, and the log, details and editor texts.
 */
#include "ToolsTestKit.h"

#include "core/Utils.h"
#include "tools/ShellFlashCommand.h"
#include "tools/ShellProcess.h"

#include <QtTest>

#include <csignal>
#include <thread>

using namespace ToolsTestKit;

namespace {

// A kind that notes, for every line its program prints, whether the device's scan is blocked.
class ScanWatchingCommand : public ShellFlashCommand
{
public:
    using ShellFlashCommand::ShellFlashCommand;

    // One entry per line the program logs, recording whether the scan was blocked at that moment;
    // mutable because prepareShellProcess is const.
    mutable QList<bool> m_blockedPerLine;

protected:
    // Does not call the base implementation: it only registers a per-line callback and returns
    // true, and the tests expect the run to go ahead after that.
    bool prepareShellProcess(const SharedPointer<FlashRunner>&, const SharedPointer<FlashDevice2>& device,
                             ShellProcess* process, const QStringList&, QString&) const override
    {
        // Captures the device pointer by value, so the callback holds its own reference to it.
        process->registerLogCallback([this, device](const QString&) { m_blockedPerLine << device->isScanBlocked(); });
        return true;
    }
};

} // namespace

class tst_ShellFlashCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void readErrors_data();
    void readErrors();
    void readDefaults();
    void deprecatedSuccessCondition_data();
    void deprecatedSuccessCondition();
    void writtenAndReadBack_data();
    void writtenAndReadBack();
    void attempts_data();
    void attempts();
    void missingToolFailsEvenWhenOptional();
    void programThatCannotStartIsNoTimeout();
    void timeoutKillsTheProgramAndItsChildren();
    void successCondition_data();
    void successCondition();
    void argumentsAreSubstitutedOneByOne();
    void unresolvedArgumentStartsNothing();
    void cancelEndsTheWait();
    void blockScanBracketsTheRun_data();
    void blockScanBracketsTheRun();
    void logAndDetailsTexts();
    void editorForm();

private:
    // A shell command of the user tool "stub" with `keys` added to its required keys.
    QSharedPointer<FlashCommand> stubCommand(const QByteArray& keys = QByteArray());
    ExecuteResult execute(const QSharedPointer<FlashCommand>& command);

    // Scratch directory for stubs, fake programs and records, kept for the whole test case.
    QTemporaryDir m_dir;
    // Record file named after the current data row, so the rows of one test never share runs.
    QString m_record;
    RecordingLogSink m_recorder;
    // Built once in initTestCase with a single string parameter "word" whose value "a b" contains
    // a blank.
    QSharedPointer<FlashConfiguration> m_configuration;
    // Device with serial SER1, the value ${serial} resolves to.
    SharedPointer<FlashDevice2> m_device;
    // Rebuilt in init for every test, around the same device and configuration.
    SharedPointer<FlashRunner> m_runner;
};

void tst_ShellFlashCommand::initTestCase()
{
    registerMetaTypes();
    relayApplicationLog(m_recorder);
    m_configuration = makeConfiguration(
        FlashConfiguration::UnknownGroupsEnabled,
        {{QStringLiteral("word"), stringParameter(QStringLiteral("word"), QStringLiteral("a b"))}});
    m_device = device(QStringLiteral("SER1"), DeviceState::MainOs);
}

void tst_ShellFlashCommand::init()
{
    QVERIFY(m_dir.isValid());
    resetRegistry();
    // The data tag is the row name with its blanks removed, e.g. row "retry 0" gives the file
    // record-retry0.
    m_record = m_dir.filePath(QStringLiteral("record-%1").arg(QTest::currentDataTag()).remove(' '));
    QFile::remove(m_record);
    // Default stub with no output and exit code 0; tests that need other behaviour reinstall
    // "stub" themselves.
    QVERIFY(ExternalToolManager::instance().useTool(QStringLiteral("stub"),
                                                    recordingStub(m_dir, QStringLiteral("stub"), m_record)));
    m_runner = makeRunner(m_device, m_configuration, &m_recorder);
    m_recorder.clear();
}

QSharedPointer<FlashCommand> tst_ShellFlashCommand::stubCommand(const QByteArray& keys)
{
    JsonObject json;
    JsonObject changes;
    // Returns a null pointer when either text fails to parse, so callers check the result with
    // QVERIFY.
    if (!json.loadMemory(R"({"tool": "stub", "timeout": 30000, "retry": 1, "description": "Stub"})")
        || !changes.loadMemory("{" + keys + "}"))
        return {};
    // Keys from `keys` replace the base ones, e.g. "retry": 4 overrides the base retry of 1.
    for (const QString& key : changes.keys()) {
        QVariant value;
        changes.getValue(key, value);
        json.setValue(key, value);
    }
    return FlashCommand::getCommandFromJson(json);
}

ExecuteResult tst_ShellFlashCommand::execute(const QSharedPointer<FlashCommand>& command)
{
    return command->execute(m_runner, m_device);
}

void tst_ShellFlashCommand::readErrors_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    // A valid base; the rows that follow extend it with one bad key.
    const QByteArray base = R"("tool": "stub", "timeout": 1000, "retry": 1, "description": "d")";
    QTest::newRow("no tool") << QByteArray(R"({"timeout": 1000, "retry": 1, "description": "d"})")
                             << "Invalid 'tool' in shell command";
    QTest::newRow("empty tool") << QByteArray(R"({"tool": "", "timeout": 1000, "retry": 1, "description": "d"})")
                                << "Empty 'tool' in shell command";
    QTest::newRow("args not a text") << "{" + base + R"(, "args": ["a"]})"
                                     << "Invalid 'args' in shell command";
    QTest::newRow("no timeout") << QByteArray(R"({"tool": "stub", "retry": 1, "description": "d"})")
                                << "Invalid 'timeout' in shell command";
    // A negative timeout is rejected when read, although the editor form offers -1 as its minimum.
    QTest::newRow("negative timeout") << QByteArray(
        R"({"tool": "stub", "timeout": -1, "retry": 1, "description": "d"})")
                                      << "Invalid 'timeout' in shell command";
    QTest::newRow("no retry") << QByteArray(R"({"tool": "stub", "timeout": 1, "description": "d"})")
                              << "Invalid 'retry' in shell command";
    QTest::newRow("no description") << QByteArray(R"({"tool": "stub", "timeout": 1, "retry": 1})")
                                    << "Invalid 'description' in shell command";
    QTest::newRow("empty description") << QByteArray(R"({"tool": "stub", "timeout": 1, "retry": 1, "description": ""})")
                                       << "Empty 'description' in shell command";
    QTest::newRow("successCondition not a text") << "{" + base + R"(, "successCondition": true})"
                                                 << "Invalid 'successCondition' in shell command";
    // The deprecated key is type-checked too, and the error names it as written.
    QTest::newRow("success_condition not a text") << "{" + base + R"(, "success_condition": 1})"
                                                  << "Invalid 'success_condition' in shell command";
    QTest::newRow("mandatory not a boolean") << "{" + base + R"(, "mandatory": "yes"})"
                                             << "Invalid 'mandatory' in shell command";
    QTest::newRow("block_scan not a boolean") << "{" + base + R"(, "block_scan": 1})"
                                              << "Invalid 'block_scan' in shell command";
    // A bad precondition produces the precondition parser's message, which has no shell-command
    // suffix.
    QTest::newRow("bad precondition") << "{" + base + R"(, "precondition": "x"})"
                                      << "Invalid precondition type";
}

void tst_ShellFlashCommand::readErrors()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    JsonObject object;
    QVERIFY(object.loadMemory(json));

    // Each bad row yields no command and exactly one error line.
    QVERIFY(!ShellFlashCommand::createShellCommand(object));
    QCOMPARE(m_recorder.rendered({QStringLiteral("app ERROR")}), QStringList{QStringLiteral("app ERROR ") + error});
}

void tst_ShellFlashCommand::readDefaults()
{
    // An empty args string gives no arguments; without the mandatory and block_scan keys the
    // command is mandatory and does not block the scan.
    const auto shell = stubCommand(R"("args": "")").dynamicCast<ShellFlashCommand>();
    QVERIFY(shell);
    QVERIFY(shell->getShellData().args.isEmpty());
    QVERIFY(shell->isMandatory());
    QVERIFY(!shell->getShellData().blockScan);
    QCOMPARE(shell->getType(), FlashTypes::CommandType::Shell);
}

void tst_ShellFlashCommand::deprecatedSuccessCondition_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("old key") << QByteArray(R"("success_condition": "$code == 0")") << "$code == 0"
                             << QStringList{"app WARNING The 'success_condition' key is deprecated in flash file",
                                            "app DEBUG Please use 'successCondition' instead"};
    // With both keys present, the new key wins and no deprecation warning is logged.
    QTest::newRow("both keys") << QByteArray(R"("successCondition": "true", "success_condition": "false")") << "true"
                               << QStringList();
}

void tst_ShellFlashCommand::deprecatedSuccessCondition()
{
    QFETCH(QByteArray, keys);
    QFETCH(QString, condition);
    QFETCH(QStringList, lines);

    const auto shell = stubCommand(keys).dynamicCast<ShellFlashCommand>();
    QVERIFY(shell);
    QCOMPARE(shell->getShellData().successCondition, condition);
    QCOMPARE(m_recorder.rendered({QStringLiteral("app WARNING"), QStringLiteral("app DEBUG Please")}), lines);
    // Written back, the deprecated key is not used.
    QCOMPARE(shell->toJson().hasValue(QStringLiteral("success_condition")), JsonObject::Absent);
}

void tst_ShellFlashCommand::writtenAndReadBack_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("none") << QStringList();
    // Arguments with quotes, blanks and backslashes must survive being quoted into one args string
    // and split back into a list.
    QTest::newRow("quote and blank") << QStringList{QStringLiteral("say \"hi there\""), QStringLiteral("x")};
    QTest::newRow("backslashes") << QStringList{QStringLiteral("C:\\dir\\"), QStringLiteral("a\\\"b"),
                                                QStringLiteral("\\\\")};
    QTest::newRow("single quote") << QStringList{QStringLiteral("it's")};
}

void tst_ShellFlashCommand::writtenAndReadBack()
{
    QFETCH(QStringList, args);
    JsonObject json;
    QVERIFY(
        json.loadMemory(R"({"tool": "stub", "timeout": 1000, "retry": 1, "description": "d", "block_scan": true})"));
    // Parses the JSON into a data object, whose argument list is then replaced directly, bypassing
    // the args text.
    std::unique_ptr<ShellFlashCommand::ShellFlashCommandData> data = ShellFlashCommand::getShellCommandData(json,
                                                                                                            false);
    QVERIFY(data);
    QVERIFY(data->blockScan);
    data->args = args;
    // The command takes ownership of the data through the moved unique_ptr.
    const ShellFlashCommand written(std::move(data));

    const JsonObject saved = written.toJson();
    bool blockScan = false;
    QCOMPARE(saved.getBoolean(QStringLiteral("block_scan"), blockScan), JsonObject::Found);
    QVERIFY(blockScan);
    QCOMPARE(saved.hasValue(QStringLiteral("successCondition")), JsonObject::Absent);
    QString text;
    QCOMPARE(saved.getString(QStringLiteral("args"), text), JsonObject::Found);
    // splitArguments undoes the quoting of toJson, e.g. the element say "hi there" comes back as
    // one element.
    QCOMPARE(Utils::splitArguments(text), args);
    // The editor's form shows the arguments as written, so an accepted form reads them back whole.
    const JsonObjectList form = written.getJsonEditorInterface();
    QString shown;
    const auto field = form.findFromField(QStringLiteral("id"), QStringLiteral("args"));
    QVERIFY(field != form.end());
    QCOMPARE(field->getString(QStringLiteral("value"), shown), JsonObject::Found);
    QCOMPARE(shown, text);

    // Re-reading the saved JSON gives the same arguments, the same flag and identical JSON, so the
    // round trip loses nothing.
    const auto reread =
        QSharedPointer<FlashCommand>(ShellFlashCommand::createShellCommand(saved)).dynamicCast<ShellFlashCommand>();
    QVERIFY(reread);
    QCOMPARE(reread->getShellData().args, args);
    QVERIFY(reread->getShellData().blockScan);
    QCOMPARE(reread->toJson(), saved);
}

void tst_ShellFlashCommand::attempts_data()
{
    QTest::addColumn<int>("retry");
    QTest::addColumn<bool>("mandatory");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("runs");
    QTest::addColumn<int>("result");

    // retry counts runs: a first success stops after one run, and a failing stub is run exactly
    // retry times.
    QTest::newRow("success at once") << 3 << true << 0 << 1 << int(ExecuteSuccess);
    QTest::newRow("3 failures, mandatory") << 3 << true << 1 << 3 << int(ExecuteFailed);
    QTest::newRow("3 failures, optional") << 3 << false << 1 << 3 << int(ExecuteFailedContinue);
    // retry 0 is invalid; the command logs a warning, starts no run and, being optional,
    // continues.
    QTest::newRow("retry 0") << 0 << false << 0 << 0 << int(ExecuteFailedContinue);
}

void tst_ShellFlashCommand::attempts()
{
    QFETCH(int, retry);
    QFETCH(bool, mandatory);
    QFETCH(int, exitCode);
    QFETCH(int, runs);
    QFETCH(int, result);
    QVERIFY(ExternalToolManager::instance().useTool(
        QStringLiteral("stub"), recordingStub(m_dir, QStringLiteral("stub"), m_record, {}, {}, exitCode)));

    // Builds the fragment with QString::arg, e.g. retry 3 and mandatory false give "retry": 3,
    // "mandatory": false.
    const auto shell = stubCommand(
        QStringLiteral(R"("retry": %1, "mandatory": %2)").arg(retry).arg(mandatory ? "true" : "false").toUtf8());
    QVERIFY(shell);
    QCOMPARE(int(execute(shell)), result);

    QCOMPARE(recordedRuns(m_record).size(), runs);
    // One "Retrying" line between consecutive runs, and none when nothing ran.
    QCOMPARE(m_recorder.texts(Logger::INFO).filter(QStringLiteral("Retrying")).size(), qMax(runs - 1, 0));
    if (retry == 0)
        QVERIFY(m_recorder.texts(Logger::WARNING).contains(QStringLiteral("Invalid retry number (1)")));
}

void tst_ShellFlashCommand::missingToolFailsEvenWhenOptional()
{
    JsonObject object;
    QVERIFY(
        object.loadMemory(R"({"tool": "ghost", "timeout": 1000, "retry": 2, "description": "d", "mandatory": false})"));
    const QSharedPointer<FlashCommand> ghost(ShellFlashCommand::createShellCommand(object));

    // An unregistered tool fails the command even though mandatory is false, unlike a run that
    // fails.
    QCOMPARE(execute(ghost), ExecuteFailed);
    QVERIFY(m_recorder.texts(Logger::ERROR).contains(QStringLiteral("Tool 'ghost' not found")));
}

void tst_ShellFlashCommand::programThatCannotStartIsNoTimeout()
{
    // A path with a blank is quoted as the arguments are, so it reads as one word.
    const QString absent = m_dir.filePath(QStringLiteral("my tools/absent"));
    // setTool points "stub" at a path where no file exists.
    ExternalToolManager::instance().setTool(QStringLiteral("stub"), absent);

    QCOMPARE(execute(stubCommand(R"("args": "a b")")), ExecuteFailed);
    const QStringList errors = m_recorder.texts(Logger::ERROR);
    // Exactly one error, a start failure and not a timeout message.
    QCOMPARE(errors.size(), 1);
    // Every part of the command is shown in double quotes; the reason after the parenthesis is not
    // compared.
    QVERIFY2(
        errors.first().startsWith(QStringLiteral("Command `\"%1\" \"a\" \"b\"` could not be started (").arg(absent)),
        qPrintable(errors.first()));
}

namespace {

// Reads /proc/<pid>/stat, which ties this check to Linux; an entry that cannot be opened means the
// process is gone.
bool isRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The process name sits in parentheses and may itself contain ')', hence lastIndexOf; for "123
    // (sleep) S ..." the state letter S is two characters after the last ')'.
    const int end = text.lastIndexOf(')');
    return end > 0 && text.mid(end + 2, 1) != "Z"; // a zombie runs nothing
}

} // namespace

void tst_ShellFlashCommand::timeoutKillsTheProgramAndItsChildren()
{
    const QString pidFile = m_dir.filePath(QStringLiteral("child.pid"));
    // The fake program starts a 60 s background sleep, writes its pid and waits on it, so ending
    // only the program would leave the sleep running.
    ExternalToolManager::instance().useTool(
        QStringLiteral("stub"),
        RunnerFixtures::writeFakeProgram(m_dir, QStringLiteral("hang"),
                                         "sleep 60 & echo $! > '" + QFile::encodeName(pidFile) + "'\nwait"));
    const QSharedPointer<FlashCommand> shell = stubCommand(R"("args": "a b", "timeout": 1500)");
    QVERIFY(shell);

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(execute(shell), ExecuteFailed);
    // Far below the 60 s sleep, so the 1500 ms timeout ended the wait and not the program.
    QVERIFY(timer.elapsed() < 30000);

    const QString program = FMConst::getTool(QStringLiteral("stub"));
    // 1500 ms is shown as 1.5 s; in this message the program path is not quoted, while the
    // arguments are.
    QCOMPARE(m_recorder.texts(Logger::ERROR),
             QStringList{QStringLiteral("Command `%1 \"a\" \"b\"` timed out (1.5 s)").arg(program)});
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const qint64 child = file.readAll().trimmed().toLongLong();
    QVERIFY(child > 0);
    // The child can take a moment to be killed and reaped, so the check is polled for up to 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(child), 10000);
}

void tst_ShellFlashCommand::successCondition_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("runs");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("errors"); // the ERROR lines (%1: the program)

    // A failure shows the program's last lines before the command's own line.
    const QStringList programsLines{"out", "err"};
    // $code is the exit code; a true condition succeeds even with a non-zero code.
    QTest::newRow("exit code decides") << "$code == 3" << 3 << 1 << int(ExecuteSuccess) << QStringList();
    // $output holds standard output followed by standard error, here beginning with "out\nerr".
    QTest::newRow("output of both channels")
        << "$output.indexOf('out\\nerr') == 0" << 1 << 1 << int(ExecuteSuccess) << QStringList();
    // A false condition counts as a failed run and is retried: retry 2 gives two runs, yet the
    // ERROR lines appear only once.
    QTest::newRow("false is retried") << "$code == 0" << 1 << 2 << int(ExecuteFailed)
                                      << programsLines + QStringList{"Command `\"%1\"` failed"};
    // A non-boolean result is not retried, so with retry 2 there is still only one run; the
    // message comes first, then the program's lines.
    QTest::newRow("not a boolean") << "42" << 0 << 1 << int(ExecuteFailed)
                                   << QStringList{"Success condition must evaluate a boolean expression"}
            + programsLines + QStringList{"Command `\"%1\"` failed"};
    // A script that cannot be evaluated is treated like a non-boolean result: one run and its own
    // message first.
    QTest::newRow("script error") << "$code ==" << 0 << 1 << int(ExecuteFailed)
                                  << QStringList{"Success condition failed to evaluate"} + programsLines
            + QStringList{"Command `\"%1\"` failed"};
}

void tst_ShellFlashCommand::successCondition()
{
    QFETCH(QString, condition);
    QFETCH(int, exitCode);
    QFETCH(int, runs);
    QFETCH(int, result);
    QFETCH(QStringList, errors);
    // The stub prints "out" on standard output and "err" on standard error, then exits with the
    // row's code.
    const QString program = recordingStub(m_dir, QStringLiteral("stub"), m_record, "out\n", "err\n", exitCode);
    QVERIFY(ExternalToolManager::instance().useTool(QStringLiteral("stub"), program));

    JsonObject json;
    // Built key by key, so the condition text needs no JSON escaping.
    json.setValue(QStringLiteral("tool"), QStringLiteral("stub"));
    json.setValue(QStringLiteral("timeout"), 30000);
    json.setValue(QStringLiteral("retry"), 2);
    json.setValue(QStringLiteral("description"), QStringLiteral("d"));
    json.setValue(QStringLiteral("successCondition"), condition);
    const QSharedPointer<FlashCommand> shell(ShellFlashCommand::createShellCommand(json));

    QCOMPARE(int(execute(shell)), result);
    QCOMPARE(recordedRuns(m_record).size(), runs);
    // Fills %1 in each expected line with the stub's path.
    for (QString& line : errors)
        line = line.arg(program);
    QCOMPARE(m_recorder.texts(Logger::ERROR), errors);
}

void tst_ShellFlashCommand::argumentsAreSubstitutedOneByOne()
{
    // The args text is split into words before substitution, so ${word}'s value "a b" stays one
    // argument and ${serial} becomes the device's SER1.
    QCOMPARE(execute(stubCommand(R"("args": "${word} 'plain text' ${serial}")")), ExecuteSuccess);
    const QStringList expected{QStringLiteral("a b"), QStringLiteral("plain text"), QStringLiteral("SER1")};
    QCOMPARE(recordedRuns(m_record), QList<QStringList>{expected});
}

void tst_ShellFlashCommand::unresolvedArgumentStartsNothing()
{
    // An unknown parameter fails the command before any run, even though it is optional.
    QCOMPARE(execute(stubCommand(R"("args": "x ${nope}", "mandatory": false)")), ExecuteFailed);
    QVERIFY(m_recorder.texts(Logger::ERROR).contains(QStringLiteral("Unknown parameter key 'nope'")));
    QVERIFY(recordedRuns(m_record).isEmpty());
}

void tst_ShellFlashCommand::cancelEndsTheWait()
{
    const QString started = m_dir.filePath(QStringLiteral("started"));
    ExternalToolManager::instance().useTool(
        QStringLiteral("stub"),
        RunnerFixtures::writeFakeProgram(m_dir, QStringLiteral("hang"),
                                         "touch '" + QFile::encodeName(started) + "'\nexec sleep 60"));
    // retry 5 would allow further runs, so the cancelled result also shows that cancelling stops
    // the retries.
    const QSharedPointer<FlashCommand> shell = stubCommand(R"("retry": 5)");
    QVERIFY(shell);

    ExecuteResult result = ExecuteSuccess;
    // execute blocks until the program ends, so it runs in another thread; result is read only
    // after join.
    std::thread flash([&] { result = execute(shell); });
    // Cancels only once the program has started, so the cancel interrupts the wait and not the
    // start.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 20000);
    QElapsedTimer timer;
    timer.start();
    m_runner->cancel();
    flash.join();

    QCOMPARE(result, ExecuteCancelled);
    // Far below the 60 s sleep, so the cancel ended the wait.
    QVERIFY(timer.elapsed() < 20000);
}

void tst_ShellFlashCommand::blockScanBracketsTheRun_data()
{
    QTest::addColumn<bool>("blockScan");
    QTest::newRow("block_scan") << true;
    QTest::newRow("no block_scan") << false;
}

void tst_ShellFlashCommand::blockScanBracketsTheRun()
{
    QFETCH(bool, blockScan);
    QVERIFY(ExternalToolManager::instance().useTool(QStringLiteral("stub"),
                                                    recordingStub(m_dir, QStringLiteral("stub"), m_record, "a\nb\n")));
    JsonObject json;
    QVERIFY(json.loadMemory(R"({"tool": "stub", "timeout": 30000, "retry": 2, "description": "d"})"));
    json.setValue(QStringLiteral("block_scan"), blockScan);
    // Built straight from the parsed data so the watching subclass is used instead of a plain
    // shell command.
    const QSharedPointer<ScanWatchingCommand> watching(
        new ScanWatchingCommand(ShellFlashCommand::getShellCommandData(json, false)));

    QCOMPARE(watching->execute(m_runner, m_device), ExecuteSuccess);
    // The stub prints the two lines a and b, and each one saw the scan blocked exactly when
    // block_scan was set.
    QCOMPARE(watching->m_blockedPerLine, (QList<bool>{blockScan, blockScan}));
    // The block is released once the run ends.
    QVERIFY(!m_device->isScanBlocked());
}

void tst_ShellFlashCommand::logAndDetailsTexts()
{
    // The path under which "stub" is registered, as shown in log texts.
    const QString program = FMConst::getTool(QStringLiteral("stub"));
    const QSharedPointer<FlashCommand> shell = stubCommand(R"("args": "${word} x")");
    // With a runner, ${word} is substituted and every part is quoted; without one, the raw
    // placeholder is kept.
    QCOMPARE(shell->getLogCommand(m_runner), QStringLiteral("\"%1\" \"a b\" \"x\"").arg(program));
    QCOMPARE(shell->getLogCommand(SharedPointer<FlashRunner>()),
             QStringLiteral("\"%1\" \"${word}\" \"x\"").arg(program));
    // Details show the tool's name instead of its path, with the arguments substituted.
    QCOMPARE(shell->getDetails(*m_configuration), QStringLiteral("stub \"a b\" \"x\""));
    QCOMPARE(shell->getToolParameters(), QStringLiteral("\"${word}\" \"x\""));
    // The user-facing text is the command's description.
    QCOMPARE(shell->getUserFriendlyCommand(m_runner), QStringLiteral("Stub"));
    QVERIFY(shell->hasParameter(QStringLiteral("word")));

    JsonObject object;
    QVERIFY(object.loadMemory(R"({"tool": "ghost", "args": "x", "timeout": 1, "retry": 1, "description": "d"})"));
    const QSharedPointer<FlashCommand> ghost(ShellFlashCommand::createShellCommand(object));
    // An unregistered tool is shown by its name.
    QCOMPARE(ghost->getLogCommand(m_runner), QStringLiteral("\"ghost\" \"x\""));
}

void tst_ShellFlashCommand::editorForm()
{
    const JsonObjectList form = ShellFlashCommand::getJsonEditorInterfaceTemplate();
    QStringList ids;
    for (const JsonObject& field : form) {
        QString id;
        field.getString(QStringLiteral("id"), id);
        ids << id;
    }
    // The fields come in this order, so form.at(2) is the timeout and form.at(5) is the retry
    // count.
    QCOMPARE(ids, (QStringList{"tool", "args", "timeout", "description", "mandatory", "retry"}));
    const JsonObject timeout = form.at(2);
    // Template defaults: a timeout of 60000 ms, where -1 means no timeout, and retry 2 with a
    // minimum of 1.
    QCOMPARE(timeout.toQVariantMap().value(QStringLiteral("value")).toInt(), 60000);
    QCOMPARE(timeout.toQVariantMap().value(QStringLiteral("min")).toInt(), -1);
    QCOMPARE(timeout.toQVariantMap().value(QStringLiteral("specialValue")).toString(), QStringLiteral("No timeout"));
    QCOMPARE(form.at(5).toQVariantMap().value(QStringLiteral("value")).toInt(), 2);
    QCOMPARE(form.at(5).toQVariantMap().value(QStringLiteral("min")).toInt(), 1);

    const auto value = [](const JsonObjectList& filled, const QString& id) {
        return filled.findFromField(QStringLiteral("id"), id)->toQVariantMap().value(QStringLiteral("value"));
    };
    const JsonObjectList filled =
        stubCommand(R"("args": "a b", "mandatory": false, "retry": 4)")->getJsonEditorInterface();
    QCOMPARE(value(filled, QStringLiteral("tool")).toString(), QStringLiteral("stub"));
    // The editor shows the arguments re-quoted, so args "a b" appears as "a" "b".
    QCOMPARE(value(filled, QStringLiteral("args")).toString(), QStringLiteral("\"a\" \"b\""));
    QCOMPARE(value(filled, QStringLiteral("timeout")).toULongLong(), 30000ULL);
    QCOMPARE(value(filled, QStringLiteral("mandatory")).toBool(), false);
    // A command without args shows an empty string, not a null one.
    QCOMPARE(value(stubCommand()->getJsonEditorInterface(), QStringLiteral("args")).toString(), QString(""));
}

QTEST_GUILESS_MAIN(tst_ShellFlashCommand)
#include "tst_ShellFlashCommand.moc"
