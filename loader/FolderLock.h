#pragma once

// An advisory lock (flock) that the runs of this user take on an unpacked folder, on a file of the
// per-user runtime folder (DeviceClaim::folder) named by a hash of the folder's path, never beside
// the user's archives. Two purposes: the turn of the unpackings into a folder family (UnpackTurn),
// and the use of one folder: shared while a run may flash from it, exclusive while a run writes
// into it or removes it. Each lock is its own, also within one process. The kernel drops a lock when
// its process dies; the last holder removes the file. Owned by whoever holds the lock (a flash file
// holds its folder's use for as long as it lives, through a shared pointer); any thread.

#include <QSharedPointer>
#include <QString>

#include <memory>

class FolderLock
{
public:
    enum class Purpose {
        Turn,
        Use
    };
    enum class Mode {
        Shared,
        Exclusive
    };
    enum Outcome {
        Locked = 0,
        HeldElsewhere = 1,
        Unavailable = 2
    };

    // Locks `folder` for `purpose` in `mode`, without waiting for a holder that keeps it: Locked
    // fills `lock`; HeldElsewhere when another lock is in the way; Unavailable, with `error`, when
    // no lock could be made.
    static Outcome take(const QString& folder, Purpose purpose, Mode mode, std::unique_ptr<FolderLock>& lock,
                        QString& error);

    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // From exclusive to shared, once what was written may be read: false when another lock came in
    // between (the lock is lost then).
    bool makeShared();
    const QString& folder() const;

private:
    FolderLock(int descriptor, const QString& folder, const QString& lockFile, Mode mode);

    int m_descriptor;
    QString m_folder;
    QString m_lockFile;
    Mode m_mode;
};

using FolderUsePtr = QSharedPointer<FolderLock>;
