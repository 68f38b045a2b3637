// Device text as a hostile or broken device reports it, through the built `quillonlite --cli` on
// simulated devices: control characters in a serial reach neither the console nor the log file
// raw, and a serial too long for a file name still gets the device its result file.

#include "CommandLineStation.h"

#include <QtTest>

class tst_CliDeviceText : public QObject
{
    Q_OBJECT

private slots:
    void controlCharactersAreEscaped();
    void overLongSerialGetsItsResultFile();
};

void tst_CliDeviceText::controlCharactersAreEscaped()
{
    const QString serial = QStringLiteral("ESC\x1b[31mRED\x1b[0m");
    CommandLineStation station;
    QVERIFY(station.isReady());
    station.keepApplicationLog();
    QVERIFY(station.sim.addDevice(serial, "1-2", "mos"));

    const CommandLineStation::Run run = station.run({"-f", station.path("flash.json")});
    QVERIFY2(run.exitCode == 0, run.report());
    QCOMPARE(station.partitions(serial).value("boot").toString(),
             CommandLineStation::digestOf(station.path("boot.img")));

    // Console and log file show the escape character as text; neither holds it.
    const QString shown = QStringLiteral("ESC\\x1b[31mRED\\x1b[0m");
    const QString started = "Start flashing the flash configuration with mos start state for " + shown;
    QVERIFY2(run.texts().contains("[Port 1-2] " + started), run.report());
    QVERIFY2(!run.output.contains(QChar(0x1b)), run.report());
    const QString log = station.applicationLog();
    QVERIFY2(log.contains(started), qPrintable(log));
    QVERIFY(!log.contains(QChar(0x1b)));
    // The result file's name has the character replaced.
    QFile result(station.resultFolder() + "/ESC_[31mRED_[0m.xml");
    QVERIFY2(result.open(QIODevice::ReadOnly), qPrintable(QDir(station.resultFolder()).entryList().join('\n')));
    QVERIFY(result.readAll().contains("<RESULT>PASS</RESULT>"));
}

void tst_CliDeviceText::overLongSerialGetsItsResultFile()
{
    // A real serial descriptor reaches about 378 bytes; a broken or hostile device may say more.
    const QString serial = QStringLiteral("LONG") + QString(2996, QLatin1Char('7'));
    CommandLineStation station;
    QVERIFY(station.isReady());
    QVERIFY(station.sim.addDevice(serial, "1-2", "mos"));

    const CommandLineStation::Run run = station.run({"-f", station.path("flash.json")});
    QVERIFY2(run.exitCode == 0, run.report());
    QVERIFY2(!run.output.contains("Fail"), run.report());

    // "${serial}.xml": the name keeps the serial's start and the suffix, with a digest of the whole.
    const QStringList results = QDir(station.resultFolder()).entryList(QDir::Files);
    QCOMPARE(results.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^LONG7{175}~[0-9a-f]{16}\\.xml$")).match(results.first()).hasMatch(),
             qPrintable(results.first()));
    QFile result(QDir(station.resultFolder()).filePath(results.first()));
    QVERIFY(result.open(QIODevice::ReadOnly));
    QVERIFY(result.readAll().contains("<RESULT>PASS</RESULT>"));
}

QTEST_GUILESS_MAIN(tst_CliDeviceText)
#include "tst_CliDeviceText.moc"
