/*
 * Checks FlashConfiguration: how execute walks its command list, which commands the groups let
 * run, the delay between commands, and the texts, JSON, links, parameter values and copies it
 * produces. execute takes a runner and a device, returns a FlashStatus, and sets its last argument
 * to the command the run ended on, or to null when none ran. The commands are ScriptedCommand
 * instances, so each test reads m_attempts to see which ones ran. Groups are attached with a
 * default state and then switched by setGroupEnabled or the group form, and getGroupsStatus reads
 * the state back. Tests that change FMConst::COMMAND_DELAY hold a SettingsScope while they run.
 */
#include "ModelTestKit.h"
#include "SettingsScope.h"

#include "core/MetaTypes.h"

#include "core/FMConst.h"
#include "model/FlashGroup.h"
#include "model/FlashParameterValueString.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <limits>

namespace {

// An empty group leaves the command outside any group, so it runs under either unlisted-group
// behavior.
QSharedPointer<ScriptedCommand> command(const QString& name, const QString& group = QString(),
                                        std::vector<int> results = {PerformSuccess})
{
    QSharedPointer<ScriptedCommand> created(new ScriptedCommand(name, std::move(results)));
    created->setGroup(group);
    return created;
}

QSharedPointer<FlashGroup> group(const QString& id)
{
    // The name and tooltip are derived from the id, as g name and g tip in groupForm.
    return QSharedPointer<FlashGroup>(new FlashGroup(id, id + QStringLiteral(" name"), id + QStringLiteral(" tip")));
}

} // namespace

// A configuration: its run loop, its groups, its texts and its copies.
class tst_FlashConfiguration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void unlistedGroups_data();
    void unlistedGroups();
    void disabledGroupsRunNothing();
    void groupSwitchLogs();
    void groupForm();
    void groupsStateIsWrittenWithDefaults_data();
    void groupsStateIsWrittenWithDefaults();
    void delayOnlyBetweenCommands();
    void runKeepsTheDelayItStartedWith();
    void cancelDuringDelayInterrupts();
    void cancelDuringLastCommandInterrupts();
    void failingCommandComesBack();
    void skippedAndContinuingFailuresCountAsDone();
    void runWithoutDeviceConnectionOrRunnerFails();
    void detailsText();
    void documentationLink_data();
    void documentationLink();
    void selectedValues();
    void cloneIsDeep();
    void cloneForFileCopy();

private:
    SharedPointer<FlashDevice2> m_device;
    RecordingLogSink m_recorder;
};

void tst_FlashConfiguration::initTestCase()
{
    registerMetaTypes();
    // The name and version fill ${appName} and ${appVersion} in documentationLink.
    QCoreApplication::setApplicationName(QStringLiteral("quillonlite"));
    QCoreApplication::setApplicationVersion(QStringLiteral("5.3.2.0"));
    m_device = makeDevice();
    relayApplicationLog(m_recorder);
}

void tst_FlashConfiguration::init()
{
    m_recorder.clear();
}

void tst_FlashConfiguration::unlistedGroups_data()
{
    // behavior is stored as an int and cast back in the test. run lists the commands expected to
    // run, and skippedMark is the s= flag expected on A's details line.
    QTest::addColumn<int>("behavior");
    QTest::addColumn<QStringList>("run");
    QTest::addColumn<QString>("skippedMark");

    // A's group g is never attached, so it counts as unlisted: the enabled behavior runs A and the
    // disabled behavior skips it.
    QTest::newRow("formats 2.x and XML") << int(FlashConfiguration::UnknownGroupsEnabled) << QStringList{"A", "B"}
                                         << "s=no";
    QTest::newRow("format 3.0") << int(FlashConfiguration::UnknownGroupsDisabled) << QStringList{"B"} << "s=yes";
}

