/*
 * Exercises flash parameters and their string, file, temporary-file and variable values: lookup by
 * key, JSON writing relative to a folder, and values that keep separate state for each runner.
 * Temporary-file values create files under a per-user root folder built from TMPDIR; the tests
 * check that the files live only as long as their runner, that the folder is mode 0700, that no
 * pattern can place a file outside it, and that a symlinked folder is refused. initTestCase must
 * point TMPDIR at a private folder before the root folder is first computed, and init clears the
 * log recorder so each test sees only its own lines.
 */
#include "ModelTestKit.h"

#include "model/FlashParameterValueFile.h"
#include "model/FlashParameterValueString.h"
#include "model/FlashParameterValueTemporaryFile.h"
#include "model/FlashParameterValueTemporaryFileStorage.h"
#include "model/FlashVariable.h"
#include "model/FlashVariableValue.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds a parameter with a single temporary-file value keyed "t", so the key-less getValue()
// returns that value (valueLookup shows a lone value acts as the default).
FlashParameterPtr temporaryParameter(const QString& pattern)
{
    std::map<QString, FlashParameterValueTemporaryFile*> values = {
        {QStringLiteral("t"),
         new FlashParameterValueTemporaryFile(QStringLiteral("t"), pattern, QStringLiteral("scratch"))}};
    return FlashParameterPtr(new FlashParameter(QStringLiteral("tmp"), QStringLiteral("Temporary"), values));
}

// Uses lstat so that a symlink's own mode is read, not its target's; returns only the permission
// bits (for example 0700 for drwx------), or 0 when the path cannot be read.
mode_t folderMode(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

} // namespace

// Parameters, their values, the per-run storages and variables.
class tst_FlashParameter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void valueLookup();
    void filePathIsWrittenRelative_data();
    void filePathIsWrittenRelative();
    void fileValueError();
    void parameterWithoutValuesWritesNothing();
    void temporaryFilePerRunAndValue();
    void temporaryFolderIsPrivate();
    void temporaryFileNeverLeavesTheFolder_data();
    void temporaryFileNeverLeavesTheFolder();
    void foreignTemporaryFolderIsRefused();
    void variableValuePerRun();
    void storageOfAnotherKindFallsBackToDefault();
    void clonesAreDeep();
    void variableWriter_data();
    void variableWriter();

private:
    // Becomes TMPDIR for the whole test run, so every temporary folder and file is created inside
    // it.
    QTemporaryDir m_tempRoot;
    // The expected temporary root, ending in '/', which path checks compare against.
    QString m_root;
    // Receives the application log, so tests can assert on error lines.
    RecordingLogSink m_recorder;
    // Device and configuration shared by every runner the tests create.
    SharedPointer<FlashDevice2> m_device;
    QSharedPointer<FlashConfiguration> m_configuration;
};

void tst_FlashParameter::initTestCase()
{
    // The root folder is fixed on first use: make it land in a folder of this test.
    QVERIFY(m_tempRoot.isValid());
    qputenv("TMPDIR", QFile::encodeName(m_tempRoot.path()));
    m_root = FlashParameterValueTemporaryFileStorage::rootFolder();
    // With TMPDIR=/tmp/abc and uid 1000, the root is expected to be "/tmp/abc/lfm-temp-1000/".
    QCOMPARE(m_root, m_tempRoot.path() + QStringLiteral("/lfm-temp-") + QString::number(::getuid()) + '/');
    // The log must be relayed before any test runs, so that errors such as the one in
    // foreignTemporaryFolderIsRefused reach the recorder.
    relayApplicationLog(m_recorder);
    m_device = makeDevice();
    m_configuration = makeConfiguration();
}

void tst_FlashParameter::init()
{
    m_recorder.clear();
}

