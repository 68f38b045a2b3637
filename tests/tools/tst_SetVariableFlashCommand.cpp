/*
 * Exercises the setVariable command, which fills the flash variable "v" from a recipe: an optional
 * sub-command's output, a regular-expression filter whose captures feed a script, and a default
 * value for optional commands. Each run-time test calls prepare to build a configuration and
 * runner around the recording stub tool "printer". It then builds a command with setVariable, runs
 * it with execute and reads the result back by substituting "${v}". The remaining tests cover JSON
 * parse errors, the deprecated default_value key, the configuration check, the JSON write-back and
 * the editor form. init reinstalls the stub before every test, so each test starts with the output
 * "a\nver=1.2.3\n" and an empty log.
 */
#include "ToolsTestKit.h"

#include "model/FlashVariable.h"
#include "tools/SetVariableFlashCommand.h"

#include <QtTest>

using namespace ToolsTestKit;

// Qt Test fixture: each slot ending in _data supplies the rows for the slot of the same stem, and
// Qt Test calls init before every slot and row.
class tst_SetVariableFlashCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void valueFromProgramOutput();
    void capturesSeenByTheScript_data();
    void capturesSeenByTheScript();
    void recipeFailure_data();
    void recipeFailure();
    void subCommandRetryRetriesTheCommand();
    void catSubCommandGivesTheFileContent();
    void wrongVariable_data();
    void wrongVariable();
    void readErrors_data();
    void readErrors();
    void deprecatedDefaultKey();
    void check_data();
    void check();
    void firstCommandThatCanBeSkippedWarnsOnce();
    void writtenBackAndEdited();

private:
    // A configuration whose variable "v" runs `subCommand` (none when empty) through `filter`
    // and `script`, a string parameter "name" and a file parameter "fw"; the runner of it.
    void prepare(const QByteArray& subCommand, const QString& filter, const QString& script);
    // Builds a setVariable command for variable "v" described as "Read version"; a non-empty
    // `keys` is a JSON fragment spliced in before the closing brace.
    QSharedPointer<FlashCommand> setVariable(const QByteArray& keys = QByteArray());
    // Runs the command against m_runner and the device that runner holds, so prepare must have run
    // in the same test.
    ExecuteResult execute(const QSharedPointer<FlashCommand>& command);

    // Holds the stub program, its run record and version.txt for the whole test case;
    // QTemporaryDir removes it when the fixture is destroyed.
    QTemporaryDir m_dir;
    // File in which the stub notes the arguments of each run; init deletes it, so recordedRuns
    // sees only the current test's runs.
    QString m_record;
    // Receives both the application log, relayed in initTestCase, and the runner's log, passed to
    // makeRunner; init clears it before each test.
    RecordingLogSink m_recorder;
    // Set by prepare; tests that only parse JSON never read it.
    QSharedPointer<FlashConfiguration> m_configuration;
    SharedPointer<FlashRunner> m_runner;
};

void tst_SetVariableFlashCommand::initTestCase()
{
    registerMetaTypes();
    // Routes the application-wide log into the recorder, so messages logged while a command is
    // parsed, with no runner involved, still show up; rendered() gives them the "app" prefix that
    // readErrors filters on.
    relayApplicationLog(m_recorder);
    QVERIFY(m_dir.isValid());
    m_record = m_dir.filePath(QStringLiteral("printer.record"));
}

void tst_SetVariableFlashCommand::init()
{
    resetRegistry();
    QFile::remove(m_record);
    // Installs the stub as tool "printer" with the output "a\nver=1.2.3\n", which the filter
    // ver=(.*) reduces to 1.2.3; recipeFailure and subCommandRetryRetriesTheCommand reinstall it
    // with their own output or exit code.
    QVERIFY(ExternalToolManager::instance().useTool(
        QStringLiteral("printer"), recordingStub(m_dir, QStringLiteral("printer"), m_record, "a\nver=1.2.3\n")));
    // Cleared last, so that nothing logged while installing the tool counts in the test's checks.
    m_recorder.clear();
}

