/*
 * Builds flash commands from JSON through a registry of creators keyed by tool id, shared across
 * threads under one mutex, and keeps each command's precondition in a FlashCommandData it owns.
 * The precondition's expression, its skip flag, the script made from it and the parameter
 * references it names live together in that data. execute evaluates the precondition script
 * through the runner, then calls performCommand in a loop that repeats only on PerformRetry,
 * mapping each Perform code to an ExecuteResult and a log level. References such as ${name} and
 * ${name,option} in texts are replaced either during a run, through RunReferenceResolver, or
 * against a configuration alone. Predefined keys for the device, the flash folder and the host win
 * over parameters of the same name. checkParameters checks the same references against a
 * configuration before any run.
 */
#include "model/FlashCommand.h"

#include "core/ApplicationLog.h"
#include "engine/FlashDevice2.h"
#include "engine/FlashRunner.h"
#include "engine/FlashScriptEngine.h"
#include "model/FlashConfiguration.h"
#include "model/FlashFileContext.h"
#include "model/FlashParameter.h"
#include "model/FlashParameterValue.h"
#include "model/FlashVariable.h"
#include "model/FlashVariableValue.h"
#include "model/ParameterReferences.h"
#include "platform/utility/OSVersion.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QScriptValue>
#include <QStringList>

#include <limits>

