/*
 * Checks which flash file CliFlashFile::load takes from the options: a plain file, or an entry of
 * a zip that the test builds with 7z, chosen by -x, by being the only flash file, or by its
 * preferred name. Each case compares the returned code, whether the output pointer was set, the
 * options' flashFileName afterwards, and the exact INFO or ERROR lines that the sink bound to the
 * log object recorded. initTestCase registers the types and binds the sink once. init then gives
 * each test fresh settings, an empty sink, a new temporary folder and default options.
 */
#include "app/CliFlashFile.h"

#include "RecordingLogSink.h"
#include "SettingsScope.h"
#include "core/ChildProcess.h"
#include "core/FMConst.h"
#include "core/MetaTypes.h"
#include "loader/FlashFileManager.h"
#include "model/FlashCommand.h"
#include "platform/log/LoggedObject.h"
#include "tools/BuiltInKinds.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

// Written for entries ending in ".xml". Every other entry that is not ".txt" gets kFlashFile, a
// JSON 3.0 file with one default configuration and a single sleep command.
const QByteArray kXmlFlashFile =
    "<flashfile><id>fastboot</id><command><string>fastboot reboot</string></command></flashfile>";
const QByteArray kFlashFile =
    R"({"flash": {"version": "3.0", "configurations": {"c": {"name": "C", "startState": "mos", "default": true}},
        "commands": [{"tool": "sleep", "duration": 1, "description": "s"}]}})";

bool write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // A short write counts as a failure too, so a half-written entry never reaches the archive.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// Which flash file a command-line run loads: a plain one, or the one an archive holds (by -x, the
// only one, or the preferred names), and the codes when there is none to take.
class tst_CliFlashFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void flashFileInAnArchive_data();
    void flashFileInAnArchive();
    void plainFlashFileIgnoresTheName();
    void missingFile();
    void rebuiltArchiveIsUnpackedAfresh();

private:
    // Builds <work>/build.zip from the named entries: flash files, except the *.txt ones.
    bool makeArchive(const QStringList& entries);

    // Every line load logs goes through this object, which m_sink records.
    LoggedObject m_log{QStringLiteral("Cli")};
    RecordingLogSink m_sink;
    // Replaced in init, and the previous QTemporaryDir removes its folder when destroyed, so no
    // unpacked "build" folder carries over between tests.
    std::unique_ptr<QTemporaryDir> m_work;
    ArgParser::Options m_options;
    std::optional<SettingsScope> m_settings; // made in init(), put back in cleanup()
};

void tst_CliFlashFile::initTestCase()
{
    registerMetaTypes();
    BuiltInKinds::registerAll();
    m_sink.bind(m_log);
}

void tst_CliFlashFile::init()
{
    m_settings.emplace();
    // The checks compare whole lists of INFO or ERROR lines, so lines from an earlier test would
    // break them.
    m_sink.clear();
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
    m_options = ArgParser::Options();
    // An empty name means -x was not given, which the data rows rely on.
    m_options.flashFileName.clear();
}

void tst_CliFlashFile::cleanup()
{
    m_settings.reset();
}

bool tst_CliFlashFile::makeArchive(const QStringList& entries)
{
    // Entries are written to and zipped from this folder, so the archive stores bare names such as
    // "mine.json" with no folder prefix.
    const QString content = m_work->filePath("content");
    if (!QDir().mkpath(content))
        return false;
    for (const QString& entry : entries) {
        // For example, "notes.txt" gets "notes\n", "flash.xml" gets the XML file and "mine.json"
        // gets the JSON one.
        const QByteArray text = entry.endsWith(".txt") ? QByteArray("notes\n")
            : entry.endsWith(".xml")                   ? kXmlFlashFile
                                                       : kFlashFile;
        if (!write(content + "/" + entry, text))
            return false;
    }
    ChildProcess zip;
    zip.setWorkingDirectory(content);
    // 7z "a" adds to an archive that already exists, so a rebuild has to delete build.zip first.
    zip.start("7z", QStringList{"a", "-bd", m_work->filePath("build.zip")} + entries);
    // A 7z run longer than 60 s, or one with a non-zero exit code, makes the build fail.
    return zip.waitForFinished(60000) && zip.exitCode() == 0;
}

