/*
 * Records which archive a folder was unpacked from, and the state of each entry right after
 * unpacking, in a hidden JSON stamp inside that folder. of() identifies an archive by its absolute
 * path, size, device, inode and modified and changed times; writeInto() stores that identity with
 * stateOf() of every entry. isIn() compares a fresh identity with the stored one, and entriesIn()
 * returns the recorded states for comparison with stateOf() now. clearIn() empties the stamp, so
 * isStamped() stays true while isIn() fails for any archive.
 */
#include "loader/ArchiveStamp.h"

#include "core/ApplicationLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Hidden, so that the folder's listings of flash files never show it.
const QString kStampName = QStringLiteral(".quillonlite-archive");
const QString kArchiveKey = QStringLiteral("archive");
const QString kEntriesKey = QStringLiteral("entries");

// Whole nanoseconds as one text: 2 s and 5 ns give "2000000005".
QString nanoseconds(const struct timespec& time)
{
    return QString::number(static_cast<qint64>(time.tv_sec) * 1000000000 + time.tv_nsec);
}

QString stampPath(const QString& folder)
{
    return QDir(folder).filePath(kStampName);
}

// Opens the stamp of `folder` with `flags`, never through a link nor waiting on a pipe; `file` then
// owns the descriptor.
bool openStamp(const QString& folder, int flags, QFile& file)
{
    // O_NOFOLLOW makes the open fail when the stamp's name is a link, and O_NONBLOCK keeps a FIFO
    // of that name from blocking it.
    const int fd = ::open(QFile::encodeName(stampPath(folder)).constData(),
                          flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // O_RDONLY is zero, so the access bits are masked and compared rather than tested; any other
    // access opens the file for writing.
    const QIODevice::OpenMode mode = (flags & O_ACCMODE) == O_RDONLY ? QIODevice::ReadOnly : QIODevice::WriteOnly;
    // Once open, `file` closes the descriptor itself; only a failed open closes it here.
    if (file.open(fd, mode, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}

// The stamp's record of `folder`: "archive" (the identity of the archive) and "entries"; empty
// without a readable stamp.
QJsonObject recordIn(const QString& folder)
{
    QFile file;
    // An empty or unparseable stamp yields an empty object, the same as no stamp.
    return openStamp(folder, O_RDONLY, file) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

} // namespace

ArchiveStamp ArchiveStamp::of(const QString& archive)
{
    ArchiveStamp stamp;
    const QString path = QFileInfo(archive).absoluteFilePath();
    struct stat status;
    // stat follows links, so the identity is that of the file the path leads to; anything but a
    // regular file leaves the stamp invalid.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return stamp;
    // Numbers as texts: a JSON number would pass through double.
    stamp.m_archive = QJsonObject{{QStringLiteral("path"), path},
                                  {QStringLiteral("size"), QString::number(static_cast<qint64>(status.st_size))},
                                  {QStringLiteral("device"), QString::number(static_cast<quint64>(status.st_dev))},
                                  {QStringLiteral("inode"), QString::number(static_cast<quint64>(status.st_ino))},
                                  {QStringLiteral("modified"), nanoseconds(status.st_mtim)},
                                  {QStringLiteral("changed"), nanoseconds(status.st_ctim)}};
    return stamp;
}

bool ArchiveStamp::isValid() const
{
    return !m_archive.isEmpty();
}

bool ArchiveStamp::writeInto(const QString& folder) const
{
    const QDir root(folder);
    QJsonObject entries;
    QDirIterator found(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (found.hasNext()) {
        const QString path = found.next();
        const QString name = root.relativeFilePath(path);
        if (name != kStampName)
            entries.insert(name, stateOf(path));
    }
    const QByteArray text =
        QJsonDocument(QJsonObject{{kArchiveKey, m_archive}, {kEntriesKey, entries}}).toJson(QJsonDocument::Compact);
    const QString path = stampPath(folder);
    // An entry of the archive by that name (a link, maybe) goes: the stamp is never written through it.
    QFile::remove(path);
    QFile file(path);
    // NewOnly fails if something recreated the path after the removal; a short write or failed
    // flush also counts as failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(text) != text.size() || !file.flush()) {
        ApplicationLog::write(ERROR, QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool ArchiveStamp::isIn(const QString& folder) const
{
    // Whole-object equality: the same size but a later modified time is enough for the folder not
    // to hold this archive.
    return isValid() && recordIn(folder).value(kArchiveKey).toObject() == m_archive;
}

bool ArchiveStamp::isStamped(const QString& folder)
{
    struct stat status;
    // lstat: a link or folder by the stamp's name is no stamp.
    return ::lstat(QFile::encodeName(stampPath(folder)).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

bool ArchiveStamp::clearIn(const QString& folder)
{
    QFile file;
    // Truncates to an empty regular file and fails without change when no stamp exists or its name
    // is a link.
    return openStamp(folder, O_WRONLY | O_TRUNC, file);
}

ArchiveStamp::Entries ArchiveStamp::entriesIn(const QString& folder)
{
    Entries entries;
    const QJsonObject recorded = recordIn(folder).value(kEntriesKey).toObject();
    for (auto entry = recorded.begin(); entry != recorded.end(); ++entry)
        entries.emplace(entry.key(), entry.value().toString());
    return entries;
}

QString ArchiveStamp::stateOf(const QString& path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QString();
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("folder");
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("link ") + nanoseconds(status.st_mtim);
    return QStringLiteral("file %1 %2")
        .arg(QString::number(static_cast<qint64>(status.st_size)), nanoseconds(status.st_mtim));
}

const QString& ArchiveStamp::fileName()
{
    return kStampName;
}
