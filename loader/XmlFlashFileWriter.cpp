/*
 * Turns a flash-file model back into version 1.0 XML flash-file text, or gives an error saying why
 * the XML form cannot hold it. toXml first runs the refusals, which fill a Shape with what is
 * written beside the commands: the type, whether FRU configurations appear, the gpflag and how
 * many leading commands the reader makes by itself. It then writes the text, parses it with
 * XmlDocumentParser, reads it back through FlashFileManager::loadFromDom and compares the JSON
 * forms of both models. The text is returned only when they agree.
 */
#include "loader/XmlFlashFileWriter.h"

#include "core/FMConst.h"
#include "core/FlashTypes.h"
#include "loader/FlashFileManager.h"
#include "loader/XmlDocumentParser.h"
#include "model/FileCheckScope.h"
#include "model/FlashCommand.h"
#include "model/FlashConfiguration.h"
#include "model/FlashParameter.h"
#include "model/FlashParameterValue.h"
#include "platform/json/JsonObject.h"

#include <QDir>
#include <QDomDocument>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QXmlStreamWriter>

#include <map>
#include <vector>

namespace {

// Every file parameter id ends with this, and its type attribute is the id without it.
const QString kFileSuffix = QStringLiteral("_file");

// What the text says beside the commands: the type, the configurations (the default first) and,
// for a file that starts in DnX firmware, the firmware download the reader puts first.
struct Shape
{
    QString type;
    // False only for the single empty-id configuration the reader makes when a file has no
    // fru_configs.
    bool fru = false;
    // The default comes first, then the others in map order; the reader makes the first fru_config
    // the default again.
    std::vector<QSharedPointer<FlashConfiguration>> configurations;
    // 0, 1 or 2 commands counted from the front: the firmware download and the wait for the
    // Provisioning OS.
    size_t prefixCommands = 0; // made by the reader: not written
    // The download's gpflag, written back as the gpflag value.
    QString gpFlag;
};

// The one type of each start state an XML file can begin in ("adb" reads as "ota").
QString typeOf(DeviceState state)
{
    static const std::map<DeviceState, QString> types = {
        {DeviceState::DnxFirmware, FMConst::TYPE_SYSTEM_STRING},
        {DeviceState::DnxOs, FMConst::TYPE_FASTBOOT_DNX_STRING},
        {DeviceState::ProvisioningOs, FMConst::TYPE_FASTBOOT_STRING},
        {DeviceState::MainOs, FMConst::TYPE_OTA_STRING},
    };
    const auto found = types.find(state);
    // A state missing from the table gives an empty type, which configurationsRefusal turns into a
    // refusal naming the state.
    return found == types.end() ? QString() : found->second;
}

QString commandName(const FlashFileManager& file, size_t position)
{
    // Counts from 1: position 0 with tool "fastboot" gives "command 1 (fastboot)".
    return QStringLiteral("command %1 (%2)")
        .arg(QString::number(position + 1), file.getCommandList()[position]->getToolId());
}

// The FRU value a configuration stands for: the value it selects of "fru_value", else its
// identifier without "FRU_".
QString fruValue(const FlashFileManager& file, const FlashConfiguration& configuration)
{
    const QString selected = configuration.getParameterValueId(FMConst::FRU_PARAMETER);
    const QSharedPointer<FlashParameter> values = file.getParameter(FMConst::FRU_PARAMETER);
    // The parameter's value is used first; the identifier is the fallback for a configuration that
    // selects nothing or an option the parameter lacks.
    if (values && !selected.isNull()) {
        if (const QSharedPointer<FlashParameterValue> value = values->getValue(selected))
            return value->getValue();
    }
    const QString& id = configuration.getID();
    return id.startsWith(FMConst::FRU_CONFIG_PREFIX) ? id.mid(FMConst::FRU_CONFIG_PREFIX.size()) : id;
}

// The configurations' one start state and what runs them: every configuration runs every command.
QString configurationsRefusal(const FlashFileManager& file, Shape& shape)
{
    const QSharedPointer<FlashConfiguration> byDefault = file.getDefaultConfiguration();
    // The default goes first, so it is written as the first fru_config, the one the reader makes
    // the default.
    if (byDefault)
        shape.configurations.push_back(byDefault);
    for (const auto& entry : file.getConfigurationsList()) {
        if (entry.second != byDefault)
            shape.configurations.push_back(entry.second);
    }
    // With no configurations the state stays ProvisioningOs, so such a file is written with that
    // state's type.
    DeviceState state = DeviceState::ProvisioningOs;
    if (!shape.configurations.empty())
        state = shape.configurations.front()->getStartState();
    for (const QSharedPointer<FlashConfiguration>& configuration : shape.configurations) {
        if (configuration->getStartState() != state)
            return QStringLiteral("every configuration of an XML flash file starts in one state, and '%1' starts in "
                                  "%2, '%3' in %4")
                .arg(shape.configurations.front()->getID(), FlashTypes::getStateName(state), configuration->getID(),
                     FlashTypes::getStateName(configuration->getStartState()));
        for (size_t position = 0; position < file.getCommandList().size(); ++position) {
            // Commands are compared by pointer at the same position, so a configuration that runs
            // a distinct but equal command, or the commands in another order, is refused.
            if (configuration->getCommand(static_cast<unsigned long>(position)) != file.getCommandList()[position])
                return QStringLiteral("every configuration of an XML flash file runs every command, and '%1' does "
                                      "not run %2")
                    .arg(configuration->getID(), commandName(file, position));
        }
    }
    shape.type = typeOf(state);
    if (shape.type.isEmpty())
        return QStringLiteral("no XML flash file starts in %1").arg(FlashTypes::getStateName(state));
    // One configuration of the empty identifier is the file without FRU configurations.
    shape.fru = file.getParameter(FMConst::FRU_PARAMETER) || shape.configurations.size() != 1
        || !shape.configurations.front()->getID().isEmpty();
    if (!shape.fru)
        return QString();
    // Each FRU configuration is its name, its value and its description, identified by its value.
    for (const QSharedPointer<FlashConfiguration>& configuration : shape.configurations) {
        const QString value = fruValue(file, *configuration);
        const QString& id = configuration->getID();
        // The reader builds each FRU configuration's id as FRU_CONFIG_PREFIX plus its value, so no
        // other id can read back. An empty value is refused, as the reader refuses an empty value
        // tag.
        if (value.isEmpty() || id != FMConst::FRU_CONFIG_PREFIX + value)
            return QStringLiteral("a configuration of an XML flash file is named \"%1\" and its FRU value, and "
                                  "'%2' is not named so")
                .arg(FMConst::FRU_CONFIG_PREFIX, id);
        // The reader refuses empty name and description tags too.
        if (configuration->getName().isEmpty() || configuration->getDescription().isEmpty())
            return QStringLiteral("a configuration of an XML flash file has a name and a description, and '%1' "
                                  "lacks one")
                .arg(id);
    }
    return QString();
}

QString parametersRefusal(const FlashFileManager& file, const Shape& shape)
{
    for (const auto& entry : file.getParametersList()) {
        const QString& id = entry.first;
        const FlashParameter& parameter = *entry.second;
        if (shape.fru && id == FMConst::FRU_PARAMETER)
            continue; // the FRU values; the read-back judges them
        if (parameter.getType() == FlashParameter::Variable)
            return QStringLiteral("an XML flash file has no variables, and '%1' is one").arg(id);
        if (parameter.getType() != FlashParameter::File)
            return QStringLiteral("an XML flash file holds only file parameters, and '%1' is not one").arg(id);
        // "boot_file" passes. "_file" would give an empty TYPE and "Boot_file" would read back as
        // "boot_file", so both are refused.
        if (!id.endsWith(kFileSuffix) || id.size() == kFileSuffix.size() || id != id.toLower())
            return QStringLiteral("an XML flash file names a file parameter by its type in lower case and \"%1\", "
                                  "and '%2' is not named so")
                .arg(kFileSuffix, id);
        // The reader makes exactly one value per file, and fileName reads only the first.
        if (parameter.getValues().size() != 1)
            return QStringLiteral("a file parameter of an XML flash file has one value, and '%1' has %2")
                .arg(id, QString::number(parameter.getValues().size()));
    }
    return QString();
}

// The firmware download (and the wait that follows it) that the reader puts before the commands
// of a file starting in DnX firmware.
QString firmwarePrefixRefusal(const FlashFileManager& file, Shape& shape)
{
    // Only the DnX-firmware type has the prefix; other types leave prefixCommands at 0.
    if (shape.type != FMConst::TYPE_SYSTEM_STRING)
        return QString();
    const FlashFileManager::Commands& commands = file.getCommandList();
    if (commands.empty() || commands.front()->getToolId() != QLatin1String("dravikDownloader"))
        return QStringLiteral("an XML flash file that starts in DnX firmware begins with its firmware download");
    // A missing gpflag key leaves shape.gpFlag empty, and then no gpflag element is written.
    commands.front()->toJson().getString(QStringLiteral("gpflag"), shape.gpFlag);
    shape.prefixCommands = 1;
    // The download's file references are not written, because the reader rebuilds them from the
    // file parameters; the read-back comparison in toXml shows whether they agree.
    if (commands.size() > 1) {
        if (commands[1]->getToolId() != QLatin1String("waitForDevice"))
            return QStringLiteral("an XML flash file that starts in DnX firmware waits for the Provisioning OS after "
                                  "its firmware download");
        shape.prefixCommands = 2;
    }
    return QString();
}

QString shapeRefusal(const FlashFileManager& file, Shape& shape)
{
    if (!file.getGroups().empty())
        return QStringLiteral("an XML flash file has no command groups");
    if (!file.getPlatforms().empty())
        return QStringLiteral("an XML flash file names no platforms");
    // Configurations are checked first because they set shape.type and shape.fru, which the
    // parameter and prefix checks read; the first refusal found is returned.
    QString refusal = configurationsRefusal(file, shape);
    if (refusal.isEmpty())
        refusal = parametersRefusal(file, shape);
    if (refusal.isEmpty())
        refusal = firmwarePrefixRefusal(file, shape);
    return refusal;
}

// The name a file element gives: the parameter's own when it names the file beside `folder`
// (what the reader makes of a name), else the file's path relative to `folder`.
QString fileName(const FlashParameter& parameter, const QString& folder)
{
    // Takes the single value that parametersRefusal requires.
    const QSharedPointer<FlashParameterValue> value = parameter.getValues().begin()->second;
    const QDir base(folder);
    // Both paths are cleaned and the value's separators normalised, so "./a.bin" under "/f"
    // matches "/f/a.bin". With folder "/f", name "a.bin" and value "/f/a.bin", the name is written
    // as it is.
    if (!parameter.getName().isEmpty()
        && QDir::cleanPath(base.absoluteFilePath(parameter.getName()))
            == QDir::cleanPath(QDir::fromNativeSeparators(value->getValue())))
        return parameter.getName();
    QString relative;
    // Otherwise the value's JSON form for `folder` supplies the name, which the reader resolves
    // against the same folder.
    value->toJson(folder).getString(QStringLiteral("value"), relative);
    return relative;
}

void writeCommand(QXmlStreamWriter& xml, const FlashCommand& command)
{
    const JsonObject json = command.toJson();
    const QString tool = command.getToolId();
    QString args;
    json.getString(QStringLiteral("args"), args);
    xml.writeStartElement(FMConst::FASTBOOT_SEQ_XML_CMD);
    // Tool and args are joined by one blank, and the reader splits them again at the first run of
    // blanks; a command without args is written as the tool alone.
    xml.writeTextElement(FMConst::FASTBOOT_SEQ_XML_STRING, args.isEmpty() ? tool : tool + QLatin1Char(' ') + args);
    unsigned long long number = 0;
    // A sleep's duration is what the reader reads from its time-out.
    if (json.getUInt64(tool == QLatin1String("sleep") ? QStringLiteral("duration") : QStringLiteral("timeout"), number)
        == JsonObject::Found)
        xml.writeTextElement(FMConst::FASTBOOT_SEQ_XML_TIMEOUT, QString::number(number));
    // Each child is written only when its key is in the command's JSON; the reader uses its own
    // defaults for the rest.
    if (json.getUInt64(QStringLiteral("retry"), number) == JsonObject::Found)
        xml.writeTextElement(FMConst::FASTBOOT_SEQ_XML_RETRY, QString::number(number));
    bool mandatory = true;
    // The reader takes any nonzero number as true, so "1" and "0" read back as the same boolean.
    if (json.getBoolean(QStringLiteral("mandatory"), mandatory) == JsonObject::Found)
        xml.writeTextElement(FMConst::FASTBOOT_SEQ_XML_MANDATORY,
                             mandatory ? QStringLiteral("1") : QStringLiteral("0"));
    QString description;
    if (json.getString(QStringLiteral("description"), description) == JsonObject::Found)
        xml.writeTextElement(FMConst::FASTBOOT_SEQ_XML_DESCRIPTION, description);
    xml.writeEndElement();
}

QByteArray write(const FlashFileManager& file, const QString& folder, const Shape& shape)
{
    QByteArray text;
    QXmlStreamWriter xml(&text);
    // Each element goes on its own line, indented by four; text elements get no added blanks
    // inside.
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("flashfile"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    xml.writeTextElement(FMConst::FLASH_SEQ_XML_ID, shape.type);
    for (const auto& entry : file.getParametersList()) {
        // The FRU parameter is not written as a file, because the reader rebuilds it from
        // fru_configs.
        if (shape.fru && entry.first == FMConst::FRU_PARAMETER)
            continue;
        xml.writeStartElement(FMConst::FLASH_FILE_XML_FILE);
        // "boot_file" becomes TYPE "boot", which the reader turns back into "boot_file".
        xml.writeAttribute(FMConst::FLASH_FILE_XML_TYPE, entry.first.left(entry.first.size() - kFileSuffix.size()));
        xml.writeTextElement(FMConst::FLASH_FILE_XML_NAME, fileName(*entry.second, folder));
        xml.writeEndElement();
    }
    if (shape.fru) {
        xml.writeStartElement(QStringLiteral("fru_configs"));
        // Written in Shape order with the default first, so the reader makes the same
        // configuration the default.
        for (const QSharedPointer<FlashConfiguration>& configuration : shape.configurations) {
            xml.writeStartElement(FMConst::FASTBOOT_SEQ_XML_FRU_CFG);
            xml.writeTextElement(FMConst::FASTBOOT_SEQ_XML_NAME, configuration->getName());
            xml.writeTextElement(FMConst::FASTBOOT_SEQ_XML_VALUE, fruValue(file, *configuration));
            xml.writeTextElement(FMConst::FASTBOOT_SEQ_XML_DESCRIPTION, configuration->getDescription());
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    // The gpflag is written only with a firmware prefix and a non-empty flag; the reader reads an
    // absent gpflag as an empty flag.
    if (shape.prefixCommands > 0 && !shape.gpFlag.isEmpty()) {
        xml.writeStartElement(FMConst::FLASH_SEQ_XML_GPFLAG);
        xml.writeTextElement(FMConst::FLASH_SEQ_XML_GPFLAGVALUE, shape.gpFlag);
        xml.writeEndElement();
    }
    const FlashFileManager::Commands& commands = file.getCommandList();
    // Starts past the prefix commands, which the reader puts back by itself.
    for (size_t position = shape.prefixCommands; position < commands.size(); ++position)
        writeCommand(xml, *commands[position]);
    const FlashFileManager::BuildProperties& properties = file.getBuildProperties();
    if (!properties.isEmpty()) {
        xml.writeStartElement(QStringLiteral("buildproperties"));
        // Each property becomes one empty element with name and value attributes, the form
        // readBuildProperties reads; values become text through toString.
        for (auto property = properties.begin(); property != properties.end(); ++property) {
            xml.writeEmptyElement(QStringLiteral("property"));
            xml.writeAttribute(QStringLiteral("name"), property.key());
            xml.writeAttribute(QStringLiteral("value"), property.value().toString());
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

// A value as compact JSON text, for a message.
QString jsonText(const QVariant& value)
{
    if (!value.isValid())
        return QStringLiteral("nothing");
    // QJsonDocument holds only an array or an object, so the value is wrapped in a one-element
    // array and the brackets are cut off: 5 gives "[5]" and then "5", and a string keeps its
    // quotes.
    const QJsonArray wrapped{QJsonValue::fromVariant(value)};
    const QByteArray text = QJsonDocument(wrapped).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

// The first key of `original` and `readBack` whose values differ, said as "what" + key.
QString firstDifference(const QString& what, const QVariantMap& original, const QVariantMap& readBack)
{
    // The keys of both maps are sorted, so a key that only one side has is found too, and the same
    // first difference is reported on every run. A missing key compares as an invalid QVariant and
    // is shown as "nothing".
    QStringList keys = original.keys() + readBack.keys();
    keys.removeDuplicates();
    keys.sort();
    for (const QString& key : keys) {
        if (original.value(key) != readBack.value(key))
            return QStringLiteral("%1 would read back with \"%2\" %3 instead of %4")
                .arg(what, key, jsonText(readBack.value(key)), jsonText(original.value(key)));
    }
    return QString();
}

QString keysText(const QVariantMap& map)
{
    QStringList keys;
    for (const QString& key : map.keys())
        keys << QLatin1Char('\'') + key + QLatin1Char('\'');
    // Quoted and comma-joined in key order, as in "'a', 'b'"; an empty map gives "none".
    return keys.isEmpty() ? QStringLiteral("none") : keys.join(QStringLiteral(", "));
}

// Where the model read back from the text differs from `file`, the first difference said; empty
// when it is the same model.
QString difference(const FlashFileManager& file, const FlashFileManager& readBack, const QString& folder)
{
    // Both models are turned into JSON with the same folder, and only the first difference found
    // is reported.
    const QVariantMap before = file.toJson(folder).toQVariantMap();
    const QVariantMap after = readBack.toJson(folder).toQVariantMap();
    const QVariantMap flashBefore = before.value(QStringLiteral("flash")).toMap();
    const QVariantMap flashAfter = after.value(QStringLiteral("flash")).toMap();
    for (const QString& section : {QStringLiteral("configurations"), QStringLiteral("parameters")}) {
        const QVariantMap entriesBefore = flashBefore.value(section).toMap();
        const QVariantMap entriesAfter = flashAfter.value(section).toMap();
        // The key lists of a QVariantMap are sorted, so this compares the two sets of ids.
        if (entriesBefore.keys() != entriesAfter.keys())
            return QStringLiteral("its %1 would read back as %2 instead of %3")
                .arg(section, keysText(entriesAfter), keysText(entriesBefore));
        // "configurations" becomes "configuration" for the message.
        const QString singular = section.left(section.size() - 1);
        for (auto entry = entriesBefore.begin(); entry != entriesBefore.end(); ++entry) {
            const QString differing = firstDifference(QStringLiteral("%1 '%2'").arg(singular, entry.key()),
                                                      entry.value().toMap(), entriesAfter.value(entry.key()).toMap());
            if (!differing.isEmpty())
                return differing;
        }
    }
    const QVariantList commandsBefore = flashBefore.value(QStringLiteral("commands")).toList();
    const QVariantList commandsAfter = flashAfter.value(QStringLiteral("commands")).toList();
    // Commands are compared by position, and only after their counts agree.
    if (commandsBefore.size() != commandsAfter.size())
        return QStringLiteral("it would read back with %1 commands instead of %2")
            .arg(QString::number(commandsAfter.size()), QString::number(commandsBefore.size()));
    for (int position = 0; position < commandsBefore.size(); ++position) {
        const QString differing = firstDifference(commandName(file, size_t(position)), commandsBefore[position].toMap(),
                                                  commandsAfter[position].toMap());
        if (!differing.isEmpty())
            return differing;
    }
    // Last, everything outside "flash" is compared as one map.
    QVariantMap restBefore = before;
    QVariantMap restAfter = after;
    restBefore.remove(QStringLiteral("flash"));
    restAfter.remove(QStringLiteral("flash"));
    return firstDifference(QStringLiteral("the file"), restBefore, restAfter);
}

} // namespace

QByteArray XmlFlashFileWriter::toXml(const FlashFileManager& file, const QString& folder, QString& error)
{
    Shape shape;
    // shapeRefusal fills `shape`; on a refusal no text is written and `error` holds the reason.
    error = shapeRefusal(file, shape);
    if (!error.isEmpty())
        return {};
    const QByteArray text = write(file, folder, shape);

    QDomDocument document;
    XmlDocumentParser::Failure failure;
    // The text goes through XmlDocumentParser, which refuses text that is not well-formed or nests
    // too deep; the failure's line and message go into the error.
    if (!XmlDocumentParser::parse(text, document, failure)) {
        error = QStringLiteral("XML 1.0 cannot hold its text (line %1: %2)")
                    .arg(QString::number(failure.line), failure.message);
        return {};
    }
    // The files a draft names still to come do not stop the reader here.
    const FileCheckScope drafts(FileCheckScope::MissingFiles::Present);
    // false skips the configuration checks on the read-back. When the reader refuses, it logs the
    // reason itself and only a null pointer comes back here.
    const QSharedPointer<FlashFileManager> readBack = FlashFileManager::loadFromDom(folder, document, false);
    if (!readBack) {
        error = QStringLiteral("the XML reader would refuse what it would be (the log says why)");
        return {};
    }
    // Success means an empty error and the text; any difference gives an empty array, with the
    // first difference as the error.
    error = difference(file, *readBack, folder);
    return error.isEmpty() ? text : QByteArray();
}
