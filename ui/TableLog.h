#pragma once

// The log history of the desktop face: one row per message of the application log (level icon,
// time stamp, text), a level filter that re-fills the application log's text views, and the saved
// log file. The rows are the last lines only, as many as the log's text view keeps; older lines
// wait in a temporary file for the saved log, which holds every line. The lines come from the
// application log in batches, and those a batch would push out of the rows at once go straight to
// that file. It can also drive a table view of its own, which follows the end of the log while it
// shows it (ScrollEndFollower). GUI thread.

#include "core/LogLevel.h"
#include "core/LogLine.h"

#include <QIcon>
#include <QPointer>
#include <QStandardItemModel>
#include <QString>

#include <array>
#include <memory>

class QSortFilterProxyModel;
class QTableView;
class QTemporaryFile;
class QTextStream;

class TableLog : public QStandardItemModel
{
    Q_OBJECT

public:
    explicit TableLog(QObject* parent = nullptr);
    ~TableLog() override;

    // The view shows the rows that pass the level filter; null detaches it.
    void setTableView(QTableView* view);

public slots:
    void logMessage(LOGLEVEL level, const QString& timeStamp, const QString& text);
    void logLines(const LogLines& lines);
    // Admits levels 0 to `level` and re-fills the application log's text views with those rows.
    void setLogFilter(int level);
    void scrollToBottom();
    // Every line since the start or the last clear, also those the filter hides and those no
    // longer shown, after three header lines; said at INFO with the file's path. False when the
    // file cannot be opened or written, or lacks the older lines (each said at ERROR).
    bool save(const QString& path);
    // Drops every line; the columns and the filter stay.
    void clear();

private:
    void appendLine(const LogLine& line);
    // Moves the first `rows` rows, then `lines` (older than any row), to the set-aside file. False
    // when they cannot be set aside: then the rows stay and `lines` are left to the caller.
    bool setAside(int rows, const LogLines& lines);
    void dropFirstRows(int rows);
    bool openSetAside();
    // Said once at WARNING; from then on the rows keep every line.
    void stopSettingAside(const QString& reason);
    // The saved log's line of a row: time stamp, level name and text, tab-separated.
    void writeRow(QTextStream& out, int row) const;

    QPointer<QTableView> m_view;
    QSortFilterProxyModel* m_proxy;
    std::array<QIcon, 6> m_levelIcons;
    // Lines older than the rows, in the saved log's form; made when first needed.
    std::unique_ptr<QTemporaryFile> m_setAside;
    std::unique_ptr<QTextStream> m_setAsideStream;
    bool m_setAsideFailed = false;
};
