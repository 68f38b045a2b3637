// One download against the local repository server: request headers, integrity check, outcomes,
// watchdog, progress lines, authentication, TLS, device output, abort, statuses and links.

#include "DownloadTestKit.h"

#include "core/MetaTypes.h"
#include "download/PasswordManager.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/resource.h>

using namespace DownloadTestKit;
using M = DownloadManager;

namespace {

// 64 KiB body that every server serves as file.bin. The size-limit test cuts writes at a third of
// it plus 7: 65536 / 3 + 7 = 21852 bytes.
const QByteArray ms_kContent = payload(64 * 1024);
// Written into a target before a download starts. A failed download must leave exactly these
// bytes, which shows the target was not written in place.
const QByteArray ms_kOldContent = "the file as it was before the download";

// A device that refuses every write, as a full disk would.
class FullDevice : public QIODevice
{
protected:
    // Reading is never needed, so reads report an error with -1.
    qint64 readData(char*, qint64) override { return -1; }
    // Each write sets the error string first and then fails. The deviceOutput test expects this
    // string, unchanged, as the item's status message.
    qint64 writeData(const char*, qint64) override
    {
        setErrorString(QStringLiteral("No space left on device (test)"));
        return -1;
    }
};

// Files of a download's folder other than the target: what a failed download must not leave.
QStringList leftovers(const QString& folder, const QString& target)
{
    // QDir::Hidden makes dot-files count too, so a hidden partial file beside the target is still
    // caught. A folder that does not exist yields an empty list.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    // Only the target's own name is dropped. Comparing the rest with an empty list means nothing
    // else may remain in the folder.
    names.removeAll(QFileInfo(target).fileName());
    return names;
}

} // namespace

// QtTest runs each private slot in declaration order. Each slot ending in _data supplies named
// rows to the slot of the same name. initTestCase runs once before all of them.
class tst_DownloadItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void newItemHasNeverStarted();
    void statusClassification_data();
    void statusClassification();
    void requestHeaders_data();
    void requestHeaders();
    void transferOutcome_data();
    void transferOutcome();
    void watchdogEndsASilentTransfer_data();
    void watchdogEndsASilentTransfer();
    void progressIsLoggedOncePerFivePercent();
    void basicAuthentication_data();
    void basicAuthentication();
    void tls_data();
    void tls();
    void aFullDiskGivesTheSystemsReason();
    void deviceOutput_data();
    void deviceOutput();
    void abort_data();
    void abort();
    void everyStatusChangeIsAnnounced();
    void runIgnoresAnItemThatIsNotPending();
    void linksBetweenItems();

private:
    // All four servers serve this same folder, so file.bin has the same bytes over plain HTTP and
    // over each TLS server.
    QTemporaryDir m_root; // what the servers serve
    // Holds the generated authority, certificates and keys that the TLS servers start with.
    QTemporaryDir m_certificates;
    RepositoryServer m_http;
    // Serves a certificate signed by the authority that initTestCase trusts.
    RepositoryServer m_trusted;
    // Serves a certificate that the tls test expects to be rejected as self-signed.
    RepositoryServer m_untrusted;
    // Serves a certificate that the tls test expects to be rejected for a host name mismatch.
    RepositoryServer m_otherHost;
};

// Order matters here: the files exist before any server starts, and the authority is trusted
// before the TLS servers start. The application version is set so requestHeaders can check it in
// User-Agent.
void tst_DownloadItem::initTestCase()
{
    registerMetaTypes();
    QCoreApplication::setApplicationVersion(QStringLiteral("5.3.2.0"));
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("file.bin")), ms_kContent));
    // 400 * 1024 = 409600 bytes, which the progress lines show as 400.00 kB (409600 / 1024).
    QVERIFY(writeFile(m_root.filePath(QStringLiteral("payload.bin")), payload(400 * 1024)));
    QString error;
    QVERIFY2(m_http.start(m_root.path(), error), qPrintable(error));
    const QString certs = m_certificates.path() + QLatin1Char('/');
    QVERIFY2(makeCertificates(m_certificates.path(), error), qPrintable(error));
    // Trusting ca.pem lets the trusted server pass validation, while the other two are still
    // rejected for their own reasons.
    QVERIFY(trustAuthority(certs + QStringLiteral("ca.pem")));
    QVERIFY2(m_trusted.start(m_root.path(), error, certs + "trusted.pem", certs + "trusted.key"), qPrintable(error));
    QVERIFY2(m_untrusted.start(m_root.path(), error, certs + "untrusted.pem", certs + "untrusted.key"),
             qPrintable(error));
    QVERIFY2(m_otherHost.start(m_root.path(), error, certs + "other-host.pem", certs + "other-host.key"),
             qPrintable(error));
}

