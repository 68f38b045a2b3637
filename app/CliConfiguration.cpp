/*
 * Prepares the configuration a command-line run flashes. choose takes the -c configuration, a
 * --fru-value configuration or the file's default. adjust then switches the options' groups, sets
 * their parameter values and checks the result. cleanEmmc builds a configuration from the options
 * alone. The helpers log through the driver's LoggedObject and return a QlnErrorCode, and adjust
 * stops at the first code that is not NoError.
 */
#include "app/CliConfiguration.h"

#include "core/FMConst.h"
#include "core/QlnErrorCode.h"
#include "loader/FlashFileManager.h"
#include "model/FlashGroup.h"
#include "model/FlashParameter.h"
#include "model/FlashParameterValueString.h"
#include "model/FlashVariable.h"
#include "model/FlashVariableValue.h"
#include "platform/log/LoggedObject.h"
#include "tools/DravikFlashCommand.h"

#include <QFileInfo>

#include <map>

namespace {

// Wraps configuration and parameter names in the INFO lines.
const QChar kQuote = QLatin1Char('"');

// The configuration --fru-value flashes: a copy of the -c configuration, else the file's own
// "FRU_<value>" configuration, else a copy of the default one, with the "fru_value" parameter set
// to the value. Null when there is nothing to copy.
FlashConfigurationPtr fruConfiguration(const LoggedObject& log, const QString& value,
                                       const QSharedPointer<FlashFileManager>& flashFile,
                                       const FlashConfigurationPtr& chosen)
{
    // This one id is used both to look up the file's own FRU configuration and as the id and names
    // of any copy made below.
    const QString id = FMConst::FRU_CONFIG_PREFIX + value;
    log.logMessage(Logger::WARNING,
                   QStringLiteral("FRU Value override option is activated (by fru-value option), "
                                  "creating a specific flash configuration"));
    // A chosen configuration always wins. Without one, the file's configuration with this id is
    // used as it stands.
    FlashConfigurationPtr configuration = chosen ? chosen : flashFile->getConfiguration(id);
    // A -c configuration is copied rather than edited, so the file's entry stays unchanged. A
    // missing FRU configuration falls back to a copy of the default.
    if (chosen || !configuration) {
        const FlashConfigurationPtr original = chosen ? chosen : flashFile->getDefaultConfiguration();
        if (!original)
            return FlashConfigurationPtr();
        configuration = original->clone(id, id);
        // A copy belongs to no flash file until it is told: platforms, build properties and paths
        // come from there.
        configuration->setFlashFileManager(flashFile);
    }

    // The parameter's table has a single key, the value itself. So the value set below is the only
    // one the parameter accepts.
    std::map<QString, FlashParameterValueString*> values{{value, new FlashParameterValueString(value, value, value)}};
    const QSharedPointer<FlashParameter> parameter(
        new FlashParameter(FMConst::FRU_PARAMETER, FMConst::FRU_PARAMETER, values));
    // Registered with the file as well, so that a later getParameter on the file (as adjust's
    // parameter values do) finds it.
    flashFile->setParameter(parameter);
    // The file hands a new parameter to its own configurations only; a copy keeps its own table.
    configuration->setParameter(FMConst::FRU_PARAMETER, parameter);
    configuration->setParameterValue(FMConst::FRU_PARAMETER, value);
    log.logMessage(Logger::INFO,
                   QStringLiteral("Parameter with key ") + kQuote + FMConst::FRU_PARAMETER + kQuote
                       + QStringLiteral(" is set to ") + kQuote + value + kQuote
                       + QStringLiteral(" in flash configuration"));
    return configuration;
}

// "Invalid flash file", then why: the reason shows at the console's default level.
int invalidFlashFile(const LoggedObject& log, const QString& reason)
{
    // Two ERROR lines, so the generic message and the specific reason both reach the console.
    log.logMessage(Logger::ERROR, QStringLiteral("Invalid flash file"));
    log.logMessage(Logger::ERROR, reason);
    return QlnErrorCode::CliInvalidFlashFile;
}

// A file without configurations (an XML file with an empty "fru_configs") has no default either.
int noDefaultConfiguration(const LoggedObject& log)
{
    return invalidFlashFile(log, QStringLiteral("The flash file has no default configuration"));
}

// Switches the group `id` of the configuration on or off: 0, else 18 after an ERROR that names
// the groups it has. An id it does not list would change nothing, so a mistyped group would run
// (or stay off) against the operator's word.
int setGroupEnabled(const LoggedObject& log, const QString& id, bool enabled,
                    const FlashConfigurationPtr& configuration)
{
    // Only entries that carry a group count. An entry with a null group can never be matched by
    // id.
    QStringList known;
    for (const FlashConfiguration::Group& state : configuration->getGroupsStatus()) {
        if (state.group)
            known << state.group->getId();
    }
    if (known.contains(id)) {
        configuration->setGroupEnabled(id, enabled);
        return QlnErrorCode::NoError;
    }
    // For example, with groups A and B and an unknown id C, the line reads "Cannot enable the
    // unknown group 'C' (groups of configuration 'X': A, B)".
    const QString groups = known.isEmpty()
        ? QStringLiteral("configuration '%1' has no groups").arg(configuration->getID())
        : QStringLiteral("groups of configuration '%1': %2")
              .arg(configuration->getID(), known.join(QStringLiteral(", ")));
    log.logMessage(Logger::ERROR,
                   QStringLiteral("Cannot %1 the unknown group '%2' (%3)")
                       .arg(enabled ? QStringLiteral("enable") : QStringLiteral("disable"), id, groups));
    return QlnErrorCode::CliInvalidArgument;
}

// Selects `value` for the parameter `name` of the flash file: 0, else the code after its ERROR line.
int setParameterValue(const LoggedObject& log, const QString& name, const QString& value,
                      const QSharedPointer<FlashFileManager>& flashFile, const FlashConfigurationPtr& configuration)
{
    // Under --clean-emmc the file is null, so every named parameter is reported unknown and the
    // call returns 18.
    const QSharedPointer<FlashParameter> parameter = flashFile ? flashFile->getParameter(name) : nullptr;
    if (!parameter) {
        log.logMessage(Logger::ERROR,
                       QStringLiteral("Cannot set parameter value of the unknown parameter '") + name
                           + QStringLiteral("'"));
        return QlnErrorCode::CliInvalidArgument;
    }
    switch (parameter->getType()) {
    case FlashParameter::File:
    case FlashParameter::String:
        // The value must be one of the parameter's defined keys. Only then is it selected in the
        // configuration.
        if (!parameter->getValue(value)) {
            log.logMessage(Logger::ERROR,
                           QStringLiteral("Cannot set parameter value with undefined value key '") + value
                               + QStringLiteral("' of parameter '") + name + QStringLiteral("'"));
            return QlnErrorCode::CliInvalidArgument;
        }
        configuration->setParameterValue(name, value);
        return QlnErrorCode::NoError;
    case FlashParameter::TemporaryFile:
        log.logMessage(Logger::ERROR,
                       QStringLiteral("Cannot set parameter value on temporary file parameters (parameter '") + name
                           + QStringLiteral("')"));
        return QlnErrorCode::CliInvalidArgument;
    // A variable accepts any text. It becomes the default value of the variable object fetched
    // from the file, not a selection stored in the configuration.
    case FlashParameter::Variable: {
        const QSharedPointer<FlashVariable> variable = parameter.dynamicCast<FlashVariable>();
        if (!variable || !variable->getVariableValue()) {
            log.logMessage(Logger::ERROR, QStringLiteral("Internal error"));
            log.logMessage(Logger::TRACE, QStringLiteral("Fail to convert parameter to variable"));
            return QlnErrorCode::InternalError;
        }
        variable->getVariableValue()->setDefaultValue(QVariant(value));
        return QlnErrorCode::NoError;
    }
    }
    // A parameter type the switch does not list is accepted without any change.
    return QlnErrorCode::NoError;
}

} // namespace

