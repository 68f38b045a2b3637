/*
 * Lists the edited file's configurations in the order the file's configuration list gives, in one
 * column with no header. Each row shows the name, its command count and a "[Default]" mark, in
 * bold for the default, and carries the configuration's id under Qt::UserRole. The configuration
 * selector uses the id and the lookup helpers to go between selector rows and configuration
 * objects.
 */
#include "ui/editor/FlashConfigurationItemModel.h"

#include <QFont>

FlashConfigurationItemModel::FlashConfigurationItemModel()
    : EditorItemModel({QString()})
{ }

QVariant FlashConfigurationItemModel::data(const QModelIndex& index, int role) const
{
    const QSharedPointer<FlashConfiguration> configuration = entityAt(index);
    if (!configuration)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: {
        // A configuration "Prod" with 3 commands reads "Prod [3 commands]", with 1 "Prod [1
        // command]"; as the default it gains " [Default]".
        const unsigned long commands = configuration->getCommandsCount();
        QString label = configuration->getName() + QStringLiteral(" [") + QString::number(commands)
            + (commands > 1 ? QStringLiteral(" commands]") : QStringLiteral(" command]"));
        if (isDefault(configuration))
            label += QStringLiteral(" [Default]");
        return label;
    }
    case Qt::FontRole:
        if (isDefault(configuration)) {
            // A default-constructed QFont with only the weight changed, so the bold row keeps the
            // rest of the view's usual font.
            QFont font;
            font.setWeight(QFont::Bold);
            return font;
        }
        return QVariant();
    case Qt::UserRole:
        // The id lets the caller find a configuration without holding the object.
        return configuration->getID();
    default:
        return QVariant();
    }
}

QSharedPointer<FlashConfiguration> FlashConfigurationItemModel::getConfigurationFromIndex(int row) const
{
    return entityAt(row);
}

QSharedPointer<FlashConfiguration>
FlashConfigurationItemModel::getConfigurationFromIndex(const QModelIndex& index) const
{
    return entityAt(index);
}

QModelIndex
FlashConfigurationItemModel::getIndexFromConfiguration(const QSharedPointer<FlashConfiguration>& configuration,
                                                       int column) const
{
    return indexOf(configuration, column);
}

FlashConfigurationItemModel::Rows FlashConfigurationItemModel::collectRows(const FlashFileManager& file)
{
    Rows rows;
    for (const auto& entry : file.getConfigurationsList())
        rows << entry.second;
    return rows;
}

// The default is an object, not a name: two configurations may share a name.
bool FlashConfigurationItemModel::isDefault(const QSharedPointer<FlashConfiguration>& configuration) const
{
    // Called only for listed rows, and rows exist only while a source is set, so getSource() is
    // non-null here.
    return configuration == getSource()->getDefaultConfiguration();
}
