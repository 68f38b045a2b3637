// Keeps the simulator honest: the same commands, run through Debian's real adb and fastboot
// against network devices on loopback and through the fake programs, must print the same.

#include "SimulatedDevices.h"
#include "TiedChildProcess.h"

#include "platform/device/SysfsUsbReader.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>

#include <atomic>

namespace {

// Asks the kernel for any free loopback port by listening without naming one, reads the port it
// was given, and asks again while that port is 6000 or lower. Returns 0 only when listening itself
// fails, which initTestCase treats as a failed setup. The port is free again once this returns, so
// the caller binds it later.
quint16 freePort()
{
    // Never an emulator port (5554-5585) nor adb's default server port.
    for (;;) {
        // A new server on each pass, so a discarded port is released as the server leaves scope
        // before the next request.
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost))
            return 0;
        const quint16 port = server.serverPort();
        if (port > 6000)
            return port;
    }
}

// Which file a path names, and when it last changed: a rewrite (even of the same bytes) or a
// rename over it shows.
struct FileIdentity
{
    // Zero, together with a zero time, is what identity() returns for a path that cannot be read,
    // so a test can tell a missing file from a real one.
    quint64 inode = 0;
    qint64 modifiedNs = 0;
    // Both fields must match: a file renamed over the path changes the inode, and a rewrite in
    // place changes the time.
    bool operator==(const FileIdentity& other) const { return inode == other.inode && modifiedNs == other.modifiedNs; }
};

// Uses lstat, so a symbolic link is judged as the link and not as its target. The time is folded
// into one nanosecond count: 12 s and 500 ns gives 12000000500.
FileIdentity identity(const QString& path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {quint64(info.st_ino), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// True once a TCP connect to the loopback port completes within one second. initTestCase polls it
// to learn that the adb server is listening. The socket closes when it leaves scope.
bool acceptsConnections(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}

// QCOMPARE finds this by argument-dependent lookup and uses it to print both sides of a failed
// FileIdentity comparison. QTest::toString returns a heap string that QTest frees.
char* toString(const FileIdentity& file)
{
    return QTest::toString(
        QStringLiteral("inode %1, modified %2 ns").arg(QString::number(file.inode), QString::number(file.modifiedNs)));
}

// exitCode stays -1 when run() gives up on a tool that did not finish. Both texts are then empty.
struct ToolOutput
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Run times, transfer rates, transport ids and the path of the program differ by nature, not by format.
QString normalised(QString text, const QString& program)
{
    // Only three decimals followed by "s" match, so "0.123s" becomes "T.TTTs" while a two-decimal
    // number passes unchanged. The path replacement comes last, so an error that quotes the
    // program as it was called reads the same for the real tool and the fake.
    text.replace(QRegularExpression(QStringLiteral("\\d+\\.\\d{3}s")), QStringLiteral("T.TTTs"));
    text.replace(QRegularExpression(QStringLiteral("\\d+\\.\\d MB/s")), QStringLiteral("R.R MB/s"));
    text.replace(QRegularExpression(QStringLiteral("transport_id:\\d+")), QStringLiteral("transport_id:N"));
    text.replace(program, QStringLiteral("PROGRAM"));
    return text;
}

// What `process` (a QProcess or a ChildProcess) has written on its standard error once that holds
// `text`, or once the process ended or a minute passed (a loaded machine may take seconds to start
// a program).
template <class Process>
QByteArray errorOnceItHolds(Process& process, const QByteArray& text)
{
    // Standard error is gathered across reads because the awaited text may arrive in pieces. The
    // result can hold more than the text, and the caller compares it exactly. The 60000 ms
    // deadline is checked once per loop.
    QByteArray error;
    QDeadlineTimer deadline(60000);
    for (;;) {
        error += process.readAllStandardError();
        if (error.contains(text) || process.state() == QProcess::NotRunning || deadline.hasExpired())
            return error;
        // Waiting at most 100 ms at a time means the end of the process or of the deadline is
        // noticed within about that long, even when nothing is written.
        process.waitForReadyRead(100);
    }
}

} // namespace

// Runs the same commands through the real tools and through the simulator's fake ones and compares
// what they print. initTestCase builds a shared fixture of network devices, TCP fakes, a private
// adb server and two images, which the data-driven tests use. The later tests each build their own
// SimulatedDevices and check its state, journal and sysfs tree directly.
class tst_Simulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fakesPrintWhatTheRealToolsPrint_data();
    void fakesPrintWhatTheRealToolsPrint();
    void factoryCopiesGoWhereAdbPutsThem_data();
    void factoryCopiesGoWhereAdbPutsThem();
    void readOnlyCallsWriteNothing();
    void treeReadsStayWholeDuringFakeCalls();
    void adbWaitForDeviceWaits();
    void fastbootWaitsForAVanishedDevice();
    void dfuDownloadPrintsItsProgress();
    void dfuRecordsEachAlternateSetting();
    void slowCommandsTakeTheirTimeOutsideTheLock();
    void heldFlashKeepsTheImageItStartedWith();
    void journalLinesCarryTheFakesStartTimes();

private:
    // The environment of every tool the test runs: its own adb server.
    QProcessEnvironment adbEnvironment() const;
    // Runs one program to completion with the private adb server's environment and returns its
    // normalised output.
    ToolOutput run(const QString& program, const QStringList& args) const;
    // Starts one tcpfake.py process serving `kind` on `port` and keeps it in m_fakes until
    // cleanupTestCase.
    void startTcpFake(const QString& kind, quint16 port);

    // Holds the devices the comparison tests address over the network. Its folder also holds the
    // two images.
    std::unique_ptr<SimulatedDevices> m_devices;
    // The real adb's server, run in the foreground: one that adb starts by itself leaves the
    // test's process group, and would outlive a test that is killed.
    TiedChildProcess m_adbServer;
    // One entry per port served by tcpfake.py. cleanupTestCase kills and reaps each of them.
    std::vector<std::unique_ptr<TiedChildProcess>> m_fakes;
    // Found on PATH in initTestCase. Empty when missing, and cleanupTestCase checks this before
    // asking the server to stop.
    QString m_realAdb;
    QString m_realFastboot;
    QString m_realDfuUtil;
    // 3000 bytes of 'x'. The DFU progress test expects that byte count in its final bar.
    QString m_image;
    // The four bytes "tiny", used where a small image is wanted.
    QString m_shortImage;
    // Chosen by freePort() and exported as ANDROID_ADB_SERVER_PORT, so every adb this test starts
    // uses its own server.
    quint16 m_adbServerPort = 0;
    quint16 m_adbPort = 0;
    quint16 m_unauthorizedPort = 0;
    quint16 m_offlinePort = 0;
    quint16 m_fastbootPort = 0;
    // Real adb connects an offline device only after 10 s: its connect runs while the test does.
    std::unique_ptr<TiedChildProcess> m_offlineConnect;
};

