#pragma once

// Random edits of a flash file through the rules of the editor (FlashFileEditing), as the tab's
// dialogs hand them over, from a seed: commands of several kinds added (also as a template's,
// with the parameter they bring), replaced, removed and moved, run by any configurations; file,
// temporary-file and string parameters stored and removed, file values naming images there or
// still to come, by a name with or without its folder; configurations added, removed, made
// default, their start state changed. Inputs are sometimes ones a flash file cannot hold (no
// configuration ticked, empty names and values, identifiers taken, a configuration left without
// a value its commands use, a parameter a command reads as a file turned to text): the rules
// then refuse them, and the edit is left out, as a user would leave the dialog. Edits of the shape
// an XML flash file holds only (every command run by every configuration, file parameters named
// "<type>_file" after their one file, no new configuration, a start state other than DnX
// firmware) keep an XML file one that XML can say, most of the time.

#include "loader/FlashFileManager.h"
#include "model/FlashCommand.h"
#include "model/FlashConfiguration.h"
#include "model/FlashParameter.h"
#include "model/FlashParameterValue.h"
#include "model/FlashParameterValueFile.h"
#include "model/FlashParameterValueString.h"
#include "model/FlashParameterValueTemporaryFile.h"
#include "ui/editor/FlashFileEditing.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QVariantMap>

#include <type_traits>

namespace RandomEditsKit {

class RandomEdits
{
public:
    enum class Shape {
        Any,
        Xml
    };

    // `folder` holds the images that file values name: "a.img" and "b c.img".
    RandomEdits(FlashFileEditing& editing, quint32 seed, const QString& folder, Shape shape = Shape::Any)
        : m_editing(editing)
        , m_random(seed)
        , m_folder(folder)
        , m_xml(shape == Shape::Xml)
    { }

    // One edit, chosen at random; what it was in `done`, with what the rules said of it.
    void step(QString& done)
    {
        using Edit = QString (RandomEdits::*)(QString&);
        static const Edit kEdits[] = {
            &RandomEdits::addCommand,       &RandomEdits::addCommand,          &RandomEdits::replaceCommand,
            &RandomEdits::replaceCommand,   &RandomEdits::removeCommands,      &RandomEdits::moveCommands,
            &RandomEdits::moveCommands,     &RandomEdits::storeParameter,      &RandomEdits::storeParameter,
            &RandomEdits::storeParameter,   &RandomEdits::removeParameters,    &RandomEdits::addConfiguration,
            &RandomEdits::addConfiguration, &RandomEdits::removeConfiguration, &RandomEdits::makeDefault,
            &RandomEdits::setStartState,    &RandomEdits::addTemplate,
        };
        const QString refused = (this->*kEdits[m_random.bounded(int(std::size(kEdits)))])(done);
        if (!refused.isEmpty())
            done += QStringLiteral(" [refused: %1]").arg(refused);
    }

private:
    const FlashFileManager& file() const { return *m_editing.file(); }
    bool chance(int percent) { return m_random.bounded(100) < percent; }
    template <typename T>
    const T& pick(const QList<T>& list)
    {
        return list[int(m_random.bounded(list.size()))];
    }
    // Texts a user may type: plain, with markup and "&", with quotes and back-slashes, empty.
    QString text()
    {
        static const QStringList kTexts = {
            QStringLiteral("plain"),     QStringLiteral("Tri & state"), QStringLiteral("Nëw <b>bold</b> & co"),
            QStringLiteral("a \"b\" c"), QStringLiteral("back\\slash"), QString(),
            QStringLiteral("x y z"),
        };
        return pick(kTexts);
    }
    QString nonEmptyText()
    {
        const QString chosen = text();
        return chosen.isEmpty() ? QStringLiteral("filled") : chosen;
    }
    QStringList configurationIds() const
    {
        QStringList ids;
        for (const auto& entry : file().getConfigurationsList())
            ids << entry.first;
        return ids;
    }
    QStringList parameterIds() const
    {
        QStringList ids;
        for (const auto& entry : file().getParametersList())
            ids << entry.first;
        return ids;
    }
    // Some configurations, at random: every one now and then, none now and then.
    FlashFileEditing::Runners runners()
    {
        FlashFileEditing::Runners chosen;
        const bool every = m_xml || chance(40);
        for (const QString& id : configurationIds()) {
            if (every || chance(50))
                chosen.insert(id);
        }
        return chosen;
    }
    // Up to `most` distinct rows of `count`.
    std::vector<int> someRows(int count, int most)
    {
        std::vector<int> rows;
        for (int n = int(m_random.bounded(most + 1)); n > 0 && count > 0; --n) {
            const int row = int(m_random.bounded(count));
            if (std::find(rows.begin(), rows.end(), row) == rows.end())
                rows.push_back(row);
        }
        return rows;
    }
    int commandCount() const { return int(file().getCommandList().size()); }
    // A row to insert below, or -1 (the end).
    int belowRow() { return commandCount() > 0 && chance(60) ? int(m_random.bounded(commandCount())) : -1; }

