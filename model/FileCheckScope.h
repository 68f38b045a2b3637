#pragma once

// While one lives on a thread, the file values checked on that thread ask the disk about each path
// once: a configuration of ten thousand commands naming one image checks it once, not ten thousand
// times. Scopes nest; the outermost one's answers hold until it ends. A scope may also take the
// files the disk does not hold as present: the check of a draft whose files come later.

#include <QHash>
#include <QString>

class FileCheckScope
{
public:
    // How a scope answers for a file the disk does not hold.
    enum class MissingFiles {
        Absent,
        Present
    };

    explicit FileCheckScope(MissingFiles missing = MissingFiles::Absent);
    ~FileCheckScope();
    FileCheckScope(const FileCheckScope&) = delete;
    FileCheckScope& operator=(const FileCheckScope&) = delete;

    // Whether `path` exists: the disk's answer (a missing file counts as present where the
    // outermost scope takes it so), kept for the scope around the caller if any.
    static bool exists(const QString& path);

private:
    FileCheckScope* m_outer;
    MissingFiles m_missing;
    QHash<QString, bool> m_answers;
};
