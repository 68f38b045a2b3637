// The application log: line format, which sink gets which level, log-file failures, the text-edit
// views, logging from several threads at once, and the batches in which lines reach the handler's
// thread.

#include "core/LoggerBridge.h"
#include "core/MessageHandler.h"
#include "platform/log/LogQDebugHandler.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// Sends the process's standard output into a file until finish() is called.
class StdoutCapture
{
public:
    explicit StdoutCapture(const QString& path)
        : m_path(path)
    {
        // Flushed first, so output buffered before the capture still goes to the real standard
        // output.
        std::fflush(stdout);
        // A copy of the original descriptor, kept so that finish() can put standard output back.
        m_saved = dup(STDOUT_FILENO);
        FILE* file = std::fopen(qPrintable(path), "w");
        dup2(fileno(file), STDOUT_FILENO);
        // fclose closes only its own descriptor; descriptor 1 keeps the file open.
        std::fclose(file);
    }
    // Restores standard output even when a failed check leaves the test early.
    ~StdoutCapture() { finish(); }

    // Restores standard output on the first call only; later calls, such as the one in the
    // destructor, just read the file again. Returns its non-empty lines.
    QStringList finish()
    {
        if (m_saved >= 0) {
            // Flushed before the restore, so lines still in stdout's buffer land in the file and
            // not on the terminal.
            std::fflush(stdout);
            dup2(m_saved, STDOUT_FILENO);
            close(m_saved);
            m_saved = -1;
        }
        QFile file(m_path);
        file.open(QIODevice::ReadOnly | QIODevice::Text);
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    QString m_path;
    int m_saved = -1;
};

// A missing or unreadable file yields an empty list; SkipEmptyParts also drops the empty piece
// after the last newline.
QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Everything after the time stamp: tag, ": " and text.
QString afterTimeStamp(const QString& line)
{
    // The pattern is as long as any time stamp it formats, 21 characters, since every field has a
    // fixed width; a line ending in "  INFO   : x" keeps just that part.
    return line.mid(QStringLiteral("MM/dd/yy hh:mm:ss.zzz").size());
}

QStringList textEditLines(const QTextEdit& edit)
{
    return edit.toPlainText().split('\n', Qt::SkipEmptyParts);
}

// Counts the queued calls and timer ticks that reach an object.
class DeliveryEvents : public QObject
{
public:
    int count = 0;

protected:
    // Counts queued calls (MetaCall) and timer events; returning false lets each event go on to
    // the object.
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::MetaCall || event->type() == QEvent::Timer ? 1 : 0;
        return false;
    }
};

class LoggingThread : public QThread
{
public:
    LoggingThread(int id, int count)
        : m_id(id)
        , m_count(count)
    { }

protected:
    void run() override
    {
        for (int i = 0; i < m_count; ++i)
            MessageHandler::instance()->logMessage(
                INFO, QStringLiteral("thread %1 line %2 ").arg(m_id).arg(i) + QString(40, QLatin1Char('x')));
    }

private:
    int m_id;
    int m_count;
};

// Runs `threads` logging threads of `perThread` lines each, all at once, to their end; false when
// one did not end.
bool logFromThreads(int threads, int perThread)
{
    std::vector<std::unique_ptr<LoggingThread>> workers;
    for (int id = 0; id < threads; ++id)
        workers.push_back(std::make_unique<LoggingThread>(id, perThread));
    // All threads are started before any is waited for, so they log at the same time.
    for (auto& worker : workers)
        worker->start();
    bool ended = true;
    for (auto& worker : workers)
        ended = worker->wait(30000) && ended;
    return ended;
}

} // namespace

class tst_MessageHandler : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lineHasTimeStampTagAndText_data();
    void lineHasTimeStampTagAndText();
    void consoleOnlyInShellModeUpToLevel();
    void fileGetsEveryLevel();
    void undefinedLevels_data();
    void undefinedLevels();
    void unopenableLogFileWarnsAndLoggingGoesOn();
    void fullDiskWarnsOnceAndStopsTheFile();
    void namingTheLogFileAgainTruncatesIt();
    void resetTruncatesTheFileAndSetsDebug();
    void textEditsShowLinesUpToTheLevelAtDisplayTime();
    void textEditLoggersByIdAndWithDate();
    void controlCharactersAreEscapedInEverySink_data();
    void controlCharactersAreEscapedInEverySink();
    void textEditsShowMarkupAsWritten();
    void textEditsKeepTheLastLines();
    void viewAtItsEndFollowsThroughAResize_data();
    void viewAtItsEndFollowsThroughAResize();
    void concurrentLinesAreNeitherInterleavedNorLost();
    void linesOfOtherThreadsArriveInOneBatch();
    void clearHidesTheLinesLoggedBeforeItOnly();
    void linesReachTheViewWhenAnotherThreadMadeTheLog();
    void deletingWhileQtMessagesAreBoundEnds();

