// `quillonlite --cli` given what a flash file names but should not take in whole: a `cat` source
// beyond its bound (a sparse file of gigabytes, a device without end) fails its command and the
// flash, within bounded time and memory, with the bound and the size in the ERROR line; a `cat` of
// a FIFO nobody writes to ends with the run's interrupt; an archive whose entry is a FIFO or a
// device is refused by that entry's name, and nothing is flashed.

#include "ChildPeakMemory.h"
#include "CommandLineStation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

class tst_CliInputLimits : public QObject
{
    Q_OBJECT

private slots:
    void catSourceBeyondItsBoundFailsTheFlash_data();
    void catSourceBeyondItsBoundFailsTheFlash();
    void catOfAFifoEndsWithTheRunsInterrupt();
    void archiveEntryThatIsNoFileIsRefused_data();
    void archiveEntryThatIsNoFileIsRefused();

private:
    // "cat.json": `cat` reads `source` in `mode`, as a command of its own or as the sub-command of
    // a variable set first (`throughVariable`); then boot is flashed.
    static bool writeCatFlashFile(const CommandLineStation& station, const QString& source, const QString& mode,
                                  bool throughVariable);
};

bool tst_CliInputLimits::writeCatFlashFile(const CommandLineStation& station, const QString& source,
                                           const QString& mode, bool throughVariable)
{
    const QJsonObject cat{{"tool", "cat"}, {"source", "${source}"}, {"mode", mode}, {"description", "Read the token"}};
    const QJsonObject parameters{
        {"source", QJsonObject{{"type", "file"}, {"name", "Token"}, {"value", source}, {"description", "Token"}}},
        {"boot", QJsonObject{{"type", "file"}, {"name", "Boot"}, {"value", "boot.img"}, {"description", "Boot"}}},
        {"token",
         QJsonObject{{"type", "variable"}, {"name", "Token"}, {"description", "The token"}, {"subCommand", cat}}}};
    const QJsonObject first = throughVariable
        ? QJsonObject{{"tool", "setVariable"}, {"variable", "token"}, {"description", "Read the token"}}
        : cat;
    const QJsonObject flash{
        {"version", "3.0"},
        {"parameters", parameters},
        {"configurations",
         QJsonObject{{"boot", QJsonObject{{"name", "Boot"}, {"startState", "pos"}, {"default", true}}}}},
        {"commands",
         QJsonArray{first,
                    QJsonObject{{"tool", "fastboot"},
                                {"args", "flash boot ${boot}"},
                                {"timeout", 60000},
                                {"retry", 1},
                                {"description", "Flash boot"}}}}};
    QFile file(station.path("cat.json"));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(QJsonObject{{"flash", flash}}).toJson()) > 0;
}

void tst_CliInputLimits::catSourceBeyondItsBoundFailsTheFlash_data()
{
    QTest::addColumn<qint64>("size"); // of a sparse file; 0: /dev/zero
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("throughVariable");
    QTest::addColumn<QString>("sizeWords"); // in the ERROR line, before the bound

    QTest::newRow("1.2 GB in hex, a command of its own")
        << qint64(1200) * 1000 * 1000 << "hex" << false << "1200000000 bytes, the limit is";
    // Past the 2 GiB that a byte array holds.
    QTest::newRow("2.5 GB in ascii, through a variable")
        << qint64(2500) * 1000 * 1000 << "ascii" << true << "2500000000 bytes, the limit is";
    QTest::newRow("a device without end, in hex, through a variable")
        << qint64(0) << "hex" << true << "more than the limit of";
}

void tst_CliInputLimits::catSourceBeyondItsBoundFailsTheFlash()
{
    QFETCH(qint64, size);
    QFETCH(QString, mode);
    QFETCH(bool, throughVariable);
    QFETCH(QString, sizeWords);

    CommandLineStation station;
    QVERIFY(station.isReady());
    QVERIFY(station.addDevice({"PHONE1", "1-2", "pos"}));
    QString source = QStringLiteral("/dev/zero");
    if (size > 0) {
        source = station.path("token.bin");
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("token") == 5 && file.resize(size));
    }
    QVERIFY(writeCatFlashFile(station, source, mode, throughVariable));

    // Read whole, the source would take minutes and gigabytes, or end the program.
    const CommandLineStation::Run run = station.run({"-f", station.path("cat.json")}, 60000);
    QVERIFY2(!run.hung, run.report());
    const QString why =
        QStringLiteral("[Port 1-2] File '%1' is too large for cat: %2 4 MiB (4194304 bytes)").arg(source, sizeWords);
    // An internal command's failure: the flash's unknown error, recorded as an internal one.
    QVERIFY2(run.failedWith(30, why), run.report());
    QVERIFY2(run.output.contains("  ERROR  : " + why), run.report());
    const qint64 peak = largestChildPeakBytes();
    // Far below the sources' sizes, with room for the sanitizers' own memory.
    QVERIFY2(peak > 0 && peak < 512 * 1024 * 1024, qPrintable(QStringLiteral("peak memory %1 bytes").arg(peak)));
    QVERIFY2(station.commandsFor("PHONE1").filter("flash boot").isEmpty(), run.report());
    QByteArray content;
    QVERIFY2(station.resultRecordsFailure("PHONE1", "FAIL_INTERNAL", 7, content), content);
}

