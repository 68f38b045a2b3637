/*
 * Builds fake sysfs trees in a temporary folder and checks the USB tree made from them. The checks
 * cover: the same records as the equivalent registry text, root hubs numbered by bus, device texts
 * kept whole, look-alike devices kept apart, and stray entries left out. Each entry becomes a
 * folder under devices/ with one file per attribute, linked by name from bus/usb/devices; that
 * folder is the root passed to buildSysfsUsbTree. init runs before every test and gives each one a
 * fresh, empty folder, so entries never carry over. The last test reads the tree through
 * getUsbTree, with the root given in an environment variable.
 */
#include <QtTest>

#include <cstring>

#include "tests/usbtree/UsbTestSupport.h"
#include "usbtree/SysfsUsbTree.h"
#include "usbtree/UsbTreeScan.h"

// The USB tree built from a fake sysfs tree, compared with what the registry text gives.
class tst_SysfsUsbTree : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void sameRecordsAsRegistryText();
    void rootHubsNumberedInBusOrder();
    void deviceTextStaysWhole();
    void devicesAreNeverMerged();
    void entryLeadingToNoFolderIsLeftOut_data();
    void entryLeadingToNoFolderIsLeftOut();
    void unreadableRootGivesNoTree();
    void scanReadsTheEnvironmentRoot();

private:
    // One device folder under devices/ with its attribute files, linked from bus/usb/devices/
    // as the kernel does. Each attribute is written with the line end sysfs adds.
    void addEntry(const QString& entry, const QMap<QString, QString>& attributes);
    void addHubTree();
    // The bus/usb/devices folder, which is the root the tree builder reads.
    std::string root() const { return m_devices.toStdString(); }

    // Replaced in init; the previous test's folder is removed along with the old object.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_devices;
};

void tst_SysfsUsbTree::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Entries live in a devices/ folder beside bus/ and are reached through links, which is the
    // layout addEntry builds.
    m_devices = m_dir->filePath(QStringLiteral("bus/usb/devices"));
    QVERIFY(QDir().mkpath(m_devices));
}

void tst_SysfsUsbTree::addEntry(const QString& entry, const QMap<QString, QString>& attributes)
{
    const QString folder = m_dir->filePath(QStringLiteral("devices/") + entry);
    QVERIFY(QDir().mkpath(folder));
    for (auto it = attributes.begin(); it != attributes.end(); ++it) {
        QFile file(folder + QLatin1Char('/') + it.key());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each value gets a trailing newline like real sysfs attributes; the records expected
        // below carry no such line end.
        file.write(it.value().toUtf8() + '\n');
    }
    QVERIFY(QFile::link(folder, m_devices + QLatin1Char('/') + entry));
}

// Bus 1: hub on port 2 with a nameless phone on port 1 and a USB 3 drive on port 3; bus 2 empty.
void tst_SysfsUsbTree::addHubTree()
{
    // usb1 is the lowest bus and takes root hub number 0.
    addEntry("usb1",
             {{"product", "xHCI Host Controller"},
              {"manufacturer", "Linux 6.1.0 xhci-hcd"},
              {"idVendor", "1d6b"},
              {"idProduct", "0002"},
              {"speed", "480"},
              {"bDeviceClass", "09"}});
    addEntry("usb2",
             {{"product", "xHCI Host Controller"},
              {"idVendor", "1d6b"},
              {"idProduct", "0003"},
              {"speed", "5000"},
              {"bDeviceClass", "09"}});
    // Folders named with a colon must not show up as devices; the record count below stays 2.
    addEntry("1-0:1.0", {{"bInterfaceClass", "09"}});
    addEntry("1-2",
             {{"product", "USB2.0 Hub"},
              {"manufacturer", "GenesysLogic"},
              {"idVendor", "05e3"},
              {"idProduct", "0608"},
              {"speed", "480"},
              {"bDeviceClass", "09"}});
    addEntry("1-2:1.0", {{"bInterfaceClass", "09"}});
    // The phone has no product file, so its product name stays null.
    addEntry("1-2.1",
             {{"serial", "0123456789ABCDEF"},
              {"manufacturer", "Google"},
              {"idVendor", "18d1"},
              {"idProduct", "4ee7"},
              {"speed", "480"},
              {"bDeviceClass", "00"}});
    // Speed 5000 puts the drive in the USB 3 field.
    addEntry("1-2.3",
             {{"product", "Flash Drive"},
              {"serial", "AA00000000123"},
              {"manufacturer", "Kingston"},
              {"idVendor", "0951"},
              {"idProduct", "16a3"},
              {"speed", "5000"},
              {"bDeviceClass", "00"}});
}

