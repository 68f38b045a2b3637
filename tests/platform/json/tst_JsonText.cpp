/*
 * Checks the JSON reader and writer against exact text. Each parse error must be reported as "line
 * L, column C: " with the output value left untouched. Numbers must keep an integer or double kind
 * and be written back the same way, and escaped or UTF-8 names and strings must decode to the same
 * text. Repeated member names must be listed with their lines while the last value wins, and the
 * writer must accept any variant. JsonObject's loadMemory, getString, setContent and toJson must
 * agree with JsonReader and JsonWriter on the same text.
 */
#include "platform/json/JsonObject.h"
#include "platform/json/JsonReader.h"
#include "platform/json/JsonWriter.h"

#include <QtTest>

#include <limits>

class tst_JsonText : public QObject
{
    Q_OBJECT

private slots:
    void parseErrorsAreReported_data();
    void parseErrorsAreReported();
    void numbersKeepTheirKind_data();
    void numbersKeepTheirKind();
    void escapesAreDecoded();
    void duplicateKeysAreListed();
    void memberNamesReadTheSameInEveryObject();
    void nulCharacterSurvivesLoadAndSave();
    void writerHandlesAnyVariant();
};

void tst_JsonText::parseErrorsAreReported_data()
{
    QTest::addColumn<QByteArray>("text");
    // Lines and columns count from 1, and columns count characters, not bytes. The expected column
    // is where the reader stops: for "unterminated object" it is one past the seven characters,
    // column 8.
    QTest::addColumn<QString>("where"); // start of the error text

    QTest::newRow("empty") << QByteArray("") << "line 1, column 1";
    QTest::newRow("unterminated object") << QByteArray("{\"a\": 1") << "line 1, column 8";
    QTest::newRow("missing value") << QByteArray("{\n  \"a\": }") << "line 2, column 8";
    QTest::newRow("bare name") << QByteArray("{a: 1}") << "line 1, column 2";
    QTest::newRow("trailing comma") << QByteArray("[1,]") << "line 1, column 4";
    QTest::newRow("text after value") << QByteArray("{} x") << "line 1, column 4";
    // A leading zero is rejected at the digit that follows it, column 3, not at the zero itself.
    QTest::newRow("leading zero") << QByteArray("[01]") << "line 1, column 3";
    QTest::newRow("bad literal") << QByteArray("[tru]") << "line 1, column 2";
    // Escape errors point at the character after the backslash.
    QTest::newRow("bad escape") << QByteArray("[\"\\x\"]") << "line 1, column 4";
    // The high surrogate escape fills columns 3 to 8, so the error falls at column 9, where a
    // second escape to pair with it was expected.
    QTest::newRow("lone surrogate") << QByteArray("[\"\\ud800\"]") << "line 1, column 9";
    QTest::newRow("control character") << QByteArray("[\"a\nb\"]") << "line 1, column 4";
    QTest::newRow("unterminated string") << QByteArray("[\"abc") << "line 1, column 6";
    QTest::newRow("number out of range") << QByteArray("[1e999]") << "line 1, column 2";
    // 2000 opening brackets fail at column 513: 512 levels of nesting are accepted and the 513th
    // is refused, before the missing closers matter.
    QTest::newRow("too deep") << QByteArray(2000, '[') << "line 1, column 513";
    // Column 9 holds only if the two-byte é counts as one column: space, quote, é, quote, colon,
    // space, quote and a fill columns 1 to 8.
    QTest::newRow("invalid UTF-8 byte") << QByteArray("{\n \"é\": \"a\xff\"}") << "line 2, column 9";
    // Malformed UTF-8 is reported where its sequence starts, here the first character inside the
    // string.
    QTest::newRow("truncated UTF-8") << QByteArray("[\"\xe2\x82\"]") << "line 1, column 3";
    QTest::newRow("overlong UTF-8") << QByteArray("[\"\xc0\xaf\"]") << "line 1, column 3";
    QTest::newRow("UTF-8 surrogate") << QByteArray("[\"\xed\xa0\x80\"]") << "line 1, column 3";
}

void tst_JsonText::parseErrorsAreReported()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, where);

    // A non-null starting value shows that a failed parse leaves the output exactly as it was.
    QVariant value = QStringLiteral("before");
    QString error;
    QVERIFY(!JsonReader::parse(text, value, &error));
    // Only the position prefix is compared; the text after it is free and is printed if the check
    // fails.
    QVERIFY2(error.startsWith(where + ": "), qPrintable(error));
    QCOMPARE(value, QVariant(QStringLiteral("before")));
}

