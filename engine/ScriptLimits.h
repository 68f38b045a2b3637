#pragma once

// What one step of a flash-file script may cost: the engine's built-ins walk or build a value element
// by element, and the conversions of the script engine do the same. A value that costs nothing to
// make (a[4294967294] = 1, a pattern nested 20,000 deep) would otherwise cost hours, gigabytes or
// the process. Shared by the script engine and the guards of its built-ins.

#include <QtGlobal>

namespace ScriptLimits {

// Elements one operation may walk or build; each slot of a sparse array up to its length counts.
constexpr qint64 kMaxElements = 1 << 20;
// Levels of nesting of a value, of a regular expression's groups, of a script's parentheses.
constexpr int kMaxDepth = 512;
// Characters of a text the engine is asked to parse at run time (eval, Function, JSON.parse,
// a regular expression's pattern).
constexpr qint64 kMaxParsedCharacters = 1 << 22;
// Characters of a text a script holds: the engine counts them in 32 bits, and a statement would
// have to join 256 texts of this length to pass 2^32 (ScriptTextWatch).
constexpr quint32 kMaxTextCharacters = 1 << 24;

} // namespace ScriptLimits