// Order matters here. The simulator must know each network device before its TCP fake starts, and
// the fakes must print "ready" before adb connects to them. The server must accept connections
// before the first adb client runs, so that clients use this server. The offline connect comes
// last because real adb takes about 10 s to finish it.
void tst_Simulator::initTestCase()
{
    m_realAdb = QStandardPaths::findExecutable(QStringLiteral("adb"));
    m_realFastboot = QStandardPaths::findExecutable(QStringLiteral("fastboot"));
    m_realDfuUtil = QStandardPaths::findExecutable(QStringLiteral("dfu-util"));
    QVERIFY2(!m_realAdb.isEmpty() && !m_realFastboot.isEmpty() && !m_realDfuUtil.isEmpty(),
             "Debian's adb, fastboot and dfu-util must be installed");

    m_devices = std::make_unique<SimulatedDevices>();
    QVERIFY(m_devices->isValid());
    m_adbServerPort = freePort();
    m_adbPort = freePort();
    m_unauthorizedPort = freePort();
    m_offlinePort = freePort();
    m_fastbootPort = freePort();
    // A zero port means freePort() could not listen at all.
    QVERIFY(m_adbServerPort && m_adbPort && m_unauthorizedPort && m_offlinePort && m_fastbootPort);

    const QString adbAddress = QStringLiteral("127.0.0.1:%1").arg(m_adbPort);
    const QString unauthorizedAddress = QStringLiteral("127.0.0.1:%1").arg(m_unauthorizedPort);
    const QString offlineAddress = QStringLiteral("127.0.0.1:%1").arg(m_offlinePort);
    const QString fastbootAddress = QStringLiteral("127.0.0.1:%1").arg(m_fastbootPort);
    // The empty second argument is where the later tests pass a port such as "1-2". These devices
    // are reached through --network instead.
    QVERIFY(m_devices->addDevice(QStringLiteral("NETADB"), QString(), QStringLiteral("mos"),
                                 {QStringLiteral("--network"), adbAddress, QStringLiteral("--prop"),
                                  QStringLiteral("ro.product.model=Net Phone")}));
    // Phones adb sees but cannot use: one that has not accepted this computer's key, one that
    // never answers.
    QVERIFY(m_devices->addDevice(QStringLiteral("NETAUTH"), QString(), QStringLiteral("mos"),
                                 {QStringLiteral("--network"), unauthorizedAddress, QStringLiteral("--access"),
                                  QStringLiteral("unauthorized")}));
    QVERIFY(m_devices->addDevice(
        QStringLiteral("NETOFF"), QString(), QStringLiteral("mos"),
        {QStringLiteral("--network"), offlineAddress, QStringLiteral("--access"), QStringLiteral("offline")}));
    // For -w: user data of a type fastboot leaves unformatted, a cache it formats (with a helper
    // Debian's fastboot does not find), no metadata.
    QVERIFY(m_devices->addDevice(QStringLiteral("NETFB"), QString(), QStringLiteral("pos"),
                                 {QStringLiteral("--network"), fastbootAddress, QStringLiteral("--var"),
                                  QStringLiteral("partition-type:userdata=raw"), QStringLiteral("--var"),
                                  QStringLiteral("partition-size:userdata=0x4000000"), QStringLiteral("--var"),
                                  QStringLiteral("partition-type:cache=ext4"), QStringLiteral("--var"),
                                  QStringLiteral("partition-size:cache=0x4000000")}));
    // The first argument tells tcpfake.py which protocol to serve: three adb devices and one
    // fastboot device.
    startTcpFake(QStringLiteral("adb"), m_adbPort);
    startTcpFake(QStringLiteral("adb"), m_unauthorizedPort);
    startTcpFake(QStringLiteral("adb"), m_offlinePort);
    startTcpFake(QStringLiteral("fastboot"), m_fastbootPort);
    m_adbServer.setProcessEnvironment(adbEnvironment());
    // The server's messages are discarded, so they do not mix with the test's own output.
    m_adbServer.setStandardErrorFile(QProcess::nullDevice());
    m_adbServer.start(m_realAdb, {QStringLiteral("nodaemon"), QStringLiteral("server")});
    // Polls for up to 20 s, because a loaded machine can be slow to start the server.
    QTRY_VERIFY_WITH_TIMEOUT(acceptsConnections(m_adbServerPort), 20000);

    // The QFile objects stay open until initTestCase returns. Their buffered bytes are flushed
    // then, before any test reads the images.
    QFile image(m_devices->folder() + QStringLiteral("/boot.img"));
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.write(QByteArray(3000, 'x'));
    m_image = image.fileName();
    QFile shortImage(m_devices->folder() + QStringLiteral("/short.bin"));
    QVERIFY(shortImage.open(QIODevice::WriteOnly));
    shortImage.write("tiny");
    m_shortImage = shortImage.fileName();

    // Real adb must report the connection. On failure, both of its streams are shown.
    const ToolOutput connected = run(m_realAdb, {QStringLiteral("connect"), adbAddress});
    QVERIFY2(connected.out.contains(QStringLiteral("connected to")), qPrintable(connected.out + connected.err));
    const ToolOutput refused = run(m_realAdb, {QStringLiteral("connect"), unauthorizedAddress});
    // The unauthorized device is compared word for word, so the fake's key refusal must produce
    // exactly this line from real adb.
    QCOMPARE(refused.out, QStringLiteral("failed to authenticate to %1\n").arg(unauthorizedAddress));
    m_offlineConnect = std::make_unique<TiedChildProcess>();
    m_offlineConnect->setProcessEnvironment(adbEnvironment());
    // Started without waiting. The loop below polls "adb devices" for up to 20 s until the offline
    // address is listed.
    m_offlineConnect->start(m_realAdb, {QStringLiteral("connect"), offlineAddress});
    QTRY_VERIFY_WITH_TIMEOUT(run(m_realAdb, {QStringLiteral("devices")}).out.contains(offlineAddress), 20000);
}

