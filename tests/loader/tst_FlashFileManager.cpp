/*
 * Tests the flash file loader: which reader a file reaches by format and version, refusals made on
 * a file's first bytes or on its size, and edits to a loaded file. Files are written into one
 * temporary folder, or handed over as memory or an open device, and each load is checked through
 * what `RecordedLog` captured as "LEVEL|text" lines. The edit tests load one fixture,
 * `flash-v3_0.json`, and follow each change into the configurations' own command and parameter
 * lists. `initTestCase` must run first, so the built-in kinds are registered before any file is
 * read.
 */
#include "LoaderTestKit.h"

#include "loader/FlashFileManager.h"
#include "loader/FlashFileText.h"
#include "model/FlashCommand.h"
#include "model/FlashGroup.h"
#include "model/FlashParameter.h"
#include "model/FlashParameterValue.h"
#include "tools/BuiltInKinds.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

// The flash file container: which reader a file reaches, a file refused on its first bytes or for
// its size, and the edits that keep every configuration's command list parallel to the file's.
class tst_FlashFileManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dispatch_data();
    void dispatch();
    void dnxOsInVersion2_0IsReadAs2_1();
    void unreadableAndUnknownFiles();
    void startThatNoFlashFileHasIsRefusedUnread_data();
    void startThatNoFlashFileHasIsRefusedUnread();
    void fileLargerThanTheLimitIsRefusedUnread_data();
    void fileLargerThanTheLimitIsRefusedUnread();
    void streamPastTheLimitIsRefused();
    void flashFileLoadsAfterItsMarkAndBlanks_data();
    void flashFileLoadsAfterItsMarkAndBlanks();
    void relativePathIsKeptAsGiven();
    void commandEditsKeepConfigurationsParallel();
    void parameterAndConfigurationEdits();
    void configurationDetails();

private:
    QSharedPointer<FlashFileManager> loadFixture(const QString& name);
    // Ignores the result of `writeTextFile` and returns the path anyway, so a failed write shows
    // up later as a load that fails.
    QString write(const QString& name, const QByteArray& content);

    // One folder for the whole run: a name such as "dispatch" is rewritten by each data row, so
    // every row loads only its own content.
    QTemporaryDir m_dir;
};

namespace {

// The version goes between the quotes as given, so "3.00" or an empty string stays a JSON string.
// For example, "2.1" gives {"flash": {"version": "2.1", ...}} with one configuration "c" starting
// in "mos" and no commands.
QByteArray jsonWithVersion(const QByteArray& version)
{
    return R"({"flash": {"version": ")" + version
        + R"(", "configurations": {"c": {"name": "C", "startState": "mos"}}, "commands": []}})";
}

// The caller writes the opening root tag with its attributes, but the closing tag is always
// </flashfile>; a row wanting another root writes its whole text itself.
QByteArray xmlWithRoot(const QByteArray& rootTag)
{
    return "<?xml version=\"1.0\"?>\n" + rootTag + "<id>ota</id></flashfile>\n";
}

// A stream without end that starts like a JSON flash file; counts what it gave.
class EndlessFlashFile : public QIODevice
{
public:
    // Being sequential, the device offers no total size to check beforehand, so the limit can only
    // be met by counting bytes as they are read.
    bool isSequential() const override { return true; }
    qint64 given() const { return m_given; }

protected:
    // Fills every request in full and never reports an end or an error. Because `m_given` runs on
    // across calls, a start split between two reads carries on where it stopped; after it come
    // only spaces, which keep the JSON open without ever making it invalid.
    qint64 readData(char* data, qint64 maxSize) override
    {
        static const QByteArray start = R"({"flash": {"version": "3.0", "commands": [)";
        for (qint64 index = 0; index < maxSize; ++index, ++m_given)
            data[index] = m_given < start.size() ? start.at(int(m_given)) : ' ';
        return maxSize;
    }
    // Read-only: any write is refused with -1.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 m_given = 0;
};

} // namespace

