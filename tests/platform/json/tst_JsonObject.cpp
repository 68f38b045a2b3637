/*
 * Checks JsonObject's typed getters, its writing and reading of JSON text, files and devices, and
 * JsonObjectList's lookup and conversion. Each getter reports Found, WrongType or Absent, and the
 * tests expect most getters to leave their out argument alone unless they report Found. runGetter
 * drives every getter by name against one document and returns the out argument as text, or a
 * marker when the getter did not write it. The getter rows run both on the parsed document and on
 * a copy saved and loaded again, so reading and writing are checked together.
 */
#include "platform/json/JsonObject.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <limits>

namespace {

// One member of every kind the getters tell apart.
const char kDocument[] = R"({
    "string": "text",
    "numberText": "12",
    "true": true,
    "falseText": "false",
    "int": -42,
    "int32Overflow": 2147483648,
    "big": 18446744073709551615,
    "real": 1.5,
    "integralReal": 3.0,
    "object": {"a": 1},
    "objects": {"x": {}, "y": {"k": "v"}},
    "list": [{"a": 1}, {"b": 2}],
    "mixedList": [{}, 1],
    "strings": ["a", "b"],
    "mixedStrings": ["a", 1],
    "null": null
})";

// This text comes from no member of kDocument, so it can stand for an out argument that the getter
// did not write.
const QString kUntouched = QStringLiteral("<untouched>");

// Runs one getter; `value` is its out argument as text, kUntouched when the getter left it.
int runGetter(const JsonObject& json, const QString& getter, const QString& key, QString& value)
{
    // Each branch first fills its out argument with something the document cannot yield, then
    // reports kUntouched if that filler is still there afterwards.
    value = kUntouched;
    if (getter == "getString") {
        QString out = kUntouched;
        const int rc = json.getString(key, out);
        value = out;
        return rc;
    }
    if (getter == "getBoolean") {
        bool out = false;
        const int rc = json.getBoolean(key, out);
        if (rc == JsonObject::Found)
            value = out ? "true" : "false";
        return rc;
    }
    if (getter == "getInt32") {
        // 7777 appears nowhere in kDocument, so a value that is still 7777 means the getter did
        // not write it.
        int out = 7777;
        const int rc = json.getInt32(key, out);
        value = out == 7777 ? kUntouched : QString::number(out);
        return rc;
    }
    if (getter == "getUInt64") {
        unsigned long long out = 7777;
        const int rc = json.getUInt64(key, out);
        value = out == 7777 ? kUntouched : QString::number(out);
        return rc;
    }
    if (getter == "getObject") {
        JsonObject out;
        // The marker member would be gone if the getter had replaced the whole object.
        out.setValue("marker", true);
        const int rc = json.getObject(key, out);
        value = out.hasValue("marker") == JsonObject::Found ? kUntouched : out.keys().join(',');
        return rc;
    }
    if (getter == "getObjectMap") {
        JsonObjectMap out;
        out.insert("marker", JsonObject());
        const int rc = json.getObjectMap(key, out);
        value = out.contains("marker") ? kUntouched : QStringList(out.keys()).join(',');
        return rc;
    }
    if (getter == "getObjectList") {
        // Three entries stand for an untouched list, since no list in kDocument has three members.
        JsonObjectList out{JsonObject(), JsonObject(), JsonObject()};
        const int rc = json.getObjectList(key, out);
        value = out.size() == 3 ? kUntouched : QString::number(out.size());
        return rc;
    }
    if (getter == "getMap") {
        QVariantMap out{{"marker", true}};
        const int rc = json.getMap(key, out);
        value = out.contains("marker") ? kUntouched : QStringList(out.keys()).join(',');
        return rc;
    }
    if (getter == "getStringList") {
        // Getting "a,b" here shows that getStringList replaced the list rather than appending to
        // it, unlike getEnumList below.
        QStringList out{kUntouched};
        const int rc = json.getStringList(key, out);
        value = out.join(',');
        return rc;
    }
    if (getter == "getValue") {
        QVariant out = kUntouched;
        const int rc = json.getValue(key, out);
        // A null member is expected back as a Nullptr-typed variant and is shown as "null"; an
        // absent key leaves the kUntouched string in place.
        value = out.userType() == QMetaType::Nullptr ? QStringLiteral("null") : out.toString();
        return rc;
    }
    if (getter == "hasValue")
        return json.hasValue(key);
    if (getter == "hasNullValue")
        return json.hasNullValue(key);
    if (getter == "hasObject")
        return json.hasObject(key);
    // qFatal ends the run on a misspelt getter name in the data table, so the function needs no
    // final return.
    qFatal("unknown getter %s", qPrintable(getter));
}

