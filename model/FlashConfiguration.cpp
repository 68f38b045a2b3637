/*
 * Holds one flash configuration: parameters with their selected value ids, an ordered command list
 * that may contain null entries, command groups with current and default enabled states, and a
 * documentation link resolved on first request. A run calls `execute`, which uses
 * `getExecutionCommands` to keep only commands whose group is enabled, then runs each command's
 * own `execute` in order with the runner's delay between them and reports progress. Parameter
 * references are resolved by `replaceParameters` through `resolveReference`, with extra keys
 * checked before parameters. The clone methods deep-copy parameters, then rebuild groups and
 * commands so that each copied command is registered with its copied group.
 */
#include "model/FlashConfiguration.h"

#include "core/ApplicationLog.h"
#include "core/Timeout.h"
#include "engine/FlashDevice2.h"
#include "engine/FlashRunner.h"
#include "model/FileCheckScope.h"
#include "model/FlashGroup.h"
#include "model/FlashParameter.h"
#include "model/FlashParameterValue.h"
#include "model/FlashVariable.h"
#include "model/FlashVariableValue.h"
#include "model/ParameterReferences.h"
#include "platform/json/JsonObjectList.h"

#include <QCoreApplication>
#include <QDebug>
#include <QRegularExpression>
#include <QStringList>

#include <utility>

FlashConfiguration::FlashConfiguration(DeviceState startState, UnknownGroupBehavior unknownGroupBehavior,
                                       const QString& id, const QString& name, const QString& description,
                                       const QString& brief, const QString& documentation, bool hiddenToEndUser,
                                       const Parameters& parameters, const ParameterValues& parameterValues)
    : m_id(id)
    , m_name(name)
    , m_parameters(parameters)
    , m_parameterValues(parameterValues)
    , m_startState(startState)
    , m_description(description)
    , m_brief(brief)
    , m_hiddenToEndUser(hiddenToEndUser)
    , m_unknownGroupBehavior(unknownGroupBehavior)
{
    // Only capacity is reserved; the list starts empty.
    m_commands.reserve(20);
    // Goes through the setter so the resolved-link cache starts null and `getDocumentation`
    // resolves the link on its first call.
    setDocumentation(documentation);
}

// Commands are released from last to first, then parameters, the weak flash-file reference and the
// groups.
FlashConfiguration::~FlashConfiguration()
{
    while (!m_commands.empty())
        m_commands.pop_back();
    m_parameters.clear();
    m_flashFile.clear();
    m_groups.clear();
}

// Returns false only for a null runner, with `commands` left empty. A cancellation stops the scan
// but still returns true with the commands gathered so far. Null entries are dropped, and each
// command whose group is disabled leaves one DEBUG line such as "Group 'G' disables command
// `...`".
bool FlashConfiguration::getExecutionCommands(const SharedPointer<FlashRunner>& runner, Commands& commands) const
{
    commands.clear();
    if (runner.isNull())
        return false;
    for (const auto& command : m_commands) {
        if (runner->isCancelled())
            break;
        if (!command)
            continue;
        if (isGroupEnabled(command->getGroup())) {
            commands.push_back(command);
            continue;
        }
        runner->logMessage(Logger::DEBUG,
                           QStringLiteral("Group '") + command->getGroup() + QStringLiteral("' disables command `")
                               + command->getUserFriendlyCommand(runner) + QLatin1Char('`'));
    }
    return true;
}

