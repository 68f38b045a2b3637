/*
 * Edits one command through a tool combo box whose items each carry a tool's form, as a variant
 * list under kFormRole, and its tool id under kToolIdRole. A FormWidget is rebuilt from the
 * current item's form whenever the selection changes. attachCommand stores a command's own form in
 * its tool's item and reselects that item, keeping the command's JSON so that fields the form
 * cannot show survive. commandJson lays the form's answers over that JSON, and getCommand passes
 * the result to the command factory and reads the configuration check boxes back.
 */
#include "ui/editor/CommandEditor.h"

#include "ui_CommandEditor.h"

#include "loader/ExternalToolManager.h"
#include "model/FlashCommand.h"
#include "model/FlashGroup.h"
#include "tools/AdbFlashCommand.h"
#include "tools/CatFlashCommand.h"
#include "tools/DFUFlashCommand.h"
#include "tools/DravikFlashCommand.h"
#include "tools/FastbootFlashCommand.h"
#include "tools/NotifierToolFlashCommand.h"
#include "tools/PassFlashCommand.h"
#include "tools/PopupFlashCommand.h"
#include "tools/SetVariableFlashCommand.h"
#include "tools/ShellFlashCommand.h"
#include "tools/SleepFlashCommand.h"
#include "tools/WaitForDeviceFlashCommand.h"
#include "ui/editor/EditorStyle.h"
#include "ui/editor/FormWidget.h"
#include "ui/widgets/PlainText.h"

#include <QCheckBox>
#include <QCoreApplication>

#include <limits>

namespace {

// insertItem stores its user data under Qt::UserRole, so the form given to addTool is what
// onToolChanged reads back under this role.
constexpr int kFormRole = Qt::UserRole;
constexpr int kToolIdRole = Qt::UserRole + 1;
// Box n goes to grid row n / 3, column n % 3; the fifth box (position 4) lands at row 1, column 1.
constexpr int kBoxesPerRow = 3;

const QString kToolField = QStringLiteral("tool");
const QString kTimeoutField = QStringLiteral("timeout");

// A built-in kind the editor offers, described by the kind itself.
struct OfferedKind
{
    // Plain function pointers, so the table holds each kind's static functions and builds a fresh
    // form per editor.
    QString (*name)();
    QString (*id)();
    JsonObjectList (*form)();
};

// Cat, pass and set-variable commands come only from files and templates.
const OfferedKind kOfferedKinds[] = {
    {&AdbFlashCommand::toolName, &AdbFlashCommand::toolId, &AdbFlashCommand::getJsonEditorInterfaceTemplate},
    {&FastbootFlashCommand::toolName, &FastbootFlashCommand::toolId,
     &FastbootFlashCommand::getJsonEditorInterfaceTemplate},
    {&PopupFlashCommand::toolName, &PopupFlashCommand::toolId, &PopupFlashCommand::getJsonEditorInterfaceTemplate},
    {&NotifierToolFlashCommand::toolName, &NotifierToolFlashCommand::toolId,
     &NotifierToolFlashCommand::getJsonEditorInterfaceTemplate},
    {&SleepFlashCommand::toolName, &SleepFlashCommand::toolId, &SleepFlashCommand::getJsonEditorInterfaceTemplate},
    {&WaitForDeviceFlashCommand::toolName, &WaitForDeviceFlashCommand::toolId,
     &WaitForDeviceFlashCommand::getJsonEditorInterfaceTemplate},
    {&DravikFlashCommand::toolName, &DravikFlashCommand::toolId, &DravikFlashCommand::getJsonEditorInterfaceTemplate},
    {&DFUFlashCommand::toolName, &DFUFlashCommand::toolId, &DFUFlashCommand::getJsonEditorInterfaceTemplate},
};

// Kinds that only files and templates bring: an edited one is listed under its own name.
struct NamedKind
{
    QString (*name)();
    QString (*id)();
};
const NamedKind kEditedOnlyKinds[] = {
    {&CatFlashCommand::toolName, &CatFlashCommand::toolId},
    {&PassFlashCommand::toolName, &PassFlashCommand::toolId},
    {&SetVariableFlashCommand::toolName, &SetVariableFlashCommand::toolId},
};

// The name a tool is listed under: a built-in kind's own, else its id (an external tool's name).
QString toolNameOf(const QString& toolId)
{
    // Linear search over the three file-only kinds; every other id falls through.
    for (const NamedKind& kind : kEditedOnlyKinds) {
        if (kind.id() == toolId)
            return kind.name();
    }
    // An id the table does not hold, such as an external tool's, is shown as the id itself.
    return toolId;
}

// The configuration a check box stands for is named by this property: the box's text escapes "&".
const char* const kConfigurationName = "configurationName";

// The "value" of the form entry whose "id" is "tool"; left empty when the form has no such entry.
QString toolIdOf(const JsonObjectList& form)
{
    QString toolId;
    const auto field = form.findFromField(QStringLiteral("id"), kToolField);
    if (field != form.end())
        field->getString(QStringLiteral("value"), toolId);
    return toolId;
}

} // namespace

