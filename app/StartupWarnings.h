#pragma once

// Start-up loads the settings before the application log writes anywhere: the console, the log
// file and the window come with the face. The warnings of that step (a settings or tools file
// that may not be used, a settings file that cannot be written) are kept, and logged again once
// the face has set the log up, so that they reach all three. Owned by the application class;
// main thread.

#include "core/LogLevel.h"

#include <QString>
#include <QVector>

#include <functional>
#include <utility>

class StartupWarnings
{
public:
    // Runs `step`, keeping the lines at WARNING or worse that this thread logs meanwhile.
    void collectDuring(const std::function<void()>& step);
    // Logs the kept lines again, once.
    void writeAgain();

private:
    QVector<std::pair<LOGLEVEL, QString>> m_lines;
};