void tst_FlashConfiguration::unlistedGroups()
{
    QFETCH(int, behavior);
    QFETCH(QStringList, run);
    QFETCH(QString, skippedMark);
    const auto configuration = makeConfiguration(FlashConfiguration::UnknownGroupBehavior(behavior));
    // A sits in the unlisted group g, while B has no group and runs either way.
    const auto a = command(QStringLiteral("A"), QStringLiteral("g"));
    const auto b = command(QStringLiteral("B"));
    configuration->appendCommand(a);
    configuration->appendCommand(b);
    const SharedPointer<FlashRunner> runner = makeRunner(m_device, configuration, &m_recorder);

    QSharedPointer<FlashCommand> last;
    // Skipping a command because of its group is not a failure, so the run still succeeds.
    QCOMPARE(configuration->execute(runner, m_device, last), FlashTypes::FlashStatus::Success);

    QStringList ran;
    for (const auto& candidate : {a, b}) {
        if (!candidate->m_attempts.empty())
            ran << candidate->m_name;
    }
    QCOMPARE(ran, run);
    // The disables line appears only when A was skipped.
    const QStringList disabled = m_recorder.rendered({QStringLiteral("DEBUG Group")});
    QCOMPARE(disabled,
             run.size() == 2 ? QStringList() : QStringList{QStringLiteral("DEBUG Group 'g' disables command `A`")});
    const QStringList details = configuration->getDetails().split('\n');
    // The commands are the last lines of the details, A on the second to last and B on the last;
    // B's s=no shows that an ungrouped command is never marked.
    QVERIFY2(details.at(details.size() - 2).contains(skippedMark), qPrintable(details.join('\n')));
    QVERIFY(details.last().contains(QStringLiteral("s=no")));
}

void tst_FlashConfiguration::disabledGroupsRunNothing()
{
    const auto configuration = makeConfiguration(FlashConfiguration::UnknownGroupsEnabled);
    // Group g is attached with a default of off, so both of its commands are skipped.
    configuration->attachGroup(group(QStringLiteral("g")), false);
    configuration->appendCommand(command(QStringLiteral("A"), QStringLiteral("g")));
    // A null entry sits between them; it is neither run nor counted, which makes the total 2.
    configuration->appendCommand(QSharedPointer<FlashCommand>());
    configuration->appendCommand(command(QStringLiteral("B"), QStringLiteral("g")));
    const SharedPointer<FlashRunner> runner = makeRunner(m_device, configuration, &m_recorder);
    QSignalSpy progress(runner.data(), &FlashRunner::progressionChanged);

    QSharedPointer<FlashCommand> last;
    QCOMPARE(configuration->execute(runner, m_device, last), FlashTypes::FlashStatus::Success);
    // Nothing ran, so last stays null even though the run succeeded.
    QVERIFY(!last);
    QCOMPARE(m_recorder.rendered({QStringLiteral("DEBUG Group")}),
             (QStringList{QStringLiteral("DEBUG Group 'g' disables command `A`"),
                          QStringLiteral("DEBUG Group 'g' disables command `B`")}));
    // There is a single emission, 0 of 2, at the start: commands disabled by a group add no
    // progress.
    QCOMPARE(progress.count(), 1);
    QCOMPARE(progress.first(), (QList<QVariant>{QVariant::fromValue(uint64_t(0)), QVariant::fromValue(uint64_t(2))}));
}

void tst_FlashConfiguration::groupSwitchLogs()
{
    const auto configuration = makeConfiguration(FlashConfiguration::UnknownGroupsDisabled);
    configuration->attachGroup(group(QStringLiteral("g")), true);
    configuration->attachGroup(group(QStringLiteral("g")), false); // the first attach wins

    configuration->setGroupEnabled(QStringLiteral("g"), false);
    // Disabling a group that is already disabled logs again, because repeated calls are not
    // filtered out.
    configuration->setGroupEnabled(QStringLiteral("g"), false);
    // Group ids are case-sensitive: G does not find g, and the call only logs a warning.
    configuration->setGroupEnabled(QStringLiteral("G"), true);

    QCOMPARE(m_recorder.rendered({QStringLiteral("app ")}),
             (QStringList{QStringLiteral("app DEBUG The group 'g' is disabled"),
                          QStringLiteral("app DEBUG The group 'g' is disabled"),
                          QStringLiteral("app WARNING Group with ID 'G' not found in the flash configuration")}));
    const std::list<FlashConfiguration::Group> states = configuration->getGroupsStatus();
    QCOMPARE(states.size(), std::size_t(1));
    // The current state follows the calls, while the default keeps the first attach's true.
    QVERIFY(!states.front().enabled);
    QVERIFY(states.front().defaultEnabled);
}

