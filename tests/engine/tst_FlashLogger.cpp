/*
 * Tests FlashLogger: how keywords expand in name and content templates, the keyword map built from
 * the clock and the application, and how result files are named, placed, written and reported
 * under the log folder set through FMConst. One FlashLogger lives for the whole run. Each test
 * gets a fresh temporary root and a SettingsScope in init(), and cleanup() drops the scope.
 * makeDevice feeds a FlashDevice2 a series of states so that it carries current, download-state
 * and operating-system serials. RecordedLog captures the log lines that tests filter by their
 * "LEVEL|" prefix, and FileSizeLimit makes a write fail as it would on a full disk.
 */
#include "engine/FlashLogger.h"

#include "../core/RecordedLog.h"
#include "SettingsScope.h"
#include "core/FMConst.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QWriteLocker>
#include <QtTest>

#include <csignal>
#include <optional>

#include <sys/resource.h>

namespace {

// Lowers the size a file of this process may grow to (0: no change) and makes a write past it fail
// with EFBIG instead of a signal; restored when it goes.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // With zero, nothing is saved and m_active stays false, so the destructor restores
        // nothing.
        if (bytes == 0)
            return;
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // By default SIGXFSZ ends the process when a write passes the soft limit. Ignoring it
        // makes the write return EFBIG instead, which the logger can report. The old handler is
        // kept for the destructor.
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. Keeping the hard limit lets the destructor raise the
        // soft limit back without privileges.
        const rlimit lowered{bytes, m_saved.rlim_max};
        // m_active records only a successful setrlimit, so the destructor restores the limit only
        // when it was really changed.
        m_active = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        if (!m_active)
            return;
        // The limit is put back before the handler, so no write can pass a lowered limit while
        // SIGXFSZ is back at its default action.
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    // A copy would restore the saved limit and handler a second time when it went.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    // The limits in force before construction, with both the soft and the hard values.
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
    // Whether the destructor has anything to restore.
    bool m_active = false;
};

using Status = FlashTypes::FlashStatus;
using Type = FlashTypes::CommandType;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, so a missing result file fails the
    // later comparison instead of this helper.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below `root`, relative to it.
QStringList filesBelow(const QString& root)
{
    QStringList files;
    // Hidden and System are included so that a stray dot file or special file also counts against
    // the expected list. Only files are listed, so empty folders never appear.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    // Sorting gives a stable order for list comparisons and for files.at(0) and files.at(1).
    files.sort();
    return files;
}

// A device whose current serial is `serial`, after it was seen with `socSerial` in a download
// state and with `platformSerial` in an operating-system state (when they are not empty).
FlashDevice2Ptr makeDevice(const QString& serial, const QString& socSerial = QString(),
                           const QString& platformSerial = QString())
{
    // The same DummyDevice is changed and pushed into the device once for each state.
    DummyDevice data;
    data.setPort(PortNumber::usbPort(QStringLiteral("1-2")));
    const FlashDevice2Ptr device(new FlashDevice2(data, nullptr));
    const auto update = [&data, &device](DeviceState state, const QString& text) {
        data.setState(state);
        data.setSerial(text);
        bool changed = false;
        bool other = false;
        // setDataLocked is called while holding the device's lock for writing. Its two change
        // flags are not used here.
        const QWriteLocker locker(&device->getLock());
        device->setDataLocked(data, changed, other);
    };
    // The order matters: the download and operating-system states are pushed first, and the
    // Unknown state last, so the current serial is `serial`. For example, makeDevice("ABC123",
    // "SOC9") later yields soc_serial SOC9 and serial ABC123.
    if (!socSerial.isEmpty())
        update(DeviceState::DnxOs, socSerial);
    if (!platformSerial.isEmpty())
        update(DeviceState::MainOs, platformSerial);
    update(DeviceState::Unknown, serial);
    return device;
}

} // namespace

