/*
 * Reads one configuration record and builds its FlashConfiguration. The name is required.
 * Description, brief, the default flag and, when the format asks for them, documentation and
 * hiddenToEndUser are optional and refused only when they hold a value of the wrong kind. The
 * start state is mapped through the keyword table of the file's version. Parameter selections are
 * checked against the parameters that were already read, and group states are then attached to the
 * built configuration, each to a group that was already read.
 */
#include "loader/JsonConfigurationReader.h"

#include "loader/LoadErrorLog.h"
#include "model/FlashGroup.h"
#include "model/FlashParameter.h"
#include "model/FlashParameterValue.h"
#include "platform/json/JsonObject.h"

namespace {

// Optional keys: only a value of the wrong kind is refused, with "Invalid value for <key>".
bool accepted(JsonObject::ConvertResult result, const QString& key, const JsonObject& json)
{
    // Found and Absent both pass, so a missing optional key is never an error here.
    if (result != JsonObject::WrongType)
        return true;
    LoadErrorLog::logErrorWithContext(QStringLiteral("Invalid value for ") + key, json);
    return false;
}

bool readOptional(const JsonObject& json, const QString& key, QString& value)
{
    return accepted(json.getString(key, value), key, json);
}

bool readOptional(const JsonObject& json, const QString& key, bool& value)
{
    return accepted(json.getBoolean(key, value), key, json);
}

bool readOptional(const JsonObject& json, const QString& key, QVariantMap& value)
{
    return accepted(json.getMap(key, value), key, json);
}

// A group state is a JSON boolean, number or text; null, arrays and objects are refused.
bool isBooleanLike(const QVariant& value)
{
    // Integer and floating types are accepted alongside Bool and QString; toBool later turns each
    // of them into the group's state.
    switch (static_cast<QMetaType::Type>(value.userType())) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
        return true;
    default:
        return false;
    }
}

} // namespace

bool JsonConfigurationReader::read(const JsonFormat& format, const JsonObject& json, const QString& id,
                                   const FlashConfiguration::Parameters& parameters,
                                   const FlashConfiguration::FileGroups& groups, bool& isDefault,
                                   QSharedPointer<FlashConfiguration>& result)
{
    QString name;
    if (json.getString(QStringLiteral("name"), name) != JsonObject::Found) {
        LoadErrorLog::logErrorWithContext(QStringLiteral("Invalid value for name"), json);
        return false;
    }
    QString description;
    QString brief;
    if (!readOptional(json, QStringLiteral("description"), description)
        || !readOptional(json, QStringLiteral("brief"), brief))
        return false;

    DeviceState startState = DeviceState::Unknown;
    // The keywords are looked up in the table chosen by format.stateKeywords, so which state names
    // are valid depends on the file's version.
    switch (json.getEnum(QStringLiteral("startState"), FlashTypes::getStateMap(format.stateKeywords), startState)) {
    case JsonObject::Found:
        break;
    case JsonObject::WrongType:
        LoadErrorLog::logErrorWithContext(QStringLiteral("Invalid start state value value in configuration"), json);
        return false;
    case JsonObject::Absent:
        LoadErrorLog::logErrorWithContext(QStringLiteral("Start state not found in configuration"), json);
        return false;
    // The code in the message differs with format.readsHiddenToEndUser.
    default:
        LoadErrorLog::logErrorWithContext(
            QStringLiteral("Internal load error (%1)").arg(format.readsHiddenToEndUser ? 13 : 10), json);
        return false;
    }

    // Cleared before the read so that the flag starts false for every configuration.
    isDefault = false;
    if (!readOptional(json, QStringLiteral("default"), isDefault))
        return false;
    QString documentation;
    if (format.readsDocumentation && !readOptional(json, QStringLiteral("documentation"), documentation))
        return false;
    bool hiddenToEndUser = false;
    if (format.readsHiddenToEndUser && !readOptional(json, QStringLiteral("hiddenToEndUser"), hiddenToEndUser))
        return false;

    QVariantMap selections;
    if (!readOptional(json, QStringLiteral("parameters"), selections))
        return false;
    // Wrapped in a JsonObject only so that refusals can log the parameters map as their context.
    const JsonObject selectionsJson(selections);
    FlashConfiguration::ParameterValues selected;
    for (auto selection = selections.cbegin(); selection != selections.cend(); ++selection) {
        const QString& parameterId = selection.key();
        // The selected value is taken as text: the id of one of the parameter's values, e.g.
        // {"variant": "debug"} picks value id debug of the parameter variant.
        const QString valueId = selection.value().toString();
        const auto parameter = parameters.find(parameterId);
        // An id whose parameter entry is null is refused in the same way as an unknown id.
        if (parameter == parameters.end() || !parameter->second) {
            LoadErrorLog::logErrorWithContext(QStringLiteral("Invalid parameter key ") + parameterId, selectionsJson);
            return false;
        }
        const QSharedPointer<FlashParameterValue> value = parameter->second->getValue(valueId);
        if (!value) {
            LoadErrorLog::logErrorWithContext(QStringLiteral("Invalid parameter value '") + valueId
                                                  + QStringLiteral("' for ") + parameterId,
                                              selectionsJson);
            return false;
        }
        // A value that exists but reports an error is refused with that error's text, logged
        // against the whole configuration.
        const QString error = value->getError();
        if (!error.isEmpty()) {
            LoadErrorLog::logErrorWithContext(
                QStringLiteral("Invalid parameter ") + parameterId + QStringLiteral(" : ") + error, json);
            return false;
        }
        selected[parameterId] = valueId;
    }

    // The configuration is made before the group states are read because attachGroup works on it;
    // a refusal below drops it and leaves `result` unset.
    QSharedPointer<FlashConfiguration> configuration(new FlashConfiguration(startState, format.unknownGroups, id, name,
                                                                            description, brief, documentation,
                                                                            hiddenToEndUser, parameters, selected));

    QVariantMap states;
    if (!readOptional(json, QStringLiteral("groupsState"), states))
        return false;
    const JsonObject statesJson(states);
    for (auto state = states.cbegin(); state != states.cend(); ++state) {
        const auto group = groups.find(state.key());
        if (group == groups.end()) {
            LoadErrorLog::logErrorWithContext(QStringLiteral("Invalid group key ") + state.key(), statesJson);
            return false;
        }
        if (!isBooleanLike(state.value())) {
            LoadErrorLog::logErrorWithContext(QStringLiteral("Invalid group ") + state.key() + QStringLiteral(" value"),
                                              statesJson);
            return false;
        }
        // QVariant::toBool gives the attached state: true, a nonzero number, or any text other
        // than empty, "0" and "false" counts as on.
        configuration->attachGroup(group->second, state.value().toBool());
    }
    result = configuration;
    return true;
}
