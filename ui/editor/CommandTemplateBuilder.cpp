/*
 * Turns a template into additions for a flash file. addAnswers makes a candidate parameter with a
 * free identifier for each non-empty answer, recording renames, answers by identifier and empty
 * inputs. buildCommands then substitutes the text fields of each template command whose
 * dependencies are answered, builds it through the factory and collects the names the built
 * commands refer to, which usedParameters uses to filter the candidates. addAnswers must run
 * first, since hasDependencies and substitute read what it records.
 */
#include "ui/editor/CommandTemplateBuilder.h"

#include "loader/FlashFileManager.h"
#include "model/FlashCommand.h"
#include "model/FlashParameter.h"
#include "model/FlashParameterValueFile.h"
#include "model/FlashParameterValueString.h"
#include "model/FlashParameterValueTemporaryFile.h"
#include "ui/editor/FlashFileEditing.h"

#include <QDir>
#include <QRegExp>
#include <QVariant>

namespace {

const QString kId = QStringLiteral("id");

// Each reference ends at its own bracket, so "$(a) ${b}" holds two references, not one.
const QString kReferencePattern = QStringLiteral("\\$\\{([^}]+)\\}|\\$\\(([^)]+)\\)");
// Only the $(id) form, used in the second pass once renames are done.
const QString kValuePattern = QStringLiteral("\\$\\(([^)]+)\\)");

// Replaces every match of `pattern` by what `replace` makes of it (the match itself when
// nothing), scanning on after the inserted text.
template <typename Replace>
QString replaceMatches(QString text, const QString& pattern, Replace replace)
{
    QRegExp expression(pattern);
    int from = 0;
    while ((from = expression.indexIn(text, from)) >= 0) {
        const QString replacement = replace(expression);
        text.replace(from, expression.matchedLength(), replacement);
        // Scanning resumes after the inserted text, so an answer holding "$(x)" is not replaced
        // again; a match returned unchanged is stepped over the same way.
        from += replacement.length();
    }
    return text;
}

QSharedPointer<FlashParameter> makeParameter(const QString& kind, const QString& identifier, const QString& label,
                                             const QString& inputId, const QString& answer)
{
    if (kind == QLatin1String("file"))
        return FlashFileEditing::createParameter<FlashParameterValueFile, std::map<QString, FlashParameterValueFile*>>(
            identifier, label, inputId, answer, label);
    if (kind == QLatin1String("temporary_file"))
        return FlashFileEditing::createParameter<FlashParameterValueTemporaryFile,
                                                 std::map<QString, FlashParameterValueTemporaryFile*>>(
            identifier, label, inputId, answer, label);
    // Any kind other than "file" or "temporary_file", unknown ones included, becomes a string
    // parameter.
    return FlashFileEditing::createParameter<FlashParameterValueString, std::map<QString, FlashParameterValueString*>>(
        identifier, label, inputId, answer, label);
}

} // namespace

CommandTemplateBuilder::CommandTemplateBuilder(const FlashFileEditing& editing, const JsonObjectList& inputs)
    : m_editing(editing)
    , m_inputs(inputs)
{ }

void CommandTemplateBuilder::addAnswers(const JsonObject& answers)
{
    // Kept whole, because hasDependencies checks answers by input id.
    m_answers = answers;
    for (const QString& inputId : answers.keys()) {
        QVariant value;
        answers.getValue(inputId, value);
        QString answer = value.toString();
        // An input left empty stands for nothing: no parameter of an empty value (a flash file
        // refuses one), and its references become empty texts.
        if (answer.isEmpty()) {
            m_emptyInputs.insert(inputId);
            continue;
        }
        // With no matching input description, the kind stays "string" and the label falls back to
        // the input id.
        JsonObject input;
        for (const JsonObject& candidate : m_inputs) {
            QString id;
            if (candidate.getString(kId, id) == JsonObject::Found && id == inputId)
                input = candidate; // the last one with this id describes it
        }
        QString label;
        QString kind = QStringLiteral("string");
        input.getString(QStringLiteral("label"), label);
        input.getString(QStringLiteral("param_type"), kind);
        if (label.isEmpty())
            label = inputId; // a flash file refuses a parameter without a name or description
        if (kind == QLatin1String("file"))
            answer = QDir::toNativeSeparators(answer);

        // freeIdentifier checks m_answerById, so the insert below must follow it; a later input of
        // the same id then gets the next suffix.
        const QString identifier = freeIdentifier(inputId);
        if (identifier != inputId)
            m_renamed.insert(inputId, identifier);
        m_answerById.insert(identifier, answer);
        // The file value holds the path the name gives beside the flash file; $(id) the name as typed.
        const QString stored = kind == QLatin1String("file") ? m_editing.resolvedPath(answer) : answer;
        m_candidates.append(makeParameter(kind, identifier, label, inputId, stored));
    }
}