void tst_FlashFileManager::initTestCase()
{
    QVERIFY(m_dir.isValid());
    BuiltInKinds::registerAll();
}

QSharedPointer<FlashFileManager> tst_FlashFileManager::loadFixture(const QString& name)
{
    return FlashFileManager::loadFromFile(QFINDTESTDATA(QStringLiteral("data/") + name), true);
}

QString tst_FlashFileManager::write(const QString& name, const QByteArray& content)
{
    const QString path = m_dir.filePath(name);
    writeTextFile(path, content);
    return path;
}

void tst_FlashFileManager::dispatch_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("refusal");   // the ERROR line of a file no reader takes; null: it loads
    QTest::addColumn<int>("unknownGroups"); // what the reader gave the configurations, when it loads

    // A default QString is null, while every refusal row passes a literal, which never is, even
    // when that literal is empty; `dispatch` tells loading rows from refused ones by `isNull`.
    const QString loads;
    QTest::newRow("json 2.0") << jsonWithVersion("2.0") << loads << 0;
    QTest::newRow("json 2.1") << jsonWithVersion("2.1") << loads << 0;
    QTest::newRow("json 2.2") << jsonWithVersion("2.2") << loads << 0;
    // Only 3.0 configurations come back with unknown-group behaviour 1; the 2.x files give 0. The
    // enum is compared as a plain int.
    QTest::newRow("json 3.0") << jsonWithVersion("3.0") << loads << 1;
    // The version must match as text: "3" and "3.00" are refused although they name the same
    // number.
    QTest::newRow("json 3") << jsonWithVersion("3") << R"(Unsupported flash file version "3")" << 0;
    QTest::newRow("json 3.00") << jsonWithVersion("3.00") << R"(Unsupported flash file version "3.00")" << 0;
    QTest::newRow("json empty version") << jsonWithVersion("") << R"(Unsupported flash file version "")" << 0;
    // A version that is a JSON number and not a string is refused as an invalid value, not as an
    // unsupported version.
    QTest::newRow("json version as number")
        << QByteArray(R"({"flash": {"version": 3.0, "configurations": {}, "commands": []}})")
        << "Invalid value for version" << 0;
    QTest::newRow("json without version")
        << QByteArray(R"({"flash": {"configurations": {}, "commands": []}})") << "version key not found" << 0;
    QTest::newRow("json without flash") << QByteArray(R"({"version": "3.0"})") << "flash key not found" << 0;
    QTest::newRow("json flash no object") << QByteArray(R"({"flash": []})") << "Invalid value for flash" << 0;
    // For XML a missing version attribute loads, as do "1" and "1.0"; a trailing blank in "1.0 "
    // is not trimmed and is refused.
    QTest::newRow("xml without version") << xmlWithRoot("<flashfile>") << loads << 0;
    QTest::newRow("xml version 1") << xmlWithRoot("<flashfile version=\"1\">") << loads << 0;
    QTest::newRow("xml version 1.0") << xmlWithRoot("<flashfile version=\"1.0\">") << loads << 0;
    QTest::newRow("xml version 2.0") << xmlWithRoot("<flashfile version=\"2.0\">")
                                     << R"(Unsupported flash file version "2.0")" << 0;
    QTest::newRow("xml version 1.0 and a blank")
        << xmlWithRoot("<flashfile version=\"1.0 \">") << R"(Unsupported flash file version "1.0 ")" << 0;
    QTest::newRow("xml other root") << QByteArray("<flash version=\"1.0\"><id>ota</id></flash>") << "No flashfile tag"
                                    << 0;
}

