/*
 * Runs a device backup from the dialog: a click begins m_job, runs the Android archive backup when
 * its group is ticked, then the factory pull unless the first was cancelled. Each job takes the
 * window through startJob and endJob, runs adb through runBackupJob and ends in a message box. An
 * existing archive is kept while adb writes a ".partial" beside it, and is replaced only when the
 * verdict is success. reject cancels m_job, and each job checks wasCancelled after its adb steps.
 */
#include "ui/options/DialogBackup.h"

#include "loader/ToolConst.h"
#include "ui_DialogBackup.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

namespace {

// Appended to the application's name in the overwrite question's title, and passed to every
// showBox.
const QString kTitle = QStringLiteral(" - Device backup");
// Set on the device and read back before the backup: when the device keeps it, the verdict waits
// for the device's own status instead of assuming "completed".
const QString kStatusProperty = QStringLiteral("sys.backup_status");

} // namespace

DialogBackup::DialogBackup(QWidget* parent)
    : AdbDeviceDialog(QStringLiteral("Backup"), parent)
    , m_ui(std::make_unique<Ui_DialogBackup>())
{
    m_ui->setupUi(this);
    // Both stay hidden until a job shows them.
    m_ui->progressBar->hide();
    m_ui->label_info->hide();
    setWindowTitle(tr("Device backup"));
    // The Browse dialog opens here until a file has been chosen.
    m_lastFolder = documentsFolder();
}

DialogBackup::~DialogBackup() = default;

void DialogBackup::setDevice(const FlashDevice2Ptr& device)
{
    holdDevice(device);
    // A new device makes the window idle again, whatever an earlier run left.
    m_ui->pushButton_Backup->setEnabled(true);
    m_ui->progressBar->hide();
}

void DialogBackup::setBackupFile(const QString& file)
{
    m_ui->lineEdit_filename->setText(file);
}

void DialogBackup::setFactoryBackupDir(const QString& folder)
{
    m_ui->lineEdit_factorypath->setText(folder);
}

void DialogBackup::on_pushButton_Backup_clicked()
{
    m_job.begin();
    if (m_ui->groupBox_androiddata->isChecked())
        backupAndroidData();
    // A cancel ends the whole action: the factory job does not start after it.
    if (m_ui->groupBox_factory->isChecked() && !m_job.wasCancelled())
        backupFactoryData();
}

