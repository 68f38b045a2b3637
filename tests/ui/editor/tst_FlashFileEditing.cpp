// The rules of editing a flash file, without a widget: each edit either changes the file, with one
// notice, so that the file written and read again by the loader (configurations checked) is the
// same model, or is refused with its reason and changes nothing. A file value naming a file still
// to come is a draft: written, the save naming the file, and read again once the file is there.

#include "ModelFingerprint.h"
#include "RandomEdits.h"
#include "loader/FileManager2.h"
#include "loader/FlashFileManager.h"
#include "model/FlashCommand.h"
#include "model/FlashConfiguration.h"
#include "model/FlashGroup.h"
#include "model/FlashParameter.h"
#include "model/FlashParameterValueFile.h"
#include "model/FlashParameterValueString.h"
#include "model/FlashParameterValueTemporaryFile.h"
#include "tools/BuiltInKinds.h"
#include "ui/editor/FlashFileEditing.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// Lets a data row carry an edit as a lambda, through QTest::addColumn<XmlEdit> and QFETCH. XmlEdit
// below is this same std::function type. The declaration sits at global scope, outside the
// anonymous namespace, as the metatype macro requires.
Q_DECLARE_METATYPE(std::function<QString(FlashFileEditing&, const QString&)>)

namespace {

// Configurations "a" (the default) and "b"; "mode" and "image" have a value per configuration,
// "scratch" (a temporary file, read back by "cat" in "a") and "slot" have one value each.
const QByteArray kFlashFile = R"({"flash": {"version": "3.0",
    "groups": {"g": {"name": "Images", "description": "The images"}},
    "parameters": {
        "image": {"type": "file", "name": "Image", "options": {
            "v1": {"value": "boot.img", "description": "One"},
            "v2": {"value": "other.img", "description": "Two"}}},
        "mode": {"type": "string", "name": "Mode", "options": {
            "fast": {"value": "-f", "description": "Fast"},
            "safe": {"value": "-s", "description": "Safe"}}},
        "scratch": {"type": "temporary_file", "name": "Scratch", "value": "scratch.bin", "description": "Read back"},
        "slot": {"type": "string", "name": "Slot", "value": "_a", "description": "The slot"}},
    "configurations": {
        "a": {"name": "Alpha", "startState": "pos", "default": true, "parameters": {"image": "v1", "mode": "fast"}},
        "b": {"name": "Beta", "startState": "mos", "parameters": {"image": "v2", "mode": "safe"}}},
    "commands": [
        {"tool": "fastboot", "args": "reboot ${mode}", "timeout": 1000, "retry": 1, "description": "Reboot"},
        {"tool": "cat", "description": "Read back", "source": "${scratch}", "restrict": ["a"]},
        {"tool": "fastboot", "args": "flash boot ${image}", "timeout": 1000, "retry": 1, "description": "Boot",
         "group": "g", "restrict": ["b"]},
        {"tool": "adb", "args": "shell echo ${slot}", "timeout": 1000, "retry": 1, "description": "Echo"},
        {"tool": "pass", "description": "Plain"}]}})";

