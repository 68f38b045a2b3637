/*
 * Tests how ToolConst::Init loads, checks and writes the options file, and how the ToolConst
 * setters persist single values. Every test gets a fresh temporary home through HOME and sees only
 * fake adb, fastboot and dfu-util scripts on PATH. Tests read the file back through separate
 * QSettings objects or as raw bytes to compare it with the values in use. A SettingsScope is built
 * before each test and dropped after it, and the log level is reset to INFO, so tests do not
 * depend on one another's order.
 */
#include "SettingsScope.h"
#include "core/FMConst.h"
#include "core/MessageHandler.h"
#include "core/SettingsFolderLock.h"
#include "loader/ToolConst.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>
#include <optional>

using Setter = std::function<void()>;
// Lets a std::function travel through a QTest data column and be read back with QFETCH; without
// this the Setter column would not compile.
Q_DECLARE_METATYPE(Setter)

namespace {

// Returns an empty array both for a missing file and for one that cannot be opened, so callers
// check isEmpty before trusting a comparison.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every registered setting's value in use, in the form the settings file keeps it.
QVariantList valuesInUse()
{
    QVariantList values;
    // Walks the lists in the order everyList gives them, so two snapshots compare equal only if
    // every setting matches at the same place.
    for (const SettingList* list : SettingList::everyList()) {
        for (const SettingBase* setting : list->settings())
            values << setting->stored();
    }
    return values;
}

} // namespace

// Each slot runs between init() and cleanup(), so each test starts from an empty home and a fresh
// settings scope.
class tst_ToolConst : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void firstLoadWritesEveryDefault();
    void freshHomeFileIsByteForByte();
    void secondLoadChangesNothing();
    void loadWaitsForTheWriterBefore();
    void storedValuesAreLoaded();
    void outOfRangeValues();
    void settersWriteAtOnce_data();
    void settersWriteAtOnce();
    void downloadDirIsMadeAbsolute();
    void fileThatMayNotBeUsedReadsAsAnEmptyOneAndIsLeft();
    void helpUrlBesideTheExecutable();

private:
    QString optionFile() const { return m_home->filePath(QStringLiteral(".flasher/.quillonlite.opt")); }
    void writeOptions(const QMap<QString, QVariant>& values);
    QVariant stored(const QString& key) const;

    QTemporaryDir m_fakes; // fake adb, fastboot, dfu-util: the only programs on PATH
    std::unique_ptr<QTemporaryDir> m_home;
    QByteArray m_systemHome;
    QByteArray m_systemPath;
    std::optional<SettingsScope> m_settings; // made in init(), put back in cleanup()
};

// Makes three shell scripts that just exit 0 and marks them executable by the owner; PATH then
// names only this folder, which is why firstLoadWritesEveryDefault can expect exactly these paths
// in the tools file.
void tst_ToolConst::initTestCase()
{
    QVERIFY(m_fakes.isValid());
    for (const char* name : {"adb", "fastboot", "dfu-util"}) {
        QFile tool(m_fakes.filePath(QLatin1String(name)));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\nexit 0\n");
        tool.close();
        QVERIFY(tool.setPermissions(tool.permissions() | QFileDevice::ExeOwner));
    }
    // The real HOME and PATH are saved here so cleanupTestCase can put them back after every test
    // has run.
    m_systemHome = qgetenv("HOME");
    m_systemPath = qgetenv("PATH");
    qputenv("PATH", m_fakes.path().toLocal8Bit());
}

// Replacing m_home destroys the previous QTemporaryDir, which removes the previous test's home
// with it.
void tst_ToolConst::init()
{
    // A fresh, empty home for every test: nothing of the user's settings is read or touched.
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    qputenv("HOME", m_home->path().toLocal8Bit());
    m_settings.emplace(SettingsScope::FromDefaults);
    // outOfRangeValues and the noise test compare the level after Init, so each test must start
    // from INFO.
    MessageHandler::instance()->setLogLevel(LOGLEVEL::INFO);
}

void tst_ToolConst::cleanup()
{
    // Only the settings scope is dropped here; the temporary home lives on until the next init()
    // replaces it or the test object is destroyed.
    m_settings.reset();
}

