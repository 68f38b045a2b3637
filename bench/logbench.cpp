// How the main window keeps up with a fast log.
//
//   logbench [--rate 2000] [--seconds 60] [--burst 50000]
//
// The real main window, shown offscreen, with the application log writing a file as the program's
// does. First a flood: a thread logs R INFO lines a second for S seconds through the logging
// library, as a flash's commands do, while a second thread posts a mouse click into the log view
// every 250 ms, and one on "Clear Log" as the flood ends. Every 50 ms the GUI thread reads the
// newest line its log view shows: the lag is the time since that line was logged. Printed: the lag
// (mean, max, at the flood's end), the time the view took to show the flood's last line, the
// resident memory the process grew by, and how long the clicks waited for their answer (from
// their posting to the end of their handling). Then a burst: B lines logged as fast as the thread
// can, and the lines per second the window took in (from the first line to the view showing the
// last). Exits 2 when the window cannot be set up.

#include "core/ApplicationLog.h"
#include "core/MessageHandler.h"
#include "core/MetaTypes.h"
#include "model/ModelMetaTypes.h"
#include "tools/BuiltInKinds.h"
#include "ui/MainWindow.h"
#include "ui/UiMetaTypes.h"
#include "ui/UiResources.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

const QString kLinePrefix = QStringLiteral("[Port 1-2] Sleeping for 0.001 seconds, line ");

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

