/*
 * Tests FileManager2's static helpers: classifying a path by its name and content, deriving base
 * names and folders, formatting byte counts, listing files of wanted kinds, removing trees without
 * following links, and cleaning up unpacked folders and cached archives. init gives each test and
 * each data row a fresh QTemporaryDir, and the write helper creates files under it. The cleanup
 * tests mark folders that the program unpacked with the ArchiveStamp file. They age files with
 * setLastRead and hold shared FolderLock locks to show that folders a run is using are kept. POSIX
 * calls build FIFOs and set file times that Qt alone cannot set.
 */
#include "LoaderTestKit.h"

#include "loader/ArchiveStamp.h"
#include "loader/FileManager2.h"
#include "loader/FlashFileText.h"
#include "loader/FolderLock.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <future>

// What a path holds, the names derived from it, and the removal of folder trees and caches.
class tst_FileManager2 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void fileType_data();
    void fileType();
    void expectedFileTypes_data();
    void expectedFileTypes();
    void fifoIsJudgedWithoutOpeningIt();
    void jsonTooLargeForAFlashFileIsNotRead_data();
    void jsonTooLargeForAFlashFileIsNotRead();
    void namesAndSizes();
    void getFilesKeepsWantedKinds();
    void removeDirNeverFollowsLinks();
    void deleteUnzippedDirectories();
    void deleteUnsedCachedFiles();
    void deleteUnsedCachedFilesRemovesOnlyOurFolders_data();
    void deleteUnsedCachedFilesRemovesOnlyOurFolders();
    void cleanUpsLeaveFoldersRunsUse();
    void sizeOfDir();

private:
    // Writes content through writeTextFile at a path under m_dir, with subfolders such as
    // "tree/sub" made along the way as the tests expect, and returns the full path.
    QString write(const QString& name, const QByteArray& content = "x");

    // A pointer so init can swap in a new folder before each test; the old QTemporaryDir is
    // destroyed on reset and takes its files with it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

// Sets the last-read time of a file to `daysAgo` days before now.
void setLastRead(const QString& path, int daysAgo)
{
    // Counting back in calendar days; for example, daysAgo 10 gives an instant ten days before
    // now, in seconds since the epoch.
    const qint64 when = QDateTime::currentDateTime().addDays(-daysAgo).toSecsSinceEpoch();
    // Both access and modification times get the same instant, and the cache tests treat that age
    // as the time the file was last read.
    struct utimbuf times;
    times.actime = static_cast<time_t>(when);
    times.modtime = static_cast<time_t>(when);
    ::utime(QFile::encodeName(path).constData(), &times);
}

} // namespace

void tst_FileManager2::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString tst_FileManager2::write(const QString& name, const QByteArray& content)
{
    const QString path = m_dir->filePath(name);
    writeTextFile(path, content);
    return path;
}