void tst_FlashFileManager::dispatch()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, refusal);
    QFETCH(int, unknownGroups);

    RecordedLog log;
    const QSharedPointer<FlashFileManager> flashFile = FlashFileManager::loadFromFile(
        write(QStringLiteral("dispatch"), content), false);
    // Loads exactly when the row names no refusal.
    QCOMPARE(flashFile.isNull(), !refusal.isNull());
    if (flashFile.isNull()) {
        // The refusal says why, at ERROR: the operator sees it without raising the log level.
        QCOMPARE(log.lines().filter(QStringLiteral("ERROR|")), QStringList{QStringLiteral("ERROR|") + refusal});
        return;
    }
    // The only configuration, "c", is the one returned as default.
    QCOMPARE(int(flashFile->getDefaultConfiguration()->getUnknownGroupBehavior()), unknownGroups);
}

// A 2.0 file using "dnx_os" is loaded again as 2.1 after a warning. Afterwards "dnx" and "dnx_fw"
// both give `DnxFirmware` and "dnx_os" gives `DnxOs`.
void tst_FlashFileManager::dnxOsInVersion2_0IsReadAs2_1()
{
    RecordedLog log;
    const QByteArray content = R"({"flash": {"version": "2.0", "configurations": {
        "a": {"name": "A", "startState": "dnx"},
        "b": {"name": "B", "startState": "dnx_os"},
        "c": {"name": "C", "startState": "dnx_fw"}}, "commands": []}})";
    const QSharedPointer<FlashFileManager> flashFile = FlashFileManager::loadFromMemory(m_dir.path(), content, false);
    QVERIFY(flashFile);
    QVERIFY(log.lines().contains(QStringLiteral(
        "WARNING|Invalid start state 'dnx_os' for flash file v2.0 detected. Retry load with version 2.1.")));
    QCOMPARE(flashFile->getConfiguration(QStringLiteral("a"))->getStartState(), DeviceState::DnxFirmware);
    QCOMPARE(flashFile->getConfiguration(QStringLiteral("b"))->getStartState(), DeviceState::DnxOs);
    QCOMPARE(flashFile->getConfiguration(QStringLiteral("c"))->getStartState(), DeviceState::DnxFirmware);
}

void tst_FlashFileManager::unreadableAndUnknownFiles()
{
    RecordedLog log;
    const QString missing = m_dir.filePath(QStringLiteral("missing.json"));
    QVERIFY(!FlashFileManager::loadFromFile(missing, false));
    QVERIFY(log.lines().contains(QStringLiteral("ERROR|Fail to open ") + missing));

    // Text that is no document: the error of the format it starts like, with its line and column.
    const QString unrecognized = QStringLiteral("ERROR|Flash file format not recognized: ");
    // Text starting with neither "{" nor "<" is reported with the JSON parser's error, here at its
    // very first character.
    QVERIFY(!FlashFileManager::loadFromFile(write(QStringLiteral("garbage"), "garbage { xml"), false));
    QCOMPARE(log.lines().last(),
             unrecognized + QStringLiteral("invalid JSON, line 1, column 1: unexpected character 'g'"));
    const QByteArray brokenJson = "{\"flash\": {\n    \"version\": \"3.0\",\n    \"commands\" []}}";
    const QString jsonError = QStringLiteral("invalid JSON, line 3, column 16: expected ':' after a member name");
    QVERIFY(!FlashFileManager::loadFromFile(write(QStringLiteral("broken.json"), brokenJson), false));
    QCOMPARE(log.lines().last(), unrecognized + jsonError);
    QVERIFY(!FlashFileManager::loadFromMemory(m_dir.path(), brokenJson, false));
    QCOMPARE(log.lines().last(), unrecognized + jsonError);
    const QByteArray brokenXml = "\xEF\xBB\xBF <flashfile>\n<id>ota</flashfile>\n";
    QVERIFY(!FlashFileManager::loadFromFile(write(QStringLiteral("broken.xml"), brokenXml), false));
    QVERIFY2(log.lines().last().startsWith(unrecognized + QStringLiteral("invalid XML, line 2, column ")),
             qPrintable(log.lines().last()));

    // The QFile is never opened, so `loadFromDevice` refuses it before reading and logs that only
    // at DEBUG.
    QFile closed(write(QStringLiteral("closed.json"), jsonWithVersion("3.0")));
    QVERIFY(!FlashFileManager::loadFromDevice(m_dir.path(), closed, false));
    QVERIFY(log.lines().contains(QStringLiteral("DEBUG|Invalid open mode")));
}