void tst_JsonText::numbersKeepTheirKind_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("written"); // how the writer gives it back

    // Integers that fit qint64 become LongLong, those that fit only quint64 become ULongLong, and
    // anything beyond either, or with a fraction or exponent, becomes Double.
    QTest::newRow("zero") << QByteArray("0") << int(QMetaType::LongLong) << "0";
    QTest::newRow("negative") << QByteArray("-17") << int(QMetaType::LongLong) << "-17";
    QTest::newRow("qint64 min") << QByteArray("-9223372036854775808") << int(QMetaType::LongLong)
                                << "-9223372036854775808";
    QTest::newRow("qint64 max") << QByteArray("9223372036854775807") << int(QMetaType::LongLong)
                                << "9223372036854775807";
    QTest::newRow("above qint64") << QByteArray("9223372036854775808") << int(QMetaType::ULongLong)
                                  << "9223372036854775808";
    QTest::newRow("quint64 max") << QByteArray("18446744073709551615") << int(QMetaType::ULongLong)
                                 << "18446744073709551615";
    // 2^64 no longer fits quint64, so it is read as a double and written with ".0", which keeps it
    // a double when read again.
    QTest::newRow("above quint64") << QByteArray("18446744073709551616") << int(QMetaType::Double)
                                   << "18446744073709551616.0";
    // One below qint64's minimum rounds to the nearest double, -2^63, so the written value differs
    // from the input by one.
    QTest::newRow("below qint64") << QByteArray("-9223372036854775809") << int(QMetaType::Double)
                                  << "-9223372036854775808.0";
    QTest::newRow("fraction") << QByteArray("0.1") << int(QMetaType::Double) << "0.1";
    QTest::newRow("integral double") << QByteArray("3.0") << int(QMetaType::Double) << "3.0";
    // The writer prints plain decimal digits rather than an exponent, so -2.5E-3 comes back as
    // -0.0025.
    QTest::newRow("exponent") << QByteArray("-2.5E-3") << int(QMetaType::Double) << "-0.0025";
}

void tst_JsonText::numbersKeepTheirKind()
{
    QFETCH(QByteArray, text);
    QFETCH(int, type);
    QFETCH(QString, written);

    QVariant value;
    QString error;
    QVERIFY2(JsonReader::parse(text, value, &error), qPrintable(error));
    QCOMPARE(value.userType(), type);
    // toJson ends its output with a newline.
    QCOMPARE(QString::fromUtf8(JsonWriter::toJson(value)), written + "\n");
}

void tst_JsonText::escapesAreDecoded()
{
    QVariant value;
    QString error;
    QVERIFY2(
        JsonReader::parse("\xEF\xBB\xBF [\"\\u00e9\\ud83d\\ude00\\/\\\"\\\\\\b\\f\\n\\r\\t\", \"é\"]", value, &error),
        qPrintable(error));
    const QVariantList expected{QStringLiteral("é😀/\"\\\b\f\n\r\t"), QStringLiteral("é")};
    QCOMPARE(value.toList(), expected);

    // What the writer escapes reads back the same.
    QVariant again;
    // Whatever escapes toJson produces must parse back to an equal value.
    QVERIFY(JsonReader::parse(JsonWriter::toJson(value), again, &error));
    QCOMPARE(again, value);
    QVERIFY(JsonWriter::toJson(QStringLiteral("\x01")).contains("\\u0001"));
}

void tst_JsonText::duplicateKeysAreListed()
{
    const QByteArray text = "{\"a\": 1,\n"
                            " \"b\": [{\"x\": 1, \"x\": 2}],\n"
                            "\n"
                            " \"a\": {\"y\": 1,\r\n \"y\": 3}, \"a\": 4}";
    QVariant value;
    QList<JsonReader::DuplicateKey> duplicates;
    // The error pointer may be nullptr when only the duplicates are wanted.
    QVERIFY(JsonReader::parse(text, value, nullptr, &duplicates));
    QStringList found;
    for (const JsonReader::DuplicateKey& duplicate : duplicates)
        found << duplicate.key + QLatin1Char('@') + QString::number(duplicate.line);
    QCOMPARE(found, (QStringList{"x@2", "a@4", "y@5", "a@5"}));
    // The last one wins, at every level.
    QCOMPARE(value.toMap().value("a"), QVariant(qint64(4)));
    QCOMPARE(value.toMap().value("b").toList().at(0).toMap().value("x"), QVariant(qint64(2)));

    JsonObject object;
    // JsonObject's loader reports duplicates through the same kind of list, ending with the same
    // four entries the reader gives.
    QVERIFY(object.loadMemory(text, nullptr, &duplicates));
    QCOMPARE(duplicates.size(), 4);
}