void tst_FlashConfiguration::groupForm()
{
    const auto configuration = makeConfiguration(FlashConfiguration::UnknownGroupsDisabled);
    configuration->attachGroup(group(QStringLiteral("g")), true);
    configuration->attachGroup(group(QStringLiteral("h")), true);
    // g gets a boolean false, while h gets the string no, which is not a boolean and leaves h
    // enabled.
    JsonObject answer;
    answer.setValue(QStringLiteral("g"), false);
    answer.setValue(QStringLiteral("h"), QStringLiteral("no"));
    // Cleared after attaching, so only lines from applying the form are compared.
    m_recorder.clear();

    configuration->setJsonGroupInterfaceResult(answer);

    QCOMPARE(m_recorder.rendered({QStringLiteral("app ")}),
             QStringList{QStringLiteral("app DEBUG The group 'g' is disabled")});
    const JsonObjectList current = configuration->getJsonGroupInterface();
    const JsonObjectList defaults = configuration->getJsonGroupDefaultInterface();
    QCOMPARE(current.size(), 3);
    // The form opens with a label entry, followed by one checkbox per attached group.
    QCOMPARE(current.at(0).toQVariantMap(), (QVariantMap{{"label", "Execute command groups:"}, {"type", "label"}}));
    QCOMPARE(current.at(1).toQVariantMap(),
             (QVariantMap{{"id", "g"},
                          {"label", "g name"},
                          {"type", "checkbox"},
                          {"value", false},
                          {"required", false},
                          {"tooltip", "g tip"}}));
    // The default form still shows g as enabled, and h stays enabled in the current form.
    QCOMPARE(defaults.at(1).toQVariantMap().value("value"), QVariant(true));
    QCOMPARE(current.at(2).toQVariantMap().value("value"), QVariant(true));
}

void tst_FlashConfiguration::groupsStateIsWrittenWithDefaults_data()
{
    QTest::addColumn<int>("behavior");
    QTest::addColumn<QVariantMap>("groupsState");

    // With unlisted groups enabled, a group from the file that this configuration never attached
    // is written as enabled.
    QTest::newRow("unlisted groups run") << int(FlashConfiguration::UnknownGroupsEnabled)
                                         << QVariantMap{{"g", true}, {"h", false}, {"other", true}};
    // With unlisted groups disabled, such a group is left out.
    QTest::newRow("unlisted groups skipped")
        << int(FlashConfiguration::UnknownGroupsDisabled) << QVariantMap{{"g", true}, {"h", false}};
}

void tst_FlashConfiguration::groupsStateIsWrittenWithDefaults()
{
    QFETCH(int, behavior);
    QFETCH(QVariantMap, groupsState);
    const auto configuration = makeConfiguration(FlashConfiguration::UnknownGroupBehavior(behavior));
    // board has no definition here, yet its value is still stored and written.
    configuration->setParameterValue(QStringLiteral("board"), QStringLiteral("a"));
    configuration->attachGroup(group(QStringLiteral("g")), true);
    configuration->attachGroup(group(QStringLiteral("h")), false);
    configuration->setGroupEnabled(QStringLiteral("g"), false); // a run's choice, not the file's

    // The file's groups: g, which this configuration knows, and other, which it never attached.
    const FlashConfiguration::FileGroups fileGroups = {{QStringLiteral("g"), group(QStringLiteral("g"))},
                                                       {QStringLiteral("other"), group(QStringLiteral("other"))}};
    const QVariantMap json = configuration->toJson(fileGroups).toQVariantMap();
    // Each attached group is written with its default, so g is true despite the disable above, and
    // h is false.
    QCOMPARE(json.value("groupsState").toMap(), groupsState);
    QCOMPARE(json.value("parameters").toMap(), (QVariantMap{{"board", "a"}}));
    // MainOs is written as mos.
    QCOMPARE(json.value("startState").toString(), QStringLiteral("mos"));
    QCOMPARE(json.value("name").toString(), QStringLiteral("Configuration"));
    // The id is not part of the written object.
    QVERIFY(!json.contains("id"));
}