double mebibytes(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

// Lines numbered from 0, each logged at a time it records (ns on the shared clock).
class LineSource
{
public:
    LineSource(const QElapsedTimer& clock, int capacity)
        : m_clock(clock)
        , m_loggedAt(size_t(capacity))
    {
        for (auto& at : m_loggedAt)
            at = -1;
    }

    // Logs line `number` now.
    void log(int number)
    {
        m_loggedAt[size_t(number)] = m_clock.nsecsElapsed();
        ApplicationLog::write(INFO, kLinePrefix + QString::number(number));
    }

    // When the line was logged, -1 for a number that was not.
    qint64 loggedAt(int number) const
    {
        return number >= 0 && size_t(number) < m_loggedAt.size() ? m_loggedAt[size_t(number)].load() : -1;
    }

private:
    const QElapsedTimer& m_clock;
    std::vector<std::atomic<qint64>> m_loggedAt;
};

// The number of the newest bench line the view shows, -1 when it shows none.
int newestShown(const QTextEdit& view)
{
    for (QTextBlock block = view.document()->lastBlock(); block.isValid(); block = block.previous()) {
        const QString text = block.text();
        const int at = text.indexOf(kLinePrefix);
        if (at >= 0)
            return text.mid(at + kLinePrefix.size()).toInt();
    }
    return -1;
}

// Runs `body` on a thread of its own; joined by the destructor.
class BodyThread : public QThread
{
public:
    explicit BodyThread(std::function<void()> body)
        : m_body(std::move(body))
    { }
    ~BodyThread() override { wait(); }

protected:
    void run() override { m_body(); }

private:
    std::function<void()> m_body;
};

// Sleeps on `clock` until `ns`.
void sleepUntil(const QElapsedTimer& clock, qint64 ns)
{
    const qint64 left = ns - clock.nsecsElapsed();
    if (left > 0)
        QThread::usleep(static_cast<unsigned long>(left / 1000));
}

struct Statistics
{
    double mean = 0;
    double max = 0;
};

Statistics statistics(const std::vector<double>& values)
{
    Statistics result;
    for (double value : values) {
        result.mean += value;
        result.max = std::max(result.max, value);
    }
    if (!values.empty())
        result.mean /= double(values.size());
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qputenv("HOME", QFile::encodeName(home.path())); // the window makes its user folders there
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("How the main window keeps up with a fast log."));
    parser.addHelpOption();
    const QCommandLineOption rateOption("rate", "Lines a second of the flood.", "lines", "2000");
    const QCommandLineOption secondsOption("seconds", "Length of the flood.", "seconds", "60");
    const QCommandLineOption burstOption("burst", "Lines of the burst.", "lines", "50000");
    parser.addOptions({rateOption, secondsOption, burstOption});
    parser.process(application);
    const int rate = std::max(1, parser.value(rateOption).toInt());
    const int seconds = std::max(1, parser.value(secondsOption).toInt());
    const int burst = std::max(1, parser.value(burstOption).toInt());
    const int floodLines = rate * seconds;

    QCoreApplication::setApplicationName(QStringLiteral("Zorvik® Quillon Lite"));
    for (const char* property :
         {"FONT_SIZE_GENERAL", "FONT_SIZE_LOGGER", "FONT_SIZE_TOOL_BUTTON", "FONT_SIZE_LOG_BUTTON"})
        application.setProperty(property, 11);
    registerMetaTypes();
    registerModelMetaTypes();
    registerUiMetaTypes();
    UiResources::init();
    BuiltInKinds::registerAll();
    MessageHandler::instance()->setLogFile(home.filePath(QStringLiteral("application.log")));

    MainWindow window;
    window.resize(1024, 768);
    window.show();
    auto* view = window.findChild<QTextEdit*>(QStringLiteral("textEditLog"));
    auto* clearButton = window.findChild<QAbstractButton*>(QStringLiteral("pushButton_editLogClear"));
    if (view == nullptr || clearButton == nullptr)
        return 2;
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    QElapsedTimer clock;
    clock.start();
    LineSource source(clock, floodLines + burst);
    QTextStream out(stdout);

    // The flood, the clicks and the probe.
    const qint64 residentBefore = residentBytes();
    qint64 residentMax = residentBefore;
    std::vector<double> lagsMs;
    double lagAtEndMs = -1;
    std::atomic<bool> flooding{true};
    std::atomic<int> clicksPosted{0};
    std::vector<double> clickMs;
    std::vector<double> clearMs; // the one "Clear Log" click
    qint64 floodEndNs = 0;
    // The newest line the view has shown so far, and when it first showed the flood's last.
    int newestSeen = -1;
    qint64 lastSeenNs = -1;
    const auto look = [&] {
        const int newest = newestShown(*view);
        if (newest > newestSeen && newest < floodLines) {
            newestSeen = newest;
            if (newest == floodLines - 1)
                lastSeenNs = clock.nsecsElapsed();
        }
        return newest;
    };
    {
        BodyThread flood([&] {
            const qint64 start = clock.nsecsElapsed();
            for (int line = 0; line < floodLines; ++line) {
                sleepUntil(clock, start + qint64(line) * 1000000000 / rate);
                source.log(line);
            }
            floodEndNs = clock.nsecsElapsed();
            flooding = false;
        });
        // A click is answered once the GUI thread has handled it: the time from its posting.
        const auto postClick = [&clock](QWidget* target, std::vector<double>& waited) {
            const qint64 postedAt = clock.nsecsElapsed();
            QMetaObject::invokeMethod(
                target,
                [&clock, &waited, target, postedAt] {
                    const QPoint centre = target->rect().center();
                    QMouseEvent press(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                    QMouseEvent release(QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton,
                                        Qt::NoModifier);
                    QApplication::sendEvent(target, &press);
                    QApplication::sendEvent(target, &release);
                    waited.push_back(double(clock.nsecsElapsed() - postedAt) / 1e6);
                },
                Qt::QueuedConnection);
        };
        BodyThread clicks([&] {
            while (flooding) {
                QThread::msleep(250);
                ++clicksPosted;
                postClick(view->viewport(), clickMs);
            }
            postClick(clearButton, clearMs);
        });
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            residentMax = std::max(residentMax, residentBytes());
            const int newest = look();
            if (newest >= 0)
                lagsMs.push_back(double(clock.nsecsElapsed() - source.loggedAt(newest)) / 1e6);
        });
        probe.start(50);
        flood.start();
        clicks.start();
        QEventLoop loop;
        QTimer ended;
        QObject::connect(&ended, &QTimer::timeout, &loop, [&] {
            if (!flooding)
                loop.quit();
        });
        ended.start(10);
        loop.exec();
        const int newest = newestShown(*view);
        lagAtEndMs = newest >= 0 ? double(clock.nsecsElapsed() - source.loggedAt(newest)) / 1e6 : -1;
        flood.wait();
        clicks.wait();
    }
    const qint64 residentAtEnd = residentBytes();
    // The flood's last line reaching the view, and the answer to "Clear Log"; a window far behind
    // is left at ten minutes.
    QElapsedTimer catchUp;
    catchUp.start();
    while ((lastSeenNs < 0 || clearMs.empty()) && catchUp.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        look();
    }
    const bool caughtUp = lastSeenNs >= 0;
    const double catchUpMs = double((caughtUp ? lastSeenNs : clock.nsecsElapsed()) - floodEndNs) / 1e6;

    const Statistics lag = statistics(lagsMs);
    const Statistics click = statistics(clickMs);
    out << QStringLiteral("flood: %1 lines a second for %2 s (%3 lines)\n").arg(rate).arg(seconds).arg(floodLines);
    out << QStringLiteral("  lag of the view: mean %1 ms, max %2 ms, at the flood's end %3 ms (%4 samples)\n")
               .arg(lag.mean, 0, 'f', 0)
               .arg(lag.max, 0, 'f', 0)
               .arg(lagAtEndMs, 0, 'f', 0)
               .arg(lagsMs.size());
    out << QStringLiteral("  the flood's last line shown %1 ms after it was logged%2\n")
               .arg(catchUpMs, 0, 'f', 0)
               .arg(caughtUp ? QString() : QStringLiteral(" (not shown: gave up)"));
    out << QStringLiteral(
               "  resident memory: %1 MiB before, %2 MiB at most during the flood, %3 MiB at its end: +%4 MiB\n")
               .arg(mebibytes(residentBefore), 0, 'f', 1)
               .arg(mebibytes(residentMax), 0, 'f', 1)
               .arg(mebibytes(residentAtEnd), 0, 'f', 1)
               .arg(mebibytes(std::max(residentMax, residentAtEnd) - residentBefore), 0, 'f', 1);
    out << QStringLiteral("  clicks into the log view: %1 posted, %2 answered by the time the view caught up; "
                          "answered in mean %3 ms, max %4 ms\n")
               .arg(clicksPosted.load())
               .arg(clickMs.size())
               .arg(click.mean, 0, 'f', 1)
               .arg(click.max, 0, 'f', 1);
    out << QStringLiteral("  \"Clear Log\" at the flood's end: %1\n")
               .arg(clearMs.empty() ? QStringLiteral("not answered by then")
                                    : QStringLiteral("answered in %1 ms").arg(clearMs.front(), 0, 'f', 1));
    out.flush();

    // The burst.
    qint64 burstLoggedNs = 0;
    const qint64 burstStart = clock.nsecsElapsed();
    {
        BodyThread burster([&] {
            for (int line = floodLines; line < floodLines + burst; ++line)
                source.log(line);
            burstLoggedNs = clock.nsecsElapsed() - burstStart;
        });
        burster.start();
        QElapsedTimer waited;
        waited.start();
        while (newestShown(*view) != floodLines + burst - 1 && waited.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const double burstShownS = double(clock.nsecsElapsed() - burstStart) / 1e9;
    out << QStringLiteral("burst: %1 lines logged in %2 s (%3 lines a second); the view showed the last after %4 s: "
                          "%5 lines a second taken in\n")
               .arg(burst)
               .arg(double(burstLoggedNs) / 1e9, 0, 'f', 2)
               .arg(double(burst) * 1e9 / double(std::max<qint64>(1, burstLoggedNs)), 0, 'f', 0)
               .arg(burstShownS, 0, 'f', 2)
               .arg(double(burst) / burstShownS, 0, 'f', 0);
    return 0;
}
