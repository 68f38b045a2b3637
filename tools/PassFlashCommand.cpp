/*
 * Builds the "pass" command from a flash file entry that needs only a description, and writes it
 * back under the same "tool" and "description" keys. Its run does nothing: the description is only
 * shown, never resolved against the runner, and the result is always PerformSuccess.
 */
#include "tools/PassFlashCommand.h"

#include "tools/EditorField.h"

#include <limits>
#include <memory>

PassFlashCommand::PassFlashCommand(FlashCommandData* data, const QString& description)
    : TextFlashCommand(data, description, TextReferences::DisplayOnly)
{ }

QString PassFlashCommand::toolId()
{
    return QStringLiteral("pass");
}

QString PassFlashCommand::toolName()
{
    return QStringLiteral("Pass");
}

FlashCommand* PassFlashCommand::createPassCommand(const JsonObject& command)
{
    std::unique_ptr<FlashCommandData> data(getCommandData(command));
    if (!data)
        return nullptr;
    QString description;
    // A wrong value type and a missing key share one message; only an empty text gets its own.
    if (!readText(command, QStringLiteral("description"),
                  {QStringLiteral("Invalid 'description' in pass command"),
                   QStringLiteral("Invalid 'description' in pass command"),
                   QStringLiteral("Empty 'description' in pass command")},
                  description))
        return nullptr;
    return new PassFlashCommand(data.release(), description);
}

JsonObjectList PassFlashCommand::getJsonEditorInterfaceTemplate()
{
    return JsonObjectList{
        EditorField::hidden(QStringLiteral("tool"), toolId()),
        EditorField::text(QStringLiteral("description"), QStringLiteral("Description"),
                          QStringLiteral("Add a description here")),
    };
}

QString PassFlashCommand::getLogCommand(const SharedPointer<FlashRunner>&) const
{
    return QStringLiteral("Pass");
}

QString PassFlashCommand::getLogCommand(const FlashConfiguration&) const
{
    return QStringLiteral("Pass");
}

FlashTypes::CommandType PassFlashCommand::getType() const
{
    // Internal, the same type the set-variable command reports.
    return FlashTypes::CommandType::Internal;
}

bool PassFlashCommand::isMandatory() const
{
    return true;
}

uint64_t PassFlashCommand::getTimeout() const
{
    return std::numeric_limits<uint64_t>::max();
}

JsonObject PassFlashCommand::toJson() const
{
    JsonObject json = getJsonBase();
    json.setValue(QStringLiteral("tool"), toolId());
    json.setValue(QStringLiteral("description"), getText());
    return json;
}

QString PassFlashCommand::getToolId() const
{
    return toolId();
}

QString PassFlashCommand::getToolParameters() const
{
    // Empty: the description is not part of the tool parameters.
    return QLatin1String("");
}

QSharedPointer<FlashCommand> PassFlashCommand::clone() const
{
    return QSharedPointer<FlashCommand>(new PassFlashCommand(*this));
}

JsonObjectList PassFlashCommand::getJsonEditorInterface() const
{
    return fillEditorInterface(getJsonEditorInterfaceTemplate(), {{QStringLiteral("description"), getText()}});
}

int PassFlashCommand::performCommand(const SharedPointer<FlashRunner>&, const SharedPointer<FlashDevice2>&, uint64_t,
                                     QString&) const
{
    return PerformSuccess;
}
