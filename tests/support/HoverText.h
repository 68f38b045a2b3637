#pragma once

// What a person hovering a widget reads: the tool tip it shows. Header-only; link Qt5::Widgets.

#include <QCoreApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

// The tool tip a hover over the middle of `widget` shows, as Qt holds it; empty when none shows.
inline QString hoverText(QWidget* widget)
{
    QToolTip::hideText();
    const QPoint centre = widget->rect().center();
    QHelpEvent hover(QEvent::ToolTip, centre, widget->mapToGlobal(centre));
    QCoreApplication::sendEvent(widget, &hover);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}
