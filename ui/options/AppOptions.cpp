/*
 * Implements the options dialog: the constructor builds the form, fills the bindings table and the
 * external tools model, then loads every value. Loading opens the settings file through
 * SettingsFile, seeds the tools registry with the fastboot and adb paths when it lacks them, and
 * lets each binding read its field. OK first refuses a partly typed GP flag or a bad tools row,
 * then saves the tools, the bindings and the changes they imply, and only then re-runs
 * ToolConst::Init. Restore resets every binding and the three built-in tool rows, then saves at
 * once. The folder buttons pick a folder or empty one, refusing folders that hold too much.
 */
#include "ui/options/AppOptions.h"

#include "core/FMConst.h"
#include "core/SettingsFile.h"
#include "core/UsbPortMap.h"
#include "engine/FlashManager.h"
#include "loader/ExternalToolManager.h"
#include "loader/FileManager2.h"
#include "loader/ToolConst.h"
#include "loader/XmlDocumentParser.h"
#include "ui/options/SettingBinding.h"
#include "ui/widgets/FileBrowserDelegate.h"
#include "ui_AppOptions.h"

#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMessageBox>
#include <QSet>
#include <QSettings>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QThread>

#include <algorithm>

namespace {

// Tooltip shared by the scan-on-plug box and the USB map group whenever
// setWindowsFeaturesUnavailable disables them.
const QString kScanOnPlugTip = QStringLiteral("Only available on Windows plateform");

// The three built-in program tools: their rows stay, and an empty path means their default.
const QStringList& builtInTools()
{
    // Built once, on the first call; this order (fastboot, adb, dfu) is the order in which
    // restoreAllOptions appends the rows.
    static const QStringList ids{FMConst::FASTBOOT_TOOL_ID, FMConst::ADB_TOOL_ID, FMConst::DFU_TOOL_ID};
    return ids;
}

// Any id other than adb or fastboot gets the DFU downloader default. Both callers pass only names
// from builtInTools().
QString defaultPathOf(const QString& id)
{
    if (id == FMConst::ADB_TOOL_ID)
        return FMConst::defaultAdbCmd();
    if (id == FMConst::FASTBOOT_TOOL_ID)
        return FMConst::defaultFastbootCmd();
    return FMConst::defaultDfuDownloaderCmd();
}

// A name item and a path item. A built-in name is made read-only, and onRemoveTool uses that same
// flag to keep those rows.
QList<QStandardItem*> toolRow(const QString& id, const QString& path)
{
    auto* idItem = new QStandardItem(id);
    if (builtInTools().contains(id))
        idItem->setEditable(false);
    return {idItem, new QStandardItem(path)};
}

// Why `folder` must not be emptied; empty when it may. The empty text would be the working
// folder; the root, the home folder and the folders above it hold everything; a link's target is
// not the folder the field names.
QString refusalToEmpty(const QString& folder)
{
    // Blank or whitespace-only text is refused before any path is built from it.
    if (folder.trimmed().isEmpty())
        return QStringLiteral("No folder is set");
    const QFileInfo info(QDir::cleanPath(folder)); // "link/" would name the target
    // Refused whatever the link points to, so emptying never follows a link.
    if (info.isSymLink())
        return QStringLiteral("%1 is a link").arg(folder);
    // absoluteFilePath resolves relative text against the working folder, and cleanPath drops "."
    // and ".." so the checks below compare plain text.
    const QString path = QDir::cleanPath(info.absoluteFilePath());
    const QString home = QDir::cleanPath(QDir::homePath());
    // With home "/home/u": "/home" gives "/home/u/".startsWith("/home/"), so it is refused;
    // "/home/u/cache" is not a prefix and is allowed. The root needs its own test because "/" plus
    // "/" is "//", which matches nothing.
    if (path == QDir::rootPath() || path == home || (home + QLatin1Char('/')).startsWith(path + QLatin1Char('/')))
        return QStringLiteral("%1 holds the home folder").arg(path);
    return QString();
}

} // namespace