// The enum getters match words to these values through kColors, whose key "0" lets a number member
// match as well.
enum class Color {
    Red,
    Green,
    Blue
};

// "0" is a word too: a value of another kind counts when Qt converts it to a word of the table.
const std::map<QString, Color> kColors{
    {"red", Color::Red}, {"green", Color::Green}, {"blue", Color::Blue}, {"0", Color::Red}};

} // namespace

class tst_JsonObject : public QObject
{
    Q_OBJECT

private slots:
    void getters_data();
    void getters();
    void largeIntegersSurviveSaveAndLoad();
    void getBooleanAcceptsOnlyTrueAndFalse_data();
    void getBooleanAcceptsOnlyTrueAndFalse();
    void getEnum_data();
    void getEnum();
    void getEnumList_data();
    void getEnumList();
    void storedValuesReadBackAfterReload();
    void copiesAreIndependent();
    void failedLoadKeepsContent();
    void saveToFileReportsFailure();
    void objectListFindsAndConverts();
};

void tst_JsonObject::getters_data()
{
    QTest::addColumn<QString>("getter");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("value"); // out argument afterwards

    const int found = JsonObject::Found;
    auto row = [](const char* getter, const char* key, int expected, const QString& value) {
        // Rows are named "getter key", for example "getInt32 int".
        QTest::addRow("%s %s", getter, key) << QString(getter) << QString(key) << expected << value;
    };
    // These rows are for keys that hold another kind of value: the getter reports WrongType and
    // leaves its out argument alone.
    auto wrongType = [&row](const char* getter, std::initializer_list<const char*> keys) {
        for (const char* key : keys)
            row(getter, key, JsonObject::WrongType, kUntouched);
    };

    row("getString", "string", found, "text");
    wrongType("getString", {"int", "true"});

    row("getBoolean", "true", found, "true");
    // getBoolean also accepts the exact strings "true" and "false".
    row("getBoolean", "falseText", found, "false");
    wrongType("getBoolean", {"string", "int"});

    row("getInt32", "int", found, "-42");
    row("getInt32", "integralReal", found, "3");
    // getInt32 accepts 3.0 because it is whole, but refuses 1.5, 2147483648 (one past the int32
    // maximum), the unsigned 64-bit maximum and the numeric string "12".
    wrongType("getInt32", {"real", "int32Overflow", "big", "numberText"});

    row("getUInt64", "big", found, "18446744073709551615");
    row("getUInt64", "int32Overflow", found, "2147483648");
    row("getUInt64", "integralReal", found, "3");
    // getUInt64 refuses the negative -42, fractions and numeric strings.
    wrongType("getUInt64", {"int", "real", "numberText"});

    row("getObject", "object", found, "a");
    wrongType("getObject", {"list"});

    row("getObjectMap", "objects", found, "x,y");
    // "object" holds {"a": 1}, whose member is a number, so it is not a map of objects.
    wrongType("getObjectMap", {"object" /* a member that is no object */, "list"});

    row("getObjectList", "list", found, "2");
    // mixedList has a number after its object, so a single wrong element refuses the whole list.
    wrongType("getObjectList", {"mixedList", "strings", "object"});

    row("getMap", "object", found, "a");
    wrongType("getMap", {"list"});

    row("getStringList", "strings", found, "a,b");
    wrongType("getStringList", {"mixedStrings", "string"});

    // All twenty digits of the maximum come back, so the value is not passed through a double.
    row("getValue", "big", found, "18446744073709551615");
    row("hasValue", "string", found, kUntouched);
    row("hasObject", "object", found, kUntouched);
    wrongType("hasObject", {"list"});
    wrongType("hasNullValue", {"string"});

    // Null is a value of its own kind: only getValue and the presence tests accept it.
    const char* const typed[] = {"getString",    "getBoolean",    "getInt32", "getUInt64",     "getObject",
                                 "getObjectMap", "getObjectList", "getMap",   "getStringList", "hasObject"};
    for (const char* getter : typed)
        row(getter, "null", JsonObject::WrongType, kUntouched);
    row("getValue", "null", found, "null");
    row("hasValue", "null", found, kUntouched);
    row("hasNullValue", "null", found, kUntouched);

    // An absent key: Absent from every getter, the out argument untouched.
    for (const char* getter : typed)
        row(getter, "absent", JsonObject::Absent, kUntouched);
    for (const char* getter : {"getValue", "hasValue", "hasNullValue"})
        row(getter, "absent", JsonObject::Absent, kUntouched);
}