class tst_FlashLogger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void keywordExpansion_data();
    void keywordExpansion();
    void baseKeywordsFollowTheClock();
    void deviceKeywordsInNames();

    void disabledWritesNothing();
    void successOfADevice();
    void resultKeywords_data();
    void resultKeywords();
    void stoppedFlashRecordsTheStopCause();
    void appendOrReplace_data();
    void appendOrReplace();
    void templateKeepsItsBlankLines();
    void emptyLogFolderIsTheWorkingFolder();
    void deviceTextCannotLeaveTheLogFolder_data();
    void deviceTextCannotLeaveTheLogFolder();
    void overLongNamePartsAreShortened_data();
    void overLongNamePartsAreShortened();
    void shortenedNamesStayApart();
    void failuresAreErrors_data();
    void failuresAreErrors();

private:
    // Set to a folder inside the temporary root that init() does not create, so tests can see
    // whether the logger made it.
    QString m_logDir;
    std::unique_ptr<QTemporaryDir> m_root;
    // Shared by every test, so state set on it, such as the stop cause, outlasts a test unless
    // that test puts it back.
    std::unique_ptr<FlashLogger> m_logger;
    std::optional<SettingsScope> m_settings; // made in init(), put back in cleanup()
};

void tst_FlashLogger::initTestCase()
{
    // The name holds a non-ASCII character, and the keyword and file tests check it comes through
    // in UTF-8. The version appears as software_version.
    QCoreApplication::setApplicationName(QStringLiteral("Quillon Lit\u00e9"));
    QCoreApplication::setApplicationVersion(QStringLiteral("5.3.2.0"));
    m_logger = std::make_unique<FlashLogger>();
}

void tst_FlashLogger::cleanupTestCase()
{
    m_logger.reset();
}

void tst_FlashLogger::init()
{
    // A new root for each test. Replacing the pointer removes the previous root and everything
    // written into it.
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_logDir = m_root->filePath(QStringLiteral("logs/results"));
    // The scope is made before the FMConst setters below, so their changes are among those put
    // back in cleanup().
    m_settings.emplace();
    FMConst::setLogDirectory(m_logDir);
    // Result logging is on by default here; disabledWritesNothing turns it off.
    FMConst::setFlashLogResultEnabled(true);
}

void tst_FlashLogger::cleanup()
{
    m_settings.reset();
}

void tst_FlashLogger::keywordExpansion_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QStringLiteral("$year/${month}") << QStringLiteral("2026/12");
    // The map holds "$" mapped to "$", which is how "$$" becomes a single dollar.
    QTest::newRow("two dollars") << QStringLiteral("$$year") << QStringLiteral("$year");
    QTest::newRow("braces end the name") << QStringLiteral("${year}2") << QStringLiteral("20262");
    // An unbraced name runs as far as it can, so it reads "year2", which is unknown and kept, and
    // not "year" followed by "2".
    QTest::newRow("longest name") << QStringLiteral("$year2") << QStringLiteral("$year2");
    // Keys match case-sensitively.
    QTest::newRow("upper case kept") << QStringLiteral("$YEAR ${SERIAL}") << QStringLiteral("$YEAR ${SERIAL}");
    QTest::newRow("unknown kept") << QStringLiteral("${nope}-$nope-$") << QStringLiteral("${nope}-$nope-$");
    // Expansion is a single pass: "$nested" gives "$year" and stops there.
    QTest::newRow("value not expanded again") << QStringLiteral("$nested") << QStringLiteral("$year");
    // "${echo}" gives "${echo}$serial" and is not looked at again, then "-" and "$serial" give
    // "-ABC".
    QTest::newRow("value holding its own keyword")
        << QStringLiteral("${echo}-$serial") << QStringLiteral("${echo}$serial-ABC");
    // Whitespace and newlines around the whole pattern are trimmed.
    QTest::newRow("trimmed") << QStringLiteral("  \n${serial}.xml \t") << QStringLiteral("ABC.xml");
    // 20000 keywords in a row, ending with "$$", which checks that long inputs expand completely.
    QTest::newRow("thousands of keywords") << QStringLiteral("${serial}").repeated(20000) + QStringLiteral("$$")
                                           << QStringLiteral("ABC").repeated(20000) + QStringLiteral("$");
}

void tst_FlashLogger::keywordExpansion()
{
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    const QMap<QString, QString> map{{QStringLiteral("$"), QStringLiteral("$")},
                                     {QStringLiteral("year"), QStringLiteral("2026")},
                                     {QStringLiteral("month"), QStringLiteral("12")},
                                     {QStringLiteral("serial"), QStringLiteral("ABC")},
                                     {QStringLiteral("nested"), QStringLiteral("$year")},
                                     {QStringLiteral("echo"), QStringLiteral("${echo}$serial")}};
    QCOMPARE(FlashLogger::replaceKeywords(pattern, map), expected);
}

