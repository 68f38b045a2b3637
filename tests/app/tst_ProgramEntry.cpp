/*
 * Runs the built program as a child process with HOME pointed at a fresh temporary folder for each
 * test and checks its exit code, standard output and standard error. Single actions (version,
 * help, error code lookup) must answer without creating the settings file; option errors must give
 * their own exit code, an ERROR line and the exit line, whose form exitLine() builds. Other cases
 * cover the desktop mode with no display, a stored LOGLEVEL against -l, and the application log
 * file the settings ask for.
 */
#include "core/ChildProcess.h"
#include "core/QlnErrorCode.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Runs the built quillonlite program with a fresh home folder and checks what an operator sees:
// the standard output, the standard error and the exit status.
class tst_ProgramEntry : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test: the new QTemporaryDir replaces the previous one, which removes its
    // folder, so no test sees another's settings.
    void init();

    void version();
    void help_data();
    void help();
    void errorCode_data();
    void errorCode();
    void errorCodeWithoutNumber();
    void singleActionsNeedNoDisplay();
    void desktopWithoutDisplaySaysWhy();
    void commandLineWithoutFlashFile();
    void commandLineOptionErrors_data();
    void commandLineOptionErrors();
    void storedLogLevelAndDashL();
    void applicationLogFile_data();
    void applicationLogFile();

private:
    // exitCode stays -1 when the program did not start in time, did not finish in time or did not
    // exit normally.
    struct Run
    {
        int exitCode = -1;
        QString output;
        QString errors;
    };

    Run run(const QStringList& arguments, const QProcessEnvironment& environment);
    // Uses the environment init() built, with HOME set to the test's folder.
    Run run(const QStringList& arguments) { return run(arguments, m_environment); }
    // The settings file the program uses under the test's HOME.
    QString settingsFile() const { return m_home->filePath(QStringLiteral(".flasher/.quillonlite.opt")); }

    std::unique_ptr<QTemporaryDir> m_home;
    QProcessEnvironment m_environment;
};

namespace {

const QString kTime = QStringLiteral("\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d");

// For example exitLine(18) matches a timestamp, "  ERROR  : " and "Quillon Lite exited with code
// 18"; only code 0 gets the INFO tag.
QString exitLine(int code)
{
    return kTime + (code == 0 ? QStringLiteral("  INFO   : ") : QStringLiteral("  ERROR  : "))
        + QStringLiteral("Quillon Lite exited with code ") + QString::number(code);
}

// An unreadable reference file gives an empty string, which makes the help comparisons fail rather
// than pass.
QString usageText()
{
    QFile reference(QFINDTESTDATA("data/usage.txt"));
    return reference.open(QIODevice::ReadOnly) ? QString::fromUtf8(reference.readAll()) : QString();
}

} // namespace

void tst_ProgramEntry::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.insert(QStringLiteral("HOME"), m_home->path());
}

tst_ProgramEntry::Run tst_ProgramEntry::run(const QStringList& arguments, const QProcessEnvironment& environment)
{
    ChildProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUILLONLITE_PROGRAM), arguments);
    Run result;
    // Waits up to 30 s for the start and 60 s for the end; on either timeout the result keeps -1
    // and empty texts.
    if (!process.waitForStarted(30000) || !process.waitForFinished(60000))
        return result;
    // A crash reports -1 whatever exitCode() holds.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

void tst_ProgramEntry::version()
{
    // With both options only the version line is printed, and nothing goes to standard error.
    const Run result = run({"--version", "--help"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.output,
             QStringLiteral("Zorvik(R) Quillon Lite V 5.3.2.0 x64 (build on Thursday July 30th 2015, 09:15:43 UTC)\n"));
    QCOMPARE(result.errors, QString());
    // A single action neither reads nor writes the settings.
    QVERIFY(!QFile::exists(m_home->filePath(QStringLiteral(".flasher"))));
}

void tst_ProgramEntry::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("-h, command line") << QStringList{"--cli", "-h", "-f", "x.json"};
    QTest::newRow("help wins over error code") << QStringList{"--get-error-code", "3", "--help"};
}

