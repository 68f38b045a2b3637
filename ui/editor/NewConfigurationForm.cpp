/*
 * Builds the new configuration form as a JSON field list, runs it in a modal dialog and turns the
 * answers into the values that FlashFileEditing judges. The dialog is reopened with the user's
 * entries until the answers are taken or the user cancels. A form whose description is refused, or
 * an answer of the wrong shape, ends the run at once.
 */
#include "ui/editor/NewConfigurationForm.h"

#include "ui/editor/FormWidget.h"
#include "ui/widgets/PlainText.h"

#include <QCoreApplication>
#include <QDialog>

#include <memory>

namespace {

// One field's description: the id, label and type keys that every field here carries.
JsonObject field(const QString& id, const QString& type, const QString& label)
{
    JsonObject object;
    object.setValue(QStringLiteral("id"), id);
    object.setValue(QStringLiteral("label"), label);
    object.setValue(QStringLiteral("type"), type);
    return object;
}

JsonObject textField(const QString& id, const QString& label, bool required)
{
    JsonObject object = field(id, QStringLiteral("text"), label);
    // Only an optional text field gets a "required" key, set to false; required ones leave the key
    // out.
    object.setValue(QStringLiteral("value"), QString(""));
    if (!required)
        object.setValue(QStringLiteral("required"), false);
    return object;
}

JsonObjectList description()
{
    JsonObject hidden = field(QStringLiteral("hiddenToEndUser"), QStringLiteral("checkbox"),
                              QStringLiteral("Hidden to end user"));
    hidden.setValue(QStringLiteral("value"), false);
    JsonObject startState = field(QStringLiteral("startState"), QStringLiteral("combobox"),
                                  QStringLiteral("Initial board state"));
    // The combo's entries are keyed by each start state's number as text, and its starting entry
    // is given the same way.
    QVariantMap states;
    for (const NewConfigurationForm::StartState& entry : NewConfigurationForm::startStates())
        states.insert(QString::number(int(entry.state)), QString::fromLatin1(entry.text));
    startState.setValue(QStringLiteral("allowedValues"), states);
    startState.setValue(QStringLiteral("value"), QString::number(int(DeviceState::ProvisioningOs)));

    JsonObjectList fields;
    fields << textField(QStringLiteral("id"), QStringLiteral("Identifier"), true)
           << textField(QStringLiteral("name"), QStringLiteral("Name"), true)
           << textField(QStringLiteral("brief"), QStringLiteral("Brief"), false)
           << textField(QStringLiteral("description"), QStringLiteral("Description"), false)
           << textField(QStringLiteral("documentation"), QStringLiteral("Documentation"), false) << hidden
           << startState;
    return fields;
}

QString invalidResponse(const char* id)
{
    return QStringLiteral("Invalid form response for ") + QLatin1String(id);
}

// The answers in the order they are read; the first that has not the expected shape fails. A
// missing optional answer stays empty (or false).
bool readAnswers(const JsonObject& data, NewConfigurationForm::Answers& answers, QString& error)
{
    QVariant state;
    bool isNumber = false;
    // startState is required: when it is absent or not a number, isNumber stays false and the read
    // fails.
    if (data.getValue(QStringLiteral("startState"), state) == JsonObject::Found)
        answers.startState = DeviceState(state.toInt(&isNumber));
    if (!isNumber) {
        error = invalidResponse("startState");
        return false;
    }
    // Text answers are checked in this order; a wrong type always fails, and for id and name
    // anything but a found string fails.
    const struct
    {
        const char* id;
        QString* value;
        bool required;
    } texts[] = {{"id", &answers.id, true},
                 {"name", &answers.name, true},
                 {"description", &answers.description, false},
                 {"brief", &answers.brief, false},
                 {"documentation", &answers.documentation, false}};
    for (const auto& text : texts) {
        const JsonObject::ConvertResult result = data.getString(QLatin1String(text.id), *text.value);
        if (result == JsonObject::WrongType || (text.required && result != JsonObject::Found)) {
            error = invalidResponse(text.id);
            return false;
        }
    }
    // The flag fails only on a wrong type; an absent one leaves the answer as it was.
    if (data.getBoolean(QStringLiteral("hiddenToEndUser"), answers.hiddenToEndUser) == JsonObject::WrongType) {
        error = invalidResponse("hiddenToEndUser");
        return false;
    }
    return true;
}

} // namespace

// Built once, on the first call, and shared by every caller.
const QVector<NewConfigurationForm::StartState>& NewConfigurationForm::startStates()
{
    static const QVector<StartState> states{{DeviceState::DnxFirmware, "DNX FW"},
                                            {DeviceState::DnxOs, "DNX OS"},
                                            {DeviceState::ProvisioningOs, "Provisioning OS"},
                                            {DeviceState::MainOs, "Main OS"}};
    return states;
}

NewConfigurationForm::Outcome NewConfigurationForm::run(const FlashFileEditing& editing, Answers& answers,
                                                        QString& error)
{
    QDialog* dialog = nullptr;
    FormWidget* form = nullptr;
    // No default folder and no button box are asked for.
    if (!FormWidget::createFormDialog(description(), dialog, form, nullptr, nullptr))
        return Outcome::InvalidForm;
    // The dialog owns the form through its layout, so this one pointer deletes both on every
    // return.
    const std::unique_ptr<QDialog> owner(dialog);
    dialog->setModal(true);
    // Each Accepted pass reads fresh answers; a refusal from FlashFileEditing is shown over the
    // dialog, and the loop reopens it with the entries as they were.
    while (dialog->exec() == QDialog::Accepted) {
        Answers read;
        if (!readAnswers(form->getFormData(), read, error))
            return Outcome::InvalidAnswer;
        const QString refused = editing.configurationRefusal(read);
        if (refused.isEmpty()) {
            // `answers` changes only when the answers are taken.
            answers = read;
            return Outcome::Accepted;
        }
        PlainText::critical(dialog, QCoreApplication::applicationName(), refused);
    }
    return Outcome::Cancelled;
}
