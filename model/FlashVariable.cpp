/*
 * Implements the variable parameter: it owns one FlashVariableValue and also registers it under
 * the empty value id. The base class lookups (getValues, getValue) therefore return the same
 * object as getVariableValue.
 */
#include "model/FlashVariable.h"

#include "model/FlashCommand.h"
#include "model/FlashVariableValue.h"
#include "platform/json/JsonObject.h"

FlashVariable::FlashVariable(const QString& id, const QString& name, QSharedPointer<FlashCommand> subCommand,
                             const QVariant& defaultValue, const QRegExp& filter, const QString& replacement,
                             const QString& description)
    : FlashParameter(Variable, id, name)
    , m_variableValue(new FlashVariableValue(std::move(subCommand), defaultValue, filter, replacement, description))
{
    m_values[QString("")] = m_variableValue;
}

// The protected base constructor is used instead of the base copy, which would clone the options
// separately; the single clone is stored in both places so they stay one object.
FlashVariable::FlashVariable(const FlashVariable& other)
    : FlashParameter(Variable, other.getId(), other.getName())
    , m_variableValue(other.m_variableValue->cloneVariableValue())
{
    m_values[QString("")] = m_variableValue;
}

QSharedPointer<FlashParameter> FlashVariable::clone() const
{
    return cloneVariable();
}

JsonObject FlashVariable::toJson(const QString& folder) const
{
    // The value's own JSON (sub-command, filter, default) is the body, with no "options" wrapper
    // as in the base toJson.
    JsonObject json = m_variableValue->toJson(folder);
    json.setValue(QStringLiteral("type"), typeKeyword(Variable));
    json.setValue(QStringLiteral("name"), getName());
    return json;
}

QSharedPointer<FlashVariable> FlashVariable::cloneVariable() const
{
    return QSharedPointer<FlashVariable>(new FlashVariable(*this));
}

QSharedPointer<FlashVariableValue> FlashVariable::getVariableValue() const
{
    return m_variableValue;
}