// Tells the private adb server to stop, but only if it was configured. Then it kills the
// background connect and every TCP fake and waits for each to end, so none outlives the test run.
void tst_Simulator::cleanupTestCase()
{
    if (!m_realAdb.isEmpty() && m_adbServerPort)
        run(m_realAdb, {QStringLiteral("kill-server")});
    if (m_offlineConnect) {
        m_offlineConnect->kill();
        m_offlineConnect->waitForFinished();
    }
    for (auto& fake : m_fakes) {
        fake->kill();
        fake->waitForFinished();
    }
}

// QLN_PYTHON3 and QLN_SIM_DIR are compile-time strings giving the interpreter and the simulator
// folder. The process must print "ready" as its first line within 10 s, which is taken to mean its
// port is served. canReadLine is checked first so that a line already buffered counts without
// another wait.
void tst_Simulator::startTcpFake(const QString& kind, quint16 port)
{
    auto fake = std::make_unique<TiedChildProcess>();
    fake->start(QStringLiteral(QLN_PYTHON3), {QStringLiteral(QLN_SIM_DIR "/tcpfake.py"), kind, QString::number(port)});
    QVERIFY(fake->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(fake->canReadLine() || fake->waitForReadyRead(100), 10000);
    QCOMPARE(fake->readLine().trimmed(), QByteArray("ready"));
    m_fakes.push_back(std::move(fake));
}

// Starts from the system environment so PATH and the rest carry over. ANDROID_ADB_SERVER_PORT is
// the variable real adb reads to choose its server's port.
QProcessEnvironment tst_Simulator::adbEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ANDROID_ADB_SERVER_PORT"), QString::number(m_adbServerPort));
    return environment;
}

// Allows 20 s. On timeout the process is killed and reaped, and the default ToolOutput (exit code
// -1, empty texts) is returned, which then differs from any tool that did finish. Both streams are
// read only after the process ends, from what QProcess buffered, decoded as UTF-8 and normalised
// against this program's path.
ToolOutput tst_Simulator::run(const QString& program, const QStringList& args) const
{
    TiedChildProcess process;
    process.setProcessEnvironment(adbEnvironment());
    process.start(program, args);
    ToolOutput output;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return output;
    }
    output.exitCode = process.exitCode();
    output.out = normalised(QString::fromUtf8(process.readAllStandardOutput()), program);
    output.err = normalised(QString::fromUtf8(process.readAllStandardError()), program);
    return output;
}

// Rows run in the order they are added, and each row runs the real tool and then the fake. A row
// can therefore depend on what earlier rows did to the devices.
void tst_Simulator::fakesPrintWhatTheRealToolsPrint_data()
{
    QTest::addColumn<QString>("tool");
    // %A: adb device address, %U: an unauthorized one's, %O: an offline one's, %F: fastboot address,
    // %I: image, %S: a short one
    QTest::addColumn<QStringList>("args");

    QTest::newRow("adb devices") << "adb" << QStringList{"devices"};
    QTest::newRow("adb devices -l") << "adb" << QStringList{"devices", "-l"};
    QTest::newRow("adb getprop") << "adb" << QStringList{"-s", "%A", "shell", "getprop", "ro.product.model"};
    QTest::newRow("adb unknown device") << "adb" << QStringList{"-s", "NOSUCH", "get-state"};
    QTest::newRow("adb getprop, unauthorized")
        << "adb" << QStringList{"-s", "%U", "shell", "getprop", "ro.product.model"};
    QTest::newRow("adb reboot, unauthorized") << "adb" << QStringList{"-s", "%U", "reboot", "bootloader"};
    QTest::newRow("adb get-state, offline") << "adb" << QStringList{"-s", "%O", "get-state"};
    QTest::newRow("fastboot getvar") << "fastboot" << QStringList{"-s", "tcp:%F", "getvar", "boot-mode"};
    QTest::newRow("fastboot getvar unknown") << "fastboot" << QStringList{"-s", "tcp:%F", "getvar", "nope"};
    QTest::newRow("fastboot flash") << "fastboot" << QStringList{"-s", "tcp:%F", "flash", "boot", "%I"};
    QTest::newRow("fastboot -w") << "fastboot" << QStringList{"-s", "tcp:%F", "-w"};
    QTest::newRow("fastboot -w with a command")
        << "fastboot" << QStringList{"-s", "tcp:%F", "-w", "flash", "boot", "%I"};
    // Last: the device leaves the bootloader.
    QTest::newRow("fastboot reboot") << "fastboot" << QStringList{"-s", "tcp:%F", "reboot"};
    // No DFU device here (the simulator has none, the machine has no USB), so the real dfu-util
    // can run: its banner, its warnings, its errors and exit codes.
    QTest::newRow("dfu-util version") << "dfu-util" << QStringList{"-V"};
    QTest::newRow("dfu-util list") << "dfu-util" << QStringList{"-d", "0483:df11", "-l"};
    QTest::newRow("dfu-util no device") << "dfu-util" << QStringList{"-d", "0483:df11", "-a", "0", "-D", "%I", "-R"};
    // Uses the long option spellings, so the fake must accept --device and --download as real
    // dfu-util does.
    QTest::newRow("dfu-util short image") << "dfu-util" << QStringList{"--device", "0483:df11", "--download", "%S"};
    // A path that does not exist, to compare the error text and exit code for an unreadable image.
    QTest::newRow("dfu-util missing image")
        << "dfu-util" << QStringList{"-d", "0483:df11", "-D", "/nonexistent/fw.bin"};
}

