// Instances of `quillonlite --cli` that run together on one station: a run sends nothing to a
// device another instance flashes (neither the reboots of a blank board's run nor a probe of its
// mode); runs started together divide the devices, each flashed once, and a run started later may
// flash a device again.

#include "CommandLineStation.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <vector>

class tst_CliInstances : public QObject
{
    Q_OBJECT

private slots:
    void blankBoardRunLeavesAnotherInstancesPhoneAlone();
    void deviceFinishedByAnotherRunIsNotTakenAgain();
    // A station's worth of processes: a test of its own (ctest -L large).
    void instancesDivideTheDevices();
};

namespace {

const QString kClaimedElsewhere = QStringLiteral("Device on port %1 is claimed by another instance, left alone");
const QString kFinishedElsewhere = QStringLiteral(
    "Device on port %1 was flashed by another instance since this run started, left alone");

// What is left of `deadline`, in ms, for a wait that takes an int.
int remainingMs(const QDeadlineTimer& deadline)
{
    return int(std::max<qint64>(deadline.remainingTime(), 0));
}

double secondsNow()
{
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

// The simulator's journal, each command after the time its fake started (seconds since the epoch).
QList<QPair<double, QString>> timedCommands(const CommandLineStation& station)
{
    QString output;
    QList<QPair<double, QString>> commands;
    if (!station.sim.control({"log", "--times"}, &output))
        return commands;
    for (const QString& line : output.split('\n', Qt::SkipEmptyParts))
        commands.append({line.section(' ', 0, 0).toDouble(), line.section(' ', 1)});
    return commands;
}

} // namespace

void tst_CliInstances::blankBoardRunLeavesAnotherInstancesPhoneAlone()
{
    CommandLineStation station;
    QVERIFY(station.isReady(QFINDTESTDATA("data/e2e")));
    // P's boot image takes its time over USB: the blank board's run starts, works and ends meanwhile.
    QVERIFY(station.addDevice({"P", "1-2", "mos"}, {"delay_match", "flash boot"}));
    QVERIFY(station.sim.setFault("P", "delay_ms", "20000"));
    QVERIFY(station.addDevice({"BOARD1", "1-5", "dfu"}));

    station.start({"-f", station.path("flash.json"), "--os-sn", "P"});
    QVERIFY2(
        QTest::qWaitFor([&] { return !station.sim.commandLog().filter("fastboot -s P flash boot").isEmpty(); }, 60000),
        qPrintable(station.outputSoFar()));
    // The default reboot setting and no serial: the board's run reboots the phones it may take.
    const double boardStarted = secondsNow();
    const int board = station.startOther({"-f", station.path("dfu-v2.json")});
    const CommandLineStation::Run blank = station.finishOther(board);
    const double boardEnded = secondsNow();
    const CommandLineStation::Run phone = station.finish();

    QVERIFY2(blank.exitCode == 0, blank.report());
    QVERIFY2(phone.exitCode == 0, phone.report());
    QVERIFY2(blank.texts().contains(kClaimedElsewhere.arg("1-2")), blank.report());
    QCOMPARE(station.partitions("P").value("boot").toString(), CommandLineStation::digestOf(station.path("boot.img")));
    QCOMPARE(station.partitions("P").value("system").toString(),
             CommandLineStation::digestOf(station.path("system.img")));
    QCOMPARE(station.partitions("BOARD1").value("dfu").toString(),
             CommandLineStation::digestOf(station.path("boot.img")));

    // The phone's run waited for its slow flash all the while: every call of that time is the
    // board's run, and none went to a device but the board's download (the tools' device lists
    // name none).
    const QList<QPair<double, QString>> commands = timedCommands(station);
    QStringList during;
    double phoneMovedOn = 0;
    for (const auto& command : commands) {
        if (command.first >= boardStarted && command.first <= boardEnded)
            during << command.second;
        if (phoneMovedOn == 0 && command.second.startsWith("fastboot -s P flash system"))
            phoneMovedOn = command.first;
    }
    QVERIFY2(phoneMovedOn > boardEnded, "the phone's flash went on while the board's run still ran");
    QVERIFY2(!during.filter(QRegularExpression("^dfu-util .* -D ")).isEmpty(), qPrintable(during.join('\n')));
    const QStringList sent = during.filter(QRegularExpression("^(adb|fastboot) (?!devices( -l)?$)"));
    QVERIFY2(sent.isEmpty(), qPrintable("sent while the phone flashed:\n" + sent.join('\n')));
}

void tst_CliInstances::deviceFinishedByAnotherRunIsNotTakenAgain()
{
    CommandLineStation station;
    QVERIFY(station.isReady());
    QVERIFY(station.sim.addDevice("P", "1-2", "mos"));

    // Two runs without a device filter, started 0.3 s apart: one flashes the phone and ends.
    const QStringList arguments{"-f", station.path("flash.json")};
    const int first = station.startOther(arguments);
    QTest::qWait(300);
    const int second = station.startOther(arguments);
    int winner = -1;
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const int run : {first, second}) {
                if (!station.isOtherRunning(run))
                    winner = run;
            }
            return winner >= 0;
        },
        120000));
    const int waiting = winner == first ? second : first;
    const CommandLineStation::Run flashed = station.finishOther(winner);
    QVERIFY2(flashed.exitCode == 0, flashed.report());
    // The other one scans on alone: once it has listed the devices twice more, it has seen the phone
    // back in Main OS, and a phone in fastboot now is a change it hears of.
    const int lists = station.sim.receivedCount("adb devices");
    QVERIFY(QTest::qWaitFor([&] { return station.sim.receivedCount("adb devices") >= lists + 2; }, 60000));

    // The other one sees the phone anew (it goes to fastboot): it leaves it alone, and waits on.
    QVERIFY(station.sim.setState("P", "pos"));
    QVERIFY2(
        QTest::qWaitFor([&] { return station.outputOfOther(waiting).contains(kFinishedElsewhere.arg("1-2")); }, 60000),
        qPrintable(station.outputOfOther(waiting)));
    QVERIFY(station.signalOther(waiting, SIGTERM));
    const CommandLineStation::Run left = station.finishOther(waiting);
    QVERIFY2(left.exitCode == 36, left.report());
    QVERIFY2(left.texts().contains(kClaimedElsewhere.arg("1-2")), left.report());
    QVERIFY2(left.texts().filter("Start flashing").isEmpty(), left.report());
    QCOMPARE(station.commandsFor("P").filter(" flash boot ").size(), 1);

    // A run started now may flash it again (back in Main OS, where the flash file starts).
    QVERIFY(station.sim.setState("P", "mos"));
    const CommandLineStation::Run later = station.run(arguments);
    QVERIFY2(later.exitCode == 0, later.report());
    QCOMPARE(station.commandsFor("P").filter(" flash boot ").size(), 2);
}

