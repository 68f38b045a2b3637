// The notification panel inside a shown window: what it says, how big it opens, and that it
// closes when its message's time is over.

#include "RecordingLogSink.h"
#include "ui/NotifierWidget.h"

#include <QFile>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// The panel as the main window holds it: in a layout of a shown window.
struct Window
{
    // Puts the panel in a layout of a shown 800×600 window, so the layout sets its size as the
    // main window's layout would. The sink is bound only after the panel exists, and it records
    // what the panel logs from then on.
    Window()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(notifier);
        window.resize(800, 600);
        window.show();
        sink.bind(*notifier);
    }

    // Each helper finds a part of the panel by its object name, so these tests depend on those
    // names staying as they are.
    QTextBrowser* browser() const { return notifier->findChild<QTextBrowser*>(QStringLiteral("m_pkTextBrowser")); }
    QWidget* ring() const { return notifier->findChild<QWidget*>(QStringLiteral("remainingProgress")); }
    QAbstractAnimation* animation(const char* name) const
    {
        return notifier->findChild<QAbstractAnimation*>(QLatin1String(name));
    }
    // Only the first block's alignment is read, so a message counts as centred when its first
    // paragraph is.
    bool isCentred() const { return browser()->document()->firstBlock().blockFormat().alignment() & Qt::AlignHCenter; }
    // Open, or closed, and no longer moving.
    bool isSettled() const
    {
        // Both animations must be stopped, because checking one alone would pass while the other
        // still moves the panel.
        return animation("showAnimation")->state() == QAbstractAnimation::Stopped
            && animation("hideAnimation")->state() == QAbstractAnimation::Stopped;
    }

    // Declared first, so it is destroyed after the window, and the window deletes the panel it is
    // bound to.
    RecordingLogSink sink;
    QWidget window;
    // The window is the panel's parent and deletes it. The panel is declared after the window, so
    // the window exists when the panel is made with it as parent.
    NotifierWidget* notifier = new NotifierWidget(&window);
};

} // namespace

class tst_NotifierWidget : public QObject
{
    Q_OBJECT

private slots:
    void logsTheDuration_data();
    void logsTheDuration();
    void shortTextIsCentredInTheSmallestPanel();
    void wideTextOpensWiderAndIsNotCentred();
    void panelIsAsHighAsItsText_data();
    void panelIsAsHighAsItsText();
    void filePathShowsTheFile();
    void secondMessageReplacesTheFirst_data();
    void secondMessageReplacesTheFirst();
    void zeroDurationEndsClosed();
    void hiddenRingStillCountsDown();
};

void tst_NotifierWidget::logsTheDuration_data()
{
    QTest::addColumn<quint64>("duration");
    QTest::addColumn<int>("countdownMs");

    QTest::newRow("a few seconds") << quint64(3000) << 3000;
    // The log keeps the full 64-bit duration, but the countdown animation takes an int duration
    // and is expected to stop at INT_MAX.
    QTest::newRow("beyond the timer's range")
        << quint64(std::numeric_limits<uint64_t>::max()) << std::numeric_limits<int>::max();
}

void tst_NotifierWidget::logsTheDuration()
{
    QFETCH(quint64, duration);
    QFETCH(int, countdownMs);
    Window window;
    window.notifier->displayMessage(QStringLiteral("Unplug the device"), duration);

    // The logged number is the duration as given, for example 3000 gives "Displaying notification
    // during 3000 ms".
    QCOMPARE(window.sink.texts(Logger::INFO),
             QStringList{QStringLiteral("Displaying notification during %1 ms").arg(duration)});
    QCOMPARE(window.animation("countdownAnimation")->duration(), countdownMs);
    // The countdown runs from the moment displayMessage returns, without waiting for the event
    // loop.
    QCOMPARE(window.animation("countdownAnimation")->state(), QAbstractAnimation::Running);
    // A long message stays: the panel opens and is not closing.
    QTRY_VERIFY(window.isSettled());
    QVERIFY(window.notifier->width() > 0);
}

void tst_NotifierWidget::shortTextIsCentredInTheSmallestPanel()
{
    Window window;
    // 60000 ms keeps the panel open long enough for the size checks to finish before any hide
    // starts.
    window.notifier->displayMessage(QStringLiteral("Done"), 60000);

    QVERIFY(window.isCentred());
    QVERIFY(window.browser()->toPlainText().contains(QStringLiteral("Done")));
    // findOptimalSize is called directly, so its result can be compared with the limit that the
    // show animation ends on.
    const QSize measured = window.notifier->findOptimalSize();
    // A four-letter word gets the smallest panel, 250 wide and 80 high.
    QCOMPARE(measured, QSize(250, 80));
    QTRY_VERIFY(window.isSettled());
    // Once open, the panel's maximum size is the size measured for its text.
    QCOMPARE(window.notifier->maximumSize(), measured);
}

void tst_NotifierWidget::wideTextOpensWiderAndIsNotCentred()
{
    Window window;
    // Inside <pre> the 120 W's stay on one unbroken line, wider than the 250 px smallest panel, so
    // the panel has to widen and drop centring.
    window.notifier->displayMessage(QStringLiteral("<pre>%1</pre>").arg(QString(120, QLatin1Char('W'))), 60000);

    QVERIFY(!window.isCentred());
    QTRY_VERIFY(window.isSettled());
    QVERIFY(window.notifier->maximumWidth() > 250);
    QVERIFY(window.notifier->maximumHeight() >= 80);
}

