/*
 * Tests the script functions that a FlashRunner gives its scripts: parameter lookup through
 * ${name} and $.getParameter, the predefined device, host and flash-folder keys, $.log and
 * $.alert. Before each test, init builds a new device with three recorded serials, a configuration
 * of string parameters and variables, and a runner whose log output goes to a recording sink.
 * evaluate escapes ${...} references, runs the script and returns either the error text or a
 * rendering of the result. Each test then compares that text, the success flag, the recorded log
 * lines or the emitted signals.
 */
#include "FakeFlashFile.h"
#include "RecordingLogSink.h"
#include "core/MetaTypes.h"
#include "engine/EngineMetaTypes.h"
#include "engine/FlashRunner.h"
#include "engine/FlashScriptEngine.h"
#include "engine/FlashScriptEngineData.h"
#include "model/FlashConfiguration.h"
#include "model/FlashParameter.h"
#include "model/FlashParameterValueString.h"
#include "model/FlashVariable.h"
#include "platform/utility/OSVersion.h"
#include "tests/engine/RunnerFixtures.h"

#include <QJsonDocument>
#include <QScriptEngine>
#include <QtTest>

#include <memory>

using namespace RunnerFixtures;

namespace {

// Builds a string parameter from key-to-text options; each option is allocated with new and passed
// as a raw pointer. A single option with an empty key gives a one-value parameter, as "variant",
// "empty", "nothing" and "serial" use.
QSharedPointer<FlashParameter> stringParameter(const QString& id, const std::map<QString, QString>& options)
{
    std::map<QString, FlashParameterValueString*> values;
    for (const auto& [key, text] : options)
        values.emplace(key, new FlashParameterValueString(key, text, QString()));
    return QSharedPointer<FlashParameter>::create(id, id, values);
}

// Builds a FlashVariable holding `value` with a null command, a pattern that matches any text and
// the replacement "$0", and returns it as its FlashParameter base so it fits in the
// configuration's parameter map.
QSharedPointer<FlashParameter> variable(const QString& id, const QVariant& value)
{
    return QSharedPointer<FlashVariable>::create(id, id, QSharedPointer<FlashCommand>(), value,
                                                 QRegExp(QStringLiteral("^.*$")), QStringLiteral("$0"), QString());
}

} // namespace

class tst_FlashScriptEngineData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void getParameterAnswers_data();
    void getParameterAnswers();
    void getParameterRefuses_data();
    void getParameterRefuses();
    void deviceKeysWithoutDeviceAreParameters();
    void flashDirNeedsAFileFromDisk();
    void indirectReferenceSelectsTheOptionNamedByAnotherParameter();

    void logWritesAtTheLevelOfItsLevelObject_data();
    void logWritesAtTheLevelOfItsLevelObject();
    void logRefuses_data();
    void logRefuses();
    void alertAsksForAnInformationBox();
    void nativeFunctionsRefuseAnotherEngine();

private:
    // Evaluates `script`; the value converted, or the error text when it failed.
    QString evaluate(const QString& script, bool* ok = nullptr);

    // Device fixture whose serial history provides the soc_sn, os_sn and serial answers.
    SharedPointer<FlashDevice2> m_device;
    QSharedPointer<FlashConfiguration> m_configuration;
    std::unique_ptr<FlashRunner> m_runner;
    // Reused across tests; init clears it and binds it to each new runner.
    RecordingLogSink m_sink;
};

// Registers the core and engine meta types once, before any test runs.
void tst_FlashScriptEngineData::initTestCase()
{
    registerMetaTypes();
    registerEngineMetaTypes();
}

