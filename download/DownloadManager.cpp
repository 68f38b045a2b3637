/*
 * Creates download items, registers each under its id and, for file downloads, under its absolute
 * target path and its URL without credentials, then decides per item whether a cached copy serves
 * or the item goes into the normal or the priority thread pool. Items live in the item thread and
 * the manager in its own thread, while the manager's slots are connected directly and so run on
 * whichever thread an item emits from; the maps are therefore guarded by m_lock, taken before any
 * item's lock. A caller creates an item with downloadFlashFile or downloadSimpleFile, starts it
 * with startDownload or startPriorityDownload, and ends it with releaseDownload. Progress is
 * summed over the registered items, and each end is logged and its hashes stored.
 */
#include "download/DownloadManager.h"

#include "core/Utils.h"
#include "download/CacheManager.h"
#include "download/DeferredSignal.h"
#include "download/DownloadItem.h"
#include "download/DownloadMetaTypes.h"
#include "download/HashManager.h"
#include "loader/FileManager2.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QReadLocker>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QWriteLocker>
#include <QtDebug>

#include <climits>

#include <fcntl.h>
#include <unistd.h>

using Status = DownloadManager::DownloadStatusValue;

namespace {

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// "0x0000abcd": an item in the release traces.
QString pointerText(const void* pointer)
{
    return QStringLiteral("0x%1").arg(quintptr(pointer), 8, 16, QLatin1Char('0'));
}

// Maps of file downloads are keyed by the URL without credentials and by the absolute target.
QString urlKey(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveUserInfo).toString();
}

QString pathKey(const QString& path)
{
    // A relative path is resolved against the working directory and cleaned: with working
    // directory "/tmp", "dir/../x.zip" becomes "/tmp/x.zip", so different spellings of one target
    // share a key.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// What a write attempt would meet, with this process's effective rights (not its real ones).
bool isWritableFolder(const QString& folder)
{
    // Creating a file in a folder needs both write and search rights on it, hence W_OK | X_OK;
    // AT_EACCESS checks the effective ids, and 0 means both rights are held.
    return ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool isActive(DownloadManager::DownloadStatus status)
{
    // The states before an item's end: not yet started, waiting in a pool, or transferring.
    // Post-processing is not among them.
    return status == Status::DOWNLOAD_NEVER_STARTED || status == Status::DOWNLOAD_PENDING
        || status == Status::DOWNLOAD_IN_PROGRESS;
}

bool isUnfinished(DownloadManager::DownloadStatus status)
{
    // An item is also unfinished while it is in post-processing; downloadsCompleted waits for
    // these too.
    return isActive(status) || status == Status::DOWNLOAD_POST_PROCESSING;
}

// The system's authorities, those the application configured and the certificates compiled into
// ":/ssl" (".crt" in DER, ".pem" in PEM). Setting a list switches off Qt's loading of the system's store
// on demand, so the system's authorities are read here and always part of it.
// The system's store is read once a process: parsing its few hundred certificates is the costly part
// of a manager's start.
QList<QSslCertificate> certificateAuthorities()
{
    // A function-local static is initialised once, thread-safely, on the first call; later
    // managers copy the list instead of parsing the store again.
    static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    QList<QSslCertificate> certificates = system;
    qDebug().noquote() << QString::number(certificates.size()) + " system certificates";
    // Configured authorities already in the system list are added once; certificates from ":/ssl"
    // are appended without this check.
    QSet<QSslCertificate> known(certificates.cbegin(), certificates.cend());
    for (const QSslCertificate& configured : QSslConfiguration::defaultConfiguration().caCertificates()) {
        if (!known.contains(configured)) {
            known.insert(configured);
            certificates << configured;
        }
    }
    QDirIterator entries(QStringLiteral(":/ssl"), {QStringLiteral("*.crt"), QStringLiteral("*.pem")}, QDir::Files);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QFileInfo info(path);
        // baseName stops at the first dot, so "ca.PEM" gives ".pem", while "ca.root.pem" gives
        // ".root.pem", which matches neither format and is skipped with a warning.
        const QString suffix = info.fileName().mid(info.baseName().size()).toLower();
        QSsl::EncodingFormat format = QSsl::Pem;
        if (suffix == QLatin1String(".crt")) {
            format = QSsl::Der;
        } else if (suffix != QLatin1String(".pem")) {
            qWarning().noquote() << "Unrecognized format of certificate " + quoted(info.canonicalFilePath());
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning().noquote() << "Fail to open " + quoted(path) + ":" + file.errorString();
            continue;
        }
        const QSslCertificate certificate(&file, format);
        file.close();
        // Validity is judged against the clock at load time: an unparsable, blacklisted, not yet
        // valid or expired file is left out of the list.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (certificate.isNull() || certificate.isBlacklisted() || now < certificate.effectiveDate()
            || now > certificate.expiryDate()) {
            qWarning().noquote() << "Fail to load " + quoted(path);
            continue;
        }
        certificates << certificate;
        qDebug().noquote() << quoted(path) + " certificate loaded";
    }
    return certificates;
}

} // namespace

DownloadManager::DownloadManager(unsigned char maxParallel)
    : LoggedObject(QStringLiteral("Download Manager"))
{
    registerDownloadMetaTypes();
    // A count of 0 means one thread per core for each pool. The two pools are sized alike and can
    // later be resized separately.
    const unsigned int threads = maxParallel == 0 ? unsigned(QThread::idealThreadCount()) : maxParallel;
    m_normalPool.setMaxThreadCount(threads);
    m_priorityPool.setMaxThreadCount(threads);
    m_managerThread.setObjectName(QStringLiteral("Download manager"));
    m_itemThread.setObjectName(QStringLiteral("Download items"));
    m_managerThread.start(QThread::InheritPriority);
    m_itemThread.start(QThread::InheritPriority);
    // m_itemThreadContext lives in the item thread and is the target of every lambda queued there,
    // so such work still runs after the item it concerns is freed; the lambdas check the item
    // pointer first.
    m_itemThreadContext.moveToThread(&m_itemThread);
    moveToThread(&m_managerThread);
    // Each item receives a copy of this configuration in adoptItem, so a later change reaches only
    // items adopted afterwards.
    m_sslConfiguration = std::make_unique<QSslConfiguration>(QSslConfiguration::defaultConfiguration());
    m_sslConfiguration->setCaCertificates(certificateAuthorities());
}