// Called by the table's delegate for each cell it paints; the style always comes from the path in
// column 1 of the cell's row.
void setExternalToolStyle(QStyleOptionViewItem* option, const QModelIndex& index)
{
    const QModelIndex pathIndex = index.sibling(index.row(), 1);
    // No column 1 in this row (a model with a single column): the default style is left untouched.
    if (!pathIndex.isValid())
        return;
    const QString id = index.sibling(index.row(), 0).data().toString();
    const QString path = pathIndex.data().toString();
    // An empty path only strikes the text out; the later checks are skipped.
    if (path.isEmpty()) {
        option->font.setStrikeOut(true);
        return;
    }
    const QFileInfo program(path);
    if (!program.isFile() || !program.isExecutable()) { // a folder has its x bit too
        option->palette.setColor(QPalette::Text, Qt::red);
        option->font.setWeight(QFont::Bold);
        return;
    }
    // Orange is reached only when the path is an executable file, because both earlier cases
    // return first.
    if (ExternalToolManager::getInternalTools().contains(id) && !builtInTools().contains(id))
        option->palette.setColor(QPalette::Text, QColor(253, 184, 19));
}

// Order matters: setupUi creates the widgets the bindings hold, and the model and delegate must
// exist before loadAllOptions fills m_tools.
AppOptions::AppOptions(FlashManager& manager, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui_AppOptions>())
    , m_flashManager(&manager)
{
    m_ui->setupUi(this);
    bindSettings();
    // Start folder for selectDir when a field is empty.
    m_lastFolder = FMConst::perUserPath(QString());

    // The items carry 0, 1 and 2 as data, in the order of their texts.
    QComboBox* pending = m_ui->comboBox_pendingEventResponse;
    pending->clear();
    pending->addItem(tr("Ask before flash"), 0);
    pending->addItem(tr("Always flash (Disable check)"), 1);
    pending->addItem(tr("Always cancel flash"), 2);

    // Parented to the dialog, so it is destroyed with it.
    m_tools = new QStandardItemModel(0, 2, this);
    m_tools->setHorizontalHeaderLabels({tr("Tool name"), tr("Executable path")});
    QTableView* table = m_ui->m_pkExternalToolsTable;
    table->setModel(m_tools);
    // Column 0 is the delegate's key column and column 1 gets its file browser.
    // setExternalToolStyle decides how each cell looks.
    auto* delegate = new FileBrowserDelegate(table);
    delegate->setKeyColumn(0);
    delegate->setFileBrowserColumn(1);
    delegate->setStyleCallback(setExternalToolStyle);
    table->setItemDelegate(delegate);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Whole-row, multi-row selection: onRemoveTool may then receive two indexes for each selected
    // row.
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);

    loadAllOptions();

    // Hiding does not unbind. Bound fields such as cacheDir, the USB map group and the flash log
    // group still go through every load and save.
    const QList<QWidget*> hidden{m_ui->checkBox_alwaysUnzipArtifactory,
                                 m_ui->groupBox_configFile,
                                 m_ui->groupBox_cacheManagement,
                                 m_ui->widget_crashinfo,
                                 m_ui->flashLogResultGroup,
                                 m_ui->labelLogSeeDocumentation,
                                 m_ui->groupBox_usbmap,
                                 m_ui->groupBoxStatusServer,
                                 m_ui->checkBox_reloadEditorTabFlashFile,
                                 m_ui->groupBox_autoupdater,
                                 m_ui->widget_group_ethernet,
                                 m_ui->labelCacheDir,
                                 m_ui->changeCacheDir,
                                 m_ui->cacheDir,
                                 m_ui->deleteCacheDir,
                                 m_ui->labelCommandTemplate,
                                 m_ui->m_pkChangeCommandTemplateDir,
                                 m_ui->m_pkCommandTemplateDir};
    for (QWidget* widget : hidden)
        widget->hide();

    // Shifting by 30 turns bytes into GiB, truncating: 10737418240 >> 30 gives 10.
    m_ui->widgetRemoveHistory->setToolTip(
        tr("Cache will be purged only if its size exceed %1 GB").arg(FMConst::MAX_CACHE_SIZE >> 30));
    // The label's own text supplies the %1 placeholder filled with the thread count.
    m_ui->label_parallelDownloads->setText(m_ui->label_parallelDownloads->text().arg(QThread::idealThreadCount()));
    m_ui->checkBox_scanOnPlug->setToolTip(
        tr("The application uses the system's device events to trigger its scans of USB devices"));

    connect(m_ui->m_pkAddTool, &QToolButton::clicked, this, &AppOptions::onAddTool);
    connect(m_ui->m_pkRemoveTool, &QToolButton::clicked, this, &AppOptions::onRemoveTool);
    connect(m_ui->labelLogSeeDocumentation, &QLabel::linkActivated, this, &AppOptions::showDocumentation);
    connect(m_ui->m_pkChangeCommandTemplateDir, &QPushButton::clicked, this, &AppOptions::onChangeCommandTemplateDir);
    m_ui->labelStatusServerRestartOption->setText(
        QStringLiteral("<img src=\":/icons/icons/alert.png\" width=16 height=16 /> ")
        + tr("This option requires to restart the application"));
}