// Creating an item sends nothing. A null server address makes the item take its address from the
// URL, and no finish or failure is reported yet.
void tst_DownloadItem::newItemHasNeverStarted()
{
    Client client;
    QTemporaryDir target;
    const DownloadItemPtr item = client.manager->downloadSimpleFile(
        m_http.url(QStringLiteral("file.bin")), QHostAddress(), QFile(target.filePath(QStringLiteral("f"))),
        M::BEHAVIOR_ALWAYS_DOWNLOAD);
    QVERIFY(item);
    QCOMPARE(item->getStatus(), int(M::DOWNLOAD_NEVER_STARTED));
    QCOMPARE(item->getStatusMessage(), QStringLiteral("Download never started"));
    QVERIFY(!item->isFinished());
    QVERIFY(!item->hasFailed());
    QCOMPARE(item->getServerIP(), QHostAddress(QHostAddress::LocalHost)); // resolved from the URL
}

// Expected classification per status. Success is finished but not failed, post-processing counts
// as unfinished, and stuck, cancelled, network errors and server errors are both finished and
// failed.
void tst_DownloadItem::statusClassification_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<bool>("failed");
    QTest::newRow("501 never started") << 501 << false << false;
    QTest::newRow("502 pending") << 502 << false << false;
    QTest::newRow("503 in progress") << 503 << false << false;
    QTest::newRow("504 success") << 504 << true << false;
    QTest::newRow("505 post-processing") << 505 << false << false;
    QTest::newRow("506 stuck") << 506 << true << true;
    QTest::newRow("5 cancelled") << 5 << true << true;
    QTest::newRow("401 invalid URL") << 401 << true << true;
    QTest::newRow("203 not found") << 203 << true << true;
    QTest::newRow("601 server error") << 601 << true << true;
}

// changeStatus is called on an item that was never started, so no transfer takes part. The buffer
// is declared before the client so it outlives the item that was given its address.
void tst_DownloadItem::statusClassification()
{
    QFETCH(int, status);
    QFETCH(bool, finished);
    QFETCH(bool, failed);
    QBuffer buffer;
    Client client;
    const DownloadItemPtr item = client.manager->downloadSimpleFile(m_http.url(QStringLiteral("file.bin")),
                                                                    QHostAddress::LocalHost, &buffer);
    item->changeStatus(status, QStringLiteral("set by the test"));
    QCOMPARE(item->isFinished(), finished);
    QCOMPARE(item->hasFailed(), failed);
    QCOMPARE(item->getStatusMessage(), QStringLiteral("set by the test"));
}

void tst_DownloadItem::requestHeaders_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("withAddress");
    QTest::addColumn<QString>("user");
    QTest::newRow("name with a server address, user") << "quillon.test" << true << "alice";
    QTest::newRow("name with a server address, no user") << "quillon.test" << true << "";
    QTest::newRow("address resolved from the URL") << "127.0.0.1" << false << "";
}

