// The download manager: identifiers, requests, lookups, parallel transfers, release, the hash cache's
// digests, global progress and the certificates compiled into the program.

#include "DownloadTestKit.h"

#include "core/MetaTypes.h"
#include "download/HashManager.h"

#include <QBuffer>
#include <QtTest>

using namespace DownloadTestKit;
using M = DownloadManager;

namespace {

// Exercises DownloadManager through a Client from the test kit, against a local RepositoryServer
// that serves two 32 KiB files written once in initTestCase. Each test builds its own Client and
// temporary folder, so no manager state carries from one case to the next. The query strings
// appended to URLs serve as keys in the server's request log, and some, such as chunks and delay,
// shape how the server paces its reply. Results are read from three places: the item's status, the
// event strings the client records, and the server's log of requests and connections.
const QByteArray ms_kContent = payload(32 * 1024);

// The first word of what md5sum or sha1sum prints for the file.
QString digestOf(const QString& program, const QString& path)
{
    // The tool runs with the file path as its only argument, and the call blocks for up to WaitMs.
    TiedChildProcess process;
    process.start(program, {path});
    // On time-out the empty string is returned, so the digest comparison fails instead of the test
    // hanging.
    if (!process.waitForFinished(WaitMs))
        return QString();
    // The tool prints the hex digest, a space and the path; section keeps only the text before the
    // first space.
    return QString::fromLatin1(process.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
}

} // namespace

// Each private slot is one Qt Test case, run in declared order. m_root and m_http are set up once
// in initTestCase and shared by every case, so each case downloads into its own temporary folder.
class tst_DownloadManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void identifiersStartAtOneAndAreNeverReused();
    void theSameFlashFileTwiceIsOneItem();
    void flashFileUrlWithoutFileName_data();
    void flashFileUrlWithoutFileName();
    void isDownloadingAPath();
    void streamDownloadsStayOutOfLookupsAndKeepTheirTimeouts();
    void releasingARunningDownloadAbortsAndWaits();
    void releasingAPendingDownloadWithdrawsIt();
    void releasedByAReceiverOfItsEnd_data();
    void releasedByAReceiverOfItsEnd();
    void cancelAllDownloadsKeepsTheItems();
    void atMostTheParallelCountAtATime();
    void theHashCacheGetsTheDigests();
    void globalProgressFigures();
    void compiledInCertificates();
    void systemAuthoritiesAreAlwaysTrusted();

private:
    // Holds the served files; QTemporaryDir removes the directory when the test object is
    // destroyed.
    QTemporaryDir m_root;
    // Serves m_root for most cases; the cases that need their own connection count or TLS start a
    // separate server.
    RepositoryServer m_http;
};

// Registers the meta types before any manager exists, so queued signal arguments can be delivered,
// then writes both files and starts the server.
void tst_DownloadManager::initTestCase()
{
    registerMetaTypes();
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("file.bin")), ms_kContent));
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("flash.zip")), ms_kContent));
    QString error;
    QVERIFY2(m_http.start(m_root.path(), error), qPrintable(error));
}