void tst_CliInstances::instancesDivideTheDevices()
{
    constexpr int kDevices = 16;
    constexpr int kInstances = 64;
    // One budget for the waits and one for stopping the runs, both well inside the test's CTest
    // limit (900 s), so that a slow run fails with its reason instead of being killed: the whole
    // test takes about 90 s, on two busy cores as on eight.
    const QDeadlineTimer budget(600000);
    CommandLineStation station;
    QVERIFY(station.isReady());
    // The fakes through the simulator's server: 64 programs call them all the time.
    QString error;
    QVERIFY2(station.serveTools(error), qPrintable(error));
    QStringList serials;
    for (int number = 1; number <= kDevices; ++number) {
        serials << QStringLiteral("D%1").arg(number, 2, 10, QLatin1Char('0'));
        QVERIFY(station.sim.addDevice(serials.last(), QStringLiteral("1-%1").arg(number), "mos"));
    }
    QVERIFY(station.sim.unplug(serials));

    // The runs start together: each has started before any device shows up.
    std::vector<int> runs;
    for (int run = 0; run < kInstances; ++run)
        runs.push_back(station.startOther({"-f", station.path("flash.json")}));
    const auto allWaiting = [&] {
        for (const int run : runs) {
            if (!station.outputOfOther(run).contains("Waiting for devices ..."))
                return false;
        }
        return true;
    };
    QVERIFY2(QTest::qWaitFor(allWaiting, remainingMs(budget)), qPrintable(station.outputOfOther(runs.back())));
    QVERIFY(station.sim.plug(serials));

    // One run per device flashes it and ends; the others wait on.
    std::vector<int> flashing;
    std::vector<int> waiting;
    const auto settled = [&] {
        int ended = 0;
        for (const int run : runs)
            ended += station.isOtherRunning(run) ? 0 : 1;
        return ended >= kDevices;
    };
    QVERIFY(QTest::qWaitFor(settled, remainingMs(budget)));
    for (const int run : runs)
        (station.isOtherRunning(run) ? waiting : flashing).push_back(run);
    QCOMPARE(int(flashing.size()), kDevices);
    for (const int run : flashing) {
        const CommandLineStation::Run ended = station.finishOther(run, remainingMs(budget));
        QVERIFY2(ended.exitCode == 0, ended.report());
    }

    // The waiting runs scan on alone: once they have listed the devices three times each (the
    // journal does not tell who asked), they have seen every phone back in Main OS, and a phone in
    // fastboot now is a change each hears of.
    const int lists = station.sim.receivedCount("adb devices");
    const int listsSeen = lists + 3 * int(waiting.size());
    QVERIFY(
        QTest::qWaitFor([&] { return station.sim.receivedCount("adb devices") >= listsSeen; }, remainingMs(budget)));

    // Every device shows up anew (in fastboot): each waiting run is offered each, and leaves it.
    QVERIFY(station.sim.setState(serials, "pos"));
    QString notLeft; // the first port a waiting run has not left alone yet, and what it said of it
    const auto allLeftAlone = [&] {
        for (const int run : waiting) {
            const QString output = station.outputOfOther(run);
            for (int number = 1; number <= kDevices; ++number) {
                const QString port = QStringLiteral("1-%1").arg(number);
                if (!output.contains(kFinishedElsewhere.arg(port))) {
                    const QStringList said = output.split('\n').filter(QStringLiteral("port %1 ").arg(port));
                    notLeft = QStringLiteral("port %1 not left alone by a run that said of it:\n%2")
                                  .arg(port, said.join('\n'));
                    return false;
                }
            }
        }
        return true;
    };
    const bool left = QTest::qWaitFor(allLeftAlone, remainingMs(budget));
    const QDeadlineTimer stopping(120000);
    for (const int run : waiting)
        station.signalOther(run, SIGTERM);
    for (const int run : waiting) {
        const CommandLineStation::Run stopped = station.finishOther(run, remainingMs(stopping));
        QVERIFY2(stopped.exitCode == 36 && stopped.texts().filter("Start flashing").isEmpty(), stopped.report());
    }
    QVERIFY2(left, qPrintable(notLeft));

    const QStringList log = station.sim.commandLog();
    for (const QString& serial : serials) {
        const QStringList flashed = log.filter(QStringLiteral("fastboot -s %1 flash boot ").arg(serial));
        QVERIFY2(flashed.size() == 1, qPrintable(serial + " flashed " + QString::number(flashed.size()) + " times"));
    }
}

QTEST_GUILESS_MAIN(tst_CliInstances)
#include "tst_CliInstances.moc"
