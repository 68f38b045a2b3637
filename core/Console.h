#pragma once

// The program's console lines on standard output and standard error. A console that has gone (the
// reader of a pipe closed it, as `| head` does; a terminal hung up) takes no more lines: the first
// write that fails turns that stream off for the rest of the run (the stream's error indicator,
// which stdio keeps, marks it), and the run goes on to its end with its log file and result files.
// Any thread.

#include <QByteArray>

#include <cstdio>

class Console
{
public:
    Console() = delete;

    // From now on a write to a pipe that has no reader fails (EPIPE) instead of ending the process
    // with SIGPIPE. A handler that does nothing, not SIG_IGN: an ignored signal would stay ignored
    // in the programs the process starts, a handler ends with exec.
    static void survivePipesWithoutReader();

    // Writes `line` and a newline to `stream` and flushes it, unless the stream is off. False when
    // the line was not written; a stream that failed for good is off from then on.
    static bool writeLine(FILE* stream, const QByteArray& line);
};