void tst_FlashFileManager::startThatNoFlashFileHasIsRefusedUnread_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QString>("refusal"); // the ERROR line, less "Flash file format not recognized: "

    // With an empty start the first byte is the padding's zero byte, shown escaped as '\x00'.
    QTest::newRow("zero bytes") << QByteArray() << "invalid JSON, line 1, column 1: unexpected character '\\x00'";
    QTest::newRow("blank lines, then zero bytes")
        << QByteArray(" \n\t\r\n") << "invalid JSON, line 3, column 1: unexpected character '\\x00'";
    QTest::newRow("zip archive") << QByteArray("PK\x03\x04")
                                 << "invalid JSON, line 1, column 1: unexpected character 'P'";
    // The list is 15 characters, so column 16 is the first zero byte after it; only the start of
    // the message is compared.
    QTest::newRow("JSON list") << QByteArray("[{\"flash\": {}}]") << "invalid JSON, line 1, column 16: ";
}

void tst_FlashFileManager::startThatNoFlashFileHasIsRefusedUnread()
{
    QFETCH(QByteArray, start);
    QFETCH(QString, refusal);
    // A disk image given by mistake: what follows its start is never read.
    QBuffer image;
    // 32 MiB of zero bytes follow the start, far more than is read to judge it.
    image.setData(start + QByteArray(32 * 1024 * 1024, '\0'));
    QVERIFY(image.open(QIODevice::ReadOnly));

    RecordedLog log;
    QVERIFY(!FlashFileManager::loadFromDevice(m_dir.path(), image, false));
    QVERIFY2(log.lines().last().startsWith(QStringLiteral("ERROR|Flash file format not recognized: ") + refusal),
             qPrintable(log.lines().last()));
    // Judging the start reads no more than 1 MiB of the device.
    QVERIFY2(image.pos() <= 1024 * 1024, qPrintable(QString::number(image.pos())));
}

void tst_FlashFileManager::fileLargerThanTheLimitIsRefusedUnread_data()
{
    QTest::addColumn<QByteArray>("start"); // then zero bytes
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("refusal"); // the start of the ERROR line

    // The expected message hard-codes 64 MiB and 67108864 bytes, so a change to `kMaxBytes` must
    // change this text too.
    const qint64 limit = FlashFileText::kMaxBytes;
    const QString tooLarge = QStringLiteral("Flash file too large: %1 bytes, the limit is 64 MiB (67108864 bytes)");
    // At the limit the file is read whole: its zero bytes are what the parser refuses.
    QTest::newRow("JSON at the limit") << QByteArray(R"({"flash":)") << limit
                                       << "Flash file format not recognized: invalid JSON, line 1, column 10: ";
    // One byte over the limit is refused by size, and the message gives the file's exact size.
    QTest::newRow("JSON a byte past the limit") << QByteArray(R"({"flash":)") << limit + 1 << tooLarge.arg(limit + 1);
    QTest::newRow("XML a byte past the limit") << QByteArray("<flashfile>") << limit + 1 << tooLarge.arg(limit + 1);
    QTest::newRow("JSON of 600 MB") << QByteArray(R"({"flash":)") << qint64(600000000) << tooLarge.arg(600000000);
}

void tst_FlashFileManager::fileLargerThanTheLimitIsRefusedUnread()
{
    QFETCH(QByteArray, start);
    QFETCH(qint64, size);
    QFETCH(QString, refusal);
    // Sparse past its start: it takes no disk.
    QFile file(write(QStringLiteral("large"), start));
    // `resize` extends the file with zero bytes past the written start, up to the row's size.
    QVERIFY(file.resize(size) && file.open(QIODevice::ReadOnly));

    RecordedLog log;
    QVERIFY(!FlashFileManager::loadFromDevice(m_dir.path(), file, false));
    QVERIFY2(log.lines().last().startsWith(QStringLiteral("ERROR|") + refusal), qPrintable(log.lines().last()));
    // A file within the limit was read to its end; a larger one no further than its start.
    QVERIFY2(size <= FlashFileText::kMaxBytes ? file.atEnd() : file.pos() <= 1024 * 1024,
             qPrintable(QString::number(file.pos())));
}