// Each state update records a serial: SOC1 in the download state, OS1 in the OS state and CUR
// last, so getParameterAnswers expects soc_sn to give SOC1, os_sn OS1 and serial CUR.
void tst_FlashScriptEngineData::init()
{
    // Three different serials: one seen in a download state, one in an OS state, the current one.
    m_device = makeDevice(DeviceState::DnxFirmware, QStringLiteral("SOC1"));
    m_device->setFlashState(FlashDevice2::FlashState::Flashing);
    updateDevice(*m_device, DeviceState::MainOs, QStringLiteral("OS1"));
    updateDevice(*m_device, DeviceState::Unknown, QStringLiteral("CUR"));

    // "empty" holds an empty string and "nothing" a null QString, which scripts see as "" and
    // undefined. "serial" is hidden by the device key while a device is present. "list", "map" and
    // "unset" are variables, which refuse indirection.
    FlashConfiguration::Parameters parameters{
        {QStringLiteral("image"),
         stringParameter(
             QStringLiteral("image"),
             {{QStringLiteral("1"), QStringLiteral("one.img")}, {QStringLiteral("2"), QStringLiteral("two.img")}})},
        {QStringLiteral("variant"), stringParameter(QStringLiteral("variant"), {{QString(), QStringLiteral("2")}})},
        {QStringLiteral("empty"), stringParameter(QStringLiteral("empty"), {{QString(), QStringLiteral("")}})},
        {QStringLiteral("nothing"), stringParameter(QStringLiteral("nothing"), {{QString(), QString()}})},
        {QStringLiteral("serial"), stringParameter(QStringLiteral("serial"), {{QString(), QStringLiteral("param")}})},
        {QStringLiteral("list"), variable(QStringLiteral("list"), QVariantList{1, QStringLiteral("b")})},
        {QStringLiteral("map"), variable(QStringLiteral("map"), QVariantMap{{QStringLiteral("k"), true}})},
        {QStringLiteral("unset"), variable(QStringLiteral("unset"), QVariant())},
    };
    // The configured values pick option "1" of "image", so ${image} alone gives one.img.
    m_configuration = QSharedPointer<FlashConfiguration>::create(
        DeviceState::MainOs, FlashConfiguration::UnknownGroupsEnabled, QStringLiteral("cfg"), QStringLiteral("Cfg"),
        QString(), QString(), QString(), false, parameters,
        FlashConfiguration::ParameterValues{{QStringLiteral("image"), QStringLiteral("1")}});
    m_runner = std::make_unique<FlashRunner>(nullptr, m_device, m_configuration);
    // Clearing before binding keeps lines from the previous test out of this test's checks.
    m_sink.clear();
    m_sink.bind(*m_runner);
}

// Releases the runner first because it was built from the device and the configuration.
void tst_FlashScriptEngineData::cleanup()
{
    m_runner.reset();
    m_configuration.reset();
    m_device.reset();
}

// `line` is filled by executeScript but is not used here.
QString tst_FlashScriptEngineData::evaluate(const QString& script, bool* ok)
{
    QScriptValue result;
    int line = 0;
    // Escaping turns ${...} references into calls the engine understands; scripts that call
    // $.getParameter directly pass through it as well.
    const bool success = m_runner->executeScript(FlashScriptEngine::escapeFlashParameters(script), result, line);
    if (ok != nullptr)
        *ok = success;
    // A failed run leaves the error value in `result`, so its text, such as "ReferenceError: ...",
    // is returned. Plain values are rendered with toString, for example undefined as "undefined".
    // Objects, arrays included, go through ScriptValueToVariant and compact JSON, so ${list} gives
    // [1,"b"].
    if (!success || !result.isObject())
        return result.toString();
    return QString::fromUtf8(
        QJsonDocument::fromVariant(FlashScriptEngine::ScriptValueToVariant(result)).toJson(QJsonDocument::Compact));
}

void tst_FlashScriptEngineData::getParameterAnswers_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");

    // CUR comes from the device, not from the "serial" parameter's value "param".
    QTest::newRow("serial") << QStringLiteral("${serial}") << QStringLiteral("CUR");
    QTest::newRow("soc_sn") << QStringLiteral("${soc_sn}") << QStringLiteral("SOC1");
    QTest::newRow("soc_serial") << QStringLiteral("${soc_serial}") << QStringLiteral("SOC1");
    QTest::newRow("os_sn") << QStringLiteral("${os_sn}") << QStringLiteral("OS1");
    QTest::newRow("os_serial") << QStringLiteral("${os_serial}") << QStringLiteral("OS1");
    QTest::newRow("port") << QStringLiteral("${port}") << QStringLiteral("1-2");
    QTest::newRow("hostOsName") << QStringLiteral("${hostOsName}") << QString::fromUtf8(getOSVersion().name);
    QTest::newRow("hostOsArch") << QStringLiteral("${hostOsArch}") << QStringLiteral("64");
    QTest::newRow("selected option") << QStringLiteral("${image}") << QStringLiteral("one.img");
    QTest::newRow("only value") << QStringLiteral("${variant}") << QStringLiteral("2");
    // An empty string stays a defined string, so typeof gives "string" and the concatenation ends
    // in nothing after the colon.
    QTest::newRow("empty text is a string")
        << QStringLiteral("typeof ${empty} + ':' + ${empty}") << QStringLiteral("string:");
    QTest::newRow("null text is undefined") << QStringLiteral("typeof ${nothing}") << QStringLiteral("undefined");
    QTest::newRow("variable list is an array") << QStringLiteral("${list}") << QStringLiteral("[1,\"b\"]");
    QTest::newRow("variable map is an object") << QStringLiteral("${map}") << QStringLiteral("{\"k\":true}");
    QTest::newRow("unset variable is undefined") << QStringLiteral("typeof ${unset}") << QStringLiteral("undefined");
    // The second argument is the option key itself; the number 2 and the string '2' both select
    // "two.img", overriding the configured "1".
    QTest::newRow("index as number") << QStringLiteral("$.getParameter('image', 2)") << QStringLiteral("two.img");
    QTest::newRow("index as string") << QStringLiteral("$.getParameter('image', '2')") << QStringLiteral("two.img");
}