QSslConfiguration DownloadManager::getSslConfiguration() const
{
    return *m_sslConfiguration;
}

// The order matters. Cancelling and waiting for both pools leaves no run() executing, the blocking
// round trip flushes the item thread's queue, and only then are the items freed, while both
// threads still run so that deleteItem can hand deletions to the item thread.
DownloadManager::~DownloadManager()
{
    qDebug() << "destructor DownloadManager ...";
    qDebug() << "Cancelling all downloads";
    cancelAllDownloads();
    m_normalPool.waitForFinish();
    m_priorityPool.waitForFinish();
    // Lets the item thread run what was queued there (queued ends, deferred releases).
    QMetaObject::invokeMethod(
        &m_itemThreadContext, [] {}, Qt::BlockingQueuedConnection);
    // Each pass reads the first entry under the read lock and releases it outside that lock,
    // because releaseDownload takes the write lock and erases the entry. The loop therefore ends
    // once the map is empty.
    for (;;) {
        DownloadItem* first = nullptr;
        {
            QReadLocker locker(&m_lock);
            if (m_downloads.empty())
                break;
            first = m_downloads.begin()->second;
        }
        releaseDownload(DownloadItemPtr(first));
    }
    {
        QWriteLocker locker(&m_lock);
        m_downloads.clear();
    }
    // The threads are stopped only after every item is gone: deleteItem depends on the item
    // thread's event loop.
    m_managerThread.exit(0);
    m_itemThread.exit(0);
    m_managerThread.wait();
    m_itemThread.wait();
    m_sslConfiguration.reset();
    qDebug() << "destructor DownloadManager OK";
}

void DownloadManager::setCacheManager(CacheManager* cacheManager)
{
    QWriteLocker locker(&m_lock);
    m_cacheManager = cacheManager;
}

void DownloadManager::setMaxParallelDownloandsCount(unsigned char count)
{
    m_normalPool.setMaxThreadCount(count);
}

void DownloadManager::setMaxParallelPriorityDownloandsCount(unsigned char count)
{
    m_priorityPool.setMaxThreadCount(count);
}

// The values are kept for file items adopted later. File items already adopted get them through
// the queued timeoutsChanged connection, in the item thread. Device items never follow them.
void DownloadManager::setTimeouts(uint64_t startTimeout, uint64_t stuckTimeout)
{
    m_startTimeout = startTimeout;
    m_stuckTimeout = stuckTimeout;
    emit timeoutsChanged(startTimeout, stuckTimeout);
}

bool DownloadManager::isConnectedToNetwork()
{
    // True as soon as one interface is up, is not loopback and has an address. Whether the server
    // can be reached is not checked.
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const QNetworkInterface::InterfaceFlags flags = interface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && !flags.testFlag(QNetworkInterface::IsLoopBack)
            && !interface.addressEntries().isEmpty())
            return true;
    }
    return false;
}

// ---- Lookups ----

DownloadItemPtr DownloadManager::findItem(DownloadId id) const
{
    QReadLocker locker(&m_lock);
    const auto entry = m_downloads.find(id);
    // An unknown id gives a null pointer. The pointer is taken under the read lock, so the item
    // cannot be freed by a release while it is taken.
    return entry == m_downloads.end() ? DownloadItemPtr() : DownloadItemPtr(entry->second);
}

DownloadItemPtr DownloadManager::operator[](DownloadId id)
{
    return findItem(id);
}

DownloadItemPtr DownloadManager::operator[](DownloadId id) const
{
    return findItem(id);
}

DownloadItemPtr DownloadManager::getDownload(DownloadId id)
{
    return findItem(id);
}

DownloadItemPtr DownloadManager::getDownload(DownloadId id) const
{
    return findItem(id);
}

QList<DownloadItemPtr> DownloadManager::getDownloads() const
{
    QReadLocker locker(&m_lock);
    QList<DownloadItemPtr> items;
    for (const auto& entry : m_downloads)
        items << DownloadItemPtr(entry.second);
    return items;
}

bool DownloadManager::hasDownload(DownloadId id) const
{
    QReadLocker locker(&m_lock);
    return m_downloads.count(id) != 0;
}

int DownloadManager::getActiveDownloadCount() const
{
    QReadLocker locker(&m_lock);
    int count = 0;
    for (const auto& entry : m_downloads) {
        // Device items count as well, as do items waiting in a pool; post-processing and ended
        // items do not.
        if (isActive(entry.second->getStatus()))
            ++count;
    }
    return count;
}

bool DownloadManager::isDownloading() const
{
    return getActiveDownloadCount() != 0;
}

bool DownloadManager::isDownloading(const QString& path) const
{
    QReadLocker locker(&m_lock);
    const auto entry = m_downloadsByPath.find(pathKey(path));
    if (entry == m_downloadsByPath.end())
        return false;
    const DownloadStatus status = entry->second->getStatus();
    // Only items waiting or transferring count: an item registered for the path but never started,
    // in post-processing, or ended gives false.
    return status == Status::DOWNLOAD_PENDING || status == Status::DOWNLOAD_IN_PROGRESS;
}

DownloadManager::DownloadId DownloadManager::getDownloadId(const QUrl& url) const
{
    QReadLocker locker(&m_lock);
    const auto entry = m_downloadsByUrl.find(urlKey(url));
    // 0 for an unknown URL. buildDownloadItem overwrites the key, so a URL requested twice maps to
    // the later item.
    return entry == m_downloadsByUrl.end() ? 0 : entry->second->getId();
}

