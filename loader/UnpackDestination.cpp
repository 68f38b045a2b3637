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

} // namespace

UnpackDestination UnpackDestination::choose(const QString& archive, const QString& wished)
{
    QStringList passedOver;
    for (int index = 0; index <= kAlternatives; ++index) {
        const QString path = nameAt(wished, index);
        bool exists = false;
        const QString problem = whyNotUsable(path, exists);
        if (!problem.isNull()) {
            passedOver << quoted(path) + QLatin1Char(' ') + problem;
            continue;
        }
        for (const QString& folder : passedOver)
            ApplicationLog::write(
                INFO, folder + QStringLiteral(": leaving it as it is, the archive goes into ") + quoted(path));
        UnpackDestination destination;
        destination.m_path = path;
        destination.m_ours = exists;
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
