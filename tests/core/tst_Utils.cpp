/*
 * Exercises Utils on Linux: running programs through executeCmd, splitting argument lines, the OS
 * name, file digests, and a per-user private temporary folder with copies into it. It also covers
 * ISO date parsing, the Qt runtime version check, string scrambling, ${key} replacement and
 * reading a password line from stdin. initTestCase points TMPDIR at a QTemporaryDir before any
 * test runs, so temporary folder paths are known in advance. Test programs are /bin/sh scripts
 * written into m_dir by writeScript.
 */
#include "core/ChildProcess.h"
#include "core/Utils.h"

#include "RecordedLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns an empty path when the file cannot be opened, and the caller then runs that empty path
// as the program.
QString writeScript(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // Adds the shell interpreter line before the body and a line feed after it.
    file.write("#!/bin/sh\n" + body + '\n');
    file.close();
    // Read, write and execute for the owner only; without the execute bit the script could not be
    // started.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A zombie waiting for a parent that never reaps it counts as gone.
bool isAlive(qint64 pid)
{
    // /proc/<pid>/stat has the form "pid (name) state ...", and a missing file means the process
    // is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The name may itself contain ')', so the last one is searched for. The state letter sits two
    // characters after it, past a space.
    const int end = text.lastIndexOf(')');
    // For "123 (sleep) S ...", end is 10 and mid(12, 1) is "S", so the process counts as alive.
    return end > 0 && text.mid(end + 2, 1) != "Z";
}

QString readOsReleasePrettyName()
{
    QFile file(QStringLiteral("/etc/os-release"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("PRETTY_NAME=")) {
            // mid(12) skips the 12 characters of "PRETTY_NAME=", and a surrounding pair of double
            // quotes is then removed.
            QByteArray value = line.mid(12).trimmed();
            if (value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return QString::fromUtf8(value);
        }
    }
    return QString();
}

} // namespace

class tst_Utils : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void executeCmdOutcome_data();
    void executeCmdOutcome();
    void executeCmdKillsWhatTimedOut();
    void executeCmdLeavesCallersProcessToTheCaller();

    void splitArguments_data();
    void splitArguments();

    void osNameIsThePrettyNameAndArchitecture();
    void digestsOfAFile();
    void privateTempFolder_data();
    void privateTempFolder();
    void copyToTempFolderStaysPrivate();
    void isoDates_data();
    void isoDates();
    void runtimeVersion();
    void scramblingIsReversible();
    void magicKeys_data();
    void magicKeys();
    void passwordPromptEndsAtEndOfInput();

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_tempRoot;
};

void tst_Utils::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_tempRoot.isValid());
    // Temporary copies go below our own folder, not the machine's /tmp.
    qputenv("TMPDIR", QFile::encodeName(m_tempRoot.path()));
    // getOsName is expected to end with this property's value, so the OS name check knows the text
    // " x64".
    QCoreApplication::instance()->setProperty("APP_ARCH", QStringLiteral("x64"));
}

