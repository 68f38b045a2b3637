// The built-ins of a run's script engine, as a flash file's scripts reach them: what costs nothing
// to make and hours, gigabytes or the process to walk (an array of length 2^32 - 1, a text doubled
// 21 times, a pattern nested 30,000 deep) fails its script with an error that names the built-in,
// and the run's engine goes on; everything within the limits works as the engine's own built-ins.

#include "engine/FlashRunner.h"
#include "engine/FlashScriptEngine.h"

#include <QScriptValue>
#include <QtTest>

namespace {

const char* const kSparse = "var a = [];\na[4294967294] = 1;\n";
// A text of 2^21 characters (more than the budget of elements), made in 21 steps.
const char* const kLongText = "var s = 'x';\nfor (var i = 0; i < 21; ++i) s += s;\n";
// 1100 texts of 2^14 characters: more than 2^24 characters in all.
const char* const kLongTexts = "var s = 'x';\nfor (var i = 0; i < 14; ++i) s += s;\n"
                               "var a = [];\nfor (var i = 0; i < 1100; ++i) a.push(s);\n";
const char* const kDeepPattern = "var p = Array(30001).join('(') + Array(30001).join(')');\n";

} // namespace

// Every test runs its scripts in one FlashRunner, and each refusal must leave that runner able to
// run the next script.
class tst_ScriptBuiltinGuard : public QObject
{
    Q_OBJECT

private slots:
    void refusesWhatCostsTooMuch_data();
    void refusesWhatCostsTooMuch();
    void worksWithinTheLimits_data();
    void worksWithinTheLimits();
    void errorsOfBuiltinsReportTheScriptsLine_data();
    void errorsOfBuiltinsReportTheScriptsLine();

private:
    // Shared by all rows of all tests, so a refusal that left the engine broken would also fail
    // the rows after it.
    FlashRunner m_runner;
};

