/*
 * Tests ExternalToolManager, which is reached through instance(), maps tool ids to program paths,
 * reads and writes them in INI tools files through QSettings, and registers command kinds so that
 * a JSON step naming a tool builds a command. Every test starts from a reset registry, no record
 * file and an empty log recorder. The tests share one recording stub, made once, whose runs are
 * read back from m_record. The toolsFile helper builds INI files with a top-level legacy "ADB" key
 * beside a "Tools" group, and kindOf reports which command class an id makes. The tests cover
 * shell commands for user tools, built-in and internal kinds kept or restored, saves that rewrite
 * only the Tools group or refuse with a reason, loads that merge, and a file that is not text
 * being neither used nor overwritten.
 */
#include "ToolsTestKit.h"

#include <QSettings>
#include <QtTest>

using namespace ToolsTestKit;

// Qt Test case: QTEST_GUILESS_MAIN runs initTestCase once, then each private slot in declaration
// order with init() before it, and a slot with a _data twin once per data row.
class tst_ExternalToolManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void userToolBecomesACommandKind();
    void userToolReplacesABuiltInKindUntilRemoved_data();
    void userToolReplacesABuiltInKindUntilRemoved();
    void internalToolKeepsItsKind();
    void removingAUserToolRemovesItsKind();
    void saveReplacesOnlyTheToolsGroup();
    void savedIdsLoadAgain();
    void saveThatCannotKeepEverySaysWhy_data();
    void saveThatCannotKeepEverySaysWhy();
    void loadsAddUp();
    void toolsFileThatMayNotBeUsedIsLeftAsItWas();

private:
    // Writes a fresh INI file under m_dir, with each map entry stored as "Tools/<id>" and the
    // top-level "ADB" key beside them, and returns its full path.
    QString toolsFile(const QString& name, const QMap<QString, QString>& tools);
    // The class name of the command that `toolId` gives; empty when none is made.
    QString kindOf(const QString& toolId);

    // Holds the stub, its record file and every tools file the tests write, so nothing outside the
    // temporary folder is touched.
    QTemporaryDir m_dir;
    // The file the stub writes its runs to; init removes it so recordedRuns sees only the current
    // test's runs.
    QString m_record;
    QString m_stub;
    // Receives the application log, so tests can compare the texts logged at each level.
    RecordingLogSink m_recorder;
};

void tst_ExternalToolManager::initTestCase()
{
    registerMetaTypes();
    // Routing the log here is what lets the tests check the exact warning and error texts.
    relayApplicationLog(m_recorder);
    QVERIFY(m_dir.isValid());
    m_record = m_dir.filePath(QStringLiteral("helper.record"));
    // Made once and shared by every test; its path serves as the program of user tools such as
    // "helper".
    m_stub = recordingStub(m_dir, QStringLiteral("helper"), m_record);
}

void tst_ExternalToolManager::init()
{
    // The manager is one shared instance for the whole run, so tools set by an earlier test would
    // otherwise leak into the next.
    resetRegistry();
    QFile::remove(m_record);
    m_recorder.clear();
}

QString tst_ExternalToolManager::toolsFile(const QString& name, const QMap<QString, QString>& tools)
{
    const QString path = m_dir.filePath(name);
    // Without this, QSettings would merge into a file left by an earlier data row instead of
    // starting empty.
    QFile::remove(path);
    QSettings settings(path, QSettings::IniFormat);
    // A key outside the Tools group, so saveReplacesOnlyTheToolsGroup can check that a save leaves
    // it alone.
    settings.setValue(QStringLiteral("ADB"), QStringLiteral("/legacy/adb"));
    for (auto tool = tools.cbegin(); tool != tools.cend(); ++tool)
        settings.setValue(QStringLiteral("Tools/") + tool.key(), tool.value());
    // The file is written when settings is destroyed on return, before the caller uses the path.
    return path;
}

QString tst_ExternalToolManager::kindOf(const QString& toolId)
{
    // Keys enough for every kind that may stand behind these ids.
    const QSharedPointer<FlashCommand> made = command(
        R"({"tool": ")" + toolId.toUtf8()
        + R"(", "timeout": 1000, "retry": 1, "description": "d", "source": "${fw}", "variable": "v"})");
    // A null pointer means command() made nothing, for example for an unknown tool, and the result
    // is then empty; otherwise it is the Qt class name, such as "ShellFlashCommand".
    return made ? QString::fromLatin1(made->metaObject()->className()) : QString();
}