namespace {

// The exact text "true" stands for no precondition: hasPrecondition compares against it, and
// getJsonBase leaves the precondition out when the expression equals it and skipOnFailure is
// false.
const QString kNoPrecondition = QStringLiteral("true");

QString quoted(const QString& name)
{
    // A null name stays null so execute can test isNull and drop its "Running" and "Retrying"
    // lines; an empty but non-null name still becomes two backticks.
    return name.isNull() ? QString() : QLatin1Char('`') + name + QLatin1Char('`');
}

bool isList(const QVariant& value)
{
    // A QStringList counts as a list as well as a QVariantList, so neither can be substituted into
    // a text.
    const int type = value.userType();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

bool isObject(const QVariant& value)
{
    const int type = value.userType();
    return type == QMetaType::QVariantMap || type == QMetaType::QVariantHash;
}

// The message for a variable value that cannot stand in a text, or a null string when it can.
QString variableProblem(const QVariant& value, const QString& subject)
{
    // An invalid variant and a valid but null one give the same message, and they are tested
    // before the list and object cases.
    if (!value.isValid() || value.isNull())
        return subject + QStringLiteral(" is null or undefined");
    if (isList(value))
        return subject + QStringLiteral(" is a list");
    if (isObject(value))
        return subject + QStringLiteral(" is a object");
    return QString();
}

// The host system is asked at most once per substitution, and again only while the
// architecture text is still unknown.
class HostDescription
{
public:
    // A second ask happens only when the architecture is wanted and the first ask left it null; an
    // empty architecture counts as known and is not asked for again.
    QString name(bool architectureWanted)
    {
        if (!m_asked || (architectureWanted && m_architecture.isNull()))
            ask();
        return m_name;
    }

    QString architecture()
    {
        // Called only for its side effect of asking the host when the architecture is still null.
        name(true);
        return m_architecture;
    }

private:
    void ask()
    {
        const OSVersion version = getOSVersion();
        m_asked = true;
        m_name = QString::fromUtf8(version.name);
        switch (version.arch) {
        case OSArch64:
            m_architecture = QStringLiteral("64");
            break;
        case OSArch32:
            m_architecture = QStringLiteral("32");
            break;
        // An unknown architecture becomes an empty text, not a null one, so ${hostOsArch} resolves
        // to nothing and the host is not asked again.
        case OSArchUnknown:
            m_architecture = QLatin1String("");
            break;
        default:
            // Any other value leaves the architecture null, so each later architecture() call asks
            // the host again.
            m_architecture = QString();
            break;
        }
    }

    bool m_asked = false;
    QString m_name;
    QString m_architecture;
};

// A reference's value, or the reason it stays as written (a null reason: it stays without a fault).
struct Resolution
{
    std::optional<QString> value;
    QString problem;
};

// A resolved value always carries a null problem and an unresolved one never carries a value, so
// replaceParameters reports a problem only for references that stayed as written.
Resolution resolvedTo(const QString& value)
{
    return {value, QString()};
}

Resolution unresolved(const QString& problem)
{
    return {std::nullopt, problem};
}

// What the predefined keys are read from during one substitution.
struct PredefinedSource
{
    const FlashDevice2* device;              // null: the device keys are ordinary parameter names
    const FlashConfiguration* configuration; // null: no configuration is loaded
    // Kept in the source so one substitution shares a single host answer across every hostOsName
    // and hostOsArch reference.
    HostDescription host;
};

Resolution flashFolder(PredefinedSource& source)
{
    // The folder comes from the configuration's flash file context; for a file at
    // /work/boards/flash.json the result is /work/boards.
    if (!source.configuration)
        return unresolved(QStringLiteral("Cannot use ${flashDir} predefined key without loading a configuration"));
    const QSharedPointer<FlashFileContext> flashFile = source.configuration->getFlashFileContext();
    if (!flashFile || flashFile->getPath().isEmpty())
        return unresolved(QStringLiteral("Cannot use ${flashDir} predefined key without loading a file from disk"));
    return resolvedTo(QFileInfo(flashFile->getPath()).absolutePath());
}

struct PredefinedKey
{
    const char* name;
    bool needsDevice; // without a device the name is an ordinary parameter name
    Resolution (*read)(PredefinedSource& source);

    // Keys that need no device are always available; device keys are available only when a device
    // is set.
    bool isAvailable(const PredefinedSource& source) const { return !needsDevice || source.device; }
};

// Predefined keys come before the parameters of the same name.
const PredefinedKey kPredefinedKeys[] = {
    {"serial", true, [](PredefinedSource& source) { return resolvedTo(source.device->getSerial()); }},
    {"soc_sn", true, [](PredefinedSource& source) { return resolvedTo(source.device->getSocSerial()); }},
    {"soc_serial", true, [](PredefinedSource& source) { return resolvedTo(source.device->getSocSerial()); }},
    {"os_sn", true, [](PredefinedSource& source) { return resolvedTo(source.device->getPlatformSerial()); }},
    {"os_serial", true, [](PredefinedSource& source) { return resolvedTo(source.device->getPlatformSerial()); }},
    {"port", true, [](PredefinedSource& source) { return resolvedTo(source.device->getPort().toString()); }},
    {"flash_dir", false, flashFolder},
    {"flashDir", false, flashFolder},
    {"hostOsName", false, [](PredefinedSource& source) { return resolvedTo(source.host.name(false)); }},
    {"hostOsArch", false, [](PredefinedSource& source) { return resolvedTo(source.host.architecture()); }},
};

const PredefinedKey* findPredefinedKey(const QString& name)
{
    // Linear search with an exact, case-sensitive match of the name.
    for (const PredefinedKey& key : kPredefinedKeys) {
        if (name == QLatin1String(key.name))
            return &key;
    }
    return nullptr;
}

// Resolves the references of texts for one run: predefined keys first, then the run's parameters.
class RunReferenceResolver
{
public:
    explicit RunReferenceResolver(FlashRunner& runner)
        : m_runner(runner)
        , m_configuration(runner.getConfiguration())
        , m_source{runner.getDevice().data(), m_configuration.data(), HostDescription()}
    { }

    Resolution resolve(const QString& name, const QString& option)
    {
        // A device key without a device falls through to the run's parameters, so ${port} then
        // reads a parameter named port.
        const PredefinedKey* key = findPredefinedKey(name);
        if (key && key->isAvailable(m_source))
            return predefined(*key, option);
        const QSharedPointer<FlashParameter> parameter = m_runner.getFlashParameter(name);
        if (!parameter)
            return unresolved(QStringLiteral("Unknown parameter key '") + name + QLatin1Char('\''));
        // Variables take no option, and their runtime value must be a single value rather than
        // null, a list or an object.
        const auto variable = parameter.dynamicCast<FlashVariable>();
        if (variable && !option.isNull())
            return unresolved(QStringLiteral("Cannot used dynamic option selection on variables"));
        if (variable)
            return variableText(variable->getVariableValue()->getVariant(m_runner),
                                QStringLiteral("The variable ") + name);
        if (!option.isNull())
            return selectedOption(name, option);
        // A plain parameter without an option uses the run's value for it; a missing value is
        // reported rather than left silent.
        const QSharedPointer<FlashParameterValue> value = m_runner.getFlashParameterValue(name);
        if (!value)
            return unresolved(QStringLiteral("No default value set in configuration for the parameter '") + name
                              + QLatin1Char('\''));
        return resolvedTo(value->getValue(m_runner));
    }

private:
    Resolution predefined(const PredefinedKey& key, const QString& option)
    {
        // The option is rejected only after the key resolved, so ${flashDir,x} without a
        // configuration reports the missing configuration instead.
        const Resolution resolution = key.read(m_source);
        if (resolution.value && !option.isNull())
            return unresolved(QStringLiteral("Cannot used dynamic option selection on predefined keys"));
        return resolution;
    }

    static Resolution variableText(const QVariant& value, const QString& subject)
    {
        const QString problem = variableProblem(value, subject);
        return problem.isNull() ? resolvedTo(value.toString()) : unresolved(problem);
    }

    // ${name,option}: `option` names the parameter whose value is the option id of `name`.
    Resolution selectedOption(const QString& name, const QString& option)
    {
        // The selector is looked up by the option's name: in ${fw,board} it is board's value.
        const QSharedPointer<FlashParameterValue> selector = m_runner.getFlashParameterValue(option);
        if (!selector)
            return unresolved(QStringLiteral("Undefined parameter '") + option
                              + QStringLiteral("' value used as parameter option index for '") + name
                              + QLatin1Char('\''));
        Resolution optionId;
        // A variable selector's value comes from its runtime variant and must be a single value;
        // any other selector uses its stored value, read without the runner.
        if (selector->getParameterType() == FlashParameter::Variable) {
            const auto variableValue = selector.dynamicCast<FlashVariableValue>();
            optionId = variableText(variableValue ? variableValue->getVariant(m_runner) : QVariant(),
                                    QStringLiteral("The variable ") + option
                                        + QStringLiteral(" used for the dynamic option selection of '") + name
                                        + QLatin1Char('\''));
        } else {
            optionId = resolvedTo(selector->getValue());
        }
        // A selector without a value leaves the reference as written, without a fault.
        if (!optionId.value || optionId.value->isNull())
            return unresolved(optionId.problem);
        // Continuing ${fw,board}: if board's value is "b2", this fetches fw's value for option
        // "b2", and fails if fw has no such option.
        const QSharedPointer<FlashParameterValue> value = m_runner.getFlashParameterValue(name, *optionId.value);
        if (!value)
            return unresolved(QStringLiteral("The parameter '") + name
                              + QStringLiteral("' does not have option index '") + *optionId.value + QLatin1Char('\''));
        return resolvedTo(value->getValue(m_runner));
    }

    FlashRunner& m_runner;
    // Declared before m_source so it is initialised first; it keeps the configuration alive while
    // m_source holds only its raw pointer.
    const QSharedPointer<FlashConfiguration> m_configuration;
    PredefinedSource m_source;
};

// The options change the user tools' kinds on the GUI thread while the flash tab may be loading a
// file on a thread of its own.
QMutex& factoriesMutex()
{
    // A function-local static is created once, on first use, even when several threads reach it at
    // the same time.
    static QMutex mutex;
    return mutex;
}

} // namespace

// In this file the registry is read and changed only while factoriesMutex is held.
FlashCommand::Factories FlashCommand::ms_kFactories;

FlashCommand::CommandParameter::CommandParameter(const QString& name, const QString& option)
    : name(name)
    , option(option)
{ }

bool FlashCommand::CommandParameter::operator<(const CommandParameter& other) const
{
    // QString::compare sees a null and an empty text as equal, so for one name the set keeps at
    // most one of a null and an empty option.
    const int byName = QString::compare(name, other.name);
    if (byName != 0)
        return byName < 0;
    return QString::compare(option, other.option) < 0;
}

FlashCommand::FlashCommandData::FlashCommandData(const QString& expression, bool skipOnFailure)
    : expression(expression)
    , skipOnFailure(skipOnFailure)
{
    // The script, not the expression, is what execute runs; escapeFlashParameters fills
    // `parameters`, which getParameterKeys later returns.
    script = FlashScriptEngine::escapeFlashParameters(expression, parameters);
}

bool FlashCommand::addCommandFactory(const char* toolId, Creator creator)
{
    qDebug() << "Adding" << toolId << "tool";
    const QMutexLocker locker(&factoriesMutex());
    // emplace never overwrites: registering an id a second time returns false and keeps the first
    // creator.
    return ms_kFactories.emplace(std::string(toolId), creator).second;
}

bool FlashCommand::removeCommandFactory(const char* toolId)
{
    const QMutexLocker locker(&factoriesMutex());
    // Returns whether an entry was removed; an unknown id gives false.
    return ms_kFactories.erase(std::string(toolId)) != 0;
}

QSharedPointer<FlashCommand> FlashCommand::getCommandFromJson(const JsonObject& command)
{
    QString tool;
    // A missing tool and a tool that is not a string both fail here.
    if (command.getString(QStringLiteral("tool"), tool) != JsonObject::Found) {
        ApplicationLog::write(ERROR, QStringLiteral("Cannot create command, invalid 'tool' value "));
        return {};
    }
    // Tool ids compare byte for byte: letter case matters.
    Creator creator = nullptr;
    {
        const QMutexLocker locker(&factoriesMutex());
        // The creator is copied out so the lock is released before the creator runs.
        const auto factory = ms_kFactories.find(tool.toUtf8().toStdString());
        if (factory != ms_kFactories.end())
            creator = factory->second;
    }
    if (!creator) {
        ApplicationLog::write(ERROR,
                              QStringLiteral("Cannot create command, unknown tool '") + tool + QLatin1Char('\''));
        return {};
    }
    // The created command is owned by the returned shared pointer; a null result from the creator
    // is logged and gives a null pointer.
    FlashCommand* created = creator(command);
    if (!created) {
        ApplicationLog::write(ERROR, QStringLiteral("Cannot create command with tool \"") + tool + QLatin1Char('"'));
        return {};
    }
    return QSharedPointer<FlashCommand>(created);
}

// Returns heap data for the FlashCommand constructor to own, or null on a malformed precondition;
// with no precondition at all the default "true" with no skip is returned.
FlashCommand::FlashCommandData* FlashCommand::getCommandData(const JsonObject& command)
{
    QString expression = kNoPrecondition;
    bool skipOnFailure = false;
    JsonObject precondition;
    switch (command.getObject(QStringLiteral("precondition"), precondition)) {
    case JsonObject::Found:
        break;
    case JsonObject::WrongType:
        ApplicationLog::write(ERROR, QStringLiteral("Invalid precondition type"));
        return nullptr;
    // Every status other than Found and WrongType is taken as an absent precondition and gives the
    // default data.
    default:
        return new FlashCommandData(expression, skipOnFailure);
    }
    switch (precondition.getString(QStringLiteral("expression"), expression)) {
    case JsonObject::Found:
        break;
    case JsonObject::WrongType:
        ApplicationLog::write(ERROR, QStringLiteral("Invalid command precondition expression"));
        return nullptr;
    default:
        ApplicationLog::write(ERROR, QStringLiteral("Missing command precondition expression"));
        return nullptr;
    }
    // skipOnFailure is optional and stays false when absent; only a value of the wrong type is an
    // error.
    if (precondition.getBoolean(QStringLiteral("skipOnFailure"), skipOnFailure) == JsonObject::WrongType) {
        ApplicationLog::write(ERROR, QStringLiteral("Invalid skipOnFailure value"));
        return nullptr;
    }
    return new FlashCommandData(expression, skipOnFailure);
}

// The command owns its data and deletes it in the destructor; a null argument gives the default
// "true" precondition without skip.
FlashCommand::FlashCommand(FlashCommandData* data)
    : m_data(data ? data : new FlashCommandData(kNoPrecondition, false))
{ }

// The data is copied so each command deletes its own, and the QObject base is built fresh because
// QObject cannot be copied.
FlashCommand::FlashCommand(const FlashCommand& other)
    : QObject()
    , m_group(other.m_group)
    , m_data(new FlashCommandData(*other.m_data))
{ }

FlashCommand::~FlashCommand()
{
    delete m_data;
}

QString FlashCommand::getUserFriendlyCommand(const SharedPointer<FlashRunner>& runner) const
{
    return getLogCommand(runner);
}

QString FlashCommand::getUserFriendlyCommand(const FlashConfiguration& configuration) const
{
    return getLogCommand(configuration);
}

QString FlashCommand::getDetails(const FlashConfiguration& configuration) const
{
    return getLogCommand(configuration);
}

std::set<FlashCommand::CommandParameter> FlashCommand::getParameterKeys() const
{
    return m_data->parameters;
}

bool FlashCommand::hasParameter(const QString& name) const
{
    // Matches the name with any option, or with none.
    for (const CommandParameter& key : getParameterKeys()) {
        if (key.name == name)
            return true;
    }
    return false;
}

bool FlashCommand::hasParameter(const QString& name, const QString& option) const
{
    const std::set<CommandParameter> keys = getParameterKeys();
    // Matches name and option exactly; a null option stands for a reference written without one.
    return keys.find(CommandParameter(name, option)) != keys.end();
}

QString FlashCommand::checkParameters(const FlashConfiguration& configuration,
                                      std::set<QString>& definedVariables) const
{
    return checkParameters(configuration, getParameterKeys(), definedVariables);
}

JsonObjectList FlashCommand::fillEditorInterface(JsonObjectList form, const std::map<QString, QVariant>& values)
{
    // The form is taken by value, so the caller's list is unchanged; fields without a string id,
    // or whose id has no entry in values, keep their value.
    for (JsonObject& field : form) {
        QString id;
        if (field.getString(QStringLiteral("id"), id) != JsonObject::Found)
            continue;
        const auto value = values.find(id);
        if (value != values.end())
            field.setValue(QStringLiteral("value"), value->second);
    }
    return form;
}

bool FlashCommand::hasRunner(const SharedPointer<FlashRunner>& runner)
{
    if (!runner.isNull())
        return true;
    // Logs at TRACE only; callers decide what the failure means for the user.
    ApplicationLog::write(TRACE, QStringLiteral("Invalid runner pointer"));
    return false;
}

JsonObject FlashCommand::getJsonBase() const
{
    JsonObject json;
    if (!m_group.isEmpty())
        json.setValue(QStringLiteral("group"), m_group);
    // The precondition is written only when it differs from the default, which getCommandData
    // reads back as the same data.
    if (m_data->expression != kNoPrecondition || m_data->skipOnFailure) {
        JsonObject precondition;
        precondition.setValue(QStringLiteral("expression"), m_data->expression);
        precondition.setValue(QStringLiteral("skipOnFailure"), m_data->skipOnFailure);
        json.setValue(QStringLiteral("precondition"), precondition);
    }
    return json;
}

QString FlashCommand::checkParameters(const FlashConfiguration& configuration, const std::set<CommandParameter>& keys,
                                      std::set<QString>& definedVariables) const
{
    // A deprecated name is warned about and skipped without further checks; flash_dir is also a
    // predefined key.
    static const std::map<QString, QString> deprecated = {
        {QStringLiteral("flash_dir"), QStringLiteral("flashDir")},
    };
    for (const CommandParameter& key : keys) {
        const auto replacement = deprecated.find(key.name);
        if (replacement != deprecated.end()) {
            ApplicationLog::write(WARNING,
                                  QStringLiteral("${") + key.name
                                      + QStringLiteral("} predefined parameter usage is deprecated."));
            ApplicationLog::write(WARNING,
                                  QStringLiteral("Use ${") + replacement->second + QStringLiteral("} instead"));
            continue;
        }
        // Every predefined key is skipped, device keys included, since a configuration alone has
        // no device to check them against.
        if (findPredefinedKey(key.name))
            continue;
        const QSharedPointer<FlashParameter> parameter = configuration.getParameter(key.name);
        if (!parameter)
            return QStringLiteral("Parameter '") + key.name + QStringLiteral("' not found.");

        QSharedPointer<FlashParameterValue> value;
        QString optionId;
        // For ${fw,board}, board must exist and pass a check without an option, and its value
        // text, say "b2", is the option fw must have a value for.
        if (!key.option.isNull()) {
            const QSharedPointer<FlashParameter> selector = configuration.getParameter(key.option);
            if (!selector)
                return QStringLiteral("Parameter '") + key.option + QStringLiteral("' not found.");
            const QString error = checkParameter(selector, QString(), value, configuration, definedVariables);
            if (!error.isNull())
                return error;
            // If the selector's value text is null, optionId stays null and the parameter is
            // checked as if written without an option.
            optionId = value->getValue();
        }
        // `value` is reused: this call overwrites the selector's value with the parameter's.
        const QString error = checkParameter(parameter, optionId, value, configuration, definedVariables);
        if (!error.isNull())
            return error;
    }
    return QString();
}

bool FlashCommand::hasPrecondition() const
{
    // Only the exact text "true" means no precondition; " true" or "1==1" still runs as one.
    return m_data->expression != kNoPrecondition;
}

bool FlashCommand::hasSkipPrecondition() const
{
    // A skip flag without a precondition has no effect, because nothing can fail.
    return m_data->skipOnFailure && hasPrecondition();
}

const QString& FlashCommand::getPreconditionExpression() const
{
    return m_data->expression;
}

bool FlashCommand::isSkipOnFailure() const
{
    return m_data->skipOnFailure;
}

void FlashCommand::setGroup(const QString& group)
{
    m_group = group;
}

const QString& FlashCommand::getGroup() const
{
    return m_group;
}

ExecuteResult FlashCommand::execute(const SharedPointer<FlashRunner>& runner,
                                    const SharedPointer<FlashDevice2>& device) const
{
    if (runner.isNull()) {
        ApplicationLog::write(ERROR, QStringLiteral("Flash failed to start"));
        ApplicationLog::write(TRACE, QStringLiteral("Invalid runner pointer"));
        return ExecuteFailed;
    }
    if (device.isNull()) {
        runner->logMessage(Logger::ERROR, QStringLiteral("Flash failed to start"));
        runner->logMessage(Logger::TRACE, QStringLiteral("Invalid device pointer"));
        return ExecuteFailed;
    }

    // A command whose log text is null gets a null name, which silences the running and outcome
    // messages below.
    QString name = quoted(getLogCommand(runner));

    if (hasPrecondition()) {
        runner->logMessage(Logger::DEBUG, QStringLiteral("Evaluating precondition : ") + m_data->script);
        QScriptValue result;
        int line = 0;
        // The escaped script runs in the runner; on failure `line` and `result` describe the
        // exception.
        if (!runner->executeScript(m_data->script, result, line)) {
            runner->logMessage(Logger::ERROR, QStringLiteral("Precondition failed to evaluate"));
            runner->logMessage(Logger::DEBUG,
                               QStringLiteral("Exception line ") + QString::number(line) + QStringLiteral(": ")
                                   + result.toString());
            return ExecuteFailed;
        }
        // Only a boolean result is accepted; a number such as 1 or a string fails the command.
        if (!result.isBool()) {
            runner->logMessage(Logger::ERROR, QStringLiteral("Precondition must evaluate a boolean expression"));
            return ExecuteFailed;
        }
        if (!result.toBool()) {
            // A false precondition fails the command unless skipOnFailure is set, which skips it
            // instead.
            if (!m_data->skipOnFailure) {
                runner->logMessage(Logger::ERROR,
                                   QStringLiteral("Precondition for ") + name + QStringLiteral(" failed"));
                return ExecuteFailed;
            }
            runner->logMessage(Logger::INFO,
                               QStringLiteral("Skipping ") + name + QStringLiteral(" command due to precondition"));
            return ExecuteSkipped;
        }
    }

    if (!name.isNull())
        runner->logMessage(Logger::INFO, QStringLiteral("Running ") + name + QStringLiteral(" command"));
    const QString outcome = QStringLiteral("Command ") + name;
    const QString info = getUserFriendlyCommand(runner);
    runner->setProgressionInfo(info);

    ExecuteResult result = ExecuteFailed;
    // `attempt` starts at 1 and is passed to performCommand; the loop repeats only for
    // PerformRetry.
    for (uint64_t attempt = 1;; ++attempt) {
        QString error;
        const int performed = performCommand(runner, device, attempt, error);
        // A message is built only when the command has a name and performCommand left error null;
        // performCommand's own error takes its place.
        if (!name.isNull() && error.isNull()) {
            switch (performed) {
            case PerformSuccess:
                error = outcome + QStringLiteral(" succeed");
                break;
            case PerformFailed:
            case PerformFailedContinue:
            case PerformRetry:
                error = outcome + QStringLiteral(" failed");
                break;
            case PerformCancelled:
                error = outcome + QStringLiteral(" cancelled by user");
                break;
            default:
                break;
            }
        }

        Logger::LogLevel level = Logger::INFO;
        bool retry = false;
        switch (performed) {
        case PerformSuccess:
            result = ExecuteSuccess;
            break;
        case PerformFailed:
            result = ExecuteFailed;
            level = Logger::ERROR;
            break;
        case PerformFailedContinue:
            result = ExecuteFailedContinue;
            level = Logger::WARNING;
            break;
        case PerformCancelled:
            result = ExecuteCancelled;
            level = Logger::WARNING;
            break;
        case PerformRetry:
            // Retries continue until the counter would overflow; at its maximum the retry becomes
            // a failure.
            retry = attempt < std::numeric_limits<uint64_t>::max();
            if (retry) {
                level = Logger::WARNING;
            } else {
                result = ExecuteFailed;
                level = Logger::ERROR;
            }
            break;
        // An unlisted code leaves result as it was, ExecuteFailed, since retry passes never set
        // it.
        default:
            break;
        }

        // A retry's "failed" message is logged as a warning; the final outcome uses the level
        // chosen above.
        if (!error.isNull())
            runner->logMessage(level, error);
        if (!retry)
            break;

        // Before each retry the progression is reset and the name is taken again from
        // getLogCommand with the runner.
        runner->setProgressionInfo(info + QStringLiteral(" (retry)"));
        runner->setCommandProgression(0, 1);
        name = quoted(getLogCommand(runner));
        if (!name.isNull())
            runner->logMessage(Logger::INFO, QStringLiteral("Retrying ") + name + QStringLiteral(" command"));
    }
    return result;
}

void FlashCommand::addParameterKeys(const QString& text, std::set<CommandParameter>& keys)
{
    // References that repeat in a text are stored once, since keys is a set.
    forEachParameterReference(
        text, [&keys](const QString& name, const QString& option) { keys.insert(CommandParameter(name, option)); });
}

QString FlashCommand::replaceParameters(FlashRunner& runner, const QString& text, bool* ok, QString* error)
{
    // A resolver per call shares one host answer and one predefined source across all references
    // in the text.
    RunReferenceResolver resolver(runner);
    QStringList problems;
    const QString result = substituteParameterReferences(text, [&](const QString& name, const QString& option) {
        const Resolution resolution = resolver.resolve(name, option);
        if (!resolution.problem.isNull())
            problems << resolution.problem;
        return resolution.value;
    });
    // ok is false only if some reference left a problem; references left as written with a null
    // problem still count as success.
    if (ok)
        *ok = problems.isEmpty();
    // error is written only when there are problems, with one problem per line, and is left
    // untouched otherwise.
    if (error && !problems.isEmpty())
        *error = problems.join(QLatin1Char('\n'));
    return result;
}

QString FlashCommand::replaceParameters(const FlashConfiguration& configuration, const QString& text, bool* ok)
{
    // The predefined keys ask the disk and the host: a text without references needs none.
    if (!hasParameterReference(text)) {
        if (ok)
            *ok = true;
        return text;
    }
    // With no device the device keys are not available, so their names are left to parameters of
    // the same name.
    PredefinedSource source{nullptr, &configuration, HostDescription()};
    std::map<QString, QString> keys;
    for (const PredefinedKey& key : kPredefinedKeys) {
        if (!key.isAvailable(source))
            continue;
        // Outside a run a key without a value is left to the parameters of its name.
        const Resolution resolution = key.read(source);
        // A key that did not resolve, such as flashDir for a configuration not loaded from disk,
        // is left out of keys.
        if (resolution.value && !resolution.value->isNull())
            keys[QLatin1String(key.name)] = *resolution.value;
    }
    return configuration.replaceParameters(text, keys, ok);
}

QString checkParameter(QSharedPointer<FlashParameter> parameter, const QString& option,
                       QSharedPointer<FlashParameterValue>& value, const FlashConfiguration& configuration,
                       std::set<QString>& definedVariables)
{
    // Builds the same missing-value message for each of the three lookups below.
    const auto missing = [&parameter, &configuration] {
        return QStringLiteral("A value for the parameter '") + parameter->getId()
            + QStringLiteral("' must be specified in configuration '") + configuration.getID() + QStringLiteral("'.");
    };
    if (option.isNull()) {
        // Without an option the parameter's own value is used first, then the value whose id the
        // configuration chose for it.
        value = parameter->getValue();
        if (!value) {
            const QString id = configuration.getParameterValueId(parameter->getId());
            if (id.isNull())
                return missing();
            value = parameter->getValue(id);
            if (!value)
                return missing();
        }
    } else {
        // With an option only that option's value is accepted; there is no fallback.
        value = parameter->getValue(option);
        if (!value)
            return missing();
    }
    // A value that reports its own error fails the check, even when one was found.
    const QString error = value->getError();
    if (!error.isEmpty())
        return error;
    // A variable must already be in definedVariables when this reference is checked; this function
    // only reads the set and never adds to it.
    if (value->getParameterType() == FlashParameter::Variable && definedVariables.count(parameter->getId()) == 0)
        return QStringLiteral("The variable '") + parameter->getId()
            + QStringLiteral("' value is not defined when first used in configuration '") + configuration.getID()
            + QStringLiteral("'.");
    return QString();
}
