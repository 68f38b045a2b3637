// Every attached device accounted for, every row saying how its flash ended, on the desktop station:
// ten phones for the window's eight rows flashed from the main button (scenario
// "more-phones-than-rows"; each row follows its phone into the Main OS its flash rebooted it to),
// and a start the flash manager refuses (scenario "refused-start"). The driver presses and reports
// in process; the test reads the log and the simulator and looks at the screen while the driver
// holds the window open.

#include "DesktopStation.h"

#include <QJsonObject>
#include <QtTest>

namespace {

const QColor kLime(0, 255, 0);
const QColor kRed(255, 0, 0);

// One row as the driver reported it at its step.
struct Row
{
    QString serial;
    QString status;
    QString button;
    QRect rectangle;
    QRect statusLabel;
    QRect progressBar;
};

QList<Row> reportedRows(const ProgramStation::Run& run, const QString& step)
{
    QList<Row> rows;
    for (const QString& line : DesktopStation::driverFindings(run, step + QStringLiteral(" row: "))) {
        const QStringList fields = line.split(QLatin1Char('|'));
        if (fields.size() == 6)
            rows << Row{fields[0],
                        fields[1],
                        fields[2],
                        DesktopStation::reportedRect(fields[3]),
                        DesktopStation::reportedRect(fields[4]),
                        DesktopStation::reportedRect(fields[5])};
    }
    return rows;
}

// What the driver has printed so far, as a run to read findings from.
ProgramStation::Run soFar(const DesktopStation& station)
{
    ProgramStation::Run run;
    run.output = station.outputSoFar();
    return run;
}

} // namespace

class tst_DesktopRows : public QObject
{
    Q_OBJECT

private slots:
    void tenPhonesEightFlashedTheOthersNamed();
    void refusedStartEndsRedWithItsReason();
};

void tst_DesktopRows::tenPhonesEightFlashedTheOthersNamed()
{
    DesktopStation station(QStringLiteral(QLN_DESKTOP_FACE_DRIVER));
    QVERIFY2(station.display.isValid() && station.isReady(), qPrintable(station.display.error()));
    QStringList phones;
    for (int index = 0; index < 10; ++index) {
        phones << QStringLiteral("P%1").arg(index);
        QVERIFY(station.addDevice({phones.last(), QStringLiteral("1-%1").arg(index + 2), QStringLiteral("mos")}));
    }
    station.keepApplicationLog();
    station.reloadAtStart(station.path(QStringLiteral("flash.json")));
    station.setEnvironment(QStringLiteral("QLN_DRIVER_SCENARIO"), QStringLiteral("more-phones-than-rows"));
    station.setEnvironment(QStringLiteral("QLN_DRIVER_GO_FILE"), station.goFile());
    station.start({});
    // Each phone is known once it has answered its probe: the start waits for the two without a row.
    const QString noRow = QStringLiteral("has no view: every row is taken");
    QTRY_VERIFY2_WITH_TIMEOUT(station.applicationLog().count(noRow) == 2, qPrintable(station.applicationLog()), 120000);
    QVERIFY(station.goOn("start"));
    if (station.reported(QStringLiteral("area ten"), 300000).isNull())
        QFAIL(qPrintable(station.finish(1000).report() + station.applicationLog()));

    const ProgramStation::Run run = soFar(station);
    QCOMPARE(DesktopStation::driverFindings(run, QStringLiteral("question: ")),
             QStringList{"Are you sure to flash all devices ?"});
    const QList<Row> rows = reportedRows(run, QStringLiteral("ten"));
    QCOMPARE(rows.size(), 8);
    QStringList leftOut = phones;
    for (const Row& row : rows) {
        QVERIFY2(row.status.contains(QStringLiteral("Flash success")), qPrintable(row.serial + ": " + row.status));
        leftOut.removeOne(row.serial);
    }
    QCOMPARE(leftOut.size(), 2);

    // The two without a row: named when they came and when the flash of all devices left them out,
    // and untouched. The eight others hold the images.
    const QString log = station.applicationLog();
    for (const QString& serial : leftOut) {
        for (const QString& said : {QStringLiteral("has no view: every row is taken"),
                                    QStringLiteral("has no view and will not be flashed")}) {
            const QString line = QStringLiteral("Device %1 on port ").arg(serial);
            QVERIFY2(
                log.contains(QRegularExpression("WARNING.*" + QRegularExpression::escape(line) + "1-\\d+ " + said)),
                qPrintable(serial + ": " + said + "\n" + log));
        }
        QVERIFY2(station.partitions(serial).isEmpty(), qPrintable(serial));
    }
    const QString bootDigest = ProgramStation::digestOf(station.path(QStringLiteral("boot.img")));
    for (const Row& row : rows)
        QCOMPARE(station.partitions(row.serial).value(QStringLiteral("boot")).toString(), bootDigest);

    // Every row the device area shows ends lime, bar and status.
    const QRect area = DesktopStation::reportedRect(station.reported(QStringLiteral("area ten")));
    int looked = 0;
    const ScreenShot shot = station.robot.screenshot();
    QVERIFY2(!shot.isNull(), qPrintable(station.robot.lastError()));
    for (const Row& row : rows) {
        if (!area.contains(row.rectangle))
            continue; // scrolled out of the area
        ++looked;
        const QRect bar = row.progressBar.adjusted(2, 2, -2, -2);
        QVERIFY2(shot.fractionNear(bar, kLime, 40) > 0.6, qPrintable(row.serial));
        QVERIFY2(shot.fractionNear(row.statusLabel, kLime, 40) > 0.5, qPrintable(row.serial));
    }
    QVERIFY2(looked >= 3, qPrintable(QString::number(looked)));
    station.closeFromTheDriver();
}