// Interrupted means cancelled, Failure means an invalid runner or device or a failed command, and
// Success means every kept command ran without ExecuteFailed or ExecuteCancelled. `lastCommand`
// ends up as the last command started, so after a failure it names the failing command.
FlashTypes::FlashStatus FlashConfiguration::execute(const SharedPointer<FlashRunner>& runner,
                                                    const SharedPointer<FlashDevice2>& device,
                                                    QSharedPointer<FlashCommand>& lastCommand) const
{
    using Status = FlashTypes::FlashStatus;
    lastCommand.clear();
    // A device whose port reports connection type 0 is refused before any command runs.
    if (runner.isNull() || device.isNull() || device->getPort().getConnectionType() == 0)
        return Status::Failure;

    // This total counts every non-null command, including ones a disabled group drops. With 5
    // commands and 1 disabled, progression ends at 4 of 5.
    const uint64_t total = getCommandsCount();
    runner->setConfigurationProgression(0, total);

    Commands list;
    if (!getExecutionCommands(runner, list))
        return Status::Failure;

    Status outcome = Status::Success;
    uint64_t done = 0;
    bool first = true;
    for (const auto& command : list) {
        if (runner->isCancelled())
            break;
        if (!command)
            continue;
        lastCommand = command;
        // The delay applies only before the second and later commands. The early returns below
        // skip the final cancellation check.
        const uint64_t delay = runner->getCommandDelay();
        if (delay != 0 && !first) {
            runner->logMessage(Logger::INFO,
                               QStringLiteral("Sleep ") + QString::number(delay)
                                   + QStringLiteral(" ms before executing next command"));
            const int slept = runner->sleep(delay);
            if (slept == FlashRunner::SleepCancelled)
                return Status::Interrupted;
            if (slept == FlashRunner::SleepWokenEarly)
                return Status::Failure;
            if (slept != FlashRunner::SleepElapsed) {
                runner->logMessage(Logger::ERROR,
                                   QStringLiteral("Sleep command from FlashRunner returned an unknown status"));
                return Status::Failure;
            }
        }
        first = false;
        // ExecuteSkipped and ExecuteFailedContinue fall through: they count as done and leave the
        // outcome Success. Only ExecuteFailed and ExecuteCancelled stop the loop.
        const ExecuteResult result = command->execute(runner, device);
        if (result == ExecuteFailed) {
            outcome = Status::Failure;
            break;
        }
        if (result == ExecuteCancelled) {
            outcome = Status::Interrupted;
            break;
        }
        ++done;
        runner->setConfigurationProgression(done, total);
        outcome = Status::Success;
    }
    // A command that failed because the run was cancelled counts as interrupted.
    if (runner->isCancelled())
        outcome = Status::Interrupted;
    return outcome;
}

const QString& FlashConfiguration::getID() const
{
    return m_id;
}

const QString& FlashConfiguration::getName() const
{
    return m_name;
}

DeviceState FlashConfiguration::getStartState() const
{
    return m_startState;
}

void FlashConfiguration::setStartState(DeviceState state)
{
    m_startState = state;
}

const QString& FlashConfiguration::getDescription() const
{
    return m_description;
}

void FlashConfiguration::setDescription(const QString& description)
{
    m_description = description;
}

const QString& FlashConfiguration::getBrief() const
{
    return m_brief;
}

void FlashConfiguration::setBrief(const QString& brief)
{
    m_brief = brief;
}

bool FlashConfiguration::isHiddenToEndUser() const
{
    return m_hiddenToEndUser;
}

FlashConfiguration::UnknownGroupBehavior FlashConfiguration::getUnknownGroupBehavior() const
{
    return m_unknownGroupBehavior;
}

const FlashConfiguration::Parameters& FlashConfiguration::getParameters() const
{
    return m_parameters;
}

const FlashConfiguration::ParameterValues& FlashConfiguration::getParameterValues() const
{
    return m_parameterValues;
}

const FlashConfiguration::Commands& FlashConfiguration::getCommands() const
{
    return m_commands;
}

// The flash-file context is held weakly; this returns null once nothing else keeps it alive.
QSharedPointer<FlashFileContext> FlashConfiguration::getFlashFileContext() const
{
    return m_flashFile.toStrongRef();
}

void FlashConfiguration::setFlashFileManager(const QSharedPointer<FlashFileContext>& flashFile)
{
    // Stores only a weak reference, so the configuration does not keep the context alive.
    m_flashFile = flashFile;
}

QSharedPointer<FlashParameter> FlashConfiguration::getParameter(const QString& name) const
{
    return findParameter(m_parameters, name);
}

