/*
 * The local flash-file tab. It takes a flash file or an archive (browse, drop, reload or the last
 * one used), unpacks archives and lists their flash files, and loads the chosen one through a
 * FlashFileLoadGate, which reports to onFlashFileLoaded. Each load first puts the current file
 * aside, and a failed load puts it back, so the tab keeps the last good file; a success fills the
 * configuration list and keeps the new file. Every change of the current configuration emits
 * flashFileChanged. In full mode the loaded file is watched on disk and a change offers a reload;
 * compact mode hides those controls and does no watching.
 */
#include "ui/FlashBasicWidget.h"

#include "ui_FlashBasicWidget.h"

#include "core/FMConst.h"
#include "core/MessageHandler.h"
#include "loader/FileManager2.h"
#include "loader/FlashFileManager.h"
#include "loader/ToolConst.h"
#include "ui/editor/FlashGroupsDialog.h"
#include "ui/widgets/FlashFileLoadGate.h"
#include "ui/widgets/PlainText.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMessageBox>
#include <QUrl>

namespace {

// Offered by the browse dialog; its first entry is the starting filter.
const QString kBrowseFilter = QStringLiteral(
    "Flash File (*.json *.xml *.zip *.tgz *.tar.gz);;Flash config file (*.json *.xml);;"
    "Flash archive file (*.zip *.tgz *.tar.gz);;All file(*)");

} // namespace

FlashBasicWidget::FlashBasicWidget(QWidget* parent)
    : FlashBasicWidget(false, parent)
{ }

// Compact mode hides the path, browse, reload and status controls and creates no reload question
// box; without that box, setLocalFileToMonitor and do_localFileChanged do nothing.
FlashBasicWidget::FlashBasicWidget(bool compact, QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::FlashBasicWidget>())
{
    ui->setupUi(this);
    m_loadGate = std::make_unique<FlashFileLoadGate>(*this, ui->widgetProgressBar, ui->progressBarLabel,
                                                     FlashFileLoader::defaultDetails);
    // Shows the documentation button when the current configuration has documentation.
    connect(this, &FlashBasicWidget::flashFileChanged, this, &FlashBasicWidget::do_flashFileChanged);
    connect(m_loadGate.get(), &FlashFileLoadGate::loaded, this, &FlashBasicWidget::onFlashFileLoaded);
    // While a load runs, browse, the file list and reload stay off until the gate reports the end.
    connect(m_loadGate.get(), &FlashFileLoadGate::loadingChanged, this,
            [this](bool loading) { setLoadControlsEnabled(!loading); });
    ui->comboBoxCfgs->setEnabled(false);
    ui->comboBoxCfgs->clear();
    // A file's name keeps its extension; a configuration's its start.
    ui->comboXmlFlashFile->setElideMode(Qt::ElideMiddle);
    m_lastDirectory = ToolConst::onUsingDownloadDirName;
    ui->toolButtonDocumentation->hide();
    if (!compact) {
        ui->browseArchive->setStyleSheet(ui->browseArchive->styleSheet() + ToolConst::StylePushButtonZorvikBlue);
        ui->txtArchive->setAcceptDrops(true);
        // Drags onto the path field go through eventFilter.
        ui->txtArchive->installEventFilter(this);
        m_pkReloadMessageBox = new QMessageBox(this);
        m_pkReloadMessageBox->setIcon(QMessageBox::Warning);
        m_pkReloadMessageBox->setWindowTitle(QCoreApplication::applicationName());
        m_pkReloadMessageBox->setText(
            tr("Flash file in local tab has changed on disk since it was loaded.\nDo you want to reload it?"));
        m_pkReloadMessageBox->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        m_pkReloadMessageBox->setDefaultButton(QMessageBox::Yes);
        m_pkReloadMessageBox->setEscapeButton(QMessageBox::No);
    } else {
        for (QWidget* hidden :
             {static_cast<QWidget*>(ui->txtArchive), static_cast<QWidget*>(ui->browseArchive),
              static_cast<QWidget*>(ui->progressBarLabel), static_cast<QWidget*>(ui->toolButtonReload),
              static_cast<QWidget*>(ui->checkArchive), static_cast<QWidget*>(ui->label_iconZorvik)})
            hidden->hide();
        ui->txtArchive->setAcceptDrops(false);
        // Resized after hiding, so the hidden controls no longer count in the size.
        resize(sizeHint());
    }
}

