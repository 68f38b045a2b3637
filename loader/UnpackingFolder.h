#pragma once

// The working folder of one unpacking, ".NAME.unpacking-XXXXXXXX" beside the output folder NAME:
// the archiver writes into its content folder, which becomes the output folder, or is merged into
// an output folder of ours, only when complete; whatever else is left is removed with the working
// folder. Its lock file (the same name with ".lock") is locked (flock) for the object's life and
// released by the kernel when the process dies, so a later unpacking tells an abandoned working
// folder from a live one. Owned by the unpacking that made it; one thread.

#include "loader/ArchiveStamp.h"

#include <QString>

class UnpackingFolder
{
public:
    // Makes the working folder; check isValid().
    explicit UnpackingFolder(const QString& outputFolder);
    // Removes the working folder and what it still holds, then its lock file.
    ~UnpackingFolder();
    UnpackingFolder(const UnpackingFolder&) = delete;
    UnpackingFolder& operator=(const UnpackingFolder&) = delete;

    bool isValid() const;
    // The folder the archiver unpacks into.
    QString contentPath() const;
    // Renames the content into the output folder's place, where nothing may be (nothing there is
    // ever replaced). False after the ERROR line.
    bool moveIntoPlace();
    // Moves the content into the output folder, a folder of ours from an earlier unpacking: an
    // entry of the same name is replaced (a folder in both is merged); what the earlier unpacking
    // put there that this archive does not hold goes unless it was changed since; every other
    // entry stays (files the user added or changed). The stamp comes last: until then the folder
    // matches no archive. Replaced entries go with the working folder. False after the ERROR line.
    bool mergeIntoOutput();

    // Removes the working folders of the running user that unpackings into `outputFolder` left
    // behind when their process died; those of running unpackings, and anything of another user
    // that merely bears such a name, stay.
    static void removeAbandoned(const QString& outputFolder);

private:
    // Moves the entries of `from` but `skipped` into `to`, and the entries of folders in both.
    bool mergeFolder(const QString& from, const QString& to, const QString& skipped);
    // Moves `source` to `target`: into a free place, merged with a folder, or in place of what is there.
    bool moveEntry(const QString& source, const QString& target);
    // Moves `path` into the working folder, out of the way.
    bool putAside(const QString& path);
    // Removes the `earlier` entries that `now` does not hold and that are as they were recorded.
    void removeLeftovers(const ArchiveStamp::Entries& earlier, const ArchiveStamp::Entries& now);

    QString m_outputFolder;
    QString m_path;     // empty: none made
    int m_lock = -1;    // the locked lock file
    int m_putAside = 0; // entries put aside so far
};
