/*
 * Tests ArchiveListing on two sources: text shaped like a 7z technical listing, read with parse,
 * and real folders on disk, read with ofFolder. Each case compares the single problem string
 * reported, a null string meaning none, so the exact wording is part of what is checked. Listing
 * cases cover paths and link targets that escape the root, entries written through a link, and
 * entry types taken from the Mode or Attributes line. Folder cases create actual links, FIFOs,
 * sockets and device nodes in a temporary folder.
 */
#include "loader/ArchiveListing.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

// Judging a 7z technical listing, and an unpacked folder: which entries could write or point
// outside the output folder, and which are no file, folder or link.
class tst_ArchiveListing : public QObject
{
    Q_OBJECT

private slots:
    void problem_data();
    void problem();
    void parsesEntriesAfterTheSeparator();
    void unpackedLinks_data();
    void unpackedLinks();
    void unpackedSpecialFiles_data();
    void unpackedSpecialFiles();
};

namespace {

// A listing as "7z l -slt" prints it, one block per entry ("path" or "path|key = value|...").
QString listing(const QStringList& entries)
{
    // The header mimics the archive's own block; its Path line comes before the dashed separator
    // and must not become an entry.
    QString text = QStringLiteral("7-Zip\n\n--\nPath = archive.tar\nType = tar\n\n----------\n");
    for (const QString& entry : entries) {
        // For example "l|Mode = lrwxrwxrwx" gives the path "l" and one property line copied
        // verbatim, so a path here can never hold '|'.
        const QStringList parts = entry.split(QLatin1Char('|'));
        text += QStringLiteral("Path = ") + parts.first() + QLatin1Char('\n');
        for (int index = 1; index < parts.size(); ++index)
            text += parts[index] + QLatin1Char('\n');
        // A blank line closes each entry's block.
        text += QLatin1Char('\n');
    }
    return text;
}

} // namespace

