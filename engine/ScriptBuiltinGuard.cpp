#include "engine/ScriptBuiltinGuard.h"

#include "engine/ScriptLimits.h"

#include <QScriptContext>
#include <QScriptEngine>
#include <QScriptValue>
#include <QScriptValueIterator>
#include <QStringList>

#include <algorithm>
#include <map>

namespace {

using ScriptLimits::kMaxDepth;
using ScriptLimits::kMaxElements;
using ScriptLimits::kMaxParsedCharacters;

// What a guarded function checks before (and after) it calls the engine's own; bits.
enum Check : int {
    ThisLength = 1,         // `this`, walked to its length (the array methods)
    ArrayArguments = 2,     // `this` and the arrays among the arguments, in all (concat)
    AppliedArguments = 4,   // argument 1, an argument list (apply)
    SplitParts = 8,         // the parts made (split)
    GlobalMatches = 16,     // the matches of a global expression (match, replace)
    PatternArgument = 32,   // argument 0 when it is made into an expression (match, search)
    Pattern = 64,           // argument 0, the pattern of a new expression (RegExp, compile)
    EvalText = 128,         // argument 0, a script run in the caller's scope (eval)
    FunctionText = 256,     // every argument, the parts of a function's script (Function)
    JsonText = 512,         // argument 0, a text to parse (JSON.parse)
    JsonValue = 1024,       // the value's elements in all (JSON.stringify)
    Constructor = 2048,     // a global constructor: its prototype and properties stay as they were
};

struct GuardedFunction
{
    const char* holder;   // a global object's name, with ".prototype" for its prototype; "" for the global object
    const char* name;
    int checks;
};

// Every built-in that walks a value to its length, builds one element by element, or compiles a
// text. push and pop touch one element; slice, sort and lastIndexOf of this engine walk only the
// elements an array holds, but a plain object given as `this` is walked to its length.
const GuardedFunction kGuardedFunctions[] = {
    {"Array.prototype", "toString", ThisLength},
    {"Array.prototype", "toLocaleString", ThisLength},
    {"Array.prototype", "join", ThisLength},
    {"Array.prototype", "concat", ArrayArguments},
    {"Array.prototype", "reverse", ThisLength},
    {"Array.prototype", "shift", ThisLength},
    {"Array.prototype", "unshift", ThisLength},
    {"Array.prototype", "slice", ThisLength},
    {"Array.prototype", "splice", ThisLength},
    {"Array.prototype", "sort", ThisLength},
    {"Array.prototype", "indexOf", ThisLength},
    {"Array.prototype", "lastIndexOf", ThisLength},
    {"Array.prototype", "every", ThisLength},
    {"Array.prototype", "some", ThisLength},
    {"Array.prototype", "forEach", ThisLength},
    {"Array.prototype", "map", ThisLength},
    {"Array.prototype", "filter", ThisLength},
    {"Array.prototype", "reduce", ThisLength},
    {"Array.prototype", "reduceRight", ThisLength},
    {"Function.prototype", "apply", AppliedArguments},
    {"String.prototype", "split", SplitParts},
    {"String.prototype", "match", PatternArgument | GlobalMatches},
    {"String.prototype", "replace", GlobalMatches},
    {"String.prototype", "search", PatternArgument},
    {"RegExp.prototype", "compile", Pattern},
    {"JSON", "parse", JsonText},
    {"JSON", "stringify", JsonValue},
    {"", "eval", EvalText},
    {"", "Function", FunctionText | Constructor},
    {"", "RegExp", Pattern | Constructor},
};

// Properties of a guard's data.
const char* const kOriginal = "original";
const char* const kName = "name";
const char* const kChecks = "checks";
const char* const kText = "text";   // the engine's String(): a value's text as the engine makes it
const char* const kExec = "exec";   // the engine's RegExp.prototype.exec
const char* const kUser = "user";   // JSON.stringify's replacer as the script gave it
const char* const kCount = "count"; // elements JSON.stringify has met so far

// The deepest nesting of parentheses in `text`, counted without regard to quotes, comments or
// escapes: never less than the nesting of the groups of a regular expression written in it.
int parenthesisDepth(const QString& text)
{
    int depth = 0;
    int deepest = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('(')) {
            deepest = std::max(deepest, ++depth);
        } else if (c == QLatin1Char(')') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

QScriptValueList argumentsOf(const QScriptContext& context)
{
    QScriptValueList arguments;
    for (int index = 0; index < context.argumentCount(); ++index)
        arguments << context.argument(index);
    return arguments;
}

// One call of a guarded function.
class GuardedCall
{
public:
    // `self` and `arguments` as the script gave them.
    GuardedCall(QScriptContext& context, QScriptEngine& engine, const QScriptValue& self,
                const QScriptValueList& arguments)
        : m_context(context)
        , m_engine(engine)
        , m_data(context.callee().data())
        , m_name(m_data.property(QLatin1String(kName)).toString())
        , m_self(self)
        , m_arguments(arguments)
    {
    }

    QScriptValue run()
    {
        const int checks = m_data.property(QLatin1String(kChecks)).toInt32();
        QScriptValue refused = checkBefore(checks);
        if (refused.isValid())
            return refused;
        if (checks & EvalText)
            return evaluateInCallersScope();
        QScriptValue original = m_data.property(QLatin1String(kOriginal));
        const QScriptValue result = m_context.isCalledAsConstructor() ? original.construct(m_arguments)
                                                                      : original.call(m_self, m_arguments);
        if (failed() || !(checks & SplitParts) || lengthOf(result) <= kMaxElements)
            return result;
        return refuse(QScriptContext::RangeError, QStringLiteral("more than %1 parts"));
    }

private:
    QScriptValue checkBefore(int checks)
    {
        QScriptValue refused;
        if (checks & ThisLength && lengthOf(m_self) > kMaxElements)
            refused = refuse(QScriptContext::RangeError, QStringLiteral("the value has more than %1 elements"));
        else if (checks & ArrayArguments)
            refused = checkArrays();
        else if (checks & AppliedArguments && lengthOf(argument(1)) > kMaxElements)
            refused = refuse(QScriptContext::RangeError, QStringLiteral("more than %1 arguments"));
        else if (checks & SplitParts)
            limitParts();
        else if (checks & (PatternArgument | Pattern))
            refused = checkPattern(checks);
        else if (checks & (EvalText | FunctionText))
            refused = checkScripts(checks);
        else if (checks & JsonText)
            refused = checkJsonText();
        else if (checks & JsonValue)
            refused = countJsonElements();
        if (refused.isValid() || failed())
            return refused.isValid() ? refused : m_engine.uncaughtException();
        if (checks & GlobalMatches)
            return checkMatches();
        return QScriptValue();
    }

    // The error that refuses the call; `why` holds %1 for the limit.
    QScriptValue refuse(QScriptContext::Error kind, const QString& why, qint64 limit = kMaxElements)
    {
        return m_context.throwError(kind, m_name + QStringLiteral(": ") + why.arg(limit));
    }

    bool failed() const { return m_engine.hasUncaughtException(); }

    QScriptValue argument(int index) const
    {
        return index < m_arguments.size() ? m_arguments.at(index) : QScriptValue(QScriptValue::UndefinedValue);
    }

    // How far an operation walks `value`: its length as an array index (0 without one). A text's
    // length is read without making the text whole.
    qint64 lengthOf(const QScriptValue& value)
    {
        if (!value.isObject() && !value.isString())
            return 0;
        const QScriptValue object = value.isObject() ? value : m_engine.toObject(value);
        return object.property(QStringLiteral("length")).toUInt32();
    }

    // The value's text as the engine makes it: a thrown error stays thrown (failed()).
    QScriptValue textOf(const QScriptValue& value)
    {
        QScriptValue text = m_data.property(QLatin1String(kText));
        return text.call(QScriptValue(), QScriptValueList{value});
    }

    QScriptValue checkArrays()
    {
        qint64 elements = m_self.isArray() ? lengthOf(m_self) : 1;
        for (const QScriptValue& value : qAsConst(m_arguments))
            elements += value.isArray() ? lengthOf(value) : 1;
        return elements > kMaxElements
                   ? refuse(QScriptContext::RangeError, QStringLiteral("the values have more than %1 elements"))
                   : QScriptValue();
    }

    // The engine stops splitting at the limit: one part over the budget tells that there are more.
    void limitParts()
    {
        const QScriptValue limit = argument(1);
        if (!limit.isUndefined() && limit.toUInt32() <= kMaxElements)
            return;
        while (m_arguments.size() < 2)
            m_arguments << QScriptValue(QScriptValue::UndefinedValue);
        m_arguments[1] = QScriptValue(static_cast<uint>(kMaxElements + 1));
    }

    // A text that becomes an expression: match and search make one of anything but an expression,
    // RegExp of anything but an expression or nothing. The checked text replaces the argument, so
    // that it is made once.
    QScriptValue checkPattern(int checks)
    {
        const QScriptValue pattern = argument(0);
        if (pattern.isRegExp() || (checks & Pattern && pattern.isUndefined()))
            return QScriptValue();
        const QScriptValue text = textOf(pattern);
        if (failed())
            return QScriptValue();
        if (lengthOf(text) > kMaxParsedCharacters)
            return refuse(QScriptContext::RangeError, QStringLiteral("the pattern has more than %1 characters"),
                          kMaxParsedCharacters);
        if (parenthesisDepth(text.toString()) > kMaxDepth)
            return refuse(QScriptContext::SyntaxError, QStringLiteral("the pattern nests groups deeper than %1 levels"),
                          kMaxDepth);
        if (m_arguments.isEmpty())
            m_arguments << text;
        else
            m_arguments[0] = text;
        return QScriptValue();
    }

    // eval runs a text only (anything else is its own result); Function makes its script of all
    // its arguments' texts.
    QScriptValue checkScripts(int checks)
    {
        if (checks & EvalText && !argument(0).isString())
            return QScriptValue();
        qint64 characters = 0;
        for (QScriptValue& part : m_arguments) {
            part = textOf(part);
            if (failed())
                return QScriptValue();
            characters += lengthOf(part);
            if (characters > kMaxParsedCharacters)
                return refuse(QScriptContext::RangeError, QStringLiteral("the script has more than %1 characters"),
                              kMaxParsedCharacters);
            if (parenthesisDepth(part.toString()) > kMaxDepth)
                return refuse(QScriptContext::SyntaxError,
                              QStringLiteral("the script nests parentheses deeper than %1 levels"), kMaxDepth);
        }
        return QScriptValue();
    }

    // The engine's eval runs a text in the scope of the script that calls it, which a native function
    // cannot pass on: the text runs in the caller's variables and `this` instead.
    QScriptValue evaluateInCallersScope()
    {
        const QScriptValue script = argument(0);
        QScriptContext* const caller = m_context.parentContext();
        if (!script.isString() || !caller)
            return script;
        m_context.setActivationObject(caller->activationObject());
        m_context.setThisObject(caller->thisObject());
        return m_engine.evaluate(script.toString());
    }

    QScriptValue checkJsonText()
    {
        if (m_arguments.isEmpty())
            return QScriptValue();
        m_arguments[0] = textOf(m_arguments.at(0));
        if (!failed() && lengthOf(m_arguments.at(0)) > kMaxParsedCharacters)
            return refuse(QScriptContext::RangeError, QStringLiteral("the text has more than %1 characters"),
                          kMaxParsedCharacters);
        return QScriptValue();
    }

    // JSON.stringify asks its replacer for every value it meets, after the value's toJSON and before
    // it walks an array: the script's replacer is called from one that counts.
    QScriptValue countJsonElements();

    // A global expression over a long text: the matches are counted before the engine gathers them
    // all (each holds memory), then lastIndex starts afresh as the engine's match and replace do.
    QScriptValue checkMatches()
    {
        const QScriptValue expression = argument(0);
        if (!expression.isRegExp() || !expression.property(QStringLiteral("global")).toBool())
            return QScriptValue();
        const QScriptValue text = textOf(m_self);
        if (failed() || lengthOf(text) <= kMaxElements)
            return QScriptValue();
        QScriptValue regexp = expression;
        QScriptValue exec = m_data.property(QLatin1String(kExec));
        const QString lastIndex = QStringLiteral("lastIndex");
        regexp.setProperty(lastIndex, 0);
        qint64 matches = 0;
        for (;;) {
            const QScriptValue found = exec.call(regexp, QScriptValueList{text});
            if (failed())
                return found;
            if (found.isNull())
                break;
            if (++matches > kMaxElements) {
                regexp.setProperty(lastIndex, 0);
                return refuse(QScriptContext::RangeError, QStringLiteral("more than %1 matches"));
            }
            // An empty match would be found again at the same place.
            if (lengthOf(found.property(0)) == 0)
                regexp.setProperty(lastIndex, regexp.property(lastIndex).toUInt32() + 1);
        }
        regexp.setProperty(lastIndex, 0);
        return QScriptValue();
    }

    QScriptContext& m_context;
    QScriptEngine& m_engine;
    const QScriptValue m_data;
    const QString m_name;
    const QScriptValue m_self;
    QScriptValueList m_arguments;
};

// A method's guard, called by its script wrapper as guard(this, arguments): a native function
// would be given the global object in place of a text as `this` ('a,b'.split(',')).
QScriptValue guardedMethod(QScriptContext* context, QScriptEngine* engine)
{
    const QScriptValue list = context->argument(1);
    QScriptValueList arguments;
    const quint32 count = list.property(QStringLiteral("length")).toUInt32();
    for (quint32 index = 0; index < count; ++index)
        arguments << list.property(index);
    return GuardedCall(*context, *engine, context->argument(0), arguments).run();
}

// A constructor's or eval's guard, called by the script itself.
QScriptValue guardedFunction(QScriptContext* context, QScriptEngine* engine)
{
    return GuardedCall(*context, *engine, context->thisObject(), argumentsOf(*context)).run();
}

// The replacer JSON.stringify is given: counts each value and each element of an array, then
// returns what the script's own replacer makes of the value. A list of names in place of a
// replacer keeps the other properties out; they then come in the object's order, not the list's.
QScriptValue countingReplacer(QScriptContext* context, QScriptEngine* engine)
{
    QScriptValue data = context->callee().data();
    const QScriptValue holder = context->thisObject();
    const QScriptValue key = context->argument(0);
    QScriptValue value = context->argument(1);
    QScriptValue user = data.property(QLatin1String(kUser));
    if (user.isFunction()) {
        value = user.call(holder, QScriptValueList{key, value});
        if (engine->hasUncaughtException())
            return value;
    } else if (user.isArray() && !holder.isArray() && !key.toString().isEmpty()) {
        const quint32 names = user.property(QStringLiteral("length")).toUInt32();
        bool listed = false;
        for (quint32 index = 0; index < names && !listed; ++index)
            listed = user.property(index).toString() == key.toString();
        if (!listed)
            return QScriptValue(QScriptValue::UndefinedValue);
    }
    qint64 count = qint64(data.property(QLatin1String(kCount)).toNumber()) + 1;
    if (value.isArray())
        count += value.property(QStringLiteral("length")).toUInt32();
    data.setProperty(QLatin1String(kCount), double(count));
    if (count > kMaxElements)
        return context->throwError(QScriptContext::RangeError,
                                   data.property(QLatin1String(kName)).toString()
                                       + QStringLiteral(": the value has more than %1 elements").arg(kMaxElements));
    return value;
}

QScriptValue GuardedCall::countJsonElements()
{
    const QScriptValue user = argument(1);
    if (user.isArray() && lengthOf(user) > kMaxElements)
        return refuse(QScriptContext::RangeError, QStringLiteral("the list of names has more than %1 elements"));
    QScriptValue replacer = m_engine.newFunction(&countingReplacer, 2);
    QScriptValue data = m_engine.newObject();
    data.setProperty(QLatin1String(kUser), user);
    data.setProperty(QLatin1String(kName), m_name);
    data.setProperty(QLatin1String(kCount), 0);
    replacer.setData(data);
    while (m_arguments.size() < 2)
        m_arguments << QScriptValue(QScriptValue::UndefinedValue);
    m_arguments[1] = replacer;
    return QScriptValue();
}

// A property of a replaced constructor (RegExp.$1, RegExp.input) read and written on the original.
QScriptValue forwardedProperty(QScriptContext* context, QScriptEngine*)
{
    const QScriptValue data = context->callee().data();
    QScriptValue original = data.property(QLatin1String(kOriginal));
    const QString name = data.property(QLatin1String(kName)).toString();
    if (context->argumentCount() == 1)
        original.setProperty(name, context->argument(0));
    return original.property(name);
}

// The constructor's prototype stays the one its objects have, and its own properties read through.
void keepConstructorShape(QScriptEngine& engine, QScriptValue& guard, const QScriptValue& original)
{
    QScriptValue prototype = original.property(QStringLiteral("prototype"));
    guard.setProperty(QStringLiteral("prototype"), prototype, original.propertyFlags(QStringLiteral("prototype")));
    prototype.setProperty(QStringLiteral("constructor"), guard, prototype.propertyFlags(QStringLiteral("constructor")));
    QScriptValueIterator it(original);
    while (it.hasNext()) {
        it.next();
        const QString name = it.name();
        if (name == QLatin1String("prototype") || name == QLatin1String("length") || name == QLatin1String("name"))
            continue;
        QScriptValue accessor = engine.newFunction(&forwardedProperty);
        QScriptValue data = engine.newObject();
        data.setProperty(QLatin1String(kOriginal), original);
        data.setProperty(QLatin1String(kName), name);
        accessor.setData(data);
        guard.setProperty(name, accessor,
                          QScriptValue::PropertyGetter | QScriptValue::PropertySetter
                              | (it.flags() & QScriptValue::SkipInEnumeration));
    }
}

// A function that makes a method's wrapper: a script function with the method's number of
// parameters whose `this` the engine has made an object, as the method expects.
QString wrapperMakerSource(int length)
{
    QStringList parameters;
    for (int index = 0; index < length; ++index)
        parameters << QStringLiteral("a%1").arg(index);
    return QStringLiteral("(function (guard) { return function (%1) { return guard(this, arguments); }; })")
        .arg(parameters.join(QStringLiteral(", ")));
}

QScriptValue holderOf(const QScriptValue& global, const QString& path)
{
    QScriptValue holder = global;
    for (const QString& name : path.split(QLatin1Char('.'), Qt::SkipEmptyParts))
        holder = holder.property(name);
    return holder;
}

} // namespace

void ScriptBuiltinGuard::install(QScriptEngine& engine)
{
    const QScriptValue global = engine.globalObject();
    const QScriptValue text = global.property(QStringLiteral("String"));
    const QScriptValue exec = holderOf(global, QStringLiteral("RegExp.prototype")).property(QStringLiteral("exec"));
    std::map<int, QScriptValue> wrapperMakers;   // by the number of parameters the wrapper declares
    for (const GuardedFunction& guarded : kGuardedFunctions) {
        QScriptValue holder = holderOf(global, QLatin1String(guarded.holder));
        const QString name = QLatin1String(guarded.name);
        const QScriptValue original = holder.property(name);
        if (!original.isFunction())
            continue;
        const int length = original.property(QStringLiteral("length")).toInt32();
        const bool isMethod = !(guarded.checks & (Constructor | EvalText));
        QScriptValue guard = engine.newFunction(isMethod ? &guardedMethod : &guardedFunction, length);
        QScriptValue data = engine.newObject();
        data.setProperty(QLatin1String(kOriginal), original);
        data.setProperty(QLatin1String(kName),
                         *guarded.holder ? QLatin1String(guarded.holder) + QLatin1Char('.') + name : name);
        data.setProperty(QLatin1String(kChecks), guarded.checks);
        data.setProperty(QLatin1String(kText), text);
        data.setProperty(QLatin1String(kExec), exec);
        guard.setData(data);
        if (guarded.checks & Constructor)
            keepConstructorShape(engine, guard, original);
        if (isMethod) {
            QScriptValue& maker = wrapperMakers[length];
            if (!maker.isValid())
                maker = engine.evaluate(wrapperMakerSource(length), scriptName());
            guard = maker.call(QScriptValue(), QScriptValueList{guard});
        }
        holder.setProperty(name, guard, holder.propertyFlags(name));
    }
}

QString ScriptBuiltinGuard::scriptName()
{
    return QStringLiteral("<built-in guard>");
}

QString ScriptBuiltinGuard::refusal(const QString& script)
{
    if (parenthesisDepth(script) <= kMaxDepth)
        return QString();
    return QStringLiteral("the script nests parentheses deeper than %1 levels").arg(kMaxDepth);
}
