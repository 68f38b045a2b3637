// An XML flash file edited in the editor's tab, saved under a ".xml" name, and flashed by the
// built program's command line onto a simulated phone: the program takes it as an XML flash file
// and runs the edit.

#include "CommandLineStation.h"
#include "EditorLoad.h"
#include "EditorTestKit.h"
#include "loader/ToolConst.h"
#include "tools/BuiltInKinds.h"

#include <QtTest>

using namespace EditorTestKit;

class tst_CliEditedXml : public QObject
{
    Q_OBJECT

private slots:
    void editedXmlFileFlashes();
};

void tst_CliEditedXml::editedXmlFileFlashes()
{
    CommandLineStation station;
    QVERIFY(station.isReady());
    QVERIFY(station.sim.addDevice("PHONE1", "1-2", "pos"));
    const QString original = station.path(QStringLiteral("original.xml"));
    const QString edited = station.path(QStringLiteral("edited.xml"));
    QVERIFY(write(original, R"(<flashfile>
    <id>fastboot</id>
    <file TYPE="BOOT"><name>boot.img</name></file>
    <command><string>fastboot flash boot $BOOT_file</string><timeout>60000</timeout><description>Flash boot</description></command>
    <command><string>fastboot reboot</string><timeout>30000</timeout><description>Reboot</description></command>
</flashfile>
)"));

    BuiltInKinds::registerAll();
    ToolConst::defaultOptionName = station.path(QStringLiteral("editor.opt"));
    qApp->setProperty("FONT_SIZE_GENERAL", 13); // as the program publishes it
    {
        FlashEditorWidget tab;
        QVERIFY(loadAndWait(tab, original, true));
        tab.findChild<QCheckBox*>(QStringLiteral("checkBoxAdvanced"))->click();
        ModalDialogDriver driver;
        driver.closeUnexpected();
        selectRows(tab, QStringLiteral("tableViewCommands"), {1});
        driver.answer(
            ModalDialogDriver::fillFields({{"args", "oem set-led"}, {"description", "Light the LED"}}, accept()));
        press(tab, QStringLiteral("pushButtonEditCommand"));
        QVERIFY(tab.saveFile(edited, false)); // no box: written as it is
        QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    }

    const CommandLineStation::Run run = station.run({"-f", edited});
    QVERIFY2(run.exitCode == 0, run.report());
    QVERIFY2(run.texts().contains("Loading " + edited), run.report());
    QCOMPARE(
        station.commandsFor("PHONE1"),
        QStringList({"fastboot -s PHONE1 flash boot " + station.path("boot.img"), "fastboot -s PHONE1 oem set-led"}));
    QCOMPARE(station.partitions("PHONE1").value("boot").toString(),
             CommandLineStation::digestOf(station.path("boot.img")));
}

QTEST_MAIN(tst_CliEditedXml)
#include "tst_CliEditedXml.moc"