void tst_DownloadItem::requestHeaders()
{
    QFETCH(QString, host);
    QFETCH(bool, withAddress);
    QFETCH(QString, user);
    Client client;
    QTemporaryDir target;
    static int row = 0;
    // The static counter gives each row its own path. The server's request log for that path then
    // holds only this row's request, which the size-1 check relies on.
    const QString path = QStringLiteral("file.bin?headers=") + QString::number(++row);
    // The password contains a colon. This shows that Basic authentication joins user and password
    // with the first colon only, so for user u the encoded text is u:pa:ss.
    const DownloadItemPtr item = client.manager->downloadSimpleFile(
        m_http.url(path, host), withAddress ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(),
        QFile(target.filePath(QStringLiteral("f"))), user, QStringLiteral("pa:ss"), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    QVERIFY(client.manager->startDownload(item));
    QCOMPARE(client.waitForFinish(item->getId()), int(M::DOWNLOAD_SUCCESS));

    const QList<QJsonObject> requests = m_http.requestHeaders(QLatin1Char('/') + path);
    QCOMPARE(requests.size(), 1);
    const QJsonObject headers = requests.first();
    QCOMPARE(headers.value("Host").toString(), host);
    QCOMPARE(headers.value("X-Result-Detail").toString(), QStringLiteral("info, properties"));
    QCOMPARE(headers.value("User-Agent").toString(), QStringLiteral("Quillon 5.3.2.0"));
    QCOMPARE(headers.value("Connection").toString(), QStringLiteral("close"));
    // A password without a user must not produce an Authorization header.
    QCOMPARE(headers.contains("Authorization"), !user.isEmpty());
    if (!user.isEmpty())
        QCOMPARE(headers.value("Authorization").toString(),
                 QStringLiteral("Basic ") + QString::fromLatin1((user + ":pa:ss").toUtf8().toBase64()));
    // The credentials suffix names only the user. The password never appears in the start line.
    const QString startLine = QStringLiteral("Downloading ") + m_http.url(path, host).toString() + " in "
        + target.filePath(QStringLiteral("f")) + (user.isEmpty() ? QString() : " using credentials of " + user);
    QVERIFY2(client.log.texts(Logger::INFO).contains(startLine), qPrintable(client.log.texts(Logger::INFO).join('\n')));
}

// The query of each path tells the repository server how to answer. The message column is matched
// as a regular expression against the final status message.
void tst_DownloadItem::transferOutcome_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // a regular expression
    QTest::newRow("both checksums right")
        << "file.bin?sha1=ok&md5=ok" << 504 << "^Success \\(Integrity checked with Sha-1 and MD5\\)$";
    QTest::newRow("Sha-1 only") << "file.bin?sha1=ok" << 504 << "^Success \\(Integrity checked with Sha-1\\)$";
    QTest::newRow("no checksum") << "file.bin" << 504 << "^Success \\(No integrity check available\\)$";
    QTest::newRow("upper-case checksums")
        << "file.bin?sha1=upper&md5=upper" << 504 << "^Success \\(Integrity checked with Sha-1 and MD5\\)$";
    // Without a length, the checksums are not used, so the message reports no integrity check even
    // though the body is complete.
    QTest::newRow("no Content-Length") << "file.bin?length=no&chunks=4" << 504
                                       << "^Success \\(No integrity check available\\)$";
    // 405 is the integrity failure. The message names the checksums that failed, then in brackets
    // the ones that were tested.
    QTest::newRow("wrong MD5") << "file.bin?sha1=ok&md5=bad" << 405
                               << "^Integrity check failed with MD5 \\(Integrity tested with Sha-1 and MD5\\)$";
    QTest::newRow("both wrong")
        << "file.bin?sha1=bad&md5=bad" << 405
        << "^Integrity check failed with Sha-1 and MD5 \\(Integrity tested with Sha-1 and MD5\\)$";
    // Network-level failures are reported with QNetworkReply's own error codes, while HTTP 5xx
    // answers get the numbers in the following rows.
    QTest::newRow("404") << "missing.bin" << int(QNetworkReply::ContentNotFoundError) << "Not Found|not found";
    QTest::newRow("HTTP 500") << "file.bin?status=500" << 601 << "Internal Server Error";
    QTest::newRow("HTTP 501") << "file.bin?status=501" << 602 << "Not Implemented";
    QTest::newRow("HTTP 503") << "file.bin?status=503" << 603 << "Service Unavailable";
    QTest::newRow("HTTP 502") << "file.bin?status=502" << 699 << "Bad Gateway";
    QTest::newRow("redirect") << "file.bin?status=302" << 600 << "HTTP 302 Found .*redirects are not followed";
    // A 206 is a failure here because no range was asked for, so the body is only part of the
    // file.
    QTest::newRow("part of the file, no range asked") << "file.bin?status=206" << 600 << "HTTP 206 Partial Content";
    QTest::newRow("no content") << "file.bin?status=204" << 600 << "HTTP 204 No Content";
    // A body that ends before the announced length is reported as a closed connection, not as an
    // integrity failure.
    QTest::newRow("body shorter than announced")
        << "file.bin?short=1000" << int(QNetworkReply::RemoteHostClosedError) << "^Connection closed$";
}

