#pragma once

// The tool runs that the application log reports as timed out (Utils::executeCmd logs each one),
// for tests that tell a run that was stopped from one that waited out its time-out.

#include "RecordingLogSink.h"

#include <QStringList>

#include <algorithm>

// How many lines of `log` (bound to ApplicationLog::instance()) report the time-out of a command
// whose display text holds each of `words` (the display quotes every word: "\"getvar\"").
inline int timedOutRuns(const RecordingLogSink& log, const QStringList& words)
{
    int count = 0;
    for (const QString& text : log.texts(Logger::TRACE)) {
        if (text.startsWith(QLatin1String("Process TIMEOUT"))
            && std::all_of(words.begin(), words.end(), [&text](const QString& word) { return text.contains(word); }))
            ++count;
    }
    return count;
}
