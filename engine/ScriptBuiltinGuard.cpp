#include "engine/ScriptBuiltinGuard.h"

#include "engine/ScriptLimits.h"
#include "engine/ScriptTextWatch.h"

#include <QScriptContext>
#include <QScriptEngine>
#include <QScriptValue>
#include <QScriptValueIterator>
#include <QStringList>

#include <QScopeGuard>

#include <algorithm>
#include <map>
#include <set>

namespace {

using ScriptLimits::kMaxDepth;
using ScriptLimits::kMaxElements;
using ScriptLimits::kMaxParsedCharacters;
using ScriptLimits::kMaxTextCharacters;

// What a guarded function checks before (and after) it calls the engine's own; bits.
enum Check : int {
    ThisLength = 1,           // `this`, walked to its length (the array methods)
    ArrayArguments = 2,       // `this` and the arrays among the arguments, in all (concat)
    AppliedArguments = 4,     // argument 1, an argument list (apply)
    SplitParts = 8,           // the parts made (split)
    GlobalMatches = 16,       // the matches of a global expression (match, replace)
    PatternArgument = 32,     // argument 0 when it is made into an expression (match, search)
    Pattern = 64,             // argument 0, the pattern of a new expression (RegExp, compile)
    EvalText = 128,           // argument 0, a script run in the caller's scope (eval)
    FunctionText = 256,       // every argument, the parts of a function's script (Function)
    JsonText = 512,           // argument 0, a text to parse (JSON.parse)
    JsonValue = 1024,         // the value's elements in all (JSON.stringify)
    Constructor = 2048,       // a global constructor: its prototype and properties stay as they were
    JoinedText = 4096,        // the text made of `this`'s elements (join, toString, toLocaleString)
    SeparatorArgument = 8192, // argument 0 separates the elements (join)
    LocaleTexts = 16384,      // each element's text is its toLocaleString() (toLocaleString)
    ConcatenatedText = 32768, // the text made of `this` and the arguments (concat of a text)
    ReplacedText = 65536,     // the text made of `this` and its replacements (replace)
};

struct GuardedFunction
{
    const char* holder; // a global object's name, with ".prototype" for its prototype; "" for the global object
    const char* name;
    int checks;
};

// Every built-in that walks a value to its length, builds one element by element, joins texts, or
// compiles a text. push and pop touch one element; slice, sort and lastIndexOf of this engine walk only the
// elements an array holds, but a plain object given as `this` is walked to its length.
const GuardedFunction kGuardedFunctions[] = {
    {"Array.prototype", "toString", ThisLength | JoinedText},
    {"Array.prototype", "toLocaleString", ThisLength | JoinedText | LocaleTexts},
    {"Array.prototype", "join", ThisLength | JoinedText | SeparatorArgument},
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
    {"String.prototype", "concat", ConcatenatedText},
    {"String.prototype", "split", SplitParts},
    {"String.prototype", "match", PatternArgument | GlobalMatches},
    {"String.prototype", "replace", GlobalMatches | ReplacedText},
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
const char* const kText = "text";             // the engine's String(): a value's text as the engine makes it
const char* const kExec = "exec";             // the engine's RegExp.prototype.exec
const char* const kUser = "user";             // JSON.stringify's replacer as the script gave it
const char* const kCount = "count";           // elements JSON.stringify has met so far
const char* const kCharacters = "characters"; // characters the call's text has so far
const char* const kGap = "gap";               // characters of JSON.stringify's indent per level
const char* const kDepths = "depths";         // JSON.stringify's objects met so far: their levels, by id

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

// How far an operation walks `value`: its length as an array index (0 without one). A text's
// length is read without making the text whole.
qint64 lengthOf(QScriptEngine& engine, const QScriptValue& value)
{
    if (value.isString())
        return ScriptTextWatch::lengthOf(engine, value);
    return value.isObject() ? value.property(QStringLiteral("length")).toUInt32() : 0;
}

QString tooLongText()
{
    return QStringLiteral(": the text would have more than %1 characters").arg(kMaxTextCharacters);
}

bool isGlobalExpression(const QScriptValue& value)
{
    return value.isRegExp() && value.property(QStringLiteral("global")).toBool();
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
    { }

    QScriptValue run()
    {
        const int checks = m_data.property(QLatin1String(kChecks)).toInt32();
        QScriptValue refused = checkBefore(checks);
        if (refused.isValid())
            return refused;
        if (checks & EvalText)
            return evaluateInCallersScope();
        // Not an array: the engine's own toString refuses it.
        if (checks & JoinedText && (checks & SeparatorArgument || m_self.isArray()))
            return joinTexts(checks);
        if (checks & ConcatenatedText)
            return concatenateTexts();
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
        if (!refused.isValid() && !failed() && checks & GlobalMatches)
            refused = checkMatches();
        if (!refused.isValid() && !failed() && checks & ReplacedText)
            refused = checkReplacedText();
        return refused.isValid() || !failed() ? refused : m_engine.uncaughtException();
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

    qint64 lengthOf(const QScriptValue& value) { return ::lengthOf(m_engine, value); }

    QScriptValue refuseLongText() { return m_context.throwError(QScriptContext::RangeError, m_name + tooLongText()); }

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
    // all (each holds memory).
    QScriptValue checkMatches()
    {
        const QScriptValue expression = argument(0);
        if (!isGlobalExpression(expression))
            return QScriptValue();
        const QScriptValue text = textOf(m_self);
        if (failed() || lengthOf(text) <= kMaxElements || countMatches(text, expression, kMaxElements) <= kMaxElements
            || failed())
            return QScriptValue();
        return refuse(QScriptContext::RangeError, QStringLiteral("more than %1 matches"));
    }

    // The matches of a global `expression` in `text`, counted up to one past `limit`; then lastIndex
    // starts afresh, as the engine's match and replace do.
    qint64 countMatches(const QScriptValue& text, QScriptValue expression, qint64 limit)
    {
        QScriptValue exec = m_data.property(QLatin1String(kExec));
        const QString lastIndex = QStringLiteral("lastIndex");
        expression.setProperty(lastIndex, 0);
        qint64 matches = 0;
        while (matches <= limit) {
            const QScriptValue found = exec.call(expression, QScriptValueList{text});
            if (failed() || found.isNull())
                break;
            ++matches;
            // An empty match would be found again at the same place.
            if (lengthOf(found.property(0)) == 0)
                expression.setProperty(lastIndex, expression.property(lastIndex).toUInt32() + 1);
        }
        expression.setProperty(lastIndex, 0);
        return matches;
    }

    // What a replace makes: the text, and a replacement for each match. A replacement text's $` and
    // $' bring in up to the whole text at each match; its other `$`s a match or a part of one, which
    // add up to the text at most over all matches. A function's replacements are counted as it
    // returns them. The replacement's text is made once.
    QScriptValue checkReplacedText()
    {
        const QScriptValue text = textOf(m_self);
        if (failed())
            return QScriptValue();
        const double length = lengthOf(text);
        while (m_arguments.size() < 2)
            m_arguments << QScriptValue(QScriptValue::UndefinedValue);
        if (m_arguments.at(1).isFunction()) {
            m_arguments[1] = countingReplacement(m_arguments.at(1), length);
            return QScriptValue();
        }
        const QScriptValue replacement = textOf(m_arguments.at(1));
        if (failed())
            return QScriptValue();
        m_arguments[1] = replacement;
        if (lengthOf(replacement) > kMaxTextCharacters)
            return refuseLongText();
        const QString written = replacement.toString();
        const int wholeText = written.count(QStringLiteral("$`")) + written.count(QStringLiteral("$'"));
        const double fixed = length * (1 + written.count(QLatin1Char('$')) - wholeText);
        const double perMatch = written.length() + wholeText * length;
        const QScriptValue pattern = argument(0);
        const bool global = isGlobalExpression(pattern);
        double matches = global ? length + 1 : 1;
        if (global && fixed + matches * perMatch > kMaxTextCharacters && perMatch > 0)
            matches = countMatches(text, pattern, qint64(std::max(0.0, kMaxTextCharacters - fixed) / perMatch) + 1);
        if (failed() || fixed + matches * perMatch <= kMaxTextCharacters)
            return QScriptValue();
        return refuseLongText();
    }

    QScriptValue countingReplacement(const QScriptValue& user, double textLength);

    // A join whose text's length is counted before it is made: 2^20 elements of 2^14 characters
    // would make a text longer than the engine can count. Each element's text is made once, in
    // order; an array met again inside its own text is an empty text, as the engine makes it.
    QScriptValue joinTexts(int checks)
    {
        static thread_local std::set<qint64> joining;
        const qint64 id = m_self.objectId();
        if (!joining.insert(id).second)
            return QScriptValue(QString());
        const auto leave = qScopeGuard([id] { joining.erase(id); });

        const quint32 count = quint32(lengthOf(m_self));
        QScriptValue separator(QStringLiteral(","));
        if (checks & SeparatorArgument && !argument(0).isUndefined())
            separator = textOf(argument(0));
        if (failed())
            return separator;
        double characters = count > 1 ? double(count - 1) * lengthOf(separator) : 0;
        if (characters > kMaxTextCharacters)
            return refuseLongText();
        QStringList texts;
        texts.reserve(int(count));
        for (quint32 index = 0; index < count; ++index) {
            const QScriptValue element = m_self.property(index);
            QScriptValue text(QString{});
            // A hole reads as an invalid value.
            if (!failed() && element.isValid() && !element.isUndefined() && !element.isNull())
                text = checks & LocaleTexts ? localeTextOf(element) : textOf(element);
            if (failed())
                return text;
            characters += lengthOf(text);
            if (characters > kMaxTextCharacters)
                return refuseLongText();
            texts << text.toString();
        }
        return QScriptValue(texts.join(separator.toString()));
    }

    // An element's text in a toLocaleString: what its own toLocaleString() makes, when it has one.
    QScriptValue localeTextOf(const QScriptValue& element)
    {
        QScriptValue object = m_engine.toObject(element);
        QScriptValue method = object.property(QStringLiteral("toLocaleString"));
        if (failed() || !method.isFunction())
            return failed() ? method : textOf(element);
        const QScriptValue made = method.call(object);
        return failed() ? made : textOf(made);
    }

    // A text's concat whose text's length is counted before it is made.
    QScriptValue concatenateTexts()
    {
        QScriptValueList texts;
        double characters = 0;
        for (const QScriptValue& value : QScriptValueList{m_self} + m_arguments) {
            const QScriptValue text = textOf(value);
            if (failed())
                return text;
            characters += lengthOf(text);
            if (characters > kMaxTextCharacters)
                return refuseLongText();
            texts << text;
        }
        QString joined;
        joined.reserve(int(characters));
        for (const QScriptValue& text : qAsConst(texts))
            joined += text.toString();
        return QScriptValue(joined);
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

// Adds `more` characters to the call's text counted in `data`; throws past the limit.
bool addCharacters(QScriptContext& context, QScriptValue& data, double more)
{
    const double characters = data.property(QLatin1String(kCharacters)).toNumber() + more;
    data.setProperty(QLatin1String(kCharacters), characters);
    if (characters <= kMaxTextCharacters)
        return true;
    context.throwError(QScriptContext::RangeError, data.property(QLatin1String(kName)).toString() + tooLongText());
    return false;
}

// A JSON text's characters for `text`, quoted, each character that needs it escaped (at most).
double quotedLength(const QString& text)
{
    double characters = 2;
    for (const QChar c : text)
        characters += c == QLatin1Char('"') || c == QLatin1Char('\\') ? 2 : c.unicode() < 0x20 ? 6 : 1;
    return characters;
}

// At most the characters JSON.stringify writes for `value` as the replacer gives it, with its key
// and its place in `holder`: a text in full; an object or array only its brackets (its members come
// through the replacer), a text object at its worst; each line's indent of `gap` per level.
double jsonCharacters(QScriptEngine& engine, const QScriptValue& holder, const QScriptValue& key,
                      const QScriptValue& value, int gap, int level)
{
    double characters = 1 + (gap > 0 ? 1 + double(gap) * level : 0); // a comma, a new line, the indent
    if (!holder.isArray() && !key.toString().isEmpty())
        characters += quotedLength(key.toString()) + 2;
    if (value.isString())
        return characters + quotedLength(value.toString());
    if (value.isNumber() || value.isBool() || value.isNull())
        return characters + value.toString().length();
    if (!value.isObject() || value.isFunction())
        return 0;
    return characters + 2 + (ScriptTextWatch::isTextObject(engine, value) ? 6 * lengthOf(engine, value) : 0);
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
    // Levels by the objects' ids: the object around the whole value is met as a holder only.
    QScriptValue levels = data.property(QLatin1String(kDepths));
    const int level = levels.property(QString::number(holder.objectId())).toInt32();
    if (value.isObject())
        levels.setProperty(QString::number(value.objectId()), level + 1);
    if (value.isString() && lengthOf(*engine, value) > kMaxTextCharacters)
        addCharacters(*context, data, lengthOf(*engine, value));
    else
        addCharacters(*context, data,
                      jsonCharacters(*engine, holder, key, value, data.property(QLatin1String(kGap)).toInt32(), level));
    return engine->hasUncaughtException() ? engine->uncaughtException() : value;
}

// The function a replace is given in place of the script's: each replacement is made a text, and
// counted, before the engine joins it in.
QScriptValue countedReplacement(QScriptContext* context, QScriptEngine* engine)
{
    QScriptValue data = context->callee().data();
    const QScriptValue made = data.property(QLatin1String(kUser)).call(context->thisObject(), argumentsOf(*context));
    if (engine->hasUncaughtException())
        return made;
    const QScriptValue text = data.property(QLatin1String(kText)).call(QScriptValue(), QScriptValueList{made});
    if (engine->hasUncaughtException() || !addCharacters(*context, data, lengthOf(*engine, text)))
        return engine->uncaughtException();
    return text;
}

QScriptValue GuardedCall::countingReplacement(const QScriptValue& user, double textLength)
{
    QScriptValue replacement = m_engine.newFunction(&countedReplacement,
                                                    user.property(QStringLiteral("length")).toInt32());
    QScriptValue data = m_engine.newObject();
    data.setProperty(QLatin1String(kUser), user);
    data.setProperty(QLatin1String(kName), m_name);
    data.setProperty(QLatin1String(kText), m_data.property(QLatin1String(kText)));
    data.setProperty(QLatin1String(kCharacters), textLength);
    replacement.setData(data);
    return replacement;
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
    data.setProperty(QLatin1String(kCharacters), 0);
    data.setProperty(QLatin1String(kDepths), m_engine.newObject());
    // The indent: up to 10 spaces for a number, the first 10 characters of a text.
    const QScriptValue space = argument(2);
    const qint64 gap = space.isNumber()         ? qBound(0, space.toInt32(), 10)
        : space.isUndefined() || space.isNull() ? 0
                                                : 10;
    data.setProperty(QLatin1String(kGap), int(space.isString() ? std::min<qint64>(lengthOf(space), 10) : gap));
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
    std::map<int, QScriptValue> wrapperMakers; // by the number of parameters the wrapper declares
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