void tst_SetVariableFlashCommand::prepare(const QByteArray& subCommand, const QString& filter, const QString& script)
{
    // An empty subCommand gives the variable no program, and its script then runs without any
    // output, as in the rows with a null output.
    const QSharedPointer<FlashCommand> sub = subCommand.isEmpty() ? QSharedPointer<FlashCommand>()
                                                                  : command(subCommand);
    // Fails the test when a non-empty subCommand does not parse into a command.
    QVERIFY(subCommand.isEmpty() || sub);
    // version.txt holds the line "ver=4.5", which catSubCommandGivesTheFileContent expects the cat
    // sub-command to read through ${fw}.
    QFile file(m_dir.filePath(QStringLiteral("version.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("ver=4.5\n");
    file.close();
    // The filter is only wrapped in a QRegExp here; an invalid pattern such as "(" is still
    // accepted and is reported only when the command runs.
    const FlashParameterPtr variable(new FlashVariable(QStringLiteral("v"), QStringLiteral("Version"), sub, QVariant(),
                                                       QRegExp(filter), script, QString()));
    // "v" is the variable under test; "name" is a plain string parameter with value "x", used by
    // the script row and the wrong-variable rows; "fw" points at version.txt.
    m_configuration = makeConfiguration(
        FlashConfiguration::UnknownGroupsEnabled,
        {{QStringLiteral("v"), variable},
         {QStringLiteral("name"), stringParameter(QStringLiteral("name"), QStringLiteral("x"))},
         {QStringLiteral("fw"), fileParameter(QStringLiteral("fw"), file.fileName())}});
    // Device S1 in the main OS state; the runner logs into the recorder, so messages produced
    // during execution can be checked.
    m_runner = makeRunner(device(QStringLiteral("S1"), DeviceState::MainOs), m_configuration, &m_recorder);
}

QSharedPointer<FlashCommand> tst_SetVariableFlashCommand::setVariable(const QByteArray& keys)
{
    // The raw-string prefix leaves the JSON object open so that keys can be appended, e.g.
    // "\"mandatory\": false" gives {..., "variable": "v", "mandatory": false}.
    return command(R"({"tool": "setVariable", "description": "Read version", "variable": "v")"
                   + (keys.isEmpty() ? QByteArray() : ", " + keys) + "}");
}

ExecuteResult tst_SetVariableFlashCommand::execute(const QSharedPointer<FlashCommand>& command)
{
    return command->execute(m_runner, m_runner->getDevice());
}

namespace {

// Single-attempt sub-command that runs the printer stub; its standard output is the text the
// variable's filter is matched against.
const QByteArray kPrinter = R"({"tool": "printer", "timeout": 30000, "retry": 1, "description": "Print"})";

} // namespace

void tst_SetVariableFlashCommand::valueFromProgramOutput()
{
    // ver=(.*) captures everything after "ver=" in the stub's line "ver=1.2.3", and the script
    // "$1" returns that capture.
    prepare(kPrinter, QStringLiteral("ver=(.*)"), QStringLiteral("$1"));

    QCOMPARE(execute(setVariable()), ExecuteSuccess);
    QVERIFY(m_recorder.texts(Logger::INFO).contains(QStringLiteral("Variable 'v' set to '1.2.3'")));

    // A later command reads it.
    QFile::remove(m_record);
    // Uses the variable in a printer argument; the stub records --version=1.2.3, which shows that
    // the value is stored in the runner and not only logged.
    const QSharedPointer<FlashCommand> later = command(
        R"({"tool": "printer", "timeout": 30000, "retry": 1, "description": "Use", "args": "--version=${v}"})");
    QCOMPARE(execute(later), ExecuteSuccess);
    QCOMPARE(recordedRuns(m_record), QList<QStringList>{QStringList{QStringLiteral("--version=1.2.3")}});
}

void tst_SetVariableFlashCommand::capturesSeenByTheScript_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("value");

    // $0 is the whole match and $1, $2 are the groups: on "ver=1.2.3", (\w+) takes "ver" and
    // ([\d.]+) takes "1.2.3".
    QTest::newRow("whole match and group") << "(\\w+)=([\\d.]+)"
                                           << "$0 + '|' + $1 + '|' + $2"
                                           << "ver=1.2.3|ver|1.2.3";
    // ${name} resolves to the parameter value "x" inside the script, and concatenating it with the
    // capture gives "x1.2.3".
    QTest::newRow("reference in the script") << "ver=(.*)"
                                             << "${name} + $1"
                                             << "x1.2.3";
    // (\d) takes only the first digit, 1; the script treats the capture as a number, so 1 * 2
    // gives 2 and not a repeated string.
    QTest::newRow("number") << "ver=(\\d)"
                            << "$1 * 2"
                            << "2";
}

void tst_SetVariableFlashCommand::capturesSeenByTheScript()
{
    QFETCH(QString, filter);
    QFETCH(QString, script);
    QFETCH(QString, value);
    prepare(kPrinter, filter, script);

    QCOMPARE(execute(setVariable()), ExecuteSuccess);
    // Reads the stored value by substituting ${v}, the same path that later commands use.
    QCOMPARE(FlashCommand::replaceParameters(*m_runner, QStringLiteral("${v}")), value);
}

void tst_SetVariableFlashCommand::recipeFailure_data()
{
    QTest::addColumn<QByteArray>("output"); // of the sub-command; null: no sub-command
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("value"); // null: the variable has no usable value

    // The filter matches no line, so the mandatory command fails and no value is stored.
    QTest::newRow("no match") << QByteArray("a\nver=1.2.3\n") << "rev=(.*)"
                              << "$1" << QByteArray() << int(ExecuteFailed) << "ERROR Invalid program output"
                              << QString();
    // The same miss on an optional command falls back to defaultValue 5, logs a warning and
    // returns ExecuteFailedContinue instead of ExecuteFailed.
    QTest::newRow("no match, default") << QByteArray("a\nver=1.2.3\n") << "rev=(.*)"
                                       << "$1" << QByteArray(R"("mandatory": false, "defaultValue": 5)")
                                       << int(ExecuteFailedContinue) << "WARNING Variable 'v' set to default value '5'"
                                       << "5";
    QTest::newRow("invalid filter") << QByteArray("x\n") << "("
                                    << "$1" << QByteArray() << int(ExecuteFailed)
                                    << "ERROR Invalid regular expression '('" << QString();
    // The explicit length of 11 keeps the embedded NUL; the output is cut there, so ver=(.*) sees
    // "ver=1.2" and the ".3" after the NUL is lost.
    QTest::newRow("text after NUL") << QByteArray("ver=1.2\0.3\n", 11) << "ver=(.*)"
                                    << "$1" << QByteArray() << int(ExecuteSuccess) << "INFO Variable 'v' set to '1.2'"
                                    << "1.2";
    // No sub-command and a throwing script; the optional command logs a fallback to an empty
    // default, yet the null expected value says ${v} still does not resolve.
    QTest::newRow("script fails, no default")
        << QByteArray() << ""
        << "throw 1" << QByteArray(R"("mandatory": false)") << int(ExecuteFailedContinue)
        << "WARNING Variable 'v' set to default value ''" << QString();
    // The same throwing script on a mandatory command is a hard failure and sets nothing.
    QTest::newRow("script fails, mandatory")
        << QByteArray() << ""
        << "throw 1" << QByteArray() << int(ExecuteFailed) << "ERROR Value fails to evaluate" << QString();
    // A self-referencing object cannot be turned into a value and is reported like a script that
    // fails to evaluate.
    QTest::newRow("value refers to itself") << QByteArray() << ""
                                            << "(function() { var o = {}; o.self = o; return o; })()" << QByteArray()
                                            << int(ExecuteFailed) << "ERROR Value fails to evaluate" << QString();
    // The script still runs without a program; 'x' + 1 is string concatenation and gives "x1".
    QTest::newRow("script without program")
        << QByteArray() << ""
        << "'x' + 1" << QByteArray() << int(ExecuteSuccess) << "INFO Variable 'v' set to 'x1'"
        << "x1";
}

void tst_SetVariableFlashCommand::recipeFailure()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, filter);
    QFETCH(QString, script);
    QFETCH(QByteArray, keys);
    QFETCH(int, result);
    QFETCH(QString, message);
    QFETCH(QString, value);
    // Installs the stub with this row's output; rows with a null output pass no sub-command to
    // prepare, so the stub never runs.
    QVERIFY(ExternalToolManager::instance().useTool(QStringLiteral("printer"),
                                                    recordingStub(m_dir, QStringLiteral("printer"), m_record, output)));
    prepare(output.isNull() ? QByteArray() : kPrinter, filter, script);

    // Compared as int because the result column is stored as int.
    QCOMPARE(int(execute(setVariable(keys))), result);
    // Only the ERROR, WARNING and "INFO Variable" lines are searched; if the message is absent,
    // the whole log is printed as the failure text.
    QVERIFY2(m_recorder.rendered({QStringLiteral("ERROR"), QStringLiteral("WARNING"), QStringLiteral("INFO Variable")})
                 .contains(message),
             qPrintable(m_recorder.rendered().join('\n')));
    bool ok = false;
    // ok tells whether ${v} resolved; a null expected value requires that it did not.
    const QString current = FlashCommand::replaceParameters(*m_runner, QStringLiteral("${v}"), &ok);
    QCOMPARE(ok, !value.isNull());
    if (ok)
        QCOMPARE(current, value);
}

