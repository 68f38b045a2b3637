/*
 * Represents one download and its place in a tree of downloads. run() executes on a pool thread:
 * under the write lock it opens the output, builds a FileTransfer request and marks the item in
 * progress, then runs the transfer unlocked. finish() records the outcome, and a completed flash
 * file goes through post-processing, succeeding only once every child has finished. Status changes
 * are made under m_lock by setStatusLocked() and announced after the lock is released by
 * announce(), which queues statusChanged. Parent and child links are kept on both sides, always
 * taking the child's lock before the parent's.
 */
#include "download/DownloadItem.h"

#include "core/Utils.h"
#include "download/DownloadTarget.h"

#include <QFileInfo>
#include <QReadLocker>
#include <QSslConfiguration>
#include <QWriteLocker>
#include <QtDebug>

using Status = DownloadManager::DownloadStatusValue;

namespace {

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

DownloadItem::DownloadItem(DownloadManager* manager, DownloadType type, const QHostAddress& server, const QUrl& source,
                           const QString& outputPath, const QString& user, const QString& password,
                           DownloadManager::DownloadId id, DownloadManager::DownloadBehavior behavior)
    : m_id(id)
    , m_manager(manager)
    , m_work(std::make_shared<ItemWork>())
{
    initialize(type, server, source, outputPath, nullptr, user, password, behavior);
}

DownloadItem::DownloadItem(DownloadManager* manager, DownloadType type, const QUrl& source, const QString& outputPath,
                           const QString& user, const QString& password, DownloadManager::DownloadId id,
                           DownloadManager::DownloadBehavior behavior)
    : DownloadItem(manager, type, QHostAddress(), source, outputPath, user, password, id, behavior)
{ }

DownloadItem::DownloadItem(DownloadManager* manager, const QHostAddress& server, const QUrl& source, QIODevice* output,
                           const QString& user, const QString& password, DownloadManager::DownloadId id)
    : m_id(id)
    , m_manager(manager)
    , m_work(std::make_shared<ItemWork>())
{
    initialize(DOWNLOAD_TYPE_DEVICE, server, source, QString(), output, user, password,
               DownloadManager::BEHAVIOR_ALWAYS_DOWNLOAD);
}

DownloadItem::DownloadItem(DownloadManager* manager, const QUrl& source, QIODevice* output, const QString& user,
                           const QString& password, DownloadManager::DownloadId id)
    : DownloadItem(manager, QHostAddress(), source, output, user, password, id)
{ }

void DownloadItem::initialize(DownloadType type, const QHostAddress& server, const QUrl& source,
                              const QString& outputPath, QIODevice* output, const QString& user,
                              const QString& password, DownloadManager::DownloadBehavior behavior)
{
    m_type = type;
    m_serverAddress = server;
    // Credentials never stay inside the URL, which log lines and messages show.
    m_source = source.adjusted(QUrl::RemoveUserInfo);
    m_user = user;
    m_password = password;
    // URL credentials are used only when no user was passed; an explicit user wins, even with an
    // empty password.
    if (m_user.isEmpty() && !source.userName().isEmpty()) {
        m_user = source.userName();
        m_password = source.password();
    }
    m_outputPath = outputPath;
    m_output = output;
    m_behavior = behavior;
    m_statusMessage = QStringLiteral("Download never started");
    // An item without a manager gets a name of just its number.
    const QString managerName = m_manager != nullptr ? m_manager->objectName() : QString();
    // Example: a manager named "A" and id 7 give the name "Download #A7".
    setObjectName(QStringLiteral("Download #") + managerName + QString::number(m_id));
    // Runs a blocking host lookup in the constructor when no server address was given.
    checkAddress();
}

DownloadItem::~DownloadItem()
{
    // A running transfer is cancelled and waited for before the item's members go away.
    if (m_work->isBusy()) {
        logMessage(Logger::ERROR, "Trying to delete a running download. Next time abort it before");
        abort();
        work()->waitUntilIdle();
    }
    // Children are copied under the read lock and unlinked after it is released, since
    // removeFromParent() takes the child's lock and then this one's.
    ItemSet children;
    {
        QReadLocker locker(&m_lock);
        children = m_childItems;
    }
    // Each child unlinks itself, taking its lock before this item's.
    for (const QPointer<DownloadItem>& child : qAsConst(children)) {
        if (!child.isNull())
            child->removeFromParent(this);
    }
    // Then this item unlinks from its own parents, again child lock first.
    removeFromAllParents();
    // Not under the lock: closing signals the caller's device.
    if (m_output != nullptr && m_output->isOpen()) {
        logMessage(Logger::ERROR, "Closing a destination file in destructor");
        m_output->close();
    }
    // Emitted last, after every link to other items is gone.
    emit downloadReleased(m_id);
    qDebug().noquote() << "destructor DownloadItem OK ID=" + quoted(objectName()) + " URL=" + quoted(sourceText());
}

void DownloadItem::checkAddress()
{
    if (!m_serverAddress.isNull())
        return;
    // Blocking lookup; on failure the address stays null.
    const QList<QHostAddress> addresses = Utils::getHostByName(m_source.host());
    if (!addresses.isEmpty())
        m_serverAddress = addresses.first();
}

QString DownloadItem::objectText() const
{
    return quoted(objectName());
}

QString DownloadItem::sourceText() const
{
    return m_source.toString(QUrl::RemoveUserInfo);
}

// ---- Transfer ----

void DownloadItem::run()
{
    const ItemWork::Scope working(m_work); // first, so it ends last: the item may be freed then
    FileTransfer transfer;
    transfer.setObjectName(objectName());
    bindLogHandlers(transfer);
    connect(&transfer, &FileTransfer::progressChanged, this, &DownloadItem::onTransferProgress, Qt::DirectConnection);
    connect(&transfer, &FileTransfer::progressDue, this, &DownloadItem::emitProgress, Qt::DirectConnection);
    connect(&transfer, &FileTransfer::credentialsRequired, this, &DownloadItem::onCredentialsRequired,
            Qt::DirectConnection);

    DownloadTarget target;
    QIODevice* output = nullptr;
    FileTransfer::Request request;
    QString startLine;
    QString error;
    StatusChange change;
    {
        QWriteLocker locker(&m_lock);
        // Only a pending item without a transfer runs; a second run() of the same item, or one
        // after abort() cancelled it, returns at once.
        if (m_status != Status::DOWNLOAD_PENDING || m_transfer != nullptr)
            return;
        m_receivedBytes = 0;
        // Opened in the scope that takes the item out of 502: a run that cannot write never shows as
        // started, and abort() meets either a pending item or one whose transfer it can reach.
        output = m_type == DOWNLOAD_TYPE_DEVICE ? target.openDevice(m_output, error)
                                                : target.openFile(m_outputPath, error);
        if (output == nullptr) {
            change = setStatusLocked(Status::DOWNLOAD_OUTPUT_ERROR, error);
        } else {
            request = {m_source,
                       m_serverAddress,
                       m_user,
                       m_password,
                       m_sslConfiguration != nullptr ? *m_sslConfiguration : QSslConfiguration::defaultConfiguration(),
                       m_startTimeout,
                       m_stuckTimeout};
            // Built under the lock, since onCredentialsRequired() may change the user; logged only
            // after the lock is released.
            startLine = startLineLocked();
            m_md5.clear();
            m_sha1.clear();
            // Published so abort() and setTimeouts() can reach the transfer; it lives on this
            // stack frame and is cleared before run() returns.
            m_transfer = &transfer;
            change = setStatusLocked(Status::DOWNLOAD_IN_PROGRESS, QStringLiteral("Download in progress"));
        }
    }
    // Announced after the lock is released, for both outcomes.
    announce(change);
    if (output == nullptr) {
        emit downloadFinished(m_id, Status::DOWNLOAD_OUTPUT_ERROR);
        return;
    }
    logMessage(m_logLevel, startLine);
    emit downloadStarted(m_id);

    // Runs without the lock: the progress and credential callbacks run on this thread and take
    // m_lock themselves.
    FileTransfer::Outcome outcome = transfer.run(request, output);
    {
        QWriteLocker locker(&m_lock);
        // Cleared before the transfer object goes out of scope, so abort() never reaches a
        // destroyed transfer.
        m_transfer = nullptr;
    }
    // One last progress signal with the final byte counts.
    emitProgress();
    // Only a whole, verified file replaces the target; anything else leaves the target as it was.
    if (!target.close(outcome.end() == FileTransfer::End::Completed, error)) {
        // A failed close turns even a completed transfer into an output error and drops its
        // digests, which describe data that did not reach the target.
        outcome.status = Status::DOWNLOAD_OUTPUT_ERROR;
        outcome.message = error;
        outcome.md5.clear();
        outcome.sha1.clear();
    }
    finish(outcome);
}

QString DownloadItem::startLineLocked() const
{
    QString line = QStringLiteral("Downloading ") + sourceText();
    if (m_type != DOWNLOAD_TYPE_DEVICE)
        line += QStringLiteral(" in ") + m_outputPath;
    if (!m_user.isEmpty())
        line += QStringLiteral(" using credentials of ") + m_user;
    return line;
}

void DownloadItem::finish(const FileTransfer::Outcome& outcome)
{
    // Only a completed flash-file download is post-processed; every other ending reports
    // downloadFinished here.
    const bool postProcess = outcome.end() == FileTransfer::End::Completed && m_type == DOWNLOAD_TYPE_FLASH_FILE;
    StatusChange ended;
    StatusChange processing;
    {
        QWriteLocker locker(&m_lock);
        m_contentType = outcome.contentType;
        m_md5 = outcome.md5;
        m_sha1 = outcome.sha1;
        // Both changes are made in one locked scope, so no reader sees the transfer's status stand
        // for a file still to be post-processed; they are then announced in order.
        ended = setStatusLocked(outcome.status, outcome.message);
        if (postProcess) {
            processing = setStatusLocked(Status::DOWNLOAD_POST_PROCESSING, outcome.message);
            // Reset so that a child ending before post-processing is done cannot complete the
            // item.
            m_postProcessed = false;
        }
    }
    announce(ended);
    if (!postProcess) {
        emit downloadFinished(m_id, outcome.status);
        return;
    }
    announce(processing);
    postProcessFlashFile(); // sends the final downloadFinished
}

void DownloadItem::onTransferProgress(quint64 received, quint64 total)
{
    // Runs on the run() thread during transfer.run(), when run() holds no lock.
    QWriteLocker locker(&m_lock);
    m_receivedBytes = received;
    m_totalBytes = total;
}

void DownloadItem::emitProgress()
{
    quint64 received = 0;
    quint64 total = 0;
    getDownloadProgress(received, total);
    emit downloadProgress(m_id, received, total);
}

void DownloadItem::onCredentialsRequired(QString* user, QString* password, bool* cancel)
{
    // Connected directly, so the handler fills *user and *password before the emit returns; only
    // an answer that was not cancelled replaces the stored credentials.
    emit authentificationFailed(DownloadItemPtr(this), user, password, cancel);
    if (*cancel)
        return;
    QWriteLocker locker(&m_lock);
    m_user = *user;
    m_password = *password;
}

// ---- Post-processing of a flash file ----

void DownloadItem::postProcessFlashFile()
{
    logMessage(Logger::TRACE, "Flash file download succeed");
    QString path;
    {
        QReadLocker locker(&m_lock);
        // Proceeds only while the status is post-processing; any other status means there is
        // nothing to process.
        if (m_status != Status::DOWNLOAD_POST_PROCESSING)
            return;
        path = QFileInfo(m_outputPath).absoluteFilePath();
    }
    logMessage(Logger::TRACE, "Post processing download ...");
    QString message;
    const DownloadManager::DownloadStatus status = m_flashFileProcessor
        ? m_flashFileProcessor(path, message)
        : DownloadManager::DownloadStatus(Status::DOWNLOAD_SUCCESS);
    if (status != Status::DOWNLOAD_SUCCESS) {
        changeStatus(status, message);
        emit downloadFinished(m_id, status);
        return;
    }
    // Success now waits for the children; completeWhenChildrenDone() sends the final
    // downloadFinished once all have ended.
    completeWhenChildrenDone(true);
}

void DownloadItem::postProcessCachedFile()
{
    // Marks the item busy, as run() does, so the destructor waits for this call to end.
    const ItemWork::Scope working(m_work);
    postProcessFlashFile();
}

// ---- Status and tree ----

void DownloadItem::changeStatus(DownloadManager::DownloadStatus status, const QString& message)
{
    StatusChange change;
    {
        QWriteLocker locker(&m_lock);
        change = setStatusLocked(status, message);
    }
    announce(change);
}

DownloadItem::StatusChange DownloadItem::setStatusLocked(DownloadManager::DownloadStatus status, const QString& message)
{
    // Returns the new and previous status, so the caller can announce after releasing the lock.
    const StatusChange change{status, m_status};
    m_status = status;
    m_statusMessage = message;
    return change;
}

void DownloadItem::announce(const StatusChange& change)
{
    qDebug().noquote() << "Status changed of " + objectText() + " to " + quoted(QString::number(change.status));
    const DownloadManager::DownloadId id = m_id;
    // Queued so statusChanged is delivered on the item's thread after the caller's locks are
    // released; id and change are copied into the call.
    QMetaObject::invokeMethod(
        this, [this, id, change] { emit statusChanged(id, change.status, change.previous); }, Qt::QueuedConnection);
}

void DownloadItem::completeWhenChildrenDone(bool postProcessed)
{
    StatusChange change;
    {
        QWriteLocker locker(&m_lock);
        // The flag is kept across calls from children, so success waits for both the processor and
        // the last child, whichever comes later.
        if (postProcessed)
            m_postProcessed = true;
        // A child that ends while the file is still being post-processed does not complete the item.
        if (m_status != Status::DOWNLOAD_POST_PROCESSING || !m_postProcessed)
            return;
        for (const QPointer<DownloadItem>& child : qAsConst(m_childItems)) {
            // Read without the child's lock: isFinished() uses the atomic status alone, so the
            // parent holding its own lock cannot deadlock against a child.
            if (!child.isNull() && !child->isFinished())
                return;
        }
        change = setStatusLocked(Status::DOWNLOAD_SUCCESS, m_statusMessage);
    }
    announce(change);
    // Emitted after the lock is released; downloadFinished reaches each parent directly through
    // onChildComplete().
    emit childDownloadsFinished(m_id);
    emit downloadFinished(m_id, Status::DOWNLOAD_SUCCESS);
}

void DownloadItem::onChildComplete()
{
    // Read from the atomic without the lock, since this runs inside a child's downloadFinished
    // emit.
    const DownloadManager::DownloadStatus status = m_status;
    if (status == Status::DOWNLOAD_POST_PROCESSING) {
        completeWhenChildrenDone(false);
        return;
    }
    // A parent that has not finished yet ignores a child's end; it reports when it ends itself.
    if (status == Status::DOWNLOAD_NEVER_STARTED || status == Status::DOWNLOAD_PENDING
        || status == Status::DOWNLOAD_IN_PROGRESS)
        return;
    emit downloadFinished(m_id, status); // a finished parent echoes each child's end
}

void DownloadItem::abort()
{
    StatusChange change;
    {
        QWriteLocker locker(&m_lock);
        if (m_status == Status::DOWNLOAD_IN_PROGRESS) {
            // A running transfer is only cancelled here; run() then sets the status from the
            // transfer's outcome and signals the end.
            if (m_transfer != nullptr)
                m_transfer->cancel();
            return;
        }
        // Finished items are left as they are.
        if (m_status != Status::DOWNLOAD_NEVER_STARTED && m_status != Status::DOWNLOAD_PENDING)
            return;
        change = setStatusLocked(Status::DOWNLOAD_CANCELLED, QStringLiteral("Download cancelled"));
    }
    announce(change);
    // A later run() of this item would return at once anyway, since the status is no longer
    // pending.
    if (m_manager != nullptr)
        m_manager->removeDownloadFromTaskList(this);
    emit downloadFinished(m_id, Status::DOWNLOAD_CANCELLED);
}

void DownloadItem::abortChildren()
{
    ItemSet children;
    {
        QReadLocker locker(&m_lock);
        children = m_childItems;
    }
    // Not under the lock: an unstarted child finishes inside abort(), which reaches onChildComplete().
    for (const QPointer<DownloadItem>& child : qAsConst(children)) {
        if (!child.isNull())
            child->abort();
    }
}

bool DownloadItem::retry()
{
    return m_manager != nullptr && m_manager->retryDownload(m_id);
}

void DownloadItem::addChildDownload(DownloadItem* child)
{
    if (child != nullptr)
        child->addToParent(this);
}

void DownloadItem::addToParent(DownloadItem* parent)
{
    // Refuses a null parent and the item itself.
    if (parent == nullptr || parent == this)
        return;
    {
        QWriteLocker locker(&m_lock);
        // A repeated link is ignored, so each child appears once per parent.
        if (m_parentItems.contains(parent))
            return;
        QWriteLocker parentLocker(&parent->m_lock);
        m_parentItems.append(parent);
        parent->m_childItems.append(this);
        // Direct connection: a child's downloadFinished runs the parent's onChildComplete() on the
        // child's thread.
        connect(this, &DownloadItem::downloadFinished, parent, &DownloadItem::onChildComplete, Qt::DirectConnection);
    }
    // Emitted after both locks are released.
    emit parent->childDownloadAdded(parent->m_id, m_id);
}

void DownloadItem::removeFromParentLocked(DownloadItem* parent)
{
    if (parent == nullptr || !m_parentItems.contains(parent))
        return;
    // Caller holds both locks; only the parent's list and the signal link are removed here, and
    // the caller clears this item's own parent list.
    parent->m_childItems.removeAll(this);
    // Disconnects every connection from this item to the parent, onChildComplete included.
    disconnect(this, nullptr, parent, nullptr);
}

void DownloadItem::removeFromParent(DownloadItem* parent)
{
    if (parent == nullptr)
        return;
    QWriteLocker locker(&m_lock);
    QWriteLocker parentLocker(&parent->m_lock);
    removeFromParentLocked(parent);
    m_parentItems.removeAll(parent);
}

void DownloadItem::removeFromAllParentsLocked()
{
    for (const QPointer<DownloadItem>& parent : qAsConst(m_parentItems)) {
        if (parent.isNull())
            continue;
        // The caller holds this child's lock, and the parent's lock is taken second, the same
        // order as addToParent().
        QWriteLocker parentLocker(&parent->m_lock);
        removeFromParentLocked(parent);
    }
    m_parentItems.clear();
}

void DownloadItem::removeFromAllParents()
{
    QWriteLocker locker(&m_lock);
    removeFromAllParentsLocked();
}

const DownloadItem::ItemSet& DownloadItem::getChildren() const
{
    return m_childItems;
}

const DownloadItem::ItemSet& DownloadItem::getParents() const
{
    return m_parentItems;
}

const DownloadItem::ItemSet& DownloadItem::parents() const
{
    return m_parentItems;
}

// ---- Accessors ----

void DownloadItem::setSSLConfiguration(const QSslConfiguration& configuration)
{
    // Stored on first use; until then run() uses Qt's default configuration.
    if (m_sslConfiguration == nullptr)
        m_sslConfiguration = std::make_unique<QSslConfiguration>(configuration);
    else
        *m_sslConfiguration = configuration;
}

void DownloadItem::setTimeouts(uint64_t startTimeout, uint64_t stuckTimeout)
{
    m_startTimeout = startTimeout;
    m_stuckTimeout = stuckTimeout;
    // Only the stuck time-out reaches a running transfer; the start time-out applies from the next
    // run.
    QReadLocker locker(&m_lock);
    if (m_transfer != nullptr)
        m_transfer->setStuckTimeout(stuckTimeout);
}

void DownloadItem::setDownloadSize(unsigned long long size)
{
    {
        QWriteLocker locker(&m_lock);
        // An expected size set ahead of the transfer; the transfer's own total replaces it once
        // progress arrives.
        m_totalBytes = size;
    }
    emitProgress();
}

void DownloadItem::getDownloadProgress(quint64& received, quint64& total) const
{
    QReadLocker locker(&m_lock);
    received = m_receivedBytes;
    total = m_totalBytes;
}

void DownloadItem::setContentType(const QString& contentType)
{
    QWriteLocker locker(&m_lock);
    m_contentType = contentType;
}

QString DownloadItem::getContentType() const
{
    QReadLocker locker(&m_lock);
    return m_contentType;
}

void DownloadItem::setLogLevel(const Logger::LogLevel& level)
{
    m_logLevel = level;
}

void DownloadItem::setFlashFileProcessor(FlashFileProcessor processor)
{
    m_flashFileProcessor = std::move(processor);
}

Logger::LogLevel DownloadItem::getLogLevel() const
{
    return m_logLevel;
}

DownloadManager::DownloadId DownloadItem::getId() const
{
    return m_id;
}

QUrl DownloadItem::getSource() const
{
    return m_source;
}

QHostAddress DownloadItem::getServerIP() const
{
    return m_serverAddress;
}

QString DownloadItem::getOutputFile() const
{
    QReadLocker locker(&m_lock); // the cache decision may point it at the cached copy
    return m_outputPath;
}

DownloadItem::DownloadType DownloadItem::getType() const
{
    return m_type;
}

DownloadManager* DownloadItem::getManager() const
{
    return m_manager;
}

DownloadManager::DownloadBehavior DownloadItem::getBehavior() const
{
    QReadLocker locker(&m_lock);
    return m_behavior;
}

QString DownloadItem::getMD5() const
{
    QReadLocker locker(&m_lock);
    // Digests are given only for a successful download; any other status returns empty text.
    return m_status == Status::DOWNLOAD_SUCCESS ? m_md5 : QString();
}

QString DownloadItem::getSha1() const
{
    QReadLocker locker(&m_lock);
    return m_status == Status::DOWNLOAD_SUCCESS ? m_sha1 : QString();
}

bool DownloadItem::areHashesValid() const
{
    QReadLocker locker(&m_lock);
    // Unlike getMD5(), this ignores the status: true as soon as an MD5 digest is stored.
    return !m_md5.isEmpty();
}

DownloadManager::DownloadStatus DownloadItem::getStatus() const
{
    return m_status;
}

QString DownloadItem::getStatusMessage() const
{
    QReadLocker locker(&m_lock);
    return m_statusMessage;
}

bool DownloadItem::hasFailed() const
{
    QReadLocker locker(&m_lock);
    // Failure is any status outside the range from NEVER_STARTED to POST_PROCESSING in the enum's
    // numeric order.
    return m_status < Status::DOWNLOAD_NEVER_STARTED || m_status > Status::DOWNLOAD_POST_PROCESSING;
}

bool DownloadItem::isFinished() const
{
    // The atomic alone: a parent asks while it holds its own lock.
    const DownloadManager::DownloadStatus status = m_status;
    // Any status other than these four counts as finished, cancelled and success included.
    return status != Status::DOWNLOAD_NEVER_STARTED && status != Status::DOWNLOAD_PENDING
        && status != Status::DOWNLOAD_IN_PROGRESS && status != Status::DOWNLOAD_POST_PROCESSING;
}

// ---- Manager side ----

void DownloadItem::setBehavior(DownloadManager::DownloadBehavior behavior)
{
    QWriteLocker locker(&m_lock);
    m_behavior = behavior;
}

bool DownloadItem::hasUser() const
{
    QReadLocker locker(&m_lock);
    return !m_user.isEmpty();
}

void DownloadItem::useCachedCopy(const QString& cachedPath, DownloadManager::DownloadStatus status,
                                 const QString& message)
{
    StatusChange change;
    {
        QWriteLocker locker(&m_lock);
        // The item now points at the cached copy; getOutputFile() reads it under the lock.
        m_outputPath = cachedPath;
        m_md5.clear(); // the digests of an earlier transfer are not the cached copy's
        m_sha1.clear();
        // Cleared so post-processing of the cached file starts afresh.
        m_postProcessed = false;
        change = setStatusLocked(status, message);
    }
    announce(change);
}

void DownloadItem::resetForRetry(bool keepExpectedSize)
{
    StatusChange change;
    {
        QWriteLocker locker(&m_lock);
        change = setStatusLocked(Status::DOWNLOAD_NEVER_STARTED, QStringLiteral("Download not started"));
        m_receivedBytes = 0;
        // keepExpectedSize keeps a size set by setDownloadSize() across the retry.
        if (!keepExpectedSize)
            m_totalBytes = 0;
    }
    announce(change);
}

bool DownloadItem::makePendingForPriority(bool& wasPendingInNormalPool)
{
    StatusChange change;
    {
        QWriteLocker locker(&m_lock);
        // Set before every return, so the caller never reads a stale value.
        wasPendingInNormalPool = false;
        switch (m_status) {
        // An invalid URL or a running transfer cannot be made pending.
        case Status::DOWNLOAD_INVALID_URL:
        case Status::DOWNLOAD_IN_PROGRESS:
            return false;
        case Status::DOWNLOAD_PENDING:
            // Reports that the item was already pending before this call.
            wasPendingInNormalPool = true;
            m_receivedBytes = 0;
            break;
        case Status::DOWNLOAD_CANCELLED:
        case Status::DOWNLOAD_SUCCESS:
            // Cancelled and successful items keep their known total; every other status also
            // forgets it.
            m_receivedBytes = 0;
            break;
        default:
            m_receivedBytes = 0;
            m_totalBytes = 0;
            break;
        }
        change = setStatusLocked(Status::DOWNLOAD_PENDING, QStringLiteral("Pending download"));
    }
    announce(change);
    return true;
}

void DownloadItem::makePending()
{
    changeStatus(Status::DOWNLOAD_PENDING, QStringLiteral("Pending download"));
}

std::shared_ptr<ItemWork> DownloadItem::work() const
{
    // Shared, so a Scope in run() can keep the work record alive after the item is freed.
    return m_work;
}
