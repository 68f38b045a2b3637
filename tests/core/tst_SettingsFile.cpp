// Which settings files the program reads and writes: nothing yet or a regular file of text, also
// through a link, whose target is then written; anything else is refused, named, and left as it
// was. The device nodes are the test's own, in its temporary folder.

#include "SpecialFiles.h"
#include "core/SettingsFile.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <unistd.h>

using SpecialFiles::shapeOf;

namespace {

// Opens `path` for writing, which replaces any file already there, and returns true only when the
// open succeeds and every byte of `content` is written.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Returns the whole content of `path`, or an empty array when it cannot be opened, so an empty
// file and an unreadable one look the same to callers.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each data row builds one kind of file system entry in the shared temporary folder and hands its
// path to SettingsFile. Refused entries must keep their shape and content, and the message must
// name them. Usable entries must take a written value at the place the path resolves to.
class tst_SettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void fileThatMayNotBeUsedIsLeftAsItWas_data();
    void fileThatMayNotBeUsedIsLeftAsItWas();
    void usableFileIsWrittenWhereItsPathLeads_data();
    void usableFileIsWrittenWhereItsPathLeads();

private:
    // Makes `kind` at `path` (its target, if any, beside it); false with the reason in `error`.
    bool make(const QString& kind, const QString& path, QString& error);

    // Shared by every row. Each row names its entry after its data tag, and usable rows also go
    // into a "usable" subfolder, so no two rows use the same name.
    QTemporaryDir m_dir;
};

// Every link points at `path` + ".target", so the link kinds make the target first and the link
// last. "nothing" makes nothing, "link to nothing" leaves the target missing, and "link to itself"
// makes `path` point at its own name. An unknown kind fills `error` and returns false, which fails
// the row through its QVERIFY2.
bool tst_SettingsFile::make(const QString& kind, const QString& path, QString& error)
{
    const QString target = path + QStringLiteral(".target");
    // QFile::link(target, path) creates `path` as a link that leads to `target`.
    const auto linked = [&] { return QFile::link(target, path); };
    if (kind == "nothing")
        return true;
    if (kind == "text")
        return writeFile(path, "[General]\nLOGLEVEL=4\n");
    if (kind == "fifo")
        return SpecialFiles::makeFifo(path);
    if (kind == "character device")
        return SpecialFiles::makeZeroDevice(path, error);
    if (kind == "link to a character device")
        return SpecialFiles::makeZeroDevice(target, error) && linked();
    if (kind == "link to a FIFO")
        return SpecialFiles::makeFifo(target) && linked();
    if (kind == "link to text")
        return writeFile(target, "[General]\nLOGLEVEL=4\n") && linked();
    if (kind == "link to nothing")
        return linked();
    if (kind == "folder")
        return QDir().mkpath(path);
    if (kind == "link to a folder")
        return QDir().mkpath(target) && linked();
    if (kind == "link to itself")
        return QFile::link(path, path);
    if (kind == "socket")
        return SpecialFiles::makeSocket(path);
    // The file starts with a well-formed key line, so the later bytes, which are not text, are
    // what must cause the refusal " is not a text file".
    if (kind == "binary")
        return writeFile(path, QByteArray("LOGLEVEL=4\n") + QByteArray("\x00\x9f\x1b\x02", 4) + "=\x03\n");
    // The section header has no closing bracket. The file is plain text but not valid INI, and the
    // expected refusal is " cannot be read as a settings file".
    if (kind == "unfinished section")
        return writeFile(path, "[General\nLOGLEVEL=4\n");
    error = QStringLiteral("no such kind: ") + kind;
    return false;
}

// The refusal column holds only the end of the message, because the message must begin with the
// entry's path. For links the message names the target in parentheses, so those tails begin with
// ".target)".
void tst_SettingsFile::fileThatMayNotBeUsedIsLeftAsItWas_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal"); // after the file's name

    QTest::newRow("FIFO") << "fifo"
                          << " is a FIFO, not a regular file";
    QTest::newRow("character device") << "character device"
                                      << " is a character device, not a regular file";
    QTest::newRow("link to a character device") << "link to a character device"
                                                << ".target) is a character device, not a regular file";
    QTest::newRow("link to a FIFO") << "link to a FIFO"
                                    << ".target) is a FIFO, not a regular file";
    QTest::newRow("folder") << "folder"
                            << " is a folder, not a regular file";
    QTest::newRow("link to a folder") << "link to a folder"
                                      << ".target) is a folder, not a regular file";
    QTest::newRow("socket") << "socket"
                            << " is a socket, not a regular file";
    // Saving through it would put a file in place of the link.
    QTest::newRow("link to itself") << "link to itself"
                                    << " cannot be read: Too many levels of symbolic links";
    QTest::newRow("binary bytes") << "binary"
                                  << " is not a text file";
    QTest::newRow("text that is no INI file") << "unfinished section"
                                              << " cannot be read as a settings file";
}