void tst_FlashParameter::valueLookup()
{
    std::map<QString, FlashParameterValueString*> two = {
        {QStringLiteral("a"), new FlashParameterValueString(QStringLiteral("a"), QStringLiteral("A"), QString())},
        {QStringLiteral("b"), new FlashParameterValueString(QStringLiteral("b"), QStringLiteral("B"), QString())}};
    FlashParameter parameter(QStringLiteral("p"), QStringLiteral("P"), two);
    // With two values and no key, no default is chosen and the result is null.
    QVERIFY(!parameter.getValue());
    QCOMPARE(parameter.getValue(QStringLiteral("b"))->getValue(), QStringLiteral("B"));
    // Lookup goes by key ("b"), not by the stored value ("B").
    QVERIFY(!parameter.getValue(QStringLiteral("B")));
    QCOMPARE(parameter.getType(), FlashParameter::String);

    std::map<QString, FlashParameterValueString*> one = {
        {QStringLiteral("a"), new FlashParameterValueString(QStringLiteral("a"), QStringLiteral("A"), QString())}};
    FlashParameter single(QStringLiteral("q"), QStringLiteral("Q"), one);
    QCOMPARE(single.getValue()->getValue(), QStringLiteral("A"));
    // The JSON name is the display name "Q", not the id "q", and options are keyed by value id.
    QCOMPARE(single.toJson(QString()).toQVariantMap(),
             (QVariantMap{{"type", "string"},
                          {"name", "Q"},
                          {"options", QVariantMap{{"a", QVariantMap{{"description", ""}, {"value", "A"}}}}}}));
}

void tst_FlashParameter::filePathIsWrittenRelative_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("written");

    // Each row gives the folder the JSON is written for and the path expected in it; with no
    // folder, the absolute path is written unchanged.
    QTest::newRow("the flash file's folder") << "/flash"
                                             << "images/boot.img";
    QTest::newRow("a sibling folder") << "/other"
                                      << "../flash/images/boot.img";
    QTest::newRow("the image's folder") << "/flash/images"
                                        << "boot.img";
    QTest::newRow("no folder") << ""
                               << "/flash/images/boot.img";
}

void tst_FlashParameter::filePathIsWrittenRelative()
{
    QFETCH(QString, folder);
    QFETCH(QString, written);
    FlashParameterValueFile value(QStringLiteral("f"), QStringLiteral("/flash"), QStringLiteral("images/boot.img"),
                                  QStringLiteral("boot"));
    // getValue always joins the base folder and the relative path, whatever folder toJson later
    // receives.
    QCOMPARE(value.getValue(), QStringLiteral("/flash/images/boot.img"));
    QCOMPARE(value.toJson(folder).toQVariantMap(), (QVariantMap{{"description", "boot"}, {"value", written}}));
}

void tst_FlashParameter::fileValueError()
{
    FlashParameterValueFile missing(QStringLiteral("f"), m_tempRoot.path(), QStringLiteral("boot.img"), QString());
    // The error reads as the absolute path followed by " not found".
    QCOMPARE(missing.getError(), m_tempRoot.filePath(QStringLiteral("boot.img")) + QStringLiteral(" not found"));
    // "." resolves to the existing temporary folder itself, and an existing directory raises no
    // error.
    FlashParameterValueFile present(QStringLiteral("f"), m_tempRoot.path(), QStringLiteral("."), QString());
    QVERIFY(present.getError().isEmpty());
    // A value with no path reports no error and writes an empty string, not a null.
    FlashParameterValueFile empty(QStringLiteral("f"), QString(), QString());
    QVERIFY(empty.getError().isEmpty());
    QCOMPARE(empty.toJson(QStringLiteral("/flash")).toQVariantMap().value("value"), QVariant(QString("")));
}

void tst_FlashParameter::parameterWithoutValuesWritesNothing()
{
    // A parameter built from a type alone has no values, and its JSON object is empty.
    FlashParameter parameter(FlashParameter::File, QStringLiteral("p"), QStringLiteral("P"));
    QVERIFY(parameter.toJson(QStringLiteral("/flash")).isEmpty());
}

