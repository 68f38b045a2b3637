/*
 * Builds the "popup" command, whose run logs a text and asks the runner to show it in a message
 * box of one of three kinds. The kLevels table ties each level to its flash file word, run log
 * level, log title and parameter prefix. Parsing, toJson, the editor values, the log texts and the
 * run all look the level up in it, most through wordsOf. A level with no row in the table makes
 * toJson drop the "type" key, the log text empty and the run fail.
 */
#include "tools/PopupFlashCommand.h"

#include "core/ApplicationLog.h"
#include "engine/FlashRunner.h"
#include "tools/EditorField.h"

#include <limits>
#include <memory>

namespace {

// The fixed words of a level: flash file and box type word, run log level, log title, prefix of
// the tool parameters.
struct LevelWords
{
    // Matched by value against m_level.
    PopupFlashCommand::PopupLevel level;
    // The word used in the "type" key, in the editor combo box and as the box kind sent with the
    // message.
    const char* word;
    // Question logs at INFO, like Info; only Warn logs at WARNING.
    Logger::LogLevel logLevel;
    const char* title;
    const char* prefix;
};

// A new level needs a row here as well as an option in the editor combo box, whose values must
// equal these words.
const LevelWords kLevels[] = {
    {PopupFlashCommand::PopupLevel::Info, "info", Logger::INFO, "Info message", "Information: "},
    {PopupFlashCommand::PopupLevel::Warn, "warn", Logger::WARNING, "Warning message", "Warning: "},
    {PopupFlashCommand::PopupLevel::Question, "question", Logger::INFO, "Question", "Question: "},
};

// Null for a level outside the table (only a constructor can make one).
const LevelWords* wordsOf(PopupFlashCommand::PopupLevel level)
{
    // A linear search over the three rows.
    for (const LevelWords& words : kLevels) {
        if (words.level == level)
            return &words;
    }
    return nullptr;
}

QString logText(PopupFlashCommand::PopupLevel level, const QString& text)
{
    const LevelWords* words = wordsOf(level);
    // Warn with text "Unplug" gives "Warning message: Unplug"; an unknown level gives an empty
    // text.
    return words ? QLatin1String(words->title) + QStringLiteral(": ") + text : QString(QLatin1String(""));
}

} // namespace

PopupFlashCommand::PopupFlashCommand(FlashCommandData* data, PopupLevel level, const QString& description)
    : TextFlashCommand(data, description, TextReferences::Checked)
    , m_level(level)
{ }

QString PopupFlashCommand::toolId()
{
    return QStringLiteral("popup");
}

QString PopupFlashCommand::toolName()
{
    return QStringLiteral("Popup");
}

FlashCommand* PopupFlashCommand::createPopupCommand(const JsonObject& command)
{
    std::unique_ptr<FlashCommandData> data(getCommandData(command));
    if (!data)
        return nullptr;
    QString description;
    if (!readText(command, QStringLiteral("description"),
                  {QStringLiteral("Invalid `description` value type in Popup command"),
                   QStringLiteral("No key `description` in Popup command"),
                   QStringLiteral("Empty 'description' value in Popup command")},
                  description))
        return nullptr;
    // Maps each word to its level, so "warn" reads as Warn; the map is rebuilt from kLevels on
    // every call.
    std::map<QString, PopupLevel> table;
    for (const LevelWords& words : kLevels)
        table.emplace(QLatin1String(words.word), words.level);
    // Only the initial out value; the level is used only on Found.
    PopupLevel level = PopupLevel::Info;
    switch (command.getEnum(QStringLiteral("type"), table, level)) {
    case JsonObject::Found:
        return new PopupFlashCommand(data.release(), level, description);
    case JsonObject::WrongType:
        ApplicationLog::write(ERROR, QStringLiteral("Invalid `type` value type in Popup command"));
        return nullptr;
    // Every other result of getEnum, including an absent key, ends here with the same message.
    default:
        ApplicationLog::write(ERROR, QStringLiteral("No key `type` in Popup command"));
        return nullptr;
    }
}