// The "error" column is the whole text of the failed script's result, and "line" is the line the
// runner reports for it.
void tst_ScriptBuiltinGuard::refusesWhatCostsTooMuch_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("catchable"); // a refusal of the whole script is not the script's to catch

    const QString sparse = QLatin1String(kSparse);
    // The element budget is 1048576, which is 2^20; %1 takes the name of the built-in that
    // refuses.
    const QString tooMany = QStringLiteral("RangeError: Array.prototype.%1: the value has more than 1048576 elements");
    // The text of the array: asked for explicitly, or by any conversion to a text.
    QTest::newRow("text of a sparse array") << sparse + "String(a);" << 3 << tooMany.arg("toString") << true;
    QTest::newRow("error made of a sparse array") << sparse + "new Error(a);" << 3 << tooMany.arg("toString") << true;
    QTest::newRow("sparse array added to a text") << sparse + "'' + a;" << 3 << tooMany.arg("toString") << true;
    QTest::newRow("sparse array inside an array") << sparse + "[[a]].join();" << 3 << tooMany.arg("toString") << true;
    QTest::newRow("join of a sparse array") << sparse + "a.join('x'); true" << 3 << tooMany.arg("join") << true;
    QTest::newRow("callback over a sparse array")
        << sparse + "a.forEach(function () {});" << 3 << tooMany.arg("forEach") << true;
    // The object holds no elements at all, yet sort is refused: the budget goes by the length a
    // built-in would walk, not by the elements it holds.
    QTest::newRow("object with a huge length")
        << "Array.prototype.sort.call({length: 4294967295});" << 1 << tooMany.arg("sort") << true;
    // The wording is "the values" because the count covers the receiver and every argument
    // together.
    QTest::newRow("sparse array concatenated")
        << sparse + "[1].concat(a);" << 3
        << "RangeError: Array.prototype.concat: the values have more than 1048576 elements" << true;
    QTest::newRow("sparse array as argument list")
        << sparse + "Math.max.apply(null, a);" << 3
        << "RangeError: Function.prototype.apply: more than 1048576 arguments" << true;
    QTest::newRow("sparse array to JSON")
        << sparse + "JSON.stringify({list: a});" << 3
        << "RangeError: JSON.stringify: the value has more than 1048576 elements" << true;
    // Each array alone is within the budget: the budget is the call's.
    QTest::newRow("one array twice to JSON")
        << "var b = [];\nb[600000] = 1;\nJSON.stringify([b, b]);" << 3
        << "RangeError: JSON.stringify: the value has more than 1048576 elements" << true;
    // After kLongText, s has 2^21 characters, so split('') would make 2^21 parts, twice the
    // budget.
    QTest::newRow("split into too many parts") << QLatin1String(kLongText) + "s.split('');" << 3
                                               << "RangeError: String.prototype.split: more than 1048576 parts" << true;
    QTest::newRow("global match of too many")
        << QLatin1String(kLongText) + "s.match(/x/g);" << 3
        << "RangeError: String.prototype.match: more than 1048576 matches" << true;
    QTest::newRow("global replace of too many")
        << QLatin1String(kLongText) + "s.replace(/x/g, 'y');" << 3
        << "RangeError: String.prototype.replace: more than 1048576 matches" << true;
    QTest::newRow("JSON text too long") << QLatin1String(kLongText) + "s += s + s;\nJSON.parse(s);" << 4
                                        << "RangeError: JSON.parse: the text has more than 4194304 characters" << true;

    // Each text within the limit, the text made of them over it, by whatever joins them.
    const QString longTexts = QLatin1String(kLongTexts);
    const QString tooLong = QStringLiteral("RangeError: %1: the text would have more than 16777216 characters");
    QTest::newRow("join of long texts") << longTexts + "a.join('');" << 5 << tooLong.arg("Array.prototype.join")
                                        << true;
    // 1099 separators of 16384 characters come to 18006016 characters even though every element is
    // empty.
    QTest::newRow("join by a long separator")
        << longTexts + "Array(1100).join(s);" << 5 << tooLong.arg("Array.prototype.join") << true;
    QTest::newRow("text of long texts") << longTexts + "'' + a;" << 5 << tooLong.arg("Array.prototype.toString")
                                        << true;
    QTest::newRow("texts of nested arrays in all")
        << longTexts + "a.length = 600;\n[a, [a]].join();" << 6 << tooLong.arg("Array.prototype.join") << true;
    QTest::newRow("local texts of long texts")
        << longTexts + "a.toLocaleString();" << 5 << tooLong.arg("Array.prototype.toLocaleString") << true;
    QTest::newRow("concat of long texts")
        << longTexts + "s.concat.apply(s, a);" << 5 << tooLong.arg("String.prototype.concat") << true;
    // 1099 commas each replaced by s give 1099 * 16384 characters plus the 1100 empty texts, over
    // the budget.
    QTest::newRow("long text as each replacement") << longTexts + "Array(1100).join(',').replace(/,/g, s);" << 5
                                                   << tooLong.arg("String.prototype.replace") << true;
    // '$`' puts in everything before each match, so the k-th of the 299 commas adds about k *
    // 16384 characters: roughly 44850 * 16384 in all, from an input of under 5 million.
    QTest::newRow("whole text at each replacement") << longTexts + "a.slice(0, 300).join(',').replace(/,/g, '$`');" << 5
                                                    << tooLong.arg("String.prototype.replace") << true;
    QTest::newRow("long text from each replacement's function")
        << longTexts + "Array(1100).join(',').replace(/,/g, function () { return s; });" << 5
        << tooLong.arg("String.prototype.replace") << true;
    QTest::newRow("JSON of long texts") << longTexts + "JSON.stringify(a);" << 5 << tooLong.arg("JSON.stringify")
                                        << true;
    QTest::newRow("JSON of text objects")
        << longTexts + "JSON.stringify(a.map(function (t) { return new String(t); }));" << 5
        << tooLong.arg("JSON.stringify") << true;
    // 5000 numbers sit 401 levels deep, so an indent of 10 puts 4010 spaces before each, over 20
    // million characters for a value whose unindented text is tiny.
    QTest::newRow("JSON indented deep")
        << "var o = [];\nfor (var i = 0; i < 5000; ++i) o.push(1);\nfor (var i = 0; i < 400; ++i) o = [o];\n"
           "JSON.stringify(o, null, 10);"
        << 4 << tooLong.arg("JSON.stringify") << true;

    // A pattern nested deeper than the compiler's stack holds, however it reaches the compiler.
    const QString deep = QLatin1String(kDeepPattern);
    // Each route to the pattern compiler names the built-in that was called: three ways of
    // reaching the constructor all report "RegExp", while compile, match and search report their
    // own names.
    const QString deepPattern = QStringLiteral("SyntaxError: %1: the pattern nests groups deeper than 512 levels");
    QTest::newRow("deep pattern, new RegExp") << deep + "new RegExp(p);" << 2 << deepPattern.arg("RegExp") << true;
    QTest::newRow("deep pattern, RegExp called") << deep + "RegExp(p);" << 2 << deepPattern.arg("RegExp") << true;
    QTest::newRow("deep pattern, an expression's constructor")
        << deep + "/x/.constructor(p);" << 2 << deepPattern.arg("RegExp") << true;
    QTest::newRow("deep pattern, compile")
        << deep + "/x/.compile(p);" << 2 << deepPattern.arg("RegExp.prototype.compile") << true;
    QTest::newRow("deep pattern, match") << deep + "'abc'.match(p);" << 2 << deepPattern.arg("String.prototype.match")
                                         << true;
    QTest::newRow("deep pattern, search")
        << deep + "'abc'.search(p);" << 2 << deepPattern.arg("String.prototype.search") << true;
    // eval and Function get the pattern as part of a script's text, so the error is about the
    // script's parentheses, not about a pattern.
    const QString deepScript = QStringLiteral("SyntaxError: %1: the script nests parentheses deeper than 512 levels");
    QTest::newRow("deep pattern, eval") << deep + "eval('/' + p + '/');" << 2 << deepScript.arg("eval") << true;
    QTest::newRow("deep pattern, Function")
        << deep + "Function('return /' + p + '/;');" << 2 << deepScript.arg("Function") << true;
    QTest::newRow("deep pattern, a function's constructor")
        << deep + "(function () {}).constructor('return /' + p + '/;');" << 2 << deepScript.arg("Function") << true;
    QTest::newRow("deep pattern written in the script")
        << "var ok = 1;\n/" + QString(30000, '(') + QString(30000, ')') + "/.test('');" << 1
        << "SyntaxError: the script nests parentheses deeper than 512 levels" << false;
}

