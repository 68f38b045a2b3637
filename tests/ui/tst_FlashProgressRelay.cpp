// The flash manager's news on their way to the window's rows: a flood from the flashes' threads
// reaches the window's event loop as one delivery with the newest figures, the start and end of a
// flash keep their place among the rest, and the relay outlives the window that used it.

#include "DeviceData.h"
#include "engine/FlashManager.h"
#include "ui/FlashProgressRelay.h"

#include <QThread>
#include <QtTest>

#include <memory>

namespace {

FlashDevice2Ptr makeDevice(const QString& serial)
{
    return FlashDevice2Ptr(new FlashDevice2(zorvikDeviceData(DeviceState::MainOs, serial, "1-1", true), nullptr));
}

// What the relay's signals brought, one text per news, in order: "A started", "A 3/10",
// "A info x", "A finished".
class NewsRecorder : public QObject
{
public:
    explicit NewsRecorder(FlashProgressRelay& relay)
    {
        connect(&relay, &FlashProgressRelay::flashStarted, this,
                [this](const FlashDevice2Ptr& device) { add(device, QStringLiteral("started")); });
        connect(&relay, &FlashProgressRelay::flashProgressed, this,
                [this](const FlashDevice2Ptr& device, uint64_t done, uint64_t total) {
                    add(device, QStringLiteral("%1/%2").arg(done).arg(total));
                });
        connect(&relay, &FlashProgressRelay::flashInfo, this,
                [this](const FlashDevice2Ptr& device, const QString& text) { add(device, "info " + text); });
        connect(&relay, &FlashProgressRelay::flashFinished, this,
                [this](const FlashDevice2Ptr& device) { add(device, QStringLiteral("finished")); });
    }
    QStringList news;

private:
    void add(const FlashDevice2Ptr& device, const QString& text) { news << device->getSerial() + ' ' + text; }
};

// Emits the manager's signals as the flashes' threads do: "A 3/10", "A info x", "B started",
// "A finished".
void emitNews(FlashManager& manager, const QMap<QString, FlashDevice2Ptr>& devices, const QStringList& news)
{
    for (const QString& one : news) {
        const FlashDevice2Ptr& device = devices[one.section(' ', 0, 0)];
        const QString what = one.section(' ', 1);
        if (what == "started")
            emit manager.flashStarted(device);
        else if (what == "finished")
            emit manager.flashFinished(device, FlashTypes::FlashStatus::Success, FlashTypes::CommandType::Internal);
        else if (what.startsWith("info "))
            emit manager.flashInfoChanged(device, what.mid(5));
        else
            emit manager.flashProgress(device, what.section('/', 0, 0).toULongLong(),
                                       what.section('/', 1).toULongLong());
    }
}

} // namespace

class tst_FlashProgressRelay : public QObject
{
    Q_OBJECT

private slots:
    void aFloodIsOneDeliveryOfTheNewest();
    void newsKeepTheirOrder_data();
    void newsKeepTheirOrder();
    void outlivesItsWindow();
};

void tst_FlashProgressRelay::aFloodIsOneDeliveryOfTheNewest()
{
    FlashManager manager;
    const std::shared_ptr<FlashProgressRelay> relay = FlashProgressRelay::listenTo(manager);
    NewsRecorder recorder(*relay);
    const QMap<QString, FlashDevice2Ptr> devices{{"A", makeDevice("A")}, {"B", makeDevice("B")}};
    constexpr int kReports = 20000;
    // Two flashes report from their own threads while the window's loop is busy elsewhere.
    std::unique_ptr<QThread> flashes[] = {
        std::unique_ptr<QThread>(QThread::create([&] {
            for (int done = 1; done <= kReports; ++done)
                emitNews(manager, devices, {QStringLiteral("A %1/%2").arg(done).arg(kReports), "A info step"});
        })),
        std::unique_ptr<QThread>(QThread::create([&] {
            for (int done = 1; done <= kReports; ++done)
                emit manager.flashProgress(devices["B"], done, kReports);
        })),
    };
    for (auto& flash : flashes)
        flash->start();
    for (auto& flash : flashes)
        QVERIFY(flash->wait(60000));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(recorder.news.size(), 3);
    QVERIFY2(recorder.news.contains(QStringLiteral("A %1/%1").arg(kReports)), qPrintable(recorder.news.join(", ")));
    QVERIFY(recorder.news.contains("A info step"));
    QVERIFY(recorder.news.contains(QStringLiteral("B %1/%1").arg(kReports)));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(recorder.news.size(), 3);
}

void tst_FlashProgressRelay::newsKeepTheirOrder_data()
{
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("delivered");

    QTest::newRow("progress and text, each the newest in its place")
        << QStringList{"A started", "A 1/4", "A info one", "A 2/4", "A info two", "A 3/4"}
        << QStringList{"A started", "A 3/4", "A info two"};
    QTest::newRow("an end and a new start keep the news of each flash")
        << QStringList{"A 1/4", "A 4/4", "A info done", "A finished", "A started", "A 0/2", "A info again", "A 1/2"}
        << QStringList{"A 4/4", "A info done", "A finished", "A started", "A 1/2", "A info again"};
    QTest::newRow("another device's start or end leaves the device's news together")
        << QStringList{"A 1/4", "B started", "A 2/4", "B finished", "A 3/4"}
        << QStringList{"A 3/4", "B started", "B finished"};
    QTest::newRow("a refused start: the whole, why, the end")
        << QStringList{"A 1/1", "A info Wrong device type", "A finished"}
        << QStringList{"A 1/1", "A info Wrong device type", "A finished"};
}

void tst_FlashProgressRelay::newsKeepTheirOrder()
{
    QFETCH(QStringList, sent);
    QFETCH(QStringList, delivered);

    FlashManager manager;
    const std::shared_ptr<FlashProgressRelay> relay = FlashProgressRelay::listenTo(manager);
    NewsRecorder recorder(*relay);
    emitNews(manager, {{"A", makeDevice("A")}, {"B", makeDevice("B")}}, sent);
    QVERIFY(recorder.news.isEmpty()); // nothing before the window's loop turns
    QCoreApplication::sendPostedEvents();
    QCOMPARE(recorder.news, delivered);
}

void tst_FlashProgressRelay::outlivesItsWindow()
{
    FlashManager manager;
    const FlashDevice2Ptr device = makeDevice("A");
    QPointer<FlashProgressRelay> relay;
    {
        const std::shared_ptr<FlashProgressRelay> held = FlashProgressRelay::listenTo(manager);
        relay = held.get();
        emit manager.flashProgress(device, 1, 2);
    }
    // A flash left running at the end still reports after the window dropped the relay.
    std::unique_ptr<QThread> flash(QThread::create([&] { emit manager.flashProgress(device, 2, 2); }));
    flash->start();
    QVERIFY(flash->wait(10000));
    QVERIFY(relay);
    NewsRecorder recorder(*relay);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(recorder.news, QStringList{"A 2/2"});
}

QTEST_GUILESS_MAIN(tst_FlashProgressRelay)
#include "tst_FlashProgressRelay.moc"
