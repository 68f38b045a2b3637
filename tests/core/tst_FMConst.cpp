/*
 * Tests FMConst's settings and the tool paths it resolves, with PATH narrowed to a temporary
 * directory of fake programs. initTestCase writes fake adb, fastboot, dfu-util and 7z scripts and
 * records the real PATH. Before each test function, init points PATH at the fakes and opens a
 * SettingsScope built from defaults; cleanup restores PATH and drops the scope, so each test
 * function starts from the same state. The tests cover default values, how a scope puts settings
 * back, checks on the device Ethernet IP range text, how default tool paths are chosen between
 * PATH and the executable's directory, which paths setTool accepts, and how ExternalToolManager
 * repairs a tools file on load.
 */
#include "SettingsScope.h"
#include "core/FMConst.h"
#include "core/MessageHandler.h"
#include "loader/ExternalToolManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <type_traits>

// The window switches the downloader's mode (on-demand mode) while flash threads read it.
static_assert(std::is_same<decltype(FMConst::USE_DRAVIK_SOLO), Setting<bool>>::value
                  && std::is_same<decltype(FMConst::USE_DRAVIK_EXTERNAL), Setting<bool>>::value,
              "the downloader switches are shared between threads");

namespace {

// Writes an executable shell script `name` into `dir` and returns its path.
QString writeFakeTool(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // An empty result means the file could not be opened for writing; initTestCase checks for it
    // with isEmpty.
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // A minimal shell script that exits 0 at once.
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    // Only the owner execute bit is added to the existing permissions, which is enough for the
    // current user to run it.
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// Gives the path a tool named name would have in the test binary's own directory. The tests use
// this location in two ways: FMConst prefers an executable file found here, and falls back to this
// path when a tool is found nowhere.
QString besideExecutable(const QString& name)
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(name);
}

} // namespace

class tst_FMConst : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsWithItsDefaults();
    void scopePutsEverySettingBack();
    void ipRangeText_data();
    void ipRangeText();

    void defaultPathsFollowPath();
    void defaultPathsUseInstalledPrograms();
    void defaultPathPrefersProgramBesideExecutable();
    void setToolNeedsAnExecutable_data();
    void setToolNeedsAnExecutable();
    void toolsFileIsRepairedOnLoad();

private:
    QTemporaryDir m_fakes; // fake adb, fastboot, dfu-util, 7z: the only programs on PATH
    // Scratch directory for files a test creates; it holds none of the tools, so its path also
    // serves as a PATH on which nothing is found.
    QTemporaryDir m_work;
    // PATH as it was at start, put back after every test function.
    QByteArray m_systemPath;
    std::optional<SettingsScope> m_settings; // made in init(), put back in cleanup()
};

void tst_FMConst::initTestCase()
{
    // Stops the run early if either temporary directory could not be made, since every test
    // depends on them.
    QVERIFY(m_fakes.isValid() && m_work.isValid());
    for (const char* name : {"adb", "fastboot", "dfu-util", "7z"})
        QVERIFY(!writeFakeTool(m_fakes, QLatin1String(name)).isEmpty());
    // Captured before init first changes PATH, so cleanup can restore the real value.
    m_systemPath = qgetenv("PATH");
    // Nothing beside the test executable may hide what PATH holds.
    for (const char* name : {"adb", "fastboot", "dfu-util", "7z"})
        QVERIFY2(!QFile::exists(besideExecutable(QLatin1String(name))), name);
}

void tst_FMConst::init()
{
    // Each test function begins with only the fakes on PATH; a test that changes PATH relies on
    // cleanup to undo it.
    qputenv("PATH", m_fakes.path().toLocal8Bit());
    // The optional is empty here because cleanup resets it after each test. FromDefaults starts
    // each test from the settings' defaults rather than from whatever an earlier test left behind.
    m_settings.emplace(SettingsScope::FromDefaults);
}

