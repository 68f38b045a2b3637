#pragma once

// Guards the built-in functions of a script engine that walk or build a value element by element,
// or parse a text, against values that cost nothing to make. `var a = []; a[4294967294] = 1` makes
// an array whose join runs for hours and whose text (String(a), new Error(a), a + '') dies inside
// the engine, which reserves a slot per element and crashes the process when it cannot; a pattern
// nested 20,000 deep overflows the stack of the regular-expression compiler. A guarded function
// checks its operands against ScriptLimits and throws a RangeError or SyntaxError that names it;
// within the limits it calls the engine's own, which nothing else can reach any more. A guarded
// method is a small script function that hands its `this` and arguments to the native guard (a
// native function would be given the global object for a text's `this`). eval runs its text in
// the caller's variables and `this`, as the engine's own does.
// Installed once on a new engine, before any script runs: the built-in objects it changes serve
// every evaluation of that engine. The guarded functions run on the engine's thread.

#include <QString>

class QScriptEngine;

class ScriptBuiltinGuard
{
public:
    ScriptBuiltinGuard() = delete;

    static void install(QScriptEngine& engine);
    // The file name of the small scripts that pass a guarded method's `this` on as the engine
    // made it: their lines are none of the flash file's.
    static QString scriptName();
    // Why a script text may not be evaluated (its parentheses nest deeper than the limit, and a
    // regular expression written among them would overflow the compiler), or a null text.
    static QString refusal(const QString& script);
};