// The placeholders are replaced in every argument. Then the same argument list is run through the
// real tool and through the simulator's tool of the same name. Standard output is compared first,
// then standard error, then the exit code, so a mismatch shows the text before the number.
void tst_Simulator::fakesPrintWhatTheRealToolsPrint()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, args);
    for (QString& arg : args) {
        arg.replace(QStringLiteral("%A"), QStringLiteral("127.0.0.1:%1").arg(m_adbPort));
        arg.replace(QStringLiteral("%U"), QStringLiteral("127.0.0.1:%1").arg(m_unauthorizedPort));
        arg.replace(QStringLiteral("%O"), QStringLiteral("127.0.0.1:%1").arg(m_offlinePort));
        arg.replace(QStringLiteral("%F"), QStringLiteral("127.0.0.1:%1").arg(m_fastbootPort));
        arg.replace(QStringLiteral("%I"), m_image);
        arg.replace(QStringLiteral("%S"), m_shortImage);
    }
    // Any tool name other than adb or fastboot selects dfu-util.
    const QString realTool = tool == QLatin1String("adb") ? m_realAdb
        : tool == QLatin1String("fastboot")               ? m_realFastboot
                                                          : m_realDfuUtil;
    const ToolOutput real = run(realTool, args);
    const ToolOutput fake = run(m_devices->toolPath(tool), args);

    QCOMPARE(fake.out, real.out);
    QCOMPARE(fake.err, real.err);
    QCOMPARE(fake.exitCode, real.exitCode);
}

void tst_Simulator::factoryCopiesGoWhereAdbPutsThem_data()
{
    // %A: the device's address; %H: an empty host folder; %S: a host folder of two files, one in a
    // subfolder; %O: a host folder of one file (adb walks a folder in directory order, so a
    // refused copy names the same first file only when there is one).
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("writable"); // before a push, /factory remounted read-write, else read-only

    QTest::newRow("pull the folder into a folder") << QStringList{"pull", "/factory", "%H"} << false;
    QTest::newRow("pull its content into a folder") << QStringList{"pull", "/factory/.", "%H"} << false;
    QTest::newRow("pull the folder as a new folder") << QStringList{"pull", "/factory", "%H/new"} << false;
    QTest::newRow("pull a file") << QStringList{"pull", "/factory/calibration.bin", "%H"} << false;
    QTest::newRow("pull what is not there") << QStringList{"pull", "/factory/none", "%H"} << false;
    QTest::newRow("pull below a missing folder") << QStringList{"pull", "/factory", "%H/absent/new"} << false;
    QTest::newRow("push a folder into it") << QStringList{"push", "%S", "/factory"} << true;
    QTest::newRow("push a folder's content onto it") << QStringList{"push", "%S/.", "/factory"} << true;
    QTest::newRow("push a file into a subfolder") << QStringList{"push", "%S/calibration.bin", "/factory/keys"} << true;
    QTest::newRow("push onto it read-only") << QStringList{"push", "%O/.", "/factory"} << false;
    QTest::newRow("push a file onto it read-only") << QStringList{"push", "%O/calibration.bin", "/factory"} << false;
    QTest::newRow("push what is not there") << QStringList{"push", "%H/none", "/factory"} << true;
}

void tst_Simulator::factoryCopiesGoWhereAdbPutsThem()
{
    QFETCH(QStringList, args);
    QFETCH(bool, writable);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(m_adbPort);
    QTemporaryDir host;
    QVERIFY(host.isValid());
    const QString empty = host.filePath(QStringLiteral("host"));
    const QString two = host.filePath(QStringLiteral("two"));
    const QString one = host.filePath(QStringLiteral("one"));
    // Creating two/keys also creates two.
    QVERIFY(QDir().mkpath(two + QStringLiteral("/keys")) && QDir().mkpath(one));
    for (const auto& file : {qMakePair(two + QStringLiteral("/calibration.bin"), QByteArray("new calibration")),
                             qMakePair(two + QStringLiteral("/keys/wifi.bin"), QByteArray("new key")),
                             qMakePair(one + QStringLiteral("/calibration.bin"), QByteArray("one"))}) {
        QFile written(file.first);
        // A short write fails here instead of later as an unexplained difference between the
        // tools.
        QVERIFY(written.open(QIODevice::WriteOnly) && written.write(file.second) == file.second.size());
    }
    // The three placeholders are distinct, so the order of replacement does not change the result.
    for (QString& arg : args)
        arg.replace(QStringLiteral("%H"), empty).replace(QStringLiteral("%S"), two).replace(QStringLiteral("%O"), one);

    struct Copy
    {
        ToolOutput output;
        QStringList host;    // what the host folder holds afterwards
        QStringList factory; // what the device's /factory holds afterwards
    };
    // Returns a Copy whose exit code is still -1 when the reset, the host folder or the remount
    // fails. The check below catches that for the real run, and for the fake it appears as a
    // mismatch.
    const auto copy = [&](const QString& adb) {
        // Each entry is "path=content" below /factory: two files, one of them in keys.
        const bool reset = m_devices->setFactory(
            QStringLiteral("NETADB"),
            {QStringLiteral("calibration.bin=calibration"), QStringLiteral("keys/wifi.bin=key")});
        // Removes what the previous run left, for example the real run's pulled files before the
        // fake runs.
        QDir(empty).removeRecursively();
        Copy result;
        if (!reset || !QDir().mkpath(empty))
            return result;
        // Only push rows remount, using the adb under test itself, read-write or read-only
        // according to the writable column.
        if (args.first() == QLatin1String("push")
            && run(adb,
                   {QStringLiteral("-s"), address, QStringLiteral("shell"), QStringLiteral("mount"),
                    QStringLiteral("-o"), writable ? QStringLiteral("remount,rw") : QStringLiteral("remount,ro"),
                    QStringLiteral("/factory")})
                    .exitCode
                != 0)
            return result;
        // Every row addresses the network adb device by its loopback address.
        result.output = run(adb, QStringList{QStringLiteral("-s"), address} + args);
        // Only the empty host folder is listed. The source folders two and one are not checked
        // afterwards.
        result.host = SimulatedDevices::filesBelow(empty);
        result.factory = m_devices->factory(QStringLiteral("NETADB"));
        return result;
    };
    const Copy real = copy(m_realAdb);
    const Copy fake = copy(m_devices->toolPath(QStringLiteral("adb")));
    // -1 means real adb did not finish in time or the setup before it failed.
    QVERIFY2(real.output.exitCode >= 0, "the real adb did not run");
    QCOMPARE(fake.output.out, real.output.out);
    QCOMPARE(fake.output.err, real.output.err);
    QCOMPARE(fake.output.exitCode, real.output.exitCode);
    QCOMPARE(fake.host, real.host);
    QCOMPARE(fake.factory, real.factory);
}

