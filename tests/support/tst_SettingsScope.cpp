// The fixture that keeps a test's global state to itself: every kind of value a test may change
// (a stored setting of either owner, a per-user path, a run-time switch, a limit, the Ethernet
// address range, a tool path) is back when the scope ends, at what it was when the scope began;
// a scope that starts from the defaults puts the per-user paths into the current home folder.

#include "SettingsScope.h"
#include "core/FMConst.h"
#include "loader/ToolConst.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using Change = std::function<void()>;
using Reading = std::function<QString()>;
// Registering the std::function types lets QTest data rows carry code: each row holds two changes
// and a reading as column values.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Reading)

namespace {

// The tool table as one text, "id=path" entries in id order.
QString toolTable()
{
    QStringList rows;
    // A QMap iterates in key order, so the same table always gives the same text whatever order
    // the tools were set in; an empty table gives an empty string.
    const QMap<QString, QString> tools = FMConst::toolPaths().all();
    for (auto tool = tools.cbegin(); tool != tools.cend(); ++tool)
        rows << tool.key() + QLatin1Char('=') + tool.value();
    return rows.join(QLatin1Char(';'));
}

} // namespace

class tst_SettingsScope : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void putsBackWhatItFound_data();
    void putsBackWhatItFound();
    void startsFromTheDefaultsOfTheCurrentHome();

private:
    QString m_adb;   // an executable
    QString m_other; // another one
};

// Runs once before all rows; a system lacking either program fails here rather than in a row.
void tst_SettingsScope::initTestCase()
{
    // Any two programs do: a tool path needs an executable file, not one that works as adb.
    m_adb = QStandardPaths::findExecutable(QStringLiteral("true"));
    m_other = QStandardPaths::findExecutable(QStringLiteral("false"));
    QVERIFY(!m_adb.isEmpty() && !m_other.isEmpty());
}

void tst_SettingsScope::putsBackWhatItFound_data()
{
    QTest::addColumn<Change>("before"); // what the state is when the scope begins
    QTest::addColumn<Change>("inside"); // what the test changes in the scope
    QTest::addColumn<Reading>("read");

    // The lambdas below capture these copies by value, so each row carries its paths with it.
    const QString adb = m_adb;
    const QString other = m_other;
    // Each row's "before" and "inside" set different values, so the reading inside the inner scope
    // always differs from what was found; this inside value, 5000000000, needs more than 32 bits.
    QTest::newRow("stored setting") << Change([] { FMConst::COMMAND_DELAY = 7; })
                                    << Change([] { FMConst::COMMAND_DELAY = 5000000000ULL; })
                                    << Reading([] { return QString::number(FMConst::COMMAND_DELAY.get()); });
    QTest::newRow("stored setting of the loader")
        << Change([] { ToolConst::TOOL_BEHAVIOR = 2; }) << Change([] { ToolConst::TOOL_BEHAVIOR = 0; })
        << Reading([] { return QString::number(ToolConst::TOOL_BEHAVIOR.get()); });
    // Nothing here creates these files; only the two texts being different matters.
    QTest::newRow("per-user path") << Change([] {
        ToolConst::defaultOptionName = QStringLiteral("/before/.quillonlite.opt");
    }) << Change([] { ToolConst::defaultOptionName = QStringLiteral("/inside/.quillonlite.opt"); })
                                   << Reading([] { return ToolConst::defaultOptionName.get(); });
    QTest::newRow("run-time switch") << Change([] { FMConst::USE_DRAVIK_SOLO = true; })
                                     << Change([] { FMConst::USE_DRAVIK_SOLO = false; })
                                     << Reading([] { return QString::number(FMConst::USE_DRAVIK_SOLO.get()); });
    QTest::newRow("limit") << Change([] { FMConst::MAX_THREAD_COUNT = 3; })
                           << Change([] { FMConst::MAX_THREAD_COUNT = 1; })
                           << Reading([] { return QString::number(FMConst::MAX_THREAD_COUNT.get()); });
    // A QVERIFY inside a lambda returns only from the lambda, but QTest still records the failure,
    // so a refused range fails the row.
    QTest::newRow("address range") << Change([] {
        QVERIFY(FMConst::setDeviceEthernetIpRange(QStringLiteral("10.0.0.5-9")));
    }) << Change([] { QVERIFY(FMConst::setDeviceEthernetIpRange(QStringLiteral("172.16.1.0-3"))); })
                                   << Reading([] { return FMConst::deviceEthernetIpRange(); });
    // The tool rows read the whole table text, so a changed, added or missing entry each shows.
    QTest::newRow("tool path changed") << Change([adb] { QVERIFY(FMConst::setTool(FMConst::ADB_TOOL_ID, adb)); })
                                       << Change([other] { QVERIFY(FMConst::setTool(FMConst::ADB_TOOL_ID, other)); })
                                       << Reading(toolTable);
    // "before" empties the table, so found is "" and inside the scope the reading is "mine="
    // followed by the path of false.
    QTest::newRow("tool path added") << Change([] { FMConst::toolPaths().clear(); })
                                     << Change([other] { QVERIFY(FMConst::setTool(QStringLiteral("mine"), other)); })
                                     << Reading(toolTable);
    QTest::newRow("tool path removed") << Change([adb] { QVERIFY(FMConst::setTool(FMConst::ADB_TOOL_ID, adb)); })
                                       << Change([] { QVERIFY(FMConst::toolPaths().remove(FMConst::ADB_TOOL_ID)); })
                                       << Reading(toolTable);
}

