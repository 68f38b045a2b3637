#pragma once

// A program a test starts (own group, no input) that ends when the test process ends, however it
// ends: a CTest time-out's SIGKILL, a crash or an abort included, when no destructor runs. Every
// ChildProcess registers its group with the ChildGroupWatcher, a small process that kills the
// groups still registered once the process that started them is gone; a TiedChildProcess makes
// sure that watcher runs. Every test starts it before main() already (TestProcessWatch.cpp), so
// the programs the code under test starts are tied too. A killed program's own children end with
// it where it watches them itself, as quillonlite does. Header-only; any thread.

#include "core/ChildGroupWatcher.h"
#include "core/ChildProcess.h"

#include <QDeadlineTimer>
#include <QString>

#include <mutex>

class TiedChildProcess : public ChildProcess
{
public:
    TiedChildProcess() { watchThisProcess(); }

    // Starts the watcher of this process's children if none runs (the code under test may have
    // stopped it); false when it could not be forked.
    static bool watchThisProcess()
    {
        static std::mutex starting;
        const std::lock_guard<std::mutex> lock(starting);
        return ChildGroupWatcher::start();
    }

    // The first line the program prints (a server's "ready" line), without its end; empty when
    // none comes in `timeoutMs` or the program ends first.
    QString firstLine(int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        if (!waitForStarted(timeoutMs))
            return QString();
        while (!canReadLine()) {
            if (state() == QProcess::NotRunning || deadline.hasExpired())
                return QString();
            waitForReadyRead(int(deadline.remainingTime()));
        }
        return QString::fromLocal8Bit(readLine()).trimmed();
    }

    // Asks the program to end, which lets a server remove its socket and lock files; kills its
    // group when it has not ended in 5 s.
    void stop()
    {
        terminate();
        if (!waitForFinished(5000))
            killGroup();
    }
};