// Ids count up from 1 across file, flash and stream items, and a released id is never handed out
// again.
void tst_DownloadManager::identifiersStartAtOneAndAreNeverReused()
{
    QBuffer buffer;
    Client client;
    QTemporaryDir folder;
    const QUrl fileUrl = m_http.url(QStringLiteral("file.bin"));
    const DownloadItemPtr file = client.manager->downloadSimpleFile(
        fileUrl, QHostAddress(), QFile(folder.filePath(QStringLiteral("a"))), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    const DownloadItemPtr flash = client.manager->downloadFlashFile(
        m_http.url(QStringLiteral("flash.zip")), QHostAddress(), QDir(folder.path()), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    const DownloadItemPtr stream = client.manager->downloadSimpleFile(m_http.url(QStringLiteral("stream.bin")),
                                                                      QHostAddress(), &buffer);
    QCOMPARE(file->getId(), M::DownloadId(1));
    QCOMPARE(flash->getId(), M::DownloadId(2));
    QCOMPARE(stream->getId(), M::DownloadId(3));
    // A null output device is refused: no item comes back, and the list still holds exactly three.
    QVERIFY(client.manager->downloadSimpleFile(fileUrl, QHostAddress(), static_cast<QIODevice*>(nullptr)).isNull());
    QCOMPARE(client.manager->getDownloads().size(), 3);

    QCOMPARE(client.manager->getDownloadId(fileUrl), M::DownloadId(1));
    QUrl withCredentials = fileUrl;
    withCredentials.setUserInfo(QStringLiteral("bob:pw"));
    // The lookup ignores the URL's user info, so the same file with credentials added still maps
    // to id 1.
    QCOMPARE(client.manager->getDownloadId(withCredentials), M::DownloadId(1));
    // Stream items are kept out of URL lookup; like an unknown URL, they give 0, which therefore
    // means "no match".
    QCOMPARE(client.manager->getDownloadId(m_http.url(QStringLiteral("stream.bin"))), M::DownloadId(0));
    QCOMPARE(client.manager->getDownloadId(m_http.url(QStringLiteral("unknown.bin"))), M::DownloadId(0));
    // operator[] takes an id and returns the same shared item that the request returned.
    QCOMPARE((*client.manager)[2], flash);

    client.manager->releaseDownload(M::DownloadId(2));
    // The held pointer does not keep the item alive: it reads null as soon as releaseDownload
    // returns.
    QVERIFY(flash.isNull());
    QVERIFY(!client.manager->hasDownload(2));
    const DownloadItemPtr next = client.manager->downloadSimpleFile(
        fileUrl, QHostAddress(), QFile(folder.filePath(QStringLiteral("b"))), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    // Only id 2 was freed and ids 1 and 3 remain, yet the new item gets 4, so ids come from a
    // counter rather than from free slots.
    QCOMPARE(next->getId(), M::DownloadId(4));
}

// A second request for the same flash URL and folder returns the existing item, and the item takes
// the newer request's behavior.
void tst_DownloadManager::theSameFlashFileTwiceIsOneItem()
{
    Client client;
    QTemporaryDir folder;
    const QUrl url = m_http.url(QStringLiteral("flash.zip"));
    const DownloadItemPtr first = client.manager->downloadFlashFile(url, QHostAddress(), QDir(folder.path()),
                                                                    M::BEHAVIOR_ALWAYS_DOWNLOAD);
    const DownloadItemPtr second = client.manager->downloadFlashFile(url, QHostAddress(), QDir(folder.path()),
                                                                     M::BEHAVIOR_ASK_IF_CACHED);
    QVERIFY(first);
    QCOMPARE(second, first);
    // A flash file is stored under the URL's file name inside the given folder.
    QCOMPARE(first->getOutputFile(), folder.filePath(QStringLiteral("flash.zip")));
    QCOMPARE(first->getType(), DownloadItem::DOWNLOAD_TYPE_FLASH_FILE);
    QCOMPARE(first->getBehavior(), M::BEHAVIOR_ASK_IF_CACHED);
    // Two created events for one id: the signal fires for each request, including the one that
    // reused the item.
    QTRY_COMPARE_WITH_TIMEOUT(client.events.events(QStringLiteral("created")), QStringList({"created 1", "created 1"}),
                              WaitMs);
    QCOMPARE(client.manager->getDownloads().size(), 1);
}

// Each row gives a URL path and the status message expected when the path has no file name or no
// extension.
void tst_DownloadManager::flashFileUrlWithoutFileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::newRow("folder") << ""
                            << "Unable to download a folder";
    QTest::newRow("name without extension") << "builds/latest"
                                            << "Unable to download a folder or a file without extension";
}

// A rejected URL still yields a registered item with DOWNLOAD_INVALID_URL, but it can be neither
// started nor retried, and it never emits created.
void tst_DownloadManager::flashFileUrlWithoutFileName()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    Client client;
    QTemporaryDir folder;
    const DownloadItemPtr item = client.manager->downloadFlashFile(m_http.url(path), QHostAddress(),
                                                                   QDir(folder.path()), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    QVERIFY(item);
    QCOMPARE(item->getStatus(), int(M::DOWNLOAD_INVALID_URL));
    QCOMPARE(item->getStatusMessage(), message);
    QVERIFY(client.manager->hasDownload(item->getId()));
    QVERIFY(!client.manager->startDownload(item));
    QVERIFY(!client.manager->retryDownload(item));
    // Delivers any queued created signal first, so a count of zero cannot be just a delivery
    // delay.
    QCoreApplication::processEvents();
    QCOMPARE(client.events.count(QStringLiteral("created")), 0);
}

void tst_DownloadManager::isDownloadingAPath()
{
    QBuffer blockerOutput;
    // One transfer thread, so the blocker keeps the next item pending.
    Client client(1);
    QTemporaryDir folder;
    // Holds the only transfer thread, so the next download stays pending for a while.
    client.startBlocker(m_http, &blockerOutput, 1500);
    QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("sub"))));
    // The target goes through sub/.., so the lookup by the plain absolute path matches only if the
    // manager resolves the path.
    const QString target = folder.filePath(QStringLiteral("sub/../file.bin"));
    const QString absolute = folder.filePath(QStringLiteral("file.bin"));
    const DownloadItemPtr item = client.manager->downloadSimpleFile(
        m_http.url(QStringLiteral("file.bin?path=1&hold=600")), QHostAddress(), QFile(target),
        M::BEHAVIOR_ALWAYS_DOWNLOAD);

    QVERIFY(!client.manager->isDownloading(absolute)); // never started does not count here
    // The blocker makes the manager busy; the count of 2 covers the blocker and the item that was
    // created but not yet started.
    QVERIFY(client.manager->isDownloading());
    QCOMPARE(client.manager->getActiveDownloadCount(), 2);
    QVERIFY(client.manager->startDownload(item));
    // The blocker holds the only thread, so the item waits as pending, and a pending item already
    // matches its path.
    QCOMPARE(item->getStatus(), int(M::DOWNLOAD_PENDING));
    QVERIFY(client.manager->isDownloading(absolute));
    // The item holds its transfer open for a while, so the in-progress state can be seen while the
    // path still matches.
    QTRY_COMPARE_WITH_TIMEOUT(item->getStatus(), int(M::DOWNLOAD_IN_PROGRESS), WaitMs);
    QVERIFY(client.manager->isDownloading(absolute));
    QCOMPARE(client.waitForFinish(item->getId()), int(M::DOWNLOAD_SUCCESS));
    // Once the item has finished, neither its path nor the manager as a whole counts as
    // downloading, and nothing is active.
    QVERIFY(!client.manager->isDownloading(absolute));
    QVERIFY(!client.manager->isDownloading());
    QCOMPARE(client.manager->getActiveDownloadCount(), 0);
}

