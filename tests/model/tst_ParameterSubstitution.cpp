/*
 * Tests how ${key} and ${key,selector} references in command text are resolved by
 * FlashCommand::replaceParameters, both against a runner that has a device and a configuration and
 * against a configuration alone, and how a configuration checks commands as they are appended.
 * initTestCase builds one parameter table, one configuration, one device and one log relay, and
 * every test shares them. The table holds string options, a temporary file, a file that is never
 * created on disk, and variables holding a string, a list, a map and nothing. Data-driven rows
 * write expected text with % placeholders, which the test replaces with host, device and folder
 * values at run time. init clears the recorded log so each test sees only its own warnings.
 */
#include "ModelTestKit.h"

#include "model/FlashParameterValueFile.h"
#include "model/FlashParameterValueString.h"
#include "model/FlashParameterValueTemporaryFile.h"
#include "model/FlashParameterValueTemporaryFileStorage.h"
#include "model/FlashVariable.h"
#include "model/FlashVariableValue.h"
#include "platform/utility/OSVersion.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Each entry of options becomes one string option whose id is the map key and whose text is the
// map value. The rows expect a one-entry parameter such as name to resolve without a selection,
// and a two-entry one such as board to need a selection or a selector.
FlashParameterPtr stringParameter(const QString& id, const std::map<QString, QString>& options)
{
    std::map<QString, FlashParameterValueString*> values;
    for (const auto& option : options)
        values[option.first] = new FlashParameterValueString(option.first, option.second, QString());
    return FlashParameterPtr(new FlashParameter(id, id, values));
}

// The tests expect ${id} to yield value (for example "vdef" for var) until a run sets its own
// value. The list, map and null values are there to reach the variable type errors.
FlashParameterPtr variable(const QString& id, const QVariant& value)
{
    return FlashParameterPtr(
        new FlashVariable(id, id, {}, value, QRegExp(QStringLiteral("^.*$")), QStringLiteral("$0"), QString()));
}

// `text` with %host and %arch standing for this host's name and architecture.
QString withHostValues(QString text)
{
    const OSVersion host = getOSVersion();
    // Any arch other than OSArch64 is written as 32.
    return text.replace(QLatin1String("%host"), QString::fromUtf8(host.name))
        .replace(QLatin1String("%arch"), host.arch == OSArch64 ? QStringLiteral("64") : QStringLiteral("32"));
}

} // namespace

// ${...} references: resolved for a run, resolved outside a run, and checked before a flash.
class tst_ParameterSubstitution : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void duringRun_data();
    void duringRun();
    void flashDirNeedsAFileFromDisk();
    void deviceKeysNeedADevice();
    void variableKeepsItsValuePerRun();
    void outsideRun_data();
    void outsideRun();
    void check_data();
    void check();
    void deprecatedFlashDirWarnsTwice();

private:
    // Builds a fresh configuration over the same parameter table, with the given "name=id"
    // selections and the same flash file manager.
    QSharedPointer<FlashConfiguration> configurationWith(const QStringList& selections) const;

    // The folder that holds flash.json and the path absent.img. %dir in expected text becomes its
    // path.
    QTemporaryDir m_dir;
    // Attaching it to a configuration is what lets ${flashDir} resolve. flashDirNeedsAFileFromDisk
    // shows that a configuration without it fails.
    QSharedPointer<FakeFlashFile> m_flashFile;
    FlashConfiguration::Parameters m_parameters;
    // Has no selections, so board has no value unless a selector picks one.
    QSharedPointer<FlashConfiguration> m_configuration;
    // Serial SER123. duringRun checks after each row that substitution left it unchanged.
    SharedPointer<FlashDevice2> m_device;
    // Receives the application log once relayApplicationLog binds it. init empties it before each
    // test.
    RecordingLogSink m_recorder;
};

