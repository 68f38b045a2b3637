/*
 * Tests FastestHost's host choice and pinging against a fake ping script placed first on PATH,
 * which fixes each test host's delay, exit code and reported minimum time. initTestCase writes the
 * script and exports FAKE_PING_DIR so the script knows where to write. init clears the script's
 * files and narrows PATH to the fakes, and cleanup puts PATH back. The script records its
 * arguments and a + and - per run; the tests read these to see what ping was given and how many
 * ran at once. Several tests compare the chosen host, others check timing, stopping of hung pings,
 * logging and refusal of names that begin with a dash.
 */
#include "core/FastestHost.h"
#include "core/MessageHandler.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// A fake "ping" answering per host (its last argument): the time it needs, its exit code and the
// minimum time in its summary line (none: no summary). Every start and end is appended to a log.
// 127.0.0.9 answers once the hanging ping's child runs, 127.0.0.10 only after 127.0.0.9 answered:
// the order of their answers holds however slow the machine is.
const char* const kFakePing = R"(#!/bin/sh
for last; do :; done
echo "$*" >> "$FAKE_PING_DIR/args"
echo + >> "$FAKE_PING_DIR/events"
case "$last" in
    127.0.0.2) delay=0.3; code=0; min=12.5 ;;
    127.0.0.3) delay=0.3; code=0; min=3.1 ;;
    127.0.0.4) delay=0; code=0; min=50.0 ;;
    127.0.0.5) delay=0; code=1; min=1.0 ;;
    127.0.0.6) /bin/sleep 30 & echo $! > "$FAKE_PING_DIR/child"; wait; exit 1 ;;
    127.0.0.7) delay=0; code=0; min= ;;
    127.0.0.9) while [ ! -s "$FAKE_PING_DIR/child" ]; do /bin/sleep 0.05; done
               delay=0; code=0; min=50.0; touch "$FAKE_PING_DIR/answered" ;;
    127.0.0.10) while [ ! -e "$FAKE_PING_DIR/answered" ]; do /bin/sleep 0.05; done
                delay=1; code=0; min=3.1 ;;
    127.0.0.8) echo "rtt min/avg/max/mdev = 0.5/0.5/0.5/0.000 ms"; echo - >> "$FAKE_PING_DIR/events"; kill -SEGV $$ ;;
    *) delay=0.1; code=0; min=2.0 ;;
esac
/bin/sleep $delay
echo "PING $last ($last) 56(84) bytes of data."
[ -n "$min" ] && echo "rtt min/avg/max/mdev = $min/$min/$min/0.000 ms"
echo - >> "$FAKE_PING_DIR/events"
exit $code
)";

// Builds a full URL around host. The results are compared as whole URLs, so the functions return
// the entry as given, not just its host.
QString url(const char* host)
{
    return QStringLiteral("http://%1:8081/artifactory").arg(QLatin1String(host));
}

} // namespace

class tst_FastestHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fastestHost_data();
    void fastestHost();
    void firstAnswerWinsAndStopsTheRest();
    void deadlineKillsPingsThatHang();
    void pingThatCannotStartCountsAsFinished_data();
    void pingThatCannotStartCountsAsFinished();
    void pingHostsKeepsAtMostTwentyUnfinished();
    void pingHostsArguments();
    void emptyListIsLogged();
    void hostsThatReadAsOptionsAreRefused();
    void realPingOnLoopback();

private:
    // Lines of the events log, a + for each ping start and a - for each end; empty when no ping
    // has run since init.
    QStringList events() const;
    // True when the child that the hanging ping started has ended.
    bool hangingPingsChildEnded() const;

    // Holds the fake ping and the files it writes: args, events, child and answered.
    QTemporaryDir m_fakes;
    // An empty directory used as PATH so that no ping can be found.
    QTemporaryDir m_empty;
    QByteArray m_systemPath;
};

void tst_FastestHost::initTestCase()
{
    QVERIFY(m_fakes.isValid() && m_empty.isValid());
    QFile ping(m_fakes.filePath(QStringLiteral("ping")));
    QVERIFY(ping.open(QIODevice::WriteOnly));
    ping.write(kFakePing);
    ping.close();
    QVERIFY(ping.setPermissions(ping.permissions() | QFileDevice::ExeOwner));
    // The fake ping reads this variable to find where to write its files.
    qputenv("FAKE_PING_DIR", m_fakes.path().toLocal8Bit());
    m_systemPath = qgetenv("PATH");
}

