// Starting downloads: the cache decision with and without a cache service, the client's answers,
// the question's round trip to the manager's thread, and the priority queue.

#include "DownloadTestKit.h"

#include "core/MetaTypes.h"
#include "download/CacheManager.h"

#include <QBuffer>
#include <QtTest>

using namespace DownloadTestKit;
using M = DownloadManager;

namespace {

// Exercises how startDownload settles the cache question. Without a cache service, the manager
// looks only at whether the target file exists; with a TestCache installed, it queries isInCache
// or getCacheState depending on the behavior. For the asking behaviors it also emits a question
// signal, which Questions answers directly on the manager's thread. The behavior and state
// integers in the data tables follow the row names; for example, behavior 3 means ask-if-cached. A
// finished target holding the served 16 KiB means a transfer happened, and any other content means
// a cached copy was kept.
const QByteArray ms_kContent = payload(16 * 1024);
// Differs from ms_kContent; outcome relies on that difference to tell a kept copy from a transfer.
const QByteArray ms_kCachedContent = "a copy from the cache";

// A cache whose answers the test sets; it records how it was asked.
class TestCache : public CacheManager
{
public:
    // Records the call, including the cachedPath it received, then hands back the configured copy
    // and state.
    CacheState getCacheState(const QString& urlText, bool hasUser, QString& cachedPath) override
    {
        calls << QStringLiteral("getCacheState %1 %2 %3").arg(urlText, hasUser ? "user" : "no-user", cachedPath);
        cachedPath = copy;
        return state;
    }
    // Same as getCacheState, but without the user flag and with a yes-or-no answer.
    bool isInCache(const QString& urlText, QString& cachedPath) override
    {
        calls << QStringLiteral("isInCache %1 %2").arg(urlText, cachedPath);
        cachedPath = copy;
        return present;
    }

    // Returned by getCacheState and set from the data row.
    CacheState state = CACHE_ABSENT;
    bool present = false;
    // Given back as the cached path; when the copy is used, the manager makes it the item's output
    // file.
    QString copy;
    // One entry per query, in call order.
    QStringList calls;
};

// Answers the cache questions (or leaves the answer alone) and records them.
class Questions : public QObject
{
public:
    // DirectConnection runs the handler on the emitting thread, so the answer is written before
    // the emitting code reads it.
    explicit Questions(DownloadManager* manager)
    {
        connect(
            manager, &M::downloadInCacheAction, this,
            [this](M::DownloadActionAnswer* answer, DownloadItem* item, bool isXml) {
                ask("inCache", answer, item, isXml);
            },
            Qt::DirectConnection);
        connect(
            manager, &M::downloadOutToDateAction, this,
            [this](M::DownloadActionAnswer* answer, DownloadItem* item, bool isXml) {
                ask("outOfDate", answer, item, isXml);
            },
            Qt::DirectConnection);
        connect(
            manager, &M::downloadUpToDateAction, this,
            [this](M::DownloadActionAnswer* answer, DownloadItem* item, bool isXml) {
                ask("upToDate", answer, item, isXml);
            },
            Qt::DirectConnection);
    }

    int answer = -1; // -1: write nothing
    QStringList asked;
    // The thread each question ran on, to compare with the manager's thread.
    QList<QThread*> threads;
    QList<bool> xml;

private:
    // The answer is written only when set; with -1 the manager's own default stands.
    void ask(const char* question, M::DownloadActionAnswer* reply, DownloadItem*, bool isXml)
    {
        asked << QLatin1String(question);
        threads << QThread::currentThread();
        xml << isXml;
        if (answer >= 0)
            *reply = M::DownloadActionAnswer(answer);
    }
};

} // namespace

// Each slot is one test case; m_root serves one 16 KiB file.
class tst_DownloadScheduling : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void decisionWithoutCacheService_data();
    void decisionWithoutCacheService();
    void decisionWithCacheService_data();
    void decisionWithCacheService();
    void answers_data();
    void answers();
    void questionComesFromTheManagerThread_data();
    void questionComesFromTheManagerThread();
    void startingTwiceIsRefused();
    void priorityDownloadTakesOverAPendingOne();

