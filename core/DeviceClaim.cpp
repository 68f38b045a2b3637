#include "core/DeviceClaim.h"

#include "core/FMConst.h"
#include "core/FlashEndRecord.h"
#include "core/Utils.h"
#include "platform/device/SysfsUsbReader.h"
#include "platform/log/LoggedObject.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A lock file that another process unlinked between our open and our lock is retried this often.
constexpr int kAttempts = 5;
// How often a claim waits a millisecond for readers of the claim (isTakenElsewhere) to let go.
constexpr int kReaderWaits = 100;

const QRegularExpression& unsafeCharacters()
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    return unsafe;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A port is unique within its USB tree only: a tree named by QLN_USB_SYSFS_ROOT (a test's) gets
// names of its own, so that its devices never meet the kernel's. `suffix`: ".lock", ".ended".
QString portFile(const QString& folder, const PortNumber& port, const QString& suffix)
{
    QString name = QStringLiteral("port-") + port.toString().replace(unsafeCharacters(), QStringLiteral("_"));
    const QString root = SysfsUsbReader::defaultRoot();
    if (root != QLatin1String("/sys/bus/usb/devices"))
        name += QLatin1Char('-')
            + QString::fromLatin1(QCryptographicHash::hash(root.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
    return folder + QLatin1Char('/') + name + suffix;
}

QString lockFile(const QString& folder, const PortNumber& port)
{
    return portFile(folder, port, QStringLiteral(".lock"));
}

QString endRecordFile(const QString& folder, const PortNumber& port)
{
    return portFile(folder, port, QStringLiteral(".ended"));
}

bool sameFile(int descriptor, const QByteArray& path)
{
    struct stat opened;
    struct stat named;
    return ::fstat(descriptor, &opened) == 0 && ::stat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
}

// The lock files of this process's claims: its own lock looks like another's to flock.
QMutex g_heldMutex;
QSet<QString> g_held; // guarded by g_heldMutex

bool isHeldHere(const QString& path)
{
    QMutexLocker locker(&g_heldMutex);
    return g_held.contains(path);
}

// Monotonic ms of markRunStart; negative while the run has not marked it.
std::atomic<int64_t> g_runStartMs{-1};

enum class Locking {
    Locked,
    HeldElsewhere,
    Failed
};

// A claim is an exclusive lock; a reader that asks whether the device is taken holds a shared one
// for a moment, which must not pass for a claim.
Locking lockExclusively(int descriptor)
{
    for (int wait = 0;; ++wait) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return Locking::Locked;
        if (errno != EWOULDBLOCK)
            return Locking::Failed;
        // Only an exclusive holder refuses a shared lock. Let go at once: another claim in the
        // same race must not take ours for a reader.
        if (::flock(descriptor, LOCK_SH | LOCK_NB) != 0)
            return errno == EWOULDBLOCK ? Locking::HeldElsewhere : Locking::Failed;
        ::flock(descriptor, LOCK_UN);
        if (wait == kReaderWaits)
            return Locking::HeldElsewhere;
        ::usleep(1000);
    }
}

// Whether another process holds the lock file at `path` (exclusively), without ever taking it.
bool isLockedElsewhere(const QString& path)
{
    if (isHeldHere(path))
        return false;
    // A missing file is held by nobody: a holder keeps its file until it lets go.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return false;
    const bool locked = ::flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    return locked;
}

bool isFinishedElsewhere(const QString& folder, const PortNumber& port, const QStringList& serials)
{
    const int64_t runStartMs = g_runStartMs;
    return runStartMs >= 0
        && FlashEndRecord::load(endRecordFile(folder, port)).endedElsewhereSince(runStartMs, serials);
}

} // namespace

DeviceClaim::Outcome DeviceClaim::take(const PortNumber& port, const QStringList& serials,
                                       std::unique_ptr<DeviceClaim>& claim, QString& error)
{
    const QString claimFolder = folder(error);
    if (claimFolder.isEmpty())
        return Unavailable;
    // Every waiting instance is offered a device at once: the one holding the lock to read the
    // record below must not make the others take a device flashed elsewhere for one claimed.
    if (isFinishedElsewhere(claimFolder, port, serials))
        return FinishedElsewhere;
    const QString path = lockFile(claimFolder, port);
    const QByteArray native = QFile::encodeName(path);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Close-on-exec: a tool we start (an adb server lives on) must not inherit the claim.
        const int descriptor = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor < 0) {
            error = path + QStringLiteral(": ") + systemError();
            return Unavailable;
        }
        const Locking locking = lockExclusively(descriptor);
        if (locking != Locking::Locked) {
            error = path + QStringLiteral(": ") + systemError();
            ::close(descriptor);
            return locking == Locking::HeldElsewhere ? HeldElsewhere : Unavailable;
        }
        // The holder before us removes the file as it lets go: a lock on a removed file claims nothing.
        if (!sameFile(descriptor, native)) {
            ::close(descriptor);
            continue;
        }
        std::unique_ptr<DeviceClaim> taken(new DeviceClaim(descriptor, claimFolder, path, port));
        // Read under the lock: whoever ended a flash there wrote its record before letting go.
        if (isFinishedElsewhere(claimFolder, port, serials))
            return FinishedElsewhere;
        claim = std::move(taken);
        return Taken;
    }
    error = path + QStringLiteral(": replaced on every attempt");
    return Unavailable;
}

