// The XML text viewer driven by keys and clicks: case-insensitive highlights, stepping with F3 and
// the button (wrapping), searching again on a new text, and a window Escape does not close.

#include "ui/editor/DialogXml.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

namespace {

// Test fixture that builds and shows a fresh DialogXml and finds its search field, text view and
// Next button by object name; a pointer stays null if no child has that name and type, which the
// first test checks before using them.
struct Viewer
{
    Viewer()
    {
        // The dialog is shown before any key clicks, so the focus changes that later tests compare
        // can take effect.
        dialog.show();
        search = dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit"));
        view = dialog.findChild<QTextEdit*>(QStringLiteral("textEditFlashFile"));
        next = dialog.findChild<QPushButton*>(QStringLiteral("pushButton_find"));
    }

    // Start and end of each yellow highlight, in order.
    QList<QPair<int, int>> highlights() const
    {
        QList<QPair<int, int>> spans;
        for (const QTextEdit::ExtraSelection& highlight : view->extraSelections()) {
            // Only yellow-backed extra selections are counted, so any other extra selections the
            // view holds are ignored.
            if (highlight.format.background().color() == QColor(Qt::yellow))
                spans.append({highlight.cursor.selectionStart(), highlight.cursor.selectionEnd()});
        }
        return spans;
    }
    QPair<int, int> selected() const
    {
        // Start equals end when nothing is selected, as in (0, 0) after the search is cleared.
        return {view->textCursor().selectionStart(), view->textCursor().selectionEnd()};
    }
    void type(const QString& text)
    {
        // Focus goes to the search field first so that keyClicks sends the text one character at a
        // time, as a user would type it.
        search->setFocus();
        QTest::keyClicks(search, text);
    }

    DialogXml dialog;
    QLineEdit* search = nullptr;
    QTextEdit* view = nullptr;
    QPushButton* next = nullptr;
};

using Spans = QList<QPair<int, int>>;

} // namespace

class tst_DialogXml : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void highlightsEveryMatchAndSelectsTheFirst();
    void nextStepsAndWraps_data();
    void nextStepsAndWraps();
    void noMatchAndEmptySearchClear();
    void newTextIsSearchedAgain();
    void markupIsShownAsWritten_data();
    void markupIsShownAsWritten();
    void escapeKeepsItOpenAndClosingSaysSoOnce();
};

// The first test expects the dialog's window title to equal the application name set here.
void tst_DialogXml::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Quillon Lite"));
}

void tst_DialogXml::highlightsEveryMatchAndSelectsTheFirst()
{
    Viewer viewer;
    QVERIFY(viewer.search && viewer.view && viewer.next);
    QCOMPARE(viewer.dialog.windowTitle(), QStringLiteral("Quillon Lite"));
    QVERIFY(viewer.view->isReadOnly());
    viewer.dialog.setText(QStringLiteral("ABC abc aBc"));
    viewer.type(QStringLiteral("abc"));
    // Matching ignores case: "abc" is found at 0, 4 and 8 in "ABC abc aBc", and each span is three
    // characters long.
    QCOMPARE(viewer.highlights(), (Spans{{0, 3}, {4, 7}, {8, 11}}));
    QCOMPARE(viewer.selected(), qMakePair(0, 3));
}

void tst_DialogXml::nextStepsAndWraps_data()
{
    QTest::addColumn<bool>("byButton");
    // The same stepping sequence runs once with F3 pressed in the search field and once by
    // clicking the button.
    QTest::newRow("F3") << false;
    QTest::newRow("Next (F3)") << true;
}

void tst_DialogXml::nextStepsAndWraps()
{
    QFETCH(bool, byButton);
    Viewer viewer;
    viewer.dialog.setText(QStringLiteral("ABC abc\naBc"));
    viewer.type(QStringLiteral("abc"));
    QCOMPARE(viewer.next->text(), QStringLiteral("Next (F3)"));
    const auto step = [&] {
        if (byButton)
            QTest::mouseClick(viewer.next, Qt::LeftButton);
        else
            QTest::keyClick(viewer.search, Qt::Key_F3);
    };
    // Typing already selected (0, 3), so the first step goes to (4, 7). The newline counts as one
    // character, which puts the third match at (8, 11). The third step wraps back to (0, 3), and
    // the fourth goes to (4, 7) again.
    for (const QPair<int, int>& expected : Spans{{4, 7}, {8, 11}, {0, 3}, {4, 7}}) {
        step();
        QCOMPARE(viewer.selected(), expected);
    }
    QCOMPARE(viewer.highlights().size(), 3); // stepping keeps every highlight
    // After stepping, focus is expected in the text view rather than in the search field.
    QCOMPARE(viewer.dialog.focusWidget(), static_cast<QWidget*>(viewer.view));
}

