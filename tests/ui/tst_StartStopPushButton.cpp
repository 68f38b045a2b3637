// The start/stop button clicked as a person does: which signal a click emits and which text shows.

#include "ui/StartStopPushButton.h"

#include <QSignalSpy>
#include <QtTest>

// Checks that a click on the start/stop button only emits a request and leaves the started state
// to its owner. Before setStarted(true), a click emits startClicked. After it, a click emits
// stopClicked. The label switches between the text set before init and the text passed to init.
// Each test sets that text, calls init, shows the button and attaches the spies before any click.
class tst_StartStopPushButton : public QObject
{
    Q_OBJECT

private slots:
    void clickAsksToStartUntilStarted();
    void startedClickAsksToStop();
};

namespace {

// Spies on both signals, so each check can confirm that one click emitted exactly one of them.
struct Clicks
{
    explicit Clicks(StartStopPushButton& button)
        : start(&button, &StartStopPushButton::startClicked)
        , stop(&button, &StartStopPushButton::stopClicked)
    { }
    QSignalSpy start;
    QSignalSpy stop;
};

const QString kFormText = QStringLiteral("Start to flash");

} // namespace

void tst_StartStopPushButton::clickAsksToStartUntilStarted()
{
    StartStopPushButton button;
    button.setText(kFormText);
    button.init(QStringLiteral("Stop"));
    button.show();
    Clicks clicks(button);

    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks.start.count(), 1);
    QCOMPARE(clicks.stop.count(), 0);
    QVERIFY(!button.isStarted()); // the owner decides
    QCOMPARE(button.text(), kFormText);
}

void tst_StartStopPushButton::startedClickAsksToStop()
{
    StartStopPushButton button;
    button.setText(kFormText);
    button.init(QStringLiteral("Stop"));
    button.show();
    Clicks clicks(button);

    button.setStarted(true);
    QCOMPARE(button.text(), QStringLiteral("Stop"));
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks.stop.count(), 1);
    QCOMPARE(clicks.start.count(), 0);

    // Acts as the owner answering stopClicked. Flipping from started must bring back the form's
    // text.
    button.flipStatus();
    QVERIFY(!button.isStarted());
    QCOMPARE(button.text(), kFormText);
}

QTEST_MAIN(tst_StartStopPushButton)
#include "tst_StartStopPushButton.moc"
