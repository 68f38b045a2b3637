/*
 * Implements the "sleep" command, which holds a fixed number of milliseconds read from the flash
 * file's "duration" key. toJson writes that number back, and the editor shows it in a spinbox.
 * logText, getToolParameters and getTimeout all derive from this one value. performCommand blocks
 * on a private wait condition through the runner's waitForCondition, and treats the time-out as
 * the normal, successful end of the sleep.
 */
#include "tools/SleepFlashCommand.h"

#include "core/ApplicationLog.h"
#include "engine/FlashRunner.h"
#include "tools/EditorField.h"

#include <QWaitCondition>

#include <memory>

SleepFlashCommand::SleepFlashCommand(FlashCommandData* data, uint64_t durationMs)
    : FlashCommand(data)
    , m_durationMs(durationMs)
{ }

QString SleepFlashCommand::toolId()
{
    return QStringLiteral("sleep");
}

QString SleepFlashCommand::toolName()
{
    return QStringLiteral("Sleep");
}

FlashCommand* SleepFlashCommand::createSleepCommand(const JsonObject& command)
{
    // The unique_ptr frees the common command data if the duration check below rejects the
    // command; release() hands ownership to the new command only on success.
    std::unique_ptr<FlashCommandData> data(getCommandData(command));
    if (!data)
        return nullptr;
    uint64_t durationMs = 0;
    // Any status other than Found (absent or wrong type) rejects the command, but the value itself
    // is not range-checked, so a duration of 0 is accepted.
    if (command.getUInt64(QStringLiteral("duration"), durationMs) != JsonObject::Found) {
        ApplicationLog::write(DEBUG, QStringLiteral("Invalid or missing `duration` arg in Sleep command"));
        return nullptr;
    }
    return new SleepFlashCommand(data.release(), durationMs);
}

JsonObjectList SleepFlashCommand::getJsonEditorInterfaceTemplate()
{
    // The spinbox starts at 25000 ms and steps by 1000 ms; getJsonEditorInterface fills it with
    // this command's own duration.
    return JsonObjectList{
        EditorField::hidden(QStringLiteral("tool"), toolId()),
        EditorField::spinbox(QStringLiteral("duration"), QStringLiteral("Duration"), 25000)
            .step(1000)
            .suffix(QStringLiteral(" ms")),
    };
}

QString SleepFlashCommand::logText() const
{
    // Milliseconds become seconds with up to six significant digits: 25000 gives "Sleeping for 25
    // seconds" and 1500 gives "Sleeping for 1.5 seconds".
    return QStringLiteral("Sleeping for %1 seconds").arg(QString::number(double(m_durationMs) * 0.001, 'g', 6));
}

QString SleepFlashCommand::getLogCommand(const SharedPointer<FlashRunner>&) const
{
    return logText();
}

QString SleepFlashCommand::getLogCommand(const FlashConfiguration&) const
{
    return logText();
}

FlashTypes::CommandType SleepFlashCommand::getType() const
{
    return FlashTypes::CommandType::Sleep;
}

bool SleepFlashCommand::isMandatory() const
{
    return true;
}

uint64_t SleepFlashCommand::getTimeout() const
{
    return m_durationMs;
}

JsonObject SleepFlashCommand::toJson() const
{
    JsonObject json = getJsonBase();
    json.setValue(QStringLiteral("tool"), toolId());
    json.setValue(QStringLiteral("duration"), m_durationMs);
    return json;
}

QString SleepFlashCommand::getToolId() const
{
    return toolId();
}

QString SleepFlashCommand::getToolParameters() const
{
    return QString::number(m_durationMs) + QStringLiteral(" ms");
}

QSharedPointer<FlashCommand> SleepFlashCommand::clone() const
{
    return QSharedPointer<FlashCommand>(new SleepFlashCommand(*this));
}

JsonObjectList SleepFlashCommand::getJsonEditorInterface() const
{
    // Wrapping the value as quint64 keeps the full unsigned 64-bit duration in the QVariant.
    return fillEditorInterface(getJsonEditorInterfaceTemplate(),
                               {{QStringLiteral("duration"), QVariant::fromValue<quint64>(m_durationMs)}});
}

int SleepFlashCommand::performCommand(const SharedPointer<FlashRunner>& runner, const SharedPointer<FlashDevice2>&,
                                      uint64_t attempt, QString&) const
{
    // Only the first attempt sleeps; any retry fails at once instead of sleeping again.
    if (!hasRunner(runner) || attempt != 1)
        return PerformFailed;
    // Nobody else knows this condition: only the runner's cancel can wake it before the time.
    QWaitCondition condition;
    // An uninterrupted wait ends as WaitTimedOut after m_durationMs, which is the successful end
    // of the sleep.
    switch (runner->waitForCondition(condition, m_durationMs)) {
    case FlashRunner::WaitTimedOut:
        return PerformSuccess;
    case FlashRunner::WaitCancelled:
        return PerformCancelled;
    // Any other outcome is logged at TRACE and fails the command.
    default:
        runner->logMessage(Logger::TRACE, QStringLiteral("Sleep process does not exit with timeout"));
        return PerformFailed;
    }
}
