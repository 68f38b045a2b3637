#pragma once

// What runs in a process group, read from /proc: for tests of programs that must end with their
// whole group. Header-only.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

// Whether a process of group `group` still runs (zombies, which only wait for a parent to reap
// them, do not count).
inline bool groupRuns(qint64 group)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!entry.at(0).isDigit() || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold blanks, so count from its end.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields.at(2).toLongLong() == group && fields.at(0) != "Z")
            return true;
    }
    return false;
}
