/*
 * Checks how PortNumber prints and classifies each kind of port, and that its ordering and
 * equality make it usable as a std::map key. The data rows feed one comparing test, and the other
 * two tests fill maps directly and read back the key order or the entry count.
 */
#include "platform/device/PortNumber.h"

#include <QtTest>

#include <map>

class tst_PortNumber : public QObject
{
    Q_OBJECT

private slots:
    void textAndConnectionType_data();
    void textAndConnectionType();
    void mapsListUsbThenNetworkThenVirtual();
    void virtualPortKeepsItsIdentityWhateverItStandsFor();
};

void tst_PortNumber::textAndConnectionType_data()
{
    QTest::addColumn<PortNumber>("port");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("isVirtual");
    // The type column holds the plain number that getConnectionType returns: 1 for a USB port, 2
    // for a network port and 0 for a virtual port given no connection.
    QTest::newRow("usb") << PortNumber::usbPort("1-2.3") << "1-2.3" << 1 << false;
    QTest::newRow("network") << PortNumber::networkPort("127.0.0.1:5555") << "127.0.0.1:5555" << 2 << false;
    QTest::newRow("virtual") << PortNumber::virtualPort(4) << "virtual-4" << 0 << true;
    // A virtual port reports the connection type it was given, but its text still comes only from
    // its number.
    QTest::newRow("virtual fed by usb") << PortNumber::virtualPort(4, 1) << "virtual-4" << 1 << true;
    QTest::newRow("default") << PortNumber() << "" << 0 << false;
}

void tst_PortNumber::textAndConnectionType()
{
    QFETCH(PortNumber, port);
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(bool, isVirtual);
    QCOMPARE(port.toString(), text);
    QCOMPARE(port.getConnectionType(), type);
    QCOMPARE(port.isVirtualPort(), isVirtual);
}

void tst_PortNumber::mapsListUsbThenNetworkThenVirtual()
{
    // The expected order is USB ports first, then network ports, then virtual ports by number. USB
    // ports compare segment by segment as numbers, so "1-2" < "1-2.3" < "1-10", although "1-10"
    // would sort first as text.
    std::map<PortNumber, int> ports;
    ports[PortNumber::virtualPort(2)] = 0;
    ports[PortNumber::networkPort("10.0.0.2:5555")] = 0;
    ports[PortNumber::usbPort("2-1")] = 0;
    ports[PortNumber::usbPort("1-10")] = 0;
    ports[PortNumber::virtualPort(1)] = 0;
    ports[PortNumber::usbPort("1-2.3")] = 0;
    ports[PortNumber::usbPort("1-2")] = 0;
    QStringList order;
    for (const auto& entry : ports)
        order << entry.first.toString();
    QCOMPARE(order, QStringList({"1-2", "1-2.3", "1-10", "2-1", "10.0.0.2:5555", "virtual-1", "virtual-2"}));
}

void tst_PortNumber::virtualPortKeepsItsIdentityWhateverItStandsFor()
{
    QVERIFY(PortNumber::virtualPort(3) == PortNumber::virtualPort(3, PortNumber::UsbConnection));
    QVERIFY(PortNumber::virtualPort(3) != PortNumber::virtualPort(4));
    QVERIFY(PortNumber::usbPort("1-2") != PortNumber::networkPort("1-2"));
    std::map<PortNumber, int> ports;
    ports[PortNumber::virtualPort(3)] = 1;
    // This key counts as the same virtual port 3, so only the stored value changes and the map
    // keeps one entry.
    ports[PortNumber::virtualPort(3, PortNumber::NetworkConnection)] = 2;
    QCOMPARE(ports.size(), size_t(1));
}

QTEST_APPLESS_MAIN(tst_PortNumber)
#include "tst_PortNumber.moc"
