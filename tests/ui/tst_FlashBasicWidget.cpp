// The flash tab on small real flash files and archives: what it lists, says, stores and asks.

#include "ModalDialogDriver.h"
#include "TiedChildProcess.h"
#include "core/FMConst.h"
#include "core/LoggerBridge.h"
#include "loader/FolderLock.h"
#include "loader/ToolConst.h"
#include "tests/core/RecordedLog.h"
#include "tools/BuiltInKinds.h"
#include "ui/FlashBasicWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// Configurations "a" (default unless told) and "b", the hidden "h", and one command in group "g".
QByteArray flashJson(const QByteArray& defaultId = "a", bool hiddenDefault = false, const QByteArray& extra = "")
{
    // The text spliced into configuration "a"'s hiddenToEndUser; defaultId marks "a" or "b" as
    // default, and any other id leaves neither marked, and extra is spliced after "h" inside the
    // configurations object, so a further member it adds must begin with a comma.
    const QByteArray hidden = hiddenDefault ? "true" : "false";
    return R"({"flash": {"version": "3.0",
        "groups": {"g": {"name": "Images", "description": "The images"}},
        "configurations": {
            "a": {"name": "Alpha", "startState": "pos", "brief": "first", "groupsState": {"g": true},
                  "default": )"
        + QByteArray(defaultId == "a" ? "true" : "false") + R"(, "hiddenToEndUser": )" + hidden + R"(},
            "b": {"name": "Beta", "startState": "pos", "default": )"
        + QByteArray(defaultId == "b" ? "true" : "false") + R"(},
            "h": {"name": "Hidden", "startState": "pos", "hiddenToEndUser": true})"
        + extra + R"(},
        "commands": [{"tool": "fastboot", "args": "flash boot boot.img", "timeout": 1000, "retry": 1,
                      "description": "Boot", "group": "g"}]}})";
}

// A one-command XML flash file that names no configuration; the tests expect it to load as a
// single configuration named "Default".
QByteArray xmlFlashFile()
{
    return R"(<flashfile version="1.0"><id>fastboot</id><command><string>fastboot reboot</string></command></flashfile>)";
}

bool write(const QString& path, const QByteArray& bytes)
{
    // Parent folders are made first, so fixture names such as "plain/flash.json" get their
    // subfolder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Packs `files` (names in `folder`) into `archive` with Debian's 7z (.zip) or tar (.tar.gz).
bool pack(const QString& archive, const QString& folder, const QStringList& files)
{
    // The working directory is the source folder, so the archive's entries are the bare names in
    // files rather than full paths.
    TiedChildProcess process;
    process.setWorkingDirectory(folder);
    if (archive.endsWith(QLatin1String(".zip")))
        process.start(QStringLiteral("7z"), QStringList{QStringLiteral("a"), QStringLiteral("-tzip"), archive} + files);
    else
        process.start(QStringLiteral("tar"), QStringList{QStringLiteral("czf"), archive} + files);
    // A run that has not finished within 30 s, or that exits with a non-zero code, counts as a
    // failed pack.
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

// Whether the tab is done with a load: its load controls are enabled again.
bool isIdle(const FlashBasicWidget& tab)
{
    // The browse button stands for all load controls: loadsAFlashFile checks that it is disabled
    // together with both combos while a load runs.
    return tab.findChild<QPushButton*>(QStringLiteral("browseArchive"))->isEnabled();
}

// A flash file of `count` fastboot commands that flash the same image ("image.bin", beside it).
QByteArray largeFlashJson(int count)
{
    QByteArray commands;
    for (int i = 0; i < count; ++i) {
        // Items are joined with ",\n" before every item but the first, so the array has no
        // trailing comma; each command refers to the ${image} parameter, whose value is
        // "image.bin" beside the file.
        commands += (i > 0 ? ",\n" : "")
            + QStringLiteral(
                  R"({"tool": "fastboot", "args": "flash part%1 ${image}", "timeout": 60000, "retry": 1, "description": "Flash part %1"})")
                  .arg(i)
                  .toUtf8();
    }
    return R"({"flash": {"version": "3.0",
        "parameters": {"image": {"type": "file", "name": "Image", "value": "image.bin", "description": "Image"}},
        "configurations": {"big": {"name": "Big", "startState": "pos", "default": true}},
        "commands": [)"
        + commands + "]}}";
}

// Loads `path` in the tab as a user does; true once the tab is done with it.
bool loadAndWait(FlashBasicWidget& tab, const QString& path)
{
    // loadLocalFile may return before the file is loaded, as largeFileLoadsWhileTheTabAnswers
    // checks, so the wait turns the event loop for up to 30 s until the controls are enabled
    // again.
    tab.loadLocalFile(path);
    return QTest::qWaitFor([&tab] { return isIdle(tab); }, 30000);
}

} // namespace

class tst_FlashBasicWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void loadsAFlashFile();
    void archivesUnpackBesideThemselves_data();
    void archivesUnpackBesideThemselves();
    void refusedPaths_data();
    void refusedPaths();
    void failedLoadLeavesTheLoadedFileInPlace_data();
    void failedLoadLeavesTheLoadedFileInPlace();
    void hiddenConfigurations();
    void secondLoadDuringALoadIsTurnedAway();
    void largeFileLoadsWhileTheTabAnswers();
    void otherFlashFileOfAnArchiveComesFromItsFolder();
    void loadedArchiveKeepsItsFolderInUse();
    void dropsAndReloadAtStart();
    void changeOnDiskAsksToReload();
    void compactVariantNeverAsks();
    void hiddenTabDoesNotAsk();
    void groupsDialog();

private:
    QStringList lines(const RecordedLog& log, const QString& level) const;
    QString fixture(const QString& name, const QByteArray& bytes) const;

    // Shared by every test; each fixture uses its own subfolder (plain/, hidden/, first/, ...),
    // and archives unpack into folders named after them, so tests do not read each other's files.
    QTemporaryDir m_dir;
};