// Runs once for the whole class, so a change here affects every test. Values a runner sets for a
// variable are not seen by other runners, as variableKeepsItsValuePerRun checks.
void tst_ParameterSubstitution::initTestCase()
{
    // Every path below is taken from m_dir, so a failed temporary folder would make all later
    // paths wrong.
    QVERIFY(m_dir.isValid());
    m_flashFile.reset(new FakeFlashFile(m_dir.filePath(QStringLiteral("flash.json"))));
    // Temporary file names are expected to start with the storage root followed by "log.", as the
    // temporary-file check in variableKeepsItsValuePerRun asserts.
    std::map<QString, FlashParameterValueTemporaryFile*> temporary = {
        {QStringLiteral("t"),
         new FlashParameterValueTemporaryFile(QStringLiteral("t"), QStringLiteral("log"), QString())}};
    // absent.img is never written, so check() expects the configuration to report it as not found.
    std::map<QString, FlashParameterValueFile*> missingFile = {
        {QStringLiteral("f"),
         new FlashParameterValueFile(QStringLiteral("f"), m_dir.path(), QStringLiteral("absent.img"), QString())}};
    // selector holds "b", the id of board's second option. badSelector holds "zz", which names no
    // option, and blankSelector is empty. serial shares its name with a device key, so the tests
    // can show which one wins. nested holds the literal text ${name}, to show that a resolved
    // value is not scanned again.
    m_parameters = {
        {QStringLiteral("name"),
         stringParameter(QStringLiteral("name"), {{QStringLiteral("v"), QStringLiteral("alpha")}})},
        {QStringLiteral("board"),
         stringParameter(
             QStringLiteral("board"),
             {{QStringLiteral("a"), QStringLiteral("A-board")}, {QStringLiteral("b"), QStringLiteral("B-board")}})},
        {QStringLiteral("selector"),
         stringParameter(QStringLiteral("selector"), {{QStringLiteral("s"), QStringLiteral("b")}})},
        {QStringLiteral("badSelector"),
         stringParameter(QStringLiteral("badSelector"), {{QStringLiteral("s"), QStringLiteral("zz")}})},
        {QStringLiteral("blankSelector"),
         stringParameter(QStringLiteral("blankSelector"), {{QStringLiteral("s"), QString()}})},
        {QStringLiteral("serial"),
         stringParameter(QStringLiteral("serial"), {{QStringLiteral("s"), QStringLiteral("param-serial")}})},
        {QStringLiteral("nested"),
         stringParameter(QStringLiteral("nested"), {{QStringLiteral("n"), QStringLiteral("${name}")}})},
        {QStringLiteral("tmp"),
         FlashParameterPtr(new FlashParameter(QStringLiteral("tmp"), QStringLiteral("tmp"), temporary))},
        {QStringLiteral("image"),
         FlashParameterPtr(new FlashParameter(QStringLiteral("image"), QStringLiteral("image"), missingFile))},
        {QStringLiteral("var"), variable(QStringLiteral("var"), QStringLiteral("vdef"))},
        {QStringLiteral("listVar"), variable(QStringLiteral("listVar"), QVariantList{1, 2})},
        {QStringLiteral("mapVar"), variable(QStringLiteral("mapVar"), QVariantMap{{QStringLiteral("k"), 1}})},
        {QStringLiteral("nullVar"), variable(QStringLiteral("nullVar"), QVariant())},
    };
    m_configuration = makeConfiguration(FlashConfiguration::UnknownGroupsDisabled, m_parameters);
    // Without this, ${flashDir} and ${flash_dir} would fail on every runner built from
    // m_configuration.
    m_configuration->setFlashFileManager(m_flashFile);
    m_device = makeDevice(QStringLiteral("SER123"));
    // Done once here because initTestCase runs once; binding again per test could record each
    // message more than once.
    relayApplicationLog(m_recorder);
}

void tst_ParameterSubstitution::init()
{
    // Only deprecatedFlashDirWarnsTwice reads the log, and it must see just its own two warnings.
    m_recorder.clear();
}

QSharedPointer<FlashConfiguration> tst_ParameterSubstitution::configurationWith(const QStringList& selections) const
{
    FlashConfiguration::ParameterValues values;
    // "board=a" splits at the first '=' into key "board" and value "a". Everything after that '='
    // stays in the value. A selection with no '=' gives the whole text as key and nothing as
    // value.
    for (const QString& selection : selections)
        values[selection.section('=', 0, 0)] = selection.section('=', 1);
    const auto configuration = makeConfiguration(FlashConfiguration::UnknownGroupsDisabled, m_parameters, values);
    configuration->setFlashFileManager(m_flashFile);
    return configuration;
}