void tst_FlashLogger::baseKeywordsFollowTheClock()
{
    // The prefilled "year" must be overwritten, and a key the update does not know must survive.
    QMap<QString, QString> map{{QStringLiteral("year"), QStringLiteral("old")},
                               {QStringLiteral("other"), QStringLiteral("kept")}};
    const QDateTime before = QDateTime::currentDateTime();
    FlashLogger::updateKeywordMap(map);
    const QDateTime after = QDateTime::currentDateTime();

    QCOMPARE(map.value(QStringLiteral("other")), QStringLiteral("kept"));
    QCOMPARE(map.value(QStringLiteral("$")), QStringLiteral("$"));
    QCOMPARE(map.value(QStringLiteral("software_name")), QStringLiteral("Zorvik Quillon Lit\u00e9"));
    QCOMPARE(map.value(QStringLiteral("software_version")), QStringLiteral("5.3.2.0"));
    QCOMPARE(map.value(QStringLiteral("soc_serial")), QStringLiteral("unknown_soc"));
    QCOMPARE(map.value(QStringLiteral("android_serial")), QStringLiteral("unknown_android"));
    // No "serial" key is added, which is why a pattern without a device keeps "${serial}" as
    // written.
    QVERIFY(!map.contains(QStringLiteral("serial")));

    // Every date and time keyword is checked against the time decoded from this seconds stamp, so
    // all of them must come from one reading of the clock.
    const qint64 stamp = map.value(QStringLiteral("timestamp")).toLongLong();
    QVERIFY(stamp >= before.toSecsSinceEpoch() && stamp <= after.toSecsSinceEpoch());
    const QDateTime read = QDateTime::fromSecsSinceEpoch(stamp);
    QCOMPARE(map.value(QStringLiteral("year")), read.toString(QStringLiteral("yyyy")));
    const QString dateTime = map.value(QStringLiteral("year")) + '-' + map.value(QStringLiteral("month")) + '-'
        + map.value(QStringLiteral("day")) + ' ' + map.value(QStringLiteral("24h")) + ':'
        + map.value(QStringLiteral("minute")) + ':' + map.value(QStringLiteral("second"));
    QCOMPARE(dateTime, read.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    // Milliseconds are zero-padded to three digits.
    QCOMPARE(map.value(QStringLiteral("msecond")).size(), 3);
    // The 12-hour value runs from 1 to 12 in two digits: for example, 13:05 gives "01" and noon
    // gives "12".
    const int hour12 = map.value(QStringLiteral("12h")).toInt();
    QVERIFY(hour12 >= 1 && hour12 <= 12);
    QCOMPARE(map.value(QStringLiteral("12h")).size(), 2);
    QCOMPARE(map.value(QStringLiteral("ampm")), read.time().hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

void tst_FlashLogger::deviceKeywordsInNames()
{
    const QString pattern = QStringLiteral("${serial}_${soc_serial}_${android_serial}");
    // Without a device, the serial stays unexpanded while the soc and android serials fall back to
    // their "unknown_" values.
    QCOMPARE(FlashLogger::getStrFromPattern(pattern), QStringLiteral("${serial}_unknown_soc_unknown_android"));
    QCOMPARE(FlashLogger::getStrFromPattern(pattern, FlashDevice2Ptr()),
             QStringLiteral("${serial}_unknown_soc_unknown_android"));
    // A device whose serial is empty is treated like no device.
    QCOMPARE(FlashLogger::getStrFromPattern(pattern, makeDevice(QString())),
             QStringLiteral("${serial}_unknown_soc_unknown_android"));
    QCOMPARE(FlashLogger::getStrFromPattern(pattern, makeDevice(QStringLiteral("ABC123"), QStringLiteral("SOC9"))),
             QStringLiteral("ABC123_SOC9_unknown_android"));
    // Each '/', '.' and '\' in a device's text becomes one '_'. So "a/../b" gives "a____b" and
    // "..\x" gives "___x". The android serial comes from the operating-system state.
    QCOMPARE(FlashLogger::getStrFromPattern(
                 pattern, makeDevice(QStringLiteral("a/../b"), QStringLiteral("..\\x"), QStringLiteral("OS1"))),
             QStringLiteral("a____b____x_OS1"));
}

void tst_FlashLogger::disabledWritesNothing()
{
    FMConst::setFlashLogResultEnabled(false);
    m_logger->logResult(makeDevice(QStringLiteral("ABC123")), Status::Success, Type::Fastboot);
    // With logging off, the logger does not even create the log folder.
    QVERIFY(!QFileInfo::exists(m_logDir));
}

void tst_FlashLogger::successOfADevice()
{
    const QDateTime before = QDateTime::currentDateTime();
    const RecordedLog log;
    m_logger->logResult(makeDevice(QStringLiteral("ABC123")), Status::Success, Type::Fastboot);
    const QDateTime after = QDateTime::currentDateTime();

    // The default name pattern and content are used here, since no setter was called.
    const QStringList files = filesBelow(m_logDir);
    QCOMPARE(files.size(), 1);
    // The second may have turned while the result was written: the file names one of them.
    QDateTime written;
    // Candidates start at `before` truncated to the whole second and step by one second up to
    // `after`. For example, 10:00:00.900 to 10:00:01.050 tries 10:00:00 and 10:00:01.
    for (QDateTime t = before.addMSecs(-before.time().msec()); t <= after; t = t.addSecs(1)) {
        if (files.first() == t.toString(QStringLiteral("yyyy-MM/dd/'ABC123_'hh-mm-ss'.xml'")))
            written = t;
    }
    // On failure, the actual file name is printed.
    QVERIFY2(written.isValid(), qPrintable(files.first()));

    // The TIMESTAMP is the second that matched the file name, so name and content must come from
    // the same time.
    const QString expected =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LOG>\n<TIMESTAMP>%1</TIMESTAMP>\n<RESULT>PASS</RESULT>\n"
            "<ERROR>0</ERROR>\n<REASON>SUCCESS</REASON>\n<SOFTWARE_NAME>Zorvik Quillon Lit\u00e9</SOFTWARE_NAME>\n"
            "<SOFTWARE_VER>5.3.2.0</SOFTWARE_VER>\n</LOG>")
            .arg(written.toSecsSinceEpoch());
    // The file is exactly the content in UTF-8, with no trailing newline.
    QCOMPARE(readFile(QDir(m_logDir).filePath(files.first())), expected.toUtf8());
    // Exactly one trace line reports the write, and it carries the whole content.
    QCOMPARE(log.lines().filter(QStringLiteral("Log successfully written")),
             QStringList{QStringLiteral("TRACE|Log successfully written :\n") + expected});
}

void tst_FlashLogger::resultKeywords_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected"); // "${status}|${errno}|${reason}" expanded
    // The expected result for a failure of each command type. JLink and an out-of-range type keep
    // ${errno} and ${reason} unexpanded, since no values exist for them.
    const struct
    {
        Type type;
        const char* expected;
    } failures[] = {
        {Type::Ifwi, "FAIL|32|FAIL_IFWI"},
        {Type::Fastboot, "FAIL|33|FAIL_OS"},
        {Type::Adb, "FAIL|33|FAIL_OS"},
        {Type::Shell, "FAIL|33|FAIL_OS"},
        {Type::Modem, "FAIL|33|FAIL_MODEM"},
        {Type::DeviceEnumeration, "FAIL|35|FAIL_ENUM"},
        {Type::InitialDeviceState, "FAIL|34|FAIL_STATE"},
        {Type::Popup, "FAIL|33|FAIL_OS"},
        {Type::Notifier, "FAIL|33|FAIL_OS"},
        {Type::Sleep, "FAIL|33|FAIL_OS"},
        {Type::Token, "FAIL|37|FAIL_TOKEN"},
        {Type::Fls, "FAIL|38|FAIL_FLS_FLASH"},
        {Type::Dfu, "FAIL|39|FAIL_DFU_FLASH"},
        {Type::JLink, "FAIL|${errno}|${reason}"},
        {Type::Controller, "FAIL|40|FAIL_CONTROLLER"},
        {Type::WrongDeviceType, "FAIL|41|FAIL_DEVICE_TYPE"},
        {Type::Internal, "FAIL|7|FAIL_INTERNAL"},
        {Type(42), "FAIL|${errno}|${reason}"},
    };
    for (const auto& failure : failures) {
        QTest::addRow("failure of type %d", int(failure.type))
            << int(Status::Failure) << int(failure.type) << QString::fromLatin1(failure.expected);
    }
    // A success gives PASS, 0 and SUCCESS even for JLink, which has no failure code.
    QTest::newRow("success") << int(Status::Success) << int(Type::JLink) << QStringLiteral("PASS|0|SUCCESS");
    QTest::newRow("interrupted") << int(Status::Interrupted) << int(Type::Ifwi)
                                 << QStringLiteral("FAIL|36|INTERRUPTED");
    // A status outside the known ones leaves even ${status} unexpanded.
    QTest::newRow("unknown status") << 9 << int(Type::Ifwi) << QStringLiteral("${status}|${errno}|${reason}");
}

void tst_FlashLogger::resultKeywords()
{
    QFETCH(int, status);
    QFETCH(int, type);
    QFETCH(QString, expected);
    // A fixed name and a content of just the three keywords make each row's file hold only the
    // expanded triple. Each row has a new root, so no earlier file exists.
    FMConst::setFlashLogResultFileNamePattern(QStringLiteral("result.txt"));
    FMConst::setFlashLogResultContent(QStringLiteral("${status}|${errno}|${reason}"));
    m_logger->logResult(FlashDevice2Ptr(), Status(status), Type(type));
    QCOMPARE(readFile(QDir(m_logDir).filePath(QStringLiteral("result.txt"))), expected.toUtf8());
}

// A run that ends by its global time-out: what it stops records the run's code, what fails by
// itself keeps its own.
void tst_FlashLogger::stoppedFlashRecordsTheStopCause()
{
    FMConst::setFlashLogResultFileNamePattern(QStringLiteral("result.txt"));
    FMConst::setFlashLogResultContent(QStringLiteral("${status}|${errno}|${reason}"));
    const QString file = QDir(m_logDir).filePath(QStringLiteral("result.txt"));
    m_logger->setStopCause({16, QStringLiteral("TIMEOUT")});
    // With a stop cause set, an interrupted result takes the cause's code and text instead of 36
    // and INTERRUPTED.
    m_logger->logResult(FlashDevice2Ptr(), Status::Interrupted, Type::Fastboot);
    const QByteArray stopped = readFile(file);
    // A failure keeps the code of its command type even while a stop cause is set.
    m_logger->logResult(FlashDevice2Ptr(), Status::Failure, Type::Fastboot);
    const QByteArray failed = readFile(file);
    // The default cause is restored before the comparisons, so a failing QCOMPARE, which returns
    // at once, cannot leave the timeout cause on the shared logger.
    m_logger->setStopCause(FlashStopCause::interrupted());
    QCOMPARE(stopped, QByteArray("FAIL|16|TIMEOUT"));
    QCOMPARE(failed, QByteArray("FAIL|33|FAIL_OS"));
}

void tst_FlashLogger::appendOrReplace_data()
{
    QTest::addColumn<bool>("append");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("append") << true << QByteArray("<PASS/>\n<FAIL/>\n");
    QTest::newRow("replace") << false << QByteArray("<FAIL/>\n");
}

void tst_FlashLogger::appendOrReplace()
{
    QFETCH(bool, append);
    QFETCH(QByteArray, expected);
    FMConst::setFlashLogResultAppend(append);
    // Both results go to the same file through the unbraced $serial. Appending keeps both lines,
    // while replacing keeps only the last.
    FMConst::setFlashLogResultFileNamePattern(QStringLiteral("$serial.log"));
    FMConst::setFlashLogResultContent(QStringLiteral("<${status}/>\n"));
    const FlashDevice2Ptr device = makeDevice(QStringLiteral("ABC123"));
    m_logger->logResult(device, Status::Success, Type::Adb);
    m_logger->logResult(device, Status::Failure, Type::Adb);
    QCOMPARE(readFile(QDir(m_logDir).filePath(QStringLiteral("ABC123.log"))), expected);
}

void tst_FlashLogger::templateKeepsItsBlankLines()
{
    // The name pattern is trimmed, so the file is "blank.txt".
    FMConst::setFlashLogResultFileNamePattern(QStringLiteral("  blank.txt\n"));
    FMConst::setFlashLogResultContent(QStringLiteral("\n\n  <R>$status</R>\n"));
    const RecordedLog log;
    m_logger->logResult(FlashDevice2Ptr(), Status::Success, Type::Adb);
    // The written content keeps its leading blank lines and indentation.
    QCOMPARE(readFile(QDir(m_logDir).filePath(QStringLiteral("blank.txt"))), QByteArray("\n\n  <R>PASS</R>\n"));
    // Only the logged copy of the content is trimmed.
    QVERIFY(log.lines().contains(QStringLiteral("TRACE|Log successfully written :\n<R>PASS</R>")));
}

void tst_FlashLogger::emptyLogFolderIsTheWorkingFolder()
{
    const QString previous = QDir::currentPath();
    // The working folder is changed so that the log folder made of blanks resolves into the
    // temporary root.
    QVERIFY(QDir::setCurrent(m_root->path()));
    FMConst::setLogDirectory(QStringLiteral("  "));
    FMConst::setFlashLogResultFileNamePattern(QStringLiteral("here/r.txt"));
    m_logger->logResult(FlashDevice2Ptr(), Status::Success, Type::Adb);
    // The old folder is restored before the comparison, so a failure cannot leave the process in
    // the temporary root.
    QDir::setCurrent(previous);
    // The name's folder "here" is created, and nothing else appears anywhere under the root.
    QCOMPARE(filesBelow(m_root->path()), QStringList{QStringLiteral("here/r.txt")});
}

void tst_FlashLogger::deviceTextCannotLeaveTheLogFolder_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("expectedFile"); // relative to the log folder
    QTest::newRow("parent folders") << QStringLiteral("${serial}.xml") << QStringLiteral("../../escaped")
                                    << QStringLiteral("______escaped.xml");
    QTest::newRow("serial as a folder") << QStringLiteral("${serial}/r.xml") << QStringLiteral("..")
                                        << QStringLiteral("__/r.xml");
    // A lone "." would name the log folder itself and becomes "_".
    QTest::newRow("dot folder") << QStringLiteral("${serial}/r.xml") << QStringLiteral(".")
                                << QStringLiteral("_/r.xml");
    // The NUL character is replaced like the separators.
    QTest::newRow("backslash and NUL") << QStringLiteral("${serial}.xml") << QString::fromLatin1("a\\b\0c", 5)
                                       << QStringLiteral("a_b_c.xml");
    // "%1" and "%2" are filled in by the test with the root's absolute path.
    QTest::newRow("absolute serial") << QStringLiteral("${serial}") << QStringLiteral("%1/x") << QStringLiteral("%2_x");
}