void tst_SysfsUsbTree::sameRecordsAsRegistryText()
{
    addHubTree();
    USBTreePtr fromSysfs(buildSysfsUsbTree(root()));
    USBTreePtr fromText = parseFile(QFINDTESTDATA("data/registry-sysfs-hub.txt"));
    QVERIFY(fromSysfs && fromText);
    QCOMPARE(fromSysfs->name, fromText->name);
    QCOMPARE(fromSysfs->klass, fromText->klass);
    // The sysfs root takes the registry root's name and class and sits at depth 0 like a registry
    // entry.
    QCOMPARE(fromSysfs->depth, 0);

    Records sysfs(fromSysfs.get());
    Records registry(fromText.get());
    QCOMPARE(sysfs.size(), 2);
    QCOMPARE(registry.size(), 2);
    // Both lists come in the same order, so the records are matched by index.
    for (int i = 0; i < 2; ++i) {
        const PortscopeDeviceProperties& a = sysfs[i];
        const PortscopeDeviceProperties& b = registry[i];
        QCOMPARE(hexBytes(a.usb2Address), hexBytes(b.usb2Address));
        QCOMPARE(hexBytes(a.usb3Address), hexBytes(b.usb3Address));
        QCOMPARE(hexBytes(a.hubAddress), hexBytes(b.hubAddress));
        QCOMPARE(a.isUsb3, b.isUsb3);
        QCOMPARE(a.speed, b.speed);
        QCOMPARE(text(a.serialNumber), text(b.serialNumber));
        QCOMPARE(a.vendorId, b.vendorId);
        QCOMPARE(text(a.vendorName), text(b.vendorName));
        QCOMPARE(a.productId, b.productId);
        QCOMPARE(text(a.productName), text(b.productName));
        QCOMPARE(text(a.locationId), text(b.locationId));
    }

    const PortscopeDeviceProperties& phone = sysfs[0];
    QCOMPARE(text(phone.productName), QStringLiteral("<null>"));
    // Root hub 0, hub port 2, phone port 1: three port numbers, and the hub address counts one
    // fewer.
    QCOMPARE(hexBytes(phone.usb2Address), QStringLiteral("00 02 01 00 00 00 00 03"));
    QCOMPARE(hexBytes(phone.hubAddress), QStringLiteral("00 02 01 00 00 00 00 02"));
    // Speed 480 gives 1 and 5000 gives 2, as "Device Speed" values 2 and 3 do in registry text.
    QCOMPARE(phone.speed, 1u);
    // idVendor and idProduct files are read as hex, unlike the decimal registry values.
    QCOMPARE(int(phone.vendorId), 0x18d1);
    QCOMPARE(int(phone.productId), 0x4ee7);
    QCOMPARE(text(phone.serialNumber), QStringLiteral("0123456789ABCDEF"));
    QCOMPARE(text(phone.locationId), QStringLiteral("18939904")); // 0x01210000

    const PortscopeDeviceProperties& drive = sysfs[1];
    QCOMPARE(text(drive.productName), QStringLiteral("Flash Drive"));
    QCOMPARE(drive.speed, 2u);
    QCOMPARE(drive.isUsb3, 1u);
    QCOMPARE(hexBytes(drive.usb3Address), QStringLiteral("00 02 03 00 00 00 00 03"));
    // A USB 3 device leaves the USB 2 field zero.
    QCOMPARE(hexBytes(drive.usb2Address), QStringLiteral("00 00 00 00 00 00 00 00"));
    QCOMPARE(text(drive.vendorName), QStringLiteral("Kingston"));
}

