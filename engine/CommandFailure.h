#pragma once

#include "core/FlashTypes.h"

class FlashStats;

// How a failed flash is reported, by the kind of command that failed: the result file's errno and
// reason, the statistics line's detail and failure counter, and the command line's exit code.
// One row per kind, so the three reports cannot drift apart.
struct CommandFailure
{
    FlashTypes::CommandType type;
    int errorNumber;                    // result file "errno"
    const char* reason;                 // result file "reason"; nullptr: no result keywords
    const char* statsDetail;            // statistics line detail; nullptr: none
    void (FlashStats::*countFailure)(); // statistics counter; nullptr: counted by none
    int exitCode;                       // exit code of the command-line flow
};

// The row of `type`; nullptr for a value that names no kind.
const CommandFailure* findCommandFailure(FlashTypes::CommandType type);