void tst_FlashFileManager::streamPastTheLimitIsRefused()
{
    EndlessFlashFile stream;
    QVERIFY(stream.open(QIODevice::ReadOnly));
    RecordedLog log;
    QVERIFY(!FlashFileManager::loadFromDevice(m_dir.path(), stream, false));
    // The stream has no size to give, so the message says only that it went past the limit.
    QCOMPARE(log.lines().last(),
             QStringLiteral("ERROR|Flash file too large: more than the limit of 64 MiB (67108864 bytes)"));
    // What it gave past the limit is the read-ahead of the device, not more of the stream.
    QVERIFY2(stream.given() <= FlashFileText::kMaxBytes + 1024 * 1024, qPrintable(QString::number(stream.given())));
}

void tst_FlashFileManager::flashFileLoadsAfterItsMarkAndBlanks_data()
{
    QTest::addColumn<QByteArray>("content");

    const QByteArray json = jsonWithVersion("3.0");
    const QString xml = QString::fromLatin1(xmlWithRoot("<flashfile>"));
    // Blank lines inside the document, after its first "{" or ">", make each file longer than what
    // is read to judge its start: a file judged wrongly is not read whole, and does not load.
    const QString blanks(128 * 1024, QLatin1Char('\n'));
    // The mark, when there is one, is the text's own first character.
    const auto encoded = [&blanks](const char* codec, QString text) {
        // Blanks go right after the first "{" or ">": for the XML rows that is the end of the
        // <?xml ...?> declaration, before the root tag.
        text.insert(text.indexOf(QRegExp(QStringLiteral("[{>]"))) + 1, blanks);
        QTextEncoder encoder(QTextCodec::codecForName(codec), QTextCodec::IgnoreHeader);
        return encoder.fromUnicode(text);
    };
    QTest::newRow("JSON after a byte-order mark and blanks")
        << encoded("UTF-8", QChar(QChar::ByteOrderMark) + QStringLiteral(" \r\n\t") + json);
    // No insertion here: 300 KiB of newlines come before the "{", so finding the start takes
    // several reads.
    QTest::newRow("JSON after blank lines read in several parts") << QByteArray(300 * 1024, '\n') + json;
    QTest::newRow("XML after blank lines")
        << encoded("UTF-8", QStringLiteral("\n\n  <flashfile><id>ota</id></flashfile>"));
    QTest::newRow("UTF-16 XML with its mark") << encoded("UTF-16LE", QChar(QChar::ByteOrderMark) + xml);
    QTest::newRow("UTF-16 big-endian XML with its mark") << encoded("UTF-16BE", QChar(QChar::ByteOrderMark) + xml);
    // Without a mark, UTF-16 XML in either byte order must still be recognised from its bytes.
    QTest::newRow("UTF-16 little-endian XML without a mark") << encoded("UTF-16LE", xml);
    QTest::newRow("UTF-16 big-endian XML without a mark") << encoded("UTF-16BE", xml);
}

void tst_FlashFileManager::flashFileLoadsAfterItsMarkAndBlanks()
{
    QFETCH(QByteArray, content);
    RecordedLog log;
    const QSharedPointer<FlashFileManager> flashFile = FlashFileManager::loadFromFile(
        write(QStringLiteral("started"), content), true);
    // On failure the whole log is printed to show which reader refused it.
    QVERIFY2(flashFile, qPrintable(log.lines().join('\n')));
    QVERIFY(flashFile->getDefaultConfiguration());
}

