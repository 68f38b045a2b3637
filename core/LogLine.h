#pragma once

// One message of the application log as the log history keeps it: its level, the time stamp of
// its line and its text (what newLog carries).

#include "core/LogLevel.h"

#include <QMetaType>
#include <QString>
#include <QVector>

struct LogLine
{
    LOGLEVEL level;
    QString timeStamp;
    QString text;
};

using LogLines = QVector<LogLine>;

Q_DECLARE_METATYPE(LogLines)
