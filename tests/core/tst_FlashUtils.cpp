/*
 * Checks the argument vectors FlashUtils gives fastboot and adb by pointing both tools at shell
 * scripts that record their arguments. initTestCase writes the scripts once into m_dir. init gives
 * each test function a settings scope, points the tool settings at the scripts and deletes earlier
 * records. recordedArguments reads a record back, or yields kNotRun when there is none.
 * argumentVectors drives both six-argument commands over device states, connection types, serials
 * and the forced vendor flag; the other tests cover the four-argument probe form, ending a probe
 * through ProbeStop, and refusing a device whose port lock another process holds.
 */
#include "core/FlashUtils.h"

#include "SettingsScope.h"
#include "core/ChildProcess.h"
#include "core/DeviceClaim.h"
#include "core/FMConst.h"
#include "platform/device/Device.h"
#include "platform/device/DummyDevice.h"
#include "platform/device/PortNumber.h"
#include "platform/device/ProbeStop.h"
#include "platform/device/ProbeTarget.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>
#include <optional>
#include <thread>

namespace {

// No real record can equal it, since each recorded argument ends in a newline; data rows use it as
// the expectation for commands that must not run.
const QString kNotRun = QStringLiteral("<not run>");

// Wraps a DummyDevice in a Device. A USB device always gets port 1-2, which the claim test locks;
// a network device's port comes from its serial; any other type gets virtual port 1, on which
// fastboot refuses to run.
DevicePtr makeDevice(DeviceState state, int connectionType, const QString& serial)
{
    DummyDevice data;
    data.setState(state);
    data.setSerial(serial);
    switch (connectionType) {
    case PortNumber::UsbConnection:
        data.setPort(PortNumber::usbPort(QStringLiteral("1-2")));
        break;
    case PortNumber::NetworkConnection:
        data.setPort(PortNumber::networkPort(serial));
        break;
    default:
        data.setPort(PortNumber::virtualPort(1));
        break;
    }
    return DevicePtr(new Device(data, nullptr));
}

} // namespace

class tst_FlashUtils : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void argumentVectors_data();
    void argumentVectors();
    void probeFormsRunQuietly();
    void stoppedProbeEndsItsProgram_data();
    void stoppedProbeEndsItsProgram();
    void deviceTakenElsewhereIsNeverCommanded();

private:
    // The tool's recorded argument vector, one argument a line; kNotRun when it did not run.
    QString recordedArguments(const QString& tool) const;

    // Holds both fake tools for the whole run, with their .args records beside them.
    QTemporaryDir m_dir;
    std::optional<SettingsScope> m_settings; // made in init(), put back in cleanup()
};