void tst_FlashParameter::temporaryFilePerRunAndValue()
{
    // With the pattern "log", files are expected to be named "log." plus a suffix, directly in the
    // root.
    const FlashParameterPtr parameter = temporaryParameter(QStringLiteral("log"));
    const QSharedPointer<FlashParameterValue> value = parameter->getValue();
    SharedPointer<FlashRunner> first = makeRunner(m_device, m_configuration);
    const SharedPointer<FlashRunner> second = makeRunner(m_device, m_configuration);

    const QString path = value->getValue(*first);
    QVERIFY2(path.startsWith(m_root + QStringLiteral("log.")), qPrintable(path));
    QVERIFY(QFileInfo(path).isFile());
    // A second call for the same runner and value returns the same file instead of creating
    // another.
    QCOMPARE(value->getValue(*first), path);
    // Without a runner, getValue returns the pattern, not a path.
    QCOMPARE(value->getValue(), QStringLiteral("log"));

    const QString other = value->getValue(*second);
    QVERIFY(QFileInfo(other).isFile());
    QVERIFY(other != path);
    // A copy of the value is another value: another file in the same run.
    const QString copied = parameter->clone()->getValue()->getValue(*first);
    QVERIFY(copied != path);

    // Dropping the last reference to the runner removes its files, including the clone's, while
    // the other runner's file and the root folder remain.
    first.reset();
    QVERIFY2(!QFileInfo::exists(path), "the file outlived its run");
    QVERIFY2(!QFileInfo::exists(copied), "the file outlived its run");
    QVERIFY(QFileInfo(other).isFile());
    QVERIFY(QFileInfo(m_root).isDir()); // the folder stays
}

void tst_FlashParameter::temporaryFolderIsPrivate()
{
    // Removes the root so that the first use below has to create it again.
    QDir(m_root).removeRecursively();
    // Values outlive the run, as those of a configuration do: storages are keyed by the value.
    const FlashParameterPtr first = temporaryParameter(QStringLiteral("a"));
    const FlashParameterPtr second = temporaryParameter(QStringLiteral("b"));
    const SharedPointer<FlashRunner> runner = makeRunner(m_device, m_configuration);
    QVERIFY(!first->getValue()->getValue(*runner).isEmpty());
    // A newly created root is expected to be readable and writable by its owner only.
    QCOMPARE(folderMode(m_root), mode_t(0700));

    // A folder opened up to others is closed again before it is used.
    QVERIFY(QFile::setPermissions(m_root,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadOther | QFileDevice::ExeOther));
    // The second value gets its own storage, so the folder is checked again; the 0705 mode set
    // above is expected to be back to 0700.
    QVERIFY(!second->getValue()->getValue(*runner).isEmpty());
    QCOMPARE(folderMode(m_root), mode_t(0700));
}

void tst_FlashParameter::temporaryFileNeverLeavesTheFolder_data()
{
    QTest::addColumn<QString>("pattern");
    // Every pattern would lead out of the root, into a sub-folder, or to no name at all; in each
    // case the file must still land directly in the root.
    QTest::newRow("parent steps") << "../../escape-XXXXXX";
    QTest::newRow("absolute") << "/tmp/escape";
    QTest::newRow("sub-folder") << "sub/log";
    QTest::newRow("empty") << "";
}

void tst_FlashParameter::temporaryFileNeverLeavesTheFolder()
{
    QFETCH(QString, pattern);
    const FlashParameterPtr parameter = temporaryParameter(pattern);
    const SharedPointer<FlashRunner> runner = makeRunner(m_device, m_configuration);
    const QString path = parameter->getValue()->getValue(*runner);
    // On failure, prints the recorded log to show why no file was created.
    QVERIFY2(!path.isEmpty(), qPrintable(m_recorder.rendered().join('\n')));
    QCOMPARE(QFileInfo(path).absolutePath() + '/', m_root);
    QVERIFY(QFileInfo(path).isFile());
}

