// A test process for tst_TiedChildProcess to kill: it starts what tests start (a private display
// with its session bus, the simulator's server, a fake called directly, and the built
// `quillonlite --cli`, which waits in a fake's call that never ends), prints "ready" once all of
// them run, and waits to be killed. Exits 1, the reason on standard error, when something did not
// start.

#include "ProgramStation.h"
#include "XvfbDisplay.h"

#include <QCoreApplication>
#include <QtTest>

#include <cstdio>

namespace {

int fail(const QString& reason)
{
    std::fprintf(stderr, "%s\n", qPrintable(reason));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const XvfbDisplay display;
    if (!display.isValid())
        return fail(display.error());
    ProgramStation station(QStringLiteral(QUILLONLITE_PROGRAM), {QStringLiteral("--cli")});
    QString error;
    if (!station.isReady() || !station.serveTools(error))
        return fail(QStringLiteral("no station: ") + error);
    // Every device list hangs: the program's first scan waits in its fake for ever.
    if (!station.sim.setToolFault(QStringLiteral("hang_match"), QStringLiteral("devices")))
        return fail(QStringLiteral("no fault set"));

    TiedChildProcess fake;
    fake.start(station.sim.toolPath(QStringLiteral("adb")), {QStringLiteral("wait-for-device")});
    station.start({QStringLiteral("-f"), station.path(QStringLiteral("flash.json"))});
    // The fake's call and the program's each recorded their pid as they started.
    if (!QTest::qWaitFor([&] { return station.sim.runningTools().size() >= 2; }, 120000))
        return fail(QStringLiteral("the fakes did not start: ") + station.sim.runningTools().join(QLatin1Char(' ')));

    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
