// After the transfer: post-processing of flash files (unpacking, hardware descriptions, flash files
// themselves), trees that complete together, the all-done signal, retry and release of finished trees.

#include "DownloadTestKit.h"

#include "core/MetaTypes.h"

#include <QBuffer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace DownloadTestKit;
using M = DownloadManager;

namespace {

// Fixed 8 KiB of content served as file.bin, so a finished download of it expects a size of 8192
// bytes (see retryingASuccessKeepsTheExpectedSize).
const QByteArray ms_kContent = payload(8 * 1024);

// Ends the test process with a message when it is not disarmed in time: threads waiting on each
// other's locks would otherwise hang the test until CTest's time-out.
class DeadlockWatchdog
{
public:
    // The thread starts in the member initializer, so it runs as soon as the object exists. The
    // predicate form of wait_for returns false only when the time ran out with m_disarmed still
    // false, and that is the one path to qFatal.
    DeadlockWatchdog(int timeoutMs, const char* what)
        : m_thread([this, timeoutMs, what] {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The predicate also covers a notify that came before the wait began: if the
            // destructor already set m_disarmed, the wait returns at once instead of sleeping for
            // the whole timeout.
            if (!m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_disarmed; }))
                qFatal("Deadlock: %s did not end within %d ms", what, timeoutMs);
        })
    { }
    // The flag is set under the mutex, so the watcher cannot miss it between testing the predicate
    // and going to sleep. The join is required because destroying a joinable std::thread calls
    // std::terminate.
    ~DeadlockWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_disarmed = true;
        }
        m_done.notify_one();
        m_thread.join();
    }
    DeadlockWatchdog(const DeadlockWatchdog&) = delete;
    DeadlockWatchdog& operator=(const DeadlockWatchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    // Read and written only while m_mutex is held; it is the condition that m_done waits on.
    bool m_disarmed = false;
    std::thread m_thread; // last: starts once the members it waits on exist
};

} // namespace

// All tests share one plain-HTTP repository server serving m_root. Each test makes its own Client,
// so the ids in the expected events ("finished 1", "children 1", "released 3") count from the
// first item that test creates.
class tst_DownloadCompletion : public QObject
{
    Q_OBJECT

private slots:
    // Writes the served files and starts the server once for the whole test case.
    // registerMetaTypes runs before any Client connects its queued signal recorders.
    void initTestCase();

    void archiveIsUnpackedBesideIt();
    void archiveIsOnlyKeptWhenTheOwnerSaysSo();
    void archiveThatCannotBeUnpackedFails();
    void cachedArchiveInAReadOnlyFolder();
    void flashFileItselfEndsOnce();
    void unusableFlashFile();
    void parentCompletesAfterItsLastChild();
    void childEndingDuringUnpackingLeavesTheParentWaiting();
    void childrenEndAndGoFromSeveralThreadsWhileTheirParentWaits();
    void retryingASuccessKeepsTheExpectedSize();
    void retryingAFailureClearsTheExpectedSize();
    void retryRefusals();
    void releaseCompletedDownloadsKeepsUnfinishedBranches();

private:
    // Builds a simple-file download from path on the HTTP server into the file at target without
    // starting it. Callers start it, or attach it as a child, themselves.
    DownloadItemPtr simpleFile(Client& client, const QString& path, const QString& target,
                               M::DownloadBehavior behavior = M::BEHAVIOR_ALWAYS_DOWNLOAD);

    // Served folder; it lives as long as the test object, so every test sees the same files.
    QTemporaryDir m_root;
    // Started without a certificate, so url() gives http URLs.
    RepositoryServer m_http;
};

