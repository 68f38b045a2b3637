/*
 * Turns a "notifier" flash file entry into a command that resolves its text and hands it, with a
 * display time in milliseconds, to the runner's notifier signal, then succeeds without waiting.
 * The factory reads "source" and "duration". toJson and getJsonEditorInterface write the same two
 * keys back, and clone copies the text and duration into a new instance.
 */
#include "tools/NotifierToolFlashCommand.h"

#include "core/ApplicationLog.h"
#include "engine/FlashRunner.h"
#include "tools/EditorField.h"

#include <limits>
#include <memory>

NotifierToolFlashCommand::NotifierToolFlashCommand(FlashCommandData* data, const QString& source, uint64_t durationMs)
    : TextFlashCommand(data, source, TextReferences::Checked)
    , m_durationMs(durationMs)
{ }

QString NotifierToolFlashCommand::toolId()
{
    return QStringLiteral("notifier");
}

QString NotifierToolFlashCommand::toolName()
{
    return QStringLiteral("Notifier");
}

FlashCommand* NotifierToolFlashCommand::createNotifierToolCommand(const JsonObject& command)
{
    // The common data is held here and released into the command only on success, so every early
    // return frees it.
    std::unique_ptr<FlashCommandData> data(getCommandData(command));
    if (!data)
        return nullptr;
    QString source;
    // The three messages are for a wrong value type, a missing key and an empty text, in that
    // order.
    if (!readText(command, QStringLiteral("source"),
                  {QStringLiteral("Invalid 'source' value type in Notifier command"),
                   QStringLiteral("No key 'source' in Notifier command"),
                   QStringLiteral("Empty 'source' value in Notifier command")},
                  source))
        return nullptr;
    uint64_t durationMs = 0;
    // Any answer but Found rejects the entry, whether the key is absent or of another type; a
    // duration of zero is accepted.
    if (command.getUInt64(QStringLiteral("duration"), durationMs) != JsonObject::Found) {
        ApplicationLog::write(DEBUG, QStringLiteral("Invalid or missing 'duration' arg in Notifier command"));
        return nullptr;
    }
    return new NotifierToolFlashCommand(data.release(), source, durationMs);
}

JsonObjectList NotifierToolFlashCommand::getJsonEditorInterfaceTemplate()
{
    // A new command starts at 10000 ms, and the spin box moves in steps of 1000 ms.
    return JsonObjectList{
        EditorField::hidden(QStringLiteral("tool"), toolId()),
        EditorField::text(QStringLiteral("source"), QStringLiteral("Source"), QString("")),
        EditorField::spinbox(QStringLiteral("duration"), QStringLiteral("Duration"), 10000)
            .step(1000)
            .suffix(QStringLiteral(" ms")),
    };
}

QString NotifierToolFlashCommand::getLogCommand(const SharedPointer<FlashRunner>&) const
{
    return QStringLiteral("Notify");
}

QString NotifierToolFlashCommand::getLogCommand(const FlashConfiguration&) const
{
    return QStringLiteral("Notify");
}

FlashTypes::CommandType NotifierToolFlashCommand::getType() const
{
    return FlashTypes::CommandType::Notifier;
}

bool NotifierToolFlashCommand::isMandatory() const
{
    return true;
}

uint64_t NotifierToolFlashCommand::getTimeout() const
{
    // The largest uint64_t value, the same as the pass and popup commands return.
    return std::numeric_limits<uint64_t>::max();
}

JsonObject NotifierToolFlashCommand::toJson() const
{
    JsonObject json = getJsonBase();
    json.setValue(QStringLiteral("tool"), toolId());
    json.setValue(QStringLiteral("source"), getText());
    json.setValue(QStringLiteral("duration"), m_durationMs);
    return json;
}

QString NotifierToolFlashCommand::getToolId() const
{
    return toolId();
}

QString NotifierToolFlashCommand::getToolParameters() const
{
    // The stored text is wrapped in double quotes before any resolution: a source of hello gives
    // "hello".
    return QLatin1Char('"') + getText() + QLatin1Char('"');
}

QSharedPointer<FlashCommand> NotifierToolFlashCommand::clone() const
{
    return QSharedPointer<FlashCommand>(new NotifierToolFlashCommand(*this));
}

JsonObjectList NotifierToolFlashCommand::getJsonEditorInterface() const
{
    return fillEditorInterface(getJsonEditorInterfaceTemplate(),
                               {{QStringLiteral("source"), getText()},
                                {QStringLiteral("duration"), QVariant::fromValue<quint64>(m_durationMs)}});
}

int NotifierToolFlashCommand::performCommand(const SharedPointer<FlashRunner>& runner,
                                             const SharedPointer<FlashDevice2>&, uint64_t attempt, QString& error) const
{
    QString text;
    // Anything but PerformSuccess from resolving the text is passed back unchanged, with error as
    // resolveText left it, and no notice is sent.
    const int resolved = resolveText(runner, attempt, text, error);
    if (resolved != PerformSuccess)
        return resolved;
    // The panel hides the notice by itself: the flash does not wait for the duration.
    runner->sendDisplayNotifierToolSignal(text, m_durationMs);
    return PerformSuccess;
}