private:
    QString logPath() const { return m_dir.filePath(QStringLiteral("app.log")); }

    QTemporaryDir m_dir;
};

void tst_MessageHandler::init()
{
    QVERIFY(m_dir.isValid());
    // Each test starts with a new handler, and naming the log file truncates it, so app.log holds
    // only this test's lines.
    MessageHandler::deleteInstance();
    MessageHandler::instance()->setLogFile(logPath());
}

void tst_MessageHandler::cleanup()
{
    MessageHandler::deleteInstance();
}

void tst_MessageHandler::lineHasTimeStampTagAndText_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Each tag is padded to seven characters, the width of WARNING, and then followed by ": ".
    QTest::newRow("fatal") << int(FATAL) << "boom"
                           << "  FATAL  : boom";
    QTest::newRow("error") << int(ERROR) << "bad"
                           << "  ERROR  : bad";
    QTest::newRow("warning") << int(WARNING) << "hm"
                             << "  WARNING: hm";
    QTest::newRow("info") << int(INFO) << "Flash started"
                          << "  INFO   : Flash started";
    QTest::newRow("debug") << int(DEBUG) << "adb devices"
                           << "  DEBUG  : adb devices";
    QTest::newRow("trace") << int(TRACE) << "chatter"
                           << "  TRACE  : chatter";
    QTest::newRow("empty text") << int(INFO) << ""
                                << "  INFO   : ";
    // The text is written as given, with no arg() substitution.
    QTest::newRow("placeholders kept") << int(INFO) << "100% of %1"
                                       << "  INFO   : 100% of %1";
}

void tst_MessageHandler::lineHasTimeStampTagAndText()
{
    QFETCH(int, level);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    // The date is read before and after logging, so a run across midnight still matches one of
    // them.
    const QString dayBefore = QDate::currentDate().toString(QStringLiteral("MM/dd/yy"));
    MessageHandler::instance()->logMessage(LOGLEVEL(level), text);
    const QString dayAfter = QDate::currentDate().toString(QStringLiteral("MM/dd/yy"));

    const QStringList lines = fileLines(logPath());
    QCOMPARE(lines.size(), 1);
    const QString& line = lines.first();
    // Two-digit date and time fields, three-digit milliseconds, then two blanks before the tag.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  "))
                 .match(line)
                 .hasMatch(),
             qPrintable(line));
    QVERIFY2(line.startsWith(dayBefore) || line.startsWith(dayAfter), qPrintable(line));
    QCOMPARE(afterTimeStamp(line), expected);
}

void tst_MessageHandler::consoleOnlyInShellModeUpToLevel()
{
    MessageHandler* handler = MessageHandler::instance();
    const QString consolePath = m_dir.filePath(QStringLiteral("console.txt"));
    QStringList console;
    {
        StdoutCapture capture(consolePath);
        // Before setShell(true) nothing reaches the console, whatever the level.
        handler->logMessage(ERROR, "not in shell mode");
        handler->setShell(true);
        handler->logMessage(INFO, "info shown");
        // The default level is INFO, so DEBUG stays off the console until the level is raised.
        handler->logMessage(DEBUG, "debug hidden");
        handler->setLogLevel(DEBUG);
        handler->logMessage(DEBUG, "debug shown");
        // A line reaches the console only when its level is at or below the set one.
        handler->logMessage(TRACE, "trace hidden");
        console = capture.finish();
    }
    QStringList texts;
    for (const QString& line : console)
        texts << afterTimeStamp(line);
    QCOMPARE(texts, QStringList({"  INFO   : info shown", "  DEBUG  : debug shown"}));
}