void tst_DownloadCompletion::initTestCase()
{
    registerMetaTypes();
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("file.bin")), ms_kContent));
    QVERIFY(QFile::copy(QFINDTESTDATA("data/build.zip"), m_root.filePath(QStringLiteral("build.zip"))));
    QVERIFY(QFile::copy(QFINDTESTDATA("data/escape.zip"), m_root.filePath(QStringLiteral("escape.zip"))));
    // A parent for the tree tests: the parents downloaded from it reach post-processing and wait
    // there for their children.
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("hardware.json")), R"({"hardwares": {"board": {}}})"));
    // A flash file whose own download is logged as not supported, yet still finishes with success
    // (flashFileItselfEndsOnce).
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("flash.json")), R"({"flash": {"version": "3.0"}})"));
    // Not a flash file; downloading it as one must end in DOWNLOAD_INVALID_FLASH_FILE.
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("notes.txt")), "not a flash file"));
    QString error;
    // If the server does not start, the whole test case stops here with the server's output as the
    // reason.
    QVERIFY2(m_http.start(m_root.path(), error), qPrintable(error));
}

DownloadItemPtr tst_DownloadCompletion::simpleFile(Client& client, const QString& path, const QString& target,
                                                   M::DownloadBehavior behavior)
{
    return client.manager->downloadSimpleFile(m_http.url(path), QHostAddress(), QFile(target), behavior);
}

// Downloads build.zip as a flash file and expects its content unpacked into folder/build.
void tst_DownloadCompletion::archiveIsUnpackedBesideIt()
{
    Client client;
    QTemporaryDir folder;
    const DownloadItemPtr item = client.manager->downloadFlashFile(
        m_http.url(QStringLiteral("build.zip")), QHostAddress(), QDir(folder.path()), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    client.events.attach(item.data());
    QVERIFY(client.manager->startDownload(item));
    QCOMPARE(client.waitForFinish(item->getId()), int(M::DOWNLOAD_SUCCESS));
    QCOMPARE(item->getStatusMessage(), QStringLiteral("Success (No integrity check available)"));
    QVERIFY(QFileInfo(folder.filePath(QStringLiteral("build/flash.json"))).isFile());
    QVERIFY(QFileInfo(folder.filePath(QStringLiteral("build/images/boot.img"))).isFile());

    // The two kinds are gathered separately, so the comparison proves that each occurs exactly
    // once. The next check proves the order: the children signal comes before finished.
    const QStringList ends = client.events.events(QStringLiteral("children 1"))
        + client.events.events(QStringLiteral("finished 1"));
    QCOMPARE(ends, QStringList({"children 1", "finished 1 504"}));
    const QStringList all = client.events.events();
    QVERIFY(all.indexOf(QStringLiteral("children 1")) < all.indexOf(QStringLiteral("finished 1 504")));
    QTRY_COMPARE_WITH_TIMEOUT(client.events.count(QStringLiteral("flash 1")), 1, WaitMs);
    // Status changes arrive through queued connections and may come after finished has been seen,
    // so the count is polled before the exact five-step sequence is compared.
    QTRY_COMPARE_WITH_TIMEOUT(client.events.count(QStringLiteral("status 1")), 5, WaitMs);
    QCOMPARE(client.events.events(QStringLiteral("status 1")),
             QStringList(
                 {"status 1 502 501", "status 1 503 502", "status 1 504 503", "status 1 505 504", "status 1 504 505"}));
}

// With unpacking switched off, the archive stays where it was written and no build folder appears.
void tst_DownloadCompletion::archiveIsOnlyKeptWhenTheOwnerSaysSo()
{
    Client client;
    client.manager->setUnpacksArchives(false);
    QTemporaryDir folder;
    const DownloadItemPtr item = client.manager->downloadFlashFile(
        m_http.url(QStringLiteral("build.zip")), QHostAddress(), QDir(folder.path()), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    QVERIFY(client.manager->startDownload(item));
    QCOMPARE(client.waitForFinish(item->getId()), int(M::DOWNLOAD_SUCCESS));
    QVERIFY(QFileInfo(folder.filePath(QStringLiteral("build.zip"))).isFile());
    QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("build"))));
}

