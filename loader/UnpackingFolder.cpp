#include "loader/UnpackingFolder.h"

#include "core/ApplicationLog.h"
#include "loader/ArchiveStamp.h"
#include "loader/FileManager2.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kLockSuffix = QStringLiteral(".lock");
const QString kContentName = QStringLiteral("content");
const QString kPreviousName = QStringLiteral("previous");
const int kNameAttempts = 16;

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString namePrefix(const QString& outputFolder)
{
    return QLatin1Char('.') + QFileInfo(outputFolder).fileName() + QStringLiteral(".unpacking-");
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Whether `fd` is still the file at `path`: a lock on a file someone has unlinked guards nothing.
bool isFileAt(int fd, const QString& path)
{
    struct stat opened;
    struct stat named;
    return ::fstat(fd, &opened) == 0 && ::lstat(encoded(path).constData(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
}

// A new lock file at `path`, locked, or -1. The descriptor is not inherited: the lock must end
// with this process, not live on in an archiver it started.
int createLocked(const QString& path)
{
    const int fd = ::open(encoded(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    // Between the creation and the lock, a clean-up may have taken the file for an abandoned one
    // and removed it: then this name is no good.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !isFileAt(fd, path)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Renames `from` to `to` unless something is there: never replaces what another process (or
// user) put there meanwhile.
bool renameNoReplace(const QString& from, const QString& to)
{
    if (::renameat2(AT_FDCWD, encoded(from).constData(), AT_FDCWD, encoded(to).constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: the check and the rename are two steps there.
    struct stat status;
    return ::lstat(encoded(to).constData(), &status) != 0 && errno == ENOENT
        && ::rename(encoded(from).constData(), encoded(to).constData()) == 0;
}

bool isOwnedByOthers(const QString& path)
{
    struct stat status;
    return ::lstat(encoded(path).constData(), &status) == 0 && status.st_uid != ::geteuid();
}

bool removeTree(const QString& path)
{
    const QFileInfo entry(path);
    if (!entry.exists() && !entry.isSymLink())
        return true;
    return entry.isDir() && !entry.isSymLink() ? FileManager2::removeDir(path, true) : QFile::remove(path);
}

} // namespace

UnpackingFolder::UnpackingFolder(const QString& outputFolder)
    : m_outputFolder(outputFolder)
{
    const QDir parent(QFileInfo(outputFolder).absolutePath());
    parent.mkpath(QStringLiteral("."));
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString path = parent.absoluteFilePath(
            namePrefix(outputFolder)
            + QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        // The lock comes first: a working folder without one is an abandoned one.
        const QString lockPath = path + kLockSuffix;
        const int lock = createLocked(lockPath);
        if (lock < 0)
            continue;
        if (::mkdir(encoded(path).constData(), 0700) == 0) {
            if (QDir(path).mkdir(kContentName)) {
                m_path = path;
                m_lock = lock;
                break;
            }
            QDir().rmdir(path);
        }
        ::unlink(encoded(lockPath).constData());
        ::close(lock);
    }
    if (m_path.isEmpty())
        ApplicationLog::write(ERROR, QStringLiteral("Cannot create a folder beside ") + quoted(outputFolder));
}

UnpackingFolder::~UnpackingFolder()
{
    if (m_path.isEmpty())
        return;
    if (!FileManager2::removeDir(m_path, true))
        ApplicationLog::write(WARNING, QStringLiteral("Cannot remove the folder ") + quoted(m_path));
    // The lock goes last, so that nobody takes the folder for an abandoned one while it is removed.
    ::unlink(encoded(m_path + kLockSuffix).constData());
    ::close(m_lock);
}

bool UnpackingFolder::isValid() const
{
    return !m_path.isEmpty();
}

QString UnpackingFolder::contentPath() const
{
    return QDir(m_path).filePath(kContentName);
}

bool UnpackingFolder::moveIntoPlace()
{
    if (renameNoReplace(contentPath(), m_outputFolder))
        return true;
    const bool taken = errno == EEXIST;
    ApplicationLog::write(ERROR,
                          QStringLiteral("Cannot move the unpacked files to ") + quoted(m_outputFolder)
                              + (taken ? QStringLiteral(": something else is there now") : QString()));
    return false;
}

bool UnpackingFolder::mergeIntoOutput()
{
    const QString stamp = ArchiveStamp::fileName();
    const QDir content(contentPath());
    const ArchiveStamp::Entries earlier = ArchiveStamp::entriesIn(m_outputFolder);
    // The old stamp is cleared before anything moves, and the new one lands last: a merge cut
    // short leaves a folder of ours that no archive reuses.
    const bool merged = ArchiveStamp::clearIn(m_outputFolder) && mergeFolder(content.path(), m_outputFolder, stamp);
    if (merged)
        removeLeftovers(earlier, ArchiveStamp::entriesIn(content.path()));
    if (!merged || !moveEntry(content.filePath(stamp), QDir(m_outputFolder).filePath(stamp))) {
        ApplicationLog::write(ERROR, QStringLiteral("Cannot move the unpacked files into ") + quoted(m_outputFolder));
        return false;
    }
    return true;
}

void UnpackingFolder::removeLeftovers(const ArchiveStamp::Entries& earlier, const ArchiveStamp::Entries& now)
{
    const QDir output(m_outputFolder);
    // Deepest first: a folder's entries go before the folder.
    for (auto entry = earlier.rbegin(); entry != earlier.rend(); ++entry) {
        const QString name = QDir::cleanPath(entry->first);
        if (now.count(entry->first) != 0 || name.isEmpty() || QDir::isAbsolutePath(name)
            || name.startsWith(QLatin1String("..")))
            continue;
        const QString path = output.filePath(name);
        // Changed or replaced since it was unpacked: the user's now, it stays.
        if (ArchiveStamp::stateOf(path) != entry->second)
            continue;
        // A folder that still holds something (the user's files) stays.
        const bool removed = entry->second == QLatin1String("folder")
            ? ::rmdir(encoded(path).constData()) == 0 || errno == ENOTEMPTY || errno == EEXIST
            : putAside(path);
        if (!removed)
            ApplicationLog::write(WARNING,
                                  QStringLiteral("Cannot remove ") + quoted(path)
                                      + QStringLiteral(", left by an earlier unpacking"));
    }
}

bool UnpackingFolder::mergeFolder(const QString& from, const QString& to, const QString& skipped)
{
    const QDir source(from);
    const QDir target(to);
    for (const QString& name :
         source.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (name != skipped && !moveEntry(source.filePath(name), target.filePath(name)))
            return false;
    }
    return true;
}

bool UnpackingFolder::moveEntry(const QString& source, const QString& target)
{
    struct stat from;
    struct stat to;
    if (::lstat(encoded(source).constData(), &from) != 0)
        return false;
    if (::lstat(encoded(target).constData(), &to) != 0)
        return errno == ENOENT && renameNoReplace(source, target);
    if (S_ISDIR(from.st_mode) && S_ISDIR(to.st_mode))
        return mergeFolder(source, target, QString());
    // rename() puts a file or link in place of another in one step; a folder on either side has
    // to go first. A link in the way is replaced, never written through.
    if ((S_ISDIR(from.st_mode) || S_ISDIR(to.st_mode)) && !putAside(target))
        return false;
    return ::rename(encoded(source).constData(), encoded(target).constData()) == 0;
}

bool UnpackingFolder::putAside(const QString& path)
{
    const QDir working(m_path);
    if (!working.exists(kPreviousName) && !working.mkdir(kPreviousName))
        return false;
    const QString aside = QDir(working.filePath(kPreviousName)).filePath(QString::number(m_putAside++));
    return ::rename(encoded(path).constData(), encoded(aside).constData()) == 0;
}

void UnpackingFolder::removeAbandoned(const QString& outputFolder)
{
    const QDir parent(QFileInfo(outputFolder).absolutePath());
    const QString prefix = namePrefix(outputFolder);
    static const QRegularExpression suffix(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{8}(\\.lock)?")));
    QStringList working;
    for (const QString& name :
         parent.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (name.startsWith(prefix) && suffix.match(name.mid(prefix.size())).hasMatch()) {
            const QString path = parent.absoluteFilePath(name.endsWith(kLockSuffix) ? name.chopped(kLockSuffix.size())
                                                                                    : name);
            if (!working.contains(path))
                working << path;
        }
    }
    for (const QString& path : working) {
        const QString lockPath = path + kLockSuffix;
        if (isOwnedByOthers(path) || isOwnedByOthers(lockPath))
            continue;
        // No lock file: the folder of an older version, or one whose owner is removing it.
        const int lock = ::open(encoded(lockPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            ::close(lock);
            continue; // a running unpacking
        }
        const bool existed = QFileInfo::exists(path);
        if (!removeTree(path))
            ApplicationLog::write(WARNING,
                                  QStringLiteral("Cannot remove the folder ") + quoted(path)
                                      + QStringLiteral(" of an interrupted unpacking"));
        else if (existed)
            ApplicationLog::write(INFO,
                                  QStringLiteral("Removed the folder ") + quoted(path)
                                      + QStringLiteral(" of an interrupted unpacking"));
        if (lock >= 0) {
            if (isFileAt(lock, lockPath))
                ::unlink(encoded(lockPath).constData());
            ::close(lock);
        }
    }
}