FlashBasicWidget::~FlashBasicWidget()
{
    qDebug() << "destructor flashBasicWidget";
    // A load still running ends first; its result is dropped.
    m_loadGate.reset();
    m_flashFile.clear();
    m_pkFileWatcher.reset();
    ui.reset();
    m_configuration.clear();
}

QSharedPointer<FlashConfiguration> FlashBasicWidget::getCurrentFlashFile() const
{
    return m_configuration;
}

QString FlashBasicWidget::getCurrentFlashFileId() const
{
    if (!m_flashFile)
        return QString();
    // Example: file info "C:\x\flash.json" with the configuration "full" gives "C:\x\flash.json
    // [full]".
    return m_flashFile->getFileInfo() + QStringLiteral(" [") + ui->comboBoxCfgs->currentText() + QLatin1Char(']');
}

void FlashBasicWidget::onEnter()
{
    // While a load runs, its own result will set the configuration.
    if (m_loadGate->isLoading())
        return;
    // Re-applies the current configuration, so entering the tab re-emits its status line and
    // flashFileChanged.
    on_comboBoxCfgs_currentIndexChanged(ui->comboBoxCfgs->currentIndex());
    QCoreApplication::processEvents();
    MessageHandler::instance()->scrollTextEditsToBottom();
}

void FlashBasicWidget::mainWindowQuit()
{
    releaseWatcher();
}

bool FlashBasicWidget::allowFileDrop(QDropEvent* event) const
{
    return !droppedFile(event).isEmpty();
}

void FlashBasicWidget::fileDropped(QDropEvent* event)
{
    const QString path = droppedFile(event);
    if (!path.isEmpty())
        loadLocalFile(path);
}

QWidget* FlashBasicWidget::getWidget()
{
    return this;
}

QObject* FlashBasicWidget::getEventMgr()
{
    return this;
}

bool FlashBasicWidget::needDeviceArea()
{
    return true;
}

QString FlashBasicWidget::droppedFile(const QDropEvent* event) const
{
    // Nothing can be dropped while a load runs; only archives and flash files are taken.
    if (m_loadGate->isLoading())
        return QString();
    return firstDroppedFile(event, {FileManager2::ArchiveFile, FileManager2::FlashFile});
}

void FlashBasicWidget::loadLocalFile(const QString& path)
{
    // When the gate refuses to begin, the tab stays untouched.
    if (!m_loadGate->begin())
        return;

    // The current file is put aside before anything changes, so a failure can restore it.
    keepLoadedFileAside();
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    m_lastDirectory = info.absolutePath();
    ui->txtArchive->setText(QDir::toNativeSeparators(absolute));
    emit statusText(QStringLiteral("Loading ") + info.fileName() + QStringLiteral(", please wait ..."));

    ui->comboXmlFlashFile->clear();
    // The folder use collected here belongs to the archive about to be unpacked; a plain flash
    // file leaves it empty.
    m_entriesFolderUse.clear();
    // Lets the new path, the status and the emptied list show before a long unzip.
    QCoreApplication::processEvents();

    const QString toLoad = flashFileToLoad(absolute);
    // Empty only for a path that is neither an archive nor a flash file; the gate is ended here
    // because load never ran.
    if (toLoad.isEmpty()) {
        logMessage(Logger::ERROR,
                   QLatin1Char('\'') + ui->txtArchive->text()
                       + QStringLiteral("' is not a valid flash file or flash archive"));
        m_loadGate->end();
        putBackLoadedFile();
        return;
    }
    // The result comes back through the gate's loaded signal to onFlashFileLoaded.
    m_loadGate->load(toLoad, true);
}

