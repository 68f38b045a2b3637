/*
 * Checks deadlineAfter and isNoTimeout over millisecond values from zero up to all ones.
 * isNoTimeout holds only for kNoTimeoutMs. Values too large for qint64 give a deadline that never
 * expires, and every other value gives a finite deadline close to that many milliseconds.
 */
#include "core/Timeout.h"

#include <QtTest>

#include <climits>

// A user's time-out is kept whatever its length: only the all-ones value means none.
class tst_Timeout : public QObject
{
    Q_OBJECT

private slots:
    void deadlineKeepsEveryTimeout_data();
    void deadlineKeepsEveryTimeout();
};

void tst_Timeout::deadlineKeepsEveryTimeout_data()
{
    QTest::addColumn<qulonglong>("timeoutMs");
    QTest::addColumn<bool>("endless");

    QTest::newRow("zero") << qulonglong(0) << false;
    QTest::newRow("a second") << qulonglong(1000) << false;
    QTest::newRow("the int range's end") << qulonglong(INT_MAX) << false;
    // The sum is computed in uint64_t, so INT_MAX + 1 does not overflow int.
    QTest::newRow("past the int range") << qulonglong(uint64_t(INT_MAX) + 1) << false;
    QTest::newRow("35 days") << qulonglong(3000000000ULL) << false;
    QTest::newRow("one below all ones") << qulonglong(kNoTimeoutMs - 1) << true; // past qint64: never reached
    QTest::newRow("all ones") << qulonglong(kNoTimeoutMs) << true;
}

void tst_Timeout::deadlineKeepsEveryTimeout()
{
    QFETCH(qulonglong, timeoutMs);
    QFETCH(bool, endless);

    const QDeadlineTimer deadline = deadlineAfter(timeoutMs);
    QCOMPARE(deadline.isForever(), endless);
    QCOMPARE(isNoTimeout(timeoutMs), timeoutMs == kNoTimeoutMs);
    if (!endless) {
        const qint64 remaining = deadline.remainingTime();
        // The remaining time may fall up to 1000 ms short of the requested time, to allow for time
        // spent since the deadline was made. For example, 1000 ms must leave between 0 and 1000
        // ms.
        QVERIFY2(remaining <= qint64(timeoutMs) && remaining >= qint64(timeoutMs) - 1000,
                 qPrintable(QString::number(remaining)));
    }
}

QTEST_GUILESS_MAIN(tst_Timeout)
#include "tst_Timeout.moc"
