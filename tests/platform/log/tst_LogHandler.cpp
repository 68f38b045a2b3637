/*
 * Checks how log handlers route lines to sinks. Each LoggedObject has a handler, RecordingLogSink
 * binds to handlers and records what reaches it, and bindLogHandlers makes one object's handler
 * log through another's, building chains that may repeat or loop. A line must reach each sink
 * once, carrying its level, the source name and a label built from prefix and context. It must
 * also pass the filter levels of the handlers it goes through, unless the sink opts out. Deleting
 * objects or sinks must unbind them, logging from inside a sink must end, and concurrent logging
 * must lose no lines.
 */
#include "platform/log/LoggedObject.h"

#include "RecordingLogSink.h"

#include <QtTest>

#include <thread>
#include <vector>

class tst_LogHandler : public QObject
{
    Q_OBJECT

private slots:
    void lineCarriesNameLabelAndText_data();
    void lineCarriesNameLabelAndText();
    void boundObjectLogsThroughCallersHandlers();
    void lineReachesEachSinkOnce();
    void filterLevelDropsVerboseLines();
    void deliveredWhenASinkWouldReceive_data();
    void deliveredWhenASinkWouldReceive();
    void deletedObjectsAndSinksUnbind();
    void sinkLoggingFromWriteEnds();
    void manyThreadsLoseNothing();
    void levelTypeIsRegistered();
};

void tst_LogHandler::lineCarriesNameLabelAndText_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("label");

    // The expected label joins prefix and context with a space when both are set, and is whichever
    // one is set otherwise.
    QTest::newRow("no label") << ""
                              << ""
                              << "";
    QTest::newRow("prefix") << "Port 1-2"
                            << ""
                            << "Port 1-2";
    QTest::newRow("context") << ""
                             << "Port 3"
                             << "Port 3";
    QTest::newRow("prefix and context") << "Backup"
                                        << "Port 3"
                                        << "Backup Port 3";
}

void tst_LogHandler::lineCarriesNameLabelAndText()
{
    QFETCH(QString, prefix);
    QFETCH(QString, context);
    QFETCH(QString, label);

    // The constructor's string becomes the source of every line this object writes.
    LoggedObject object(QStringLiteral("Flash Manager"));
    object.getLogHandler()->setPrefix(prefix);
    RecordingLogSink sink;
    sink.bind(object);

    if (context.isEmpty())
        object.getLogHandler()->logMessage(Logger::WARNING, QStringLiteral("text"));
    else
        object.getLogHandler()->logMessage(Logger::WARNING, context, QStringLiteral("text"));
    // The object's own logMessage takes no context, so its label is the prefix alone.
    object.logMessage(Logger::TRACE, "chars");

    const std::vector<RecordingLogSink::Line> lines = sink.lines();
    QCOMPARE(lines.size(), size_t(2));
    QCOMPARE(int(lines.at(0).level), int(Logger::WARNING));
    QCOMPARE(lines.at(0).source, QStringLiteral("Flash Manager"));
    QCOMPARE(lines.at(0).label, label);
    QCOMPARE(lines.at(0).text, QStringLiteral("text"));
    QCOMPARE(int(lines.at(1).level), int(Logger::TRACE));
    QCOMPARE(lines.at(1).label, prefix);
    QCOMPARE(lines.at(1).text, QStringLiteral("chars"));
}

void tst_LogHandler::boundObjectLogsThroughCallersHandlers()
{
    LoggedObject application(QStringLiteral("Application"));
    LoggedObject window;
    LoggedObject view;
    view.getLogHandler()->setPrefix(QStringLiteral("Port 1-4"));
    RecordingLogSink sink;
    sink.bind(application);

    // Window now logs through application's handler and view through window's, so both reach the
    // sink bound only to application.
    application.bindLogHandlers(window);
    window.bindLogHandlers(view);
    window.logMessage(Logger::INFO, "from window");
    view.logMessage(Logger::INFO, "from view");

    const std::vector<RecordingLogSink::Line> lines = sink.lines();
    // rendered gives each line as level name and text.
    QCOMPARE(sink.rendered(), QStringList({"INFO from window", "INFO from view"}));
    // A handler without a name or prefix takes those of the handlers it logs through.
    QCOMPARE(lines.at(0).source, QStringLiteral("Application"));
    QCOMPARE(lines.at(0).label, QString());
    QCOMPARE(lines.at(1).label, QStringLiteral("Port 1-4"));

    // Cutting the link between application and window leaves view's chain with no sink, so its
    // line is dropped, not held back.
    application.unbindLogHandlers(window);
    view.logMessage(Logger::INFO, "lost");
    QCOMPARE(sink.lines().size(), size_t(2));
}

