/*
 * Keeps MD5 and SHA-1 digests of local files, keyed by resolved absolute path, each with a stat
 * identity so that a record counts only while the path names the same unchanged file. Public calls
 * from other threads queue paths in m_jobs under m_mutex. The worker's run() takes them one at a
 * time and releases the lock while retreiveHash reads a file, then emits fileChanged once per
 * batch. The watcher, on its own thread, reports changes to onFileTouched, which drops the record
 * and requeues the path; m_reading and m_readingFate tell the worker whether a read under way is
 * stored, retried or discarded. waitForHash sleeps on m_hashReady and learns of failed jobs
 * through a per-file failure counter, and the destructor waits for every such waiter before
 * stopping both threads.
 */
#include "download/HashManager.h"

#include "core/ApplicationLog.h"
#include "download/DownloadManager.h"
#include "download/FileDigester.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMutexLocker>

#include <climits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Absolute and cleaned: "dir/f", "./dir/f" and "/cwd/dir/../dir/f" are one file. Empty stays empty.
QString resolvedPath(const QString& path)
{
    // An empty path is returned as is, so it is never resolved against the current folder.
    return path.isEmpty() ? path : QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

bool isPresent(const QString& path)
{
    // QFileInfo::exists follows symbolic links, so a dangling link counts as absent.
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool sameTime(const timespec& a, const timespec& b)
{
    // Compared to the nanosecond; readFile uses it on the status change times of its two stat
    // results.
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Closes the descriptor on every way out.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    { }
    ~FileDescriptor()
    {
        // A negative descriptor, as a failed open returns, is not closed.
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

bool HashManager::FileIdentity::operator==(const FileIdentity& other) const
{
    // Device and inode tell which file it is, size and modification time whether it changed; all
    // four must match.
    return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
}

HashManager::FileIdentity HashManager::identityOf(const struct stat& status)
{
    FileIdentity identity;
    identity.device = quint64(status.st_dev);
    identity.inode = quint64(status.st_ino);
    identity.size = qint64(status.st_size);
    // Example: 12 s and 345 ns give 12000000345 ns.
    identity.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return identity;
}

bool HashManager::currentIdentity(const QString& path, FileIdentity& identity)
{
    struct stat status = {};
    // stat follows symbolic links, so this is the identity of the link chain's final file; false
    // when nothing can be reached at the path.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    identity = identityOf(status);
    return true;
}

HashManager::HashManager()
    : m_watcher(new QFileSystemWatcher)
{
    // The worker runs no event loop, so the watcher gets a thread that does; its notices arrive there.
    m_watcher->moveToThread(&m_watcherThread);
    // The watcher lives in the other thread, so it is deleted by that thread as it ends rather
    // than here.
    connect(&m_watcherThread, &QThread::finished, m_watcher, &QObject::deleteLater);
    // Direct: onFileTouched runs on the watcher thread and takes m_mutex itself.
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &HashManager::onFileTouched, Qt::DirectConnection);
    m_watcherThread.start();
    // The watcher thread runs first, so the worker's first blocking watch() has a loop to answer
    // it.
    start();
}

HashManager::~HashManager()
{
    qDebug() << "Destructor of HashManager...";
    {
        QMutexLocker locker(&m_mutex);
        m_stop = true;
        qDebug() << "Clear jobs";
        m_jobs.clear();
        qDebug() << "Wake threads";
        m_jobAdded.wakeAll();
        // Both conditions are woken: the worker may sleep on m_jobAdded, waiters on m_hashReady,
        // and each then sees m_stop.
        m_hashReady.wakeAll();
        // A caller still inside waitForHash sleeps on our members: let it leave first.
        while (m_waitCount > 0)
            m_waitsEnded.wait(&m_mutex);
    }
    qDebug() << "Wait hash thread finished";
    // QThread::wait blocks until run() returns.
    wait(); // the file under way is finished first
    // Only now: the worker's last watch request needs the watcher thread.
    m_watcherThread.quit();
    m_watcherThread.wait();
    qDebug() << "Destructor of HashManager OK";
}

bool HashManager::getHashAsync(const QString& path, Hash& out)
{
    return query(path, &out);
}

bool HashManager::hasHash(const QString& path)
{
    return query(path, nullptr);
}

bool HashManager::query(const QString& path, Hash* out)
{
    const QString file = resolvedPath(path);
    QMutexLocker locker(&m_mutex);
    if (!isPresent(file))
        return false;
    // A file in download loses its record, job and watch, and any wait on it fails.
    if (isDownloadingLocked(file)) {
        forgetLocked(file);
        return false;
    }
    if (m_ignoreList.contains(file))
        return false;
    // A stale record is dropped here, so a replaced file falls through to being queued.
    if (hasCurrentRecordLocked(file)) {
        if (out != nullptr)
            *out = m_hashes.value(file).hash;
        return true;
    }
    if (m_stop)
        return false;
    // Not de-duplicated: a second job finds the record stored and reads nothing.
    m_jobs.append(file);
    m_jobAdded.wakeAll();
    return false;
}

bool HashManager::waitForHash(const QString& path, uint32_t timeoutMs)
{
    const QString file = resolvedPath(path);
    // Example: 3000000000 exceeds 2147483647 and means no limit; 0 gives an expired deadline, so
    // the loop checks once and returns false unless the record is already there.
    const QDeadlineTimer deadline = timeoutMs > uint32_t(INT_MAX) ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                                  : QDeadlineTimer(qint64(timeoutMs));
    QMutexLocker locker(&m_mutex);
    if (m_stop)
        return false;
    // No file at the path: nothing to wait for, so true.
    if (!isPresent(file) || hasCurrentRecordLocked(file))
        return true;
    if (isDownloadingLocked(file)) {
        forgetLocked(file);
        return false;
    }
    if (m_ignoreList.contains(file))
        return false;

    m_jobs.removeAll(file);
    // Moved to the head of the queue: the worker's next job after the one under way.
    m_jobs.prepend(file);
    m_jobAdded.wakeAll();

    Waiters& waiters = m_waiters[file];
    ++waiters.count;
    // Only a failed job after this point ends this wait; the entry is shared by all waits on the
    // file and removed when the last one leaves.
    const uint64_t failuresBefore = waiters.failures;
    ++m_waitCount;
    bool result = false;
    for (;;) {
        if (!isPresent(file) || hasCurrentRecordLocked(file)) {
            result = true;
            break;
        }
        if (m_stop || m_waiters.value(file).failures != failuresBefore || deadline.hasExpired())
            break;
        // Sleeping releases m_mutex; a wake for any file makes every waiter recheck its own
        // conditions.
        m_hashReady.wait(&m_mutex, deadline);
    }
    if (--m_waiters[file].count == 0)
        m_waiters.remove(file);
    // The destructor sleeps until this count reaches zero after stop.
    if (--m_waitCount == 0 && m_stop)
        m_waitsEnded.wakeAll();
    return result;
}

HashManager::Hash HashManager::getHash(const QString& path)
{
    if (!waitForHash(path, NoTimeout))
        return Hash();
    QMutexLocker locker(&m_mutex);
    // The record may be gone by now, or never existed for a missing file; value() then yields a
    // Hash of null strings.
    return m_hashes.value(resolvedPath(path)).hash;
}

bool HashManager::setHash(const Hash& hash, const QString& path)
{
    if (hash.md5.isEmpty() || hash.sha1.isEmpty())
        return false;
    const QString file = resolvedPath(path);
    // The identity is taken now, so the record holds only until the file changes after this call.
    Record record{hash, {}};
    if (file.isEmpty() || !QFileInfo(file).isFile() || !currentIdentity(file, record.identity))
        return false;
    {
        QMutexLocker locker(&m_mutex);
        // A queued read becomes needless; a read already under way keeps this record, as its Done
        // case does not overwrite.
        m_jobs.removeAll(file);
        m_hashes.insert(file, record);
        m_hashReady.wakeAll();
    }
    // Without waiting: a caller may hold a lock that a change notice needs on the watcher's thread.
    watch(file, false);
    emit fileChanged();
    return true;
}

void HashManager::removeFileHash(const QString& path)
{
    const QString file = resolvedPath(path);
    QMutexLocker locker(&m_mutex);
    // forgetLocked also marks a read under way as Discard, so its result is thrown away.
    forgetLocked(file);
}

void HashManager::addToIgnoreList(const QString& path)
{
    const QString file = resolvedPath(path);
    QMutexLocker locker(&m_mutex);
    // While listed, query and waitForHash answer false even for a file whose record is stored.
    m_ignoreList.insert(file);
}

void HashManager::removeFromIgnoreList(const QString& path)
{
    const QString file = resolvedPath(path);
    QMutexLocker locker(&m_mutex);
    m_ignoreList.remove(file);
}

void HashManager::setArtifactoryDownloadManager(DownloadManager* downloadManager)
{
    // Atomic so isDownloadingLocked may read it without any other lock.
    m_downloadManager.store(downloadManager);
}

void HashManager::run()
{
    QMutexLocker locker(&m_mutex);
    while (!m_stop) {
        if (m_jobs.isEmpty()) {
            // The wait releases the mutex; continue rechecks m_stop after every wake.
            m_jobAdded.wait(&m_mutex);
            continue;
        }
        bool changed = false;
        while (!m_jobs.isEmpty()) {
            const QString path = m_jobs.takeFirst();
            // Unlocked during the job so queries and change notices proceed while a file is read;
            // retreiveHash locks for itself.
            locker.unlock();
            // retreiveHash comes first so it runs even when changed is already true.
            changed = retreiveHash(path) || changed;
            locker.relock();
        }
        if (changed) {
            locker.unlock();
            // Emitted without the lock, so a receiver called directly may call back into the
            // cache.
            emit fileChanged();
            locker.relock();
        }
    }
}

bool HashManager::retreiveHash(const QString& path)
{
    const QString file = resolvedPath(path);
    ApplicationLog::write(TRACE, QStringLiteral("Computing hash of ") + file);
    {
        // Outcomes are logged before waiters wake, so that what a waiter sees is already in the log.
        QMutexLocker locker(&m_mutex);
        if (!isPresent(file)) {
            m_hashes.remove(file);
            unwatch(file);
            ApplicationLog::write(TRACE, QStringLiteral("File ") + file + QStringLiteral(" not found"));
            m_hashReady.wakeAll(); // its waiters find nothing to wait for
            // True: a record may have been removed.
            return true;
        }
        if (isDownloadingLocked(file)) {
            ApplicationLog::write(TRACE,
                                  QStringLiteral("Hash of ") + file + QStringLiteral(" ignored (file in download)"));
            forgetLocked(file);
            return false;
        }
        if (m_ignoreList.contains(file)) {
            ApplicationLog::write(TRACE, QStringLiteral("Hash of ") + file + QStringLiteral(" ignored"));
            failWaitersLocked(file);
            return false;
        }
        if (hasCurrentRecordLocked(file)) {
            ApplicationLog::write(TRACE, QStringLiteral("Hash of ") + file + QStringLiteral(" found"));
            return false;
        }
        // Set under the lock before the read, so a change notice or forgetLocked during the read
        // can redirect its result.
        m_reading = file;
        m_readingFate = ReadFate::Store;
    }

    Record record;
    ReadOutcome outcome = readFile(file, record);
    QMutexLocker locker(&m_mutex);
    m_reading.clear();
    if (m_readingFate == ReadFate::Discard)
        return false; // forgotten while read; its waiters were told
    if (m_readingFate == ReadFate::Retry)
        outcome = ReadOutcome::Changed; // and the change notice queued it again

    switch (outcome) {
    case ReadOutcome::Done:
        // A record that setHash stored meanwhile stays.
        if (!m_hashes.contains(file))
            m_hashes.insert(file, record);
        ApplicationLog::write(TRACE, QStringLiteral("Hash of ") + file + QStringLiteral(" computed"));
        m_hashReady.wakeAll();
        return true;
    case ReadOutcome::Changed:
        ApplicationLog::write(TRACE, QStringLiteral("File ") + file + QStringLiteral(" changed while read"));
        // No requeue after stop; the check keeps one job per file.
        if (!m_stop && !m_jobs.contains(file))
            m_jobs.append(file);
        return false;
    case ReadOutcome::CannotOpen:
        ApplicationLog::write(TRACE, QStringLiteral("File ") + file + QStringLiteral(" can't be opened"));
        break;
    case ReadOutcome::CannotRead:
        ApplicationLog::write(TRACE, QStringLiteral("File ") + file + QStringLiteral(" can't be read"));
        break;
    case ReadOutcome::CannotWatch:
        ApplicationLog::write(WARNING, QStringLiteral("File %1 can't be watched: its digests are not kept").arg(file));
        break;
    }
    // Nothing is stored, so nothing stays watched; the next query tries again.
    unwatch(file);
    failWaitersLocked(file);
    return false;
}

HashManager::ReadOutcome HashManager::readFile(const QString& file, Record& record)
{
    const QByteArray name = QFile::encodeName(file);
    // Only regular files: opening a device can act on it, and a FIFO would wait for a writer (hence
    // also O_NONBLOCK, should the path be swapped between the two tests).
    struct stat status = {};
    if (::stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return ReadOutcome::CannotOpen;
    // O_CLOEXEC keeps the descriptor out of child processes.
    const FileDescriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // fstat checks the file actually opened, which may not be the one the first stat saw.
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return ReadOutcome::CannotOpen;
    // A change while the file is read shows in its identity or its status change time even when the
    // watcher's notice comes late, or when the path now names another file.
    const FileIdentity before = identityOf(status);
    // Watched before the read: every change from here on reaches onFileTouched.
    if (!watch(file, true))
        return ReadOutcome::CannotWatch;

    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    FileDigester::Result digests;
    const bool read = FileDigester::digest(fd.get(), qint64(status.st_size), digests);
    struct stat after = {};
    // Stat by name after the read: another identity means the path now names another file or one
    // whose size or time changed; the status change time moves even when the modification time is
    // set back.
    if (::stat(name.constData(), &after) != 0 || !(identityOf(after) == before)
        || !sameTime(after.st_ctim, status.st_ctim))
        return ReadOutcome::Changed;
    // Tested after the change test, so a short read counts as a change when the file changed;
    // otherwise, say 600 of 1000 bytes digested, it is CannotRead.
    if (!read || digests.bytes != qint64(status.st_size))
        return ReadOutcome::CannotRead;
    record.hash.md5 = QString::fromLatin1(digests.md5.toHex());
    record.hash.sha1 = QString::fromLatin1(digests.sha1.toHex());
    // The identity from before the read, which the test above showed unchanged.
    record.identity = before;
    return ReadOutcome::Done;
}

void HashManager::onFileTouched(const QString& path)
{
    const QString file = resolvedPath(path);
    {
        QMutexLocker locker(&m_mutex);
        if (isDownloadingLocked(file)) {
            forgetLocked(file);
            return;
        }
        if (m_stop || m_ignoreList.contains(file))
            return;
        // Only a read still to be stored becomes Retry; a Discard stays Discard.
        if (file == m_reading && m_readingFate == ReadFate::Store)
            m_readingFate = ReadFate::Retry;
        if (!m_jobs.contains(file))
            m_jobs.append(file);
        // Dropped at once, so no query returns digests of the old content.
        m_hashes.remove(file);
        m_jobAdded.wakeAll();
    }
    emit fileChanged();
}

bool HashManager::hasCurrentRecordLocked(const QString& path)
{
    const auto stored = m_hashes.find(path);
    if (stored == m_hashes.end())
        return false;
    FileIdentity identity;
    // A path that no longer names any file also loses its record.
    if (currentIdentity(path, identity) && identity == stored->identity)
        return true;
    m_hashes.erase(stored);
    return false;
}

bool HashManager::isDownloadingLocked(const QString& path) const
{
    const DownloadManager* downloadManager = m_downloadManager.load();
    return downloadManager != nullptr && downloadManager->isDownloading(path);
}

void HashManager::forgetLocked(const QString& path)
{
    m_jobs.removeAll(path);
    m_hashes.remove(path);
    if (path == m_reading)
        m_readingFate = ReadFate::Discard;
    unwatch(path);
    failWaitersLocked(path);
}

void HashManager::failWaitersLocked(const QString& path)
{
    const auto waiters = m_waiters.find(path);
    // Counted only when a wait is in progress; the broadcast wakes waits on every file, and each
    // compares its own counter.
    if (waiters != m_waiters.end())
        ++waiters->failures;
    m_hashReady.wakeAll();
}

bool HashManager::watch(const QString& path, bool wait)
{
    // Shared: a queued lambda may run after this call returns, so the flag cannot live on the
    // stack.
    const auto watched = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        m_watcher,
        [this, path, watched] {
            // A replaced file keeps its name in the watcher's list while its old watch dies: renew it.
            if (m_watcher->files().contains(path))
                m_watcher->removePath(path);
            *watched = m_watcher->addPath(path);
        },
        wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
    // Without waiting the outcome is unknown, so true.
    return !wait || *watched;
}

void HashManager::unwatch(const QString& path)
{
    // Queued and never blocking, so it may be called with the lock held.
    QMetaObject::invokeMethod(
        m_watcher, [this, path] { m_watcher->removePath(path); }, Qt::QueuedConnection);
}