void tst_JsonObject::getters()
{
    QFETCH(QString, getter);
    QFETCH(QString, key);
    QFETCH(int, expected);
    QFETCH(QString, value);

    JsonObject parsed;
    QString error;
    QVERIFY2(parsed.loadMemory(kDocument, &error), qPrintable(error));

    // The same answers after a save and a load.
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    QVERIFY2(parsed.saveToDevice(buffer, &error), qPrintable(error));
    // Writing leaves the buffer's position at its end; seeking back to 0 lets loadDevice read from
    // the start.
    buffer.seek(0);
    JsonObject reloaded;
    QVERIFY2(reloaded.loadDevice(buffer, &error), qPrintable(error));

    for (const JsonObject* json : {&parsed, &reloaded}) {
        QString out;
        QCOMPARE(runGetter(*json, getter, key, out), expected);
        QCOMPARE(out, value);
    }
}

void tst_JsonObject::largeIntegersSurviveSaveAndLoad()
{
    const unsigned long long max = std::numeric_limits<unsigned long long>::max();
    const uint64_t aboveDoublePrecision = 9007199254740993ULL; // 2^53 + 1: no double holds it
    const long long min = std::numeric_limits<long long>::min();

    JsonObject json;
    json.setValue("max", max);
    json.setValue("uint64", aboveDoublePrecision);
    json.setValue("min", min);
    json.setValue("map", QVariantMap{{"nested", QVariant::fromValue(max)}});

    QTemporaryDir dir;
    const QString path = dir.filePath("numbers.json");
    QString error;
    QVERIFY2(json.saveToFile(path, &error), qPrintable(error));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The exact digits in the file show the integers were written without going through a double,
    // which would turn 2^53 + 1 into 9007199254740992.
    QVERIFY2(text.contains("\"max\": 18446744073709551615"), text.constData());
    QVERIFY2(text.contains("\"uint64\": 9007199254740993"), text.constData());

    JsonObject loaded;
    QVERIFY2(loaded.loadFile(path, &error), qPrintable(error));
    unsigned long long readMax = 0;
    QCOMPARE(loaded.getUInt64("max", readMax), JsonObject::Found);
    QCOMPARE(readMax, max);
    uint64_t readUint64 = 0;
    QCOMPARE(loaded.getUInt64("uint64", readUint64), JsonObject::Found);
    QCOMPARE(readUint64, aboveDoublePrecision);
    QVariant readMin;
    // The negative minimum is read as a QVariant and then converted with toLongLong.
    QCOMPARE(loaded.getValue("min", readMin), JsonObject::Found);
    QCOMPARE(readMin.toLongLong(), min);
    JsonObject map;
    // A QVariantMap value comes back as a nested object with its unsigned member intact.
    QCOMPARE(loaded.getObject("map", map), JsonObject::Found);
    QCOMPARE(map.getUInt64("nested", readMax), JsonObject::Found);
    QCOMPARE(readMax, max);
    // The whole reloaded object must equal the one that was saved.
    QCOMPARE(loaded, json);
}

void tst_JsonObject::getBooleanAcceptsOnlyTrueAndFalse_data()
{
    QTest::addColumn<QByteArray>("value"); // JSON text of the member
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("result");

    // Only the literals true and false, and the exact lowercase strings "true" and "false", count.
    // Other capitalisation, numbers, null and lists give WrongType.
    QTest::newRow("true") << QByteArray("true") << int(JsonObject::Found) << true;
    QTest::newRow("false") << QByteArray("false") << int(JsonObject::Found) << false;
    QTest::newRow("text true") << QByteArray("\"true\"") << int(JsonObject::Found) << true;
    QTest::newRow("text false") << QByteArray("\"false\"") << int(JsonObject::Found) << false;
    QTest::newRow("text True") << QByteArray("\"True\"") << int(JsonObject::WrongType) << false;
    QTest::newRow("text yes") << QByteArray("\"yes\"") << int(JsonObject::WrongType) << false;
    QTest::newRow("text 1") << QByteArray("\"1\"") << int(JsonObject::WrongType) << false;
    QTest::newRow("empty text") << QByteArray("\"\"") << int(JsonObject::WrongType) << false;
    QTest::newRow("number 1") << QByteArray("1") << int(JsonObject::WrongType) << false;
    QTest::newRow("number 0") << QByteArray("0") << int(JsonObject::WrongType) << false;
    QTest::newRow("null") << QByteArray("null") << int(JsonObject::WrongType) << false;
    QTest::newRow("list") << QByteArray("[true]") << int(JsonObject::WrongType) << false;
}