// Overwrites `path` with `bytes` and reports success. The result of mkpath is not checked: a
// folder that cannot be made shows up as the open failing. A write shorter than `bytes` counts as
// a failure too.
bool write(const QString& path, const QByteArray& bytes)
{
    // The fixtures go into folders named per test or per row that do not exist yet, so the parent
    // folders are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Where the model that the loader (configurations checked) reads from `saved` differs from the one
// `editing` holds, once the files a draft names are there; empty when it is the same.
QString readBackDifference(const FlashFileEditing& editing, const QString& saved)
{
    // The loader refuses a saved file that names a file not on disk
    // (aDraftIsWrittenAndNamesTheFilesToCome shows this). So each missing file is created first,
    // with throwaway content.
    for (const QString& missing : editing.missingFiles()) {
        if (!write(missing, "came later"))
            return QStringLiteral("cannot make ") + missing;
    }
    // `true` is the same flag every load here passes: the configurations are checked. A null
    // result means the loader refused the file.
    const QSharedPointer<FlashFileManager> loaded = FlashFileManager::loadFromFile(saved, true);
    if (!loaded)
        return saved + QStringLiteral(" does not load");
    // Both models are turned into fingerprint lines, and the first line that differs is reported.
    const QStringList before = ModelFingerprint::lines(*editing.file());
    const QStringList after = ModelFingerprint::lines(*loaded);
    for (int line = 0; line < std::max(before.size(), after.size()); ++line) {
        if (before.value(line) != after.value(line))
            return QStringLiteral("edited: %1\nloaded: %2").arg(before.value(line), after.value(line));
    }
    return QString();
}

// A fastboot command built through the JSON reader, with the same timeout and retry as
// kFlashFile's fastboot commands and `args` as its description. It names no configurations: the
// editing call that takes it says which configurations run it.
QSharedPointer<FlashCommand> fastboot(const QString& args)
{
    return FlashCommand::getCommandFromJson(JsonObject(
        QVariantMap{{"tool", "fastboot"}, {"args", args}, {"timeout", 1000}, {"retry", 1}, {"description", args}}));
}

// A string parameter named "Named" whose values are keyed by their identifiers, each with its text
// from `values` and the description "Described". The std::map keeps the values in identifier
// order.
QSharedPointer<FlashParameter> stringParameter(const QString& id, const std::map<QString, QString>& values)
{
    std::map<QString, FlashParameterValueString*> made;
    for (const auto& value : values)
        made[value.first] = new FlashParameterValueString(value.first, value.second, QStringLiteral("Described"));
    return QSharedPointer<FlashParameter>::create(id, QStringLiteral("Named"), made);
}

// The changes a row makes; the last one's refusal is what the row is about.
struct Scenario
{
    // Runs before the fingerprint and the signal spy are taken in edits(), so what it changes
    // counts neither as the edit's change nor as its notice.
    std::function<void(FlashFileEditing&, const QString& folder)> prepare;
    // The edit under test. It returns the refusal, or an empty string when the edit was made.
    std::function<QString(FlashFileEditing&, const QString& folder)> edit;
};

// Configuration "c" named "Gamma", with every other answer left at its default.
// newConfigurationTakesTheGroupsAndTheUnrunCommands expects such a configuration to start in
// DeviceState::ProvisioningOs.
FlashFileEditing::NewConfiguration gamma()
{
    FlashFileEditing::NewConfiguration answers;
    answers.id = QStringLiteral("c");
    answers.name = QStringLiteral("Gamma");
    return answers;
}

// A `prepare` step that adds "c" and ignores the configuration returned.
void addGamma(FlashFileEditing& editing, const QString&)
{
    editing.addConfiguration(gamma());
}

// A `prepare` step for rows that edit the file as loaded.
void nothing(FlashFileEditing&, const QString&)
{ }

// Stores `parameter` in place of the file's parameter of its identifier, unless refused.
QString store(FlashFileEditing& editing, const QSharedPointer<FlashParameter>& parameter,
              const FlashFileEditing::Selections& selections)
{
    // Null for an identifier the file lacks, such as "fresh". Any parameter found is passed to
    // parameterRefusal as the one being replaced.
    const QSharedPointer<FlashParameter> original = editing.file()->getParameter(parameter->getId());
    const QString refused = editing.parameterRefusal(parameter, selections, original);
    // Stores only when there is no refusal, so a refused row leaves the model as it was.
    if (refused.isEmpty())
        editing.storeParameter(parameter, selections);
    return refused;
}

// The form an edit's refusal takes when the loader would refuse the written file. `reason` is the
// loader's own message.
QString notLoadable(const QString& configuration, const QString& reason)
{
    return QStringLiteral("Configuration '%1' would not load again once written: %2").arg(configuration, reason);
}

// For example, ("mode", "c") gives "Configuration 'c' would not load again once written: A value
// for the parameter 'mode' must be specified in configuration 'c'."
QString missingValue(const QString& parameter, const QString& configuration)
{
    return notLoadable(configuration,
                       QStringLiteral("A value for the parameter '%1' must be specified in configuration '%2'.")
                           .arg(parameter, configuration));
}

// Built once. Its keys are the row tags of edits_data, and edits() looks them up again through
// currentDataTag(). Being a std::map, it yields the rows in key order.
const std::map<QString, Scenario>& scenarios()
{
    static const std::map<QString, Scenario> table = {
        {"new configuration ticked into a command using a value it lacks",
         {addGamma,
          [](FlashFileEditing& editing, const QString&) {
              // Command 0 is "Reboot", which uses ${mode}. Ticking "c" into it, while "c" has no
              // choice for "mode", is refused as missingValue("mode", "c").
              return editing.replaceCommand(0, fastboot("reboot ${mode}"), {"a", "b", "c"});
          }}},
        {"new configuration given the value, then ticked",
         {[](FlashFileEditing& editing, const QString&) {
              editing.addConfiguration(gamma());
              // Stores the file's own "mode" parameter with "c" choosing "safe", so ticking "c" at
              // the next step is accepted.
              store(editing, editing.file()->getParameter("mode"), {{"c", "safe"}});
          },
          [](FlashFileEditing& editing, const QString&) {
              return editing.replaceCommand(0, fastboot("reboot ${mode}"), {"a", "b", "c"});
          }}},
        {"new configuration ticked into a command using no parameter",
         {addGamma,
          [](FlashFileEditing& editing, const QString&) {
              // Command 4 is "Plain". Its replacement uses no parameter, so "c" needs no value and
              // the edit is made. It also drops "b" from that command.
              return editing.replaceCommand(4, fastboot("reboot"), {"a", "c"});
          }}},
        {"command added for a configuration lacking its value",
         {addGamma,
          [](FlashFileEditing& editing, const QString&) {
              // "c" has no choice for "image", so adding a command that uses it, at position -1,
              // is refused.
              return editing.addCommand(fastboot("getvar ${image}"), {"c"}, -1);
          }}},
        {"command naming a parameter the file does not have",
         {nothing,
          [](FlashFileEditing& editing, const QString&) {
              // No parameter "nope" exists, and the refusal names "a", the configuration ticked.
              return editing.addCommand(fastboot("getvar ${nope}"), {"a"}, 0);
          }}},
        {"command no configuration runs",
         {nothing,
          [](FlashFileEditing& editing, const QString&) { return editing.addCommand(fastboot("reboot"), {}, -1); }}},
        {"edited command no configuration runs",
         {nothing,
          [](FlashFileEditing& editing, const QString&) { return editing.replaceCommand(0, fastboot("reboot"), {}); }}},
        {"parameter without a name",
         {nothing,
          [](FlashFileEditing& editing, const QString&) {
              // A new parameter with an empty name is refused with "Missing name value".
              return store(editing,
                           QSharedPointer<FlashParameter>::create(
                               "fresh", "",
                               std::map<QString, FlashParameterValueString*>{
                                   {"one", new FlashParameterValueString("one", "1", "One")}}),
                           {});
          }}},
        {"parameter without a value",
         {nothing,
          [](FlashFileEditing& editing, const QString&) {
              // An empty map of values is refused before any value is checked.
              return store(editing,
                           QSharedPointer<FlashParameter>::create("fresh", "Fresh",
                                                                  std::map<QString, FlashParameterValueString*>{}),
                           {});
          }}},
        {"value without its text",
         {nothing,
          [](FlashFileEditing& editing, const QString&) {
              // The refusal is prefixed with the value's identifier, "one".
              return store(editing, stringParameter("fresh", {{"one", ""}}), {});
          }}},
        {"value without its description",
         {nothing,
          [](FlashFileEditing& editing, const QString&) {
              return store(
                  editing,
                  QSharedPointer<FlashParameter>::create("fresh", "Fresh",
                                                         std::map<QString, FlashParameterValueString*>{
                                                             {"one", new FlashParameterValueString("one", "1", "")}}),
                  {});
          }}},
        {"command added below a row",
         {nothing,
          [](FlashFileEditing& editing, const QString&) {
              // Inserted at row 1 for both "a" and "b". Every parameter it uses has a value in
              // both, so it is accepted.
              return editing.addCommand(fastboot("getvar ${image}"), {"a", "b"}, 1);
          }}},
        {"temporary file a command reads switched to text",
         {nothing,
          [](FlashFileEditing& editing, const QString&) {
              // "cat" reads ${scratch} as its source and runs only in "a". So turning "scratch"
              // into a string parameter breaks "a" once it is loaded again.
              return store(editing, stringParameter("scratch", {{"", "scratch.bin"}}), {});
          }}},
        {"temporary file a command reads switched to file",
         {nothing,
          [](FlashFileEditing& editing, const QString& folder) {
              // A file value is accepted where a temporary file was. scratch.bin is not among the
              // files load() writes, so readBackDifference creates it before reading the saved
              // file back.
              return store(editing,
                           FlashFileEditing::createParameter<FlashParameterValueFile,
                                                             std::map<QString, FlashParameterValueFile*>>(
                               "scratch", "Scratch", "", folder + "/scratch.bin", "Read back"),
                           {});
          }}},
        {"second value of a parameter a command uses, chosen by none",
         {nothing,
          [](FlashFileEditing& editing, const QString&) {
              // "Echo" uses ${slot} in both configurations. With two values and no selection,
              // neither configuration has a choice, and the refusal names "a", the first in order.
              return store(editing, stringParameter("slot", {{"", "_a"}, {"two", "_b"}}), {});
          }}},
        {"second value of a parameter a command uses, chosen by each",
         {nothing,
          [](FlashFileEditing& editing, const QString&) {
              // Each configuration chooses one of the two values, so the command using it loads in
              // both.
              return store(editing, stringParameter("slot", {{"", "_a"}, {"two", "_b"}}), {{"a", ""}, {"b", "two"}});
          }}},
        {"choice cleared while a command uses it",
         {nothing,
          [](FlashFileEditing& editing, const QString&) {
              // A null QString as the selection clears the choice of "b", which "Reboot" still
              // needs.
              return store(editing, editing.file()->getParameter("mode"), {{"b", QString()}});
          }}},
        {"template commands using a value the configuration lacks",
         {addGamma,
          [](FlashFileEditing& editing, const QString&) {
              // Template commands placed for "c" bring no parameter, so ${mode} has no value
              // there.
              return editing.addTemplateCommands(editing.file()->getConfiguration("c"), {fastboot("getvar ${mode}")},
                                                 {}, -1);
          }}},
        {"template commands with the parameter they bring",
         {nothing,
          [](FlashFileEditing& editing, const QString&) {
              // "token" comes with the commands and has a single value, so ${token} resolves in
              // "b". The commands go in at position 0.
              return editing.addTemplateCommands(editing.file()->getConfiguration("b"),
                                                 {fastboot("getvar ${token}"), fastboot("reboot")},
                                                 {stringParameter("token", {{"token", "x"}})}, 0);
          }}},
        {"file value naming a file still to come",
         {nothing,
          [](FlashFileEditing& editing, const QString& folder) {
              // Copies the values of "image" as file values, keeping their text and descriptions,
              // and adds "v3", which names later.img in the folder. load() never writes that file,
              // so the edit leaves a draft, with "b" choosing "v3".
              QSharedPointer<FlashParameter> image = editing.file()->getParameter("image");
              std::map<QString, FlashParameterValueFile*> values;
              for (const auto& value : image->getValues())
                  values[value.first] = new FlashParameterValueFile(value.first, value.second->getValue(),
                                                                    value.second->getDescription());
              values["v3"] = new FlashParameterValueFile("v3", folder + "/later.img", "Later");
              return store(editing, QSharedPointer<FlashParameter>::create("image", "Image", values), {{"b", "v3"}});
          }}},
    };
    return table;
}

} // namespace

