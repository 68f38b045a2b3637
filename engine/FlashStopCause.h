#pragma once

// Why the flashes of a run that ends were stopped, as their result files record it ("errno" and
// "reason"): the code the run ends with and the word that names it. A plain value.

#include "core/QlnErrorCode.h"

#include <QString>

struct FlashStopCause
{
    // A stop with no cause of its own: an interrupt, the window's close or Stop, a lost display.
    static FlashStopCause interrupted() { return {QlnErrorCode::FlashCancelled, QStringLiteral("INTERRUPTED")}; }

    int errorNumber;
    QString reason;
};