AppOptions::~AppOptions() = default;

// Each bind appends one binding. load, save and restore walk m_bindings in this order, so a new
// setting is added here with its widget.
void AppOptions::bindSettings()
{
    using Use = SettingBinding::Use;
    bind<FolderBinding>(ToolConst::onUsingConfigCacheDirName, m_ui->cacheDir);
    bind<FolderBinding>(ToolConst::onUsingDownloadDirName, m_ui->downloadDir);
    bind<TextBinding>(ToolConst::ms_sUserTemplateFolder, m_ui->m_pkCommandTemplateDir);

    bind<CheckBinding>(FMConst::FORCE_FASTBOOT_SPARSING, m_ui->checkBox_forceSparsing);
    bind<SpinBinding>(FMConst::FASTBOOT_SPARSING_SIZE, m_ui->spinBox_sparsingSize);
    bind<CheckBinding>(FMConst::FORCE_FASTBOOT_VENDOR_ID, m_ui->checkBox_forceFastbootVendorID);
    // Four hex digits for the vendor id; the GP flag below takes eight, the count accept() asks
    // for.
    bind<HexBinding>(FMConst::FASTBOOT_VENDOR_ID, m_ui->lineEdit_fastbootVendorID, 4);
    bind<SpinBinding>(FMConst::COMMAND_DELAY, m_ui->spinBox_commandDelay);
    bind<GroupBinding>(FMConst::FORCE_GP_FLAG, m_ui->checkBoxForceGPFlag);
    bind<HexBinding>(FMConst::USER_GP_FLAG, m_ui->gpFlags, 8);

    bind<CheckBinding>(FMConst::ALWAYS_UNZIP_FLAG, m_ui->checkBox_alwaysUnzip);
    bind<CheckBinding>(FMConst::ALWAYS_UNZIP_FLAG_ARTIFACTORY, m_ui->checkBox_alwaysUnzipArtifactory);
    bind<CheckBinding>(ToolConst::TOOL_BEHAVIOR, m_ui->checkBox_pollDeviceInfoOnDetection); // 1 or 0
    bind<CheckBinding>(FMConst::REMOVE_UNZIPPED_DIR_FLAG, m_ui->checkBox_removeUnzippedDirs);
    // The history cleanup is shown, not edited.
    bind<CheckBinding>(FMConst::REMOVE_HISTORY_FLAG, m_ui->checkBox_removeHistory, Use::ShownOnly);
    // ShownOnly, NotOffered and EditedForNextLaunch are passed to the binding. saveAllOptions asks
    // each binding through changesAtNextLaunch.
    bind<CheckBinding>(FMConst::REMOVE_HISTORY_ASK, m_ui->checkBox_removeHistoryAsk, Use::ShownOnly);
    bind<SpinBinding>(FMConst::REMOVE_HISTORY_AGE, m_ui->spinBox_removeHistoryAge, Use::ShownOnly);
    bind<CheckBinding>(ToolConst::RELOAD_LOCAL_TAB_SETTINGS, m_ui->checkBox_reloadLocalTabFlashFile);
    bind<CheckBinding>(ToolConst::RELOAD_EDITOR_TAB_SETTINGS, m_ui->checkBox_reloadEditorTabFlashFile);
    bind<CheckBinding>(ToolConst::DISPLAY_SYSTRAY_NOTIFICATION, m_ui->checkBox_displaySystrayNotification);
    bind<CheckBinding>(ToolConst::DISPLAY_DOCUMENTATION_POPUP, m_ui->checkBox_displayDocumentationPopup);
    bind<GroupBinding>(FMConst::USB_MAP_ENABLED, m_ui->groupBox_usbmap, Use::NotOffered);
    bind<TextBinding>(FMConst::USB_MAP_FILE, m_ui->lineEdit_usbmap, Use::NotOffered);

    bind<GroupBinding>(FMConst::flashLogResultEnabled_, m_ui->flashLogResultGroup);
    bind<PathBinding>(FMConst::logDirectory_, m_ui->lineEditLogDirectory, Use::EditedForNextLaunch);
    bind<PathBinding>(FMConst::flashLogResultFileNamePattern_, m_ui->lineEditFlashLogResultPattern);
    bind<PlainTextBinding>(FMConst::flashLogResultContent_, m_ui->textEditFlashLogResultContent);
    bind<CheckBinding>(FMConst::flashLogResultAppend_, m_ui->checkBoxFlashLogResultAppend);
    bind<GroupBinding>(FMConst::applicationLogEnabled_, m_ui->applicationLogGroup, Use::EditedForNextLaunch);
    bind<PathBinding>(FMConst::applicationLogFileNamePattern_, m_ui->lineEditApplicationLogPattern,
                      Use::EditedForNextLaunch);
}