private:
    // A simple download of file.bin into `target`, which holds ms_kCachedContent when `cached`.
    DownloadItemPtr request(Client& client, const QString& target, bool cached, M::DownloadBehavior behavior);
    // "cache" (the target or copy kept, 504 without transfer), "download" or "cancel", once finished.
    QString outcome(Client& client, const DownloadItemPtr& item, const QString& target);

    QTemporaryDir m_root;
    RepositoryServer m_http;
};

void tst_DownloadScheduling::initTestCase()
{
    registerMetaTypes();
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("file.bin")), ms_kContent));
    QString error;
    QVERIFY2(m_http.start(m_root.path(), error), qPrintable(error));
}

// When cached is set, the copy is written before the item exists, so the manager sees the file
// from the start.
DownloadItemPtr tst_DownloadScheduling::request(Client& client, const QString& target, bool cached,
                                                M::DownloadBehavior behavior)
{
    if (cached)
        writeFile(target, ms_kCachedContent);
    return client.manager->downloadSimpleFile(m_http.url(QStringLiteral("file.bin")), QHostAddress(), QFile(target),
                                              behavior);
}

// Waits for the item to end and maps the result to a word; for example, success with the target
// holding the 21-byte cached text gives "cache".
QString tst_DownloadScheduling::outcome(Client& client, const DownloadItemPtr& item, const QString& target)
{
    const int status = client.waitForFinish(item->getId());
    if (status == M::DOWNLOAD_CANCELLED)
        return QStringLiteral("cancel");
    if (status != M::DOWNLOAD_SUCCESS)
        return QStringLiteral("failed %1").arg(status);
    // After success, the served content means a transfer; anything else, such as the kept copy,
    // means the cache was used.
    return readFile(target) == ms_kContent ? QStringLiteral("download") : QStringLiteral("cache");
}

// Behaviors 0 to 4 as named in the rows; question is the signal expected, empty when none is
// asked.
void tst_DownloadScheduling::decisionWithoutCacheService_data()
{
    QTest::addColumn<int>("behavior");
    QTest::addColumn<bool>("cached");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("result");
    QTest::newRow("use cache, file there") << 0 << true << "inCache"
                                           << "cache";
    QTest::newRow("use cache, no file") << 0 << false << ""
                                        << "download";
    QTest::newRow("use up-to-date cache, file there") << 1 << true << "inCache"
                                                      << "cache";
    QTest::newRow("always download, file there") << 2 << true << ""
                                                 << "download";
    QTest::newRow("ask if cached, file there") << 3 << true << "inCache"
                                               << "cache";
    QTest::newRow("ask if not outdated, file there") << 4 << true << "inCache"
                                                     << "cache";
    QTest::newRow("ask if not outdated, no file") << 4 << false << ""
                                                  << "download";
}

// Without a cache service, only an existing target counts as cached. Behavior 2 never asks, and
// with no answer written, every row that asks keeps the file.
void tst_DownloadScheduling::decisionWithoutCacheService()
{
    QFETCH(int, behavior);
    QFETCH(bool, cached);
    QFETCH(QString, question);
    QFETCH(QString, result);
    Client client;
    Questions questions(client.manager.get());
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("file.bin"));
    const DownloadItemPtr item = request(client, target, cached, M::DownloadBehavior(behavior));
    QVERIFY(client.manager->startDownload(item));
    // The question is emitted during startDownload, so it is recorded before the call returns.
    QCOMPARE(questions.asked, question.isEmpty() ? QStringList() : QStringList{question});
    QCOMPARE(outcome(client, item, target), result);
    // A kept target gets the cache message and stays the output file.
    if (result == QLatin1String("cache")) {
        QCOMPARE(item->getStatusMessage(), QStringLiteral("File already in cache"));
        QCOMPARE(item->getOutputFile(), target);
    }
}