void tst_LogHandler::lineReachesEachSinkOnce()
{
    LoggedObject manager;
    LoggedObject runner;
    LoggedObject runnable;
    RecordingLogSink sink;
    sink.bind(manager);
    sink.bind(runner);
    sink.bind(runner); // twice: still one binding
    // Runnable is bound under both manager and runner, each of which has the sink, and manager is
    // then bound under runnable to close a cycle; delivery must still yield one line.
    manager.bindLogHandlers(runner);
    manager.bindLogHandlers(runnable);
    runner.bindLogHandlers(runnable);
    runnable.bindLogHandlers(manager); // a cycle must not loop

    runnable.logMessage(Logger::INFO, "once");
    QCOMPARE(sink.rendered(), QStringList{"INFO once"});
}

void tst_LogHandler::filterLevelDropsVerboseLines()
{
    LoggedObject application;
    LoggedObject deviceManager;
    LoggedObject scanner;
    RecordingLogSink filtered;
    RecordingLogSink everything;
    // This sink takes every line whatever the handlers' filter levels.
    everything.useLogFilterLevel(false);
    filtered.bind(application);
    everything.bind(application);
    application.bindLogHandlers(deviceManager);
    deviceManager.bindLogHandlers(scanner);
    // The INFO filter on deviceManager also applies to scanner, whose lines pass through it;
    // application keeps its default and lets TRACE through.
    deviceManager.getLogHandler()->setFilterLevel(Logger::INFO);

    scanner.logMessage(Logger::DEBUG, "debug of a bound handler");
    deviceManager.logMessage(Logger::DEBUG, "debug");
    deviceManager.logMessage(Logger::INFO, "info");
    application.logMessage(Logger::TRACE, "trace of the application");
    // A level outside the enum passes the INFO filter, is rendered as "?" and keeps its number 9.
    deviceManager.logMessage(Logger::LogLevel(9), "unknown level");

    QCOMPARE(filtered.rendered(), QStringList({"INFO info", "TRACE trace of the application", "? unknown level"}));
    // All five lines, both DEBUG lines included, reach the unfiltered sink.
    QCOMPARE(everything.lines().size(), size_t(5));
    QCOMPARE(int(everything.lines().back().level), 9);
}

// DEBUG is delivered only when neither cli's own filter nor that of application, which cli's lines
// pass through, drops it, or when the sink ignores filters.
void tst_LogHandler::deliveredWhenASinkWouldReceive_data()
{
    QTest::addColumn<int>("ownFilter");
    QTest::addColumn<int>("applicationFilter");
    QTest::addColumn<bool>("sinkIgnoresFilters");
    QTest::addColumn<bool>("debugDelivered");
    QTest::newRow("nothing filtered") << int(Logger::TRACE) << int(Logger::TRACE) << false << true;
    QTest::newRow("own filter at INFO") << int(Logger::INFO) << int(Logger::TRACE) << false << false;
    QTest::newRow("application at INFO") << int(Logger::TRACE) << int(Logger::INFO) << false << false;
    QTest::newRow("sink takes every line") << int(Logger::INFO) << int(Logger::INFO) << true << true;
}

void tst_LogHandler::deliveredWhenASinkWouldReceive()
{
    QFETCH(int, ownFilter);
    QFETCH(int, applicationFilter);
    QFETCH(bool, sinkIgnoresFilters);
    QFETCH(bool, debugDelivered);
    LoggedObject application;
    LoggedObject cli;
    RecordingLogSink sink;
    sink.useLogFilterLevel(!sinkIgnoresFilters);
    sink.bind(application);
    application.bindLogHandlers(cli);
    cli.getLogHandler()->setFilterLevel(ownFilter);
    application.getLogHandler()->setFilterLevel(applicationFilter);

    // isDelivered tells in advance whether a line at that level would reach some sink, so the
    // delivery count checked below must agree with it.
    QCOMPARE(cli.getLogHandler()->isDelivered(Logger::DEBUG), debugDelivered);
    // INFO passes every filter level used in these rows.
    QVERIFY(cli.getLogHandler()->isDelivered(Logger::INFO));
    cli.logMessage(Logger::DEBUG, "debug");
    QCOMPARE(sink.lines().size(), size_t(debugDelivered ? 1 : 0));
    // A handler bound to no sink delivers nothing.
    QVERIFY(!LoggedObject().getLogHandler()->isDelivered(Logger::FATAL));
}

