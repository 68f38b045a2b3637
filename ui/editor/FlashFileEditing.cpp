#include "ui/editor/FlashFileEditing.h"

#include "loader/FlashFileManager.h"
#include "loader/XmlFlashFileWriter.h"
#include "model/FileCheckScope.h"
#include "model/FlashCommand.h"
#include "model/FlashConfiguration.h"
#include "model/FlashParameter.h"
#include "model/FlashParameterValue.h"
#include "model/FlashParameterValueFile.h"
#include "model/FlashParameterValueString.h"
#include "model/FlashParameterValueTemporaryFile.h"
#include "platform/json/JsonObject.h"
#include "ui/editor/IdentifierCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

QString translate(const char* text)
{
    return QCoreApplication::translate("FlashEditorWidget", text);
}

// A command no configuration runs is dropped when a flash file is read, so it would be lost once
// the file is written.
QString unrunRefusal()
{
    return translate("Tick the configurations that run the command: a command that no configuration runs is not "
                     "kept in a flash file.");
}

// Moves the command just appended at `index` up until it stands right below `row`; with `row`
// -1 it stays last. Each swap swaps every configuration's entries too, so its uses travel with
// it. Returns its position: commands added one after another each go below the one before.
unsigned long moveAppendedCommandBelow(FlashFileManager& file, unsigned long index, int row)
{
    if (row < 0)
        return index;
    while (index > 0 && index - 1 > static_cast<unsigned long>(row)) {
        file.swapCommands(index, index - 1);
        --index;
    }
    return index;
}

// The configurations of `runners` run `command` at `position`, the others nothing there.
void applyRunners(const FlashFileManager& file, unsigned long position, const QSharedPointer<FlashCommand>& command,
                  const FlashFileEditing::Runners& runners)
{
    for (const auto& entry : file.getConfigurationsList())
        entry.second->setCommand(position, runners.count(entry.first) != 0 ? command : QSharedPointer<FlashCommand>());
}

// True when a configuration other than `except` runs the file's command at `position`.
bool isRunByAnother(const FlashFileManager& file, unsigned long position, const FlashConfiguration* except)
{
    const QSharedPointer<FlashCommand>& command = file.getCommandList()[position];
    for (const auto& entry : file.getConfigurationsList()) {
        if (entry.second.data() != except && entry.second->getCommand(position) == command)
            return true;
    }
    return false;
}

// The positions of the commands that `configuration` alone runs, greatest first.
std::vector<unsigned long> positionsRunOnlyBy(const FlashFileManager& file, const FlashConfiguration& configuration)
{
    std::vector<unsigned long> positions;
    for (unsigned long position = file.getCommandList().size(); position-- > 0;) {
        if (configuration.getCommand(position) == file.getCommandList()[position]
            && !isRunByAnother(file, position, &configuration))
            positions.push_back(position);
    }
    return positions;
}

// The first command whose kind would not read back what it writes, -1 when every one would:
// written out, such a file would not load again (an XML firmware download without a GP flag).
long firstUnwritableCommand(const FlashFileManager& file)
{
    const FlashFileManager::Commands& commands = file.getCommandList();
    for (size_t position = 0; position < commands.size(); ++position) {
        if (!FlashCommand::getCommandFromJson(commands[position]->toJson()))
            return long(position);
    }
    return -1;
}

// `parameter` stored in `file` under its identifier (replacing the one there), and the
// configurations' choices of its values.
void storeParameterIn(FlashFileManager& file, const QSharedPointer<FlashParameter>& parameter,
                      const FlashFileEditing::Selections& selections)
{
    file.setParameter(parameter);
    for (const auto& selection : selections) {
        if (const QSharedPointer<FlashConfiguration> configuration = file.getConfiguration(selection.first))
            configuration->setParameterValue(parameter->getId(), selection.second);
    }
}

// True when one of the file's commands refers to `parameter` with `valueId`.
bool isValueUsedByCommand(const FlashFileManager& file, const QString& parameter, const QString& valueId)
{
    for (const QSharedPointer<FlashCommand>& command : file.getCommandList()) {
        if (command && command->hasParameter(parameter, valueId))
            return true;
    }
    return false;
}