void tst_MessageHandler::fileGetsEveryLevel()
{
    MessageHandler* handler = MessageHandler::instance();
    // FATAL, the lowest level, does not restrict the file or newLog: the loop logs all six levels,
    // FATAL 0 to TRACE 5, and each arrives.
    handler->setLogLevel(FATAL);
    QSignalSpy newLog(handler, &MessageHandler::newLog);
    for (int level = FATAL; level <= TRACE; ++level)
        handler->logMessage(LOGLEVEL(level), QStringLiteral("level %1").arg(level));

    const QStringList lines = fileLines(logPath());
    QCOMPARE(lines.size(), 6);
    QCOMPARE(afterTimeStamp(lines.last()), QStringLiteral("  TRACE  : level 5"));
    // The log table gets every level too, with the bare text and the time stamp alone.
    QCOMPARE(newLog.size(), 6);
    QCOMPARE(newLog.last().at(0).value<LOGLEVEL>(), TRACE);
    QCOMPARE(newLog.last().at(2).toString(), QStringLiteral("level 5"));
    // Argument 1 of newLog is the time stamp, the 21 characters the file line starts with.
    QCOMPARE(newLog.last().at(1).toString(), lines.last().left(21));
}

void tst_MessageHandler::undefinedLevels_data()
{
    QTest::addColumn<int>("level");
    QTest::newRow("6") << 6;
    QTest::newRow("-1") << -1;
    QTest::newRow("100") << 100;
}

void tst_MessageHandler::undefinedLevels()
{
    QFETCH(int, level);
    MessageHandler* handler = MessageHandler::instance();
    QCOMPARE(handler->getLogLevel(), INFO);
    // An undefined level has no tag string.
    QCOMPARE(handler->getLogLevelStr(LOGLEVEL(level)), QString());

    handler->setLogLevel(LOGLEVEL(level));
    // setLogLevel turns an undefined level into TRACE and logs a warning about it.
    QCOMPARE(handler->getLogLevel(), TRACE);

    // logMessage does the same, logging the warning and then the line itself at TRACE.
    handler->logMessage(LOGLEVEL(level), "odd level");
    QCOMPARE(handler->getLogLevel(), TRACE);

    QStringList texts;
    for (const QString& line : fileLines(logPath()))
        texts << afterTimeStamp(line);
    // The file gets both warnings before the line, whatever the set level.
    QCOMPARE(texts,
             QStringList({"  WARNING: setLogLevel(): Undefined log level - Setting to max",
                          "  WARNING: logMessage(...): Undefined log level - Setting to max", "  TRACE  : odd level"}));
}

void tst_MessageHandler::unopenableLogFileWarnsAndLoggingGoesOn()
{
    MessageHandler* handler = MessageHandler::instance();
    handler->logMessage(INFO, "before");
    QSignalSpy newLog(handler, &MessageHandler::newLog);
    const QString badPath = m_dir.filePath(QStringLiteral("missing/folder/app.log"));

    // setLogFile returns true even when the file cannot be opened; the failure shows as a WARNING
    // on newLog and an empty log-file path.
    QVERIFY(handler->setLogFile(badPath));

    QCOMPARE(newLog.size(), 1);
    QCOMPARE(newLog.first().at(0).value<LOGLEVEL>(), WARNING);
    QCOMPARE(newLog.first().at(2).toString(),
             "messageHandler(): Can't open log file \"" + badPath + "\". Disabling log-file creation!");
    QCOMPARE(handler->getLogFilePath(), QString());

    // Logging goes on through the other sinks without a file.
    handler->logMessage(ERROR, "after");
    QCOMPARE(newLog.size(), 2);
    QCOMPARE(newLog.last().at(2).toString(), QStringLiteral("after"));
    // The old file was closed when the new one was named: it keeps only what came before.
    const QStringList lines = fileLines(logPath());
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().endsWith(QStringLiteral(": before")));
    // The missing folder is not created.
    QVERIFY(!QFile::exists(badPath));
}

