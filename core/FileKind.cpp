/*
 * Maps the file type bits of a `stat` mode to the phrase refusals use, testing each of the seven
 * standard types in turn.
 */
#include "core/FileKind.h"

#include <sys/stat.h>

QString FileKind::of(mode_t mode)
{
    if (S_ISREG(mode))
        return QStringLiteral("a file");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISLNK(mode))
        return QStringLiteral("a link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    // Reached for a mode whose type bits match none of the seven tests, such as zero.
    return QStringLiteral("a special file");
}