void tst_FlashConfiguration::delayOnlyBetweenCommands()
{
    const SettingsScope settings;
    // Set before the runner is made, because that is when the delay is read, as
    // runKeepsTheDelayItStartedWith shows.
    FMConst::COMMAND_DELAY = 150;
    const auto configuration = makeConfiguration();
    for (const char* name : {"A", "B", "C"})
        configuration->appendCommand(command(QString::fromLatin1(name)));
    const SharedPointer<FlashRunner> runner = makeRunner(m_device, configuration, &m_recorder);

    QSharedPointer<FlashCommand> last;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(configuration->execute(runner, m_device, last), FlashTypes::FlashStatus::Success);
    // Two pauses really happened, not only their announcements.
    QVERIFY2(timer.elapsed() >= 2 * 150, qPrintable(QString::number(timer.elapsed())));
    // Three commands give two sleeps, one between each pair, with none before the first command or
    // after the last.
    QCOMPARE(m_recorder.rendered({QStringLiteral("INFO Sleep"), QStringLiteral("INFO Running")}),
             (QStringList{QStringLiteral("INFO Running `A` command"),
                          QStringLiteral("INFO Sleep 150 ms before executing next command"),
                          QStringLiteral("INFO Running `B` command"),
                          QStringLiteral("INFO Sleep 150 ms before executing next command"),
                          QStringLiteral("INFO Running `C` command")}));
    // last is the final command that ran.
    QCOMPARE(last->getLogCommand(*configuration), QStringLiteral("C"));
}

void tst_FlashConfiguration::runKeepsTheDelayItStartedWith()
{
    const SettingsScope settings;
    // The options dialog changes the delay on its own thread while flashes run: a run reads the
    // value its runner took when the flash was set up, never the setting being written.
    FMConst::COMMAND_DELAY = 30;
    const auto configuration = makeConfiguration();
    for (const char* name : {"A", "B"})
        configuration->appendCommand(command(QString::fromLatin1(name)));
    const SharedPointer<FlashRunner> runner = makeRunner(m_device, configuration, &m_recorder);
    // Changed after the runner exists, yet the single sleep between A and B still uses 30.
    FMConst::COMMAND_DELAY = 0;

    QSharedPointer<FlashCommand> last;
    QCOMPARE(configuration->execute(runner, m_device, last), FlashTypes::FlashStatus::Success);
    QCOMPARE(m_recorder.rendered({QStringLiteral("INFO Sleep")}),
             QStringList{QStringLiteral("INFO Sleep 30 ms before executing next command")});
}

void tst_FlashConfiguration::cancelDuringDelayInterrupts()
{
    const SettingsScope settings;
    // Ten minutes: the test would hang that long if the cancel did not cut the sleep short.
    FMConst::COMMAND_DELAY = 600000;
    const auto configuration = makeConfiguration();
    const auto a = command(QStringLiteral("A"));
    const auto b = command(QStringLiteral("B"));
    configuration->appendCommand(a);
    configuration->appendCommand(b);
    const SharedPointer<FlashRunner> runner = makeRunner(m_device, configuration, &m_recorder);
    // The user stops the flash as the loop announces the delay.
    m_recorder.setOnLine([&runner](const RecordingLogSink::Line& line) {
        if (line.level == Logger::INFO && line.text.startsWith(QLatin1String("Sleep")))
            runner->cancel();
    });
    QSharedPointer<FlashCommand> last;
    const FlashTypes::FlashStatus outcome = configuration->execute(runner, m_device, last);
    // Removed before runner leaves scope, because the callback holds a reference to it.
    m_recorder.setOnLine(nullptr);

    QCOMPARE(outcome, FlashTypes::FlashStatus::Interrupted);
    // last is B, the command the delay was waiting for, and B never got an attempt.
    QCOMPARE(last, QSharedPointer<FlashCommand>(b));
    QVERIFY(b->m_attempts.empty());
}

void tst_FlashConfiguration::cancelDuringLastCommandInterrupts()
{
    const auto configuration = makeConfiguration();
    const auto a = command(QStringLiteral("A"));
    // The only command cancels the runner from inside its attempt, yet reports success.
    a->m_onPerform = [](const SharedPointer<FlashRunner>& runner, uint64_t, QString&) {
        runner->cancel();
        return int(PerformSuccess);
    };
    configuration->appendCommand(a);
    const SharedPointer<FlashRunner> runner = makeRunner(m_device, configuration);

    QSharedPointer<FlashCommand> last;
    // A cancel during the last command still makes the run Interrupted, even with no command after
    // it.
    QCOMPARE(configuration->execute(runner, m_device, last), FlashTypes::FlashStatus::Interrupted);
    QCOMPARE(last, QSharedPointer<FlashCommand>(a));
}