void tst_MessageHandler::fullDiskWarnsOnceAndStopsTheFile()
{
    const QString full = QStringLiteral("/dev/full"); // every write: "No space left on device"
    MessageHandler* handler = MessageHandler::instance();
    handler->setShell(true);
    // Opening /dev/full succeeds, so the path is kept until the first write fails.
    QVERIFY(handler->setLogFile(full));
    QCOMPARE(handler->getLogFilePath(), full);

    StdoutCapture console(m_dir.filePath(QStringLiteral("console")));
    handler->logMessage(INFO, "first");
    handler->logMessage(INFO, "second");
    // In shell mode each line goes to the console: the first line, then the warning once the file
    // write failed, then the second line with no second warning, as the file was given up.
    const QStringList lines = console.finish();

    const QString warning = QStringLiteral("  WARNING: messageHandler(): Can't write log file \"/dev/full\": "
                                           "No space left on device. Disabling log-file creation!");
    QCOMPARE(lines.size(), 3);
    QCOMPARE(afterTimeStamp(lines.at(0)), QStringLiteral("  INFO   : first"));
    QCOMPARE(afterTimeStamp(lines.at(1)), warning);
    QCOMPARE(afterTimeStamp(lines.at(2)), QStringLiteral("  INFO   : second"));
    QCOMPARE(handler->getLogFilePath(), QString());
}

void tst_MessageHandler::namingTheLogFileAgainTruncatesIt()
{
    MessageHandler* handler = MessageHandler::instance();
    handler->logMessage(INFO, "first run");
    // An empty path stops the file, so "no file" is not written.
    handler->setLogFile(QString());
    handler->logMessage(INFO, "no file");
    QCOMPARE(fileLines(logPath()).size(), 1);

    handler->setLogFile(logPath());
    handler->logMessage(INFO, "second run");
    const QStringList lines = fileLines(logPath());
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().endsWith(QStringLiteral(": second run")));
}

void tst_MessageHandler::resetTruncatesTheFileAndSetsDebug()
{
    MessageHandler* handler = MessageHandler::instance();
    handler->logMessage(INFO, "old");
    // reset() empties the file but keeps writing to it, as the next line shows.
    handler->reset();
    QCOMPARE(handler->getLogLevel(), DEBUG);
    QCOMPARE(fileLines(logPath()), QStringList());
    handler->logMessage(INFO, "new");
    QCOMPARE(fileLines(logPath()).size(), 1);
}

void tst_MessageHandler::textEditsShowLinesUpToTheLevelAtDisplayTime()
{
    MessageHandler* handler = MessageHandler::instance();
    QTextEdit edit;
    handler->setMainTextEditLog(&edit);

    handler->logMessage(INFO, "shown");
    handler->logMessage(DEBUG, "above the level");
    // Views are filled later on the handler's thread, hence QTRY; the DEBUG line is left out at
    // level INFO.
    QTRY_COMPARE(textEditLines(edit).size(), 1);
    QCOMPARE(afterTimeStamp(textEditLines(edit).first()), QStringLiteral("  INFO   : shown"));

    // Queued while DEBUG is allowed, shown after the level went down: the view tests it late.
    handler->setLogLevel(DEBUG);
    handler->logMessage(DEBUG, "queued");
    handler->setLogLevel(INFO);
    // The marker shows that the queued delivery happened, so the missing DEBUG line was really
    // dropped.
    handler->logMessage(WARNING, "marker");
    QTRY_COMPARE(textEditLines(edit).size(), 2);
    QVERIFY(textEditLines(edit).last().endsWith(QStringLiteral("  WARNING: marker")));

    handler->clear();
    QTRY_VERIFY(edit.toPlainText().isEmpty());
    // Detached before the local view is destroyed; every view test ends this way.
    handler->setMainTextEditLog(nullptr);
}

