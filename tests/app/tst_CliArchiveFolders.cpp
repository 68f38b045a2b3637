// Where `quillonlite --cli` unpacks an archive when a folder of the archive's name is already
// beside it: a folder of the user's is never replaced or written into (the archive goes into a
// folder of its own beside it, and the run says so); a folder of an earlier unpacking keeps the
// files the user added; a folder another user planted, stamped for this very archive, is neither
// reused nor flashed. What counts: exit code, console lines, the user's files, what the simulated
// device holds.

#include "CommandLineStation.h"

#include <QDirIterator>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QStringList kArchived{"flash.json", "boot.img", "system.img"};

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

bool write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Every entry below `folder` (hidden ones too) with its content; folders as "name/".
QMap<QString, QByteArray> treeOf(const QString& folder)
{
    QMap<QString, QByteArray> tree;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QString name = QDir(folder).relativeFilePath(path);
        if (QFileInfo(path).isDir())
            tree.insert(name + QLatin1Char('/'), QByteArray());
        else
            tree.insert(name, contentOf(path));
    }
    return tree;
}

QString leftAlone(const QString& folder, const QString& why, const QString& into)
{
    return QStringLiteral("\"%1\" %2: leaving it as it is, the archive goes into \"%3\"").arg(folder, why, into);
}

} // namespace

class tst_CliArchiveFolders : public QObject
{
    Q_OBJECT

private slots:
    void usersFolderBesideTheArchiveIsKept();
    void alwaysUnzipKeepsFilesAddedToAnEarlierUnpacking();
    void plantedFolderIsNeitherReusedNorFlashed();

private:
    // Packs the sample's flash file and images into `archive` in the working folder and removes
    // the loose ones, so that only the archive can supply them.
    static bool packSample(CommandLineStation& station, const QString& archive);
};

bool tst_CliArchiveFolders::packSample(CommandLineStation& station, const QString& archive)
{
    if (!station.tool("7z", QStringList{"a", "-bd", archive} + kArchived))
        return false;
    for (const QString& name : kArchived) {
        if (!QFile::remove(station.path(name)))
            return false;
    }
    return true;
}

void tst_CliArchiveFolders::usersFolderBesideTheArchiveIsKept()
{
    CommandLineStation station;
    QVERIFY(station.isReady());
    QVERIFY(station.sim.addDevice("PHONE1", "1-2", "mos"));
    const QByteArray boot = contentOf(station.path("boot.img"));
    QVERIFY(packSample(station, "firmware.zip"));
    // The user's own folder of that name, with a flash file of its own.
    QVERIFY(write(station.path("firmware/my-notes/calib.txt"), "calibration\n"));
    QVERIFY(write(station.path("firmware/keep.bin"), "mine"));
    QVERIFY(write(station.path("firmware/boot.img"), "the user's own boot image"));
    const QMap<QString, QByteArray> users = treeOf(station.path("firmware"));

    // The window's default (always unpack) and the command line's: both leave the folder alone.
    for (const QStringList& options : {QStringList{"--always-unzip"}, QStringList()}) {
        const CommandLineStation::Run run = station.run(QStringList{"-f", station.path("firmware.zip")} + options);
        QVERIFY2(run.exitCode == 0, run.report());
        const QStringList texts = run.texts();
        QVERIFY2(texts.contains(leftAlone(station.path("firmware"), "was not unpacked by this program",
                                          station.path("firmware-unpacked"))),
                 run.report());
        QVERIFY2(texts.contains("Loading " + station.path("firmware-unpacked/flash.json")), run.report());
        // Unpacked the first time, reused by the second run.
        QCOMPARE(texts.contains(QStringLiteral("Reusing the folder \"%1\" unpacked from \"%2\"")
                                    .arg(station.path("firmware-unpacked"), station.path("firmware.zip"))),
                 options.isEmpty());
        QCOMPARE(treeOf(station.path("firmware")), users);
    }
    // Flashed twice from the archive's images.
    QCOMPARE(station.partitions("PHONE1").value("boot").toString(),
             CommandLineStation::digestOf(station.path("firmware-unpacked/boot.img")));
    QCOMPARE(contentOf(station.path("firmware-unpacked/boot.img")), boot);
    QCOMPARE(station.commandsFor("PHONE1").filter("flash boot " + station.path("firmware-unpacked/boot.img")).size(),
             2);
}

