// Where `quillonlite --cli` unpacks an archive when a folder of the archive's name is already
// beside it: a folder of the user's is never replaced or written into (the archive goes into a
// folder of its own beside it, and the run says so); a folder of an earlier unpacking keeps the
// files the user added; a folder another user planted, stamped for this very archive, is neither
// reused nor flashed. Runs started together on a new archive take turns: one unpacks, the others
// wait and reuse its folder. A build copied over the archive while a phone flashes from its folder
// goes into a folder of its own: each phone holds one build whole. What counts: exit code, console
// lines, the user's files, what the simulated devices hold.

#include "CommandLineStation.h"

#include <QDirIterator>
#include <QStandardPaths>
#include <QtTest>

#include <vector>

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
    void runsStartedTogetherTakeTurns();
    void buildReplacedWhileAPhoneFlashesStaysWhole();

private:
    // Packs the sample's flash file and images into `archive` in the working folder and removes
    // the loose ones, so that only the archive can supply them.
    static bool packSample(CommandLineStation& station, const QString& archive);
};

namespace {

// Names as the run's 7z one that goes on to Debian's 7z, but holds each extraction until the file
// `released` exists, after noting it in `extractions`.
bool useHeldArchiver(CommandLineStation& station, const QString& extractions, const QString& released)
{
    const QString real = QStandardPaths::findExecutable(QStringLiteral("7z"));
    const QString archiver = station.home() + QStringLiteral("/tools/7z");
    const QByteArray script = QStringLiteral("#!/bin/sh\nif [ \"$1\" = x ]; then\n    echo x >> '%1'\n"
                                             "    while [ ! -e '%2' ]; do sleep 0.05; done\nfi\nexec '%3' \"$@\"\n")
                                  .arg(extractions, released, real)
                                  .toUtf8();
    station.setTool(QStringLiteral("7z"), archiver);
    return !real.isEmpty() && write(archiver, script)
        && QFile::setPermissions(archiver, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString digestOfText(const QByteArray& content)
{
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

} // namespace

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

void tst_CliArchiveFolders::runsStartedTogetherTakeTurns()
{
    constexpr int kRuns = 4;
    CommandLineStation station;
    QVERIFY(station.isReady());
    QString error;
    QVERIFY2(station.serveTools(error), qPrintable(error));
    const QString boot = CommandLineStation::digestOf(station.path("boot.img"));
    const QString system = CommandLineStation::digestOf(station.path("system.img"));
    QVERIFY(packSample(station, "build.zip"));
    // The first extraction goes on once every other run waits: the runs overlap for sure.
    const QString extractions = station.home() + "/extractions";
    const QString released = station.home() + "/released";
    QVERIFY(useHeldArchiver(station, extractions, released));
    std::vector<int> runs;
    for (int number = 1; number <= kRuns; ++number) {
        const QString serial = QStringLiteral("D%1").arg(number);
        QVERIFY(station.sim.addDevice(serial, QStringLiteral("1-%1").arg(number), "mos"));
        runs.push_back(station.startOther({"-f", station.path("build.zip"), "--os-sn", serial}));
    }

    const QString waiting = QStringLiteral("Waiting for another run to unpack \"%1\"").arg(station.path("build.zip"));
    const auto othersWait = [&] {
        int count = 0;
        for (const int run : runs)
            count += station.outputOfOther(run).contains(waiting) ? 1 : 0;
        return count == kRuns - 1 && QFile::exists(extractions);
    };
    const bool overlapped = QTest::qWaitFor(othersWait, 60000);
    QVERIFY(write(released, QByteArray()));
    std::vector<CommandLineStation::Run> ended;
    for (const int run : runs)
        ended.push_back(station.finishOther(run));
    for (const CommandLineStation::Run& run : ended)
        QVERIFY2(run.exitCode == 0, run.report());
    QVERIFY2(overlapped, qPrintable(ended.back().report()));

    // One unpacked; the others waited for it and took its folder as it was.
    int unpacked = 0;
    for (const CommandLineStation::Run& run : ended) {
        const QStringList texts = run.texts();
        QVERIFY2(texts.contains("Loading " + station.path("build/flash.json")), run.report());
        if (texts.contains("Unzip archive \"" + station.path("build.zip") + "\"")) {
            ++unpacked;
            continue;
        }
        QVERIFY2(texts.contains(waiting), run.report());
        QVERIFY2(texts.contains(QStringLiteral("Reusing the folder \"%1\" unpacked from \"%2\"")
                                    .arg(station.path("build"), station.path("build.zip"))),
                 run.report());
    }
    QCOMPARE(unpacked, 1);
    QCOMPARE(contentOf(extractions), QByteArray("x\n"));
    for (int number = 1; number <= kRuns; ++number) {
        const QJsonObject partitions = station.partitions(QStringLiteral("D%1").arg(number));
        QCOMPARE(partitions.value("boot").toString(), boot);
        QCOMPARE(partitions.value("system").toString(), system);
    }
}

void tst_CliArchiveFolders::buildReplacedWhileAPhoneFlashesStaysWhole()
{
    CommandLineStation station;
    QVERIFY(station.isReady());
    QString error;
    QVERIFY2(station.serveTools(error), qPrintable(error));
    // Phone A's boot image takes until the test lets it end.
    const QString released = station.home() + "/released";
    QVERIFY(station.addDevice({"PHONEA", "1-2", "mos"}, {"hold_match", "flash boot"}));
    QVERIFY(station.sim.setFault("PHONEA", "hold_file", released));
    QVERIFY(station.sim.addDevice("PHONEB", "1-3", "mos"));
    // Build 1 has the sample's images, build 2 others.
    const QStringList build1{CommandLineStation::digestOf(station.path("boot.img")),
                             CommandLineStation::digestOf(station.path("system.img"))};
    QVERIFY(packSample(station, "build.zip"));
    const QByteArray boot2 = "boot of build 2";
    const QByteArray system2 = "system of build 2";
    QVERIFY(QFile::copy(QStringLiteral(QLN_SAMPLES_DIR "/update/flash.json"), station.path("flash.json")));
    QVERIFY(write(station.path("boot.img"), boot2) && write(station.path("system.img"), system2));
    QVERIFY(packSample(station, "build-2.zip"));
    const QString folder = station.path("build");

    station.start({"-f", station.path("build.zip"), "--os-sn", "PHONEA"});
    QVERIFY2(QTest::qWaitFor(
                 [&] { return !station.sim.commandLog().filter("fastboot -s PHONEA flash boot").isEmpty(); }, 60000),
             qPrintable(station.outputSoFar()));
    // The next build lands over the archive, in place, as cp writes it; a run for phone B starts.
    QVERIFY(write(station.path("build.zip"), contentOf(station.path("build-2.zip"))));
    const CommandLineStation::Run b = station.finishOther(
        station.startOther({"-f", station.path("build.zip"), "--os-sn", "PHONEB"}));
    QVERIFY(write(released, QByteArray()));
    const CommandLineStation::Run a = station.finish();

    QVERIFY2(a.exitCode == 0, a.report());
    QVERIFY2(b.exitCode == 0, b.report());
    // Each phone holds one build whole.
    QCOMPARE(QStringList({station.partitions("PHONEA").value("boot").toString(),
                          station.partitions("PHONEA").value("system").toString()}),
             build1);
    QCOMPARE(QStringList({station.partitions("PHONEB").value("boot").toString(),
                          station.partitions("PHONEB").value("system").toString()}),
             QStringList({digestOfText(boot2), digestOfText(system2)}));
    QVERIFY2(b.texts().contains(QStringLiteral("\"%1\" is in use by another run: leaving it as it is, the archive "
                                               "goes into \"%1-unpacked\"")
                                    .arg(folder)),
             b.report());
    QVERIFY2(b.texts().contains("Loading " + folder + "-unpacked/flash.json"), b.report());

    // Once no run uses it, a later run takes the usual folder again.
    const CommandLineStation::Run later = station.run({"-f", station.path("build.zip"), "--skip-flash"});
    QVERIFY2(later.exitCode == 0, later.report());
    QVERIFY2(later.texts().contains("Loading " + folder + "/flash.json"), later.report());
    QCOMPARE(contentOf(folder + "/boot.img"), boot2);
}

QTEST_GUILESS_MAIN(tst_CliArchiveFolders)
#include "tst_CliArchiveFolders.moc"
