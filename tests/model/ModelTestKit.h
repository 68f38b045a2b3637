/*
 * Builds the fixtures the model tests share. ScriptedCommand stands in for a real command kind: a
 * test sets its public fields before a run, execute calls performCommand once per attempt, and the
 * command records each attempt number so the test can see which attempts ran. makeDevice,
 * makeConfiguration and makeRunner are meant to be chained, since a runner needs a device and a
 * configuration. Only a runner given a recorder has its lines captured, and relayApplicationLog
 * routes the global log into the same recorder under its own tag so tests can tell the two sources
 * apart.
 */
#pragma once

// Small pieces the model tests share: a command kind whose attempts a test scripts, the application
// log relayed into a recording sink, a device on a USB port, a configuration and its runner.

#include "FakeFlashFile.h"
#include "RecordingLogSink.h"
#include "core/MessageHandler.h"
#include "engine/FlashDevice2.h"
#include "engine/FlashRunner.h"
#include "model/FlashCommand.h"
#include "model/FlashConfiguration.h"
#include "platform/json/JsonObjectList.h"

#include <functional>
#include <vector>

// A command kind driven by the test: each attempt answers the next scripted result (the last one
// repeats), or whatever `onPerform` decides.
class ScriptedCommand : public FlashCommand
{
public:
    using Perform = std::function<int(const SharedPointer<FlashRunner>&, uint64_t, QString&)>;

    // results defaults to a single success, so an unscripted command succeeds on its first
    // attempt; data is passed to the base as given and may be null.
    explicit ScriptedCommand(const QString& name, std::vector<int> results = {PerformSuccess},
                             FlashCommandData* data = nullptr)
        : FlashCommand(data)
        , m_name(name)
        , m_results(std::move(results))
    { }

    // Tool "scripted": "name" (text), "text" (a text with references), "refuse" (true: the
    // creator returns null).
    static FlashCommand* create(const JsonObject& json)
    {
        // A null result means the shared fields, such as the precondition, did not parse, and
        // creation stops there.
        FlashCommandData* data = getCommandData(json);
        if (!data)
            return nullptr;
        bool refuse = false;
        json.getBoolean(QStringLiteral("refuse"), refuse);
        // No command is built in this branch, so the data it would have taken is deleted here
        // before the creator reports null.
        if (refuse) {
            delete data;
            return nullptr;
        }
        QString name;
        json.getString(QStringLiteral("name"), name);
        // The script is fixed to one success; tests that need another script build ScriptedCommand
        // directly.
        auto* command = new ScriptedCommand(name, {PerformSuccess}, data);
        // text is optional; when it is missing m_text stays null and adds no parameter references.
        json.getString(QStringLiteral("text"), command->m_text);
        return command;
    }

    QString getLogCommand(const SharedPointer<FlashRunner>&) const override { return m_name; }
    QString getLogCommand(const FlashConfiguration&) const override { return m_name; }
    FlashTypes::CommandType getType() const override { return m_type; }
    bool isMandatory() const override { return m_mandatory; }
    uint64_t getTimeout() const override { return m_timeout; }
    std::set<CommandParameter> getParameterKeys() const override
    {
        // Keys referenced in m_text are merged into the base's set, so a reference in the tool
        // text counts as a parameter use, just like one in the precondition.
        std::set<CommandParameter> keys = FlashCommand::getParameterKeys();
        addParameterKeys(m_text, keys);
        return keys;
    }
    QString checkParameters(const FlashConfiguration& configuration, std::set<QString>& definedVariables) const override
    {
        // The variable is declared only when the base check passes with a null error, and it goes
        // into the caller's set so later checks that share that set can see it.
        const QString error = FlashCommand::checkParameters(configuration, definedVariables);
        if (error.isNull() && !m_definesVariable.isEmpty())
            definedVariables.insert(m_definesVariable);
        return error;
    }
    JsonObject toJson() const override
    {
        // Writes only the shared base fields plus the tool id and the name.
        JsonObject json = getJsonBase();
        json.setValue(QStringLiteral("tool"), getToolId());
        json.setValue(QStringLiteral("name"), m_name);
        return json;
    }
    QString getToolId() const override { return QStringLiteral("scripted"); }
    QString getToolParameters() const override { return m_text; }
    QSharedPointer<FlashCommand> clone() const override
    {
        // Copy-constructs, so the copy starts with the same script, callback, flags and recorded
        // attempts.
        return QSharedPointer<FlashCommand>(new ScriptedCommand(*this));
    }
    JsonObjectList getJsonEditorInterface() const override { return JsonObjectList(); }
    int performCommand(const SharedPointer<FlashRunner>& runner, const SharedPointer<FlashDevice2>&, uint64_t attempt,
                       QString& error) const override
    {
        // Recorded before the callback or script runs, so the list holds every attempt in order
        // even when m_onPerform decides the result.
        m_attempts.push_back(attempt);
        if (m_onPerform)
            return m_onPerform(runner, attempt, error);
        // Attempt numbers start at 1. Attempt n reads results[n-1], and any attempt past the
        // script reads the last entry: with {Retry, Success}, attempts 1, 2 and 5 read Retry,
        // Success and Success.
        const std::size_t index = std::min<std::size_t>(attempt - 1, m_results.size() - 1);
        return m_results[index];
    }

