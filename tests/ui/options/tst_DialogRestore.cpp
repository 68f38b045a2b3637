// The restore dialog on the device simulator: what it offers from the remembered backup, the adb
// commands of both jobs, the status poll and its ends, and the refusals.

#include "ui/options/DialogRestore.h"

#include "ModalDialogDriver.h"
#include "OnePhone.h"
#include "RecordingLogSink.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

// Exercises DialogRestore directly: each test gets a freshly attached phone, a shown dialog with
// short poll timing, a bound log sink and a new modal-dialog driver.
class tst_DialogRestore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void offersTheRememberedBackup_data();
    void offersTheRememberedBackup();
    void restoreSendsTheArchive_data();
    void restoreSendsTheArchive();
    void statusPollEnds_data();
    void statusPollEnds();
    void factoryRestorePushesWhileWritable();
    void tickedJobWithoutFileRunsNothing();
    void withoutDeviceNothingRuns();
    void cancelClosesTheDialog();
    void cancelEndsTheWholeRestore_data();
    void cancelEndsTheWholeRestore();
    void restoreProgramThatCannotStartIsNotAwaited();

private:
    void clickRestore();
    QString writeFile(const QString& name);

    std::unique_ptr<OnePhone> m_phone;
    std::unique_ptr<DialogRestore> m_dialog;
    RecordingLogSink m_sink;
    ModalDialogDriver* m_driver = nullptr;
};

namespace {

// This is the text of the box shown once the Android restore has started. It is compared verbatim,
// spacing included.
const char* const kStarted = "Restore initiated,  please press 'restore my data' on device side to start restore "
                             "process and check your device";

} // namespace

void tst_DialogRestore::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Quillon Lite"));
}

void tst_DialogRestore::init()
{
    m_phone = std::make_unique<OnePhone>();
    QVERIFY(m_phone->attach());
    m_dialog = std::make_unique<DialogRestore>();
    // The second argument is the bound on the status poll, as statusPollEnds shows by lowering it
    // for one row and raising it for the others.
    m_dialog->job().setPollTiming(50, 5000);
    m_dialog->show();
    m_sink.clear();
    m_sink.bind(*m_dialog);
    m_driver = new ModalDialogDriver(30000);
    // Parenting the driver to the dialog deletes it, with any queued answers, when cleanup resets
    // m_dialog.
    m_driver->setParent(m_dialog.get());
}

void tst_DialogRestore::cleanup()
{
    // The leftover tools are collected before the dialog and phone are released, and checked
    // after, so teardown still happens on failure.
    const QStringList left = m_phone ? m_phone->leftTools() : QStringList();
    m_dialog.reset();
    m_phone.reset();
    QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
}

void tst_DialogRestore::clickRestore()
{
    QTest::mouseClick(child<QPushButton>(*m_dialog, "pushButton_restore"), Qt::LeftButton);
}

QString tst_DialogRestore::writeFile(const QString& name)
{
    const QString path = m_phone->home.documents(name);
    // Names may contain a subfolder such as "factory/calibration.bin", so the parent path is
    // created first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // 5 is the length of "data\n". An empty path means the write failed.
    if (!file.open(QIODevice::WriteOnly) || file.write("data\n") != 5)
        return QString();
    return path;
}

void tst_DialogRestore::offersTheRememberedBackup_data()
{
    QTest::addColumn<QString>("file"); // remembered: "" none, "gone" a missing one, else written
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("dataTicked");
    QTest::addColumn<bool>("fileShown");
    QTest::addColumn<bool>("factoryTicked");
    QTest::addColumn<bool>("folderShown");
    // With nothing remembered, both boxes end up unticked and the typed name stays. When both are
    // gone, the factory box stays ticked but both fields are empty.
    QTest::newRow("nothing remembered") << ""
                                        << "" << false << false << false << false;
    QTest::newRow("both exist") << "a.ab"
                                << "factory/x" << true << true << true << true;
    QTest::newRow("both gone") << "gone"
                               << "gone" << false << false << true << false;
}

