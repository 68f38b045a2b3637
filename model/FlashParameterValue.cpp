/*
 * Base of every parameter option: it holds the value id and description, reports no error by
 * default, and gives subclasses textJson, which writes an option as {"description", "value"} with
 * the text they pass.
 */
#include "model/FlashParameterValue.h"

#include "platform/json/JsonObject.h"

FlashParameterValue::FlashParameterValue(const QString& valueId, const QString& description)
    : m_valueId(valueId)
    , m_description(description)
{ }

FlashParameterValue::~FlashParameterValue() = default;

const QString& FlashParameterValue::getValueId() const
{
    return m_valueId;
}

const QString& FlashParameterValue::getDescription() const
{
    return m_description;
}

QString FlashParameterValue::getError() const
{
    // A null string means the option is usable; FlashParameterValueFile overrides this with a file
    // check.
    return QString();
}

JsonObject FlashParameterValue::textJson(const QString& value) const
{
    JsonObject json;
    json.setValue(QStringLiteral("description"), m_description);
    json.setValue(QStringLiteral("value"), value);
    return json;
}