void tst_FlashScriptEngineData::getParameterAnswers()
{
    QFETCH(QString, script);
    QFETCH(QString, expected);
    bool ok = false;
    QCOMPARE(evaluate(script, &ok), expected);
    QVERIFY(ok);
}

void tst_FlashScriptEngineData::getParameterRefuses_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("error");

    QTest::newRow("missing parameter")
        << QStringLiteral("${absent}")
        << QStringLiteral(
               "ReferenceError: Parameter absent is not defined or does not have value associated to the current configuration");
    // A missing name, a third argument or a non-string name all get the same message, which says
    // getParameter is not meant to be called directly.
    QTest::newRow("no arguments") << QStringLiteral("$.getParameter()")
                                  << QStringLiteral("SyntaxError: getParameter should not be called directly");
    QTest::newRow("three arguments") << QStringLiteral("$.getParameter('a', 'b', 'c')")
                                     << QStringLiteral("SyntaxError: getParameter should not be called directly");
    QTest::newRow("name not a string") << QStringLiteral("$.getParameter(5)")
                                       << QStringLiteral("SyntaxError: getParameter should not be called directly");
    QTest::newRow("called with new") << QStringLiteral("new $.getParameter('image')")
                                     << QStringLiteral("TypeError: getParameter is not a type");
    QTest::newRow("index not a string") << QStringLiteral("$.getParameter('image', {})")
                                        << QStringLiteral("TypeError: Indirection value is not a string");
    // port and flash_dir are predefined keys and refuse an index. 'flashDir' with an index is
    // looked up as an ordinary parameter and is not found, although ${flashDir} without an index
    // is predefined.
    QTest::newRow("predefined key") << QStringLiteral("$.getParameter('port', '1')")
                                    << QStringLiteral("SyntaxError: Predefined keys do not support indirection");
    QTest::newRow("flash_dir") << QStringLiteral("$.getParameter('flash_dir', '1')")
                               << QStringLiteral("SyntaxError: Predefined keys do not support indirection");
    QTest::newRow("flashDir is a parameter name")
        << QStringLiteral("$.getParameter('flashDir', '1')")
        << QStringLiteral("ReferenceError: Parameter flashDir is not defined");
    QTest::newRow("indirection on a variable")
        << QStringLiteral("$.getParameter('list', '1')")
        << QStringLiteral("SyntaxError: Indirections are not allowed on variables");
    // "image" only has the options "1" and "2", so key 3 is refused, and the message quotes both
    // the key and the parameter.
    QTest::newRow("unknown option")
        << QStringLiteral("$.getParameter('image', 3)")
        << QStringLiteral("ReferenceError: The indirection value '3' is not a valid option key for parameter 'image'");
}

// Every refusal must fail and return exactly the expected error text.
void tst_FlashScriptEngineData::getParameterRefuses()
{
    QFETCH(QString, script);
    QFETCH(QString, error);
    bool ok = true;
    QCOMPARE(evaluate(script, &ok), error);
    QVERIFY(!ok);
}

