/*
 * Holds the one text of the in-process commands and turns it into what is shown or run.
 * getUserFriendlyCommand substitutes parameters against a runner or a configuration, leaving bad
 * references in place. resolveText substitutes strictly for a run and reports the failure.
 * getParameterKeys adds the text's references only for Checked texts, and readText is the shared
 * reading step for subclass factories.
 */
#include "tools/TextFlashCommand.h"

#include "core/ApplicationLog.h"
#include "engine/FlashRunner.h"

TextFlashCommand::TextFlashCommand(FlashCommandData* data, const QString& text, TextReferences references)
    : FlashCommand(data)
    , m_text(text)
    , m_references(references)
{ }

const QString& TextFlashCommand::getText() const
{
    return m_text;
}

QString TextFlashCommand::getUserFriendlyCommand(const SharedPointer<FlashRunner>& runner) const
{
    // With a null runner there is nothing to substitute from, so the text is returned as written.
    return runner.isNull() ? m_text : replaceParameters(*runner, m_text);
}

QString TextFlashCommand::getUserFriendlyCommand(const FlashConfiguration& configuration) const
{
    return replaceParameters(configuration, m_text);
}

std::set<FlashCommand::CommandParameter> TextFlashCommand::getParameterKeys() const
{
    std::set<CommandParameter> keys = FlashCommand::getParameterKeys();
    // A DisplayOnly text adds no keys, so its references are never checked against the
    // configuration.
    if (m_references == TextReferences::Checked)
        addParameterKeys(m_text, keys);
    return keys;
}

bool TextFlashCommand::readText(const JsonObject& command, const QString& key, const TextErrors& errors, QString& text)
{
    QString error;
    switch (command.getString(key, text)) {
    case JsonObject::Found:
        // A key that is present but empty is refused and reported with errors.empty.
        if (!text.isEmpty())
            return true;
        error = errors.empty;
        break;
    case JsonObject::WrongType:
        error = errors.wrongType;
        break;
    // The absent case and any other status share errors.absent.
    default:
        error = errors.absent;
        break;
    }
    ApplicationLog::write(ERROR, error);
    return false;
}

int TextFlashCommand::resolveText(const SharedPointer<FlashRunner>& runner, uint64_t attempt, QString& text,
                                  QString& error) const
{
    if (attempt != 1 || !hasRunner(runner))
        return PerformFailed;
    bool ok = false;
    // replaceParameters sets ok and fills error; the substituted text is stored even when ok is
    // false.
    text = replaceParameters(*runner, m_text, &ok, &error);
    return ok ? PerformSuccess : PerformFailed;
}