void tst_FlashBasicWidget::initTestCase()
{
    QVERIFY(m_dir.isValid());
    BuiltInKinds::registerAll();
    ToolConst::defaultOptionName = m_dir.filePath(QStringLiteral("settings.opt"));
    // TRACE lets every INFO, WARNING and ERROR line reach the RecordedLog that the tests read.
    MessageHandler::instance()->setLogLevel(TRACE);
}

void tst_FlashBasicWidget::init()
{
    // Resets the global state one test leaves behind: the settings file, the remembered archive
    // and flash file names (the "remembered name first" row sets one), reload at start off and
    // unpacking again on every load.
    QFile::remove(ToolConst::defaultOptionName);
    ToolConst::latestArchiveFileInLocal = QString();
    ToolConst::latestXmlFileInLocal = QString();
    ToolConst::RELOAD_LOCAL_TAB_SETTINGS = false;
    FMConst::ALWAYS_UNZIP_FLAG = true;
}

// RecordedLog lines read "LEVEL|text"; for "ERROR|Failed to load x" and level "ERROR", the prefix
// of 6 characters is dropped and "Failed to load x" is kept, and lines of other levels are
// skipped.
QStringList tst_FlashBasicWidget::lines(const RecordedLog& log, const QString& level) const
{
    QStringList texts;
    for (const QString& line : log.lines()) {
        if (line.startsWith(level + QLatin1Char('|')))
            texts << line.mid(level.size() + 1);
    }
    return texts;
}

QString tst_FlashBasicWidget::fixture(const QString& name, const QByteArray& bytes) const
{
    const QString path = m_dir.filePath(name);
    return write(path, bytes) ? path : QString();
}

void tst_FlashBasicWidget::loadsAFlashFile()
{
    const QString path = fixture(QStringLiteral("plain/flash.json"), flashJson("b"));
    FlashBasicWidget tab;
    LoggerBridge bridge;
    bridge.bind(tab);
    // Both spies are connected before the load so its first reports are kept.
    QSignalSpy changed(&tab, &FlashBasicWidget::flashFileChanged);
    QSignalSpy status(&tab, &FlashBasicWidget::statusText);
    const RecordedLog log;
    auto* combo = tab.findChild<QComboBox*>(QStringLiteral("comboBoxCfgs"));
    bool disabledWhileLoading = false;
    // A zero timer fires only when loadAndWait turns the event loop, after loadLocalFile has
    // begun, so it samples the controls in the middle of the load.
    QTimer::singleShot(0, &tab, [&] {
        disabledWhileLoading = !tab.findChild<QPushButton*>(QStringLiteral("browseArchive"))->isEnabled()
            && !combo->isEnabled() && !tab.findChild<QComboBox*>(QStringLiteral("comboXmlFlashFile"))->isEnabled();
    });
    QVERIFY(loadAndWait(tab, path));

    QVERIFY(disabledWhileLoading);
    // The first status names only the file; the last names the full path and the configuration
    // chosen by default, here "Beta".
    QCOMPARE(status.first().first().toString(), QStringLiteral("Loading flash.json, please wait ..."));
    const QString loaded = QStringLiteral("Flash file ") + path + QStringLiteral(" [Beta] loaded");
    QCOMPARE(status.last().first().toString(), loaded);
    QVERIFY(lines(log, QStringLiteral("INFO")).contains(loaded));
    // flashFileChanged reports false when the load starts and true once a configuration is
    // current.
    QCOMPARE(changed.first().first().toBool(), false);
    QCOMPARE(changed.last().first().toBool(), true);
    QCOMPARE(tab.getCurrentFlashFile()->getName(), QStringLiteral("Beta"));
    // The id is the path followed by the configuration name in brackets.
    QCOMPARE(tab.getCurrentFlashFileId(), path + QStringLiteral(" [Beta]"));
    QCOMPARE(combo->count(), 2); // the hidden one is left out
    QVERIFY(combo->isEnabled());
    // The full archive path is remembered, while the settings file keeps only the flash file's
    // name under LatestXmlFileInLocal.
    QCOMPARE(ToolConst::latestArchiveFileInLocal.get(), path);
    QCOMPARE(QSettings(ToolConst::defaultOptionName, QSettings::IniFormat)
                 .value(QStringLiteral("LatestXmlFileInLocal"))
                 .toString(),
             QStringLiteral("flash.json"));

    // A user's choice of the other configuration.
    combo->setCurrentIndex(combo->findText(QStringLiteral("Alpha")));
    QCOMPARE(tab.getCurrentFlashFile()->getName(), QStringLiteral("Alpha"));
}

