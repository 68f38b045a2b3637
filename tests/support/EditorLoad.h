#pragma once

// Loading a flash file in the flash editor's tab as a user does, for tests: the tab loads off the
// GUI thread, so the helpers wait, handling events, until the tab says how the load ended.

#include "ui/editor/FlashEditorWidget.h"

#include <QSignalSpy>

#include <functional>

// Runs `start`, which starts a load in the tab (a call, a click; false when it did not), and
// waits for the load to end: true when the tab shows the file then; false when no load started,
// the tab refused the file or no end came within a minute. A box the tab shows is for the caller
// to answer.
inline bool loadEnds(FlashEditorWidget& tab, const std::function<bool()>& start)
{
    QSignalSpy ended(&tab, &FlashEditorWidget::fileLoaded);
    if (!start())
        return false;
    if (ended.isEmpty() && !ended.wait(60000))
        return false;
    return ended.first().first().toBool();
}

inline bool loadAndWait(FlashEditorWidget& tab, const QString& path, bool quiet)
{
    return loadEnds(tab, [&tab, &path, quiet] { return tab.loadFile(path, quiet); });
}
