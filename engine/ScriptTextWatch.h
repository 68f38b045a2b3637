#pragma once

// The engine counts a text's characters in 32 bits: a text joined from parts whose lengths add up
// past 2^32 gets a short length, and reading it overwrites memory. Doubling a text 32 times makes
// one, in a handful of statements and without memory (the parts are shared until the text is read),
// so no guard of a built-in sees it coming. Before each statement the run's agent looks at the
// variables in scope and the properties of `this`: a text longer than
// ScriptLimits::kMaxTextCharacters ends the evaluation, long before one statement could join
// enough of them to wrap.

#include <QString>

class QScriptContext;
class QScriptEngine;
class QScriptValue;

namespace ScriptTextWatch {

// The variable or property of `this` that holds a text over the limit in `context`'s scope ("s",
// "this.s"); null when none does. Runs no script code.
QString longTextHolder(const QScriptContext& context);

// The error that ends the evaluation: "RangeError: s holds a text of more than N characters".
QString refusal(const QString& holder);

// A text's length, read without making the text whole.
quint32 lengthOf(QScriptEngine& engine, const QScriptValue& text);

// Whether `value` is a text object (new String(...)): its elements are its characters.
bool isTextObject(QScriptEngine& engine, const QScriptValue& value);

} // namespace ScriptTextWatch