void tst_ToolConst::cleanupTestCase()
{
    qputenv("HOME", m_systemHome);
    qputenv("PATH", m_systemPath);
}

void tst_ToolConst::writeOptions(const QMap<QString, QVariant>& values)
{
    // QSettings keeps the variant types it is given and writes the file when it goes out of scope
    // at the end of this method.
    QSettings settings(optionFile(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
}

QVariant tst_ToolConst::stored(const QString& key) const
{
    // A new QSettings for each read makes it see the file as it is on disk now, not a copy cached
    // earlier in the test.
    return QSettings(optionFile(), QSettings::IniFormat).value(key);
}

void tst_ToolConst::firstLoadWritesEveryDefault()
{
    // A fresh home must not yet have an options file, or this would not test the first load.
    QVERIFY(!QFile::exists(optionFile()));
    ToolConst::Init();

    const QString flasher = m_home->filePath(QStringLiteral(".flasher"));
    const QMap<QString, QString> expected{
        {"LOGLEVEL", "3"},
        {"defaultDirForCustomPanel", flasher + "/.download"},
        {"StrOptCacheDir", flasher + "/.configs"},
        {"StrOptDownloadDir", flasher + "/.download"},
        {"OVERRIDE_GP_FLAG", "false"},
        {"GP_FLAG", "0x80000045"},
        {"AutoReloadLocalTabSettings", "false"},
        {"DisplaySystrayNotification", "true"},
        {"DisplayDocumentationPopup", "true"},
        {"LatestBackupFile", ""},
        {"LatestFactoryBackupDir", ""},
        {"LatestZIPFileInLocal", "none"},
        {"LatestXmlFileInLocal", "none"},
        {"ALWAYS_UNZIP_FLAG", "true"},
        {"REMOVE_UNZIPPED_DIR_FLAG", "false"},
        {"REMOVE_HISTORY_FLAG", "true"},
        {"REMOVE_HISTORY_ASK", "true"},
        {"REMOVE_HISTORY_AGE", "14"},
        {"SCAN_USB_DEVICES_ON_PLUG", "true"},
        {"FlashLogResultEnabled", "false"},
        {"FlashLogDirectory", flasher + "/.log"},
        {"FlashLogResultFileName", "${year}-${month}/${day}/${serial}_${24h}-${minute}-${second}.xml"},
        {"FlashLogResultContent", FMConst::defaultFlashLogResultContent},
        {"FlashLogResultAppendFile", "false"},
        {"FlashLogAllFile", "false"},
        {"FlashLogAllFileName", "${year}-${month}/${day}/${24h}-${minute}-${second}.log"},
        {"DownloadThreadQuantity", QString::number(QThread::idealThreadCount() & 0xff)},
        {"USB_MAP_FILE", ""},
        {"USB_MAP_ENABLED", "false"},
        {"FORCE_FASTBOOT_SPARSING", "false"},
        {"FASTBOOT_SPARSING_SIZE", "100"},
        {"FORCE_FASTBOOT_VENDOR_ID", "false"},
        {"FASTBOOT_VENDOR_ID", "0x8087"},
        {"COMMAND_DELAY", "0"},
        {"TOOL_BEHAVIOR", "1"},
        {"UserCommandsTemplateFolder", flasher + "/templates"},
    };
    // QMap keeps only one entry per key, so a key listed twice by mistake would show up here as a
    // count below 36.
    QCOMPARE(expected.size(), 36);

    QSettings settings(optionFile(), QSettings::IniFormat);
    QStringList keys = settings.allKeys();
    keys.sort();
    // QMap::keys comes back sorted, so sorting allKeys makes this comparison independent of the
    // order in the file; it fails on any extra or missing key.
    QCOMPARE(keys, QStringList(expected.keys()));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(settings.value(it.key()).toString() == it.value(), qPrintable(it.key()));

    // The values in use are the defaults, and the tools file got the programs found on PATH.
    QCOMPARE(ToolConst::onUsingDownloadDirName.get(), flasher + "/.download");
    // The log directory and download folder in use are built from the temporary home, the same way
    // as the values in the file.
    QCOMPARE(FMConst::logDirectory_.get(), flasher + "/.log");
    QCOMPARE(MessageHandler::instance()->getLogLevel(), LOGLEVEL::INFO);
    QCOMPARE(FMConst::AdbCmd(), m_fakes.filePath(QStringLiteral("adb")));
    QCOMPARE(QSettings(flasher + "/.externalTools.opt", QSettings::IniFormat)
                 .value(QStringLiteral("Tools/fastboot"))
                 .toString(),
             m_fakes.filePath(QStringLiteral("fastboot")));
}

void tst_ToolConst::freshHomeFileIsByteForByte()
{
    // The file a fresh home gets, as earlier versions wrote it: keys, order, defaults and quoting.
    QByteArray expected = contentOf(QFINDTESTDATA(QStringLiteral("data/settings/fresh-home.opt")));
    // An empty result means the data file was not found, which would otherwise make the byte
    // comparison meaningless.
    QVERIFY(!expected.isEmpty());
    expected.replace("@HOME@", QFile::encodeName(m_home->path()));
    // The count is masked to its low 8 bits the same way as the expected map above, so a machine
    // reporting 300 threads expects 44.
    expected.replace("@THREADS@", QByteArray::number(QThread::idealThreadCount() & 0xff));

    ToolConst::Init();
    QCOMPARE(contentOf(optionFile()), expected);
}

void tst_ToolConst::secondLoadChangesNothing()
{
    ToolConst::Init();
    const QByteArray first = contentOf(optionFile());
    QVERIFY(!first.isEmpty());

    // A second load over a complete file must not add, reorder or requote anything.
    ToolConst::Init();
    QCOMPARE(contentOf(optionFile()), first);
}

void tst_ToolConst::loadWaitsForTheWriterBefore()
{
    // Another process of the station writing this home's settings: the load takes its turn after
    // it, without writing meanwhile, and writes every default once it goes.
    auto other = std::make_unique<SettingsFolderLock>(optionFile());
    // The lock is taken on the options file path before the load starts, so Init meets it already
    // held.
    QVERIFY(other->isLocked());
    std::unique_ptr<QThread> load(QThread::create([] { ToolConst::Init(); }));
    load->start();
    // wait(300) returning false shows the load is still blocked; the file not existing yet shows
    // it wrote nothing while it waited.
    QVERIFY(!load->wait(300));
    QVERIFY(!QFile::exists(optionFile()));

    // Releasing the lock lets the waiting load go on; the 10 second wait must succeed, since
    // destroying a QThread that is still running is not allowed.
    other.reset();
    QVERIFY(load->wait(10000));
    QCOMPARE(stored(QStringLiteral("LOGLEVEL")).toString(), QStringLiteral("3"));
    QCOMPARE(stored(QStringLiteral("TOOL_BEHAVIOR")).toString(), QStringLiteral("1"));
}

void tst_ToolConst::storedValuesAreLoaded()
{
    // COMMAND_DELAY holds 5000000000, which is above 4294967295, so only a 64-bit read keeps it
    // whole; SCAN_ON_UNPLUG_DELAY is left out to check its default of 100 survives.
    writeOptions({{"LOGLEVEL", 4},
                  {"StrOptDownloadDir", QString("")},
                  {"USB_MAP_ENABLED", true},
                  {"USB_MAP_FILE", QString("")},
                  {"SCAN_ON_PLUG_DELAY", 750u},
                  {"Latin1ComparisonForFastbootEnabled", true},
                  {"COMMAND_DELAY", QString("5000000000")},
                  {"FASTBOOT_VENDOR_ID", QString("0x18d1")},
                  {"defaultDirForCustomPanel", QString("/data/panels")},
                  {"TOOL_BEHAVIOR", 7},
                  {"AutoReloadEditorTabSettings", false}});
    ToolConst::Init();

    // A stored 4 maps to DEBUG, and the file keeps the number as written.
    QCOMPARE(MessageHandler::instance()->getLogLevel(), LOGLEVEL::DEBUG);
    QCOMPARE(stored("LOGLEVEL").toInt(), 4);
    // An empty value is a value: the default is not taken.
    QCOMPARE(ToolConst::onUsingDownloadDirName.get(), QString(""));
    QCOMPARE(stored("StrOptDownloadDir").toString(), QString(""));
    // An enabled map without a file is off for the run; the file keeps saying true.
    QVERIFY(!FMConst::USB_MAP_ENABLED);
    QCOMPARE(stored("USB_MAP_ENABLED").toBool(), true);
    QCOMPARE(FMConst::SCAN_ON_PLUG_DELAY.get(), 750u);
    QCOMPARE(FMConst::SCAN_ON_UNPLUG_DELAY.get(), 100u);
    QVERIFY(FMConst::bLatin1ComparisonForFastbootEnabled);
    QCOMPARE(FMConst::COMMAND_DELAY.get(), uint64_t(5000000000ULL));
    QCOMPARE(FMConst::FASTBOOT_VENDOR_ID.get(), QStringLiteral("0x18d1"));
    QCOMPARE(ToolConst::defaultCustomPanelDirName.get(), QStringLiteral("/data/panels"));
    QCOMPARE(ToolConst::TOOL_BEHAVIOR.get(), 7);
    // Not loaded at start: the editor flag keeps its default.
    QVERIFY(ToolConst::RELOAD_EDITOR_TAB_SETTINGS);
    // Read only when present, never written back.
    QVERIFY(!QSettings(optionFile(), QSettings::IniFormat).contains("SCAN_ON_UNPLUG_DELAY"));
}

void tst_ToolConst::outOfRangeValues()
{
    // 300 does not fit in 8 bits, and "soon" is not a number.
    writeOptions({{"LOGLEVEL", 9}, {"DownloadThreadQuantity", 300}, {"REMOVE_HISTORY_AGE", "soon"}});
    // The spy is attached before Init so the warning about the level is caught; argument 0 of each
    // newLog emission is its level.
    QSignalSpy logs(MessageHandler::instance(), &MessageHandler::newLog);

    ToolConst::Init();

    // A level outside 0..5 becomes TRACE, with a warning; the count keeps its low 8 bits.
    QCOMPARE(MessageHandler::instance()->getLogLevel(), LOGLEVEL::TRACE);
    bool warned = false;
    for (const QList<QVariant>& arguments : logs)
        warned |= arguments.at(0).value<LOGLEVEL>() == LOGLEVEL::WARNING;
    QVERIFY(warned);
    // 300 & 0xff = 300 - 256 = 44.
    QCOMPARE(int(ToolConst::parallelDownloads_), 44);
    // A value that does not parse as a number is read as 0.
    QCOMPARE(FMConst::REMOVE_HISTORY_AGE.get(), 0);
    // The load leaves an out-of-range value in the file untouched; only the level in use changes.
    QCOMPARE(stored("LOGLEVEL").toInt(), 9);
}

// Each row gives a setter, the key it should write and the string expected under that key; two
// rows run the same call so both keys it writes are checked.
void tst_ToolConst::settersWriteAtOnce_data()
{
    QTest::addColumn<Setter>("setter");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("latest backup") << Setter([] { ToolConst::setLatestBackupFile("/b/x.ab"); }) << "LatestBackupFile"
                                   << "/b/x.ab";
    QTest::newRow("factory backup") << Setter([] { ToolConst::setLatestFactoryBackupDir("/b/f"); })
                                    << "LatestFactoryBackupDir"
                                    << "/b/f";
    QTest::newRow("latest archive") << Setter([] {
        ToolConst::setLatestSelectedFileInLocal("/f/a.zip", "/f/flash.json");
    }) << "LatestZIPFileInLocal"
                                    << "/f/a.zip";
    QTest::newRow("latest flash file") << Setter([] {
        ToolConst::setLatestSelectedFileInLocal("/f/a.zip", "/f/flash.json");
    }) << "LatestXmlFileInLocal"
                                       << "/f/flash.json";
    QTest::newRow("editor reload") << Setter([] { ToolConst::setReloadFlashEditorContextEnabled(false); })
                                   << "AutoReloadEditorTabSettings"
                                   << "false";
    QTest::newRow("documentation popup") << Setter([] { ToolConst::setDisplayDocumentationPopupEnabled(false); })
                                         << "DisplayDocumentationPopup"
                                         << "false";
    QTest::newRow("notifications") << Setter([] { ToolConst::setDisplaySystrayNotificationEnabled(false); })
                                   << "DisplaySystrayNotification"
                                   << "false";
    QTest::newRow("log level") << Setter([] { ToolConst::setDefaultLogLevel(5); }) << "LOGLEVEL"
                               << "5";
    QTest::newRow("custom panel") << Setter([] { ToolConst::setDefaultDirForCustomPanel("/p"); })
                                  << "defaultDirForCustomPanel"
                                  << "/p";
    QTest::newRow("parallel downloads") << Setter([] { ToolConst::setParallelDownloads(6); })
                                        << "DownloadThreadQuantity"
                                        << "6";
    QTest::newRow("scan on plug") << Setter([] { ToolConst::setScanOnPlugEnabled(false); })
                                  << "SCAN_USB_DEVICES_ON_PLUG"
                                  << "false";
    QTest::newRow("result enabled") << Setter([] { ToolConst::setFlashLogResultEnabled(true); })
                                    << "FlashLogResultEnabled"
                                    << "true";
    QTest::newRow("log directory") << Setter([] { ToolConst::setLogDirectory("/logs"); }) << "FlashLogDirectory"
                                   << "/logs";
    QTest::newRow("result name") << Setter([] { ToolConst::setFlashLogResultFileNamePattern("${serial}.xml"); })
                                 << "FlashLogResultFileName"
                                 << "${serial}.xml";
    // The content has a newline, a comma and double quotes, checking that the INI quoting written
    // by the setter reads back as the same string.
    QTest::newRow("result content") << Setter([] { ToolConst::setFlashLogResultContent("<R>${status}</R>\n, \"x\""); })
                                    << "FlashLogResultContent"
                                    << "<R>${status}</R>\n, \"x\"";
    QTest::newRow("result append") << Setter([] { ToolConst::setFlashLogResultAppend(true); })
                                   << "FlashLogResultAppendFile"
                                   << "true";
    QTest::newRow("application log name")
        << Setter([] { ToolConst::setApplicationLog(true, "${day}.log"); }) << "FlashLogAllFileName"
        << "${day}.log";
    QTest::newRow("application log on") << Setter([] { ToolConst::setApplicationLog(true, "${day}.log"); })
                                        << "FlashLogAllFile"
                                        << "true";
    QTest::newRow("default variant") << Setter([] { ToolConst::setDefaultVariant("userdebug"); })
                                     << "DefaultVariantSelection"
                                     << "userdebug";
    QTest::newRow("templates") << Setter([] { ToolConst::setUserCommandTemplatesDirectory("/t"); })
                               << "UserCommandsTemplateFolder"
                               << "/t";
    QTest::newRow("history question") << Setter([] { ToolConst::setRemoveHistoryQuestionEnabled(false); })
                                      << "REMOVE_HISTORY_ASK"
                                      << "false";
    QTest::newRow("history") << Setter([] { ToolConst::setRemoveHistoryEnabled(false); }) << "REMOVE_HISTORY_FLAG"
                             << "false";
}

void tst_ToolConst::settersWriteAtOnce()
{
    QFETCH(Setter, setter);
    QFETCH(QString, key);
    QFETCH(QString, value);
    // Init runs first so the file already holds every default before the setter writes one value
    // into it.
    ToolConst::Init();
    // Another settings object stays open on the same file, as the options dialog keeps one.
    QSettings dialog(optionFile(), QSettings::IniFormat);

    setter();

    QCOMPARE(stored(key).toString(), value);
    // sync merges what is on disk, so the open object sees the setter's value without being
    // reopened.
    dialog.sync();
    QCOMPARE(dialog.value(key).toString(), value);

    // The next load takes what the setter wrote.
    ToolConst::Init();
    QCOMPARE(stored(key).toString(), value);
}

void tst_ToolConst::downloadDirIsMadeAbsolute()
{
    // No Init runs first here; with a current folder of /w, "downloads/../cache" is expected as
    // /w/cache in both the value in use and the file.
    ToolConst::setDownloadDir(QStringLiteral("downloads/../cache"));
    const QString expected = QDir::current().absoluteFilePath(QStringLiteral("cache"));
    QCOMPARE(ToolConst::onUsingDownloadDirName.get(), expected);
    QCOMPARE(stored("StrOptDownloadDir").toString(), expected);

    // A folder written for the custom panel is what the next load gives.
    ToolConst::setDefaultDirForCustomPanel(QStringLiteral("/panels"));
    ToolConst::Init();
    QCOMPARE(ToolConst::defaultCustomPanelDirName.get(), QStringLiteral("/panels"));
    QCOMPARE(ToolConst::onUsingDownloadDirName.get(), expected);
}

void tst_ToolConst::fileThatMayNotBeUsedReadsAsAnEmptyOneAndIsLeft()
{
    // A load into an empty home gives the values every setting should have when the file cannot be
    // used; the lists are reset so the next load starts from nothing.
    ToolConst::Init();
    const QVariantList fromAnEmptyFile = valuesInUse();
    for (const SettingList* list : SettingList::everyList())
        list->reset();

    // Bytes that no settings file holds, which QSettings would read as keys and write back.
    const QByteArray noise = QByteArray("LOGLEVEL=5\nTOOL_BEHAVIOR=2\n") + QByteArray("\x01\x9c=\x00\xff\n", 6);
    QVERIFY(QFile::remove(optionFile()));
    QFile file(optionFile());
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(noise) == noise.size());
    file.close();
    // Starting from TRACE shows that the load sets the level to INFO, the default, rather than
    // leaving it as it was or using the LOGLEVEL line in the noise.
    MessageHandler::instance()->setLogLevel(LOGLEVEL::TRACE);
    QSignalSpy logs(MessageHandler::instance(), &MessageHandler::newLog);

    ToolConst::Init();
    QCOMPARE(valuesInUse(), fromAnEmptyFile);
    QCOMPARE(MessageHandler::instance()->getLogLevel(), LOGLEVEL::INFO);
    // The setter still changes the value in use even though the file is refused; the expected
    // warnings below show that saving is refused too.
    ToolConst::setLatestBackupFile(QStringLiteral("/b/x.ab"));
    QCOMPARE(ToolConst::latestBackupFile.get(), QStringLiteral("/b/x.ab"));

    QStringList warnings;
    // Argument 2 of newLog is the message text; only warnings are collected, in the order they
    // were emitted.
    for (const QList<QVariant>& arguments : logs) {
        if (arguments.at(0).value<LOGLEVEL>() == LOGLEVEL::WARNING)
            warnings << arguments.at(2).toString();
    }
    const QString refusal = optionFile() + QStringLiteral(" is not a text file");
    QCOMPARE(warnings,
             QStringList({"Settings file not used: " + refusal
                              + "; the program goes on with the defaults and leaves the file as it is",
                          "Settings not saved: " + refusal}));
    // The refused file is left byte for byte as it was written, despite the load and the setter
    // call.
    QCOMPARE(contentOf(optionFile()), noise);
}

void tst_ToolConst::helpUrlBesideTheExecutable()
{
    const QDir appDir(QCoreApplication::applicationDirPath());
    const QString docFolder = appDir.absoluteFilePath(QStringLiteral("../doc"));
    // The guide is looked for in ../doc next to the executable when that folder exists, otherwise
    // beside the executable itself.
    const QString expected = QFileInfo::exists(docFolder)
        ? QDir(docFolder).absoluteFilePath("Quillon_Lite_User_Guide.pdf")
        : appDir.absoluteFilePath("Quillon_Lite_User_Guide.pdf");
    QCOMPARE(ToolConst::getHelpURL(), QDir::cleanPath(expected));
    // A second call must give the same path as the first.
    QCOMPARE(ToolConst::getHelpURL(), QDir::cleanPath(expected));
}

// Creates a QCoreApplication without a GUI and runs every private slot; the moc include below is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_ToolConst)
#include "tst_ToolConst.moc"
