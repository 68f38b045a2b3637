// Programs started by spawn: their own process group, default signals whatever this process set,
// output read both by waiting and by the event loop, and an end that is not held up by what the
// program left behind.

#include "ProcessGroups.h"
#include "core/ChildProcess.h"

#include <QtTest>

#include <csignal>
#include <pthread.h>
#include <thread>

class tst_ChildProcess : public QObject
{
    Q_OBJECT

private slots:
    void groupKillRightAfterTheStartEndsTheProgram();
    void signalsStartAtTheirDefaults();
    void endsAreTold_data();
    void endsAreTold();
    void failedStartIsToldFromTheEventLoop();
    void largeOutputIsReadWhileWaiting();
    void eventLoopDeliversOutputAndEnd();
    void outputLeftOpenByAChildDoesNotHoldTheEnd();
    void destructorEndsTheGroup();
    void pipelineFeedsTheNextProgram();
};

void tst_ChildProcess::groupKillRightAfterTheStartEndsTheProgram()
{
    for (int attempt = 0; attempt < 40; ++attempt) {
        ChildProcess process;
        process.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        ChildProcess::killProcessGroup(process.processId());
        QVERIFY2(process.waitForFinished(5000), qPrintable(QStringLiteral("attempt %1").arg(attempt)));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    }
}

void tst_ChildProcess::signalsStartAtTheirDefaults()
{
    // This process ignores SIGTERM and blocks SIGINT; the program must do neither, or a time-out's
    // or an operator's signal would not reach a tool.
    struct sigaction ignore
    {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &before);
    sigset_t blocked, mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    pthread_sigmask(SIG_BLOCK, &blocked, &mask);

    ChildProcess process;
    // grep reads its own masks: a shell between would show its own, and dash blocks every signal
    // for a moment before it waits for its child.
    process.start(QStringLiteral("grep"),
                  {QStringLiteral("-E"), QStringLiteral("^Sig(Ign|Blk)"), QStringLiteral("/proc/self/status")});
    QVERIFY(process.waitForFinished(5000));
    const QByteArray status = process.readAllStandardOutput();

    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    sigaction(SIGTERM, &before, nullptr);
    // SigIgn and SigBlk are masks in hex; bit (n - 1) stands for signal n.
    for (const QByteArray& line : status.trimmed().split('\n')) {
        const quint64 bits = line.split('\t').last().toULongLong(nullptr, 16);
        QVERIFY2(!(bits & (1ull << (SIGTERM - 1))) && !(bits & (1ull << (SIGINT - 1))), line.constData());
    }
}

void tst_ChildProcess::endsAreTold_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QProcess::ExitStatus>("exitStatus");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("error");

    QTest::newRow("success") << "echo out; echo err >&2" << 0 << QProcess::NormalExit << QByteArray("out\n")
                             << QByteArray("err\n");
    QTest::newRow("failure") << "exit 3" << 3 << QProcess::NormalExit << QByteArray() << QByteArray();
    QTest::newRow("killed") << "echo before; kill -KILL $$" << int(SIGKILL) << QProcess::CrashExit
                            << QByteArray("before\n") << QByteArray();
}

void tst_ChildProcess::endsAreTold()
{
    QFETCH(QString, script);
    ChildProcess process;
    QSignalSpy ends(&process, &ChildProcess::finished);
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
    QVERIFY(process.waitForStarted());
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.state(), QProcess::NotRunning);
    QCOMPARE(ends.count(), 1);
    QTEST(ends.at(0).at(0).toInt(), "exitCode");
    QTEST(ends.at(0).at(1).value<QProcess::ExitStatus>(), "exitStatus");
    QTEST(process.exitStatus(), "exitStatus");
    QTEST(process.readAllStandardOutput(), "output");
    QTEST(process.readAllStandardError(), "error");
    QVERIFY(!process.waitForFinished(100)); // nothing left to wait for
}

void tst_ChildProcess::failedStartIsToldFromTheEventLoop()
{
    ChildProcess process;
    process.start(QStringLiteral("/nonexistent/tool"), {});
    QCOMPARE(process.error(), QProcess::FailedToStart);
    QCOMPARE(process.errorString(), QStringLiteral("execvp: No such file or directory"));
    QCOMPARE(process.processId(), qint64(0));
    QCOMPARE(process.state(), QProcess::NotRunning);
    // A caller that connects after start() still hears of it, once.
    QSignalSpy errors(&process, &ChildProcess::errorOccurred);
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<QProcess::ProcessError>(), QProcess::FailedToStart);
    QVERIFY(!process.waitForStarted());
    QCOMPARE(errors.count(), 1);

    process.setWorkingDirectory(QStringLiteral("/nonexistent"));
    process.start(QStringLiteral("true"), {});
    QCOMPARE(process.errorString(), QStringLiteral("chdir: No such file or directory"));
}

void tst_ChildProcess::largeOutputIsReadWhileWaiting()
{
    // Far more than a pipe holds, on a thread without an event loop: only the wait reads it.
    QByteArray output, error;
    bool finished = false;
    std::thread worker([&] {
        ChildProcess process;
        process.start(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2")});
        finished = process.waitForFinished(10000);
        output = process.readAllStandardOutput();
        error = process.readAllStandardError();
    });
    worker.join();
    QVERIFY(finished);
    QCOMPARE(output.size(), 3000000);
    QCOMPARE(error.size(), 2000000);
}

void tst_ChildProcess::eventLoopDeliversOutputAndEnd()
{
    ChildProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray read;
    connect(&process, &ChildProcess::readyReadStandardOutput, this, [&] { read += process.readAll(); });
    QSignalSpy ends(&process, &ChildProcess::finished);
    process.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"), QStringLiteral("echo one; sleep 0.2; echo two >&2; exit 5")});
    QVERIFY(ends.wait(5000));
    QCOMPARE(read, QByteArray("one\ntwo\n"));
    QCOMPARE(ends.at(0).at(0).toInt(), 5);
}

void tst_ChildProcess::outputLeftOpenByAChildDoesNotHoldTheEnd()
{
    // A wrapper that leaves a background child with its output open has still ended.
    ChildProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 20 & echo started")});
    const qint64 group = process.processId();
    QVERIFY(process.waitForFinished(10000));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(process.readAllStandardOutput(), QByteArray("started\n"));
    ChildProcess::killProcessGroup(group);
}

void tst_ChildProcess::destructorEndsTheGroup()
{
    qint64 group = 0;
    {
        ChildProcess process;
        process.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30 & sleep 30")});
        group = process.processId();
        QVERIFY(group > 0);
    }
    QTRY_VERIFY(!groupRuns(group));
}

void tst_ChildProcess::pipelineFeedsTheNextProgram()
{
    ChildProcess producer, consumer;
    producer.setStandardOutputProcess(&consumer);
    producer.start(QStringLiteral("printf"), {QStringLiteral("a\\nb\\nc\\n")});
    consumer.start(QStringLiteral("wc"), {QStringLiteral("-l")});
    QVERIFY(consumer.waitForFinished(5000));
    QVERIFY(producer.waitForFinished(5000) || producer.state() == QProcess::NotRunning);
    QCOMPARE(consumer.readAllStandardOutput().trimmed(), QByteArray("3"));
}

QTEST_GUILESS_MAIN(tst_ChildProcess)
#include "tst_ChildProcess.moc"