void tst_FlashFileManager::relativePathIsKeptAsGiven()
{
    const QString folder = m_dir.filePath(QStringLiteral("relative"));
    writeTextFile(folder + QStringLiteral("/images/boot.img"), "boot");
    writeTextFile(folder + QStringLiteral("/flash.json"), R"({"flash": {"version": "3.0",
        "parameters": {"boot": {"type": "file", "name": "Boot", "value": "images/boot.img", "description": "Boot"}},
        "configurations": {"c": {"name": "C", "startState": "mos", "parameters": {"boot": ""}}}, "commands": []}})");
    const QString previous = QDir::currentPath();
    // The relative path only resolves from the temporary folder; the current folder is restored
    // before any check, so a failing check does not leave it changed.
    QDir::setCurrent(m_dir.path());
    const QSharedPointer<FlashFileManager> flashFile = FlashFileManager::loadFromFile(
        QStringLiteral("relative/flash.json"), true);
    QDir::setCurrent(previous);
    QVERIFY(flashFile);
    // `getPath` keeps the path exactly as given, still relative.
    QCOMPARE(flashFile->getPath(), QStringLiteral("relative/flash.json"));
    // A file parameter's value is resolved against the flash file's own folder and given back
    // absolute, with native separators.
    QCOMPARE(flashFile->getParameter(QStringLiteral("boot"))->getValue()->getValue(),
             QDir::toNativeSeparators(folder + QStringLiteral("/images/boot.img")));
}

void tst_FlashFileManager::commandEditsKeepConfigurationsParallel()
{
    const QSharedPointer<FlashFileManager> flashFile = loadFixture(QStringLiteral("flash-v3_0.json"));
    QVERIFY(flashFile);
    const auto a = flashFile->getConfiguration(QStringLiteral("a"));
    const auto b = flashFile->getConfiguration(QStringLiteral("b"));
    // Three commands kept ("restrict": [] drops the fourth); "a" runs the first two, "b" all three.
    QCOMPARE(flashFile->getCommandList().size(), std::size_t(3));
    // `getCommandsCount` counts only a configuration's filled entries, while `getCommands` holds
    // one entry per command of the file, empty where the configuration does not run it.
    QCOMPARE(a->getCommandsCount(), 2ul);
    QCOMPARE(b->getCommandsCount(), 3ul);
    const auto first = flashFile->getCommandList()[0];
    const auto third = flashFile->getCommandList()[2];

    // Returns the new index, 3; each configuration gains an empty entry, so the list of "a" grows
    // to 4 while its count stays 2.
    QCOMPARE(flashFile->appendCommand(first->clone()), 3ul);
    QCOMPARE(a->getCommands().size(), std::size_t(4));
    QCOMPARE(a->getCommandsCount(), 2ul);
    QCOMPARE(b->getCommandsCount(), 3ul);

    // The swap is made in the configurations too: "a" was [c0, c1, empty, empty], so its empty
    // third entry moves to index 0 and `first` to index 2.
    flashFile->swapCommands(0, 2);
    QCOMPARE(flashFile->getCommandList()[0], third);
    QVERIFY(a->getCommand(0).isNull());
    QCOMPARE(a->getCommand(2), first);
    QCOMPARE(b->getCommand(0), third);

    // Index 4 is past the four commands and is refused.
    QVERIFY(!flashFile->removeCommand(4));
    QVERIFY(flashFile->removeCommand(0));
    QCOMPARE(flashFile->getCommandList().size(), std::size_t(3));
    QCOMPARE(a->getCommands().size(), std::size_t(3));
    // "b" was [c2, c1, c0, empty] after the swap; removing index 0 leaves [c1, c0, empty],
    // counting 2.
    QCOMPARE(b->getCommandsCount(), 2ul);

    const auto replacement = first->clone();
    flashFile->setCommand(1, replacement);
    QCOMPARE(flashFile->getCommandList()[1], replacement);
    QCOMPARE(a->getCommand(1), first); // configurations keep their entry
    // An index past the end (5 of 3) is ignored; index 3, equal to the size, appends in the file
    // and in every configuration.
    flashFile->setCommand(5, replacement);
    QCOMPARE(flashFile->getCommandList().size(), std::size_t(3));
    flashFile->setCommand(3, replacement);
    QCOMPARE(flashFile->getCommandList().size(), std::size_t(4));
    QCOMPARE(b->getCommands().size(), std::size_t(4));
}

