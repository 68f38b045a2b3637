// Cost of loading and checking a large flash file against a bare JSON parse of the same bytes.
//
//   loadbench [--commands 10000] [--repeat 5]
//
// A generated flash file of M fastboot commands, loaded and checked (FlashFileManager::loadFromFile
// with the configuration check) and parsed by QJsonDocument alone, best of R runs each. Before
// those, for a first load: the memory the process holds more while the file is loaded and at the
// load's peak (resident, from /proc/self/status), and the time and length of the configuration's
// details text, which the faces log at DEBUG once a file is loaded. Exits 2 when the set-up or a
// load fails.

#include "GeneratedFlashFile.h"
#include "core/MetaTypes.h"
#include "loader/FlashFileManager.h"
#include "model/FlashCommand.h"
#include "model/FlashConfiguration.h"
#include "model/ModelMetaTypes.h"
#include "tools/BuiltInKinds.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace {

// The shortest of `repeat` runs of `work` in ns; -1 when a run fails.
qint64 bestOf(int repeat, const std::function<bool()>& work)
{
    qint64 best = -1;
    for (int i = 0; i < repeat; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (!work())
            return -1;
        const qint64 elapsed = clock.nsecsElapsed();
        best = best < 0 ? elapsed : std::min(best, elapsed);
    }
    return best;
}

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
qint64 statusKiB(const QByteArray& name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts the peak resident figure (VmHWM) afresh from the current one.
bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const GeneratedFileRun run = parseGeneratedFileRun(
        application, "Loading and checking a large flash file against a bare JSON parse.", "Runs of each contender.",
        "5");

    registerMetaTypes();
    registerModelMetaTypes();
    BuiltInKinds::registerAll();

    const int commands = run.commands;
    const int repeat = run.repeat;
    QTemporaryDir work;
    const QString path = work.filePath("flash.json");
    int textKiB = 0;
    {
        const QByteArray text = generatedFlashFile(commands);
        textKiB = text.size() / 1024;
        if (!work.isValid() || !writeWholeFile(path, text) || !writeWholeFile(work.filePath("image.bin"), "x"))
            return 2;
    }

    // The memory first, while the process has not grown for the timed loads yet.
    const qint64 before = statusKiB("VmRSS");
    const bool peakKnown = resetPeak();
    QSharedPointer<FlashFileManager> held = FlashFileManager::loadFromFile(path, true);
    const qint64 peak = statusKiB("VmHWM");
    const qint64 loaded = statusKiB("VmRSS");
    if (!held || !held->getDefaultConfiguration())
        return 2;
    QElapsedTimer clock;
    clock.start();
    const int detailsLength = held->getDefaultConfiguration()->getDetails().size();
    const qint64 detailsNs = clock.nsecsElapsed();
    held.clear();

    const qint64 parseNs = bestOf(repeat, [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && !QJsonDocument::fromJson(file.readAll()).isNull();
    });
    const qint64 loadNs = bestOf(repeat, [&] { return bool(FlashFileManager::loadFromFile(path, true)); });
    if (parseNs < 0 || loadNs < 0)
        return 2;

    QTextStream out(stdout);
    const auto perCommand = [commands](qint64 kib) { return QString::number(double(kib) * 1024 / commands, 'f', 0); };
    out << QStringLiteral("flash file of %1 commands (%2 KiB), best of %3:\n").arg(commands).arg(textKiB).arg(repeat)
        << QStringLiteral("  bare JSON parse (QJsonDocument)        %1 ms\n").arg(double(parseNs) / 1e6, 8, 'f', 1)
        << QStringLiteral("  load and check (FlashFileManager)      %1 ms\n").arg(double(loadNs) / 1e6, 8, 'f', 1)
        << QStringLiteral("  ratio                                  %1\n")
               .arg(double(loadNs) / double(parseNs), 8, 'f', 1)
        << QStringLiteral("the first load, resident memory more than before it:\n")
        << QStringLiteral("  while the file is loaded               %1 MiB, %2 bytes a command\n")
               .arg(double(loaded - before) / 1024, 8, 'f', 1)
               .arg(perCommand(loaded - before))
        << (peakKnown ? QStringLiteral("  at the load's peak                     %1 MiB, %2 bytes a command\n")
                            .arg(double(peak - before) / 1024, 8, 'f', 1)
                            .arg(perCommand(peak - before))
                      : QStringLiteral("  at the load's peak                     unknown (no /proc/self/clear_refs)\n"))
        << QStringLiteral("  the configuration's details text       %1 ms, %2 characters\n")
               .arg(double(detailsNs) / 1e6, 8, 'f', 1)
               .arg(detailsLength);
    return 0;
}
