#pragma once

// The spin box of the editor's forms: whole numbers from -2^63 to 2^64-1, because the commands'
// durations and time-outs hold 64 bits and a form must show and give back the value it was given.
// QSpinBox holds 32. Owned by its form; GUI thread only.

#include <QAbstractSpinBox>
#include <QString>
#include <QVariant>

class WideSpinBox : public QAbstractSpinBox
{
    Q_OBJECT

public:
    explicit WideSpinBox(QWidget* parent = nullptr);

    // Each takes an integer (int, unsigned int and their 64-bit kinds); false, and nothing
    // changed, for anything else. The value is kept inside the range.
    bool setRange(const QVariant& minimum, const QVariant& maximum);
    bool setValue(const QVariant& value);
    bool setSingleStep(const QVariant& step);
    void setPrefix(const QString& prefix);
    void setSuffix(const QString& suffix);

    // A signed number below 0, an unsigned one from 0 on: each reads back exactly.
    QVariant value() const;

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& position) const override;
    void fixup(QString& input) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    StepEnabled stepEnabled() const override;

private:
    // Wide enough for both ends of the range and the sums of a step.
    using Number = __int128;

    static bool toNumber(const QVariant& value, Number& number);
    QString textOf(Number number) const;
    // `text` without the prefix, the suffix and the blanks around the number.
    QString numberPart(const QString& text) const;
    // The number `text` shows, when it is one within the range.
    bool parse(const QString& text, Number& number) const;
    void show(Number number);
    void onTextEdited(const QString& text);
    int widestTextWidth() const;

    Number m_minimum = 0;
    Number m_maximum;
    Number m_value = 0;
    Number m_step = 1;
    QString m_prefix;
    QString m_suffix;
};