FlashConfigurationPtr CliConfiguration::cleanEmmc(const ArgParser::Options& options)
{
    const QString name = QStringLiteral("Clean EMMC");
    // Has no parameters and no parameter values, so adjust can only switch groups here. Unknown
    // groups start disabled.
    FlashConfigurationPtr configuration(new FlashConfiguration(
        DeviceState::DnxFirmware, FlashConfiguration::UnknownGroupsDisabled, QStringLiteral("CleanEMMC"), name, name,
        name, QString(), false, FlashConfiguration::Parameters(), FlashConfiguration::ParameterValues()));
    const QString blank = QStringLiteral("BLANK.bin");
    // Both firmware paths are resolved against the current directory when the configuration is
    // built. The one blank image name fills both OS image arguments.
    configuration->appendCommand(QSharedPointer<FlashCommand>(new DravikFlashCommand(
        QFileInfo(options.fwImage).absoluteFilePath(), QFileInfo(options.fwDnx).absoluteFilePath(), blank, blank,
        QStringLiteral("0x80000000"), QString(), QString(), true)));
    return configuration;
}

int CliConfiguration::choose(const LoggedObject& log, const ArgParser::Options& options,
                             const QSharedPointer<FlashFileManager>& flashFile, FlashConfigurationPtr& configuration)
{
    // Cleared first, so every failing return leaves the configuration null.
    configuration.clear();
    const FlashFileManager::Configurations& configurations = flashFile->getConfigurationsList();
    const auto found = configurations.find(options.configuration);
    // The emptiness test keeps an absent -c from matching any entry.
    if (!options.configuration.isEmpty() && found != configurations.end())
        configuration = found->second;

    // The test is isNull, so an empty but non-null value still takes the FRU path.
    if (options.fruValue.isNull()) {
        if (configurations.empty())
            log.logMessage(Logger::INFO, QStringLiteral("There is no flash configurations"));
        else
            log.logMessage(Logger::INFO,
                           QStringLiteral("Available flash configurations:\n")
                               + flashFile->getFlashConfigurationDetails());
    } else {
        // An unknown -c id gives a null chosen configuration here. The FRU path then falls back to
        // the file's FRU or default configuration, which is why 18 is not returned under
        // --fru-value.
        configuration = fruConfiguration(log, options.fruValue, flashFile, configuration);
        if (!configuration)
            return noDefaultConfiguration(log);
    }

    if (configuration) {
        log.logMessage(Logger::INFO,
                       QStringLiteral("'") + configuration->getID() + QStringLiteral("' configuration used to flash"));
        return QlnErrorCode::NoError;
    }
    // Reached only without --fru-value, because a configuration that was found always returns
    // above.
    if (!options.configuration.isEmpty()) {
        log.logMessage(Logger::ERROR,
                       QStringLiteral("Configuration '") + options.configuration + QStringLiteral("' not found"));
        return QlnErrorCode::CliInvalidArgument;
    }
    // Without -c, the default stands in. For example, a file listing no configurations ends here
    // with 14.
    configuration = flashFile->getDefaultConfiguration();
    if (!configuration)
        return noDefaultConfiguration(log);
    log.logMessage(Logger::INFO,
                   QStringLiteral("Default configuration used to flash [") + configuration->getID()
                       + QStringLiteral("]"));
    return QlnErrorCode::NoError;
}

int CliConfiguration::adjust(const LoggedObject& log, const ArgParser::Options& options,
                             const QSharedPointer<FlashFileManager>& flashFile,
                             const FlashConfigurationPtr& configuration)
{
    // Groups are set before parameters. Changes already applied stay in place when a later entry
    // fails.
    for (auto group = options.groupsState.cbegin(); group != options.groupsState.cend(); ++group) {
        const int code = setGroupEnabled(log, group.key(), group.value(), configuration);
        if (code != QlnErrorCode::NoError)
            return code;
    }
    for (auto entry = options.parameterValues.cbegin(); entry != options.parameterValues.cend(); ++entry) {
        const int code = setParameterValue(log, entry.key(), entry.value(), flashFile, configuration);
        if (code != QlnErrorCode::NoError)
            return code;
    }
    // A null error means the configuration is consistent. The check runs last, so it also covers
    // the values the options just chose.
    const QString error = configuration->getError();
    if (!error.isNull())
        return invalidFlashFile(log, error);
    // The details substitute every command's parameters: built only for a log that shows them.
    if (log.getLogHandler()->isDelivered(Logger::DEBUG))
        log.logMessage(Logger::DEBUG, configuration->getDetails());
    return QlnErrorCode::NoError;
}