void tst_CliArchiveFolders::alwaysUnzipKeepsFilesAddedToAnEarlierUnpacking()
{
    CommandLineStation station;
    QVERIFY(station.isReady());
    QVERIFY(packSample(station, "update.zip"));
    const QStringList arguments{"-f", station.path("update.zip"), "--always-unzip", "--skip-flash"};
    const CommandLineStation::Run first = station.run(arguments);
    QVERIFY2(first.exitCode == 0, first.report());
    QVERIFY(write(station.path("update/added.txt"), "the user's"));
    QVERIFY(write(station.path("update/flash.json"), "edited"));

    const CommandLineStation::Run second = station.run(arguments);
    QVERIFY2(second.exitCode == 0, second.report());
    QVERIFY2(second.texts().contains("Unzip archive \"" + station.path("update.zip") + "\""), second.report());
    QVERIFY2(second.texts().contains("Loading " + station.path("update/flash.json")), second.report());
    // The archive's file is the archive's again; the added one stays.
    QCOMPARE(contentOf(station.path("update/added.txt")), QByteArray("the user's"));
    QCOMPARE(contentOf(station.path("update/flash.json")),
             contentOf(QStringLiteral(QLN_SAMPLES_DIR "/update/flash.json")));
    QVERIFY(!QFileInfo::exists(station.path("update-unpacked")));
}

void tst_CliArchiveFolders::plantedFolderIsNeitherReusedNorFlashed()
{
    CommandLineStation station;
    QVERIFY(station.isReady());
    QVERIFY(station.sim.addDevice("PHONE1", "1-2", "mos"));
    QVERIFY(packSample(station, "update.zip"));
    // The stamp an unpacking writes holds only what anybody can read of the archive: another
    // user copies it into a folder of their own, beside the archive, with their own boot image.
    const CommandLineStation::Run unpacking = station.run({"-f", station.path("update.zip"), "--skip-flash"});
    QVERIFY2(unpacking.exitCode == 0, unpacking.report());
    QVERIFY(QDir().rename(station.path("update"), station.path("genuine")));
    QVERIFY(write(station.path("update/boot.img"), "another user's boot image"));
    for (const QString& name :
         {QStringLiteral("flash.json"), QStringLiteral("system.img"), QStringLiteral(".quillonlite-archive")})
        QVERIFY(QFile::copy(station.path("genuine/" + name), station.path("update/" + name)));
    QVERIFY(QDir(station.path("genuine")).removeRecursively());
    // Only root can hand the folder to another user; anybody else opens it to every user's
    // writing, which is what lets another user plant files in it.
    QString why = QStringLiteral("belongs to another user");
    QDirIterator planted(station.path("update"), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (::geteuid() == 0) {
        while (planted.hasNext())
            QVERIFY(::chown(QFile::encodeName(planted.next()).constData(), 65534, 65534) == 0);
        QVERIFY(::chown(QFile::encodeName(station.path("update")).constData(), 65534, 65534) == 0);
    } else {
        QVERIFY(::chmod(QFile::encodeName(station.path("update")).constData(), 0777) == 0);
        why = QStringLiteral("is writable by other users");
    }
    const QMap<QString, QByteArray> plantedTree = treeOf(station.path("update"));

    const CommandLineStation::Run run = station.run({"-f", station.path("update.zip")});
    QVERIFY2(run.exitCode == 0, run.report());
    const QStringList texts = run.texts();
    QVERIFY2(texts.contains(leftAlone(station.path("update"), why, station.path("update-unpacked"))), run.report());
    QVERIFY2(texts.filter("Reusing the folder").isEmpty(), run.report());
    QVERIFY2(texts.contains("Loading " + station.path("update-unpacked/flash.json")), run.report());
    // The device holds the archive's image, not the planted one, which stays as it was.
    QCOMPARE(station.partitions("PHONE1").value("boot").toString(),
             CommandLineStation::digestOf(QStringLiteral(QLN_SAMPLES_DIR "/update/boot.img")));
    QCOMPARE(treeOf(station.path("update")), plantedTree);
}

QTEST_GUILESS_MAIN(tst_CliArchiveFolders)
#include "tst_CliArchiveFolders.moc"