void tst_CliInputLimits::catOfAFifoEndsWithTheRunsInterrupt()
{
    CommandLineStation station;
    QVERIFY(station.isReady());
    QVERIFY(station.addDevice({"PHONE1", "1-2", "pos"}));
    const QString fifo = station.path("token.fifo");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QVERIFY(writeCatFlashFile(station, fifo, "ascii", false));

    // Nobody writes to the FIFO: cat has no time-out of its own, so the run's interrupt ends it.
    station.start({"-f", station.path("cat.json")});
    QVERIFY(station.waitForOutput("Running `cat " + fifo + "` command"));
    QVERIFY(station.signal(SIGTERM));
    const CommandLineStation::Run run = station.finish(60000);
    const QStringList fakes = station.sim.runningTools();
    station.sim.killRunningTools();
    QVERIFY2(!run.hung, run.report());
    QVERIFY2(fakes.isEmpty(), qPrintable("fakes left running:\n" + fakes.join('\n') + "\n" + run.report()));
    QVERIFY2(run.failedWith(36, "Interrupted by SIGTERM, waiting for all actions to be terminated"), run.report());
    // The flash ended by itself when it was stopped, not left behind after the grace.
    QVERIFY2(run.texts().filter("still running after its stop").isEmpty(), run.report());
    QVERIFY2(station.commandsFor("PHONE1").filter("flash boot").isEmpty(), run.report());
    QByteArray content;
    QVERIFY2(station.resultRecordsFailure("PHONE1", "INTERRUPTED", 36, content), content);
}

void tst_CliInputLimits::archiveEntryThatIsNoFileIsRefused_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("type");  // of the entry boot.img: Python's tarfile type or zip mode
    QTest::addColumn<QString>("words"); // what the entry is said to be

    QTest::newRow("tgz, FIFO") << "update.tgz"
                               << "FIFOTYPE"
                               << "a FIFO";
    QTest::newRow("tgz, character device") << "update.tgz"
                                           << "CHRTYPE"
                                           << "a character device";
    QTest::newRow("tgz, block device") << "update.tgz"
                                       << "BLKTYPE"
                                       << "a block device";
    // A zip keeps the entry's unix mode in its external attributes, which 7z lists.
    QTest::newRow("zip, FIFO") << "update.zip"
                               << "S_IFIFO"
                               << "a FIFO";
}

void tst_CliInputLimits::archiveEntryThatIsNoFileIsRefused()
{
    QFETCH(QString, archive);
    QFETCH(QString, type);
    QFETCH(QString, words);

    CommandLineStation station;
    QVERIFY(station.isReady());
    QVERIFY(station.addDevice({"PHONE1", "1-2", "mos"}));
    // The sample's flash file and system image, and a boot.img entry of that type. Written by the
    // test, with no privilege: the archive only says what the entry is.
    const QString script = archive.endsWith(".tgz") ? QStringLiteral(R"(
import sys, tarfile
with tarfile.open(sys.argv[1], 'w:gz') as archive:
    archive.add('flash.json')
    archive.add('system.img')
    entry = tarfile.TarInfo('boot.img')
    entry.type = getattr(tarfile, sys.argv[2])
    entry.mode = 0o644
    entry.devmajor, entry.devminor = 1, 5
    archive.addfile(entry)
)")
                                                    : QStringLiteral(R"(
import stat, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as archive:
    archive.write('flash.json')
    archive.write('system.img')
    entry = zipfile.ZipInfo('boot.img')
    entry.create_system = 3
    entry.external_attr = (getattr(stat, sys.argv[2]) | 0o644) << 16
    archive.writestr(entry, b'')
)");
    QVERIFY(station.tool("python3", {"-c", script, archive, type}));

    const CommandLineStation::Run run = station.run({"-f", station.path(archive)}, 60000);
    QVERIFY2(!run.hung, run.report());
    const QString why = QStringLiteral("Refusing to unpack \"%1\": the entry \"boot.img\" is %2, not a file, folder "
                                       "or link")
                            .arg(station.path(archive), words);
    QVERIFY2(run.failedWith(14, why), run.report());
    QVERIFY2(run.output.contains("  ERROR  : " + why), run.report());
    QCOMPARE(station.commandsFor("PHONE1"), QStringList());
    // No unpacked folder that a later run would take.
    QCOMPARE(QDir(station.work()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

QTEST_GUILESS_MAIN(tst_CliInputLimits)
#include "tst_CliInputLimits.moc"