void tst_FlashBasicWidget::archivesUnpackBesideThemselves_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("folder");

    // The unpack folder is the archive name without its extension, both parts of ".tar.gz"
    // included; a JSON file is chosen before an XML one, a remembered name before either, and
    // otherwise the first by name, so "a.xml" beats "b.json".
    QTest::newRow("zip") << "one.zip" << QStringList{"flash.json"} << ""
                         << "flash.json"
                         << "one";
    QTest::newRow("tar.gz") << "x.tar.gz" << QStringList{"flash.json"} << ""
                            << "flash.json"
                            << "x";
    QTest::newRow("json before xml") << "two.zip" << QStringList{"flash.xml", "flash.json"} << ""
                                     << "flash.json"
                                     << "two";
    QTest::newRow("remembered name first") << "three.zip" << QStringList{"flash.json", "other.xml"} << "other.xml"
                                           << "other.xml"
                                           << "three";
    QTest::newRow("first by name") << "four.zip" << QStringList{"b.json", "a.xml"} << ""
                                   << "a.xml"
                                   << "four";
}

void tst_FlashBasicWidget::archivesUnpackBesideThemselves()
{
    QFETCH(QString, archive);
    QFETCH(QStringList, files);
    QFETCH(QString, remembered);
    QFETCH(QString, chosen);
    QFETCH(QString, folder);

    // Sources live in "src-" plus the folder name, apart from the folder the archive unpacks into.
    const QString source = m_dir.filePath(QStringLiteral("src-") + folder);
    for (const QString& name : files)
        QVERIFY(write(source + QLatin1Char('/') + name,
                      name.endsWith(QLatin1String(".xml")) ? xmlFlashFile() : flashJson()));
    const QString path = m_dir.filePath(archive);
    QVERIFY(pack(path, source, files));
    // Set before the load, since the choice of flash file in the archive reads it.
    ToolConst::latestXmlFileInLocal = remembered;

    FlashBasicWidget tab;
    QVERIFY(loadAndWait(tab, path));
    QVERIFY(tab.getCurrentFlashFile());
    QCOMPARE(tab.findChild<QComboBox*>(QStringLiteral("comboXmlFlashFile"))->currentText(), chosen);
    // The chosen file sits in a folder named after the archive, beside the archive in m_dir.
    QVERIFY(QFileInfo::exists(m_dir.filePath(folder + QLatin1Char('/') + chosen)));
    QCOMPARE(tab.findChild<QLineEdit*>(QStringLiteral("txtArchive"))->text(), path);
    QCOMPARE(ToolConst::latestArchiveFileInLocal.get(), path);
    QCOMPARE(ToolConst::latestXmlFileInLocal.get(), chosen);
}

void tst_FlashBasicWidget::refusedPaths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error"); // "%1": the path

    QTest::newRow("not a flash file") << "notes.txt"
                                      << "'%1' is not a valid flash file or flash archive";
    QTest::newRow("archive without flash file") << "empty.zip"
                                                << "There is no flash file in the archive";
    QTest::newRow("broken flash file") << "broken.json"
                                       << "Failed to load %1";
    // Deep enough to overflow the stack of the XML parser, were it built.
    QTest::newRow("XML nested 50,000 levels") << "deep.xml"
                                              << "Failed to load %1";
}