// Records the shape of both the path and what it leads to, and the content of a regular file,
// before the open. It then compares them afterwards to show that a refusal changed nothing.
void tst_SettingsFile::fileThatMayNotBeUsedIsLeftAsItWas()
{
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    // The data tag with spaces turned into underscores, so "link to a FIFO" becomes the entry
    // "link_to_a_FIFO" in m_dir.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    QString error;
    QVERIFY2(make(kind, path, error), qPrintable(error));
    // For a link, the entry that could be changed is its target. For every other kind it is the
    // path itself.
    const QString target = QFileInfo(path).isSymLink() ? path + QStringLiteral(".target") : path;
    const QString shape = shapeOf(path);
    const QString targetShape = shapeOf(target);
    // Only regular files are read here, so no FIFO is opened before the call under test.
    const QByteArray content = QFileInfo(target).isFile() ? contentOf(target) : QByteArray();

    // In a thread of its own: a FIFO that were opened would wait for a writer for ever.
    auto opened = std::async(std::launch::async, [path] {
        QString why;
        return std::make_pair(bool(SettingsFile::open(path, why)), why);
    });
    // A result that is not ready after 20 seconds is taken to mean that open is stuck on a FIFO
    // waiting for a writer.
    if (opened.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ::close(::open(QFile::encodeName(target).constData(), O_WRONLY | O_NONBLOCK)); // lets a blocked open return
        // The future from std::async blocks in its destructor until the task ends, so the task
        // must be unblocked and waited for before QFAIL leaves the function.
        opened.wait();
        QFAIL("the FIFO was opened");
    }
    const auto [used, why] = opened.get();
    QVERIFY(!used);
    QVERIFY2(why.startsWith(path) && why.endsWith(refusal), qPrintable(why));
    // refusal() is expected to be empty only for the unfinished section. That entry passes the
    // shape and text checks, and only the attempt to read it as settings in open() refuses it.
    QCOMPARE(SettingsFile::refusal(path).isEmpty(), kind == "unfinished section");

    QCOMPARE(shapeOf(path), shape);
    QCOMPARE(shapeOf(target), targetShape);
    // Empty content means there was no regular file to compare, so the content check is skipped.
    if (!content.isEmpty())
        QCOMPARE(contentOf(target), content);
}

// A level of 0 is the default passed to value(), so it stands for a file that holds no LOGLEVEL
// yet.
void tst_SettingsFile::usableFileIsWrittenWhereItsPathLeads_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("level"); // LOGLEVEL read from it

    QTest::newRow("nothing yet") << "nothing" << 0;
    QTest::newRow("regular file") << "text" << 4;
    QTest::newRow("link to a regular file") << "link to text" << 4;
    QTest::newRow("link to nothing yet") << "link to nothing" << 0;
}

void tst_SettingsFile::usableFileIsWrittenWhereItsPathLeads()
{
    QFETCH(QString, kind);
    QFETCH(int, level);
    const QString path = m_dir.filePath(QStringLiteral("usable/")
                                        + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    // The "usable" subfolder must exist before make() writes into it, because writeFile and
    // QFile::link do not create parent folders.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QString error;
    QVERIFY2(make(kind, path, error), qPrintable(error));
    const bool isLink = QFileInfo(path).isSymLink();

    QString why;
    {
        // The QSettings object is destroyed at the end of this block, which is when it writes its
        // changes. The checks after the block therefore see what was saved.
        const std::unique_ptr<QSettings> settings = SettingsFile::open(path, why);
        QVERIFY2(settings, qPrintable(why));
        // A usable file must come back with a settings object and an empty reason.
        QVERIFY(why.isEmpty());
        QCOMPARE(settings->value(QStringLiteral("LOGLEVEL"), 0).toInt(), level);
        settings->setValue(QStringLiteral("Tools/adb"), QStringLiteral("/x/adb"));
    }

    // A link stays, and what it leads to holds the settings, as an editor writes through it.
    QCOMPARE(QFileInfo(path).isSymLink(), isLink);
    // For a link, the settings land in its target. In the "link to nothing" row, this shows that
    // the missing target is created rather than the link being replaced.
    const QString written = isLink ? path + QStringLiteral(".target") : path;
    QVERIFY(QFileInfo(written).isFile());
    // The key "Tools/adb" is saved as "adb=/x/adb" under its [Tools] group. On failure the message
    // shows the file's content.
    QVERIFY2(contentOf(written).contains("adb=/x/adb"), contentOf(written));
}

QTEST_GUILESS_MAIN(tst_SettingsFile)
#include "tst_SettingsFile.moc"
