/*
 * Runs the flash editor tab: a load gate reads a flash file, FlashFileEditing keeps and changes
 * it, and three list models show it (configurations in the selector, parameters and commands in
 * the tables), refilled on each change signal. User actions read the selected configuration and
 * rows, run a dialog, hand the answer to FlashFileEditing, then call onAutoRegisterConfiguration,
 * which marks the tab modified and registers a clone of the selected configuration as what the tab
 * would flash. updateUiState enables controls from the load state, the selected configuration and
 * the selected row counts. Command templates come from CommandTemplateList and are read again
 * whenever a watched folder or file changes.
 */
#include "ui/editor/FlashEditorWidget.h"

#include "ui_FlashEditorWidget.h"

#include "loader/FlashFileManager.h"
#include "loader/ToolConst.h"
#include "model/FlashParameter.h"
#include "ui/editor/CommandEditor.h"
#include "ui/editor/CommandTemplateBuilder.h"
#include "ui/editor/CommandTemplateList.h"
#include "ui/editor/FlashCommandItemModel.h"
#include "ui/editor/FlashConfigurationItemModel.h"
#include "ui/editor/FlashFileEditing.h"
#include "ui/editor/FlashGroupsDialog.h"
#include "ui/editor/FlashParameterItemModel.h"
#include "ui/editor/NewConfigurationForm.h"
#include "ui/editor/ParameterEditor.h"
#include "ui/editor/TemplateInputsDialog.h"
#include "ui/widgets/FlashFileLoadGate.h"
#include "ui/widgets/PlainText.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

// The rows of `view` whose every column is selected, top first; none without a selection model.
// One pass over the selected cells: QItemSelectionModel::selectedRows asks every range about
// every row, and thousands of selected rows took seconds.
QModelIndexList selectedRows(const QAbstractItemView& view)
{
    // Without a view model or selection model there is nothing to count, so no rows come back.
    const QItemSelectionModel* selection = view.selectionModel();
    const QAbstractItemModel* model = view.model();
    if (!selection || !model)
        return {};
    const int rowCount = model->rowCount();
    const int columns = model->columnCount();
    // One flag per cell, row-major: cell (row, column) sits at row * columns + column.
    std::vector<bool> cells(size_t(rowCount) * size_t(columns), false);
    for (const QItemSelectionRange& range : selection->selection()) {
        // Ranges under a parent item are left out, and each range is clamped to the model's
        // current size, so a stale range cannot write past the flags.
        if (range.parent().isValid() || !range.isValid())
            continue;
        for (int row = std::max(range.top(), 0); row <= std::min(range.bottom(), rowCount - 1); ++row) {
            for (int column = std::max(range.left(), 0); column <= std::min(range.right(), columns - 1); ++column)
                cells[size_t(row) * size_t(columns) + size_t(column)] = true;
        }
    }
    QModelIndexList rows;
    // With 3 rows, 2 columns and ranges covering (0,0)-(1,0) and (0,1), row 0 has both cells set
    // and is returned, while row 1 lacks column 1 and is not.
    for (int row = 0; row < rowCount; ++row) {
        const auto first = cells.begin() + long(row) * columns;
        // A model with no columns has no whole rows.
        if (columns > 0 && std::all_of(first, first + columns, [](bool selected) { return selected; }))
            rows << model->index(row, 0);
    }
    return rows;
}

// Whole rows of `model` (ascending), consecutive ones joined into one range: a selection of a
// few ranges is quick to set and to compare.
QItemSelection rowSelection(const QAbstractItemModel& model, const std::vector<int>& rows)
{
    QItemSelection selection;
    const int last = model.columnCount() - 1;
    // Expects ascending rows: {2,3,4,7} gives two ranges, rows 2 to 4 and row 7, each from column
    // 0 to the last column.
    for (size_t first = 0; first < rows.size();) {
        size_t end = first;
        while (end + 1 < rows.size() && rows[end + 1] == rows[end] + 1)
            ++end;
        selection.append(QItemSelectionRange(model.index(rows[first], 0), model.index(rows[end], last)));
        first = end + 1;
    }
    return selection;
}

// The row that new commands go below: the greatest selected one; -1 without one (the end).
int insertionRow(const QAbstractItemView& view)
{
    const QModelIndexList rows = selectedRows(view);
    // selectedRows lists rows top first, so the last one is the greatest.
    return rows.isEmpty() ? -1 : rows.last().row();
}

using Activations = std::list<CommandEditor::ConfigActivation>;

// The identifiers of the configurations ticked in `activations`.
FlashFileEditing::Runners runnersOf(const Activations& activations)
{
    FlashFileEditing::Runners runners;
    // Only ticked configurations run the command; an unticked record contributes nothing.
    for (const CommandEditor::ConfigActivation& activation : activations) {
        if (activation.activated)
            runners.insert(activation.id);
    }
    return runners;
}