void tst_FileManager2::fileType_data()
{
    QTest::addColumn<QString>("name");
    // Must be QByteArray() itself: QByteArray("") is not null and would make an empty file instead
    // of a folder.
    QTest::addColumn<QByteArray>("content"); // null: a folder
    QTest::addColumn<int>("type");

    const QByteArray head = "<flashfile>";
    // A folder named like an archive is still a Directory, so what is on disk decides before the
    // suffix.
    QTest::newRow("folder") << "folder.zip" << QByteArray() << int(FileManager2::Directory);
    // Suffixes match in any case, including the two-part ".TAR.GZ", but a lone ".gz" is not an
    // archive.
    QTest::newRow("zip") << "build.ZIP" << QByteArray("PK") << int(FileManager2::ArchiveFile);
    QTest::newRow("tgz") << "x.tgz" << QByteArray("x") << int(FileManager2::ArchiveFile);
    QTest::newRow("tar.gz") << "a.b.TAR.GZ" << QByteArray("x") << int(FileManager2::ArchiveFile);
    QTest::newRow("lone gz") << "data.gz" << QByteArray("x") << int(FileManager2::OtherFile);
    QTest::newRow("text") << "notes.txt" << QByteArray("x") << int(FileManager2::OtherFile);
    QTest::newRow("no suffix") << "README" << QByteArray("x") << int(FileManager2::OtherFile);
    // XML is a FlashFile only when the file starts with <flashfile>, optionally with version 1.0
    // or "1" after an XML declaration and leading blanks.
    QTest::newRow("xml head") << "flash.XML" << head << int(FileManager2::FlashFile);
    QTest::newRow("xml head with version 1.0")
        << "a.xml" << QByteArray("<flashfile version='1.0'>") << int(FileManager2::FlashFile);
    QTest::newRow("xml declaration in both quote styles")
        << "a.xml"
        << QByteArray("  <?xml version=\"1.0\" encoding='UTF-8' standalone=\"yes\"?>\n<flashfile version=\"1\">")
        << int(FileManager2::FlashFile);
    // Version 1.1, a blank before ">", another attribute, a leading comment or a byte-order mark
    // each make the file OtherFile.
    QTest::newRow("xml version 1.1") << "a.xml" << QByteArray("<flashfile version=\"1.1\">")
                                     << int(FileManager2::OtherFile);
    QTest::newRow("xml blank before >") << "a.xml" << QByteArray("<flashfile >") << int(FileManager2::OtherFile);
    QTest::newRow("xml other attribute") << "a.xml" << QByteArray("<flashfile id=\"x\">")
                                         << int(FileManager2::OtherFile);
    QTest::newRow("xml comment first") << "a.xml" << QByteArray("<!-- c --><flashfile>")
                                       << int(FileManager2::OtherFile);
    QTest::newRow("xml byte-order mark") << "a.xml" << QByteArray("\xEF\xBB\xBF<flashfile>")
                                         << int(FileManager2::OtherFile);
    // JSON counts only as an object with exactly one of "flash" or "hardwares" whose value is
    // itself an object; both keys, a list, null or a root list give OtherFile.
    QTest::newRow("json flash") << "f.json" << QByteArray(R"({"flash": {}})") << int(FileManager2::FlashFile);
    QTest::newRow("json hardwares") << "h.json" << QByteArray(R"({"hardwares": {}})")
                                    << int(FileManager2::HardwaresJsonFile);
    QTest::newRow("json both") << "b.json" << QByteArray(R"({"flash": {}, "hardwares": {}})")
                               << int(FileManager2::OtherFile);
    QTest::newRow("json flash list") << "l.json" << QByteArray(R"({"flash": []})") << int(FileManager2::OtherFile);
    QTest::newRow("json broken") << "x.json" << QByteArray("{") << int(FileManager2::OtherFile);
    QTest::newRow("json after a byte-order mark and blank lines") << "m.json"
                                                                  << QByteArray("\xEF\xBB\xBF\n\n "
                                                                                R"({"flash": {}})")
                                                                  << int(FileManager2::FlashFile);
    // 4096 zero bytes are not JSON, so the name alone does not make a flash file.
    QTest::newRow("json of zero bytes") << "z.json" << QByteArray(4096, '\0') << int(FileManager2::OtherFile);
    QTest::newRow("json flash null") << "n.json" << QByteArray(R"({"flash": null})") << int(FileManager2::OtherFile);
    QTest::newRow("json hardwares beside a null flash")
        << "n.json" << QByteArray(R"({"flash": null, "hardwares": {}})") << int(FileManager2::OtherFile);
    QTest::newRow("json root list") << "r.json" << QByteArray(R"([{"flash": {}}])") << int(FileManager2::OtherFile);
    // The whole document is parsed: a syntax error or bad UTF-8 deep inside rejects it, while
    // valid escapes at any depth are fine.
    QTest::newRow("json broken deep inside")
        << "d.json" << QByteArray(R"({"flash": {"c": [{"a": tru}]}})") << int(FileManager2::OtherFile);
    QTest::newRow("json bad UTF-8 deep inside")
        << "u.json" << QByteArray("{\"flash\": {\"c\": [\"\xff\"]}}") << int(FileManager2::OtherFile);
    QTest::newRow("json escapes deep inside")
        << "e.json" << QByteArray(R"({"flash": {"c\u0041": ["\n\u00e9"]}})") << int(FileManager2::FlashFile);
    // A .pcd file is judged by the id of its datagroup: id 6 gives PcdGroup6File, id 20 gives
    // PcdUpperGroupFile, and other ids give OtherFile.
    QTest::newRow("token group 6") << "t.pcd" << QByteArray("<datagroup name=\"n\" id=\"6\">")
                                   << int(FileManager2::PcdGroup6File);
    QTest::newRow("token group 20") << "t.pcd" << QByteArray("<x/><datagroup id=\"20\" >")
                                    << int(FileManager2::PcdUpperGroupFile);
    QTest::newRow("token group 10") << "t.pcd" << QByteArray("<datagroup id=\"10\">") << int(FileManager2::OtherFile);
    QTest::newRow("token group 30") << "t.pcd" << QByteArray("<datagroup id=\"30\">") << int(FileManager2::OtherFile);
    // A single-quoted id is skipped, so the next datagroup, with id "20", decides.
    QTest::newRow("token id in single quotes skipped")
        << "t.pcd" << QByteArray("<datagroup id='6'><datagroup id=\"20\">") << int(FileManager2::PcdUpperGroupFile);
    // 65542 is 65536 + 6, so keeping only the low 16 bits gives group 6.
    QTest::newRow("token id low 16 bits")
        << "t.pcd" << QByteArray("<datagroup id=\"65542\">") << int(FileManager2::PcdGroup6File);
    // An id beyond the accepted range is refused outright rather than cut down to 16 bits.
    QTest::newRow("token id too large") << "t.pcd" << QByteArray("<datagroup id=\"99999999999\">")
                                        << int(FileManager2::OtherFile);
    QTest::newRow("token without group") << "t.pcd" << QByteArray("<token/>") << int(FileManager2::OtherFile);
}