// ---- Requests ----

DownloadItemPtr DownloadManager::downloadFlashFile(const QUrl& url, const QHostAddress& server, const QDir& folder,
                                                   DownloadBehavior behavior)
{
    return downloadFlashFile(url, server, folder, QString(), QString(), behavior);
}

DownloadItemPtr DownloadManager::downloadFlashFile(const QUrl& url, const QHostAddress& server, const QDir& folder,
                                                   const QString& user, const QString& password,
                                                   DownloadBehavior behavior)
{
    const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString target = parts.isEmpty() ? folder.absolutePath() : folder.absoluteFilePath(parts.last());
    DownloadId existingId = 0;
    {
        QReadLocker locker(&m_lock);
        const auto entry = m_downloadsByPath.find(pathKey(target));
        // A request for a target path already registered returns that item and only replaces its
        // behavior; the new URL and credentials are ignored, and downloadCreated is emitted again
        // with the old id.
        if (entry != m_downloadsByPath.end()) {
            // Still registered, so not freed while the lock is held.
            entry->second->setBehavior(behavior);
            existingId = entry->second->getId();
            const DownloadItemPtr existing(entry->second);
            locker.unlock();
            emit downloadCreated(existingId);
            return existing;
        }
    }
    DownloadItem* item = nullptr;
    // The item is registered before the checks below. An invalid URL therefore yields a registered
    // item that the caller must release, and downloadCreated is not emitted for it.
    if (!buildDownloadItem(true, url, server, target, user, password, behavior, item))
        return DownloadItemPtr();
    if (parts.isEmpty()) {
        item->changeStatus(Status::DOWNLOAD_INVALID_URL, QStringLiteral("Unable to download a folder"));
        return DownloadItemPtr(item);
    }
    // Any dot in the last segment passes: "v2" is refused, "v2.0" is accepted.
    if (!parts.last().contains(QLatin1Char('.'))) {
        item->changeStatus(Status::DOWNLOAD_INVALID_URL,
                           QStringLiteral("Unable to download a folder or a file without extension"));
        return DownloadItemPtr(item);
    }
    const DownloadItemPtr result(item);
    emit downloadCreated(item->getId());
    return result;
}

DownloadItemPtr DownloadManager::downloadSimpleFile(const QUrl& url, const QHostAddress& server, const QFile& file,
                                                    DownloadBehavior behavior, Logger::LogLevel logLevel)
{
    return downloadSimpleFile(url, server, file, QString(), QString(), behavior, logLevel);
}

DownloadItemPtr DownloadManager::downloadSimpleFile(const QUrl& url, const QHostAddress& server, const QFile& file,
                                                    const QString& user, const QString& password,
                                                    DownloadBehavior behavior, Logger::LogLevel logLevel)
{
    DownloadItem* item = nullptr;
    // Only the file's name is used as the target; the QFile itself is neither opened nor kept.
    if (!buildDownloadItem(false, url, server, file.fileName(), user, password, behavior, item))
        return DownloadItemPtr();
    item->setLogLevel(logLevel);
    const DownloadItemPtr result(item);
    emit downloadCreated(item->getId());
    return result;
}

DownloadItemPtr DownloadManager::downloadSimpleFile(const QUrl& url, const QHostAddress& server, QIODevice* device,
                                                    Logger::LogLevel logLevel)
{
    return downloadSimpleFile(url, server, device, QString(), QString(), logLevel);
}

DownloadItemPtr DownloadManager::downloadSimpleFile(const QUrl& url, const QHostAddress& server, QIODevice* device,
                                                    const QString& user, const QString& password,
                                                    Logger::LogLevel logLevel)
{
    // A null device is refused before an id is taken.
    if (device == nullptr)
        return DownloadItemPtr();
    DownloadId id = 0;
    {
        QWriteLocker locker(&m_lock);
        id = m_nextDownloadId++;
    }
    // A device item goes into neither the path map nor the URL map and does not follow the
    // manager's timeouts, so getDownloadId and isDownloading(path) never find it.
    auto* item = new DownloadItem(this, server, url, device, user, password, id);
    item->setLogLevel(logLevel);
    adoptItem(item, false);
    {
        QWriteLocker locker(&m_lock);
        // On a duplicate id the item has already been deleted by registerItemLocked and must not
        // be touched again.
        if (!registerItemLocked(item))
            return DownloadItemPtr();
    }
    const DownloadItemPtr result(item);
    emit downloadCreated(id);
    return result;
}

bool DownloadManager::buildDownloadItem(bool isFlashFile, const QUrl& url, const QHostAddress& server,
                                        const QString& targetPath, const QString& user, const QString& password,
                                        DownloadBehavior behavior, DownloadItem*& item)
{
    item = nullptr;
    DownloadId id = 0;
    {
        QWriteLocker locker(&m_lock);
        id = m_nextDownloadId++;
    }
    // Made outside the lock: resolving the server's name may take a while.
    auto* created = new DownloadItem(
        this, isFlashFile ? DownloadItem::DOWNLOAD_TYPE_FLASH_FILE : DownloadItem::DOWNLOAD_TYPE_SIMPLE_FILE, server,
        url, targetPath, user, password, id, behavior);
    // The item is adopted, with its thread, connections and configuration, before it is
    // registered, so no lookup can find a half-configured item.
    adoptItem(created, true);
    QWriteLocker locker(&m_lock);
    if (!registerItemLocked(created))
        return false;
    // These entries overwrite any earlier item for the same path or URL. downloadFlashFile reuses
    // an item by path first, but downloadSimpleFile does not, so two simple downloads into one
    // path leave the later item in the map.
    m_downloadsByPath[pathKey(targetPath)] = created;
    m_downloadsByUrl[urlKey(url)] = created;
    item = created;
    return true;
}