// With a null device, serial falls back to the configuration parameter and gives "param". port has
// no such fallback, so it reports a missing parameter.
void tst_FlashScriptEngineData::deviceKeysWithoutDeviceAreParameters()
{
    FlashRunner runner(nullptr, SharedPointer<FlashDevice2>(), m_configuration);
    QScriptValue result;
    int line = 0;
    QVERIFY(runner.executeScript(FlashScriptEngine::escapeFlashParameters(QStringLiteral("${serial}")), result, line));
    QCOMPARE(result.toString(), QStringLiteral("param"));
    QVERIFY(!runner.executeScript(FlashScriptEngine::escapeFlashParameters(QStringLiteral("${port}")), result, line));
    QCOMPARE(
        result.toString(),
        QStringLiteral(
            "ReferenceError: Parameter port is not defined or does not have value associated to the current configuration"));
}

// ${flashDir} and ${flash_dir} need a flash file manager with a non-empty path, and both give its
// folder: "/data/flash/flash.json" yields "/data/flash".
void tst_FlashScriptEngineData::flashDirNeedsAFileFromDisk()
{
    bool ok = true;
    QCOMPARE(evaluate(QStringLiteral("${flashDir}"), &ok),
             QStringLiteral("ReferenceError: Cannot use ${flashDir} predefined key without loading a file from disk"));
    QVERIFY(!ok);

    auto emptyPath = QSharedPointer<FakeFlashFile>::create(QString());
    m_configuration->setFlashFileManager(emptyPath);
    QCOMPARE(evaluate(QStringLiteral("${flash_dir}"), &ok),
             QStringLiteral("ReferenceError: Cannot use ${flashDir} predefined key without loading a file from disk"));

    auto onDisk = QSharedPointer<FakeFlashFile>::create(QStringLiteral("/data/flash/flash.json"));
    m_configuration->setFlashFileManager(onDisk);
    QCOMPARE(evaluate(QStringLiteral("${flashDir} + '|' + ${flash_dir}"), &ok),
             QStringLiteral("/data/flash|/data/flash"));
    QVERIFY(ok);

    // A default-built runner has no configuration, which produces a different error. The script
    // calls $.getParameter directly, so it is not escaped.
    FlashRunner withoutConfiguration;
    QScriptValue result;
    int line = 0;
    QVERIFY(!withoutConfiguration.executeScript(QStringLiteral("$.getParameter('flashDir')"), result, line));
    QCOMPARE(result.toString(),
             QStringLiteral("ReferenceError: Cannot use ${flashDir} predefined key without loading a configuration"));
}

void tst_FlashScriptEngineData::indirectReferenceSelectsTheOptionNamedByAnotherParameter()
{
    QCOMPARE(evaluate(QStringLiteral("${image,variant}")), QStringLiteral("two.img"));
}

// A level is an object with a name and a value from 0 (Fatal) to 5 (Trace). Own properties and
// inherited ones, here through Object.create, are both read. The value 2.5 is cut to 2, which is
// accepted with the name 'Warning'.
void tst_FlashScriptEngineData::logWritesAtTheLevelOfItsLevelObject_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<int>("expected");

    QTest::newRow("Fatal") << QStringLiteral("$.Fatal") << 0;
    QTest::newRow("Error") << QStringLiteral("$.Error") << 1;
    QTest::newRow("Warn") << QStringLiteral("$.Warn") << 2;
    QTest::newRow("Info") << QStringLiteral("$.Info") << 3;
    QTest::newRow("Debug") << QStringLiteral("$.Debug") << 4;
    QTest::newRow("Trace") << QStringLiteral("$.Trace") << 5;
    QTest::newRow("own object") << QStringLiteral("({name: 'Debug', value: 4})") << 4;
    QTest::newRow("inherited pair") << QStringLiteral("Object.create($.Error)") << 1;
    QTest::newRow("fraction counts as its integer") << QStringLiteral("({name: 'Warning', value: 2.5})") << 2;
}

void tst_FlashScriptEngineData::logWritesAtTheLevelOfItsLevelObject()
{
    QFETCH(QString, level);
    QFETCH(int, expected);
    bool ok = false;
    // $.log returns undefined; the message is built by the script before the call, so the sink
    // holds "hello 42".
    QCOMPARE(evaluate(QStringLiteral("$.log(%1, 'hello ' + 42)").arg(level), &ok), QStringLiteral("undefined"));
    QVERIFY(ok);
    const auto lines = m_sink.lines();
    QVERIFY(!lines.empty());
    QCOMPARE(int(lines.back().level), expected);
    QCOMPARE(lines.back().text, QStringLiteral("hello 42"));
    // The label comes from the device's port, "1-2".
    QCOMPARE(lines.back().label, QStringLiteral("Port 1-2"));
}

