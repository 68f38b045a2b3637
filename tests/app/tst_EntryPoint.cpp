/*
 * Checks the console lines EntryPoint::getMessage builds (a timestamp, a padded level tag, the
 * text) and how guarded() runs a body: a plain result passes through with nothing written, while
 * an exception that escapes it becomes an exit code, a FATAL line on the error stream and an ERROR
 * exit line on the output stream. Both streams are temporary files read back after the EntryPoint
 * is destroyed.
 */
#include "app/EntryPoint.h"
#include "core/UsbPortMap.h"

#include <QRegularExpression>
#include <QtTest>

#include <functional>
#include <new>

using Body = std::function<int()>;
Q_DECLARE_METATYPE(Body)

namespace {

// Flushes, since writes may still be buffered, and rewinds, since the position is at the end after
// writing; then reads 512-byte chunks until fread returns 0.
QString contentOf(FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    QByteArray content;
    char buffer[512];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, int(count));
    return QString::fromLocal8Bit(content);
}

// Matches the shape of a timestamp, such as two digits, slash, two digits, slash, two digits, then
// hh:mm:ss and milliseconds, not a particular time.
const QString kTime = QStringLiteral("\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d");

} // namespace

class tst_EntryPoint : public QObject
{
    Q_OBJECT

private slots:
    void consoleLine_data();
    void consoleLine();
    void escapingExceptions_data();
    void escapingExceptions();
};

void tst_EntryPoint::consoleLine_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("tail");

    QTest::newRow("fatal") << int(FATAL) << "  FATAL  : text";
    QTest::newRow("warning") << int(WARNING) << "  WARNING: text";
    QTest::newRow("info") << int(INFO) << "  INFO   : text";
    QTest::newRow("trace") << int(TRACE) << "  TRACE  : text";
    // A level outside the known ones gets no tag: the timestamp is followed directly by the text.
    QTest::newRow("unknown level") << 9 << "text";
}

void tst_EntryPoint::consoleLine()
{
    QFETCH(int, level);
    QFETCH(QString, tail);
    const QString line = QString::fromStdString(EntryPoint::getMessage(LOGLEVEL(level), "text"));
    QVERIFY2(QRegularExpression('^' + kTime + QRegularExpression::escape(tail) + '$').match(line).hasMatch(),
             qPrintable(line));
}

void tst_EntryPoint::escapingExceptions_data()
{
    QTest::addColumn<Body>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("fatal"); // text of the FATAL line; empty: none

    QTest::newRow("result") << Body([] { return 5; }) << 5 << QString();
    // std::bad_alloc gives 17; the second UsbPortMap construction gives 7 with a message naming
    // the type; a thrown int, no std::exception, gives 7 and "Internal error".
    QTest::newRow("memory exhausted") << Body([]() -> int { throw std::bad_alloc(); }) << 17 << "std::bad_alloc";
    QTest::newRow("second singleton") << Body([] {
        UsbPortMap first;
        UsbPortMap second;
        return 0;
    }) << 7 << "Double instanciation of " + QString::fromLatin1(typeid(UsbPortMap).name()) + " singleton";
    QTest::newRow("anything else") << Body([]() -> int { throw 42; }) << 7 << "Internal error";
}

void tst_EntryPoint::escapingExceptions()
{
    QFETCH(Body, body);
    QFETCH(int, code);
    QFETCH(QString, fatal);

    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    QVERIFY(out && err);
    {
        EntryPoint entryPoint(out, err);
        QCOMPARE(entryPoint.guarded(body), code);
        QCOMPARE(entryPoint.hasFailed(), !fatal.isEmpty());
    }
    const QString output = contentOf(out);
    const QString errors = contentOf(err);
    std::fclose(out);
    std::fclose(err);

    if (fatal.isEmpty()) {
        QCOMPARE(output, QString());
        QCOMPARE(errors, QString());
        return;
    }
    // Whole-stream matches: exactly one FATAL line on the error stream and exactly one exit line
    // carrying the same code on the output stream.
    QVERIFY2(QRegularExpression('^' + kTime + "  FATAL  : " + QRegularExpression::escape(fatal) + "\n$")
                 .match(errors)
                 .hasMatch(),
             qPrintable(errors));
    QVERIFY2(
        QRegularExpression('^' + kTime + "  ERROR  : Quillon Lite exited with code " + QString::number(code) + "\n$")
            .match(output)
            .hasMatch(),
        qPrintable(output));
}

QTEST_GUILESS_MAIN(tst_EntryPoint)
#include "tst_EntryPoint.moc"