bool DownloadManager::registerItemLocked(DownloadItem* item)
{
    // Runs with m_lock held for writing. emplace fails only for an id already present; the new
    // item is then deleted, and the caller must drop its pointer.
    if (!m_downloads.emplace(item->getId(), item).second) {
        delete item;
        logMessage(Logger::FATAL, "Strange, two downloads with the same ID : impossible in normal usage");
        return false;
    }
    return true;
}

// The connections are direct, so the relayed signals and the manager's slots run on the thread
// that emits them, a pool thread or the item thread. This is why every slot reached this way takes
// m_lock itself.
void DownloadManager::adoptItem(DownloadItem* item, bool followTimeouts)
{
    bindLogHandlers(*item);
    item->moveToThread(&m_itemThread);
    item->setSSLConfiguration(*m_sslConfiguration);
    if (followTimeouts)
        item->setTimeouts(m_startTimeout, m_stuckTimeout);
    connect(item, &DownloadItem::downloadWaiting, this, &DownloadManager::downloadWaiting, Qt::DirectConnection);
    connect(item, &DownloadItem::downloadStarted, this, &DownloadManager::downloadStarted, Qt::DirectConnection);
    connect(item, &DownloadItem::downloadProgress, this, &DownloadManager::downloadProgress, Qt::DirectConnection);
    connect(item, &DownloadItem::downloadReleased, this, &DownloadManager::downloadReleased, Qt::DirectConnection);
    connect(item, &DownloadItem::downloadFinished, this, &DownloadManager::downloadFinished, Qt::DirectConnection);
    // onDownloadProgress ignores the arguments of the three signals it is connected to and
    // recomputes everything.
    connect(item, &DownloadItem::downloadProgress, this, &DownloadManager::onDownloadProgress, Qt::DirectConnection);
    connect(item, &DownloadItem::downloadFinished, this, &DownloadManager::onDownloadProgress, Qt::DirectConnection);
    connect(item, &DownloadItem::downloadWaiting, this, &DownloadManager::onDownloadProgress, Qt::DirectConnection);
    connect(item, &DownloadItem::downloadFinished, this, &DownloadManager::onDownloadDone, Qt::DirectConnection);
    if (followTimeouts)
        connect(this, &DownloadManager::timeoutsChanged, item, &DownloadItem::setTimeouts, Qt::QueuedConnection);
    if (item->getType() == DownloadItem::DOWNLOAD_TYPE_FLASH_FILE) {
        connect(item, &DownloadItem::childDownloadsFinished, this, &DownloadManager::flashFileCompleted,
                Qt::DirectConnection);
        // The processor captures the manager and the item's source without user information, and
        // it runs on the thread that finishes the transfer; postProcessFlashFile only reads the
        // manager's flag.
        item->setFlashFileProcessor(
            [this, source = item->getSource().toString()](const QString& path, QString& message) {
                return postProcessFlashFile(path, source, message);
            });
    }
    // The pools must not delete the item after run(): only releaseDownload and the destructor free
    // it.
    item->setAutoDelete(false);
}

DownloadManager::DownloadStatus DownloadManager::postProcessFlashFile(const QString& path, const QString& source,
                                                                      QString& message) const
{
    // Hardware descriptions succeed as they are. Archives are unpacked beside themselves when
    // unpacking is on, and accepted untouched when it is off. Other recognised flash files succeed
    // with an error log, and any other type fails with DOWNLOAD_INVALID_FLASH_FILE.
    switch (FileManager2::getFileType(path)) {
    case FileManager2::HardwaresJsonFile:
        return Status::DOWNLOAD_SUCCESS;
    case FileManager2::ArchiveFile: {
        const QString folder = QFileInfo(path).absolutePath();
        // The rights are checked before anything is unpacked, so a read-only folder gives
        // DOWNLOAD_OUTPUT_ERROR and not an unpacking failure.
        if (!isWritableFolder(folder)) {
            logMessage(Logger::ERROR,
                       QStringLiteral("You must have write permission to the output directory ") + folder);
            message = QStringLiteral("Fail to write in the output directory ") + folder;
            return Status::DOWNLOAD_OUTPUT_ERROR;
        }
        const QString target = QDir(folder).filePath(FileManager2::getFileBaseName(path));
        // An archive that cannot be unpacked is of no use to the caller: no success then. Where
        // it went (beside a folder of the user's) the unpacker says. Nothing here reads the
        // folder: its use goes at once.
        QString unpacked;
        FolderUsePtr use;
        if (unpacksArchives() && !FileManager2::unzipArchive(path, target, true, unpacked, use)) {
            message = QStringLiteral("Cannot unpack flash file ") + source;
            return Status::DOWNLOAD_INVALID_FLASH_FILE;
        }
        return Status::DOWNLOAD_SUCCESS;
    }
    case FileManager2::FlashFile:
        logMessage(Logger::ERROR,
                   QStringLiteral("Download from FlashFile (xml or json) not supported (") + source + QLatin1Char('}'));
        return Status::DOWNLOAD_SUCCESS;
    default:
        message = QStringLiteral("Invalid flash file ") + source;
        return Status::DOWNLOAD_INVALID_FLASH_FILE;
    }
}

// ---- Scheduling and cache decision ----