void AppOptions::loadAllOptions()
{
    qDebug() << "loadAllOptions()" << ToolConst::defaultOptionName;
    ToolConst::Init(); // a settings file that may not be used is named there
    QString refusal;
    // Null when SettingsFile refuses the file. loadTools and every binding then receive null, and
    // the refusal text is not used here.
    const std::unique_ptr<QSettings> file = SettingsFile::open(ToolConst::defaultOptionName, refusal);
    loadTools(file.get());
    for (const auto& binding : m_bindings)
        binding->load(file.get());
    // The box signals only a change of state: the fields it governs follow it here.
    m_ui->checkBox_removeHistoryAsk->setEnabled(FMConst::REMOVE_HISTORY_FLAG);
    m_ui->spinBox_removeHistoryAge->setEnabled(FMConst::REMOVE_HISTORY_FLAG);
    setWindowsFeaturesUnavailable();
}

void AppOptions::loadTools(const QSettings* file)
{
    // Cleared first so a second load does not duplicate rows.
    m_tools->removeRows(0, m_tools->rowCount());
    ExternalToolManager& tools = ExternalToolManager::instance();
    // Paths of a settings file older than the tools file.
    const auto legacyPath = [file](const QString& key, const QString& fallback) {
        return file ? file->value(key, fallback).toString() : fallback;
    };
    // Only when the registry has no fastboot path: it is seeded from the older settings key or the
    // default. The registry keeps it in memory until saveTools writes the file. DFU is never
    // seeded here.
    if (tools.getTool(FMConst::FASTBOOT_TOOL_ID).isEmpty())
        tools.setTool(FMConst::FASTBOOT_TOOL_ID, legacyPath(FMConst::KEY_FASTBOOT, FMConst::defaultFastbootCmd()));
    if (tools.getTool(FMConst::ADB_TOOL_ID).isEmpty())
        tools.setTool(FMConst::ADB_TOOL_ID, legacyPath(FMConst::KEY_ADB, FMConst::defaultAdbCmd()));
    // QMap iterates by key, so the rows appear in name order, not in built-in order.
    const QMap<QString, QString> all = tools.getTools();
    for (auto tool = all.begin(); tool != all.end(); ++tool)
        m_tools->appendRow(toolRow(tool.key(), tool.value()));
}

void AppOptions::setWindowsFeaturesUnavailable()
{
    // Unchecked as well as disabled, so the box never shows the feature as on.
    m_ui->checkBox_scanOnPlug->setChecked(false);
    m_ui->checkBox_scanOnPlug->setEnabled(false);
    m_ui->checkBox_scanOnPlug->setToolTip(kScanOnPlugTip);
    m_ui->lineEdit_usbmap->setEnabled(false);
    m_ui->groupBox_usbmap->setEnabled(false);
    m_ui->groupBox_usbmap->setToolTip(kScanOnPlugTip);
}