void tst_FlashFileManager::parameterAndConfigurationEdits()
{
    const QSharedPointer<FlashFileManager> flashFile = loadFixture(QStringLiteral("flash-v3_0.json"));
    QVERIFY(flashFile);
    // "image" is used by a command; "scratch" by none.
    QVERIFY(!flashFile->removeParameter(QStringLiteral("image")));
    QVERIFY(flashFile->removeParameter(QStringLiteral("scratch")));
    QVERIFY(!flashFile->removeParameter(QStringLiteral("scratch")));

    const auto added = flashFile->getParameter(QStringLiteral("mode"))->clone();
    // Setting a parameter whose name is already present replaces it in the configurations too, so
    // "b" now returns the new object.
    flashFile->setParameter(added);
    QCOMPARE(flashFile->getConfiguration(QStringLiteral("b"))->getParameter(QStringLiteral("mode")), added);

    const auto a = flashFile->getConfiguration(QStringLiteral("a"));
    const auto b = flashFile->getConfiguration(QStringLiteral("b"));
    QCOMPARE(flashFile->getDefaultConfiguration(), a);
    // The default configuration cannot be removed.
    QVERIFY(!flashFile->removeConfiguration(a));
    const auto stranger = b->clone(QStringLiteral("x"), QStringLiteral("X"));
    // A configuration the file does not hold is not taken as default; "a" stays default.
    flashFile->setDefaultConfiguration(stranger);
    QCOMPARE(flashFile->getDefaultConfiguration(), a);
    QVERIFY(!flashFile->addConfiguration(stranger)); // belongs to no file yet
    stranger->setFlashFileManager(flashFile);
    QVERIFY(flashFile->addConfiguration(stranger));
    // On adding, the new configuration's command list is padded to the file's length with empty
    // entries, so its count is 0.
    QCOMPARE(stranger->getCommands().size(), flashFile->getCommandList().size());
    QCOMPARE(stranger->getCommandsCount(), 0ul);
    QVERIFY(!flashFile->addConfiguration(stranger)); // id taken
    QVERIFY(flashFile->removeConfiguration(b));
    QVERIFY(!flashFile->removeConfiguration(b));

    // The first configuration added to a file without default becomes its default.
    const QSharedPointer<FlashFileManager> empty = FlashFileManager::create({});
    const auto only = b->clone(QStringLiteral("only"), QStringLiteral("Only"));
    only->setFlashFileManager(empty);
    QVERIFY(empty->addConfiguration(only));
    QCOMPARE(empty->getDefaultConfiguration(), only);
    // With an unknown configuration id, running fails even before the null runner and device come
    // into play.
    QCOMPARE(empty->executeConfiguration(SharedPointer<FlashRunner>(), SharedPointer<FlashDevice2>(),
                                         QStringLiteral("absent")),
             FlashTypes::FlashStatus::Failure);
}

void tst_FlashFileManager::configurationDetails()
{
    const QSharedPointer<FlashFileManager> flashFile = loadFixture(QStringLiteral("flash-v3_0.json"));
    QVERIFY(flashFile);
    // One line per configuration, "conf[id] name=..., description=...", joined by newlines; "b"
    // has no description, so that part is left out.
    QCOMPARE(flashFile->getFlashConfigurationDetails(),
             QStringLiteral("conf[a] name=Full, description=Everything\nconf[b] name=Quick"));
    QCOMPARE(FlashFileManager::create({})->getFlashConfigurationDetails(), QString());
}

QTEST_GUILESS_MAIN(tst_FlashFileManager)
#include "tst_FlashFileManager.moc"
