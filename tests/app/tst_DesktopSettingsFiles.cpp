// The real window started on a home whose settings file or tools file may not be used: a link to
// a device node of the test's own, a FIFO that nobody writes to. The window opens and closes as
// usual, the file is left as it was, and where the settings still keep the application log, it
// names the file in a WARNING.

#include "DesktopStation.h"
#include "SpecialFiles.h"

#include <QtTest>

using SpecialFiles::shapeOf;

namespace {

const QString kWindowTitle = QStringLiteral("Zorvik.+ Quillon Lite 5\\.3\\.2\\.0");

} // namespace

class tst_DesktopSettingsFiles : public QObject
{
    Q_OBJECT

private slots:
    void windowStartsBesideAFileItMayNotUse_data();
    void windowStartsBesideAFileItMayNotUse();
};

void tst_DesktopSettingsFiles::windowStartsBesideAFileItMayNotUse_data()
{
    QTest::addColumn<QString>("file"); // in ~/.flasher
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("warning"); // in the application log; empty: the settings keep none

    QTest::newRow("settings: link to a device node") << ".quillonlite.opt"
                                                     << "link to a device node" << QString();
    QTest::newRow("tools: FIFO")
        << ".externalTools.opt"
        << "FIFO"
        << "  WARNING: Tools file not used: %1 is a FIFO, not a regular file; the program goes "
           "on with the default tools and leaves the file as it is";
}

void tst_DesktopSettingsFiles::windowStartsBesideAFileItMayNotUse()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QString, warning);

    DesktopStation station(QStringLiteral(QUILLONLITE_PROGRAM));
    QVERIFY2(station.display.isValid(), qPrintable(station.display.error()));
    QVERIFY(station.isReady());
    station.keepApplicationLog();
    // The tools' default paths, used when the tools file is not, lead to the simulator's fakes.
    station.setEnvironment("PATH", QFileInfo(station.sim.toolPath("adb")).path() + ':' + qgetenv("PATH"));
    const QString path = station.home() + "/.flasher/" + file;
    const QString node = station.home() + "/dev/zero";
    QVERIFY(QFile::remove(path) && QDir().mkpath(station.home() + "/dev"));
    QString error;
    if (kind == "FIFO") {
        QVERIFY(SpecialFiles::makeFifo(path));
    } else {
        QVERIFY2(SpecialFiles::makeZeroDevice(node, error), qPrintable(error));
        QVERIFY(QFile::link(node, path));
    }
    const QString shape = shapeOf(path);
    const QString nodeShape = shapeOf(node);

    station.start({});
    const QString window = station.robot.waitForWindow(kWindowTitle, 60000);
    if (window.isEmpty())
        QFAIL(station.finish(1000).report() + station.robot.lastError().toLocal8Bit());
    if (!warning.isEmpty()
        && !station.waitForApplicationLog({warning.arg(path), QStringLiteral("Quillon Lite initialized successfully")}))
        QFAIL(station.finish(1000).report() + station.applicationLog().toLocal8Bit());
    QVERIFY2(station.robot.closeWindow(window), qPrintable(station.robot.lastError()));
    const ProgramStation::Run run = station.finish(20000);
    QVERIFY2(run.exitCode == 0 && !run.hung, run.report());

    QCOMPARE(shapeOf(path), shape);
    QCOMPARE(shapeOf(node), nodeShape);
}

QTEST_MAIN(tst_DesktopSettingsFiles)
#include "tst_DesktopSettingsFiles.moc"