void tst_FileManager2::fileType()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, type);

    // A folder row is created with mkpath; any other row is written as a file with its content.
    const QString path = content.isNull() ? m_dir->filePath(name) : write(name, content);
    if (content.isNull())
        QVERIFY(QDir().mkpath(path));
    QCOMPARE(int(FileManager2::getFileType(path)), type);
}

void tst_FileManager2::expectedFileTypes_data()
{
    QTest::addColumn<QString>("name");
    // The flag value getExpectedFileTypes returns, compared as an int.
    QTest::addColumn<int>("types");

    // The values of the first loop are for paths under "missing/", which does not exist, so only
    // the name decides.
    QTest::newRow("zip") << "a/b.zip" << 32;
    QTest::newRow("tar.gz") << "x.TAR.gz" << 32;
    QTest::newRow("gz") << "x.gz" << 2;
    QTest::newRow("TGZ") << "x.TGZ" << 34;
    QTest::newRow("xml") << "flash.xml" << 66;
    QTest::newRow("json") << "flash.json" << 82;
    QTest::newRow("pcd") << "t.pcd" << 14;
    // A trailing slash names a folder.
    QTest::newRow("folder") << "some/folder/" << 1;
    // The query hides the ".zip" suffix, so this gets the same value as a name with no suffix.
    QTest::newRow("query after the name") << "http://host/a.zip?x=1" << 2;
    QTest::newRow("no suffix") << "README" << 2;
}

void tst_FileManager2::expectedFileTypes()
{
    QFETCH(QString, name);
    QFETCH(int, types);
    // Puts the name under a folder that does not exist, so only the name can decide.
    QCOMPARE(int(FileManager2::getExpectedFileTypes(m_dir->filePath(QStringLiteral("missing/")) + name)), types);

    // An existing file gets exactly its real kind...
    QCOMPARE(int(FileManager2::getExpectedFileTypes(write(QStringLiteral("plain.xml"), "<other/>"))),
             int(FileManager2::OtherFile));
    QCOMPARE(int(FileManager2::getExpectedFileTypes(write(QStringLiteral("settings.json"), "{\"volume\": 3}"))),
             int(FileManager2::OtherFile));
    // ...but a ".json" file that is no JSON has none: its name decides, so the loader can say why.
    QCOMPARE(int(FileManager2::getExpectedFileTypes(write(QStringLiteral("broken.json"), "{\"flash\": }"))), 82);
}