// Records the identity of the simulator's state file, of its sysfs root and of one device folder,
// then runs five read-only calls. A directory's modification time changes when entries in it are
// created, removed or renamed. An unchanged root therefore shows that no device folder was
// recreated, and an unchanged state file shows that it was neither rewritten nor replaced.
void tst_Simulator::readOnlyCallsWriteNothing()
{
    SimulatedDevices sim;
    QVERIFY(sim.isValid());
    QVERIFY(sim.addDevice(QStringLiteral("R1"), QStringLiteral("1-2"), QStringLiteral("mos")));
    QVERIFY(sim.addDevice(QStringLiteral("R2"), QStringLiteral("1-3"), QStringLiteral("pos")));
    const FileIdentity state = identity(sim.statePath());
    const FileIdentity tree = identity(sim.sysfsRoot());
    const FileIdentity device = identity(sim.sysfsRoot() + QStringLiteral("/1-2"));
    // An inode of 0 means lstat failed, so each path must exist before its identity is worth
    // comparing.
    QVERIFY(state.inode != 0 && tree.inode != 0 && device.inode != 0);

    for (const QStringList& call :
         {QStringList{"adb", "devices"}, QStringList{"adb", "devices", "-l"}, QStringList{"fastboot", "devices"},
          QStringList{"fastboot", "-s", "R2", "getvar", "boot-mode"}, QStringList{"dfu-util", "-l"}}) {
        TiedChildProcess process;
        process.start(sim.toolPath(call.first()), call.mid(1));
        QVERIFY(process.waitForFinished(20000));
        // A failed call would hide whether a read-only path was taken, so each must succeed.
        QCOMPARE(process.exitCode(), 0);
    }
    QCOMPARE(identity(sim.statePath()), state);
    QCOMPARE(identity(sim.sysfsRoot()), tree);
    QCOMPARE(identity(sim.sysfsRoot() + QStringLiteral("/1-2")), device);
    QCOMPARE(sim.commandLog().size(), 5); // the journal beside the state still has them
}

void tst_Simulator::treeReadsStayWholeDuringFakeCalls()
{
    SimulatedDevices sim;
    QVERIFY(sim.isValid());
    QVERIFY(sim.addDevice(QStringLiteral("STILL1"), QStringLiteral("1-2"), QStringLiteral("mos")));
    QVERIFY(sim.addDevice(QStringLiteral("MOVER"), QStringLiteral("1-3"), QStringLiteral("mos")));
    QVERIFY(sim.addDevice(QStringLiteral("STILL2"), QStringLiteral("1-4"), QStringLiteral("pos")));

    // What a scanner reads while the fakes run: the two devices that never move are always there,
    // whole; the one that reboots is absent or whole in one of its two identities.
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    QStringList wrong;
    // Each read is written as port=serial:product id in hex/protocol of the first interface, or -1
    // when there is none, and the entries are joined in the order SysfsUsbReader::read returns
    // them. Any result other than the three accepted snapshots is kept. wrong is written only by
    // this thread, and the main thread reads it only after wait() has returned.
    QThread* reader = QThread::create([&] {
        while (!stop) {
            QStringList seen;
            for (const UsbDeviceInfo& device : SysfsUsbReader::read(sim.sysfsRoot())) {
                const int protocol = device.interfaces.isEmpty() ? -1 : device.interfaces.first().protocol;
                seen << QStringLiteral("%1=%2:%3/%4")
                            .arg(device.port, device.serial, QString::number(device.productId, 16),
                                 QString::number(protocol));
            }
            const QString still = QStringLiteral("1-2=STILL1:4ee7/1,1-4=STILL2:4ee0/3");
            const QString all = seen.join(QLatin1Char(','));
            if (all != still && all != QStringLiteral("1-2=STILL1:4ee7/1,1-3=MOVER:4ee7/1,1-4=STILL2:4ee0/3")
                && all != QStringLiteral("1-2=STILL1:4ee7/1,1-3=MOVER:4ee0/3,1-4=STILL2:4ee0/3"))
                wrong << all;
            ++reads;
        }
    });
    reader->start();
    // Each round sends MOVER to the bootloader and back while the other two devices only answer
    // queries, so four rounds give eight changes for the reader to catch in progress.
    const QList<QStringList> calls = {
        {"adb", "devices"},
        {"fastboot", "-s", "STILL2", "getvar", "boot-mode"},
        {"adb", "-s", "MOVER", "reboot", "bootloader"},
        {"adb", "-s", "STILL1", "shell", "getprop", "ro.bootmode"},
        {"fastboot", "devices"},
        {"fastboot", "-s", "MOVER", "reboot"},
    };
    for (int round = 0; round < 4; ++round) {
        for (const QStringList& call : calls) {
            TiedChildProcess process;
            process.start(sim.toolPath(call.first()), call.mid(1));
            QVERIFY(process.waitForFinished(20000));
            QCOMPARE(process.exitCode(), 0);
        }
    }
    // The reader checks stop once per pass, so it ends after finishing the read in progress.
    stop = true;
    reader->wait();
    delete reader;
    QVERIFY(reads > 0);
    // Reports how many reads were wrong out of how many, with at most the first three wrong
    // snapshots.
    QVERIFY2(wrong.isEmpty(),
             qPrintable(QStringLiteral("%1 of %2 reads saw: %3")
                            .arg(QString::number(wrong.size()), QString::number(reads.load()),
                                 wrong.mid(0, 3).join(QStringLiteral(" | ")))));
}