void tst_FlashConfiguration::failingCommandComesBack()
{
    const auto configuration = makeConfiguration();
    const auto a = command(QStringLiteral("A"));
    const auto b = command(QStringLiteral("B"), QString(), {PerformFailed});
    // A type other than the default Shell marks B, so the returned command can be told apart from
    // the others.
    b->m_type = FlashTypes::CommandType::Fastboot;
    const auto c = command(QStringLiteral("C"));
    for (const auto& entry : {a, b, c})
        configuration->appendCommand(entry);
    const SharedPointer<FlashRunner> runner = makeRunner(m_device, configuration);

    QSharedPointer<FlashCommand> last;
    QCOMPARE(configuration->execute(runner, m_device, last), FlashTypes::FlashStatus::Failure);
    QVERIFY(last);
    QCOMPARE(last->getType(), FlashTypes::CommandType::Fastboot);
    // The failure stops the run, so C never gets an attempt.
    QVERIFY(c->m_attempts.empty());
}

void tst_FlashConfiguration::skippedAndContinuingFailuresCountAsDone()
{
    const auto configuration = makeConfiguration();
    // A has a false precondition with skip set, so it is skipped without an attempt.
    configuration->appendCommand(QSharedPointer<FlashCommand>(new ScriptedCommand(
        QStringLiteral("A"), {PerformSuccess}, new FlashCommand::FlashCommandData(QStringLiteral("false"), true))));
    configuration->appendCommand(command(QStringLiteral("B"), QString(), {PerformFailedContinue}));
    configuration->appendCommand(command(QStringLiteral("C")));
    const SharedPointer<FlashRunner> runner = makeRunner(m_device, configuration);
    QSignalSpy progress(runner.data(), &FlashRunner::progressionChanged);

    QSharedPointer<FlashCommand> last;
    QCOMPARE(configuration->execute(runner, m_device, last), FlashTypes::FlashStatus::Success);
    QList<uint64_t> done;
    for (const QList<QVariant>& emitted : progress) {
        // Every emission counts out of 3 commands.
        QCOMPARE(emitted.at(1).value<uint64_t>(), uint64_t(3));
        done << emitted.at(0).value<uint64_t>();
    }
    // A skip and a continuing failure each advance progress like a success: 0 at the start, then
    // one step per command.
    QCOMPARE(done, (QList<uint64_t>{0, 1, 2, 3}));
}

void tst_FlashConfiguration::runWithoutDeviceConnectionOrRunnerFails()
{
    const auto configuration = makeConfiguration();
    const auto a = command(QStringLiteral("A"));
    configuration->appendCommand(a);
    // An empty port gives a device the run rejects.
    const SharedPointer<FlashDevice2> unconnected = makeDevice(QStringLiteral("X"), PortNumber());
    const SharedPointer<FlashRunner> runner = makeRunner(unconnected, configuration);
    QSignalSpy progress(runner.data(), &FlashRunner::progressionChanged);

    // last starts non-null to show that a failed start resets it.
    QSharedPointer<FlashCommand> last = a;
    QCOMPARE(configuration->execute(runner, unconnected, last), FlashTypes::FlashStatus::Failure);
    // A null device fails the same way.
    QCOMPARE(configuration->execute(runner, SharedPointer<FlashDevice2>(), last), FlashTypes::FlashStatus::Failure);
    QVERIFY(!last);
    const SharedPointer<FlashDevice2> device = makeDevice();
    // A null runner also fails.
    QCOMPARE(configuration->execute(SharedPointer<FlashRunner>(), device, last), FlashTypes::FlashStatus::Failure);
    // None of the three starts emitted progress or reached an attempt.
    QCOMPARE(progress.count(), 0);
    QVERIFY(a->m_attempts.empty());
}

