#pragma once

// Ends the programs this process started when it dies without ending them itself: killed by
// SIGKILL, crashed, or gone through _Exit with a flash stuck in a call. A small process forked from
// the program while it still has one thread learns the process group of every ChildProcess program
// while it runs, and when the program's end closes the socket between them it kills the groups
// still open, each as a whole (a wrapper's children too), then ends. A parent-death signal would
// reach only the program itself, not its group, and fires when the thread that spawned it ends,
// which pool threads do. The entry point starts and stops it; without it (a test that starts
// none) nothing is watched. watch() and forget() may be called from any thread.

#include <QtGlobal>

class ChildGroupWatcher
{
public:
    ChildGroupWatcher() = delete;

    // Forks the watcher. Before the program starts any thread: the child lives on with a copy of
    // this one only. False (nothing watched) when it could not be made.
    static bool start();
    // The program leaves in order: the watcher kills what is still registered (a stuck flash's
    // tools) and has ended when this returns. Nothing is watched any more.
    static void stop();
    static bool isRunning();

    // From now on the group led by `group` is killed if the program dies; a no-op without watcher.
    static void watch(qint64 group);
    // The group's leader was reaped: its group is left alone from now on.
    static void forget(qint64 group);

private:
    static void send(qint64 message);
    [[noreturn]] static void run(int socket);
};