// Runs the command dialog on `command` (null: a new one) until `take` takes a built command and
// the configurations ticked to run it: true then. A form the command kind refuses, and what
// `take` answers why it cannot, are shown over the dialog, which stays with what was typed for
// the user to mend; false when the user cancels.
bool runCommandUi(const FlashFileManager& file, const QSharedPointer<FlashCommand>& command,
                  const Activations& activations,
                  const std::function<QString(const QSharedPointer<FlashCommand>&, const Activations&)>& take)
{
    // The dialog lives on the stack and owns the editor, layout and buttons, so all go when the
    // function returns.
    QDialog dialog;
    auto* editor = new CommandEditor(&dialog);
    auto* layout = new QVBoxLayout(&dialog);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
    layout->addWidget(editor);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    editor->fillCommandGroups(file.getGroups());
    editor->attachCommand(command, activations);
    dialog.setWindowTitle(QCoreApplication::applicationName());
    dialog.setMinimumSize(350, 400);
    // Each refused or incomplete round runs exec again on the same dialog, so the editor still
    // holds what the user typed.
    while (dialog.exec() == QDialog::Accepted) {
        QSharedPointer<FlashCommand> built;
        // The tick marks start from the records given in and getCommand updates them, so a round
        // never inherits a previous round's changes from elsewhere.
        Activations ticked = activations;
        editor->getCommand(built, ticked);
        if (!built)
            continue; // the editor has said why
        const QString refused = take(built, ticked);
        if (refused.isEmpty())
            return true;
        PlainText::critical(&dialog, QCoreApplication::applicationName(), refused);
    }
    return false;
}

// One record per configuration, by id: checked when it runs `command` at `position`; every one
// for a new command (null).
Activations activationsOf(const FlashFileManager& file, const QSharedPointer<FlashCommand>& command,
                          unsigned long position)
{
    Activations activations;
    for (const auto& entry : file.getConfigurationsList()) {
        // With a null command the position is never read and every configuration is ticked;
        // otherwise a configuration is ticked only when its command at that position is the same
        // object.
        const bool runs = !command || entry.second->getCommand(position) == command;
        activations.push_back({entry.second->getID(), entry.second->getName(), runs});
    }
    return activations;
}

// The row numbers of `rows`, in their order.
std::vector<int> rowNumbers(const QModelIndexList& rows)
{
    // Reserved to the input size, since each index yields exactly one number.
    std::vector<int> numbers;
    numbers.reserve(size_t(rows.size()));
    for (const QModelIndex& row : rows)
        numbers.push_back(row.row());
    return numbers;
}

} // namespace

// Order matters: the form must exist before the load gate takes its widgets, and each table needs
// its model before connectControls, because setModel replaces the selection model whose signals
// are connected there.
FlashEditorWidget::FlashEditorWidget(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::FlashEditorWidget>())
    , m_parameterModel(std::make_unique<FlashParameterItemModel>())
    , m_commandModel(std::make_unique<FlashCommandItemModel>())
    , m_configurationModel(std::make_unique<FlashConfigurationItemModel>())
    , m_editing(std::make_unique<FlashFileEditing>())
{
    ui->setupUi(this);
    // The load gate uses FlashFileEditing's refusal check, so a file the editor cannot keep
    // arrives with a refusal text instead of being shown.
    m_loadGate = std::make_unique<FlashFileLoadGate>(*this, ui->widgetLoading, ui->labelLoading,
                                                     FlashFileEditing::refusalToKeep);
    setAcceptDrops(true);
    ui->comboBoxConfiguration->setModel(m_configurationModel.get());
    ui->tableViewParameters->setModel(m_parameterModel.get());
    ui->tableViewCommands->setModel(m_commandModel.get());
    // The last column (parameters, values) takes the width the others leave: nothing is cut
    // short while the table has room.
    for (QTableView* table : {ui->tableViewParameters, ui->tableViewCommands}) {
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        table->horizontalHeader()->setStretchLastSection(true);
    }
    // Each state's number is stored as item data; onConfigurationChange finds the item by that
    // number and onStartStateChange reads it back.
    for (const NewConfigurationForm::StartState& entry : NewConfigurationForm::startStates())
        ui->comboBoxStartState->addItem(QString::fromLatin1(entry.text), int(entry.state));
    connectControls();
    // Templates are read before the first updateUiState so the template controls start enabled or
    // not according to what was found.
    reloadTemplates();
    setAdvancedUi(false);
    updateUiState();
}

FlashEditorWidget::~FlashEditorWidget()
{
    // A load still running ends first; its result is dropped.
    m_loadGate.reset();
}

