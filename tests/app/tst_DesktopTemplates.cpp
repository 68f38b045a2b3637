// A command template end to end: the editor inserts "Flash with DFU Downloader" into a file with
// one DnX firmware configuration and no command, the file writer writes it, and the real window
// flashes it from its main button onto a simulated DFU board (the in-process driver presses the
// button and reads the device row from the screen).

#include "DesktopStation.h"
#include "EditorLoad.h"
#include "ModalDialogDriver.h"
#include "loader/FlashFileManager.h"
#include "tools/BuiltInKinds.h"
#include "ui/UiResources.h"
#include "ui/editor/FlashEditorWidget.h"
#include "ui/widgets/FileBrowserWidget.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QPushButton>
#include <QtTest>

namespace {

// One configuration, "dfu", starting in the dnx_fw state and marked default, with an empty command
// list, so the command the template inserts is the only one the program can flash.
const QByteArray kFixture = R"({"flash": {"version": "3.0", "platforms": ["generic"],
    "configurations": {"dfu": {"name": "dfu", "startState": "dnx_fw", "default": true}},
    "commands": []}})";

// Gives the lowercase hex SHA-256 of the bytes, the form station.partitions() reports, so a
// partition matches only if the simulated board got exactly the image's bytes.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

class tst_DesktopTemplates : public QObject
{
    Q_OBJECT

private slots:
    void insertedDfuTemplateFlashesFromTheMainButton();
};