void tst_ParameterSubstitution::duringRun_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // %serial %os %soc %port %dir %host %arch stand for their values
    QTest::addColumn<QString>("error");    // null: the reference resolves and the error is not touched

    // "${ text" has no closing brace, so it is not a reference. It comes back unchanged, with ok
    // set true.
    QTest::newRow("no reference") << "plain ${ text"
                                  << "plain ${ text" << QString();
    // During a run the device key wins: ${serial} gives SER123, not the parameter's
    // "param-serial". Outside a run the parameter wins (see outsideRun_data).
    QTest::newRow("serial beats the parameter") << "-s ${serial}"
                                                << "-s %serial" << QString();
    // Both soc spellings give the SoC serial, and both os spellings give the platform serial.
    QTest::newRow("device serials") << "${soc_sn}/${soc_serial}/${os_sn}/${os_serial}"
                                    << "%soc/%soc/%os/%os" << QString();
    QTest::newRow("port") << "${port}"
                          << "%port" << QString();
    QTest::newRow("flash folder") << "${flashDir}/boot.img"
                                  << "%dir/boot.img" << QString();
    QTest::newRow("older flash folder") << "${flash_dir}"
                                        << "%dir" << QString();
    QTest::newRow("host") << "${hostOsName}|${hostOsArch}"
                          << "%host|%arch" << QString();
    // The option is rejected even though no parameter x exists. The check comes before any lookup,
    // and the text is kept as written.
    QTest::newRow("option on predefined key") << "${hostOsArch,x}"
                                              << "${hostOsArch,x}"
                                              << "Cannot used dynamic option selection on predefined keys";
    QTest::newRow("option on device key") << "${serial,board}"
                                          << "${serial,board}"
                                          << "Cannot used dynamic option selection on predefined keys";
    QTest::newRow("single option") << "${name}"
                                   << "alpha" << QString();
    // ${nested} yields the literal "${name}", which is left as is, while the following real
    // ${name} becomes alpha.
    QTest::newRow("value is not scanned again") << "${nested}${name}"
                                                << "${name}alpha" << QString();
    QTest::newRow("unknown") << "a ${missing} b"
                             << "a ${missing} b"
                             << "Unknown parameter key 'missing'";
    // board has two options, and m_configuration selects neither.
    QTest::newRow("two options, none selected") << "${board}"
                                                << "${board}"
                                                << "No default value set in configuration for the parameter 'board'";
    // selector resolves to "b", which picks board's option "B-board".
    QTest::newRow("option selected by a parameter") << "${board,selector}"
                                                    << "B-board" << QString();
    QTest::newRow("selector names an absent option") << "${board,badSelector}"
                                                     << "${board,badSelector}"
                                                     << "The parameter 'board' does not have option index 'zz'";
    // An empty selector value leaves the reference unresolved but is not an error: ok is true and
    // the message stays "untouched".
    QTest::newRow("selector without a value") << "${board,blankSelector}"
                                              << "${board,blankSelector}" << QString();
    QTest::newRow("selector unknown")
        << "${board,nosuch}"
        << "${board,nosuch}"
        << "Undefined parameter 'nosuch' value used as parameter option index for 'board'";
    QTest::newRow("variable") << "${var}"
                              << "vdef" << QString();
    QTest::newRow("variable holding a list") << "${listVar}"
                                             << "${listVar}"
                                             << "The variable listVar is a list";
    QTest::newRow("variable holding an object") << "${mapVar}"
                                                << "${mapVar}"
                                                << "The variable mapVar is a object";
    QTest::newRow("variable without value") << "${nullVar}"
                                            << "${nullVar}"
                                            << "The variable nullVar is null or undefined";
    QTest::newRow("option on a variable") << "${var,selector}"
                                          << "${var,selector}"
                                          << "Cannot used dynamic option selection on variables";
    QTest::newRow("list variable as selector")
        << "${board,listVar}"
        << "${board,listVar}"
        << "The variable listVar used for the dynamic option selection of 'board' is a list";
    QTest::newRow("null variable as selector")
        << "${board,nullVar}"
        << "${board,nullVar}"
        << "The variable nullVar used for the dynamic option selection of 'board' is null or undefined";
    // The variable's value "vdef" is used as the option id, so the failure is an absent option,
    // not a refusal to use a variable.
    QTest::newRow("variable as selector") << "${board,var}"
                                          << "${board,var}"
                                          << "The parameter 'board' does not have option index 'vdef'";
    // Each failing reference adds its message in text order, joined by a newline. Neither
    // reference is replaced.
    QTest::newRow("two failures, in text order")
        << "${missing} ${board}"
        << "${missing} ${board}"
        << "Unknown parameter key 'missing'\nNo default value set in configuration for the parameter 'board'";
}