QSharedPointer<FlashParameter> FlashConfiguration::findParameter(const Parameters& parameters, const QString& name)
{
    const auto found = parameters.find(name);
    // A name that is not in the map gives null.
    return found == parameters.end() ? QSharedPointer<FlashParameter>() : found->second;
}

QSharedPointer<FlashParameterValue> FlashConfiguration::findParameterValue(const Parameters& parameters,
                                                                           const ParameterValues& selected,
                                                                           const QString& name)
{
    const QSharedPointer<FlashParameter> parameter = findParameter(parameters, name);
    if (!parameter)
        return {};
    const auto id = selected.find(name);
    // An explicit selection picks that value id; without one the parameter's own `getValue()` is
    // used.
    return id != selected.end() ? parameter->getValue(id->second) : parameter->getValue();
}

void FlashConfiguration::setParameters(const Parameters& parameters)
{
    m_parameters = parameters;
}

// A null parameter removes both the parameter and its selection.
void FlashConfiguration::setParameter(const QString& name, const QSharedPointer<FlashParameter>& parameter)
{
    if (!parameter) {
        m_parameters.erase(name);
        m_parameterValues.erase(name);
        return;
    }
    m_parameters[name] = parameter;
    const auto selected = m_parameterValues.find(name);
    // Replacing a parameter keeps a selection only if the new parameter has a value with that id.
    // For example, a selected "fast" survives only when the new parameter offers "fast".
    if (selected != m_parameterValues.end() && !parameter->getValue(selected->second))
        m_parameterValues.erase(selected);
}

QSharedPointer<FlashParameterValue> FlashConfiguration::getParameterValue(const QString& name) const
{
    return findParameterValue(m_parameters, m_parameterValues, name);
}

// Looks up by the given id and ignores this configuration's selection.
QSharedPointer<FlashParameterValue> FlashConfiguration::getParameterValue(const QString& name, const QString& id) const
{
    const QSharedPointer<FlashParameter> parameter = getParameter(name);
    return parameter ? parameter->getValue(id) : QSharedPointer<FlashParameterValue>();
}

QString FlashConfiguration::getParameterValueId(const QString& name) const
{
    const auto selected = m_parameterValues.find(name);
    // A null string means no selection, so `getParameterValue(name)` falls back to the parameter's
    // own value.
    return selected == m_parameterValues.end() ? QString() : selected->second;
}

void FlashConfiguration::setParameterValue(const QString& name, const QString& id)
{
    // A null id clears the selection instead of storing it.
    if (id.isNull())
        m_parameterValues.erase(name);
    else
        m_parameterValues[name] = id;
}

void FlashConfiguration::appendCommand(const QSharedPointer<FlashCommand>& command)
{
    m_commands.push_back(command);
}

// Out of range returns false and changes nothing. A null command may be stored, and `execute` then
// skips that slot.
bool FlashConfiguration::setCommand(unsigned long index, const QSharedPointer<FlashCommand>& command)
{
    if (index >= m_commands.size())
        return false;
    m_commands[index] = command;
    return true;
}

void FlashConfiguration::swapCommands(unsigned long first, unsigned long second)
{
    // Equal or out-of-range indices are ignored without any report.
    if (first == second || first >= m_commands.size() || second >= m_commands.size())
        return;
    std::swap(m_commands[first], m_commands[second]);
}

bool FlashConfiguration::removeCommand(unsigned long index)
{
    if (index >= m_commands.size())
        return false;
    m_commands.erase(m_commands.begin() + static_cast<long>(index));
    return true;
}

QSharedPointer<FlashCommand> FlashConfiguration::getCommand(unsigned long index) const
{
    // Out of range gives null, which is the same result as a null slot.
    return index < m_commands.size() ? m_commands[index] : QSharedPointer<FlashCommand>();
}

unsigned long FlashConfiguration::getCommandsCount() const
{
    // Null slots, for example those left by `resizeCommandsList`, are not counted.
    unsigned long count = 0;
    for (const auto& command : m_commands) {
        if (command)
            ++count;
    }
    return count;
}