    // A command of one of the kinds a form makes, now and then naming a parameter of the file.
    QSharedPointer<FlashCommand> command()
    {
        const QStringList parameters = parameterIds();
        const QString reference = !parameters.isEmpty() && chance(50) ? QStringLiteral(" ${%1}").arg(pick(parameters))
                                                                      : QString();
        QVariantMap json;
        switch (m_random.bounded(4)) {
        case 0:
            json = {{"tool", "fastboot"}, {"args", QStringLiteral("flash part%1").arg(++m_counter) + reference}};
            break;
        case 1:
            json = {{"tool", "adb"}, {"args", QStringLiteral("shell echo%1").arg(reference)}};
            break;
        case 2:
            return FlashCommand::getCommandFromJson(
                JsonObject(QVariantMap{{"tool", "sleep"}, {"duration", qulonglong(m_random.bounded(5000))}}));
        default:
            return FlashCommand::getCommandFromJson(
                JsonObject(QVariantMap{{"tool", "pass"}, {"description", nonEmptyText()}}));
        }
        json.insert("timeout", chance(20) ? QVariant(qulonglong(3000000000ULL)) : QVariant(1000 + m_counter));
        json.insert("retry", int(m_random.bounded(3)));
        json.insert("mandatory", chance(50));
        json.insert("description", chance(90) ? nonEmptyText() : QString());
        return FlashCommand::getCommandFromJson(JsonObject(json));
    }

    QString addCommand(QString& done)
    {
        const QSharedPointer<FlashCommand> made = command();
        const int row = belowRow();
        done = QStringLiteral("add a command below row %1").arg(row);
        return made ? m_editing.addCommand(made, runners(), row) : QStringLiteral("no command made");
    }
    QString replaceCommand(QString& done)
    {
        if (commandCount() == 0)
            return QString();
        const auto position = static_cast<unsigned long>(m_random.bounded(commandCount()));
        done = QStringLiteral("replace command %1").arg(position);
        const QSharedPointer<FlashCommand> made = command();
        return made ? m_editing.replaceCommand(position, made, runners()) : QStringLiteral("no command made");
    }
    QString removeCommands(QString& done)
    {
        const std::vector<int> rows = someRows(commandCount(), 3);
        done = QStringLiteral("remove %1 commands").arg(rows.size());
        m_editing.removeCommands(rows);
        return QString();
    }
    QString moveCommands(QString& done)
    {
        const std::vector<int> rows = someRows(commandCount(), 4);
        const int step = chance(50) ? -1 : 1;
        done = QStringLiteral("move %1 commands by %2").arg(rows.size()).arg(step);
        m_editing.moveCommands(rows, step);
        return QString();
    }

