/*
 * A variable's value: a default, an optional sub-command whose output a filter and replacement
 * turn into the value, and a description. During a run the current value lives in a
 * FlashVariableValueStorage that the runner supplies and that is given the default; without such
 * storage the default is used.
 */
#include "model/FlashVariableValue.h"

#include "engine/FlashRunner.h"
#include "model/FlashCommand.h"
#include "model/FlashVariableValueStorage.h"
#include "platform/json/JsonObject.h"

#include <QRegularExpression>

namespace {

// A filter that takes the whole output, with "$0" as value, is what the reader assumes when
// "filter" is absent. A filter without the dot-star (such as "", "^", "$" or "^$") matches an
// empty text instead, so it must be written out.
bool isTrivial(const QRegExp& filter, const QString& replacement)
{
    // anchoredPattern makes the whole pattern match; accepted are ".*" or "(.*)" with an optional
    // "^" before and "$" after, such as "^(.*)$".
    static const QRegularExpression trivialFilter(
        QRegularExpression::anchoredPattern(QStringLiteral("\\^?(?:\\(\\.\\*\\)|\\.\\*)\\$?")));
    return replacement == QLatin1String("$0") && trivialFilter.match(filter.pattern()).hasMatch();
}

} // namespace

FlashVariableValue::FlashVariableValue(QSharedPointer<FlashCommand> subCommand, const QVariant& defaultValue,
                                       const QRegExp& filter, const QString& replacement, const QString& description)
    : FlashParameterValue(QString(""), description)
    , m_subCommand(std::move(subCommand))
    , m_defaultValue(defaultValue)
    , m_filter(filter)
    , m_replacement(replacement)
{ }

FlashVariableValue::FlashVariableValue(const FlashVariableValue& other)
    : FlashParameterValue(other)
    , m_subCommand(other.m_subCommand ? other.m_subCommand->clone() : QSharedPointer<FlashCommand>())
    , m_defaultValue(other.m_defaultValue)
    , m_filter(other.m_filter)
    , m_replacement(other.m_replacement)
{ }

QString FlashVariableValue::getValue() const
{
    // The default as text, not the value of any run.
    return m_defaultValue.toString();
}

QString FlashVariableValue::getValue(FlashRunner& runner)
{
    return getVariant(runner).toString();
}

FlashParameter::Type FlashVariableValue::getParameterType() const
{
    return FlashParameter::Variable;
}

QSharedPointer<FlashParameterValue> FlashVariableValue::clone() const
{
    return cloneVariableValue();
}

JsonObject FlashVariableValue::toJson(const QString&) const
{
    JsonObject json;
    // Example: a sub-command with filter "^(.*)$" and "$0" writes only "subCommand"; filter
    // "v(\d+)" with "$1" also writes "filter" and "computedValue".
    if (m_subCommand) {
        json.setValue(QStringLiteral("subCommand"), m_subCommand->toJson());
        if (!isTrivial(m_filter, m_replacement)) {
            json.setValue(QStringLiteral("filter"), m_filter.pattern());
            json.setValue(QStringLiteral("computedValue"), m_replacement);
        }
    } else {
        // Without a sub-command the replacement is written whatever its value.
        json.setValue(QStringLiteral("computedValue"), m_replacement);
    }
    json.setValue(QStringLiteral("description"), getDescription());
    json.setValue(QStringLiteral("value"), m_defaultValue);
    return json;
}

QVariant FlashVariableValue::getVariant(FlashRunner& runner)
{
    const auto* storage = runner.getStorage<FlashVariableValueStorage, QVariant>(this, m_defaultValue);
    // A null storage gives the default, so a read always yields a value.
    return storage ? storage->getValue() : m_defaultValue;
}

// This is const because it changes only the run's storage, not this object; with no storage the
// value is dropped.
void FlashVariableValue::setValue(FlashRunner& runner, const QVariant& value) const
{
    auto* storage = runner.getStorage<FlashVariableValueStorage, QVariant>(this, m_defaultValue);
    if (storage)
        storage->setValue(value);
}

void FlashVariableValue::setDefaultValue(const QVariant& value)
{
    m_defaultValue = value;
}

const QRegExp& FlashVariableValue::getFilter() const
{
    return m_filter;
}

const QString& FlashVariableValue::getReplacement() const
{
    return m_replacement;
}

const QSharedPointer<FlashCommand>& FlashVariableValue::getSubCommand() const
{
    return m_subCommand;
}

QSharedPointer<FlashVariableValue> FlashVariableValue::cloneVariableValue() const
{
    return QSharedPointer<FlashVariableValue>(new FlashVariableValue(*this));
}

const QVariant& FlashVariableValue::getDefaultValue() const
{
    return m_defaultValue;
}
