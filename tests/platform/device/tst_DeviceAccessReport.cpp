// When an operator hears of a device its tool cannot use: once per change, offline only once it
// has lasted the quiet time (adb lists a phone offline while it connects), "can be used now" only
// after a warning, and what the quiet time holds back when the program stops waiting.

#include "platform/device/DeviceAccessReport.h"

#include <QtTest>

#include <limits>

namespace {

const qint64 kQuietMs = 3000;

DummyDevice phone(DeviceAccess access, const QString& port = QStringLiteral("1-2"), bool connected = true)
{
    DummyDevice device;
    device.setPort(PortNumber::usbPort(port));
    device.setSerial(QStringLiteral("A1"));
    device.setAccess(access);
    device.setConnected(connected);
    return device;
}

} // namespace

class tst_DeviceAccessReport : public QObject
{
    Q_OBJECT

private slots:
    void newsOfAPhoneAsItsScansSeeIt_data();
    void newsOfAPhoneAsItsScansSeeIt();
    void heldBackOfflineIsTakenOnce();
    void nextScanIsDueWhenTheQuietTimeEnds();
};

void tst_DeviceAccessReport::newsOfAPhoneAsItsScansSeeIt_data()
{
    QTest::addColumn<QList<int>>("accesses"); // one a scan, a second apart
    QTest::addColumn<QList<bool>>("news");

    const int usable = int(DeviceAccess::Usable);
    const int offline = int(DeviceAccess::Offline);
    const int unauthorized = int(DeviceAccess::Unauthorized);
    const int noPermissions = int(DeviceAccess::NoPermissions);
    QTest::newRow("usable: nothing to say") << QList<int>{usable, usable} << QList<bool>{false, false};
    QTest::newRow("unauthorized at once, once")
        << QList<int>{unauthorized, unauthorized, usable} << QList<bool>{true, false, true};
    QTest::newRow("offline during a handshake: not a word")
        << QList<int>{offline, offline, usable} << QList<bool>{false, false, false};
    QTest::newRow("offline that lasts: once, then usable again")
        << QList<int>{offline, offline, offline, offline, offline, usable}
        << QList<bool>{false, false, false, true, false, true};
    QTest::newRow("a daemon restart: quiet")
        << QList<int>{usable, offline, offline, usable} << QList<bool>{false, false, false, false};
    // The permissions were mended; the phone then connects: usable only at the end.
    QTest::newRow("no permissions, offline, usable")
        << QList<int>{noPermissions, offline, offline, usable} << QList<bool>{true, false, false, true};
    QTest::newRow("offline, then the prompt")
        << QList<int>{offline, unauthorized, unauthorized} << QList<bool>{false, true, false};
    // Each spell of offline counts from its own start.
    QTest::newRow("offline, unauthorized, offline")
        << QList<int>{offline, offline, unauthorized, offline, offline, offline, offline}
        << QList<bool>{false, false, true, false, false, false, true};
}

void tst_DeviceAccessReport::newsOfAPhoneAsItsScansSeeIt()
{
    QFETCH(QList<int>, accesses);
    QFETCH(QList<bool>, news);
    DeviceAccessReport report;
    report.setOfflineQuietMs(kQuietMs);
    QList<bool> said;
    for (int scan = 0; scan < accesses.size(); ++scan)
        said << report.isNews(phone(DeviceAccess(accesses.at(scan))), 1000 * scan);
    QCOMPARE(said, news);
}

void tst_DeviceAccessReport::heldBackOfflineIsTakenOnce()
{
    DeviceAccessReport report;
    report.setOfflineQuietMs(kQuietMs);
    QVERIFY(!report.isNews(phone(DeviceAccess::Offline), 0));
    QVERIFY(report.isNews(phone(DeviceAccess::Unauthorized, "1-3"), 0));
    QVERIFY(!report.isNews(phone(DeviceAccess::Offline, "1-4"), 0));
    QVERIFY(!report.isNews(phone(DeviceAccess::Usable, "1-4", false), 100)); // gone: nothing to say of it

    const QList<DummyDevice> heldBack = report.takeHeldBack();
    QCOMPARE(heldBack.size(), 1);
    QCOMPARE(heldBack.at(0).getPort(), PortNumber::usbPort("1-2"));
    QCOMPARE(heldBack.at(0).getAccess(), DeviceAccess::Offline);
    // Said now: neither again nor when the quiet time ends; usable is news.
    QVERIFY(report.takeHeldBack().isEmpty());
    QVERIFY(!report.isNews(phone(DeviceAccess::Offline), 10000));
    QVERIFY(report.isNews(phone(DeviceAccess::Usable), 11000));

    // A phone that comes back offline after it went away is a new one.
    QVERIFY(!report.isNews(phone(DeviceAccess::Usable, "1-2", false), 12000));
    QVERIFY(!report.isNews(phone(DeviceAccess::Offline), 13000));
    QCOMPARE(report.takeHeldBack().size(), 1);
}

// The scanner looks again when an offline phone's quiet time ends, counted from the scan that
// first saw it offline: it is named then, not at whichever scan comes after.
void tst_DeviceAccessReport::nextScanIsDueWhenTheQuietTimeEnds()
{
    constexpr qint64 never = std::numeric_limits<qint64>::max();
    DeviceAccessReport report;
    report.setOfflineQuietMs(kQuietMs);
    QCOMPARE(report.nextQuietEndMs(0), never);
    QVERIFY(report.isNews(phone(DeviceAccess::Unauthorized, "1-3"), 0)); // said at once: nothing to wait for
    QCOMPARE(report.nextQuietEndMs(0), never);

    QVERIFY(!report.isNews(phone(DeviceAccess::Offline), 1000));
    QCOMPARE(report.nextQuietEndMs(1000), 1000 + kQuietMs);
    QVERIFY(!report.isNews(phone(DeviceAccess::Offline), 3000));
    QVERIFY(!report.isNews(phone(DeviceAccess::Offline, "1-4"), 3500));
    QCOMPARE(report.nextQuietEndMs(3500), 1000 + kQuietMs);
    QVERIFY(report.isNews(phone(DeviceAccess::Offline), 1000 + kQuietMs));
    QCOMPARE(report.nextQuietEndMs(1000 + kQuietMs), 3500 + kQuietMs);
    // Due already and not seen since: the scan that comes names it, no time to wait for.
    QCOMPARE(report.nextQuietEndMs(3500 + kQuietMs), never);
    // Usable before its time ends: nothing to wait for.
    QVERIFY(!report.isNews(phone(DeviceAccess::Usable, "1-4"), 5000));
    QCOMPARE(report.nextQuietEndMs(5000), never);
}

QTEST_GUILESS_MAIN(tst_DeviceAccessReport)
#include "tst_DeviceAccessReport.moc"