bool DeviceClaim::isTakenElsewhere(const PortNumber& port, const QStringList& serials)
{
    if (port.isVirtualPort())
        return false;
    // No claim folder: nobody can hold a claim (and this process flashes nothing).
    QString error;
    const QString claimFolder = folder(error);
    if (claimFolder.isEmpty())
        return false;
    const QString path = lockFile(claimFolder, port);
    if (isHeldHere(path))
        return false;
    return isLockedElsewhere(path) || isFinishedElsewhere(claimFolder, port, serials);
}

void DeviceClaim::markRunStart()
{
    g_runStartMs = FlashEndRecord::clockMs();
}

QString DeviceClaim::folder(QString& error)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return Utils::privateFolder(runtime + QStringLiteral("/quillonlite"), error);
    // Not the shared temporary folder, where another user could make the folder first: the home.
    const QString host = QSysInfo::machineHostName().replace(unsafeCharacters(), QStringLiteral("_"));
    const QString path = FMConst::perUserPath(host.isEmpty() ? QStringLiteral("device-claims")
                                                             : QStringLiteral("device-claims-") + host);
    if (!QDir().mkpath(QFileInfo(path).path())) {
        error = QStringLiteral("cannot create ") + QFileInfo(path).path();
        return QString();
    }
    return Utils::privateFolder(path, error);
}

bool DeviceClaim::mayFlash(Outcome outcome, const PortNumber& port, const QString& error, const LoggedObject& log)
{
    switch (outcome) {
    case HeldElsewhere:
        log.logMessage(
            Logger::INFO,
            QStringLiteral("Device on port %1 is claimed by another instance, left alone").arg(port.toString()));
        return false;
    case FinishedElsewhere:
        log.logMessage(
            Logger::INFO,
            QStringLiteral("Device on port %1 was flashed by another instance since this run started, left alone")
                .arg(port.toString()));
        return false;
    case Unavailable:
        log.logMessage(
            Logger::ERROR,
            QStringLiteral("Device on port %1 cannot be claimed, left alone: %2").arg(port.toString(), error));
        return false;
    default:
        return true;
    }
}

DeviceClaim::DeviceClaim(int descriptor, const QString& folder, const QString& lockFile, const PortNumber& port)
    : m_descriptor(descriptor)
    , m_folder(folder)
    , m_lockFile(lockFile)
    , m_port(port)
{
    QMutexLocker locker(&g_heldMutex);
    g_held.insert(m_lockFile);
}

DeviceClaim::~DeviceClaim()
{
    // Removed while still locked, so that nobody locks the file after us and loses it to a removal.
    ::unlink(QFile::encodeName(m_lockFile).constData());
    ::close(m_descriptor);
    // Forgotten last: until the lock is gone, it is this process's own.
    QMutexLocker locker(&g_heldMutex);
    g_held.remove(m_lockFile);
}

bool DeviceClaim::recordEnd(const QStringList& serials, QString& error) const
{
    return FlashEndRecord::now(serials).save(endRecordFile(m_folder, m_port), error);
}
