/*
 * Tests the cat command kind from its JSON text to its output: creation and its error messages,
 * the record values it fixes, reading a file parameter as text or hex, a missing file, the
 * kMaxSourceBytes bound, a FIFO read on a worker thread, and cancelling that read. It also covers
 * parameter checks, the JSON written back and the editor form. initTestCase builds one temporary
 * directory for the whole case: a three-byte file, sparse files at and one byte past the bound,
 * and a FIFO, each named by a file parameter of one shared configuration. init gives every test
 * function a fresh runner on a main-OS device "S1" and an empty log, and every command comes from
 * cat().
 */
#include "ToolsTestKit.h"

#include "tools/CatFlashCommand.h"

#include <QDirIterator>
#include <QtTest>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace ToolsTestKit;

class tst_CatFlashCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void createErrors_data();
    void createErrors();
    void fixedRecordValues();
    void content_data();
    void content();
    void missingFileFails();
    void sourceIsReadUpToItsBound_data();
    void sourceIsReadUpToItsBound();
    void fifoIsReadAsItsWriterGivesIt();
    void fifoWithoutWriterEndsWithTheRunsCancel();
    void check_data();
    void check();
    void writtenBack_data();
    void writtenBack();
    void editorForm();

private:
    // Appends `keys`, a list of JSON members without braces, after the fixed tool and description
    // members; the description references ${name}, which resolves to "x".
    QSharedPointer<FlashCommand> cat(const QByteArray& keys);
    // Whether this process holds `path` open (a cat reading it on another thread).
    static bool isOpenHere(const QString& path);

    // Created once per test case, so every file and the FIFO below are shared by all test
    // functions.
    QTemporaryDir m_dir;
    // Receives both the application log (relayed in initTestCase, lines rendered with an "app"
    // prefix) and the runner's own log.
    RecordingLogSink m_recorder;
    QSharedPointer<FlashConfiguration> m_configuration;
    // Rebuilt in init(), so a cancel issued by one FIFO test stays with that test's runner.
    SharedPointer<FlashRunner> m_runner;
};

void tst_CatFlashCommand::initTestCase()
{
    registerMetaTypes();
    // Creation errors reach the log as "app ERROR ..." lines, which createErrors compares.
    relayApplicationLog(m_recorder);
    QVERIFY(m_dir.isValid());
    QFile file(m_dir.filePath(QStringLiteral("version.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The bytes 'z', NUL, 'z' give "z" in ascii mode, where the text ends at the NUL, and "7a007a"
    // in hex mode, where every byte shows as two digits.
    file.write(QByteArray("z\0z", 3));
    file.close();
    // At the bound and one byte past it, sparse: they take no disk.
    for (const auto& [name, size] :
         {std::pair<QString, qint64>{QStringLiteral("edge.bin"), CatFlashCommand::kMaxSourceBytes},
          {QStringLiteral("past.bin"), CatFlashCommand::kMaxSourceBytes + 1}}) {
        QFile sized(m_dir.filePath(name));
        // One 'v' byte, then resize() pads with zero bytes up to `size`, so the content can be
        // told apart at its start while the rest takes no disk.
        QVERIFY(sized.open(QIODevice::WriteOnly) && sized.write("v") == 1 && sized.resize(size));
    }
    // The FIFO opened by the two FIFO tests; mkfifo fails if the path exists, and the temporary
    // directory is new for each run.
    QVERIFY(::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("pipe"))).constData(), 0600) == 0);
    // "gone" names a path that is never created; "name" is a string parameter, which check()
    // refuses as a source and the description resolves to "x".
    m_configuration = makeConfiguration(
        FlashConfiguration::UnknownGroupsEnabled,
        {{QStringLiteral("fw"), fileParameter(QStringLiteral("fw"), file.fileName())},
         {QStringLiteral("edge"), fileParameter(QStringLiteral("edge"), m_dir.filePath(QStringLiteral("edge.bin")))},
         {QStringLiteral("past"), fileParameter(QStringLiteral("past"), m_dir.filePath(QStringLiteral("past.bin")))},
         {QStringLiteral("zero"), fileParameter(QStringLiteral("zero"), QStringLiteral("/dev/zero"))},
         {QStringLiteral("pipe"), fileParameter(QStringLiteral("pipe"), m_dir.filePath(QStringLiteral("pipe")))},
         {QStringLiteral("gone"), fileParameter(QStringLiteral("gone"), m_dir.filePath(QStringLiteral("gone")))},
         {QStringLiteral("name"), stringParameter(QStringLiteral("name"), QStringLiteral("x"))}});
}

