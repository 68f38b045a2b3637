/*
 * Runs Cli::exitCodeOf over a table of flash statuses and command kinds: the data function gives
 * one row per case with the code it must return, and the test function fetches each row and
 * compares the two.
 */
#include "app/Cli.h"

#include <QtTest>

// The exit code of a command-line flash by how it ended and the kind of command that ended it.
class tst_Cli : public QObject
{
    Q_OBJECT

private slots:
    void exitCodeOfAFlash_data();
    void exitCodeOfAFlash();
};

void tst_Cli::exitCodeOfAFlash_data()
{
    using Status = FlashTypes::FlashStatus;
    using Type = FlashTypes::CommandType;
    QTest::addColumn<Status>("status");
    QTest::addColumn<Type>("type");
    QTest::addColumn<int>("code");

    // A success gives 0 whatever the kind: Dfu is the kind that gives 30 when it fails, so the
    // status is weighed before the kind.
    QTest::newRow("success, any command") << Status::Success << Type::Dfu << 0;
    QTest::newRow("firmware") << Status::Failure << Type::Ifwi << 32;
    QTest::newRow("fastboot") << Status::Failure << Type::Fastboot << 33;
    QTest::newRow("adb") << Status::Failure << Type::Adb << 33;
    QTest::newRow("program") << Status::Failure << Type::Shell << 33;
    QTest::newRow("modem") << Status::Failure << Type::Modem << 33;
    // An interrupted fastboot command gives 33, the same as a failed one, so for this kind the
    // code follows the kind, not how it ended.
    QTest::newRow("interrupted fastboot") << Status::Interrupted << Type::Fastboot << 33;
    QTest::newRow("device enumeration") << Status::Failure << Type::DeviceEnumeration << 35;
    QTest::newRow("initial device state") << Status::Failure << Type::InitialDeviceState << 34;
    QTest::newRow("DFU") << Status::Failure << Type::Dfu << 30;
    QTest::newRow("pop-up") << Status::Failure << Type::Popup << 30;
    QTest::newRow("notifier") << Status::Failure << Type::Notifier << 30;
    QTest::newRow("sleep") << Status::Failure << Type::Sleep << 30;
    QTest::newRow("token") << Status::Failure << Type::Token << 30;
    QTest::newRow("FLS") << Status::Failure << Type::Fls << 30;
    QTest::newRow("JLink") << Status::Failure << Type::JLink << 30;
    QTest::newRow("controller") << Status::Failure << Type::Controller << 30;
    // Type(42) is a value that no enumerator names; it gets 30, like the other kinds without a
    // code of their own.
    QTest::newRow("no such kind") << Status::Failure << Type(42) << 30;
    QTest::newRow("wrong device type") << Status::Failure << Type::WrongDeviceType << 30;
    // An interrupted Internal command gives 30, not the 33 of an interrupted fastboot one.
    QTest::newRow("internal") << Status::Interrupted << Type::Internal << 30;
}

void tst_Cli::exitCodeOfAFlash()
{
    QFETCH(FlashTypes::FlashStatus, status);
    QFETCH(FlashTypes::CommandType, type);
    QFETCH(int, code);
    QCOMPARE(Cli::exitCodeOf(status, type), code);
}

QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_Cli.moc"
