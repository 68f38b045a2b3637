#pragma once

// Whether a folder tree is the running user's alone: the folder and every entry in it owned by
// the effective user and writable by nobody else (no group or other write bit; a link's own mode
// means nothing). Nobody else can then have put, replaced or changed anything in it, so what it
// holds may be reused or flashed. Links are judged as entries, never followed. Static only; any
// thread.

#include <QString>

class FolderOwnership
{
public:
    FolderOwnership() = delete;

    // Null when the tree is the user's alone; else why not, as it reads after the folder's name:
    // "belongs to another user", "holds \"images/boot.img\", which is writable by other users".
    static QString whyNotPrivate(const QString& folder);
    // Takes the group and other write bits off the folder and every entry in it, so that what was
    // unpacked stays the user's alone whatever the archive's modes or the umask; false when one
    // cannot be changed.
    static bool makePrivate(const QString& folder);
};
