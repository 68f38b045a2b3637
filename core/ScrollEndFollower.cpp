#include "core/ScrollEndFollower.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

ScrollEndFollower* ScrollEndFollower::follow(QAbstractScrollArea* view)
{
    QScrollBar* bar = view->verticalScrollBar();
    auto* follower = bar->findChild<ScrollEndFollower*>(QString(), Qt::FindDirectChildrenOnly);
    return follower != nullptr ? follower : new ScrollEndFollower(bar);
}

ScrollEndFollower::ScrollEndFollower(QScrollBar* bar)
    : QObject(bar)
    , m_bar(bar)
    , m_following(bar->value() == bar->maximum())
{
    // The range is announced before the value is bound to it: a follower at the end moves first,
    // so the bound value is the new end and the view never reads as scrolled up.
    connect(bar, &QScrollBar::rangeChanged, this, &ScrollEndFollower::onRangeChanged);
    connect(bar, &QScrollBar::valueChanged, this, &ScrollEndFollower::onValueChanged);
}

void ScrollEndFollower::onRangeChanged(int /*minimum*/, int maximum)
{
    if (m_following)
        m_bar->setValue(maximum);
}

void ScrollEndFollower::onValueChanged(int value)
{
    m_following = value == m_bar->maximum();
}