void tst_FlashConfiguration::detailsText()
{
    const auto configuration = makeConfiguration(FlashConfiguration::UnknownGroupsDisabled);
    configuration->setBrief(QStringLiteral("short"));
    const auto a = command(QStringLiteral("A"));
    // The maximum value means no time-out and prints as t=no.
    a->m_timeout = std::numeric_limits<uint64_t>::max();
    const auto b = command(QStringLiteral("B"), QStringLiteral("g"));
    b->m_mandatory = false;
    b->m_timeout = 3000000000ULL; // past an int's range, and still a time-out
    const auto c = command(QStringLiteral("C"));
    configuration->appendCommand(a);
    // A null entry is left out of both the count and the numbering, so B is cmd 1 and C is cmd 2.
    configuration->appendCommand(QSharedPointer<FlashCommand>());
    configuration->appendCommand(b);
    configuration->appendCommand(c);
    QSharedPointer<FakeFlashFile> flashFile(new FakeFlashFile(QStringLiteral("/x/flash.json")));
    // The platforms come from the flash file manager and are listed after platforms=, each with a
    // leading space.
    flashFile->m_platforms = {DevicePlatform::ZorvikAndroid, DevicePlatform::Generic};
    configuration->setFlashFileManager(flashFile);
    QCOMPARE(configuration->getFlashFileManager<FakeFlashFile>(), flashFile);

    // The count is three, not four, because the null entry is not counted.
    QCOMPARE(configuration->getCommandsCount(), 3ul);
    // m is the mandatory flag, t the time-out, and s whether an unlisted group skips the command;
    // B is in the unlisted group g under the disabled behavior, hence s=yes.
    QCOMPARE(configuration->getDetails(),
             QStringLiteral("FlashConfiguration:\nname=Configuration\nstartState=mos\nbrief=short\n"
                            "description=\ndocumentation=\nhiddenToEndUser=no\n"
                            "platforms= zorvik_android generic\nid=cfg\n"
                            "cmd[0, m=yes, t=no, s=no] A\ncmd[1, m=no, t=3000000000, s=yes] B\n"
                            "cmd[2, m=yes, t=1000, s=no] C"));
    // Once the test drops its pointer, the details lose the platforms line and no build properties
    // are left.
    flashFile.reset();
    QVERIFY(!configuration->getDetails().contains(QStringLiteral("platforms=")));
    QVERIFY(configuration->getBuildProperties().isEmpty());
}

void tst_FlashConfiguration::documentationLink_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("resolved");

    QTest::newRow("empty") << ""
                           << "file://";
    QTest::newRow("upper-case scheme") << "HTTP://doc"
                                       << "file://HTTP://doc";
    // Only a web link has its ${appName} and ${appVersion} references filled in.
    QTest::newRow("web link with version") << "https://doc/${appName}/${appVersion}"
                                           << "https://doc/quillonlite/5.3.2.0";
    QTest::newRow("option on a predefined key") << "/doc/${appName,x}.html"
                                                << "file:///doc/${appName,x}.html";
}

void tst_FlashConfiguration::documentationLink()
{
    QFETCH(QString, link);
    QFETCH(QString, resolved);
    const auto configuration = makeConfiguration();
    configuration->setDocumentation(link);
    QCOMPARE(configuration->hasDocumentation(), !link.isEmpty());
    QCOMPARE(configuration->getDocumentation(), resolved);
}

void tst_FlashConfiguration::selectedValues()
{
    std::map<QString, FlashParameterValueString*> single = {
        {QStringLiteral("a"), new FlashParameterValueString(QStringLiteral("a"), QStringLiteral("A"), QString())}};
    // A parameter with one option, a, whose value is A; the stored value id zz names no option.
    const FlashParameterPtr parameter(new FlashParameter(QStringLiteral("p"), QStringLiteral("p"), single));
    const auto configuration = makeConfiguration(FlashConfiguration::UnknownGroupsDisabled,
                                                 {{QStringLiteral("p"), parameter}},
                                                 {{QStringLiteral("p"), QStringLiteral("zz")}});
    QVERIFY(!configuration->getParameterValue(QStringLiteral("p"))); // no fall-back to the single option

    // An empty id is kept as empty, distinct from null.
    configuration->setParameterValue(QStringLiteral("p"), QLatin1String(""));
    QCOMPARE(configuration->getParameterValueId(QStringLiteral("p")), QLatin1String(""));
    QVERIFY(!configuration->getParameterValueId(QStringLiteral("p")).isNull());
    configuration->setParameterValue(QStringLiteral("p"), QString());
    // Null means nothing was chosen, and the single option is then used.
    QVERIFY(configuration->getParameterValueId(QStringLiteral("p")).isNull());
    QCOMPARE(configuration->getParameterValue(QStringLiteral("p"))->getValue(), QStringLiteral("A"));

    configuration->setParameterValue(QStringLiteral("p"), QStringLiteral("a"));
    std::map<QString, FlashParameterValueString*> other = {
        {QStringLiteral("b"), new FlashParameterValueString(QStringLiteral("b"), QStringLiteral("B"), QString())}};
    // Replacing the parameter with one that has no option a drops the selection.
    configuration->setParameter(QStringLiteral("p"),
                                FlashParameterPtr(new FlashParameter(QStringLiteral("p"), QStringLiteral("p"), other)));
    QVERIFY(configuration->getParameterValueId(QStringLiteral("p")).isNull());
    configuration->setParameterValue(QStringLiteral("p"), QStringLiteral("b"));
    // Setting a null parameter removes it along with its stored value.
    configuration->setParameter(QStringLiteral("p"), FlashParameterPtr());
    QVERIFY(!configuration->getParameter(QStringLiteral("p")));
    QVERIFY(configuration->getParameterValues().empty());
}

