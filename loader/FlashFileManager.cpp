/*
 * Reads flash files into a FlashFileManager, keeps its commands, parameters and configurations in
 * step while they are edited, and writes the file back as JSON. Loading goes from loadFromFile to
 * loadFromDevice, which checks the size and tries XML before JSON, then to loadFromDom or
 * loadFromJson. Those pick a reader by the document's version string from the static parser
 * tables. create turns a Contents into a shared file and links each configuration back to it. Each
 * configuration keeps a command list parallel to m_commands, so swapping, removing and appending
 * commands repeat the same index change on every configuration. toJson always writes version 3.0,
 * and clone deep-copies commands, groups and configurations.
 */
#include "loader/FlashFileManager.h"

#include "core/ApplicationLog.h"
#include "loader/FlashFileText.h"
#include "loader/FolderLock.h"
#include "loader/JsonFlashFileReader.h"
#include "loader/XmlDocumentParser.h"
#include "loader/XmlFlashFileReader.h"
#include "model/FlashCommand.h"
#include "model/FlashGroup.h"
#include "model/FlashParameter.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStringList>

#include <set>

namespace {

// Every document toJson makes carries this version, whatever version it was read from, so saving a
// 1.0 XML or 2.x JSON file gives 3.0 JSON.
const QString kWrittenVersion = QStringLiteral("3.0");

// The document keeps the last value of a name written twice in one object; the author may have
// meant the first, so each one is named with its line.
void warnDuplicateKeys(const QList<JsonReader::DuplicateKey>& duplicates)
{
    for (const JsonReader::DuplicateKey& duplicate : duplicates) {
        ApplicationLog::write(WARNING,
                              QStringLiteral("Duplicate key \"%1\" at line %2: its last value is used")
                                  .arg(duplicate.key, QString::number(duplicate.line)));
    }
}

// JSON text as a document, with a WARNING for each repeated name; `error` says where it breaks.
bool parseJson(const QByteArray& bytes, JsonObject& document, QString& error)
{
    QList<JsonReader::DuplicateKey> duplicates;
    if (!document.loadMemory(bytes, &error, &duplicates))
        return false;
    // Warnings are written only after the whole text has parsed, so text that fails as JSON gives
    // no duplicate-key lines.
    warnDuplicateKeys(duplicates);
    return true;
}

// XML text as a document; `error` says where it breaks (or nests too deep), in the words of the
// JSON reader.
bool parseXml(const QByteArray& bytes, QDomDocument& document, QString& error)
{
    XmlDocumentParser::Failure failure;
    if (XmlDocumentParser::parse(bytes, document, failure))
        return true;
    error = QStringLiteral("line %1, column %2: %3")
                .arg(QString::number(failure.line), QString::number(failure.column), failure.message);
    return false;
}

// Text that is neither an XML nor a JSON document: the ERROR line gives the error of the format
// it starts like (XML from a "<"), so that the author learns where the file breaks.
void logUnrecognizedFormat(const QByteArray& bytes, const QString& xmlError, const QString& jsonError)
{
    // The three leading bytes matched here are dropped and white space is trimmed before the first
    // character decides. Text whose first visible character is '<' gets the XML error; anything
    // else gets the JSON error.
    const QByteArray start = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3).trimmed() : bytes.trimmed();
    const QString reason = start.startsWith('<') ? QStringLiteral("invalid XML, ") + xmlError
                                                 : QStringLiteral("invalid JSON, ") + jsonError;
    ApplicationLog::write(ERROR, QStringLiteral("Flash file format not recognized: ") + reason);
}

// True when a key the dispatch needs was read; else the ERROR line in the words of the readers.
bool isFound(JsonObject::ConvertResult result, const QString& key)
{
    if (result == JsonObject::Found)
        return true;
    // WrongType gives e.g. "Invalid value for version"; every other result that is not Found is
    // reported as "version key not found".
    ApplicationLog::write(ERROR,
                          result == JsonObject::WrongType ? QStringLiteral("Invalid value for ") + key
                                                          : key + QStringLiteral(" key not found"));
    return false;
}

// ERROR for a document that no reader of this program knows.
QSharedPointer<FlashFileManager> unsupportedVersion(const QString& version)
{
    // The empty pointer is how every loader here reports failure; the caller learns the reason
    // from the ERROR line only.
    ApplicationLog::write(ERROR, QStringLiteral("Unsupported flash file version \"") + version + QLatin1Char('"'));
    return {};
}

} // namespace

