#pragma once

// Where an archive unpacks: the folder wished for it (beside it, named after it) when nothing is
// there yet or when it is a folder of ours, one this program unpacked (ArchiveStamp) that is the
// running user's alone (FolderOwnership); otherwise the first such among "NAME-unpacked",
// "NAME-unpacked-2", ... beside it. A folder the program did not make, or that someone else could
// have changed, is never written into, removed or reused; nor is a folder another run uses, unless
// both only read it. A folder of ours unpacked from this very archive, unchanged, is reused when
// reuse is allowed; any other goes to the unpacking. Each folder passed over gets an INFO line that
// names where the archive goes instead. The chosen folder comes with its use (FolderLock): shared
// for a reuse, exclusive for an unpacking. Chosen under the family's turn (UnpackTurn). Move-only;
// one thread.

#include "loader/FolderLock.h"

#include <QString>
#include <QStringList>

#include <memory>

class UnpackDestination
{
public:
    // Invalid after the ERROR line when every name is taken, or no use could be taken.
    static UnpackDestination choose(const QString& archive, const QString& wished, bool mayReuse);

    // Whether `path` is a folder of ours: unpacked by this program, the running user's alone.
    static bool isOurFolder(const QString& path);
    // The folders of ours among `wished` and its alternatives, in that order.
    static QStringList ourFolders(const QString& wished);

    bool isValid() const;
    const QString& path() const;
    // True: a folder of ours from an earlier unpacking is there; false: nothing is there yet.
    bool isOurs() const;
    // True: the folder holds this archive's content already, to be read as it is.
    bool isReused() const;
    // The run's use of the folder, for the caller to keep for as long as it reads the folder.
    std::unique_ptr<FolderLock> takeUse();

private:
    QString m_path; // empty: invalid
    bool m_ours = false;
    bool m_reused = false;
    std::unique_ptr<FolderLock> m_use;
};