// The target sits in a subfolder and already holds old content. A success must replace that
// content, and any failure must keep it and leave no other file in the subfolder.
void tst_DownloadItem::transferOutcome()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, message);
    Client client;
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("out/file.bin")); // "out" is created
    QVERIFY(QDir().mkpath(folder.filePath("out")));
    QVERIFY(writeFile(target, ms_kOldContent));
    const DownloadItemPtr item = client.manager->downloadSimpleFile(m_http.url(path), QHostAddress(), QFile(target),
                                                                    M::BEHAVIOR_ALWAYS_DOWNLOAD);
    QVERIFY(client.manager->startDownload(item));
    QCOMPARE(client.waitForFinish(item->getId()), status);
    QCOMPARE(item->getStatus(), status);
    QVERIFY2(item->getStatusMessage().contains(QRegularExpression(message)), qPrintable(item->getStatusMessage()));
    // Exactly one finished event per item, whatever the outcome.
    QCOMPARE(client.events.count(QStringLiteral("finished ") + QString::number(item->getId())), 1);

    // The digests are checked on every success, including the rows where the server sent no
    // checksum. Received and total must both equal 65536.
    if (status == M::DOWNLOAD_SUCCESS) {
        QCOMPARE(readFile(target), ms_kContent);
        QCOMPARE(item->getMD5(), hexDigest(ms_kContent, QCryptographicHash::Md5));
        QCOMPARE(item->getSha1(), hexDigest(ms_kContent, QCryptographicHash::Sha1));
        quint64 received = 0;
        quint64 total = 0;
        item->getDownloadProgress(received, total);
        QCOMPARE(received, quint64(ms_kContent.size()));
        QCOMPARE(total, quint64(ms_kContent.size()));
    } else {
        // A failed download leaves the target as it was, and no partial file beside it.
        QCOMPARE(readFile(target), ms_kOldContent);
        QVERIFY(item->getMD5().isEmpty());
        // The error log is polled rather than read once, so a line written after the finish event
        // still counts.
        QTRY_VERIFY_WITH_TIMEOUT(client.log.texts(Logger::ERROR).contains(item->getSource().toString() + " failed"),
                                 WaitMs);
    }
    QCOMPARE(leftovers(folder.filePath("out"), target), QStringList());
}

// Each row sets only the timeout it tests to 300 ms: stuckTimeout for a transfer that stops after
// its first data, startTimeout for a server that never answers.
void tst_DownloadItem::watchdogEndsASilentTransfer_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<quint64>("startTimeout");
    QTest::addColumn<quint64>("stuckTimeout");
    QTest::newRow("stuck after the first data") << "file.bin?stall=20000" << quint64(0) << quint64(300);
    QTest::newRow("no answer at all") << "file.bin?hold=20000" << quint64(300) << quint64(0);
}

void tst_DownloadItem::watchdogEndsASilentTransfer()
{
    QFETCH(QString, path);
    QFETCH(quint64, startTimeout);
    QFETCH(quint64, stuckTimeout);
    Client client;
    client.manager->setTimeouts(startTimeout, stuckTimeout);
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("file.bin"));
    const DownloadItemPtr item = client.manager->downloadSimpleFile(m_http.url(path), QHostAddress(), QFile(target),
                                                                    M::BEHAVIOR_ALWAYS_DOWNLOAD);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(client.manager->startDownload(item));
    QCOMPARE(client.waitForFinish(item->getId()), int(M::DOWNLOAD_STUCK));
    // 5 % of 300 ms is 15 ms, so the earliest allowed firing is 285 ms. 280 leaves a small extra
    // margin.
    QVERIFY(clock.elapsed() >= 280); // a coarse timer may fire up to 5 % early
    // 300 ms is shown in whole minutes, rounded down to 0.
    QCOMPARE(item->getStatusMessage(), QStringLiteral("No data retrieved in 0 minutes"));
    // No file existed before, so a stuck download must not create one.
    QVERIFY(!QFile::exists(target));
    QCOMPARE(leftovers(folder.path(), target), QStringList());
}