void tst_Utils::executeCmdOutcome_data()
{
    QTest::addColumn<QByteArray>("body"); // shell body of the program; empty: no program at all
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("verbose");
    QTest::addColumn<int>("expectedCode");
    QTest::addColumn<QString>("expectedOutput");
    QTest::addColumn<bool>("expectedSuccess");
    // Each expected log entry has the form "LEVEL|text".
    QTest::addColumn<QStringList>("expectedLog"); // "%1" stands for the display text

    const QStringList twoArgs{QStringLiteral("a"), QStringLiteral("b c")};
    QTest::newRow("output") << QByteArray("printf 'hello\\n'") << twoArgs << 5000 << true << 0
                            << QStringLiteral("hello\n") << true
                            << QStringList{QStringLiteral("INFO|Executing %1"),
                                           QStringLiteral("TRACE|%1 return:\nhello")};
    QTest::newRow("stderr merged") << QByteArray("echo out; echo err >&2; exit 0") << QStringList() << 5000 << false
                                   << 0 << QStringLiteral("out\nerr\n") << true << QStringList();
    QTest::newRow("cut at NUL") << QByteArray("printf 'abc\\000def'") << QStringList() << 5000 << false << 0
                                << QStringLiteral("abc") << true << QStringList();
    QTest::newRow("silent failure") << QByteArray("exit 3") << twoArgs << 5000 << true << 3 << QString() << false
                                    << QStringList{QStringLiteral("INFO|Executing %1"), QStringLiteral("INFO|%1 OK")};
    // A crash gives -1 and an empty output, even though the script printed "partial" before it
    // killed itself.
    QTest::newRow("crash") << QByteArray("echo partial; kill -SEGV $$") << QStringList() << 5000 << false << -1
                           << QString() << false << QStringList{QStringLiteral("TRACE|Process exited abnormally %1")};
    // exec replaces the shell with sleep, so the time-out applies to the sleep process itself.
    QTest::newRow("time-out") << QByteArray("exec sleep 30") << QStringList() << 300 << false << -1 << QString()
                              << false
                              << QStringList{QStringLiteral("TRACE|Process TIMEOUT (300ms) wait to execute %1")};
    // cat ends at once, which shows that the program's input gives end of input instead of a wait.
    QTest::newRow("reads no input") << QByteArray("cat") << QStringList() << 5000 << false << 0 << QString() << true
                                    << QStringList();
    QTest::newRow("missing program")
        << QByteArray() << twoArgs << 5000 << true << -1 << QString() << false
        << QStringList{QStringLiteral("INFO|Executing %1"),
                       QStringLiteral("WARNING|Process could not be started (execvp: No such file or directory) %1")};
}

void tst_Utils::executeCmdOutcome()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, arguments);
    QFETCH(int, timeoutMs);
    QFETCH(bool, verbose);
    QFETCH(int, expectedCode);
    QFETCH(QString, expectedOutput);
    QFETCH(bool, expectedSuccess);
    QFETCH(QStringList, expectedLog);

    // For the missing program row, the path in m_dir is never written.
    const QString program = body.isEmpty() ? m_dir.filePath(QStringLiteral("absent"))
                                           : writeScript(m_dir, QTest::currentDataTag(), body);
    // The program and each argument are each put in double quotes. With twoArgs this gives
    // "<program>" "a" "b c", and an empty list still gives "<program>" "".
    QString display = '"' + program + "\" \"" + arguments.join(QStringLiteral("\" \"")) + '"';
    for (QString& line : expectedLog)
        line = line.arg(display);

    // output starts as "stale" and success as the opposite of the expected value, so every row
    // shows that executeCmd sets both.
    QString output = QStringLiteral("stale");
    bool success = !expectedSuccess;
    // RecordedLog supplies the log lines compared after the call.
    const RecordedLog log;
    QCOMPARE(Utils::executeCmd(program, arguments, timeoutMs, verbose, &success, output), expectedCode);
    QCOMPARE(output, expectedOutput);
    QCOMPARE(success, expectedSuccess);
    QCOMPARE(log.lines(), expectedLog);
}

void tst_Utils::executeCmdKillsWhatTimedOut()
{
    // A wrapper that forks: its child must not outlive the time-out, even with a process that the
    // caller handed over.
    const QString pidFile = m_dir.filePath(QStringLiteral("child.pid"));
    const QString program = writeScript(m_dir, QStringLiteral("hang"),
                                        "sleep 30 & echo $! > '" + QFile::encodeName(pidFile) + "'; wait");
    ChildProcess process;
    QString output;
    QElapsedTimer timer;
    timer.start();
    // -1 marks the time-out. The elapsed check shows that the wait ended long before the 30 second
    // sleep would have.
    QCOMPARE(Utils::executeCmd(program, {}, 300, false, nullptr, output, &process), -1);
    QVERIFY2(timer.elapsed() < 5000, "the time-out did not end the wait");
    QCOMPARE(process.state(), QProcess::NotRunning);

    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const qint64 child = file.readAll().trimmed().toLongLong();
    QVERIFY(child > 0);
    // Retries for up to 2000 ms, so the kill has time to reach the background child.
    QTRY_VERIFY2_WITH_TIMEOUT(!isAlive(child), "the program's child survived the time-out", 2000);
}

