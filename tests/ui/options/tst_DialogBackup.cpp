// The backup dialog on the device simulator: the archive and the factory folder written by the fake
// adb, the verdict, what the settings remember, and the jobs that must not run or must end.

#include "ui/options/DialogBackup.h"

#include "ModalDialogDriver.h"
#include "OnePhone.h"
#include "RecordingLogSink.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

// Exercises DialogBackup directly: each test gets a freshly attached phone, a shown dialog, a log
// sink bound to it and a new modal-dialog driver.
class tst_DialogBackup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void backupWritesTheArchive_data();
    void backupWritesTheArchive();
    void emptyFieldMeansBackupAbInDocuments();
    void emptyArchiveFailsAndKeepsTheRememberedFile();
    void overwriteKeepsTheOldArchiveUntilTheNewOneIsGood();
    void cancelledOverwriteSkipsOnlyTheDataJob();
    void factoryBackupPullsIntoTheFolder_data();
    void factoryBackupPullsIntoTheFolder();
    void withoutDeviceNothingRuns();
    void adbThatCannotStartIsReported();
    void cancelEndsTheWholeAction_data();
    void cancelEndsTheWholeAction();

private:
    void clickBackup();
    // "data.ab" in the documents folder, holding "old archive", named in the file field.
    QString useOldArchive();

    // m_phone and m_dialog are rebuilt in every init and released in cleanup. m_driver is owned by
    // the dialog through its Qt parent.
    std::unique_ptr<OnePhone> m_phone;
    std::unique_ptr<DialogBackup> m_dialog;
    RecordingLogSink m_sink;
    ModalDialogDriver* m_driver = nullptr;
};

void tst_DialogBackup::initTestCase()
{
    // The name is set once, before any init builds a dialog.
    QCoreApplication::setApplicationName(QStringLiteral("Quillon Lite"));
}

void tst_DialogBackup::init()
{
    m_phone = std::make_unique<OnePhone>();
    QVERIFY(m_phone->attach());
    m_dialog = std::make_unique<DialogBackup>();
    // The sink is a member that lives across tests, so its earlier records are cleared before
    // binding it to the new dialog.
    m_sink.clear();
    // The sink is bound before setDevice, so anything the dialog logs from then on is recorded.
    m_sink.bind(*m_dialog);
    m_dialog->setDevice(m_phone->device);
    m_dialog->show();
    m_driver = new ModalDialogDriver(30000);
    // Parenting the driver to the dialog deletes it when cleanup resets m_dialog, so no answers
    // carry over to the next test.
    m_driver->setParent(m_dialog.get());
}

void tst_DialogBackup::cleanup()
{
    // What leftTools reports is collected while the phone still exists. The dialog and phone are
    // released before the check, so teardown happens even when the verify fails and returns early.
    const QStringList left = m_phone ? m_phone->leftTools() : QStringList();
    m_dialog.reset();
    m_phone.reset();
    QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
}

void tst_DialogBackup::clickBackup()
{
    QTest::mouseClick(child<QPushButton>(*m_dialog, "pushButton_Backup"), Qt::LeftButton);
}

QString tst_DialogBackup::useOldArchive()
{
    const QString file = m_phone->home.documents("data.ab");
    QFile old(file);
    // 11 is the length of "old archive". On failure an empty path is returned, which callers
    // verify against.
    if (!old.open(QIODevice::WriteOnly) || old.write("old archive") != 11)
        return QString();
    child<QLineEdit>(*m_dialog, "lineEdit_filename")->setText(file);
    return file;
}

void tst_DialogBackup::backupWritesTheArchive_data()
{
    // The options column is the argument list the simulator should receive after -f: "-all", then
    // -apk or -noapk, then -shared or -noshared, following the two boxes.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("apk");
    QTest::addColumn<bool>("shared");
    QTest::addColumn<QString>("options");
    QTest::newRow("both ticked") << "data.ab" << true << true << "-all -apk -shared";
    QTest::newRow("both unticked") << "data.ab" << false << false << "-all -noapk -noshared";
    // One argument for adb however the name is written: no shell, no quoting.
    QTest::newRow("blank, quote and backslash") << "my \"old\" back\\up.ab" << true << false << "-all -apk -noshared";
}