void tst_CatFlashCommand::init()
{
    resetRegistry();
    const SharedPointer<FlashDevice2> target = device(QStringLiteral("S1"), DeviceState::MainOs);
    m_runner = makeRunner(target, m_configuration, &m_recorder);
    m_recorder.clear();
}

QSharedPointer<FlashCommand> tst_CatFlashCommand::cat(const QByteArray& keys)
{
    // The raw string ends with ", " so that `keys` follows as further members before the closing
    // brace.
    return command(R"({"tool": "cat", "description": "Read ${name}", )" + keys + "}");
}

void tst_CatFlashCommand::createErrors_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QString>("error"); // empty: created

    // References are not resolved at creation: "${image,release}" is accepted with its one option
    // although no such parameter exists; checkParameters is where unknown names fail.
    QTest::newRow("plain reference") << QByteArray(R"("source": "${fw}")") << QString();
    QTest::newRow("reference with option") << QByteArray(R"("source": "${image,release}")") << QString();
    // An absent source and a non-text source give the same "Missing source" message.
    QTest::newRow("no source") << QByteArray(R"("mode": "hex")") << "Missing source in Cat command";
    QTest::newRow("source not a text") << QByteArray(R"("source": 1)") << "Missing source in Cat command";
    // The source must be exactly one ${...} reference with at most one option and no text around
    // it; these four rows break that rule in turn.
    QTest::newRow("two references") << QByteArray(R"("source": "${a}${b}")")
                                    << "Invalid value for source in Cat command";
    QTest::newRow("prefix") << QByteArray(R"("source": "prefix${a}")") << "Invalid value for source in Cat command";
    QTest::newRow("two options") << QByteArray(R"("source": "${a,b,x}")") << "Invalid value for source in Cat command";
    QTest::newRow("empty") << QByteArray(R"("source": "")") << "Invalid value for source in Cat command";
    // Mode names are matched case-sensitively, and a non-text mode fails with the same message.
    QTest::newRow("mode in capitals") << QByteArray(R"("source": "${fw}", "mode": "HEX")")
                                      << "Invalid `mode` value type in Cat command";
    QTest::newRow("mode a number") << QByteArray(R"("source": "${fw}", "mode": 1)")
                                   << "Invalid `mode` value type in Cat command";
}

void tst_CatFlashCommand::createErrors()
{
    QFETCH(QByteArray, keys);
    QFETCH(QString, error);

    const QSharedPointer<FlashCommand> created = cat(keys);
    // Only lines starting with "app ERROR" are kept, so other log output does not disturb the
    // comparison.
    const QStringList errors = m_recorder.rendered({QStringLiteral("app ERROR")});
    if (error.isEmpty()) {
        // On an unexpected failure the ERROR lines become the failure message.
        QVERIFY2(created.dynamicCast<CatFlashCommand>(), qPrintable(errors.join('\n')));
    } else {
        QVERIFY(!created);
        QCOMPARE(errors.value(0), QStringLiteral("app ERROR ") + error);
    }
}

