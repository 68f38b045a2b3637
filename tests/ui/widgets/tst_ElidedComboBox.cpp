// The combo box of long names as a person sees it: a chosen name wider than the box is drawn in its
// elided form, never cut at the box's edge; a hover shows it whole above the box's own tool tip;
// the chosen name itself stays whole; the list opens wide enough for the whole name, whatever the
// style. What is drawn is compared with a plain combo box showing the expected form.

#include "HoverText.h"
#include "ui/widgets/ElidedComboBox.h"
#include "ui/widgets/PlainText.h"

#include <QAbstractItemView>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QtTest>

#include <memory>

namespace {

const QSize kSize(140, 25);

// What a hover over `widget` shows, as plain text.
QString hoverPlainText(QWidget* widget)
{
    const QString shown = hoverText(widget);
    QTextDocument document;
    document.setHtml(shown);
    return Qt::mightBeRichText(shown) ? document.toPlainText() : shown;
}

QImage drawn(QComboBox& combo)
{
    combo.setFixedSize(kSize);
    combo.show();
    return combo.grab().toImage();
}

// The width the style gives the chosen name's text.
int labelWidth(const QComboBox& combo)
{
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    return combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo).width()
        - 2;
}

} // namespace

class tst_ElidedComboBox : public QObject
{
    Q_OBJECT

private slots:
    void drawnElidedWithWholeNameOnHover_data();
    void drawnElidedWithWholeNameOnHover();
    void listOpensWideEnoughForTheWholeName_data();
    void listOpensWideEnoughForTheWholeName();
};

void tst_ElidedComboBox::drawnElidedWithWholeNameOnHover_data()
{
    const QString file = QStringLiteral("quillon-reference-tablet-engineering-update.json");
    const QString configuration = QStringLiteral("Update every partition and keep the user data");
    const QString brief = QStringLiteral("Keeps <data> and photos");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Qt::TextElideMode>("mode");
    QTest::addColumn<QString>("ownToolTip");
    QTest::addColumn<bool>("elided");
    QTest::newRow("fits") << QStringLiteral("flash.json") << Qt::ElideMiddle << QString() << false;
    QTest::newRow("fits, own tool tip") << QStringLiteral("Update") << Qt::ElideRight << brief << false;
    QTest::newRow("too long, elided in the middle") << file << Qt::ElideMiddle << QString() << true;
    QTest::newRow("too long, elided right, own tool tip") << configuration << Qt::ElideRight << brief << true;
}

void tst_ElidedComboBox::drawnElidedWithWholeNameOnHover()
{
    QFETCH(QString, name);
    QFETCH(Qt::TextElideMode, mode);
    QFETCH(QString, ownToolTip);
    QFETCH(bool, elided);
    ElidedComboBox combo;
    combo.setElideMode(mode);
    combo.addItems({name, QStringLiteral("Other")});
    combo.setToolTip(PlainText::toolTip(ownToolTip)); // as the flash tab sets a brief
    const QImage shown = drawn(combo);

    const QString expected = combo.fontMetrics().elidedText(name, mode, labelWidth(combo));
    QCOMPARE(expected != name, elided);
    QComboBox reference;
    reference.addItem(expected);
    QCOMPARE(shown, drawn(reference));
    if (elided) {
        QComboBox clipped; // what Qt alone draws: the name cut at the edge
        clipped.addItem(name);
        QVERIFY(drawn(clipped) != shown);
    }
    QCOMPARE(combo.currentText(), name);

    const QString whole = ownToolTip.isEmpty() ? name : name + QLatin1Char('\n') + ownToolTip;
    QCOMPARE(hoverPlainText(&combo), elided ? whole : ownToolTip);
}

void tst_ElidedComboBox::listOpensWideEnoughForTheWholeName_data()
{
    QTest::addColumn<QString>("style");
    QTest::newRow("a style whose list widens itself") << QStringLiteral("Fusion");
    QTest::newRow("a style whose list is as wide as the box") << QStringLiteral("Windows");
}

void tst_ElidedComboBox::listOpensWideEnoughForTheWholeName()
{
    QFETCH(QString, style);
    const QString name = QStringLiteral("quillon-reference-tablet-engineering-update.json");
    std::unique_ptr<QStyle> drawing(QStyleFactory::create(style));
    QVERIFY(drawing);
    ElidedComboBox combo;
    combo.setStyle(drawing.get());
    combo.addItems({QStringLiteral("flash.json"), name});
    combo.setFixedSize(kSize);
    combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&combo));

    combo.showPopup();
    QAbstractItemView* list = combo.view();
    QTRY_VERIFY(list->isVisible());
    const int needed = list->fontMetrics().horizontalAdvance(name);
    QVERIFY2(list->viewport()->width() >= needed,
             qPrintable(QStringLiteral("%1 px for %2 px").arg(list->viewport()->width()).arg(needed)));
    QCOMPARE(combo.itemText(1), name);
    combo.hidePopup();
}

QTEST_MAIN(tst_ElidedComboBox)
#include "tst_ElidedComboBox.moc"
