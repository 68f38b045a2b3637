// `quillonlite --cli` with flash files whose scripts cost nothing to write and took the program
// down from inside the script engine: a precondition that makes an array of length 2^32 - 1 and
// asks for its text, makes an error of it or joins it (a crash, or hours past any Stop), and
// regular expressions nested 30,000 groups deep, written in the script or made while it runs (a
// stack overflow). Each run ends the command with the script's error and the flash as failed:
// exit 33, the line that says why, the result file, no flash command sent, nothing left running.

#include "CommandLineStation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class tst_CliScripts : public QObject
{
    Q_OBJECT

private slots:
    void hostileScriptFailsItsCommand_data();
    void hostileScriptFailsItsCommand();

private:
    // The fault fixture's one-command flash file, the command guarded by `precondition`.
    static bool writeFlashFile(const CommandLineStation& station, const QString& precondition);
};

bool tst_CliScripts::writeFlashFile(const CommandLineStation& station, const QString& precondition)
{
    QFile fixture(station.path(QStringLiteral("flash-boot.json")));
    if (!fixture.open(QIODevice::ReadOnly))
        return false;
    QJsonObject root = QJsonDocument::fromJson(fixture.readAll()).object();
    QJsonObject flash = root.value(QStringLiteral("flash")).toObject();
    QJsonArray commands = flash.value(QStringLiteral("commands")).toArray();
    QJsonObject command = commands.at(0).toObject();
    command.insert(QStringLiteral("precondition"), QJsonObject{{QStringLiteral("expression"), precondition}});
    commands.replace(0, command);
    flash.insert(QStringLiteral("commands"), commands);
    root.insert(QStringLiteral("flash"), flash);
    QFile file(station.path(QStringLiteral("script.json")));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(root).toJson()) > 0;
}

void tst_CliScripts::hostileScriptFailsItsCommand_data()
{
    QTest::addColumn<QString>("precondition");
    QTest::addColumn<QString>("error"); // what the console says after "Exception line 1: "

    const QString sparse = QStringLiteral("var a = []; a[4294967294] = 1; ");
    const QString tooMany = QStringLiteral("RangeError: Array.prototype.%1: the value has more than 1048576 elements");
    QTest::newRow("text of a sparse array") << sparse + "String(a); true" << tooMany.arg("toString");
    QTest::newRow("error made of a sparse array") << sparse + "new Error(a); true" << tooMany.arg("toString");
    QTest::newRow("join of a sparse array") << sparse + "a.join('x'); true" << tooMany.arg("join");
    QTest::newRow("deep pattern made at run time")
        << "new RegExp(Array(30001).join('(') + Array(30001).join(')')).test('')"
        << "SyntaxError: RegExp: the pattern nests groups deeper than 512 levels";
    QTest::newRow("deep pattern written in the script")
        << "/" + QString(30000, QLatin1Char('(')) + QString(30000, QLatin1Char(')')) + "/.test('')"
        << "SyntaxError: the script nests parentheses deeper than 512 levels";
}

void tst_CliScripts::hostileScriptFailsItsCommand()
{
    QFETCH(QString, precondition);
    QFETCH(QString, error);

    CommandLineStation station;
    QVERIFY(station.isReady(QFINDTESTDATA("data/faults")));
    QVERIFY(station.addDevice({"PHONE1", "1-2", "pos"}));
    QVERIFY(writeFlashFile(station, precondition));
    // At DEBUG the console shows the script's error.
    const CommandLineStation::Run run = station.run({"-f", station.path("script.json"), "-l", "4"}, 60000);
    const QStringList left = station.sim.runningTools();
    station.sim.killRunningTools();
    QVERIFY2(!run.hung, run.report());
    QVERIFY2(left.isEmpty(), qPrintable("fakes left running:\n" + left.join('\n') + "\n" + run.report()));
    QVERIFY2(run.failedWith(33, "Exception line 1: " + error), run.report());
    QVERIFY2(run.texts().contains("[Port 1-2] Precondition failed to evaluate"), run.report());
    QVERIFY2(station.commandsFor("PHONE1").filter("flash boot").isEmpty(), run.report());
    QByteArray content;
    QVERIFY2(station.resultRecordsFailure("PHONE1", "FAIL_OS", 33, content), content);
}

QTEST_GUILESS_MAIN(tst_CliScripts)
#include "tst_CliScripts.moc"
