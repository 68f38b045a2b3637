#pragma once

// Files that are no regular files, made in a test's own folder, and what tells that a path was
// left as it was. Header-only.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace SpecialFiles {

// What `path` names, a link itself included: its kind and permissions, device numbers and size.
inline QString shapeOf(const QString& path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("nothing");
    return QStringLiteral("mode %1 rdev %2 size %3")
        .arg(QString::number(status.st_mode, 8), QString::number(status.st_rdev), QString::number(status.st_size));
}

// A character device numbered as /dev/zero, so that it reads and takes writes as that device does:
// never the system's own. False, with the reason in `error`, without CAP_MKNOD (as root it has).
inline bool makeZeroDevice(const QString& path, QString& error)
{
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 5)) == 0)
        return true;
    error = QStringLiteral("mknod %1: %2 (making a device node needs CAP_MKNOD: run as root)")
                .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

inline bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// A socket file at `path`, bound and then closed: what stays is the file, which nobody answers.
inline bool makeSocket(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= int(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), name.size());
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (descriptor < 0)
        return false;
    const bool bound = ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(descriptor);
    return bound;
}

} // namespace SpecialFiles