    // A file value's text: an image by its path or by its name alone (read beside the flash
    // file), now and then one still to come; empty now and then.
    QString fileValue()
    {
        if (chance(5))
            return QString();
        const QString name = chance(15) ? QStringLiteral("later %1.img").arg(++m_counter)
                                        : (chance(50) ? QStringLiteral("a.img") : QStringLiteral("b c.img"));
        return chance(50) ? name : m_folder + QLatin1Char('/') + name;
    }
    template <typename Value>
    QSharedPointer<FlashParameter> parameterOf(const QString& id, const QString& name, int values)
    {
        std::map<QString, Value*> made;
        for (int n = 0; n < values; ++n) {
            const QString valueId = chance(20) ? QString() : QStringLiteral("v%1").arg(n);
            const QString value = std::is_same<Value, FlashParameterValueFile>::value ? fileValue() : text();
            if (made.count(valueId) == 0)
                made[valueId] = makeValue<Value>(valueId, value, chance(90) ? nonEmptyText() : QString());
        }
        return QSharedPointer<FlashParameter>::create(id, name, made);
    }
    // A file value named without its folder lies beside the flash file, as the loader reads it.
    template <typename Value>
    Value* makeValue(const QString& valueId, const QString& value, const QString& description)
    {
        if constexpr (std::is_same<Value, FlashParameterValueFile>::value)
            return new Value(valueId, m_editing.folder(), value, description);
        else
            return new Value(valueId, value, description);
    }
    // A file parameter as an XML file has one: "<type>_file", its one value named by its file.
    QSharedPointer<FlashParameter> xmlParameter(const QString& id, bool answered = false)
    {
        QString name = fileValue();
        if (answered && name.isEmpty())
            name = QStringLiteral("a.img"); // a template's input left empty brings no parameter
        std::map<QString, FlashParameterValueFile*> values{
            {QString(""), new FlashParameterValueFile(QString(""), m_editing.folder(), name, name)}};
        return QSharedPointer<FlashParameter>::create(id, name, values);
    }
    QString storeParameter(QString& done)
    {
        if (m_xml) {
            const QStringList existing = parameterIds();
            const bool edit = !existing.isEmpty() && chance(40);
            const QString id = edit ? pick(existing) : QStringLiteral("x%1_file").arg(++m_counter);
            const QSharedPointer<FlashParameter> parameter = xmlParameter(id);
            const QSharedPointer<FlashParameter> original = edit ? file().getParameter(id) : nullptr;
            done = QStringLiteral("%1 XML file parameter \"%2\"").arg(edit ? "edit" : "add", id);
            const QString refused = m_editing.parameterRefusal(parameter, {}, original);
            if (!refused.isEmpty())
                return refused;
            if (original && !m_editing.droppedValuesInUse(*original, *parameter).isEmpty())
                return QStringLiteral("values in use dropped");
            m_editing.storeParameter(parameter, {});
            return QString();
        }
        const QStringList existing = parameterIds();
        const bool edit = !existing.isEmpty() && chance(40);
        const QString id = edit ? pick(existing) : (chance(85) ? QStringLiteral("p%1").arg(++m_counter) : QString());
        const QSharedPointer<FlashParameter> original = edit ? file().getParameter(id) : nullptr;
        const QString name = chance(90) ? nonEmptyText() : QString();
        const int values = int(m_random.bounded(3));
        QSharedPointer<FlashParameter> parameter;
        switch (m_random.bounded(3)) {
        case 0:
            parameter = parameterOf<FlashParameterValueFile>(id, name, values);
            break;
        case 1:
            parameter = parameterOf<FlashParameterValueTemporaryFile>(id, name, std::min(values, 1));
            break;
        default:
            parameter = parameterOf<FlashParameterValueString>(id, name, values);
            break;
        }
        FlashFileEditing::Selections selections;
        for (const QString& configuration : configurationIds()) {
            const auto& valueList = parameter->getValues();
            if (valueList.empty() || chance(20))
                selections[configuration] = QString();
            else
                selections[configuration] =
                    std::next(valueList.begin(), m_random.bounded(int(valueList.size())))->first;
        }
        done = QStringLiteral("%1 parameter \"%2\" of type %3 with %4 values")
                   .arg(edit ? "edit" : "add", id)
                   .arg(int(parameter->getType()))
                   .arg(parameter->getValues().size());
        const QString refused = m_editing.parameterRefusal(parameter, selections, original);
        if (!refused.isEmpty())
            return refused;
        if (original && !m_editing.droppedValuesInUse(*original, *parameter).isEmpty())
            return QStringLiteral("values in use dropped");
        m_editing.storeParameter(parameter, selections);
        return QString();
    }
    QString removeParameters(QString& done)
    {
        QStringList ids;
        const QStringList existing = parameterIds();
        for (int n = int(m_random.bounded(3)); n > 0 && !existing.isEmpty(); --n)
            ids << pick(existing);
        done = QStringLiteral("remove parameters %1").arg(ids.join(QLatin1Char(',')));
        const QStringList kept = m_editing.removeParameters(ids);
        return kept.isEmpty() ? QString() : QStringLiteral("used: ") + kept.join(QLatin1Char(','));
    }

