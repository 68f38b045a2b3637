/*
 * Turns a flash file model into an ordered list of text lines: platforms, build properties,
 * parameters with their values, groups, commands by position, then one block per configuration
 * with its selections, group states, the command positions it runs and its error.
 * runsGroupByDefault supplies the per-configuration group lines. Line order follows the order in
 * which the file's containers iterate, so two lists compare equal only when their contents match
 * in that order.
 */
#pragma once

// A flash file model described line by line through its own accessors (not through the writer):
// two models are the same when their lines are. Used by the round-trip tests.

#include "loader/FlashFileManager.h"
#include "model/FlashCommand.h"
#include "model/FlashConfiguration.h"
#include "model/FlashGroup.h"
#include "model/FlashParameter.h"
#include "model/FlashParameterValue.h"
#include "model/FlashVariable.h"

#include <QStringList>

namespace ModelFingerprint {

// Whether `configuration` runs `group`'s commands unless told otherwise at the run: its default
// state for an attached group, else what its unknown-group behaviour says.
inline bool runsGroupByDefault(const FlashConfiguration& configuration, const QString& group)
{
    // The first entry whose group pointer is set and whose id matches decides the answer.
    for (const FlashConfiguration::Group& state : configuration.getGroupsStatus()) {
        if (state.group && state.group->getId() == group)
            return state.defaultEnabled;
    }
    // If no entry matches, the configuration's setting for unknown groups decides: an unlisted
    // group is "on" only under UnknownGroupsEnabled.
    return configuration.getUnknownGroupBehavior() == FlashConfiguration::UnknownGroupsEnabled;
}

inline QStringList lines(const FlashFileManager& file)
{
    QStringList lines;
    for (DevicePlatform platform : file.getPlatforms())
        lines << QStringLiteral("platform %1").arg(int(platform));
    const FlashFileManager::BuildProperties& properties = file.getBuildProperties();
    for (auto property = properties.begin(); property != properties.end(); ++property)
        lines << QStringLiteral("property %1=%2").arg(property.key(), property.value().toString());
    for (const auto& [id, parameter] : file.getParametersList()) {
        // A variable is written whole as its JSON, and continue skips the name, type and value
        // lines that other parameters get.
        if (const auto variable = parameter.dynamicCast<FlashVariable>()) {
            lines << QStringLiteral("variable %1 %2").arg(id, QString::fromUtf8(variable->toJson(QString()).toJson()));
            continue;
        }
        // The type is written as its enum number, so changing only the type still changes the
        // line.
        lines << QStringLiteral("parameter %1 \"%2\" of type %3")
                     .arg(id, parameter->getName())
                     .arg(int(parameter->getType()));
        for (const auto& [valueId, value] : parameter->getValues())
            lines
                << QStringLiteral("  value %1 \"%2\" \"%3\"").arg(valueId, value->getValue(), value->getDescription());
    }
    for (const auto& [id, group] : file.getGroups())
        lines << QStringLiteral("group %1 \"%2\" \"%3\"").arg(id, group->getName(), group->getDescription());
    const FlashFileManager::Commands& commands = file.getCommandList();
    for (size_t position = 0; position < commands.size(); ++position) {
        const FlashCommand& command = *commands[position];
        // Position, tool, group, full JSON and tool parameters all go on one line, so reordering,
        // editing or regrouping a command each alters it.
        lines << QStringLiteral("command %1 %2 in group \"%3\": %4 | %5")
                     .arg(QString::number(position), command.getToolId(), command.getGroup(),
                          QString::fromUtf8(command.toJson().toJson()), command.getToolParameters());
    }
    for (const auto& [id, configuration] : file.getConfigurationsList()) {
        // As written: getDocumentation() resolves the link once and keeps it.
        QString documentation;
        // Reading the documentation from the JSON, built against the file's groups, avoids the
        // cached link that getDocumentation keeps.
        configuration->toJson(file.getGroups()).getString(QStringLiteral("documentation"), documentation);
        // A configuration is marked " default" only when it is the same object as the file's
        // default configuration.
        lines << QStringLiteral("configuration %1 \"%2\" \"%3\" \"%4\" \"%5\" hidden %6 state %7%8")
                     .arg(id, configuration->getName(), configuration->getDescription(), configuration->getBrief(),
                          documentation)
                     .arg(configuration->isHiddenToEndUser())
                     .arg(int(configuration->getStartState()))
                     .arg(configuration == file.getDefaultConfiguration() ? QStringLiteral(" default") : QString());
        for (const auto& [parameter, value] : configuration->getParameterValues())
            lines << QStringLiteral("  selects %1=%2").arg(parameter, value);
        // Each configuration gets a line for every group of the file, listed or not.
        for (const auto& group : file.getGroups())
            lines << QStringLiteral("  group %1 %2")
                         .arg(group.first, runsGroupByDefault(*configuration, group.first) ? "on" : "off");
        QStringList runs;
        for (size_t position = 0; position < commands.size(); ++position) {
            // A position counts as run only when the entry there is the same object as the file's
            // command, not merely an equal copy.
            if (configuration->getCommand(position) == commands[position])
                runs << QString::number(position);
        }
        lines << QStringLiteral("  runs %1").arg(runs.join(QLatin1Char(',')));
        lines << QStringLiteral("  error \"%1\"").arg(configuration->getError());
    }
    return lines;
}

} // namespace ModelFingerprint