void FlashConfiguration::resizeCommandsList(unsigned long size)
{
    // Growing pads the list with null commands; shrinking drops the tail.
    m_commands.resize(size);
}

void FlashConfiguration::setDocumentation(const QString& documentation)
{
    m_documentation = documentation;
    // Clearing the cache to null makes the next `getDocumentation` resolve the new text.
    m_resolvedDocumentation = QString();
}

bool FlashConfiguration::hasDocumentation() const
{
    return !m_documentation.isEmpty();
}

QString FlashConfiguration::getDocumentation() const
{
    // The cached link is returned as long as it is non-null. Parameter changes after the first
    // call do not refresh it.
    if (!m_resolvedDocumentation.isNull())
        return m_resolvedDocumentation;
    const std::map<QString, QString> keys = {
        {QStringLiteral("appName"), QCoreApplication::applicationName()},
        {QStringLiteral("appVersion"), QCoreApplication::applicationVersion()},
    };
    // "appName" and "appVersion" are resolved first, then parameters. The ok flag is not
    // requested, so references that cannot be resolved stay in the link.
    QString link = replaceParameters(m_documentation, keys);
    static const QRegularExpression webAddress(QStringLiteral("^https?://"));
    if (!webAddress.match(link).hasMatch())
        link.prepend(QStringLiteral("file://"));
    m_resolvedDocumentation = link;
    return link;
}

QString FlashConfiguration::replaceParameters(const QString& text, const std::map<QString, QString>& keys,
                                              bool* ok) const
{
    // `failed` is only ever set, so one bad reference makes `ok` false even if later ones resolve.
    bool failed = false;
    const QString result = substituteParameterReferences(
        text, [&](const QString& name, const QString& index) { return resolveReference(name, index, keys, failed); });
    if (ok)
        *ok = !failed;
    return result;
}

// A null result leaves the reference as written; `failed` marks whether that counts as an error.
// Extra keys shadow parameters of the same name, and a key with an option fails.
std::optional<QString> FlashConfiguration::resolveReference(const QString& name, const QString& index,
                                                            const std::map<QString, QString>& keys, bool& failed) const
{
    const auto key = keys.find(name);
    if (key != keys.end()) {
        if (!index.isNull()) {
            failed = true;
            return std::nullopt;
        }
        return key->second;
    }
    const QSharedPointer<FlashParameter> parameter = getParameter(name);
    // Fails for an unknown name, or for a variable used with an option.
    if (!parameter || (!index.isNull() && parameter->getType() == FlashParameter::Variable)) {
        failed = true;
        return std::nullopt;
    }
    // A variable gets its value during a run: not a failure here.
    if (parameter->getType() == FlashParameter::Variable)
        return std::nullopt;

    QSharedPointer<FlashParameterValue> value;
    if (index.isNull()) {
        value = getParameterValue(name);
    } else {
        // The option names another parameter: its selected value's text is used as the value id
        // here. With ${image,board} and board's selected value "rev2", the result is image's value
        // "rev2".
        const QSharedPointer<FlashParameterValue> selector = getParameterValue(index);
        if (!selector) {
            failed = true;
            return std::nullopt;
        }
        // An option chosen by a variable is known only during a run; a selector without a value
        // leaves the reference as written.
        if (selector->getParameterType() == FlashParameter::Variable || selector->getValue().isNull())
            return std::nullopt;
        value = parameter->getValue(selector->getValue());
    }
    // The option's text is not a value id of this parameter, or the plain parameter has no value.
    if (!value) {
        failed = true;
        return std::nullopt;
    }
    return value->getValue();
}

// Same resolution with no extra keys, so only parameters can match.
QString FlashConfiguration::replaceParameters(const QString& text, bool* ok) const
{
    return replaceParameters(text, std::map<QString, QString>(), ok);
}