void tst_JsonText::memberNamesReadTheSameInEveryObject()
{
    // Names repeat from object to object, written plainly, in UTF-8 or with escapes.
    const QByteArray text = "[{\"\xc3\xa9\": 1, \"a\\u0062\": 2, \"ac\": 3},\n"
                            " {\"ab\": 4, \"\xc3\xa9\": 5, \"a\\u0062\": 6, \"\\u00e9\": 7, \"ac\": 8}]";
    QVariant value;
    QList<JsonReader::DuplicateKey> duplicates;
    QString error;
    QVERIFY2(JsonReader::parse(text, value, &error, &duplicates), qPrintable(error));
    const QVariantList objects = value.toList();
    QCOMPARE(objects.size(), 2);
    QCOMPARE(objects.at(0).toMap(),
             (QVariantMap{{QStringLiteral("é"), qint64(1)},
                          {QStringLiteral("ab"), qint64(2)},
                          {QStringLiteral("ac"), qint64(3)}}));
    // In the second object "ab" is set to 4 then 6, and "é" to 5 then 7; the last of each wins.
    QCOMPARE(objects.at(1).toMap(),
             (QVariantMap{{QStringLiteral("é"), qint64(7)},
                          {QStringLiteral("ab"), qint64(6)},
                          {QStringLiteral("ac"), qint64(8)}}));
    QStringList found;
    for (const JsonReader::DuplicateKey& duplicate : duplicates)
        found << duplicate.key + QLatin1Char('@') + QString::number(duplicate.line);
    QCOMPARE(found, (QStringList{"ab@2", "é@2"}));
}

void tst_JsonText::nulCharacterSurvivesLoadAndSave()
{
    // The embedded NUL must not cut the string short at any step.
    const QString expected = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    JsonObject loaded;
    QString error;
    QVERIFY2(loaded.loadMemory("{\"serial\": \"a\\u0000b\", \"bytes\": 1}", &error), qPrintable(error));
    QString serial;
    QCOMPARE(loaded.getString(QStringLiteral("serial"), serial), JsonObject::Found);
    QCOMPARE(serial, expected);

    const QByteArray saved = loaded.toJson();
    QVERIFY2(saved.contains("a\\u0000b"), saved.constData());
    JsonObject again;
    QVERIFY(again.loadMemory(saved, &error));
    QCOMPARE(again.getString(QStringLiteral("serial"), serial), JsonObject::Found);
    QCOMPARE(serial, expected);

    // Bytes given as a value are UTF-8 text, all of them.
    JsonObject fromBytes;
    // A QByteArray value is read as UTF-8 in full, including the byte after the zero, so
    // setContent must not stop at it.
    QVERIFY(fromBytes.setContent(QVariantMap{{QStringLiteral("serial"), QByteArray("a\0b", 3)}}));
    QCOMPARE(fromBytes.getString(QStringLiteral("serial"), serial), JsonObject::Found);
    QCOMPARE(serial, expected);
}

void tst_JsonText::writerHandlesAnyVariant()
{
    QCOMPARE(JsonWriter::toJson(QVariant()), QByteArray("null\n"));
    // Values JSON cannot hold, an invalid variant or infinity, are written as null.
    QCOMPARE(JsonWriter::toJson(std::numeric_limits<double>::infinity()), QByteArray("null\n"));
    // Hash members are written in sorted key order with four-space indentation, so the output does
    // not depend on hash iteration order.
    QCOMPARE(JsonWriter::toJson(QVariantHash{{"b", 1}, {"a", 2}}), QByteArray("{\n    \"a\": 2,\n    \"b\": 1\n}\n"));
    QCOMPARE(JsonWriter::toJson(QStringList{"x"}), QByteArray("[\n    \"x\"\n]\n"));
    QCOMPARE(JsonWriter::toJson(QByteArray("bytes")), QByteArray("\"bytes\"\n"));

    // Wrapping an empty list 600 times gives 601 levels of nesting, which the writer refuses.
    QVariant deep = QVariantList();
    for (int level = 0; level < 600; ++level)
        deep = QVariantList{deep};
    QByteArray text = "unchanged";
    QString error;
    // A failed write sets an error and leaves the output buffer as it was, not partly written.
    QVERIFY(!JsonWriter::write(deep, text, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(text, QByteArray("unchanged"));
}

QTEST_GUILESS_MAIN(tst_JsonText)
#include "tst_JsonText.moc"
