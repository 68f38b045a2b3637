/*
 * Lists the file's parameters, variables left out, as rows of key, name and value for a
 * configuration view. The value column shows a parameter's own value or, lacking one, the value
 * the current configuration picks, else "Undefined".
 */
#include "ui/editor/FlashParameterItemModel.h"

#include "model/FlashParameterValue.h"
#include "model/FlashVariable.h"

FlashParameterItemModel::FlashParameterItemModel()
    : ConfigurationViewItemModel({QStringLiteral("Key"), QStringLiteral("Name"), QStringLiteral("Value")})
{ }

QVariant FlashParameterItemModel::data(const QModelIndex& index, int role) const
{
    const QSharedPointer<FlashParameter> parameter = entityAt(index);
    // An index with no parameter behind it, or any role but display, yields an empty QVariant.
    if (!parameter || role != Qt::DisplayRole)
        return QVariant();
    // Every column past the name shows the value text.
    switch (index.column()) {
    case 0:
        return parameter->getId();
    case 1:
        return parameter->getName();
    default:
        return valueText(*parameter);
    }
}

QSharedPointer<FlashParameter> FlashParameterItemModel::getParameterDataFromIndex(int row) const
{
    // Both overloads resolve through entityAt, by row number or by model index.
    return entityAt(row);
}

QSharedPointer<FlashParameter> FlashParameterItemModel::getParameterDataFromIndex(const QModelIndex& index) const
{
    return entityAt(index);
}

// Variables are filtered here, before any row is announced: views only ever hear of shown rows.
FlashParameterItemModel::Rows FlashParameterItemModel::collectEntities(const FlashFileManager& file) const
{
    Rows rows;
    for (const auto& entry : file.getParametersList()) {
        if (!entry.second.dynamicCast<FlashVariable>())
            rows << entry.second;
    }
    return rows;
}

// A parameter's only value applies everywhere; with several, the configuration's choice.
QString FlashParameterItemModel::valueText(const FlashParameter& parameter) const
{
    QSharedPointer<FlashParameterValue> value = parameter.getValue();
    // Without a configuration there is no choice to ask, so a parameter with no value of its own
    // reads "Undefined".
    if (!value && getConfiguration())
        value = getConfiguration()->getParameterValue(parameter.getId());
    return value ? value->getValue() : QStringLiteral("Undefined");
}