void tst_FlashBasicWidget::refusedPaths()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    QString path = m_dir.filePath(name);
    // Each row builds its own bad input; an archive without a flash file holds only a readme, and
    // any other name gets plain text.
    if (name == QLatin1String("empty.zip")) {
        QVERIFY(write(m_dir.filePath(QStringLiteral("src-empty/readme.txt")), "nothing"));
        QVERIFY(pack(path, m_dir.filePath(QStringLiteral("src-empty")), {QStringLiteral("readme.txt")}));
    } else if (name == QLatin1String("broken.json")) {
        QVERIFY(write(path, R"({"flash": {"version": "3.0", "configurations": 5}})"));
    } else if (name == QLatin1String("deep.xml")) {
        QVERIFY(write(path,
                      "<flashfile><id>ota</id>" + QByteArray("<x>").repeated(50000) + QByteArray("</x>").repeated(50000)
                          + "</flashfile>"));
    } else {
        QVERIFY(write(path, "text"));
    }
    FlashBasicWidget tab;
    LoggerBridge bridge;
    bridge.bind(tab);
    const RecordedLog log;
    QVERIFY(loadAndWait(tab, path));
    // The expected message carries the path; on failure the whole log is printed.
    QVERIFY2(lines(log, QStringLiteral("ERROR")).contains(error.arg(path)), qPrintable(log.lines().join('\n')));
    QVERIFY(!tab.getCurrentFlashFile());
    QVERIFY(tab.getCurrentFlashFileId().isEmpty());
    QVERIFY(tab.findChild<QPushButton*>(QStringLiteral("browseArchive"))->isEnabled());
    // For the deep XML, an ERROR line also names the nesting limit of 512 levels.
    if (name == QLatin1String("deep.xml"))
        QVERIFY(!lines(log, QStringLiteral("ERROR"))
                     .filter(QStringLiteral(": document nested deeper than 512 levels"))
                     .isEmpty());
}

void tst_FlashBasicWidget::failedLoadLeavesTheLoadedFileInPlace_data()
{
    QTest::addColumn<QString>("failing"); // the file of the second load; "entry": the archive's broken one
    QTest::newRow("broken flash file") << "broken.json";
    QTest::newRow("not a flash file") << "notes.txt";
    QTest::newRow("archive without flash file") << "empty.zip";
    QTest::newRow("another flash file of the archive, broken") << "entry";
}

// A load that fails (while a flash of the loaded file may run) leaves that file shown and current,
// with the configuration the user chose in it.
void tst_FlashBasicWidget::failedLoadLeavesTheLoadedFileInPlace()
{
    QFETCH(QString, failing);
    // A JSON whose configurations is a number, not an object, fails to load.
    const QByteArray broken = R"({"flash": {"version": "3.0", "configurations": 5}})";
    const QString source = m_dir.filePath(QStringLiteral("src-kept"));
    QVERIFY(write(source + QStringLiteral("/flash.json"), flashJson("b")));
    // "zbroken.json" sorts after "flash.json", so the archive loads flash.json first and the
    // broken file is the next entry of the list.
    QVERIFY(write(source + QStringLiteral("/zbroken.json"), broken));
    const QString archive = m_dir.filePath(QStringLiteral("kept.zip"));
    QVERIFY(pack(archive, source, {QStringLiteral("flash.json"), QStringLiteral("zbroken.json")}));
    FlashBasicWidget tab;
    LoggerBridge bridge;
    bridge.bind(tab);
    QVERIFY(loadAndWait(tab, archive));
    auto* files = tab.findChild<QComboBox*>(QStringLiteral("comboXmlFlashFile"));
    auto* configurations = tab.findChild<QComboBox*>(QStringLiteral("comboBoxCfgs"));
    // The user's pick, Alpha, differs from the file's default, Beta, so the test shows the choice
    // survives the failed load rather than a reset to the default.
    configurations->setCurrentIndex(configurations->findText(QStringLiteral("Alpha")));
    const FlashConfigurationPtr chosen = tab.getCurrentFlashFile();
    QCOMPARE(chosen->getName(), QStringLiteral("Alpha"));
    // A snapshot of what the user sees: the archive path, the id, each item's text and data in
    // both combos, their current texts and whether they are enabled.
    const auto shown = [&] {
        QStringList parts{tab.findChild<QLineEdit*>(QStringLiteral("txtArchive"))->text(), tab.getCurrentFlashFileId()};
        for (QComboBox* combo : {files, configurations}) {
            for (int index = 0; index < combo->count(); ++index)
                parts << combo->itemText(index) + QLatin1Char('=') + combo->itemData(index).toString();
            parts << QStringLiteral("current: ") + combo->currentText()
                  << QStringLiteral("enabled: %1").arg(combo->isEnabled());
        }
        return parts;
    };
    const QStringList before = shown();

    const RecordedLog log;
    QSignalSpy changed(&tab, &FlashBasicWidget::flashFileChanged);
    if (failing == QLatin1String("entry")) {
        // Picking the entry starts its load at once, and the current configuration is cleared
        // until it ends.
        QTest::keyClick(files, Qt::Key_Down); // the user picks the archive's other flash file
        QCOMPARE(files->currentText(), QStringLiteral("zbroken.json"));
        QVERIFY(!tab.getCurrentFlashFile()); // nothing to flash while it loads
        QTRY_VERIFY(isIdle(tab));
    } else {
        QString path = m_dir.filePath(failing);
        if (failing == QLatin1String("empty.zip")) {
            QVERIFY(write(m_dir.filePath(QStringLiteral("src-nothing/readme.txt")), "nothing"));
            QVERIFY(pack(path, m_dir.filePath(QStringLiteral("src-nothing")), {QStringLiteral("readme.txt")}));
        } else {
            QVERIFY(write(path, failing == QLatin1String("broken.json") ? broken : QByteArray("text")));
        }
        QVERIFY(loadAndWait(tab, path));
    }

    QVERIFY2(!lines(log, QStringLiteral("ERROR")).isEmpty(), qPrintable(log.lines().join('\n')));
    // After the failure the snapshot is equal and the current configuration is the same object,
    // while flashFileChanged still went from false to true.
    QCOMPARE(shown(), before);
    QCOMPARE(tab.getCurrentFlashFile(), chosen);
    QCOMPARE(changed.first().first().toBool(), false);
    QCOMPARE(changed.last().first().toBool(), true);
    QVERIFY(tab.findChild<QPushButton*>(QStringLiteral("browseArchive"))->isEnabled());
}