void tst_FlashConfiguration::cloneIsDeep()
{
    std::map<QString, FlashParameterValueString*> single = {
        {QStringLiteral("a"), new FlashParameterValueString(QStringLiteral("a"), QStringLiteral("A"), QString())}};
    const FlashParameterPtr parameter(new FlashParameter(QStringLiteral("p"), QStringLiteral("p"), single));
    const auto configuration = makeConfiguration(FlashConfiguration::UnknownGroupsDisabled,
                                                 {{QStringLiteral("p"), parameter}});
    // g is attached disabled and holds A, so the clone must rebuild both the group state and the
    // group's command.
    const auto g = group(QStringLiteral("g"));
    configuration->attachGroup(g, false);
    const auto a = command(QStringLiteral("A"), QStringLiteral("g"));
    g->addCommand(a);
    configuration->appendCommand(a);
    configuration->appendCommand(QSharedPointer<FlashCommand>());

    // The copy takes a new id and a new name.
    const QSharedPointer<FlashConfiguration> copy = configuration->clone(QStringLiteral("id2"), QStringLiteral("Copy"));

    QCOMPARE(copy->getID(), QStringLiteral("id2"));
    QCOMPARE(copy->getName(), QStringLiteral("Copy"));
    QCOMPARE(copy->getCommands().size(), std::size_t(2));
    // The null slot is copied as null, so positions are kept.
    QVERIFY(!copy->getCommand(1));
    const QSharedPointer<FlashCommand> copiedCommand = copy->getCommand(0);
    QVERIFY(copiedCommand && copiedCommand != a);
    // The parameter and its selected value are new objects, not shared with the original.
    QVERIFY(copy->getParameter(QStringLiteral("p")) != parameter);
    QVERIFY(copy->getParameter(QStringLiteral("p"))->getValue() != parameter->getValue());
    const FlashConfiguration::Group state = copy->getGroupsStatus().front();
    QVERIFY(state.group != g);
    QVERIFY(!state.enabled);
    QCOMPARE(state.group->getCommands().size(), std::size_t(1));
    // The copied group holds a weak reference to the copied command rather than to the original.
    QCOMPARE(state.group->getCommands().begin()->second.toStrongRef(), copiedCommand);
    // The original group keeps only its own command.
    QCOMPARE(g->getCommands().size(), std::size_t(1));
    // No flash file context is carried over to the copy.
    QVERIFY(!copy->getFlashFileContext());
}

void tst_FlashConfiguration::cloneForFileCopy()
{
    const auto configuration = makeConfiguration();
    const auto g = group(QStringLiteral("g"));
    configuration->attachGroup(g, true);
    // lost has no replacement in the maps passed to clone below.
    configuration->attachGroup(group(QStringLiteral("lost")), true);
    configuration->appendCommand(command(QStringLiteral("A")));
    configuration->appendCommand(QSharedPointer<FlashCommand>());
    const QSharedPointer<FlashCommand> newA = command(QStringLiteral("A2"));
    const QSharedPointer<FlashCommand> newB = command(QStringLiteral("B2"));
    const auto newG = group(QStringLiteral("g"));

    // A list shorter than the configuration's two entries makes clone return null.
    QVERIFY(!configuration->clone(FlashConfiguration::Commands{newA}, {{QStringLiteral("g"), newG}}));
    const auto copy = configuration->clone(FlashConfiguration::Commands{newA, newB}, {{QStringLiteral("g"), newG}});
    QVERIFY(copy);
    // Entries are taken by position, so entry 0 becomes newA.
    QCOMPARE(copy->getCommand(0), newA);
    QVERIFY(!copy->getCommand(1)); // this configuration does not run the file's second command
    const std::list<FlashConfiguration::Group> states = copy->getGroupsStatus();
    // A group found in the map is replaced by the given object, while lost keeps its id.
    QCOMPARE(states.front().group, newG);
    QCOMPARE(states.back().group->getId(), QStringLiteral("lost"));
}

QTEST_GUILESS_MAIN(tst_FlashConfiguration)
#include "tst_FlashConfiguration.moc"