void tst_SetVariableFlashCommand::subCommandRetryRetriesTheCommand()
{
    // The stub exits with code 1 on every run and prints nothing.
    QVERIFY(ExternalToolManager::instance().useTool(
        QStringLiteral("printer"), recordingStub(m_dir, QStringLiteral("printer"), m_record, {}, {}, 1)));
    // retry 2 allows two runs; (.*) is never reached because each run fails.
    prepare(R"({"tool": "printer", "timeout": 30000, "retry": 2, "description": "Print"})", "(.*)", "$1");

    QCOMPARE(execute(setVariable()), ExecuteFailed);
    // Both attempts ran, with exactly one "Retrying" line between them.
    QCOMPARE(recordedRuns(m_record).size(), 2);
    QCOMPARE(m_recorder.texts(Logger::INFO).filter(QStringLiteral("Retrying")).size(), 1);
}

void tst_SetVariableFlashCommand::catSubCommandGivesTheFileContent()
{
    // ${fw} resolves to the path of version.txt, and the filter reduces its "ver=4.5" line to 4.5.
    prepare(R"({"tool": "cat", "source": "${fw}", "description": "Read"})", "ver=([\\d.]+)", "$1");
    QCOMPARE(execute(setVariable()), ExecuteSuccess);
    QCOMPARE(FlashCommand::replaceParameters(*m_runner, QStringLiteral("${v}")), QStringLiteral("4.5"));
}