void tst_CatFlashCommand::fixedRecordValues()
{
    // Timeout, retry, mandatory and args given in the JSON are ignored: the checks below see the
    // command's fixed values instead.
    const auto created = cat(R"("source": "${fw}", "timeout": 5, "retry": 9, "mandatory": false, "args": "x")")
                             .dynamicCast<CatFlashCommand>();
    QVERIFY(created);
    // The timeout is the largest uint64_t whatever the JSON says.
    QCOMPARE(created->getTimeout(), std::numeric_limits<uint64_t>::max());
    QCOMPARE(created->getShellData().retry, uint64_t(1));
    QVERIFY(created->getShellData().args.isEmpty());
    QVERIFY(created->isMandatory());
    QCOMPARE(created->getType(), FlashTypes::CommandType::Internal);
    QVERIFY(!created->isFlashOnlyCommand());
}

void tst_CatFlashCommand::content_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("ascii by default") << QByteArray() << QByteArray("z");
    QTest::newRow("hex") << QByteArray(R"(, "mode": "hex")") << QByteArray("7a007a");
}

void tst_CatFlashCommand::content()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, expected);
    const auto created = cat(R"("source": "${fw}")" + mode).dynamicCast<CatFlashCommand>();
    QVERIFY(created);

    // Pre-filled so the comparison proves the buffer is replaced rather than appended to.
    QByteArray output("stale");
    QString error;
    QCOMPARE(created->performCommandWithOutputBuffer(m_runner, m_runner->getDevice(), 1, error, &output),
             int(PerformSuccess));
    QCOMPARE(output, expected);
    // The same command also runs through execute(), which reports success.
    QCOMPARE(created->execute(m_runner, m_runner->getDevice()), ExecuteSuccess);
}

void tst_CatFlashCommand::missingFileFails()
{
    const QSharedPointer<FlashCommand> created = cat(R"("source": "${gone}")");
    QCOMPARE(created->execute(m_runner, m_runner->getDevice()), ExecuteFailed);
    // The open failure is the only ERROR line, and it names the full unresolved path.
    QCOMPARE(m_recorder.texts(Logger::ERROR),
             QStringList{QStringLiteral("Fail to open file '%1'").arg(m_dir.filePath(QStringLiteral("gone")))});
}

void tst_CatFlashCommand::sourceIsReadUpToItsBound_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QString>("error"); // null: read whole

    // %2 is either the exact size phrase or "more than the limit of" when a source gives no size;
    // 4 MiB is 4 × 1024 × 1024 = 4194304 bytes, so past.bin at kMaxSourceBytes + 1 reads as
    // 4194305 bytes.
    const QString tooLarge = QStringLiteral("File '%1' is too large for cat: %2 4 MiB (4194304 bytes)");
    QTest::newRow("at the bound, ascii") << QByteArray("${edge}") << QByteArray("ascii") << QString();
    QTest::newRow("at the bound, hex") << QByteArray("${edge}") << QByteArray("hex") << QString();
    QTest::newRow("a byte past the bound, ascii")
        << QByteArray("${past}") << QByteArray("ascii")
        << tooLarge.arg(m_dir.filePath(QStringLiteral("past.bin")), QStringLiteral("4194305 bytes, the limit is"));
    QTest::newRow("a byte past the bound, hex")
        << QByteArray("${past}") << QByteArray("hex")
        << tooLarge.arg(m_dir.filePath(QStringLiteral("past.bin")), QStringLiteral("4194305 bytes, the limit is"));
    // A device without end fails on the bound, not by eating memory.
    QTest::newRow("device without end") << QByteArray("${zero}") << QByteArray("hex")
                                        << tooLarge.arg(QStringLiteral("/dev/zero"),
                                                        QStringLiteral("more than the limit of"));
}