void tst_FlashBasicWidget::hiddenConfigurations()
{
    // The default is hidden: still listed; the other hidden one is not.
    const QString path = fixture(QStringLiteral("hidden/flash.json"), flashJson("a", true));
    FlashBasicWidget tab;
    QVERIFY(loadAndWait(tab, path));
    auto* combo = tab.findChild<QComboBox*>(QStringLiteral("comboBoxCfgs"));
    QStringList names;
    for (int i = 0; i < combo->count(); ++i)
        names << combo->itemText(i);
    QCOMPARE(names, QStringList({"Alpha", "Beta"}));

    // One configuration only: the combo is disabled.
    const QString xml = fixture(QStringLiteral("single/flash.xml"), xmlFlashFile());
    QVERIFY(loadAndWait(tab, xml));
    QCOMPARE(combo->count(), 1);
    QVERIFY(!combo->isEnabled());
}

void tst_FlashBasicWidget::secondLoadDuringALoadIsTurnedAway()
{
    const QString first = fixture(QStringLiteral("first/flash.json"), flashJson());
    const QString second = fixture(QStringLiteral("second/flash.json"), flashJson("b"));
    FlashBasicWidget tab;
    LoggerBridge bridge;
    bridge.bind(tab);
    const RecordedLog log;
    const QString refused = QStringLiteral("Another file is already loading. Ignore this new load");
    // While the tab unpacks or classifies (the events it lets through), and while the file loads.
    QTimer::singleShot(0, &tab, [&] { tab.loadLocalFile(second); });
    tab.loadLocalFile(first);
    QCOMPARE(lines(log, QStringLiteral("WARNING")).count(refused), 1);
    // loadLocalFile has returned but the first load still runs, so this direct call is refused as
    // well; the first file, default Alpha, is the one loaded.
    tab.loadLocalFile(second);
    QCOMPARE(lines(log, QStringLiteral("WARNING")).count(refused), 2);
    QTRY_VERIFY(isIdle(tab));
    QCOMPARE(tab.getCurrentFlashFile()->getName(), QStringLiteral("Alpha"));
}

void tst_FlashBasicWidget::largeFileLoadsWhileTheTabAnswers()
{
    // 20000 commands make a file large enough to measure; image.bin is written so the ${image}
    // parameter names an existing file.
    const QString path = fixture(QStringLiteral("large/flash.json"), largeFlashJson(20000));
    QVERIFY(write(m_dir.filePath(QStringLiteral("large/image.bin")), "image"));
    FlashBasicWidget tab;
    tab.show();
    QSignalSpy changed(&tab, &FlashBasicWidget::flashFileChanged);
    auto* busy = tab.findChild<QWidget*>(QStringLiteral("widgetProgressBar"));
    auto* label = tab.findChild<QLabel*>(QStringLiteral("progressBarLabel"));
    // A timer of the GUI thread counts the turns of its event loop that come while the file loads.
    int turnsWhileLoading = 0;
    QTimer ticks;
    // Only ticks that come while the tab is busy are counted; a count above zero shows the GUI
    // thread's event loop kept turning during the load.
    connect(&ticks, &QTimer::timeout, &tab, [&] { turnsWhileLoading += isIdle(tab) ? 0 : 1; });

    tab.loadLocalFile(path);
    // The call is back before the file is loaded: the tab shows it is busy and offers nothing to flash.
    QVERIFY(!isIdle(tab));
    QVERIFY(busy->isVisible());
    QCOMPARE(label->text(), QStringLiteral("Loading"));
    QVERIFY(!tab.getCurrentFlashFile());
    // Every report so far is false: nothing has become current yet.
    QVERIFY(!changed.isEmpty());
    for (const QList<QVariant>& report : changed)
        QCOMPARE(report.first().toBool(), false);
    ticks.start(5);
    QVERIFY(QTest::qWaitFor([&tab] { return isIdle(tab); }, 60000));
    ticks.stop();
    QVERIFY2(turnsWhileLoading > 0, "the GUI thread did not answer while the file loaded");
    QVERIFY(!busy->isVisible());
    QCOMPARE(tab.getCurrentFlashFile()->getName(), QStringLiteral("Big"));
    QCOMPARE(changed.last().first().toBool(), true);
}