void tst_JsonObject::getBooleanAcceptsOnlyTrueAndFalse()
{
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    QFETCH(bool, result);

    JsonObject json;
    QString error;
    QVERIFY2(json.loadMemory("{\"flag\": " + value + "}", &error), qPrintable(error));
    // Start from the opposite of the expected result so that a stored value shows.
    bool out = !result;
    QCOMPARE(int(json.getBoolean("flag", out)), expected);
    // For "text True", result is false and out starts as true; getBoolean reports WrongType, so
    // out stays true.
    QCOMPARE(out, expected == JsonObject::Found ? result : !result);
}

void tst_JsonObject::getEnum_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("color");

    // Green is the starting value, so a row expecting Green means the getter did not write.
    const int untouched = int(Color::Green);
    QTest::newRow("word") << QByteArray(R"({"c": "blue"})") << int(JsonObject::Found) << int(Color::Blue);
    // Word matching is case-sensitive.
    QTest::newRow("case differs") << QByteArray(R"({"c": "Blue"})") << int(JsonObject::WrongType) << untouched;
    QTest::newRow("unknown word") << QByteArray(R"({"c": "pink"})") << int(JsonObject::WrongType) << untouched;
    // 2 is Blue's enum value, yet it is refused: a number is matched by its text "2", which is not
    // a word in kColors, while 0 gives "0", which is.
    QTest::newRow("number") << QByteArray(R"({"c": 2})") << int(JsonObject::WrongType) << untouched;
    QTest::newRow("number of a word") << QByteArray(R"({"c": 0})") << int(JsonObject::Found) << int(Color::Red);
    QTest::newRow("object") << QByteArray(R"({"c": {"red": 1}})") << int(JsonObject::WrongType) << untouched;
    QTest::newRow("list") << QByteArray(R"({"c": ["red"]})") << int(JsonObject::WrongType) << untouched;
    QTest::newRow("null") << QByteArray(R"({"c": null})") << int(JsonObject::WrongType) << untouched;
    QTest::newRow("absent") << QByteArray(R"({"d": "red"})") << int(JsonObject::Absent) << untouched;
}

void tst_JsonObject::getEnum()
{
    QFETCH(QByteArray, document);
    QFETCH(int, expected);
    QFETCH(int, color);

    JsonObject json;
    QVERIFY(json.loadMemory(document));
    Color out = Color::Green;
    QCOMPARE(int(json.getEnum("c", kColors, out)), expected);
    QCOMPARE(int(out), color);
}

void tst_JsonObject::getEnumList_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QList<int>>("colors"); // the list afterwards; it held Green before

    const int g = int(Color::Green), r = int(Color::Red), b = int(Color::Blue);
    // Matched values are appended after the Green already in the list.
    QTest::newRow("words appended") << QByteArray(R"({"c": ["red", "blue"]})") << int(JsonObject::Found)
                                    << QList<int>{g, r, b};
    QTest::newRow("number of a word") << QByteArray(R"({"c": ["blue", 0]})") << int(JsonObject::Found)
                                      << QList<int>{g, b, r};
    // An empty list is Found and appends nothing.
    QTest::newRow("empty list") << QByteArray(R"({"c": []})") << int(JsonObject::Found) << QList<int>{g};
    // The list stops at the first element that does not match and keeps what it appended before
    // it, so red is there but blue is not.
    QTest::newRow("stops at unknown word")
        << QByteArray(R"({"c": ["red", "pink", "blue"]})") << int(JsonObject::WrongType) << QList<int>{g, r};
    QTest::newRow("stops at an object") << QByteArray(R"({"c": ["blue", {}]})") << int(JsonObject::WrongType)
                                        << QList<int>{g, b};
    QTest::newRow("not a list") << QByteArray(R"({"c": {"a": "red"}})") << int(JsonObject::WrongType) << QList<int>{g};
    QTest::newRow("a word") << QByteArray(R"({"c": "red"})") << int(JsonObject::WrongType) << QList<int>{g};
    QTest::newRow("null") << QByteArray(R"({"c": null})") << int(JsonObject::WrongType) << QList<int>{g};
    QTest::newRow("absent") << QByteArray(R"({})") << int(JsonObject::Absent) << QList<int>{g};
}