// Versions 2.0 to 2.2 share one reader. Lookup is by exact string, so "3" or "2.10" count as
// unsupported.
FlashFileManager::JsonParsers FlashFileManager::initJsonParsers()
{
    return {
        {QStringLiteral("2.0"), &FlashFileManager::loaderV2p0},
        {QStringLiteral("2.1"), &FlashFileManager::loaderV2p0},
        {QStringLiteral("2.2"), &FlashFileManager::loaderV2p0},
        {QStringLiteral("3.0"), &FlashFileManager::loaderV3p0},
    };
}

// "1" and "1.0" reach the same reader; loadFromDom reads a flashfile element without a version
// attribute as "1.0".
FlashFileManager::XmlParsers FlashFileManager::initXMLParsers()
{
    return {
        {QStringLiteral("1"), &FlashFileManager::loaderV1p0},
        {QStringLiteral("1.0"), &FlashFileManager::loaderV1p0},
    };
}

const FlashFileManager::JsonParsers& FlashFileManager::jsonParsers()
{
    // Built once on first use. Initialization of a function-local static is thread-safe in C++,
    // which matters because FlashFileLoader calls the loaders from its own threads.
    static const JsonParsers parsers = initJsonParsers();
    return parsers;
}

const FlashFileManager::XmlParsers& FlashFileManager::xmlParsers()
{
    static const XmlParsers parsers = initXMLParsers();
    return parsers;
}

QSharedPointer<FlashFileManager> FlashFileManager::loaderV1p0(const QString& folder, const QDomDocument& document,
                                                              const FlashVersion& version, bool checkConfigurations)
{
    return XmlFlashFileReader::load(folder, document, version, checkConfigurations);
}

QSharedPointer<FlashFileManager> FlashFileManager::loaderV2p0(const QString& folder, const JsonObject& document,
                                                              const FlashVersion& version, bool checkConfigurations)
{
    return JsonFlashFileReader::loadV2(folder, document, version, checkConfigurations);
}

QSharedPointer<FlashFileManager> FlashFileManager::loaderV3p0(const QString& folder, const JsonObject& document,
                                                              const FlashVersion& version, bool checkConfigurations)
{
    return JsonFlashFileReader::loadV3(folder, document, version, checkConfigurations);
}

QSharedPointer<FlashFileManager> FlashFileManager::loadFromFile(const QString& path, bool checkConfigurations)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // fileName() is the name the QFile was given, so the ERROR line shows the path as passed,
        // relative or not.
        ApplicationLog::write(ERROR, QStringLiteral("Fail to open ") + file.fileName());
        return {};
    }
    // The readers get the file's absolute folder. m_path is set only on success and keeps `path`
    // exactly as given.
    const QSharedPointer<FlashFileManager> flashFile = loadFromDevice(QFileInfo(path).absolutePath(), file,
                                                                      checkConfigurations);
    if (flashFile)
        flashFile->m_path = path;
    return flashFile;
}

QSharedPointer<FlashFileManager> FlashFileManager::loadFromDevice(const QString& folder, QIODevice& device,
                                                                  bool checkConfigurations)
{
    if (!device.isOpen() || !device.isReadable()) {
        // Logged at DEBUG only, unlike the ERROR lines given for bad content.
        ApplicationLog::write(DEBUG, QStringLiteral("Invalid open mode"));
        return {};
    }
    // Read whole only when it may be a flash file: a file given by mistake is refused on its first
    // bytes, which the parsers below still judge for the ERROR line; one too large for a flash
    // file is refused before it is read further.
    const FlashFileText text = FlashFileText::read(device);
    if (text.isTooLarge()) {
        ApplicationLog::write(ERROR, text.tooLargeReason());
        return {};
    }
    const QByteArray& bytes = text.bytes();
    QDomDocument dom;
    QString xmlError;
    // XML is tried first here, whereas loadFromMemory tries JSON first. Duplicate-key warnings
    // appear only when the text reaches the JSON parse and succeeds there.
    if (parseXml(bytes, dom, xmlError))
        return loadFromDom(folder, dom, checkConfigurations);
    JsonObject json;
    QString jsonError;
    if (parseJson(bytes, json, jsonError))
        return loadFromJson(folder, json, checkConfigurations);
    logUnrecognizedFormat(bytes, xmlError, jsonError);
    return {};
}

