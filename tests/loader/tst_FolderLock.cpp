#include "core/ChildProcess.h"
#include "core/DeviceClaim.h"
#include "loader/FolderLock.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// The locks that runs take on unpacked folders: readers together, a writer alone, each lock its
// own also within one process, kept in the runtime folder and never by the programs a run starts,
// the lock file removed by its last holder only.
class tst_FolderLock : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void readersGoTogetherWritersAlone_data();
    void readersGoTogetherWritersAlone();
    void lockFilesLiveInTheRuntimeFolder();
    void lastHolderRemovesTheFile();
    void programsDoNotInheritTheLock();
    void writerBecomesReader();

private:
    // The files of the lock folder.
    QStringList lockFiles() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_lockFolder;
};

Q_DECLARE_METATYPE(FolderLock::Purpose)
Q_DECLARE_METATYPE(FolderLock::Mode)

namespace {

FolderLock::Outcome take(const QString& folder, FolderLock::Mode mode, std::unique_ptr<FolderLock>& lock,
                         FolderLock::Purpose purpose = FolderLock::Purpose::Use)
{
    QString error;
    const FolderLock::Outcome outcome = FolderLock::take(folder, purpose, mode, lock, error);
    if (outcome == FolderLock::Unavailable)
        qWarning() << error;
    return outcome;
}

} // namespace

void tst_FolderLock::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QString error;
    m_lockFolder = DeviceClaim::folder(error);
    QVERIFY2(!m_lockFolder.isEmpty(), qPrintable(error));
    QCOMPARE(lockFiles(), QStringList());
}

QStringList tst_FolderLock::lockFiles() const
{
    return QDir(m_lockFolder).entryList({QStringLiteral("unpacked-*")}, QDir::Files | QDir::Hidden);
}

void tst_FolderLock::readersGoTogetherWritersAlone_data()
{
    QTest::addColumn<FolderLock::Purpose>("firstPurpose");
    QTest::addColumn<FolderLock::Mode>("first");
    QTest::addColumn<FolderLock::Purpose>("secondPurpose");
    QTest::addColumn<FolderLock::Mode>("second");
    QTest::addColumn<int>("outcome");

    const auto use = FolderLock::Purpose::Use;
    const auto turn = FolderLock::Purpose::Turn;
    const auto shared = FolderLock::Mode::Shared;
    const auto exclusive = FolderLock::Mode::Exclusive;
    QTest::newRow("two readers") << use << shared << use << shared << int(FolderLock::Locked);
    QTest::newRow("writer after a reader") << use << shared << use << exclusive << int(FolderLock::HeldElsewhere);
    QTest::newRow("reader after a writer") << use << exclusive << use << shared << int(FolderLock::HeldElsewhere);
    QTest::newRow("two writers") << use << exclusive << use << exclusive << int(FolderLock::HeldElsewhere);
    QTest::newRow("two turns") << turn << exclusive << turn << exclusive << int(FolderLock::HeldElsewhere);
    // The turn of a folder family and the use of its folder are two locks.
    QTest::newRow("use during the turn") << turn << exclusive << use << exclusive << int(FolderLock::Locked);
}

void tst_FolderLock::readersGoTogetherWritersAlone()
{
    QFETCH(FolderLock::Purpose, firstPurpose);
    QFETCH(FolderLock::Mode, first);
    QFETCH(FolderLock::Purpose, secondPurpose);
    QFETCH(FolderLock::Mode, second);
    QFETCH(int, outcome);

    const QString folder = m_dir->filePath(QStringLiteral("build"));
    std::unique_ptr<FolderLock> held;
    QCOMPARE(take(folder, first, held, firstPurpose), FolderLock::Locked);
    // One process, two locks: as two runs hold them.
    std::unique_ptr<FolderLock> other;
    QCOMPARE(int(take(folder, second, other, secondPurpose)), outcome);
    QCOMPARE(other != nullptr, outcome == FolderLock::Locked);
    // Another folder is another lock.
    std::unique_ptr<FolderLock> elsewhere;
    QCOMPARE(take(m_dir->filePath(QStringLiteral("build-unpacked")), second, elsewhere, secondPurpose),
             FolderLock::Locked);
    // Once the first lets go, the second may take it.
    held.reset();
    other.reset();
    QCOMPARE(take(folder, second, other, secondPurpose), FolderLock::Locked);
}