JsonObjectList PopupFlashCommand::getJsonEditorInterfaceTemplate()
{
    // The combo box values repeat the words of kLevels and must stay equal to them, or the editor
    // would offer a type that getEnum rejects.
    return JsonObjectList{
        EditorField::hidden(QStringLiteral("tool"), toolId()),
        EditorField::text(QStringLiteral("description"), QStringLiteral("Description"),
                          QStringLiteral("Add a message here")),
        EditorField::combobox(QStringLiteral("type"), QStringLiteral("Type"), QStringLiteral("info"),
                              {{QStringLiteral("info"), QStringLiteral("Information")},
                               {QStringLiteral("warn"), QStringLiteral("Warning")},
                               {QStringLiteral("question"), QStringLiteral("Question")}}),
    };
}

PopupFlashCommand::PopupLevel PopupFlashCommand::getLevel() const
{
    return m_level;
}

QString PopupFlashCommand::getLogCommand(const SharedPointer<FlashRunner>& runner) const
{
    // The level's title comes first, then the description as getUserFriendlyCommand renders it for
    // this runner.
    return logText(m_level, getUserFriendlyCommand(runner));
}

QString PopupFlashCommand::getLogCommand(const FlashConfiguration& configuration) const
{
    return logText(m_level, getUserFriendlyCommand(configuration));
}

FlashTypes::CommandType PopupFlashCommand::getType() const
{
    return FlashTypes::CommandType::Popup;
}

bool PopupFlashCommand::isMandatory() const
{
    return true;
}

uint64_t PopupFlashCommand::getTimeout() const
{
    return std::numeric_limits<uint64_t>::max();
}

JsonObject PopupFlashCommand::toJson() const
{
    JsonObject json = getJsonBase();
    json.setValue(QStringLiteral("tool"), toolId());
    json.setValue(QStringLiteral("description"), getText());
    if (const LevelWords* words = wordsOf(m_level))
        json.setValue(QStringLiteral("type"), words->word);
    return json;
}

QString PopupFlashCommand::getToolId() const
{
    return toolId();
}

QString PopupFlashCommand::getToolParameters() const
{
    const LevelWords* words = wordsOf(m_level);
    // Warn with text "Unplug" gives "Warning: Unplug".
    return words ? QLatin1String(words->prefix) + getText() : QStringLiteral("Unknown popup type");
}

QSharedPointer<FlashCommand> PopupFlashCommand::clone() const
{
    return QSharedPointer<FlashCommand>(new PopupFlashCommand(*this));
}

JsonObjectList PopupFlashCommand::getJsonEditorInterface() const
{
    std::map<QString, QVariant> values = {{QStringLiteral("description"), getText()}};
    if (const LevelWords* words = wordsOf(m_level))
        values.emplace(QStringLiteral("type"), QLatin1String(words->word));
    return fillEditorInterface(getJsonEditorInterfaceTemplate(), values);
}

int PopupFlashCommand::performCommand(const SharedPointer<FlashRunner>& runner, const SharedPointer<FlashDevice2>&,
                                      uint64_t attempt, QString& error) const
{
    QString text;
    const int resolved = resolveText(runner, attempt, text, error);
    if (resolved != PerformSuccess)
        return resolved;
    const LevelWords* words = wordsOf(m_level);
    if (!words) {
        error = QStringLiteral("Unknown popup type");
        return PerformFailed;
    }
    // Logged before the box is shown, at the level's log level, with the resolved text rather than
    // the stored description.
    runner->logMessage(words->logLevel, text);
    // The receiver (the desktop face's message box) answers before the signal returns; with no
    // receiver connected the flag stays cleared and the flash goes on.
    bool cancelled = false;
    runner->sendDisplayMessageBoxSignal(QLatin1String(words->word), text, &cancelled);
    // Only the flag decides the result; the level plays no part here.
    return cancelled ? PerformCancelled : PerformSuccess;
}
