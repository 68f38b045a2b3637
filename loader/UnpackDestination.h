#pragma once

// Where an archive unpacks: the folder wished for it (beside it, named after it) when nothing is
// there yet or when it is a folder of ours, one this program unpacked (ArchiveStamp) that is the
// running user's alone (FolderOwnership); otherwise the first such among "NAME-unpacked",
// "NAME-unpacked-2", ... beside it. A folder the program did not make, or that someone else could
// have changed, is never written into, removed or reused: each one passed over gets an INFO line
// that names where the archive goes instead. Value type; any thread.

#include <QString>

class UnpackDestination
{
public:
    // Invalid after the ERROR line when every name is taken.
    static UnpackDestination choose(const QString& archive, const QString& wished);

    // Whether `path` is a folder of ours: unpacked by this program, the running user's alone.
    static bool isOurFolder(const QString& path);

    bool isValid() const;
    const QString& path() const;
    // True: a folder of ours from an earlier unpacking is there; false: nothing is there yet.
    bool isOurs() const;

private:
    QString m_path; // empty: invalid
    bool m_ours = false;
};