void tst_FlashLogger::deviceTextCannotLeaveTheLogFolder()
{
    QFETCH(QString, pattern);
    QFETCH(QString, serial);
    QFETCH(QString, expectedFile);
    // "%1": a folder of this test, so that a file that escapes stays in the test's own folder.
    serial.replace(QStringLiteral("%1"), m_root->path());
    // For example, a root of /tmp/abc gives the serial "/tmp/abc/x" and the expected file
    // "_tmp_abc_x".
    expectedFile.replace(QStringLiteral("%2"), QString(m_root->path()).replace('/', '_'));
    FMConst::setFlashLogResultFileNamePattern(pattern);
    FMConst::setFlashLogResultContent(QStringLiteral("<S>${serial}</S>"));
    m_logger->logResult(makeDevice(serial), Status::Success, Type::Adb);
    // The whole root is listed, so a file written outside the log folder would show up here.
    QCOMPARE(filesBelow(m_root->path()), QStringList{QStringLiteral("logs/results/") + expectedFile});
    // The content keeps what the device reported.
    QCOMPARE(readFile(QDir(m_logDir).filePath(expectedFile)), (QStringLiteral("<S>") + serial + "</S>").toUtf8());
}

void tst_FlashLogger::overLongNamePartsAreShortened_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("shape"); // of the file's first part; "~#": a tilde and the digest
    // Each name part is cut so that it stays within 200 UTF-8 bytes, with '~' and 16 hex digits of
    // digest before any suffix: 179 + 1 + 16 + 4 = 200.
    QTest::newRow("3000-character serial")
        << QStringLiteral("${serial}.xml") << QString(3000, QLatin1Char('S')) << QStringLiteral("S{179}~#\\.xml");
    // Two bytes a character: the cut falls between two characters, never inside one.
    QTest::newRow("multi-byte serial") << QStringLiteral("${serial}_r.xml") << QString(300, QChar(0x00e9))
                                       << QStringLiteral("\u00e9{89}~#\\.xml");
    // A folder part has no suffix: 183 + 1 + 16 = 200.
    QTest::newRow("serial as a folder") << QStringLiteral("${serial}/r.xml") << QString(500, QLatin1Char('F'))
                                        << QStringLiteral("F{183}~#");
    QTest::newRow("no suffix") << QStringLiteral("${serial}") << QString(300, QLatin1Char('N'))
                               << QStringLiteral("N{183}~#");
    QTest::newRow("short serial unchanged")
        << QStringLiteral("${serial}.xml") << QStringLiteral("ABC123") << QStringLiteral("ABC123\\.xml");
}

