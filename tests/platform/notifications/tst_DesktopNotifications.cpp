// Desktop notifications as the session's notification service receives them: the fake service on
// a private bus records each call; a bus or service that is missing or silent is a post that no
// one answered, reported in bounded time.

#include "NotificationRecorder.h"
#include "PrivateSessionBus.h"
#include "platform/notifications/DesktopNotifications.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Lets NotificationUrgency be used as a QTest data-table column.
Q_DECLARE_METATYPE(NotificationUrgency)

namespace {

// Upper bound for the QTRY waits, which return as soon as their condition holds, so a long bound
// costs nothing on a quick bus.
const int kServiceWaitMs = 20000; // the machine is shared: a loaded bus may be slow to answer

// What one post's handler heard.
struct Reply
{
    // Times the handler ran; the checks expect exactly one call per post, or none once its
    // DesktopNotifications is destroyed.
    int calls = 0;
    bool answered = false;
    // Reason passed with the reply; non-empty for a post no one answered.
    QString error;

    // The returned handler captures this, so the Reply must outlive any reply to the post.
    DesktopNotifications::ReplyHandler handler()
    {
        return [this](bool isAnswered, const QString& why) {
            ++calls;
            answered = isAnswered;
            error = why;
        };
    }
};

void useBus(const QString& address)
{
    // Sets the environment variable the session bus address is read from; a later post follows the
    // new value.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
}

} // namespace

class tst_DesktopNotifications : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    // First: the process has made no bus connection before it.
    void busNamedAfterAFailedPostIsUsed();
    void serviceRecordsWhatWasPosted_data();
    void serviceRecordsWhatWasPosted();
    void unansweredPost_data();
    void unansweredPost();
    void noReplyReachesAHandlerWhoseObjectIsGone();

private:
    // A socket path in the temporary directory that nothing listens on, giving a bus that cannot
    // be reached.
    QString absentBus() const { return QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus")); }

    QTemporaryDir m_dir;
    // One private bus for the whole run, started in initTestCase.
    std::unique_ptr<PrivateSessionBus> m_bus;
};

void tst_DesktopNotifications::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_bus = std::make_unique<PrivateSessionBus>();
    QVERIFY2(m_bus->isValid(), qPrintable(m_bus->error()));
}

void tst_DesktopNotifications::init()
{
    // Tests may point the environment at the absent bus, so each test starts again from the
    // private one.
    useBus(m_bus->address());
}

void tst_DesktopNotifications::serviceRecordsWhatWasPosted_data()
{
    QTest::addColumn<QString>("appName");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::addColumn<NotificationUrgency>("urgency");
    // The byte the service must receive: 0 for Low, 1 for Normal, 2 for Critical.
    QTest::addColumn<int>("urgencyByte");

    QTest::newRow("critical") << "Quillon"
                              << "Quillon"
                              << "Flash failed" << NotificationUrgency::Critical << 2;
    QTest::newRow("normal") << "Quillon"
                            << "Quillon"
                            << "Flash Success" << NotificationUrgency::Normal << 1;
    QTest::newRow("low") << "Quillon"
                         << "Quillon"
                         << "Flash Success" << NotificationUrgency::Low << 0;
    // Non-ASCII text and a newline must pass unchanged, with the application name and summary sent
    // as separate fields.
    QTest::newRow("non-ASCII, name and summary apart")
        << QStringLiteral("Zorvik® Quillon Lite") << QStringLiteral("Téléphone «A» — 端口 1-2")
        << QStringLiteral("Échec du flash: ✗ 失败\nsecond line") << NotificationUrgency::Normal << 1;
}

void tst_DesktopNotifications::serviceRecordsWhatWasPosted()
{
    QFETCH(QString, appName);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    QFETCH(NotificationUrgency, urgency);
    QFETCH(int, urgencyByte);
    NotificationRecorder service(m_bus->address());
    QVERIFY2(service.isValid(), qPrintable(service.error()));
    DesktopNotifications notifications;
    Reply reply;

    notifications.post(appName, summary, body, urgency, reply.handler());

    QTRY_COMPARE_WITH_TIMEOUT(reply.calls, 1, kServiceWaitMs);
    QVERIFY2(reply.answered, qPrintable(reply.error));
    const QList<RecordedNotification> recorded = service.notifications();
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded[0].appName, appName);
    QCOMPARE(recorded[0].summary, summary);
    QCOMPARE(recorded[0].body, body);
    QCOMPARE(recorded[0].urgency, urgencyByte);
    // A post asks for the server's default expiry, -1, and offers no actions.
    QCOMPARE(recorded[0].expireTimeout, -1);
    QCOMPARE(recorded[0].actions, QStringList());
}