// Runs in three phases on one device, W1. An unfiltered wait keeps running while there is no
// device and while W1 is in "ros", and ends once W1 is set to "mos". A wait for W1 while it is in
// "ros" runs until killed. wait-for-recovery ends at once with 0, since W1 is in "ros".
void tst_Simulator::adbWaitForDeviceWaits()
{
    SimulatedDevices sim;
    QVERIFY(sim.isValid());
    TiedChildProcess any;
    any.start(sim.toolPath(QStringLiteral("adb")), {QStringLiteral("wait-for-device")});
    QVERIFY(any.waitForStarted());
    // waitForFinished returning false after 1000 ms means the process is still running.
    QVERIFY(!any.waitForFinished(1000)); // no device: it waits
    QVERIFY(sim.addDevice(QStringLiteral("W1"), QStringLiteral("1-2"), QStringLiteral("ros")));
    QVERIFY(!any.waitForFinished(1000)); // in recovery is not "device"
    QVERIFY(sim.setState(QStringLiteral("W1"), QStringLiteral("mos")));
    QVERIFY(any.waitForFinished(20000));
    QCOMPARE(any.exitCode(), 0);

    QVERIFY(sim.setState(QStringLiteral("W1"), QStringLiteral("ros")));
    TiedChildProcess one;
    one.start(sim.toolPath(QStringLiteral("adb")),
              {QStringLiteral("-s"), QStringLiteral("W1"), QStringLiteral("wait-for-device")});
    QVERIFY(one.waitForStarted());
    QVERIFY(!one.waitForFinished(1000));
    one.kill(); // until it is killed
    QVERIFY(one.waitForFinished(20000));

    TiedChildProcess recovery;
    recovery.start(sim.toolPath(QStringLiteral("adb")),
                   {QStringLiteral("-s"), QStringLiteral("W1"), QStringLiteral("wait-for-recovery")});
    QVERIFY(recovery.waitForFinished(20000));
    QCOMPARE(recovery.exitCode(), 0);
}

// The vanish_match fault makes GONE1 disappear when a command matching "flash" reaches it. Both
// outputs must equal a single waiting line, so a repeated line fails. While the fake waits, the
// simulator must show GONE1 disconnected, its sysfs folder gone and exactly one running tool
// entry, starting with the fake's pid.
void tst_Simulator::fastbootWaitsForAVanishedDevice()
{
    SimulatedDevices sim;
    QVERIFY(sim.isValid());
    QVERIFY(sim.addDevice(QStringLiteral("GONE1"), QStringLiteral("1-2"), QStringLiteral("pos")));
    QVERIFY(sim.setFault(QStringLiteral("GONE1"), QStringLiteral("vanish_match"), QStringLiteral("flash")));
    const QStringList args{QStringLiteral("-s"), QStringLiteral("GONE1"), QStringLiteral("flash"),
                           QStringLiteral("boot"), m_image};

    // The real fastboot, which finds no such device here, and the fake whose device vanishes at
    // the command: both wait, saying so once, until the device is back or they are killed.
    TiedChildProcess real;
    real.start(m_realFastboot, args);
    TiedChildProcess fake;
    fake.start(sim.toolPath(QStringLiteral("fastboot")), args);
    QVERIFY(real.waitForStarted() && fake.waitForStarted());
    const qint64 fakePid = fake.processId();
    const QByteArray waiting("< waiting for GONE1 >\n");
    QByteArray realSaid = errorOnceItHolds(real, waiting);
    const QByteArray fakeSaid = errorOnceItHolds(fake, waiting);
    // Both are still running after the line appeared, so each waited instead of failing.
    QVERIFY(real.state() == QProcess::Running && fake.state() == QProcess::Running);
    real.kill();
    QVERIFY(real.waitForFinished(20000));
    // Reads what real fastboot wrote between the first read and its end, so a second waiting line
    // would be caught.
    realSaid += real.readAllStandardError();
    QCOMPARE(realSaid, waiting);
    QCOMPARE(fakeSaid, waiting);
    QCOMPARE(sim.device(QStringLiteral("GONE1")).value(QStringLiteral("connected")).toBool(), false);
    QVERIFY(!QFileInfo::exists(sim.sysfsRoot() + QStringLiteral("/1-2")));
    QCOMPARE(sim.runningTools().size(), 1);
    QVERIFY(sim.runningTools().first().startsWith(QString::number(fakePid) + QStringLiteral(": ")));

    // Plugged again, the device takes the command it was sent.
    QVERIFY(sim.plug(QStringLiteral("GONE1")));
    QVERIFY(fake.waitForFinished(20000));
    QCOMPARE(fake.exitCode(), 0);
    QVERIFY(fake.readAllStandardError().contains("Writing 'boot'"));
    QVERIFY(sim.device(QStringLiteral("GONE1"))
                .value(QStringLiteral("partitions"))
                .toObject()
                .contains(QStringLiteral("boot")));
    // Only the fake registered with the simulator. Real fastboot never appears among its tools.
    QCOMPARE(sim.toolPids(), QList<qint64>{fakePid});
    QVERIFY(sim.runningTools().isEmpty());
}