void tst_ParameterSubstitution::duringRun()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(QString, error);
    // A new runner per row, so no row sees values another row set.
    const SharedPointer<FlashRunner> runner = makeRunner(m_device, m_configuration);
    expected = withHostValues(expected)
                   .replace(QLatin1String("%serial"), m_device->getSerial())
                   .replace(QLatin1String("%soc"), m_device->getSocSerial())
                   .replace(QLatin1String("%os"), m_device->getPlatformSerial())
                   .replace(QLatin1String("%port"), QStringLiteral("1-2"))
                   .replace(QLatin1String("%dir"), m_dir.path());

    // ok starts false, so a passing row proves the call sets it true. message starts as
    // "untouched", so a passing row proves the call leaves the message alone on success.
    bool ok = false;
    QString message = QStringLiteral("untouched");
    QCOMPARE(FlashCommand::replaceParameters(*runner, text, &ok, &message), expected);
    QCOMPARE(ok, error.isNull());
    QCOMPARE(message, error.isNull() ? QStringLiteral("untouched") : error);
    QVERIFY2(m_device->getSerial() == QLatin1String("SER123"), "device serial");
}

// A configuration without the flash file manager cannot give ${flashDir}. The overload without an
// error pointer still reports the failure through ok. A bare FlashRunner, with no configuration at
// all, gets a different message, and ${flash_dir} is reported under the name ${flashDir}.
void tst_ParameterSubstitution::flashDirNeedsAFileFromDisk()
{
    const auto withoutFile = makeConfiguration(FlashConfiguration::UnknownGroupsDisabled, m_parameters);
    const SharedPointer<FlashRunner> runner = makeRunner(m_device, withoutFile);
    QString error;
    bool ok = true;
    QCOMPARE(FlashCommand::replaceParameters(*runner, QStringLiteral("${flashDir}/x"), &ok, &error),
             QStringLiteral("${flashDir}/x"));
    QVERIFY(!ok);
    QCOMPARE(error, QStringLiteral("Cannot use ${flashDir} predefined key without loading a file from disk"));
    QCOMPARE(FlashCommand::replaceParameters(*withoutFile, QStringLiteral("${flashDir}/x"), &ok),
             QStringLiteral("${flashDir}/x"));
    QVERIFY(!ok);

    FlashRunner bare;
    QCOMPARE(FlashCommand::replaceParameters(bare, QStringLiteral("${flash_dir}"), &ok, &error),
             QStringLiteral("${flash_dir}"));
    QCOMPARE(error, QStringLiteral("Cannot use ${flashDir} predefined key without loading a configuration"));
}

// With no device, ${serial} falls back to the parameter of that name. ${port} has no parameter to
// fall back to, so it is unknown. The rest of the text is still resolved.
void tst_ParameterSubstitution::deviceKeysNeedADevice()
{
    const SharedPointer<FlashRunner> runner = makeRunner(SharedPointer<FlashDevice2>(), m_configuration);
    QString error;
    bool ok = true;
    QCOMPARE(FlashCommand::replaceParameters(*runner, QStringLiteral("${serial} ${port}"), &ok, &error),
             QStringLiteral("param-serial ${port}"));
    QCOMPARE(error, QStringLiteral("Unknown parameter key 'port'"));
}

