// The log history fed by the application log: the level filter re-fills the log's text view, the
// window keeps the last lines only, and the saved log file holds the headers and every line.

#include "core/MessageHandler.h"
#include "core/Utils.h"
#include "ui/TableLog.h"
#include "ui/UiResources.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

#include <algorithm>

class tst_TableLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void filterRefillsTheLogView_data();
    void filterRefillsTheLogView();
    void savedLogHoldsHeadersAndEveryRow();
    void emptyHistorySavesTheHeaders();
    void linesStillOnTheirWaySaved();
    void failedSaveIsAnError_data();
    void failedSaveIsAnError();
    void shownHistoryIsCappedAndSavedWhole();
    void longBatchKeepsTheOrderOfEveryLine();
    void clearDropsTheOlderLinesToo();
    void olderLinesStayWhenTheyCannotBeSetAside();
    void attachedViewAtItsEndFollowsThroughAResize();

private:
    QStringList savedLines(TableLog& log);
    // Logs `count` INFO lines "line <n>" through the application log and waits for their rows.
    void logLines(TableLog& log, int count);

    QTemporaryDir m_dir;
    QString m_logFile;
    QTextEdit m_logView;
};

namespace {

const QString kBuildTime = QStringLiteral("Thursday July 30th 2015, 09:15:43 UTC");

QStringList headerPatterns()
{
    return {QStringLiteral("# Zorvik® Quillon Lite - Logs generated on \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d"),
            QRegularExpression::escape(QStringLiteral("# Zorvik® Quillon Lite V 5.3.2.0 x64 (build on ") + kBuildTime
                                       + QStringLiteral(")")),
            QRegularExpression::escape(QStringLiteral("# OS: ") + Utils::getOsName())};
}

} // namespace

void tst_TableLog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QCoreApplication::setApplicationName(QStringLiteral("Zorvik® Quillon Lite"));
    QCoreApplication::setApplicationVersion(QStringLiteral("5.3.2.0"));
    qApp->setProperty("APP_ARCH", QStringLiteral("x64"));
    qApp->setProperty("APP_BUILD_TIME", kBuildTime);
    UiResources::init();
    m_logFile = m_dir.filePath(QStringLiteral("application.log"));
    MessageHandler::instance()->init(false, m_logFile, &m_logView, nullptr, TRACE);
}

void tst_TableLog::init()
{
    // What earlier tests logged (a save says where it went) reaches the view now, not later.
    MessageHandler::instance()->deliverPending();
    QCoreApplication::processEvents();
    m_logView.clear();
}

void tst_TableLog::filterRefillsTheLogView_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<int>("admitted");
    QTest::newRow("fatal only") << 0 << 1;
    QTest::newRow("up to info") << 3 << 4;
    QTest::newRow("every level") << 5 << 6;
}

void tst_TableLog::filterRefillsTheLogView()
{
    QFETCH(int, filter);
    QFETCH(int, admitted);
    TableLog log;
    MessageHandler* handler = MessageHandler::instance();
    for (int level = TRACE; level >= FATAL; --level)
        handler->logMessage(LOGLEVEL(level), QStringLiteral("message %1").arg(level));
    QTRY_COMPARE(log.rowCount(), 6);
    const qint64 logFileSize = QFileInfo(m_logFile).size();

    log.setLogFilter(filter);

    QStringList expected;
    for (int row = 0; row < log.rowCount(); ++row) {
        const int level = log.item(row, 0)->data(Qt::UserRole + 1).toInt();
        if (level <= filter)
            expected << log.item(row, 1)->text() + MessageHandler::levelTag(LOGLEVEL(level))
                    + QStringLiteral(": message %1").arg(level);
    }
    QCOMPARE(expected.size(), admitted);
    QTRY_COMPARE(m_logView.toPlainText().split(QLatin1Char('\n')), expected);
    QCOMPARE(log.rowCount(), 6);
    QCOMPARE(QFileInfo(m_logFile).size(), logFileSize);
}

