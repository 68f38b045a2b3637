/*
 * Checks that a SettingsFolderLock built from a settings file path locks that file's folder. A
 * second holder in another thread waits until the first is destroyed, and a missing folder is
 * created without creating the settings file itself. A path below a plain file gives no lock, and
 * no wait, at once.
 */
#include "core/SettingsFolderLock.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

class tst_SettingsFolderLock : public QObject
{
    Q_OBJECT

private slots:
    void holdersTakeTurns();
    void missingFolderIsMade();
    void folderThatCannotBeMadeLocksNothing();

private:
    QTemporaryDir m_dir;
};

void tst_SettingsFolderLock::holdersTakeTurns()
{
    const QString settings = m_dir.filePath(QStringLiteral("turns/.quillonlite.opt"));
    auto first = std::make_unique<SettingsFolderLock>(settings);
    QVERIFY(first->isLocked());

    std::atomic<bool> secondHolds{false};
    std::unique_ptr<QThread> second(QThread::create([&] {
        const SettingsFolderLock lock(settings);
        secondHolds = lock.isLocked();
    }));
    second->start();
    // wait(300) returning false means the second thread is still blocked in the lock's constructor
    // after 300 ms.
    QVERIFY(!second->wait(300));
    QVERIFY(!secondHolds);

    // Destroying the first lock releases it, which lets the waiting constructor in the second
    // thread return with the lock held.
    first.reset();
    QVERIFY(second->wait(10000));
    QVERIFY(secondHolds);
    // Released with its holder: a third one takes it at once.
    QVERIFY(SettingsFolderLock(settings).isLocked());
}

void tst_SettingsFolderLock::missingFolderIsMade()
{
    const QString settings = m_dir.filePath(QStringLiteral("fresh/home/.flasher/.quillonlite.opt"));
    const SettingsFolderLock lock(settings);
    QVERIFY(lock.isLocked());
    QVERIFY(QFileInfo(m_dir.filePath(QStringLiteral("fresh/home/.flasher"))).isDir());
    // Only the folder chain is made; the settings file inside it is left for its writer.
    QVERIFY(!QFile::exists(settings));
}

void tst_SettingsFolderLock::folderThatCannotBeMadeLocksNothing()
{
    // A plain file where the folder should be: no lock, and no wait for one.
    QFile blocker(m_dir.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const SettingsFolderLock lock(blocker.fileName() + QStringLiteral("/.quillonlite.opt"));
    QVERIFY(!lock.isLocked());
}

QTEST_GUILESS_MAIN(tst_SettingsFolderLock)
#include "tst_SettingsFolderLock.moc"