void tst_NotifierWidget::panelIsAsHighAsItsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("two lines") << QStringLiteral("Unplug the device<br>then press Continue");
    QTest::newRow("two paragraphs") << QStringLiteral(
        "<p>Flash done</p><p>Unplug the device and plug the next one</p>");
    // Four copies of a long sentence make a text that wraps over several lines in the panel's
    // width.
    QTest::newRow("a long sentence") << QStringLiteral("Hold the Volume+ and Volume- buttons while you connect the "
                                                       "cable, and release them when the flash has started. ")
                                            .repeated(4);
}

void tst_NotifierWidget::panelIsAsHighAsItsText()
{
    QFETCH(QString, text);
    Window window;
    window.notifier->displayMessage(text, 60000);
    QTRY_VERIFY(window.isSettled());
    QCoreApplication::processEvents(); // the layout gives it the last frame's size

    QTextBrowser* browser = window.browser();
    // All of it shows, and the panel is no higher than the text (or the smallest panel).
    QCOMPARE(browser->verticalScrollBar()->maximum(), 0);
    QCOMPARE(browser->horizontalScrollBar()->maximum(), 0);
    // The document's height is rounded up, plus the frame at top and bottom. For example, a 37.4
    // px document in a 1 px frame gives 38 + 2 = 40.
    const int textHeight = int(std::ceil(browser->document()->size().height())) + 2 * browser->frameWidth();
    // The 4 px slack and the floor of 80, the smallest panel's height, allow for margins. A 40 px
    // text passes with any panel height up to 80.
    QVERIFY2(window.notifier->height() <= std::max(80, textHeight + 4),
             qPrintable(QStringLiteral("%1 px for a text of %2 px").arg(window.notifier->height()).arg(textHeight)));
    QVERIFY(window.notifier->width() <= window.window.width());
}

void tst_NotifierWidget::filePathShowsTheFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("notice.html"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<p>Hi</p>");
    file.close();
    Window window;
    // Given the path of an existing file, the panel loads that file into the browser instead of
    // showing the path as text.
    window.notifier->displayMessage(path, 60000);

    QCOMPARE(window.browser()->source(), QUrl(QStringLiteral("file://") + path));
    QCOMPARE(window.browser()->toPlainText(), QStringLiteral("Hi"));
    // Content loaded from a file is not centred, unlike a short inline message.
    QVERIFY(!window.isCentred());
}

void tst_NotifierWidget::secondMessageReplacesTheFirst_data()
{
    QTest::addColumn<int>("firstMs");
    QTest::addColumn<int>("secondMs");

    // One row has the second message shorter than the first, the other has it longer. Only in the
    // first is a hide expected within the shorter time plus 2 s.
    QTest::newRow("shorter second") << 60000 << 200;
    QTest::newRow("longer second") << 200 << 60000;
}

void tst_NotifierWidget::secondMessageReplacesTheFirst()
{
    QFETCH(int, firstMs);
    QFETCH(int, secondMs);
    Window window;
    // The spy is made before either message, so any state change of the hide animation from then
    // on is counted.
    QSignalSpy hiding(window.animation("hideAnimation"), &QAbstractAnimation::stateChanged);
    window.notifier->displayMessage(QStringLiteral("first"), uint64_t(firstMs));
    window.notifier->displayMessage(QStringLiteral("second"), uint64_t(secondMs));

    QVERIFY(window.browser()->toPlainText().contains(QStringLiteral("second")));
    QVERIFY(!window.browser()->toPlainText().contains(QStringLiteral("first")));
    // The countdown is restarted with the second message's duration, which replaces the first
    // one's.
    QCOMPARE(window.animation("countdownAnimation")->duration(), secondMs);
    // The panel closes after the second message's time, and only then.
    QCOMPARE(hiding.wait(std::min(firstMs, secondMs) + 2000), secondMs < firstMs);
}

void tst_NotifierWidget::zeroDurationEndsClosed()
{
    Window window;
    // A duration of zero must still close the panel, just not within displayMessage itself.
    window.notifier->displayMessage(QStringLiteral("Gone"), 0);

    // Right after the call the hide has not begun. It starts later, from the event loop, and so
    // the QTRY waits for it.
    QCOMPARE(window.animation("hideAnimation")->state(), QAbstractAnimation::Stopped);
    QTRY_VERIFY(window.animation("hideAnimation")->state() == QAbstractAnimation::Running);
    QTRY_VERIFY(window.isSettled());
    // A closed panel's maximum size shrinks to 0×0.
    QCOMPARE(window.notifier->maximumSize(), QSize(0, 0));
}

void tst_NotifierWidget::hiddenRingStillCountsDown()
{
    Window window;
    // Hiding the ring must not stop the countdown that drives its value.
    window.notifier->setProgressVisible(false);
    window.notifier->displayMessage(QStringLiteral("Wait"), 400);

    QVERIFY(!window.ring()->isVisible());
    // The ring's value starts at 100 and falls to 0 as the 400 ms countdown runs out, after which
    // the countdown animation is stopped.
    QCOMPARE(window.ring()->property("value").toInt(), 100);
    QTRY_COMPARE(window.ring()->property("value").toInt(), 0);
    QCOMPARE(window.animation("countdownAnimation")->state(), QAbstractAnimation::Stopped);
    // Switching the ring on again makes it visible at once.
    window.notifier->setProgressVisible(true);
    QVERIFY(window.ring()->isVisible());
}

QTEST_MAIN(tst_NotifierWidget)
#include "tst_NotifierWidget.moc"
