#include "loader/UnpackDestination.h"

#include "core/ApplicationLog.h"
#include "loader/ArchiveStamp.h"
#include "loader/FolderOwnership.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <sys/stat.h>

namespace {

const QString kSuffix = QStringLiteral("-unpacked");
// Enough for an honest folder or two in the way; a hostile user filling them all only makes the
// unpacking fail.
const int kAlternatives = 99;
// A folder that changes each time its use is taken is passed over after this many tries.
const int kAttempts = 3;

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString nameAt(const QString& wished, int index)
{
    if (index == 0)
        return wished;
    return index == 1 ? wished + kSuffix : wished + kSuffix + QLatin1Char('-') + QString::number(index);
}

// Null when nothing is at `path` or it is a folder of ours (`exists` tells which); else why the
// program may not use it.
QString whyNotUsable(const QString& path, bool& exists)
{
    struct stat status;
    exists = true;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        exists = errno != ENOENT;
        return exists ? QStringLiteral("cannot be examined") : QString();
    }
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("is not a folder");
    if (!ArchiveStamp::isStamped(path))
        return QStringLiteral("was not unpacked by this program");
    return FolderOwnership::whyNotPrivate(path);
}

// How a candidate folder stands for an archive: `problem` null when it may be used; then whether
// a folder of ours is there, and whether it holds the archive's content to be reused.
struct Candidate
{
    QString problem;
    bool exists = false;
    bool reused = false;

    bool operator==(const Candidate& other) const
    {
        return problem == other.problem && exists == other.exists && reused == other.reused;
    }
};

Candidate examine(const QString& path, const ArchiveStamp& stamp, bool mayReuse)
{
    Candidate candidate;
    candidate.problem = whyNotUsable(path, candidate.exists);
    candidate.reused = candidate.problem.isNull() && candidate.exists && mayReuse && stamp.isIn(path);
    return candidate;
}

} // namespace

UnpackDestination UnpackDestination::choose(const QString& archive, const QString& wished, bool mayReuse)
{
    const ArchiveStamp stamp = ArchiveStamp::of(archive);
    QStringList passedOver;
    for (int index = 0; index <= kAlternatives; ++index) {
        const QString path = nameAt(wished, index);
        UnpackDestination destination;
        Candidate candidate = examine(path, stamp, mayReuse);
        // The folder is judged again once its use is held: until then, a clean-up or a run that
        // unpacks another archive there may have changed it.
        for (int attempt = 0; candidate.problem.isNull(); ++attempt) {
            const FolderLock::Mode mode = candidate.reused ? FolderLock::Mode::Shared : FolderLock::Mode::Exclusive;
            QString error;
            const FolderLock::Outcome locking = attempt < kAttempts
                ? FolderLock::take(path, FolderLock::Purpose::Use, mode, destination.m_use, error)
                : FolderLock::HeldElsewhere;
            if (locking == FolderLock::Unavailable) {
                ApplicationLog::write(ERROR, QStringLiteral("Cannot unpack %1: %2").arg(quoted(archive), error));
                return UnpackDestination();
            }
            if (locking == FolderLock::HeldElsewhere) {
                candidate.problem = QStringLiteral("is in use by another run");
                break;
            }
            const Candidate held = examine(path, stamp, mayReuse);
            if (held == candidate)
                break;
            destination.m_use.reset();
            candidate = held;
        }
        if (!candidate.problem.isNull()) {
            passedOver << quoted(path) + QLatin1Char(' ') + candidate.problem;
            continue;
        }
        for (const QString& folder : passedOver)
            ApplicationLog::write(
                INFO, folder + QStringLiteral(": leaving it as it is, the archive goes into ") + quoted(path));
        destination.m_path = path;
        destination.m_ours = candidate.exists;
        destination.m_reused = candidate.reused;
        return destination;
    }
    ApplicationLog::write(
        ERROR,
        QStringLiteral("Cannot unpack %1: %2, %3 and %4 more names beside them are all "
                       "taken by folders this program may not use")
            .arg(quoted(archive), quoted(wished), quoted(nameAt(wished, 1)), QString::number(kAlternatives - 1)));
    return UnpackDestination();
}

bool UnpackDestination::isOurFolder(const QString& path)
{
    bool exists = false;
    return whyNotUsable(path, exists).isNull() && exists;
}

QStringList UnpackDestination::ourFolders(const QString& wished)
{
    QStringList folders;
    for (int index = 0; index <= kAlternatives; ++index) {
        const QString path = nameAt(wished, index);
        if (isOurFolder(path))
            folders << path;
    }
    return folders;
}

bool UnpackDestination::isValid() const
{
    return !m_path.isEmpty();
}

const QString& UnpackDestination::path() const
{
    return m_path;
}

bool UnpackDestination::isOurs() const
{
    return m_ours;
}

bool UnpackDestination::isReused() const
{
    return m_reused;
}

std::unique_ptr<FolderLock> UnpackDestination::takeUse()
{
    return std::move(m_use);
}
