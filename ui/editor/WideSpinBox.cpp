/*
 * The box keeps its value, range and step as 128-bit numbers and clamps the value into [m_minimum,
 * m_maximum] at every change. show() is the one place that both stores the value and rewrites the
 * line edit. While the user types, onTextEdited takes the text as the value only when it parses
 * within the range, and leaves the text alone. editingFinished then rewrites the text in the box's
 * own form. validate and fixup use the same parse, and the size hints make room for the wider of
 * the two ends of the range.
 */
#include "ui/editor/WideSpinBox.h"

#include <QFontMetrics>
#include <QLineEdit>

#include <limits>

namespace {

// The largest number the box takes, and its default maximum: the all-ones 64-bit value.
constexpr __int128 kHighest = std::numeric_limits<quint64>::max();

// Every number that reaches here lies between -2^63 and 2^64-1, because toNumber can produce
// nothing wider and every value is clamped. So -5 passes through qint64 and 2^64-1 passes through
// quint64 without loss.
QString decimal(__int128 number)
{
    return number < 0 ? QString::number(qint64(number)) : QString::number(quint64(number));
}

} // namespace

WideSpinBox::WideSpinBox(QWidget* parent)
    : QAbstractSpinBox(parent)
    , m_maximum(kHighest)
{
    // textEdited fires only for the user's edits, not for setText, so show() does not loop back
    // into onTextEdited.
    connect(lineEdit(), &QLineEdit::textEdited, this, &WideSpinBox::onTextEdited);
    // What was typed shows as the box writes it (prefix, suffix, special text) once the edit ends.
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] { show(m_value); });
    show(m_value);
}

// Signed kinds are widened as signed and unsigned kinds as unsigned. A ULongLong of 2^64-1
// therefore stays positive. A double or a string returns false and leaves `number` untouched.
bool WideSpinBox::toNumber(const QVariant& value, Number& number)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        number = value.toLongLong();
        return true;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        number = value.toULongLong();
        return true;
    default:
        return false;
    }
}

// Both ends are converted before any member changes, so one bad argument leaves the old range in
// place. A maximum below the minimum collapses the range: (10, 5) gives 10..10, and the value
// becomes 10.
bool WideSpinBox::setRange(const QVariant& minimum, const QVariant& maximum)
{
    Number lowest = 0;
    Number highest = 0;
    if (!toNumber(minimum, lowest) || !toNumber(maximum, highest))
        return false;
    m_minimum = lowest;
    m_maximum = std::max(lowest, highest);
    show(std::min(std::max(m_value, m_minimum), m_maximum));
    updateGeometry();
    return true;
}

bool WideSpinBox::setValue(const QVariant& value)
{
    Number number = 0;
    if (!toNumber(value, number))
        return false;
    show(std::min(std::max(number, m_minimum), m_maximum));
    return true;
}

// On a failed conversion, toNumber leaves m_step as it was.
bool WideSpinBox::setSingleStep(const QVariant& step)
{
    return toNumber(step, m_step);
}

void WideSpinBox::setPrefix(const QString& prefix)
{
    m_prefix = prefix;
    show(m_value);
    updateGeometry();
}

void WideSpinBox::setSuffix(const QString& suffix)
{
    m_suffix = suffix;
    show(m_value);
    updateGeometry();
}

// The split keeps both ends exact: 2^64-1 comes back as qulonglong and -2^63 as qlonglong.
QVariant WideSpinBox::value() const
{
    return m_value < 0 ? QVariant(qlonglong(m_value)) : QVariant(qulonglong(m_value));
}

void WideSpinBox::stepBy(int steps)
{
    // The 128-bit sum cannot overflow. At the maximum 2^64-1, a step of 1 gives 2^64, which is
    // clamped back to the maximum.
    show(std::min(std::max(m_value + m_step * steps, m_minimum), m_maximum));
    lineEdit()->selectAll();
}

