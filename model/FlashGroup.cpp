/*
 * Keeps a named command group with its id and description, and a set of member commands held
 * weakly and keyed by each command's address, so the group never keeps a command alive.
 */
#include "model/FlashGroup.h"

#include "model/FlashCommand.h"

FlashGroup::FlashGroup(const QString& id, const QString& name, const QString& description)
    : m_id(id)
    , m_name(name)
    , m_description(description)
{ }

void FlashGroup::addCommand(QSharedPointer<FlashCommand> command)
{
    // operator[] inserts an empty weak pointer for an unseen address; adding a command that is
    // already present and alive leaves its entry unchanged.
    QWeakPointer<FlashCommand>& entry = m_commands[command.data()];
    // An entry left by a destroyed command may carry the address of a new one.
    if (!entry.toStrongRef())
        entry = command;
}

const FlashGroup::Commands& FlashGroup::getCommands() const
{
    return m_commands;
}

QSharedPointer<FlashGroup> FlashGroup::cloneWithoutCommandSet() const
{
    return QSharedPointer<FlashGroup>(new FlashGroup(m_id, m_name, m_description));
}

const QString& FlashGroup::getId() const
{
    return m_id;
}

const QString& FlashGroup::getName() const
{
    return m_name;
}

const QString& FlashGroup::getDescription() const
{
    return m_description;
}