QString FlashBasicWidget::flashFileToLoad(const QString& absolutePath)
{
    switch (FileManager2::getFileType(absolutePath)) {
    case FileManager2::ArchiveFile: {
        const QString archiveName = QFileInfo(absolutePath).fileName();
        m_loadGate->showStep(tr("Unzipping"));
        QString folder;
        // When the unzip fails, or the archive holds no flash file, the archive's own path is
        // handed to the loader instead of stopping here.
        if (!FileManager2::unzipArchiveWithEvents(absolutePath, FileManager2::getUnpackFolder(absolutePath),
                                                  FMConst::ALWAYS_UNZIP_FLAG, folder, m_entriesFolderUse))
            return absolutePath;
        const QStringList names = FileManager2::getFiles(folder, FileManager2::FlashFile);
        if (names.isEmpty()) {
            logMessage(Logger::ERROR, QStringLiteral("There is no flash file in the archive"));
            return absolutePath;
        }
        logMessage(Logger::DEBUG,
                   QStringLiteral("List of flash files in ") + archiveName + QStringLiteral(" = {")
                       + names.join(QStringLiteral(", ")) + QLatin1Char('}'));
        for (const QString& name : names)
            ui->comboXmlFlashFile->addItem(name, folder + QDir::separator() + name);
        // The choice is ToolConst::latestXmlFileInLocal, else flash.json, else flash.xml, else the
        // first name. Example: names {a.json, flash.xml, flash.json} without the latest name give
        // flash.json, index 2.
        int chosen = names.indexOf(ToolConst::latestXmlFileInLocal);
        for (const QString& preferred : {QStringLiteral("flash.json"), QStringLiteral("flash.xml")}) {
            if (chosen < 0)
                chosen = names.indexOf(preferred);
        }
        ui->comboXmlFlashFile->setCurrentIndex(std::max(chosen, 0));
        // Each entry's data is the file's full path in the unpacked folder.
        return folder + QDir::separator() + ui->comboXmlFlashFile->currentText();
    }
    case FileManager2::FlashFile:
        ui->comboXmlFlashFile->addItem(QFileInfo(ui->txtArchive->text()).fileName(), absolutePath);
        // Loads the line edit's text with native separators, the same file as absolutePath.
        return ui->txtArchive->text();
    default:
        return QString();
    }
}

void FlashBasicWidget::setLoadControlsEnabled(bool enabled)
{
    ui->browseArchive->setEnabled(enabled);
    // The file list stays off while it is empty.
    ui->comboXmlFlashFile->setEnabled(enabled && ui->comboXmlFlashFile->count() > 0);
    ui->toolButtonReload->setEnabled(enabled);
}

void FlashBasicWidget::onFlashFileLoaded(const QString& path, const QSharedPointer<FlashFileManager>& flashFile,
                                         const QString& defaultDetails)
{
    const QString shown = QDir::toNativeSeparators(path);
    // A failed load restores the file kept aside; keepLoadedFileAside already cleared the current
    // one.
    if (!flashFile) {
        const QString failed = QStringLiteral("Failed to load ") + shown;
        emit statusText(failed);
        logMessage(Logger::ERROR, failed);
        putBackLoadedFile();
        return;
    }
    m_flashFile = flashFile;
    m_flashFile->setFolderUse(m_entriesFolderUse);
    // Named before its configurations are announced: the window's label reads the name then.
    m_flashFile->setFileInfo(shown);
    // No configuration is passed, so the file's default configuration becomes current.
    loadFlashConfigs();
    ToolConst::setLatestSelectedFileInLocal(ui->txtArchive->text(), ui->comboXmlFlashFile->currentText());
    if (m_configuration)
        logMessage(Logger::DEBUG, defaultDetails);
    // In full mode the watcher now follows the new file.
    setLocalFileToMonitor(ui->txtArchive->text());
    const QString name = m_configuration ? m_configuration->getName() : QString();
    const QString loaded = QStringLiteral("Flash file ") + shown + QStringLiteral(" [") + name
        + QStringLiteral("] loaded");
    emit statusText(loaded);
    logMessage(Logger::INFO, loaded);
    setIconTrueFalseInLabel(ui->checkArchive, true);

    // The new file becomes the one to put back after a later failed load. Its configuration is
    // filled in by keepLoadedFileAside when the next load starts, so the user's choice returns,
    // not the default.
    LoadedFile kept{ui->txtArchive->text(), {}, ui->comboXmlFlashFile->currentIndex(), m_flashFile, nullptr,
                    m_entriesFolderUse};
    for (int index = 0; index < ui->comboXmlFlashFile->count(); ++index)
        kept.entries.append({ui->comboXmlFlashFile->itemText(index), ui->comboXmlFlashFile->itemData(index)});
    m_loadedFile = kept;
}