// A stream item has no URL lookup and is not stopped by the stuck time-out that stops a file item
// with the same slow reply.
void tst_DownloadManager::streamDownloadsStayOutOfLookupsAndKeepTheirTimeouts()
{
    QBuffer buffer;
    Client client;
    QTemporaryDir folder;
    // Pauses of 800 ms between pieces: longer than the stuck time-out set below.
    const QUrl streamUrl = m_http.url(QStringLiteral("file.bin?chunks=3&delay=800&kind=stream"));
    const DownloadItemPtr stream = client.manager->downloadSimpleFile(streamUrl, QHostAddress(), &buffer);
    const DownloadItemPtr file = client.manager->downloadSimpleFile(
        m_http.url(QStringLiteral("file.bin?chunks=3&delay=800&kind=file")), QHostAddress(),
        QFile(folder.filePath(QStringLiteral("file.bin"))), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    // The second value, 300 ms, is shorter than the 800 ms pauses, so a download that obeys it is
    // reported stuck.
    client.manager->setTimeouts(0, 300);
    // The new time-outs reach the file download through its thread's queue: let them arrive.
    QMetaObject::invokeMethod(
        file.data(), [] {}, Qt::BlockingQueuedConnection);

    QCOMPARE(client.manager->getDownloadId(streamUrl), M::DownloadId(0));
    QVERIFY(client.manager->startDownload(stream));
    QVERIFY(client.manager->startDownload(file));
    // The file item is stopped as stuck, while the stream receives all three pieces.
    QCOMPARE(client.waitForFinish(file->getId()), int(M::DOWNLOAD_STUCK));
    QCOMPARE(client.waitForFinish(stream->getId()), int(M::DOWNLOAD_SUCCESS));
    // The buffer holds the whole body despite the pauses.
    QCOMPARE(buffer.data(), ms_kContent);
}

// Releasing a running transfer aborts it without waiting out the 20 s stall, removes the partial
// file, and still emits one finished event and one released event.
void tst_DownloadManager::releasingARunningDownloadAbortsAndWaits()
{
    DebugCapture debug;
    Client client;
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("file.bin"));
    const DownloadItemPtr item = client.manager->downloadSimpleFile(
        m_http.url(QStringLiteral("file.bin?stall=20000&release=running")), QHostAddress(), QFile(target),
        M::BEHAVIOR_ALWAYS_DOWNLOAD);
    const M::DownloadId id = item->getId();
    QVERIFY(client.manager->startDownload(item));
    // Waits until the transfer has begun, so the release hits a running item and not a pending
    // one.
    QTRY_COMPARE_WITH_TIMEOUT(client.events.count(QStringLiteral("started 1")), 1, WaitMs);

    QElapsedTimer clock;
    clock.start();
    client.manager->releaseDownload(item);
    // Well under the 20000 ms stall, which shows the abort does not wait for the server.
    QVERIFY(clock.elapsed() < 15000);
    QVERIFY(item.isNull());
    QVERIFY(!client.manager->hasDownload(id));
    QVERIFY(!client.manager->isDownloading(target));
    // The partial output file is deleted as part of the release.
    QVERIFY(!QFile::exists(target));
    QTRY_COMPARE_WITH_TIMEOUT(client.events.events(QStringLiteral("released")), QStringList{"released 1"}, WaitMs);
    QCOMPARE(client.events.events(QStringLiteral("finished")), QStringList{"finished 1 5"});

    // The pointer is null by now; the manager logs the rejection and does nothing else.
    client.manager->releaseDownload(item);
    QVERIFY(debug.messages().contains(QStringLiteral("Release request rejected: NULL pointer")));
}