void tst_LogHandler::deletedObjectsAndSinksUnbind()
{
    LoggedObject parent;
    auto sink = std::make_unique<RecordingLogSink>();
    sink->bind(parent);
    {
        LoggedObject child;
        // Child's lines go through parent's handler; when child leaves scope it must unbind itself
        // from parent.
        parent.bindLogHandlers(child);
        child.logMessage(Logger::INFO, "child");
    }
    parent.logMessage(Logger::INFO, "parent");
    QCOMPARE(sink->rendered(), QStringList({"INFO child", "INFO parent"}));

    // Here parent logs through child; resetting the sink and then child must remove both from
    // parent's routing.
    auto child = std::make_unique<LoggedObject>();
    child->bindLogHandlers(parent);
    sink.reset();
    child.reset();
    parent.logMessage(Logger::INFO, "nobody listens"); // must not touch the deleted sink or child
}

void tst_LogHandler::sinkLoggingFromWriteEnds()
{
    // A sink that logs every line it gets back into the handler it is bound to.
    class EchoSink : public LoggerInterface
    {
    public:
        // Holds a reference to the object, so the object must outlive the sink.
        explicit EchoSink(const LoggedObject& object)
            : m_object(object)
        { }
        // Each write logs again into the same handler, which would recurse without end unless the
        // handler stops re-entrant delivery.
        void write(Logger::LogLevel level, QDateTime, const QString&, const QString&, const QString& text) override
        {
            ++m_lines;
            m_object.logMessage(level, "echo " + text);
        }
        int m_lines = 0;

    private:
        const LoggedObject& m_object;
    };

    LoggedObject object;
    EchoSink sink(object);
    sink.bind(object);
    object.logMessage(Logger::INFO, "start");
    // The bounds require only that at least one echo got through and that recursion stopped before
    // ten writes; the exact depth is left open.
    QVERIFY2(sink.m_lines > 1 && sink.m_lines < 10, qPrintable(QString::number(sink.m_lines)));
}

void tst_LogHandler::manyThreadsLoseNothing()
{
    constexpr int kThreads = 8;
    constexpr int kLines = 2000;
    LoggedObject manager;
    RecordingLogSink sink;
    sink.bind(manager);

    std::vector<std::unique_ptr<LoggedObject>> runners;
    for (int thread = 0; thread < kThreads; ++thread) {
        runners.push_back(std::make_unique<LoggedObject>());
        // The prefix becomes each line's label, which identifies the thread it came from.
        runners.back()->getLogHandler()->setPrefix(QString::number(thread));
    }
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&manager, runner = runners[size_t(thread)].get()] {
            // Binding happens inside each thread, so it races with logging from the other threads.
            manager.bindLogHandlers(*runner);
            for (int line = 0; line < kLines; ++line)
                runner->logMessage(Logger::INFO, QString::number(line));
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    const std::vector<RecordingLogSink::Line> lines = sink.lines();
    // 8 threads of 2000 lines each give 16000 lines, none of them lost.
    QCOMPARE(int(lines.size()), kThreads * kLines);
    QVector<int> next(kThreads, 0);
    for (const RecordingLogSink::Line& line : lines) {
        const int thread = line.label.toInt();
        // Lines from different threads may interleave, but each thread's numbers must arrive 0, 1,
        // 2 and so on in turn.
        QCOMPARE(line.text.toInt(), next[thread]); // each thread's lines arrive in order
        ++next[thread];
    }
}

void tst_LogHandler::levelTypeIsRegistered()
{
    // After registration QMetaType::type finds the level type by its qualified name.
    Logger::registerMetaTypes();
    QCOMPARE(QMetaType::type("Logger::LogLevel"), qMetaTypeId<Logger::LogLevel>());
    // Error is an alias with the same value as ERROR.
    QCOMPARE(int(Logger::Error), int(Logger::ERROR));
}

QTEST_GUILESS_MAIN(tst_LogHandler)
#include "tst_LogHandler.moc"