    QString m_name;
    QString m_text;
    QString m_definesVariable;
    std::vector<int> m_results;
    // When set, it replaces the script entirely; it receives the runner, so a test can cancel from
    // inside a command.
    Perform m_onPerform;
    FlashTypes::CommandType m_type = FlashTypes::CommandType::Shell;
    bool m_mandatory = true;
    uint64_t m_timeout = 1000;
    // mutable because performCommand is const; an empty list means the command was never
    // performed.
    mutable std::vector<uint64_t> m_attempts;
};

// Relays the application log into `sink`, each line tagged "app".
inline void relayApplicationLog(RecordingLogSink& sink)
{
    // A direct connection records each line in the emitting thread before the log call returns, so
    // a test can read the sink right after the code under test. Because the sink is the context
    // object, the connection ends when the sink is destroyed.
    QObject::connect(
        MessageHandler::instance(), &MessageHandler::newLog, &sink,
        [&sink](LOGLEVEL level, const QString&, const QString& text) {
            sink.relay(QStringLiteral("app"), Logger::LogLevel(level), text);
        },
        Qt::DirectConnection);
}

// The defaults give a connected device in the main OS on a USB port; tests pass an empty
// PortNumber to get a device on which a run fails.
inline SharedPointer<FlashDevice2> makeDevice(const QString& serial = QStringLiteral("SER123"),
                                              const PortNumber& port = PortNumber::usbPort(QStringLiteral("1-2")))
{
    DummyDevice data;
    data.setPort(port);
    data.setSerial(serial);
    data.setState(DeviceState::MainOs);
    data.setConnected(true);
    return SharedPointer<FlashDevice2>(new FlashDevice2(data, nullptr));
}

inline QSharedPointer<FlashConfiguration>
makeConfiguration(FlashConfiguration::UnknownGroupBehavior behavior = FlashConfiguration::UnknownGroupsEnabled,
                  const FlashConfiguration::Parameters& parameters = {},
                  const FlashConfiguration::ParameterValues& values = {})
{
    // The start state MainOs appears as mos in the details and JSON, and the id cfg and the name
    // Configuration are what those tests expect.
    return QSharedPointer<FlashConfiguration>(
        new FlashConfiguration(DeviceState::MainOs, behavior, QStringLiteral("cfg"), QStringLiteral("Configuration"),
                               QString(), QString(), QString(), false, parameters, values));
}

// A runner for `configuration` on `device`, its lines going to `recorder`.
inline SharedPointer<FlashRunner> makeRunner(const SharedPointer<FlashDevice2>& device,
                                             const QSharedPointer<FlashConfiguration>& configuration,
                                             RecordingLogSink* recorder = nullptr)
{
    // Without a recorder the runner's own lines are not captured; tests that only check results or
    // signals leave it out.
    SharedPointer<FlashRunner> runner(new FlashRunner(nullptr, device, configuration));
    if (recorder)
        recorder->bind(*runner);
    return runner;
}