// The archive in data/escape.zip must fail to unpack: the item ends in DOWNLOAD_INVALID_FLASH_FILE
// and no escape folder exists afterwards.
void tst_DownloadCompletion::archiveThatCannotBeUnpackedFails()
{
    Client client;
    QTemporaryDir folder;
    const DownloadItemPtr item = client.manager->downloadFlashFile(
        m_http.url(QStringLiteral("escape.zip")), QHostAddress(), QDir(folder.path()), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    QVERIFY(client.manager->startDownload(item));
    QCOMPARE(client.waitForFinish(item->getId()), int(M::DOWNLOAD_INVALID_FLASH_FILE));
    QCOMPARE(item->getStatusMessage(), QStringLiteral("Cannot unpack flash file ") + item->getSource().toString());
    QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("escape"))));
    // Lets any queued flashFileCompleted reach the recorder first, so a count of zero means the
    // signal was never sent, not merely not yet delivered.
    QCoreApplication::processEvents();
    QCOMPARE(client.events.count(QStringLiteral("flash")), 0);
}

// The cached archive sits in an owner read-and-execute folder. With BEHAVIOR_USE_CACHE, the
// unpacking beside it must fail with an output error and must not create build.
void tst_DownloadCompletion::cachedArchiveInAReadOnlyFolder()
{
    QTemporaryDir folder;
    const QString readOnly = folder.filePath(QStringLiteral("cache"));
    QVERIFY(QDir().mkpath(readOnly));
    QVERIFY(QFile::copy(QFINDTESTDATA("data/build.zip"), readOnly + QStringLiteral("/build.zip")));
    QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    {
        // Declared before the client, so it is also destroyed after it: the manager and its
        // threads are gone before the rights come back.
        const PermissionBitsApply permissionBits; // before the manager starts its threads
        Client client;
        // No cache service: the file already there is the cached copy; nobody answers the question.
        const DownloadItemPtr item = client.manager->downloadFlashFile(
            m_http.url(QStringLiteral("build.zip")), QHostAddress(), QDir(readOnly), M::BEHAVIOR_USE_CACHE);
        QVERIFY(client.manager->startDownload(item));
        QCOMPARE(client.waitForFinish(item->getId()), int(M::DOWNLOAD_OUTPUT_ERROR));
        QCOMPARE(item->getStatusMessage(), QStringLiteral("Fail to write in the output directory ") + readOnly);
        QVERIFY(client.log.texts(Logger::ERROR)
                    .contains(QStringLiteral("You must have write permission to the output directory ") + readOnly));
        QVERIFY(!QFileInfo::exists(readOnly + QStringLiteral("/build")));
    }
    // Gives write permission back so that QTemporaryDir can remove the folder when it is
    // destroyed.
    QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// Downloading flash.json logs that its own content is not supported. Even so, the item must finish
// once, with success, and the all-done signal must come once.
void tst_DownloadCompletion::flashFileItselfEndsOnce()
{
    Client client;
    QTemporaryDir folder;
    const DownloadItemPtr item = client.manager->downloadFlashFile(
        m_http.url(QStringLiteral("flash.json")), QHostAddress(), QDir(folder.path()), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    QVERIFY(client.manager->startDownload(item));
    QCOMPARE(client.waitForFinish(item->getId()), int(M::DOWNLOAD_SUCCESS));
    QVERIFY(client.log.texts(Logger::ERROR)
                .contains(QStringLiteral("Download from FlashFile (xml or json) not supported (")
                          + item->getSource().toString() + QLatin1Char('}')));
    QTRY_COMPARE_WITH_TIMEOUT(client.events.count(QStringLiteral("completed")), 1, WaitMs);
    QCOMPARE(client.events.events(QStringLiteral("finished")), QStringList{"finished 1 504"});
}

// Content that is not a flash file fails with a message that names the source URL.
void tst_DownloadCompletion::unusableFlashFile()
{
    Client client;
    QTemporaryDir folder;
    const DownloadItemPtr item = client.manager->downloadFlashFile(
        m_http.url(QStringLiteral("notes.txt")), QHostAddress(), QDir(folder.path()), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    QVERIFY(client.manager->startDownload(item));
    QCOMPARE(client.waitForFinish(item->getId()), int(M::DOWNLOAD_INVALID_FLASH_FILE));
    QCOMPARE(item->getStatusMessage(), QStringLiteral("Invalid flash file ") + item->getSource().toString());
}

// A parent with two children: the parent may end only after the last child. Ids are 1 for the
// parent, 2 for first and 3 for second, so "finished 3 504" is the second child.
void tst_DownloadCompletion::parentCompletesAfterItsLastChild()
{
    Client client;
    QTemporaryDir folder;
    const DownloadItemPtr parent = client.manager->downloadFlashFile(
        m_http.url(QStringLiteral("hardware.json")), QHostAddress(), QDir(folder.path()), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    const DownloadItemPtr first = simpleFile(client, QStringLiteral("file.bin?child=1"), folder.filePath("one"));
    const DownloadItemPtr second = simpleFile(client, QStringLiteral("file.bin?child=2"), folder.filePath("two"));
    client.events.attach(parent.data());
    parent->addChildDownload(first);
    parent->addChildDownload(second);

    QVERIFY(client.manager->startDownload(parent));
    // The children are started only once the parent waits in post-processing, so each child ends
    // while the parent is already waiting.
    QTRY_COMPARE_WITH_TIMEOUT(parent->getStatus(), int(M::DOWNLOAD_POST_PROCESSING), WaitMs);
    QVERIFY(client.manager->startDownload(first));
    QCOMPARE(client.waitForFinish(first->getId()), int(M::DOWNLOAD_SUCCESS));
    // One child of two has ended; the parent must still be waiting.
    QCOMPARE(parent->getStatus(), int(M::DOWNLOAD_POST_PROCESSING));
    QVERIFY(client.manager->startDownload(second));
    QCOMPARE(client.waitForFinish(parent->getId()), int(M::DOWNLOAD_SUCCESS));
    QCOMPARE(second->getStatus(), int(M::DOWNLOAD_SUCCESS));

    const QStringList all = client.events.events();
    QVERIFY(all.indexOf(QStringLiteral("children 1")) >= 0);
    QVERIFY(all.indexOf(QStringLiteral("children 1")) < all.indexOf(QStringLiteral("finished 1 504")));
    QVERIFY(all.indexOf(QStringLiteral("finished 3 504")) < all.indexOf(QStringLiteral("finished 1 504")));
    // Everything is done only once the parent is: not when a child ends while the parent waits.
    QTRY_VERIFY2_WITH_TIMEOUT(client.events.count(QStringLiteral("completed")) == 1,
                              qPrintable(client.events.events().join(", ")), WaitMs);
    QVERIFY(client.events.events().indexOf(QStringLiteral("completed"))
            > all.indexOf(QStringLiteral("finished 1 504")));
}

// The archive is already in the folder, so with BEHAVIOR_USE_CACHE the parent goes straight to
// post-processing. A queued lambda holds the parent's thread so the child can end before the
// archive is unpacked.
void tst_DownloadCompletion::childEndingDuringUnpackingLeavesTheParentWaiting()
{
    Client client;
    QTemporaryDir folder;
    QVERIFY(QFile::copy(QFINDTESTDATA("data/build.zip"), folder.filePath(QStringLiteral("build.zip"))));
    const DownloadItemPtr parent = client.manager->downloadFlashFile(
        m_http.url(QStringLiteral("build.zip")), QHostAddress(), QDir(folder.path()), M::BEHAVIOR_USE_CACHE);
    const DownloadItemPtr child = simpleFile(client, QStringLiteral("file.bin?child=aborted"), folder.filePath("c"));
    parent->addChildDownload(child);
    // Holds the item thread, where the cached archive's post-processing is queued.
    QSemaphore gate;
    // Makes release idempotent: the explicit call and the scope guard together add at most one
    // permit.
    bool released = false;
    const auto release = [&gate, &released] {
        if (!released)
            gate.release();
        released = true;
    };
    // Without it, a failing check would return early and leave the item thread blocked forever in
    // gate.acquire().
    const auto releasedAtTheEnd = qScopeGuard(release); // also when a check fails
    // Queued to the parent's thread ahead of the post-processing that startDownload queues, so
    // that work cannot run until the gate opens.
    QMetaObject::invokeMethod(
        parent.data(), [&gate] { gate.acquire(); }, Qt::QueuedConnection);
    QVERIFY(client.manager->startDownload(parent));
    QCOMPARE(parent->getStatus(), int(M::DOWNLOAD_POST_PROCESSING));
    child->abort(); // the last child ends before the archive is unpacked
    QCOMPARE(parent->getStatus(), int(M::DOWNLOAD_POST_PROCESSING));
    release();

    QCOMPARE(client.waitForFinish(parent->getId()), int(M::DOWNLOAD_SUCCESS));
    QVERIFY(QFileInfo(folder.filePath(QStringLiteral("build/flash.json"))).isFile());
    QTRY_COMPARE_WITH_TIMEOUT(client.events.count(QStringLiteral("completed")), 1, WaitMs);
    // The child's abort and the later unpacking must not lead to a second finished signal for the
    // parent.
    QCOMPARE(client.events.count(QStringLiteral("finished 1")), 1);
}

void tst_DownloadCompletion::childrenEndAndGoFromSeveralThreadsWhileTheirParentWaits()
{
    // A parent waits for its children. Worker threads end them: at each end the parent looks at its
    // children while it holds its own lock. Meanwhile the item thread frees the ended ones: each
    // one, as it leaves the parent, takes its own lock, then the parent's. Two orders of the same
    // two locks would soon meet and wait on each other.
    constexpr int kKept = 200;  // ended first and kept: the parent looks at them all at every end
    constexpr int kFreed = 300; // ended by the workers, each freed soon after
    constexpr int kWorkers = 3;
    constexpr int kLead = 16; // ends kept at most this far ahead of the frees, so that both go on together
    Client client;
    QTemporaryDir folder;
    const DownloadItemPtr parent = client.manager->downloadFlashFile(
        m_http.url(QStringLiteral("hardware.json")), QHostAddress(), QDir(folder.path()), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    QList<DownloadItemPtr> children;
    // kKept + kFreed + 1 = 501 children: indices 0–199 are kept, 200–499 are freed, and index 500
    // is last.
    for (int i = 0; i < kKept + kFreed + 1; ++i) {
        children << simpleFile(client, QStringLiteral("file.bin?locks=%1").arg(i), folder.filePath(QString::number(i)));
        parent->addChildDownload(children.last());
    }
    const QList<DownloadItemPtr> kept = children.mid(0, kKept);
    const QList<DownloadItemPtr> freed = children.mid(kKept, kFreed);
    const DownloadItemPtr last = children.last(); // keeps the parent waiting to the end
    QVERIFY(client.manager->startDownload(parent));
    QTRY_COMPARE_WITH_TIMEOUT(parent->getStatus(), int(M::DOWNLOAD_POST_PROCESSING), WaitMs);
    // Ended on the main thread before any worker starts, so every later end makes the parent look
    // through at least 200 ended children.
    for (const DownloadItemPtr& child : kept)
        child->abort();

    {
        const DeadlockWatchdog watchdog(WaitMs, "ending and freeing the children of a waiting parent");
        // Atomic because workers write these flags while the main thread polls them.
        std::vector<std::atomic<bool>> ended(kFreed);
        std::atomic<int> freedCount{0};
        std::vector<std::thread> workers;
        for (int worker = 0; worker < kWorkers; ++worker) {
            workers.emplace_back([&freed, &ended, &freedCount, worker] {
                // Worker w ends children w, w + 3, w + 6, … of freed; for example, worker 1 ends
                // 1, 4, 7 and so on, so the three workers share the 300 ends with no overlap.
                for (int i = worker; i < kFreed; i += kWorkers) {
                    // Holds a worker back while its child is 16 or more ahead of the frees. With
                    // freedCount 0 only children 0–15 may be ended, which keeps ends and frees
                    // running at the same time.
                    while (i >= freedCount + kLead)
                        std::this_thread::yield();
                    freed.at(i)->abort();
                    ended[i] = true;
                }
            });
        }
        // Frees strictly in order, each only after its end is seen. Publishing freedCount
        // afterwards lets the workers move on.
        for (int i = 0; i < kFreed; ++i) {
            while (!ended[i])
                std::this_thread::yield();
            client.manager->releaseDownload(freed.at(i));
            freedCount = i + 1;
        }
        for (std::thread& worker : workers)
            worker.join();
    }
    // All 300 freed children have left the parent; the 200 kept ones and last remain, which makes
    // 201.
    QCOMPARE(parent->getChildren().size(), kKept + 1);
    QCOMPARE(parent->getStatus(), int(M::DOWNLOAD_POST_PROCESSING));
    // Ending the last child lets the waiting parent complete.
    last->abort();
    QCOMPARE(client.waitForFinish(parent->getId()), int(M::DOWNLOAD_SUCCESS));
}

// A retry of a successful cached download passes through the cache decision again. The file it
// wrote is now the cached copy, so no second request is made.
void tst_DownloadCompletion::retryingASuccessKeepsTheExpectedSize()
{
    Client client;
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("file.bin"));
    const DownloadItemPtr item = simpleFile(client, QStringLiteral("file.bin?retry=success"), target,
                                            M::BEHAVIOR_USE_CACHE);
    client.events.attach(item.data());
    QVERIFY(client.manager->startDownload(item));
    QCOMPARE(client.waitForFinish(item->getId()), int(M::DOWNLOAD_SUCCESS));
    // The first run's status changes are awaited and then cleared, so that only the retry's
    // changes are compared.
    QTRY_COMPARE_WITH_TIMEOUT(client.events.count(QStringLiteral("status 1")), 3, WaitMs);
    client.events.clear();

    QVERIFY(item->retry());
    // Through the cache decision again: the file now there is the cached copy.
    QCOMPARE(client.waitForFinish(item->getId()), int(M::DOWNLOAD_SUCCESS));
    QCOMPARE(item->getStatusMessage(), QStringLiteral("File already in cache"));
    // Starts from nonzero values, so the comparisons show that getDownloadProgress really wrote 0
    // received and the content size as total.
    quint64 received = 1;
    quint64 total = 0;
    item->getDownloadProgress(received, total);
    QCOMPARE(received, quint64(0));
    QCOMPARE(total, quint64(ms_kContent.size()));
    QTRY_COMPARE_WITH_TIMEOUT(client.events.count(QStringLiteral("status 1")), 2, WaitMs);
    QCOMPARE(client.events.events(QStringLiteral("status 1")), QStringList({"status 1 501 504", "status 1 504 501"}));
    // One request in all: the retry was served from the file already on disk.
    QCOMPARE(m_http.requestHeaders(QStringLiteral("/file.bin?retry=success")).size(), 1);
}

void tst_DownloadCompletion::retryingAFailureClearsTheExpectedSize()
{
    // Declared before the client, so it outlives the blocker download that writes into it.
    QBuffer blockerOutput;
    Client client(1);
    QTemporaryDir folder;
    const DownloadItemPtr item = simpleFile(client, QStringLiteral("file.bin?status=500&retry=failure"),
                                            folder.filePath(QStringLiteral("file.bin")));
    QVERIFY(client.manager->startDownload(item));
    QCOMPARE(client.waitForFinish(item->getId()), int(M::DOWNLOAD_SERVER_INTERNAL_ERROR));
    // A nonzero size, so the retry visibly clears it back to 0.
    item->setDownloadSize(999);

    // With one transfer thread, the blocker holds it for 1000 ms, so the retried item stays
    // pending long enough to inspect.
    client.startBlocker(m_http, &blockerOutput, 1000);
    QVERIFY(client.manager->retryDownload(item->getId()));
    QCOMPARE(item->getStatus(), int(M::DOWNLOAD_PENDING)); // behind the blocker
    quint64 received = 1;
    quint64 total = 1;
    item->getDownloadProgress(received, total);
    QCOMPARE(total, quint64(0));
    client.events.clear();
    QCOMPARE(client.waitForFinish(item->getId()), int(M::DOWNLOAD_SERVER_INTERNAL_ERROR));
    // Two requests: the failed first run and the retry.
    QCOMPARE(m_http.requestHeaders(QStringLiteral("/file.bin?status=500&retry=failure")).size(), 2);
}

// Retries that must be refused: an item whose URL is invalid (by either retry call) and an id the
// manager does not know. A retry of an item already queued is accepted but changes nothing.
void tst_DownloadCompletion::retryRefusals()
{
    QBuffer blockerOutput;
    Client client(1);
    QTemporaryDir folder;
    const DownloadItemPtr invalid = client.manager->downloadFlashFile(
        m_http.url(QStringLiteral("folder/")), QHostAddress(), QDir(folder.path()), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    QVERIFY(!client.manager->retryDownload(invalid));
    QVERIFY(!client.manager->retryPriorityDownload(invalid));
    QCOMPARE(invalid->getStatus(), int(M::DOWNLOAD_INVALID_URL));
    QVERIFY(!client.manager->retryDownload(M::DownloadId(999)));

    client.startBlocker(m_http, &blockerOutput, 800);
    const DownloadItemPtr pending = simpleFile(client, QStringLiteral("file.bin?retry=pending"), folder.filePath("p"));
    QVERIFY(client.manager->startDownload(pending));
    // Returns true, yet the request count below stays 1, so no second transfer was queued.
    QVERIFY(client.manager->retryDownload(pending)); // already on its way: nothing changes
    QCOMPARE(pending->getStatus(), int(M::DOWNLOAD_PENDING));
    QCOMPARE(client.waitForFinish(pending->getId()), int(M::DOWNLOAD_SUCCESS));
    // Lets the blocker end too before the client and its output buffer are destroyed.
    client.manager->waitAllDownloadForFinish();
    QCOMPARE(m_http.requestHeaders(QStringLiteral("/file.bin?retry=pending")).size(), 1);
}

// Parent 1 with child 2, plus a separate item 3. A finished tree is released only when every
// branch of it has ended.
void tst_DownloadCompletion::releaseCompletedDownloadsKeepsUnfinishedBranches()
{
    Client client;
    QTemporaryDir folder;
    const DownloadItemPtr parent = simpleFile(client, QStringLiteral("file.bin?tree=parent"), folder.filePath("a"));
    const DownloadItemPtr child = simpleFile(client, QStringLiteral("file.bin?tree=child"), folder.filePath("b"));
    const DownloadItemPtr alone = simpleFile(client, QStringLiteral("file.bin?tree=alone"), folder.filePath("c"));
    // The child is attached to the parent but never started, so its branch stays unfinished.
    child->addToParent(parent);
    QVERIFY(client.manager->startDownload(parent));
    QVERIFY(client.manager->startDownload(alone));
    QCOMPARE(client.waitForFinish(parent->getId()), int(M::DOWNLOAD_SUCCESS));
    QCOMPARE(client.waitForFinish(alone->getId()), int(M::DOWNLOAD_SUCCESS));

    // Only alone is released: parent is finished, but its child has not ended.
    client.manager->releaseCompletedDownloads();
    QVERIFY(alone.isNull());
    QVERIFY(!parent.isNull()); // its child was never started
    QVERIFY(!child.isNull());

    // Ending the child finishes the branch, so the next release takes parent and child together.
    child->abort();
    QCOMPARE(client.waitForFinish(child->getId()), int(M::DOWNLOAD_CANCELLED));
    client.manager->releaseCompletedDownloads();
    QVERIFY(parent.isNull());
    QVERIFY(child.isNull());
    QTRY_COMPARE_WITH_TIMEOUT(client.events.count(QStringLiteral("released")), 3, WaitMs);
    // The separate item is released first, then the child before its parent.
    QCOMPARE(client.events.events(QStringLiteral("released")), QStringList({"released 3", "released 2", "released 1"}));
    QVERIFY(client.manager->getDownloads().isEmpty());
}

QTEST_MAIN(tst_DownloadCompletion)
#include "tst_DownloadCompletion.moc"