bool DownloadManager::startDownload(DownloadItemPtr item)
{
    if (item.isNull())
        return false;
    DownloadStatus status = 0;
    {
        QWriteLocker locker(&m_lock);
        if (item.isNull() || item->getManager() != this)
            return false;
        // The item's status is read under the item's lock inside the manager's lock, keeping the
        // order manager first, item second.
        QReadLocker itemLocker(&item->m_lock);
        status = item->m_status;
    }
    // Only a never-started item goes on: a second call, or a call on an item already waiting,
    // returns false with no effect.
    if (status != Status::DOWNLOAD_NEVER_STARTED)
        return false;

    const QString output = item->getOutputFile();
    // The extension is the last dot-separated section, lower-cased: "fw.v1.XML" gives "xml", which
    // is passed on to the question signals.
    const bool isXml = item->getType() == DownloadItem::DOWNLOAD_TYPE_FLASH_FILE
        && output.section(QLatin1Char('.'), -1).toLower() == QLatin1String("xml");
    QString cachedPath;
    QString statusMessage;
    // This call may block in a nested event loop until a receiver answers; the item can be
    // released meanwhile, hence the null check right after it.
    const DownloadActionAnswer answer = checkNeedDownload(item, isXml, cachedPath, statusMessage, item->hasUser());
    if (item.isNull())
        return false;
    DownloadItem* const target = item.data();
    const DownloadId id = target->getId();
    const DownloadBehavior behavior = target->getBehavior();

    switch (answer) {
    case ANSWER_CANCEL:
        logMessage(Logger::INFO,
                   target->getSource().toString(QUrl::RemoveUserInfo) + QStringLiteral(" download cancelled"));
        target->changeStatus(Status::DOWNLOAD_CANCELLED, QStringLiteral("Download cancelled by the user"));
        // The cancellation is reported through the item thread, after this call has already
        // returned false.
        finishLater(item, Status::DOWNLOAD_CANCELLED);
        return false;
    case ANSWER_USE_CACHE_ALWAYS:
        // An "always" answer fixes the behavior: the item stops asking and, for example,
        // ASK_IF_NOT_OUTDATED becomes USE_UP_TO_DATE_CACHE.
        if (behavior == BEHAVIOR_ASK_IF_NOT_OUTDATED)
            target->setBehavior(BEHAVIOR_USE_UP_TO_DATE_CACHE);
        else if (behavior == BEHAVIOR_ASK_IF_CACHED)
            target->setBehavior(BEHAVIOR_USE_CACHE);
        Q_FALLTHROUGH();
    case ANSWER_USE_CACHE:
        logMessage(Logger::INFO, QStringLiteral("Flash file already downloaded in ") + cachedPath);
        if (target->getType() == DownloadItem::DOWNLOAD_TYPE_FLASH_FILE) {
            // A cached flash file still needs its post-processing. The item enters
            // DOWNLOAD_POST_PROCESSING, and the work counter keeps releaseDownload waiting until
            // postProcessCachedFile has run in the item thread.
            target->useCachedCopy(cachedPath, Status::DOWNLOAD_POST_PROCESSING, statusMessage);
            target->work()->queued(); // the item is not freed before its post-processing has run
            QMetaObject::invokeMethod(
                &m_itemThreadContext,
                [item] {
                    if (!item.isNull())
                        item->postProcessCachedFile();
                },
                Qt::QueuedConnection);
        } else {
            target->useCachedCopy(cachedPath, Status::DOWNLOAD_SUCCESS, statusMessage);
            finishLater(item, Status::DOWNLOAD_SUCCESS);
        }
        return true;
    case ANSWER_DOWNLOAD_ALWAYS:
        if (behavior == BEHAVIOR_ASK_IF_CACHED || behavior == BEHAVIOR_ASK_IF_NOT_OUTDATED)
            target->setBehavior(BEHAVIOR_ALWAYS_DOWNLOAD);
        Q_FALLTHROUGH();
    case ANSWER_DOWNLOAD:
        // The item is made pending before it enters the pool, so a pool thread that picks it up at
        // once finds it pending.
        target->makePending();
        emit target->downloadWaiting(id);
        queueItem(target, Pool::Normal);
        onDownloadProgress();
        return true;
    }
    return false;
}

DownloadManager::DownloadActionAnswer DownloadManager::checkNeedDownload(DownloadItemPtr item, bool isXml,
                                                                         QString& cachedPath, QString& statusMessage,
                                                                         bool hasUser)
{
    // A released item yields ANSWER_USE_CACHE; the caller then checks the pointer and gives up.
    if (item.isNull())
        return ANSWER_USE_CACHE;
    CacheManager* cache = nullptr;
    {
        QReadLocker locker(&m_lock);
        cache = m_cacheManager;
    }
    // The default is to use the cache. Only the cases below switch to a download or to a question.
    DownloadActionAnswer answer = ANSWER_USE_CACHE;
    QuestionSignal question = nullptr;
    {
        QReadLocker locker(&item->m_lock);
        statusMessage = item->m_statusMessage;
        cachedPath = item->m_outputPath;
        const QString urlText = item->m_source.toString();
        const DownloadBehavior behavior = item->m_behavior;
        // With a cache service, USE_CACHE falls back to a download only when nothing is cached,
        // while the three up-to-date behaviors consult the cache's state. For example,
        // ASK_IF_CACHED with an outdated copy asks downloadOutToDateAction, and
        // ASK_IF_NOT_OUTDATED with an outdated copy downloads.
        if (cache != nullptr) {
            switch (behavior) {
            case BEHAVIOR_USE_CACHE:
                if (cache->isInCache(urlText, cachedPath))
                    statusMessage = QStringLiteral("File already in cache");
                else
                    answer = ANSWER_DOWNLOAD;
                break;
            case BEHAVIOR_ALWAYS_DOWNLOAD:
                answer = ANSWER_DOWNLOAD;
                break;
            case BEHAVIOR_USE_UP_TO_DATE_CACHE:
            case BEHAVIOR_ASK_IF_CACHED:
            case BEHAVIOR_ASK_IF_NOT_OUTDATED:
                switch (cache->getCacheState(urlText, hasUser, cachedPath)) {
                case CacheManager::CACHE_ABSENT:
                    answer = ANSWER_DOWNLOAD;
                    break;
                case CacheManager::CACHE_PRESENT:
                    statusMessage = QStringLiteral("File already in cache");
                    // USE_UP_TO_DATE_CACHE takes a present copy silently; the asking behaviors
                    // raise a question.
                    if (behavior != BEHAVIOR_USE_UP_TO_DATE_CACHE)
                        question = &DownloadManager::downloadInCacheAction;
                    break;
                case CacheManager::CACHE_OUTDATED:
                    if (behavior == BEHAVIOR_ASK_IF_CACHED) {
                        statusMessage = QStringLiteral("File already in cache but out to date");
                        question = &DownloadManager::downloadOutToDateAction;
                    } else {
                        answer = ANSWER_DOWNLOAD;
                    }
                    break;
                case CacheManager::CACHE_UP_TO_DATE:
                    statusMessage = QStringLiteral("File already in cache and up to date");
                    if (behavior != BEHAVIOR_USE_UP_TO_DATE_CACHE)
                        question = &DownloadManager::downloadUpToDateAction;
                    break;
                }
                break;
            }
        } else if (behavior == BEHAVIOR_ALWAYS_DOWNLOAD) {
            answer = ANSWER_DOWNLOAD;
        } else if (QFileInfo(cachedPath).isFile()) {
            // Without a cache service the target itself is the cache; it is never used silently.
            statusMessage = QStringLiteral("File already in cache");
            question = &DownloadManager::downloadInCacheAction;
        } else {
            answer = ANSWER_DOWNLOAD;
        }
    }
    // The question is raised only after the item's lock is released, because receivers may read
    // the item.
    if (question != nullptr) {
        // The manager's thread asks; the answer is written before its customEvent wakes this loop.
        QEventLoop loop;
        // INT_MAX places the event ahead of the manager's other pending events. The event carries
        // the address of the local answer, which stays valid because this function waits in the
        // loop until its end.
        QCoreApplication::postEvent(this, new DeferredSignal(question, &answer, item.data(), &loop, isXml), INT_MAX);
        loop.exec();
    }
    return answer;
}