// QTest runs the private slots in declaration order. Each test loads its own fixture into a folder
// named for it under m_dir.
class tst_FlashFileEditing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void edits_data();
    void edits();
    void newConfigurationTakesTheGroupsAndTheUnrunCommands();
    void addingWithoutFileStartsOne();
    void removingAConfigurationTakesTheCommandsOnlyItRuns();
    void moves_data();
    void moves();
    void parametersACommandUsesStay();
    void aDraftIsWrittenAndNamesTheFilesToCome();
    void aFailedSaveSaysWhy();
    void relativeNamesAreReadBesideTheFile();
    void anXmlSaveReadsBackAsEdited_data();
    void anXmlSaveReadsBackAsEdited();
    void whatXmlCannotSayIsRefused_data();
    void whatXmlCannotSayIsRefused();
    void randomEditsLoadAgainAsWritten_data();
    void randomEditsLoadAgainAsWritten();

private:
    // The fixture loaded from a folder of its own (with its images), the loader checking it.
    QSharedPointer<FlashFileManager> load(const QString& name, QString& folder);
    // `text` as `fileName` in the folder `name` with the images the fixtures name; its path.
    QString fixture(const QString& name, const QByteArray& text, const QString& fileName);

    // One temporary folder for the whole run, holding each test's folder. It is removed when the
    // object goes.
    QTemporaryDir m_dir;
};

void tst_FlashFileEditing::initTestCase()
{
    // Every fixture folder lives under m_dir, so every later test depends on this check.
    QVERIFY(m_dir.isValid());
    // Registered before any file is loaded or any command is built from JSON.
    BuiltInKinds::registerAll();
}

QSharedPointer<FlashFileManager> tst_FlashFileEditing::load(const QString& name, QString& folder)
{
    // `folder` is handed back so callers can save and resolve files beside the fixture.
    folder = m_dir.filePath(name);
    const QString path = folder + QStringLiteral("/flash.json");
    // Rewritten on every call, so rows that share a name, such as the "moves" rows, each start
    // from kFlashFile. boot.img and other.img are the files the values of "image" name.
    if (!write(path, kFlashFile) || !write(folder + QStringLiteral("/boot.img"), "boot")
        || !write(folder + QStringLiteral("/other.img"), "other"))
        return {};
    // A failed write above returns null, which the callers' QVERIFY(editing.file()) catches.
    return FlashFileManager::loadFromFile(path, true);
}