void tst_DialogXml::noMatchAndEmptySearchClear()
{
    Viewer viewer;
    viewer.dialog.setText(QStringLiteral("ABC abc aBc"));
    viewer.type(QStringLiteral("abc"));
    QCOMPARE(viewer.highlights().size(), 3);

    // Clearing by code rather than by keys must still drop every highlight and collapse the
    // selection to (0, 0).
    viewer.search->clear();
    QVERIFY(viewer.highlights().isEmpty());
    QCOMPARE(viewer.selected(), qMakePair(0, 0));

    viewer.type(QStringLiteral("xyz"));
    QVERIFY(viewer.highlights().isEmpty());
    // F3 with no match leaves the cursor at (0, 0) and does not close the dialog.
    QTest::keyClick(viewer.search, Qt::Key_F3);
    QCOMPARE(viewer.selected(), qMakePair(0, 0));
    QVERIFY(viewer.dialog.isVisible());
}

void tst_DialogXml::newTextIsSearchedAgain()
{
    Viewer viewer;
    viewer.dialog.setText(QStringLiteral("<a/>"));
    viewer.type(QStringLiteral("flash"));
    QVERIFY(viewer.highlights().isEmpty());
    // Setting a new text reruns the kept term "flash": the matches start at 1, at 9 (after
    // "<flash>\n<") and at 19 (after "<FLASH/>\n</").
    viewer.dialog.setText(QStringLiteral("<flash>\n<FLASH/>\n</flash>"));
    QCOMPARE(viewer.highlights(), (Spans{{1, 6}, {9, 14}, {19, 24}}));
    QCOMPARE(viewer.selected(), qMakePair(1, 6));
    // Return searches again from the first match, with the focus in the text.
    QTest::keyClick(viewer.search, Qt::Key_F3);
    // F3 has moved the selection to (9, 14); Return must bring it back to (1, 6).
    QTest::keyClick(viewer.search, Qt::Key_Return);
    QCOMPARE(viewer.selected(), qMakePair(1, 6));
    QCOMPARE(viewer.dialog.focusWidget(), static_cast<QWidget*>(viewer.view));
}

void tst_DialogXml::markupIsShownAsWritten_data()
{
    QTest::addColumn<QString>("text");
    // A DOCTYPE or a leading tag is what makes a text view guess rich text.
    QTest::newRow("doctype") << QStringLiteral("<!DOCTYPE flashfile>\n<flashfile version=\"1.0\">\n"
                                               "<id>system</id>\n<b>bold</b> &amp; co\n</flashfile>\n");
    // This row has no DOCTYPE, only a leading tag.
    QTest::newRow("html tags") << QStringLiteral("<html><body><h1>Title</h1><p>text</p></body></html>");
}

void tst_DialogXml::markupIsShownAsWritten()
{
    QFETCH(QString, text);
    Viewer viewer;
    viewer.dialog.setText(text);
    // The plain text must equal the input exactly, so "&amp;" and the tags stay as written instead
    // of being rendered.
    QCOMPARE(viewer.view->toPlainText(), text);
    viewer.type(QStringLiteral("<"));
    // One highlight for each '<' shows that the search runs over the raw markup.
    QCOMPARE(viewer.highlights().size(), text.count(QLatin1Char('<')));
}

void tst_DialogXml::escapeKeepsItOpenAndClosingSaysSoOnce()
{
    Viewer viewer;
    // closed is the dialog's own signal; rejected is the one QDialog emits when Escape triggers
    // reject().
    QSignalSpy closed(&viewer.dialog, &DialogXml::closed);
    QSignalSpy rejected(&viewer.dialog, &QDialog::rejected);
    QTest::keyClick(viewer.search, Qt::Key_Escape);
    QTest::keyClick(viewer.view, Qt::Key_Escape);
    QVERIFY(viewer.dialog.isVisible());
    QCOMPARE(rejected.count(), 0);
    QCOMPARE(closed.count(), 0);

    // close() returns true when the window accepts the close event.
    QVERIFY(viewer.dialog.close());
    QVERIFY(!viewer.dialog.isVisible());
    // close() emits closed exactly once, and the two Escape presses emit none.
    QCOMPARE(closed.count(), 1);
}

QTEST_MAIN(tst_DialogXml)
#include "tst_DialogXml.moc"