void tst_FileManager2::fifoIsJudgedWithoutOpeningIt()
{
    // Named like each kind whose content is read: opening the FIFO would wait for a writer forever.
    for (const QString& name :
         {QStringLiteral("f.json"), QStringLiteral("f.xml"), QStringLiteral("f.pcd"), QStringLiteral("f.zip")}) {
        const QString fifo = m_dir->filePath(name);
        // Made with mkfifo so that each name carries a suffix whose content would normally be
        // read.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // Judged on another thread, so a blocking open cannot hang the test itself.
        auto judged = std::async(std::launch::async, [fifo] { return FileManager2::getFileType(fifo); });
        if (judged.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ::close(::open(QFile::encodeName(fifo).constData(), O_WRONLY)); // lets the blocked open return
            // The thread must finish before the test fails; a future from std::async also blocks
            // in its destructor until its task ends.
            judged.wait();
            QFAIL(qPrintable(QStringLiteral("%1: the FIFO was opened").arg(name)));
        }
        // A FIFO is OtherFile whatever its name, for both functions.
        QCOMPARE(int(judged.get()), int(FileManager2::OtherFile));
        QCOMPARE(int(FileManager2::getExpectedFileTypes(fifo)), int(FileManager2::OtherFile));
    }
}

void tst_FileManager2::jsonTooLargeForAFlashFileIsNotRead_data()
{
    QTest::addColumn<QByteArray>("start"); // then zero bytes, one byte past the limit
    QTest::addColumn<int>("type");

    // Its members cannot be judged unread: the loader takes it, and refuses it with the reason.
    QTest::newRow("JSON object") << QByteArray(R"({"hardwares":)") << int(FileManager2::FlashFile);
    QTest::newRow("no JSON object") << QByteArray(R"([{"flash":)") << int(FileManager2::OtherFile);
}

void tst_FileManager2::jsonTooLargeForAFlashFileIsNotRead()
{
    QFETCH(QByteArray, start);
    QFETCH(int, type);
    QFile file(write(QStringLiteral("large.json"), start));
    // Pads the file with zero bytes up to one byte past FlashFileText::kMaxBytes, so the content
    // past the start is never parsed.
    QVERIFY(file.resize(FlashFileText::kMaxBytes + 1));
    QCOMPARE(int(FileManager2::getFileType(file.fileName())), type);
    // A row judged FlashFile expects exactly that kind; the other row falls back to every kind a
    // ".json" name may have.
    QCOMPARE(int(FileManager2::getExpectedFileTypes(file.fileName())),
             type == FileManager2::FlashFile
                 ? type
                 : int(FileManager2::FlashFile | FileManager2::HardwaresJsonFile | FileManager2::OtherFile));
}

void tst_FileManager2::namesAndSizes()
{
    // Only the last suffix is dropped, so "a.b.zip" gives "a.b".
    QCOMPARE(FileManager2::getFileBaseName(QStringLiteral("/data/a.b.zip")), QStringLiteral("a.b"));
    // ".tar.gz" is dropped as a pair only in lower case, so "x.TAR.GZ" loses just ".GZ", unlike
    // getFileType, which treats both cases as archives.
    QCOMPARE(FileManager2::getFileBaseName(QStringLiteral("x.tar.gz")), QStringLiteral("x"));
    QCOMPARE(FileManager2::getFileBaseName(QStringLiteral("x.TAR.GZ")), QStringLiteral("x.TAR"));
    QCOMPARE(FileManager2::getFileBaseName(QStringLiteral("dir/flash.xml")), QStringLiteral("flash"));
    QCOMPARE(FileManager2::getFileBaseName(QStringLiteral("README")), QStringLiteral("README"));
    // A name that is only a suffix leaves an empty base name.
    QCOMPARE(FileManager2::getFileBaseName(QStringLiteral(".hidden")), QString());
    // A relative path is resolved against the current folder.
    QCOMPARE(FileManager2::getFileFolder(QStringLiteral("rel/x.zip")).path(),
             QDir::current().filePath(QStringLiteral("rel")));
    // The unpack folder is the archive's folder plus its base name.
    QCOMPARE(FileManager2::getUnpackFolder(QStringLiteral("/data/x.tar.gz")), QStringLiteral("/data/x"));

    // The second argument is the number of decimals, and units step by 1024: 1023 stays in bytes,
    // while 1024 becomes 1.00 kB.
    QCOMPARE(FileManager2::convertBytesToHumanReadableSize(0, 2), QStringLiteral("0.00 bytes"));
    QCOMPARE(FileManager2::convertBytesToHumanReadableSize(1023, 2), QStringLiteral("1023.00 bytes"));
    QCOMPARE(FileManager2::convertBytesToHumanReadableSize(1024, 2), QStringLiteral("1.00 kB"));
    // 1048575 / 1024 is about 1023.999, which rounds to 1024.00 at two decimals without moving on
    // to the next unit.
    QCOMPARE(FileManager2::convertBytesToHumanReadableSize(1048575, 2), QStringLiteral("1024.00 kB"));
    // 2 to the 60th bytes is 1024 PB: the count stays in PB instead of stepping to a larger unit.
    QCOMPARE(FileManager2::convertBytesToHumanReadableSize(uint64_t(1) << 60, 2), QStringLiteral("1024.00 PB"));
    // 1536 / 1024 = 1.5, which rounds to "2" with zero decimals.
    QCOMPARE(FileManager2::convertBytesToHumanReadableSize(1536, 0), QStringLiteral("2 kB"));
}