QStringList tst_TableLog::savedLines(TableLog& log)
{
    const QString path = m_dir.filePath(QStringLiteral("saved.log"));
    if (!log.save(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (lines.last().isEmpty())
        lines.removeLast(); // after the final line break
    return lines;
}

void tst_TableLog::savedLogHoldsHeadersAndEveryRow()
{
    TableLog log;
    log.logMessage(INFO, QStringLiteral("01/02/26 10:00:00.001"), QStringLiteral("Flash started"));
    log.logMessage(ERROR, QStringLiteral("01/02/26 10:00:01.002"), QStringLiteral("Flash failed"));
    log.logMessage(LOGLEVEL(9), QStringLiteral("01/02/26 10:00:02.003"), QStringLiteral("odd level"));
    log.setLogFilter(0); // hides every row; the file still holds them

    const QStringList lines = savedLines(log);
    QCOMPARE(lines.size(), 6);
    const QStringList headers = headerPatterns();
    for (int line = 0; line < headers.size(); ++line)
        QVERIFY2(QRegularExpression(QLatin1Char('^') + headers[line] + QLatin1Char('$')).match(lines[line]).hasMatch(),
                 qPrintable(lines[line]));
    QCOMPARE(lines.mid(3),
             (QStringList{QStringLiteral("01/02/26 10:00:00.001\tINFO\tFlash started"),
                          QStringLiteral("01/02/26 10:00:01.002\tERROR\tFlash failed"),
                          QStringLiteral("01/02/26 10:00:02.003\t\todd level")}));
}

void tst_TableLog::emptyHistorySavesTheHeaders()
{
    TableLog log;
    const QStringList lines = savedLines(log);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].startsWith(QStringLiteral("# Zorvik® Quillon Lite - Logs generated on ")), qPrintable(lines[0]));
    QVERIFY2(lines[2].startsWith(QStringLiteral("# OS: ")), qPrintable(lines[2]));
}

void tst_TableLog::linesStillOnTheirWaySaved()
{
    // Lines reach the history in batches; a save right after they were logged, before the event
    // loop turns, still holds them.
    TableLog log;
    logLines(log, 1);
    for (const char* text : {"logged just before the save", "and the last one"})
        MessageHandler::instance()->logMessage(INFO, QString::fromLatin1(text));
    const QStringList lines = savedLines(log);
    QVERIFY2(lines.size() >= 2 && lines.last().endsWith(QLatin1String("\tINFO\tand the last one"))
                 && lines.at(lines.size() - 2).endsWith(QLatin1String("\tINFO\tlogged just before the save")),
             qPrintable(lines.join('\n')));
}

void tst_TableLog::failedSaveIsAnError_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error");

    QTest::newRow("no such folder") << m_dir.filePath(QStringLiteral("missing/folder/saved.log"))
                                    << QStringLiteral("Failed to open log file");
    // Opened, then every write fails: it was once logged as saved.
    QTest::newRow("a full disk") << QStringLiteral("/dev/full")
                                 << QStringLiteral("Failed to write log file /dev/full: No space left on device");
}

void tst_TableLog::failedSaveIsAnError()
{
    QFETCH(QString, path);
    QFETCH(QString, error);
    TableLog log;
    QVERIFY(!log.save(path));
    QVERIFY(path.startsWith(QLatin1String("/dev/")) || !QFileInfo::exists(path));
    // The one line said is the error.
    QTRY_COMPARE(log.rowCount(), 1);
    QCOMPARE(log.item(0, 0)->data(Qt::UserRole + 1).toInt(), int(ERROR));
    QCOMPARE(log.item(0, 2)->text(), error);
}

void tst_TableLog::logLines(TableLog& log, int count)
{
    for (int line = 0; line < count; ++line)
        MessageHandler::instance()->logMessage(INFO, QStringLiteral("line %1").arg(line));
    // Handed over now: lines the rows log in turn (a warning) come in a later batch.
    MessageHandler::instance()->deliverPending();
    QTRY_VERIFY(log.rowCount() > 0
                && log.item(log.rowCount() - 1, 2)->text() == QStringLiteral("line %1").arg(count - 1));
}

namespace {

// The text of each saved line after the headers: "line <n>" of every INFO row.
QStringList savedTexts(const QStringList& lines)
{
    QStringList texts;
    for (const QString& line : lines.mid(3))
        texts << line.section(QLatin1Char('\t'), 2);
    return texts;
}

QStringList numberedLines(int count)
{
    QStringList lines;
    for (int line = 0; line < count; ++line)
        lines << QStringLiteral("line %1").arg(line);
    return lines;
}

} // namespace