QSharedPointer<FlashFileManager> FlashFileManager::loadFromDom(const QString& folder, const QDomDocument& document,
                                                               bool checkConfigurations)
{
    const QDomElement root = document.documentElement();
    // A well-formed XML document with any other root tag, or with no root, is refused.
    if (root.isNull() || root.tagName() != QLatin1String("flashfile")) {
        ApplicationLog::write(ERROR, QStringLiteral("No flashfile tag"));
        return {};
    }
    const QString version = root.attribute(QStringLiteral("version"), QStringLiteral("1.0"));
    const auto parser = xmlParsers().find(version);
    if (parser == xmlParsers().end())
        return unsupportedVersion(version);
    // FlashVersion is built from the very string that matched, so "1" is passed as "1", not as
    // "1.0".
    return parser->second(folder, document, FlashVersion(version), checkConfigurations);
}

QSharedPointer<FlashFileManager> FlashFileManager::loadFromJson(const QString& folder, const JsonObject& document,
                                                                bool checkConfigurations)
{
    const QString flashKey = QStringLiteral("flash");
    const QString versionKey = QStringLiteral("version");
    JsonObject flash;
    QString version;
    // The document needs a "flash" object holding a string "version", checked in that order, so a
    // missing "flash" is the only error reported. The whole document, not just "flash", goes to
    // the reader, so top-level keys such as "build_info" reach it.
    if (!isFound(document.getObject(flashKey, flash), flashKey)
        || !isFound(flash.getString(versionKey, version), versionKey))
        return {};
    const auto parser = jsonParsers().find(version);
    if (parser == jsonParsers().end())
        return unsupportedVersion(version);
    return parser->second(folder, document, FlashVersion(version), checkConfigurations);
}

QSharedPointer<FlashFileManager> FlashFileManager::loadFromMemory(const QString& folder, const QByteArray& bytes,
                                                                  bool checkConfigurations)
{
    // Unlike loadFromDevice, no size limit is applied and JSON is tried before XML; the folder
    // comes from the caller.
    JsonObject json;
    QString jsonError;
    if (parseJson(bytes, json, jsonError))
        return loadFromJson(folder, json, checkConfigurations);
    QDomDocument dom;
    QString xmlError;
    if (parseXml(bytes, dom, xmlError))
        return loadFromDom(folder, dom, checkConfigurations);
    logUnrecognizedFormat(bytes, xmlError, jsonError);
    return {};
}

QSharedPointer<FlashFileManager> FlashFileManager::loadFromVariant(const QString& folder, const QVariant& variant,
                                                                   bool checkConfigurations)
{
    JsonObject json;
    // A variant that JsonObject does not take as content fails here with no ERROR line written by
    // this function.
    if (!json.setContent(variant))
        return {};
    return loadFromJson(folder, json, checkConfigurations);
}

QSharedPointer<FlashFileManager> FlashFileManager::create(Contents contents)
{
    // Members are moved out of `contents`, which is taken by value, so the caller's Contents is
    // left moved-from.
    QSharedPointer<FlashFileManager> flashFile(new FlashFileManager);
    flashFile->m_parameters = std::move(contents.parameters);
    flashFile->m_configurations = std::move(contents.configurations);
    flashFile->m_commands = std::move(contents.commands);
    flashFile->m_groups = std::move(contents.groups);
    flashFile->m_defaultConfiguration = std::move(contents.defaultConfiguration);
    flashFile->m_platforms = std::move(contents.platforms);
    flashFile->m_buildProperties = std::move(contents.buildProperties);
    // Each configuration is given the new file's shared pointer, which exists only once the
    // QSharedPointer has been made here.
    for (const auto& entry : flashFile->m_configurations)
        entry.second->setFlashFileManager(flashFile);
    return flashFile;
}

FlashFileManager::FlashFileManager() = default;

FlashFileManager::~FlashFileManager() = default;

const FlashFileManager::Commands& FlashFileManager::getCommandList() const
{
    return m_commands;
}

