// A device's claim: the lock file where the README says, an flock that another process (here the
// util-linux `flock` program) and this one exclude each other by, gone when the claim is let go;
// what other processes read of it before they send a device anything; the record of a flash's
// end that makes runs started together divide the devices; and the folder without a runtime
// folder, in the home, where no other user can make it first.

#include "core/ChildProcess.h"
#include "core/DeviceClaim.h"
#include "core/FlashEndRecord.h"
#include "platform/log/LoggedObject.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>

class tst_DeviceClaim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void claimExcludesEveryOtherUntilLetGo();
    void deviceHeldByAnotherProcessIsRefused();
    void readersNeverCostAClaim();
    // Before markRunStart: what other instances finished does not count.
    void finishedDevicesCountOnlyAfterTheRunStart();
    void deviceFinishedElsewhereSinceTheRunStart_data();
    void deviceFinishedElsewhereSinceTheRunStart();
    void deviceFinishedElsewhereIsSoWhileAnotherInstanceLooks();
    void ownEndIsNoOtherInstancesEnd();
    void withoutRuntimeFolderClaimsLiveInTheHome();
    void noClaimNoFlash();

private:
    // Holds the lock file of port 1-2 in another process until the returned process is killed.
    static bool holdElsewhere(ChildProcess& holder, const QString& lockFile);
    // Writes the end record of port 1-2 as another instance (pid 1) of this boot writes it.
    void writeOthersEnd(int64_t endedMs, const QStringList& serials, const QString& boot = QString()) const;

    QString m_lockFile;
    QString m_endFile;
};

namespace {

const PortNumber kPort = PortNumber::usbPort("1-2");

class Log : public LoggedObject
{
public:
    Log()
        : LoggedObject("test")
    { }
};

QString bootId()
{
    QFile file("/proc/sys/kernel/random/boot_id");
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
}

} // namespace

