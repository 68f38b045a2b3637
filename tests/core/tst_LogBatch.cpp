// The lines the application log holds for its own thread between two deliveries: each view keeps
// only the newest lines it could show, a clear drops the view lines waiting before it, and the
// history keeps every line.

#include "core/LogBatch.h"

#include <QtTest>

class tst_LogBatch : public QObject
{
    Q_OBJECT

private slots:
    void eachViewKeepsItsNewestLines();
    void clearDropsWaitingViewLinesOnly();
};

namespace {

QStringList texts(const LogBatch::ViewLines& lines)
{
    QStringList result;
    for (const LogBatch::ViewLine& line : lines)
        result << line.line;
    return result;
}

} // namespace

void tst_LogBatch::eachViewKeepsItsNewestLines()
{
    LogBatch batch(3);
    for (int line = 0; line < 5; ++line)
        batch.addViewLine(1, INFO, QStringLiteral("main %1").arg(line));
    batch.addViewLine(7, ERROR, QStringLiteral("device 0"));
    batch.addViewLine(7, DEBUG, QStringLiteral("device 1"));

    QCOMPARE(batch.viewLines().size(), size_t(2));
    QCOMPARE(texts(batch.viewLines().at(1)), (QStringList{"main 2", "main 3", "main 4"}));
    QCOMPARE(texts(batch.viewLines().at(7)), (QStringList{"device 0", "device 1"}));
    QCOMPARE(batch.viewLines().at(7).front().level, ERROR);
    QVERIFY(!batch.clearsViews());
}

void tst_LogBatch::clearDropsWaitingViewLinesOnly()
{
    LogBatch batch(10);
    batch.addViewLine(1, INFO, QStringLiteral("before"));
    batch.addHistoryLine({INFO, QStringLiteral("01/02/26 10:00:00.001"), QStringLiteral("before")});
    batch.clearViews();
    batch.addViewLine(1, INFO, QStringLiteral("after"));
    batch.addHistoryLine({WARNING, QStringLiteral("01/02/26 10:00:00.002"), QStringLiteral("after")});

    QVERIFY(batch.clearsViews());
    QCOMPARE(texts(batch.viewLines().at(1)), QStringList{"after"});
    QCOMPARE(batch.history().size(), 2);
    QCOMPARE(batch.history().at(0).text, QStringLiteral("before"));
    QCOMPARE(batch.history().at(1).level, WARNING);
}

QTEST_MAIN(tst_LogBatch)
#include "tst_LogBatch.moc"
