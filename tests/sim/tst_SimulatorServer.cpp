// The fakes' fast path (the compiled client handing its call to `qlnsim.py serve`) does what the
// Python fakes do when run directly: the same output, exit, journal and devices afterwards.

#include "SimulatedDevices.h"
#include "TiedChildProcess.h"

#include <QDir>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kFastboot = QStringLiteral("F1");
const QString kAdb = QStringLiteral("D1");

// What a caller and the simulator saw of one call.
struct CallRecord
{
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QStringList journal;
    QList<qint64> recordedPids;
    qint64 callerPid = 0;
    QJsonObject fastbootDevice;
    QJsonObject adbDevice;
};

// The threads of process `pid`: the server's main thread and one a call still running.
int threadsOf(qint64 pid)
{
    return QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace

class tst_SimulatorServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void servedCallsDoWhatDirectCallsDo_data();
    void servedCallsDoWhatDirectCallsDo();
    void clientWithoutServerRunsTheFakeItself_data();
    void clientWithoutServerRunsTheFakeItself();
    void malformedCallLeavesTheServerServing();

private:
    // Runs `program args` on fresh devices, through the server when `served`, from the working
    // folder of the image; killed once it hangs when `killsTheHang`.
    void call(bool served, const QString& program, const QStringList& args, bool withoutState, bool killsTheHang,
              CallRecord& record) const;

    QTemporaryDir m_work;
};

void tst_SimulatorServer::initTestCase()
{
    QVERIFY(m_work.isValid());
    QFile image(m_work.filePath(QStringLiteral("boot.img")));
    QVERIFY(image.open(QIODevice::WriteOnly) && image.write(QByteArray(5000, 'b')) == 5000);
}

void tst_SimulatorServer::call(bool served, const QString& program, const QStringList& args, bool withoutState,
                               bool killsTheHang, CallRecord& record) const
{
    SimulatedDevices sim;
    QVERIFY(sim.isValid());
    QVERIFY(sim.addDevice(kFastboot, QStringLiteral("1-2"), QStringLiteral("pos")));
    QVERIFY(sim.addDevice(kAdb, QStringLiteral("1-3"), QStringLiteral("mos")));
    QVERIFY(sim.control({QStringLiteral("set"), QStringLiteral("--serial"), kFastboot, QStringLiteral("--serial"), kAdb,
                         QStringLiteral("--fault"), QStringLiteral("crash_match=crashme"), QStringLiteral("--fault"),
                         QStringLiteral("hang_match=hangme")}));
    QString error;
    if (served)
        QVERIFY2(sim.startServer(error), qPrintable(error));
    QCOMPARE(sim.isServing(), served);

    TiedChildProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (withoutState)
        environment.remove(QStringLiteral("QLN_SIM_STATE"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_work.path());
    process.start(sim.toolPath(program), args);
    QVERIFY(process.waitForStarted());
    record.callerPid = process.processId();
    if (killsTheHang) {
        // Killed once the hang has begun: the fake journals the command under the state's lock and
        // hangs once it has let go of it, so a look at the state after the journal line waits for that.
        QVERIFY(QTest::qWaitFor([&] { return sim.hasReceived(args.join(QLatin1Char(' '))); }, 60000));
        QVERIFY(!sim.device(kFastboot).isEmpty());
        QVERIFY(process.state() == QProcess::Running);
        process.kill();
    }
    QVERIFY(process.waitForFinished(20000));
    // A killed client's call ends with it: the server is back to its main thread alone.
    if (served)
        QTRY_COMPARE_WITH_TIMEOUT(threadsOf(sim.serverPid()), 1, 30000);

    record.exitStatus = process.exitStatus();
    record.exitCode = process.exitCode();
    record.out = process.readAllStandardOutput();
    record.err = process.readAllStandardError();
    record.journal = sim.commandLog();
    record.recordedPids = sim.toolPids();
    record.fastbootDevice = sim.device(kFastboot);
    record.adbDevice = sim.device(kAdb);
}

void tst_SimulatorServer::servedCallsDoWhatDirectCallsDo_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("withoutState"); // the call's environment names no state file
    QTest::addColumn<bool>("killsTheHang"); // killed by the caller once it hangs, else it ends by itself

    QTest::newRow("adb devices") << "adb" << QStringList{"devices", "-l"} << false << false;
    QTest::newRow("adb getprop") << "adb" << QStringList{"-s", kAdb, "shell", "getprop", "ro.bootmode"} << false
                                 << false;
    QTest::newRow("adb exit code") << "adb" << QStringList{"-s", kAdb, "shell", "exit", "3"} << false << false;
    QTest::newRow("adb unknown serial") << "adb" << QStringList{"-s", "X9", "get-state"} << false << false;
    QTest::newRow("adb reboot") << "adb" << QStringList{"-s", kAdb, "reboot", "bootloader"} << false << false;
    QTest::newRow("fastboot unknown variable")
        << "fastboot" << QStringList{"-s", kFastboot, "getvar", "nope"} << false << false;
    QTest::newRow("fastboot flash from the working folder")
        << "fastboot" << QStringList{"-s", kFastboot, "flash", "boot", "boot.img"} << false << false;
    QTest::newRow("fastboot missing image")
        << "fastboot" << QStringList{"-s", kFastboot, "flash", "boot", "none.img"} << false << false;
    QTest::newRow("dfu-util lists") << "dfu-util" << QStringList{"-l"} << false << false;
    QTest::newRow("dravikFlashTool without device")
        << "dravikFlashTool" << QStringList{"-f", "fw.bin"} << false << false;
    QTest::newRow("no state file") << "adb" << QStringList{"devices"} << true << false;
    QTest::newRow("crash by signal") << "fastboot" << QStringList{"-s", kFastboot, "oem", "crashme"} << false << false;
    QTest::newRow("hang killed by the caller")
        << "fastboot" << QStringList{"-s", kFastboot, "oem", "hangme"} << false << true;
}

