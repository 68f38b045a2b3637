#pragma once

// Keeps a scrolled view at the end of what it shows while it is there. Lines added or dropped and
// a resize (a narrower view wraps more lines, a lower one shows fewer) move the end; a view that
// showed it moves with it, one its user scrolled up stays where he left it until he comes back to
// the end. A child of the view's vertical scroll bar, so it dies with it; GUI thread.

#include <QObject>

class QAbstractScrollArea;
class QScrollBar;

class ScrollEndFollower : public QObject
{
    Q_OBJECT

public:
    // The follower of `view`, made at the first call: following when the view shows its end.
    static ScrollEndFollower* follow(QAbstractScrollArea* view);

    bool isFollowing() const { return m_following; }

private:
    explicit ScrollEndFollower(QScrollBar* bar);
    void onRangeChanged(int minimum, int maximum);
    void onValueChanged(int value);

    QScrollBar* m_bar;
    // Where the view was when its scroll bar last moved: a change of the range alone (new lines,
    // a resize) never clears it.
    bool m_following;
};