void tst_Utils::executeCmdLeavesCallersProcessToTheCaller()
{
    const QString program = writeScript(m_dir, QStringLiteral("exit5"), "echo five; exit 5");
    ChildProcess process;
    QString output;
    bool success = true;
    // The exit code 5 is returned, success is false because the code is not zero, and the output
    // is still captured.
    QCOMPARE(Utils::executeCmd(program, {}, 5000, false, &success, output, &process), 5);
    QCOMPARE(output, QStringLiteral("five\n"));
    QVERIFY(!success);
    QCOMPARE(process.exitCode(), 5); // the caller's object ran the program and still exists
}

void tst_Utils::splitArguments_data()
{
    // Double or single quotes group characters into one argument, and a backslash escapes only the
    // quote kind that opened the group. Outside quotes a backslash is ordinary. An unclosed quote
    // runs to the end of the line, and an empty pair of quotes yields no argument.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("both quotes") << QStringLiteral("-s \"my device\" 'a b'") << QStringList{"-s", "my device", "a b"};
    QTest::newRow("touching pieces") << QStringLiteral("one\"two three\"four") << QStringList{"onetwo threefour"};
    QTest::newRow("escaped quote") << QStringLiteral("\"say \\\"hi\\\"\"") << QStringList{"say \"hi\""};
    QTest::newRow("other escape stays") << QStringLiteral("\"a\\nb\"") << QStringList{"a\\nb"};
    QTest::newRow("escape of other quote stays") << QStringLiteral("'it\\\"s'") << QStringList{"it\\\"s"};
    QTest::newRow("other quote is ordinary") << QStringLiteral("\"it's\"") << QStringList{"it's"};
    QTest::newRow("backslash outside quotes") << QStringLiteral("a\\ b") << QStringList{"a\\", "b"};
    QTest::newRow("unclosed quote") << QStringLiteral("x \"rest of  line") << QStringList{"x", "rest of  line"};
    QTest::newRow("runs of spaces") << QStringLiteral("  a \t  b  ") << QStringList{"a", "b"};
    QTest::newRow("empty quotes alone") << QStringLiteral("\"\"") << QStringList();
    QTest::newRow("empty quotes between") << QStringLiteral("a '' b") << QStringList{"a", "b"};
    QTest::newRow("trailing backslash in quotes") << QStringLiteral("\"a\\") << QStringList{"a\\"};
}

void tst_Utils::splitArguments()
{
    QFETCH(QString, line);
    QFETCH(QStringList, expected);
    QCOMPARE(Utils::splitArguments(line), expected);
}

void tst_Utils::osNameIsThePrettyNameAndArchitecture()
{
    const QString pretty = readOsReleasePrettyName();
    // Skipped rather than failed when there is no file to compare against.
    if (pretty.isEmpty())
        QSKIP("this machine has no /etc/os-release");
    QCOMPARE(Utils::getOsName(), pretty + QStringLiteral(" x64"));
}