void tst_FileManager2::getFilesKeepsWantedKinds()
{
    write(QStringLiteral("b.json"), R"({"flash": {}})");
    write(QStringLiteral("A.xml"), "<flashfile>");
    write(QStringLiteral("c.zip"));
    write(QStringLiteral(".hidden.json"), R"({"flash": {}})");
    write(QStringLiteral("other.txt"));
    // Bare names come back sorted; the hidden flash file, the archive and the text file are left
    // out.
    QCOMPARE(FileManager2::getFiles(m_dir->path(), FileManager2::FlashFile),
             (QStringList{QStringLiteral("A.xml"), QStringLiteral("b.json")}));
    // The two flash files plus c.zip.
    QCOMPARE(FileManager2::getFiles(m_dir->path(), FileManager2::FlashFile | FileManager2::ArchiveFile).size(), 3);
    // A folder that does not exist gives an empty list rather than an error.
    QCOMPARE(FileManager2::getFiles(m_dir->filePath(QStringLiteral("missing")), FileManager2::FlashFile),
             QStringList());
}

void tst_FileManager2::removeDirNeverFollowsLinks()
{
    QTemporaryDir outside;
    const QString kept = outside.filePath(QStringLiteral("kept.txt"));
    writeTextFile(kept, "kept");
    const QString tree = m_dir->filePath(QStringLiteral("tree"));
    write(QStringLiteral("tree/sub/readonly.txt"));
    // Read-only for its owner, yet the removal below must still delete it.
    QFile::setPermissions(m_dir->filePath(QStringLiteral("tree/sub/readonly.txt")), QFile::ReadOwner);
    write(QStringLiteral("tree/.hidden"));
    // Links to a folder and a file outside the tree, plus a dangling one: removal must delete the
    // links without touching their targets.
    QVERIFY(QFile::link(outside.path(), tree + QStringLiteral("/outside-folder")));
    QVERIFY(QFile::link(kept, tree + QStringLiteral("/sub/outside-file")));
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("nowhere")), tree + QStringLiteral("/dangling")));

    // false empties the tree but keeps the folder itself, as the next two checks show.
    QVERIFY(FileManager2::removeDir(tree, false));
    QVERIFY(QDir(tree).exists());
    QCOMPARE(QDir(tree).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
    QVERIFY(QFile::exists(kept));

    // A link given as the folder to remove goes alone.
    const QString link = m_dir->filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(outside.path(), link));
    // When the path itself is a link, only the link is removed, and the folder it points to stays
    // with its file.
    QVERIFY(FileManager2::removeDir(link, true));
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(QFile::exists(kept));

    QVERIFY(FileManager2::removeDir(tree, true));
    QVERIFY(!QFileInfo::exists(tree));
    // Removing a folder that does not exist counts as success.
    QVERIFY(FileManager2::removeDir(m_dir->filePath(QStringLiteral("missing")), true));
}