void tst_DownloadManager::releasingAPendingDownloadWithdrawsIt()
{
    QBuffer blockerOutput;
    Client client(1);
    QTemporaryDir folder;
    // Holds the only thread for 1000 ms, so the item below stays pending.
    const DownloadItemPtr blocker = client.startBlocker(m_http, &blockerOutput, 1000);
    const DownloadItemPtr item = client.manager->downloadSimpleFile(
        m_http.url(QStringLiteral("file.bin?release=pending")), QHostAddress(),
        QFile(folder.filePath(QStringLiteral("file.bin"))), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    QVERIFY(client.manager->startDownload(item));
    QCOMPARE(item->getStatus(), int(M::DOWNLOAD_PENDING));
    // Releasing the item while it waits for a thread withdraws it before any request is sent.
    client.manager->releaseDownload(item);
    QVERIFY(item.isNull());
    QCOMPARE(client.waitForFinish(blocker->getId()), int(M::DOWNLOAD_SUCCESS));
    // Waiting for every transfer ensures that a withdrawn item could not still reach the server
    // before the log is checked.
    client.manager->waitAllDownloadForFinish();
    // The server never received a request with this query.
    QVERIFY(m_http.requestHeaders(QStringLiteral("/file.bin?release=pending")).isEmpty());
}

void tst_DownloadManager::releasedByAReceiverOfItsEnd_data()
{
    QTest::addColumn<bool>("cached");
    QTest::newRow("transferred") << false;   // ends on a transfer thread
    QTest::newRow("from the cache") << true; // ends in the item thread
}

// A directly connected receiver releases the item from inside its own downloadFinished emission;
// both ways of finishing must tolerate this reentry.
void tst_DownloadManager::releasedByAReceiverOfItsEnd()
{
    QFETCH(bool, cached);
    Client client;
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("file.bin"));
    // With the target already present and BEHAVIOR_USE_CACHE, the item ends without a transfer.
    if (cached)
        QVERIFY(writeFile(target, "cached"));
    DownloadManager* manager = client.manager.get();
    QObject receiver;
    // DirectConnection runs the release on the emitting thread, inside the emission itself.
    connect(
        manager, &M::downloadFinished, &receiver, [manager](M::DownloadId id) { manager->releaseDownload(id); },
        Qt::DirectConnection);
    const DownloadItemPtr item = manager->downloadSimpleFile(m_http.url(QStringLiteral("file.bin?receiver=1")),
                                                             QHostAddress(), QFile(target), M::BEHAVIOR_USE_CACHE);
    QVERIFY(manager->startDownload(item));
    // Id 1 is the first item of a new Client.
    QCOMPARE(client.waitForFinish(1), int(M::DOWNLOAD_SUCCESS));
    QTRY_COMPARE_WITH_TIMEOUT(client.events.events(QStringLiteral("released")), QStringList{"released 1"}, WaitMs);
    // The notice leaves the item's destructor on the item thread before the object is gone.
    QTRY_VERIFY_WITH_TIMEOUT(item.isNull(), WaitMs);
    // Once the release has gone through, the manager lists nothing.
    QVERIFY(manager->getDownloads().isEmpty());
}