void FlashFileManager::swapCommands(unsigned long first, unsigned long second)
{
    // Equal or out-of-range indices are ignored without a result. Otherwise each configuration
    // swaps the same two positions, so its parallel list keeps matching.
    if (first == second || first >= m_commands.size() || second >= m_commands.size())
        return;
    std::swap(m_commands[first], m_commands[second]);
    for (const auto& entry : m_configurations)
        entry.second->swapCommands(first, second);
}

bool FlashFileManager::removeCommand(unsigned long index)
{
    if (index >= m_commands.size())
        return false;
    // Later commands shift down by one, here and through removeCommand in every configuration. For
    // example, removing 1 from [a, b, c] leaves [a, c] with c now at 1.
    m_commands.erase(m_commands.begin() + static_cast<long>(index));
    for (const auto& entry : m_configurations)
        entry.second->removeCommand(index);
    return true;
}

void FlashFileManager::setCommand(unsigned long index, const QSharedPointer<FlashCommand>& command)
{
    // An index equal to the size appends, which grows every configuration. A smaller index
    // replaces the file's command only, leaving each configuration's entry at that index as it
    // was. A larger index is ignored.
    if (index == m_commands.size())
        appendCommand(command);
    else if (index < m_commands.size())
        m_commands[index] = command;
}

unsigned long FlashFileManager::appendCommand(const QSharedPointer<FlashCommand>& command)
{
    const unsigned long index = m_commands.size();
    m_commands.push_back(command);
    // Each configuration gets a null entry at the new index, so toJson lists the new command under
    // no configuration until one sets it.
    for (const auto& entry : m_configurations)
        entry.second->appendCommand(QSharedPointer<FlashCommand>());
    return index;
}

const FlashFileManager::Parameters& FlashFileManager::getParametersList() const
{
    return m_parameters;
}

QSharedPointer<FlashParameter> FlashFileManager::getParameter(const QString& id) const
{
    const auto found = m_parameters.find(id);
    return found == m_parameters.end() ? QSharedPointer<FlashParameter>() : found->second;
}

void FlashFileManager::setParameter(const QSharedPointer<FlashParameter>& parameter)
{
    // Replaces any parameter with the same id and passes it to every configuration. The parameter
    // must not be null, since getId is called on it first.
    const QString id = parameter->getId();
    m_parameters[id] = parameter;
    for (const auto& entry : m_configurations)
        entry.second->setParameter(id, parameter);
}

bool FlashFileManager::removeParameter(const QString& id)
{
    // A parameter that any non-null command still uses is kept, and false is returned.
    for (const auto& command : m_commands) {
        if (command && command->hasParameter(id))
            return false;
    }
    // False also for an id that is not present.
    return m_parameters.erase(id) != 0;
}

const FlashFileManager::Groups& FlashFileManager::getGroups() const
{
    return m_groups;
}

const FlashFileManager::Configurations& FlashFileManager::getConfigurationsList() const
{
    return m_configurations;
}

QSharedPointer<FlashConfiguration> FlashFileManager::getConfiguration(const QString& id) const
{
    const auto found = m_configurations.find(id);
    return found == m_configurations.end() ? QSharedPointer<FlashConfiguration>() : found->second;
}

QSharedPointer<FlashConfiguration> FlashFileManager::getDefaultConfiguration() const
{
    return m_defaultConfiguration;
}

void FlashFileManager::setDefaultConfiguration(const QSharedPointer<FlashConfiguration>& configuration)
{
    if (!configuration)
        return;
    // Only the very object stored under its own id becomes the default. A different object with
    // the same id, or an unknown one, is ignored without a result.
    const auto found = m_configurations.find(configuration->getID());
    if (found != m_configurations.end() && found->second == configuration)
        m_defaultConfiguration = configuration;
}

bool FlashFileManager::addConfiguration(const QSharedPointer<FlashConfiguration>& configuration)
{
    // A configuration whose flash-file context is not this object is refused. So is one whose id
    // is already present, since emplace keeps the existing entry.
    if (!configuration || configuration->getFlashFileContext().data() != this)
        return false;
    if (!m_configurations.emplace(configuration->getID(), configuration).second)
        return false;
    // The list is resized to the file's command count and every entry then set null, so the new
    // configuration starts running none of the file's commands.
    configuration->resizeCommandsList(m_commands.size());
    for (unsigned long index = 0; index < m_commands.size(); ++index)
        configuration->setCommand(index, QSharedPointer<FlashCommand>());
    // The first configuration added to a file without a default becomes the default.
    if (!m_defaultConfiguration)
        m_defaultConfiguration = configuration;
    return true;
}