void tst_FlashFileEditing::edits_data()
{
    // The only column. The scenario itself is found again from the row's tag.
    QTest::addColumn<QString>("refusal"); // empty: the edit is made
    // The refusal expected both when a command is added, and when one is replaced, with no
    // configuration ticked.
    const QString tick = QStringLiteral("Tick the configurations that run the command: a command that no "
                                        "configuration runs is not kept in a flash file.");
    // Reported for "a" because "cat", the command reading ${scratch}, is restricted to "a".
    const QString textRead = notLoadable("a", QStringLiteral("Parameter scratch must be a file or a temporary file"));
    const std::map<QString, QString> refusals = {
        {"new configuration ticked into a command using a value it lacks", missingValue("mode", "c")},
        {"command added for a configuration lacking its value", missingValue("image", "c")},
        {"command naming a parameter the file does not have", notLoadable("a", "Parameter 'nope' not found.")},
        {"command no configuration runs", tick},
        {"edited command no configuration runs", tick},
        {"parameter without a name", QStringLiteral("Missing name value")},
        {"parameter without a value", QStringLiteral("The parameter has no value: add one.")},
        {"value without its text", QStringLiteral("one: A value needs its value.")},
        {"value without its description", QStringLiteral("one: A value needs its description.")},
        {"temporary file a command reads switched to text", textRead},
        {"second value of a parameter a command uses, chosen by none", missingValue("slot", "a")},
        {"choice cleared while a command uses it", missingValue("mode", "b")},
        {"template commands using a value the configuration lacks", missingValue("mode", "c")},
    };
    // Each scenario becomes a row. Rows missing from `refusals` expect an empty refusal, so the
    // edit must be made and must read back.
    for (const auto& scenario : scenarios()) {
        const auto refusal = refusals.find(scenario.first);
        QTest::newRow(qPrintable(scenario.first)) << (refusal == refusals.end() ? QString() : refusal->second);
    }
}

void tst_FlashFileEditing::edits()
{
    QFETCH(QString, refusal);
    // at() throws for a tag missing from the table. That cannot happen here, since the rows come
    // from the same table.
    const Scenario& scenario = scenarios().at(QString::fromLatin1(QTest::currentDataTag()));
    QString folder;
    FlashFileEditing editing;
    // The folder is named by the hash of the tag, so no row reads another row's saved.json or
    // draft files.
    editing.setFile(load(QString::number(qHash(QString::fromLatin1(QTest::currentDataTag()))), folder));
    QVERIFY(editing.file());
    scenario.prepare(editing, folder);
    const QStringList before = ModelFingerprint::lines(*editing.file());
    QSignalSpy changed(&editing, &FlashFileEditing::changed);

    // Exactly the expected refusal. An edit that is made must return an empty string.
    QCOMPARE(scenario.edit(editing, folder), refusal);
    // A refusal must change nothing: no notice, and a model with the same fingerprint.
    if (!refusal.isEmpty()) {
        QCOMPARE(changed.count(), 0);
        QCOMPARE(ModelFingerprint::lines(*editing.file()), before);
        return;
    }
    // A change made gives exactly one notice and a fingerprint that differs.
    QCOMPARE(changed.count(), 1);
    QVERIFY(ModelFingerprint::lines(*editing.file()) != before);
    // Written, and read again once the files a draft names are there.
    const QString saved = folder + QStringLiteral("/saved.json");
    QString error;
    QVERIFY2(editing.save(saved, error), qPrintable(error));
    const QString differing = readBackDifference(editing, saved);
    QVERIFY2(differing.isEmpty(), qPrintable(differing));
}

// Built in memory with no configuration, so its command runs nowhere until one is added.
void tst_FlashFileEditing::newConfigurationTakesTheGroupsAndTheUnrunCommands()
{
    // A file of no configuration: its commands run nowhere yet.
    FlashFileManager::Contents contents;
    const QSharedPointer<FlashCommand> command = fastboot("reboot");
    contents.commands.push_back(command);
    contents.groups["g"] = QSharedPointer<FlashGroup>::create("g", "Images", "The images");
    FlashFileEditing editing;
    editing.setFile(FlashFileManager::create(contents));
    QSignalSpy changed(&editing, &FlashFileEditing::changed);

    // The first configuration of a file becomes its default. It takes every command no
    // configuration ran (command 0 here), enables each group, and points back to the manager.
    const QSharedPointer<FlashConfiguration> added = editing.addConfiguration(gamma());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(editing.file()->getConfiguration("c"), added);
    QCOMPARE(editing.file()->getDefaultConfiguration(), added);
    QCOMPARE(added->getCommand(0), command);
    QVERIFY(added->hasGroups());
    QVERIFY(added->isGroupEnabled("g"));
    QCOMPARE(added->getStartState(), DeviceState::ProvisioningOs);
    QCOMPARE(added->getFlashFileManager(), editing.file());
}

void tst_FlashFileEditing::addingWithoutFileStartsOne()
{
    // No setFile call: addConfiguration starts a file holding just the new configuration.
    FlashFileEditing editing;
    const QSharedPointer<FlashConfiguration> added = editing.addConfiguration(gamma());
    QVERIFY(editing.file());
    QCOMPARE(editing.file()->getConfigurationsList().size(), size_t(1));
    QCOMPARE(editing.file()->getDefaultConfiguration(), added);
}

void tst_FlashFileEditing::removingAConfigurationTakesTheCommandsOnlyItRuns()
{
    QString folder;
    FlashFileEditing editing;
    editing.setFile(load(QStringLiteral("removal"), folder));
    QVERIFY(editing.file());
    const QSharedPointer<FlashFileManager> file = editing.file();
    QSignalSpy changed(&editing, &FlashFileEditing::changed);

    // The default stays, and so does everything else.
    const QStringList before = ModelFingerprint::lines(*file);
    // The default configuration cannot be removed. The call returns false and changes neither the
    // model nor the notices.
    QVERIFY(!editing.removeConfiguration(file->getConfiguration("a")));
    QCOMPARE(ModelFingerprint::lines(*file), before);
    QCOMPARE(changed.count(), 0);

    const QSharedPointer<FlashConfiguration> beta = file->getConfiguration("b");
    // "Boot" is restricted to "b", "Read back" to "a", and the other three commands run in both,
    // so only one command goes with "b".
    QCOMPARE(editing.commandsRunOnlyBy(*beta), 1); // "Boot"
    QVERIFY(editing.removeConfiguration(beta));
    QCOMPARE(changed.count(), 1);
    QVERIFY(!file->getConfiguration("b"));
    // Five commands less "Boot".
    QCOMPARE(file->getCommandList().size(), size_t(4));
    // "Boot" was the only command with "flash boot" among its tool parameters, so none may have it
    // now.
    for (const QSharedPointer<FlashCommand>& command : file->getCommandList())
        QVERIFY(!command->getToolParameters().contains("flash boot"));
    // Its parameters and groups stay.
    QVERIFY(file->getParameter("image") && file->getGroups().count("g"));
}