void tst_FastestHost::init()
{
    QFile::remove(m_fakes.filePath(QStringLiteral("args")));
    QFile::remove(m_fakes.filePath(QStringLiteral("events")));
    QFile::remove(m_fakes.filePath(QStringLiteral("child")));
    QFile::remove(m_fakes.filePath(QStringLiteral("answered")));
    qputenv("PATH", m_fakes.path().toLocal8Bit());
}

void tst_FastestHost::cleanup()
{
    qputenv("PATH", m_systemPath);
}

QStringList tst_FastestHost::events() const
{
    QFile file(m_fakes.filePath(QStringLiteral("events")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // SkipEmptyParts drops the empty piece after the final newline.
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool tst_FastestHost::hangingPingsChildEnded() const
{
    QFile file(m_fakes.filePath(QStringLiteral("child")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The file holds the pid of the sleep that the hanging fake ping started in the background.
    const qint64 pid = file.readAll().trimmed().toLongLong();
    // Signal 0 sends nothing and only asks whether the process exists, so a nonzero result means
    // it is gone. pid > 0 keeps an empty or unwritten file from turning into kill(0, 0), which
    // would test the whole process group.
    return pid > 0 && ::kill(pid_t(pid), 0) != 0;
}

void tst_FastestHost::fastestHost_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("expected");

    QTest::newRow("lowest minimum wins") << QStringList{url("127.0.0.2"), url("127.0.0.3")} << url("127.0.0.3");
    QTest::newRow("first answer is not the fastest")
        << QStringList{url("127.0.0.4"), url("127.0.0.3")} << url("127.0.0.3");
    QTest::newRow("no usable summary: first entry")
        << QStringList{url("127.0.0.7"), url("127.0.0.5")} << url("127.0.0.7");
    QTest::newRow("failed ping never wins") << QStringList{url("127.0.0.2"), url("127.0.0.5")} << url("127.0.0.2");
    QTest::newRow("crashed ping never wins") << QStringList{url("127.0.0.2"), url("127.0.0.8")} << url("127.0.0.2");
    QTest::newRow("bare host names") << QStringList{"127.0.0.2", "127.0.0.3"} << "127.0.0.3";
}

void tst_FastestHost::fastestHost()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, expected);
    // getFastestHost and getFastestHost_3 must agree on every row. getFastestHost_2 takes the
    // first answer instead, so it is tested separately.
    QCOMPARE(FastestHost::getFastestHost(entries, 1), expected);
    QCOMPARE(FastestHost::getFastestHost_3(entries, 1), expected);
}

void tst_FastestHost::firstAnswerWinsAndStopsTheRest()
{
    QSignalSpy logs(MessageHandler::instance(), &MessageHandler::newLog);
    QElapsedTimer clock;
    clock.start();

    // 127.0.0.9 answers first (50 ms), 127.0.0.10 later but faster, 127.0.0.6 never.
    const QString result = FastestHost::getFastestHost_2({url("127.0.0.6"), url("127.0.0.10"), url("127.0.0.9")}, 2);

    QCOMPARE(result, url("127.0.0.9"));
    // The hanging ping waits on a 30 s sleep, so finishing under 25 s shows it was stopped rather
    // than waited for.
    QVERIFY2(clock.elapsed() < 25000, "the hanging ping was not stopped");
    // Its background sleep must end as well when the ping is stopped.
    QTRY_VERIFY2_WITH_TIMEOUT(hangingPingsChildEnded(), "the stopped ping left its child running", 20000);
    QStringList lines;
    for (const QList<QVariant>& arguments : logs)
        lines << arguments.at(2).toString();
    // With count 2 the ping runs as -c 2 host, with the host taken out of its URL.
    QVERIFY2(lines.contains(QStringLiteral("Ping command started with args: -c 2 127.0.0.6")),
             qPrintable(lines.join('\n')));
    // The first entry is logged as the default host.
    QVERIFY(lines.contains(QStringLiteral("Default host \"%1\"").arg(url("127.0.0.6"))));
    QVERIFY(lines.contains(QStringLiteral("Ping result of fastest host \"%1\": PING 127.0.0.9 "
                                          "(127.0.0.9) 56(84) bytes of data.\n"
                                          "rtt min/avg/max/mdev = 50.0/50.0/50.0/0.000 ms")
                               .arg(url("127.0.0.9"))));
}

void tst_FastestHost::deadlineKillsPingsThatHang()
{
    QElapsedTimer clock;
    clock.start();
    // Count 1: pings still running 2000 ms after the last start are killed.
    const QString result = FastestHost::getFastestHost_3({url("127.0.0.6"), url("127.0.0.4")}, 1);
    QCOMPARE(result, url("127.0.0.4"));
    QVERIFY2(clock.elapsed() >= 1900 && clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    // Retries within QTRY_VERIFY2's default timeout until the killed ping's background child has
    // ended.
    QTRY_VERIFY2(hangingPingsChildEnded(), "the killed ping left its child running");
}

void tst_FastestHost::pingThatCannotStartCountsAsFinished_data()
{
    // Each variant runs one function with an empty PATH, so no ping program can be started.
    QTest::addColumn<int>("variant");
    QTest::newRow("getFastestHost") << 1;
    QTest::newRow("getFastestHost_2") << 2;
    QTest::newRow("getFastestHost_3") << 3;
    QTest::newRow("pingHosts") << 4;
}

void tst_FastestHost::pingThatCannotStartCountsAsFinished()
{
    QFETCH(int, variant);
    qputenv("PATH", m_empty.path().toLocal8Bit());
    const QStringList entries{url("127.0.0.2"), url("127.0.0.3")};
    switch (variant) {
    case 1:
        // With no ping started there is no time, so the first entry comes back and the call
        // returns instead of waiting on pings that never ran.
        QCOMPARE(FastestHost::getFastestHost(entries, 1), entries.first());
        break;
    case 2:
        QCOMPARE(FastestHost::getFastestHost_2(entries, 1), entries.first());
        break;
    case 3:
        QCOMPARE(FastestHost::getFastestHost_3(entries, 1), entries.first());
        break;
    default:
        // pingHosts lists only hosts that answered, here none.
        QCOMPARE(FastestHost::pingHosts({"127.0.0.2", "127.0.0.3"}, 1, 1000), QStringList());
    }
}

void tst_FastestHost::pingHostsKeepsAtMostTwentyUnfinished()
{
    // The test counts the fake ping's runs, so it means something only when pingHosts uses ping.
    if (FastestHost::isFPingAvailable())
        QSKIP("fping is installed: pingHosts does not use ping");
    QStringList names;
    for (int i = 0; i < 50; ++i)
        names << QStringLiteral("127.0.1.%1").arg(i + 1);
    names << QStringLiteral("127.0.0.5");

    const QStringList answered = FastestHost::pingHosts(names, 1, 1000);

    // All fifty answer and the failing host is left out.
    QCOMPARE(answered.size(), 50);
    QVERIFY(!answered.contains(QStringLiteral("127.0.0.5")));
    int running = 0;
    int most = 0;
    // Replays the marks in log order: running counts pings between their + and -, and most keeps
    // the peak.
    for (const QString& event : events()) {
        running += event == QLatin1String("+") ? 1 : -1;
        most = qMax(most, running);
    }
    // Each start was matched by an end.
    QCOMPARE(running, 0);
    QVERIFY2(most <= 21, qPrintable(QString::number(most)));
    QVERIFY2(most > 1, "pings did not run in parallel");
}

void tst_FastestHost::pingHostsArguments()
{
    if (FastestHost::isFPingAvailable())
        QSKIP("fping is installed: pingHosts does not use ping");
    // Count 3 and a timeout of 2500 ms appear as -c 3 -w 3, so the timeout reaches ping in
    // seconds: 2500 ms shows up as 3.
    QCOMPARE(FastestHost::pingHosts({"127.0.0.4"}, 3, 2500), QStringList{"127.0.0.4"});
    QFile args(m_fakes.filePath(QStringLiteral("args")));
    QVERIFY(args.open(QIODevice::ReadOnly));
    QCOMPARE(args.readAll(), QByteArray("-c 3 -w 3 127.0.0.4\n"));
}

void tst_FastestHost::emptyListIsLogged()
{
    QSignalSpy logs(MessageHandler::instance(), &MessageHandler::newLog);
    // An empty list gives an empty result and one log line for each call.
    QCOMPARE(FastestHost::getFastestHost({}, 1), QString());
    QCOMPARE(FastestHost::pingHosts({}, 1, 1000), QStringList());
    QCOMPARE(logs.count(), 2);
    QCOMPARE(logs.at(0).at(2).toString(), QStringLiteral("Utils::getFastestHost(): Empty host list"));
    QCOMPARE(logs.at(1).at(2).toString(), QStringLiteral("Utils::pingHosts(): Empty host list"));
    // Only the level of the pingHosts message is checked.
    QCOMPARE(logs.at(1).at(0).value<LOGLEVEL>(), LOGLEVEL::DEBUG);
}

void tst_FastestHost::hostsThatReadAsOptionsAreRefused()
{
    QSignalSpy logs(MessageHandler::instance(), &MessageHandler::newLog);
    // getFastestHost skips the dash-prefixed entry and picks the remaining 127.0.0.4.
    QCOMPARE(FastestHost::getFastestHost({QStringLiteral("-fc9999"), url("127.0.0.4")}, 1), url("127.0.0.4"));
    // With only a refused entry, getFastestHost_2 returns it as the first entry without pinging
    // it.
    QCOMPARE(FastestHost::getFastestHost_2({QStringLiteral("-fc9999")}, 1), QStringLiteral("-fc9999"));
    QCOMPARE(FastestHost::pingHosts({QStringLiteral("--help"), QStringLiteral("127.0.0.4")}, 1, 1000),
             QStringList{QStringLiteral("127.0.0.4")});

    // No ping ever saw them; each refusal is a warning.
    QFile args(m_fakes.filePath(QStringLiteral("args")));
    QVERIFY(args.open(QIODevice::ReadOnly));
    const QString seen = QString::fromLatin1(args.readAll());
    QVERIFY2(!seen.contains(QStringLiteral("-fc9999")) && !seen.contains(QStringLiteral("--help")), qPrintable(seen));
    QStringList warnings;
    for (const QList<QVariant>& arguments : logs) {
        if (arguments.at(0).value<LOGLEVEL>() == LOGLEVEL::WARNING)
            warnings << arguments.at(2).toString();
    }
    // Two warnings for -fc9999, one from each function given it, and one for --help.
    QCOMPARE(warnings,
             (QStringList{QStringLiteral("Host name \"-fc9999\" refused: it begins with \"-\""),
                          QStringLiteral("Host name \"-fc9999\" refused: it begins with \"-\""),
                          QStringLiteral("Host name \"--help\" refused: it begins with \"-\"")}));
}

void tst_FastestHost::realPingOnLoopback()
{
    // Uses the system ping from /usr/bin or /bin and skips when there is none.
    qputenv("PATH", QByteArrayLiteral("/usr/bin:/bin"));
    if (QStandardPaths::findExecutable(QStringLiteral("ping")).isEmpty())
        QSKIP("no ping program");
    QSignalSpy logs(MessageHandler::instance(), &MessageHandler::newLog);

    QCOMPARE(FastestHost::getFastestHost_3({url("127.0.0.1")}, 1), url("127.0.0.1"));

    // The summary of the system's ping yields a time.
    bool timed = false;
    // The Ping value host log line shows that a time was read from the real ping's summary.
    for (const QList<QVariant>& arguments : logs)
        timed |= arguments.at(2).toString().startsWith(
            QStringLiteral("Ping value host \"%1\": ").arg(url("127.0.0.1")));
    QVERIFY2(timed, "no time read from the ping summary");
    // When fping is installed pingHosts does not use ping, so this check covers only the ping
    // case.
    if (!FastestHost::isFPingAvailable())
        QCOMPARE(FastestHost::pingHosts({"127.0.0.1"}, 1, 2000), QStringList{"127.0.0.1"});
}

QTEST_GUILESS_MAIN(tst_FastestHost)
#include "tst_FastestHost.moc"
