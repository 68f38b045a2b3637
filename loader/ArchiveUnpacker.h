#pragma once

// Unpacks one ".zip", ".tgz" or ".tar.gz" archive with the 7z program (tool id "7z"): lists it
// first and refuses entries that would land outside the output folder, unpacks into a locked
// working folder beside the output folder (removing those that interrupted runs left), refuses
// links that point outside, records which archive the content came from, takes other users' write
// permission off it, and only on success renames it into place or merges it into the output
// folder of an earlier unpacking, so a failed unpacking leaves no new folder behind. 7z runs from
// an argument list in its own process group with standard input closed. Static only; the blocking
// form may run on any thread, the event form needs the calling thread's event loop (which goes on
// serving the thread's timers and signals meanwhile).

#include <QString>

class UnpackDestination;

class ArchiveUnpacker
{
public:
    ArchiveUnpacker() = delete;

    // The program that unpacks: the registered "7z" tool, else the default 7z path.
    static QString archiverPath();

    // True when the destination's folder now holds the archive's content and its stamp (in a
    // folder of ours, what the archive does not hold stays). Every failure is logged where it is
    // decided.
    static bool unpack(const QString& archive, const UnpackDestination& destination, bool withEvents);

    // For a program that is ending: kills the archivers running now, on every thread, with their
    // groups (their unpackings fail and leave no folder), and refuses every later unpacking.
    static void stopAll();
    static bool isStopped();
};
