/*
 * Lists the edited file's commands in the file's order, in three columns: a row number with a
 * check mark, the tool id and the tool parameters. The check mark tells whether the configuration
 * set on the list runs that very command object. The lookup helpers map rows and indexes to
 * commands and back through the shared row storage.
 */
#include "ui/editor/FlashCommandItemModel.h"

#include <algorithm>

FlashCommandItemModel::FlashCommandItemModel()
    : ConfigurationViewItemModel({QString(), QStringLiteral("Tool"), QStringLiteral("Parameters")})
{ }

QVariant FlashCommandItemModel::data(const QModelIndex& index, int role) const
{
    const QSharedPointer<FlashCommand> command = entityAt(index);
    if (!command)
        return QVariant();
    if (index.column() == 0 && role == Qt::CheckStateRole)
        return checkState(command);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    switch (index.column()) {
    case 0:
        // Numbers start at 1: the row at index 0 shows 1, the row at index 4 shows 5.
        return index.row() + 1;
    case 1:
        return command->getToolId();
    // Column 2 and any column past it show the tool parameters.
    default:
        return command->getToolParameters();
    }
}

QSharedPointer<FlashCommand> FlashCommandItemModel::getCommandFromIndex(int row) const
{
    return entityAt(row);
}

QSharedPointer<FlashCommand> FlashCommandItemModel::getCommandFromIndex(const QModelIndex& index) const
{
    return entityAt(index);
}

QModelIndex FlashCommandItemModel::getIndexFromCommand(const QSharedPointer<FlashCommand>& command, int column) const
{
    return indexOf(command, column);
}

FlashCommandItemModel::Rows FlashCommandItemModel::collectEntities(const FlashFileManager& file) const
{
    const FlashFileManager::Commands& commands = file.getCommandList();
    return Rows(commands.begin(), commands.end());
}

// A configuration runs the very command object; a copy with the same content is another command.
Qt::CheckState FlashCommandItemModel::checkState(const QSharedPointer<FlashCommand>& command) const
{
    // Before a configuration is set on the list, every command shows unchecked.
    const QSharedPointer<FlashConfiguration>& configuration = getConfiguration();
    if (!configuration)
        return Qt::Unchecked;
    const FlashConfiguration::Commands& used = configuration->getCommands();
    return std::find(used.begin(), used.end(), command) != used.end() ? Qt::Checked : Qt::Unchecked;
}