void tst_FlashParameter::foreignTemporaryFolderIsRefused()
{
    // Someone replaced the folder by a link to a place of their choosing.
    QTemporaryDir elsewhere;
    // cleanPath drops the trailing '/', since the link is created under the folder's own name.
    QVERIFY(QDir(m_root).removeRecursively());
    QVERIFY(QFile::link(elsewhere.path(), QDir::cleanPath(m_root)));
    const FlashParameterPtr parameter = temporaryParameter(QStringLiteral("log"));
    const QSharedPointer<FlashParameterValue> value = parameter->getValue();
    const SharedPointer<FlashRunner> runner = makeRunner(m_device, m_configuration);

    QVERIFY(value->getValue(*runner).isEmpty());
    // The failure is remembered for this runner and value, so the second call logs nothing more,
    // and exactly one error line is expected below.
    QVERIFY(value->getValue(*runner).isEmpty()); // one try per run and value
    QCOMPARE(m_recorder.rendered({QStringLiteral("app ERROR")}),
             QStringList{QStringLiteral("app ERROR Failed to create temp folder: ") + m_root});
    // Nothing may have been written through the link into its target.
    QVERIFY(QDir(elsewhere.path()).isEmpty());
    // Removes the link so the root path is free again.
    QVERIFY(QFile::remove(QDir::cleanPath(m_root)));
}

void tst_FlashParameter::variableValuePerRun()
{
    FlashVariable variable(QStringLiteral("v"), QStringLiteral("V"), {}, QStringLiteral("default"),
                           QRegExp(QStringLiteral("^.*$")), QStringLiteral("$0"), QString());
    const QSharedPointer<FlashVariableValue> value = variable.getVariableValue();
    // The no-key and empty-key lookups both return the variable's single value.
    QCOMPARE(variable.getValue(), QSharedPointer<FlashParameterValue>(value));
    QCOMPARE(variable.getValue(QString("")), QSharedPointer<FlashParameterValue>(value));
    const SharedPointer<FlashRunner> first = makeRunner(m_device, m_configuration);
    const SharedPointer<FlashRunner> second = makeRunner(m_device, m_configuration);

    // A runner that never set the value sees the default.
    QCOMPARE(value->getVariant(*first), QVariant(QStringLiteral("default")));
    value->setValue(*first, 5);
    QCOMPARE(value->getVariant(*first), QVariant(5));
    QCOMPARE(value->getValue(*first), QStringLiteral("5"));
    // Setting a value for one runner leaves every other runner at the default.
    QCOMPARE(value->getVariant(*second), QVariant(QStringLiteral("default")));

    value->setValue(*second, QVariantList{1, 2});
    // A list has no string form, so getValue gives an empty string while getVariant keeps the
    // list.
    QCOMPARE(value->getValue(*second), QString());
    QCOMPARE(value->getVariant(*second), QVariant(QVariantList{1, 2}));
    // Without a runner, the default is returned; values set for runners do not change it.
    QCOMPARE(value->getValue(), QStringLiteral("default"));
}

void tst_FlashParameter::storageOfAnotherKindFallsBackToDefault()
{
    FlashVariable variable(QStringLiteral("v"), QStringLiteral("V"), {}, 7, QRegExp(), QStringLiteral("1"), QString());
    const QSharedPointer<FlashVariableValue> value = variable.getVariableValue();
    const SharedPointer<FlashRunner> runner = makeRunner(m_device, m_configuration);
    // Places a temporary-file storage under this value's key in the runner, so the variable value
    // finds storage of the wrong kind.
    QVERIFY((runner->getStorage<FlashParameterValueTemporaryFileStorage, QString>(value.data(), QStringLiteral("x"))));

    value->setValue(*runner, 9);
    // The 9 is not seen; the value falls back to the default 7.
    QCOMPARE(value->getVariant(*runner), QVariant(7));
}

