/*
 * Turns the simulator's timed journal into per-device call counts. read() fetches the whole log
 * through the simulator's control command, resets this object and checks each line's leading time.
 * Lines inside the window go to add(), which files a call by the serial after -s as a flash time,
 * a probe or another call.
 */
#include "ToolJournal.h"

#include "SimulatedDevices.h"

#include <algorithm>

namespace {

const QStringList& probeWords()
{
    static const QStringList words{QStringLiteral("getvar"), QStringLiteral("getprop"), QStringLiteral("get-state"),
                                   QStringLiteral("get-serialno")};
    return words;
}

} // namespace

bool ToolJournal::read(const SimulatedDevices& sim, double since, double until, QString& error)
{
    QString output;
    if (!sim.control({QStringLiteral("log"), QStringLiteral("--times")}, &output)) {
        error = QStringLiteral("the simulator's journal cannot be read: ") + output;
        return false;
    }
    *this = ToolJournal();
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // "SECONDS PROGRAM ARGUMENTS..."
        QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool isTime = false;
        const double time = words.isEmpty() ? 0 : words.takeFirst().toDouble(&isTime);
        if (!isTime || words.isEmpty()) {
            error = QStringLiteral("not a journal line with its time: ") + line;
            return false;
        }
        // Both bounds are inclusive.
        if (time >= since && time <= until)
            add(time, words);
    }
    return true;
}

void ToolJournal::add(double time, const QStringList& words)
{
    ++m_calls;
    const int selector = words.indexOf(QStringLiteral("-s"));
    // A trailing -s names no serial, so the call counts as a device list or as unaddressed.
    if (selector < 0 || selector + 1 >= words.size()) {
        if (words.contains(QStringLiteral("devices")))
            ++m_lists;
        else
            ++m_unaddressed;
        return;
    }
    DeviceCalls& calls = m_devices[words.at(selector + 1)];
    const QString command = words.value(selector + 2);
    // The command is the word after the serial: "fastboot -s X flash part0 image.bin" is a flash,
    // while "adb -s X flash" is not.
    if (words.first() == QLatin1String("fastboot") && command == QLatin1String("flash"))
        calls.flashTimes.push_back(time);
    else if (std::any_of(probeWords().begin(), probeWords().end(),
                         [&](const QString& word) { return words.contains(word); }))
        ++calls.probes;
    else
        ++calls.others;
}

const ToolJournal::DeviceCalls& ToolJournal::device(const QString& serial) const
{
    // An unknown serial gets one shared empty record, so the map never grows.
    static const DeviceCalls none;
    const auto found = m_devices.find(serial);
    return found == m_devices.end() ? none : found->second;
}

ToolJournal::DeviceCalls ToolJournal::total() const
{
    DeviceCalls sum;
    for (const auto& entry : m_devices) {
        // Flash times are appended in serial order (the map's order), not sorted by time.
        sum.flashTimes.insert(sum.flashTimes.end(), entry.second.flashTimes.begin(), entry.second.flashTimes.end());
        sum.probes += entry.second.probes;
        sum.others += entry.second.others;
    }
    return sum;
}
