#pragma once

// A label for text of any length (a serial, a product name, a path, a flash's outcome): what does
// not fit its width is elided, and hovering it shows the whole text. One line unless told more: a
// longer text then wraps over the lines the label has room for, the last one elided. Its size
// hint does not follow the text but the width it is told to prefer, so rows of these labels keep
// one column grid whatever they show, and text() stays the whole text. Plain text only. GUI thread.

#include <QLabel>

class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // With more than one line only the end of the last line is elided, whatever the mode.
    void setElideMode(Qt::TextElideMode mode);
    // At most `lines` lines (1 by default), as many as the label's height holds.
    void setMaximumLineCount(int lines);
    // The width of its size hint, never below the minimum width; 0: a few characters.
    void setPreferredWidth(int width);
    // Its minimum size holds `text` whole on a line, in the font it has when laid out.
    void setMinimumText(const QString& text);
    // The text as it is drawn: text() when it fits one line, else its lines (joined by "\n"), the
    // last one elided when the whole text does not fit.
    QString shownText() const;
    bool isElided() const;
    // The width that shows the whole text on one line.
    int wholeTextWidth() const;

    // As wide as the preferred width, never the text's; as high as its lines.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Shown
    {
        QString text;
        bool elided = false;
    };
    Shown shown() const;
    QRect textArea() const;
    // The width that shows `line` whole.
    int widthFor(const QString& line) const;

    Qt::TextElideMode m_elideMode = Qt::ElideRight;
    int m_maximumLines = 1;
    int m_preferredWidth = 0;
    QString m_minimumText;
};