void tst_MessageHandler::textEditLoggersByIdAndWithDate()
{
    MessageHandler* handler = MessageHandler::instance();
    QTextEdit main;
    QTextEdit device;
    handler->setMainTextEditLog(&main);
    handler->registerTextEditLogger(3, &device);
    // Only id 3 was registered; lookups for other ids give null.
    QCOMPARE(handler->getTextEditLogger(0), nullptr);
    QCOMPARE(handler->getTextEditLogger(2), nullptr);
    QCOMPARE(handler->getTextEditLogger(3), &device);
    QCOMPARE(handler->getTextEditLogger(4), nullptr);

    // A line with a view id goes only to that view, not to the main one; id 7 has no view, so its
    // line reaches only the file.
    handler->logMessage(INFO, "for device 3", 3);
    handler->logMessage(INFO, "for nobody", 7);
    // A dated line goes to the main view with its given stamp and is not written to the file; one
    // with empty text is not shown at all.
    handler->logMessageWithDate(INFO, "01/02/03 04:05:06.789", "");
    handler->logMessageWithDate(ERROR, "01/02/03 04:05:06.789", "again");
    QTRY_COMPARE(textEditLines(main).size(), 1);
    QCOMPARE(textEditLines(main).first(), QStringLiteral("01/02/03 04:05:06.789  ERROR  : again"));
    QCOMPARE(textEditLines(device).size(), 1);
    QVERIFY(textEditLines(device).first().endsWith(QStringLiteral("  INFO   : for device 3")));
    // Shown again, not logged again: the file has only the two messages logged.
    QCOMPARE(fileLines(logPath()).size(), 2);
    handler->setMainTextEditLog(nullptr);
    handler->registerTextEditLogger(3, nullptr);
}

void tst_MessageHandler::controlCharactersAreEscapedInEverySink_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Control characters become \x and two lowercase hex digits, ESC included, so no colour
    // sequence reaches a terminal or view.
    QTest::newRow("colour sequence") << QStringLiteral("ESC\x1b[31mRED\x1b[0m")
                                     << QStringLiteral("ESC\\x1b[31mRED\\x1b[0m");
    QTest::newRow("carriage return over a line")
        << QStringLiteral("FAILED\rOKAY  ") << QStringLiteral("FAILED\\x0dOKAY  ");
    // The length 6 is given so that the NUL does not end the string.
    QTest::newRow("NUL, backspace, DEL") << QString::fromLatin1("a\0b\bc\x7f", 6)
                                         << QStringLiteral("a\\x00b\\x08c\\x7f");
    // C1 controls such as U+009B are escaped as well.
    QTest::newRow("8-bit CSI") << QStringLiteral("a\u009b2Jb") << QStringLiteral("a\\x9b2Jb");
    // CR LF becomes a plain line break; a lone CR is escaped, as the row above shows.
    QTest::newRow("line end of another system") << QStringLiteral("one\r\ntwo") << QStringLiteral("one\ntwo");
    // Tab, line feed and non-ASCII letters pass unchanged.
    QTest::newRow("tab and line break kept") << QStringLiteral("a\tb\nc \u00e9") << QStringLiteral("a\tb\nc \u00e9");
}

void tst_MessageHandler::controlCharactersAreEscapedInEverySink()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    MessageHandler* handler = MessageHandler::instance();
    QTextEdit edit;
    handler->setMainTextEditLog(&edit);
    QSignalSpy newLog(handler, &MessageHandler::newLog);
    const QString consolePath = m_dir.filePath(QStringLiteral("console.txt"));
    {
        StdoutCapture capture(consolePath);
        handler->setShell(true);
        handler->logMessage(INFO, text);
        handler->setShell(false);
    }
    // Read whole rather than by lines, since some rows contain a line break; the capture ended at
    // the brace above, which restored standard output.
    QFile console(consolePath);
    QVERIFY(console.open(QIODevice::ReadOnly));
    QCOMPARE(afterTimeStamp(QString::fromUtf8(console.readAll())), QStringLiteral("  INFO   : ") + shown + '\n');
    QFile file(logPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(afterTimeStamp(QString::fromUtf8(file.readAll())), QStringLiteral("  INFO   : ") + shown + '\n');
    QCOMPARE(newLog.size(), 1);
    // newLog carries the escaped text too.
    QCOMPARE(newLog.first().at(2).toString(), shown);
    QTRY_COMPARE(afterTimeStamp(edit.toPlainText()), QStringLiteral("  INFO   : ") + shown);
    // A line shown again with its stored date gets the same treatment.
    handler->clear();
    handler->logMessageWithDate(INFO, QStringLiteral("01/02/03 04:05:06.789"), text);
    // logMessageWithDate escapes the same way after the clear emptied the view.
    QTRY_COMPARE(edit.toPlainText(), QStringLiteral("01/02/03 04:05:06.789  INFO   : ") + shown);
    handler->setMainTextEditLog(nullptr);
}