void tst_FlashBasicWidget::otherFlashFileOfAnArchiveComesFromItsFolder()
{
    // The user's own folder of the archive's name holds a flash file of the same name as one in
    // the archive: the tab lists and loads the archive's, from the folder it was unpacked into.
    const QString source = m_dir.filePath(QStringLiteral("src-pair"));
    QVERIFY(write(source + QStringLiteral("/flash.json"), flashJson()));
    QVERIFY(write(source + QStringLiteral("/other.xml"), xmlFlashFile()));
    const QString archive = m_dir.filePath(QStringLiteral("pair.zip"));
    QVERIFY(pack(archive, source, {QStringLiteral("flash.json"), QStringLiteral("other.xml")}));
    // A folder named "pair" already holds the user's file, so the archive unpacks into
    // "pair-unpacked" and that folder's other.xml is the one loaded.
    QVERIFY(write(m_dir.filePath(QStringLiteral("pair/other.xml")), "the user's own notes"));
    FlashBasicWidget tab;
    LoggerBridge bridge;
    bridge.bind(tab);
    QSignalSpy status(&tab, &FlashBasicWidget::statusText);
    QVERIFY(loadAndWait(tab, archive));
    QCOMPARE(tab.getCurrentFlashFile()->getName(), QStringLiteral("Alpha"));

    // The user picks the next entry of the flash files' list.
    auto* files = tab.findChild<QComboBox*>(QStringLiteral("comboXmlFlashFile"));
    QCOMPARE(files->currentText(), QStringLiteral("flash.json"));
    QTest::keyClick(files, Qt::Key_Down);
    QCOMPARE(files->currentText(), QStringLiteral("other.xml"));
    // Picking the entry starts a load at once; the tab is busy and nothing is current until it
    // ends.
    QVERIFY(!isIdle(tab));
    QVERIFY(!tab.getCurrentFlashFile()); // nothing to flash while the other file loads
    QTRY_VERIFY(isIdle(tab));
    const QString loaded = m_dir.filePath(QStringLiteral("pair-unpacked/other.xml"));
    QCOMPARE(status.last().first().toString(),
             QStringLiteral("Flash file ") + loaded + QStringLiteral(" [Default] loaded"));
    QCOMPARE(tab.getCurrentFlashFile()->getName(), QStringLiteral("Default"));
    QCOMPARE(ToolConst::latestXmlFileInLocal.get(), QStringLiteral("other.xml"));
    // The window always unpacks again: the user's folder is still left as it was.
    QVERIFY(loadAndWait(tab, archive));
    QFile users(m_dir.filePath(QStringLiteral("pair/other.xml")));
    QVERIFY(users.open(QIODevice::ReadOnly));
    QCOMPARE(users.readAll(), QByteArray("the user's own notes"));
    QCOMPARE(
        QDir(m_dir.filePath(QStringLiteral("pair"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("other.xml")});
}

// While a file of an unpacked archive is loaded (and may be flashed), no other run may write
// into its folder or remove it.
void tst_FlashBasicWidget::loadedArchiveKeepsItsFolderInUse()
{
    const QString source = m_dir.filePath(QStringLiteral("src-used"));
    QVERIFY(write(source + QStringLiteral("/flash.json"), flashJson()));
    QVERIFY(write(source + QStringLiteral("/other.xml"), xmlFlashFile()));
    const QString archive = m_dir.filePath(QStringLiteral("used.zip"));
    QVERIFY(pack(archive, source, {QStringLiteral("flash.json"), QStringLiteral("other.xml")}));
    const QString folder = m_dir.filePath(QStringLiteral("used"));
    // True only when an exclusive Use lock on the unpacked folder is reported as held elsewhere,
    // that is, by the tab.
    const auto inUse = [&folder] {
        std::unique_ptr<FolderLock> writer;
        QString error;
        return FolderLock::take(folder, FolderLock::Purpose::Use, FolderLock::Mode::Exclusive, writer, error)
            == FolderLock::HeldElsewhere;
    };
    FlashBasicWidget tab;
    LoggerBridge bridge;
    bridge.bind(tab);
    QVERIFY(loadAndWait(tab, archive));
    QCOMPARE(tab.getCurrentFlashFile()->getName(), QStringLiteral("Alpha"));
    QVERIFY(inUse());

    // The archive's other flash file comes from the same folder, which stays in use.
    auto* files = tab.findChild<QComboBox*>(QStringLiteral("comboXmlFlashFile"));
    QTest::keyClick(files, Qt::Key_Down);
    QTRY_VERIFY(isIdle(tab));
    QCOMPARE(tab.getCurrentFlashFile()->getName(), QStringLiteral("Default"));
    QVERIFY(inUse());
    // A load that fails leaves the loaded file, and its folder in use.
    const QString broken = m_dir.filePath(QStringLiteral("used-broken.json"));
    QVERIFY(write(broken, R"({"flash": {"version": "3.0", "configurations": 5}})"));
    QVERIFY(loadAndWait(tab, broken));
    QCOMPARE(tab.getCurrentFlashFile()->getName(), QStringLiteral("Default"));
    QVERIFY(inUse());
    // Another file takes its place while a flash of it runs on (its runner keeps the file); once
    // that ends, nothing holds the folder.
    QSharedPointer<FlashFileContext> flashing = tab.getCurrentFlashFile()->getFlashFileContext();
    const QString plain = m_dir.filePath(QStringLiteral("used-plain.json"));
    QVERIFY(write(plain, flashJson("b")));
    QVERIFY(loadAndWait(tab, plain));
    QCOMPARE(tab.getCurrentFlashFile()->getName(), QStringLiteral("Beta"));
    QVERIFY(inUse());
    flashing.clear();
    QVERIFY(!inUse());
}

void tst_FlashBasicWidget::dropsAndReloadAtStart()
{
    const QString path = fixture(QStringLiteral("dropped/flash.json"), flashJson());
    const QString text = fixture(QStringLiteral("dropped/notes.txt"), "text");
    FlashBasicWidget tab;
    QMimeData refused;
    // A drop of only a text file and a folder is refused; the next one, with one flash file among
    // its files, is accepted.
    refused.setUrls({QUrl::fromLocalFile(text), QUrl::fromLocalFile(m_dir.path())});
    QDropEvent refusedDrop(QPointF(1, 1), Qt::CopyAction, &refused, Qt::LeftButton, Qt::NoModifier);
    QVERIFY(!tab.allowFileDrop(&refusedDrop));
    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile(text), QUrl::fromLocalFile(path)});
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &mixed, Qt::LeftButton, Qt::NoModifier);
    QVERIFY(tab.allowFileDrop(&drop));
    tab.fileDropped(&drop);
    // Once the dropped file is loading, further drops are refused.
    QVERIFY(!tab.allowFileDrop(&drop)); // not while it loads
    QTRY_VERIFY(tab.getCurrentFlashFile());

    FlashBasicWidget fresh;
    // Reload at start is off after init(), so this call loads nothing; with it on, the path the
    // previous load remembered is put in the archive field and loaded.
    fresh.reloadLatestFlashFile(); // the setting is off
    QVERIFY(!fresh.getCurrentFlashFile());
    ToolConst::RELOAD_LOCAL_TAB_SETTINGS = true;
    fresh.reloadLatestFlashFile();
    QCOMPARE(fresh.findChild<QLineEdit*>(QStringLiteral("txtArchive"))->text(), path);
    QTRY_VERIFY(fresh.getCurrentFlashFile());
}

