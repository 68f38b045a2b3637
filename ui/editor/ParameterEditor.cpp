/*
 * Edits one flash parameter: its id and name in line edits, its kind in three radio buttons, and
 * its values in a four-column table that also shows which configurations select each value. The
 * edits live in two maps: m_values, keyed by value id, and m_configurations, which holds each
 * configuration's selected value id (null for none). Every change goes to these maps first, and
 * updateData then rebuilds the table from them. setConfigurationList reads the parameter id, so it
 * follows setParameter, which drops the configurations.
 */
#include "ui/editor/ParameterEditor.h"

#include "ui_ParameterEditor.h"

#include "model/FlashConfiguration.h"
#include "model/FlashParameter.h"
#include "model/FlashParameterValue.h"
#include "model/FlashParameterValueFile.h"
#include "model/FlashParameterValueString.h"
#include "model/FlashParameterValueTemporaryFile.h"
#include "ui/editor/EditorStyle.h"
#include "ui/editor/FlashFileEditing.h"
#include "ui/editor/FormWidget.h"
#include "ui/widgets/FileBrowserDelegate.h"
#include "ui/widgets/FileBrowserWidget.h"
#include "ui/widgets/PlainText.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

namespace {

// Columns of the value table; the delegate keys rows by IdColumn, and the Name column shows a
// value's description.
enum Column {
    IdColumn = 0,
    NameColumn = 1,
    ValueColumn = 2,
    ConfigurationsColumn = 3
};

// Object names of the option form's children, by which readOption and configurationBoxes find them
// again.
const QString kIdField = QStringLiteral("id");
const QString kDescriptionField = QStringLiteral("desc");
const QString kValueField = QStringLiteral("value");
const QString kConfigurationsField = QStringLiteral("configs");

// A null string when the form has no line edit of that name as a direct child.
QString fieldText(const FormWidget& form, const QString& name)
{
    const auto* edit = form.findChild<QLineEdit*>(name, Qt::FindDirectChildrenOnly);
    return edit ? edit->text() : QString();
}

// The check boxes inside the configurations container, each named by a configuration id; an empty
// list when there is no container.
QList<QCheckBox*> configurationBoxes(const FormWidget& form)
{
    const auto* boxes = form.findChild<QWidget*>(kConfigurationsField, Qt::FindDirectChildrenOnly);
    return boxes ? boxes->findChildren<QCheckBox*>() : QList<QCheckBox*>();
}

} // namespace

ParameterEditor::ParameterEditor(QString& defaultFolder, QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::ParameterEditor>())
    , m_defaultFolder(defaultFolder)
{
    // m_defaultFolder is a reference, so the caller's string must outlive the editor, since the
    // file choosers of the option forms point at it.
    ui->setupUi(this);
    m_delegate = new FileBrowserDelegate(this);
    m_model = new QStandardItemModel(ui->m_pkOptionView);
    m_model->setColumnCount(4);
    m_model->setHorizontalHeaderLabels({tr("ID"), tr("Name"), tr("Value"), tr("In configurations")});
    ui->m_pkOptionView->setModel(m_model);
    m_delegate->setKeyColumn(IdColumn);
    ui->m_pkOptionView->setItemDelegate(m_delegate);
    ui->m_pkOptionView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->m_pkOptionView->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->m_pkOptionView->horizontalHeader()->setStretchLastSection(true);
    // The editor starts as a file parameter; onTypeChanged runs once directly, before the radios
    // are connected, to set up the delegate to match.
    ui->m_pkFileRadio->setChecked(true);
    onTypeChanged();
    // Only clicks reach onTypeChanged; a radio checked in code, as setParameter does, is followed
    // by an explicit call.
    for (QRadioButton* radio : {ui->m_pkFileRadio, ui->m_pkTempFileRadio, ui->m_pkTextRadio})
        connect(radio, &QRadioButton::clicked, this, &ParameterEditor::onTypeChanged);
    connect(ui->m_pkAddButton, &QToolButton::clicked, this, &ParameterEditor::onAddOption);
    connect(ui->m_pkEditButton, &QToolButton::clicked, this, &ParameterEditor::onEditOption);
    connect(ui->m_pkRemoveButton, &QToolButton::clicked, this, &ParameterEditor::onRemoveOptions);
    connect(m_delegate, &FileBrowserDelegate::dataChanged, this, &ParameterEditor::onOptionDataChanged);
    setStyleSheet(EditorStyle::fontStyleSheet());
}