void tst_MessageHandler::textEditsShowMarkupAsWritten()
{
    MessageHandler* handler = MessageHandler::instance();
    QTextEdit edit;
    edit.setReadOnly(true);
    handler->setMainTextEditLog(&edit);
    const QStringList texts{QStringLiteral("<font color=red size=5><b>FAILED: unplug me</b></font>"),
                            QStringLiteral("Device <h1>BIG</h1> found"), QStringLiteral("a &lt; b &amp; c")};
    for (const QString& text : texts)
        handler->logMessage(INFO, text);
    QTRY_COMPARE(textEditLines(edit).size(), texts.size());
    for (int line = 0; line < texts.size(); ++line)
        QCOMPARE(afterTimeStamp(textEditLines(edit).at(line)), QStringLiteral("  INFO   : ") + texts.at(line));
    // In the level's colour and the view's own font: nothing of the markup took effect.
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            QCOMPARE(format.foreground().color(), QColor(0, 0, 0));
            QVERIFY(!format.hasProperty(QTextFormat::FontPointSize)
                    && !format.hasProperty(QTextFormat::FontSizeAdjustment));
            // Weight 50 is the normal weight, so the <b> made nothing bold; heading level 0 means
            // the <h1> made no heading.
            QCOMPARE(format.fontWeight(), 50);
        }
        QCOMPARE(block.blockFormat().headingLevel(), 0);
    }
    handler->setMainTextEditLog(nullptr);
}

void tst_MessageHandler::textEditsKeepTheLastLines()
{
    MessageHandler* handler = MessageHandler::instance();
    QTextEdit main;
    QTextEdit device;
    handler->setMainTextEditLog(&main);
    handler->registerTextEditLogger(0, &device);
    // 30 lines more than a view keeps, so the 30 oldest must be dropped from each view.
    const int lines = MessageHandler::ViewLineLimit + 30;
    for (int line = 0; line < lines; ++line) {
        handler->logMessage(INFO, QStringLiteral("line %1").arg(line));
        handler->logMessage(INFO, QStringLiteral("device line %1").arg(line), 0);
    }
    // Waiting for the last line means every line was delivered.
    QTRY_VERIFY(main.toPlainText().endsWith(QStringLiteral("line %1").arg(lines - 1)));
    QTRY_VERIFY(device.toPlainText().endsWith(QStringLiteral("device line %1").arg(lines - 1)));
    QCOMPARE(main.document()->blockCount(), MessageHandler::ViewLineLimit);
    QCOMPARE(afterTimeStamp(main.document()->firstBlock().text()), QStringLiteral("  INFO   : line 30"));
    QCOMPARE(device.document()->blockCount(), MessageHandler::ViewLineLimit);
    QCOMPARE(afterTimeStamp(device.document()->firstBlock().text()), QStringLiteral("  INFO   : device line 30"));
    // The file keeps every line.
    QCOMPARE(fileLines(logPath()).size(), 2 * lines);
    handler->setMainTextEditLog(nullptr);
    handler->registerTextEditLogger(0, nullptr);
}

void tst_MessageHandler::viewAtItsEndFollowsThroughAResize_data()
{
    QTest::addColumn<QSize>("before");
    QTest::addColumn<QSize>("after");
    QTest::addColumn<bool>("scrolledUp");

    // A narrower view wraps more lines, a lower one shows fewer: the end moves away from a view
    // that showed it, which once stopped following until its user scrolled down.
    QTest::newRow("at its end, made smaller") << QSize(900, 400) << QSize(500, 200) << false;
    QTest::newRow("at its end, made narrower") << QSize(900, 300) << QSize(500, 300) << false;
    QTest::newRow("at its end, made larger") << QSize(500, 200) << QSize(900, 400) << false;
    QTest::newRow("scrolled up, made smaller") << QSize(900, 400) << QSize(500, 200) << true;
}