// state and present feed getCacheState and isInCache. Behavior 0 queries isInCache, behaviors 1, 3
// and 4 query getCacheState, and behavior 2 queries nothing.
void tst_DownloadScheduling::decisionWithCacheService_data()
{
    QTest::addColumn<int>("behavior");
    QTest::addColumn<int>("state");     // of getCacheState
    QTest::addColumn<bool>("present");  // of isInCache
    QTest::addColumn<QString>("query"); // the query made
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("message"); // status message when the copy is used

    const QString inCache = QStringLiteral("File already in cache");
    const QString upToDate = QStringLiteral("File already in cache and up to date");
    QTest::newRow("0, present") << 0 << 0 << true << "isInCache"
                                << ""
                                << "cache" << inCache;
    QTest::newRow("0, absent") << 0 << 3 << false << "isInCache"
                               << ""
                               << "download"
                               << "";
    QTest::newRow("2") << 2 << 3 << true << ""
                       << ""
                       << "download"
                       << "";
    QTest::newRow("1, absent") << 1 << 0 << true << "getCacheState"
                               << ""
                               << "download"
                               << "";
    QTest::newRow("1, present") << 1 << 1 << false << "getCacheState"
                                << ""
                                << "cache" << inCache;
    QTest::newRow("1, out of date") << 1 << 2 << true << "getCacheState"
                                    << ""
                                    << "download"
                                    << "";
    QTest::newRow("1, up to date") << 1 << 3 << false << "getCacheState"
                                   << ""
                                   << "cache" << upToDate;
    // A state outside 0 to 3 keeps the copy, and the item keeps its initial status message.
    QTest::newRow("1, unknown state") << 1 << 7 << false << "getCacheState"
                                      << ""
                                      << "cache"
                                      << "Download never started";
    QTest::newRow("3, absent") << 3 << 0 << true << "getCacheState"
                               << ""
                               << "download"
                               << "";
    QTest::newRow("3, present") << 3 << 1 << false << "getCacheState"
                                << "inCache"
                                << "cache" << inCache;
    // With behavior 3, every state except absent asks; since no answer is written, the copy is
    // kept.
    QTest::newRow("3, out of date") << 3 << 2 << false << "getCacheState"
                                    << "outOfDate"
                                    << "cache"
                                    << "File already in cache but out to date";
    QTest::newRow("3, up to date") << 3 << 3 << false << "getCacheState"
                                   << "upToDate"
                                   << "cache" << upToDate;
    QTest::newRow("4, present") << 4 << 1 << false << "getCacheState"
                                << "inCache"
                                << "cache" << inCache;
    // Behavior 4 downloads an out-of-date copy without asking.
    QTest::newRow("4, out of date") << 4 << 2 << false << "getCacheState"
                                    << ""
                                    << "download"
                                    << "";
    QTest::newRow("4, up to date") << 4 << 3 << false << "getCacheState"
                                   << "upToDate"
                                   << "cache" << upToDate;
}

void tst_DownloadScheduling::decisionWithCacheService()
{
    QFETCH(int, behavior);
    QFETCH(int, state);
    QFETCH(bool, present);
    QFETCH(QString, query);
    QFETCH(QString, question);
    QFETCH(QString, result);
    QFETCH(QString, message);
    Client client;
    TestCache cache;
    cache.state = CacheManager::CacheState(state);
    cache.present = present;
    QTemporaryDir folder;
    // The copy lives apart from the target, which shows that the manager took it instead of
    // writing the target.
    cache.copy = folder.filePath(QStringLiteral("cached-copy.bin"));
    QVERIFY(writeFile(cache.copy, ms_kCachedContent));
    client.manager->setCacheManager(&cache);
    Questions questions(client.manager.get());
    const QString target = folder.filePath(QStringLiteral("file.bin"));
    const DownloadItemPtr item = request(client, target, false, M::DownloadBehavior(behavior));
    QVERIFY(client.manager->startDownload(item));

    const QString url = m_http.url(QStringLiteral("file.bin")).toString();
    QStringList expectedCalls;
    if (query == QLatin1String("isInCache"))
        expectedCalls << QStringLiteral("isInCache %1 %2").arg(url, target);
    else if (query == QLatin1String("getCacheState"))
        expectedCalls << QStringLiteral("getCacheState %1 no-user %2").arg(url, target);
    QCOMPARE(cache.calls, expectedCalls);
    QCOMPARE(questions.asked, question.isEmpty() ? QStringList() : QStringList{question});
    if (result == QLatin1String("download")) {
        QCOMPARE(outcome(client, item, target), result);
    } else {
        QCOMPARE(outcome(client, item, cache.copy), result);
        QCOMPARE(item->getOutputFile(), cache.copy);
        QCOMPARE(item->getStatusMessage(), message);
        // Using the copy leaves the target unwritten.
        QVERIFY(!QFile::exists(target));
    }
    // Detaches first, because cache, declared after client, is destroyed before it.
    client.manager->setCacheManager(nullptr);
}