ParameterEditor::~ParameterEditor() = default;

void ParameterEditor::setParameter(const QSharedPointer<FlashParameter>& parameter)
{
    m_parameterId = parameter->getId();
    for (const auto& entry : parameter->getValues()) {
        const FlashParameterValue& value = *entry.second;
        m_values.emplace(entry.first, Value{value.getValueId(), value.getValue(), value.getDescription()});
    }
    // An unknown type leaves the radios as they are.
    switch (parameter->getType()) {
    case FlashParameter::File:
        ui->m_pkFileRadio->setChecked(true);
        break;
    case FlashParameter::TemporaryFile:
        ui->m_pkTempFileRadio->setChecked(true);
        break;
    case FlashParameter::String:
        ui->m_pkTextRadio->setChecked(true);
        break;
    default:
        break;
    }
    ui->m_pkId->setText(parameter->getId());
    ui->m_pkName->setText(parameter->getName());
    // Selections depend on the parameter id, so the configurations are dropped here and must be
    // set again with setConfigurationList.
    m_configurations.clear();
    onTypeChanged();
    updateData();
}

void ParameterEditor::setConfigurationList(const std::map<QString, QSharedPointer<FlashConfiguration>>& configurations)
{
    m_configurations.clear();
    for (const auto& entry : configurations) {
        const FlashConfiguration& configuration = *entry.second;
        // With no parameter set yet, the id is null and no configuration selects a value.
        const QString selected = m_parameterId.isNull() ? QString() : configuration.getParameterValueId(m_parameterId);
        m_configurations.emplace(entry.first, ConfigData{configuration.getID(), configuration.getName(), selected});
    }
    updateData();
}

int ParameterEditor::getType() const
{
    if (ui->m_pkFileRadio->isChecked())
        return FlashParameter::File;
    if (ui->m_pkTempFileRadio->isChecked())
        return FlashParameter::TemporaryFile;
    return FlashParameter::String;
}

void ParameterEditor::setFileFolder(const QString& folder)
{
    m_fileFolder = folder;
}

// Builds each value with the constructor of the given kind and puts them, keyed by value id, into
// a new FlashParameter with the line edits' id and name; `parameter` is replaced.
template <typename ValueKind>
void ParameterEditor::getParameterInternal(QSharedPointer<FlashParameter>& parameter) const
{
    std::map<QString, ValueKind*> values;
    for (const auto& entry : m_values) {
        const Value& value = entry.second;
        values.emplace(value.id, new ValueKind(value.id, value.value, value.description));
    }
    parameter.reset(new FlashParameter(ui->m_pkId->text(), ui->m_pkName->text(), values));
}

// A file named without a folder lies beside the flash file, as the loader reads it.
template <>
void ParameterEditor::getParameterInternal<FlashParameterValueFile>(QSharedPointer<FlashParameter>& parameter) const
{
    // The folder is read when getParameter runs, so an unset folder means the working folder at
    // that moment.
    const QString folder = m_fileFolder.isEmpty() ? QDir::currentPath() : m_fileFolder;
    std::map<QString, FlashParameterValueFile*> values;
    for (const auto& entry : m_values) {
        const Value& value = entry.second;
        values.emplace(value.id, new FlashParameterValueFile(value.id, folder, value.value, value.description));
    }
    parameter.reset(new FlashParameter(ui->m_pkId->text(), ui->m_pkName->text(), values));
}