void tst_ArchiveListing::problem_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("problem"); // null: safe

    QTest::newRow("plain files") << QStringList{QStringLiteral("a/b.txt"), QStringLiteral("./c")} << QString();
    // Only a whole ".." component counts: "a..b" and "c.." are ordinary names.
    QTest::newRow("dot-dot inside a name") << QStringList{QStringLiteral("a..b/c..")} << QString();
    QTest::newRow("dot-dot") << QStringList{QStringLiteral("a/../../x")}
                             << "the entry \"a/../../x\" would land outside the output folder";
    // Expected to be refused, so a backslash must count as a separator, just as a drive letter
    // must count as absolute.
    QTest::newRow("backslash dot-dot") << QStringList{QStringLiteral("a\\..\\x")}
                                       << "the entry \"a\\..\\x\" would land outside the output folder";
    QTest::newRow("absolute") << QStringList{QStringLiteral("/etc/passwd")}
                              << "the entry \"/etc/passwd\" would land outside the output folder";
    QTest::newRow("drive letter") << QStringList{QStringLiteral("C:\\x")}
                                  << "the entry \"C:\\x\" would land outside the output folder";
    // A target resolves from the link's own folder: from "a", "../b" is the root's "b", inside.
    QTest::newRow("link inside") << QStringList{QStringLiteral("a/l|Symbolic Link = ../b"), QStringLiteral("b")}
                                 << QString();
    // From "a", "../../b" is one level above the root.
    QTest::newRow("link climbing out") << QStringList{QStringLiteral("a/l|Symbolic Link = ../../b")}
                                       << "the entry \"a/l\" links outside the output folder";
    QTest::newRow("absolute link") << QStringList{QStringLiteral("l|Mode = lrwxrwxrwx|Symbolic Link = /etc")}
                                   << "the entry \"l\" links outside the output folder";
    // Hard links are held to the same rule as symbolic ones.
    QTest::newRow("hard link out") << QStringList{QStringLiteral("h|Hard Link = ../x")}
                                   << "the entry \"h\" links outside the output folder";
    // No Symbolic Link line is given: the leading 'l' of the unix mode after the Attributes key
    // alone makes "l" a link, so "l/x" is reported.
    QTest::newRow("file through a zip link")
        << QStringList{QStringLiteral("l|Attributes =  lrwxrwxrwx"), QStringLiteral("l/x")}
        << "the entry \"l/x\" would be written through the link \"l\"";
    // A later entry with the link's own path counts as writing through it.
    QTest::newRow("file over a link") << QStringList{QStringLiteral("l|Symbolic Link = a"), QStringLiteral("l")}
                                      << "the entry \"l\" would be written through the link \"l\"";
    // "d" is the root itself, so "d/.." is its parent, although the text stays inside.
    QTest::newRow("dot-dot past a link") << QStringList{QStringLiteral("d|Symbolic Link = ."),
                                                        QStringLiteral("x|Symbolic Link = d/../etc")}
                                         << "the entry \"x\" links outside the output folder";
    // The unix modes of a tar ("Mode") and of a zip ("Attributes", after the DOS ones), as 7z lists them.
    QTest::newRow("folders, files, permissions only")
        << QStringList{QStringLiteral("d|Folder = +|Mode = drwxr-xr-x"), QStringLiteral("d/a|Mode = -rw-r--r--"),
                       QStringLiteral("z|Attributes = D drwxrwxr-x"),
                       QStringLiteral("z/b|Attributes = V 01800000 0rw-------"), QStringLiteral("c|Attributes = A")}
        << QString();
    // The first character of the unix mode names the type, 'p' a FIFO here; the plain flash.json
    // beside it shows that only the offending entry is named.
    QTest::newRow("tar FIFO") << QStringList{QStringLiteral("flash.json|Mode = -rw-r--r--"),
                                             QStringLiteral("boot.img|Mode = prw-r--r--")}
                              << "the entry \"boot.img\" is a FIFO, not a file, folder or link";
    // 'c' and 'b' in the mode give character and block devices.
    QTest::newRow("tar character device") << QStringList{QStringLiteral("boot.img|Mode = crw-r--r--|Device Major = 1")}
                                          << "the entry \"boot.img\" is a character device, not a file, folder or link";
    QTest::newRow("tar block device") << QStringList{QStringLiteral("img/sda|Mode = brw-rw----")}
                                      << "the entry \"img/sda\" is a block device, not a file, folder or link";
    // In a zip the unix mode follows the DOS attributes, empty here, hence the two spaces after
    // '='.
    QTest::newRow("zip FIFO") << QStringList{QStringLiteral("boot.img|Attributes =  prw-r--r--")}
                              << "the entry \"boot.img\" is a FIFO, not a file, folder or link";
    QTest::newRow("zip socket") << QStringList{QStringLiteral("s|Attributes =  srwxr-xr-x")}
                                << "the entry \"s\" is a socket, not a file, folder or link";
    // A type character outside the known ones, here '9', still refuses the entry, under the
    // generic name "special file".
    QTest::newRow("zip type of no kind") << QStringList{QStringLiteral("x|Attributes = A_ 9rw-r--r--")}
                                         << "the entry \"x\" is a special file, not a file, folder or link";
}

void tst_ArchiveListing::problem()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, problem);
    QCOMPARE(ArchiveListing::parse(listing(entries)).problem(), problem);
}

void tst_ArchiveListing::parsesEntriesAfterTheSeparator()
{
    // Empty Symbolic Link and Hard Link values must leave "a" as no link; "b" becomes one through
    // its 'l' mode and keeps its target.
    const ArchiveListing parsed = ArchiveListing::parse(
        listing({QStringLiteral("a|Mode = -rw-r--r--|Symbolic Link =|Hard Link ="),
                 QStringLiteral("b|Mode = lrwxrwxrwx|Symbolic Link = a")}));
    // Two entries, not three: the header's Path line lies before the separator.
    QCOMPARE(parsed.entries().size(), std::size_t(2));
    QCOMPARE(parsed.entries()[0].path, QStringLiteral("a"));
    QVERIFY(!parsed.entries()[0].isLink);
    QVERIFY(parsed.entries()[1].isLink);
    QCOMPARE(parsed.entries()[1].linkTarget, QStringLiteral("a"));
}

