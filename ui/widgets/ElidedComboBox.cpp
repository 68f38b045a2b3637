#include "ui/widgets/ElidedComboBox.h"

#include "ui/widgets/ComboPopup.h"
#include "ui/widgets/ElidedText.h"
#include "ui/widgets/PlainText.h"

#include <QHelpEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTextDocument>
#include <QToolTip>

namespace {

// Rich text reading as `toolTip` does.
QString asRichText(const QString& toolTip)
{
    return Qt::mightBeRichText(toolTip) ? toolTip : Qt::convertFromPlainText(toolTip, Qt::WhiteSpacePre);
}

} // namespace

ElidedComboBox::ElidedComboBox(QWidget* parent)
    : QComboBox(parent)
{ }

void ElidedComboBox::setElideMode(Qt::TextElideMode mode)
{
    m_elideMode = mode;
    update();
}

QString ElidedComboBox::shownText() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The styles draw the label a pixel in from each side of the edit field.
    const int width = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width()
        - 2;
    return ElidedText::fitting(fontMetrics(), currentText(), m_elideMode, width);
}

void ElidedComboBox::showPopup()
{
    ComboPopup::fitToEntries(*this); // the names change with each file loaded
    QComboBox::showPopup();
}

bool ElidedComboBox::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && isElided()) {
        const QString name = PlainText::toolTip(currentText());
        const QString tip = toolTip().isEmpty() ? name : asRichText(name) + asRichText(toolTip());
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
        return true;
    }
    return QComboBox::event(event);
}

void ElidedComboBox::paintEvent(QPaintEvent*)
{
    // QComboBox's own drawing, with the label's text elided.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