bool AppOptions::saveAllOptions()
{
    qDebug() << "saveAllOptions()" << ToolConst::defaultOptionName;
    QString refusal;
    std::unique_ptr<QSettings> file = SettingsFile::open(ToolConst::defaultOptionName, refusal);
    // Tools first: saveTools also removes the older path keys from the same handle before it is
    // synced.
    const bool toolsSaved = saveTools(file.get());
    // Asked of every binding before any of them saves, and the notice is shown once whatever the
    // number of such bindings.
    const bool waitsForLaunch = std::any_of(m_bindings.begin(), m_bindings.end(),
                                            [](const auto& binding) { return binding->changesAtNextLaunch(); });
    if (waitsForLaunch) {
        const QString notice = tr("Changes on application logs settings will take effect on next launch.");
        logMessage(Logger::Warning, notice);
        QMessageBox box(QMessageBox::Information, QCoreApplication::applicationName(), notice, QMessageBox::Ok);
        box.exec();
    }
    for (const auto& binding : m_bindings)
        binding->save(file.get());
    // Runs after the bindings are saved, so it reads the new values.
    applySavedSettings();

    // With no file, the values in use are already changed; only the stored copy is missing, and
    // that is logged.
    if (!file) {
        logMessage(Logger::Warning, QStringLiteral("Settings not saved: %1").arg(refusal));
    } else {
        file->sync();
        if (file->status() != QSettings::NoError)
            logMessage(Logger::Warning, QStringLiteral("Cannot write settings file %1").arg(file->fileName()));
        file.reset(); // written: ToolConst::Init reads the file through a handle of its own
    }
    // Runs after the handle is closed, so ToolConst re-reads what was just written.
    ToolConst::Init();
    // Only the tools result decides; a settings file that failed to write is logged but still
    // returns true.
    return toolsSaved;
}

void AppOptions::applySavedSettings()
{
    // The checkbox bound to TOOL_BEHAVIOR stores 1 or 0, which is cast straight to the behaviour
    // enum.
    m_flashManager->setFlashManagerBehavior(static_cast<FMConst::FM_BEHAVIOR_ENUM>(ToolConst::TOOL_BEHAVIOR.get()));
    // Without a port map instance there is nothing to load or clear.
    if (!UsbPortMap::exists())
        return;
    // A map that cannot be read is off for this run; the stored option stays on.
    if (FMConst::USB_MAP_ENABLED) {
        if (!UsbPortMap::instance()->loadConfigFile(FMConst::USB_MAP_FILE))
            FMConst::USB_MAP_ENABLED = false;
    } else {
        UsbPortMap::instance()->clear();
    }
}

// A cell typed into but not yet committed is absent from the model. Moving the current index away
// and back forces the delegate to write it before rows are read.
void AppOptions::commitToolEditor()
{
    QTableView* table = m_ui->m_pkExternalToolsTable;
    const QModelIndex current = table->currentIndex();
    table->setCurrentIndex(QModelIndex()); // commits an open cell editor
    table->setCurrentIndex(current);
}

// Examples: name "" with path "/opt/x" is refused; name "" with an empty path passes as unused; a
// name containing "/" fails isStorableId. Only the first bad row is reported.
bool AppOptions::checkToolRows()
{
    commitToolEditor();
    // The table's delegate keeps the names unique; a row with neither name nor path is unused.
    for (int row = 0; row < m_tools->rowCount(); ++row) {
        const QString id = m_tools->index(row, 0).data().toString();
        const QString path = m_tools->index(row, 1).data().toString();
        QString refusal;
        if (id.isEmpty() && !path.isEmpty())
            refusal = tr("The external tool %1 has no name.").arg(path);
        else if (!id.isEmpty() && !ExternalToolManager::isStorableId(id))
            refusal = tr("The external tool name \"%1\" cannot be stored: a name cannot contain \"/\".").arg(id);
        if (!refusal.isEmpty()) {
            // Switches to the tools tab and selects the offending row, so the user sees which one
            // to mend.
            m_ui->tabOptions->setCurrentWidget(m_ui->tabExternalTools);
            m_ui->m_pkExternalToolsTable->setCurrentIndex(m_tools->index(row, 0));
            logMessage(Logger::Warning, refusal);
            showMessage(false, refusal);
            return false;
        }
    }
    return true;
}