void tst_ProgramEntry::help()
{
    QFETCH(QStringList, arguments);
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 0);
    // The usage text, then the full error code table, each followed by a newline; the banner check
    // guards against an empty or wrong reference file.
    const QString expected = usageText() + '\n' + QlnErrorCode::getAllErrorCodeStr() + '\n';
    QVERIFY(expected.startsWith(QStringLiteral("Zorvik(R) Quillon Lite V 5.3.2.0 (build on ")));
    // Comparing lines first shows the first differing line on failure; the whole-string comparison
    // then also catches a difference in the final newline.
    QCOMPARE(result.output.split('\n'), expected.split('\n'));
    QCOMPARE(result.output, expected);
    QVERIFY(!QFile::exists(settingsFile()));
}

void tst_ProgramEntry::errorCode_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("text");
    // An unknown number and a non-number both answer "Invalid error code" and still exit with 0.
    QTest::newRow("known") << "33"
                           << "Flash Error: Android (Fastboot or ADB command) flash failed";
    QTest::newRow("not in the table") << "99"
                                      << "Invalid error code";
    QTest::newRow("not a number") << "abc"
                                  << "Invalid error code";
}

void tst_ProgramEntry::errorCode()
{
    QFETCH(QString, number);
    QFETCH(QString, text);
    const Run result = run({"--cli", "--get-error-code", number});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.output, text + '\n');
}

void tst_ProgramEntry::errorCodeWithoutNumber()
{
    const Run result = run({"--cli", "--get-error-code"});
    // Exit code 12, the same as a missing argument to -f, with only the exit line on standard
    // output.
    QCOMPARE(result.exitCode, 12);
    QVERIFY2(QRegularExpression('^' + exitLine(12) + "\n$").match(result.output).hasMatch(), qPrintable(result.output));
    QCOMPARE(result.errors, QString());
    QVERIFY(!QFile::exists(settingsFile()));
}

void tst_ProgramEntry::singleActionsNeedNoDisplay()
{
    QProcessEnvironment environment = m_environment;
    // With these removed no display is chosen, and --version must still succeed.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QLatin1String(name));
    const Run result = run({"--version"}, environment);
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.output.startsWith(QStringLiteral("Zorvik(R) Quillon Lite V 5.3.2.0")));
}

void tst_ProgramEntry::desktopWithoutDisplaySaysWhy()
{
    QProcessEnvironment environment = m_environment;
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QLatin1String(name));
    const Run result = run({}, environment);
    // The desktop mode exits with 7 before opening anything: the reason goes to standard error,
    // the exit line to standard output.
    QCOMPARE(result.exitCode, 7);
    QVERIFY2(QRegularExpression('^' + kTime
                                + "  ERROR  : No display to open the window on \\(DISPLAY and "
                                  "WAYLAND_DISPLAY are not set\\): run it in a desktop session, or use --cli\n$")
                 .match(result.errors)
                 .hasMatch(),
             qPrintable(result.errors));
    QVERIFY2(QRegularExpression('^' + exitLine(7) + "\n$").match(result.output).hasMatch(), qPrintable(result.output));
}

void tst_ProgramEntry::commandLineWithoutFlashFile()
{
    const Run result = run({"--cli"});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.output.contains(usageText()), qPrintable(result.output));
    // The start-up block comes first, then the usage text, the advice and the exit line.
    QVERIFY2(QRegularExpression('^' + kTime + "  INFO   : Zorvik\\(R\\) Quillon Lite V 5.3.2.0 x64 \\(build on")
                 .match(result.output)
                 .hasMatch(),
             qPrintable(result.output));
    const QStringList lines = result.output.split('\n');
    const int usageStart = lines.size()
        - (usageText().count(QLatin1Char('\n')) + 5); // usage and a blank line, advice, exit line, end
    // A positive start also proves something, the start-up block, comes before the usage.
    QVERIFY(usageStart > 0);
    QVERIFY(QRegularExpression('^' + kTime + "  INFO   : Zorvik\\(R\\) Quillon Lite V 5.3.2.0 \\(build on")
                .match(lines.at(usageStart))
                .hasMatch());
    // The advice line ends in a space before the end of the line.
    QVERIFY(QRegularExpression('^' + kTime
                               + "  INFO   : Please specify a .zip, .tgz, .xml or .json file \\(\"-f\" option\\) $")
                .match(lines.at(lines.size() - 4))
                .hasMatch());
    QCOMPARE(lines.at(lines.size() - 3), QStringLiteral("\t to start flashing"));
    QVERIFY2(QRegularExpression('^' + exitLine(0) + '$').match(lines.at(lines.size() - 2)).hasMatch(),
             qPrintable(lines.at(lines.size() - 2)));
    // The settings were loaded, which writes the defaults of a first start.
    QVERIFY(QFile::exists(settingsFile()));
}

