/*
 * A QLabel that draws its text elided or wrapped to fit. shown() works out what fits the text
 * area, in one or more lines, and whether anything was cut. paintEvent draws that form unless it
 * equals the whole text, and event() turns a cut into a tool tip. sizeHint and minimumSizeHint
 * come from the preferred width and the minimum text, not from text(), so the setters that change
 * these call updateGeometry.
 */
#include "ui/ElidedLabel.h"

#include "ui/widgets/ElidedText.h"
#include "ui/widgets/PlainText.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr int kHintCharacters = 8;

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elideMode = mode;
    update();
}

void ElidedLabel::setMaximumLineCount(int lines)
{
    // Values below 1 are raised to 1, so there is always a line.
    m_maximumLines = std::max(1, lines);
    updateGeometry();
    update();
}

void ElidedLabel::setPreferredWidth(int width)
{
    // An unchanged width skips a needless relayout.
    if (width == m_preferredWidth)
        return;
    m_preferredWidth = width;
    updateGeometry();
}

void ElidedLabel::setMinimumText(const QString& text)
{
    m_minimumText = text;
    updateGeometry();
}

QString ElidedLabel::shownText() const
{
    return shown().text;
}

bool ElidedLabel::isElided() const
{
    return shown().elided;
}

int ElidedLabel::wholeTextWidth() const
{
    return widthFor(text());
}

int ElidedLabel::widthFor(const QString& line) const
{
    const QMargins margins = contentsMargins();
    // A pixel more: the text's advance is rounded, its elision measured in fractions of a pixel.
    return fontMetrics().horizontalAdvance(line) + 1 + margins.left() + margins.right() + 2 * margin()
        + 2 * std::max(0, indent());
}

QRect ElidedLabel::textArea() const
{
    const int indent = 2 * std::max(0, this->indent());
    // Twice the indent comes off the right side, matching what widthFor adds.
    return contentsRect().adjusted(margin(), margin(), -margin() - indent, -margin());
}

ElidedLabel::Shown ElidedLabel::shown() const
{
    const QFontMetrics metrics = fontMetrics();
    const QRect area = textArea();
    const QString whole = text();
    const QString oneLine = ElidedText::fitting(metrics, whole, m_elideMode, area.width());
    // The number of lines the height holds: with height 40, leading 1 and line spacing 16, (40 +
    // 1) / 16 = 2.
    const int room = (area.height() + metrics.leading()) / std::max(1, metrics.lineSpacing());
    const int lines = std::min(m_maximumLines, room);
    // Text that fits one line, or room for only one line, gives the one-line form, elided in the
    // chosen mode.
    if (oneLine == whole || lines < 2)
        return {oneLine, oneLine != whole};

    // Words that do not fit a line are broken where they must (a serial, a path).
    QTextLayout layout(whole, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList shownLines;
    int next = 0;
    layout.beginLayout();
    // All lines but the last are laid out as they wrap; the remainder goes into the last line,
    // elided on the right. Example: with 3 lines, at most 2 wrapped lines come first, then the
    // remainder.
    while (shownLines.size() < lines - 1 && next < whole.size()) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(area.width());
        // An empty line means nothing more can be placed, so the loop stops instead of spinning.
        if (line.textLength() == 0)
            break;
        shownLines << whole.mid(line.textStart(), line.textLength()).trimmed();
        next = line.textStart() + line.textLength();
    }
    layout.endLayout();
    const QString rest = whole.mid(next).trimmed();
    const QString last = ElidedText::fitting(metrics, rest, Qt::ElideRight, area.width());
    if (!rest.isEmpty())
        shownLines << last;
    // The text counts as elided only when the last line had to cut the remainder; an empty
    // remainder counts as whole.
    return {shownLines.join(QLatin1Char('\n')), last != rest};
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const QFontMetrics metrics = fontMetrics();
    const int preferred = m_preferredWidth > 0 ? m_preferredWidth : metrics.averageCharWidth() * kHintCharacters;
    // The hint is never narrower than the minimum hint, so a minimum text wider than the preferred
    // width wins.
    const int width = std::max({minimumWidth(), preferred, minimumSizeHint().width()});
    // Example: height 15, line spacing 17 and 3 lines give 15 + 2 * 17 = 49, plus the margins.
    const int height = metrics.height() + (m_maximumLines - 1) * metrics.lineSpacing();
    return QSize(width, height + margins.top() + margins.bottom() + 2 * margin());
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const int width = std::max(minimumWidth(), m_minimumText.isEmpty() ? 0 : widthFor(m_minimumText));
    return QSize(width, fontMetrics().height() + margins.top() + margins.bottom() + 2 * margin());
}

bool ElidedLabel::event(QEvent* event)
{
    // A tool tip of the label's own wins; without one, an elided text shows whole.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        if (isElided())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), PlainText::toolTip(text()), this);
        else
            QToolTip::hideText();
        // Returning true skips QLabel's own tool tip handling for this event.
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    // Text that fits is QLabel's, selection and all; only the elided or wrapped form is drawn here.
    const QString drawn = shownText();
    if (drawn == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    // The single-line flag is set only when there is no "\n", so wrapped lines keep their breaks.
    const int lineFlag = drawn.contains(QLatin1Char('\n')) ? 0 : int(Qt::TextSingleLine);
    style()->drawItemText(&painter, textArea(), int(alignment()) | lineFlag, palette(), isEnabled(), drawn,
                          foregroundRole());
}