// A refused script fails with the error's text as its result and its line in errorLine; if the
// error is catchable, the same script is run again inside a try to show that the engine still
// works and the script sees the error's name.
void tst_ScriptBuiltinGuard::refusesWhatCostsTooMuch()
{
    QFETCH(QString, script);
    QFETCH(int, line);
    QFETCH(QString, error);
    QFETCH(bool, catchable);

    QScriptValue result;
    int errorLine = 0;
    QVERIFY(!m_runner.executeScript(script, result, errorLine));
    QCOMPARE(result.toString(), error);
    QCOMPARE(errorLine, line);
    if (!catchable)
        return;
    // The engine goes on, and the refusal is an error the script may catch.
    QScriptValue caught;
    // The wrapped script runs as one block, and its vars still declare since var is not scoped to
    // the block; caught holds the value of the catch expression, e.name.
    QVERIFY(m_runner.executeScript(QStringLiteral("try { %1 } catch (e) { e.name }").arg(script), caught, errorLine));
    // The error's name is its text up to the first colon, such as "RangeError" or "SyntaxError".
    QCOMPARE(caught.toString(), error.section(QLatin1Char(':'), 0, 0));
}

// Each row's expected result is the text of the script's last value.
void tst_ScriptBuiltinGuard::worksWithinTheLimits_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("result");

    QTest::newRow("join") << "[1, 2, 3].join('-')"
                          << "1-2-3";
    QTest::newRow("text of nested arrays") << "String([1, [2, 3]])"
                                           << "1,2,3";
    // Index 1048575 gives a length of exactly 1048576, the budget itself, which passes: only more
    // than the budget is refused.
    QTest::newRow("array of the budget's length") << "var a = [];\na[1048575] = 'z';\na.join('').length"
                                                  << "1";
    QTest::newRow("errors thrown in a callback pass through")
        << "try { [1].forEach(function () { throw new TypeError('inside'); }); } catch (e) { e.message }"
        << "inside";
    QTest::newRow("concat") << "[1].concat([2], 3).join()"
                            << "1,2,3";
    QTest::newRow("apply") << "Math.max.apply(null, [1, 5, 3])"
                           << "5";
    QTest::newRow("split with a limit") << "'a,b,c'.split(',', 2).join('|')"
                                        << "a|b";
    // With a limit of 3, splitting the 2^21 characters passes: only the parts the limit keeps are
    // counted.
    QTest::newRow("split of a long text with a limit") << QLatin1String(kLongText) + "s.split('', 3).length"
                                                       << "3";
    QTest::newRow("global match") << "'aXbXc'.match(/X/g).length"
                                  << "2";
    QTest::newRow("global replace") << "'aXbXc'.replace(/X/g, '-')"
                                    << "a-b-c";
    QTest::newRow("global replace over a long text with few matches")
        << QLatin1String(kLongText) + "(s + 'yy').replace(/y/g, 'z').slice(-3)"
        << "xzz";
    // A global match ends with lastIndex back at 0 even though the script set it to 5 before.
    QTest::newRow("lastIndex after a counted match")
        << QLatin1String(kLongText) + "var r = /y/g;\nr.lastIndex = 5;\n(s + 'y').match(r).length + ',' + r.lastIndex"
        << "1,0";
    // 999 separators of 16384 characters make 16367616, just under the 16777216 limit.
    QTest::newRow("join up to the limit of characters")
        << "var s = 'x';\nfor (var i = 0; i < 14; ++i) s += s;\nArray(1000).join(s).length"
        << "16367616";
    // An array inside its own text is empty there, as in the engine's own.
    QTest::newRow("texts of an array inside itself")
        << "var a = [1];\na.push(a);\nString(a) + '|' + a.join('-') + '|' + [a, [a]].toLocaleString()"
        << "1,|1-|1,,1,";
    QTest::newRow("texts of holes, null and undefined")
        << "[1, 'a', [2, 3], null, undefined, , 4].toLocaleString() + '|' + Array.prototype.join.call({length: 2, 0: 'x'})"
        << "1,a,2,3,,,,4|x,";
    QTest::newRow("join of a text's characters") << "Array.prototype.join.call('abc', '-')"
                                                 << "a-b-c";
    QTest::newRow("text concat") << "'a'.concat(1, [2, 3], null, undefined)"
                                 << "a12,3nullundefined";
    QTest::newRow("replace with the matches") << "'a1b22'.replace(/\\d+/g, '[$&]') + 'x-y'.replace('-', \"$'$`\")"
                                              << "a[1]b[22]xyxy";
    QTest::newRow("replace by a function") << "'a1b2'.replace(/\\d/g, function (m) { return m * 2; })"
                                           << "a2b4";
    QTest::newRow("JSON indented") << "JSON.stringify({a: [1, 'x']}, null, 2)"
                                   << "{\n  \"a\": [\n    1,\n    \"x\"\n  ]\n}";
    QTest::newRow("JSON with a replacer")
        << "JSON.stringify({b: [1, 2], a: 'x'}, function (k, v) { return typeof v === 'number' ? v * 10 : v; })"
        << "{\"b\":[10,20],\"a\":\"x\"}";
    // Names listed for the text keep the others out; they come in the object's order.
    QTest::newRow("JSON with a list of names") << "JSON.stringify({a: 1, b: 2, c: [3]}, ['c', 'a'])"
                                               << "{\"a\":1,\"c\":[3]}";
    QTest::newRow("JSON with toJSON") << "JSON.stringify({toJSON: function () { return [1, 2]; }}, null, 0)"
                                      << "[1,2]";
    QTest::newRow("JSON parse") << "JSON.parse('[1, {\"a\": 2}]')[1].a"
                                << "2";
    // $2 is "b", lastMatch "ab" and leftContext "x", so the joined text is "babx".
    QTest::newRow("regular expression and its statics")
        << "/(a)(b)/.test('xab') && RegExp.$2 + RegExp.lastMatch + RegExp.leftContext"
        << "babx";
    QTest::newRow("RegExp.input written and read") << "RegExp.input = 'in'; RegExp.$_"
                                                   << "in";
    QTest::newRow("new RegExp") << "var r = new RegExp('(a|b)+', 'g'); r.global + ',' + r.exec('xabba')[0]"
                                << "true,abba";
    QTest::newRow("constructors keep their identity")
        << "[/x/ instanceof RegExp, (function () {}) instanceof Function, /x/.constructor === RegExp,"
           " Function.prototype.constructor === Function, RegExp.prototype.constructor === RegExp].join()"
        << "true,true,true,true,true";
    // 2 + 3 from the first function and 4 from the second give 9.
    QTest::newRow("Function") << "new Function('a', 'b', 'return a + b')(2, 3) + Function('return 4')()"
                              << "9";
    QTest::newRow("eval sees the caller's variables") << "function f() { var x = 5; return eval('x + 1'); }\nf()"
                                                      << "6";
    QTest::newRow("eval declares in the caller's scope") << "eval('var y = 2');\ny * 3"
                                                         << "6";
    QTest::newRow("eval of a value that is no text") << "eval(7)"
                                                     << "7";
    QTest::newRow("eval's syntax error can be caught") << "try { eval('('); } catch (e) { e.name }"
                                                       << "SyntaxError";
    // A for-in over an empty array counts nothing, so no built-in shows as an enumerable property
    // of arrays.
    QTest::newRow("built-ins are not listed") << "var n = 0;\nfor (var k in []) ++n;\nn"
                                              << "0";
}