// `text` in the file `path`, which is replaced only once the new text is whole.
bool writeWhole(const QString& path, const QByteArray& text, QString& error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    if (file.write(text) != text.size() || !file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// A copy of `file` to try an edit on: lists and configurations of its own, the very commands,
// parameters and groups of `file` (an edit replaces those, it does not change them). Null when a
// configuration cannot be copied.
QSharedPointer<FlashFileManager> trialCopy(const FlashFileManager& file)
{
    FlashFileManager::Contents contents;
    contents.parameters = file.getParametersList();
    contents.commands = file.getCommandList();
    contents.groups = file.getGroups();
    for (const auto& entry : file.getConfigurationsList()) {
        const QSharedPointer<FlashConfiguration> copy = entry.second->clone(entry.second->getCommands(),
                                                                            contents.groups);
        if (!copy)
            return {}; // a list no longer parallel to the file's: nothing to try on
        contents.configurations[entry.first] = copy;
        if (entry.second == file.getDefaultConfiguration())
            contents.defaultConfiguration = copy;
    }
    contents.platforms = file.getPlatforms();
    contents.buildProperties = file.getBuildProperties();
    return FlashFileManager::create(std::move(contents));
}

} // namespace

FlashFileEditing::FlashFileEditing(QObject* parent)
    : QObject(parent)
{ }

FlashFileEditing::~FlashFileEditing() = default;

const QSharedPointer<FlashFileManager>& FlashFileEditing::file() const
{
    return m_file;
}

void FlashFileEditing::setFile(const QSharedPointer<FlashFileManager>& file, const QString& path)
{
    m_file = file;
    m_folder = path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

QString FlashFileEditing::folder() const
{
    return m_folder.isEmpty() ? QDir::currentPath() : m_folder;
}

QString FlashFileEditing::resolvedPath(const QString& name) const
{
    if (name.isEmpty())
        return name;
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(folder()).absoluteFilePath(QDir::fromNativeSeparators(name))));
}

QString FlashFileEditing::refusalToKeep(const FlashFileManager& file)
{
    const long unwritable = firstUnwritableCommand(file);
    if (unwritable < 0)
        return QString();
    return translate("Command %1 (%2) would not load again once written.")
        .arg(QString::number(unwritable + 1), file.getCommandList()[size_t(unwritable)]->getToolId());
}

QString FlashFileEditing::configurationRefusal(const NewConfiguration& configuration) const
{
    const QString refused = IdentifierCheck::refusal(configuration.id,
                                                     m_file && m_file->getConfiguration(configuration.id));
    if (!refused.isEmpty())
        return refused;
    if (configuration.name.isEmpty())
        return translate("Missing name value");
    return QString();
}

QSharedPointer<FlashConfiguration> FlashFileEditing::addConfiguration(const NewConfiguration& answers)
{
    if (!m_file)
        m_file = QSharedPointer<FlashFileManager>::create();
    const auto configuration = QSharedPointer<FlashConfiguration>::create(
        answers.startState, FlashConfiguration::UnknownGroupsDisabled, answers.id, answers.name, answers.description,
        answers.brief, answers.documentation, answers.hiddenToEndUser, m_file->getParametersList(),
        FlashConfiguration::ParameterValues());
    // The file's groups at their defaults (on): "Groups..." offers them, and a grouped command
    // ticked into the configuration runs.
    for (const auto& group : m_file->getGroups())
        configuration->attachGroup(group.second, true);
    configuration->setFlashFileManager(m_file);
    m_file->addConfiguration(configuration);
    // A command that no configuration runs would be dropped when the file is read again (a file
    // of no configuration has such commands only): the new configuration runs them.
    for (unsigned long position = 0; position < m_file->getCommandList().size(); ++position) {
        if (!isRunByAnother(*m_file, position, configuration.data()))
            configuration->setCommand(position, m_file->getCommandList()[position]);
    }
    emit changed();
    return configuration;
}

int FlashFileEditing::commandsRunOnlyBy(const FlashConfiguration& configuration) const
{
    return m_file ? int(positionsRunOnlyBy(*m_file, configuration).size()) : 0;
}

bool FlashFileEditing::removeConfiguration(const QSharedPointer<FlashConfiguration>& configuration)
{
    if (!m_file || !configuration || configuration == m_file->getDefaultConfiguration()
        || m_file->getConfiguration(configuration->getID()) != configuration)
        return false;
    // A command no configuration runs is dropped when the file is read again: the commands only
    // this configuration runs go with it. Its parameters and groups stay in the file.
    for (unsigned long position : positionsRunOnlyBy(*m_file, *configuration))
        m_file->removeCommand(position);
    m_file->removeConfiguration(configuration);
    emit changed();
    return true;
}

void FlashFileEditing::makeDefault(const QSharedPointer<FlashConfiguration>& configuration)
{
    if (!m_file)
        return;
    m_file->setDefaultConfiguration(configuration);
    emit changed();
}

void FlashFileEditing::setStartState(FlashConfiguration& configuration, DeviceState state)
{
    configuration.setStartState(state);
    emit changed();
}