void FlashEditorWidget::connectControls()
{
    // The selector's own moves are the user's: the tab follows its programmatic moves itself.
    connect(ui->comboBoxConfiguration, qOverload<int>(&QComboBox::activated), this,
            &FlashEditorWidget::onConfigurationChange);
    // Programmatic changes of this combo are silenced by a QSignalBlocker in
    // onConfigurationChange, so this handler sees the user's choices and nothing else.
    connect(ui->comboBoxStartState, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &FlashEditorWidget::onStartStateChange);
    connect(ui->pushButtonAddConfiguration, &QPushButton::clicked, this, &FlashEditorWidget::onAddConfiguration);
    connect(ui->pushButtonRemoveConfiguration, &QPushButton::clicked, this, &FlashEditorWidget::onRemoveConfiguration);
    connect(ui->pushButtonDefaultConfiguration, &QPushButton::clicked, this,
            &FlashEditorWidget::onMakeConfigurationDefault);
    connect(ui->pushButtonRegisterConfiguration, &QPushButton::clicked, this,
            &FlashEditorWidget::onRegisterConfiguration);
    connect(ui->pushButtonFlashGroups, &QPushButton::clicked, this, &FlashEditorWidget::onChangeFlashGroups);
    connect(ui->pushButtonAddParameter, &QPushButton::clicked, this, &FlashEditorWidget::onAddParameter);
    connect(ui->pushButtonEditParameter, &QPushButton::clicked, this, &FlashEditorWidget::onEditParameter);
    connect(ui->pushButtonRemoveParameter, &QPushButton::clicked, this, &FlashEditorWidget::onRemoveParameter);
    connect(ui->pushButtonAddCommand, &QPushButton::clicked, this, &FlashEditorWidget::onAddCommand);
    connect(ui->pushButtonEditCommand, &QPushButton::clicked, this, &FlashEditorWidget::onEditCommand);
    connect(ui->pushButtonRemoveCommand, &QPushButton::clicked, this, &FlashEditorWidget::onRemoveCommand);
    connect(ui->pushButtonCommandUp, &QPushButton::clicked, this, &FlashEditorWidget::onCommandUp);
    connect(ui->pushButtonCommandDown, &QPushButton::clicked, this, &FlashEditorWidget::onCommandDown);
    connect(ui->pushButtonResetFile, &QPushButton::clicked, this, &FlashEditorWidget::onResetFile);
    // A finished load, successful or not, ends in onFileLoaded, which reads the flags startLoad
    // stored.
    connect(m_loadGate.get(), &FlashFileLoadGate::loaded, this, &FlashEditorWidget::onFileLoaded);
    // Each change FlashFileEditing signals refills the three lists through showEditedFile.
    connect(m_editing.get(), &FlashFileEditing::changed, this, &FlashEditorWidget::showEditedFile);
    connect(m_loadGate.get(), &FlashFileLoadGate::loadingChanged, this, &FlashEditorWidget::updateUiState);
    connect(ui->pushButtonAddTemplateCommand, &QPushButton::clicked, this, &FlashEditorWidget::onAddTemplateCommand);
    // A folder change covers files added or removed; a file change covers one edited in place;
    // both read the whole template list again.
    connect(&m_templatesWatcher, &QFileSystemWatcher::directoryChanged, this, &FlashEditorWidget::reloadTemplates);
    connect(&m_templatesWatcher, &QFileSystemWatcher::fileChanged, this, &FlashEditorWidget::reloadTemplates);
    connect(ui->checkBoxAdvanced, &QCheckBox::toggled, this, &FlashEditorWidget::setAdvancedUi);
    // Selections drive which row buttons are enabled, so every selection change updates the
    // buttons.
    connect(ui->tableViewCommands->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FlashEditorWidget::updateUiState);
    connect(ui->tableViewParameters->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FlashEditorWidget::updateUiState);
}

bool FlashEditorWidget::loadFile(const QString& path, bool quiet)
{
    // A plain load: it leaves the file-backed and modified flags as they were.
    return startLoad(path, quiet, false);
}

bool FlashEditorWidget::isLoading() const
{
    return m_loadGate->isLoading();
}

bool FlashEditorWidget::saveFile(const QString& path, bool quiet)
{
    // Saving never touches m_modified or m_fileBacked here; only the outcome is logged and, unless
    // quiet, shown.
    QString error;
    if (!m_editing->save(path, error)) {
        logMessage(Logger::ERROR, QStringLiteral("Failed to save %1: %2").arg(path, error));
        if (!quiet)
            PlainText::critical(this, QCoreApplication::applicationName(),
                                tr("Failed to save file") + QLatin1Char('\n') + error);
        return false;
    }
    // A save can succeed yet come with a warning; it is logged as a draft and shown unless quiet.
    const QString warning = m_editing->saveWarning();
    if (!warning.isEmpty()) {
        logMessage(Logger::WARNING, QStringLiteral("Saved %1 as a draft. %2").arg(path, warning));
        if (!quiet)
            PlainText::warning(this, QCoreApplication::applicationName(), warning);
    }
    return true;
}

bool FlashEditorWidget::startLoad(const QString& path, bool quiet, bool reset)
{
    // A refused start returns before m_pendingLoad is written, so a load already running keeps its
    // own flags.
    if (!m_loadGate->begin())
        return false;
    m_pendingLoad = {quiet, reset};
    m_loadGate->load(path, true);
    return true;
}

void FlashEditorWidget::onFileLoaded(const QString& path, const QSharedPointer<FlashFileManager>& file,
                                     const QString& refusal)
{
    // Copied first: the handlers called below may start another load and overwrite m_pendingLoad.
    const PendingLoad load = m_pendingLoad;
    // A null file and a refusal both count as failure; only a refusal carries text to log and
    // show.
    if (!file || !refusal.isEmpty()) {
        if (!refusal.isEmpty())
            logMessage(Logger::ERROR, QStringLiteral("The editor cannot keep %1: %2").arg(path, refusal));
        if (!load.quiet)
            PlainText::critical(this, QCoreApplication::applicationName(),
                                refusal.isEmpty() ? tr("Failed to load file")
                                                  : tr("Failed to load file") + QLatin1Char('\n') + refusal
                                        + QLatin1Char('\n') + tr("Check logs for more details."));
        // The tab keeps its file as edited: after a failed reload it is still modified.
        emit fileLoaded(false);
        return;
    }
    // Raised while the loaded file is shown, so the onConfigurationChange below does not mark the
    // tab modified.
    m_showingLoadedFile = true;
    m_filePath = path;
    // FlashFileEditing takes the file first; showEditedFile then gives it to the three lists, and
    // the default configuration can only be selected once the selector lists it.
    m_editing->setFile(file, path);
    showEditedFile();
    updateUiState();
    selectConfiguration(file->getDefaultConfiguration());
    // selectConfiguration moves the selector without its activated signal, so the configuration
    // change is run by hand.
    onConfigurationChange();
    m_showingLoadedFile = false;
    // Only a reset load marks the tab file-backed and unmodified; a plain load keeps both flags.
    if (load.reset) {
        m_fileBacked = true;
        m_modified = false;
    }
    // What the tab would flash is the opened file's: the one registered before belongs to a file
    // no longer shown. A load is no edit: the file is not marked modified.
    onRegisterConfiguration();
    emit fileLoaded(true);
}