bool AppOptions::saveTools(QSettings* file)
{
    commitToolEditor();
    ExternalToolManager& tools = ExternalToolManager::instance();
    // Starts as every registered name. Each kept row removes its own, so what is left is the set
    // of rows the user deleted, and they leave the registry.
    QSet<QString> unused;
    for (const QString& id : tools.getTools().keys())
        unused.insert(id);
    for (int row = 0; row < m_tools->rowCount(); ++row) {
        const QString id = m_tools->index(row, 0).data().toString();
        QString path = m_tools->index(row, 1).data().toString();
        // A built-in row with a blank path gets its default: "adb" with "" is stored as
        // defaultAdbCmd().
        if (path.isEmpty() && builtInTools().contains(id))
            path = defaultPathOf(id);
        if (!id.isEmpty() && !path.isEmpty()) { // a row with neither is an unused row
            tools.setTool(id, path);
            unused.remove(id);
        }
    }
    for (const QString& id : unused)
        tools.removeTool(id);
    QString error;
    const bool saved = tools.saveFile(FMConst::defaultExternalToolsSettingsFileName, error);
    // Registered even when the file write failed, so the session uses the edited tools.
    tools.registerTools();
    if (!saved) {
        // The tools stay in use for this session; the file keeps what it had.
        logMessage(Logger::Error, error);
        showMessage(false, tr("The external tools could not be saved.\n%1").arg(error));
    }
    // Drops the older keys so loadTools never seeds from them again; this runs even when the tools
    // file failed.
    if (file) {
        file->remove(FMConst::KEY_FASTBOOT);
        file->remove(FMConst::KEY_ADB);
    }
    return saved;
}

void AppOptions::restoreAllOptions()
{
    // Disabled for the whole reset and save, so a second click cannot start another one.
    m_ui->buttonRestore->setEnabled(false);
    for (const auto& binding : m_bindings)
        binding->restore();
    m_tools->removeRows(0, m_tools->rowCount());
    // Only the three built-in rows come back. saveTools then removes every other tool from the
    // registry and the file.
    for (const QString& id : builtInTools())
        m_tools->appendRow(toolRow(id, defaultPathOf(id)));
    setWindowsFeaturesUnavailable();
    saveAllOptions(); // every default stored at once, whatever the user does next
    m_ui->buttonRestore->setEnabled(true);
}

void AppOptions::accept()
{
    // The GP flag goes to the downloader as it stands, and new firmware download commands start
    // from it: a partly typed one is refused, and the dialog stays open on it.
    if (HexBinding::isPartlyTyped(*m_ui->gpFlags)) {
        m_ui->tabOptions->setCurrentWidget(m_ui->tabAdvanced);
        showMessage(false, tr("The GP flag %1 is not complete: type its eight hex digits.").arg(m_ui->gpFlags->text()));
        m_ui->gpFlags->setFocus();
        return;
    }
    // A tools row the file cannot keep is refused before anything is saved, for the user to mend;
    // a tools file that cannot be written keeps the dialog open, the failure shown.
    if (checkToolRows() && saveAllOptions())
        QDialog::accept();
}

void AppOptions::showEvent(QShowEvent* event)
{
    // The dialog always opens on the first tab, whichever tab was left.
    m_ui->tabOptions->setCurrentIndex(0);
    QDialog::showEvent(event);
}

QString AppOptions::selectDir(const QString& title, QString startFolder)
{
    // An empty field starts from the last folder chosen, first the per-user folder.
    if (startFolder.isEmpty())
        startFolder = m_lastFolder;
    const QString chosen = QFileDialog::getExistingDirectory(this, title, startFolder, QFileDialog::ShowDirsOnly);
    // Cancel leaves m_lastFolder unchanged.
    if (chosen.isEmpty())
        return QString();
    m_lastFolder = QDir(chosen).absolutePath();
    return m_lastFolder;
}

void AppOptions::chooseFolderInto(QLineEdit* field, const QString& title)
{
    // The field's current text is the start folder; cancelling leaves the field as it was.
    const QString chosen = selectDir(title, field->text());
    if (!chosen.isEmpty())
        field->setText(chosen);
}

void AppOptions::on_changeCacheDir_clicked()
{
    chooseFolderInto(m_ui->cacheDir, tr("Select cache directory"));
}

void AppOptions::on_changeDownloadDir_clicked()
{
    chooseFolderInto(m_ui->downloadDir, tr("Select download directory"));
}

void AppOptions::onChangeCommandTemplateDir()
{
    chooseFolderInto(m_ui->m_pkCommandTemplateDir, tr("Select command templates directory"));
}

void AppOptions::on_browseFlashLogDirectory_clicked()
{
    chooseFolderInto(m_ui->lineEditLogDirectory, tr("Select flash log directory"));
}