void tst_CatFlashCommand::sourceIsReadUpToItsBound()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, mode);
    QFETCH(QString, error);
    // Builds members such as "source": "${edge}", "mode": "ascii".
    const auto created = cat(R"("source": ")" + source + R"(", "mode": ")" + mode + '"').dynamicCast<CatFlashCommand>();
    QVERIFY(created);

    QByteArray output("stale");
    QString said;
    const int result = created->performCommandWithOutputBuffer(m_runner, m_runner->getDevice(), 1, said, &output);
    QCOMPARE(said, error);
    if (error.isNull()) {
        QCOMPARE(result, int(PerformSuccess));
        // "v", then zero bytes: the text ends at the first one, the digits go on to the bound.
        QCOMPARE(output.size(), mode == "hex" ? 2 * CatFlashCommand::kMaxSourceBytes : 1);
        QVERIFY(output.startsWith(mode == "hex" ? "7600" : "v"));
    } else {
        QCOMPARE(result, int(PerformFailed));
        // execute() fails on the same bound and logs the message as an ERROR line, which is
        // compared as the first such line.
        QCOMPARE(created->execute(m_runner, m_runner->getDevice()), ExecuteFailed);
        QCOMPARE(m_recorder.texts(Logger::ERROR).value(0), error);
    }
}

bool tst_CatFlashCommand::isOpenHere(const QString& path)
{
    // Each entry of /proc/self/fd is a link to what that descriptor has open, so a link target
    // equal to the absolute `path` means some thread of this process holds it open.
    QDirIterator descriptors(QStringLiteral("/proc/self/fd"), QDir::System | QDir::NoDotAndDotDot);
    while (descriptors.hasNext()) {
        if (QFileInfo(descriptors.next()).symLinkTarget() == path)
            return true;
    }
    return false;
}

void tst_CatFlashCommand::fifoIsReadAsItsWriterGivesIt()
{
    const auto created = cat(R"("source": "${pipe}", "mode": "hex")").dynamicCast<CatFlashCommand>();
    QVERIFY(created);
    const QString pipe = m_dir.filePath(QStringLiteral("pipe"));
    QByteArray output;
    QString error;
    // The lambda captures by reference, so `output` and `error` must outlive the future; a
    // std::async future blocks in its destructor until the call returns.
    auto result = std::async(std::launch::async, [&] {
        return created->performCommandWithOutputBuffer(m_runner, m_runner->getDevice(), 1, error, &output);
    });
    // Should a check fail, the reading ends before its result is waited for.
    const auto stop = qScopeGuard([this] { m_runner->cancel(); });
    // The writer comes once the command waits for one.
    QTRY_VERIFY_WITH_TIMEOUT(isOpenHere(pipe), 20000);
    // With O_NONBLOCK, opening a FIFO for writing fails unless a reader has it open, so this only
    // succeeds because the command is already waiting.
    const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(writer >= 0);
    // The two bytes 0x01 and 0x02 are expected back in hex as "0102".
    QCOMPARE(::write(writer, "\x01\x02", 2), ssize_t(2));
    ::close(writer);
    // Closing the only writer gives the reader end of file, which lets the command finish within
    // this 20 s wait.
    QCOMPARE(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    QCOMPARE(result.get(), int(PerformSuccess));
    QCOMPARE(output, QByteArray("0102"));
}

void tst_CatFlashCommand::fifoWithoutWriterEndsWithTheRunsCancel()
{
    // Runs through execute() in the default ascii mode, so the outcome is an ExecuteResult rather
    // than a perform code.
    const QSharedPointer<FlashCommand> created = cat(R"("source": "${pipe}")");
    const QString pipe = m_dir.filePath(QStringLiteral("pipe"));
    auto result = std::async(std::launch::async, [&] { return created->execute(m_runner, m_runner->getDevice()); });
    const auto stop = qScopeGuard([this] { m_runner->cancel(); });
    // Nobody writes: the command waits with the FIFO open until the run is cancelled.
    QTRY_VERIFY_WITH_TIMEOUT(isOpenHere(pipe), 20000);
    // A zero wait proves the command is still blocked on the FIFO before the cancel.
    QVERIFY(result.wait_for(std::chrono::seconds(0)) == std::future_status::timeout);
    m_runner->cancel();
    QCOMPARE(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    QCOMPARE(result.get(), ExecuteCancelled);
    // After the cancel the descriptor is closed, so the FIFO is no longer open in this process.
    QVERIFY(!isOpenHere(pipe));
}

void tst_CatFlashCommand::check_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("error"); // null: sound

    QTest::newRow("file parameter") << QByteArray("${fw}") << QString();
    // Only file or temporary-file parameters are accepted as a source; the message names the
    // parameter without quotes.
    QTest::newRow("string parameter") << QByteArray("${name}") << "Parameter name must be a file or a temporary file";
    QTest::newRow("unknown parameter") << QByteArray("${nope}") << "Parameter 'nope' not found.";
}

void tst_CatFlashCommand::check()
{
    QFETCH(QByteArray, source);
    QFETCH(QString, error);
    std::set<QString> defined;
    const QSharedPointer<FlashCommand> created = cat("\"source\": \"" + source + "\"");
    // A sound source gives an empty result, which the null expected string matches.
    QCOMPARE(created->checkParameters(*m_configuration, defined), error);
}

void tst_CatFlashCommand::writtenBack_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QString>("mode");
    QTest::newRow("hex in a group") << QByteArray(R"("source": "${fw}", "mode": "hex")") << "hex";
    QTest::newRow("mode absent") << QByteArray(R"("source": "${fw}")") << "ascii";
}