QSharedPointer<FlashConfiguration> FlashEditorWidget::getCurrentFlashFile() const
{
    return m_registeredConfiguration;
}

QString FlashEditorWidget::getCurrentFlashFileId() const
{
    // With nothing registered the id is empty.
    if (!m_registeredConfiguration)
        return QString();
    // For a registered configuration "Prod", a file-backed tab with edits gives "* [Prod]";
    // otherwise " [Prod]".
    const QString mark = m_fileBacked && m_modified ? QStringLiteral("*") : QString();
    return mark + QStringLiteral(" [") + m_registeredConfiguration->getName() + QLatin1Char(']');
}

void FlashEditorWidget::onEnter()
{
    onRegisterConfiguration();
}

void FlashEditorWidget::mainWindowQuit()
{
    // saveFile stores nothing, so whatever state was stored before is stale.
    if (ToolConst::RELOAD_EDITOR_TAB_SETTINGS)
        QFile::remove(QDir(ToolConst::onUsingConfigCacheDirName).absoluteFilePath(QStringLiteral(".editor")));
}

bool FlashEditorWidget::allowFileDrop(QDropEvent* event) const
{
    // Refused while a load runs, or when the drop holds no path of the flash-file kind.
    return !isLoading() && !firstDroppedFile(event, {FileManager2::FlashFile}).isEmpty();
}

void FlashEditorWidget::fileDropped(QDropEvent* event)
{
    const QString path = firstDroppedFile(event, {FileManager2::FlashFile});
    // A dropped file is loaded with messages shown, as a plain load rather than a reset.
    if (!path.isEmpty())
        loadFile(path, false);
}

QWidget* FlashEditorWidget::getWidget()
{
    return this;
}

QObject* FlashEditorWidget::getEventMgr()
{
    return this;
}

bool FlashEditorWidget::needDeviceArea()
{
    return true;
}