void tst_ExternalToolManager::userToolBecomesACommandKind()
{
    ExternalToolManager& tools = ExternalToolManager::instance();
    tools.loadFile(toolsFile(QStringLiteral("tools.opt"),
                             {{QStringLiteral("adb"), QStringLiteral("/x/adb")},
                              {QStringLiteral("fastboot"), QStringLiteral("/x/fastboot")},
                              {QStringLiteral("dfuDownloader"), QStringLiteral("/x/dfu-util")},
                              {QStringLiteral("helper"), m_stub}}));

    // Of the four ids, only helper counts as an external tool; adb, fastboot and dfuDownloader are
    // kept as internal ones.
    QCOMPARE(tools.getExternalTools(), (QMap<QString, QString>{{QStringLiteral("helper"), m_stub}}));
    // An internal tool's path is still readable by its id, and an unknown id gives an empty
    // string.
    QCOMPARE(tools.getTool(QStringLiteral("adb")), QStringLiteral("/x/adb"));
    QCOMPARE(tools.getTool(QStringLiteral("never")), QString());
    // adb keeps its built-in command class even though its path comes from the file.
    QCOMPARE(kindOf(QStringLiteral("adb")), QStringLiteral("AdbFlashCommand"));

    const QSharedPointer<FlashCommand> helper = command(
        R"({"tool": "helper", "timeout": 30000, "retry": 1, "description": "d", "args": "one 'two words'"})");
    QVERIFY(helper);
    QCOMPARE(QString::fromLatin1(helper->metaObject()->className()), QStringLiteral("ShellFlashCommand"));
    const SharedPointer<FlashDevice2> target = device(QStringLiteral("S1"), DeviceState::MainOs);
    // Really runs the stub for device S1 in the MainOs state, so the record shows the arguments it
    // was given.
    QCOMPARE(helper->execute(makeRunner(target, makeConfiguration(), &m_recorder), target), ExecuteSuccess);
    const QStringList expected{QStringLiteral("one"), QStringLiteral("two words")};
    // Exactly one run, with the quoted words kept together as one argument.
    QCOMPARE(recordedRuns(m_record), QList<QStringList>{expected});
}

// Each row pairs an id with the built-in class it makes while no user tool holds that id.
void tst_ExternalToolManager::userToolReplacesABuiltInKindUntilRemoved_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("builtIn");
    QTest::newRow("cat") << "cat"
                         << "CatFlashCommand";
    QTest::newRow("setVariable") << "setVariable"
                                 << "SetVariableFlashCommand";
}

void tst_ExternalToolManager::userToolReplacesABuiltInKindUntilRemoved()
{
    QFETCH(QString, id);
    QFETCH(QString, builtIn);
    // Before any user tool is set, the id makes its built-in command.
    QCOMPARE(kindOf(id), builtIn);

    QVERIFY(ExternalToolManager::instance().useTool(id, m_stub));
    QCOMPARE(kindOf(id), QStringLiteral("ShellFlashCommand"));
    // Registering a second time must not stack another kind for the same id.
    ExternalToolManager::instance().registerTools(); // twice: still one kind
    QCOMPARE(kindOf(id), QStringLiteral("ShellFlashCommand"));

    // Removing the user tool brings the built-in class back and leaves no path for the id.
    ExternalToolManager::instance().removeTool(id);
    QCOMPARE(kindOf(id), builtIn);
    QCOMPARE(FMConst::getTool(id), QString());
}

void tst_ExternalToolManager::internalToolKeepsItsKind()
{
    // fastboot is internal, so giving it a user path does not turn it into a shell command, and
    // removing the path does not remove its kind.
    QVERIFY(ExternalToolManager::instance().useTool(QStringLiteral("fastboot"), m_stub));
    QCOMPARE(kindOf(QStringLiteral("fastboot")), QStringLiteral("FastbootFlashCommand"));
    ExternalToolManager::instance().removeTool(QStringLiteral("fastboot"));
    QCOMPARE(FMConst::getTool(QStringLiteral("fastboot")), QString());
    QCOMPARE(kindOf(QStringLiteral("fastboot")), QStringLiteral("FastbootFlashCommand"));
}