// behaviorAfter is the item's behavior once the answer is applied: an ALWAYS answer turns 3 or 4
// into 0 or 1 for the cache, or into 2 for a download, and leaves 0 and 1 unchanged.
void tst_DownloadScheduling::answers_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("behavior");
    QTest::addColumn<int>("behaviorAfter");
    QTest::addColumn<QString>("result");
    QTest::newRow("cancel") << int(M::ANSWER_CANCEL) << 3 << 3 << "cancel";
    QTest::newRow("use cache") << int(M::ANSWER_USE_CACHE) << 3 << 3 << "cache";
    QTest::newRow("use cache always, ask if cached") << int(M::ANSWER_USE_CACHE_ALWAYS) << 3 << 0 << "cache";
    QTest::newRow("use cache always, ask if not outdated") << int(M::ANSWER_USE_CACHE_ALWAYS) << 4 << 1 << "cache";
    QTest::newRow("use cache always, use cache") << int(M::ANSWER_USE_CACHE_ALWAYS) << 0 << 0 << "cache";
    QTest::newRow("download") << int(M::ANSWER_DOWNLOAD) << 4 << 4 << "download";
    QTest::newRow("download always, ask if cached") << int(M::ANSWER_DOWNLOAD_ALWAYS) << 3 << 2 << "download";
    QTest::newRow("download always, ask if not outdated") << int(M::ANSWER_DOWNLOAD_ALWAYS) << 4 << 2 << "download";
    QTest::newRow("download always, use cache") << int(M::ANSWER_DOWNLOAD_ALWAYS) << 0 << 0 << "download";
    QTest::newRow("download always, use up-to-date cache") << int(M::ANSWER_DOWNLOAD_ALWAYS) << 1 << 1 << "download";
}

void tst_DownloadScheduling::answers()
{
    QFETCH(int, answer);
    QFETCH(int, behavior);
    QFETCH(int, behaviorAfter);
    QFETCH(QString, result);
    Client client;
    Questions questions(client.manager.get());
    questions.answer = answer;
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("file.bin"));
    const DownloadItemPtr item = request(client, target, true, M::DownloadBehavior(behavior));
    // startDownload returns false only for a cancel answer.
    QCOMPARE(client.manager->startDownload(item), answer != M::ANSWER_CANCEL);
    // In every row a cached target raises inCache first, whatever the behavior.
    QCOMPARE(questions.asked, QStringList{"inCache"});
    QCOMPARE(item->getBehavior(), M::DownloadBehavior(behaviorAfter));
    QCOMPARE(outcome(client, item, target), result);
    if (answer == M::ANSWER_CANCEL) {
        QCOMPARE(item->getStatusMessage(), QStringLiteral("Download cancelled by the user"));
        // The cancel is logged at INFO level together with the source URL.
        QVERIFY(client.log.texts(Logger::INFO).contains(item->getSource().toString() + " download cancelled"));
        // Delivers the queued finished signal, then checks that it fired exactly once.
        QCoreApplication::processEvents();
        QCOMPARE(client.events.count(QStringLiteral("finished ") + QString::number(item->getId())), 1);
    }
}

// isXml is set only for a flash file whose name ends in xml, in any letter case.
void tst_DownloadScheduling::questionComesFromTheManagerThread_data()
{
    QTest::addColumn<bool>("flashFile");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isXml");
    QTest::newRow("flash file, upper-case xml") << true << "flash.XML" << true;
    QTest::newRow("flash file, zip after xml") << true << "flash.xml.zip" << false;
    QTest::newRow("simple xml file") << false << "flash.xml" << false;
}