void tst_FlashLogger::overLongNamePartsAreShortened()
{
    QFETCH(QString, pattern);
    QFETCH(QString, serial);
    QFETCH(QString, shape);
    FMConst::setFlashLogResultFileNamePattern(pattern);
    FMConst::setFlashLogResultContent(QStringLiteral("<S>${serial}</S>"));
    const RecordedLog log;
    const FlashDevice2Ptr device = makeDevice(serial);
    m_logger->logResult(device, Status::Success, Type::Adb);

    const QStringList files = filesBelow(m_logDir);
    QCOMPARE(files.size(), 1);
    // Only the first path part is checked; in the folder row it is the folder name.
    const QString first = files.first().section(QLatin1Char('/'), 0, 0);
    // "~#" becomes a tilde and 16 lowercase hex digits, and the anchored pattern must match the
    // whole part.
    const QRegularExpression expected(QRegularExpression::anchoredPattern(
        QString(shape).replace(QStringLiteral("~#"), QStringLiteral("~[0-9a-f]{16}"))));
    QVERIFY2(expected.match(first).hasMatch(), qPrintable(first));
    QVERIFY2(first.toUtf8().size() <= 200, qPrintable(first));
    // Shortening is not reported as a warning.
    QVERIFY(log.lines().filter(QStringLiteral("WARNING|")).isEmpty());
    // The content keeps the whole serial.
    QCOMPARE(readFile(QDir(m_logDir).filePath(files.first())), (QStringLiteral("<S>") + serial + "</S>").toUtf8());
    // Names made from the device's text elsewhere are shortened the same way.
    QCOMPARE(FlashLogger::getStrFromPattern(pattern, device), files.first());
}