// The fake dfu-util must download m_image with the real tool's progress format: a bar that starts
// at 0% and reaches 100% with 3000 bytes, the closing messages, and two suffix warnings on
// standard error. With -R the device ends in state "mos".
void tst_Simulator::dfuDownloadPrintsItsProgress()
{
    SimulatedDevices sim;
    QVERIFY(sim.isValid());
    QVERIFY(sim.addDevice(QStringLiteral("D1"), QStringLiteral("1-5"), QStringLiteral("dfu")));
    TiedChildProcess process;
    process.start(sim.toolPath(QStringLiteral("dfu-util")),
                  {QStringLiteral("-d"), QStringLiteral("0483:df11"), QStringLiteral("-a"), QStringLiteral("0"),
                   QStringLiteral("-D"), m_image, QStringLiteral("-R")});
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 0);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // dfu-util 0.11 redraws one bar with carriage returns and ends it with a line feed.
    QVERIFY2(
        out.contains(QStringLiteral(
            "Copying data from PC to DFU device\n\rDownload\t[                         ]   0%            0 bytes")),
        qPrintable(out));
    QVERIFY2(out.contains(
                 QStringLiteral("\rDownload\t[=========================] 100%         3000 bytes\nDownload done.\n")),
             qPrintable(out));
    QVERIFY(out.endsWith(QStringLiteral("Done!\nResetting USB to switch back to Run-Time mode\n")));
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()),
             QStringLiteral("dfu-util: Warning: Invalid DFU suffix signature\n"
                            "dfu-util: A valid DFU suffix will be required in a future dfu-util release\n"));
    QCOMPARE(sim.device(QStringLiteral("D1")).value(QStringLiteral("state")).toString(), QStringLiteral("mos"));
}

// A run of several alternate settings leaves each image where it went; "dfu" keeps the last one.
void tst_Simulator::dfuRecordsEachAlternateSetting()
{
    SimulatedDevices sim;
    QVERIFY(sim.isValid());
    QVERIFY(sim.addDevice(QStringLiteral("D1"), QStringLiteral("1-5"), QStringLiteral("dfu")));
    // Succeeds only if the fake ends normally with code 0 within 20 s. A crash counts as failure
    // even if its code reads 0.
    const auto download = [&sim](const QStringList& args) {
        TiedChildProcess process;
        process.start(sim.toolPath(QStringLiteral("dfu-util")), args);
        return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    };
    QVERIFY(download({QStringLiteral("--alt"), QStringLiteral("u-boot0"), QStringLiteral("-D"), m_image,
                      QStringLiteral("-t"), QStringLiteral("4096")}));
    QVERIFY(download({QStringLiteral("-D"), m_shortImage}));
    QVERIFY(download({QStringLiteral("-a"), QStringLiteral("1"), QStringLiteral("-D"), m_shortImage}));

    const QJsonObject partitions = sim.device(QStringLiteral("D1")).value(QStringLiteral("partitions")).toObject();
    // Returns an empty string when the file cannot be read, so a comparison with a recorded hash
    // then fails.
    const auto sha256 = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly)
            ? QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex())
            : QString();
    };
    QCOMPARE(partitions.value(QStringLiteral("dfu:u-boot0")).toString(), sha256(m_image));
    // The download without -a is recorded under setting 0.
    QCOMPARE(partitions.value(QStringLiteral("dfu:0")).toString(), sha256(m_shortImage));
    QCOMPARE(partitions.value(QStringLiteral("dfu:1")).toString(), sha256(m_shortImage));
    QCOMPARE(partitions.value(QStringLiteral("dfu")).toString(), sha256(m_shortImage));
    // No -R was given, so the device stays in "dfu".
    QCOMPARE(sim.device(QStringLiteral("D1")).value(QStringLiteral("state")).toString(), QStringLiteral("dfu"));
}

// SLOW's flash is delayed by 120000 ms, and every getvar of the tool by 1500 ms. Once SLOW holds
// the image, a getvar to QUICK must finish well within 60 s and take at least 1500 ms. If the slow
// delay were spent holding a lock shared by all calls, QUICK would be stuck behind the 120 s wait.
void tst_Simulator::slowCommandsTakeTheirTimeOutsideTheLock()
{
    SimulatedDevices sim;
    QVERIFY(sim.isValid());
    QVERIFY(sim.addDevice(QStringLiteral("SLOW"), QStringLiteral("1-2"), QStringLiteral("pos")));
    QVERIFY(sim.addDevice(QStringLiteral("QUICK"), QStringLiteral("1-3"), QStringLiteral("pos")));
    QVERIFY(sim.setFault(QStringLiteral("SLOW"), QStringLiteral("delay_match"), QStringLiteral("flash")));
    QVERIFY(sim.setFault(QStringLiteral("SLOW"), QStringLiteral("delay_ms"), QStringLiteral("120000")));
    QVERIFY(sim.setToolFault(QStringLiteral("delay_match"), QStringLiteral("getvar")));
    QVERIFY(sim.setToolFault(QStringLiteral("delay_ms"), QStringLiteral("1500")));

    // The slow flash is done (the device holds the image) and still takes its time ...
    TiedChildProcess slow;
    slow.start(
        sim.toolPath(QStringLiteral("fastboot")),
        {QStringLiteral("-s"), QStringLiteral("SLOW"), QStringLiteral("flash"), QStringLiteral("boot"), m_image});
    QVERIFY(slow.waitForStarted());
    // The image is recorded before the delay, so this shows the flash reached its waiting stage.
    QTRY_VERIFY_WITH_TIMEOUT(sim.device(QStringLiteral("SLOW"))
                                 .value(QStringLiteral("partitions"))
                                 .toObject()
                                 .contains(QStringLiteral("boot")),
                             60000);
    // ... while another device's command, itself slowed tool-wide, runs meanwhile and takes its own.
    QElapsedTimer clock;
    clock.start();
    TiedChildProcess quick;
    quick.start(sim.toolPath(QStringLiteral("fastboot")),
                {QStringLiteral("-s"), QStringLiteral("QUICK"), QStringLiteral("getvar"), QStringLiteral("boot-mode")});
    QVERIFY(quick.waitForFinished(60000));
    QCOMPARE(quick.exitCode(), 0);
    // At least 1500 ms shows that the tool-wide fault applied to QUICK's getvar.
    QVERIFY2(clock.elapsed() >= 1500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!slow.waitForFinished(100)); // a delay inside the lock would have ended before either
    slow.kill();
    QVERIFY(slow.waitForFinished(20000));
}