void tst_DialogRestore::offersTheRememberedBackup()
{
    QFETCH(QString, file);
    QFETCH(QString, folder);
    QFETCH(bool, dataTicked);
    QFETCH(bool, fileShown);
    QFETCH(bool, factoryTicked);
    QFETCH(bool, folderShown);
    // The helper maps "" to no path and "gone" to a documents path that is never written. Any
    // other name is written and its path returned.
    auto remembered = [this](const QString& name) {
        if (name.isEmpty())
            return QString();
        return name == "gone" ? m_phone->home.documents("gone") : writeFile(name);
    };
    ToolConst::latestBackupFile = remembered(file);
    // A folder row such as "factory/x" writes the file x and remembers its parent,
    // documents/factory.
    ToolConst::latestFactoryBackupDir = folder.isEmpty() || folder == "gone"
        ? remembered(folder)
        : QFileInfo(remembered(folder)).absolutePath();
    // The factory box is ticked and a name typed before setDevice, so the checks below show what
    // setDevice changes.
    child<QCheckBox>(*m_dialog, "checkBox_factory")->setChecked(true);
    child<QLineEdit>(*m_dialog, "lineEdit_filename")->setText("typed");
    m_dialog->setDevice(m_phone->device);
    QCOMPARE(child<QCheckBox>(*m_dialog, "checkBox_androiddata")->isChecked(), dataTicked);
    QCOMPARE(child<QCheckBox>(*m_dialog, "checkBox_factory")->isChecked(), factoryTicked);
    const QString fileField = child<QLineEdit>(*m_dialog, "lineEdit_filename")->text();
    // The expected file field is the remembered path when offered, "typed" when nothing is
    // remembered, and empty when the remembered file is gone.
    QCOMPARE(fileField, fileShown ? ToolConst::latestBackupFile.get() : file.isEmpty() ? QString("typed") : QString());
    QCOMPARE(child<QLineEdit>(*m_dialog, "lineEdit_factory")->text().isEmpty(), !folderShown);
}

void tst_DialogRestore::restoreSendsTheArchive_data()
{
    QTest::addColumn<QString>("knob"); // device knob=value, "" for none
    QTest::addColumn<bool>("box");
    QTest::newRow("no status property") << "no_backup_status=1" << true;
    QTest::newRow("status done") << "backup_status=running,done" << true;
    QTest::newRow("status completed") << "backup_status=running,completed" << false;
}

void tst_DialogRestore::restoreSendsTheArchive()
{
    QFETCH(QString, knob);
    QFETCH(bool, box);
    const QStringList pair = knob.split('=');
    // The knob is split at '=' into the simulator's fault name and value.
    QVERIFY(m_phone->fixture.sim.setFault("S", pair.value(0), pair.value(1)));
    // The archive name contains a blank, quotes and a backslash, to check it reaches adb as one
    // argument.
    ToolConst::latestBackupFile = writeFile("my \"old\" back\\up.ab");
    m_dialog->setDevice(m_phone->device);
    // Only rows whose status ends in "done", or that have no status property, expect the started
    // box.
    if (box)
        m_driver->answer(m_driver->readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    m_driver->closeUnexpected();
    m_dialog->show();
    clickRestore();
    QVERIFY2(m_driver->allAnswered(), qPrintable(m_driver->failures().join('\n')));
    QCOMPARE(m_driver->texts(), box ? QStringList{kStarted} : QStringList());
    // The raw command log shows the path as a single argument after "restore".
    QVERIFY(m_phone->fixture.sim.commandLog().contains(QStringLiteral("adb -s S restore ")
                                                       + ToolConst::latestBackupFile.get()));
    // The simulator records a non-empty "restored" value once it has received the archive.
    QVERIFY(!m_phone->fixture.sim.device("S").value("restored").toString().isEmpty());
    QVERIFY(m_sink.texts(Logger::Debug)
                .contains(QStringLiteral("\"%1\" -s S restore \"%2\"")
                              .arg(FMConst::AdbCmd(), ToolConst::latestBackupFile.get())));
    QVERIFY(!m_dialog->isVisible());
}

void tst_DialogRestore::statusPollEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("running for ever: the bound") << "bound";
    QTest::newRow("device unplugged") << "unplug";
    QTest::newRow("cancel") << "cancel";
}