void tst_DownloadScheduling::questionComesFromTheManagerThread()
{
    QFETCH(bool, flashFile);
    QFETCH(QString, name);
    QFETCH(bool, isXml);
    Client client;
    Questions questions(client.manager.get());
    questions.answer = M::ANSWER_CANCEL;
    QTemporaryDir folder;
    const QString target = folder.filePath(name);
    QVERIFY(writeFile(target, ms_kCachedContent));
    const QUrl url = m_http.url(name);
    const DownloadItemPtr item = flashFile
        ? client.manager->downloadFlashFile(url, QHostAddress(), QDir(folder.path()), M::BEHAVIOR_USE_CACHE)
        : client.manager->downloadSimpleFile(url, QHostAddress(), QFile(target), M::BEHAVIOR_USE_CACHE);
    // The cancel answer makes startDownload return false.
    QVERIFY(!client.manager->startDownload(item));
    QCOMPARE(questions.asked.size(), 1);
    // The question runs on the manager's thread, yet startDownload returns with its answer, so the
    // call waits for that thread.
    QCOMPARE(questions.threads.first(), client.manager->thread());
    QVERIFY(questions.threads.first() != QThread::currentThread());
    QCOMPARE(questions.xml.first(), isXml);
}

// A second start while the item runs, a start after it has finished, and a null item are all
// refused.
void tst_DownloadScheduling::startingTwiceIsRefused()
{
    Client client;
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("file.bin"));
    const DownloadItemPtr item = request(client, target, false, M::BEHAVIOR_ALWAYS_DOWNLOAD);
    QVERIFY(client.manager->startDownload(item));
    QVERIFY(!client.manager->startDownload(item));
    QCOMPARE(outcome(client, item, target), QStringLiteral("download"));
    QVERIFY(!client.manager->startDownload(item));
    QVERIFY(!client.manager->startDownload(DownloadItemPtr()));
}

void tst_DownloadScheduling::priorityDownloadTakesOverAPendingOne()
{
    QBuffer normalBlockerOutput;
    QBuffer priorityBlockerOutput;
    Client client(1); // one thread in each pool
    QTemporaryDir folder;
    // Holds the normal pool's only thread for 3000 ms.
    const DownloadItemPtr normalBlocker = client.startBlocker(m_http, &normalBlockerOutput, 3000);
    // Holds the priority pool's thread for 500 ms, so the moved item waits there at first.
    client.startBlocker(m_http, &priorityBlockerOutput, 500, true);
    const QString target = folder.filePath(QStringLiteral("file.bin"));
    const DownloadItemPtr item = client.manager->downloadSimpleFile(
        m_http.url(QStringLiteral("file.bin?priority=1")), QHostAddress(), QFile(target), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    QVERIFY(client.manager->startDownload(item));
    // This size, set while the item is pending, survives the move: progress reads 0 of 12345
    // afterwards.
    item->setDownloadSize(12345);

    // Moves the pending item to the priority pool, where it stays pending until that pool's thread
    // is free.
    QVERIFY(client.manager->startPriorityDownload(item));
    QCOMPARE(item->getStatus(), int(M::DOWNLOAD_PENDING));
    quint64 received = 1;
    quint64 total = 0;
    item->getDownloadProgress(received, total);
    QCOMPARE(received, quint64(0));
    QCOMPARE(total, quint64(12345));

    // Done in the priority pool while the normal one is still held.
    QCOMPARE(client.waitForFinish(item->getId()), int(M::DOWNLOAD_SUCCESS));
    // The normal pool is still held, so the item can only have run in the priority pool.
    QVERIFY(!normalBlocker->isFinished());
    QCOMPARE(client.waitForFinish(normalBlocker->getId()), int(M::DOWNLOAD_SUCCESS));
    client.manager->waitAllDownloadForFinish();
    // Exactly one request, so the normal pool never ran the item as well.
    QCOMPARE(m_http.requestHeaders(QStringLiteral("/file.bin?priority=1")).size(), 1);
    QCOMPARE(readFile(target), ms_kContent);
}

// Generates main(), which creates the application object and runs each private slot in order.
QTEST_MAIN(tst_DownloadScheduling)
#include "tst_DownloadScheduling.moc"
