// The elided label as a person sees it: a text wider than the label is drawn in its elided form,
// never cut at the label's edge, and a hover shows it whole; a text that fits is drawn whole with
// no tool tip. What is drawn is compared with a plain label showing the expected form.

#include "HoverText.h"
#include "ui/ElidedLabel.h"

#include <QtTest>

namespace {

const QSize kSize(120, 24);

QImage drawn(QWidget& widget)
{
    widget.setFixedSize(kSize);
    widget.show();
    return widget.grab().toImage();
}

} // namespace

class tst_ElidedLabel : public QObject
{
    Q_OBJECT

private slots:
    void drawnElidedWithWholeTextOnHover_data();
    void drawnElidedWithWholeTextOnHover();
    void longTextWrapsOverItsLines_data();
    void longTextWrapsOverItsLines();
};

void tst_ElidedLabel::drawnElidedWithWholeTextOnHover_data()
{
    const QString serial = QStringLiteral("QLNWMWMWMWMWMWMWMWMWMWMWMWMWMWM9");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Qt::TextElideMode>("mode");
    QTest::addColumn<bool>("elided");
    QTest::newRow("fits") << QStringLiteral("B2: Flashed") << Qt::ElideRight << false;
    QTest::newRow("too long, elided right") << serial << Qt::ElideRight << true;
    QTest::newRow("too long, elided in the middle") << serial << Qt::ElideMiddle << true;
    QTest::newRow("too long, elided left") << serial << Qt::ElideLeft << true;
}

void tst_ElidedLabel::drawnElidedWithWholeTextOnHover()
{
    QFETCH(QString, text);
    QFETCH(Qt::TextElideMode, mode);
    QFETCH(bool, elided);
    ElidedLabel label;
    label.setElideMode(mode);
    label.setText(text);
    const QImage shown = drawn(label);

    const QString expected = label.fontMetrics().elidedText(text, mode, label.contentsRect().width());
    QCOMPARE(expected != text, elided);
    QLabel reference(expected);
    QCOMPARE(shown, drawn(reference));
    if (elided) {
        QLabel clipped(text); // what Qt alone draws: the text cut at the edge
        QVERIFY(drawn(clipped) != shown);
    }

    QCOMPARE(label.text(), text);
    QCOMPARE(hoverText(&label), elided ? text : QString());
}

void tst_ElidedLabel::longTextWrapsOverItsLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("height"); // of the label, in lines
    QTest::addColumn<int>("lines");  // drawn
    QTest::addColumn<bool>("elided");
    QTest::newRow("fits one line") << QStringLiteral("A1: Done") << 2 << 1 << false;
    QTest::newRow("fits two lines") << QStringLiteral("A1: Flash failed") << 2 << 2 << false;
    QTest::newRow("longer than two lines")
        << QStringLiteral("A1: Flash failed (Command type: Internal) after four retries") << 2 << 2 << true;
    QTest::newRow("a word longer than a line")
        << QStringLiteral("QLNWMWMWMWMWMWMWMWMWMWMWMWMWMWM9: Flash failed") << 2 << 2 << true;
    QTest::newRow("room for one line only") << QStringLiteral("A1: Flash failed") << 1 << 1 << true;
}

// An outcome too long for a narrow label wraps over the label's lines, words kept whole where they
// fit a line, and only the end of the last line is elided; the whole text shows on hover.
void tst_ElidedLabel::longTextWrapsOverItsLines()
{
    QFETCH(QString, text);
    QFETCH(int, height);
    QFETCH(int, lines);
    QFETCH(bool, elided);
    ElidedLabel label;
    label.setMaximumLineCount(2);
    label.setText(text);
    const QFontMetrics metrics = label.fontMetrics();
    const QSize size(metrics.horizontalAdvance(QStringLiteral("A1: Flash fail")),
                     metrics.height() + (height - 1) * metrics.lineSpacing());
    label.setFixedSize(size);
    label.show();
    const QImage shown = label.grab().toImage();

    const QStringList drawnLines = label.shownText().split(QLatin1Char('\n'));
    QCOMPARE(drawnLines.size(), lines);
    QCOMPARE(label.isElided(), elided);
    for (const QString& line : drawnLines)
        QVERIFY2(metrics.horizontalAdvance(line) <= size.width(), qPrintable(line));
    if (lines == 2 && !text.startsWith(QLatin1String("QLN")))
        QCOMPARE(drawnLines.first(), QStringLiteral("A1: Flash")); // broken between words
    // What is drawn reads as the text's start, the ellipsis at the end only.
    QString read = drawnLines.join(QLatin1Char(' '));
    if (elided) {
        QVERIFY(read.endsWith(QChar(0x2026)));
        read.chop(1);
    }
    QVERIFY2(text.simplified().remove(QLatin1Char(' ')).startsWith(read.remove(QLatin1Char(' '))), qPrintable(read));

    QLabel reference(label.shownText());
    reference.setFixedSize(size);
    reference.show();
    QCOMPARE(shown, reference.grab().toImage());
    QCOMPARE(label.text(), text);
    QCOMPARE(hoverText(&label), elided ? text : QString());
}

QTEST_MAIN(tst_ElidedLabel)
#include "tst_ElidedLabel.moc"