void tst_DesktopRows::refusedStartEndsRedWithItsReason()
{
    DesktopStation station(QStringLiteral(QLN_DESKTOP_FACE_DRIVER));
    // A generic phone in fastboot, and a file that starts in Main OS: this phone cannot be rebooted
    // there automatically, so its start is refused before any command.
    QVERIFY2(station.display.isValid() && station.isReady(), qPrintable(station.display.error()));
    QVERIFY(station.addDevice({QStringLiteral("A"), QStringLiteral("1-2"), QStringLiteral("pos"),
                               QStringLiteral("--vendor"), QStringLiteral("18d1")}));
    station.keepApplicationLog();
    station.reloadAtStart(station.path(QStringLiteral("flash.json")));
    station.setEnvironment(QStringLiteral("QLN_DRIVER_SCENARIO"), QStringLiteral("refused-start"));
    station.setEnvironment(QStringLiteral("QLN_DRIVER_GO_FILE"), station.goFile());
    station.start({});
    if (station.reported(QStringLiteral("refused row"), 200000).isNull())
        QFAIL(qPrintable(station.finish(1000).report() + station.applicationLog()));

    const QString reason = QStringLiteral(
        "Automatic reboot is not supported on this device, please reboot the device manually");
    const QList<Row> rows = reportedRows(soFar(station), QStringLiteral("refused"));
    QCOMPARE(rows.size(), 1);
    const Row& row = rows.first();
    QCOMPARE(row.status, reason);
    QCOMPARE(row.button, QStringLiteral("Start to flash"));
    QVERIFY(station.applicationLog().contains(reason));
    // In the row's rectangle: the bar and the status text on red, the text itself drawn.
    QVERIFY(row.rectangle.contains(row.progressBar) && row.rectangle.contains(row.statusLabel));
    const ScreenShot shot = station.robot.waitForShot(
        [&](const ScreenShot& shot) { return shot.fractionNear(row.statusLabel, kRed, 40) > 0.5; });
    QVERIFY2(!shot.isNull(), qPrintable(station.robot.lastError()));
    QVERIFY2(shot.fractionNear(row.progressBar.adjusted(2, 2, -2, -2), kRed, 40) > 0.6, "the bar is not red");
    QVERIFY2(shot.fractionNear(row.statusLabel, kRed, 40) > 0.5, "the status is not on red");
    QVERIFY2(!shot.isUniform(row.statusLabel, 40), "the status shows no text");
    QCOMPARE(station.sim.commandLog().filter(QStringLiteral(" flash ")), QStringList());
    station.closeFromTheDriver();
}

QTEST_MAIN(tst_DesktopRows)
#include "tst_DesktopRows.moc"