void AppOptions::showMessage(bool success, const QString& text)
{
    QMessageBox box(success ? QMessageBox::Information : QMessageBox::Critical, QCoreApplication::applicationName(),
                    text, QMessageBox::Ok, this);
    box.exec();
}

void AppOptions::emptyFolder(QLineEdit* field, const QString& what)
{
    // Checked on the field's current text, which may not be saved yet.
    const QString refusal = refusalToEmpty(field->text());
    if (!refusal.isEmpty()) {
        logMessage(Logger::Warning, refusal);
        showMessage(false, tr("Delete %1 directory refused\n%2").arg(what, refusal));
        return;
    }
    // A failure can leave the folder partly emptied, which the message says.
    if (FileManager2::removeDir(field->text(), false))
        showMessage(true, tr("Delete %1 directory succeed").arg(what));
    else
        showMessage(false, tr("Delete %1 directory failed\nSome content may have been deleted").arg(what));
}

void AppOptions::on_deleteCacheDir_clicked()
{
    emptyFolder(m_ui->cacheDir, QStringLiteral("configuration"));
}

void AppOptions::on_deleteDownloadDir_clicked()
{
    emptyFolder(m_ui->downloadDir, QStringLiteral("download"));
}

void AppOptions::on_buttonRestore_clicked()
{
    restoreAllOptions();
}

void AppOptions::on_checkFlashLogResultXML_clicked()
{
    QDomDocument document;
    XmlDocumentParser::Failure failure;
    if (XmlDocumentParser::parse(m_ui->textEditFlashLogResultContent->toPlainText(), document, failure)) {
        showMessage(true, tr("Your log is a valid XML document"));
        return;
    }
    QString message = failure.message;
    // Capitalizes the parser's first letter for display.
    if (!message.isEmpty())
        message[0] = message.at(0).toUpper();
    // arg fills %1, %2 and %3 in argument order (line, column, message), whatever their place in
    // the text.
    showMessage(false,
                tr("Your log is NOT a valid XML document\n%3\nLine %1\nColumn %2")
                    .arg(QString::number(failure.line), QString::number(failure.column), message));
}

void AppOptions::on_checkFlashLogResultJSon_clicked()
{
    const QByteArray data = m_ui->textEditFlashLogResultContent->toPlainText().toUtf8();
    QJsonParseError error;
    QJsonDocument::fromJson(data, &error);
    if (error.error == QJsonParseError::NoError) {
        showMessage(true, tr("Your log is a valid JSon document"));
        return;
    }
    const int line = data.left(error.offset).count('\n') + 1;
    showMessage(
        false,
        tr("Your log is NOT a valid JSon document\n%2\nLine %1").arg(QString::number(line), error.errorString()));
}

void AppOptions::on_pushButton_browse_usbmap_clicked()
{
    // Starts in the home folder and offers .ini files.
    const QString file = QFileDialog::getOpenFileName(this, tr("USB Port Map config file"), QDir::homePath(),
                                                      QStringLiteral("ini files (*.ini)"));
    if (!file.isEmpty())
        m_ui->lineEdit_usbmap->setText(file);
}

void AppOptions::onAddTool()
{
    // An empty row left as it is gets skipped by both checkToolRows and saveTools.
    m_tools->appendRow({new QStandardItem, new QStandardItem});
    const QModelIndex id = m_tools->index(m_tools->rowCount() - 1, 0);
    m_ui->m_pkExternalToolsTable->setCurrentIndex(id);
    // Opens the name cell's editor at once; commitToolEditor picks up anything typed there.
    m_ui->m_pkExternalToolsTable->edit(id);
}

void AppOptions::onRemoveTool()
{
    // Persistent indexes follow rows as they shift after each removal. The second index of an
    // already removed row turns invalid and is skipped.
    QList<QPersistentModelIndex> selected;
    for (const QModelIndex& index : m_ui->m_pkExternalToolsTable->selectionModel()->selectedIndexes())
        selected << QPersistentModelIndex(index);
    for (const QPersistentModelIndex& index : selected) {
        // A read-only name marks a built-in row, which is never removed.
        if (index.isValid() && m_tools->item(index.row(), 0)->isEditable())
            m_tools->removeRow(index.row());
    }
}
