#pragma once

// A combo box of names of any length (flash files, configurations): the chosen name is drawn
// elided when it does not fit the box, hovering shows it whole (above the box's own tool tip), and
// the list opens at least as wide as its longest name. Only the drawing changes: the items and
// currentText() stay whole. Names without icons. GUI thread.

#include <QComboBox>

class ElidedComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ElidedComboBox(QWidget* parent = nullptr);

    void setElideMode(Qt::TextElideMode mode);
    // The chosen name as it is drawn: currentText() when it fits, else its elided form.
    QString shownText() const;
    bool isElided() const { return shownText() != currentText(); }

    void showPopup() override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
};
