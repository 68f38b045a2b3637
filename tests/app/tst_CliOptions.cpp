// `quillonlite --cli` and what its command line may hold: a mistyped option, an option whose value
// is empty or blank, a group the configuration does not have, or a flash file that is no regular
// file ends the run before any device is touched, a large file is refused on its first bytes,
// whether a flash file starts like it or not (also in an archive), a time-out past the timer's
// range is armed, and two runs that name their log file alike keep a file each.

#include "ChildPeakMemory.h"
#include "CommandLineStation.h"

#include <QSettings>
#include <QtTest>

#include <sys/stat.h>

class tst_CliOptions : public QObject
{
    Q_OBJECT

private slots:
    void refusedCommandLineFlashesNoDevice_data();
    void refusedCommandLineFlashesNoDevice();
    void groupsAreThoseOfTheConfiguration_data();
    void groupsAreThoseOfTheConfiguration();
    void nonRegularFlashFileIsRefusedPromptly_data();
    void nonRegularFlashFileIsRefusedPromptly();
    void largeFileIsRefusedUnread_data();
    void largeFileIsRefusedUnread();
    void timeoutsPastTheTimersRangeAreArmed();
    void twoRunsWithOneLogFileNameKeepBothLogs();
};

void tst_CliOptions::refusedCommandLineFlashesNoDevice_data()
{
    QTest::addColumn<QStringList>("arguments"); // after -f flash.json
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("line"); // the console line at ERROR that says why

    QTest::newRow("mistyped --os-sn") << QStringList{"--os-sm", "PHONE2"} << 11 << "Invalid option: --os-sm";
    QTest::newRow("mistyped with its value attached")
        << QStringList{"--os-sm=PHONE2"} << 11 << "Invalid option: --os-sm=PHONE2";
    QTest::newRow("unknown short option") << QStringList{"-s", "PHONE2"} << 11 << "Invalid option: -s";
    QTest::newRow("serial missing before the next option")
        << QStringList{"--os-sn", "--timeout", "5"} << 12 << "Missing argument for \"--os-sn\"";
    // A script's unset variable: without the rule, the default configuration, the default flash
    // file of an archive or a configuration "FRU_" would be flashed.
    QTest::newRow("empty -c") << QStringList{"-c", ""} << 12 << "Missing argument for \"-c\"";
    QTest::newRow("empty --configuration attached")
        << QStringList{"--configuration="} << 12 << "Missing argument for \"--configuration\"";
    QTest::newRow("empty -x") << QStringList{"-x", ""} << 12 << "Missing argument for \"-x\"";
    QTest::newRow("blank --fru-value") << QStringList{"--fru-value", " "} << 12
                                       << "Missing argument for \"--fru-value\"";
}

void tst_CliOptions::refusedCommandLineFlashesNoDevice()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, line);

    CommandLineStation station;
    QVERIFY(station.isReady());
    QVERIFY(station.addDevice({"PHONE1", "1-2", "mos"}));
    QVERIFY(station.addDevice({"PHONE2", "1-3", "mos"}));

    const CommandLineStation::Run run = station.run(QStringList{"-f", station.path("flash.json")} + arguments);
    QVERIFY2(run.failedWith(code, line), run.report());
    QVERIFY2(run.output.contains("  ERROR  : " + line), run.report());
    QCOMPARE(station.commandsFor("PHONE1"), QStringList());
    QCOMPARE(station.commandsFor("PHONE2"), QStringList());
}

void tst_CliOptions::groupsAreThoseOfTheConfiguration_data()
{
    QTest::addColumn<QStringList>("arguments"); // after -f groups.zip
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("line");         // the console line that says why; empty: none
    QTest::addColumn<QStringList>("commands"); // what the phone received

    // Mistyped, "wipe" would run: the reset erases the user data, the update keeps the group off.
    QTest::newRow("unknown id in --disable-group")
        << QStringList{"-c", "reset", "--disable-group", "wpie"} << 18
        << "Cannot disable the unknown group 'wpie' (groups of configuration 'reset': wipe)" << QStringList();
    QTest::newRow("unknown id in --enable-group")
        << QStringList{"--enable-group", "wpie"} << 18
        << "Cannot enable the unknown group 'wpie' (groups of configuration 'update': wipe)" << QStringList();
    QTest::newRow("known id") << QStringList{"-c", "reset", "--disable-group", "wipe"} << 0 << QString()
                              << QStringList{"fastboot -s PHONE1 reboot"};
}

