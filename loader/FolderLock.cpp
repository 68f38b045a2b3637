#include "loader/FolderLock.h"

#include "core/DeviceClaim.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A lock file that its last holder removed between our open and our lock is retried this often.
constexpr int kAttempts = 5;
// How often a use waits a millisecond for a holder that lets go (see lockDescriptor).
constexpr int kReleaseWaits = 100;

// One name for a folder however it was reached: the parent's links resolved (the folder itself
// may not exist yet).
QString keyOf(const QString& folder)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (parent.isEmpty() ? info.absolutePath() : parent) + QLatin1Char('/') + info.fileName();
}

QString lockFileOf(const QString& lockFolder, const QString& folder, FolderLock::Purpose purpose)
{
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(keyOf(folder)), QCryptographicHash::Sha1);
    return lockFolder + QStringLiteral("/unpacked-") + QString::fromLatin1(hash.toHex().left(24))
        + (purpose == FolderLock::Purpose::Turn ? QStringLiteral(".turn") : QStringLiteral(".use"));
}

bool sameFile(int descriptor, const QString& path)
{
    struct stat opened;
    struct stat named;
    return ::fstat(descriptor, &opened) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

FolderLock::Outcome lockDescriptor(int descriptor, FolderLock::Mode mode, bool waitOutReleases)
{
    const int operation = mode == FolderLock::Mode::Exclusive ? LOCK_EX : LOCK_SH;
    for (int wait = 0;; ++wait) {
        if (::flock(descriptor, operation | LOCK_NB) == 0)
            return FolderLock::Locked;
        if (errno != EWOULDBLOCK)
            return FolderLock::Unavailable;
        if (!waitOutReleases || wait == kReleaseWaits)
            return FolderLock::HeldElsewhere;
        // Shared holders in the way are runs that read the folder: they stay.
        if (mode == FolderLock::Mode::Exclusive && ::flock(descriptor, LOCK_SH | LOCK_NB) == 0) {
            ::flock(descriptor, LOCK_UN);
            return FolderLock::HeldElsewhere;
        }
        // An exclusive holder: one that lets go holds it for a moment to learn whether it was the
        // last (see the destructor), which must not pass for a run that writes.
        ::usleep(1000);
    }
}

} // namespace

FolderLock::Outcome FolderLock::take(const QString& folder, Purpose purpose, Mode mode,
                                     std::unique_ptr<FolderLock>& lock, QString& error)
{
    const QString lockFolder = DeviceClaim::folder(error);
    if (lockFolder.isEmpty())
        return Unavailable;
    const QString path = lockFileOf(lockFolder, folder, purpose);
    const QByteArray native = QFile::encodeName(path);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Close-on-exec: a program we start (7z, an adb server that lives on) must not inherit it.
        const int descriptor = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor < 0) {
            error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            return Unavailable;
        }
        const Outcome outcome = lockDescriptor(descriptor, mode, purpose == Purpose::Use);
        if (outcome != Locked) {
            if (outcome == Unavailable)
                error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
            ::close(descriptor);
            return outcome;
        }
        // The holder before us removed the file as it let go: a lock on a removed file guards nothing.
        if (!sameFile(descriptor, path)) {
            ::close(descriptor);
            continue;
        }
        lock.reset(new FolderLock(descriptor, folder, path, mode));
        return Locked;
    }
    error = path + QStringLiteral(": replaced on every attempt");
    return Unavailable;
}

FolderLock::FolderLock(int descriptor, const QString& folder, const QString& lockFile, Mode mode)
    : m_descriptor(descriptor)
    , m_folder(folder)
    , m_lockFile(lockFile)
    , m_mode(mode)
{ }

FolderLock::~FolderLock()
{
    // The last holder removes the file, while it holds it alone: whoever opened it meanwhile finds
    // it gone once locked, and makes a new one.
    if ((m_mode == Mode::Exclusive || ::flock(m_descriptor, LOCK_EX | LOCK_NB) == 0)
        && sameFile(m_descriptor, m_lockFile))
        ::unlink(QFile::encodeName(m_lockFile).constData());
    ::close(m_descriptor);
}

bool FolderLock::makeShared()
{
    if (m_mode == Mode::Shared)
        return true;
    if (::flock(m_descriptor, LOCK_SH | LOCK_NB) != 0)
        return false;
    m_mode = Mode::Shared;
    return true;
}

const QString& FolderLock::folder() const
{
    return m_folder;
}