void ParameterEditor::getParameter(QSharedPointer<FlashParameter>& parameter,
                                   std::map<QString, QString>& selections) const
{
    switch (getType()) {
    case FlashParameter::File:
        getParameterInternal<FlashParameterValueFile>(parameter);
        break;
    case FlashParameter::TemporaryFile:
        getParameterInternal<FlashParameterValueTemporaryFile>(parameter);
        break;
    default:
        getParameterInternal<FlashParameterValueString>(parameter);
        break;
    }
    // Selections are added, keyed by configuration id with a null value for none; emplace leaves
    // any entry the caller's map already has under that id.
    for (const auto& entry : m_configurations)
        selections.emplace(entry.second.id, entry.second.valueId);
}

// Styles a whole row by its Value cell, whichever column is painted: an empty path is struck out,
// and a path with nothing at it, read against `folder`, is red and bold. With folder "/data" and
// path "a.bin", the check is on "/data/a.bin".
void ParameterEditor::setFileCellStyle(QStyleOptionViewItem* option, const QModelIndex& index, const QString& folder)
{
    const QAbstractItemModel* model = index.model();
    if (!model)
        return;
    const QModelIndex cell = index.column() == ValueColumn ? index
                                                           : model->index(index.row(), ValueColumn, index.parent());
    if (!cell.isValid())
        return;
    const QString path = cell.data().toString();
    if (path.isEmpty()) {
        option->font.setStrikeOut(true);
    } else if (!QFileInfo::exists(QDir(folder).absoluteFilePath(path))) {
        option->palette.setBrush(QPalette::Text, QBrush(Qt::red));
        option->font.setWeight(QFont::Bold);
    }
}

void ParameterEditor::onTypeChanged()
{
    // The file radio wins over the temporary one, which wins over text; the three setChecked calls
    // below leave exactly one checked.
    const bool file = ui->m_pkFileRadio->isChecked();
    const bool temporary = !file && ui->m_pkTempFileRadio->isChecked();
    // Only file values get the browser in the Value column and the missing-file styling; -1 turns
    // the browser off.
    m_delegate->setFileBrowserColumn(file ? ValueColumn : -1);
    if (file)
        m_delegate->setStyleCallback([this](QStyleOptionViewItem* option, const QModelIndex& index) {
            setFileCellStyle(option, index, m_fileFolder);
        });
    else
        m_delegate->setStyleCallback(nullptr);
    ui->m_pkFileRadio->setChecked(file);
    ui->m_pkTempFileRadio->setChecked(temporary);
    ui->m_pkTextRadio->setChecked(!file && !temporary);
    // A temporary file's value is made during the run: it has exactly the values it came with.
    ui->m_pkAddButton->setEnabled(!temporary);
    ui->m_pkRemoveButton->setEnabled(!temporary);
    // Every cell is painted and edited anew with the type's settings.
    ui->m_pkOptionView->viewport()->update();
}

// Builds an unparented form for one value: id, description, value (a file chooser for file
// parameters, a line edit otherwise) and one check box per configuration.
FormWidget* ParameterEditor::getOptionWidget(const QString& valueId) const
{
    auto* id = new QLineEdit;
    id->setObjectName(kIdField);
    id->setText(valueId);
    auto* description = new QLineEdit;
    description->setObjectName(kDescriptionField);
    QWidget* value = nullptr;
    if (ui->m_pkFileRadio->isChecked()) {
        auto* chooser = new FileBrowserWidget;
        chooser->setDefaultFolderHandle(&m_defaultFolder);
        value = chooser;
    } else {
        value = new QLineEdit;
    }
    value->setObjectName(kValueField);
    auto* configurations = new QWidget;
    configurations->setObjectName(kConfigurationsField);
    auto* layout = new QVBoxLayout(configurations);
    for (const auto& entry : m_configurations) {
        auto* box = new QCheckBox(PlainText::forButton(entry.second.name), configurations);
        box->setObjectName(entry.second.id);
        // A box is checked when its configuration selects this value. Null only matches null, so
        // for a new value (null id) every configuration without a selection is checked, while an
        // empty but non-null id matches no unselected one.
        box->setChecked(entry.second.valueId.isNull() == valueId.isNull() && entry.second.valueId == valueId);
        layout->addWidget(box);
    }
    auto* form = new FormWidget;
    form->setForm(RecordList{{QStringLiteral("Value identifier"), id},
                             {QStringLiteral("Description"), description},
                             {QStringLiteral("Value"), value},
                             {QStringLiteral("Used in:"), configurations}});
    return form;
}