bool FlashFileManager::removeConfiguration(const QSharedPointer<FlashConfiguration>& configuration)
{
    // The default cannot be removed; another must be made default first. The stored entry must be
    // this same object, not just one with the same id.
    if (!configuration || configuration == m_defaultConfiguration)
        return false;
    const auto found = m_configurations.find(configuration->getID());
    if (found == m_configurations.end() || found->second != configuration)
        return false;
    m_configurations.erase(found);
    return true;
}

FlashTypes::FlashStatus FlashFileManager::executeConfiguration(const SharedPointer<FlashRunner>& runner,
                                                               const SharedPointer<FlashDevice2>& device,
                                                               const QString& id)
{
    const QSharedPointer<FlashConfiguration> configuration = getConfiguration(id);
    // An unknown id returns Failure without running anything.
    if (!configuration)
        return FlashTypes::FlashStatus::Failure;
    QSharedPointer<FlashCommand> lastCommand;
    // Whatever execute leaves in lastCommand is not passed on; callers get the status only.
    return configuration->execute(runner, device, lastCommand);
}

FlashTypes::FlashStatus FlashFileManager::executeDefaultConfiguration(const SharedPointer<FlashRunner>& runner,
                                                                      const SharedPointer<FlashDevice2>& device)
{
    if (!m_defaultConfiguration)
        return FlashTypes::FlashStatus::Failure;
    QSharedPointer<FlashCommand> lastCommand;
    return m_defaultConfiguration->execute(runner, device, lastCommand);
}

const FlashFileManager::Platforms& FlashFileManager::getPlatforms() const
{
    return m_platforms;
}

void FlashFileManager::setFolderUse(const QSharedPointer<FolderLock>& use)
{
    // Keeping this shared FolderLock is what holds the folder the file came from, in the sense of
    // FileManager2's unpacking. clone shares the same lock.
    m_folderUse = use;
}

void FlashFileManager::setFileInfo(const QString& fileInfo)
{
    m_fileInfo = fileInfo;
}

const QString& FlashFileManager::getFileInfo() const
{
    return m_fileInfo;
}