void tst_FlashBasicWidget::changeOnDiskAsksToReload()
{
    const QString path = fixture(QStringLiteral("watched/flash.json"), flashJson());
    FlashBasicWidget tab;
    LoggerBridge bridge;
    bridge.bind(tab);
    // Shown, since a hidden tab does not ask (hiddenTabDoesNotAsk).
    tab.show();
    QVERIFY(loadAndWait(tab, path));
    QSignalSpy changed(&tab, &FlashBasicWidget::flashFileChanged);
    const RecordedLog log;

    ModalDialogDriver driver;
    // The step records the message box's text, then answers Yes, which reloads the rewritten file
    // with its default Beta.
    driver.answer(driver.readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Yes)));
    QVERIFY(write(path, flashJson("b")));
    QTRY_VERIFY(!driver.texts().isEmpty());
    QCOMPARE(
        driver.texts().first(),
        QStringLiteral("Flash file in local tab has changed on disk since it was loaded.\nDo you want to reload it?"));
    QVERIFY(lines(log, QStringLiteral("WARNING"))
                .contains(QStringLiteral("Flash file %1 has changed on disk since it was loaded").arg(path)));
    // The reload runs asynchronously; the check yields an empty name while nothing is current
    // rather than dereferencing null.
    QTRY_COMPARE(tab.getCurrentFlashFile() ? tab.getCurrentFlashFile()->getName() : QString(), QStringLiteral("Beta"));

    // Deleted, answered No: the file is reported gone.
    ModalDialogDriver second;
    // Two answers in order: No to the first modal, then Ok to the box that reports the file gone;
    // only the second records its text, so one text is expected.
    second.answer(ModalDialogDriver::pressButton(QDialogButtonBox::No));
    second.answer(second.readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    QVERIFY(QFile::remove(path));
    QTRY_COMPARE(second.texts().size(), 1);
    QCOMPARE(second.texts().first(), QStringLiteral("File %1 does not exist anymore").arg(path));
    QVERIFY(lines(log, QStringLiteral("ERROR")).contains(QStringLiteral("File %1 does not exist anymore").arg(path)));
    QVERIFY(second.allAnswered());
}