void tst_ProgramEntry::commandLineOptionErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    // Each kind of option error has its own exit code: 11, 12, 13 and 18.
    QTest::newRow("invalid option") << QStringList{"--cli", "-f", "image.bin"} << 11 << "Invalid option";
    QTest::newRow("missing argument") << QStringList{"--cli", "-f"} << 12 << "Missing argument for \"-f\"";
    QTest::newRow("missing option") << QStringList{
        "--cli",
        "--clean-emmc"} << 13 << "Please specify a soc serial number (using --soc-sn) to use the clean emmc option";
    QTest::newRow("invalid argument") << QStringList{"--timeout", "x", "--cli"} << 18 << "Invalid value for --timeout";
}

void tst_ProgramEntry::commandLineOptionErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, message);
    const Run result = run(arguments);
    QCOMPARE(result.exitCode, code);
    // With MultilineOption ^ matches at any line start, so the ERROR line must begin a line and be
    // followed directly by the exit line with the same code.
    const QString tail = '^' + kTime + "  ERROR  : " + QRegularExpression::escape(message) + '\n' + exitLine(code)
        + "\n$";
    QVERIFY2(QRegularExpression(tail, QRegularExpression::MultilineOption).match(result.output).hasMatch(),
             qPrintable(result.output));
}

void tst_ProgramEntry::storedLogLevelAndDashL()
{
    // The folder must exist before QSettings writes; the block ends the QSettings so the value is
    // on disk before the program starts.
    QDir().mkpath(m_home->filePath(QStringLiteral(".flasher")));
    {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("LOGLEVEL"), 0);
    }
    // The stored level hides the parser's ERROR line. A -l that the parser never reaches (it stops
    // at the failing option) still raises the level for this run, without being stored.
    const Run quiet = run({"--cli", "--timeout", "x"});
    QCOMPARE(quiet.exitCode, 18);
    QVERIFY2(QRegularExpression('^' + exitLine(18) + "\n$").match(quiet.output).hasMatch(), qPrintable(quiet.output));

    // The -l 3 comes after the failing option yet still shows the ERROR line; the check after it
    // shows the stored level is unchanged.
    const Run verbose = run({"--cli", "--timeout", "x", "-l", "3"});
    QCOMPARE(verbose.exitCode, 18);
    QVERIFY2(verbose.output.contains(QStringLiteral("  ERROR  : Invalid value for --timeout\n")),
             qPrintable(verbose.output));
    QCOMPARE(QSettings(settingsFile(), QSettings::IniFormat).value(QStringLiteral("LOGLEVEL")).toInt(), 0);
}

void tst_ProgramEntry::applicationLogFile_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("written");
    // ${year} becomes a folder named after the current year under logs/deep; with an empty file
    // name the logger still starts but writes no file, and when off neither the logger line nor
    // the file appears.
    QTest::newRow("on") << true << "${year}/run.log" << true;
    QTest::newRow("on, no file name") << true << "" << false;
    QTest::newRow("off") << false << "${year}/run.log" << false;
}

void tst_ProgramEntry::applicationLogFile()
{
    QFETCH(bool, enabled);
    QFETCH(QString, pattern);
    QFETCH(bool, written);
    const QString folder = m_home->filePath(QStringLiteral("logs/deep"));
    QDir().mkpath(m_home->filePath(QStringLiteral(".flasher")));
    {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("FlashLogAllFile"), enabled);
        settings.setValue(QStringLiteral("FlashLogAllFileName"), pattern);
        settings.setValue(QStringLiteral("FlashLogDirectory"), folder);
    }
    const Run result = run({"--cli", "--timeout", "x"});
    QCOMPARE(result.exitCode, 18);
    QCOMPARE(result.output.contains(QStringLiteral("  INFO   : Starting logger...\n")), enabled);
    // The folders are made as needed; the file gets every line, the parser's error too.
    QFile log(folder + QStringLiteral("/%1/run.log").arg(QDate::currentDate().year()));
    QCOMPARE(log.exists(), written);
    if (written) {
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("Invalid value for --timeout"));
    }
}

QTEST_GUILESS_MAIN(tst_ProgramEntry)
#include "tst_ProgramEntry.moc"