void tst_SysfsUsbTree::rootHubsNumberedInBusOrder()
{
    // Created out of bus order, so the numbering cannot follow creation order.
    addEntry("usb10", {{"product", "EHCI Host Controller"}});
    addEntry("usb2", {{"product", "xHCI Host Controller"}});
    addEntry("10-1", {{"product", "Mouse"}});
    USBTreePtr tree(buildSysfsUsbTree(root()));
    QVERIFY(tree);
    QCOMPARE(tree->children.size(), size_t(2));
    // The key ends with the bus number as two hex digits and six zeros: bus 2 gives 02, bus 10
    // gives 0a.
    USBTree* bus2 = child(tree.get(), "  +-o xHCI Host Controller@02000000");
    USBTree* bus10 = child(tree.get(), "  +-o EHCI Host Controller@0a000000");
    QVERIFY(bus2 && bus10);
    QCOMPARE(bus2->klass, std::string("IOUSBRootHubDevice"));
    // Numbers follow the bus number, 2 before 10, even though "usb10" sorts first as text.
    QCOMPARE(propertyOf(bus2, "PortNum"), QStringLiteral("0"));
    QCOMPARE(propertyOf(bus10, "PortNum"), QStringLiteral("1"));
    const std::list<USBTree*> devices = getEndDevices(tree.get(), nullptr);
    QCOMPARE(names(devices), QStringList{"Mouse"});
    QCOMPARE(devices.front()->parent, bus10);
    // Root hub 1, port 1, two port numbers.
    QCOMPARE(hexBytes(getUSBAddress(devices.front())), QStringLiteral("01 01 00 00 00 00 00 02"));
}

void tst_SysfsUsbTree::deviceTextStaysWhole()
{
    // Each text mixes ",", "<", "@", "=" and quotes, all of which mean something in registry
    // lines; the records must give them back unchanged.
    const QString product = QStringLiteral("Cam, <HD> @ 4K = \"best\"");
    const QString vendor = QStringLiteral("Acme = Labs, Inc.");
    const QString serial = QStringLiteral("S/N <1>@2, 3 = 4");
    addEntry("usb1", {{"product", "xHCI Host Controller"}});
    addEntry("1-1", {{"product", product}, {"manufacturer", vendor}, {"serial", serial}, {"idVendor", "abcd"}});
    addEntry("1-2", {{"product", "Plain"}, {"idVendor", "1234"}});
    USBTreePtr tree(buildSysfsUsbTree(root()));
    QVERIFY(tree);
    Records records(tree.get());
    QCOMPARE(records.size(), 2);
    QCOMPARE(text(records[0].productName), product);
    QCOMPARE(text(records[0].vendorName), vendor);
    QCOMPARE(text(records[0].serialNumber), serial);
    QCOMPARE(int(records[0].vendorId), 0xabcd);
    // Port 1 under root hub 0.
    QCOMPARE(hexBytes(records[0].usb2Address), QStringLiteral("00 01 00 00 00 00 00 02"));
    QCOMPARE(text(records[1].productName), QStringLiteral("Plain"));
    QCOMPARE(int(records[1].vendorId), 0x1234);
}