void tst_FlashBasicWidget::compactVariantNeverAsks()
{
    const QString path = fixture(QStringLiteral("compact/flash.json"), flashJson());
    // The compact variant hides the archive field and does not ask about a change on disk; it
    // keeps Alpha although the file now defaults to Beta.
    FlashBasicWidget tab(true);
    tab.show();
    QVERIFY(loadAndWait(tab, path));
    QCOMPARE(ToolConst::latestArchiveFileInLocal.get(), path);
    QVERIFY(tab.findChild<QLineEdit*>(QStringLiteral("txtArchive"))->isHidden());
    QVERIFY(write(path, flashJson("b")));
    // 300 ms of event processing gives a change notice the time to arrive before the check that no
    // modal is open.
    QTest::qWait(300);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(tab.getCurrentFlashFile()->getName(), QStringLiteral("Alpha"));
}

void tst_FlashBasicWidget::hiddenTabDoesNotAsk()
{
    const QString path = fixture(QStringLiteral("hidden-tab/flash.json"), flashJson());
    // Never shown, so a change on disk raises no question and the loaded configuration stays
    // Alpha.
    FlashBasicWidget tab;
    QVERIFY(loadAndWait(tab, path));
    QVERIFY(write(path, flashJson("b")));
    QTest::qWait(300);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(tab.getCurrentFlashFile()->getName(), QStringLiteral("Alpha"));
}

void tst_FlashBasicWidget::groupsDialog()
{
    const QString path = fixture(QStringLiteral("groups/flash.json"), flashJson());
    FlashBasicWidget tab;
    QVERIFY(loadAndWait(tab, path));
    const QSharedPointer<FlashConfiguration> configuration = tab.getCurrentFlashFile();
    QVERIFY(configuration->isGroupEnabled(QStringLiteral("g")));
    auto* button = tab.findChild<QToolButton*>(QStringLiteral("toolButton_FlashGroups"));
    QVERIFY(button->isEnabled());
    // Fails the step when the dialog has no checkbox named after group "g"; otherwise clears it.
    const auto uncheck = [](QWidget* modal) {
        auto* box = modal->findChild<QCheckBox*>(QStringLiteral("g"));
        if (!box)
            return false;
        box->setChecked(false);
        return true;
    };
    const auto isChecked = [](bool expected) {
        return [expected](QWidget* modal) {
            auto* box = modal->findChild<QCheckBox*>(QStringLiteral("g"));
            return box && box->isChecked() == expected;
        };
    };
    // Joins two steps into one answer to the same modal; the second runs only if the first
    // succeeded.
    const auto then = [](ModalDialogDriver::Step first, ModalDialogDriver::Step second) {
        return [first, second](QWidget* modal) { return first(modal) && second(modal); };
    };
    QSignalSpy changed(&tab, &FlashBasicWidget::flashFileChanged);

    // Unchecked, then Restore Defaults refills the form (checked again), then Cancel: nothing applied.
    ModalDialogDriver cancelled;
    // Restore Defaults refills the form without closing the dialog, so the next answer goes to the
    // same dialog and finds "g" checked again before pressing Cancel.
    cancelled.answer(then(uncheck, ModalDialogDriver::pressButton(QDialogButtonBox::RestoreDefaults)));
    cancelled.answer(then(isChecked(true), ModalDialogDriver::pressButton(QDialogButtonBox::Cancel)));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY2(cancelled.allAnswered(), qPrintable(cancelled.failures().join('\n')));
    QVERIFY(configuration->isGroupEnabled(QStringLiteral("g")));
    // Cancel applies nothing and reports no change.
    QCOMPARE(changed.count(), 0);

    // Unchecked and Ok: applied, and the tab says so.
    ModalDialogDriver accepted;
    // Ok applies the unchecked group to the current configuration, and the tab reports it once
    // with true.
    accepted.answer(then(uncheck, ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(accepted.allAnswered());
    QVERIFY(!configuration->isGroupEnabled(QStringLiteral("g")));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toBool(), true);
}

QTEST_MAIN(tst_FlashBasicWidget)
#include "tst_FlashBasicWidget.moc"