void tst_FlashParameter::clonesAreDeep()
{
    QSharedPointer<ScriptedCommand> subCommand(new ScriptedCommand(QStringLiteral("getprop")));
    FlashVariable variable(QStringLiteral("v"), QStringLiteral("V"), subCommand, QStringLiteral("d"),
                           QRegExp(QStringLiteral("^(\\d+)$")), QStringLiteral("$1"), QStringLiteral("desc"));
    const QSharedPointer<FlashVariable> copy = variable.cloneVariable();

    // The clone has its own variable value object, so state set per runner is not shared.
    QVERIFY(copy->getVariableValue() != variable.getVariableValue());
    QCOMPARE(copy->getValues().size(), std::size_t(1));
    QCOMPARE(copy->getValue(QString("")), QSharedPointer<FlashParameterValue>(copy->getVariableValue()));
    QVERIFY(copy->getVariableValue()->getSubCommand());
    // The sub-command is copied into a new object, not shared with the original.
    QVERIFY(copy->getVariableValue()->getSubCommand() != QSharedPointer<FlashCommand>(subCommand));
    QCOMPARE(copy->toJson(QString()), variable.toJson(QString()));
    QCOMPARE(copy->getId(), QStringLiteral("v"));
    QCOMPARE(copy->getType(), FlashParameter::Variable);

    const SharedPointer<FlashRunner> runner = makeRunner(m_device, m_configuration);
    copy->getVariableValue()->setValue(*runner, QStringLiteral("changed"));
    // Setting the copy's value for a runner leaves the original at its default "d" for the same
    // runner.
    QCOMPARE(variable.getVariableValue()->getVariant(*runner), QVariant(QStringLiteral("d")));
}

void tst_FlashParameter::variableWriter_data()
{
    QTest::addColumn<bool>("subCommand");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<bool>("filterWritten");
    QTest::addColumn<bool>("computedWritten");

    // The last two columns say whether "filter" and "computedValue" are written. Rows whose filter
    // and replacement give back the whole output unchanged write neither key; a digit filter or a
    // "$1" replacement writes both.
    QTest::newRow("whole output") << true << "^.*$"
                                  << "$0" << false << false;
    QTest::newRow("unanchored") << true << ".*"
                                << "$0" << false << false;
    QTest::newRow("captured") << true << "^(.*)$"
                              << "$0" << false << false;
    QTest::newRow("digits") << true << "^(\\d+)$"
                            << "$0" << true << true;
    QTest::newRow("first capture") << true << "^.*$"
                                   << "$1" << true << true;
    // These match an empty text, not the output: they must survive a save and a load.
    QTest::newRow("empty filter") << true << ""
                                  << "$0" << true << true;
    QTest::newRow("caret") << true << "^"
                           << "$0" << true << true;
    QTest::newRow("dollar") << true << "$"
                            << "$0" << true << true;
    QTest::newRow("caret dollar") << true << "^$"
                                  << "$0" << true << true;
    // Without a sub-command, no filter is written, but the computed value still is.
    QTest::newRow("no sub-command") << false << "^.*$"
                                    << "$0" << false << true;
}

void tst_FlashParameter::variableWriter()
{
    QFETCH(bool, subCommand);
    QFETCH(QString, filter);
    QFETCH(QString, replacement);
    QFETCH(bool, filterWritten);
    QFETCH(bool, computedWritten);
    QSharedPointer<FlashCommand> command;
    if (subCommand)
        command.reset(new ScriptedCommand(QStringLiteral("getprop")));
    FlashVariable variable(QStringLiteral("v"), QStringLiteral("Version"), command, 3, QRegExp(filter), replacement,
                           QStringLiteral("desc"));

    const QVariantMap json = variable.toJson(QStringLiteral("/flash")).toQVariantMap();

    QCOMPARE(json.value("type").toString(), QStringLiteral("variable"));
    QCOMPARE(json.value("name").toString(), QStringLiteral("Version"));
    QCOMPARE(json.value("description").toString(), QStringLiteral("desc"));
    // The integer default 3 is expected to come back from the JSON map as a qint64.
    QCOMPARE(json.value("value"), QVariant(qint64(3)));
    QCOMPARE(json.contains("subCommand"), subCommand);
    QCOMPARE(json.contains("filter"), filterWritten);
    QCOMPARE(json.contains("computedValue"), computedWritten);
    if (filterWritten)
        QCOMPARE(json.value("filter").toString(), filter);
    // Unlike string parameters, a variable writes no "options" key.
    QVERIFY(!json.contains("options"));
}

// The test runs without a GUI application; the moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_FlashParameter)
#include "tst_FlashParameter.moc"