// Writes one "key=value" line per field, then one line per non-null command.
QString FlashConfiguration::getDetails() const
{
    QStringList lines;
    lines << QStringLiteral("FlashConfiguration:") << QStringLiteral("name=") + m_name
          << QStringLiteral("startState=") + FlashTypes::getStateName(m_startState)
          << QStringLiteral("brief=") + m_brief << QStringLiteral("description=") + m_description
          << QStringLiteral("documentation=") + m_documentation
          << QStringLiteral("hiddenToEndUser=") + (m_hiddenToEndUser ? QStringLiteral("yes") : QStringLiteral("no"));
    const QSharedPointer<FlashFileContext> flashFile = getFlashFileContext();
    if (flashFile && !flashFile->getPlatforms().empty()) {
        QString line = QStringLiteral("platforms=");
        const auto& names = FlashTypes::getPlatformNameMap();
        // Platforms without a name in the platform name map are left out of the line.
        for (DevicePlatform platform : flashFile->getPlatforms()) {
            const auto name = names.find(platform);
            if (name != names.end())
                line += QLatin1Char(' ') + name->second;
        }
        lines << line;
    }
    if (!m_id.isEmpty())
        lines << QStringLiteral("id=") + m_id;
    // Numbers only non-null commands, so a null slot does not consume a number.
    unsigned long number = 0;
    for (const auto& command : m_commands) {
        if (!command)
            continue;
        const uint64_t timeout = command->getTimeout();
        const QString timeoutText = isNoTimeout(timeout) ? QStringLiteral("no") : QString::number(timeout);
        // "s" is "yes" when the command's group is disabled, meaning a run would skip it. For
        // example: "cmd[0, m=yes, t=no, s=no] ...".
        lines << QStringLiteral("cmd[%1, m=%2, t=%3, s=%4] ")
                     .arg(QString::number(number),
                          command->isMandatory() ? QStringLiteral("yes") : QStringLiteral("no"), timeoutText,
                          isGroupEnabled(command->getGroup()) ? QStringLiteral("no") : QStringLiteral("yes"))
                + command->getDetails(*this);
        ++number;
    }
    return lines.join(QLatin1Char('\n'));
}

const QMap<QString, QVariant>& FlashConfiguration::getBuildProperties() const
{
    // A static empty map keeps the returned reference valid when no flash-file context remains.
    static const QMap<QString, QVariant> empty;
    const QSharedPointer<FlashFileContext> flashFile = getFlashFileContext();
    return flashFile ? flashFile->getBuildProperties() : empty;
}

// Parameters are cloned one by one, while selections are copied as value ids. Groups and commands
// stay empty for the caller to fill.
QSharedPointer<FlashConfiguration> FlashConfiguration::copyWithoutCommands(const QString& id, const QString& name) const
{
    QSharedPointer<FlashConfiguration> copy(new FlashConfiguration(m_startState, m_unknownGroupBehavior, id, name,
                                                                   m_description, m_brief, m_documentation,
                                                                   m_hiddenToEndUser, Parameters(), m_parameterValues));
    for (const auto& parameter : m_parameters)
        copy->m_parameters[parameter.first] = parameter.second->clone();
    return copy;
}

// Groups are cloned without their command sets, then each cloned command is added to its cloned
// group. A command whose group this configuration does not list is kept but joins no group.
QSharedPointer<FlashConfiguration> FlashConfiguration::clone(const QString& id, const QString& name) const
{
    const QSharedPointer<FlashConfiguration> copy = copyWithoutCommands(id, name);
    for (const auto& state : m_groups) {
        Group group = state.second;
        if (group.group)
            group.group = group.group->cloneWithoutCommandSet();
        copy->m_groups[state.first] = group;
    }
    for (const auto& command : m_commands) {
        if (!command) {
            // Null slots are copied as null so indices line up with the source.
            copy->m_commands.push_back(command);
            continue;
        }
        const QSharedPointer<FlashCommand> commandCopy = command->clone();
        copy->m_commands.push_back(commandCopy);
        if (commandCopy->getGroup().isEmpty())
            continue;
        const auto state = copy->m_groups.find(commandCopy->getGroup());
        if (state != copy->m_groups.end() && state->second.group)
            state->second.group->addCommand(commandCopy);
    }
    return copy;
}

