// The console lines: written whole, and once the console has gone (a pipe without reader), neither
// a signal that ends the process nor any further write. The programs the process starts meet a
// pipe without reader as they always would.

#include "core/Console.h"

#include <QTemporaryFile>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::atomic<int> g_sigpipes{0};

void countSigpipe(int)
{
    ++g_sigpipes;
}

} // namespace

class tst_Console : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lineIsWrittenWhole();
    void goneConsoleTakesNoMoreLines();
    void startedProgramsKeepTheDefaultSigpipe();
};

void tst_Console::initTestCase()
{
    Console::survivePipesWithoutReader();
}

void tst_Console::lineIsWrittenWhole()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    FILE* stream = std::fopen(QFile::encodeName(file.fileName()).constData(), "w");
    QVERIFY(stream);
    QVERIFY(Console::writeLine(stream, "first"));
    QVERIFY(Console::writeLine(stream, "second"));
    std::fclose(stream);
    QCOMPARE(file.readAll(), QByteArray("first\nsecond\n"));
}

void tst_Console::goneConsoleTakesNoMoreLines()
{
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    ::close(ends[0]);
    FILE* stream = ::fdopen(ends[1], "w");
    QVERIFY(stream);
    // Here it is survived (the test goes on); below it counts the writes that meet the closed pipe.
    QVERIFY(!Console::writeLine(stream, "to nobody"));
    struct sigaction counting
    { };
    counting.sa_handler = &countSigpipe;
    sigemptyset(&counting.sa_mask);
    struct sigaction previous
    { };
    QCOMPARE(::sigaction(SIGPIPE, &counting, &previous), 0);
    for (int line = 0; line < 3; ++line)
        QVERIFY(!Console::writeLine(stream, "still to nobody"));
    ::sigaction(SIGPIPE, &previous, nullptr);
    std::fclose(stream);
    QCOMPARE(g_sigpipes.load(), 0);
}

void tst_Console::startedProgramsKeepTheDefaultSigpipe()
{
    // Started as a library might start it, with the signals left as they are (the program's own
    // starters reset them): an ignored SIGPIPE would stay ignored there.
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    char program[] = "grep";
    char pattern[] = "^SigIgn:";
    char status[] = "/proc/self/status";
    char* arguments[] = {program, pattern, status, nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, program, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    QCOMPARE(spawned, 0);
    QByteArray line;
    char buffer[256];
    for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        line.append(buffer, int(count));
    ::close(ends[0]);
    int exitStatus = 0;
    QCOMPARE(::waitpid(pid, &exitStatus, 0), pid);
    bool ok = false;
    const qulonglong mask = line.mid(line.indexOf(':') + 1).trimmed().toULongLong(&ok, 16);
    QVERIFY2(ok, line);
    QVERIFY2((mask & (1ULL << (SIGPIPE - 1))) == 0, line);
}

QTEST_GUILESS_MAIN(tst_Console)
#include "tst_Console.moc"
