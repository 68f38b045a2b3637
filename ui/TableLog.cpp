#include "ui/TableLog.h"

#include "core/MessageHandler.h"
#include "core/ScrollEndFollower.h"
#include "core/Utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QList>
#include <QPixmap>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QStandardItem>
#include <QTableView>
#include <QTemporaryFile>
#include <QTextStream>

#include <algorithm>

namespace {

constexpr int LevelRole = Qt::UserRole + 1;
constexpr int ColumnCount = 3;
// The rows are the history the log's text view shows.
constexpr int ShownRows = MessageHandler::ViewLineLimit;
// Rows are set aside in batches: each one rebuilds the rows that stay (see dropFirstRows).
constexpr int SetAsideBatch = ShownRows / 10;
constexpr qint64 CopyChunkChars = 64 * 1024;

struct LevelStyle
{
    const char* icon;
    QColor background; // invalid: none
    QColor foreground; // invalid: none
    bool bold;
};

// Indexed by level; a value outside 0..5 is styled as INFO (no colours).
const std::array<LevelStyle, 6>& levelStyles()
{
    static const std::array<LevelStyle, 6> styles = {{
        {":/icons/icons/fatal.png", QColor(171, 0, 97), QColor(255, 255, 255), true},
        {":/icons/icons/error.png", QColor(190, 0, 0), QColor(255, 255, 255), true},
        {":/icons/icons/alert.png", QColor(), QColor(255, 140, 0), false},
        {":/icons/icons/info.png", QColor(), QColor(), false},
        {":/icons/icons/debug.png", QColor(), QColor(Qt::darkGreen), false},
        {":/icons/icons/trace.png", QColor(), QColor(Qt::gray), false},
    }};
    return styles;
}

// The saved log's line: the fields tab-separated.
void writeFields(QTextStream& out, const std::array<QString, ColumnCount>& fields)
{
    for (size_t column = 0; column < fields.size(); ++column)
        out << fields[column] << (column + 1 < fields.size() ? '\t' : '\n');
}

size_t styleIndex(LOGLEVEL level)
{
    const auto index = static_cast<unsigned>(level);
    return index < levelStyles().size() ? index : static_cast<size_t>(INFO);
}

} // namespace

TableLog::TableLog(QObject* parent)
    : QStandardItemModel(0, ColumnCount, parent)
    , m_proxy(new QSortFilterProxyModel(this))
{
    m_proxy->setSourceModel(this);
    m_proxy->setFilterKeyColumn(0);
    m_proxy->setFilterRole(LevelRole);
    for (size_t level = 0; level < m_levelIcons.size(); ++level) {
        const QPixmap pixmap(QString::fromLatin1(levelStyles()[level].icon));
        m_levelIcons[level] = QIcon(pixmap.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }

    MessageHandler* log = MessageHandler::instance();
    connect(log, &MessageHandler::scrolledToBottom, this, &TableLog::scrollToBottom);
    // Messages of every thread arrive here in batches, in the order the log wrote them.
    connect(log, &MessageHandler::newLogLines, this, &TableLog::logLines);
}

TableLog::~TableLog() = default;

void TableLog::setTableView(QTableView* view)
{
    m_view = view;
    if (view == nullptr)
        return;
    view->setShowGrid(false);
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->setFont(QFont(QStringLiteral("MS Shell Dlg 2"), 8, QFont::Normal, false));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setModel(m_proxy);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->setMinimumSectionSize(16);
    view->verticalHeader()->setDefaultSectionSize(16);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ScrollEndFollower::follow(view);
}

void TableLog::logMessage(LOGLEVEL level, const QString& timeStamp, const QString& text)
{
    logLines({LogLine{level, timeStamp, text}});
}

void TableLog::logLines(const LogLines& lines)
{
    // The first lines of a batch longer than the rows would leave them at once: with the rows
    // before them, they go to the set-aside file without ever becoming rows.
    int first = std::max(0, lines.size() - ShownRows);
    if (first > 0 && !setAside(rowCount(), lines.mid(0, first)))
        first = 0;
    for (int index = first; index < lines.size(); ++index)
        appendLine(lines.at(index));
    if (rowCount() >= ShownRows + SetAsideBatch)
        setAside(rowCount() - ShownRows, {});
}

void TableLog::appendLine(const LogLine& line)
{
    const LevelStyle& style = levelStyles()[styleIndex(line.level)];
    auto* iconItem = new QStandardItem;
    auto* timeItem = new QStandardItem(line.timeStamp);
    auto* textItem = new QStandardItem(line.text);
    iconItem->setIcon(m_levelIcons[styleIndex(line.level)]);
    for (QStandardItem* item : {timeItem, textItem}) {
        if (style.background.isValid())
            item->setBackground(style.background);
        if (style.foreground.isValid())
            item->setForeground(style.foreground);
    }
    if (style.bold) {
        QFont font = textItem->font();
        font.setWeight(QFont::Bold);
        textItem->setFont(font);
    }

    iconItem->setData(line.timeStamp, Qt::UserRole);
    iconItem->setData(static_cast<int>(line.level), LevelRole);
    timeItem->setData(MessageHandler::instance()->getLogLevelStr(line.level), Qt::UserRole);
    textItem->setData(line.text, Qt::UserRole);
    appendRow(QList<QStandardItem*>{iconItem, timeItem, textItem});
}

void TableLog::setLogFilter(int level)
{
    m_proxy->setFilterRegularExpression(QRegularExpression(QStringLiteral("[0-%1]").arg(level)));

    // Only the text views change: the log file and the history already hold these messages.
    MessageHandler* log = MessageHandler::instance();
    log->clear();
    for (int row = 0; row < m_proxy->rowCount(); ++row) {
        const QModelIndex first = m_proxy->index(row, 0);
        log->logMessageWithDate(LOGLEVEL(first.data(LevelRole).toInt()), first.data(Qt::UserRole).toString(),
                                m_proxy->index(row, 2).data(Qt::UserRole).toString());
    }
}

void TableLog::scrollToBottom()
{
    if (m_view != nullptr)
        m_view->scrollToBottom();
}

bool TableLog::save(const QString& path)
{
    MessageHandler::instance()->deliverPending();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        MessageHandler::instance()->logMessage(ERROR, QStringLiteral("Failed to open log file"));
        return false;
    }
    const QCoreApplication* application = QCoreApplication::instance();
    const QString name = QCoreApplication::applicationName();
    QTextStream out(&file);
    out << "# " << name << " - Logs generated on " << QDateTime::currentDateTime().toString(Qt::ISODate) << '\n';
    out << "# " << name
        << QStringLiteral(" V %1 %2 (build on %3)")
               .arg(QCoreApplication::applicationVersion(), application->property("APP_ARCH").toString(),
                    application->property("APP_BUILD_TIME").toString())
        << '\n';
    out << "# OS: " << Utils::getOsName() << '\n';

    bool whole = true;
    if (m_setAside) {
        QFile older(m_setAside->fileName());
        if (older.open(QIODevice::ReadOnly)) {
            QTextStream in(&older); // the same encoding as it was written with
            while (!in.atEnd())
                out << in.read(CopyChunkChars);
        } else {
            MessageHandler::instance()->logMessage(
                ERROR, QStringLiteral("Failed to read the older log lines: ") + older.errorString());
            whole = false;
        }
    }
    for (int row = 0; row < rowCount(); ++row)
        writeRow(out, row);
    out.flush(); // the stream flushes the file too, and says when either write failed
    file.close();
    const QString shownPath = QFileInfo(path).absoluteFilePath();
    if (out.status() != QTextStream::Ok || file.error() != QFileDevice::NoError) {
        MessageHandler::instance()->logMessage(
            ERROR, QStringLiteral("Failed to write log file %1: %2").arg(shownPath, file.errorString()));
        return false;
    }
    if (whole)
        MessageHandler::instance()->logMessage(INFO, QStringLiteral("Log saved to ") + shownPath);
    return whole;
}