void tst_DesktopTemplates::insertedDfuTemplateFlashesFromTheMainButton()
{
    DesktopStation station(QStringLiteral(QLN_DESKTOP_FACE_DRIVER));
    QVERIFY2(station.display.isValid() && station.isReady(), qPrintable(station.display.error()));
    const QString original = station.path(QStringLiteral("original.json"));
    const QString edited = station.path(QStringLiteral("edited.json"));
    // Each key is both the object name of a file chooser in the template's dialog and the base
    // name of the image file written for it; rootfs is 5000 bytes, more than one 4096-byte
    // transfer.
    QMap<QString, QByteArray> images = {{QStringLiteral("u-boot_file"), "u-boot image"},
                                        {QStringLiteral("u-boot-env_file"), "u-boot environment"},
                                        {QStringLiteral("boot_file"), "boot image"},
                                        {QStringLiteral("rootfs_file"), QByteArray(5000, 'r')}};
    for (auto image = images.begin(); image != images.end(); ++image) {
        QFile file(station.path(image.key() + QStringLiteral(".img")));
        // A short write fails the test here rather than later as a wrong checksum.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(image.value()) == image.value().size());
    }
    {
        QFile file(original);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kFixture) == kFixture.size());
    }

    BuiltInKinds::registerAll();
    UiResources::init();
    qApp->setProperty("FONT_SIZE_GENERAL", 13); // as the program publishes it
    {
        // The editor and the QFile for edited.json live only in this block, so the file is closed,
        // and its bytes on disk, before the program is started to reload it.
        FlashEditorWidget editor;
        QVERIFY(loadAndWait(editor, original, false));
        auto* templates = editor.findChild<QComboBox*>(QStringLiteral("comboBoxTemplates"));
        // findText gives -1 for a missing entry and setCurrentIndex(-1) clears the selection, so
        // the check below catches a template that is not offered.
        templates->setCurrentIndex(templates->findText(QStringLiteral("Flash with DFU Downloader")));
        QVERIFY(templates->currentIndex() >= 0);
        ModalDialogDriver dialogs;
        dialogs.closeUnexpected();
        // The answer must be registered before the click that opens the dialog; it returns false
        // as soon as a chooser for any image key is missing, and otherwise fills every chooser and
        // presses Ok.
        dialogs.answer([&station, &images](QWidget* modal) {
            for (const QString& id : images.keys()) {
                auto* chooser = modal->findChild<FileBrowserWidget*>(id);
                if (!chooser)
                    return false;
                chooser->setFile(station.path(id + QStringLiteral(".img")));
            }
            return ModalDialogDriver::pressButton(QDialogButtonBox::Ok)(modal);
        });
        QTest::mouseClick(editor.findChild<QPushButton*>(QStringLiteral("pushButtonAddTemplateCommand")),
                          Qt::LeftButton);
        QVERIFY2(dialogs.allAnswered(), qPrintable(dialogs.failures().join('\n')));
        // Checked before the dereference below, which writes the edited flash file into
        // edited.json.
        QVERIFY(editor.getCurrentFlashFile());
        QFile file(edited);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(editor.getCurrentFlashFile()->getFlashFileManager()->toJson(station.work(), file));
    }

    // The log is kept so it can be added to every failure message below.
    station.keepApplicationLog();
    station.reloadAtStart(edited);
    QVERIFY(station.addDevice({QStringLiteral("BOARD1"), QStringLiteral("1-4"), QStringLiteral("dfu")}));
    station.setEnvironment(QStringLiteral("QLN_DRIVER_SCENARIO"), QStringLiteral("start-main"));
    const ProgramStation::Run run = station.run({}, 300000);
    // Gives the driver's reported lines that start with the prefix, the prefix cut off.
    const auto findings = [&run](const QString& prefix) { return DesktopStation::driverFindings(run, prefix); };
    const QByteArray report = run.report() + station.applicationLog().toLocal8Bit();
    QVERIFY2(run.exitCode == 0 && !run.hung, report);
    QVERIFY2(findings(QStringLiteral("FAIL")).isEmpty(), report);
    QCOMPARE(findings(QStringLiteral("start button: ")), QStringList{QStringLiteral("Start to flash")});
    QCOMPARE(findings(QStringLiteral("outcome: ")), QStringList{QStringLiteral("Flash success")});

    // Five downloads, each to its alternate setting with the template's transfer size.
    QStringList downloads;
    // Only dfu-util downloads, the lines with " -D ", are counted; any other command the simulator
    // logged is skipped.
    for (const QString& line : station.sim.commandLog()) {
        if (line.startsWith(QLatin1String("dfu-util")) && line.contains(QLatin1String(" -D ")))
            downloads << line;
    }
    QCOMPARE(downloads.size(), 5);
    const QStringList alternates = {QStringLiteral("u-boot0"), QStringLiteral("u-boot-env0"),
                                    QStringLiteral("u-boot-env1"), QStringLiteral("boot"), QStringLiteral("rootfs")};
    // Downloads must come in the template's order, and the environment image goes to two
    // alternates; -R is matched as a whole token so that only the last download, n == 4 (rootfs),
    // carries it, and n = 0 to 3 must not.
    for (int n = 0; n < 5; ++n) {
        QVERIFY2(downloads[n].contains(QStringLiteral("--alt %1 -D ").arg(alternates[n])), qPrintable(downloads[n]));
        QVERIFY2(downloads[n].contains(QLatin1String(" -t 4096")), qPrintable(downloads[n]));
        QVERIFY2(downloads[n].split(QLatin1Char(' ')).contains(QStringLiteral("-R")) == (n == 4),
                 qPrintable(downloads[n]));
    }
    // Keys are "dfu:" plus the alternate name, values the digests of what each received.
    const QJsonObject partitions = station.partitions(QStringLiteral("BOARD1"));
    QCOMPARE(partitions.value(QStringLiteral("dfu:u-boot0")).toString(),
             sha256(images.value(QStringLiteral("u-boot_file"))));
    QCOMPARE(partitions.value(QStringLiteral("dfu:u-boot-env0")).toString(),
             sha256(images.value(QStringLiteral("u-boot-env_file"))));
    QCOMPARE(partitions.value(QStringLiteral("dfu:u-boot-env1")).toString(),
             sha256(images.value(QStringLiteral("u-boot-env_file"))));
    QCOMPARE(partitions.value(QStringLiteral("dfu:boot")).toString(),
             sha256(images.value(QStringLiteral("boot_file"))));
    QCOMPARE(partitions.value(QStringLiteral("dfu:rootfs")).toString(),
             sha256(images.value(QStringLiteral("rootfs_file"))));
    QCOMPARE(station.sim.device(QStringLiteral("BOARD1")).value(QStringLiteral("state")).toString(),
             QStringLiteral("mos"));

    // The device row as the screen shows it: a finished, successful bar and the blank phone's icon.
    const QStringList lime = findings(QStringLiteral("progress lime: "));
    // Exactly one finding, read as a number of at least 50; text that is not a number reads as 0
    // and fails.
    QVERIFY2(lime.size() == 1 && lime.first().toInt() >= 50, report);
    QCOMPARE(findings(QStringLiteral("kind icon: ")), QStringList{QStringLiteral("drawn")});
    QCOMPARE(station.sim.runningTools(), QStringList());
}

QTEST_MAIN(tst_DesktopTemplates)
#include "tst_DesktopTemplates.moc"
