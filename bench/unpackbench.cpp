// Runs started together on one new archive, as a station starts one per device on a fresh build:
// the built `quillonlite --cli -f <archive> --skip-flash` (the unpacking and the load, no device),
// once alone and then --runs at once, each on an archive no run has unpacked yet (the folder of the
// round before is removed), for --rounds rounds.
//
//   unpackbench [--size-mb 1024] [--runs 4] [--rounds 5]
//
// The archive (a .zip, deflated at 7z's fastest level) holds the sample flash file and images and
// a system image of --size-mb MiB of random nibbles, which deflate to about half: 7z reads,
// inflates and writes it all. Per round it prints one run's time (start to exit), the group's
// (from the first start to the last exit), their ratio, and how many of the group unpacked and how
// many waited for another; then the minimum, median and maximum of each. Exits 1 when a run fails,
// 2 when the set-up fails.

#include "CommandLineStation.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTextStream>

#include <algorithm>
#include <vector>

namespace {

constexpr int kWatchdogMs = 30 * 60 * 1000;

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// `sizeMb` MiB of random bytes below 16, in the working folder.
bool writeImage(const QString& path, int sizeMb)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int written = 0; written < sizeMb; ++written) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        for (char& byte : block)
            byte &= 0x0f;
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

struct Round
{
    double aloneSeconds = 0;
    double groupSeconds = 0;
    int unpacked = 0;
    int waited = 0;
};

// Removes what the round before unpacked, so that the archive is new to the next run.
bool forgetUnpacking(const CommandLineStation& station)
{
    QDir(station.path(QStringLiteral("build"))).removeRecursively();
    return !QFileInfo::exists(station.path(QStringLiteral("build")));
}

bool measure(CommandLineStation& station, int runs, Round& round)
{
    const QStringList arguments{QStringLiteral("-f"), station.path(QStringLiteral("build.zip")),
                                QStringLiteral("--skip-flash")};
    if (!forgetUnpacking(station))
        return false;
    const CommandLineStation::Run alone = station.run(arguments, kWatchdogMs);
    if (alone.exitCode != 0) {
        out() << alone.report() << Qt::endl;
        return false;
    }
    round.aloneSeconds = double(alone.elapsedMs) / 1000;

    if (!forgetUnpacking(station))
        return false;
    QElapsedTimer clock;
    clock.start();
    std::vector<int> started;
    for (int run = 0; run < runs; ++run)
        started.push_back(station.startOther(arguments));
    std::vector<CommandLineStation::Run> ended;
    for (const int run : started)
        ended.push_back(station.finishOther(run, kWatchdogMs));
    round.groupSeconds = double(clock.elapsed()) / 1000;
    for (const CommandLineStation::Run& run : ended) {
        if (run.exitCode != 0) {
            out() << run.report() << Qt::endl;
            return false;
        }
        round.unpacked += run.texts().filter(QStringLiteral("Unzip archive ")).size();
        round.waited += run.texts().filter(QStringLiteral("Waiting for another run to unpack ")).size();
    }
    return true;
}

QString spread(std::vector<double> values, int decimals)
{
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1 / %2 / %3")
        .arg(values.front(), 0, 'f', decimals)
        .arg(values[values.size() / 2], 0, 'f', decimals)
        .arg(values.back(), 0, 'f', decimals);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QStringLiteral("unknown");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Runs started together on one new archive against one run alone.");
    parser.addHelpOption();
    const QCommandLineOption sizeOption("size-mb", "Size of the archive's large image, MiB.", "MiB", "1024");
    const QCommandLineOption runsOption("runs", "Runs started together.", "count", "4");
    const QCommandLineOption roundsOption("rounds", "Rounds of one run alone and the runs together.", "count", "5");
    parser.addOptions({sizeOption, runsOption, roundsOption});
    parser.process(application);
    const int sizeMb = std::max(1, parser.value(sizeOption).toInt());
    const int runs = std::max(1, parser.value(runsOption).toInt());
    const int rounds = std::max(1, parser.value(roundsOption).toInt());

    CommandLineStation station;
    const QStringList entries{QStringLiteral("flash.json"), QStringLiteral("boot.img"), QStringLiteral("system.img")};
    if (!station.isReady() || !writeImage(station.path(QStringLiteral("system.img")), sizeMb)
        || !station.tool(QStringLiteral("7z"),
                         QStringList{QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mx1"),
                                     QStringLiteral("-bd"), station.path(QStringLiteral("build.zip"))}
                             + entries))
        return 2;
    for (const QString& entry : entries)
        QFile::remove(station.path(entry));

    out() << QStringLiteral("%1, load average %2 at the start; archive of %3 MiB (image %4 MiB)\n")
                 .arg(QDate::currentDate().toString(Qt::ISODate), loadAverage())
                 .arg(QFileInfo(station.path(QStringLiteral("build.zip"))).size() / (1 << 20))
                 .arg(sizeMb)
          << QStringLiteral("round  one run  %1 runs  ratio  unpacked  waited\n").arg(runs);
    std::vector<double> alone;
    std::vector<double> group;
    std::vector<double> ratios;
    for (int index = 1; index <= rounds; ++index) {
        Round round;
        if (!measure(station, runs, round))
            return 1;
        alone.push_back(round.aloneSeconds);
        group.push_back(round.groupSeconds);
        ratios.push_back(round.groupSeconds / round.aloneSeconds);
        out() << QStringLiteral("%1  %2 s  %3 s  %4  %5  %6\n")
                     .arg(index, 5)
                     .arg(round.aloneSeconds, 6, 'f', 2)
                     .arg(round.groupSeconds, 6, 'f', 2)
                     .arg(ratios.back(), 5, 'f', 2)
                     .arg(round.unpacked, 8)
                     .arg(round.waited, 6)
              << Qt::flush;
    }
    out() << QStringLiteral("min / median / max: one run %1 s, %2 runs %3 s, ratio %4; load average %5 at the end\n")
                 .arg(spread(alone, 2))
                 .arg(runs)
                 .arg(spread(group, 2), spread(ratios, 2), loadAverage());
    return 0;
}