// A group id that the configuration does not have would change nothing: the run ends before the
// phone is asked anything, as an unknown parameter does.
void tst_CliOptions::groupsAreThoseOfTheConfiguration()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, line);
    QFETCH(QStringList, commands);

    CommandLineStation station;
    QVERIFY(station.isReady(QFINDTESTDATA("data/e2e")));
    QVERIFY(station.addDevice({"PHONE1", "1-2", "pos"}));
    // In an archive: the scan, had it started with the run, would ask the phone while it unpacks.
    QVERIFY(station.tool("7z", {"a", "-bd", "groups.zip", "groups.json"}));

    const CommandLineStation::Run run = station.run(QStringList{"-f", station.path("groups.zip")} + arguments);
    if (code == 0) {
        QVERIFY2(run.exitCode == 0, run.report());
        QCOMPARE(station.commandsFor("PHONE1"), commands);
        return;
    }
    QVERIFY2(run.failedWith(code, line), run.report());
    QVERIFY2(run.output.contains("  ERROR  : " + line), run.report());
    // Not even a probe of the scan: it never started, so the tools did not even list their devices.
    QCOMPARE(station.sim.commandLog(), commands);
}

void tst_CliOptions::nonRegularFlashFileIsRefusedPromptly_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("kind");

    QTest::newRow("-f a FIFO") << "-f"
                               << "fifo";
    QTest::newRow("-f a folder") << "-f"
                                 << "folder";
    QTest::newRow("-z a FIFO") << "-z"
                               << "fifo";
}

void tst_CliOptions::nonRegularFlashFileIsRefusedPromptly()
{
    QFETCH(QString, option);
    QFETCH(QString, kind);

    CommandLineStation station;
    QVERIFY(station.isReady());
    // Named like a flash file, so that only its kind refuses it.
    const QString path = station.path(kind == "fifo" ? "pipe.json" : "folder.json");
    QVERIFY(kind == "fifo" ? ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 : QDir().mkpath(path));

    // Nothing ever writes to the FIFO: a program that opens it waits for the watchdog.
    const CommandLineStation::Run run = station.run({option, path}, 60000);
    QVERIFY2(!run.hung, run.report());
    QVERIFY2(run.failedWith(14, QStringLiteral("Flash file %1 is not a regular file").arg(path)), run.report());
}

void tst_CliOptions::largeFileIsRefusedUnread_data()
{
    QTest::addColumn<QString>("name");     // "<archive>/<name>": packed alone in that archive
    QTest::addColumn<QByteArray>("start"); // then zero bytes up to the file's size
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("refusal");

    QByteArray noise(4096, '\0');
    for (int index = 0; index < noise.size(); ++index)
        noise[index] = char((index * 193 + 71) % 256);
    // 600 MB, a disk image given by mistake. Named ".json", it is judged by its content: a ".json"
    // file that is no JSON reaches the loader, which says where its text breaks.
    const qint64 image = 600 * 1000 * 1000;
    const QString unrecognized = QStringLiteral("Flash file format not recognized: invalid JSON, line 1, column 1: ");
    QTest::newRow("zero bytes") << "image.json" << QByteArray() << image << unrecognized;
    QTest::newRow("binary bytes") << "image.json" << noise << image << unrecognized;
    // One that starts like a flash file is refused for its size before it is read further.
    const QString tooLarge = QStringLiteral("Flash file too large: %1 bytes, the limit is 64 MiB (67108864 bytes)");
    QTest::newRow("JSON flash file start")
        << "image.json" << QByteArray(R"({"flash":)") << image << tooLarge.arg(image);
    QTest::newRow("XML flash file start") << "image.xml" << QByteArray("<flashfile>") << image << tooLarge.arg(image);
    // The only flash file of an archive: unpacked, it takes its size on disk, so it is smaller, but
    // still well above what the programs hold (also under the sanitizers).
    const qint64 packed = 256 * 1024 * 1024;
    QTest::newRow("JSON flash file start in a zip")
        << "big.zip/flash.json" << QByteArray(R"({"flash":)") << packed << tooLarge.arg(packed);
}