void tst_FlashLogger::shortenedNamesStayApart()
{
    // Appending lets the third result add to the first serial's file instead of replacing it.
    FMConst::setFlashLogResultAppend(true);
    FMConst::setFlashLogResultFileNamePattern(QStringLiteral("${serial}.xml"));
    FMConst::setFlashLogResultContent(QStringLiteral("<${status}/>"));
    // 1000 shared characters push the only difference past the cut, so only the digest can tell
    // the two names apart.
    const QString common(1000, QLatin1Char('X'));
    m_logger->logResult(makeDevice(common + 'A'), Status::Success, Type::Adb);
    m_logger->logResult(makeDevice(common + 'B'), Status::Success, Type::Adb);
    m_logger->logResult(makeDevice(common + 'A'), Status::Failure, Type::Adb);

    // Two serials that differ only past the cut get two files; one serial keeps its file.
    const QStringList files = filesBelow(m_logDir);
    QCOMPARE(files.size(), 2);
    const QByteArray both = readFile(QDir(m_logDir).filePath(files.at(0)))
        + readFile(QDir(m_logDir).filePath(files.at(1)));
    // Together the files hold exactly three entries, and one of them has PASS then FAIL for the
    // first serial.
    QCOMPARE(both.size(), QByteArray("<PASS/><FAIL/><PASS/>").size());
    QVERIFY(both.contains("<PASS/><FAIL/>"));
}