void tst_FlashFileEditing::moves_data()
{
    // The rows to move.
    QTest::addColumn<QVector<int>>("rows");
    // -1 moves up one row, 1 moves down one row.
    QTest::addColumn<int>("step");
    QTest::addColumn<QVector<int>>("order"); // the commands by their first position
    QTest::addColumn<QVector<int>>("after"); // the moved rows
    // {0, 1, 3} up: row 0 cannot rise, so row 1 stays behind it, and only row 3 passes row 2. That
    // gives {0, 1, 3, 2, 4}, with the moved commands now at {0, 1, 2}.
    QTest::newRow("up, a block at the top stays")
        << QVector<int>{0, 1, 3} << -1 << QVector<int>{0, 1, 3, 2, 4} << QVector<int>{0, 1, 2};
    // {1, 2} up: both pass command 0, giving {1, 2, 0, 3, 4}, with the moved commands at {0, 1}.
    QTest::newRow("up, two rows") << QVector<int>{1, 2} << -1 << QVector<int>{1, 2, 0, 3, 4} << QVector<int>{0, 1};
    // {2, 4} down: row 4 is last and stays, row 2 passes row 3, giving {0, 1, 3, 2, 4}, with the
    // moved commands at {3, 4}.
    QTest::newRow("down, the last row stays")
        << QVector<int>{2, 4} << 1 << QVector<int>{0, 1, 3, 2, 4} << QVector<int>{3, 4};
    // Moving everything down leaves the order as it was. Still, moves() expects exactly one notice
    // for this row too.
    QTest::newRow("down, the whole list")
        << QVector<int>{0, 1, 2, 3, 4} << 1 << QVector<int>{0, 1, 2, 3, 4} << QVector<int>{0, 1, 2, 3, 4};
}

void tst_FlashFileEditing::moves()
{
    QFETCH(QVector<int>, rows);
    QFETCH(int, step);
    QFETCH(QVector<int>, order);
    QFETCH(QVector<int>, after);
    QString folder;
    FlashFileEditing editing;
    editing.setFile(load(QStringLiteral("moves"), folder));
    QVERIFY(editing.file());
    // A copy of the order before the move, to name each command by its first position.
    const FlashFileManager::Commands first = editing.file()->getCommandList();
    const QSharedPointer<FlashConfiguration> beta = editing.file()->getConfiguration("b");
    const QSignalSpy changed(&editing, &FlashFileEditing::changed);

    // Returns the rows where the moved commands are now, in the order the test compares.
    const std::vector<int> moved = editing.moveCommands(std::vector<int>(rows.begin(), rows.end()), step);
    QCOMPARE(QVector<int>(moved.begin(), moved.end()), after);
    QCOMPARE(changed.count(), 1);
    for (int position = 0; position < order.size(); ++position) {
        const QSharedPointer<FlashCommand>& command = editing.file()->getCommandList()[size_t(position)];
        QCOMPARE(command, first[size_t(order[position])]);
        // A configuration's use travels with its command: "b" runs every one but "Read back" (1).
        QCOMPARE(beta->getCommand(static_cast<unsigned long>(position)) == command, order[position] != 1);
    }
}

void tst_FlashFileEditing::parametersACommandUsesStay()
{
    QString folder;
    FlashFileEditing editing;
    editing.setFile(load(QStringLiteral("parameters"), folder));
    QVERIFY(editing.file());
    // A parameter no command uses, with one value and no selections.
    editing.storeParameter(stringParameter("unused", {{"", "x"}}), {});
    // The result lists the identifiers kept because a command uses them. "slot" is used by "Echo",
    // "unused" is removed, and "unknown" is neither kept nor listed.
    QCOMPARE(editing.removeParameters({"slot", "unused", "unknown"}), QStringList{"slot"});
    QVERIFY(editing.file()->getParameter("slot"));
    QVERIFY(!editing.file()->getParameter("unused"));
    // The removal reaches each configuration's own parameters too.
    for (const auto& configuration : editing.file()->getConfigurationsList())
        QVERIFY(!configuration.second->getParameter("unused"));
}

void tst_FlashFileEditing::aDraftIsWrittenAndNamesTheFilesToCome()
{
    QString folder;
    FlashFileEditing editing;
    editing.setFile(load(QStringLiteral("draft"), folder));
    QVERIFY(editing.file());
    // The fixture's files all exist, so there is nothing to warn about yet.
    QCOMPARE(editing.saveWarning(), QString());
    // The same edit as that scenario. It is accepted, and "b" now chooses a file that does not
    // exist.
    QVERIFY(scenarios().at("file value naming a file still to come").edit(editing, folder).isEmpty());
    // The missing files are named with native separators, so the expected path is built the same
    // way.
    const QString later = QDir::toNativeSeparators(folder + QStringLiteral("/later.img"));
    QCOMPARE(editing.missingFiles(), QStringList{later});
    QCOMPARE(editing.saveWarning(),
             QStringLiteral("These files do not exist yet: %1. The flash file loads once they do.").arg(later));

    const QString saved = folder + QStringLiteral("/saved.json");
    QString error;
    // The save succeeds even though a file it names is still missing.
    QVERIFY2(editing.save(saved, error), qPrintable(error));
    // The loader takes it once the file is there, not before.
    QVERIFY(!FlashFileManager::loadFromFile(saved, true));
    QVERIFY(write(later, "came later"));
    QVERIFY(FlashFileManager::loadFromFile(saved, true));
    // The warning is worked out from the disk again: once the file exists, it is gone.
    QCOMPARE(editing.saveWarning(), QString());
}

void tst_FlashFileEditing::aFailedSaveSaysWhy()
{
    QString folder;
    FlashFileEditing editing;
    QString error;
    // With no file set, the save fails and gives a reason.
    QVERIFY(!editing.save(m_dir.filePath(QStringLiteral("none.json")), error));
    QVERIFY(!error.isEmpty());
    editing.setFile(load(QStringLiteral("failed"), folder));
    error.clear();
    // Unlike write(), the save does not make missing folders, and the error names the file that
    // could not be written.
    QVERIFY(!editing.save(folder + QStringLiteral("/no/such/folder/saved.json"), error));
    QVERIFY2(error.contains(QStringLiteral("saved.json")), qPrintable(error));
}