void tst_DownloadItem::progressIsLoggedOncePerFivePercent()
{
    Client client;
    QTemporaryDir folder;
    const DownloadItemPtr item = client.manager->downloadSimpleFile(
        m_http.url(QStringLiteral("payload.bin?chunks=60&delay=10")), QHostAddress(),
        QFile(folder.filePath(QStringLiteral("payload.bin"))), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    QVERIFY(client.manager->startDownload(item));
    QCOMPARE(client.waitForFinish(item->getId()), int(M::DOWNLOAD_SUCCESS));

    // Each progress line shows the file name, the server address, the percent, the amount received
    // in bytes or kB, and the total. The total is 409600 / 1024 = 400.00 kB.
    const QRegularExpression line(QStringLiteral(
        "^Downloading payload\\.bin \\(127\\.0\\.0\\.1\\) \\[(\\d+)% [0-9.]+ (bytes|kB)/400\\.00 kB\\]$"));
    QList<int> percents;
    // Only DEBUG lines starting with "Downloading " count, and every one of them must match the
    // full format.
    for (const QString& text : client.log.texts(Logger::DEBUG)) {
        if (!text.startsWith(QLatin1String("Downloading ")))
            continue;
        const QRegularExpressionMatch match = line.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        percents << match.captured(1).toInt();
    }
    // With steps of at least 5, the percents 0, 5, …, 100 give at most 21 lines. At least 2 lines
    // prove progress was reported more than once.
    QVERIFY2(percents.size() >= 2 && percents.size() <= 21, qPrintable(QString::number(percents.size())));
    // Neighbouring lines must be at least 5 points apart, so smaller advances produce no line.
    for (int i = 1; i < percents.size(); ++i)
        QVERIFY2(percents[i] - percents[i - 1] >= 5,
                 qPrintable(QStringLiteral("%1 then %2").arg(percents[i - 1]).arg(percents[i])));
}

// Three ways through an authenticated path: credentials given up front, credentials supplied by a
// receiver when the server asks, or none at all.
void tst_DownloadItem::basicAuthentication_data()
{
    QTest::addColumn<QString>("user");         // given with the request
    QTest::addColumn<bool>("receiverAnswers"); // a receiver supplies the credentials
    QTest::addColumn<int>("status");
    QTest::newRow("credentials given") << "alice" << false << 504;
    QTest::newRow("credentials from a receiver") << "" << true << 504;
    QTest::newRow("no credentials") << "" << false << int(QNetworkReply::AuthenticationRequiredError);
}

void tst_DownloadItem::basicAuthentication()
{
    QFETCH(QString, user);
    QFETCH(bool, receiverAnswers);
    QFETCH(int, status);
    const QString password = ms_kPassword;
    DebugCapture debug;
    Client client;
    QTemporaryDir folder;
    // A separate path per row keeps requests from different rows apart in the server's request
    // log.
    static int row = 0;
    const QString path = QStringLiteral("file.bin?auth=1&row=") + QString::number(++row);
    const DownloadItemPtr item = client.manager->downloadSimpleFile(
        m_http.url(path), QHostAddress(), QFile(folder.filePath(QStringLiteral("file.bin"))), user,
        user.isEmpty() ? QString() : password, M::BEHAVIOR_ALWAYS_DOWNLOAD);
    // The receiver takes the password stored for the server's address.
    PasswordManager passwords;
    // The password is stored under the address the item resolved. The receiver looks it up through
    // the asking item, so both sides must agree on that address.
    passwords.setHostPassword(item->getServerIP(), password);
    int asked = 0;
    // The connection is direct, so the handler fills the user, password and cancel pointers before
    // the emit returns, while they are still valid.
    connect(
        item.data(), &DownloadItem::authentificationFailed, item.data(),
        [&](DownloadItemPtr askingItem, QString* askedUser, QString* askedPassword, bool* cancel) {
            ++asked;
            // Leaving the outputs untouched is the no-credentials row, which must end with
            // AuthenticationRequiredError.
            if (!receiverAnswers)
                return;
            *askedUser = QStringLiteral("alice");
            *askedPassword = passwords.getHostPassword(askingItem->getServerIP());
            *cancel = false;
        },
        Qt::DirectConnection);
    QVERIFY(client.manager->startDownload(item));
    QCOMPARE(client.waitForFinish(item->getId()), status);
    // Credentials given with the request satisfy the server on the first request, so the receiver
    // is asked only when the user is empty.
    QCOMPARE(asked > 0, user.isEmpty());

    // The password shows nowhere: log, status, debug stream.
    QStringList texts = debug.messages();
    for (const RecordingLogSink::Line& line : client.log.lines())
        texts << line.text;
    texts << item->getStatusMessage() << item->getSource().toString();
    for (const QString& text : texts)
        QVERIFY2(!text.contains(password), qPrintable(text));
}

void tst_DownloadItem::tls_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("error"); // ERROR line expected; empty: success
    QTest::newRow("trusted, through a server address") << "trusted"
                                                       << "";
    QTest::newRow("untrusted") << "untrusted"
                               << "SSL error: Self signed certificate";
    QTest::newRow("certificate of another host") << "other-host"
                                                 << "SSL error: Host name mismatch";
}