void FlashBasicWidget::keepLoadedFileAside()
{
    // Keeps the configuration picked since that file was loaded.
    if (m_loadedFile)
        m_loadedFile->configuration = m_configuration;
    m_flashFile.clear();
    // With no file, flashFileChanged(false) goes out, so the dialog's Start button turns off while
    // the new load runs.
    loadFlashConfigs(); // no configuration: the list is emptied, none is current
}

void FlashBasicWidget::putBackLoadedFile()
{
    // Without a file loaded before, the entries stay: another flash file of an archive may load.
    if (m_loadedFile) {
        ui->txtArchive->setText(m_loadedFile->path);
        ui->comboXmlFlashFile->clear();
        for (const auto& entry : qAsConst(m_loadedFile->entries))
            ui->comboXmlFlashFile->addItem(entry.first, entry.second);
        ui->comboXmlFlashFile->setCurrentIndex(m_loadedFile->entry);
        m_entriesFolderUse = m_loadedFile->entriesFolderUse;
        m_flashFile = m_loadedFile->flashFile;
    }
    // With nothing kept, this leaves no file and no configuration.
    loadFlashConfigs(m_loadedFile ? m_loadedFile->configuration : nullptr);
    // A load that is still running keeps its controls off.
    setLoadControlsEnabled(!m_loadGate->isLoading());
    setIconTrueFalseInLabel(ui->checkArchive, !m_flashFile.isNull());
}

void FlashBasicWidget::loadFlashConfigs(const QSharedPointer<FlashConfiguration>& chosen)
{
    // Blocking the combo keeps clear and addItem from calling on_comboBoxCfgs_currentIndexChanged,
    // which would log and emit for each index; the current configuration is set once, at the end.
    QSignalBlocker blocker(ui->comboBoxCfgs);
    ui->comboBoxCfgs->clear();
    QSharedPointer<FlashConfiguration> current;
    if (!m_flashFile) {
        ui->comboBoxCfgs->setEnabled(false);
    } else {
        const QSharedPointer<FlashConfiguration> defaultConfiguration = m_flashFile->getDefaultConfiguration();
        // A chosen configuration wins over the default; if it is not listed, index 0 is shown but
        // it still becomes current.
        current = chosen ? chosen : defaultConfiguration;
        int currentIndex = 0;
        QString currentBrief;
        for (const auto& entry : m_flashFile->getConfigurationsList()) {
            const QSharedPointer<FlashConfiguration>& configuration = entry.second;
            const bool isDefault = configuration == defaultConfiguration;
            // Configurations hidden to end users are left out, except the default, which is always
            // listed.
            if (configuration->isHiddenToEndUser()) {
                if (!isDefault) {
                    logMessage(Logger::DEBUG,
                               QStringLiteral("Configuration \"%1\" ignored").arg(configuration->getName()));
                    continue;
                }
                logMessage(Logger::DEBUG,
                           QStringLiteral("\"hiddenToEndUser\" flag is ignored on default configuration"));
            }
            if (configuration == current) {
                // The index the entry will have once it is added.
                currentIndex = ui->comboBoxCfgs->count();
                currentBrief = configuration->getBrief();
            }
            // The item data holds the list key, which getConfiguration takes when the index
            // changes.
            ui->comboBoxCfgs->addItem(configuration->getName(), entry.first);
            ui->comboBoxCfgs->setItemData(ui->comboBoxCfgs->count() - 1, PlainText::toolTip(configuration->getBrief()),
                                          Qt::ToolTipRole);
        }
        // Example: configurations A (hidden), B (default) and C give B at index 0 and C at index
        // 1; two entries enable the list, while one alone leaves it off.
        if (ui->comboBoxCfgs->count() > 1) {
            ui->comboBoxCfgs->setCurrentIndex(currentIndex);
            ui->comboBoxCfgs->setToolTip(PlainText::toolTip(currentBrief));
            ui->comboBoxCfgs->setEnabled(true);
        } else {
            ui->comboBoxCfgs->setEnabled(false);
        }
    }
    blocker.unblock();
    setCurrentConfiguration(current);
    ui->toolButton_FlashGroups->setEnabled(m_configuration && m_configuration->hasGroups());
}

