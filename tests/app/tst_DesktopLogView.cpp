// The window's log pane when the window is made smaller from outside, as a window manager resizes
// it (1024 x 768 to 800 x 600): a pane that showed the end of the log goes on showing the lines
// logged after, which once stayed below it until its user scrolled down. The driver (scenario
// "log-pane-resized", DesktopFaceDriver.cpp) logs and reads the pane in process; the test resizes
// the window and looks at the screen from outside.

#include "DesktopStation.h"

#include <QtTest>

namespace {

// The window's title, "Zorvik® Quillon Lite 5.3.2.0", as xdotool's pattern: its regular
// expressions do not take the "®" as one character.
const QString kWindowTitle = QStringLiteral("Zorvik.+ Quillon Lite 5\\.3\\.2\\.0");
const QColor kInfoText(0, 0, 0);
const int kTextTolerance = 96; // anti-aliased text

} // namespace

class tst_DesktopLogView : public QObject
{
    Q_OBJECT

private slots:
    void paneFollowsTheLogThroughAResize();
};

void tst_DesktopLogView::paneFollowsTheLogThroughAResize()
{
    DesktopStation station(QStringLiteral(QLN_DESKTOP_FACE_DRIVER));
    QVERIFY2(station.display.isValid() && station.isReady(), qPrintable(station.display.error()));
    station.setEnvironment(QStringLiteral("QLN_DRIVER_SCENARIO"), QStringLiteral("log-pane-resized"));
    station.setEnvironment(QStringLiteral("QLN_DRIVER_GO_FILE"), station.goFile());
    station.start({});
    const QString before = station.reported(QStringLiteral("log before"), 120000);
    if (before.isNull())
        QFAIL(station.finish(1000).report());
    QCOMPARE(before, QStringLiteral("1024x768"));

    const QString window = station.robot.waitForWindow(kWindowTitle);
    QVERIFY2(!window.isEmpty(), qPrintable(station.robot.lastError()));
    QVERIFY2(station.robot.resizeWindow(window, QSize(800, 600)), qPrintable(station.robot.lastError()));
    QVERIFY(station.goOn("resized"));
    const QString reported = station.reported(QStringLiteral("log after"));
    if (reported.isNull())
        QFAIL(station.finish(1000).report());
    const QStringList after = reported.split(QLatin1Char('|'));
    QCOMPARE(after.size(), 6);
    QCOMPARE(after[0], QStringLiteral("800x600"));
    // At the end of its scroll bar, the last line at its foot, inside the pane on the screen.
    QVERIFY2(after[1] == after[2], qPrintable(reported));
    QVERIFY2(after[3].endsWith(QStringLiteral("after the resize, line 5")), qPrintable(reported));
    const QRect pane = DesktopStation::reportedRect(after[4]);
    const QRect lastLine = DesktopStation::reportedRect(after[5]);
    QVERIFY2(!lastLine.isEmpty() && pane.contains(lastLine), qPrintable(reported));
    const ScreenShot shot = station.robot.waitForShot(
        [&](const ScreenShot& shot) { return shot.fractionNear(lastLine, kInfoText, kTextTolerance) > 0.01; });
    QVERIFY2(!shot.isNull(), qPrintable(station.robot.lastError()));
    QVERIFY2(shot.fractionNear(lastLine, kInfoText, kTextTolerance) > 0.01, "no text where the last line is");

    station.closeFromTheDriver();
}

QTEST_MAIN(tst_DesktopLogView)
#include "tst_DesktopLogView.moc"