CommandEditor::CommandEditor(QWidget* parent)
    : QWidget(parent)
    , m_form(new FormWidget(this))
    , ui(std::make_unique<Ui::CommandEditor>())
{
    ui->setupUi(this);
    // setupUi must run first, since it creates the layout; the form becomes the layout's second
    // row.
    ui->m_pkFormLayout->insertRow(1, m_form);
    for (const OfferedKind& kind : kOfferedKinds)
        addTool(kind.name(), kind.id(), kind.form());
    // One shell form serves every external tool, with only its tool value changed; each item gets
    // the variant list made at insertion, so later changes to shellForm do not reach earlier
    // items.
    JsonObjectList shellForm = ShellFlashCommand::getJsonEditorInterfaceTemplate();
    const auto toolField = shellForm.findFromField(QStringLiteral("id"), kToolField);
    // A shell form without a tool entry lists no external tools at all.
    if (toolField != shellForm.end()) {
        for (const QString& toolId : ExternalToolManager::instance().getExternalTools().keys()) {
            toolField->setValue(QStringLiteral("value"), toolId);
            addTool(toolId, toolId, shellForm);
        }
    }
    // Connected before the first selection, so that selection builds the first form.
    connect(ui->m_pkCommandType, qOverload<int>(&QComboBox::currentIndexChanged), this, &CommandEditor::onToolChanged);
    // The inserts have already made row 0 current; going through -1 makes the Fastboot row a real
    // change even when it is row 0. When findData finds no Fastboot item, the form stays cleared.
    ui->m_pkCommandType->setCurrentIndex(-1);
    ui->m_pkCommandType->setCurrentIndex(ui->m_pkCommandType->findData(FastbootFlashCommand::toolId(), kToolIdRole));
    setStyleSheet(EditorStyle::fontStyleSheet());
}

CommandEditor::~CommandEditor() = default;

void CommandEditor::addTool(const QString& name, const QString& toolId, const JsonObjectList& form)
{
    QComboBox* tools = ui->m_pkCommandType;
    int row = 0;
    // Stops at the first row whose text sorts after `name`; inserting "b" among "a", "b", "c"
    // lands at row 2, after the existing "b".
    while (row < tools->count() && !(name < tools->itemText(row)))
        ++row;
    tools->insertItem(row, name, form.toQVariantList());
    tools->setItemData(row, toolId, kToolIdRole);
}

void CommandEditor::fillCommandGroups(const std::map<QString, QSharedPointer<FlashGroup>>& groups)
{
    ui->m_pkCommandGroup->clear();
    // An empty id, so a command without a group (getGroup() empty) finds and selects "none"; the
    // groups follow in the map's key order.
    ui->m_pkCommandGroup->addItem(tr("none"), QString(""));
    for (const auto& group : groups)
        ui->m_pkCommandGroup->addItem(group.second->getName(), group.first);
}

