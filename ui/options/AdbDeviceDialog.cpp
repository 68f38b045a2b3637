/*
 * Shared base for the dialogs that run adb against one device. It owns an AdbDeviceJob that logs
 * through the dialog. holdDevice points that job at a device and prefixes the log with the
 * device's port. setBusy pairs the wait cursor and an indeterminate progress bar. runAdb runs a
 * command with no time limit and logs a failed start. The folder and file pickers fill a field
 * with an absolute path and remember the folder they landed in.
 */
#include "ui/options/AdbDeviceDialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QStandardPaths>

// The job keeps this dialog as its log, and the log prefix starts as the dialog's name until a
// device is held.
AdbDeviceDialog::AdbDeviceDialog(const QString& name, QWidget* parent)
    : QDialog(parent)
    , m_job(*this)
    , m_name(name)
{
    getLogHandler()->setPrefix(name);
}

// A dialog destroyed mid-run pops its override cursor here, so the application does not keep the
// wait cursor.
AdbDeviceDialog::~AdbDeviceDialog()
{
    if (m_busy)
        QApplication::restoreOverrideCursor();
}

QString AdbDeviceDialog::documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void AdbDeviceDialog::holdDevice(const FlashDevice2Ptr& device)
{
    m_job.setDevice(device);
    // A null device resets the prefix to the bare name.
    getLogHandler()->setPrefix(device ? m_name + QLatin1Char(' ') + device->getPort().toString() : m_name);
}

bool AdbDeviceDialog::checkDevice() const
{
    if (m_job.device())
        return true;
    logMessage(Logger::Warning, "Invalid device");
    return false;
}

void AdbDeviceDialog::setBusy(QProgressBar* bar, bool busy)
{
    if (busy != m_busy) {
        // The override cursor is a stack: push and pop exactly once per busy spell.
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
        m_busy = busy;
    }
    // A range of 0..0 makes the bar indeterminate while busy, and the bar is hidden otherwise.
    bar->setRange(0, busy ? 0 : 100);
    bar->setVisible(busy);
}

int AdbDeviceDialog::showBox(QMessageBox::Icon icon, const QString& titleSuffix, const QString& text, QWidget* parent)
{
    QMessageBox box(icon, QCoreApplication::applicationName() + titleSuffix, text, QMessageBox::Ok, parent);
    return box.exec();
}

// An empty result means the user cancelled. For a folder, absolutePath() is its parent, so
// m_lastFolder records the folder the chosen one sits in.
void AdbDeviceDialog::browseFolderInto(QLineEdit* field)
{
    const QString chosen = QFileDialog::getExistingDirectory(this, tr("Select a Directory"), QDir::currentPath(),
                                                             QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen);
    m_lastFolder = info.absolutePath();
    field->setText(info.absoluteFilePath());
}

void AdbDeviceDialog::takeChosenFile(const QString& chosen, QLineEdit* field)
{
    // A null string is the file dialog's cancel and changes nothing.
    if (chosen.isNull())
        return;
    const QFileInfo info(chosen);
    m_lastFolder = info.absolutePath();
    field->setText(info.absoluteFilePath());
}

// `commandLine` is used only in the error message. A NotStarted outcome is both logged and
// returned.
AdbDeviceJob::Outcome AdbDeviceDialog::runAdb(const QStringList& arguments, const QString& commandLine,
                                              const std::function<void()>& started, QString& output, int& exitCode)
{
    const AdbDeviceJob::Outcome outcome = m_job.runLong(arguments, started, output, exitCode);
    if (outcome == AdbDeviceJob::Outcome::NotStarted)
        logMessage(Logger::Error, QStringLiteral("Failed to execute ") + commandLine);
    return outcome;
}