void tst_MessageHandler::viewAtItsEndFollowsThroughAResize()
{
    QFETCH(QSize, before);
    QFETCH(QSize, after);
    QFETCH(bool, scrolledUp);
    MessageHandler* handler = MessageHandler::instance();
    QTextEdit edit;
    edit.setReadOnly(true);
    edit.resize(before);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    handler->setMainTextEditLog(&edit);
    // Long enough to wrap at the narrower sizes, so a resize changes the number of visual lines.
    const QString words = QStringLiteral(" and some words that wrap in a narrow view").repeated(3);
    for (int line = 0; line < 200; ++line)
        handler->logMessage(INFO, QStringLiteral("line %1").arg(line) + words);
    QScrollBar* bar = edit.verticalScrollBar();
    QTRY_VERIFY(edit.toPlainText().contains(QStringLiteral("line 199")));
    // The view starts at its end once the lines have arrived.
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
    if (scrolledUp) // as its user does, with the page key of the scroll bar
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    const int left = bar->value();

    edit.resize(after);
    // Waits until the viewport has its new size with the vertical scroll bar beside it, that is,
    // until the resize is laid out.
    QTRY_COMPARE(edit.viewport()->size(), edit.contentsRect().size() - QSize(bar->width(), 0));
    handler->logMessage(INFO, QStringLiteral("after the resize"));
    QTRY_VERIFY(edit.toPlainText().endsWith(QStringLiteral("after the resize")));
    // Lets the scroll position that follows the new line settle before it is read.
    QCoreApplication::processEvents();
    // The view shows the new line at its foot, or stays where its user left it.
    const QTextCursor atFoot = edit.cursorForPosition(QPoint(1, edit.viewport()->height() - 1));
    if (scrolledUp) {
        QCOMPARE(bar->value(), left);
        QVERIFY(atFoot.block() != edit.document()->lastBlock());
        // Back at the end, the view follows again.
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        handler->logMessage(INFO, QStringLiteral("back at the end"));
        QTRY_VERIFY(edit.toPlainText().endsWith(QStringLiteral("back at the end")));
        QCOMPARE(bar->value(), bar->maximum());
    } else {
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(atFoot.block().text(), edit.document()->lastBlock().text());
    }
    handler->setMainTextEditLog(nullptr);
}

void tst_MessageHandler::concurrentLinesAreNeitherInterleavedNorLost()
{
    // The instance made in init() is deleted, so the handler created by the threads has no log
    // file named and this round's lines reach no file.
    MessageHandler::deleteInstance();
    const int threads = 8;
    const int perThread = 300;
    // The first thread to log creates the handler: several may race for it.
    QVERIFY(logFromThreads(threads, perThread));

    // No file was named in this run: name it now and log once more from every thread.
    MessageHandler::instance()->setLogFile(logPath());
    QVERIFY(logFromThreads(threads, perThread));

    const QStringList lines = fileLines(logPath());
    // Exactly one line per call from the second round: none lost, none doubled.
    QCOMPARE(lines.size(), threads * perThread);
    const QRegularExpression pattern(QStringLiteral(
        "^\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  INFO   : thread (\\d+) line (\\d+) x{40}$"));
    std::vector<int> next(threads, 0);
    // Each line must match whole, so a line cut by another fails; next[id] checks that each
    // thread's numbers count up from 0.
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = pattern.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        const int id = match.captured(1).toInt();
        QCOMPARE(match.captured(2).toInt(), next[id]); // each thread's lines in its own order
        ++next[id];
    }
}

void tst_MessageHandler::linesOfOtherThreadsArriveInOneBatch()
{
    MessageHandler* handler = MessageHandler::instance();
    QTextEdit view;
    handler->setMainTextEditLog(&view);
    LogLines history;
    int deliveries = 0;
    // Called once for each delivered batch.
    connect(handler, &MessageHandler::newLogLines, this, [&](const LogLines& lines) {
        history += lines;
        ++deliveries;
    });
    DeliveryEvents events;
    handler->installEventFilter(&events);

    // The GUI thread takes no event while the threads log: everything they log waits for it.
    const int threads = 4;
    const int perThread = 6000;
    // The GUI thread blocks in wait() meanwhile, so it takes no events and all 24000 lines pile up
    // for one delivery.
    QVERIFY(logFromThreads(threads, perThread));
    QTRY_COMPARE(history.size(), threads * perThread);

    // One request for the batch (and at most one tick of the interval between deliveries), not
    // an event a line.
    QCOMPARE(deliveries, 1);
    QVERIFY2(events.count <= 2, qPrintable(QString::number(events.count)));
    std::vector<int> next(threads, 0);
    const QRegularExpression pattern(QStringLiteral("^thread (\\d+) line (\\d+) "));
    // Lines of each thread arrive in the order that thread logged them.
    for (const LogLine& line : history) {
        const QRegularExpressionMatch match = pattern.match(line.text);
        QVERIFY2(match.hasMatch(), qPrintable(line.text));
        const int id = match.captured(1).toInt();
        QCOMPARE(match.captured(2).toInt(), next[id]++);
    }
    // The view shows the newest lines it can keep, the last of them last.
    QCOMPARE(view.document()->blockCount(), MessageHandler::ViewLineLimit);
    // endsWith, because the view line starts with the time stamp and tag.
    QVERIFY(view.document()->lastBlock().text().endsWith(history.last().text));
    // Removed before events goes out of scope.
    handler->removeEventFilter(&events);
    handler->setMainTextEditLog(nullptr);
}

