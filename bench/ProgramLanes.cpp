/*
 * Runs several lanes of child processes from one local event loop. advance() either starts a
 * lane's next run or retires the lane. The finished and start-failure handlers of each process
 * schedule the next advance through a zero-delay timer. Output is gathered per lane to time the
 * markers. A watchdog timer may end the loop early, and the processes left are disconnected and
 * destroyed before run() returns.
 */
#include "ProgramLanes.h"

#include "core/ChildProcess.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

ProgramLanes::ProgramLanes(const QProcessEnvironment& environment, const QString& workFolder,
                           const QStringList& markers)
    : m_environment(environment)
    , m_workFolder(workFolder)
    , m_markers(markers)
{ }

double ProgramLanes::now()
{
    // Uses the system clock, so times can be compared with the simulator's journal; seconds kept
    // as a double keep sub-second precision.
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool ProgramLanes::run(std::vector<Lane>& lanes, int watchdogMs) const
{
    QEventLoop loop;
    // Counts the lanes not yet retired; advance() decrements it once per lane and quits the loop
    // at zero.
    size_t running = lanes.size();
    std::vector<std::unique_ptr<ChildProcess>> processes(lanes.size());
    std::vector<int> nextRun(lanes.size(), 0);
    std::vector<QByteArray> output(lanes.size());

    // Starts the lane's next run, or ends the lane when it has none left.
    std::function<void(size_t)> advance = [&](size_t index) {
        Lane& lane = lanes[index];
        if (nextRun[index] >= lane.runs.size()) {
            // The finished and error handlers already set endedAt; this only fills it for a lane
            // that has no runs at all.
            if (lane.endedAt == 0)
                lane.endedAt = now();
            if (--running == 0)
                loop.quit();
            return;
        }
        auto process = std::make_unique<ChildProcess>();
        process->setProcessEnvironment(m_environment);
        process->setWorkingDirectory(m_workFolder);
        process->setProcessChannelMode(QProcess::MergedChannels);
        ChildProcess* const started = process.get();
        QObject::connect(started, &ChildProcess::readyReadStandardOutput, [&, index, started] {
            output[index] += started->readAllStandardOutput();
            for (int marker = 0; marker < m_markers.size(); ++marker) {
                // Output accumulates over the run, so a marker split across two reads is still
                // found; only its first sighting is kept.
                if (lanes[index].markedAt[marker] == 0 && output[index].contains(m_markers.at(marker).toUtf8()))
                    lanes[index].markedAt[marker] = now();
            }
        });
        QObject::connect(started, &ChildProcess::finished, [&, index, started](int code, QProcess::ExitStatus status) {
            lanes[index].endedAt = now();
            output[index] += started->readAllStandardOutput();
            // A crash counts as a failure even when its exit code is 0.
            lanes[index].failedRuns += status == QProcess::NormalExit && code == 0 ? 0 : 1;
            lanes[index].lastOutput = output[index];
            output[index].clear();
            // Deferred, so that the next process replaces this one (destroying it) only after this
            // handler has returned.
            QTimer::singleShot(0, &loop, [&, index] { advance(index); });
        });
        QObject::connect(started, &ChildProcess::errorOccurred, [&, index](QProcess::ProcessError error) {
            // Only a failed start is handled here; any other error is left to the finished
            // handler.
            if (error != QProcess::FailedToStart)
                return;
            lanes[index].endedAt = now();
            ++lanes[index].failedRuns;
            nextRun[index] = lanes[index].runs.size(); // the rest would fail alike
            QTimer::singleShot(0, &loop, [&, index] { advance(index); });
        });
        // The previous run (if any) ended: its signals were queued to this call, not in it.
        processes[index] = std::move(process);
        started->start(lane.program, lane.runs.at(nextRun[index]++));
    };

    for (size_t index = 0; index < lanes.size(); ++index) {
        lanes[index].markedAt.assign(size_t(m_markers.size()), 0);
        lanes[index].startedAt = now();
        advance(index);
    }
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
    watchdog.start(watchdogMs);
    // When no lane had a run, running is already 0 and quit() came before exec(), so exec() would
    // block until the watchdog fired.
    if (running > 0)
        loop.exec();
    // What the watchdog left running is killed with its group; nothing it emits meanwhile may
    // reach the lambdas above.
    for (auto& process : processes) {
        // Drops every connection of the process, so the lambdas holding references to this call's
        // locals cannot run after it returns.
        if (process)
            process->disconnect();
        process.reset();
    }
    return running == 0;
}
