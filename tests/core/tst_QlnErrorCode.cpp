// The error code table: the listing printed by --help and the text of one code.

#include "core/QlnErrorCode.h"

#include <QtTest>

class tst_QlnErrorCode : public QObject
{
    Q_OBJECT

private slots:
    void listingHasEveryCodeInOrder();
    void singleCode_data();
    void singleCode();
};

// Each entry has a tab, a zero-padded two-digit code, " : ", the text, a trailing space and a
// newline. The codes run in ascending order, and numbers with no text (such as 1–6, 21–29, 37 and
// 38) are left out.
void tst_QlnErrorCode::listingHasEveryCodeInOrder()
{
    const QString expected = QStringLiteral("Error codes:\n"
                                            "\t00 : No Error \n"
                                            "\t07 : Internal Error \n"
                                            "\t11 : CLI: Invalid Options \n"
                                            "\t12 : CLI: Missing Arguments \n"
                                            "\t13 : CLI: Missing Options \n"
                                            "\t14 : CLI: Invalid Flash File \n"
                                            "\t15 : CLI: Cannot get or install the new version \n"
                                            "\t16 : CLI: Timeout \n"
                                            "\t17 : CLI: Internal Error, Memory Allocation Failure \n"
                                            "\t18 : CLI: Invalid Argument \n"
                                            "\t19 : CLI: Unzip failed \n"
                                            "\t20 : CLI: Device detection timeout \n"
                                            "\t30 : Flash Error: Unknown \n"
                                            "\t31 : Flash Error: Timeout to start IFWI flash \n"
                                            "\t32 : Flash Error: IFWI flash failed \n"
                                            "\t33 : Flash Error: Android (Fastboot or ADB command) flash failed \n"
                                            "\t34 : Flash Error: Invalid device state \n"
                                            "\t35 : Flash Error: Timeout to enumerate device in POS \n"
                                            "\t36 : Flash Cancelled \n"
                                            "\t39 : Flash Error: Failed to flash DFU file \n"
                                            "\t40 : Flash Error: Flash failed due to a controller \n"
                                            "\t41 : Flash Error: Invalid device type \n");
    // The whole listing is compared at once, so any change in order, padding or spacing fails
    // here.
    QCOMPARE(QlnErrorCode::getAllErrorCodeStr(), expected);
}

void tst_QlnErrorCode::singleCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected");
    // A single code's text is its listing entry without the number, the separator and the trailing
    // space.
    QTest::newRow("0") << 0 << "No Error";
    QTest::newRow("7") << 7 << "Internal Error";
    QTest::newRow("36") << 36 << "Flash Cancelled";
    QTest::newRow("41") << 41 << "Flash Error: Invalid device type";
    // 37 and 38 lie in the gap between 36 and 39. They get the same fallback text as codes outside
    // the table.
    QTest::newRow("37 is written but has no text") << 37 << "Invalid error code";
    QTest::newRow("38") << 38 << "Invalid error code";
    // 1 lies in the gap just above 0, and 42 is one past the last code, 41.
    QTest::newRow("1") << 1 << "Invalid error code";
    QTest::newRow("42") << 42 << "Invalid error code";
    // The command line passes -1 for an argument that is not a number.
    QTest::newRow("-1") << -1 << "Invalid error code";
}

void tst_QlnErrorCode::singleCode()
{
    QFETCH(int, code);
    QFETCH(QString, expected);
    // Any code without a text, negative or positive, must come back as the fallback rather than an
    // empty string.
    QCOMPARE(QlnErrorCode::getErrorCodeStr(code), expected);
}

QTEST_GUILESS_MAIN(tst_QlnErrorCode)
#include "tst_QlnErrorCode.moc"