void tst_MessageHandler::clearHidesTheLinesLoggedBeforeItOnly()
{
    MessageHandler* handler = MessageHandler::instance();
    QTextEdit view;
    handler->setMainTextEditLog(&view);
    handler->logMessage(INFO, "shown, then cleared");
    // The first line is delivered before the rest, so the clear can act only on lines still
    // waiting.
    QTRY_COMPARE(textEditLines(view).size(), 1);

    // Waiting for the same delivery: the clear comes between them.
    handler->logMessage(INFO, "logged before the clear");
    // The clear drops the line logged before it in the same batch; the dated line and the warning
    // after it remain, in that order.
    handler->clear();
    handler->logMessageWithDate(INFO, QStringLiteral("01/02/03 04:05:06.789"), QStringLiteral("shown again"));
    handler->logMessage(WARNING, "logged after the clear");
    QTRY_COMPARE(textEditLines(view).size(), 2);
    QCOMPARE(textEditLines(view).first(), QStringLiteral("01/02/03 04:05:06.789  INFO   : shown again"));
    QVERIFY(textEditLines(view).last().endsWith(QStringLiteral("  WARNING: logged after the clear")));
    handler->setMainTextEditLog(nullptr);
}

void tst_MessageHandler::linesReachTheViewWhenAnotherThreadMadeTheLog()
{
    // The first line of a run may come from any thread: the handler it makes still delivers in
    // the application's thread, right away and, for lines that follow closely, after the interval.
    MessageHandler::deleteInstance();
    // The thread that made the handler has ended before the view is attached.
    std::thread([] { MessageHandler::instance()->logMessage(INFO, "first, from a thread"); }).join();
    MessageHandler* handler = MessageHandler::instance();
    QTextEdit view;
    handler->setMainTextEditLog(&view);
    for (const char* text : {"one", "two", "three"}) {
        handler->logMessage(INFO, text);
        // Waiting after each line: each is delivered on its own, including lines that come soon
        // after the last delivery.
        QTRY_VERIFY(view.toPlainText().endsWith(QLatin1String(text)));
    }
    // Three, not four: the thread's line came before the view was set.
    QCOMPARE(textEditLines(view).size(), 3);
    handler->setMainTextEditLog(nullptr);
}

void tst_MessageHandler::deletingWhileQtMessagesAreBoundEnds()
{
    // Qt's own messages go to the application log, as the program binds them at start-up.
    LogQDebugHandler qtMessages(QStringLiteral("Qt"), QStringLiteral("Qt messages"));
    LoggerBridge bridge;
    bridge.bind(qtMessages);
    // TRACE, the highest level, lets every line through.
    MessageHandler::instance()->setLogLevel(TRACE);

    // The handler's destructor writes Qt debug lines. Detached, so that a dead-locked deletion
    // fails the check below instead of hanging the suite.
    const auto deleted = std::make_shared<std::atomic<bool>>(false);
    std::thread([deleted] {
        MessageHandler::deleteInstance();
        *deleted = true;
    }).detach();
    // A deletion that waits on itself would never set the flag, and after 5 seconds the check
    // fails.
    QTRY_VERIFY2_WITH_TIMEOUT(deleted->load(), "deleting the log waited for itself", 5000);
    // The dying handler took its own farewell into the file before closing it.
    QVERIFY(fileLines(logPath()).last().endsWith(QStringLiteral("destructor QLN messageHandler ...")));
    // Unbound so the bridge lets go of the Qt handler before both go out of scope.
    bridge.unbind(qtMessages);
}

QTEST_MAIN(tst_MessageHandler)
#include "tst_MessageHandler.moc"