// Both runners share one configuration and one variable object. The value set for first is seen
// only through first, and second still gets the default "vdef".
void tst_ParameterSubstitution::variableKeepsItsValuePerRun()
{
    const SharedPointer<FlashRunner> first = makeRunner(m_device, m_configuration);
    const SharedPointer<FlashRunner> second = makeRunner(makeDevice(QStringLiteral("OTHER")), m_configuration);
    const auto value = m_parameters.at(QStringLiteral("var")).dynamicCast<FlashVariable>()->getVariableValue();
    value->setValue(*first, QStringLiteral("computed"));

    QCOMPARE(FlashCommand::replaceParameters(*first, QStringLiteral("${var}")), QStringLiteral("computed"));
    QCOMPARE(FlashCommand::replaceParameters(*second, QStringLiteral("${var}")), QStringLiteral("vdef"));

    // A temporary file is this run's own file under the per-user root.
    const QString firstFile = FlashCommand::replaceParameters(*first, QStringLiteral("${tmp}"));
    QVERIFY2(firstFile.startsWith(FlashParameterValueTemporaryFileStorage::rootFolder() + QStringLiteral("log.")),
             qPrintable(firstFile));
    // Asking again in the same run gives the same path, and a different run gets its own path.
    QCOMPARE(FlashCommand::replaceParameters(*first, QStringLiteral("${tmp}")), firstFile);
    QVERIFY(FlashCommand::replaceParameters(*second, QStringLiteral("${tmp}")) != firstFile);
}

// Against a configuration alone, references that need a run (variables, and selectors that are
// variables) are left as written with ok still true. Only real failures set ok false.
void tst_ParameterSubstitution::outsideRun_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("ok");

    QTest::newRow("single option") << "${name}"
                                   << "alpha" << true;
    QTest::newRow("not scanned again") << "${nested}"
                                       << "${name}" << true;
    QTest::newRow("variable waits for the run") << "${var}"
                                                << "${var}" << true;
    QTest::newRow("option by parameter") << "${board,selector}"
                                         << "B-board" << true;
    QTest::newRow("option by variable waits for the run") << "${board,var}"
                                                          << "${board,var}" << true;
    QTest::newRow("absent option") << "${board,badSelector}"
                                   << "${board,badSelector}" << false;
    QTest::newRow("selector without a value") << "${board,blankSelector}"
                                              << "${board,blankSelector}" << true;
    QTest::newRow("no value") << "${board}"
                              << "${board}" << false;
    QTest::newRow("option on variable") << "${var,selector}"
                                        << "${var,selector}" << false;
    QTest::newRow("unknown") << "${missing}"
                             << "${missing}" << false;
    // With no device in play, ${serial} resolves to the parameter.
    QTest::newRow("device keys are not predefined here") << "${serial}"
                                                         << "param-serial" << true;
    QTest::newRow("flash folder") << "${flashDir}|${flash_dir}"
                                  << "%dir|%dir" << true;
    QTest::newRow("host") << "${hostOsName}|${hostOsArch}"
                          << "%host|%arch" << true;
    QTest::newRow("option on predefined key") << "${hostOsName,x}"
                                              << "${hostOsName,x}" << false;
}

void tst_ParameterSubstitution::outsideRun()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(bool, ok);
    expected = withHostValues(expected).replace(QLatin1String("%dir"), m_dir.path());
    // resolved starts as the opposite of the expected result, so the call must write it.
    bool resolved = !ok;
    QCOMPARE(FlashCommand::replaceParameters(*m_configuration, text, &resolved), expected);
    QCOMPARE(resolved, ok);
}

