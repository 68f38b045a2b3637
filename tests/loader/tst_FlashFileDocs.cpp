#include "LoaderTestKit.h"

#include "loader/ExternalToolManager.h"
#include "loader/FileManager2.h"
#include "loader/FlashFileManager.h"
#include "tools/BuiltInKinds.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// The user's guide to flash files shows only files that load. Every fenced block of
// docs/flash-files.md says what it holds by the word after its opening ```:
//   json, xml  a whole flash file, loaded here as the window loads one (configurations checked);
//              further words name files the example expects beside it, made here empty;
//   ini        a tools file, read here before the flash files, as the program reads its own;
//   text       anything else (a command line, a folder tree): not checked.
class tst_FlashFileDocs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyFenceSaysWhatItHolds();
    void exampleLoads_data();
    void exampleLoads();

private:
    struct Fence
    {
        int line = 0;      // of the opening ```, counted from 1
        QString tag;       // the first word after ```
        QStringList files; // the words after it
        QByteArray body;
    };

    bool readGuide(QString& error);
    QString where(const Fence& fence) const;

    QTemporaryDir m_dir;
    QString m_guide;
    QList<Fence> m_fences;
};

namespace {

const QString kGuide = QStringLiteral("docs/flash-files.md");

} // namespace

void tst_FlashFileDocs::initTestCase()
{
    QVERIFY(m_dir.isValid());
    BuiltInKinds::registerAll();
    QString error;
    QVERIFY2(readGuide(error), qPrintable(error));
    for (const Fence& fence : std::as_const(m_fences)) {
        if (fence.tag != QLatin1String("ini"))
            continue;
        const QString path = m_dir.filePath(QStringLiteral("tools-%1.opt").arg(fence.line));
        QVERIFY(writeTextFile(path, fence.body));
        ExternalToolManager::instance().loadFile(path);
    }
}

bool tst_FlashFileDocs::readGuide(QString& error)
{
    m_guide = QFINDTESTDATA(QStringLiteral("../../") + kGuide);
    QFile file(m_guide);
    if (m_guide.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("cannot read ") + kGuide;
        return false;
    }
    static const QRegularExpression opening(QStringLiteral("^(\\s*)```\\s*(.*)$"));
    const QList<QByteArray> lines = file.readAll().split('\n');
    Fence* open = nullptr;
    QString indent;
    for (int index = 0; index < lines.size(); ++index) {
        const QString line = QString::fromUtf8(lines[index]);
        const QRegularExpressionMatch fence = opening.match(line);
        if (open) {
            if (fence.hasMatch() && fence.captured(2).isEmpty()) {
                open = nullptr;
                continue;
            }
            // A fence inside a list item is indented: its lines lose that indentation.
            open->body += (line.startsWith(indent) ? line.mid(indent.size()) : line).toUtf8() + '\n';
            continue;
        }
        if (!fence.hasMatch())
            continue;
        QStringList words = fence.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        m_fences.append(Fence{index + 1, words.isEmpty() ? QString() : words.takeFirst(), words, QByteArray()});
        open = &m_fences.last();
        indent = fence.captured(1);
    }
    if (open) {
        error = where(*open) + QStringLiteral(": the fence is never closed");
        return false;
    }
    return true;
}

QString tst_FlashFileDocs::where(const Fence& fence) const
{
    return kGuide + QLatin1Char(':') + QString::number(fence.line);
}

void tst_FlashFileDocs::everyFenceSaysWhatItHolds()
{
    static const QStringList tags{QStringLiteral("json"), QStringLiteral("xml"), QStringLiteral("ini"),
                                  QStringLiteral("text")};
    QStringList untagged;
    QSet<QString> seen;
    for (const Fence& fence : std::as_const(m_fences)) {
        if (!tags.contains(fence.tag))
            untagged << where(fence) + QStringLiteral(": \"") + fence.tag + QStringLiteral("\" is none of ")
                    + tags.join(QStringLiteral(", "));
        if (fence.tag == QLatin1String("text") && !fence.files.isEmpty())
            untagged << where(fence) + QStringLiteral(": a text block expects no files");
        seen.insert(fence.tag);
    }
    QVERIFY2(untagged.isEmpty(), qPrintable(untagged.join(QLatin1Char('\n'))));
    // Both formats are shown: a guide whose fences were all missed would check nothing.
    QVERIFY2(seen.contains(QStringLiteral("json")) && seen.contains(QStringLiteral("xml")),
             "the guide shows no JSON or no XML flash file");
}

void tst_FlashFileDocs::exampleLoads_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QByteArray>("body");
    for (const Fence& fence : std::as_const(m_fences)) {
        if (fence.tag == QLatin1String("json") || fence.tag == QLatin1String("xml"))
            QTest::addRow("line %d", fence.line) << fence.line << fence.tag << fence.files << fence.body;
    }
}

void tst_FlashFileDocs::exampleLoads()
{
    QFETCH(int, line);
    QFETCH(QString, format);
    QFETCH(QStringList, files);
    QFETCH(QByteArray, body);

    // Each example in a folder of its own, as a user would keep it: the flash file and its images.
    const QDir folder(m_dir.filePath(QStringLiteral("line-%1").arg(line)));
    for (const QString& file : files)
        QVERIFY2(writeTextFile(folder.filePath(file), QByteArray()), qPrintable(file));
    const QString path = folder.filePath(QStringLiteral("flash.") + format);
    QVERIFY(writeTextFile(path, body));

    const QString at = kGuide + QLatin1Char(':') + QString::number(line) + QStringLiteral(": ");
    // The command line and the archive search take only what looks like a flash file.
    QVERIFY2(FileManager2::getFileType(path) == FileManager2::FlashFile,
             qPrintable(at + QStringLiteral("the example is not taken for a flash file")));
    RecordedLog log;
    const QSharedPointer<FlashFileManager> flashFile = FlashFileManager::loadFromFile(path, true);
    QVERIFY2(flashFile,
             qPrintable(at + QStringLiteral("the example does not load: ")
                        + log.at(QStringLiteral("ERROR")).join(QStringLiteral(" / "))));
    // A warning in an example teaches a habit the loader frowns on.
    QVERIFY2(log.at(QStringLiteral("WARNING")).isEmpty(),
             qPrintable(at + QStringLiteral("the example warns: ")
                        + log.at(QStringLiteral("WARNING")).join(QStringLiteral(" / "))));
}

QTEST_GUILESS_MAIN(tst_FlashFileDocs)
#include "tst_FlashFileDocs.moc"