bool DialogBackup::backupAndroidData()
{
    // Nothing has started yet, so only the button is put back; the window is not busy.
    if (!checkDevice()) {
        m_ui->pushButton_Backup->setEnabled(true);
        return false;
    }
    // The field shows the default name, so the success message and the remembered file use the
    // same name adb wrote.
    if (m_ui->lineEdit_filename->text().isEmpty())
        m_ui->lineEdit_filename->setText(documentsFolder() + QDir::separator() + QStringLiteral("backup.ab"));
    // A relative name resolves against the current directory.
    const QString file = QFileInfo(m_ui->lineEdit_filename->text()).absoluteFilePath();
    QString written = file;
    if (QFileInfo::exists(file)) {
        QMessageBox ask(QMessageBox::Information, QCoreApplication::applicationName() + kTitle,
                        tr("Backup file already exists.\nOverwrite it?"), QMessageBox::Yes | QMessageBox::Cancel);
        ask.setDefaultButton(QMessageBox::Yes);
        ask.setEscapeButton(QMessageBox::Cancel);
        ask.button(QMessageBox::Yes)->setText(tr("Overwrite"));
        // Closing the box or pressing Escape counts as Cancel: no adb command runs.
        if (ask.exec() != QMessageBox::Yes) {
            endJob();
            logMessage(Logger::Info, "Backup cancelled by user");
            return false;
        }
        // The old archive stays until the new one is known good.
        written = file + QStringLiteral(".partial");
        QFile::remove(written);
    }

    // The button is disabled before the first adb command, so a second click cannot start another
    // job.
    startJob();
    m_job.runShort({QStringLiteral("shell"), QStringLiteral("setprop"), kStatusProperty, QStringLiteral("done")}, 10000,
                   false);
    // Compared as adb prints it: the device must give the value back exactly.
    const bool statusProperty = m_job.runShort({QStringLiteral("shell"), QStringLiteral("getprop"), kStatusProperty},
                                               10000, false)
        == QLatin1String("done");
    // A cancel during the two property commands stops before adb backup asks anything of the
    // device.
    if (m_job.wasCancelled()) {
        endJob();
        return false;
    }

    // Index 2 is the path adb writes, which runBackupJob quotes in the logged command line.
    const QStringList arguments{QStringLiteral("backup"),
                                QStringLiteral("-f"),
                                written,
                                QStringLiteral("-all"),
                                m_ui->checkBox_apk->isChecked() ? QStringLiteral("-apk") : QStringLiteral("-noapk"),
                                m_ui->checkBox_shared->isChecked() ? QStringLiteral("-shared")
                                                                   : QStringLiteral("-noshared")};
    QString output;
    int exitCode = 0;
    // The callback shows the prompt once adb has started, since the device waits for the user's
    // confirmation.
    const bool ran = runBackupJob(
        arguments, Logger::Debug,
        [this] {
            m_ui->label_info->setText(
                tr("<b> Please press 'back up my data' on device side to start backup process </b>"));
            m_ui->label_info->show();
            logMessage(Logger::Info, "Backup in progress, please wait ...");
        },
        output, exitCode);
    // runBackupJob has already put the window back to idle.
    if (!ran)
        return false;
    // The status is read before the cancel check, since the poll itself can end by a cancel.
    const QString status = finalStatus(statusProperty);
    if (m_job.wasCancelled()) {
        // Cancelled, not failed: no verdict, and no half-written archive left behind (an old
        // archive under the name stays as it was).
        QFile::remove(written);
        endJob();
        return false;
    }
    // `file` is the name kept, `written` the one adb filled; both are the same when no archive
    // existed.
    finishAndroidBackup(file, written, output, status);
    // Puts the property back to "done" after the backup, only on a device that kept it.
    if (statusProperty)
        m_job.runShort({QStringLiteral("shell"), QStringLiteral("setprop"), kStatusProperty + QStringLiteral(" done")},
                       10000, false);
    endJob();
    return true;
}

QString DialogBackup::finalStatus(bool statusProperty)
{
    // Without the property the verdict rests on the file's size alone.
    if (!statusProperty)
        return QStringLiteral("completed");
    const QString status = m_job.pollStatus(false);
    // An empty poll result is returned as it is and so counts as failure; otherwise the status is
    // read once more for its final value.
    return status.isEmpty() ? status : m_job.readStatus(false);
}

void DialogBackup::finishAndroidBackup(const QString& file, const QString& written, const QString& output,
                                       const QString& status)
{
    setBusy(m_ui->progressBar, false);
    if (!output.isEmpty())
        logMessage(Logger::Debug, QStringLiteral("Backup message: \n") + output);

    // At least one byte and the status "completed": a zero-byte file fails even when the device
    // reports completed.
    bool success = QFileInfo(written).size() >= 1 && status == QLatin1String("completed");
    // With a partial file: on success the old archive is removed and the partial renamed over it,
    // and a failure of either step turns the verdict into failure; on failure the partial goes and
    // the old archive stays.
    if (written != file) {
        if (success)
            success = QFile::remove(file) && QFile::rename(written, file);
        else
            QFile::remove(written);
    }
    if (success) {
        logMessage(Logger::Info,
                   QStringLiteral("Backup completed Successfully (") + m_ui->lineEdit_filename->text()
                       + QLatin1Char(')'));
        // The field's name is remembered for the restore dialog, which offers it next time.
        ToolConst::setLatestBackupFile(m_ui->lineEdit_filename->text());
        m_ui->pushButton_Backup->setEnabled(true);
        showBox(QMessageBox::Information, kTitle, tr("Backup completed Successfully"), this);
    } else {
        logMessage(Logger::Info, "Backup failed");
        m_ui->pushButton_Backup->setEnabled(true);
        showBox(QMessageBox::Warning, kTitle, tr("Backup failed"), this);
    }
}

