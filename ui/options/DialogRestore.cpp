/*
 * Runs a restore from the dialog: a click disables Restore, restores the Android archive when
 * ticked and its path exists, then pushes the factory folder unless that was cancelled, and closes
 * the dialog as accepted unless a cancel already rejected it. setDevice fills both fields from the
 * archive and folder the backup recorded in ToolConst, unticking a job with nothing to offer.
 * reject cancels m_job, and each later wasCancelled check stops the remaining steps.
 */
#include "ui/options/DialogRestore.h"

#include "loader/ToolConst.h"
#include "ui_DialogRestore.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

const QString kTitle = QStringLiteral(" - Device restore");
const QString kStatusProperty = QStringLiteral("sys.backup_status");

// True for an existing file or folder; an empty path is refused before the file system is asked.
bool namesSomething(const QString& path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

} // namespace

DialogRestore::DialogRestore(QWidget* parent)
    : AdbDeviceDialog(QStringLiteral("Restore"), parent)
    , m_ui(std::make_unique<Ui_DialogRestore>())
{
    m_ui->setupUi(this);
    m_ui->progressBar->hide();
}

DialogRestore::~DialogRestore() = default;

void DialogRestore::setDevice(const FlashDevice2Ptr& device)
{
    holdDevice(device);
    m_ui->progressBar->hide();
    m_ui->label_info->hide();

    // No recorded archive unticks the Android job; a recorded one that is gone clears the field
    // and unticks it too, though Browse still opens in its folder.
    const QString& file = ToolConst::latestBackupFile;
    if (file.isEmpty()) {
        m_ui->checkBox_androiddata->setChecked(false);
    } else {
        m_lastFolder = QFileInfo(file).absolutePath();
        if (QFileInfo::exists(file)) {
            m_ui->lineEdit_filename->setText(file);
        } else {
            m_ui->lineEdit_filename->clear();
            m_ui->checkBox_androiddata->setChecked(false);
        }
    }
    // A missing factory folder clears the field but leaves the job ticked, so the click logs
    // "factory directory not found". When both are recorded, the folder's parent wins as the
    // Browse folder.
    const QString& folder = ToolConst::latestFactoryBackupDir;
    if (folder.isEmpty()) {
        m_ui->checkBox_factory->setChecked(false);
    } else {
        m_lastFolder = QFileInfo(folder).absolutePath();
        if (QFileInfo::exists(folder))
            m_ui->lineEdit_factory->setText(folder);
        else
            m_ui->lineEdit_factory->clear();
    }
}

void DialogRestore::on_pushButton_restore_clicked()
{
    m_job.begin();
    m_ui->pushButton_restore->setEnabled(false); // one restore at a time, while the window stays usable
    if (m_ui->checkBox_androiddata->isChecked()) {
        if (namesSomething(m_ui->lineEdit_filename->text()))
            retoreAndroidData();
        else
            logMessage(Logger::Error, "Restore error, ab file not found");
    }
    // A cancel ends the whole action: the factory job does not start after it.
    if (m_ui->checkBox_factory->isChecked() && !m_job.wasCancelled()) {
        if (namesSomething(m_ui->lineEdit_factory->text()))
            retoreFactoryData();
        else
            logMessage(Logger::Error, "Restore error, factory directory not found");
    }
    // Reached on every path through the click, a cancel included.
    m_ui->pushButton_restore->setEnabled(true);
    endJob();
    // Done, unless the cancel already closed it as rejected.
    if (!m_job.wasCancelled())
        QDialog::accept();
}