void tst_FolderLock::lockFilesLiveInTheRuntimeFolder()
{
    // The folder reached through a link to its parent is the same folder, and so the same lock.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("builds")));
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("builds")), m_dir->filePath(QStringLiteral("link"))));
    std::unique_ptr<FolderLock> held;
    QCOMPARE(take(m_dir->filePath(QStringLiteral("builds/x")), FolderLock::Mode::Exclusive, held), FolderLock::Locked);
    std::unique_ptr<FolderLock> throughLink;
    QCOMPARE(take(m_dir->filePath(QStringLiteral("link/x")), FolderLock::Mode::Shared, throughLink),
             FolderLock::HeldElsewhere);
    // Nothing lands beside the user's archives; one file in the runtime folder, the user's alone.
    QCOMPARE(QDir(m_dir->filePath(QStringLiteral("builds")))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    const QStringList files = lockFiles();
    QCOMPARE(files.size(), 1);
    QCOMPARE(QFile::permissions(m_lockFolder + QLatin1Char('/') + files.first())
                 & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
}

void tst_FolderLock::lastHolderRemovesTheFile()
{
    const QString folder = m_dir->filePath(QStringLiteral("build"));
    std::unique_ptr<FolderLock> first;
    std::unique_ptr<FolderLock> second;
    QCOMPARE(take(folder, FolderLock::Mode::Shared, first), FolderLock::Locked);
    QCOMPARE(take(folder, FolderLock::Mode::Shared, second), FolderLock::Locked);
    const QString lockFile = m_lockFolder + QLatin1Char('/') + lockFiles().value(0);

    // Another process reads the folder too, through the same file.
    const QString ready = m_dir->filePath(QStringLiteral("ready"));
    ChildProcess reader;
    reader.start(QStringLiteral("flock"),
                 {QStringLiteral("--shared"), lockFile, QStringLiteral("-c"),
                  QStringLiteral("touch '%1' && exec sleep 600").arg(ready)});
    QVERIFY(reader.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 30000);
    std::unique_ptr<FolderLock> writer;
    first.reset();
    QCOMPARE(lockFiles().size(), 1);
    second.reset();
    // Still read by the other process: its file stays, and a writer stays out.
    QCOMPARE(take(folder, FolderLock::Mode::Exclusive, writer), FolderLock::HeldElsewhere);
    QCOMPARE(lockFiles().size(), 1);
    reader.killGroup();
    QVERIFY(reader.waitForFinished(30000));
    // The kernel lets go of a dead process's lock with its last file.
    QVERIFY(QTest::qWaitFor([&] { return take(folder, FolderLock::Mode::Exclusive, writer) == FolderLock::Locked; },
                            30000));
    writer.reset();
    QCOMPARE(lockFiles(), QStringList());
}

void tst_FolderLock::programsDoNotInheritTheLock()
{
    std::unique_ptr<FolderLock> held;
    QCOMPARE(take(m_dir->filePath(QStringLiteral("build")), FolderLock::Mode::Shared, held), FolderLock::Locked);
    // A program started meanwhile (7z, an adb server that lives on) would keep the folder in use
    // after the run has died.
    ChildProcess program;
    program.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(program.waitForStarted(30000));
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(program.processId()));
    QStringList inherited;
    for (const QFileInfo& descriptor :
         descriptors.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (descriptor.symLinkTarget().startsWith(m_lockFolder))
            inherited << descriptor.symLinkTarget();
    }
    program.killGroup();
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(inherited, QStringList());
}

void tst_FolderLock::writerBecomesReader()
{
    const QString folder = m_dir->filePath(QStringLiteral("build"));
    std::unique_ptr<FolderLock> writer;
    QCOMPARE(take(folder, FolderLock::Mode::Exclusive, writer), FolderLock::Locked);
    QVERIFY(writer->makeShared());
    std::unique_ptr<FolderLock> reader;
    QCOMPARE(take(folder, FolderLock::Mode::Shared, reader), FolderLock::Locked);
    std::unique_ptr<FolderLock> other;
    QCOMPARE(take(folder, FolderLock::Mode::Exclusive, other), FolderLock::HeldElsewhere);
    QCOMPARE(writer->folder(), folder);
}

QTEST_GUILESS_MAIN(tst_FolderLock)
#include "tst_FolderLock.moc"