void tst_DownloadItem::tls()
{
    QFETCH(QString, server);
    QFETCH(QString, error);
    // Picks the server for the row. The default branch is the one whose certificate names another
    // host.
    const RepositoryServer& repository = server == QLatin1String("trusted") ? m_trusted
        : server == QLatin1String("untrusted")                              ? m_untrusted
                                                                            : m_otherHost;
    Client client;
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("file.bin"));
    const QString path = QStringLiteral("file.bin?tls=") + server;
    // Every row sends credentials. For rejected certificates, the final check then shows that
    // nothing, credentials included, reached the server.
    const DownloadItemPtr item = client.manager->downloadSimpleFile(
        repository.url(path, QStringLiteral("quillon.test")), QHostAddress::LocalHost, QFile(target),
        QStringLiteral("alice"), QStringLiteral("pw"), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    QVERIFY(client.manager->startDownload(item));
    const int status = client.waitForFinish(item->getId());
    if (error.isEmpty()) {
        QCOMPARE(status, int(M::DOWNLOAD_SUCCESS));
        QCOMPARE(readFile(target), ms_kContent);
        // Exactly one request reached the trusted server, so the handshake was not retried.
        QCOMPARE(repository.requestHeaders(QLatin1Char('/') + path).size(), 1);
        return;
    }
    // All three rejected cases end as handshake failures. Only the logged reason tells them apart.
    QCOMPARE(status, int(QNetworkReply::SslHandshakeFailedError));
    QVERIFY2(client.log.texts(Logger::ERROR).contains(error), qPrintable(client.log.texts(Logger::ERROR).join('\n')));
    QVERIFY(!QFile::exists(target));
    QCOMPARE(leftovers(folder.path(), target), QStringList());
    QVERIFY(repository.requestHeaders(QLatin1Char('/') + path).isEmpty()); // no credentials left
}

void tst_DownloadItem::aFullDiskGivesTheSystemsReason()
{
    // A file size limit fails writes as a full disk does, without a file system to fill: the write
    // that reaches it is cut short, the next one fails with the system's reason.
    Client client;
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("file.bin"));
    QVERIFY(writeFile(target, ms_kOldContent));
    const DownloadItemPtr item = client.manager->downloadSimpleFile(
        m_http.url(QStringLiteral("file.bin")), QHostAddress(), QFile(target), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    // Only the soft limit is lowered and the hard limit is kept, so the saved values can be put
    // back afterwards.
    rlimit saved = {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const rlimit limited = {rlim_t(ms_kContent.size() / 3 + 7), saved.rlim_max};
    // With SIGXFSZ ignored, a write beyond the limit fails with EFBIG instead of ending the
    // process.
    const sighandler_t previousHandler = ::signal(SIGXFSZ, SIG_IGN); // its default ends the process
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
    QVERIFY(client.manager->startDownload(item));
    // The limit and handler are restored before any comparison. A failing QCOMPARE returns from
    // the function and would otherwise leave them in place for later tests.
    const int status = client.waitForFinish(item->getId());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previousHandler);
    QCOMPARE(status, int(M::DOWNLOAD_OUTPUT_ERROR));
    // The status message must be the system's text for EFBIG, decoded from the local encoding.
    QCOMPARE(item->getStatusMessage(), QString::fromLocal8Bit(::strerror(EFBIG)));
    QCOMPARE(readFile(target), ms_kOldContent);
    QCOMPARE(leftovers(folder.path(), target), QStringList());
}

// 403 is the output error. Its message is either the device's own error string or the refusal of a
// device that is already open.
void tst_DownloadItem::deviceOutput_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("buffer") << "buffer" << 504 << "Success (No integrity check available)";
    QTest::newRow("device already open") << "open" << 403 << "File already open";
    QTest::newRow("writes fail") << "full" << 403 << "No space left on device (test)";
}