// Each image's content is its own name. "b c.img" has a space in its name. An empty path means
// some write failed.
QString tst_FlashFileEditing::fixture(const QString& name, const QByteArray& text, const QString& fileName)
{
    const QString folder = m_dir.filePath(name);
    for (const char* image : {"boot.img", "other.img", "ifwi.bin", "dnx.bin", "a.img", "b c.img"}) {
        if (!write(folder + QLatin1Char('/') + QLatin1String(image), image))
            return QString();
    }
    const QString path = folder + QLatin1Char('/') + fileName;
    return write(path, text) ? path : QString();
}

void tst_FlashFileEditing::relativeNamesAreReadBesideTheFile()
{
    FlashFileEditing editing;
    // A file never read nor written: the working folder.
    QCOMPARE(editing.folder(), QDir::currentPath());
    QString folder;
    const QSharedPointer<FlashFileManager> file = load(QStringLiteral("relative"), folder);
    // The path passed with the file sets the folder that relative values resolve against.
    editing.setFile(file, folder + QStringLiteral("/flash.json"));
    QCOMPARE(editing.folder(), folder);
    QCOMPARE(editing.resolvedPath(QStringLiteral("boot.img")), QDir::toNativeSeparators(folder + "/boot.img"));
    // Relative names are normalised, so "sub/.." disappears. The answer uses native separators.
    QCOMPARE(editing.resolvedPath(QStringLiteral("sub/../other.img")), QDir::toNativeSeparators(folder + "/other.img"));
    // An absolute name comes back as it is, and an empty name stays empty.
    QCOMPARE(editing.resolvedPath(QStringLiteral("/abs/boot.img")), QStringLiteral("/abs/boot.img"));
    QCOMPARE(editing.resolvedPath(QString()), QString());
    // Written elsewhere, the file lives there from then on.
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QString error;
    // A successful save moves the folder to where the file was written.
    QVERIFY2(editing.save(elsewhere + QStringLiteral("/flash.json"), error), qPrintable(error));
    QCOMPARE(editing.folder(), elsewhere);
    // A failed save leaves it where it was.
    QVERIFY(!editing.save(m_dir.filePath(QStringLiteral("no/such/flash.json")), error));
    QCOMPARE(editing.folder(), elsewhere);
}

namespace {

// A fastboot file: two images, three commands (one named the old way), a build property.
const QByteArray kXmlFile = R"(<flashfile>
    <id>fastboot</id>
    <file TYPE="BOOT"><name>boot.img</name></file>
    <file TYPE="other"><name>other.img</name></file>
    <command><string>fastboot flash boot $BOOT_file</string><timeout>60000</timeout><description>Flash boot</description></command>
    <command><string>fastboot flash other ${other_file}</string><retry>3</retry><mandatory>0</mandatory></command>
    <command><string>adb reboot bootloader</string><timeout>30000</timeout><description>To fastboot</description></command>
    <buildproperties><property name="build" value="42"/></buildproperties>
</flashfile>
)";

// An OTA file of two FRU configurations.
const QByteArray kFruXmlFile = R"(<flashfile>
    <id>ota</id>
    <file TYPE="boot"><name>boot.img</name></file>
    <fru_configs>
        <fru_config><name>First</name><value>A1</value><description>The first</description></fru_config>
        <fru_config><name>Second</name><value>B2</value><description>The second &amp; last</description></fru_config>
    </fru_configs>
    <command><string>adb reboot bootloader</string><description>To fastboot</description></command>
    <command><string>fastboot flash boot ${boot_file}</string></command>
</flashfile>
)";

// A system file: the firmware download and the wait for the Provisioning OS come first.
const QByteArray kSystemXmlFile = R"(<flashfile>
    <id>system</id>
    <file TYPE="IFWI"><name>ifwi.bin</name></file>
    <file TYPE="FW_DNX"><name>dnx.bin</name></file>
    <gpflag><value>0x80000045</value></gpflag>
    <command><string>fastboot flash boot2 ${ifwi_file}</string><description>Boot</description></command>
    <command><string>fastboot reboot</string><description>Reboot</description></command>
</flashfile>
)";

using XmlEdit = std::function<QString(FlashFileEditing&, const QString& folder)>;

// Every configuration of the file runs it.
FlashFileEditing::Runners everyConfiguration(const FlashFileEditing& editing)
{
    // The identifiers of every configuration. An XML flash file needs every configuration to run
    // every command.
    FlashFileEditing::Runners runners;
    for (const auto& configuration : editing.file()->getConfigurationsList())
        runners.insert(configuration.first);
    return runners;
}

} // namespace