void tst_SysfsUsbTree::devicesAreNeverMerged()
{
    // Ports 1 and 17 share a location id digit; the device without a hub has nowhere to hang.
    addEntry("usb1", {{"product", "xHCI Host Controller"}});
    addEntry("1-1", {{"product", "Board"}});
    // Same product name as 1-1; the two must stay separate devices.
    addEntry("1-17", {{"product", "Board"}});
    // No 1-5 entry exists, so this device has no parent hub and is left out.
    addEntry("1-5.2", {{"product", "Orphan"}});
    USBTreePtr tree(buildSysfsUsbTree(root()));
    QVERIFY(tree);
    Records records(tree.get());
    QCOMPARE(records.size(), 2);
    QStringList addresses{hexBytes(records[0].usb2Address), hexBytes(records[1].usb2Address)};
    // Sorted because the test does not fix which of the two records comes first.
    addresses.sort();
    // Port 17 appears as 0x11 in the address byte.
    QCOMPARE(addresses, (QStringList{"00 01 00 00 00 00 00 02", "00 11 00 00 00 00 00 02"}));
    // The location id keeps one hex digit a port, as its header says: only the address tells
    // these two apart.
    QCOMPARE(text(records[0].locationId), QStringLiteral("17825792")); // 0x01100000
    QCOMPARE(text(records[1].locationId), text(records[0].locationId));
}

void tst_SysfsUsbTree::entryLeadingToNoFolderIsLeftOut_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::newRow("plain file named like a device") << "1-2"
                                                    << "file";
    QTest::newRow("broken link named like a device") << "1-2"
                                                     << "broken link";
    QTest::newRow("link loop named like a device") << "1-2"
                                                   << "link loop";
    QTest::newRow("plain file named like a root hub") << "usb2"
                                                      << "file";
    QTest::newRow("broken link named like a root hub") << "usb2"
                                                       << "broken link";
}

void tst_SysfsUsbTree::entryLeadingToNoFolderIsLeftOut()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    addEntry("usb1", {{"product", "xHCI Host Controller"}});
    addEntry("1-1", {{"product", "Board"}});
    const QString entry = m_devices + QLatin1Char('/') + name;
    if (kind == QLatin1String("file")) {
        QFile file(entry);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == QLatin1String("broken link")) {
        // A link to a path under devices/ that is never created.
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("devices/absent")), entry));
    } else {
        // A link to itself can never be resolved.
        QVERIFY(QFile::link(entry, entry));
    }
    // Confirms the stray entry exists before the build, so the expected count cannot pass by
    // accident.
    QVERIFY(QFileInfo(entry).isFile() || QFileInfo(entry).isSymLink());

    USBTreePtr tree(buildSysfsUsbTree(root()));
    QVERIFY(tree);
    // Only usb1 becomes a root hub and only Board a device, whatever the stray entry is named.
    QCOMPARE(tree->children.size(), size_t(1));
    QCOMPARE(names(getEndDevices(tree.get(), nullptr)), QStringList{"Board"});
}

void tst_SysfsUsbTree::unreadableRootGivesNoTree()
{
    // A root that does not exist gives no tree at all.
    QVERIFY(!buildSysfsUsbTree(m_dir->filePath(QStringLiteral("absent")).toStdString()));
    // An existing but empty root gives a tree with no root hubs.
    USBTreePtr empty(buildSysfsUsbTree(root()));
    QVERIFY(empty);
    QVERIFY(empty->children.empty());
}

void tst_SysfsUsbTree::scanReadsTheEnvironmentRoot()
{
    if (QFileInfo::exists(QStringLiteral("/usr/sbin/ioreg")))
        QSKIP("this system has the registry tool; the sysfs tree is not read");
    addHubTree();
    const QByteArray saved = qgetenv("QLN_USB_SYSFS_ROOT");
    // getUsbTree takes its sysfs root from this variable.
    qputenv("QLN_USB_SYSFS_ROOT", m_devices.toLocal8Bit());
    USBTreePtr tree(getUsbTree());
    // The variable is restored before any check, because a failing check returns at once.
    qputenv("QLN_USB_SYSFS_ROOT", saved);
    QVERIFY(tree);
    // The nameless phone lists with an empty name, then the drive; the hubs are not listed.
    QCOMPARE(names(getEndDevices(tree.get(), nullptr)), (QStringList{"", "Flash Drive"}));
}

QTEST_GUILESS_MAIN(tst_SysfsUsbTree)
#include "tst_SysfsUsbTree.moc"