// The buffer and the full device are declared before the client, so they outlive the items that
// hold their addresses. The buffer serves as output for both the buffer row and the open row.
void tst_DownloadItem::deviceOutput()
{
    QFETCH(QString, device);
    QFETCH(int, status);
    QFETCH(QString, message);
    QBuffer buffer;
    FullDevice full;
    Client client;
    QIODevice* output = device == QLatin1String("full") ? static_cast<QIODevice*>(&full) : &buffer;
    if (device == QLatin1String("open"))
        buffer.open(QIODevice::ReadWrite);
    const DownloadItemPtr item = client.manager->downloadSimpleFile(m_http.url(QStringLiteral("file.bin")),
                                                                    QHostAddress(), output);
    QVERIFY(client.manager->startDownload(item));
    QCOMPARE(client.waitForFinish(item->getId()), status);
    QCOMPARE(item->getStatusMessage(), message);
    // After a success, the download has written the whole body to the buffer and closed it again.
    if (status == M::DOWNLOAD_SUCCESS) {
        QCOMPARE(buffer.data(), ms_kContent);
        QVERIFY(!buffer.isOpen());
    }
    QCOMPARE(device == QLatin1String("open"), buffer.isOpen()); // a device open before stays open
}

void tst_DownloadItem::abort_data()
{
    QTest::addColumn<bool>("running");
    QTest::newRow("queued") << false;
    QTest::newRow("running") << true;
}

void tst_DownloadItem::abort()
{
    QFETCH(bool, running);
    // A client with one thread, so a second download can be held in the queue behind the first.
    Client client(1);
    QTemporaryDir folder;
    // Holds the only thread of the pool for a while.
    const DownloadItemPtr first = client.manager->downloadSimpleFile(
        m_http.url(QStringLiteral("file.bin?hold=1500&abort=first")), QHostAddress(),
        QFile(folder.filePath(QStringLiteral("first"))), M::BEHAVIOR_ALWAYS_DOWNLOAD);
    // In the queued row the first download is started and occupies the thread, so the item stays
    // pending. In the running row the first is never started, and the item's own path keeps it in
    // progress.
    const QString path = running ? QStringLiteral("file.bin?stall=20000") : QStringLiteral("file.bin?abort=queued");
    const DownloadItemPtr item = client.manager->downloadSimpleFile(m_http.url(path), QHostAddress(),
                                                                    QFile(folder.filePath(QStringLiteral("second"))),
                                                                    M::BEHAVIOR_ALWAYS_DOWNLOAD);
    const QString started = QStringLiteral("started ") + QString::number(item->getId());
    if (!running)
        QVERIFY(client.manager->startDownload(first));
    QVERIFY(client.manager->startDownload(item));
    // A running item is aborted only after its started event arrives. A queued one must still be
    // pending right after startDownload.
    if (running)
        QTRY_COMPARE_WITH_TIMEOUT(client.events.count(started), 1, WaitMs);
    else
        QCOMPARE(item->getStatus(), int(M::DOWNLOAD_PENDING));

    QElapsedTimer clock;
    clock.start();
    item->abort();
    QCOMPARE(client.waitForFinish(item->getId()), int(M::DOWNLOAD_CANCELLED));
    // Well under the time the server would keep the running transfer open, so the abort ended it
    // rather than waiting for it.
    QVERIFY(clock.elapsed() < 15000);
    // The two messages show which path ended the item: a transfer in progress is aborted, a queued
    // one is cancelled.
    QCOMPARE(item->getStatusMessage(),
             running ? QStringLiteral("Download aborted") : QStringLiteral("Download cancelled"));
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("second"))));
    if (!running) {
        // The withdrawn task never runs, even once the pool has a free thread.
        QCOMPARE(client.waitForFinish(first->getId()), int(M::DOWNLOAD_SUCCESS));
        client.manager->waitAllDownloadForFinish();
        QCOMPARE(client.events.count(started), 0);
        QVERIFY(m_http.requestHeaders(QStringLiteral("/file.bin?abort=queued")).isEmpty());
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        client.log.texts(Logger::WARNING).contains(item->getSource().toString() + " download aborted"), WaitMs);
    // Delivers pending queued events, so a second finished event would be counted and fail the
    // check.
    QCoreApplication::processEvents();
    QCOMPARE(client.events.count(QStringLiteral("finished ") + QString::number(item->getId())), 1);
}