void tst_CliOptions::largeFileIsRefusedUnread()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, start);
    QFETCH(qint64, size);
    QFETCH(QString, refusal);

    CommandLineStation station;
    QVERIFY(station.isReady());
    QVERIFY(station.addDevice({"PHONE1", "1-2", "mos"}));
    // Sparse past its start, so it takes no disk.
    const QString archive = name.contains('/') ? name.section('/', 0, 0) : QString();
    const QString fileName = name.section('/', -1);
    QFile file(station.path(fileName));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(start) == start.size() && file.resize(size));
    file.close();
    QString given = file.fileName();
    if (!archive.isEmpty()) {
        QVERIFY(station.tool("7z", {"a", "-bd", "-mx=1", archive, fileName}));
        QVERIFY(file.remove());
        given = station.path(archive);
    }

    const CommandLineStation::Run run = station.run({"-f", given}, 60000);
    QVERIFY2(!run.hung, run.report());
    QVERIFY2(run.failedWith(14, refusal), run.report());
    // Refused on its first bytes: no program of the run ever held the file.
    const qint64 peak = largestChildPeakBytes();
    QVERIFY2(peak > 0 && peak < size, qPrintable(QStringLiteral("peak memory %1 bytes").arg(peak)));
    QCOMPARE(station.commandsFor("PHONE1"), QStringList());
}

void tst_CliOptions::timeoutsPastTheTimersRangeAreArmed()
{
    CommandLineStation station;
    QVERIFY(station.isReady());

    // 35792 min and 2^31 ms are one past what a single timer arming holds.
    station.start({"-l", "4", "--timeout", "35792", "--device-detection-timeout", "2147483648", "-f",
                   station.path("flash.json")});
    QVERIFY(station.waitForOutput("Waiting for devices ..."));
    // Armed, and neither ends the run before a device arrives.
    QVERIFY(station.sim.addDevice("PHONE1", "1-2", "mos"));
    const CommandLineStation::Run run = station.finish();
    QVERIFY2(run.exitCode == 0, run.report());
    const QStringList texts = run.texts();
    QVERIFY2(texts.contains("CLI Flash timeout set to 35792 min"), run.report());
    QVERIFY2(texts.contains("Starting device detection timer (2147483648 ms) ..."), run.report());
    QVERIFY2(!run.output.contains("not activated"), run.report());
}

void tst_CliOptions::twoRunsWithOneLogFileNameKeepBothLogs()
{
    CommandLineStation station;
    QVERIFY(station.isReady());
    {
        // A pattern without time: both runs expand it to one name, as two runs in one second do.
        QSettings settings(station.home() + QStringLiteral("/.flasher/.quillonlite.opt"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("FlashLogAllFile"), true);
        settings.setValue(QStringLiteral("FlashLogAllFileName"), QStringLiteral("quillon.log"));
    }

    // Each run ends at its own unknown option, which its log records.
    for (const char* marker : {"--first-run", "--second-run"}) {
        const CommandLineStation::Run run = station.run({marker, "-f", station.path("flash.json")});
        QVERIFY2(run.exitCode == 11, run.report());
    }

    const QDir folder(station.resultFolder());
    QCOMPARE(folder.entryList({"quillon*.log"}, QDir::Files, QDir::Name),
             QStringList({"quillon-2.log", "quillon.log"}));
    for (const auto& [name, marker] : {std::pair<QString, QString>{"quillon.log", "--first-run"},
                                       std::pair<QString, QString>{"quillon-2.log", "--second-run"}}) {
        QFile log(folder.filePath(name));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray content = log.readAll();
        QVERIFY2(content.contains("Invalid option: " + marker.toLatin1()), content);
    }
}

QTEST_GUILESS_MAIN(tst_CliOptions)
#include "tst_CliOptions.moc"