void DownloadManager::customEvent(QEvent* event)
{
    if (event->type() != DeferredSignal::EventType) {
        QObject::customEvent(event);
        return;
    }
    auto* deferred = static_cast<DeferredSignal*>(event);
    // The pointer-to-signal stored in the event is emitted with the answer's address; a receiver
    // answers by writing through it.
    if (deferred->getItem() != nullptr)
        emit(this->*(deferred->getSignal()))(deferred->getAnswer(), deferred->getItem(), deferred->isXml());
    // Queued: a quit that reached the loop before it runs would be lost.
    QMetaObject::invokeMethod(deferred->getLoop(), "quit", Qt::QueuedConnection);
    event->accept();
}

// makePendingForPriority runs under the manager's lock and refuses items that are transferring or
// already in the priority pool. An item still waiting in the normal pool is moved, so it runs only
// once.
bool DownloadManager::startPriorityDownload(DownloadItemPtr item)
{
    if (item.isNull())
        return false;
    bool wasPending = false;
    {
        QWriteLocker locker(&m_lock);
        if (item.isNull() || item->getManager() != this || !item->makePendingForPriority(wasPending))
            return false;
    }
    if (wasPending)
        withdrawItem(item, Pool::Normal);
    emit item->downloadWaiting(item->getId());
    queueItem(item, Pool::Priority);
    onDownloadProgress();
    return true;
}

void DownloadManager::finishLater(DownloadItemPtr item, DownloadStatus status)
{
    // Through the item thread's own object, not the item: a receiver may free the item meanwhile.
    QMetaObject::invokeMethod(
        &m_itemThreadContext,
        [item, status] {
            if (!item.isNull())
                emit item->downloadFinished(item->getId(), status);
        },
        Qt::QueuedConnection);
}

// The work is counted before the pool can pick the task up, so a concurrent release never sees the
// item idle between its start and its run(). A pool that already holds the item gives the count
// back.
bool DownloadManager::queueItem(DownloadItem* item, Pool pool)
{
    item->work()->queued();
    ThreadPool& target = pool == Pool::Normal ? m_normalPool : m_priorityPool;
    if (!target.start(item, 0))
        item->work()->withdrawn(); // queued there already
    return true;
}

// removeTask fails when the item is not waiting in that pool, for instance when it is already
// running there; its work then stays counted.
bool DownloadManager::withdrawItem(DownloadItem* item, Pool pool)
{
    ThreadPool& target = pool == Pool::Normal ? m_normalPool : m_priorityPool;
    if (!target.removeTask(item))
        return false;
    item->work()->withdrawn();
    return true;
}

void DownloadManager::removeDownloadFromTaskList(DownloadItem* item)
{
    QWriteLocker locker(&m_lock);
    withdrawItem(item, Pool::Normal);
    withdrawItem(item, Pool::Priority);
}

// ---- Completion, progress, retry, release ----

void DownloadManager::onDownloadDone(DownloadManager::DownloadId id)
{
    // This runs on the thread that emitted downloadFinished. A released item, already out of the
    // map, is ignored.
    const DownloadItemPtr item = findItem(id);
    if (item.isNull())
        return;
    const DownloadStatus status = item->getStatus();
    const QString url = item->getSource().toString(QUrl::RemoveUserInfo);
    if (status == Status::DOWNLOAD_CANCELLED) {
        logMessage(Logger::WARNING, url + QStringLiteral(" download aborted"));
    } else if (status == Status::DOWNLOAD_SUCCESS || status == Status::DOWNLOAD_POST_PROCESSING) {
        logMessage(item->getLogLevel(), url + QStringLiteral(" downloaded"));
        // Outside the manager's lock: the hash cache asks isDownloading() with its own lock held.
        if (item->getType() != DownloadItem::DOWNLOAD_TYPE_DEVICE && item->areHashesValid()) {
            const HashManager::Hash hash{item->getMD5(), item->getSha1()};
            if (Singleton<HashManager>::exists())
                Singleton<HashManager>::instance()->setHash(hash, item->getOutputFile());
            else
                qDebug().noquote() << "No hash cache for " + item->getOutputFile();
        }
    } else {
        // A failure is logged with the item's status message, followed by this host's addresses
        // when any are found.
        const QStringList addresses = Utils::getLocalHostAdress();
        logMessage(Logger::ERROR, url + QStringLiteral(" failed"));
        QString message = item->getStatusMessage();
        if (!addresses.isEmpty())
            message += QStringLiteral(" from localhost ") + addresses.join(QLatin1Char(','));
        logMessage(Logger::ERROR, message);
    }
    // downloadsCompleted is emitted after any end that leaves no registered item unfinished, so it
    // can be emitted more than once.
    bool unfinished = false;
    {
        QReadLocker locker(&m_lock);
        for (const auto& entry : m_downloads) {
            if (isUnfinished(entry.second->getStatus())) {
                unfinished = true;
                break;
            }
        }
    }
    if (!unfinished)
        emit downloadsCompleted();
    requestProgressUpdate();
}