void DialogRestore::retoreAndroidData()
{
    // A failed device check returns with nothing shown busy.
    if (!checkDevice())
        return;
    const QString file = m_ui->lineEdit_filename->text();
    if (!namesSomething(file)) {
        logMessage(Logger::Error, "Restore error, invalid file");
        return;
    }
    setBusy(m_ui->progressBar, true);
    // A five-second limit for each property command, half the backup's.
    m_job.runShort({QStringLiteral("shell"), QStringLiteral("setprop"), kStatusProperty + QStringLiteral(" done")},
                   5000, false);
    // Trimmed and lowercased, so an answer such as "Done" with a line break still counts.
    const bool statusProperty = m_job
                                    .runShort({QStringLiteral("shell"), QStringLiteral("getprop"), kStatusProperty},
                                              5000, false)
                                    .trimmed()
                                    .toLower()
        == QLatin1String("done");
    // A cancel during the property commands stops before adb restore runs.
    if (m_job.wasCancelled()) {
        endJob();
        return;
    }

    // Index 1 is the archive, quoted in the logged command line.
    const QStringList arguments{QStringLiteral("restore"), file};
    const QString commandLine = m_job.commandLine(arguments, {1});
    logMessage(Logger::Debug, commandLine);
    // The prompt is shown before adb runs, since the device waits for the user's confirmation.
    m_ui->label_info->setText(tr("<b> Please press 'restore my data' on device side to start restore process </b>"));
    m_ui->label_info->show();
    QString output;
    int exitCode = 0;
    const AdbDeviceJob::Outcome outcome = runAdb(
        arguments, commandLine,
        [this] {
            logMessage(Logger::Info,
                       "Restore initiated, please press 'restore my data' on device side to start restore process");
        },
        output, exitCode);
    if (outcome != AdbDeviceJob::Outcome::Finished) { // not started (reported), or cancelled
        endJob();
        return;
    }
    const QString started = tr("Restore initiated,  please press 'restore my data' on device side to start restore "
                               "process and check your device");
    // Without the property the message shows whenever adb finished; with it, only when the polled
    // status is empty or "done", and any other status shows no box.
    if (!statusProperty) {
        showBox(QMessageBox::Information, kTitle, started, this);
    } else {
        const QString status = m_job.pollStatus(true);
        if (!m_job.wasCancelled()) {
            if (status.isEmpty() || status == QLatin1String("done"))
                showBox(QMessageBox::Information, kTitle, started, this);
            m_job.readStatus(true); // its last value, for the log
        }
    }
    endJob();
}

void DialogRestore::retoreFactoryData()
{
    if (!checkDevice())
        return;
    setBusy(m_ui->progressBar, true);
    const QString factory = QStringLiteral("/factory");
    // The folder's content, as the backup pulled it: adb copies a folder into an existing one as a
    // folder of its own, "<folder>/." as the folder itself, so each file goes back to its own path.
    const QString content = QDir::cleanPath(m_ui->lineEdit_factory->text()) + QStringLiteral("/.");
    // In this order: the partition is writable only between the two remounts, around the push.
    const QList<QStringList> steps{
        {QStringLiteral("root")},
        {QStringLiteral("wait-for-device")},
        {QStringLiteral("shell"), QStringLiteral("mount"), QStringLiteral("-o"), QStringLiteral("remount,rw"), factory},
        {QStringLiteral("push"), content, factory},
        {QStringLiteral("shell"), QStringLiteral("mount"), QStringLiteral("-o"), QStringLiteral("remount,ro"), factory},
    };
    for (const QStringList& step : steps) {
        // Each step runs whatever the previous one returned; only a cancel stops the list.
        m_job.runShort(step, 10000, true);
        if (m_job.wasCancelled())
            break; // nothing more runs after a cancel
    }
    setBusy(m_ui->progressBar, false);
}

// The Restore button is left to the click handler, which re-enables it itself.
void DialogRestore::endJob()
{
    setBusy(m_ui->progressBar, false);
    m_ui->label_info->hide();
}

void DialogRestore::on_pushButton_Cancel_clicked()
{
    reject();
}

void DialogRestore::reject()
{
    // Cancels and logs even when no job runs, then closes the window as rejected.
    m_job.cancel();
    logMessage(Logger::Info, "Restore cancelled by user");
    endJob();
    QDialog::reject();
}

void DialogRestore::on_pushButton_Browse_clicked()
{
    // The open dialog starts in the folder of the remembered archive or factory folder.
    takeChosenFile(QFileDialog::getOpenFileName(this, tr("Select backup file"), m_lastFolder,
                                                QStringLiteral("Backup File (*.ab)")),
                   m_ui->lineEdit_filename);
}

void DialogRestore::on_pushButton_Browse_factory_clicked()
{
    browseFolderInto(m_ui->lineEdit_factory);
}