void tst_CliFlashFile::flashFileInAnArchive_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("name"); // -x; empty: not given
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message"); // the loaded entry, or the ERROR line

    QTest::newRow("one flash file of any name") << QStringList{"mine.json", "notes.txt"} << "" << 0 << "mine.json";
    QTest::newRow("flash.json first") << QStringList{"flash.xml", "flash.json", "other.json"} << "" << 0
                                      << "flash.json";
    QTest::newRow("flash.xml next") << QStringList{"flash.xml", "other.json"} << "" << 0 << "flash.xml";
    QTest::newRow("several, none preferred")
        << QStringList{"a.json", "b.json"} << "" << 14 << "Cannot determine the flash file to use in the archive";
    // "Flash.json" does not match the preferred "flash.json", which leaves two candidates and
    // gives code 14.
    QTest::newRow("names compared with case")
        << QStringList{"Flash.json", "b.json"} << "" << 14 << "Cannot determine the flash file to use in the archive";
    QTest::newRow("no flash file") << QStringList{"notes.txt"} << "" << 14 << "No flash files in the archive";
    QTest::newRow("-x names one") << QStringList{"a.json", "b.json"} << "b.json" << 0 << "b.json";
    QTest::newRow("-x names a missing entry")
        << QStringList{"a.json"} << "nosuch.json" << 18 << "Archive file does not contain \"nosuch.json\"";
    QTest::newRow("-x names no flash file") << QStringList{"a.json", "notes.txt"} << "notes.txt" << 14
                                            << "\"notes.txt\" exists in the archive but is not a flash file";
}

void tst_CliFlashFile::flashFileInAnArchive()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(QString, message);
    QVERIFY(makeArchive(entries));
    m_options.flashFile = m_work->filePath("build.zip");
    m_options.flashFileName = name;

    QSharedPointer<FlashFileManager> flashFile;
    QCOMPARE(CliFlashFile::load(m_log, m_options, flashFile), code);
    // The pointer is set only when load returns 0.
    QCOMPARE(bool(flashFile), code == 0);
    if (code == 0) {
        // Unpacked beside the archive, into a folder named after it.
        const QString loaded = m_work->filePath("build/" + message);
        // The taken entry is what the run reports as its flash file; -x stays as given.
        QCOMPARE(m_options.flashFileName, name.isEmpty() ? loaded : name);
        QCOMPARE(m_sink.texts(Logger::INFO), QStringList{"Loading " + loaded});
    } else {
        QCOMPARE(m_sink.texts(Logger::ERROR), QStringList{message});
    }
}

void tst_CliFlashFile::plainFlashFileIgnoresTheName()
{
    QVERIFY(write(m_work->filePath("flash.json"), kFlashFile));
    m_options.flashFile = m_work->filePath("flash.json");
    // A name given with a plain file only adds the "Ignoring" line before "Loading"; the file
    // itself still loads.
    m_options.flashFileName = "other.json";
    QSharedPointer<FlashFileManager> flashFile;
    QCOMPARE(CliFlashFile::load(m_log, m_options, flashFile), 0);
    QVERIFY(flashFile);
    QCOMPARE(m_sink.texts(Logger::INFO),
             QStringList({"Ignoring --xml-filename, input file is already a flash file",
                          "Loading " + m_work->filePath("flash.json")}));
}

void tst_CliFlashFile::missingFile()
{
    m_options.flashFile = m_work->filePath("gone.json");
    QSharedPointer<FlashFileManager> flashFile;
    // A missing plain file gets code 14, the same code as an archive without a usable flash file.
    QCOMPARE(CliFlashFile::load(m_log, m_options, flashFile), 14);
    QCOMPARE(m_sink.texts(Logger::ERROR),
             QStringList{"Flash file \"" + m_work->filePath("gone.json") + "\" does not exists"});
}

void tst_CliFlashFile::rebuiltArchiveIsUnpackedAfresh()
{
    QVERIFY(makeArchive({"first.json"}));
    m_options.flashFile = m_work->filePath("build.zip");
    QSharedPointer<FlashFileManager> flashFile;
    QCOMPARE(CliFlashFile::load(m_log, m_options, flashFile), 0);
    QCOMPARE(QFileInfo(m_options.flashFileName).fileName(), QStringLiteral("first.json"));

    // The archive changes: without --always-unzip too, the folder of the first run is not what loads.
    QVERIFY(QFile::remove(m_work->filePath("build.zip")));
    // Without this, makeArchive would pack first.json again next to second.json, and the run would
    // have two candidates.
    QVERIFY(QDir(m_work->filePath("content")).removeRecursively());
    QVERIFY(makeArchive({"second.json"}));
    // The first load set this to the loaded path, so it must be cleared or the second load would
    // treat it as -x.
    m_options.flashFileName.clear();
    QCOMPARE(CliFlashFile::load(m_log, m_options, flashFile), 0);
    QCOMPARE(QFileInfo(m_options.flashFileName).fileName(), QStringLiteral("second.json"));
}

QTEST_GUILESS_MAIN(tst_CliFlashFile)
#include "tst_CliFlashFile.moc"