void DownloadManager::requestProgressUpdate()
{
    QMetaObject::invokeMethod(this, &DownloadManager::onDownloadProgress, Qt::QueuedConnection);
}

void DownloadManager::onDownloadProgress()
{
    // tryLock makes overlapping calls return at once instead of blocking a pool thread.
    if (!m_progressMutex.tryLock())
        return; // another computation runs; every completion queues a further one
    quint64 received = 0;
    quint64 expected = 0;
    quint64 finished = 0;
    quint64 counted = 0;
    {
        QReadLocker locker(&m_lock);
        // Only file items are counted. Bytes come from active items whose total is known and not
        // exceeded. Ended items other than those in post-processing count as finished. Example: A
        // at 50/100 and transferring, B succeeded, C at 20/0 and transferring give 50, 100, 1 and
        // 3.
        for (const auto& entry : m_downloads) {
            const DownloadItem* item = entry.second;
            if (item->getType() == DownloadItem::DOWNLOAD_TYPE_DEVICE)
                continue;
            ++counted;
            const DownloadStatus status = item->getStatus();
            if (isActive(status)) {
                quint64 itemReceived = 0;
                quint64 itemExpected = 0;
                item->getDownloadProgress(itemReceived, itemExpected);
                if (itemExpected != 0 && itemReceived <= itemExpected) {
                    received += itemReceived;
                    expected += itemExpected;
                }
            } else if (status != Status::DOWNLOAD_POST_PROCESSING) {
                ++finished;
            }
        }
    }
    // The signal is emitted after both locks are released, because receivers may call back into
    // the manager.
    m_progressMutex.unlock();
    emit globalDownloadProgress(received, expected, finished, counted);
}

void DownloadManager::getGlobalProgress(quint64& received, quint64& expected) const
{
    QReadLocker locker(&m_lock);
    received = 0;
    expected = 0;
    // Unlike the signal, this sums every item whatever its status, device items included, with the
    // same guard on unknown or exceeded totals.
    for (const auto& entry : m_downloads) {
        quint64 itemReceived = 0;
        quint64 itemExpected = 0;
        entry.second->getDownloadProgress(itemReceived, itemExpected);
        if (itemExpected != 0 && itemReceived <= itemExpected) {
            received += itemReceived;
            expected += itemExpected;
        }
    }
}

bool DownloadManager::retry(DownloadItemPtr item, Pool pool)
{
    if (item.isNull() || item->getManager() != this)
        return false;
    // A success or a cancellation keeps the expected size and any other failure clears it. An
    // invalid URL is never retried, and an item waiting or transferring is reported as retried
    // without being touched.
    switch (item->getStatus()) {
    case Status::DOWNLOAD_CANCELLED:
    case Status::DOWNLOAD_SUCCESS:
        item->resetForRetry(true);
        break;
    case Status::DOWNLOAD_INVALID_URL:
        return false;
    case Status::DOWNLOAD_PENDING:
    case Status::DOWNLOAD_IN_PROGRESS:
        return true;
    default:
        item->resetForRetry(false);
        break;
    }
    // startDownload goes on only from DOWNLOAD_NEVER_STARTED, so the reset above decides whether
    // the normal path starts anything.
    return pool == Pool::Normal ? startDownload(item) : startPriorityDownload(item);
}

bool DownloadManager::retryDownload(DownloadItemPtr item)
{
    return retry(item, Pool::Normal);
}

bool DownloadManager::retryDownload(DownloadManager::DownloadId id)
{
    return retry(findItem(id), Pool::Normal);
}

bool DownloadManager::retryPriorityDownload(DownloadItemPtr item)
{
    return retry(item, Pool::Priority);
}

bool DownloadManager::retryPriorityDownload(DownloadManager::DownloadId id)
{
    return retry(findItem(id), Pool::Priority);
}

void DownloadManager::cancelAllDownloads()
{
    // The snapshot is taken under the lock, but withdrawals and aborts happen outside it, because
    // abort may emit signals whose receivers take m_lock.
    QList<DownloadItemPtr> snapshot;
    {
        QWriteLocker locker(&m_lock);
        for (const auto& entry : m_downloads)
            snapshot << DownloadItemPtr(entry.second);
    }
    // Tasks still waiting are withdrawn first, priority pool before normal pool, so no pool starts
    // them; only then are the running or unstarted items aborted.
    for (const Pool pool : {Pool::Priority, Pool::Normal}) {
        for (const DownloadItemPtr& item : qAsConst(snapshot)) {
            if (!item.isNull())
                withdrawItem(item, pool);
        }
    }
    for (const DownloadItemPtr& item : qAsConst(snapshot)) {
        if (!item.isNull() && !item->isFinished())
            item->abort();
    }
    onDownloadProgress();
}

void DownloadManager::waitAllDownloadForFinish()
{
    m_normalPool.waitForFinish();
    m_priorityPool.waitForFinish();
}