void tst_FileManager2::deleteUnzippedDirectories()
{
    // Folders this program unpacked hold its stamp.
    const QString stamp = QLatin1Char('/') + ArchiveStamp::fileName();
    // An archive, the folder of its base name and a stamp in that folder: only the folder goes,
    // and the archive stays.
    write(QStringLiteral("a.zip"));
    write(QStringLiteral("a/flash.xml"));
    write(QStringLiteral("a") + stamp);
    // Only ".zip" is dropped from the name, so the folder of "my.zipfile.zip" is "my.zipfile";
    // "myfile" matches no archive and stays.
    write(QStringLiteral("my.zipfile.zip"));
    write(QStringLiteral("my.zipfile/x"));
    write(QStringLiteral("my.zipfile") + stamp);
    write(QStringLiteral("myfile/x"));
    // Archives in subfolders are found too, while "deep/keep" has no archive and stays.
    write(QStringLiteral("deep/b.zip"));
    write(QStringLiteral("deep/b/x"));
    write(QStringLiteral("deep/b") + stamp);
    write(QStringLiteral("deep/keep/x"));
    // The user's own folder beside an archive of the same name, and one that others may write into.
    write(QStringLiteral("users.zip"));
    write(QStringLiteral("users/notes.txt"));
    write(QStringLiteral("shared.zip"));
    write(QStringLiteral("shared/x"));
    write(QStringLiteral("shared") + stamp);
    // Adds write permission for others, which alone keeps the stamped "shared" folder.
    QVERIFY(QFile::setPermissions(m_dir->filePath(QStringLiteral("shared")),
                                  QFile::permissions(m_dir->filePath(QStringLiteral("shared"))) | QFile::WriteOther));
    // Walks m_dir and removes only folders that match an archive, hold the stamp and only their
    // owner may write into.
    FileManager2::deleteUnzippedDirectories(m_dir->path());
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("a.zip"))));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("a"))));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("my.zipfile"))));
    QVERIFY(QFileInfo::exists(m_dir->filePath(QStringLiteral("myfile/x"))));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("deep/b"))));
    QVERIFY(QFileInfo::exists(m_dir->filePath(QStringLiteral("deep/keep/x"))));
    QVERIFY(QFileInfo::exists(m_dir->filePath(QStringLiteral("users/notes.txt"))));
    QVERIFY(QFileInfo::exists(m_dir->filePath(QStringLiteral("shared/x"))));
}

void tst_FileManager2::deleteUnsedCachedFiles()
{
    // Old archive, but a flash file of its folder was read yesterday: both stay.
    setLastRead(write(QStringLiteral("cache/recent.zip")), 10);
    setLastRead(write(QStringLiteral("cache/recent/flash.xml")), 1);
    // Old archive and the old folder unpacked from it: both go, and the folder "old" left empty goes too.
    setLastRead(write(QStringLiteral("cache/old/stale.zip")), 10);
    setLastRead(write(QStringLiteral("cache/old/stale/flash.xml")), 10);
    write(QStringLiteral("cache/old/stale/") + ArchiveStamp::fileName());
    // Loose files stay whatever their age.
    setLastRead(write(QStringLiteral("cache/loose.json")), 30);

    // The second argument is an age in days; for example, recent.zip is 10 days old, but the flash
    // file in its folder was read 1 day ago, which keeps both.
    QVERIFY(FileManager2::deleteUnsedCachedFiles(m_dir->filePath(QStringLiteral("cache")), 7));
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("cache/recent.zip"))));
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("cache/recent/flash.xml"))));
    // The stale archive and its stamped folder go, and the folder "old" they leave empty goes as
    // well.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("cache/old"))));
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("cache/loose.json"))));

    // With zero days everything in the cache goes, loose files included, but the cache folder
    // itself stays.
    QVERIFY(FileManager2::deleteUnsedCachedFiles(m_dir->filePath(QStringLiteral("cache")), 0));
    QVERIFY(
        QDir(m_dir->filePath(QStringLiteral("cache"))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("cache"))).isDir());

    // A walk that leaves the top folder empty removes it.
    setLastRead(write(QStringLiteral("cache/gone.zip")), 10);
    // The only entry is an archive ten days old; removing it leaves the cache empty, and the cache
    // folder goes too.
    QVERIFY(FileManager2::deleteUnsedCachedFiles(m_dir->filePath(QStringLiteral("cache")), 7));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("cache"))));
}