void tst_ScriptBuiltinGuard::worksWithinTheLimits()
{
    QFETCH(QString, script);
    QFETCH(QString, result);

    QScriptValue value;
    int line = 0;
    // On failure, the message shows the error text the script ended with.
    QVERIFY2(m_runner.executeScript(script, value, line), qPrintable(value.toString()));
    QCOMPARE(value.toString(), result);
}

// An error raised inside a built-in, a constructor or a callback is reported at the script's own
// line: the line of the call, or of the throw inside the callback.
void tst_ScriptBuiltinGuard::errorsOfBuiltinsReportTheScriptsLine_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("error");

    QTest::newRow("raised by the built-in") << "var a = [];\n\na.reduce(function () {});" << 3 << "TypeError";
    QTest::newRow("raised by a constructor") << "var p = '(';\nnew RegExp(p);" << 2 << "SyntaxError";
    QTest::newRow("text of what is no array") << "var o = {};\nArray.prototype.toString.call(o);" << 2 << "TypeError";
    QTest::newRow("thrown in a callback")
        << "[1, 2].forEach(function () {\n\n    throw new TypeError('inside');\n});" << 3 << "TypeError: inside";
}

void tst_ScriptBuiltinGuard::errorsOfBuiltinsReportTheScriptsLine()
{
    QFETCH(QString, script);
    QFETCH(int, line);
    QFETCH(QString, error);

    QScriptValue result;
    int errorLine = 0;
    QVERIFY(!m_runner.executeScript(script, result, errorLine));
    // Only the start is compared, since the rest of these messages is the engine's own wording.
    QVERIFY2(result.toString().startsWith(error), qPrintable(result.toString()));
    QCOMPARE(errorLine, line);
}

QTEST_GUILESS_MAIN(tst_ScriptBuiltinGuard)
#include "tst_ScriptBuiltinGuard.moc"
