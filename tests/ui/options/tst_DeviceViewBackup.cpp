// The device view opens the backup and restore dialogs for a device in its main OS (on the
// simulator), with names proposed from the device's serial and today's date; what one backs up,
// the other puts back.

#include "ui/DeviceViewBinding.h"
#include "ui/QPhoneWidget.h"
#include "ui/options/DialogBackup.h"
#include "ui/options/DialogRestore.h"

#include "ModalDialogDriver.h"
#include "OnePhone.h"
#include "RecordingLogSink.h"

#include <QCheckBox>
#include <QDate>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// Drives QPhoneWidget's backupDevice and restoreDevice against a simulated phone, answering each
// modal dialog the view opens with a ModalDialogDriver step.
class tst_DeviceViewBackup : public QObject
{
    Q_OBJECT

private slots:
    void backupProposesNamesOfSerialAndDate();
    void restoreOffersTheRememberedFile();
    void factoryBackupThenRestoreGivesTheSameFactory();
    void outsideMainOsOnlyWarns();
};

namespace {

// Reads the two fields of the dialog that shows, then closes it.
ModalDialogDriver::Step readFields(QStringList& fields, const char* first, const char* second)
{
    // The list is captured by reference, so it must outlive the driver's step. When either named
    // field is missing, the step returns false and leaves the dialog open and the list unchanged.
    return [&fields, first, second](QWidget* modal) {
        auto* one = modal->findChild<QLineEdit*>(QLatin1String(first));
        auto* two = modal->findChild<QLineEdit*>(QLatin1String(second));
        if (!one || !two)
            return false;
        fields << one->text() << two->text();
        // Rejecting closes the dialog without starting a job, so the view's call returns to the
        // test with nothing run on the device.
        static_cast<QDialog*>(modal)->reject();
        return true;
    };
}

} // namespace

void tst_DeviceViewBackup::backupProposesNamesOfSerialAndDate()
{
    OnePhone phone;
    // The phone is attached in "mos" mode. outsideMainOsOnlyWarns attaches in "pos" to take the
    // warning path instead.
    QVERIFY(phone.attach("mos"));
    const OptionsHome& home = phone.home;
    QPhoneWidget view;
    // The outcome must be Bound; otherwise the backup requests below would have no device to name
    // files from.
    QCOMPARE(DeviceViewBinding::bindDevice({&view}, phone.device), DeviceViewBinding::Outcome::Bound);

    QStringList fields;
    ModalDialogDriver driver;
    driver.answer(readFields(fields, "lineEdit_filename", "lineEdit_factorypath"));
    view.backupDevice();
    // Two more requests: the same dialog, the names computed again over what the user typed.
    driver.answer([&fields](QWidget* modal) {
        modal->findChild<QLineEdit*>("lineEdit_filename")->setText("typed");
        return readFields(fields, "lineEdit_filename", "lineEdit_factorypath")(modal);
    });
    driver.answer(readFields(fields, "lineEdit_filename", "lineEdit_factorypath"));
    // Two more requests consume the two queued answers in order: first the typing step, then the
    // plain read.
    view.backupDevice();
    view.backupDevice();
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));

    // The expected names use the same day format as the view. For serial S they are
    // documents/backup_S_<day>.ab and documents/factory_S_<day>.
    const QString date = QDate::currentDate().toString("dd.MM.yyyy");
    const QString file = home.documents(QStringLiteral("backup_S_%1.ab").arg(date));
    const QString folder = home.documents(QStringLiteral("factory_S_%1").arg(date));
    // There are six entries, two per opening. The typed name shows up only in the opening that
    // typed it, and the third opening proposes the serial-and-date file again, so the name is
    // recomputed on every request.
    QCOMPARE(fields, QStringList({file, folder, "typed", folder, file, folder}));
    // Counting top-level DialogBackup widgets checks that exactly one remains after three
    // requests.
    int dialogs = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        dialogs += qobject_cast<DialogBackup*>(widget) != nullptr;
    QCOMPARE(dialogs, 1);
}

