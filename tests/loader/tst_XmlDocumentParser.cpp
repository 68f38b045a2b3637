#include "LoaderTestKit.h"

#include "loader/FlashFileManager.h"
#include "loader/XmlDocumentParser.h"
#include "tools/BuiltInKinds.h"

#include <QDomDocument>
#include <QTemporaryDir>
#include <QtTest>

// XML text that nests too deep is refused before a DOM is built, in every way a flash file is
// read, with the depth named: the DOM's parser would overflow the stack on it.
class tst_XmlDocumentParser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void depth_data();
    void depth();
    void malformedTextSaysWhere();

private:
    QTemporaryDir m_dir;
};

namespace {

// A flash file whose root holds its "id" and then `levels` more nested elements.
QByteArray nestedFlashFile(int levels)
{
    return "<flashfile><id>ota</id>" + QByteArray("<x>").repeated(levels) + QByteArray("</x>").repeated(levels)
        + "</flashfile>";
}

// The same depth built by internal entities, each one's text holding the next one's reference.
QByteArray nestedByEntities(int levels)
{
    QByteArray declarations = "<!ENTITY e0 \"<x/>\">";
    for (int level = 1; level < levels; ++level)
        declarations += "<!ENTITY e" + QByteArray::number(level) + " \"<x>&e" + QByteArray::number(level - 1)
            + ";</x>\">";
    return "<!DOCTYPE flashfile [" + declarations + "]><flashfile><id>ota</id>&e" + QByteArray::number(levels - 1)
        + ";</flashfile>";
}

const QString kTooDeep = QStringLiteral("document nested deeper than 512 levels");

} // namespace

void tst_XmlDocumentParser::initTestCase()
{
    QVERIFY(m_dir.isValid());
    BuiltInKinds::registerAll();
}

void tst_XmlDocumentParser::depth_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("loads");

    // The root is the first level.
    QTest::newRow("512 levels") << nestedFlashFile(511) << true;
    QTest::newRow("513 levels") << nestedFlashFile(512) << false;
    QTest::newRow("50,000 levels, 1 MB") << nestedFlashFile(50000).replace("<x>", "<x>          ") << false;
    QTest::newRow("513 levels made of entities") << nestedByEntities(512) << false;
}

void tst_XmlDocumentParser::depth()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, loads);

    QDomDocument document;
    XmlDocumentParser::Failure failure;
    QCOMPARE(XmlDocumentParser::parse(text, document, failure), loads);
    QCOMPARE(XmlDocumentParser::parse(QString::fromUtf8(text), document, failure), loads);
    QCOMPARE(failure.message, loads ? QString() : kTooDeep);
    QCOMPARE(failure.line, loads ? 0 : 1);

    // Through the file, as every face reads it, and from memory.
    const QString path = m_dir.filePath(QStringLiteral("deep.xml"));
    QVERIFY(writeTextFile(path, text));
    for (bool fromMemory : {false, true}) {
        RecordedLog log;
        const auto flashFile = fromMemory ? FlashFileManager::loadFromMemory(m_dir.path(), text, true)
                                          : FlashFileManager::loadFromFile(path, true);
        QCOMPARE(bool(flashFile), loads);
        if (!loads) {
            QCOMPARE(log.lines().last(),
                     QStringLiteral("ERROR|Flash file format not recognized: invalid XML, line 1, column %1: ")
                             .arg(failure.column)
                         + kTooDeep);
        }
    }
}

void tst_XmlDocumentParser::malformedTextSaysWhere()
{
    QDomDocument document;
    XmlDocumentParser::Failure failure;
    QVERIFY(!XmlDocumentParser::parse(QByteArray("<a>\n<b></a>"), document, failure));
    QCOMPARE(failure.line, 2);
    QVERIFY(failure.column > 0);
    QVERIFY(!failure.message.isEmpty());
    QVERIFY(failure.message != kTooDeep);
}

QTEST_GUILESS_MAIN(tst_XmlDocumentParser)
#include "tst_XmlDocumentParser.moc"