void tst_SettingsScope::putsBackWhatItFound()
{
    QFETCH(Change, before);
    QFETCH(Change, inside);
    QFETCH(Reading, read);
    const SettingsScope outer; // this row's "before" stays to itself
    // "before" runs under outer, so the state found is this row's own, and outer undoes it when
    // the row ends.
    before();
    const QString found = read();
    {
        const SettingsScope settings;
        inside();
        // Guards the row itself: if "inside" changed nothing, the final comparison would prove
        // nothing.
        QVERIFY(read() != found);
    }
    // Once the inner scope has ended, the reading must equal the one taken before it began.
    QCOMPARE(read(), found);
}

void tst_SettingsScope::startsFromTheDefaultsOfTheCurrentHome()
{
    const QByteArray systemHome = qgetenv("HOME");
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QDir flasher(QDir(home.path()).filePath(QStringLiteral(".flasher")));

    // Each value set below differs from its default, so each check inside shows the FromDefaults
    // reset and each check after shows it undone.
    const SettingsScope outer;
    FMConst::COMMAND_DELAY = 7;
    FMConst::USE_DRAVIK_EXTERNAL = true;
    FMConst::MAX_THREAD_COUNT = 3;
    QVERIFY(FMConst::setDeviceEthernetIpRange(QStringLiteral("10.0.0.5-9")));
    QVERIFY(FMConst::setTool(FMConst::ADB_TOOL_ID, m_adb));
    ToolConst::DISPLAY_SYSTRAY_NOTIFICATION = false;
    // Read before the inner scope so the paths it replaces can be compared once it ends.
    const QString optionFile = ToolConst::defaultOptionName;
    const QString logDirectory = FMConst::logDirectory_;
    {
        // HOME is set to the temporary folder only while the FromDefaults scope is made and is put
        // back at once; the per-user paths still land under that folder's .flasher.
        qputenv("HOME", QFile::encodeName(home.path()));
        const SettingsScope settings(SettingsScope::FromDefaults);
        qputenv("HOME", systemHome);
        QCOMPARE(ToolConst::defaultOptionName.get(), flasher.filePath(QStringLiteral(".quillonlite.opt")));
        QCOMPARE(ToolConst::defaultCustomPanelDirName.get(), flasher.filePath(QStringLiteral(".download")));
        QCOMPARE(FMConst::defaultExternalToolsSettingsFileName.get(),
                 flasher.filePath(QStringLiteral(".externalTools.opt")));
        QCOMPARE(FMConst::logDirectory_.get(), flasher.filePath(QStringLiteral(".log")));
        // The defaults: no command delay, 32 threads, the default address range, notifications on
        // and an empty tool table.
        QCOMPARE(FMConst::COMMAND_DELAY.get(), uint64_t(0));
        QVERIFY(!FMConst::USE_DRAVIK_EXTERNAL);
        QCOMPARE(FMConst::MAX_THREAD_COUNT.get(), 32);
        QCOMPARE(FMConst::deviceEthernetIpRange(), FMConst::defaultDeviceEthernetIpRange);
        QVERIFY(ToolConst::DISPLAY_SYSTRAY_NOTIFICATION);
        QCOMPARE(toolTable(), QString());
    }
    // After the scope, the paths taken before it and each value set above are back.
    QCOMPARE(ToolConst::defaultOptionName.get(), optionFile);
    QCOMPARE(FMConst::logDirectory_.get(), logDirectory);
    QCOMPARE(FMConst::COMMAND_DELAY.get(), uint64_t(7));
    QVERIFY(FMConst::USE_DRAVIK_EXTERNAL);
    QCOMPARE(FMConst::MAX_THREAD_COUNT.get(), 3);
    QCOMPARE(FMConst::deviceEthernetIpRange(), QStringLiteral("10.0.0.5-9"));
    QVERIFY(!ToolConst::DISPLAY_SYSTRAY_NOTIFICATION);
    QCOMPARE(FMConst::getTool(FMConst::ADB_TOOL_ID), m_adb);
}

QTEST_GUILESS_MAIN(tst_SettingsScope)
#include "tst_SettingsScope.moc"