void tst_DeviceViewBackup::restoreOffersTheRememberedFile()
{
    OnePhone phone;
    QVERIFY(phone.attach("mos"));
    const OptionsHome& home = phone.home;
    QPhoneWidget view;
    // The binding outcome is not checked here; a wrong binding would show up as a missing or
    // different dialog below.
    DeviceViewBinding::bindDevice({&view}, phone.device);
    const QString file = home.documents("kept.ab");
    QFile archive(file);
    // The file must exist with at least one byte, because the restore dialog only offers a
    // remembered file that is present (see tst_DialogRestore's "both gone" row).
    QVERIFY(archive.open(QIODevice::WriteOnly) && archive.write("x") == 1);
    archive.close();
    ToolConst::setLatestBackupFile(file);

    QStringList fields;
    ModalDialogDriver driver;
    // The restore dialog names its folder field "lineEdit_factory", unlike the backup dialog's
    // "lineEdit_factorypath".
    driver.answer(readFields(fields, "lineEdit_filename", "lineEdit_factory"));
    view.restoreDevice();
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    // The folder field is empty because this test remembers no factory folder.
    QCOMPARE(fields, QStringList({file, QString()}));
}

void tst_DeviceViewBackup::factoryBackupThenRestoreGivesTheSameFactory()
{
    OnePhone phone;
    QVERIFY(phone.attach("mos"));
    const QStringList factory{"calibration.bin=calibration 1", "keys/wifi.bin=wifi key"};
    QVERIFY(phone.fixture.sim.setFactory("S", factory));
    QPhoneWidget view;
    QCOMPARE(DeviceViewBinding::bindDevice({&view}, phone.device), DeviceViewBinding::Outcome::Bound);

    // The factory partition alone, into the folder the view proposes; the result box; closed.
    // The clicks are queued: the driver answers the dialogs they open once its step has returned.
    ModalDialogDriver driver(30000);
    // This step returns invokeMethod's result, which is true once the click is queued. The driver
    // then moves on to the result box that the click opens.
    driver.answer([](QWidget* modal) {
        modal->findChild<QGroupBox*>("groupBox_androiddata")->setChecked(false);
        modal->findChild<QGroupBox*>("groupBox_factory")->setChecked(true);
        return QMetaObject::invokeMethod(modal->findChild<QPushButton*>("pushButton_Backup"), "click",
                                         Qt::QueuedConnection);
    });
    // The second answer records the result box's text and presses Ok.
    driver.answer(driver.readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    // The third answer finds the backup dialog again and cancels it, so backupDevice returns.
    driver.answer([](QWidget* modal) {
        QTest::mouseClick(modal->findChild<QPushButton*>("pushButton_Cancel"), Qt::LeftButton);
        return true;
    });
    view.backupDevice();
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    // Index 0 is the only box text recorded, the factory result.
    QVERIFY(driver.texts().value(0).startsWith("Factory backup finished with result:"));
    // The folder is read from ToolConst after the run, so it is whatever the backup actually wrote
    // to and remembered.
    const QString folder = ToolConst::latestFactoryBackupDir;
    QCOMPARE(SimulatedDevices::filesBelow(folder), factory);

    // The device loses its data; the restore dialog offers the folder, and puts it back.
    QVERIFY(phone.fixture.sim.setFactory("S", {"calibration.bin=lost"}));
    // The step refuses (returns false and clicks nothing) unless the dialog offers exactly the
    // folder the backup wrote.
    driver.answer([&folder](QWidget* modal) {
        if (modal->findChild<QLineEdit*>("lineEdit_factory")->text() != folder)
            return false;
        modal->findChild<QCheckBox*>("checkBox_factory")->setChecked(true);
        return QMetaObject::invokeMethod(modal->findChild<QPushButton*>("pushButton_restore"), "click",
                                         Qt::QueuedConnection);
    });
    view.restoreDevice();
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(phone.fixture.sim.factory("S"), factory);
    // After the push, the simulated partition is mounted read-only again.
    QCOMPARE(phone.fixture.sim.device("S").value("factory_mount").toString(), QString("ro"));
}

void tst_DeviceViewBackup::outsideMainOsOnlyWarns()
{
    OnePhone phone;
    // "pos" is not the mode the view accepts for backup or restore.
    QVERIFY(phone.attach("pos"));
    QPhoneWidget view;
    DeviceViewBinding::bindDevice({&view}, phone.device);
    RecordingLogSink sink;
    // The sink is bound to the view so that the view's warnings are recorded.
    sink.bind(view);
    ModalDialogDriver driver;
    // No answer is queued, because neither call is expected to open a dialog.
    driver.closeUnexpected();
    view.backupDevice();
    view.restoreDevice();
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    // There is one warning per request, in call order.
    QCOMPARE(sink.texts(Logger::Warning),
             QStringList({"The device must be in MOS to backup it", "The device must be in MOS to restore it"}));
}

// QTEST_MAIN provides the application object that QApplication::topLevelWidgets and the widgets
// above need.
QTEST_MAIN(tst_DeviceViewBackup)
#include "tst_DeviceViewBackup.moc"