void tst_DownloadManager::cancelAllDownloadsKeepsTheItems()
{
    // One transfer thread: the first item runs stalled while the second waits for the thread.
    Client client(1);
    QTemporaryDir folder;
    const DownloadItemPtr running = client.manager->downloadSimpleFile(
        m_http.url(QStringLiteral("file.bin?stall=20000&cancel=running")), QHostAddress(),
        QFile(folder.filePath(QStringLiteral("running"))), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    const DownloadItemPtr queued = client.manager->downloadSimpleFile(
        m_http.url(QStringLiteral("file.bin?cancel=queued")), QHostAddress(),
        QFile(folder.filePath(QStringLiteral("queued"))), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    QVERIFY(client.manager->startDownload(running));
    QTRY_COMPARE_WITH_TIMEOUT(client.events.count(QStringLiteral("started 1")), 1, WaitMs);
    QVERIFY(client.manager->startDownload(queued));
    // Ends both the running and the queued item as cancelled, yet both stay in the list.
    client.manager->cancelAllDownloads();
    QCOMPARE(client.waitForFinish(running->getId()), int(M::DOWNLOAD_CANCELLED));
    QCOMPARE(client.waitForFinish(queued->getId()), int(M::DOWNLOAD_CANCELLED));
    QCOMPARE(client.manager->getDownloads().size(), 2);
    client.manager->waitAllDownloadForFinish();
    // The queued item was cancelled before it reached a thread, so the server never saw its
    // request.
    QVERIFY(m_http.requestHeaders(QStringLiteral("/file.bin?cancel=queued")).isEmpty());
}

void tst_DownloadManager::atMostTheParallelCountAtATime()
{
    RepositoryServer server; // its own connection count
    QString error;
    QVERIFY2(server.start(m_root.path(), error), qPrintable(error));
    // Two transfer threads for five held downloads.
    Client client(2);
    QTemporaryDir folder;
    QList<DownloadItemPtr> items;
    for (int i = 0; i < 5; ++i) {
        // A distinct n keeps the five URLs, and so the five items, apart in the server's log.
        items << client.manager->downloadSimpleFile(server.url(QStringLiteral("file.bin?hold=300&n=%1").arg(i)),
                                                    QHostAddress(), QFile(folder.filePath(QString::number(i))),
                                                    M::BEHAVIOR_ALWAYS_DOWNLOAD);
        QVERIFY(client.manager->startDownload(items.last()));
    }
    for (const DownloadItemPtr& item : qAsConst(items))
        QCOMPARE(client.waitForFinish(item->getId()), int(M::DOWNLOAD_SUCCESS));
    // Exactly 2, not fewer: both threads were in use at once, and never more than both.
    QCOMPARE(server.maxConnections(), 2);
    // Each item sent exactly one request.
    QCOMPARE(server.events(QStringLiteral("request")).size(), 5);
}

// A HashManager tied to the manager receives the digests computed during the download, and they
// must match md5sum and sha1sum of the written file.
void tst_DownloadManager::theHashCacheGetsTheDigests()
{
    HashManager hashes;
    Client client;
    hashes.setArtifactoryDownloadManager(client.manager.get());
    int changes = 0;
    QObject receiver; // destroyed before `changes`
    // Queued, so the count changes in the test thread's event loop, which QTRY keeps running while
    // it waits.
    connect(
        &hashes, &HashManager::fileChanged, &receiver, [&changes] { ++changes; }, Qt::QueuedConnection);
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("file.bin"));
    const DownloadItemPtr item = client.manager->downloadSimpleFile(
        m_http.url(QStringLiteral("file.bin?sha1=ok&md5=ok")), QHostAddress(), QFile(target),
        M::BEHAVIOR_ALWAYS_DOWNLOAD);
    QVERIFY(client.manager->startDownload(item));
    QCOMPARE(client.waitForFinish(item->getId()), int(M::DOWNLOAD_SUCCESS));
    QTRY_VERIFY_WITH_TIMEOUT(changes > 0, WaitMs);

    HashManager::Hash hash;
    QVERIFY(hashes.getHashAsync(target, hash)); // stored by the download, not read again
    QCOMPARE(hash.md5, digestOf(QStringLiteral("md5sum"), target));
    QCOMPARE(hash.sha1, digestOf(QStringLiteral("sha1sum"), target));
    // Detaches first, because client, declared after hashes, is destroyed before it.
    hashes.setArtifactoryDownloadManager(nullptr);
}

void tst_DownloadManager::globalProgressFigures()
{
    QBuffer blockerOutput;
    Client client(1);
    client.manager->releaseCompletedDownloads(); // recomputes the progress
    // With nothing to count, the figures are all zero.
    QTRY_COMPARE_WITH_TIMEOUT(client.events.events(QStringLiteral("progress")), QStringList{"progress 0 0 0 0"},
                              WaitMs);

    QTemporaryDir folder;
    const DownloadItemPtr flash = client.manager->downloadFlashFile(m_http.url(QStringLiteral("flash.zip?length=no")),
                                                                    QHostAddress(), QDir(folder.path()),
                                                                    M::BEHAVIOR_ALWAYS_DOWNLOAD);
    client.startBlocker(m_http, &blockerOutput, 1000); // a stream: not counted
    QVERIFY(client.manager->startDownload(flash));
    // The blocker holds the only thread, so the flash item stays pending.
    QCOMPARE(flash->getStatus(), int(M::DOWNLOAD_PENDING));
    // A pending flash file of unknown size: counted, nothing received or expected, not finished.
    QTRY_VERIFY_WITH_TIMEOUT(client.events.events(QStringLiteral("progress")).contains("progress 0 0 0 1"), WaitMs);
    const QStringList figures = client.events.events(QStringLiteral("progress"));
    // Only these two sets of figures were ever emitted, so the stream blocker never changed them.
    QCOMPARE(QSet<QString>(figures.begin(), figures.end()), QSet<QString>({"progress 0 0 0 0", "progress 0 0 0 1"}));
    quint64 received = 1;
    quint64 expected = 1;
    // Both outputs start at 1 to show that the call writes them; an item of unknown size adds
    // nothing to either.
    client.manager->getGlobalProgress(received, expected);
    QCOMPARE(received, quint64(0));
    QCOMPARE(expected, quint64(0));
    // Cancels both items before the folder and the buffer go out of scope.
    client.manager->cancelAllDownloads();
}

void tst_DownloadManager::compiledInCertificates()
{
    // A server whose certificate only the authority compiled into ":/ssl" vouches for.
    QTemporaryDir certificates;
    QString error;
    // Writes trusted.pem and trusted.key into the folder, issued by the bundled authority's
    // certificate and key.
    QVERIFY2(makeCertificates(certificates.path(), error, QFINDTESTDATA("data/ssl/bundled-ca.pem"),
                              QFINDTESTDATA("data/bundled-ca.key")),
             qPrintable(error));
    RepositoryServer server;
    QVERIFY2(
        server.start(m_root.path(), error, certificates.filePath("trusted.pem"), certificates.filePath("trusted.key")),
        qPrintable(error));

    DebugCapture debug;
    QBuffer buffer;
    Client client;
    // Read right after the Client is constructed, which is when the :/ssl files are loaded and
    // each success or failure is logged.
    const QStringList messages = debug.messages();
    for (const QString& expected : {QStringLiteral("\":/ssl/bundled-ca.crt\" certificate loaded"),
                                    QStringLiteral("\":/ssl/bundled-ca.pem\" certificate loaded"),
                                    QStringLiteral("Unrecognized format of certificate \":/ssl/two.dots.crt\""),
                                    QStringLiteral("Fail to load \":/ssl/broken.pem\"")})
        QVERIFY2(messages.contains(expected), qPrintable(expected + " not in:\n" + messages.join('\n')));

    // The URL carries the test host name, while the address argument directs the connection to
    // LocalHost.
    const DownloadItemPtr item = client.manager->downloadSimpleFile(
        server.url(QStringLiteral("file.bin"), QStringLiteral("quillon.test")), QHostAddress::LocalHost, &buffer);
    QVERIFY(client.manager->startDownload(item));
    // Success means the handshake accepted a certificate that only the bundled authority signs.
    QCOMPARE(client.waitForFinish(item->getId()), int(M::DOWNLOAD_SUCCESS));
    QCOMPARE(buffer.data(), ms_kContent);
}

void tst_DownloadManager::systemAuthoritiesAreAlwaysTrusted()
{
    // Qt finds the system's authorities on demand only while nobody sets a list of them; the manager
    // sets one, so they must be in it, beside those the application configured.
    QVERIFY(trustAuthority(QFINDTESTDATA("data/ssl/bundled-ca.pem")));
    const QList<QSslCertificate> configured = QSslConfiguration::defaultConfiguration().caCertificates();
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    // An empty system list would let the check below pass without testing anything.
    QVERIFY(!system.isEmpty());
    Client client;
    const QList<QSslCertificate> used = client.manager->getSslConfiguration().caCertificates();
    // Every system authority and every configured one must be in the manager's list; a failure
    // names the one missing.
    for (const QSslCertificate& authority : system + configured)
        QVERIFY2(used.contains(authority), qPrintable(authority.subjectDisplayName()));
}

// Generates main(), which creates the application object and runs each private slot in order.
QTEST_MAIN(tst_DownloadManager)
#include "tst_DownloadManager.moc"