void tst_ExternalToolManager::removingAUserToolRemovesItsKind()
{
    ExternalToolManager& tools = ExternalToolManager::instance();
    QVERIFY(ExternalToolManager::instance().useTool(QStringLiteral("helper"), m_stub));
    // Removing an id that was never set changes nothing; helper still makes a shell command.
    tools.removeTool(QStringLiteral("absent"));
    QCOMPARE(kindOf(QStringLiteral("helper")), QStringLiteral("ShellFlashCommand"));

    tools.removeTool(QStringLiteral("helper"));
    // With helper gone, no kind remains for it: command() makes nothing and logs the error that
    // names the tool.
    QCOMPARE(kindOf(QStringLiteral("helper")), QString());
    QVERIFY(m_recorder.texts(Logger::ERROR).contains(QStringLiteral("Cannot create command, unknown tool 'helper'")));
}

void tst_ExternalToolManager::saveReplacesOnlyTheToolsGroup()
{
    ExternalToolManager& tools = ExternalToolManager::instance();
    const QString path = toolsFile(QStringLiteral("saved.opt"),
                                   {{QStringLiteral("helper"), m_stub}, {QStringLiteral("other"), m_stub}});
    tools.loadFile(path);
    // Together with the setTool below, the saved Tools group must lose "other" and gain "adb".
    tools.removeTool(QStringLiteral("other"));
    tools.setTool(QStringLiteral("adb"), QStringLiteral("/x/adb"));
    QString error;
    QVERIFY2(tools.saveFile(path, error), qPrintable(error));

    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Tools"));
    // childKeys comes back sorted; the key of the removed tool is deleted from the file, not left
    // behind.
    QCOMPARE(settings.childKeys(), (QStringList{"adb", "helper"}));
    settings.endGroup();
    // The top-level legacy key survives the save unchanged.
    QCOMPARE(settings.value(QStringLiteral("ADB")).toString(), QStringLiteral("/legacy/adb"));
}

void tst_ExternalToolManager::savedIdsLoadAgain()
{
    // Blanks, "=", ";", a backslash and non-ASCII letters are all escaped in the file.
    const QMap<QString, QString> saved{{QStringLiteral("my tool"), QStringLiteral("/t/1")},
                                       {QStringLiteral("a=b;c"), QStringLiteral("/t/2")},
                                       {QStringLiteral("back\\slash"), QStringLiteral("/t/3")},
                                       {QStringLiteral("outil-\u00e9t\u00e9"), QStringLiteral("/t/4")}};
    ExternalToolManager& tools = ExternalToolManager::instance();
    for (auto tool = saved.cbegin(); tool != saved.cend(); ++tool) {
        // Each of these ids must be accepted as storable before it is saved.
        QVERIFY(ExternalToolManager::isStorableId(tool.key()));
        tools.setTool(tool.key(), tool.value());
    }
    const QString path = m_dir.filePath(QStringLiteral("ids.opt"));
    QString error;
    QVERIFY2(tools.saveFile(path, error), qPrintable(error));
    // Clears the registry so that everything compared below comes from the file alone.
    resetRegistry();
    tools.loadFile(path);
    // The round trip gives back the same map, with every id unchanged despite the characters that
    // had to be escaped.
    QCOMPARE(tools.getTools(), saved);
}

void tst_ExternalToolManager::saveThatCannotKeepEverySaysWhy_data()
{
    QTest::addColumn<QString>("id");
    // Relative to m_dir; "plain/tools.opt" lies below a plain file.
    QTest::addColumn<QString>("file");   // below the test folder
    QTest::addColumn<QString>("reason"); // the start of the error
    // A "/" would make a sub-group: the tool would come back as another id, or not at all.
    QTest::newRow("slash") << "vendor/flasher"
                           << "tools.opt"
                           << "The tool name \"vendor/flasher\" cannot be stored in ";
    QTest::newRow("leading slash") << "/flasher"
                                   << "tools.opt"
                                   << "The tool name \"/flasher\" cannot be stored in ";
    // An empty id is refused in the same way as an id with a slash.
    QTest::newRow("empty") << ""
                           << "tools.opt"
                           << "The tool name \"\" cannot be stored in ";
    // A plain file where the folder should be: nothing can be written below it.
    QTest::newRow("unwritable") << "flasher"
                                << "plain/tools.opt"
                                << "Cannot write ";
}

