/*
 * Collects view lines per text edit and history lines until a delivery takes the batch; the view
 * line cap is applied as each line arrives.
 */
#include "core/LogBatch.h"

LogBatch::LogBatch(size_t viewLineLimit)
    : m_viewLineLimit(viewLineLimit)
{ }

void LogBatch::addViewLine(size_t textEditId, LOGLEVEL level, const QString& line)
{
    ViewLines& lines = m_viewLines[textEditId];
    lines.push_back({level, line});
    if (lines.size() > m_viewLineLimit)
        lines.pop_front();
}

void LogBatch::addHistoryLine(const LogLine& line)
{
    m_history.append(line);
}

void LogBatch::clearViews()
{
    // The flag stays set afterwards, so lines added after this call are kept and show after the
    // views are cleared.
    m_clearViews = true;
    m_viewLines.clear();
}

bool LogBatch::clearsViews() const
{
    return m_clearViews;
}

const std::map<size_t, LogBatch::ViewLines>& LogBatch::viewLines() const
{
    return m_viewLines;
}

const LogLines& LogBatch::history() const
{
    return m_history;
}