QString FlashFileManager::getFlashConfigurationDetails() const
{
    QStringList lines;
    // One line per configuration in id order, e.g. "conf[a] name=Main, description=Full". The
    // description part is left out when empty, and a file without configurations gives an empty
    // text.
    for (const auto& entry : m_configurations) {
        const FlashConfiguration& configuration = *entry.second;
        QString line = QStringLiteral("conf[") + entry.first + QStringLiteral("] name=") + configuration.getName();
        if (!configuration.getDescription().isEmpty())
            line += QStringLiteral(", description=") + configuration.getDescription();
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

const QString& FlashFileManager::getPath() const
{
    return m_path;
}

const FlashFileManager::BuildProperties& FlashFileManager::getBuildProperties() const
{
    return m_buildProperties;
}

JsonObject FlashFileManager::toJson(const QString& baseFolder) const
{
    JsonObject document;
    // "build_info" is written at the top level, beside "flash", and only when there are build
    // properties.
    if (!m_buildProperties.isEmpty())
        document.setValue(QStringLiteral("build_info"), m_buildProperties);

    JsonObject flash;
    flash.setValue(QStringLiteral("version"), kWrittenVersion);
    QStringList platforms;
    const auto& platformNames = FlashTypes::getPlatformNameMap();
    // A platform missing from the name map is left out of the written list.
    for (DevicePlatform platform : m_platforms) {
        const auto name = platformNames.find(platform);
        if (name != platformNames.end())
            platforms << name->second;
    }
    flash.setValue(QStringLiteral("platforms"), platforms);

    JsonObject parameters;
    for (const auto& entry : m_parameters) {
        // Each parameter writes its own JSON relative to baseFolder. A parameter that gives an
        // empty object is not written at all.
        const JsonObject parameter = entry.second->toJson(baseFolder);
        if (!parameter.isEmpty())
            parameters.setValue(entry.first, parameter);
    }
    flash.setValue(QStringLiteral("parameters"), parameters);

    JsonObject groups;
    for (const auto& entry : m_groups) {
        // Null groups are skipped. Each group is written, keyed by its id, with its name and
        // description only.
        if (!entry.second)
            continue;
        JsonObject group;
        group.setValue(QStringLiteral("name"), entry.second->getName());
        group.setValue(QStringLiteral("description"), entry.second->getDescription());
        groups.setValue(entry.first, group);
    }
    flash.setValue(QStringLiteral("groups"), groups);

    // Which configurations run each command; configurations come in id order, so each list is sorted.
    std::map<const FlashCommand*, QStringList> runners;
    JsonObject configurations;
    for (const auto& entry : m_configurations) {
        JsonObject configuration = entry.second->toJson(m_groups);
        // Every configuration gets a "default" flag, true for m_defaultConfiguration alone.
        configuration.setValue(QStringLiteral("default"), entry.second == m_defaultConfiguration);
        configurations.setValue(entry.first, configuration);
        for (const auto& command : entry.second->getCommands()) {
            // Commands are matched by object identity: a configuration's entry counts for a file
            // command only when it is that same FlashCommand object.
            if (command)
                runners[command.data()] << entry.first;
        }
    }
    flash.setValue(QStringLiteral("configurations"), configurations);

    JsonObjectList commands;
    for (const auto& command : m_commands) {
        // m_commands must hold no null entries here, since toJson is called on each one.
        JsonObject json = command->toJson();
        // operator[] yields an empty list for a command that no configuration runs.
        const QStringList ids = runners[command.data()];
        // "restrict" is null when the id count equals the number of configurations, else the list
        // of ids. For example, with configurations a, b and c, a command run by a and c gets ["a",
        // "c"], and one run by none gets []. With no configurations at all, every command gets
        // null.
        if (ids.size() == static_cast<int>(m_configurations.size()))
            json.setValue(QStringLiteral("restrict"), QVariant());
        else
            json.setValue(QStringLiteral("restrict"), ids);
        commands << json;
    }
    flash.setValue(QStringLiteral("commands"), commands);

    document.setValue(QStringLiteral("flash"), flash);
    return document;
}

bool FlashFileManager::toJson(const QString& baseFolder, QIODevice& device) const
{
    return toJson(baseFolder).saveToDevice(device);
}

QSharedPointer<FlashFileManager> FlashFileManager::clone() const
{
    Contents copy;
    for (const auto& entry : m_groups)
        copy.groups[entry.first] = entry.second->cloneWithoutCommandSet();

    for (const auto& command : m_commands) {
        // As in toJson, every entry of m_commands must be non-null, since clone and getGroup are
        // called on it.
        const QSharedPointer<FlashCommand> commandCopy = command->clone();
        copy.commands.push_back(commandCopy);
        // A command with no group, or whose group id is not among the groups, stays in the command
        // list but joins no group.
        if (command->getGroup().isEmpty())
            continue;
        const auto group = copy.groups.find(command->getGroup());
        if (group != copy.groups.end())
            group->second->addCommand(commandCopy);
    }

    for (const auto& entry : m_configurations) {
        const QSharedPointer<FlashConfiguration> configuration = entry.second->clone(copy.commands, copy.groups);
        // A configuration whose command list no longer runs parallel to the file's cannot be
        // mapped onto the copied commands: refuse the copy rather than store a null configuration.
        if (!configuration) {
            ApplicationLog::write(ERROR,
                                  QStringLiteral("Cannot copy the configuration '") + entry.first
                                      + QStringLiteral("' of the flash file"));
            return {};
        }
        copy.configurations[entry.first] = configuration;
        // The default is matched by object, so the copy's default is the clone of the original
        // default.
        if (entry.second == m_defaultConfiguration)
            copy.defaultConfiguration = configuration;
    }

    // These maps are copied, but the parameter objects in them are shared with the original, so
    // changing a parameter object in place affects both files.
    copy.parameters = m_parameters;
    copy.platforms = m_platforms;
    copy.buildProperties = m_buildProperties;
    // create links the copied configurations to the new file. Path, file info and folder use are
    // set after it, so the unpacked folder stays held while either file keeps the lock.
    const QSharedPointer<FlashFileManager> flashFile = create(std::move(copy));
    flashFile->m_fileInfo = m_fileInfo;
    flashFile->m_path = m_path;
    flashFile->m_folderUse = m_folderUse;
    return flashFile;
}
