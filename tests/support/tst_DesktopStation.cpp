/*
 * Four end-to-end checks of the desktop station and its display. The test window program is worked
 * and closed from outside, and it checks a screen grab of its own from inside with --grab-check. A
 * private display removes its X socket once destroyed. A wait for a window that never appears
 * returns near its own limit. Each test makes its own station or display, so no state passes from
 * one to the next.
 */
#include "DesktopStation.h"

#include <QtTest>

// The desktop station end to end: a small Qt window runs as its own program on the station's
// display; the test sees it only through screenshots, works it with the pointer and keys, and
// closes it as a window manager would.
class tst_DesktopStation : public QObject
{
    Q_OBJECT

private slots:
    void windowIsSeenWorkedAndClosedFromOutside();
    void programGrabsTheStationScreenFromInside();
    void displayStopsWithTheStation();
    void waitForAWindowThatNeverShowsEndsInTime();

private:
    // Exactly 1: a single pixel of the panel off the colour keeps the wait going and fails the
    // later check.
    static bool panelIs(const ScreenShot& shot, const QColor& colour) { return shot.fractionNear(kPanel, colour) == 1; }
    // What a failed wait for the panel's colour prints.
    static QByteArray seen(const ScreenShot& shot, const DesktopRobot& robot)
    {
        // A null shot means the wait ended without a screenshot, so the robot's last error says
        // why; otherwise the colour at the panel's centre tells what was on screen.
        return shot.isNull() ? robot.lastError().toLocal8Bit()
                             : "the panel shows " + shot.colourAt(kPanel.center()).name().toLatin1();
    }

    // Where the test expects the window's panel and button on the display, in screen pixels.
    static const QRect kPanel;
    static const QPoint kButtonCentre;
};

const QRect tst_DesktopStation::kPanel(100, 100, 300, 200);
const QPoint tst_DesktopStation::kButtonCentre(600, 130);

void tst_DesktopStation::windowIsSeenWorkedAndClosedFromOutside()
{
    DesktopStation station(QStringLiteral(QLN_STATION_TEST_WINDOW));
    QVERIFY2(station.display.isValid(), qPrintable(station.display.error()));
    station.start({});
    const QString window = station.robot.waitForWindow(QStringLiteral("Station test window"));
    QVERIFY2(!window.isEmpty(), qPrintable(station.robot.lastError()));

    // waitForShot retakes screenshots until the predicate holds; the shot it returns is checked
    // again, since the wait can also end with a shot that fails or with a null one.
    const ScreenShot blue = station.robot.waitForShot([](const ScreenShot& shot) { return panelIs(shot, Qt::blue); });
    QVERIFY2(panelIs(blue, Qt::blue), seen(blue, station.robot));
    QCOMPARE(blue.image().size(), station.display.size());
    QVERIFY(blue.isUniform(kPanel));
    // Widening by 10 on each side gives x 90 to 409 and y 90 to 309, which takes in the background
    // around the panel.
    QVERIFY(!blue.isUniform(kPanel.adjusted(-10, -10, 10, 10))); // the panel's edge shows

    QVERIFY2(station.robot.click(kButtonCentre), qPrintable(station.robot.lastError()));
    const ScreenShot green = station.robot.waitForShot([](const ScreenShot& shot) { return panelIs(shot, Qt::green); });
    QVERIFY2(panelIs(green, Qt::green), seen(green, station.robot));
    QVERIFY(green.differsFrom(blue, kPanel));
    // The band y 400 to 767 across the whole width lies below both the panel (y 100 to 299) and
    // the button at y 130.
    QVERIFY(!green.differsFrom(blue, QRect(0, 400, 1024, 368))); // nothing else changed

    // The key goes to the window found above, named by the id that waitForWindow returned.
    QVERIFY2(station.robot.pressKeys(window, {QStringLiteral("y")}), qPrintable(station.robot.lastError()));
    const ScreenShot yellow = station.robot.waitForShot(
        [](const ScreenShot& shot) { return panelIs(shot, Qt::yellow); });
    QVERIFY2(panelIs(yellow, Qt::yellow), seen(yellow, station.robot));

    QVERIFY2(station.robot.closeWindow(window), qPrintable(station.robot.lastError()));
    // Closing must make the program end by itself: finish waits up to 10000 ms, and the run must
    // exit with code 0 and not be marked hung.
    const ProgramStation::Run run = station.finish(10000);
    QVERIFY2(run.exitCode == 0 && !run.hung, run.report());
}

void tst_DesktopStation::programGrabsTheStationScreenFromInside()
{
    DesktopStation station(QStringLiteral(QLN_STATION_TEST_WINDOW));
    QVERIFY2(station.display.isValid(), qPrintable(station.display.error()));
    // run starts the program with --grab-check and waits up to 20000 ms; only its exit code
    // carries the result.
    const ProgramStation::Run run = station.run({QStringLiteral("--grab-check")}, 20000);
    QVERIFY2(run.exitCode == 0, run.report());
}

void tst_DesktopStation::displayStopsWithTheStation()
{
    // Held in a unique_ptr so that reset() can destroy the display partway through while the robot
    // lives on.
    auto display = std::make_unique<XvfbDisplay>();
    QVERIFY2(display->isValid(), qPrintable(display->error()));
    // The socket is named after the display number: for ":3", mid(1) gives "3" and the path
    // /tmp/.X11-unix/X3.
    const QString socket = QStringLiteral("/tmp/.X11-unix/X") + display->name().mid(1);
    const DesktopRobot robot(display->environment());
    QVERIFY2(!robot.screenshot().isNull(), qPrintable(robot.lastError()));
    QVERIFY(QFile::exists(socket));

    display.reset();
    QVERIFY(robot.screenshot().isNull());
    // A server stopped in order removes its socket, while one killed outright leaves it behind.
    QVERIFY2(!QFile::exists(socket), "the server was killed, not stopped");
}

void tst_DesktopStation::waitForAWindowThatNeverShowsEndsInTime()
{
    const XvfbDisplay display;
    QVERIFY2(display.isValid(), qPrintable(display.error()));
    const DesktopRobot robot(display.environment());
    QElapsedTimer clock;
    clock.start();
    // The 5000 ms bound leaves room around the 1500 ms limit, and the error must name that limit.
    QVERIFY(robot.waitForWindow(QStringLiteral("No such window"), 1500).isEmpty());
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(robot.lastError().contains(QLatin1String("still running after 1500 ms")), qPrintable(robot.lastError()));
}

QTEST_GUILESS_MAIN(tst_DesktopStation)
#include "tst_DesktopStation.moc"