void tst_FMConst::cleanup()
{
    // Also undoes any PATH change a test made by itself, not just the one from init.
    qputenv("PATH", m_systemPath);
    // Destroying the scope puts the settings back, as scopePutsEverySettingBack shows for a nested
    // scope.
    m_settings.reset();
}

void tst_FMConst::startsWithItsDefaults()
{
    // These values hold because init built the scope from defaults.
    QCOMPARE(FMConst::deviceEthernetIpRange(), QStringLiteral("192.168.42.1-2"));
    QCOMPARE(FMConst::deviceEthernetIpRange(), FMConst::defaultDeviceEthernetIpRange);
    // The log directory and the tools file both live in a hidden directory under the user's home.
    QCOMPARE(FMConst::logDirectory_.get(), QDir::home().absoluteFilePath(QStringLiteral(".flasher/.log")));
    QCOMPARE(FMConst::defaultExternalToolsSettingsFileName.get(),
             QDir::home().absoluteFilePath(QStringLiteral(".flasher/.externalTools.opt")));
    // Only the two ends of the log template are checked, so its middle may change without failing
    // this test.
    QVERIFY(FMConst::flashLogResultContent_.get().startsWith(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LOG>\n<TIMESTAMP>")));
    QVERIFY(FMConst::flashLogResultContent_.get().endsWith(QStringLiteral("</SOFTWARE_VER>\n</LOG>")));
    QCOMPARE(FMConst::USER_GP_FLAG.get(), QStringLiteral("0x80000045"));
    // No tool is registered under the default settings, so getTool gives an empty string for adb
    // rather than its default command path.
    QCOMPARE(FMConst::getTool(QStringLiteral("adb")), QString());
}

void tst_FMConst::scopePutsEverySettingBack()
{
    // Set to a non-default value before the inner scope, so the test can tell a value restored to
    // its scope-start state from one reset to its default.
    FMConst::COMMAND_DELAY = 7;
    {
        // A second scope nested inside the one made by init; its destructor at the closing brace
        // restores the four settings changed below.
        const SettingsScope settings;
        // 5000000000 is above 4294967295, the largest 32-bit unsigned value.
        FMConst::COMMAND_DELAY = 5000000000ULL;
        FMConst::USER_GP_FLAG = QStringLiteral("0x1");
        FMConst::SCAN_ON_PLUG_DELAY = 1;
        FMConst::ALWAYS_UNZIP_FLAG = false;
    }
    // What it was when the scope began, which need not be the default.
    QCOMPARE(FMConst::COMMAND_DELAY.get(), uint64_t(7));
    // These three were at their defaults when the inner scope began, so they come back to them;
    // 500 is SCAN_ON_PLUG_DELAY's default.
    QCOMPARE(FMConst::USER_GP_FLAG.get(), FMConst::DEFAULT_GP_FLAG);
    QCOMPARE(FMConst::SCAN_ON_PLUG_DELAY.get(), 500u);
    QVERIFY(FMConst::ALWAYS_UNZIP_FLAG);
}

void tst_FMConst::ipRangeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("range");  // the range afterwards; the old one when refused
    QTest::addColumn<QString>("reason"); // end of the DEBUG line of a refusal

    // The default range; each row starts from defaults, so every refused row must leave this range
    // in place.
    const QString unchanged = QStringLiteral("192.168.42.1-2");
    QTest::newRow("single address") << "192.168.42.7"
                                    << "192.168.42.7-7" << QString();
    QTest::newRow("range") << "192.168.42.1-2"
                           << "192.168.42.1-2" << QString();
    // A last part of 0 is a class C network address and 255 its broadcast address, so a range with
    // either at one of its ends is refused.
    QTest::newRow("class C network") << "192.168.42.0-2" << unchanged << " (broadcast or network IP detected)";
    QTest::newRow("class C broadcast") << "192.168.42.1-255" << unchanged << " (broadcast or network IP detected)";
    QTest::newRow("class A, last part no edge") << "10.0.0.5"
                                                << "10.0.0.5-5" << QString();
    QTest::newRow("class A network") << "10.0.0.0" << unchanged << " (broadcast or network IP detected)";
    QTest::newRow("class B network") << "172.16.0.0-3" << unchanged << " (broadcast or network IP detected)";
    QTest::newRow("class B") << "172.16.1.0-3"
                             << "172.16.1.0-3" << QString();
    // A first part of 0 and a first part of 224 both fall outside classes A to C.
    QTest::newRow("zero first part") << "0.1.2.3" << unchanged << " (invalid A, B or C Class address)";
    QTest::newRow("multicast") << "224.0.0.1" << unchanged << " (invalid A, B or C Class address)";
    // A wrong part count and a value above 255 give different reasons, which the test tells apart
    // by the end of the log line.
    QTest::newRow("three parts") << "192.168.42" << unchanged << " (bad format)";
    QTest::newRow("dash without top") << "192.168.42.1-" << unchanged << " (bad format)";
    // A part above 255 is refused, never cut to a byte (300 would become 44).
    QTest::newRow("part above 255") << "192.168.300.1" << unchanged << " (bad digit format)";
    QTest::newRow("top above 255") << "192.168.42.1-300" << unchanged << " (bad digit format)";
}

void tst_FMConst::ipRangeText()
{
    QFETCH(QString, text);
    QFETCH(QString, range);
    QFETCH(QString, reason);
    // The spy is attached before the call so the log entry of a refusal is caught.
    QSignalSpy logs(MessageHandler::instance(), &MessageHandler::newLog);

    // Rows with a null reason are exactly the accepted ones, because QString() in the data is null
    // while the refusal texts are not.
    QCOMPARE(FMConst::setDeviceEthernetIpRange(text), reason.isNull());
    // Also checked on refused rows, where the old range must still be in place.
    QCOMPARE(FMConst::deviceEthernetIpRange(), range);
    if (reason.isNull()) {
        // Accepted text logs nothing at all.
        QCOMPARE(logs.count(), 0);
        return;
    }
    QCOMPARE(logs.count(), 1);
    // The first argument of newLog is the level and the third is the text; the second is not
    // checked.
    QCOMPARE(logs.at(0).at(0).value<LOGLEVEL>(), LOGLEVEL::DEBUG);
    const QString line = logs.at(0).at(2).toString();
    // Only the fixed prefix and the reason are compared; the middle of the line is left unchecked.
    QVERIFY2(line.startsWith(QStringLiteral("Invalid IP range ")) && line.endsWith(reason), qPrintable(line));
}

void tst_FMConst::defaultPathsFollowPath()
{
    // With only the fakes on PATH, each default command resolves to the absolute path of its fake.
    // The DfuDownloader default is the dfu-util program.
    QCOMPARE(FMConst::defaultAdbCmd(), m_fakes.filePath(QStringLiteral("adb")));
    QCOMPARE(FMConst::defaultFastbootCmd(), m_fakes.filePath(QStringLiteral("fastboot")));
    QCOMPARE(FMConst::defaultDfuDownloaderCmd(), m_fakes.filePath(QStringLiteral("dfu-util")));
    QCOMPARE(FMConst::default7zCmd(), m_fakes.filePath(QStringLiteral("7z")));

    // Found nowhere: the path beside the executable, so messages say where it was expected.
    qputenv("PATH", m_work.path().toLocal8Bit());
    // m_work holds no tools, so the lookup fails and the result is the path beside the executable,
    // which initTestCase checked does not exist.
    QCOMPARE(FMConst::defaultAdbCmd(), besideExecutable(QStringLiteral("adb")));
    QCOMPARE(FMConst::defaultDfuDownloaderCmd(), besideExecutable(QStringLiteral("dfu-util")));
    QCOMPARE(FMConst::default7zCmd(), besideExecutable(QStringLiteral("7z")));
}

void tst_FMConst::defaultPathsUseInstalledPrograms()
{
    // Uses the system directories instead of the fakes. The test skips unless all four programs
    // are installed, since a partial set cannot show all four defaults.
    qputenv("PATH", QByteArrayLiteral("/usr/bin:/bin"));
    const QStringList programs{QStringLiteral("adb"), QStringLiteral("fastboot"), QStringLiteral("dfu-util"),
                               QStringLiteral("7z")};
    for (const QString& program : programs) {
        // isExecutable is also false for a missing file, so one check covers both a missing and a
        // non-executable program.
        if (!QFileInfo(QStringLiteral("/usr/bin/") + program).isExecutable())
            QSKIP(qPrintable(program + QStringLiteral(" is not installed in /usr/bin")));
    }
    QCOMPARE(FMConst::defaultAdbCmd(), QStringLiteral("/usr/bin/adb"));
    QCOMPARE(FMConst::defaultFastbootCmd(), QStringLiteral("/usr/bin/fastboot"));
    QCOMPARE(FMConst::defaultDfuDownloaderCmd(), QStringLiteral("/usr/bin/dfu-util"));
    QCOMPARE(FMConst::default7zCmd(), QStringLiteral("/usr/bin/7z"));
}

void tst_FMConst::defaultPathPrefersProgramBesideExecutable()
{
    // A dfu-util placed next to the test binary, where initTestCase found no tools.
    const QString beside = besideExecutable(QStringLiteral("dfu-util"));
    QFile file(beside);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    // A failed QCOMPARE returns early, and the guard still removes the file, so later tests and
    // runs do not find a dfu-util beside the executable.
    const auto removeBeside = qScopeGuard([&beside] { QFile::remove(beside); });

    // Not executable: PATH still wins.
    QCOMPARE(FMConst::defaultDfuDownloaderCmd(), m_fakes.filePath(QStringLiteral("dfu-util")));
    // Only the owner execute bit changes between the two comparisons, so executability alone
    // decides which location wins.
    QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
    QCOMPARE(FMConst::defaultDfuDownloaderCmd(), beside);
}

void tst_FMConst::setToolNeedsAnExecutable_data()
{
    QTest::addColumn<QString>("toolId");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QString>("expected"); // "given", "default", or "previous"

    // adb, fastboot and dfuDownloader have a built-in default that replaces a rejected path.
    // myTool has no default, so a rejected path leaves its previous one.
    QTest::newRow("executable fastboot") << "fastboot" << true << "given";
    QTest::newRow("plain file for fastboot") << "fastboot" << false << "default";
    QTest::newRow("plain file for adb") << "adb" << false << "default";
    QTest::newRow("plain file for dfu") << "dfuDownloader" << false << "default";
    QTest::newRow("executable user tool") << "myTool" << true << "given";
    QTest::newRow("plain file for user tool") << "myTool" << false << "previous";
}

void tst_FMConst::setToolNeedsAnExecutable()
{
    QFETCH(QString, toolId);
    QFETCH(bool, executable);
    QFETCH(QString, expected);

    // Each row first registers an executable previous path, so keeping the previous path can be
    // told apart from clearing it.
    const QString previous = writeFakeTool(m_work, QStringLiteral("previous"));
    QVERIFY(FMConst::setTool(toolId, previous));
    const QString given = m_work.filePath(QStringLiteral("given"));
    QFile file(given);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The given file is empty in every row; only its permission bits differ, which pins the
    // acceptance check of setTool to executability.
    QVERIFY(file.setPermissions(executable ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           : QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    // setTool's return value reports whether it took the given path.
    QCOMPARE(FMConst::setTool(toolId, given), executable);
    // The defaults are the fakes on PATH; for dfuDownloader the default is the dfu-util program.
    const QMap<QString, QString> defaults{
        {QStringLiteral("adb"), m_fakes.filePath(QStringLiteral("adb"))},
        {QStringLiteral("fastboot"), m_fakes.filePath(QStringLiteral("fastboot"))},
        {QStringLiteral("dfuDownloader"), m_fakes.filePath(QStringLiteral("dfu-util"))}};
    // Picks the path the row expects; a user tool has no default, so its rejected case lands on
    // the last branch.
    const QString path = expected == QLatin1String("given") ? given
        : expected == QLatin1String("default")              ? defaults.value(toolId)
                                                            : previous;
    QCOMPARE(FMConst::getTool(toolId), path);
    // For the two tools that have their own accessors, the accessor must agree with getTool.
    if (toolId == QLatin1String("adb"))
        QCOMPARE(FMConst::AdbCmd(), path);
    if (toolId == QLatin1String("dfuDownloader"))
        QCOMPARE(FMConst::DfuDownloaderCmd(), path);
}

void tst_FMConst::toolsFileIsRepairedOnLoad()
{
    const QString toolsFile = m_work.filePath(QStringLiteral("tools.opt"));
    const QString legacyFastboot = writeFakeTool(m_work, QStringLiteral("legacy-fastboot"));
    const QString userTool = writeFakeTool(m_work, QStringLiteral("flash-helper"));
    {
        // The inner block ends the QSettings object, which writes the file before the manager
        // reads it.
        QSettings settings(toolsFile, QSettings::IniFormat);
        // Three kinds of entry: an adb path naming no file, a top-level legacy FASTBOOT key
        // outside the Tools group, and an existing user tool. No dfuDownloader entry is written.
        settings.setValue(QStringLiteral("Tools/adb"), m_work.filePath(QStringLiteral("gone/adb")));
        settings.setValue(QStringLiteral("FASTBOOT"), legacyFastboot);
        settings.setValue(QStringLiteral("Tools/helper"), userTool);
    }

    // loadRepairedFile rewrites the file and also changes the paths FMConst reports, as the
    // comparisons below check.
    ExternalToolManager::instance().loadRepairedFile(toolsFile);

    // Opened after the repair, so it reads the rewritten file.
    QSettings settings(toolsFile, QSettings::IniFormat);
    // A stale adb entry and a missing dfu entry get the default; fastboot takes the legacy value.
    const QString adb = m_fakes.filePath(QStringLiteral("adb"));
    const QString dfu = m_fakes.filePath(QStringLiteral("dfu-util"));
    QCOMPARE(settings.value(QStringLiteral("Tools/adb")).toString(), adb);
    QCOMPARE(settings.value(QStringLiteral("Tools/fastboot")).toString(), legacyFastboot);
    QCOMPARE(settings.value(QStringLiteral("Tools/dfuDownloader")).toString(), dfu);
    // A user tool whose file exists is kept as written.
    QCOMPARE(settings.value(QStringLiteral("Tools/helper")).toString(), userTool);
    // FMConst now reports the same repaired values as the file.
    QCOMPARE(FMConst::AdbCmd(), adb);
    QCOMPARE(FMConst::getTool(QStringLiteral("fastboot")), legacyFastboot);
    QCOMPARE(FMConst::DfuDownloaderCmd(), dfu);
    QCOMPARE(FMConst::getTool(QStringLiteral("helper")), userTool);

    // A legacy value naming no file gives way to the default too.
    QFile::remove(legacyFastboot);
    // With Tools/fastboot gone, the repair must decide fastboot again, and the legacy file it
    // could take has just been deleted.
    settings.remove(QStringLiteral("Tools/fastboot"));
    // Writes the removal to disk before the manager reads the file.
    settings.sync();
    ExternalToolManager::instance().loadRepairedFile(toolsFile);
    // Also reloads what the manager wrote, so the value read next comes from the repaired file.
    settings.sync();
    QCOMPARE(settings.value(QStringLiteral("Tools/fastboot")).toString(), m_fakes.filePath(QStringLiteral("fastboot")));
    QCOMPARE(FMConst::getTool(QStringLiteral("fastboot")), m_fakes.filePath(QStringLiteral("fastboot")));
}

// Only a QCoreApplication is made; besideExecutable needs it for applicationDirPath.
QTEST_GUILESS_MAIN(tst_FMConst)
#include "tst_FMConst.moc"