void tst_FileManager2::deleteUnsedCachedFilesRemovesOnlyOurFolders_data()
{
    QTest::addColumn<bool>("stamped");        // unpacked by this program
    QTest::addColumn<bool>("othersMayWrite"); // into the folder
    QTest::addColumn<bool>("link");           // beside the archive a link to the folder, kept elsewhere
    QTest::addColumn<bool>("kept");

    // Only a stamped folder that others may not write into and that is not reached through a link
    // is removed.
    QTest::newRow("folder we unpacked") << true << false << false << false;
    QTest::newRow("user's folder") << false << false << false << true;
    QTest::newRow("folder we unpacked, others may write into it") << true << true << false << true;
    QTest::newRow("link to a folder we unpacked") << true << false << true << true;
}

void tst_FileManager2::deleteUnsedCachedFilesRemovesOnlyOurFolders()
{
    QFETCH(bool, stamped);
    QFETCH(bool, othersMayWrite);
    QFETCH(bool, link);
    QFETCH(bool, kept);

    // Beside an archive nobody read for ten days, a folder of its name.
    const QString archive = write(QStringLiteral("cache/build.zip"));
    setLastRead(archive, 10);
    const QString besideArchive = m_dir->filePath(QStringLiteral("cache/build"));
    // In the link row, the real folder lives outside the cache and cache/build is a symbolic link
    // to it.
    const QString folder = link ? m_dir->filePath(QStringLiteral("elsewhere/build")) : besideArchive;
    const QString flashFile = folder + QStringLiteral("/flash.xml");
    QVERIFY(writeTextFile(flashFile, "<flashfile>"));
    // Aged too, so that a recent read cannot be what keeps the folder.
    setLastRead(flashFile, 10);
    if (stamped)
        QVERIFY(writeTextFile(folder + QLatin1Char('/') + ArchiveStamp::fileName(), "x"));
    if (othersMayWrite)
        QVERIFY(QFile::setPermissions(folder, QFile::permissions(folder) | QFile::WriteOther));
    if (link)
        QVERIFY(QFile::link(folder, besideArchive));

    // The old archive always goes; whether its folder goes is what each row tests.
    QVERIFY(FileManager2::deleteUnsedCachedFiles(m_dir->filePath(QStringLiteral("cache")), 7));
    QVERIFY(!QFileInfo::exists(archive));
    // A kept link stays a link, and in the other rows there is no link to find.
    QCOMPARE(QFileInfo(besideArchive).isSymLink(), link && kept);
    // The flash file survives exactly in the rows where the folder is kept.
    QCOMPARE(QFileInfo::exists(flashFile), kept);
}

