#pragma once

// What runs on this machine, read from /proc: for tests of programs that must end with their
// whole group, and of tests whose children must end with them. Header-only.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

// One process as /proc shows it; `startTime` (clock ticks after boot) tells a process from a later
// one that got its pid.
struct ProcessEntry
{
    qint64 pid = 0;
    qint64 parent = 0;
    qint64 group = 0;
    QByteArray state; // "R", "S", "Z", ...
    QByteArray startTime;
    QString commandLine;

    // Zombies only wait for a parent to reap them: they run no more.
    bool isRunning() const { return pid > 0 && state != "Z"; }
};

// Process `pid` now; a pid of 0 when there is none.
inline ProcessEntry readProcess(qint64 pid)
{
    ProcessEntry entry;
    const QString folder = QStringLiteral("/proc/%1/").arg(pid);
    QFile stat(folder + QStringLiteral("stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return entry;
    // "pid (name) state ppid pgrp ...": the name may hold blanks, so count from its end.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return entry;
    entry.pid = pid;
    entry.state = fields.at(0);
    entry.parent = fields.at(1).toLongLong();
    entry.group = fields.at(2).toLongLong();
    entry.startTime = fields.at(19);
    QFile commandLine(folder + QStringLiteral("cmdline"));
    if (commandLine.open(QIODevice::ReadOnly))
        entry.commandLine = QString::fromLocal8Bit(commandLine.readAll().replace('\0', ' ')).trimmed();
    return entry;
}

inline QList<ProcessEntry> allProcesses()
{
    QList<ProcessEntry> all;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = name.toLongLong(&isPid);
        const ProcessEntry entry = isPid ? readProcess(pid) : ProcessEntry();
        if (entry.pid > 0)
            all << entry;
    }
    return all;
}

// Whether a process of group `group` still runs.
inline bool groupRuns(qint64 group)
{
    for (const ProcessEntry& entry : allProcesses()) {
        if (entry.group == group && entry.isRunning())
            return true;
    }
    return false;
}

// The children of `pid`, theirs, and so on, as they run now.
inline QList<ProcessEntry> descendantsOf(qint64 pid)
{
    const QList<ProcessEntry> all = allProcesses();
    QList<ProcessEntry> found;
    QList<qint64> parents{pid};
    while (!parents.isEmpty()) {
        const qint64 parent = parents.takeFirst();
        for (const ProcessEntry& entry : all) {
            if (entry.parent == parent) {
                found << entry;
                parents << entry.pid;
            }
        }
    }
    return found;
}

// Whether `process` still runs: the same process (not a later one with its pid), not a zombie.
inline bool stillRuns(const ProcessEntry& process)
{
    const ProcessEntry now = readProcess(process.pid);
    return now.isRunning() && now.startTime == process.startTime;
}
