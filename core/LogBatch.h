#pragma once

// What the application log gathers for its own thread between two deliveries: the lines of each
// text view, whether the views are cleared before they show, and every line for the log history.
// A view shows its last lines only, so a view's lines beyond that are dropped here, before they
// cost the GUI thread anything. Not locked itself: the application log's mutex guards it.

#include "core/LogLine.h"

#include <cstddef>
#include <deque>
#include <map>

class LogBatch
{
public:
    struct ViewLine
    {
        LOGLEVEL level;
        QString line;
    };
    using ViewLines = std::deque<ViewLine>;

    // Each view keeps at most `viewLineLimit` lines of the batch, the newest.
    explicit LogBatch(size_t viewLineLimit);

    void addViewLine(size_t textEditId, LOGLEVEL level, const QString& line);
    void addHistoryLine(const LogLine& line);
    // The views are emptied before this batch's lines show: the lines they had waiting go.
    void clearViews();

    bool clearsViews() const;
    // By text-edit id, each view's lines oldest first.
    const std::map<size_t, ViewLines>& viewLines() const;
    const LogLines& history() const;

private:
    size_t m_viewLineLimit;
    bool m_clearViews = false;
    std::map<size_t, ViewLines> m_viewLines;
    LogLines m_history;
};