void tst_FlashFileEditing::anXmlSaveReadsBackAsEdited_data()
{
    // The fixture's text, written as flash.xml.
    QTest::addColumn<QByteArray>("text");
    // The name the edited file is saved under.
    QTest::addColumn<QString>("savedAs");
    // The edit. It must be accepted, so it returns an empty string.
    QTest::addColumn<XmlEdit>("edit");
    QTest::newRow("commands added, replaced, moved and removed")
        << kXmlFile << "saved.xml" << XmlEdit([](FlashFileEditing& editing, const QString&) {
               const FlashFileEditing::Runners all = everyConfiguration(editing);
               // Command 0 is now "getvar product", so the file's command at index 1 ("flash
               // other") is at row 2. That is the command replaced next.
               QString refused = editing.addCommand(fastboot("getvar product"), all, 0);
               refused += editing.replaceCommand(2, fastboot("flash other ${other_file} --slot=all"), all);
               // Row 3 ("adb reboot bootloader") moves above the replaced command. Then the
               // command added at row 0 is removed. Only the add and the replace return refusals,
               // joined into one string.
               editing.moveCommands({3}, -1);
               editing.removeCommands({0});
               return refused;
           });
    QTest::newRow("FRU configurations, another default")
        << kFruXmlFile << "saved.xml" << XmlEdit([](FlashFileEditing& editing, const QString&) {
               // FRU configurations are named "FRU_" followed by their value, so "B2" gives
               // "FRU_B2". Making it the default must survive the XML round trip.
               editing.makeDefault(editing.file()->getConfiguration(QStringLiteral("FRU_B2")));
               return editing.addCommand(fastboot("oem unlock"), everyConfiguration(editing), -1);
           });
    QTest::newRow("firmware download first")
        << kSystemXmlFile << "saved.xml" << XmlEdit([](FlashFileEditing& editing, const QString&) {
               // Row 3 counts the model as loaded, where, as the fixture's comment says, the
               // firmware download and the wait for the Provisioning OS come before the file's two
               // commands.
               return editing.replaceCommand(3, fastboot("reboot bootloader"), everyConfiguration(editing));
           });
    QTest::newRow("a file still to come, named without its folder")
        << kXmlFile << "saved.xml" << XmlEdit([](FlashFileEditing& editing, const QString& folder) {
               // Replaces "boot_file", the parameter read from TYPE "BOOT", with one whose name
               // matches its file name, as an XML file parameter needs. later.img does not exist,
               // so the saved file is a draft.
               std::map<QString, FlashParameterValueFile*> values{
                   {"", new FlashParameterValueFile("", folder, "later.img", "later.img")}};
               return store(editing, QSharedPointer<FlashParameter>::create("boot_file", "later.img", values), {});
           });
    // The saved file's extension is in capitals and the edit changes nothing: the save must still
    // be written as XML.
    QTest::newRow("a name in capitals") << kXmlFile << "saved.XML"
                                        << XmlEdit([](FlashFileEditing&, const QString&) { return QString(); });
}

void tst_FlashFileEditing::anXmlSaveReadsBackAsEdited()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, savedAs);
    QFETCH(XmlEdit, edit);
    // One folder per row, named by the hash of the tag, holding the images the fixtures name.
    const QString path = fixture(QStringLiteral("xml-") + QString::number(qHash(QTest::currentDataTag())), text,
                                 QStringLiteral("flash.xml"));
    const QString folder = QFileInfo(path).absolutePath();
    FlashFileEditing editing;
    // Passing the path makes relative file names resolve beside the fixture.
    editing.setFile(FlashFileManager::loadFromFile(path, true), path);
    QVERIFY(editing.file());
    const QString refused = edit(editing, folder);
    QVERIFY2(refused.isEmpty(), qPrintable(refused));

    const QString saved = folder + QLatin1Char('/') + savedAs;
    QString error;
    QVERIFY2(editing.save(saved, error), qPrintable(error));
    QFile written(saved);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The save writes its own header, an XML declaration in UTF-8 and a version attribute,
    // whatever the fixture began with.
    QVERIFY(written.readAll().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<flashfile version=\"1.0\">\n"));
    // The program tells the file type from the saved file, not only from its extension.
    QCOMPARE(FileManager2::getFileType(saved), FileManager2::FlashFile);
    // The program's loader reads the same model, once the files a draft names are there.
    const QString differing = readBackDifference(editing, saved);
    QVERIFY2(differing.isEmpty(), qPrintable(differing));
}

void tst_FlashFileEditing::whatXmlCannotSayIsRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");
    // A default configuration starting in "pos", with no parameters.
    const QByteArray configurationA = R"("a": {"name": "A", "startState": "pos", "default": true})";
    // Wraps JSON members into a version 3.0 flash file, adding an empty command list when the
    // fragment has none.
    const auto file = [](QByteArray flash) {
        if (!flash.contains("\"commands\""))
            flash += R"(, "commands": [])";
        return R"({"flash": {"version": "3.0", )" + flash + "}}";
    };
    // One FRU configuration, as the reader makes it, as in the rows of what is not about configurations.
    const QByteArray fru = R"("FRU_A1": {"name": "First", "description": "The first", "brief": "The first",
                                         "startState": "pos", "default": true, "parameters": {"fru_value": "FRU_A1"}})";
    // The FRU parameter that `fru` chooses from, with one value, "A1".
    const QByteArray fruValue = R"("fru_value": {"type": "string", "name": "FRU", "options": {
                                       "FRU_A1": {"value": "A1", "description": "The first"}}})";
    // kFlashFile has the group "g".
    QTest::newRow("command groups") << kFlashFile << "an XML flash file has no command groups";
    QTest::newRow("platforms") << file(R"("platforms": ["generic_android"], "configurations": {)" + configurationA
                                       + "}")
                               << "an XML flash file names no platforms";
    // "a" starts in pos and "b" in mos, while an XML file gives one start state to the whole file.
    QTest::newRow("two start states")
        << file(R"("configurations": {)" + configurationA + R"(, "b": {"name": "B", "startState": "mos"}})")
        << "every configuration of an XML flash file starts in one state, and 'a' starts in pos, 'b' in mos";
    // The command is restricted to "a", and the refusal numbers commands from 1.
    QTest::newRow("a command one configuration runs")
        << file(R"("configurations": {)" + configurationA + R"(, "b": {"name": "B", "startState": "pos"}},
            "commands": [{"tool": "fastboot", "args": "reboot", "timeout": 1000, "retry": 1, "description": "R",
                          "restrict": ["a"]}])")
        << "every configuration of an XML flash file runs every command, and 'b' does not run command 1 (fastboot)";
    // A string parameter besides the FRU one. "fru_value" is a string parameter too, yet only
    // "mode" is named.
    QTest::newRow("a string parameter") << file(
        R"("parameters": {)" + fruValue
        + R"(, "mode": {"type": "string", "name": "Mode", "value": "-f", "description": "F"}},
            "configurations": {)"
        + fru + "}") << "an XML flash file holds only file parameters, and 'mode' is not one";
    // A file parameter must be named by its type in lower case plus "_file", and "image" is not.
    QTest::newRow("a file parameter named otherwise")
        << file(R"("parameters": {)" + fruValue + R"(, "image": {"type": "file", "name": "boot.img",
                                            "value": "boot.img", "description": "boot.img"}},
            "configurations": {)"
                + fru + "}")
        << "an XML flash file names a file parameter by its type in lower case and \"_file\", and 'image' is not "
           "named so";
    // A configuration's identifier must be "FRU_" followed by its FRU value.
    QTest::newRow("a configuration of another identifier")
        << file(R"("configurations": {)" + configurationA + "}")
        << "a configuration of an XML flash file is named \"FRU_\" and its FRU value, and 'a' is not named so";
    QTest::newRow("a configuration without description")
        << file(R"("configurations": {"FRU_A1": {"name": "First", "startState": "pos", "default": true}})")
        << "a configuration of an XML flash file has a name and a description, and 'FRU_A1' lacks one";
    // Named correctly, but its name "Boot" differs from its file "boot.img", which is what XML
    // would read back as its name.
    QTest::newRow("a file named otherwise than its path")
        << file(R"("parameters": {)" + fruValue + R"(, "boot_file": {"type": "file", "name": "Boot",
                                                    "value": "boot.img", "description": "boot.img"}},
            "configurations": {)"
                + fru + "}")
        << "parameter 'boot_file' would read back with \"name\" \"boot.img\" instead of \"Boot\"";
    // "block_scan" has no place in an XML command, so it would read back with no value.
    QTest::newRow("what a command's form cannot say")
        << file(R"("parameters": {)" + fruValue + R"(}, "configurations": {)" + fru + R"(},
            "commands": [{"tool": "fastboot", "args": "reboot", "timeout": 1000, "retry": 1, "description": "R",
                          "block_scan": true}])")
        << "command 1 (fastboot) would read back with \"block_scan\" nothing instead of true";
}