QSharedPointer<FlashConfiguration> FlashConfiguration::clone() const
{
    return clone(m_id, m_name);
}

// The caller passes commands already copied, in the same positions as `m_commands`. A size
// mismatch returns null.
QSharedPointer<FlashConfiguration> FlashConfiguration::clone(const Commands& commands, const FileGroups& groups) const
{
    if (commands.size() != m_commands.size())
        return {};
    const QSharedPointer<FlashConfiguration> copy = copyWithoutCommands(m_id, m_name);
    for (const auto& state : m_groups) {
        Group group = state.second;
        // Each group is replaced by the entry with the same id in `groups`. When none is found,
        // the copy keeps the original group object and only a debug message is written.
        const auto replacement = group.group ? groups.find(group.group->getId()) : groups.end();
        if (replacement != groups.end())
            group.group = replacement->second;
        else
            qDebug() << "Group ID not found during FlashConfiguration cloning 2!";
        copy->m_groups[state.first] = group;
    }
    for (std::size_t index = 0; index < m_commands.size(); ++index)
        copy->m_commands.push_back(m_commands[index] ? commands[index] : QSharedPointer<FlashCommand>());
    return copy;
}

// Commands are not written. "parameters" maps each parameter name to its selected value id.
JsonObject FlashConfiguration::toJson(const FileGroups& fileGroups) const
{
    JsonObject json;
    json.setValue(QStringLiteral("name"), m_name);
    json.setValue(QStringLiteral("description"), m_description);
    json.setValue(QStringLiteral("brief"), m_brief);
    json.setValue(QStringLiteral("startState"), FlashTypes::getStateName(m_startState));
    json.setValue(QStringLiteral("documentation"), m_documentation);
    json.setValue(QStringLiteral("hiddenToEndUser"), m_hiddenToEndUser);
    JsonObject parameters;
    for (const auto& selected : m_parameterValues)
        parameters.setValue(selected.first, selected.second);
    json.setValue(QStringLiteral("parameters"), parameters);
    JsonObject groupsState;
    for (const auto& state : m_groups)
        groupsState.setValue(state.first, state.second.defaultEnabled);
    // Under UnknownGroupsEnabled, file groups this configuration does not list are written as
    // true.
    if (m_unknownGroupBehavior == UnknownGroupsEnabled) {
        // Groups this configuration does not list run under this behaviour: say so explicitly.
        for (const auto& group : fileGroups) {
            if (m_groups.find(group.first) == m_groups.end())
                groupsState.setValue(group.first, true);
        }
    }
    json.setValue(QStringLiteral("groupsState"), groupsState);
    return json;
}

// Returns the first problem found, or a null string when there is none. Selections are checked
// first, then each command's parameter references.
QString FlashConfiguration::getError() const
{
    for (const auto& selected : m_parameterValues) {
        const QSharedPointer<FlashParameter> parameter = getParameter(selected.first);
        if (!parameter)
            return QStringLiteral("Parameter '") + selected.first + QStringLiteral("' not found.");
        if (!parameter->getValue(selected.second))
            return QStringLiteral("Value '") + selected.second + QStringLiteral("' for the parameter '")
                + selected.first + QStringLiteral("' specified in configuration '") + m_id
                + QStringLiteral("' does not exist.");
    }

    std::set<QString> definedVariables;
    // Variables that already hold a non-null value are the starting set of defined variables given
    // to the command checks.
    for (const auto& entry : m_parameters) {
        const auto variable = entry.second.dynamicCast<FlashVariable>();
        if (variable && variable->getVariableValue() && !variable->getVariableValue()->getValue().isNull())
            definedVariables.insert(entry.first);
    }

    // The scope object stays alive for every command's check below.
    const FileCheckScope oneLookPerFile;
    for (const auto& command : m_commands) {
        if (!command)
            continue;
        const QString error = command->checkParameters(*this, definedVariables);
        if (!error.isNull())
            return error;
    }
    return QString();
}