void tst_CatFlashCommand::writtenBack()
{
    QFETCH(QByteArray, keys);
    QFETCH(QString, mode);
    const QSharedPointer<FlashCommand> created = cat(keys);
    // With a group set, "group" is one of the written members.
    created->setGroup(QStringLiteral("g"));

    const QVariantMap json = created->toJson().toQVariantMap();
    // QVariantMap keeps its keys sorted, so this is the exact member set: mode is written even
    // when absent, while timeout, retry and args are never written.
    QCOMPARE(json.keys(), (QStringList{"description", "group", "mode", "source", "tool"}));
    QCOMPARE(json.value(QStringLiteral("mode")).toString(), mode);
    QCOMPARE(json.value(QStringLiteral("tool")).toString(), QStringLiteral("cat"));
    QCOMPARE(json.value(QStringLiteral("group")).toString(), QStringLiteral("g"));
    // The log command resolves ${fw} to the file's path, while getToolParameters keeps the
    // reference as written.
    QCOMPARE(created->getLogCommand(m_runner), QStringLiteral("cat ") + m_dir.filePath(QStringLiteral("version.bin")));
    // The description's ${name} resolves to the string parameter's value "x".
    QCOMPARE(created->getUserFriendlyCommand(m_runner), QStringLiteral("Read x"));
    QCOMPARE(created->getToolParameters(), QStringLiteral("cat ${fw}"));
}

void tst_CatFlashCommand::editorForm()
{
    const JsonObjectList form = cat(R"("source": "${fw}", "mode": "hex")")->getJsonEditorInterface();
    const auto field = [&form](const QString& id) {
        return form.findFromField(QStringLiteral("id"), id)->toQVariantMap();
    };
    // Exactly four fields: tool, source, mode and description.
    QCOMPARE(form.size(), 4);
    QCOMPARE(field(QStringLiteral("tool")).value(QStringLiteral("value")).toString(), QStringLiteral("cat"));
    QCOMPARE(field(QStringLiteral("source")).value(QStringLiteral("value")).toString(), QStringLiteral("${fw}"));
    QCOMPARE(field(QStringLiteral("source")).value(QStringLiteral("required")).toString(), QStringLiteral("true"));
    QCOMPARE(field(QStringLiteral("mode")).value(QStringLiteral("value")).toString(), QStringLiteral("hex"));
    // allowedValues maps each mode value to its label, here "hex" to "Hexa".
    QCOMPARE(field(QStringLiteral("mode"))
                 .value(QStringLiteral("allowedValues"))
                 .toMap()
                 .value(QStringLiteral("hex"))
                 .toString(),
             QStringLiteral("Hexa"));
    QCOMPARE(field(QStringLiteral("description")).value(QStringLiteral("value")).toString(),
             QStringLiteral("Read ${name}"));
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_CatFlashCommand)
#include "tst_CatFlashCommand.moc"