void tst_JsonObject::getEnumList()
{
    QFETCH(QByteArray, document);
    QFETCH(int, expected);
    QFETCH(QList<int>, colors);

    JsonObject json;
    QVERIFY(json.loadMemory(document));
    // Starting with Green shows whether the getter appends to the list or replaces it.
    std::list<Color> out{Color::Green};
    QCOMPARE(int(json.getEnumList("c", kColors, out)), expected);
    QList<int> actual;
    for (Color color : out)
        actual.append(int(color));
    QCOMPARE(actual, colors);
}

void tst_JsonObject::storedValuesReadBackAfterReload()
{
    JsonObject nested;
    nested.setValue("inner", "value");
    JsonObjectMap objects;
    objects.insert("one", nested);

    JsonObject json;
    json.setValue("chars", "text");
    // Quotes, a backslash, control characters and a character outside the Basic Multilingual Plane
    // must all come back unchanged through escaping.
    json.setValue("string", QStringLiteral("ünïcode \"quoted\" \\ \n\t\x01 😀"));
    json.setValue("bool", true);
    json.setValue("int", -5);
    json.setValue("uint64", uint64_t(5));
    json.setValue("double", 0.1);
    // A null QVariant is expected to be stored as JSON null, which hasNullValue finds after the
    // reload.
    json.setValue("variantNull", QVariant());
    json.setValue("variantInt", QVariant(7));
    json.setValue("map", QVariantMap{{"hash", QVariantHash{{"b", 2}, {"a", 1}}}});
    json.setValue("list", QVariantList{1, "two", QVariant()});
    json.setValue("strings", QStringList{"a", "b"});
    json.setValue("object", nested);
    json.setValue("objects", objects);
    json.setValue("objectList", JsonObjectList{nested, nested});

    JsonObject reloaded;
    QString error;
    QVERIFY2(reloaded.loadMemory(json.toJson(), &error), qPrintable(error));
    QCOMPARE(reloaded, json);

    QString text;
    QCOMPARE(reloaded.getString("chars", text), JsonObject::Found);
    QCOMPARE(text, QStringLiteral("text"));
    QCOMPARE(reloaded.getString("string", text), JsonObject::Found);
    QCOMPARE(text, QStringLiteral("ünïcode \"quoted\" \\ \n\t\x01 😀"));
    int number = 0;
    QCOMPARE(reloaded.getInt32("int", number), JsonObject::Found);
    QCOMPARE(number, -5);
    // QVariant(7) is read back by getInt32 after the reload.
    QCOMPARE(reloaded.getInt32("variantInt", number), JsonObject::Found);
    QCOMPARE(number, 7);
    QVariant value;
    QCOMPARE(reloaded.getValue("double", value), JsonObject::Found);
    // 0.1 must come back with the Double type as well as the same value.
    QCOMPARE(value.userType(), int(QMetaType::Double));
    QCOMPARE(value.toDouble(), 0.1);
    QCOMPARE(reloaded.hasNullValue("variantNull"), JsonObject::Found);
    QStringList strings;
    QCOMPARE(reloaded.getStringList("strings", strings), JsonObject::Found);
    QCOMPARE(strings, QStringList({"a", "b"}));
    JsonObjectMap readObjects;
    QCOMPARE(reloaded.getObjectMap("objects", readObjects), JsonObject::Found);
    QCOMPARE(readObjects, objects);
    JsonObjectList readList;
    QCOMPARE(reloaded.getObjectList("objectList", readList), JsonObject::Found);
    QCOMPARE(readList, JsonObjectList({nested, nested}));

    // Members in key order, four blanks a level.
    JsonObject small;
    small.setValue("b", 1);
    small.setValue("a", QVariantList{true, QVariantMap()});
    // Keys come out sorted ("a" before "b", although "a" was set second), with four spaces per
    // level, an empty map as {}, and a final newline.
    QCOMPARE(small.toJson(), QByteArray("{\n    \"a\": [\n        true,\n        {}\n    ],\n    \"b\": 1\n}\n"));
}