void tst_DesktopNotifications::unansweredPost_data()
{
    QTest::addColumn<QString>("situation"); // "no bus", "no service", "silent service"
    // Calls the fake service recorded; the silent service records the post but never replies.
    QTest::addColumn<int>("reachedService");
    QTest::newRow("no bus at all") << "no bus" << 0;
    QTest::newRow("bus without the service") << "no service" << 0;
    QTest::newRow("service that never answers") << "silent service" << 1;
}

void tst_DesktopNotifications::unansweredPost()
{
    QFETCH(QString, situation);
    QFETCH(int, reachedService);
    std::unique_ptr<NotificationRecorder> service;
    if (situation == QLatin1String("no bus"))
        useBus(absentBus());
    if (situation == QLatin1String("silent service")) {
        service = std::make_unique<NotificationRecorder>(m_bus->address(), NotificationRecorder::Replies::Never);
        QVERIFY2(service->isValid(), qPrintable(service->error()));
    }
    // The argument is the reply time-out in milliseconds, short here so an unanswered post is
    // given up on quickly.
    DesktopNotifications notifications(500);
    Reply reply;

    notifications.post(QStringLiteral("Quillon"), QStringLiteral("Quillon"), QStringLiteral("Flash failed"),
                       NotificationUrgency::Critical, reply.handler());

    // With no bus the handler has already run when post returns.
    if (situation == QLatin1String("no bus"))
        QCOMPARE(reply.calls, 1); // nothing to wait for
    QTRY_COMPARE_WITH_TIMEOUT(reply.calls, 1, kServiceWaitMs);
    QVERIFY(!reply.answered);
    QVERIFY2(!reply.error.isEmpty(), "a post that no one answered says why");
    if (service)
        QCOMPARE(service->notifications().size(), reachedService);
    // Waiting longer shows that the time-out path does not call the handler a second time.
    QTest::qWait(100);
    QCOMPARE(reply.calls, 1);
}

// Runs first, so no earlier connection exists. The failed connection must not be kept, and the
// next post connects to the bus the environment names by then.
void tst_DesktopNotifications::busNamedAfterAFailedPostIsUsed()
{
    // The first post finds no bus; the bus that the environment names afterwards takes the next one.
    useBus(absentBus());
    DesktopNotifications notifications;
    Reply first;
    notifications.post(QStringLiteral("Quillon"), QStringLiteral("Quillon"), QStringLiteral("first"),
                       NotificationUrgency::Normal, first.handler());
    QTRY_COMPARE_WITH_TIMEOUT(first.calls, 1, kServiceWaitMs);
    QVERIFY(!first.answered);

    NotificationRecorder service(m_bus->address());
    QVERIFY2(service.isValid(), qPrintable(service.error()));
    useBus(m_bus->address());
    Reply second;
    notifications.post(QStringLiteral("Quillon"), QStringLiteral("Quillon"), QStringLiteral("second"),
                       NotificationUrgency::Normal, second.handler());
    QTRY_COMPARE_WITH_TIMEOUT(second.calls, 1, kServiceWaitMs);
    QVERIFY2(second.answered, qPrintable(second.error));
    QCOMPARE(service.notifications().size(), 1);
    QCOMPARE(service.notifications()[0].body, QStringLiteral("second"));
}

void tst_DesktopNotifications::noReplyReachesAHandlerWhoseObjectIsGone()
{
    NotificationRecorder service(m_bus->address(), NotificationRecorder::Replies::Never);
    QVERIFY2(service.isValid(), qPrintable(service.error()));
    auto notifications = std::make_unique<DesktopNotifications>(300);
    Reply reply;
    notifications->post(QStringLiteral("Quillon"), QStringLiteral("Quillon"), QStringLiteral("Flash failed"),
                        NotificationUrgency::Critical, reply.handler());
    QTRY_COMPARE_WITH_TIMEOUT(service.notifications().size(), 1, kServiceWaitMs);

    // Destroying the poster while its call is pending must drop the handler; the wait outlasts the
    // 300 ms time-out, so a late call would have happened by then.
    notifications.reset();
    QTest::qWait(1000); // past the reply time-out
    QCOMPARE(reply.calls, 0);
}

QTEST_GUILESS_MAIN(tst_DesktopNotifications)
#include "tst_DesktopNotifications.moc"
