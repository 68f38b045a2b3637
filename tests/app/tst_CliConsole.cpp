// `quillonlite --cli` whose console goes away while it runs, as in `quillonlite --cli -f flash.json |
// head -3`: the reader of its standard output has its lines and closes the pipe, at the start or in
// the middle of the flash. The run finishes as it would have with its console: the flash's exit
// code, the device as the flash left it, the result file, the application log file to its end, no
// tool left running.

#include "CommandLineStation.h"
#include "core/ChildProcess.h"

#include <QtTest>

class tst_CliConsole : public QObject
{
    Q_OBJECT

private slots:
    void runFinishesWithoutItsConsole_data();
    void runFinishesWithoutItsConsole();
};

void tst_CliConsole::runFinishesWithoutItsConsole_data()
{
    QTest::addColumn<QStringList>("reader"); // program and arguments that read the console, then leave
    QTest::addColumn<QStringList>("fault");  // device knob and value; empty: none
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("logged");    // a line of the application log file after the console went
    QTest::addColumn<QByteArray>("result"); // in the result file

    const QStringList head{"head", "-n", "3"};
    // Reads up to the flash's start, then leaves: the flash's own lines find no console.
    const QStringList untilTheFlash{"sed", "/Flash started/q"};
    QTest::newRow("head -3, flashed") << head << QStringList() << 0 << "[Port 1-2] Flash success"
                                      << QByteArray("<RESULT>PASS</RESULT>");
    QTest::newRow("head -3, fastboot fails")
        << head << QStringList{"fail_match", "flash system"} << 33 << "[Port 1-2] Flash failed (Command type: Fastboot)"
        << QByteArray("<REASON>FAIL_OS</REASON>");
    QTest::newRow("gone during the flash, flashed")
        << untilTheFlash << QStringList() << 0 << "[Port 1-2] Flash success" << QByteArray("<RESULT>PASS</RESULT>");
}

void tst_CliConsole::runFinishesWithoutItsConsole()
{
    QFETCH(QStringList, reader);
    QFETCH(QStringList, fault);
    QFETCH(int, code);
    QFETCH(QString, logged);
    QFETCH(QByteArray, result);

    CommandLineStation station;
    QVERIFY(station.isReady());
    QVERIFY(station.addDevice({"PHONE1", "1-2", "mos"}, fault));
    station.keepApplicationLog();
    ChildProcess console;
    station.pipeOutputTo(&console);
    station.start({"-f", station.path("flash.json"), "-l", "4"});
    console.start(reader.first(), reader.mid(1));
    // The reader has had its lines and is gone, and with it the console's only reader.
    QVERIFY2(console.waitForFinished(120000) && console.exitCode() == 0, qPrintable(console.readAllStandardError()));
    const QByteArray shown = console.readAllStandardOutput();
    QVERIFY2(!shown.isEmpty(), shown);
    const CommandLineStation::Run run = station.finish(120000);
    const QString log = station.applicationLog();
    QVERIFY2(!run.hung && run.exitCode == code, run.report() + log.toLocal8Bit());
    QVERIFY2(station.sim.runningTools().isEmpty(), qPrintable(station.sim.runningTools().join('\n')));
    // The console went before the flash ended: the log file holds the rest of the run.
    QVERIFY2(!shown.contains(logged.toLocal8Bit()), shown);
    for (const QString& line :
         {logged, QStringLiteral("Exiting Quillon Lite"), QStringLiteral("Flash Manager terminated")})
        QVERIFY2(log.contains(line), qPrintable(line + " not in the log file:\n" + log));
    QFile file(station.resultFolder() + "/PHONE1.xml");
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray content = file.readAll();
    QVERIFY2(content.contains(result), content);
}

QTEST_GUILESS_MAIN(tst_CliConsole)
#include "tst_CliConsole.moc"
