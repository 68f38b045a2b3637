#pragma once

// A one-line label for text of any length (a serial, a product name, a path, a flash's outcome):
// what does not fit its width is elided, and hovering it shows the whole text. Its size hint does
// not follow the text, so rows of these labels keep one column grid whatever they show, and
// text() stays the whole text. Plain text only. GUI thread.

#include <QLabel>

class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setElideMode(Qt::TextElideMode mode);
    // The text as it is drawn: text() when it fits, else its elided form.
    QString shownText() const;
    bool isElided() const { return shownText() != text(); }

    // One line of text, as wide as the minimum width given (or a few characters): never the text's.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
};
