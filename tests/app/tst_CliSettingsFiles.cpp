// The settings file and the tools file as `quillonlite --cli` meets them at start: one that is no
// regular file of text (a FIFO, a device node or a link to one, binary bytes, text that is no
// settings file) is named in a WARNING and left as it was, and the run flashes with the defaults;
// a link to a regular file is written through, as an editor writes. The device nodes are the
// test's own, made in its home folder.

#include "CommandLineStation.h"
#include "SpecialFiles.h"

#include <QtTest>

using SpecialFiles::shapeOf;

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class tst_CliSettingsFiles : public QObject
{
    Q_OBJECT

private slots:
    void fileThatMayNotBeUsedIsLeftAsItWas_data();
    void fileThatMayNotBeUsedIsLeftAsItWas();
    void linkToARegularFileIsWrittenThrough_data();
    void linkToARegularFileIsWrittenThrough();
};

void tst_CliSettingsFiles::fileThatMayNotBeUsedIsLeftAsItWas_data()
{
    QTest::addColumn<QString>("file");    // in ~/.flasher
    QTest::addColumn<QString>("kind");    // what stands there
    QTest::addColumn<QString>("refusal"); // after the file's name in the WARNING

    const QString settings = QStringLiteral(".quillonlite.opt");
    const QString tools = QStringLiteral(".externalTools.opt");
    QTest::newRow("settings: link to a device node") << settings << "link to a device node"
                                                     << " (a link to %1) is a character device, not a regular file";
    QTest::newRow("settings: device node") << settings << "device node"
                                           << " is a character device, not a regular file";
    QTest::newRow("settings: FIFO") << settings << "FIFO"
                                    << " is a FIFO, not a regular file";
    QTest::newRow("settings: binary bytes") << settings << "binary"
                                            << " is not a text file";
    QTest::newRow("settings: text that is no settings file") << settings << "unfinished section"
                                                             << " cannot be read as a settings file";
    QTest::newRow("tools: link to a device node") << tools << "link to a device node"
                                                  << " (a link to %1) is a character device, not a regular file";
    QTest::newRow("tools: FIFO") << tools << "FIFO"
                                 << " is a FIFO, not a regular file";
    QTest::newRow("tools: binary bytes") << tools << "binary"
                                         << " is not a text file";
}

void tst_CliSettingsFiles::fileThatMayNotBeUsedIsLeftAsItWas()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QString, refusal);

    CommandLineStation station;
    QVERIFY(station.isReady());
    QVERIFY(station.sim.addDevice("PHONE1", "1-2", "mos"));
    // The tools' default paths, used when the tools file is not, lead to the simulator's fakes.
    station.setEnvironment("PATH", QFileInfo(station.sim.toolPath("adb")).path() + ':' + qgetenv("PATH"));

    const QString path = station.home() + "/.flasher/" + file;
    const QString node = station.home() + "/dev/zero";
    QVERIFY(QFile::remove(path) && QDir().mkpath(station.home() + "/dev"));
    QString error;
    if (kind == "link to a device node" || kind == "device node") {
        QVERIFY2(SpecialFiles::makeZeroDevice(kind == "device node" ? path : node, error), qPrintable(error));
        if (kind == "link to a device node")
            QVERIFY(QFile::link(node, path));
    } else if (kind == "FIFO") {
        QVERIFY(SpecialFiles::makeFifo(path));
    } else if (kind == "binary") {
        QByteArray noise(4096, '\0');
        for (int index = 0; index < noise.size(); ++index)
            noise[index] = char((index * 193 + 71) % 256);
        QVERIFY(writeFile(path, noise));
    } else {
        QVERIFY(writeFile(path, "[General\nLOGLEVEL=4\n"));
    }
    const QString shape = shapeOf(path);
    const QString nodeShape = shapeOf(node);
    const QByteArray content = contentOf(QFileInfo(path).isFile() ? path : QString());

    // Nothing writes to the FIFO: a program that opened it would wait for the watchdog.
    const CommandLineStation::Run run = station.run({"-f", station.path("flash.json")});
    QVERIFY2(!run.hung, run.report());
    QCOMPARE(shapeOf(path), shape);
    QCOMPARE(shapeOf(node), nodeShape);
    QCOMPARE(contentOf(QFileInfo(path).isFile() ? path : QString()), content);

    const QString tools = QStringLiteral(".externalTools.opt");
    const QString warning = QStringLiteral("  WARNING: %1 not used: %2%3")
                                .arg(file == tools ? "Tools file" : "Settings file", path,
                                     QString(refusal).replace("%1", node));
    QVERIFY2(run.output.contains(warning), qPrintable(warning + "\n" + run.report()));
    // The run goes on with the defaults and flashes.
    QVERIFY2(run.exitCode == 0, run.report());
    QVERIFY2(run.output.contains("  INFO   : [Port 1-2] Flash success (duration="), run.report());
}

void tst_CliSettingsFiles::linkToARegularFileIsWrittenThrough_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("key"); // taken out of the file: the run writes its default back

    QTest::newRow("settings") << ".quillonlite.opt"
                              << "LOGLEVEL";
    QTest::newRow("tools") << ".externalTools.opt"
                           << "Tools/dfuDownloader";
}

void tst_CliSettingsFiles::linkToARegularFileIsWrittenThrough()
{
    QFETCH(QString, file);
    QFETCH(QString, key);

    CommandLineStation station;
    QVERIFY(station.isReady());
    QVERIFY(station.sim.addDevice("PHONE1", "1-2", "mos"));
    const QString path = station.home() + "/.flasher/" + file;
    const QString target = station.home() + "/kept/" + file;
    QVERIFY(QDir().mkpath(station.home() + "/kept") && QFile::rename(path, target) && QFile::link(target, path));
    {
        QSettings settings(target, QSettings::IniFormat);
        settings.remove(key);
    }

    const CommandLineStation::Run run = station.run({"-f", station.path("flash.json")});
    QVERIFY2(run.exitCode == 0, run.report());
    QVERIFY2(!run.output.contains("not used"), run.report());

    QVERIFY(QFileInfo(path).isSymLink());
    QVERIFY(QSettings(target, QSettings::IniFormat).contains(key));
}

QTEST_GUILESS_MAIN(tst_CliSettingsFiles)
#include "tst_CliSettingsFiles.moc"