void tst_DialogRestore::statusPollEnds()
{
    QFETCH(QString, how);
    // The status never leaves "running", so only the bound, an unplug or a cancel can end the
    // poll.
    QVERIFY(m_phone->fixture.sim.setFault("S", "backup_status", "running"));
    ToolConst::latestBackupFile = writeFile("a.ab");
    m_dialog->setDevice(m_phone->device);
    // The "bound" row ends after 1500. The other rows use 60000, so passing the 50000 check means
    // the unplug or cancel ended them.
    m_dialog->job().setPollTiming(50, how == "bound" ? 1500 : 60000);
    QElapsedTimer elapsed;
    elapsed.start();
    if (how == "unplug")
        QTimer::singleShot(500, m_dialog.get(), [this] { m_phone->fixture.sim.unplug("S"); });
    if (how == "cancel")
        QTimer::singleShot(500, m_dialog.get(), [this] {
            QTest::mouseClick(child<QPushButton>(*m_dialog, "pushButton_Cancel"), Qt::LeftButton);
        });
    if (how != "cancel")
        m_driver->answer(m_driver->readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    m_driver->closeUnexpected();
    // retoreAndroidData is called directly, and the timers fire while it waits.
    m_dialog->retoreAndroidData();
    QVERIFY2(m_driver->allAnswered(), qPrintable(m_driver->failures().join('\n')));
    QVERIFY2(elapsed.elapsed() < 50000, "the poll ran to the long bound");
    if (how == "cancel")
        QVERIFY(m_sink.texts(Logger::Info).contains("Restore cancelled by user"));
    else
        QCOMPARE(m_driver->texts(), QStringList{kStarted});
}

void tst_DialogRestore::factoryRestorePushesWhileWritable()
{
    // Writing documents/factory/calibration.bin makes documents/factory the remembered folder.
    const QString folder = QFileInfo(writeFile("factory/calibration.bin")).absolutePath();
    ToolConst::latestFactoryBackupDir = folder;
    m_dialog->setDevice(m_phone->device);
    child<QCheckBox>(*m_dialog, "checkBox_factory")->setChecked(true);
    m_driver->closeUnexpected();
    m_dialog->show();
    clickRestore();
    QVERIFY2(m_driver->allAnswered(), qPrintable(m_driver->failures().join('\n')));
    const QStringList log = m_phone->fixture.sim.commandLog();
    const int root = log.indexOf("adb -s S root");
    QVERIFY(root >= 0);
    // Five consecutive commands are expected: root, wait-for-device, remount read-write, push the
    // folder's contents, remount read-only.
    QCOMPARE(log.mid(root, 5),
             QStringList({"adb -s S root", "adb -s S wait-for-device", "adb -s S shell mount -o remount,rw /factory",
                          QStringLiteral("adb -s S push %1/. /factory").arg(folder),
                          "adb -s S shell mount -o remount,ro /factory"}));
    // The folder's files onto the partition's own paths.
    QCOMPARE(m_phone->fixture.sim.factory("S"), QStringList{"calibration.bin=data\n"});
    // After the push, the partition is left mounted read-only.
    QCOMPARE(m_phone->fixture.sim.device("S").value("factory_mount").toString(), QString("ro"));
    QVERIFY(!m_dialog->isVisible());
}

void tst_DialogRestore::tickedJobWithoutFileRunsNothing()
{
    m_dialog->setDevice(m_phone->device);
    child<QCheckBox>(*m_dialog, "checkBox_androiddata")->setChecked(true);
    child<QLineEdit>(*m_dialog, "lineEdit_filename")->clear();
    child<QCheckBox>(*m_dialog, "checkBox_factory")->setChecked(true);
    // The folder "nothing" is never created, so neither ticked job has a source.
    child<QLineEdit>(*m_dialog, "lineEdit_factory")->setText(m_phone->home.documents("nothing"));
    const int before = m_phone->fixture.sim.commandLog().size();
    m_driver->closeUnexpected();
    m_dialog->show();
    clickRestore();
    QVERIFY2(m_driver->allAnswered(), qPrintable(m_driver->failures().join('\n')));
    // There is one error per job, data first, and the log length shows that no command was sent.
    QCOMPARE(m_sink.texts(Logger::Error),
             QStringList({"Restore error, ab file not found", "Restore error, factory directory not found"}));
    QCOMPARE(m_phone->fixture.sim.commandLog().size(), before);
    QVERIFY(!m_dialog->isVisible());
}

void tst_DialogRestore::withoutDeviceNothingRuns()
{
    ToolConst::latestBackupFile = writeFile("a.ab");
    ToolConst::latestFactoryBackupDir = QFileInfo(writeFile("factory/calibration.bin")).absolutePath();
    // With a null device, two warnings are expected and the simulator receives nothing.
    m_dialog->setDevice(FlashDevice2Ptr());
    child<QCheckBox>(*m_dialog, "checkBox_factory")->setChecked(true);
    const int before = m_phone->fixture.sim.commandLog().size();
    m_driver->closeUnexpected();
    clickRestore();
    QVERIFY2(m_driver->allAnswered(), qPrintable(m_driver->failures().join('\n')));
    QCOMPARE(m_sink.texts(Logger::Warning), QStringList({"Invalid device", "Invalid device"}));
    QCOMPARE(m_phone->fixture.sim.commandLog().size(), before);
}

void tst_DialogRestore::cancelClosesTheDialog()
{
    m_dialog->setDevice(m_phone->device);
    m_dialog->show();
    QTest::mouseClick(child<QPushButton>(*m_dialog, "pushButton_Cancel"), Qt::LeftButton);
    // Cancel with no job running logs exactly one info line and closes the dialog.
    QCOMPARE(m_sink.texts(Logger::Info), QStringList{"Restore cancelled by user"});
    QVERIFY(!m_dialog->isVisible());
}

void tst_DialogRestore::cancelEndsTheWholeRestore_data()
{
    // Rows with data false leave only the factory job, which hangs at root or at the push.
    QTest::addColumn<bool>("data");    // the archive ticked as well as the factory folder
    QTest::addColumn<QString>("hang"); // the device's hang_match: the step where it stops answering
    QTest::addColumn<QString>("step"); // that step's command
    QTest::newRow("status probe") << true << "setprop"
                                  << "setprop sys.backup_status";
    QTest::newRow("Android restore") << true << " restore "
                                     << " restore ";
    QTest::newRow("adb root") << false << "S root"
                              << "-s S root";
    QTest::newRow("factory push") << false << " push "
                                  << " push ";
}

void tst_DialogRestore::cancelEndsTheWholeRestore()
{
    QFETCH(bool, data);
    QFETCH(QString, hang);
    QFETCH(QString, step);
    QVERIFY(m_phone->fixture.sim.setFault("S", "hang_match", hang));
    ToolConst::latestBackupFile = writeFile("a.ab");
    ToolConst::latestFactoryBackupDir = QFileInfo(writeFile("factory/calibration.bin")).absolutePath();
    m_dialog->setDevice(m_phone->device);
    child<QCheckBox>(*m_dialog, "checkBox_androiddata")->setChecked(data);
    child<QCheckBox>(*m_dialog, "checkBox_factory")->setChecked(true);
    m_driver->closeUnexpected();
    m_dialog->show();
    clickWhenReceived(*m_phone, child<QPushButton>(*m_dialog, "pushButton_Cancel"), step, m_dialog.get());
    const EventLoopGaps gaps;
    clickRestore();
    QVERIFY2(m_driver->allAnswered(), qPrintable(m_driver->failures().join('\n')));
    QVERIFY2(gaps.longestMs() < 3000,
             qPrintable(QStringLiteral("the window stood still for %1 ms").arg(gaps.longestMs())));
    const QStringList log = m_phone->fixture.sim.commandLog();
    QVERIFY2(!log.isEmpty() && log.last().contains(step), qPrintable(log.join('\n')));
    // The cancel is reported once, even when both jobs are ticked.
    QCOMPARE(m_sink.texts(Logger::Info).count("Restore cancelled by user"), 1);
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), int(QDialog::Rejected));       // closed as cancelled, not as done
    QCOMPARE(m_phone->fixture.sim.factory("S"), QStringList()); // untouched: never pushed
}

void tst_DialogRestore::restoreProgramThatCannotStartIsNotAwaited()
{
    ToolConst::latestBackupFile = writeFile("a.ab");
    m_dialog->setDevice(m_phone->device);
    // adb is broken after setDevice, and AdbCmd is read afterwards so the expected error names the
    // broken path.
    QVERIFY(m_phone->breakAdb());
    const QString broken = FMConst::AdbCmd();
    m_driver->closeUnexpected();
    m_dialog->retoreAndroidData();
    QVERIFY2(m_driver->allAnswered(), qPrintable(m_driver->failures().join('\n')));
    // The only record is the error line. No box opens, and the call returns without waiting on the
    // status poll.
    QCOMPARE(m_sink.texts(Logger::Error),
             QStringList{QStringLiteral("Failed to execute \"%1\" -s S restore \"%2\"")
                             .arg(broken, ToolConst::latestBackupFile.get())});
}

// QTEST_MAIN creates the application object that the dialog and QTest::mouseClick need.
QTEST_MAIN(tst_DialogRestore)
#include "tst_DialogRestore.moc"