// Each text becomes one appended command, in order, and getError is read after the last one. These
// messages differ from the ones replaceParameters gives during a run.
void tst_ParameterSubstitution::check_data()
{
    QTest::addColumn<QStringList>("texts");      // one command each; "define:<id>" defines a variable
    QTest::addColumn<QStringList>("selections"); // name=id
    QTest::addColumn<QString>("error");

    QTest::newRow("resolvable") << QStringList{"${name} ${board,selector} ${serial,x} ${hostOsArch}"} << QStringList{}
                                << QString();
    QTest::newRow("unknown parameter") << QStringList{"${name}", "${missing}"} << QStringList{}
                                       << "Parameter 'missing' not found.";
    QTest::newRow("unknown selector") << QStringList{"${board,nosuch}"} << QStringList{}
                                      << "Parameter 'nosuch' not found.";
    QTest::newRow("no selection") << QStringList{"${board}"} << QStringList{}
                                  << "A value for the parameter 'board' must be specified in configuration 'cfg'.";
    QTest::newRow("selection") << QStringList{"${board}"} << QStringList{"board=a"} << QString();
    // A selector that names an absent option is reported as a missing selection for board.
    QTest::newRow("selector names an absent option")
        << QStringList{"${board,badSelector}"} << QStringList{}
        << "A value for the parameter 'board' must be specified in configuration 'cfg'.";
    QTest::newRow("file not found") << QStringList{"${image}"} << QStringList{} << "%absent";
    // Using nullVar before the command that defines it fails. Defining it first, as in the next
    // row, passes. var passes because it has a default.
    QTest::newRow("variable used before it is set")
        << QStringList{"${nullVar}", "define:nullVar"} << QStringList{}
        << "The variable 'nullVar' value is not defined when first used in configuration 'cfg'.";
    QTest::newRow("variable set first") << QStringList{"define:nullVar", "${nullVar}"} << QStringList{} << QString();
    QTest::newRow("variable with a default") << QStringList{"${var}"} << QStringList{} << QString();
    // Selections are checked before commands, so the unknown ghost is reported instead of
    // ${missing}.
    QTest::newRow("selection of an unknown parameter comes first")
        << QStringList{"${missing}"} << QStringList{"ghost=a"} << "Parameter 'ghost' not found.";
    QTest::newRow("selection of an absent option")
        << QStringList{"${missing}"} << QStringList{"board=zz"}
        << "Value 'zz' for the parameter 'board' specified in configuration 'cfg' does not exist.";
}

void tst_ParameterSubstitution::check()
{
    QFETCH(QStringList, texts);
    QFETCH(QStringList, selections);
    QFETCH(QString, error);
    // "%absent" stands for the missing file's path with the platform's separators, followed by "
    // not found".
    if (error == QLatin1String("%absent"))
        error = QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("absent.img"))) + QStringLiteral(" not found");
    const auto configuration = configurationWith(selections);
    for (const QString& text : texts) {
        auto* command = new ScriptedCommand(QStringLiteral("c"));
        if (text.startsWith(QLatin1String("define:")))
            command->m_definesVariable = text.mid(7);
        else
            command->m_text = text;
        configuration->appendCommand(QSharedPointer<FlashCommand>(command));
    }
    // QString's == treats null and empty strings as equal, so the second comparison is what tells
    // a passing row (null error) from an empty message.
    QCOMPARE(configuration->getError(), error);
    QCOMPARE(configuration->getError().isNull(), error.isNull());
}

// ${flash_dir} still passes the check with no error, but it logs two warnings in this order. The
// filter keeps only lines starting with "app WARNING".
void tst_ParameterSubstitution::deprecatedFlashDirWarnsTwice()
{
    auto* command = new ScriptedCommand(QStringLiteral("c"));
    command->m_text = QStringLiteral("${flash_dir}/boot.img");
    const auto configuration = configurationWith({});
    configuration->appendCommand(QSharedPointer<FlashCommand>(command));

    QVERIFY(configuration->getError().isNull());
    QCOMPARE(m_recorder.rendered({QStringLiteral("app WARNING")}),
             (QStringList{QStringLiteral("app WARNING ${flash_dir} predefined parameter usage is deprecated."),
                          QStringLiteral("app WARNING Use ${flashDir} instead")}));
}

QTEST_GUILESS_MAIN(tst_ParameterSubstitution)
#include "tst_ParameterSubstitution.moc"