void tst_FlashLogger::failuresAreErrors_data()
{
    QTest::addColumn<QString>("logDirectory"); // relative to the temporary root
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("append");
    QTest::addColumn<QString>("expectedError"); // "%1": the log folder's absolute path
    // A regular file stands where a folder must be: no folder can be made there, not even by root.
    QTest::newRow("log folder") << QStringLiteral("plain/sub") << QStringLiteral("r.xml") << false
                                << QStringLiteral("Fail create log directory %1\nNot a directory");
    QTest::newRow("parent folder") << QStringLiteral("dir") << QStringLiteral("plain/r.xml") << false
                                   << QStringLiteral("Fail create parent folder to log file %1/plain\nNot a directory");
    QTest::newRow("open") << QStringLiteral("dir") << QStringLiteral("folder") << false
                          << QStringLiteral("Fail open log file %1/folder\nIs a directory");
    // The disk fills up under the file (a file size limit stands in for the full disk).
    QTest::newRow("write") << QStringLiteral("dir") << QStringLiteral("r.xml") << false
                           << QStringLiteral("Fail write log file %1/r.xml\nFile too large");
    // The earlier 12-byte result plus the new content passes the 64-byte limit, so appending fails
    // too.
    QTest::newRow("append write") << QStringLiteral("dir") << QStringLiteral("r.xml") << true
                                  << QStringLiteral("Fail write log file %1/r.xml\nFile too large");
}