void tst_FlashScriptEngineData::logRefuses_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("error");

    QTest::newRow("one argument") << QStringLiteral("$.log($.Info)")
                                  << QStringLiteral("SyntaxError: Invalid parameter count");
    QTest::newRow("three arguments") << QStringLiteral("$.log($.Info, 'a', 'b')")
                                     << QStringLiteral("SyntaxError: Invalid parameter count");
    QTest::newRow("called with new") << QStringLiteral("new $.log($.Info, 'a')")
                                     << QStringLiteral("TypeError: Logger.log is not a type");
    // A bare number is not a level object; a string value, a missing name and a value outside 0 to
    // 5 each have their own message.
    QTest::newRow("number as level") << QStringLiteral("$.log(3, 'a')")
                                     << QStringLiteral("TypeError: Invalid log level");
    QTest::newRow("value not a number") << QStringLiteral("$.log({name: 'Info', value: '3'}, 'a')")
                                        << QStringLiteral("TypeError: Invalid log level value");
    QTest::newRow("no name") << QStringLiteral("$.log({value: 3}, 'a')")
                             << QStringLiteral("TypeError: Log level value is not valid");
    QTest::newRow("above Trace") << QStringLiteral("$.log({name: 'Trace', value: 6}, 'a')")
                                 << QStringLiteral("TypeError: Unknown log level value");
    QTest::newRow("negative") << QStringLiteral("$.log({name: 'Fatal', value: -1}, 'a')")
                              << QStringLiteral("TypeError: Unknown log level value");
    // 4294967298 is 2^32 + 2; cutting it to 32 bits would give 2, but the value is still refused.
    QTest::newRow("wraps to 2") << QStringLiteral("$.log({name: 'Warning', value: 4294967298}, 'a')")
                                << QStringLiteral("TypeError: Unknown log level value");
    // Value 2 must come with the name 'Warning', so the pair 'Warn' and 2 does not match.
    QTest::newRow("Warn is no level name") << QStringLiteral("$.log({name: 'Warn', value: 2}, 'a')")
                                           << QStringLiteral("TypeError: Invalid log level used");
}

// Beyond the error text, a refused call must leave the sink empty.
void tst_FlashScriptEngineData::logRefuses()
{
    QFETCH(QString, script);
    QFETCH(QString, error);
    bool ok = true;
    QCOMPARE(evaluate(script, &ok), error);
    QVERIFY(!ok);
    QVERIFY(m_sink.lines().empty());
}

// A successful alert emits displayMessageBox once with "info", the first argument as the text, and
// a null bool pointer; the calls that fail afterwards emit nothing, so the count stays at 1.
void tst_FlashScriptEngineData::alertAsksForAnInformationBox()
{
    QSignalSpy spy(m_runner.get(), &FlashRunner::displayMessageBox);
    bool ok = false;
    QCOMPARE(evaluate(QStringLiteral("$.alert('first', 'second')"), &ok), QStringLiteral("undefined"));
    QVERIFY(ok);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("info"));
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("first"));
    QCOMPARE(spy.at(0).at(2).value<bool*>(), static_cast<bool*>(nullptr));

    QCOMPARE(evaluate(QStringLiteral("$.alert()"), &ok),
             QStringLiteral("SyntaxError: alert() needs a message to display"));
    QCOMPARE(evaluate(QStringLiteral("new $.alert('x')"), &ok), QStringLiteral("TypeError: alert is not a type"));
    QCOMPARE(spy.count(), 1);
}

// The callback is called through an engine that no runner created; it sets an uncaught exception
// and returns the internal-error ReferenceError.
void tst_FlashScriptEngineData::nativeFunctionsRefuseAnotherEngine()
{
    QScriptEngine other;
    QScriptValue getParameter = other.newFunction(FlashScriptEngineData::getParameterCallback);
    const QScriptValue result = getParameter.call(QScriptValue(),
                                                  QScriptValueList{QScriptValue(QStringLiteral("image"))});
    QVERIFY(other.hasUncaughtException());
    QCOMPARE(result.toString(), QStringLiteral("ReferenceError: Internal script engine error"));
}

// Runs the tests without a GUI application; the moc include below is needed because the class with
// Q_OBJECT is declared in this file.
QTEST_GUILESS_MAIN(tst_FlashScriptEngineData)
#include "tst_FlashScriptEngineData.moc"