FormWidget* ParameterEditor::getOptionWidget(const Value& value) const
{
    FormWidget* form = getOptionWidget(value.id);
    auto* id = form->findChild<QLineEdit*>(kIdField, Qt::FindDirectChildrenOnly);
    // The id field is disabled, so an edit keeps the map key the value is stored under; the
    // findChild results are the widgets just made.
    id->setText(value.id);
    id->setEnabled(false);
    form->findChild<QLineEdit*>(kDescriptionField, Qt::FindDirectChildrenOnly)->setText(value.description);
    if (auto* chooser = form->findChild<FileBrowserWidget*>(kValueField, Qt::FindDirectChildrenOnly))
        chooser->setFile(value.value);
    else
        form->findChild<QLineEdit*>(kValueField, Qt::FindDirectChildrenOnly)->setText(value.value);
    return form;
}

// Runs the form in a modal dialog until an answer is taken or the user cancels; the dialog adopts
// the form and deletes it on return.
bool ParameterEditor::runOptionDialog(FormWidget* form, const std::function<bool(const FormWidget&)>& accept) const
{
    QDialog dialog;
    dialog.setModal(true);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Each pass reopens the same dialog, so the entries stay. A value refused by FlashFileEditing
    // is shown as an error, and an answer that `accept` turns down reopens the dialog without one.
    while (dialog.exec() == QDialog::Accepted) {
        const Value option = readOption(*form);
        const QString refused = FlashFileEditing::valueRefusal(option.value, option.description);
        if (!refused.isEmpty())
            PlainText::critical(&dialog, QCoreApplication::applicationName(), refused);
        else if (accept(*form))
            return true;
    }
    return false;
}

ParameterEditor::Value ParameterEditor::readOption(const FormWidget& form) const
{
    Value option{fieldText(form, kIdField), QString(), fieldText(form, kDescriptionField)};
    if (const auto* chooser = form.findChild<FileBrowserWidget*>(kValueField, Qt::FindDirectChildrenOnly))
        option.value = chooser->getFile();
    else
        option.value = fieldText(form, kValueField);
    return option;
}

void ParameterEditor::onAddOption()
{
    runOptionDialog(getOptionWidget(QString()), [this](const FormWidget& form) {
        const Value option = readOption(form);
        // A value id already in the map is not added.
        if (m_values.count(option.id) != 0)
            return false; // asked again, as the user left it
        // Each checked box makes its configuration select the new value, replacing any earlier
        // selection; unchecked boxes change nothing.
        for (const QCheckBox* box : configurationBoxes(form)) {
            const auto configuration = m_configurations.find(box->objectName());
            if (box->isChecked() && configuration != m_configurations.end())
                configuration->second.valueId = option.id;
        }
        m_values.emplace(option.id, option);
        updateData();
        return true;
    });
}