void tst_SetVariableFlashCommand::wrongVariable_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown") << QByteArray("nope") << "Invalid variable key 'nope'";
    QTest::newRow("string parameter") << QByteArray("name") << "Parameter 'name' is not a variable parameter";
}

void tst_SetVariableFlashCommand::wrongVariable()
{
    QFETCH(QByteArray, variable);
    QFETCH(QString, message);
    // No sub-command and a constant script, because the wrong key stops the command before the
    // recipe is used.
    prepare(QByteArray(), QString(), QStringLiteral("1"));
    const QSharedPointer<FlashCommand> command = ToolsTestKit::command(
        R"({"tool": "setVariable", "description": "d", "mandatory": false, "defaultValue": 1, "variable": ")" + variable
        + "\"}");

    // No fall-back to the default: the command is broken, not its recipe.
    QCOMPARE(execute(command), ExecuteFailed);
    // Exactly one ERROR line, the wrong key itself, with no default-value fallback logged.
    QCOMPARE(m_recorder.texts(Logger::ERROR), QStringList{message});
}

void tst_SetVariableFlashCommand::readErrors_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error"); // empty: created

    // Every row is parsed on its own; the message is compared with the single "app ERROR" line it
    // must produce.
    QTest::newRow("no description") << QByteArray(R"({"variable": "v"})")
                                    << "Invalid 'description' in setVariable command";
    QTest::newRow("empty description") << QByteArray(R"({"description": "", "variable": "v"})")
                                       << "Empty 'description' in setVariable command";
    QTest::newRow("no variable") << QByteArray(R"({"description": "d"})")
                                 << "Invalid 'variable' in setVariable command";
    QTest::newRow("empty variable") << QByteArray(R"({"description": "d", "variable": ""})")
                                    << "Empty 'variable' in setVariable command";
    QTest::newRow("mandatory not a boolean") << QByteArray(R"({"description": "d", "variable": "v", "mandatory": 1})")
                                             << "Invalid 'mandatory' in setVariable command";
    // An array default is rejected only on an optional command; the "array default, mandatory" row
    // below is accepted with the same value.
    QTest::newRow("array default, optional")
        << QByteArray(R"({"description": "d", "variable": "v", "mandatory": false, "defaultValue": [1, 2]})")
        << "Invalid 'defaultValue' value in setVariable command";
    // The deprecated default_value key is type-checked the same way, and the error still names
    // defaultValue.
    QTest::newRow("object default, optional")
        << QByteArray(R"({"description": "d", "variable": "v", "mandatory": false, "default_value": {"a": 1}})")
        << "Invalid 'defaultValue' value in setVariable command";
    QTest::newRow("array default, mandatory")
        << QByteArray(R"({"description": "d", "variable": "v", "defaultValue": [1, 2]})") << QString();
    // null is an accepted default for an optional command.
    QTest::newRow("null default, optional")
        << QByteArray(R"({"description": "d", "variable": "v", "mandatory": false, "defaultValue": null})")
        << QString();
}

