/*
 * Holds one run's current value of a variable, set at construction and replaced by setValue.
 */
#include "model/FlashVariableValueStorage.h"

FlashVariableValueStorage::FlashVariableValueStorage(const QVariant& value)
    : m_value(value)
{ }

const QVariant& FlashVariableValueStorage::getValue() const
{
    return m_value;
}

void FlashVariableValueStorage::setValue(const QVariant& value)
{
    m_value = value;
}