QAbstractSpinBox::StepEnabled WideSpinBox::stepEnabled() const
{
    StepEnabled enabled = StepNone;
    if (m_value > m_minimum)
        enabled |= StepDownEnabled;
    if (m_value < m_maximum)
        enabled |= StepUpEnabled;
    return enabled;
}

// Text that parses within the range is Acceptable. Otherwise, after the prefix and suffix are
// removed and one leading minus is dropped when negatives are allowed, any non-digit makes it
// Invalid, and up to 20 digits (2^64-1 has 20) is Intermediate. So "" is Intermediate, "-" with a
// minimum of 0 is Invalid, and "999" with a maximum of 100 is Intermediate.
QValidator::State WideSpinBox::validate(QString& input, int&) const
{
    Number number = 0;
    if (parse(input, number))
        return QValidator::Acceptable;
    QString digits = numberPart(input);
    if (digits.startsWith(QLatin1Char('-')) && m_minimum < 0)
        digits.remove(0, 1);
    // Digits on their way to a number of the range: too many of them can never get there.
    for (const QChar character : qAsConst(digits)) {
        if (!character.isDigit())
            return QValidator::Invalid;
    }
    return digits.size() <= 20 ? QValidator::Intermediate : QValidator::Invalid;
}

// Text left unacceptable at the end of an edit is replaced by the text of the last value that
// parsed.
void WideSpinBox::fixup(QString& input) const
{
    input = textOf(m_value);
}

QSize WideSpinBox::sizeHint() const
{
    QSize size = QAbstractSpinBox::sizeHint();
    size.rwidth() += widestTextWidth();
    return size;
}

QSize WideSpinBox::minimumSizeHint() const
{
    QSize size = QAbstractSpinBox::minimumSizeHint();
    size.rwidth() += widestTextWidth();
    return size;
}

// The special value text stands for the minimum only, so parse maps that text back to m_minimum.
QString WideSpinBox::textOf(Number number) const
{
    if (number == m_minimum && !specialValueText().isEmpty())
        return specialValueText();
    return m_prefix + decimal(number) + m_suffix;
}

// A leading "-" is read as signed, and a leading "+" never parses because `ok` stays false.
// Everything else is read as unsigned. "-3" with a minimum of 0 fails the range check.
bool WideSpinBox::parse(const QString& text, Number& number) const
{
    if (!specialValueText().isEmpty() && text == specialValueText()) {
        number = m_minimum;
        return true;
    }
    const QString digits = numberPart(text);
    bool ok = false;
    if (digits.startsWith(QLatin1Char('-')))
        number = digits.toLongLong(&ok);
    else if (!digits.startsWith(QLatin1Char('+')))
        number = digits.toULongLong(&ok);
    return ok && number >= m_minimum && number <= m_maximum;
}

// The prefix and suffix are removed only where the text actually starts or ends with them.
QString WideSpinBox::numberPart(const QString& text) const
{
    QString number = text;
    if (number.startsWith(m_prefix))
        number.remove(0, m_prefix.size());
    if (number.endsWith(m_suffix))
        number.chop(m_suffix.size());
    return number.trimmed();
}

void WideSpinBox::show(Number number)
{
    m_value = number;
    lineEdit()->setText(textOf(number));
}

// Only a parse within the range updates m_value, so m_value never leaves the range while the user
// types.
void WideSpinBox::onTextEdited(const QString& text)
{
    Number number = 0;
    if (parse(text, number))
        m_value = number; // the text stays as typed until the edit ends
}

// Measuring both ends covers the longest text the box can show. With a range of 0..2^64-1, the
// maximum's 20 digits set the width.
int WideSpinBox::widestTextWidth() const
{
    const QFontMetrics metrics(font());
    return std::max(metrics.horizontalAdvance(textOf(m_minimum)), metrics.horizontalAdvance(textOf(m_maximum)));
}