void tst_SimulatorServer::servedCallsDoWhatDirectCallsDo()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(bool, withoutState);
    QFETCH(bool, killsTheHang);

    CallRecord direct;
    CallRecord served;
    call(false, program, args, withoutState, killsTheHang, direct);
    call(true, program, args, withoutState, killsTheHang, served);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(served.out, direct.out);
    QCOMPARE(served.err, direct.err);
    QCOMPARE(served.exitStatus, direct.exitStatus);
    QCOMPARE(served.exitCode, direct.exitCode);
    QCOMPARE(served.journal, direct.journal);
    QCOMPARE(served.fastbootDevice, direct.fastbootDevice);
    QCOMPARE(served.adbDevice, direct.adbDevice);
    // The journal names the process the caller started (the one it kills), on either path.
    const QList<qint64> none;
    QCOMPARE(direct.recordedPids, withoutState ? none : QList<qint64>{direct.callerPid});
    QCOMPARE(served.recordedPids, withoutState ? none : QList<qint64>{served.callerPid});
}

void tst_SimulatorServer::clientWithoutServerRunsTheFakeItself_data()
{
    QTest::addColumn<QString>("socket"); // QLN_SIM_SOCKET of the call; null: not set
    QTest::newRow("no socket named") << QString();
    QTest::newRow("nobody at the socket") << QStringLiteral("nobody.sock");
}

void tst_SimulatorServer::clientWithoutServerRunsTheFakeItself()
{
    QFETCH(QString, socket);
    SimulatedDevices sim;
    QVERIFY(sim.isValid());
    QVERIFY(sim.addDevice(kAdb, QStringLiteral("1-3"), QStringLiteral("mos")));
    TiedChildProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QLN_SIM_SOCKET"));
    if (!socket.isNull())
        environment.insert(QStringLiteral("QLN_SIM_SOCKET"), sim.folder() + QLatin1Char('/') + socket);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QLN_SIM_FASTBIN_DIR "/adb"), {QStringLiteral("devices")});
    QVERIFY(process.waitForStarted());
    const qint64 pid = process.processId();
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), QByteArray("List of devices attached\nD1\tdevice\n\n"));
    QCOMPARE(sim.commandLog(), QStringList{QStringLiteral("adb devices")});
    QCOMPARE(sim.toolPids(), QList<qint64>{pid});
}

void tst_SimulatorServer::malformedCallLeavesTheServerServing()
{
    SimulatedDevices sim;
    QVERIFY(sim.isValid());
    QVERIFY(sim.addDevice(kAdb, QStringLiteral("1-3"), QStringLiteral("mos")));
    QString error;
    QVERIFY2(sim.startServer(error), qPrintable(error));

    // A call whose argument count is no number fails on the call's own thread, as it is set up.
    const char* sendMalformedCall = R"(
import os, socket, sys
connection = socket.socket(socket.AF_UNIX)
connection.connect(sys.argv[1])
body = b"".join(field + b"\0" for field in (b"1", b"", b"many", b"adb", b"devices"))
null = os.open(os.devnull, os.O_RDWR)
socket.send_fds(connection, [len(body).to_bytes(4, sys.byteorder) + body], [null, null, null])
print(connection.recv(64).decode(), end="")
)";
    TiedChildProcess malformed;
    malformed.start(
        QStringLiteral(QLN_PYTHON3),
        {QStringLiteral("-c"), QString::fromUtf8(sendMalformedCall), sim.folder() + QStringLiteral("/sim.sock")});
    QVERIFY(malformed.waitForFinished(20000));
    QCOMPARE(malformed.readAllStandardOutput(), QByteArray("exit 70\n"));

    QVERIFY(sim.isServing());
    TiedChildProcess next;
    next.start(sim.toolPath(QStringLiteral("adb")), {QStringLiteral("devices")});
    QVERIFY(next.waitForFinished(20000));
    QCOMPARE(next.readAllStandardOutput(), QByteArray("List of devices attached\nD1\tdevice\n\n"));
    // The malformed call ran no fake: the journal holds the good one alone.
    QCOMPARE(sim.commandLog(), QStringList{QStringLiteral("adb devices")});
    QVERIFY(sim.isServing());
}

QTEST_GUILESS_MAIN(tst_SimulatorServer)
#include "tst_SimulatorServer.moc"