void tst_FlashFileEditing::whatXmlCannotSayIsRefused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    // The fixture is JSON. Only saving it under a ".xml" name is refused.
    const QString path = fixture(QStringLiteral("not-xml-") + QString::number(qHash(QTest::currentDataTag())), text,
                                 QStringLiteral("flash.json"));
    FlashFileEditing editing;
    editing.setFile(FlashFileManager::loadFromFile(path, true), path);
    QVERIFY(editing.file());
    const QString saved = QFileInfo(path).absolutePath() + QStringLiteral("/saved.xml");
    QString error;
    QVERIFY(!editing.save(saved, error));
    // The refusal names the saved file and the reason, and suggests a ".json" name.
    QCOMPARE(error,
             QStringLiteral("saved.xml cannot be written as an XML flash file: %1. Save it under a \".json\" "
                            "name.")
                 .arg(reason));
    // The refusal comes before anything is written, so no file is left behind.
    QVERIFY(!QFile::exists(saved));
}

void tst_FlashFileEditing::randomEditsLoadAgainAsWritten_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("text");
    // The JSON fixture is edited with any shape of edit.
    QTest::newRow("JSON") << "flash.json" << kFlashFile;
    // The XML fixture is edited with edits of XML shape.
    QTest::newRow("XML") << "flash.xml" << kXmlFile;
}

void tst_FlashFileEditing::randomEditsLoadAgainAsWritten()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, text);
    // QLN_EDITOR_SEED replays a run that failed.
    const quint32 seed = qEnvironmentVariableIsSet("QLN_EDITOR_SEED")
        ? quint32(qEnvironmentVariableIntValue("QLN_EDITOR_SEED"))
        : 20240611u;
    // Each step makes one random edit and saves twice, so 300 steps mean 600 saves and read-backs.
    const int steps = 300;
    // The folder is named by the row tag, "random-JSON" or "random-XML".
    const QString path = fixture(QStringLiteral("random-") + QTest::currentDataTag(), text, fileName);
    const QString folder = QFileInfo(path).absolutePath();
    FlashFileEditing editing;
    editing.setFile(FlashFileManager::loadFromFile(path, true), path);
    QVERIFY(editing.file());

    const bool xml = fileName.endsWith(QLatin1String(".xml"));
    // The shape follows the fixture's extension: Xml keeps the edits mostly to what XML can say,
    // and Any allows everything.
    RandomEditsKit::RandomEdits edits(
        editing, seed, folder, xml ? RandomEditsKit::RandomEdits::Shape::Xml : RandomEditsKit::RandomEdits::Shape::Any);
    QStringList done;
    int xmlWritten = 0;
    for (int step = 1; step <= steps; ++step) {
        QString edit;
        // Makes one edit and writes a description of it into `edit`, for the log of recent steps.
        edits.step(edit);
        done << QStringLiteral("%1. %2").arg(step).arg(edit);
        // Written as JSON, and under a ".xml" name as XML when XML can say it; each reads back
        // as the model edited once the files a draft names are there.
        QString differing;
        for (const QString& name : {QStringLiteral("saved.json"), QStringLiteral("saved.xml")}) {
            const QString saved = folder + QLatin1Char('/') + name;
            // Removes the previous step's file, so any file read back is this step's.
            QFile::remove(saved);
            QString error;
            if (!editing.save(saved, error)) {
                // JSON must always save. XML may fail only with the refusal that names what XML
                // cannot say. Any other error counts as a failure.
                if (name.endsWith(QLatin1String(".json")) || !error.contains(QLatin1String("cannot be written as")))
                    differing = name + QStringLiteral(" not written: ") + error;
                continue;
            }
            // Counts the XML saves that succeeded and were read back, for the check after the
            // loop.
            xmlWritten += name.endsWith(QLatin1String(".xml")) ? 1 : 0;
            const QString read = readBackDifference(editing, saved);
            if (!read.isEmpty())
                differing = name + QStringLiteral(":\n") + read;
        }
        // The message gives the seed and step that replay the failure, and the last steps:
        // done.mid(step - 8) keeps up to eight entries. At step 20, for example, that is entries
        // 12 to 19, which are steps 13 to 20.
        QVERIFY2(differing.isEmpty(),
                 qPrintable(QStringLiteral("seed %1, step %2: %3\nlast steps:\n%4")
                                .arg(QString::number(seed), QString::number(step), differing,
                                     done.mid(std::max(0, step - 8)).join(QLatin1Char('\n')))));
    }
    // Edits of its shape keep the XML file one that XML can say, most of the time: the check above ran.
    if (xml)
        QVERIFY2(xmlWritten > steps / 4, qPrintable(QString::number(xmlWritten)));
}

// Runs with a QCoreApplication and no widget. The moc include provides the Q_OBJECT code for a
// class declared in this .cpp.
QTEST_GUILESS_MAIN(tst_FlashFileEditing)
#include "tst_FlashFileEditing.moc"
