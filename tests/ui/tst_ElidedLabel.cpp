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
        QLabel clipped(text);   // what Qt alone draws: the text cut at the edge
        QVERIFY(drawn(clipped) != shown);
    }

    QCOMPARE(label.text(), text);
    QCOMPARE(hoverText(&label), elided ? text : QString());
}

QTEST_MAIN(tst_ElidedLabel)
#include "tst_ElidedLabel.moc"