void tst_DeviceClaim::initTestCase()
{
    // The kernel's USB tree: the file is named after the port alone.
    qunsetenv("QLN_USB_SYSFS_ROOT");
    QVERIFY(!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"));
    QString error;
    const QString folder = DeviceClaim::folder(error);
    QCOMPARE(folder, qEnvironmentVariable("XDG_RUNTIME_DIR") + "/quillonlite");
    m_lockFile = folder + "/port-1-2.lock";
    m_endFile = folder + "/port-1-2.ended";
    QFile::remove(m_endFile);
}

bool tst_DeviceClaim::holdElsewhere(ChildProcess& holder, const QString& lockFile)
{
    holder.start("flock", {lockFile, "sh", "-c", "echo locked; exec sleep 60"});
    return holder.waitForReadyRead(30000);
}

void tst_DeviceClaim::writeOthersEnd(int64_t endedMs, const QStringList& serials, const QString& boot) const
{
    const QJsonObject json{{"boot", boot.isNull() ? bootId() : boot},
                           {"pid", "1"},
                           {"endedMs", QString::number(endedMs)},
                           {"serials", QJsonArray::fromStringList(serials)}};
    QFile file(m_endFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(json).toJson());
}

void tst_DeviceClaim::claimExcludesEveryOtherUntilLetGo()
{
    std::unique_ptr<DeviceClaim> claim;
    QString error;
    QCOMPARE(DeviceClaim::take(kPort, {"A"}, claim, error), DeviceClaim::Taken);
    QVERIFY(claim);
    QVERIFY(QFileInfo::exists(m_lockFile));
    QCOMPARE(QFileInfo(QFileInfo(m_lockFile).path()).permissions() & 0x0077, QFileDevice::Permissions());
    // Its own claim is no other's to this process.
    QVERIFY(!DeviceClaim::isTakenElsewhere(kPort, {"A"}));

    // A second claim, even from this process, is refused; another port is free.
    std::unique_ptr<DeviceClaim> second;
    QCOMPARE(DeviceClaim::take(kPort, {"A"}, second, error), DeviceClaim::HeldElsewhere);
    QVERIFY(!second);
    std::unique_ptr<DeviceClaim> other;
    QCOMPARE(DeviceClaim::take(PortNumber::usbPort("1-3"), {"B"}, other, error), DeviceClaim::Taken);

    claim.reset();
    QVERIFY(!QFileInfo::exists(m_lockFile));
    QCOMPARE(DeviceClaim::take(kPort, {"A"}, second, error), DeviceClaim::Taken);
}

void tst_DeviceClaim::deviceHeldByAnotherProcessIsRefused()
{
    ChildProcess holder;
    QVERIFY(holdElsewhere(holder, m_lockFile));
    std::unique_ptr<DeviceClaim> claim;
    QString error;
    QCOMPARE(DeviceClaim::take(kPort, {"A"}, claim, error), DeviceClaim::HeldElsewhere);
    // What every command for the device reads first; a virtual port is always this process's.
    QVERIFY(DeviceClaim::isTakenElsewhere(kPort, {"A"}));
    QVERIFY(!DeviceClaim::isTakenElsewhere(PortNumber::usbPort("1-3"), {"B"}));
    QVERIFY(!DeviceClaim::isTakenElsewhere(PortNumber::virtualPort(1, PortNumber::UsbConnection), {"A"}));

    // The kernel drops the lock of a process that dies (`sleep` shares it: it goes a moment after
    // `flock` is reaped).
    holder.killGroup();
    QVERIFY(holder.waitForFinished(10000));
    QElapsedTimer clock;
    clock.start();
    DeviceClaim::Outcome outcome = DeviceClaim::HeldElsewhere;
    while ((outcome = DeviceClaim::take(kPort, {"A"}, claim, error)) == DeviceClaim::HeldElsewhere
           && clock.elapsed() < 10000)
        QTest::qWait(50);
    QVERIFY2(outcome == DeviceClaim::Taken, qPrintable(error));
}

void tst_DeviceClaim::readersNeverCostAClaim()
{
    // Scanners of other instances read the claim all the time (a shared lock for a moment): a
    // claim made while one reads is still made.
    ChildProcess reader;
    reader.start("sh", {"-c", "while :; do flock -s -n \"$0\" true; done", m_lockFile});
    QVERIFY(reader.waitForStarted(10000));
    QTest::qWait(100);
    for (int round = 0; round < 300; ++round) {
        std::unique_ptr<DeviceClaim> claim;
        QString error;
        QCOMPARE(DeviceClaim::take(kPort, {"A"}, claim, error), DeviceClaim::Taken);
    }
    reader.killGroup();
    QVERIFY(reader.waitForFinished(10000));

    // Nor does a reader make the file of a device nobody claimed.
    QVERIFY(!DeviceClaim::isTakenElsewhere(PortNumber::usbPort("1-9"), {"Z"}));
    QVERIFY(!QFileInfo::exists(QFileInfo(m_lockFile).path() + "/port-1-9.lock"));
}

void tst_DeviceClaim::finishedDevicesCountOnlyAfterTheRunStart()
{
    writeOthersEnd(FlashEndRecord::clockMs() + 1000, {"A"});
    std::unique_ptr<DeviceClaim> claim;
    QString error;
    QVERIFY(!DeviceClaim::isTakenElsewhere(kPort, {"A"}));
    QCOMPARE(DeviceClaim::take(kPort, {"A"}, claim, error), DeviceClaim::Taken);
    QFile::remove(m_endFile);
}

void tst_DeviceClaim::deviceFinishedElsewhereSinceTheRunStart_data()
{
    QTest::addColumn<int>("endedAfterStartMs"); // negative: before the run started
    QTest::addColumn<QStringList>("recorded");  // the finished device's serials
    QTest::addColumn<QString>("boot");          // null: this boot
    QTest::addColumn<QStringList>("serials");   // the device on the port now
    QTest::addColumn<bool>("leftAlone");

    QTest::newRow("finished since, same device") << 1000 << QStringList{"A"} << QString() << QStringList{"A"} << true;
    QTest::newRow("finished since, known by another serial")
        << 1000 << QStringList{"SOC1", "A"} << QString() << QStringList{"", "A"} << true;
    QTest::newRow("finished since, no serial recorded")
        << 1000 << QStringList() << QString() << QStringList{"A"} << true;
    QTest::newRow("finished since, another device there now")
        << 1000 << QStringList{"A"} << QString() << QStringList{"B"} << false;
    QTest::newRow("finished before the run started")
        << -1000 << QStringList{"A"} << QString() << QStringList{"A"} << false;
    QTest::newRow("finished in another boot")
        << 1000 << QStringList{"A"} << "another-boot" << QStringList{"A"} << false;
}

void tst_DeviceClaim::deviceFinishedElsewhereSinceTheRunStart()
{
    QFETCH(int, endedAfterStartMs);
    QFETCH(QStringList, recorded);
    QFETCH(QString, boot);
    QFETCH(QStringList, serials);
    QFETCH(bool, leftAlone);

    const int64_t runStartMs = FlashEndRecord::clockMs();
    DeviceClaim::markRunStart();
    writeOthersEnd(runStartMs + endedAfterStartMs, recorded, boot);

    QCOMPARE(DeviceClaim::isTakenElsewhere(kPort, serials), leftAlone);
    std::unique_ptr<DeviceClaim> claim;
    QString error;
    const DeviceClaim::Outcome outcome = DeviceClaim::take(kPort, serials, claim, error);
    QCOMPARE(outcome, leftAlone ? DeviceClaim::FinishedElsewhere : DeviceClaim::Taken);
    QCOMPARE(bool(claim), !leftAlone);
    // A claim refused so leaves nothing held.
    claim.reset();
    QVERIFY(!QFileInfo::exists(m_lockFile));
    QFile::remove(m_endFile);
}

void tst_DeviceClaim::deviceFinishedElsewhereIsSoWhileAnotherInstanceLooks()
{
    // Another waiting instance, offered the device at the same moment, holds its lock to read the
    // record.
    DeviceClaim::markRunStart();
    writeOthersEnd(FlashEndRecord::clockMs() + 1000, {"A"});
    ChildProcess holder;
    QVERIFY(holdElsewhere(holder, m_lockFile));
    std::unique_ptr<DeviceClaim> claim;
    QString error;
    QCOMPARE(DeviceClaim::take(kPort, {"A"}, claim, error), DeviceClaim::FinishedElsewhere);
    holder.killGroup();
    QVERIFY(holder.waitForFinished(10000));
    QFile::remove(m_lockFile);
    QFile::remove(m_endFile);
}

void tst_DeviceClaim::ownEndIsNoOtherInstancesEnd()
{
    DeviceClaim::markRunStart();
    std::unique_ptr<DeviceClaim> claim;
    QString error;
    QCOMPARE(DeviceClaim::take(kPort, {"A"}, claim, error), DeviceClaim::Taken);
    QVERIFY2(claim->recordEnd({"A", "", "SOC1"}, error), qPrintable(error));
    claim.reset();
    QVERIFY(QFileInfo::exists(m_endFile));
    // This process ended that flash: it may take the device again.
    QVERIFY(!DeviceClaim::isTakenElsewhere(kPort, {"A"}));
    QCOMPARE(DeviceClaim::take(kPort, {"A"}, claim, error), DeviceClaim::Taken);
    claim.reset();

    // Another instance reads it as the end of a flash of "A" and "SOC1".
    QFile file(m_endFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(json.value("serials").toArray(), QJsonArray({"A", "SOC1"}));
    QCOMPARE(json.value("pid").toString(), QString::number(::getpid()));
    QFile::remove(m_endFile);
}

void tst_DeviceClaim::withoutRuntimeFolderClaimsLiveInTheHome()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray home = qgetenv("HOME");
    QTemporaryDir newHome;
    QVERIFY(newHome.isValid());
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("HOME", QFile::encodeName(newHome.path()));

    // Where the claims used to live without a runtime folder, another user's folder.
    QString error;
    const QString shared = QDir::tempPath() + QStringLiteral("/quillonlite-%1").arg(::getuid());
    const bool sharedExisted = QFileInfo::exists(shared);
    QVERIFY(sharedExisted || QDir().mkpath(shared));
    if (!sharedExisted && ::getuid() == 0)
        QCOMPARE(::chown(QFile::encodeName(shared).constData(), 4242, 4242), 0);

    const QString expected = newHome.path() + "/.flasher/device-claims-" + QSysInfo::machineHostName();
    QCOMPARE(DeviceClaim::folder(error), expected);
    QCOMPARE(QFileInfo(expected).permissions() & 0x0077, QFileDevice::Permissions());
    std::unique_ptr<DeviceClaim> claim;
    QCOMPARE(DeviceClaim::take(kPort, {"A"}, claim, error), DeviceClaim::Taken);
    QVERIFY(QFileInfo::exists(expected + "/port-1-2.lock"));
    claim.reset();

    if (!sharedExisted)
        QDir(shared).removeRecursively();
    qputenv("XDG_RUNTIME_DIR", runtime);
    qputenv("HOME", home);
}

void tst_DeviceClaim::noClaimNoFlash()
{
    // The folder is another user's (made there first): nothing can be claimed, and nothing is
    // flashed without a claim.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir otherRuntime;
    QVERIFY(otherRuntime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(otherRuntime.path()));
    const QString folder = otherRuntime.path() + "/quillonlite";
    QVERIFY(QDir().mkpath(folder));
    if (::getuid() == 0)
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 4242, 4242), 0);
    else
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner)); // a folder nobody can write

    std::unique_ptr<DeviceClaim> claim;
    QString error;
    const DeviceClaim::Outcome outcome = DeviceClaim::take(kPort, {"A"}, claim, error);
    QCOMPARE(outcome, DeviceClaim::Unavailable);
    QVERIFY(!error.isEmpty());
    Log log;
    QVERIFY(!DeviceClaim::mayFlash(outcome, kPort, error, log));
    QVERIFY(!DeviceClaim::mayFlash(DeviceClaim::HeldElsewhere, kPort, error, log));
    QVERIFY(!DeviceClaim::mayFlash(DeviceClaim::FinishedElsewhere, kPort, error, log));
    QVERIFY(DeviceClaim::mayFlash(DeviceClaim::Taken, kPort, error, log));

    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime);
}

QTEST_GUILESS_MAIN(tst_DeviceClaim)
#include "tst_DeviceClaim.moc"
