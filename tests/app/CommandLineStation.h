#pragma once

// Runs the built `quillonlite --cli` on the program station (simulated devices, a fresh home
// folder, a watchdog per run), and further instances beside the first on the same devices.
// Header-only; link qln_programstation. One per test case.

#include "ProgramStation.h"

#include <deque>

class CommandLineStation : public ProgramStation
{
public:
    CommandLineStation()
        : ProgramStation(QStringLiteral(QUILLONLITE_PROGRAM), {QStringLiteral("--cli")})
    { }

    // Starts one more instance beside the first, on the same devices; its number for the calls
    // below. The test's event loop (QTest::qWait) reads what it prints meanwhile.
    int startOther(const QStringList& arguments)
    {
        m_others.emplace_back();
        launch(m_others.back(), arguments);
        return int(m_others.size()) - 1;
    }
    // What instance `number` has printed so far.
    QString outputOfOther(int number)
    {
        Instance& other = m_others.at(size_t(number));
        if (other.process)
            other.output += other.process->readAllStandardOutput();
        return QString::fromLocal8Bit(other.output);
    }
    bool isOtherRunning(int number) const
    {
        const Instance& other = m_others.at(size_t(number));
        return other.process && other.process->state() != QProcess::NotRunning;
    }
    // Sends `signal` to the process group of instance `number`.
    bool signalOther(int number, int signal) const { return signalGroup(m_others.at(size_t(number)), signal); }
    // Waits for the end of instance `number` (see finish()).
    Run finishOther(int number, int watchdogMs = 120000) { return collect(m_others.at(size_t(number)), watchdogMs); }

private:
    std::deque<Instance> m_others; // a deque: launch() and collect() hold references
};