void tst_JsonObject::copiesAreIndependent()
{
    JsonObject original;
    original.setValue("key", "before");
    JsonObject copy(original);
    // Changing the copy must leave the original as it was.
    copy.setValue("key", "after");
    copy.setValue("added", true);
    QString text;
    QCOMPARE(original.getString("key", text), JsonObject::Found);
    QCOMPARE(text, QStringLiteral("before"));
    QCOMPARE(original.hasValue("added"), JsonObject::Absent);

    copy.clear();
    QVERIFY(copy.isEmpty());
    QVERIFY(!original.isEmpty());
}

void tst_JsonObject::failedLoadKeepsContent()
{
    JsonObject json;
    json.setValue("kept", true);
    QString error;
    // A top-level list is refused with a message saying the content is not an object.
    QVERIFY(!json.loadMemory("[1, 2]", &error));
    QVERIFY2(error.contains("not an object"), qPrintable(error));
    QVERIFY(!json.loadMemory("{\"a\": }", &error));
    // In {"a": } the seventh character is the } where a value was due, hence column 7.
    QVERIFY2(error.startsWith("line 1, column 7"), qPrintable(error));
    QVERIFY(!json.loadFile("/nonexistent/file.json", &error));
    QVERIFY(!error.isEmpty());
    // The content survives all three failed loads.
    QCOMPARE(json.hasValue("kept"), JsonObject::Found);
    QCOMPARE(json.keys(), QStringList{"kept"});

    // setContent refuses a list but accepts a QVariantHash as the new content.
    QVERIFY(!json.setContent(QVariantList{1}));
    QVERIFY(json.setContent(QVariantHash{{"n", 1u}}));
    QVariant value;
    QCOMPARE(json.getValue("n", value), JsonObject::Found);
    // The unsigned 1u is expected back with the LongLong type.
    QCOMPARE(value.userType(), int(QMetaType::LongLong));
}

void tst_JsonObject::saveToFileReportsFailure()
{
    JsonObject json;
    json.setValue("a", 1);
    QString error;
    QVERIFY(!json.saveToFile("/nonexistent/dir/file.json", &error));
    QVERIFY(!error.isEmpty());
    // A null error pointer is accepted; only the return value reports the failure.
    QVERIFY(!json.saveToFile("/nonexistent/dir/file.json", nullptr));

    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    // A buffer opened read-only cannot be written, so the save fails.
    QVERIFY(!json.saveToDevice(readOnly, &error));

    // Content nested deeper than the writer goes is refused, not saved as an empty file.
    QVariant deep = QVariantList();
    // This builds 601 levels of lists, and the member itself adds one more level.
    for (int level = 0; level < 600; ++level)
        deep = QVariantList{deep};
    JsonObject tooDeep;
    tooDeep.setValue("deep", deep);
    QTemporaryDir dir;
    const QString path = dir.filePath("deep.json");
    error.clear();
    QVERIFY(!tooDeep.saveToFile(path, &error));
    QVERIFY2(error.contains("nested deeper"), qPrintable(error));
    // A refused save must leave no file behind.
    QVERIFY(!QFile::exists(path));
}

void tst_JsonObject::objectListFindsAndConverts()
{
    JsonObjectList fields;
    JsonObject field;
    for (const char* id : {"tool", "args", "timeout"}) {
        field.setValue("id", id);
        field.setValue("value", 1);
        fields.append(field);
        // field is cleared after each append, yet every id can be found later, so the list holds
        // its own copies.
        field.clear();
    }
    // findFromField returns an iterator to the first element whose field equals the value, or
    // end() when none does.
    auto found = fields.findFromField("id", "args");
    QVERIFY(found != fields.end());
    QCOMPARE(found - fields.begin(), 1);
    // The change goes through the iterator into the element held by the list, and the rebuilt list
    // later reads it back.
    found->setValue("value", "changed");
    QVERIFY(fields.findFromField("id", "absent") == fields.end());
    // The first and third elements both hold 1 after the change, and the first one is returned.
    QVERIFY(fields.findFromField("value", 1) == fields.begin());

    const QVariant stored = fields.toQVariantList();
    // Converting to a QVariant and back must give an equal list, including the changed value.
    const JsonObjectList rebuilt = JsonObjectList::fromQVariant(stored);
    QCOMPARE(rebuilt, fields);
    QString text;
    QCOMPARE(rebuilt.at(1).getString("value", text), JsonObject::Found);
    QCOMPARE(text, QStringLiteral("changed"));
}

QTEST_GUILESS_MAIN(tst_JsonObject)
#include "tst_JsonObject.moc"