void tst_Utils::digestsOfAFile()
{
    const QString path = m_dir.filePath(QStringLiteral("abc.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();
    // Digests are lowercase hex, 40 characters for SHA-1 and 32 for MD5, and a missing file gives
    // an empty string for both.
    QCOMPARE(Utils::getFileSHA1(path), QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
    QCOMPARE(Utils::getFileMD5(path), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    QCOMPARE(Utils::getFileSHA1(m_dir.filePath(QStringLiteral("absent"))), QString());
    QCOMPARE(Utils::getFileMD5(m_dir.filePath(QStringLiteral("absent"))), QString());
}

void tst_Utils::privateTempFolder_data()
{
    QTest::addColumn<QString>("occupant"); // what already sits where the folder belongs
    QTest::addColumn<bool>("usable");
    QTest::newRow("nothing") << QString() << true;
    QTest::newRow("folder open to others") << QStringLiteral("open folder") << true;
    QTest::newRow("planted link") << QStringLiteral("link") << false;
    QTest::newRow("plain file") << QStringLiteral("file") << false;
}

void tst_Utils::privateTempFolder()
{
    QFETCH(QString, occupant);
    QFETCH(bool, usable);
    const QString baseName = QStringLiteral("lfm-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
    // For example, the row "planted link" gives the base name "lfm-planted_link" and the expected
    // path <TMPDIR>/lfm-planted_link-<uid>.
    const QString expected = m_tempRoot.filePath(baseName + QStringLiteral("-%1").arg(::getuid()));
    QCOMPARE(Utils::userTempFolderPath(baseName), expected);
    const QByteArray native = QFile::encodeName(expected);
    const QString elsewhere = m_tempRoot.filePath(baseName + QStringLiteral("-elsewhere"));
    if (occupant == QLatin1String("open folder")) {
        // chmod follows mkdir because mkdir's mode is reduced by the umask, and the row needs the
        // folder really open to all.
        QCOMPARE(::mkdir(native.constData(), 0777), 0);
        QCOMPARE(::chmod(native.constData(), 0777), 0);
    } else if (occupant == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(elsewhere));
        // The link leads to a folder elsewhere. After the refusal, that folder must still be empty
        // or absent.
        QVERIFY(QFile::link(elsewhere, expected));
    } else if (occupant == QLatin1String("file")) {
        QFile file(expected);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QString error;
    const QString folder = Utils::privateTempFolder(baseName, error);
    if (!usable) {
        QCOMPARE(folder, QString());
        QVERIFY2(!error.isEmpty(), "a refusal gives its reason");
        QVERIFY(!QFileInfo::exists(elsewhere) || QDir(elsewhere).isEmpty());
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(folder, expected);
    struct stat info;
    // lstat does not follow links, so a link at the path would fail the folder check. The mode
    // must be exactly 0700, even in the row where it started as 0777.
    QCOMPARE(::lstat(native.constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(int(info.st_mode & 0777), 0700);
}

void tst_Utils::copyToTempFolderStaysPrivate()
{
    const QString source = m_dir.filePath(QStringLiteral("image.bin"));
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 100000 bytes followed by "end", so a copy that stopped early would not compare equal.
    const QByteArray content = QByteArray(100000, 'x') + "end";
    file.write(content);
    file.close();

    // The folder copyFileToTempFolder uses, as the check on the copy's location shows.
    const QString folder = m_tempRoot.filePath(QStringLiteral("lfm-short-%1").arg(::getuid()));
    const QString elsewhere = m_tempRoot.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));

    // Somebody planted a link where the folder belongs: no copy lands behind it.
    QVERIFY(QFile::link(elsewhere, folder));
    // With the link in place no copy is made, and the source path comes back unchanged.
    QCOMPARE(Utils::copyFileToTempFolder(source), source);
    QVERIFY(QDir(elsewhere).isEmpty());
    // Removes the planted link so the next call can create the real folder.
    QVERIFY(QFile::remove(folder));

    const QString copy = Utils::copyFileToTempFolder(source);
    QVERIFY2(copy != source, "no copy was made");
    // The copy lands directly inside the private folder.
    QCOMPARE(QFileInfo(copy).absolutePath(), folder);
    QFile copied(copy);
    QVERIFY(copied.open(QIODevice::ReadOnly));
    QCOMPARE(copied.readAll(), content);

    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), 0700);

    // A folder opened up to others is closed again before it is used.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    QVERIFY(Utils::copyFileToTempFolder(source) != source);
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), 0700);

    const QString absent = m_dir.filePath(QStringLiteral("absent"));
    // A missing source also comes back as its own path.
    QCOMPARE(Utils::copyFileToTempFolder(absent), absent);
}

void tst_Utils::isoDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("expected");
    QTest::newRow("UTC") << QStringLiteral("1970-01-01T00:00:10Z") << 10u;
    // 14:05:09 at +02:00 is 12:05:09 UTC, so this row and the fraction row expect the same
    // seconds; the .750 fraction is dropped.
    QTest::newRow("offset") << QStringLiteral("2026-12-08T14:05:09+02:00") << 1796731509u;
    QTest::newRow("fraction") << QStringLiteral("2026-12-08T12:05:09.750Z") << 1796731509u;
    // Unparseable text gives all ones once cast to uint.
    QTest::newRow("garbage") << QStringLiteral("yesterday") << 0xffffffffu;
}

void tst_Utils::isoDates()
{
    QFETCH(QString, text);
    QFETCH(uint, expected);
    QCOMPARE(uint(Utils::getUTCTimeFromISODate(text)), expected);
}

void tst_Utils::runtimeVersion()
{
    // True when the running Qt is at least the given version. 4.7.0 must pass, the build's own
    // minor version must pass, and one minor or major version higher must not.
    QVERIFY(Utils::checkQtRuntimeVersion(4, 7, 0));
    QVERIFY(Utils::checkQtRuntimeVersion(QT_VERSION_MAJOR, QT_VERSION_MINOR, 0));
    QVERIFY(!Utils::checkQtRuntimeVersion(QT_VERSION_MAJOR, QT_VERSION_MINOR + 1, 0));
    QVERIFY(!Utils::checkQtRuntimeVersion(QT_VERSION_MAJOR + 1, 0, 0));
}

void tst_Utils::scramblingIsReversible()
{
    const QString text = QStringLiteral("s3cret pass");
    // Two hex digits per character, so 11 characters give 22 bytes. The hex of the plain text must
    // not appear, and decryptString must restore the text exactly.
    const QByteArray hex = Utils::encryptString(text);
    QCOMPARE(hex.size(), text.size() * 2);
    QVERIFY(!hex.contains(text.toLatin1().toHex()));
    QCOMPARE(Utils::decryptString(hex), text);
}

void tst_Utils::magicKeys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("removeMissing");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing kept") << QStringLiteral("${a}/${b}") << false << QStringLiteral("A/${b}");
    QTest::newRow("missing removed") << QStringLiteral("${a}/${b}") << true << QStringLiteral("A/");
    // A replacement value is inserted once and not expanded again, so "${loop}" yields the literal
    // "${a}".
    QTest::newRow("value not expanded again") << QStringLiteral("x${loop}y") << false << QStringLiteral("x${a}y");
    // "${b}" is removed as missing and "${a}" is still replaced, giving "A".
    QTest::newRow("removed then found") << QStringLiteral("${b}${a}") << true << QStringLiteral("A");
}