void CommandEditor::attachCommand(const QSharedPointer<FlashCommand>& command,
                                  const std::list<ConfigActivation>& activations)
{
    // A null command skips straight to rebuilding the check boxes, keeping the current tool and
    // the attached state.
    if (command) {
        const JsonObjectList form = command->getJsonEditorInterface();
        // A form without a tool entry returns here, before the check boxes are rebuilt.
        if (form.findFromField(QStringLiteral("id"), kToolField) == form.end())
            return;
        const QString toolId = toolIdOf(form);
        int row = ui->m_pkCommandType->findData(toolId, kToolIdRole);
        // A kind the list does not offer is still edited as what it is, never as another kind.
        if (row < 0)
            addTool(toolNameOf(toolId), toolId, form);
        // Looked up again, since the insertion may have shifted rows.
        row = ui->m_pkCommandType->findData(toolId, kToolIdRole);
        // The item now holds the command's own form with its values in place of the blank
        // template, so selecting it shows those values.
        ui->m_pkCommandType->setItemData(row, form.toQVariantList(), kFormRole);
        // Through -1, so that the form is rebuilt with the command's values even when its tool was current.
        ui->m_pkCommandType->setCurrentIndex(-1);
        ui->m_pkCommandType->setCurrentIndex(row);
        const int group = ui->m_pkCommandGroup->findData(command->getGroup());
        // An unknown group leaves the current selection of the group box.
        if (group >= 0)
            ui->m_pkCommandGroup->setCurrentIndex(group);
        // commandJson starts from this JSON when the tool stays the same.
        m_attached = command->toJson();
        m_attachedToolId = toolId;
    }

    // Every earlier box goes; getCommand reads back only the boxes still parented here.
    for (QCheckBox* box : ui->m_pkConfigsGroup->findChildren<QCheckBox*>()) {
        ui->gridLayout->removeWidget(box);
        box->hide();
        box->setParent(nullptr); // no longer one of the boxes read back
        box->deleteLater();
    }
    // Forces the grid to recompute once the removed boxes have left it.
    ui->gridLayout->invalidate();
    int position = 0;
    for (const ConfigActivation& activation : activations) {
        auto* box = new QCheckBox(PlainText::forButton(activation.name), ui->m_pkConfigsGroup);
        // getCommand reads the id back from the object name.
        box->setObjectName(activation.id);
        box->setProperty(kConfigurationName, activation.name);
        box->setChecked(activation.activated);
        ui->gridLayout->addWidget(box, position / kBoxesPerRow, position % kBoxesPerRow);
        ++position;
    }
}

JsonObject CommandEditor::commandJson() const
{
    const JsonObject answers = m_form->getFormData();
    QString toolId;
    answers.getString(kToolField, toolId);
    // A command of another tool is new: nothing of the attached one applies to it.
    JsonObject json = toolId == m_attachedToolId ? m_attached : JsonObject();
    for (const QString& key : answers.keys()) {
        QVariant answer;
        answers.getValue(key, answer);
        // An empty text box stands for a value the command leaves unset, too: unset it stays.
        if (answer == QVariant(QString()) && json.hasNullValue(key) == JsonObject::Found)
            continue;
        json.setValue(key, answer);
    }
    // The spin box holds 32 bits: its "No timeout" (-1) is the file's all-ones time-out.
    int timeout = 0;
    // Runs after the loop, so it overrides the -1 the loop has just copied.
    if (answers.getInt32(kTimeoutField, timeout) == JsonObject::Found && timeout == -1)
        json.setValue(kTimeoutField, std::numeric_limits<unsigned long long>::max());
    return json;
}

void CommandEditor::getCommand(QSharedPointer<FlashCommand>& command, std::list<ConfigActivation>& activations)
{
    const JsonObject json = commandJson();
    command = FlashCommand::getCommandFromJson(json);
    // On failure, the function returns before `activations` is touched, so the caller's list stays
    // as it was.
    if (!command) {
        QString toolId;
        m_form->getFormData().getString(kToolField, toolId);
        // Over the dialog, which keeps what was typed.
        PlainText::critical(window(), QCoreApplication::applicationName(),
                            QCoreApplication::translate("FlashCommand", "Fail to create command '%1'.").arg(toolId)
                                + QLatin1Char('\n')
                                + QCoreApplication::translate("QObject", "Check logs for more details."));
        return;
    }
    activations.clear();
    // Read in findChildren order, each box as id, raw name and checked state.
    for (const QCheckBox* box : ui->m_pkConfigsGroup->findChildren<QCheckBox*>())
        activations.push_back({box->objectName(), box->property(kConfigurationName).toString(), box->isChecked()});
    // The group's id from the combo's data; "none" gives an empty string.
    command->setGroup(ui->m_pkCommandGroup->currentData().toString());
}

void CommandEditor::onToolChanged(int index)
{
    // Reached through setCurrentIndex(-1) as well, which clears the form before the next
    // selection.
    if (index < 0 || index >= ui->m_pkCommandType->count()) {
        m_form->clearForm();
        return;
    }
    const JsonObjectList form = JsonObjectList::fromQVariant(ui->m_pkCommandType->itemData(index, kFormRole));
    // A form that FormWidget refuses leaves an empty form rather than a partial one.
    if (!m_form->setForm(form, nullptr))
        m_form->clearForm();
}