void tst_TableLog::shownHistoryIsCappedAndSavedWhole()
{
    TableLog log;
    const int limit = MessageHandler::ViewLineLimit;
    const int count = limit + limit / 10 + 500; // past one batch of rows set aside
    logLines(log, count);

    // The window shows the last lines only, in the rows and in the text view alike.
    QVERIFY2(log.rowCount() >= limit && log.rowCount() < count, qPrintable(QString::number(log.rowCount())));
    QTRY_COMPARE(m_logView.document()->blockCount(), limit);
    QVERIFY(m_logView.toPlainText().endsWith(QStringLiteral("line %1").arg(count - 1)));
    log.setLogFilter(INFO); // re-fills the view from the rows it keeps
    QTRY_VERIFY(m_logView.document()->blockCount() == std::min(log.rowCount(), limit)
                && m_logView.toPlainText().endsWith(QStringLiteral("line %1").arg(count - 1)));

    // The saved log holds every line, in order, each once.
    const QStringList lines = savedLines(log);
    QCOMPARE(savedTexts(lines), numberedLines(count));
    QVERIFY2(lines.at(3).contains(QStringLiteral("\tINFO\t")), qPrintable(lines.at(3)));
    // Saving twice gives the same lines, and the first save's word of where it went.
    const QStringList again = savedLines(log);
    QCOMPARE(again.mid(3, lines.size() - 3), lines.mid(3));
    QCOMPARE(savedTexts(again.mid(lines.size() - 3)),
             QStringList{QStringLiteral("Log saved to ") + m_dir.filePath(QStringLiteral("saved.log"))});
}

void tst_TableLog::longBatchKeepsTheOrderOfEveryLine()
{
    // A batch longer than the rows, after rows of its own: its first lines never become rows, and
    // the saved log holds the rows before them, then them, then the rest, each once.
    TableLog log;
    const int limit = MessageHandler::ViewLineLimit;
    const auto batch = [](int from, int count) {
        LogLines lines;
        for (int line = from; line < from + count; ++line)
            lines.append({INFO, QStringLiteral("01/02/26 10:00:00.001"), QStringLiteral("line %1").arg(line)});
        return lines;
    };
    log.logLines(batch(0, limit / 2));
    log.logLines(batch(limit / 2, limit + limit / 2));

    QCOMPARE(log.rowCount(), limit);
    QCOMPARE(log.item(0, 2)->text(), QStringLiteral("line %1").arg(limit));
    QCOMPARE(log.item(limit - 1, 2)->text(), QStringLiteral("line %1").arg(2 * limit - 1));
    QCOMPARE(savedTexts(savedLines(log)), numberedLines(2 * limit));
}

void tst_TableLog::clearDropsTheOlderLinesToo()
{
    TableLog log;
    logLines(log, MessageHandler::ViewLineLimit + MessageHandler::ViewLineLimit / 10);
    log.clear();
    logLines(log, 2);
    QCOMPARE(savedTexts(savedLines(log)), numberedLines(2));
}

void tst_TableLog::olderLinesStayWhenTheyCannotBeSetAside()
{
    // No temporary folder to set lines aside in: the rows keep them, said once.
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", m_dir.filePath(QStringLiteral("no such folder")).toLocal8Bit());
    TableLog log;
    const int count = MessageHandler::ViewLineLimit + MessageHandler::ViewLineLimit / 10 + 10;
    logLines(log, count);
    if (savedTemp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTemp);

    QTRY_COMPARE(log.rowCount(), count + 1);
    int warnings = 0;
    for (int row = 0; row < log.rowCount(); ++row)
        warnings += log.item(row, 0)->data(Qt::UserRole + 1).toInt() == int(WARNING);
    QCOMPARE(warnings, 1);
    QStringList texts = savedTexts(savedLines(log));
    QCOMPARE(texts.filter(QStringLiteral("Cannot set older log lines aside for saving")).size(), 1);
    texts.erase(std::remove_if(texts.begin(), texts.end(),
                               [](const QString& text) { return text.startsWith(QStringLiteral("Cannot set")); }),
                texts.end());
    QCOMPARE(texts, numberedLines(count));
}

void tst_TableLog::attachedViewAtItsEndFollowsThroughAResize()
{
    TableLog log;
    QTableView view;
    log.setTableView(&view);
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    logLines(log, 100);
    QScrollBar* bar = view.verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());

    // A lower view shows fewer rows: it keeps showing the last, and those that come after.
    view.resize(600, 150);
    logLines(log, 3);
    const auto lastRowAtFoot = [&] {
        const QModelIndex atFoot = view.indexAt(QPoint(1, view.viewport()->height() - 1));
        return atFoot.row() == view.model()->rowCount() - 1;
    };
    QTRY_VERIFY2(lastRowAtFoot(), qPrintable(QStringLiteral("at %1 of %2").arg(bar->value()).arg(bar->maximum())));
    log.setTableView(nullptr);
}

QTEST_MAIN(tst_TableLog)
#include "tst_TableLog.moc"
