/*
 * Checks and enforces that a folder tree belongs to the effective user alone. Each entry is judged
 * with lstat, so a link is examined as itself and never followed. whyNotPrivate walks the tree and
 * stops at the first entry that is owned by someone else, cannot be examined or carries a group or
 * other write bit, and reports that entry's path relative to the folder. makePrivate walks the
 * same entries and clears those write bits.
 */
#include "loader/FolderOwnership.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The group and other write bits; an entry with either one set can be changed by someone else.
const mode_t kOthersWrite = S_IWGRP | S_IWOTH;

bool statusOf(const QString& path, struct stat& status)
{
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Why the entry at `path` is not the user's alone; null when it is.
QString entryProblem(const QString& path)
{
    struct stat status;
    if (!statusOf(path, status))
        return QStringLiteral("cannot be examined");
    if (status.st_uid != ::geteuid())
        return QStringLiteral("belongs to another user");
    // A link's own mode bits are not checked, since they do not govern access, but its owner still
    // is.
    if (!S_ISLNK(status.st_mode) && (status.st_mode & kOthersWrite) != 0)
        return QStringLiteral("is writable by other users");
    return QString();
}

// Every entry below `folder`, hidden ones and links included; links to folders are not entered.
QDirIterator entriesBelow(const QString& folder)
{
    return QDirIterator(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
}

bool makeEntryPrivate(const QString& path)
{
    struct stat status;
    if (!statusOf(path, status))
        return false;
    if (S_ISLNK(status.st_mode) || (status.st_mode & kOthersWrite) == 0)
        return true;
    // Keeps the permission, setuid, setgid and sticky bits and drops only the two write bits, so
    // 0775 becomes 0755.
    return ::chmod(QFile::encodeName(path).constData(), status.st_mode & 07777 & ~kOthersWrite) == 0;
}

} // namespace

QString FolderOwnership::whyNotPrivate(const QString& folder)
{
    const QString problem = entryProblem(folder);
    // The root is checked first so that a problem with it is reported without a relative path.
    if (!problem.isNull())
        return problem;
    const QDir root(folder);
    QDirIterator entries = entriesBelow(folder);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QString inner = entryProblem(path);
        if (!inner.isNull())
            return QStringLiteral("holds \"%1\", which %2").arg(root.relativeFilePath(path), inner);
    }
    return QString();
}

bool FolderOwnership::makePrivate(const QString& folder)
{
    bool made = makeEntryPrivate(folder);
    QDirIterator entries = entriesBelow(folder);
    while (entries.hasNext())
        made = makeEntryPrivate(entries.next()) && made;
    return made;
}
