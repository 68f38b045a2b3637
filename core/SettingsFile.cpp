#include "core/SettingsFile.h"

#include "core/FileKind.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kChunkBytes = 16 * 1024;

// The file as a refusal names it: a link with its target.
QString described(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return QDir::toNativeSeparators(path);
    return QStringLiteral("%1 (a link to %2)")
        .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(info.symLinkTarget()));
}

QString unreadable(const QString& path, int error)
{
    return QStringLiteral("%1 cannot be read: %2").arg(described(path), QString::fromLocal8Bit(std::strerror(error)));
}

QString notRegular(const QString& path, mode_t mode)
{
    return QStringLiteral("%1 is %2, not a regular file").arg(described(path), FileKind::of(mode));
}

// Settings are text: no control character but tabs and line breaks.
bool isText(const char* bytes, ssize_t count)
{
    for (ssize_t index = 0; index < count; ++index) {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        if (byte < 0x20 && (byte < '\t' || byte > '\r'))
            return false;
    }
    return true;
}

// Why the regular file open on `descriptor` is no settings file; empty when it may be one.
QString contentRefusal(const QString& path, int descriptor)
{
    char chunk[kChunkBytes];
    for (;;) {
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
        if (count == 0)
            return QString();
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return unreadable(path, errno);
        }
        if (!isText(chunk, count))
            return QStringLiteral("%1 is not a text file").arg(described(path));
    }
}

} // namespace

std::unique_ptr<QSettings> SettingsFile::open(const QString& path, QString& refusal)
{
    refusal = SettingsFile::refusal(path);
    if (!refusal.isEmpty())
        return nullptr;
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    if (settings->status() == QSettings::NoError)
        return settings;
    // Nothing was set, so nothing is written back as it goes.
    refusal = QStringLiteral("%1 cannot be read as a settings file").arg(described(path));
    return nullptr;
}

QString SettingsFile::refusal(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (::stat(name.constData(), &status) != 0) {
        // Nothing there yet, a link to nothing included: the first write makes the file (or
        // fails, and says so, where a plain file stands for a folder).
        return errno == ENOENT || errno == ENOTDIR ? QString() : unreadable(path, errno);
    }
    if (!S_ISREG(status.st_mode))
        return notRegular(path, status.st_mode);
    // Not blocking, and judged again once open: what the path names may have changed meanwhile.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return unreadable(path, errno);
    QString why;
    if (::fstat(descriptor, &status) != 0)
        why = unreadable(path, errno);
    else if (!S_ISREG(status.st_mode))
        why = notRegular(path, status.st_mode);
    else
        why = contentRefusal(path, descriptor);
    ::close(descriptor);
    return why;
}