void tst_Utils::magicKeys()
{
    QFETCH(QString, text);
    QFETCH(bool, removeMissing);
    QFETCH(QString, expected);
    const QMap<QString, QString> values{{QStringLiteral("a"), QStringLiteral("A")},
                                        {QStringLiteral("loop"), QStringLiteral("${a}")}};
    QCOMPARE(Utils::replaceMagicKeys(text, values, removeMissing), expected);

    // getMagicKeys adds to what the set already holds. A key found twice appears once, a comma
    // stays part of a key, and "$plain" without braces is not a key.
    std::set<QString> keys{QStringLiteral("kept")};
    Utils::getMagicKeys(QStringLiteral("${a} and ${b,c} and ${a} and $plain"), keys);
    QCOMPARE(keys, (std::set<QString>{QStringLiteral("a"), QStringLiteral("b,c"), QStringLiteral("kept")}));
}

void tst_Utils::passwordPromptEndsAtEndOfInput()
{
    const QString input = m_dir.filePath(QStringLiteral("typed"));
    QFile file(input);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The bytes are UTF-8 for "päss", followed by a line feed and then a second line that ends
    // without one.
    file.write("p\xc3\xa4ss\nnext line");
    file.close();
    // stdin reads from the file for the rest of the process.
    QVERIFY(std::freopen(QFile::encodeName(input).constData(), "r", stdin));
    QCOMPARE(Utils::getPasswordFromConsole(), QStringLiteral("p\u00e4ss"));
    // No line feed before the end of the input: what was typed, not an endless wait.
    QCOMPARE(Utils::getPasswordFromConsole(), QStringLiteral("next line"));
    // Once the input is used up, the prompt returns an empty string.
    QCOMPARE(Utils::getPasswordFromConsole(), QString());
}

QTEST_GUILESS_MAIN(tst_Utils)
#include "tst_Utils.moc"