void FlashBasicWidget::on_comboBoxCfgs_currentIndexChanged(int index)
{
    if (!m_flashFile)
        return;
    const QSharedPointer<FlashConfiguration> configuration = m_flashFile->getConfiguration(
        ui->comboBoxCfgs->itemData(index).toString());
    if (!configuration)
        return;
    logMessage(Logger::DEBUG, configuration->getDetails());
    const QString path = ui->comboXmlFlashFile->currentData().toString();
    // The file info becomes the entry's path as stored, not the native form set after loading.
    m_flashFile->setFileInfo(path);
    ui->comboBoxCfgs->setToolTip(PlainText::toolTip(configuration->getBrief()));
    const QString loaded = QStringLiteral("Flash file ") + path + QStringLiteral(" [") + configuration->getName()
        + QStringLiteral("]") + QStringLiteral(" loaded");
    emit statusText(loaded);
    logMessage(Logger::INFO, loaded);
    ui->toolButton_FlashGroups->setEnabled(configuration->hasGroups());
    setCurrentConfiguration(configuration);
}

void FlashBasicWidget::setCurrentConfiguration(const QSharedPointer<FlashConfiguration>& configuration)
{
    m_configuration = configuration;
    // The dialog's Start button and the documentation button follow this bool.
    emit flashFileChanged(!configuration.isNull());
    if (configuration && configuration->hasDocumentation())
        emit documentationChanged();
}

void FlashBasicWidget::do_flashFileChanged(bool current)
{
    ui->toolButtonDocumentation->setVisible(current && m_configuration && m_configuration->hasDocumentation());
}

void FlashBasicWidget::on_toolButtonDocumentation_clicked()
{
    if (m_configuration && m_configuration->hasDocumentation())
        QDesktopServices::openUrl(QUrl(m_configuration->getDocumentation()));
}

void FlashBasicWidget::on_comboXmlFlashFile_activated(const QString& name)
{
    // An empty name or a refused gate leaves everything as it is.
    if (name.isEmpty() || !m_loadGate->begin())
        return;
    keepLoadedFileAside();
    emit statusText(QStringLiteral("Loading ") + name + QStringLiteral(", please wait ..."));
    // The entry holds the file's path: in the folder the archive was unpacked into, wherever that is.
    m_loadGate->load(ui->comboXmlFlashFile->currentData().toString(), true);
}

void FlashBasicWidget::on_browseArchive_clicked(bool)
{
    // Opens at the current file if there is one, else at the last directory used.
    const QString start = ui->txtArchive->text().isEmpty() ? m_lastDirectory : ui->txtArchive->text();
    const QString picked = QFileDialog::getOpenFileName(this, tr("Select flash file"), start, kBrowseFilter);
    if (!picked.isEmpty())
        loadLocalFile(picked);
}

bool FlashBasicWidget::eventFilter(QObject* watched, QEvent* event)
{
    const bool dropFamily = event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove
        || event->type() == QEvent::Drop;
    // Other objects and other events go on to QWidget.
    if (watched != ui->txtArchive || !dropFamily)
        return QWidget::eventFilter(watched, event);
    auto* drop = static_cast<QDropEvent*>(event);
    const bool allowed = allowFileDrop(drop);
    if (allowed) {
        drop->acceptProposedAction();
    } else {
        // A refused drag is still accepted, with IgnoreAction, and returning true keeps every drag
        // and drop event away from the line edit itself.
        drop->setDropAction(Qt::IgnoreAction);
        drop->accept();
    }
    if (allowed && event->type() == QEvent::Drop)
        fileDropped(drop);
    return true;
}