void tst_SetVariableFlashCommand::readErrors()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    JsonObject object;
    QVERIFY(object.loadMemory(json));

    const QSharedPointer<FlashCommand> created(SetVariableFlashCommand::createSetVariableCommand(object));
    // The command parses without a runner, so its errors arrive through the application log with
    // the "app" prefix.
    const QStringList errors = m_recorder.rendered({QStringLiteral("app ERROR")});
    if (error.isEmpty()) {
        QVERIFY2(created, qPrintable(errors.join('\n')));
        QVERIFY(errors.isEmpty());
    } else {
        QVERIFY(!created);
        // Exactly one error line, so a rejected command logs nothing else at that level.
        QCOMPARE(errors, QStringList{QStringLiteral("app ERROR ") + error});
    }
}

void tst_SetVariableFlashCommand::deprecatedDefaultKey()
{
    // default_value is still read, but it logs a deprecation warning and a hint.
    const QSharedPointer<FlashCommand> created = setVariable(R"("mandatory": false, "default_value": 5)");
    QVERIFY(created);
    QCOMPARE(m_recorder.rendered({QStringLiteral("app WARNING"), QStringLiteral("app DEBUG")}),
             (QStringList{"app WARNING The 'default_value' key is deprecated in flash file",
                          "app DEBUG Please use 'defaultValue' instead"}));
    // Written back, the value sits under the new key defaultValue.
    QCOMPARE(created->toJson().toQVariantMap().value(QStringLiteral("defaultValue")).toInt(), 5);
}

void tst_SetVariableFlashCommand::check_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QString>("error"); // null: sound, and "v" defined afterwards
    QTest::newRow("variable") << QByteArray("v") << QString();
    QTest::newRow("string parameter") << QByteArray("name") << "The parameter 'name' is not a variable parameter";
    QTest::newRow("unknown") << QByteArray("nope") << "Variable parameter 'nope' not found.";
}

