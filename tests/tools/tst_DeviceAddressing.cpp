// One set of addressing rules: what the builder gives for a serial is what the adb and fastboot
// kinds and the tool helpers send.

#include "ToolsTestKit.h"

#include "core/DeviceAddress.h"
#include "core/FlashUtils.h"

#include <QtTest>

using namespace ToolsTestKit;

class tst_DeviceAddressing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void selectors_data();
    void selectors();
    void noConnectionIsNotAddressable();

private:
    // The first two arguments each path sent for `target`: the adb kind, the fastboot kind and the
    // tool helpers.
    QStringList sentByKind(const QString& tool, const QByteArray& args, const SharedPointer<FlashDevice2>& target);
    // Runs "getvar product" through the FlashUtils adb or fastboot helper with a 5000 ms timeout;
    // it returns the first two recorded arguments only when the helper returns 0 and exactly one
    // run was recorded, and an empty list otherwise.
    QStringList sentByHelper(const QString& tool, const SharedPointer<FlashDevice2>& target);

    QTemporaryDir m_dir;
    QString m_record;
    RecordingLogSink m_recorder;
};

void tst_DeviceAddressing::initTestCase()
{
    startCommandTests(m_recorder);
    QVERIFY(m_dir.isValid());
    m_record = m_dir.filePath(QStringLiteral("tool.record"));
}

void tst_DeviceAddressing::init()
{
    resetRegistry();
    // Both tools record into the same file; the fastboot stub also writes "OKAY\n" as its stderr
    // text.
    QVERIFY(FMConst::setTool(QStringLiteral("adb"), recordingStub(m_dir, QStringLiteral("adb"), m_record)));
    QVERIFY(FMConst::setTool(QStringLiteral("fastboot"),
                             recordingStub(m_dir, QStringLiteral("fastboot"), m_record, {}, "OKAY\n")));
}

QStringList tst_DeviceAddressing::sentByKind(const QString& tool, const QByteArray& args,
                                             const SharedPointer<FlashDevice2>& target)
{
    // Removed before each call so the single recorded run is this one.
    QFile::remove(m_record);
    const QSharedPointer<FlashCommand> kind = command(
        R"({"tool": ")" + tool.toUtf8() + R"(", "timeout": 60000, "retry": 1, "description": "d", "args": ")" + args
        + "\"}");
    // A command that is not created or does not succeed gives an empty list, which never equals an
    // expected selector.
    if (!kind || kind->execute(makeRunner(target, makeConfiguration(), &m_recorder), target) != ExecuteSuccess)
        return {};
    const QList<QStringList> runs = recordedRuns(m_record);
    // The selector is always the first two arguments, "-s" and the address.
    return runs.size() == 1 ? runs.first().mid(0, 2) : QStringList();
}

QStringList tst_DeviceAddressing::sentByHelper(const QString& tool, const SharedPointer<FlashDevice2>& target)
{
    QFile::remove(m_record);
    QString output;
    const QStringList getvar{QStringLiteral("getvar"), QStringLiteral("product")};
    const int code = tool == QLatin1String("adb") ? FlashUtils::executeAdbCmd(target.data(), getvar, 5000, output)
                                                  : FlashUtils::executeFastbootCmd(target.data(), getvar, 5000, output);
    const QList<QStringList> runs = recordedRuns(m_record);
    return code == 0 && runs.size() == 1 ? runs.first().mid(0, 2) : QStringList();
}