void tst_FlashLogger::failuresAreErrors()
{
    QFETCH(QString, logDirectory);
    QFETCH(QString, pattern);
    QFETCH(bool, append);
    QFETCH(QString, expectedError);
    // An empty regular file is made in the root for every row; only some rows use it.
    QFile plain(m_root->filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString directory = m_root->filePath(logDirectory);
    // "dir" and its subfolder exist in every row.
    QVERIFY(QDir().mkpath(m_root->filePath(QStringLiteral("dir/folder"))));
    // Only the parent-folder row puts a regular file where the name pattern needs a folder.
    if (QByteArray(QTest::currentDataTag()) == "parent folder")
        QVERIFY(QFile::copy(plain.fileName(), m_root->filePath(QStringLiteral("dir/plain"))));
    // An earlier result in "dir/r.xml" lets the test check that a failed write leaves it whole.
    const QString previousFile = m_root->filePath(QStringLiteral("dir/r.xml"));
    QFile previous(previousFile);
    QVERIFY(previous.open(QIODevice::WriteOnly));
    previous.write("<previous/>\n");
    previous.close();
    FMConst::setLogDirectory(directory);
    FMConst::setFlashLogResultFileNamePattern(pattern);
    FMConst::setFlashLogResultAppend(append);

    const RecordedLog log;
    {
        // Only the write rows get a 64-byte limit; 0 leaves the limit alone. The scope ends right
        // after logResult, so the reads below run without the limit.
        const FileSizeLimit limit(expectedError.startsWith(QLatin1String("Fail write")) ? 64 : 0);
        m_logger->logResult(makeDevice(QStringLiteral("ABC123")), Status::Success, Type::Adb);
    }
    // One line, at a level the console shows by default, that names the path and the reason.
    const QStringList errors = log.lines().filter(QRegularExpression(QStringLiteral("^(ERROR|WARNING)\\|")));
    QCOMPARE(errors,
             QStringList{QStringLiteral("ERROR|") + QString(expectedError).replace(QStringLiteral("%1"), directory)});
    // No success trace follows a failure.
    QVERIFY(log.lines().filter(QStringLiteral("successfully")).isEmpty());
    // What the earlier results wrote is still there, whole, and nothing is left beside it.
    QCOMPARE(readFile(previousFile), QByteArray("<previous/>\n"));
    // Apart from "r.xml", no file whose name starts with it is left in "dir".
    QCOMPARE(QDir(m_root->filePath(QStringLiteral("dir"))).entryList({QStringLiteral("r.xml*")}, QDir::Files),
             QStringList{QStringLiteral("r.xml")});
}

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(tst_FlashLogger)
#include "tst_FlashLogger.moc"