void tst_FileManager2::cleanUpsLeaveFoldersRunsUse()
{
    // Beside each archive, the folders of ours that runs unpacked it into (the usual one taken by
    // another run then), one of them read by a run now, and one of the user's by such a name.
    const QString stamp = QLatin1Char('/') + ArchiveStamp::fileName();
    // Writes a flash file read ten days ago and the stamp, making a folder that counts as unpacked
    // by the program.
    const auto unpacked = [&](const QString& folder) {
        setLastRead(write(folder + QStringLiteral("/flash.xml")), 10);
        write(folder + stamp);
    };
    // Each archive gets three stamped folders: one named after it, one with "-unpacked" and one
    // with "-unpacked-2".
    for (const QString& archive :
         {QStringLiteral("loose/a"), QStringLiteral("cache/used"), QStringLiteral("cache/old")}) {
        setLastRead(write(archive + QStringLiteral(".zip")), 10);
        for (const QString& suffix : {QString(), QStringLiteral("-unpacked"), QStringLiteral("-unpacked-2")})
            unpacked(archive + suffix);
    }
    // Without a stamp, this folder counts as the user's and must survive every cleanup.
    write(QStringLiteral("loose/a-unpacked-3/notes.txt"));
    std::unique_ptr<FolderLock> flashing;
    std::unique_ptr<FolderLock> flashingCached;
    QString error;
    // Shared Use locks stand for runs reading loose/a-unpacked and cache/used-unpacked-2 while the
    // cleanups run.
    for (auto* use : {&flashing, &flashingCached}) {
        const QString folder = m_dir->filePath(use == &flashing ? QStringLiteral("loose/a-unpacked")
                                                                : QStringLiteral("cache/used-unpacked-2"));
        QCOMPARE(FolderLock::take(folder, FolderLock::Purpose::Use, FolderLock::Mode::Shared, *use, error),
                 FolderLock::Locked);
    }
    const auto exists = [this](const QString& name) { return QFileInfo::exists(m_dir->filePath(name)); };

    // Unlocked stamped folders go; the locked one and the unstamped one stay.
    FileManager2::deleteUnzippedDirectories(m_dir->filePath(QStringLiteral("loose")));
    QVERIFY(!exists(QStringLiteral("loose/a")));
    QVERIFY(exists(QStringLiteral("loose/a-unpacked/flash.xml")));
    QVERIFY(!exists(QStringLiteral("loose/a-unpacked-2")));
    QVERIFY(exists(QStringLiteral("loose/a-unpacked-3/notes.txt")));
    // Releasing the lock lets the next pass remove the folder.
    flashing.reset();
    FileManager2::deleteUnzippedDirectories(m_dir->filePath(QStringLiteral("loose")));
    QVERIFY(!exists(QStringLiteral("loose/a-unpacked")));

    // An archive a run reads stays with its every folder; the others go whole.
    QVERIFY(FileManager2::deleteUnsedCachedFiles(m_dir->filePath(QStringLiteral("cache")), 7));
    for (const QString& name :
         {QStringLiteral("cache/used.zip"), QStringLiteral("cache/used/flash.xml"),
          QStringLiteral("cache/used-unpacked/flash.xml"), QStringLiteral("cache/used-unpacked-2/flash.xml")})
        QVERIFY2(exists(name), qPrintable(name));
    // Archive "old" has no folder in use, so it goes with every one of its folders.
    for (const QString& name : {QStringLiteral("cache/old.zip"), QStringLiteral("cache/old"),
                                QStringLiteral("cache/old-unpacked"), QStringLiteral("cache/old-unpacked-2")})
        QVERIFY2(!exists(name), qPrintable(name));
    // Emptied, the cache keeps what a run reads.
    QVERIFY(FileManager2::deleteUnsedCachedFiles(m_dir->filePath(QStringLiteral("cache")), 0));
    // Only the locked folder remains, without its archive and without its sibling folders.
    QCOMPARE(QDir(m_dir->filePath(QStringLiteral("cache")))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("used-unpacked-2")});
    QVERIFY(exists(QStringLiteral("cache/used-unpacked-2/flash.xml")));
    // With the lock released, a further pass empties the cache completely.
    flashingCached.reset();
    QVERIFY(FileManager2::deleteUnsedCachedFiles(m_dir->filePath(QStringLiteral("cache")), 0));
    QVERIFY(
        QDir(m_dir->filePath(QStringLiteral("cache"))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void tst_FileManager2::sizeOfDir()
{
    write(QStringLiteral("size/a"), "1234");
    write(QStringLiteral("size/sub/b"), "12");
    write(QStringLiteral("size/.hidden"), "123456789");
    // A link from the folder to itself: the walk must not follow it, or it would loop forever.
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("size")), m_dir->filePath(QStringLiteral("size/loop"))));
    // 4 + 2 = 6 bytes from a and sub/b, plus the link counted once at the size QFileInfo gives it;
    // the hidden 9-byte file is not counted.
    QCOMPARE(FileManager2::getSizeOfdir(m_dir->filePath(QStringLiteral("size"))),
             int64_t(6) + QFileInfo(m_dir->filePath(QStringLiteral("size/loop"))).size());
}

// Builds main with a non-GUI application; the moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(tst_FileManager2)
#include "tst_FileManager2.moc"