QString FlashFileEditing::parameterRefusal(const QSharedPointer<FlashParameter>& parameter,
                                           const Selections& selections,
                                           const QSharedPointer<FlashParameter>& original) const
{
    // Storing under an identifier another parameter has would silently replace that one.
    const QString& id = parameter->getId();
    const bool taken = (!original || id != original->getId()) && m_file->getParameter(id);
    const QString refused = IdentifierCheck::refusal(id, taken);
    if (!refused.isEmpty())
        return refused;
    if (parameter->getName().isEmpty())
        return translate("Missing name value");
    if (parameter->getValues().empty())
        return translate("The parameter has no value: add one.");
    for (const auto& value : parameter->getValues()) {
        const QString missing = valueRefusal(value.second->getValue(), value.second->getDescription());
        if (!missing.isEmpty())
            return QStringLiteral("%1: %2").arg(value.first, missing);
    }
    // Values dropped while commands use them get a message each once the dialog has closed.
    if (original && !droppedValuesInUse(*original, *parameter).isEmpty())
        return QString();
    return loadRefusal(
        [parameter, selections](FlashFileManager& file) { storeParameterIn(file, parameter, selections); });
}

QString FlashFileEditing::valueRefusal(const QString& text, const QString& description)
{
    if (text.isEmpty())
        return QCoreApplication::translate("ParameterEditor", "A value needs its value.");
    if (description.isEmpty())
        return QCoreApplication::translate("ParameterEditor", "A value needs its description.");
    return QString();
}

QStringList FlashFileEditing::droppedValuesInUse(const FlashParameter& original, const FlashParameter& parameter) const
{
    QStringList dropped;
    for (const auto& value : original.getValues()) {
        if (parameter.getValues().count(value.first) == 0
            && isValueUsedByCommand(*m_file, parameter.getId(), value.first))
            dropped << value.first;
    }
    return dropped;
}

void FlashFileEditing::storeParameter(const QSharedPointer<FlashParameter>& parameter, const Selections& selections)
{
    storeParameterIn(*m_file, parameter, selections);
    emit changed();
}

QStringList FlashFileEditing::removeParameters(const QStringList& ids)
{
    QStringList used;
    if (!m_file)
        return used;
    for (const QString& id : ids) {
        if (m_file->removeParameter(id)) {
            for (const auto& configuration : m_file->getConfigurationsList())
                configuration.second->setParameter(id, nullptr);
            continue;
        }
        const auto& commands = m_file->getCommandList();
        if (std::any_of(commands.begin(), commands.end(), [&id](const QSharedPointer<FlashCommand>& command) {
                return command && command->hasParameter(id);
            }))
            used << id;
    }
    emit changed();
    return used;
}

QString FlashFileEditing::addCommand(const QSharedPointer<FlashCommand>& command, const Runners& runners, int belowRow)
{
    if (runners.empty())
        return unrunRefusal();
    return applyLoadable([command, runners, belowRow](FlashFileManager& file) {
        const unsigned long position = file.appendCommand(command);
        applyRunners(file, position, command, runners);
        moveAppendedCommandBelow(file, position, belowRow);
    });
}

QString FlashFileEditing::replaceCommand(unsigned long position, const QSharedPointer<FlashCommand>& command,
                                         const Runners& runners)
{
    if (runners.empty())
        return unrunRefusal();
    return applyLoadable([position, command, runners](FlashFileManager& file) {
        // A new object: the old one leaves the file and every configuration.
        file.setCommand(position, command);
        applyRunners(file, position, command, runners);
    });
}

QString FlashFileEditing::addTemplateCommands(const QSharedPointer<FlashConfiguration>& configuration,
                                              const QList<QSharedPointer<FlashCommand>>& commands,
                                              const QList<QSharedPointer<FlashParameter>>& parameters, int belowRow)
{
    const QString id = configuration->getID();
    return applyLoadable([id, commands, parameters, belowRow](FlashFileManager& file) {
        int row = belowRow;
        const QSharedPointer<FlashConfiguration> runner = file.getConfiguration(id);
        for (const QSharedPointer<FlashCommand>& command : commands) {
            unsigned long index = file.appendCommand(command);
            runner->setCommand(index, command);
            index = moveAppendedCommandBelow(file, index, row);
            if (row >= 0)
                row = static_cast<int>(index);
        }
        for (const QSharedPointer<FlashParameter>& parameter : parameters)
            file.setParameter(parameter);
    });
}

void FlashFileEditing::removeCommands(const std::vector<int>& rows)
{
    if (!m_file || rows.empty())
        return;
    // Greatest first: the rows still to remove keep their positions.
    std::vector<int> greatestFirst = rows;
    std::sort(greatestFirst.begin(), greatestFirst.end(), std::greater<int>());
    for (int row : greatestFirst)
        m_file->removeCommand(static_cast<unsigned long>(row));
    emit changed();
}

