#include "engine/ScriptTextWatch.h"

#include "engine/EngineLeakPass.h"
#include "engine/ScriptLimits.h"

#include <QScriptContext>
#include <QScriptEngine>
#include <QScriptValue>
#include <QScriptValueIterator>

namespace {

// An array's elements and a text object's characters are no variables, and listing them at each
// statement would cost as much as the array or text is long.
bool holdsElements(QScriptEngine& engine, const QScriptValue& object)
{
    return object.isArray() || ScriptTextWatch::isTextObject(engine, object);
}

// The first own property of `object` holding a text over the limit; getters are not called. A
// text's length is read without making the text whole.
QString longTextIn(QScriptEngine& engine, const QScriptValue& object)
{
    if (holdsElements(engine, object))
        return QString();
    QScriptValueIterator it(object);
    while (it.hasNext()) {
        it.next();
        if (it.flags() & (QScriptValue::PropertyGetter | QScriptValue::PropertySetter))
            continue;
        const QScriptValue value = it.value();
        if (value.isString() && ScriptTextWatch::lengthOf(engine, value) > ScriptLimits::kMaxTextCharacters)
            return it.name();
    }
    return QString();
}

} // namespace

QString ScriptTextWatch::longTextHolder(const QScriptContext& context)
{
    for (const QScriptValue& scope : context.scopeChain()) {
        const QString name = longTextIn(*context.engine(), scope);
        if (!name.isNull())
            return name;
    }
    const QString name = longTextIn(*context.engine(), context.thisObject());
    return name.isNull() ? name : QStringLiteral("this.") + name;
}

quint32 ScriptTextWatch::lengthOf(QScriptEngine& engine, const QScriptValue& text)
{
    // A text object made from C++ leaves an 8-byte block of the engine's behind.
    [[maybe_unused]] const EngineLeakPass pass;
    return engine.toObject(text).property(QStringLiteral("length")).toUInt32();
}

bool ScriptTextWatch::isTextObject(QScriptEngine& engine, const QScriptValue& value)
{
    const QScriptValue textPrototype =
        engine.globalObject().property(QStringLiteral("String")).property(QStringLiteral("prototype"));
    return value.isObject() && value.prototype().strictlyEquals(textPrototype);
}

QString ScriptTextWatch::refusal(const QString& holder)
{
    return QStringLiteral("RangeError: %1 holds a text of more than %2 characters")
        .arg(holder)
        .arg(ScriptLimits::kMaxTextCharacters);
}
