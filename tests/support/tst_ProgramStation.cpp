// The program station keeps the claims on its devices in a runtime folder of its own, which the
// test shares while the station lives: nothing of its runs lands in the runtime folder the test
// was started with (the host's, when a test runs by hand), and the test's claims are the ones its
// programs see.

#include "ProgramStation.h"
#include "core/DeviceClaim.h"

#include <QtTest>

class tst_ProgramStation : public QObject
{
    Q_OBJECT

private slots:
    void claimsStayInTheStationsRuntimeFolder();
};

void tst_ProgramStation::claimsStayInTheStationsRuntimeFolder()
{
    const QByteArray testRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QDir testClaims(QFile::decodeName(testRuntime) + QStringLiteral("/quillonlite"));
    const QStringList testClaimFiles = testClaims.entryList(QDir::Files);
    {
        ProgramStation station(QStringLiteral(QUILLONLITE_PROGRAM), {QStringLiteral("--cli")});
        QVERIFY(station.isReady());
        QVERIFY(station.addDevice({"A", "1-2", "mos"}));
        const QString stationClaims = station.runtimeFolder() + QStringLiteral("/quillonlite");
        QString error;
        QCOMPARE(DeviceClaim::folder(error), stationClaims);

        const ProgramStation::Run run = station.run({"-f", station.path("flash.json")});
        QVERIFY2(run.exitCode == 0, run.report());
        // The program recorded the flash's end beside its claim.
        QCOMPARE(QDir(stationClaims).entryList({QStringLiteral("*.ended")}, QDir::Files).size(), 1);
    }
    QCOMPARE(qgetenv("XDG_RUNTIME_DIR"), testRuntime);
    QCOMPARE(testClaims.entryList(QDir::Files), testClaimFiles);
}

QTEST_GUILESS_MAIN(tst_ProgramStation)
#include "tst_ProgramStation.moc"