void TableLog::clear()
{
    setRowCount(0);
    m_setAsideStream.reset();
    m_setAside.reset();
    m_setAsideFailed = false;
}

bool TableLog::setAside(int rows, const LogLines& lines)
{
    if (m_setAsideFailed || (!m_setAside && !openSetAside()))
        return false;
    const qint64 sizeBefore = m_setAside->size();
    for (int row = 0; row < rows; ++row)
        writeRow(*m_setAsideStream, row);
    const MessageHandler* log = MessageHandler::instance();
    for (const LogLine& line : lines)
        writeFields(*m_setAsideStream, {line.timeStamp, log->getLogLevelStr(line.level), line.text});
    m_setAsideStream->flush();
    if (m_setAsideStream->status() != QTextStream::Ok) {
        // A full disk: the rows keep these lines, so the file must not hold them too.
        m_setAside->resize(sizeBefore);
        stopSettingAside(m_setAside->errorString());
        return false;
    }
    dropFirstRows(rows);
    return true;
}

void TableLog::dropFirstRows(int rows)
{
    if (rows <= 0)
        return;
    // An item remembers where Qt last found it and is searched for from there when it goes.
    // Removing the first rows would leave every later item that far from its place: the next
    // removal, "Clear Log" and the window's end would search hundreds of milliseconds for a full
    // history. The rows that stay are taken out from the last and put back instead, so that every
    // item stays where it was put; views and the proxy see one reset, not a change a row.
    beginResetModel();
    {
        const QSignalBlocker quiet(this);
        QList<QList<QStandardItem*>> kept;
        kept.reserve(rowCount() - rows);
        for (int row = rowCount() - 1; row >= rows; --row)
            kept.append(takeRow(row));
        removeRows(0, rows);
        for (auto items = kept.crbegin(); items != kept.crend(); ++items)
            appendRow(*items);
    }
    endResetModel();
}

bool TableLog::openSetAside()
{
    // In this user's private folder: nobody else may read the log or plant a file there.
    QString error;
    const QString folder = Utils::privateTempFolder(QStringLiteral("quillonlite-log"), error);
    if (folder.isEmpty()) {
        stopSettingAside(error);
        return false;
    }
    auto file = std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral("window-XXXXXX")));
    if (!file->open()) {
        stopSettingAside(file->errorString());
        return false;
    }
    m_setAsideStream = std::make_unique<QTextStream>(file.get());
    m_setAside = std::move(file);
    return true;
}

void TableLog::stopSettingAside(const QString& reason)
{
    m_setAsideFailed = true;
    MessageHandler::instance()->logMessage(
        WARNING,
        QStringLiteral("Cannot set older log lines aside for saving (%1): the window keeps them all").arg(reason));
}

void TableLog::writeRow(QTextStream& out, int row) const
{
    std::array<QString, ColumnCount> fields;
    for (int column = 0; column < ColumnCount; ++column) {
        const QStandardItem* cell = item(row, column);
        if (cell != nullptr)
            fields[size_t(column)] = cell->data(Qt::UserRole).toString();
    }
    writeFields(out, fields);
}