// checkParameters returns a null string when sound, otherwise the error text; only a sound command
// adds "v" to `defined`.
void tst_SetVariableFlashCommand::check()
{
    QFETCH(QByteArray, variable);
    QFETCH(QString, error);
    prepare(kPrinter, QStringLiteral("(.*)"), QStringLiteral("$1"));
    const QSharedPointer<FlashCommand> command = ToolsTestKit::command(
        R"({"tool": "setVariable", "description": "d", "variable": ")" + variable + "\"}");

    // Collects the variables defined by the commands checked so far.
    std::set<QString> defined;
    QCOMPARE(command->checkParameters(*m_configuration, defined), error);
    QCOMPARE(defined.count(QStringLiteral("v")), std::size_t(error.isNull() ? 1 : 0));
}

void tst_SetVariableFlashCommand::firstCommandThatCanBeSkippedWarnsOnce()
{
    prepare(QByteArray(), QString(), QStringLiteral("1"));
    const QSharedPointer<FlashCommand> first = setVariable();
    // Only the first command gets a group; the second, checked with the same `defined` set, finds
    // "v" already defined.
    first->setGroup(QStringLiteral("optional"));
    const QSharedPointer<FlashCommand> second = setVariable();

    std::set<QString> defined;
    QCOMPARE(first->checkParameters(*m_configuration, defined), QString());
    QCOMPARE(second->checkParameters(*m_configuration, defined), QString());
    // A single warning, though both commands set "v".
    QCOMPARE(m_recorder.rendered({QStringLiteral("app WARNING")}),
             QStringList{QStringLiteral("app WARNING First setVariable command for 'v' can be skipped")});
}

void tst_SetVariableFlashCommand::writtenBackAndEdited()
{
    const QSharedPointer<FlashCommand> optional = setVariable(R"("mandatory": false, "defaultValue": "n/a")");
    const QVariantMap json = optional->toJson().toQVariantMap();
    // QVariantMap keeps its keys sorted, so this is the complete key set of the written JSON in
    // alphabetical order.
    QCOMPARE(json.keys(), (QStringList{"defaultValue", "description", "mandatory", "tool", "variable"}));
    QCOMPARE(json.value(QStringLiteral("defaultValue")).toString(), QStringLiteral("n/a"));
    // A mandatory command writes no defaultValue key.
    QVERIFY(!setVariable()->toJson().toQVariantMap().contains(QStringLiteral("defaultValue")));
    // Without a runner, the log text still names the variable.
    QCOMPARE(optional->getLogCommand(SharedPointer<FlashRunner>()), QStringLiteral("Set variable 'v'"));
    QCOMPARE(optional->getType(), FlashTypes::CommandType::Internal);
    QVERIFY(optional->hasParameter(QStringLiteral("v")));

    const JsonObjectList form = optional->getJsonEditorInterface();
    const auto value = [&form](const QString& id) {
        return form.findFromField(QStringLiteral("id"), id)->toQVariantMap().value(QStringLiteral("value"));
    };
    // Five fields, one for each key of the written JSON.
    QCOMPARE(form.size(), 5);
    QCOMPARE(value(QStringLiteral("tool")).toString(), QStringLiteral("setVariable"));
    QCOMPARE(value(QStringLiteral("variable")).toString(), QStringLiteral("v"));
    QCOMPARE(value(QStringLiteral("mandatory")).toBool(), false);
    QCOMPARE(value(QStringLiteral("defaultValue")).toString(), QStringLiteral("n/a"));
    // The blank template used for a new command starts with mandatory set to true.
    const JsonObjectList empty = SetVariableFlashCommand::getJsonEditorInterfaceTemplate();
    QCOMPARE(empty.findFromField(QStringLiteral("id"), QStringLiteral("mandatory"))
                 ->toQVariantMap()
                 .value(QStringLiteral("value"))
                 .toBool(),
             true);
}

QTEST_GUILESS_MAIN(tst_SetVariableFlashCommand)
#include "tst_SetVariableFlashCommand.moc"