void ParameterEditor::onEditOption()
{
    const QItemSelectionModel* selection = ui->m_pkOptionView->selectionModel();
    if (!selection)
        return;
    // Editing takes exactly one selected row; none or several do nothing.
    const QModelIndexList rows = selection->selectedRows(IdColumn);
    if (rows.size() != 1)
        return;
    const auto edited = m_values.find(rows.first().data().toString());
    if (edited == m_values.end())
        return;
    runOptionDialog(getOptionWidget(edited->second), [this, edited](const FormWidget& form) {
        const Value option = readOption(form);
        // A checked box selects this value; an unchecked one clears its configuration's selection
        // only if it was this value, so other selections stay.
        for (const QCheckBox* box : configurationBoxes(form)) {
            const auto configuration = m_configurations.find(box->objectName());
            if (configuration == m_configurations.end())
                continue;
            if (box->isChecked())
                configuration->second.valueId = option.id;
            else if (configuration->second.valueId == option.id)
                configuration->second.valueId = QString();
        }
        edited->second = option;
        updateData();
        return true;
    });
}

void ParameterEditor::onRemoveOptions()
{
    const QItemSelectionModel* selection = ui->m_pkOptionView->selectionModel();
    if (!selection || !selection->hasSelection())
        return;
    // Rows are read by their id cell; an id no longer in the map erases nothing.
    for (const QModelIndex& row : selection->selectedRows(IdColumn)) {
        if (!row.isValid() || row.column() != IdColumn)
            continue;
        const QString id = row.data().toString();
        m_values.erase(id);
        // A selection naming a value that is gone would leave its configuration in error.
        for (auto& configuration : m_configurations) {
            if (!configuration.second.valueId.isNull() && configuration.second.valueId == id)
                configuration.second.valueId = QString();
        }
    }
    updateData();
}

void ParameterEditor::onOptionDataChanged(const QModelIndex& index)
{
    // The delegate reports one cell; its row's id cell names the value, and a row whose id is not
    // in the map changes nothing.
    const auto option = m_values.find(m_model->index(index.row(), IdColumn, index.parent()).data().toString());
    if (option != m_values.end()) {
        Value edited = option->second;
        if (index.column() == ValueColumn)
            edited.value = index.data().toString();
        else if (index.column() == NameColumn)
            edited.description = index.data().toString();
        const QString refused = FlashFileEditing::valueRefusal(edited.value, edited.description);
        if (refused.isEmpty())
            option->second = edited;
        else
            PlainText::critical(this, QCoreApplication::applicationName(), refused);
    }
    updateData(); // a refused cell shows what the value holds again
}

void ParameterEditor::updateData()
{
    // Configurations not yet shown under a value; each is taken off the list once its value's row
    // names it.
    std::vector<ConfigData> unlisted;
    for (const auto& entry : m_configurations)
        unlisted.push_back(entry.second);
    int row = 0;
    // Rows follow the map's id order; existing rows are reused, missing ones appended, and extras
    // cut by setRowCount. A configuration whose selection names no value appears in no row.
    for (const auto& entry : m_values) {
        QStringList names;
        for (auto configuration = unlisted.begin(); configuration != unlisted.end();) {
            // For example, configurations A and B both selecting v1 give the v1 row the text "A,
            // B".
            if (!configuration->valueId.isNull() && configuration->valueId == entry.first) {
                names << configuration->name;
                configuration = unlisted.erase(configuration);
            } else {
                ++configuration;
            }
        }
        while (m_model->rowCount() <= row)
            m_model->appendRow({new QStandardItem, new QStandardItem, new QStandardItem, new QStandardItem});
        const auto fill = [this, row](int column, const QString& text, bool editable) {
            QStandardItem* item = m_model->item(row, column);
            item->setData(text, Qt::DisplayRole); // the edit role is the display role here
            item->setEditable(editable);
        };
        fill(IdColumn, entry.first, false);
        fill(NameColumn, entry.second.description, true);
        fill(ValueColumn, entry.second.value, true);
        fill(ConfigurationsColumn, names.join(QStringLiteral(", ")), false);
        ++row;
    }
    m_model->setRowCount(row);
}