    QString addConfiguration(QString& done)
    {
        if (m_xml)
            return QString();
        static const QList<DeviceState> kStates = {DeviceState::DnxFirmware, DeviceState::DnxOs,
                                                   DeviceState::ProvisioningOs, DeviceState::MainOs};
        FlashFileEditing::NewConfiguration answers;
        const QStringList existing = configurationIds();
        answers.id = chance(80) ? QStringLiteral("c%1").arg(++m_counter)
                                : (!existing.isEmpty() && chance(50) ? pick(existing) : QString());
        answers.name = chance(90) ? nonEmptyText() : QString();
        answers.description = text();
        answers.brief = text();
        answers.hiddenToEndUser = chance(20);
        answers.startState = pick(kStates);
        done = QStringLiteral("add configuration \"%1\"").arg(answers.id);
        const QString refused = m_editing.configurationRefusal(answers);
        if (refused.isEmpty())
            m_editing.addConfiguration(answers);
        return refused;
    }
    QString removeConfiguration(QString& done)
    {
        const QStringList ids = configurationIds();
        if (ids.isEmpty())
            return QString();
        const QString id = pick(ids);
        done = QStringLiteral("remove configuration \"%1\"").arg(id);
        return m_editing.removeConfiguration(file().getConfiguration(id)) ? QString() : QStringLiteral("the default");
    }
    QString makeDefault(QString& done)
    {
        const QStringList ids = configurationIds();
        if (ids.isEmpty())
            return QString();
        const QString id = pick(ids);
        done = QStringLiteral("make \"%1\" the default").arg(id);
        m_editing.makeDefault(file().getConfiguration(id));
        return QString();
    }
    QString setStartState(QString& done)
    {
        static const QList<DeviceState> kStates = {DeviceState::DnxFirmware, DeviceState::DnxOs,
                                                   DeviceState::ProvisioningOs, DeviceState::MainOs};
        const QStringList ids = configurationIds();
        if (ids.isEmpty())
            return QString();
        const QString id = pick(ids);
        // An XML file in DnX firmware begins with its firmware download: that one a form does not make.
        const DeviceState state = m_xml ? pick(kStates.mid(1)) : pick(kStates);
        done = QStringLiteral("start state %1 for \"%2\"").arg(int(state)).arg(id);
        m_editing.setStartState(*file().getConfiguration(id), state);
        return QString();
    }
    // A template's commands, run by one configuration, with a parameter one of them names.
    QString addTemplate(QString& done)
    {
        const QStringList ids = configurationIds();
        if (ids.isEmpty())
            return QString();
        const QString configuration = pick(ids);
        const QString parameter = QStringLiteral("t%1_file").arg(++m_counter);
        const QSharedPointer<FlashParameter> brought = m_xml
            ? xmlParameter(parameter, true)
            : FlashFileEditing::createParameter<FlashParameterValueFile, std::map<QString, FlashParameterValueFile*>>(
                parameter, QStringLiteral("Template input"), parameter, m_editing.resolvedPath(QStringLiteral("a.img")),
                QStringLiteral("Template input"));
        QList<QSharedPointer<FlashCommand>> commands;
        commands << FlashCommand::getCommandFromJson(
            JsonObject(QVariantMap{{"tool", "fastboot"},
                                   {"args", QStringLiteral("flash t ${%1}").arg(parameter)},
                                   {"timeout", 60000},
                                   {"retry", 1},
                                   {"description", "From a template"}}));
        if (chance(50))
            commands << command();
        const int row = belowRow();
        done = QStringLiteral("template for \"%1\" below row %2").arg(configuration).arg(row);
        if (commands.contains(nullptr))
            return QStringLiteral("no command made");
        return m_editing.addTemplateCommands(file().getConfiguration(configuration), commands, {brought}, row);
    }

    FlashFileEditing& m_editing;
    QRandomGenerator m_random;
    QString m_folder;
    bool m_xml;
    int m_counter = 0;
};

} // namespace RandomEditsKit