// The hold fault stops a "flash boot" on HELD until the file "released" exists. The image is
// rewritten in place while the flash waits, and the device must still hold the hash of the first
// content.
void tst_Simulator::heldFlashKeepsTheImageItStartedWith()
{
    SimulatedDevices sim;
    QVERIFY(sim.isValid());
    QVERIFY(sim.addDevice(QStringLiteral("HELD"), QStringLiteral("1-2"), QStringLiteral("pos")));
    const QString released = sim.folder() + QStringLiteral("/released");
    QVERIFY(sim.setFault(QStringLiteral("HELD"), QStringLiteral("hold_match"), QStringLiteral("flash boot")));
    QVERIFY(sim.setFault(QStringLiteral("HELD"), QStringLiteral("hold_file"), released));
    const QString image = sim.folder() + QStringLiteral("/held.img");
    const auto writeImage = [&image](const QByteArray& content) {
        QFile file(image); // in place, as cp writes over a file
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    };
    QVERIFY(writeImage("first build"));
    // The hash is computed from the same bytes written above, so it matches what the simulator
    // records for the first image.
    const QString first = QString::fromLatin1(
        QCryptographicHash::hash("first build", QCryptographicHash::Sha256).toHex());

    TiedChildProcess held;
    held.start(sim.toolPath(QStringLiteral("fastboot")),
               {QStringLiteral("-s"), QStringLiteral("HELD"), QStringLiteral("flash"), QStringLiteral("boot"), image});
    QVERIFY(held.waitForStarted());
    const auto boot = [&sim] {
        return sim.device(QStringLiteral("HELD")).value(QStringLiteral("partitions")).toObject().value("boot");
    };
    // The first content has been recorded and the command is waiting for the release file.
    QTRY_VERIFY_WITH_TIMEOUT(boot().toString() == first, 60000);
    // The image changes during the transfer: the device holds what the command started with.
    QVERIFY(writeImage("second build, longer"));
    // Still running 200 ms after the rewrite, so the hold is in force when the image changes.
    QVERIFY(!held.waitForFinished(200));
    // Opening the file for writing creates it, which releases the hold. The temporary QFile closes
    // at the end of the statement.
    QVERIFY(QFile(released).open(QIODevice::WriteOnly));
    QVERIFY(held.waitForFinished(20000));
    QCOMPARE(held.exitCode(), 0);
    QCOMPARE(boot().toString(), first);
}

// Both bounds are seconds with millisecond fractions. Each journal line from "log --times" starts
// with a start time in the same unit, followed by the command. Each time must lie between the
// previous time and the end bound, with 10 ms to spare on both sides. For example, with before
// 100.250, a first line at 100.300 passes, and a second at 100.295 still passes because it is not
// below 100.290.
void tst_Simulator::journalLinesCarryTheFakesStartTimes()
{
    SimulatedDevices sim;
    QVERIFY(sim.isValid());
    QVERIFY(sim.addDevice(QStringLiteral("T1"), QStringLiteral("1-2"), QStringLiteral("pos")));
    const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
    for (const QStringList& call :
         {QStringList{"fastboot", "devices"}, QStringList{"fastboot", "-s", "T1", "getvar", "boot-mode"}}) {
        TiedChildProcess process;
        process.start(sim.toolPath(call.first()), call.mid(1));
        QVERIFY(process.waitForFinished(20000));
    }
    const double after = double(QDateTime::currentMSecsSinceEpoch()) / 1000;

    QString timed;
    QVERIFY2(sim.control({QStringLiteral("log"), QStringLiteral("--times")}, &timed), qPrintable(timed));
    const QStringList lines = timed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QStringList commands;
    double previous = before;
    for (const QString& line : lines) {
        bool isTime = false;
        // Field 0 is the time. section(' ', 1) keeps everything from the second field to the end,
        // for example "fastboot -s T1 getvar boot-mode".
        const double started = line.section(QLatin1Char(' '), 0, 0).toDouble(&isTime);
        QVERIFY2(isTime && started >= previous - 0.01 && started <= after + 0.01, qPrintable(line));
        previous = started;
        commands << line.section(QLatin1Char(' '), 1);
    }
    QCOMPARE(sim.commandLog(), commands); // the plain journal: the same lines without their times
    QCOMPARE(commands, QStringList({"fastboot devices", "fastboot -s T1 getvar boot-mode"}));
}

// Creates a QCoreApplication without a GUI and runs every private slot. The moc include is needed
// because Q_OBJECT is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_Simulator)
#include "tst_Simulator.moc"