void tst_FlashUtils::initTestCase()
{
    QVERIFY(m_dir.isValid());
    for (const QString& tool : {QStringLiteral("fastboot"), QStringLiteral("adb")}) {
        const QString path = m_dir.filePath(tool);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The script writes each argument on its own line into its own path plus .args; the word
        // ran that it prints becomes the output the tests compare.
        file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\necho ran\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
}

void tst_FlashUtils::init()
{
    m_settings.emplace();
    QVERIFY(FMConst::setTool(FMConst::FASTBOOT_TOOL_ID, m_dir.filePath(QStringLiteral("fastboot"))));
    QVERIFY(FMConst::setTool(FMConst::ADB_TOOL_ID, m_dir.filePath(QStringLiteral("adb"))));
    // Removes the previous test's records, so a tool that does not run in this test reads as
    // kNotRun.
    QFile::remove(m_dir.filePath(QStringLiteral("fastboot.args")));
    QFile::remove(m_dir.filePath(QStringLiteral("adb.args")));
}

void tst_FlashUtils::cleanup()
{
    m_settings.reset();
}

QString tst_FlashUtils::recordedArguments(const QString& tool) const
{
    QFile file(m_dir.filePath(tool + QStringLiteral(".args")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : kNotRun;
}

void tst_FlashUtils::argumentVectors_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<bool>("hasDevice");
    QTest::addColumn<DeviceState>("state");
    QTest::addColumn<int>("connection"); // 1 USB, 2 Ethernet, 0 none
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("forceVendorId");
    QTest::addColumn<QString>("expected"); // argv after the program, one a line; or kNotRun

    const QString fb = QStringLiteral("fastboot");
    const QString adb = QStringLiteral("adb");
    using S = DeviceState;
    // Fastboot runs in ProvisioningOs and Tos, with the serial after -s.
    QTest::newRow("fastboot pos usb") << fb << true << S::ProvisioningOs << 1 << "SER1" << false
                                      << "-s\nSER1\ngetvar\nproduct\n";
    QTest::newRow("fastboot tos usb") << fb << true << S::Tos << 1 << "SER1" << false << "-s\nSER1\ngetvar\nproduct\n";
    // The forced vendor flag puts -i and its value before the selector.
    QTest::newRow("fastboot pos usb forced vendor")
        << fb << true << S::ProvisioningOs << 1 << "SER1" << true << "-i\n0x8087\n-s\nSER1\ngetvar\nproduct\n";
    // A network serial gets a tcp: prefix unless it already has one, as in the scheme row below.
    QTest::newRow("fastboot pos network")
        << fb << true << S::ProvisioningOs << 2 << "192.168.42.1" << false << "-s\ntcp:192.168.42.1\ngetvar\nproduct\n";
    QTest::newRow("fastboot tos network forced vendor") << fb << true << S::Tos << 2 << "10.0.0.7:5554" << true
                                                        << "-i\n0x8087\n-s\ntcp:10.0.0.7:5554\ngetvar\nproduct\n";
    QTest::newRow("fastboot network serial with scheme")
        << fb << true << S::ProvisioningOs << 2 << "tcp:10.0.0.7" << false << "-s\ntcp:10.0.0.7\ngetvar\nproduct\n";
    // Without its selector the command would go to whichever device fastboot finds.
    QTest::newRow("fastboot no connection type") << fb << true << S::ProvisioningOs << 0 << "SER1" << false << kNotRun;
    QTest::newRow("fastboot without serial") << fb << true << S::ProvisioningOs << 1 << "" << false << kNotRun;
    // MainOs, Cos, DnxOs and RecoveryOs are refused for fastboot, RecoveryOs even with the forced
    // flag set.
    QTest::newRow("fastboot in mos") << fb << true << S::MainOs << 1 << "SER1" << false << kNotRun;
    QTest::newRow("fastboot in cos") << fb << true << S::Cos << 1 << "SER1" << false << kNotRun;
    QTest::newRow("fastboot in dnx os") << fb << true << S::DnxOs << 1 << "SER1" << false << kNotRun;
    QTest::newRow("fastboot in ros") << fb << true << S::RecoveryOs << 1 << "SER1" << true << kNotRun;
    // With no device there is no selector; the arguments pass as given, after -i when the flag is
    // set.
    QTest::newRow("fastboot without device") << fb << false << S::Unknown << 0 << "" << false << "getvar\nproduct\n";
    QTest::newRow("fastboot without device forced vendor")
        << fb << false << S::Unknown << 0 << "" << true << "-i\n0x8087\ngetvar\nproduct\n";

    // Adb runs in MainOs and Cos; the forced vendor flag adds nothing to adb's arguments.
    QTest::newRow("adb mos usb") << adb << true << S::MainOs << 1 << "SER1" << true << "-s\nSER1\ngetvar\nproduct\n";
    QTest::newRow("adb cos usb") << adb << true << S::Cos << 1 << "SER1" << false << "-s\nSER1\ngetvar\nproduct\n";
    // A bare network address gets port 5555 appended; an address that already has a port, 5555 or
    // another, keeps it.
    QTest::newRow("adb mos network bare")
        << adb << true << S::MainOs << 2 << "192.168.42.1" << false << "-s\n192.168.42.1:5555\ngetvar\nproduct\n";
    QTest::newRow("adb mos network 5555")
        << adb << true << S::MainOs << 2 << "192.168.42.1:5555" << false << "-s\n192.168.42.1:5555\ngetvar\nproduct\n";
    QTest::newRow("adb mos network other port")
        << adb << true << S::MainOs << 2 << "192.168.42.1:5037" << false << "-s\n192.168.42.1:5037\ngetvar\nproduct\n";
    // Unlike fastboot, adb runs with the plain serial when the device has no connection type.
    QTest::newRow("adb mos no connection type")
        << adb << true << S::MainOs << 0 << "SER1" << false << "-s\nSER1\ngetvar\nproduct\n";
    QTest::newRow("adb without serial") << adb << true << S::MainOs << 1 << "" << false << kNotRun;
    QTest::newRow("adb in pos") << adb << true << S::ProvisioningOs << 1 << "SER1" << false << kNotRun;
    QTest::newRow("adb in tos") << adb << true << S::Tos << 1 << "SER1" << false << kNotRun;
    QTest::newRow("adb in dnx firmware") << adb << true << S::DnxFirmware << 1 << "SER1" << false << kNotRun;
    // This last row leaves the global FORCE_FASTBOOT_VENDOR_ID false, which the later tests'
    // expectations without -i rely on, since cleanup() does not reset it.
    QTest::newRow("adb without device") << adb << false << S::Unknown << 0 << "" << false << "getvar\nproduct\n";
}

void tst_FlashUtils::argumentVectors()
{
    QFETCH(QString, tool);
    QFETCH(bool, hasDevice);
    QFETCH(DeviceState, state);
    QFETCH(int, connection);
    QFETCH(QString, serial);
    QFETCH(bool, forceVendorId);
    QFETCH(QString, expected);

    FMConst::FORCE_FASTBOOT_VENDOR_ID = forceVendorId;
    const DevicePtr device = hasDevice ? makeDevice(state, connection, serial) : DevicePtr();
    const QStringList arguments{QStringLiteral("getvar"), QStringLiteral("product")};
    // A marker, so that a refused command is seen to leave output as it was.
    QString output = QStringLiteral("untouched");
    bool success = false;
    const int code = tool == QLatin1String("fastboot")
        ? FlashUtils::executeFastbootCmd(device.data(), arguments, 5000, false, &success, output)
        : FlashUtils::executeAdbCmd(device.data(), arguments, 5000, false, &success, output);

    QCOMPARE(recordedArguments(tool), expected);
    // Refused: -1, with output and success untouched. Run: the script's exit code 0, its printed
    // text and success true.
    if (expected == kNotRun) {
        QCOMPARE(code, -1);
        QCOMPARE(output, QStringLiteral("untouched"));
        QCOMPARE(success, false);
    } else {
        QCOMPARE(code, 0);
        QCOMPARE(output, QStringLiteral("ran\n"));
        QCOMPARE(success, true);
    }
}

void tst_FlashUtils::probeFormsRunQuietly()
{
    const DevicePtr fastbootDevice = makeDevice(DeviceState::ProvisioningOs, 1, QStringLiteral("F1"));
    const DevicePtr adbDevice = makeDevice(DeviceState::MainOs, 1, QStringLiteral("A1"));
    QString output;
    // The four-argument probe form builds the same selector and returns the tool's exit code.
    QCOMPARE(FlashUtils::executeFastbootCmd(fastbootDevice.data(), {QStringLiteral("devices")}, 5000, output), 0);
    QCOMPARE(recordedArguments(QStringLiteral("fastboot")), QStringLiteral("-s\nF1\ndevices\n"));
    QCOMPARE(output, QStringLiteral("ran\n"));
    QCOMPARE(FlashUtils::executeAdbCmd(adbDevice.data(), {QStringLiteral("devices")}, 5000, output), 0);
    QCOMPARE(recordedArguments(QStringLiteral("adb")), QStringLiteral("-s\nA1\ndevices\n"));
    // The state rules hold here too: adb on a ProvisioningOs device returns -1.
    QCOMPARE(FlashUtils::executeAdbCmd(fastbootDevice.data(), {QStringLiteral("devices")}, 5000, output), -1);
}

void tst_FlashUtils::stoppedProbeEndsItsProgram_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<DeviceState>("state");
    QTest::newRow("fastboot") << "fastboot" << DeviceState::ProvisioningOs;
    QTest::newRow("adb") << "adb" << DeviceState::MainOs;
}

// The device library stops a probe whose answer it no longer wants (ProbeTarget): the probe form
// ends the program it runs at once, however long its own time-out, and runs nothing for a probe
// stopped before.
void tst_FlashUtils::stoppedProbeEndsItsProgram()
{
    QFETCH(QString, tool);
    QFETCH(DeviceState, state);
    // A tool that waits, as fastboot waits for a device that is no longer in fastboot.
    const QString program = m_dir.filePath(tool + QStringLiteral("-waiting"));
    const QString pidFile = program + QStringLiteral(".pid");
    QFile::remove(pidFile);
    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // exec keeps the shell's process id for sleep, so the recorded pid is the process the probe
    // must end.
    script.write("#!/bin/sh\necho $$ > \"$0.pid\"\nexec sleep 600\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(FMConst::setTool(tool == QLatin1String("adb") ? FMConst::ADB_TOOL_ID : FMConst::FASTBOOT_TOOL_ID, program));
    DummyDevice data;
    data.setState(state);
    data.setSerial(QStringLiteral("P1"));
    data.setPort(PortNumber::usbPort(QStringLiteral("1-2")));
    ProbeStop stop;
    // The probe reaches its device through this target, which is tied to stop.
    const ProbeTarget target(data, stop);
    const QStringList arguments{QStringLiteral("getvar"), QStringLiteral("product")};
    // As long as the sleep and far past the test's waits, so only the stop can end the probe.
    const int noTimeOutHereMs = 600000;
    const auto probe = [&] {
        QString output;
        return tool == QLatin1String("adb")
            ? FlashUtils::executeAdbCmd(&target, arguments, noTimeOutHereMs, output)
            : FlashUtils::executeFastbootCmd(&target, arguments, noTimeOutHereMs, output);
    };
    const auto waitingPid = [&pidFile] {
        QFile file(pidFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    };

    std::atomic<int> code{0};
    std::atomic<bool> returned{false};
    std::thread running([&] {
        code = probe();
        returned = true;
    });
    // Runs on every way out, a failed QTRY included: destroying a still-joinable std::thread calls
    // std::terminate, and without the kill the join would wait out the whole sleep.
    const auto joined = qScopeGuard([&] {
        if (!returned && waitingPid() > 0)
            ::kill(pid_t(waitingPid()), SIGKILL); // the stop failed: end the tool for the test's sake
        running.join();
    });
    // The pid file shows the tool is running before the stop, so the stop meets a running program
    // rather than one not yet started.
    QTRY_VERIFY_WITH_TIMEOUT(waitingPid() > 0, 30000);
    stop.stop();
    QTRY_VERIFY_WITH_TIMEOUT(returned, 20000);
    QCOMPARE(int(code), -1);
    // Signal 0 only tests the pid; an unreaped child would still answer 0, so -1 shows the program
    // was both ended and reaped.
    QCOMPARE(::kill(pid_t(waitingPid()), 0), -1); // gone

    // With the file deleted, its absence after the second probe shows that a probe on an already
    // stopped target starts nothing.
    QFile::remove(pidFile);
    QCOMPARE(probe(), -1);
    QVERIFY(!QFile::exists(pidFile));
}

// A device another instance flashes is neither probed nor commanded, by any device form; this
// process's own claim does not stop it.
void tst_FlashUtils::deviceTakenElsewhereIsNeverCommanded()
{
    qunsetenv("QLN_USB_SYSFS_ROOT");
    QString error;
    // An empty folder means it could not be had; error then says why.
    const QString folder = DeviceClaim::folder(error);
    QVERIFY2(!folder.isEmpty(), qPrintable(error));
    const DevicePtr inFastboot = makeDevice(DeviceState::ProvisioningOs, 1, QStringLiteral("F1"));
    // Same serial and the same USB port 1-2 as inFastboot, so both forms meet the one lock.
    const DevicePtr inMainOs = makeDevice(DeviceState::MainOs, 1, QStringLiteral("F1"));
    const QStringList arguments{QStringLiteral("reboot")};
    QString output;

    ChildProcess holder;
    // flock takes the lock on the port's file in the claim folder before it runs the shell, so the
    // line locked proves another process holds the port.
    holder.start(QStringLiteral("flock"),
                 {folder + QStringLiteral("/port-1-2.lock"), QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("echo locked; exec sleep 60")});
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(FlashUtils::executeFastbootCmd(inFastboot.data(), arguments, 5000, output), -1);
    // The six-argument form with a null success pointer is refused the same way.
    QCOMPARE(FlashUtils::executeAdbCmd(inMainOs.data(), arguments, 5000, false, nullptr, output), -1);
    QCOMPARE(recordedArguments(QStringLiteral("fastboot")), kNotRun);
    QCOMPARE(recordedArguments(QStringLiteral("adb")), kNotRun);
    // flock holds the lock until it ends; holder is stopped and waited for before the claim is
    // tried.
    holder.killGroup();
    QVERIFY(holder.waitForFinished(10000));

    // Kept to the end, so this process holds the port while the last command runs.
    std::unique_ptr<DeviceClaim> claim;
    // The kernel drops the lock a moment after `flock` is reaped.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return DeviceClaim::take(PortNumber::usbPort(QStringLiteral("1-2")), {QStringLiteral("F1")}, claim, error)
                == DeviceClaim::Taken;
        },
        10000));
    // With the port now claimed here, the command runs and records its selector.
    QCOMPARE(FlashUtils::executeFastbootCmd(inFastboot.data(), arguments, 5000, output), 0);
    QCOMPARE(recordedArguments(QStringLiteral("fastboot")), QStringLiteral("-s\nF1\nreboot\n"));
}

QTEST_GUILESS_MAIN(tst_FlashUtils)
#include "tst_FlashUtils.moc"