void tst_DialogBackup::backupWritesTheArchive()
{
    QFETCH(QString, name);
    QFETCH(bool, apk);
    QFETCH(bool, shared);
    QFETCH(QString, options);
    const QString file = m_phone->home.documents(name);
    child<QLineEdit>(*m_dialog, "lineEdit_filename")->setText(file);
    child<QCheckBox>(*m_dialog, "checkBox_apk")->setChecked(apk);
    child<QCheckBox>(*m_dialog, "checkBox_shared")->setChecked(shared);
    // The only modal expected is the result box; its text is recorded and it is closed with Ok.
    m_driver->answer(m_driver->readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    clickBackup();
    QVERIFY2(m_driver->allAnswered(), qPrintable(m_driver->failures().join('\n')));

    QCOMPARE(m_driver->texts(), QStringList{"Backup completed Successfully"});
    // Unless backup_bytes says otherwise, the simulated backup writes 1024 bytes (other tests set
    // 0 and 2048).
    QCOMPARE(QFileInfo(file).size(), qint64(1024));
    const QJsonObject backup = m_phone->fixture.sim.device("S").value("backup").toObject();
    // The simulator's record shows the file arrived unchanged as one argument, even for the row
    // with blanks, quotes and a backslash.
    QCOMPARE(backup.value("file").toString(), file);
    QCOMPARE(backup.value("options").toVariant().toStringList().join(' '), options);
    const QStringList log = m_phone->fixture.sim.commandLog();
    // Both commands in the log show that the dialog sets sys.backup_status and reads it back.
    QVERIFY(log.contains("adb -s S shell setprop sys.backup_status done"));
    QVERIFY(log.contains("adb -s S shell getprop sys.backup_status"));
    // A successful backup is remembered under "LatestBackupFile".
    QCOMPARE(OptionsHome::stored("LatestBackupFile").toString(), file);
    // The debug line quotes the adb path and the file, followed by the option list.
    QVERIFY(m_sink.texts(Logger::Debug)
                .contains(QStringLiteral("\"%1\" -s S backup -f \"%2\" %3").arg(FMConst::AdbCmd(), file, options)));
    QVERIFY(m_sink.texts(Logger::Info).contains(QStringLiteral("Backup completed Successfully (%1)").arg(file)));
    // The Backup button is enabled again once the job has returned.
    QVERIFY(child<QPushButton>(*m_dialog, "pushButton_Backup")->isEnabled());
}

void tst_DialogBackup::emptyFieldMeansBackupAbInDocuments()
{
    child<QLineEdit>(*m_dialog, "lineEdit_filename")->clear();
    m_driver->answer(ModalDialogDriver::pressButton(QDialogButtonBox::Ok));
    // backupAndroidData is called directly and returns true here.
    QVERIFY(m_dialog->backupAndroidData());
    // An empty field is replaced by documents/backup.ab, and that path is written back into the
    // field.
    QCOMPARE(child<QLineEdit>(*m_dialog, "lineEdit_filename")->text(), m_phone->home.documents("backup.ab"));
    QVERIFY(QFileInfo(m_phone->home.documents("backup.ab")).size() > 0);
}

void tst_DialogBackup::emptyArchiveFailsAndKeepsTheRememberedFile()
{
    ToolConst::setLatestBackupFile(QStringLiteral("/earlier/backup.ab"));
    // backup_bytes 0 makes the simulator produce an empty archive, which the dialog reports as
    // "Backup failed".
    QVERIFY(m_phone->fixture.sim.setFault("S", "backup_bytes", "0"));
    child<QLineEdit>(*m_dialog, "lineEdit_filename")->setText(m_phone->home.documents("empty.ab"));
    m_driver->answer(m_driver->readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    QVERIFY(m_dialog->backupAndroidData());
    QCOMPARE(m_driver->texts(), QStringList{"Backup failed"});
    // A failed backup leaves the earlier remembered file in place.
    QCOMPARE(OptionsHome::stored("LatestBackupFile").toString(), QString("/earlier/backup.ab"));
    QVERIFY(m_sink.texts(Logger::Info).contains("Backup failed"));
}

void tst_DialogBackup::overwriteKeepsTheOldArchiveUntilTheNewOneIsGood()
{
    const QString file = useOldArchive();
    QVERIFY(!file.isEmpty());
    QFile old(file);

    // A failed backup over it: the old archive is still there, nothing beside it.
    QVERIFY(m_phone->fixture.sim.setFault("S", "backup_bytes", "0"));
    // The first modal is the overwrite prompt, answered by its "Overwrite" button; the second is
    // the result box.
    m_driver->answer(m_driver->readBoxText(ModalDialogDriver::pressButton(QStringLiteral("Overwrite"))));
    m_driver->answer(m_driver->readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    QVERIFY(m_dialog->backupAndroidData());
    QVERIFY2(m_driver->allAnswered(), qPrintable(m_driver->failures().join('\n')));
    QCOMPARE(m_driver->texts(), QStringList({"Backup file already exists.\nOverwrite it?", "Backup failed"}));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old archive"));
    old.close();
    // Only data.ab is in the documents folder, so the failed run left no partial file beside the
    // old archive.
    QCOMPARE(QDir(m_phone->home.documents()).entryList(QDir::Files), QStringList{"data.ab"});

    // A good one replaces it.
    QVERIFY(m_phone->fixture.sim.setFault("S", "backup_bytes", "2048"));
    m_driver->answer(ModalDialogDriver::pressButton(QStringLiteral("Overwrite")));
    m_driver->answer(m_driver->readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    QVERIFY(m_dialog->backupAndroidData());
    // texts() accumulates across both runs, so the last entry belongs to the second one.
    QCOMPARE(m_driver->texts().last(), QString("Backup completed Successfully"));
    QCOMPARE(QFileInfo(file).size(), qint64(2048));
    QCOMPARE(QDir(m_phone->home.documents()).entryList(QDir::Files), QStringList{"data.ab"});
}

void tst_DialogBackup::cancelledOverwriteSkipsOnlyTheDataJob()
{
    const QString file = useOldArchive();
    QVERIFY(!file.isEmpty());
    child<QGroupBox>(*m_dialog, "groupBox_factory")->setChecked(true);
    child<QLineEdit>(*m_dialog, "lineEdit_factorypath")->setText(m_phone->home.documents("factory"));
    // Cancel on the overwrite prompt skips the data job. The factory job still runs and shows its
    // result box.
    m_driver->answer(ModalDialogDriver::pressButton(QDialogButtonBox::Cancel));
    m_driver->answer(m_driver->readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    clickBackup();
    QVERIFY2(m_driver->allAnswered(), qPrintable(m_driver->failures().join('\n')));
    QVERIFY(m_sink.texts(Logger::Info).contains("Backup cancelled by user"));
    QVERIFY(m_driver->texts().value(0).startsWith("Factory backup finished with result:\n "));
    // The partition's files at their own paths, no "factory" level added.
    QCOMPARE(SimulatedDevices::filesBelow(m_phone->home.documents("factory")),
             QStringList{"calibration.bin=sim factory data\n"});
    for (const QString& line : m_phone->fixture.sim.commandLog())
        QVERIFY2(!line.contains(" backup "), qPrintable(line));
    // 11 bytes means the old archive was left untouched.
    QCOMPARE(QFileInfo(file).size(), qint64(11));
}

void tst_DialogBackup::factoryBackupPullsIntoTheFolder_data()
{
    QTest::addColumn<QString>("fault"); // a knob of the device, "" for none
    QTest::addColumn<int>("icon");
    QTest::newRow("pulled") << "" << int(QMessageBox::Information);
    // fail_match "pull" makes the pull fail, and the result box then carries the Critical icon.
    QTest::newRow("pull fails") << "pull" << int(QMessageBox::Critical);
}

void tst_DialogBackup::factoryBackupPullsIntoTheFolder()
{
    QFETCH(QString, fault);
    QFETCH(int, icon);
    if (!fault.isEmpty())
        QVERIFY(m_phone->fixture.sim.setFault("S", "fail_match", fault));
    // Clearing the field lets the dialog fall back to documents/factory, which it writes back into
    // the field.
    child<QLineEdit>(*m_dialog, "lineEdit_factorypath")->clear();
    int shownIcon = -1;
    // The icon is captured before Ok closes the box.
    m_driver->answer(m_driver->readBoxText([&shownIcon](QWidget* modal) {
        shownIcon = int(static_cast<QMessageBox*>(modal)->icon());
        return ModalDialogDriver::pressButton(QDialogButtonBox::Ok)(modal);
    }));
    QVERIFY(m_dialog->backupFactoryData());
    QVERIFY2(m_driver->allAnswered(), qPrintable(m_driver->failures().join('\n')));
    const QString folder = m_phone->home.documents("factory");
    QCOMPARE(child<QLineEdit>(*m_dialog, "lineEdit_factorypath")->text(), folder);
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(shownIcon, icon);
    QVERIFY(m_driver->texts().value(0).startsWith("Factory backup finished with result:\n "));
    const QStringList log = m_phone->fixture.sim.commandLog();
    const int root = log.indexOf("adb -s S root");
    QVERIFY(root >= 0);
    // Root, wait-for-device and pull must be consecutive commands. "/factory/." copies the
    // partition's contents rather than the folder itself.
    QCOMPARE(log.value(root + 1), QString("adb -s S wait-for-device"));
    QCOMPARE(log.value(root + 2), QStringLiteral("adb -s S pull /factory/. %1").arg(folder));
    // Files are only compared when the pull succeeded.
    if (fault.isEmpty())
        QCOMPARE(SimulatedDevices::filesBelow(folder), QStringList{"calibration.bin=sim factory data\n"});
    // The folder is remembered in both rows, including when the pull fails.
    QCOMPARE(OptionsHome::stored("LatestFactoryBackupDir").toString(), folder);
    QVERIFY(m_sink.texts(Logger::Info)
                .contains(QStringLiteral("\"%1\" -s S pull /factory/. \"%2\"").arg(FMConst::AdbCmd(), folder)));
    QVERIFY(m_sink.texts(Logger::Info).contains("Factory backup finished"));
}

void tst_DialogBackup::withoutDeviceNothingRuns()
{
    // With a null device and both jobs ticked (factory at the next line), each job warns once and
    // no command reaches the simulator.
    m_dialog->setDevice(FlashDevice2Ptr());
    const int before = m_phone->fixture.sim.commandLog().size();
    child<QGroupBox>(*m_dialog, "groupBox_factory")->setChecked(true);
    m_driver->closeUnexpected();
    clickBackup();
    QVERIFY2(m_driver->allAnswered(), qPrintable(m_driver->failures().join('\n')));
    QCOMPARE(m_sink.texts(Logger::Warning), QStringList({"Invalid device", "Invalid device"}));
    QCOMPARE(m_phone->fixture.sim.commandLog().size(), before);
}

void tst_DialogBackup::adbThatCannotStartIsReported()
{
    // adb is broken first, and AdbCmd is read afterwards so the expected error names the broken
    // path.
    QVERIFY(m_phone->breakAdb());
    const QString broken = FMConst::AdbCmd();
    m_driver->closeUnexpected();
    // backupFactoryData returns false when adb cannot start, and no dialog opens.
    QVERIFY(!m_dialog->backupFactoryData());
    QVERIFY2(m_driver->allAnswered(), qPrintable(m_driver->failures().join('\n')));
    QVERIFY(m_sink.texts(Logger::Error).value(0).startsWith(QStringLiteral("Failed to execute \"%1\"").arg(broken)));
    QVERIFY(child<QPushButton>(*m_dialog, "pushButton_Backup")->isEnabled());
}

void tst_DialogBackup::cancelEndsTheWholeAction_data()
{
    QTest::addColumn<QStringList>("knobs"); // the device's faults: the step where it stops answering
    QTest::addColumn<QString>("step");      // that step's command
    QTest::addColumn<QStringList>("boxes"); // what showed before it
    const QStringList done{"Backup completed Successfully"};
    // In the factory rows, the Android backup has already finished, so its success box shows
    // before the hang. The Android rows hang before any box.
    QTest::newRow("status probe") << QStringList{"hang_match=setprop"} << "setprop sys.backup_status" << QStringList();
    // The archive is written, then adb waits for the user's confirmation on the device.
    QTest::newRow("Android backup") << QStringList{"delay_match=backup -f", "delay_ms=60000"} << " backup -f "
                                    << QStringList();
    QTest::newRow("adb root") << QStringList{"hang_match=S root"} << "-s S root" << done;
    QTest::newRow("wait for the device") << QStringList{"hang_match=wait-for-device"} << "wait-for-device" << done;
    QTest::newRow("factory pull") << QStringList{"hang_match=pull"} << " pull " << done;
}

void tst_DialogBackup::cancelEndsTheWholeAction()
{
    QFETCH(QStringList, knobs);
    QFETCH(QString, step);
    QFETCH(QStringList, boxes);
    for (const QString& knob : knobs)
        QVERIFY(m_phone->fixture.sim.setFault("S", knob.section('=', 0, 0), knob.section('=', 1)));
    const QString archive = m_phone->home.documents("data.ab");
    const QString folder = m_phone->home.documents("factory");
    child<QLineEdit>(*m_dialog, "lineEdit_filename")->setText(archive);
    child<QGroupBox>(*m_dialog, "groupBox_factory")->setChecked(true);
    child<QLineEdit>(*m_dialog, "lineEdit_factorypath")->setText(folder);
    // One Ok answer is queued per box expected before the cancel.
    for (int box = 0; box < boxes.size(); ++box)
        m_driver->answer(m_driver->readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    m_driver->closeUnexpected();
    // The user cancels once the device stops answering; the window must have kept turning.
    clickWhenReceived(*m_phone, child<QPushButton>(*m_dialog, "pushButton_Cancel"), step, m_dialog.get());
    // Gaps in the event loop are measured from here through the whole run. Any stretch of 3000 ms
    // or more fails the test.
    const EventLoopGaps gaps;
    clickBackup();
    QVERIFY2(m_driver->allAnswered(), qPrintable(m_driver->failures().join('\n')));
    QVERIFY2(gaps.longestMs() < 3000,
             qPrintable(QStringLiteral("the window stood still for %1 ms").arg(gaps.longestMs())));

    // Nothing ran after the step that was cancelled, and the cancel was reported as one.
    const QStringList log = m_phone->fixture.sim.commandLog();
    // The last logged command must be the hung step, so nothing ran after it.
    QVERIFY2(!log.isEmpty() && log.last().contains(step), qPrintable(log.join('\n')));
    QCOMPARE(m_driver->texts(), boxes);
    QVERIFY(m_sink.texts(Logger::Info).contains("Backup cancelled by user"));
    QVERIFY(!m_sink.texts(Logger::Info).contains("Backup failed"));
    QVERIFY(!m_sink.texts(Logger::Info).contains("Factory backup finished"));
    QVERIFY(!m_dialog->isVisible());
    QVERIFY(child<QPushButton>(*m_dialog, "pushButton_Backup")->isEnabled());
    // What a cancelled job wrote is not kept as a backup; the factory job did not start after a
    // cancel of the Android one.
    QCOMPARE(QFileInfo::exists(archive), !boxes.isEmpty());
    // The factory folder exists only in the row cancelled during the pull.
    QCOMPARE(QFileInfo::exists(folder), step == " pull ");
    QVERIFY(!OptionsHome::stored("LatestFactoryBackupDir").isValid());
    // Tools left running after the cancel must end within 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(m_phone->fixture.sim.runningTools().isEmpty(), 10000);
}

QTEST_MAIN(tst_DialogBackup)
#include "tst_DialogBackup.moc"