void tst_ExternalToolManager::saveThatCannotKeepEverySaysWhy()
{
    QFETCH(QString, id);
    QFETCH(QString, file);
    QFETCH(QString, reason);
    // An empty plain file named "plain" makes "plain/tools.opt" impossible to create, which the
    // "unwritable" row relies on.
    QFile plain(m_dir.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString path = toolsFile(file, {{QStringLiteral("kept"), m_stub}});
    // Snapshot of the file's keys, compared after the refused save; it is empty when the file
    // could not be made.
    const QStringList before = QSettings(path, QSettings::IniFormat).allKeys();
    ExternalToolManager& tools = ExternalToolManager::instance();
    // Adds the id that cannot be stored, or a good id in the row whose file cannot be written.
    tools.setTool(id, m_stub);
    QString error;
    // The save reports failure and gives its reason through error.
    QVERIFY(!tools.saveFile(path, error));
    QVERIFY2(error.startsWith(reason), qPrintable(error));
    // Nothing of the refused save reached the file.
    QCOMPARE(QSettings(path, QSettings::IniFormat).allKeys(), before);
}

void tst_ExternalToolManager::loadsAddUp()
{
    ExternalToolManager& tools = ExternalToolManager::instance();
    tools.loadFile(
        toolsFile(QStringLiteral("first.opt"),
                  {{QStringLiteral("a"), QStringLiteral("/1/a")}, {QStringLiteral("b"), QStringLiteral("/1/b")}}));
    tools.loadFile(
        toolsFile(QStringLiteral("second.opt"),
                  {{QStringLiteral("b"), QStringLiteral("/2/b")}, {QStringLiteral("c"), QStringLiteral("/2/c")}}));

    QCOMPARE(tools.getTools(),
             (QMap<QString, QString>{{QStringLiteral("a"), QStringLiteral("/1/a")},
                                     {QStringLiteral("b"), QStringLiteral("/2/b")},
                                     {QStringLiteral("c"), QStringLiteral("/2/c")}}));
}

void tst_ExternalToolManager::toolsFileThatMayNotBeUsedIsLeftAsItWas()
{
    // Bytes that no tools file holds, which QSettings would read as keys and write back.
    const QString path = m_dir.filePath(QStringLiteral("noise.opt"));
    // The explicit size 5 keeps the zero byte inside the literal, where a C string would stop.
    const QByteArray noise = QByteArray("[Tools]\nadb=/x/adb\nhelper=/x/helper\n") + QByteArray("\x02\xfe=\x00\n", 5);
    QFile file(path);
    // Checks that every byte was written, so the comparison at the end is against the real
    // content.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(noise) == noise.size());
    file.close();
    // Shared by both warnings and by the save error.
    const QString refusal = path + QStringLiteral(" is not a text file");
    ExternalToolManager& tools = ExternalToolManager::instance();

    tools.loadFile(path);
    // The two readable tools in the file are not loaded either.
    QCOMPARE(tools.getTools(), (QMap<QString, QString>()));
    // Unlike loadFile, this falls back to the three default tools FMConst gives.
    tools.loadRepairedFile(path);
    QCOMPARE(tools.getTools(),
             (QMap<QString, QString>{{QStringLiteral("adb"), FMConst::defaultAdbCmd()},
                                     {QStringLiteral("fastboot"), FMConst::defaultFastbootCmd()},
                                     {QStringLiteral("dfuDownloader"), FMConst::defaultDfuDownloaderCmd()}}));
    // One warning for each load, in call order, each saying the file is left as it is.
    QCOMPARE(m_recorder.texts(Logger::WARNING),
             QStringList({"Tools file not used: " + refusal + "; no tool is loaded from it and it is left as it is",
                          "Tools file not used: " + refusal
                              + "; the program goes on with the default tools and leaves the file as it is"}));
    QString error;
    // Saving over the refused file fails with the same reason, and the file's bytes stay exactly
    // as written.
    QVERIFY(!tools.saveFile(path, error));
    QCOMPARE(error, "The tools are not saved: " + refusal);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), noise);
}

// Builds main with a non-GUI application; the moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(tst_ExternalToolManager)
#include "tst_ExternalToolManager.moc"