QString CommandTemplateBuilder::freeIdentifier(const QString& inputId) const
{
    const auto taken = [this](const QString& identifier) {
        return m_editing.file()->getParameter(identifier) || m_answerById.contains(identifier);
    };
    QString identifier = inputId;
    // With "img" and "img_1" both taken, the loop yields "img_2".
    for (int n = 1; taken(identifier); ++n)
        identifier = inputId + QLatin1Char('_') + QString::number(n);
    return identifier;
}

bool CommandTemplateBuilder::buildCommands(const JsonObjectList& commands, QString& failedTool)
{
    // Results are gathered locally and stored only after every command is built, so a failure
    // leaves the earlier results.
    QList<QSharedPointer<FlashCommand>> built;
    std::set<QString> used;
    // Taken by value: the substitutions change this copy and not the template's list.
    for (JsonObject command : commands) {
        if (!hasDependencies(command))
            continue;
        // Only texts are rewritten: numbers and booleans keep their kind, which the factories check.
        for (const QString& key : command.keys()) {
            QString text;
            if (command.getString(key, text) == JsonObject::Found)
                command.setValue(key, substitute(text));
        }
        const QSharedPointer<FlashCommand> created = FlashCommand::getCommandFromJson(command);
        if (!created) {
            // Cleared first, so it stays empty when the refused command has no "tool" string.
            failedTool.clear();
            command.getString(QStringLiteral("tool"), failedTool);
            return false;
        }
        built.append(created);
        for (const FlashCommand::CommandParameter& reference : created->getParameterKeys()) {
            // Both the reference's name and its option count as used identifiers.
            used.insert(reference.name);
            if (!reference.option.isNull())
                used.insert(reference.option);
        }
    }
    m_commands = built;
    m_usedIdentifiers = used;
    return true;
}

bool CommandTemplateBuilder::hasDependencies(const JsonObject& command) const
{
    QStringList dependencies;
    // A command without "dependencies" has none and is always kept.
    command.getStringList(QStringLiteral("dependencies"), dependencies);
    for (const QString& inputId : dependencies) {
        QString answer;
        // A dependency counts as answered only when it is a string answer that is not empty.
        if (m_answers.getString(inputId, answer) != JsonObject::Found || answer.isEmpty())
            return false;
    }
    return true;
}

QString CommandTemplateBuilder::substitute(const QString& text) const
{
    const QString renamed = replaceMatches(text, kReferencePattern, [this](const QRegExp& match) {
        // A non-empty capture 1 means the ${...} alternative matched.
        const bool braces = !match.cap(1).isEmpty();
        const QString inputId = braces ? match.cap(1) : match.cap(2);
        // Inputs left empty give an empty text in both the ${} and $() forms.
        if (m_emptyInputs.count(inputId) != 0)
            return QString("");
        const auto identifier = m_renamed.constFind(inputId);
        // References to inputs that kept their own id, and to unknown ids, stay as they are.
        if (identifier == m_renamed.constEnd())
            return match.cap(0);
        return braces ? QStringLiteral("${") + *identifier + QLatin1Char('}')
                      : QStringLiteral("$(") + *identifier + QLatin1Char(')');
    });
    // For input "img" renamed to "img_1" with answer "a.bin", "$(img)" becomes "$(img_1)" and then
    // "a.bin", while "${img}" stays "${img_1}"; unknown $(...) references stay as they are.
    return replaceMatches(renamed, kValuePattern,
                          [this](const QRegExp& match) { return m_answerById.value(match.cap(1), match.cap(0)); });
}

const QList<QSharedPointer<FlashCommand>>& CommandTemplateBuilder::commands() const
{
    return m_commands;
}

QList<QSharedPointer<FlashParameter>> CommandTemplateBuilder::usedParameters() const
{
    QList<QSharedPointer<FlashParameter>> used;
    // Keeps the candidates' order, dropping those no built command refers to.
    for (const QSharedPointer<FlashParameter>& parameter : m_candidates) {
        if (m_usedIdentifiers.count(parameter->getId()) != 0)
            used.append(parameter);
    }
    return used;
}
