#pragma once

// The record of one unpacking, kept in the folder it filled: which archive file the folder came
// from (its path, size, inode and times), so that the folder is reused only for the same archive,
// unchanged, and which entries the unpacking put there, so that a later unpacking into the folder
// removes what it left and nobody changed since, and nothing else. A rebuilt or replaced archive
// changes at least its inode or change time (which no copy or `touch` can set back), so no digest
// of a large archive is needed. The stamp also marks the folders this program made: no other
// folder is ever written into or removed. Anybody can copy the public data it holds: whose the
// folder is, FolderOwnership says. Value type; any thread.

#include <QJsonObject>
#include <QString>

#include <map>

class ArchiveStamp
{
public:
    // Relative path of each entry an unpacking put in its folder -> how it was then (stateOf).
    using Entries = std::map<QString, QString>;

    // The stamp of the archive as it is now; invalid when the archive cannot be read.
    static ArchiveStamp of(const QString& archive);

    bool isValid() const;
    // Records the stamp in `folder`, with the entries the folder holds now (what was unpacked), in
    // place of anything of the same name; false after the ERROR line.
    bool writeInto(const QString& folder) const;
    // Whether `folder` was unpacked from this very archive. False for a folder without a stamp
    // (never unpacked by us, or by an older version).
    bool isIn(const QString& folder) const;

    // Whether `folder` holds a stamp, of any archive: a folder this program unpacked into.
    static bool isStamped(const QString& folder);
    // Empties the stamp of `folder`, which then matches no archive and records no entry but stays a
    // folder of ours: for the time its content is being replaced. False when it cannot.
    static bool clearIn(const QString& folder);
    // The entries the stamp of `folder` records; none without a readable stamp.
    static Entries entriesIn(const QString& folder);
    // How the entry at `path` is now ("folder", "file SIZE MODIFIED", "link MODIFIED", times in
    // ns): a file rewritten or replaced since it was recorded is no longer in the state recorded.
    // Empty when nothing is there.
    static QString stateOf(const QString& path);
    // The name of the stamp's file in a folder.
    static const QString& fileName();

private:
    QJsonObject m_archive; // empty: invalid
};