void FlashBasicWidget::setLocalFileToMonitor(const QString& path)
{
    if (!m_pkReloadMessageBox)
        return;
    logMessage(Logger::DEBUG, QStringLiteral("Monitoring ") + path);
    // Replacing the pointer destroys the previous watcher, so only the latest file is watched.
    m_pkFileWatcher = std::make_unique<QFileSystemWatcher>();
    m_pkFileWatcher->addPath(QFileInfo(path).absoluteFilePath());
    connect(m_pkFileWatcher.get(), &QFileSystemWatcher::fileChanged, this, &FlashBasicWidget::do_localFileChanged);
}

void FlashBasicWidget::do_localFileChanged(const QString& path)
{
    // Ignored in compact mode, while the tab is hidden or loading, and for any path other than the
    // file shown.
    if (!m_pkReloadMessageBox || !isVisible() || m_loadGate->isLoading()
        || path != QFileInfo(ui->txtArchive->text()).absoluteFilePath())
        return;
    logMessage(Logger::WARNING, QStringLiteral("Flash file %1 has changed on disk since it was loaded").arg(path));
    // A notice that comes while the question is open is answered like No.
    const bool alreadyAsking = m_pkReloadMessageBox->isVisible();
    // exec runs a nested event loop; a second notice arriving meanwhile lands here while the box
    // is visible.
    if (!alreadyAsking && m_pkReloadMessageBox->exec() == QMessageBox::Yes) {
        on_toolButtonReload_clicked();
        return;
    }
    // After No, or no question at all, watching goes on while the file exists; a file that is gone
    // is reported once and then no longer watched.
    if (QFileInfo::exists(ui->txtArchive->text()))
        return;
    reportMissingFile();
    releaseWatcher();
}

void FlashBasicWidget::on_toolButtonReload_clicked()
{
    const QString path = ui->txtArchive->text();
    if (path.isEmpty())
        return;
    if (!QFileInfo::exists(path)) {
        reportMissingFile();
        return;
    }
    // Reloads from scratch through loadLocalFile, so an archive is unzipped again.
    loadLocalFile(QFileInfo(path).absoluteFilePath());
}

void FlashBasicWidget::reportMissingFile()
{
    const QString text = QStringLiteral("File %1 does not exist anymore").arg(ui->txtArchive->text());
    logMessage(Logger::ERROR, text);
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText); // a path may hold anything
    box.exec();
}

void FlashBasicWidget::releaseWatcher()
{
    m_pkFileWatcher.reset();
}

void FlashBasicWidget::on_toolButton_FlashGroups_clicked()
{
    if (!m_configuration || !m_configuration->hasGroups())
        return;
    // Applied means the groups were changed in m_configuration.
    switch (FlashGroupsDialog::run(*m_configuration)) {
    case FlashGroupsDialog::Outcome::InvalidForm:
        logMessage(Logger::ERROR,
                   QStringLiteral("Cannot create dialog for group configuration: Invalid form description"));
        return;
    case FlashGroupsDialog::Outcome::Cancelled:
        return;
    case FlashGroupsDialog::Outcome::Applied:
        break;
    }
    logMessage(Logger::DEBUG, m_configuration->getDetails());
    // Re-emitted so listeners pick up the changed groups.
    if (m_flashFile)
        emit flashFileChanged(true);
}

void FlashBasicWidget::setIconTrueFalseInLabel(QLabel* label, bool ok)
{
    label->setPixmap(
        QPixmap(ok ? QStringLiteral(":/icons/icons/weather-clear.png") : QStringLiteral(":/icons/icons/error.png")));
}

void FlashBasicWidget::reloadLatestFlashFile()
{
    // Only when the setting allows it and the last archive still exists.
    if (!ToolConst::RELOAD_LOCAL_TAB_SETTINGS || !QFileInfo::exists(ToolConst::latestArchiveFileInLocal))
        return;
    loadLocalFile(QFileInfo(ToolConst::latestArchiveFileInLocal).absoluteFilePath());
}