void tst_DeviceAddressing::selectors_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("network");
    QTest::addColumn<QStringList>("adb");
    QTest::addColumn<QStringList>("fastboot");

    // A USB serial is passed unchanged, even one that contains a colon.
    QTest::newRow("usb") << "S1" << false << QStringList{"-s", "S1"} << QStringList{"-s", "S1"};
    QTest::newRow("usb serial with a colon")
        << "AB:12" << false << QStringList{"-s", "AB:12"} << QStringList{"-s", "AB:12"};
    // For a network address adb appends the port 5555 when none is given, while fastboot prefixes
    // "tcp:" and adds no port.
    QTest::newRow("bare address") << "10.0.0.7" << true << QStringList{"-s", "10.0.0.7:5555"}
                                  << QStringList{"-s", "tcp:10.0.0.7"};
    QTest::newRow("host:port") << "10.0.0.7:5037" << true << QStringList{"-s", "10.0.0.7:5037"}
                               << QStringList{"-s", "tcp:10.0.0.7:5037"};
    QTest::newRow("host name") << "board.local" << true << QStringList{"-s", "board.local:5555"}
                               << QStringList{"-s", "tcp:board.local"};
    // Bracketed IPv6 addresses follow the same rules: the brackets stay and the port goes after
    // them.
    QTest::newRow("IPv6 with port") << "[fe80::1]:5555" << true << QStringList{"-s", "[fe80::1]:5555"}
                                    << QStringList{"-s", "tcp:[fe80::1]:5555"};
    QTest::newRow("IPv6 without port") << "[fe80::1]" << true << QStringList{"-s", "[fe80::1]:5555"}
                                       << QStringList{"-s", "tcp:[fe80::1]"};
    // An address already in "tcp:" form keeps the prefix for adb, which also adds 5555, and
    // fastboot does not double the prefix.
    QTest::newRow("tcp: form") << "tcp:10.0.0.9" << true << QStringList{"-s", "tcp:10.0.0.9:5555"}
                               << QStringList{"-s", "tcp:10.0.0.9"};
}

void tst_DeviceAddressing::selectors()
{
    QFETCH(QString, serial);
    QFETCH(bool, network);
    QFETCH(QStringList, adb);
    QFETCH(QStringList, fastboot);

    const DeviceAddress address(serial, network ? PortNumber::NetworkConnection : PortNumber::UsbConnection);
    // Every address in these rows is addressable; only the selectors differ.
    QVERIFY(address.isAddressable());
    QCOMPARE(address.adbSelector(), adb);
    QCOMPARE(address.fastbootSelector(), fastboot);

    // Network devices carry the serial as their port text as well, and USB devices carry none.
    const QString port = network ? serial : QString();
    // adb is run against a device in the main OS and fastboot against one in the provisioning OS,
    // the states each kind is sent to.
    const SharedPointer<FlashDevice2> inMainOs = device(serial, DeviceState::MainOs, 0, 0, port);
    const SharedPointer<FlashDevice2> inFastboot = device(serial, DeviceState::ProvisioningOs, 0, 0, port);
    // The kind and the helper must send the same selector the builder gave above.
    QCOMPARE(sentByKind(QStringLiteral("adb"), "shell true", inMainOs), adb);
    QCOMPARE(sentByHelper(QStringLiteral("adb"), inMainOs), adb);
    QCOMPARE(sentByKind(QStringLiteral("fastboot"), "erase cache", inFastboot), fastboot);
    QCOMPARE(sentByHelper(QStringLiteral("fastboot"), inFastboot), fastboot);
}

void tst_DeviceAddressing::noConnectionIsNotAddressable()
{
    // A device with no connection is not addressable, whatever its serial.
    const DeviceAddress address(QStringLiteral("V1"), PortNumber::NoConnection);
    QVERIFY(!address.isAddressable());
    QVERIFY(address.fastbootSelector().isEmpty());
    // The tools read an empty serial as none: no selector at all, which the callers refuse.
    for (const int connection : {int(PortNumber::UsbConnection), int(PortNumber::NetworkConnection)}) {
        const DeviceAddress unnamed(QString(), connection);
        QVERIFY(!unnamed.isAddressable());
        QVERIFY(unnamed.adbSelector().isEmpty());
        QVERIFY(unnamed.fastbootSelector().isEmpty());
    }
}

QTEST_GUILESS_MAIN(tst_DeviceAddressing)
#include "tst_DeviceAddressing.moc"