void tst_ArchiveListing::unpackedLinks_data()
{
    QTest::addColumn<QString>("link");   // relative to the unpacked folder, which holds "images/boot.img"
    QTest::addColumn<QString>("target"); // as stored
    QTest::addColumn<bool>("isSafe");

    // The link lies beside the image, so a bare name resolves in the same folder.
    QTest::newRow("beside") << "images/current.img"
                            << "boot.img" << true;
    QTest::newRow("up and down, inside") << "images/sub/current.img"
                                         << "../boot.img" << true;
    QTest::newRow("to a folder inside") << "all"
                                        << "images" << true;
    // A target that does not exist still counts as inside: only where it points is judged.
    QTest::newRow("dangling, inside") << "images/next.img"
                                      << "later.img" << true;
    QTest::newRow("climbing out") << "images/etc"
                                  << "../../etc" << false;
    // Any absolute target is refused, even one naming a path inside the folder, as the next row
    // shows.
    QTest::newRow("absolute") << "root"
                              << "/" << false;
    // 7z turns a zip link to "/etc/hostname" into one to "<folder>/etc/hostname": once the folder
    // is renamed into place, that target is gone.
    QTest::newRow("absolute into the folder itself") << "hostname"
                                                     << "@FOLDER@/images/boot.img" << false;
}

void tst_ArchiveListing::unpackedLinks()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(bool, isSafe);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QDir root(folder.path());
    // Makes the link's parent, e.g. "images/sub" for "images/sub/current.img"; for "all" the
    // parent is ".", which already exists.
    QVERIFY(root.mkpath(QStringLiteral("images")) && root.mkpath(QFileInfo(link).path()));
    QFile image(root.filePath(QStringLiteral("images/boot.img")));
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.close();
    // Only the last row holds the placeholder, since the temporary folder's absolute path is known
    // only at run time.
    target.replace(QStringLiteral("@FOLDER@"), root.absolutePath());
    // QFile::link makes a symbolic link that stores the target as given, so relative targets stay
    // relative on disk.
    QVERIFY(QFile::link(target, root.filePath(link)));

    const QString problem = ArchiveListing::ofFolder(root.absolutePath()).problem();
    // The message names the link by its path relative to the scanned folder.
    QCOMPARE(problem,
             isSafe ? QString() : QStringLiteral("the entry \"%1\" links outside the output folder").arg(link));
}

void tst_ArchiveListing::unpackedSpecialFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("words"); // what the entry is said to be

    QTest::newRow("FIFO") << "fifo"
                          << "a FIFO";
    QTest::newRow("socket") << "socket"
                            << "a socket";
    // A device node needs CAP_MKNOD, as CI has.
    QTest::newRow("character device") << "chr"
                                      << "a character device";
}

void tst_ArchiveListing::unpackedSpecialFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, words);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QDir root(folder.path());
    QVERIFY(root.mkpath(QStringLiteral("images")));
    // A regular file beside the special one must not be reported; only "images/boot.img" is.
    QFile image(root.filePath(QStringLiteral("images/system.img")));
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.close();
    const QByteArray path = QFile::encodeName(root.filePath(QStringLiteral("images/boot.img")));
    if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(path.constData(), 0600) == 0);
    } else if (kind == QLatin1String("socket")) {
        // Binding an AF_UNIX socket to a path creates a socket file there; closing the descriptor
        // afterwards leaves that file for ofFolder to find.
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // sun_path must hold the path and the terminating zero that the zeroed address already
        // supplies; a longer path fails the test before the copy.
        QVERIFY(socket >= 0 && size_t(path.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const bool bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(socket);
        QVERIFY(bound);
    } else {
        // S_IFCHR with makedev creates a character device node; the message says why this fails
        // without the capability.
        QVERIFY2(::mknod(path.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0, "mknod needs CAP_MKNOD");
    }

    // Every kind shares one expected sentence, differing only in the row's words.
    QCOMPARE(ArchiveListing::ofFolder(root.absolutePath()).problem(),
             QStringLiteral("the entry \"images/boot.img\" is %1, not a file, folder or link").arg(words));
}

QTEST_GUILESS_MAIN(tst_ArchiveListing)
#include "tst_ArchiveListing.moc"