void DownloadManager::releaseDownload(DownloadManager::DownloadId id)
{
    releaseDownload(findItem(id));
}

void DownloadManager::releaseDownload(DownloadItemPtr item)
{
    // The text is taken before the null check, so a null request logs "0x00000000".
    const QString pointer = pointerText(item.data());
    qDebug().noquote() << "Releasing download requested (ptr=" + pointer + ")";
    if (item.isNull()) {
        qDebug().noquote() << "Release request rejected: NULL pointer";
        return;
    }
    QWriteLocker locker(&m_lock);
    // The item may have been freed while this call waited for the lock.
    if (item.isNull()) {
        qDebug().noquote() << "Release request rejected: Item released while waiting lock (ptr=" + pointer + ")";
        return;
    }
    DownloadItem* const target = item.data();
    const QString name = target->objectName();
    const QString described = " (ptr=" + pointer + " / name=" + name + ")";
    if (target->getManager() != this) {
        qDebug().noquote() << "Release request rejected: Wrong manager (ptr=" + pointer + ")";
        return;
    }
    const auto entry = m_downloads.find(target->getId());
    if (entry == m_downloads.end() || entry->second != target) {
        qDebug().noquote() << "Release request rejected: No more in DownloadManager (ptr=" + pointer + ")";
        return;
    }
    // From here on no lookup finds the item.
    m_downloads.erase(entry);
    // The path and URL maps are searched by value, since the item may sit under keys that later
    // requests overwrote.
    for (auto* map : {&m_downloadsByPath, &m_downloadsByUrl}) {
        for (auto it = map->begin(); it != map->end();)
            it = it->second == target ? map->erase(it) : std::next(it);
    }
    qDebug().noquote() << "Release request accepted" + described;
    qDebug().noquote() << "Releasing " + name;
    // Tasks still waiting are withdrawn under the lock so that no pool starts them after the item
    // has left the map.
    withdrawItem(target, Pool::Normal);
    withdrawItem(target, Pool::Priority);
    locker.unlock();

    // A receiver of the item's own end running on the item's work thread would otherwise wait for
    // itself. The deletion is posted to the item thread, which waits for that work to return.
    if (target->work()->isWorkingIn(QThread::currentThread())) {
        // Released by a receiver of its own end, on the thread that still runs its work: waiting
        // here would wait for ourselves. It is freed in the item thread once that work returns.
        qDebug().noquote() << "Freeing deferred until the download's work returns" + described;
        QMetaObject::invokeMethod(
            &m_itemThreadContext,
            [item, name] {
                if (item.isNull())
                    return;
                item->work()->waitUntilIdle();
                delete item.data();
                qDebug().noquote() << name + " released";
            },
            Qt::QueuedConnection);
        return;
    }
    // Work that could not be withdrawn (a transfer, a post-processing, a task a pool has just taken)
    // is ended and waited for: the item is never freed under a thread that still runs in it.
    if (target->work()->isBusy()) {
        target->abort();
        target->work()->waitUntilIdle();
        if (item.isNull()) {
            qDebug().noquote() << "Release request rejected: Item deleted while waiting download to finish" + described;
            return;
        }
    }
    qDebug().noquote() << "Freeing memory of item" + described;
    deleteItem(target);
    qDebug().noquote() << name + " released";
    requestProgressUpdate();
}

void DownloadManager::deleteItem(DownloadItem* item)
{
    // Items live in the item thread and are deleted there. Deleting directly is used on that
    // thread itself, or when it no longer runs and nothing else could process the request.
    if (item->thread() == QThread::currentThread() || !m_itemThread.isRunning()) {
        delete item;
        return;
    }
    QMetaObject::invokeMethod(
        &m_itemThreadContext, [item] { delete item; }, Qt::BlockingQueuedConnection);
}

bool DownloadManager::releaseCompletedDownload(DownloadId id)
{
    // Ids are collected under the locks and used afterwards, because releasing needs the write
    // lock.
    QList<DownloadId> children;
    {
        QReadLocker locker(&m_lock);
        const auto entry = m_downloads.find(id);
        if (entry == m_downloads.end())
            return true;
        QReadLocker itemLocker(&entry->second->m_lock);
        for (const QPointer<DownloadItem>& child : qAsConst(entry->second->m_childItems)) {
            if (!child.isNull())
                children << child->getId();
        }
    }
    bool released = true;
    // Children are released depth first, each before its parent. For example, with child A
    // finished and child B transferring, A is released, B and the parent stay, and the result is
    // false.
    for (const DownloadId child : qAsConst(children))
        released = releaseCompletedDownload(child) && released;
    if (!released)
        return false;
    {
        QReadLocker locker(&m_lock);
        const auto entry = m_downloads.find(id);
        // An id no longer registered counts as released; a registered item that is unfinished
        // keeps the whole branch.
        if (entry != m_downloads.end() && !entry->second->isFinished())
            return false;
    }
    releaseDownload(id);
    return true;
}

void DownloadManager::releaseCompletedDownloads()
{
    QList<DownloadId> roots;
    {
        // Roots are the items without parents. Each item's lock is taken inside the manager's
        // lock, in the usual order.
        QWriteLocker locker(&m_lock);
        for (const auto& entry : m_downloads) {
            QReadLocker itemLocker(&entry.second->m_lock);
            if (entry.second->m_parentItems.isEmpty())
                roots << entry.first;
        }
    }
    for (const DownloadId id : qAsConst(roots))
        releaseCompletedDownload(id);
    onDownloadProgress();
}

void DownloadManager::setUnpacksArchives(bool unpacks)
{
    // The value is read by postProcessFlashFile on transfer threads; a change applies to
    // post-processing that starts afterwards.
    m_unpacksArchives = unpacks;
}

bool DownloadManager::unpacksArchives() const
{
    return m_unpacksArchives;
}