std::vector<int> FlashFileEditing::moveCommands(const std::vector<int>& rows, int step)
{
    if (!m_file || rows.empty())
        return rows;
    const bool up = step < 0;
    std::vector<int> ordered = rows;
    // The row nearest the edge first.
    if (up)
        std::sort(ordered.begin(), ordered.end());
    else
        std::sort(ordered.begin(), ordered.end(), std::greater<int>());
    // One swap per row: linear in the rows moved.
    int edge = up ? 0 : static_cast<int>(m_file->getCommandList().size()) - 1;
    std::vector<int> moved;
    moved.reserve(ordered.size());
    for (int row : ordered) {
        if (row == edge) {
            edge -= step;
            moved.push_back(row);
            continue;
        }
        m_file->swapCommands(static_cast<unsigned long>(row), static_cast<unsigned long>(row + step));
        moved.push_back(row + step);
    }
    if (!up)
        std::reverse(moved.begin(), moved.end());
    emit changed();
    return moved;
}

QStringList FlashFileEditing::missingFiles() const
{
    QStringList missing;
    if (!m_file)
        return missing;
    for (const auto& parameter : m_file->getParametersList()) {
        if (!parameter.second || parameter.second->getType() != FlashParameter::File)
            continue;
        for (const auto& value : parameter.second->getValues()) {
            const QString path = value.second->getValue();
            if (!path.isEmpty() && !QFileInfo::exists(path) && !missing.contains(path))
                missing << path;
        }
    }
    missing.sort();
    return missing;
}

QString FlashFileEditing::saveWarning() const
{
    const QStringList missing = missingFiles();
    if (missing.isEmpty())
        return QString();
    return tr("These files do not exist yet: %1. The flash file loads once they do.")
        .arg(missing.join(QStringLiteral(", ")));
}

bool FlashFileEditing::save(const QString& path, QString& error)
{
    if (!m_file) {
        error = tr("No flash file to save");
        return false;
    }
    const QFileInfo target(path);
    // A ".xml" file is read as XML: JSON in it would not load.
    if (target.suffix().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0) {
        QString reason;
        const QByteArray text = XmlFlashFileWriter::toXml(*m_file, target.absolutePath(), reason);
        if (text.isEmpty()) {
            error = tr("%1 cannot be written as an XML flash file: %2. Save it under a \".json\" name.")
                        .arg(target.fileName(), reason);
            return false;
        }
        if (!writeWhole(path, text, error))
            return false;
    } else if (!m_file->toJson(target.absolutePath()).saveToFile(path, &error)) {
        return false;
    }
    m_folder = target.absolutePath();
    return true;
}

QString FlashFileEditing::loadRefusal(const Edit& edit) const
{
    if (!m_file)
        return QString();
    const QSharedPointer<FlashFileManager> trial = trialCopy(*m_file);
    if (!trial)
        return QString();
    edit(*trial);
    const FileCheckScope drafts(FileCheckScope::MissingFiles::Present);
    for (const auto& entry : trial->getConfigurationsList()) {
        const QString error = entry.second->getError();
        if (error.isEmpty())
            continue;
        const QSharedPointer<FlashConfiguration> before = m_file->getConfiguration(entry.first);
        if (before && before->getError() == error)
            continue;
        return tr("Configuration '%1' would not load again once written: %2").arg(entry.first, error);
    }
    return QString();
}

QString FlashFileEditing::applyLoadable(const Edit& edit)
{
    if (!m_file)
        return QString();
    const QString refusal = loadRefusal(edit);
    if (!refusal.isEmpty())
        return refusal;
    edit(*m_file);
    emit changed();
    return QString();
}

template <typename Value, typename ValueMap>
QSharedPointer<FlashParameter> FlashFileEditing::createParameter(const QString& id, const QString& name,
                                                                 const QString& valueId, const QString& value,
                                                                 const QString& description)
{
    ValueMap values;
    values[valueId] = new Value(valueId, value, description); // the parameter takes it over
    return QSharedPointer<FlashParameter>::create(id, name, values);
}

template QSharedPointer<FlashParameter>
FlashFileEditing::createParameter<FlashParameterValueFile, std::map<QString, FlashParameterValueFile*>>(
    const QString&, const QString&, const QString&, const QString&, const QString&);
template QSharedPointer<FlashParameter>
FlashFileEditing::createParameter<FlashParameterValueTemporaryFile,
                                  std::map<QString, FlashParameterValueTemporaryFile*>>(const QString&, const QString&,
                                                                                        const QString&, const QString&,
                                                                                        const QString&);
template QSharedPointer<FlashParameter>
FlashFileEditing::createParameter<FlashParameterValueString, std::map<QString, FlashParameterValueString*>>(
    const QString&, const QString&, const QString&, const QString&, const QString&);