void FlashEditorWidget::dragEnterEvent(QDragEnterEvent* event)
{
    // A null event is neither accepted nor ignored.
    if (!event)
        return;
    if (allowFileDrop(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FlashEditorWidget::dropEvent(QDropEvent* event)
{
    if (!event)
        return;
    // Checked again on drop: a load may have started since the drag entered.
    if (!allowFileDrop(event)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    fileDropped(event);
}

QSharedPointer<FlashConfiguration> FlashEditorWidget::selectedConfiguration() const
{
    // Without a file the selector's index is not trusted; with one, index -1 gives a null
    // configuration through the model's range check.
    if (!m_editing->file())
        return {};
    return m_configurationModel->getConfigurationFromIndex(ui->comboBoxConfiguration->currentIndex());
}

void FlashEditorWidget::showEditedFile()
{
    const QSharedPointer<FlashFileManager>& file = m_editing->file();
    // The same file: the lists are refilled with row changes, keeping views and selections;
    // another file resets all three lists.
    if (m_configurationModel->getSource() == file) {
        m_parameterModel->onDataChanged();
        m_commandModel->onDataChanged();
        m_configurationModel->onDataChanged(); // the selector counts the commands
        return;
    }
    m_parameterModel->setSource(file);
    m_commandModel->setSource(file);
    m_configurationModel->setSource(file);
}

void FlashEditorWidget::selectConfiguration(const QSharedPointer<FlashConfiguration>& configuration)
{
    // A configuration that is null or not listed yields row -1, which leaves the selector with no
    // current item; setCurrentIndex does not emit activated, so callers run onConfigurationChange
    // themselves.
    ui->comboBoxConfiguration->setCurrentIndex(m_configurationModel->getIndexFromConfiguration(configuration, 0).row());
}

void FlashEditorWidget::onRegisterConfiguration()
{
    const QSharedPointer<FlashConfiguration> configuration = selectedConfiguration();
    // Cleared first, so no configuration, or one reporting an error, leaves nothing registered.
    m_registeredConfiguration.clear();
    if (configuration) {
        const QString error = configuration->getError();
        if (!error.isEmpty()) {
            logMessage(Logger::ERROR, error);
        } else {
            // A clone is registered, so later edits of the file do not change what was registered
            // until the next registration.
            m_registeredConfiguration = configuration->clone();
            // A copy to flash still belongs to the edited file: its folder and platforms are the file's.
            m_registeredConfiguration->setFlashFileManager(m_editing->file());
            logMessage(Logger::DEBUG, m_registeredConfiguration->getDetails());
        }
    }
    // Emitted after each registration attempt, true only when a configuration was registered.
    emit flashFileChanged(!m_registeredConfiguration.isNull());
    updateUiState();
}

void FlashEditorWidget::onAutoRegisterConfiguration()
{
    // During onFileLoaded the configuration change is no user edit: nothing is marked or
    // registered here, and onFileLoaded registers on its own.
    if (m_showingLoadedFile)
        return;
    // Any edit path through here marks the tab modified before registering again.
    m_modified = true;
    onRegisterConfiguration();
}

void FlashEditorWidget::onConfigurationChange()
{
    const QSharedPointer<FlashConfiguration> configuration = selectedConfiguration();
    // Both tables show check marks against the selected configuration, so they are told about it
    // before the registration below.
    m_parameterModel->setConfiguration(configuration);
    m_commandModel->setConfiguration(configuration);
    if (configuration) {
        // Showing the configuration's state is no change of it.
        const QSignalBlocker blocker(ui->comboBoxStartState);
        ui->comboBoxStartState->setCurrentIndex(ui->comboBoxStartState->findData(int(configuration->getStartState())));
    }
    // Switching configurations also counts as a change: outside a load it marks the tab modified
    // and registers the new selection.
    onAutoRegisterConfiguration();
    if (configuration && configuration->hasDocumentation())
        emit documentationChanged();
    updateUiState();
}

void FlashEditorWidget::onStartStateChange(int index)
{
    const QSharedPointer<FlashConfiguration> configuration = selectedConfiguration();
    // Index -1 comes when the combo has no current item; nothing is written then.
    if (!configuration || index < 0)
        return;
    // The item data holds the state's number, converted back to DeviceState for the edit.
    m_editing->setStartState(*configuration, DeviceState(ui->comboBoxStartState->itemData(index).toInt()));
    onAutoRegisterConfiguration();
}

void FlashEditorWidget::onAddConfiguration()
{
    NewConfigurationForm::Answers answers;
    QString error;
    // Only an accepted form adds a configuration; an invalid form or answer is logged at trace
    // level and nothing changes.
    switch (NewConfigurationForm::run(*m_editing, answers, error)) {
    case NewConfigurationForm::Outcome::InvalidForm:
        logMessage(Logger::TRACE, QStringLiteral("Invalid form description"));
        return;
    case NewConfigurationForm::Outcome::InvalidAnswer:
        logMessage(Logger::TRACE, error);
        return;
    case NewConfigurationForm::Outcome::Cancelled:
        return;
    case NewConfigurationForm::Outcome::Accepted:
        break;
    }
    // The new configuration is selected and handled as if the user had picked it, since the
    // programmatic move emits no activated signal.
    selectConfiguration(m_editing->addConfiguration(answers));
    onConfigurationChange();
}

void FlashEditorWidget::onRemoveConfiguration()
{
    const QSharedPointer<FlashFileManager>& file = m_editing->file();
    const QSharedPointer<FlashConfiguration> configuration = selectedConfiguration();
    if (!configuration || !file)
        return;
    const QString title = tr("Remove configuration");
    // The default configuration cannot be removed; the user is told and nothing changes.
    if (configuration == file->getDefaultConfiguration()) {
        PlainText::critical(this, title,
                            tr("Cannot remove the default configuration '%1'.").arg(configuration->getName()));
        return;
    }
    // Counted before asking, so the question can say how many commands go with the configuration.
    const int ownCommands = m_editing->commandsRunOnlyBy(*configuration);
    QString question = tr("Do you really want to remove the configuration '%1'?").arg(configuration->getName());
    if (ownCommands > 0)
        question += QLatin1Char('\n')
            + tr("The %n command(s) that only it runs will be removed with it.", nullptr, ownCommands);
    if (PlainText::ask(this, title, question) && m_editing->removeConfiguration(configuration)) {
        // The selected rows would stand for other commands once commands are removed, so the
        // selection is dropped.
        ui->tableViewCommands->selectionModel()->clear();
        // After a removal the selector moves to the default, which the check above guarantees
        // still exists.
        selectConfiguration(file->getDefaultConfiguration());
        onConfigurationChange();
    }
    // Runs whether or not the user agreed, since the question dialog may have left the state
    // unchanged.
    updateUiState();
}

void FlashEditorWidget::onMakeConfigurationDefault()
{
    // Unlike the other edits, this neither marks the tab modified nor registers again.
    m_editing->makeDefault(selectedConfiguration());
}

void FlashEditorWidget::onChangeFlashGroups()
{
    const QSharedPointer<FlashConfiguration> configuration = selectedConfiguration();
    if (!configuration)
        return;
    // The dialog edits the configuration object directly; only an applied change registers again.
    switch (FlashGroupsDialog::run(*configuration)) {
    case FlashGroupsDialog::Outcome::InvalidForm:
        logMessage(Logger::ERROR,
                   QStringLiteral("Cannot create dialog for group configuration: Invalid form description"));
        return;
    case FlashGroupsDialog::Outcome::Cancelled:
        return;
    case FlashGroupsDialog::Outcome::Applied:
        onAutoRegisterConfiguration();
        return;
    }
}

void FlashEditorWidget::onAddParameter()
{
    if (!m_editing->file() || !selectedConfiguration())
        return;
    // A null parameter makes the dialog add a new one.
    runAddOrEditParameterUi(nullptr);
}

void FlashEditorWidget::onEditParameter()
{
    const QModelIndexList rows = selectedRows(*ui->tableViewParameters);
    // Editing needs exactly one selected row; several or none do nothing.
    if (!m_editing->file() || !selectedConfiguration() || rows.size() != 1)
        return;
    if (const QSharedPointer<FlashParameter> parameter = m_parameterModel->getParameterDataFromIndex(rows.first()))
        runAddOrEditParameterUi(parameter);
}

void FlashEditorWidget::runAddOrEditParameterUi(const QSharedPointer<FlashParameter>& parameter)
{
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    // The editor gets the shared default folder and the edited file's folder for its file choices.
    auto* editor = new ParameterEditor(m_defaultFolder, &dialog);
    editor->setFileFolder(m_editing->folder());
    if (parameter)
        editor->setParameter(parameter);
    editor->setConfigurationList(m_editing->file()->getConfigurationsList());
    layout->addWidget(editor);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    dialog.setWindowTitle(QCoreApplication::applicationName());

    QSharedPointer<FlashParameter> result;
    FlashFileEditing::Selections selections;
    bool accepted = false;
    // Each round starts with empty selections and asks FlashFileEditing why the answer cannot be
    // stored; the dialog shows again until a round is accepted or the user cancels.
    while (!accepted && dialog.exec() == QDialog::Accepted) {
        selections.clear();
        editor->getParameter(result, selections);
        const QString refused = m_editing->parameterRefusal(result, selections, parameter);
        accepted = refused.isEmpty();
        if (!accepted)
            PlainText::critical(&dialog, QCoreApplication::applicationName(), refused);
    }
    // Only an edit can drop values; each dropped value that a command still uses is reported and
    // cancels the store.
    if (accepted && parameter) {
        for (const QString& value : m_editing->droppedValuesInUse(*parameter, *result)) {
            PlainText::critical(this, QCoreApplication::applicationName(),
                                tr("The parameter value '%1' is used by at least one command.\n"
                                   "Please remove or edit the related command first.")
                                    .arg(value));
            accepted = false;
        }
    }
    if (accepted) {
        // Stored only after both the dialog's check and the dropped-value check pass.
        m_editing->storeParameter(result, selections);
        onAutoRegisterConfiguration();
    }
    updateUiState();
}

void FlashEditorWidget::onRemoveParameter()
{
    const QModelIndexList rows = selectedRows(*ui->tableViewParameters);
    if (!m_editing->file() || rows.isEmpty())
        return;
    QStringList ids;
    // The ids come from column 0's display text of each whole selected row.
    for (const QModelIndex& row : rows)
        ids << row.data().toString();
    // Each returned id is one still used by a command, reported to the user.
    for (const QString& used : m_editing->removeParameters(ids)) {
        PlainText::critical(this, QCoreApplication::applicationName(),
                            tr("The parameter '%1' is used by at least one command.\n"
                               "Please remove or edit the related command first.")
                                .arg(used));
    }
    // Registration runs whether or not any parameter was refused.
    onAutoRegisterConfiguration();
    updateUiState();
}

void FlashEditorWidget::onAddCommand()
{
    const QSharedPointer<FlashFileManager>& file = m_editing->file();
    if (!file)
        return;
    // The insertion row is taken when the button is clicked, before the dialog opens; -1 appends
    // at the end.
    const int row = insertionRow(*ui->tableViewCommands);
    const auto take = [this, row](const QSharedPointer<FlashCommand>& command, const Activations& activations) {
        return m_editing->addCommand(command, runnersOf(activations), row);
    };
    // A new command starts with every configuration ticked.
    if (runCommandUi(*file, nullptr, activationsOf(*file, nullptr, 0), take))
        onAutoRegisterConfiguration();
    updateUiState();
}

void FlashEditorWidget::onEditCommand()
{
    const QSharedPointer<FlashFileManager>& file = m_editing->file();
    const QModelIndexList rows = selectedRows(*ui->tableViewCommands);
    // Editing needs exactly one selected row.
    if (!file || rows.size() != 1)
        return;
    const QSharedPointer<FlashCommand> command = m_commandModel->getCommandFromIndex(rows.first());
    if (!command)
        return;
    // A command row is its position in the file's list, so the row number addresses the command to
    // replace.
    const auto position = static_cast<unsigned long>(rows.first().row());
    const auto take = [this, position](const QSharedPointer<FlashCommand>& edited, const Activations& activations) {
        return m_editing->replaceCommand(position, edited, runnersOf(activations));
    };
    if (runCommandUi(*file, command, activationsOf(*file, command, position), take))
        onAutoRegisterConfiguration();
    updateUiState();
}

void FlashEditorWidget::init()
{
    // Reads the templates from the user folder the tool names.
    setUserTemplatesFolder(ToolConst::getUserCommandTemplatesDirectory());
}

void FlashEditorWidget::setUserTemplatesFolder(const QString& folder)
{
    // Stored before reading, since reloadTemplates and the watch list both take the folder from
    // the member.
    m_userTemplatesFolder = folder;
    reloadTemplates();
}

void FlashEditorWidget::reloadTemplates()
{
    QList<CommandTemplateList::Skipped> skipped;
    const QList<CommandTemplateList::Entry> entries = CommandTemplateList::read(m_userTemplatesFolder, skipped);
    for (const CommandTemplateList::Skipped& file : skipped)
        logMessage(Logger::WARNING, QStringLiteral("Skipping command template %1: %2").arg(file.path, file.reason));
    // The same template stays chosen across a refresh.
    const QString chosen = ui->comboBoxTemplates->currentData(Qt::UserRole + 1).toString();
    ui->comboBoxTemplates->clear();
    // The watch list starts with the user folder, or its nearest existing ancestor.
    QStringList watched = watchedTemplatesFolder();
    for (const CommandTemplateList::Entry& entry : entries) {
        // Qt::UserRole holds the whole template document; Qt::UserRole + 1 holds its path.
        ui->comboBoxTemplates->addItem(entry.text, QVariant::fromValue(entry.document));
        ui->comboBoxTemplates->setItemData(ui->comboBoxTemplates->count() - 1, entry.path, Qt::UserRole + 1);
        // Paths starting with ':' are compiled-in resources, which never change on disk and are
        // not watched.
        if (!entry.path.startsWith(QLatin1Char(':')))
            watched << entry.path;
    }
    for (const CommandTemplateList::Skipped& file : skipped)
        watched << file.path; // mended in place, it is read again
    watchOnly(watched);
    // With the previous choice gone, the combo keeps the first entry it selected while being
    // filled.
    const int row = ui->comboBoxTemplates->findData(chosen, Qt::UserRole + 1);
    if (row >= 0)
        ui->comboBoxTemplates->setCurrentIndex(row);
    updateUiState();
}

QStringList FlashEditorWidget::watchedTemplatesFolder() const
{
    if (m_userTemplatesFolder.isEmpty())
        return {};
    // A folder that does not exist yet cannot be watched: its creation shows in the nearest
    // folder above it that does.
    QString folder = QDir::cleanPath(QDir(m_userTemplatesFolder).absolutePath());
    // With only "/a" of "/a/b/c" existing, the loop climbs to "/a" and watches it; reaching the
    // top with nothing existing watches no folder.
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            return {};
        folder = parent;
    }
    return {folder};
}

// Only the difference is applied: with "/x" and "/y" watched and "/y" and "/z" wanted, "/x" is
// removed and "/z" added, while "/y" keeps its watch.
void FlashEditorWidget::watchOnly(const QStringList& paths)
{
    // A file saved in place changes itself, not its folder: files are watched one by one. One
    // replaced by another has lost its watch, which comes back here.
    const QStringList watched = m_templatesWatcher.files() + m_templatesWatcher.directories();
    QStringList stale;
    for (const QString& path : watched) {
        if (!paths.contains(path))
            stale << path;
    }
    if (!stale.isEmpty())
        m_templatesWatcher.removePaths(stale);
    QStringList fresh;
    for (const QString& path : paths) {
        if (!watched.contains(path))
            fresh << path;
    }
    if (!fresh.isEmpty())
        m_templatesWatcher.addPaths(fresh);
}

void FlashEditorWidget::onAddTemplateCommand()
{
    const QSharedPointer<FlashConfiguration> configuration = selectedConfiguration();
    const int chosen = ui->comboBoxTemplates->currentIndex();
    JsonObject document;
    // Without a file, a selected configuration, a chosen template or a document that loads from
    // the item data, nothing happens and nothing is shown.
    if (!m_editing->file() || !configuration || chosen < 0
        || !document.setContent(ui->comboBoxTemplates->itemData(chosen, Qt::UserRole)))
        return;
    const QString name = ui->comboBoxTemplates->itemText(chosen);
    const QString path = ui->comboBoxTemplates->itemData(chosen, Qt::UserRole + 1).toString();

    JsonObjectList inputs;
    JsonObjectList commands;
    for (const auto& list : {std::make_pair(QStringLiteral("parameters"), &inputs),
                             std::make_pair(QStringLiteral("commands"), &commands)}) {
        // Only a value of another kind is an error; a key that is absent passes the check.
        if (document.getObjectList(list.first, *list.second) == JsonObject::WrongType) {
            logMessage(Logger::ERROR, QStringLiteral("Invalid template ") + name);
            logMessage(Logger::TRACE, QStringLiteral("Invalid type for %1 key in template %2").arg(list.first, path));
            PlainText::critical(this, QCoreApplication::applicationName(), tr("Invalid template %1").arg(name));
            return;
        }
    }

    JsonObject answers;
    // A template without inputs skips the questions and builds with empty answers; a question
    // dialog not accepted stops the whole addition.
    if (!inputs.isEmpty()
        && TemplateInputsDialog::ask(inputs, &m_defaultFolder, m_editing->folder(), answers)
            != TemplateInputsDialog::Outcome::Accepted)
        return;
    // The builder turns the answers and inputs into commands and the parameters they use; a failed
    // build names the tool it could not make.
    CommandTemplateBuilder builder(*m_editing, inputs);
    builder.addAnswers(answers);
    QString failedTool;
    if (!builder.buildCommands(commands, failedTool)) {
        logMessage(Logger::ERROR, QStringLiteral("Fail to create command '") + failedTool + QLatin1Char('\''));
        PlainText::critical(this, QCoreApplication::applicationName(),
                            tr("Fail to create command '%1'.").arg(failedTool) + QLatin1Char('\n')
                                + tr("Check logs for more details."));
        return;
    }

    // Only the edited configuration runs the new commands; they go below the selection, in order.
    const QString refused = m_editing->addTemplateCommands(configuration, builder.commands(), builder.usedParameters(),
                                                           insertionRow(*ui->tableViewCommands));
    // FlashFileEditing may still refuse the whole set; the refusal is shown and nothing is
    // registered.
    if (!refused.isEmpty()) {
        PlainText::critical(this, QCoreApplication::applicationName(), refused);
        return;
    }
    onAutoRegisterConfiguration();
    updateUiState();
}

void FlashEditorWidget::onRemoveCommand()
{
    const QModelIndexList rows = selectedRows(*ui->tableViewCommands);
    if (!m_editing->file() || rows.isEmpty())
        return;
    // The selection is cleared after removal, since the rows it covered now hold other commands.
    m_editing->removeCommands(rowNumbers(rows));
    ui->tableViewCommands->selectionModel()->clear();
    onAutoRegisterConfiguration();
    updateUiState();
}

void FlashEditorWidget::onCommandUp()
{
    // -1 moves the selected commands one row up, 1 one row down.
    moveSelectedCommands(-1);
}

void FlashEditorWidget::onCommandDown()
{
    moveSelectedCommands(1);
}

void FlashEditorWidget::moveSelectedCommands(int step)
{
    const QModelIndexList rows = selectedRows(*ui->tableViewCommands);
    if (!m_editing->file() || rows.isEmpty())
        return;
    // moveCommands gives the rows the moved commands now occupy, so the selection follows them.
    const std::vector<int> moved = m_editing->moveCommands(rowNumbers(rows), step);
    // Cleared, then selected: a selection replaced in one step is compared range by range with
    // the one before, which is quadratic in their sizes.
    QItemSelectionModel* selection = ui->tableViewCommands->selectionModel();
    selection->clearSelection();
    selection->select(rowSelection(*m_commandModel, moved), QItemSelectionModel::Select);
    onAutoRegisterConfiguration();
    updateUiState();
}

void FlashEditorWidget::onResetFile()
{
    // Nothing is asked when there is no file path, no file, or the gate would not admit a load.
    if (m_filePath.isEmpty() || !m_editing->file() || !m_loadGate->admitsLoad())
        return;
    const QString question =
        tr("Do you want to erase all data and reload '%1'?", "%1: File name").arg(QDir::toNativeSeparators(m_filePath));
    // A reset load: on success it marks the tab file-backed and unmodified.
    if (PlainText::ask(this, QCoreApplication::applicationName(), question))
        startLoad(m_filePath, false, true);
}

void FlashEditorWidget::updateUiState()
{
    // While a load runs nothing is edited: the file it reads replaces the one shown.
    const bool loading = isLoading();
    const QSharedPointer<FlashConfiguration> configuration = selectedConfiguration();
    // Editing controls need a configuration and no load running; while a load runs even the
    // selector is disabled.
    const bool selected = !loading && configuration;
    const int commandRows = selectedRows(*ui->tableViewCommands).size();
    const int parameterRows = selectedRows(*ui->tableViewParameters).size();
    for (QWidget* control :
         {static_cast<QWidget*>(ui->comboBoxConfiguration), static_cast<QWidget*>(ui->comboBoxStartState),
          static_cast<QWidget*>(ui->tableViewParameters), static_cast<QWidget*>(ui->tableViewCommands),
          static_cast<QWidget*>(ui->pushButtonRemoveConfiguration),
          static_cast<QWidget*>(ui->pushButtonDefaultConfiguration),
          static_cast<QWidget*>(ui->pushButtonRegisterConfiguration)})
        control->setEnabled(selected);
    ui->pushButtonAddParameter->setEnabled(selected);
    // Edit works on exactly one row; remove and move work on any number of rows.
    ui->pushButtonEditParameter->setEnabled(selected && parameterRows == 1);
    ui->pushButtonRemoveParameter->setEnabled(selected && parameterRows > 0);
    ui->pushButtonAddCommand->setEnabled(selected);
    ui->pushButtonEditCommand->setEnabled(selected && commandRows == 1);
    for (QPushButton* button : {ui->pushButtonRemoveCommand, ui->pushButtonCommandUp, ui->pushButtonCommandDown})
        button->setEnabled(selected && commandRows > 0);
    // The groups button depends on the configuration having groups.
    ui->pushButtonFlashGroups->setEnabled(selected && configuration->hasGroups());
    ui->pushButtonAddConfiguration->setEnabled(!loading);
    // Reset needs a file that was loaded from a path.
    ui->pushButtonResetFile->setEnabled(!loading && m_editing->file() && !m_filePath.isEmpty());
    const bool templates = selected && ui->comboBoxTemplates->count() > 0;
    ui->comboBoxTemplates->setEnabled(templates);
    ui->pushButtonAddTemplateCommand->setEnabled(templates);
}

void FlashEditorWidget::setAdvancedUi(bool advanced)
{
    ui->groupBoxParameters->setVisible(advanced);
    ui->widgetCommandTools->setVisible(advanced);
    ui->pushButtonAddCommand->setVisible(advanced);
    ui->pushButtonEditCommand->setVisible(advanced);
    // setChecked emits toggled only when the state changes, so when called from its own toggled
    // signal it does not run this again.
    ui->checkBoxAdvanced->setChecked(advanced);
    // Disconnected first: however often the mode is set, one double click edits once.
    disconnect(ui->tableViewCommands, &QAbstractItemView::doubleClicked, this, &FlashEditorWidget::onEditCommand);
    if (advanced)
        connect(ui->tableViewCommands, &QAbstractItemView::doubleClicked, this, &FlashEditorWidget::onEditCommand);
}