void tst_DownloadItem::everyStatusChangeIsAnnounced()
{
    Client client;
    QTemporaryDir folder;
    const DownloadItemPtr item = client.manager->downloadSimpleFile(
        m_http.url(QStringLiteral("file.bin")), QHostAddress(), QFile(folder.filePath(QStringLiteral("f"))),
        M::BEHAVIOR_ALWAYS_DOWNLOAD);
    client.events.attach(item.data());
    QVERIFY(client.manager->startDownload(item));
    const QString id = QString::number(item->getId());
    QCOMPARE(client.waitForFinish(item->getId()), int(M::DOWNLOAD_SUCCESS));
    // Each status event carries the new status, then the old one: 501→502 on start, 502→503 when
    // the transfer begins, 503→504 on success.
    QTRY_COMPARE_WITH_TIMEOUT(client.events.count(QStringLiteral("status ") + id), 3, WaitMs);
    QCOMPARE(client.events.events(QStringLiteral("status ") + id),
             QStringList({"status " + id + " 502 501", "status " + id + " 503 502", "status " + id + " 504 503"}));
}

void tst_DownloadItem::runIgnoresAnItemThatIsNotPending()
{
    Client client;
    QTemporaryDir folder;
    const DownloadItemPtr item = client.manager->downloadSimpleFile(
        m_http.url(QStringLiteral("file.bin?run=direct")), QHostAddress(), QFile(folder.filePath(QStringLiteral("f"))),
        M::BEHAVIOR_ALWAYS_DOWNLOAD);
    // run() is called directly on an item that was never queued. Since it is not pending, nothing
    // changes and no request is sent.
    item->run();
    QCOMPARE(item->getStatus(), int(M::DOWNLOAD_NEVER_STARTED));
    QVERIFY(m_http.requestHeaders(QStringLiteral("/file.bin?run=direct")).isEmpty());
    // The test expects -1 when no finish arrives within 300 ms.
    QCOMPARE(client.waitForFinish(item->getId(), 300), -1);
}

void tst_DownloadItem::linksBetweenItems()
{
    Client client;
    QTemporaryDir folder;
    // The paths of these items are never requested, so the files need not exist on the server.
    const auto make = [&](const QString& name) {
        return client.manager->downloadSimpleFile(m_http.url(name), QHostAddress(), QFile(folder.filePath(name)),
                                                  M::BEHAVIOR_ALWAYS_DOWNLOAD);
    };
    const DownloadItemPtr parent = make(QStringLiteral("parent.bin"));
    const DownloadItemPtr child = make(QStringLiteral("child.bin"));
    client.events.attach(parent.data());
    // The link is made three times, from both sides. The counts below show that duplicates
    // collapse into one link and one child event.
    child->addToParent(parent);
    child->addToParent(parent);
    parent->addChildDownload(child);
    QTRY_COMPARE_WITH_TIMEOUT(client.events.count(QStringLiteral("child")), 1, WaitMs);
    // The child event names the parent id first, then the child id.
    QCOMPARE(client.events.events(QStringLiteral("child")).first(),
             QStringLiteral("child %1 %2").arg(parent->getId()).arg(child->getId()));
    QCOMPARE(parent->getChildren().size(), 1);
    QCOMPARE(child->parents().size(), 1);

    // Removing the link from the child's side clears both the parent's children and the child's
    // parents.
    child->removeFromParent(parent);
    QVERIFY(parent->getChildren().isEmpty());
    QVERIFY(child->getParents().isEmpty());
    // The parent, finished, would otherwise echo the child's end with its own status.
    parent->changeStatus(M::DOWNLOAD_SUCCESS, QStringLiteral("done"));
    child->abort();
    QCOMPARE(client.waitForFinish(child->getId()), int(M::DOWNLOAD_CANCELLED));
    // Delivers queued events before counting, so a finished event echoed to the parent would be
    // seen.
    QCoreApplication::processEvents();
    QCOMPARE(client.events.count(QStringLiteral("finished ") + QString::number(parent->getId())), 0);
}

// Creates the application object and runs every slot. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(tst_DownloadItem)
#include "tst_DownloadItem.moc"