// A null group is ignored. `emplace` keeps an existing entry with the same id, so a second attach
// with that id changes nothing. Entries are keyed by the group's id, which is what the form
// answers in `setJsonGroupInterfaceResult` are matched against.
void FlashConfiguration::attachGroup(QSharedPointer<FlashGroup> group, bool enabled)
{
    if (!group)
        return;
    Group state;
    state.group = group;
    state.enabled = enabled;
    state.defaultEnabled = enabled;
    m_groups.emplace(group->getId(), state);
}

// Searches by each group's own id rather than by map key. An id that no group has only writes a
// WARNING line.
void FlashConfiguration::setGroupEnabled(QString id, bool enabled)
{
    for (auto state = m_groups.begin(); state != m_groups.end(); ++state) {
        if (state->second.group && state->second.group->getId() == id) {
            setGroupEnabled(state, enabled);
            return;
        }
    }
    ApplicationLog::write(
        WARNING, QStringLiteral("Group with ID '") + id + QStringLiteral("' not found in the flash configuration"));
}

// The end iterator is ignored. Otherwise only the current state changes, and the default is kept
// for `toJson` and the default form.
void FlashConfiguration::setGroupEnabled(Groups::iterator& state, bool enabled)
{
    if (state == m_groups.end())
        return;
    state->second.enabled = enabled;
    ApplicationLog::write(DEBUG,
                          QStringLiteral("The group '") + state->first
                              + (enabled ? QStringLiteral("' is enabled") : QStringLiteral("' is disabled")));
}

std::list<FlashConfiguration::Group> FlashConfiguration::getGroupsStatus() const
{
    // Returns copies, so changing them does not change this configuration.
    std::list<Group> states;
    for (const auto& state : m_groups)
        states.push_back(state.second);
    return states;
}

bool FlashConfiguration::hasGroups() const
{
    return !m_groups.empty();
}

// Commands with no group always run. A listed group uses its current state, and any other id
// follows the unknown-group behaviour.
bool FlashConfiguration::isGroupEnabled(const QString& groupId) const
{
    if (groupId.isEmpty())
        return true;
    const auto state = m_groups.find(groupId);
    if (state != m_groups.end())
        return state->second.enabled;
    return m_unknownGroupBehavior == UnknownGroupsEnabled;
}

JsonObjectList FlashConfiguration::getJsonGroupInterface() const
{
    return groupInterface(false);
}

JsonObjectList FlashConfiguration::getJsonGroupDefaultInterface() const
{
    return groupInterface(true);
}

void FlashConfiguration::setJsonGroupInterfaceResult(const JsonObject& answer)
{
    // Only keys the answer holds as booleans change a group's state; other groups keep theirs.
    for (auto state = m_groups.begin(); state != m_groups.end(); ++state) {
        bool enabled = false;
        if (answer.getBoolean(state->first, enabled) == JsonObject::Found)
            setGroupEnabled(state, enabled);
    }
}

// A label row first, then one checkbox per group with a non-null group object. `defaults` chooses
// the default state instead of the current one for each box's value.
JsonObjectList FlashConfiguration::groupInterface(bool defaults) const
{
    JsonObjectList form;
    JsonObject title;
    title.setValue(QStringLiteral("label"), QStringLiteral("Execute command groups:"));
    title.setValue(QStringLiteral("type"), QStringLiteral("label"));
    form.append(title);
    for (const auto& state : m_groups) {
        if (!state.second.group)
            continue;
        JsonObject field;
        field.setValue(QStringLiteral("id"), state.second.group->getId());
        field.setValue(QStringLiteral("label"), state.second.group->getName());
        field.setValue(QStringLiteral("type"), QStringLiteral("checkbox"));
        field.setValue(QStringLiteral("value"), defaults ? state.second.defaultEnabled : state.second.enabled);
        field.setValue(QStringLiteral("required"), false);
        field.setValue(QStringLiteral("tooltip"), state.second.group->getDescription());
        form.append(field);
    }
    return form;
}
