#pragma once

// Runs that unpack into one folder family (the wished folder and its "-unpacked" alternatives,
// UnpackDestination) take turns: the turn is an exclusive FolderLock on the wished folder, held
// from the choice of the destination until the unpacked folder is in place, so a run decides
// (reuse, write, pass over) only while no other run does. A run that finds the turn taken says so
// once at INFO and waits for it in slices, with the calling thread's events in the event form,
// until its turn comes, ArchiveUnpacker::stopAll() stops it, or the application leaves its event
// loop. Static only; the thread of the unpacking.

#include "loader/FolderLock.h"

#include <QString>

#include <memory>

class UnpackTurn
{
public:
    UnpackTurn() = delete;

    enum Outcome {
        Taken = 0,
        Stopped = 1,
        Unavailable = 2
    };

    // Waits for the turn of the family of `wished` to unpack `archive` (named in the INFO line).
    // Taken fills `turn`, and `waited` says whether another run held it first; Stopped after the
    // WARNING line; Unavailable after the ERROR line.
    static Outcome take(const QString& wished, const QString& archive, bool withEvents,
                        std::unique_ptr<FolderLock>& turn, bool& waited);
};