bool DialogBackup::backupFactoryData()
{
    // No window state changes when the device check fails.
    if (!checkDevice())
        return false;
    startJob();
    // Restarting adbd as root drops the connection, so wait-for-device holds the pull until the
    // device is back.
    m_job.runShort({QStringLiteral("root")}, 10000, true);
    m_job.runShort({QStringLiteral("wait-for-device")}, 10000, true);
    if (m_job.wasCancelled()) {
        endJob();
        return false;
    }
    // An empty field defaults to a "factory" folder in the documents folder, and shows it.
    if (m_ui->lineEdit_factorypath->text().isEmpty())
        m_ui->lineEdit_factorypath->setText(documentsFolder() + QDir::separator() + QStringLiteral("factory"));
    const QString folder = m_ui->lineEdit_factorypath->text();
    // Makes the last level only; an existing folder is left as it is.
    QDir().mkdir(folder);

    // The partition's content: adb copies a folder into an existing one as a folder of its own,
    // "/factory/." as the folder itself. So the files keep their paths, and a restore of the
    // folder puts them back where they were.
    const QStringList arguments{QStringLiteral("pull"), QStringLiteral("/factory/."), folder};
    QString output;
    int exitCode = 0;
    const bool ran = runBackupJob(
        arguments, Logger::Info, [this] { logMessage(Logger::Info, "Factory backup in progress, please wait ..."); },
        output, exitCode);
    if (!ran)
        return false;
    if (m_job.wasCancelled()) {
        endJob();
        return false;
    }
    setBusy(m_ui->progressBar, false);
    logMessage(Logger::Debug, QStringLiteral("Factory backup result: \n") + output);
    // The exit code picks only the icon: adb's output is shown either way.
    showBox(exitCode == 0 ? QMessageBox::Information : QMessageBox::Critical, kTitle,
            tr("Factory backup finished with result:\n %1").arg(output), this);
    // Remembered whatever the exit code.
    ToolConst::setLatestFactoryBackupDir(folder);
    logMessage(Logger::Info, "Factory backup finished");
    endJob();
    return true;
}

bool DialogBackup::runBackupJob(const QStringList& arguments, Logger::LogLevel level,
                                const std::function<void()>& started, QString& output, int& exitCode)
{
    const QString commandLine = m_job.commandLine(arguments, {2}); // the file or folder, quoted
    logMessage(level, commandLine);
    // Any outcome but NotStarted counts as ran, a cancelled one included; the callers check
    // wasCancelled next.
    if (runAdb(arguments, commandLine, started, output, exitCode) != AdbDeviceJob::Outcome::NotStarted)
        return true;
    // Ending the job here lets each caller simply return false.
    endJob();
    return false;
}

void DialogBackup::startJob()
{
    m_ui->pushButton_Backup->setEnabled(false);
    setBusy(m_ui->progressBar, true);
}

void DialogBackup::endJob()
{
    setBusy(m_ui->progressBar, false);
    m_ui->pushButton_Backup->setEnabled(true);
    // Cleared so the device prompt of one job never shows at the start of the next.
    m_ui->label_info->clear();
    m_ui->label_info->hide();
}

void DialogBackup::on_pushButton_Cancel_clicked()
{
    reject();
}

void DialogBackup::reject()
{
    // The cancel and its log happen only while a job runs; the window closes either way.
    if (m_job.isRunning()) {
        m_job.cancel();
        logMessage(Logger::Info, "Backup cancelled by user");
    }
    setBusy(m_ui->progressBar, false);
    QDialog::reject();
}

void DialogBackup::on_pushButton_Browse_clicked()
{
    // The save dialog opens in the last folder with the current file's name already filled in.
    takeChosenFile(QFileDialog::getSaveFileName(this, tr("Save File"),
                                                m_lastFolder + QDir::separator()
                                                    + QFileInfo(m_ui->lineEdit_filename->text()).fileName(),
                                                tr("Backup file (*.ab)")),
                   m_ui->lineEdit_filename);
}

void DialogBackup::on_pushButton_BrowseFactoryPath_clicked()
{
    browseFolderInto(m_ui->lineEdit_factorypath);
}
