// The flash editor's tab on small real flash files: loading, dropping, the file id, advanced
// mode, quitting, and the editing of configurations through their dialogs.

#include "EditorLoad.h"
#include "ModalDialogDriver.h"
#include "SettingsScope.h"
#include "core/LoggerBridge.h"
#include "engine/FlashDevice2.h"
#include "engine/FlashRunner.h"
#include "loader/FlashFileManager.h"
#include "loader/ToolConst.h"
#include "tests/core/RecordedLog.h"
#include "tools/BuiltInKinds.h"
#include "ui/editor/FlashEditorWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Step = ModalDialogDriver::Step;

// Configurations "a" (Alpha) and "b" (Beta, main OS), `defaultId` the default; one command in
// group "g" that flashes the file parameter "image" (boot.img beside the file).
QByteArray flashJson(const QByteArray& defaultId = "a")
{
    // Exactly one of the two configurations gets "true" only when defaultId is "a" or "b"; for
    // example "b" splices false after Alpha and true after Beta, while any other id leaves neither
    // marked default.
    return R"({"flash": {"version": "3.0",
        "groups": {"g": {"name": "Images", "description": "The images"}},
        "parameters": {"image": {"type": "file", "name": "Image", "value": "boot.img", "description": "Image"}},
        "configurations": {
            "a": {"name": "Alpha", "startState": "pos", "groupsState": {"g": true}, "default": )"
        + QByteArray(defaultId == "a" ? "true" : "false") + R"(},
            "b": {"name": "Beta", "startState": "mos", "default": )"
        + QByteArray(defaultId == "b" ? "true" : "false") + R"(}},
        "commands": [{"tool": "fastboot", "args": "flash boot ${image}", "timeout": 1000, "retry": 1,
                      "description": "Boot", "group": "g"}]}})";
}

bool write(const QString& path, const QByteArray& bytes)
{
    // The parent folder is made first, so a fixture can name a subfolder that does not exist yet,
    // such as "none/flash.xml".
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // True only if the file opened and every byte was written; an empty array writes 0 bytes,
    // which equals its size, so it counts as success.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

Step both(Step first, Step second)
{
    // The && short-circuits, so the second step runs only when the first returns true; a check
    // that fails therefore presses no button.
    return [first, second](QWidget* modal) { return first(modal) && second(modal); };
}

// Fills the form's line edits (object name → text), then presses Ok.
Step fillAndAccept(const QMap<QString, QString>& texts)
{
    return ModalDialogDriver::fillFields(texts, ModalDialogDriver::pressButton(QDialogButtonBox::Ok));
}

// The form still shows what was entered before.
Step fieldShows(const QString& objectName, const QString& expected)
{
    // A form with no line edit of that name fails the check, just as a wrong text does.
    return [objectName, expected](QWidget* modal) {
        auto* field = modal->findChild<QLineEdit*>(objectName);
        return field && field->text() == expected;
    };
}

Step setGroup(bool checked)
{
    return [checked](QWidget* modal) {
        // The group's box is found by the group id "g" as its object name, not by its shown name
        // "Images".
        auto* box = modal->findChild<QCheckBox*>(QStringLiteral("g"));
        // Without the box the step reports failure and changes nothing.
        if (!box)
            return false;
        box->setChecked(checked);
        return true;
    };
}

Step groupShows(bool checked)
{
    // True only when the box exists and its state matches; a missing box is a failure, not a
    // match.
    return [checked](QWidget* modal) {
        auto* box = modal->findChild<QCheckBox*>(QStringLiteral("g"));
        return box && box->isChecked() == checked;
    };
}

// A flash file that is a named pipe: a load of it waits in its read until the test releases it.
// So that a load on the GUI thread fails the test rather than hanging it, the file is released
// by itself after ten seconds.
class HeldFlashFile
{
public:
    // The members are built in declaration order, not initializer order, so the writer thread
    // starts after the path, bytes, fifo flag, mutex and condition exist. m_made is false when
    // mkfifo fails, for example if the path already exists.
    HeldFlashFile(const QString& path, const QByteArray& bytes)
        : m_path(path)
        , m_bytes(bytes)
        , m_made(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0)
        , m_writer([this] { writeOnRelease(); })
    { }
    ~HeldFlashFile()
    {
        // Releasing first lets the writer stop waiting at once, so the destructor does not sit out
        // the ten seconds. The join is required because a joinable std::thread that is destroyed
        // terminates the program.
        release();
        m_writer.join();
    }
    // Copying is deleted because the thread captures this; a copy would leave the writer pointing
    // at the wrong object.
    HeldFlashFile(const HeldFlashFile&) = delete;
    HeldFlashFile& operator=(const HeldFlashFile&) = delete;

    bool isMade() const { return m_made; }
    void release()
    {
        // The flag is set under the lock so the writer's predicate reads it consistently and the
        // wake cannot slip between its check and its wait.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_wake.notify_all();
    }

private:
    void writeOnRelease()
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The predicate guards against spurious wakeups; the wait ends either on release or
            // after ten seconds, and in both cases the bytes are written.
            m_wake.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; });
        }
        // When no fifo was made, the thread only waited, so nothing was opened or written.
        if (!m_made)
            return;
        // Opened without waiting: a pipe nobody reads (the load never came) is not written.
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, 0);
        // The loop resumes after a partial write, since a pipe can accept fewer bytes than asked.
        for (qint64 done = 0; done < m_bytes.size();) {
            const ssize_t written = ::write(fd, m_bytes.constData() + done, size_t(m_bytes.size() - done));
            // An error or a zero-byte write ends the loop; close still runs, so the reader sees
            // end of file instead of waiting.
            if (written <= 0)
                break;
            done += written;
        }
        ::close(fd);
    }

    const QString m_path;
    const QByteArray m_bytes;
    const bool m_made;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_released = false;
    std::thread m_writer; // last: it starts once the rest is made
};

QStringList items(const QComboBox& combo)
{
    // Collects the entry texts in row order, so comparisons below check both the labels and their
    // order.
    QStringList texts;
    for (int row = 0; row < combo.count(); ++row)
        texts << combo.itemText(row);
    return texts;
}

} // namespace

class tst_FlashEditorWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openingRegistersTheOpenedFile();
    void loadRunsOffTheGuiThread();
    void refusedFileKeepsTheOldOne_data();
    void refusedFileKeepsTheOldOne();
    void dropLoadsTheFirstFlashFile();
    void fileIdFollowsResetAndEdits();
    void doubleClickEditsOnceInAdvancedMode();
    void quitForgetsStoredState_data();
    void quitForgetsStoredState();
    void addingChecksTheAnswers();
    void addingWithoutFileStartsOne();
    void removingAsksExceptForTheDefault();
    void configurationErrorRegistersNothing();
    void groupsRestoreDefaults();
    void addedConfigurationTakesTheFileGroups();
    void failedReloadKeepsTheEdits();
    void aFailedSaveSaysWhy();
    void userTextShowsAsWritten();
    void listsTakeTheTabsRoom();

private:
    // A flash file (with its boot.img) in a folder of its own.
    QString fixture(const QString& folder, const QByteArray& defaultId = "a") const;

    // Every fixture folder and the settings file live here; all of it goes away with the test
    // object.
    QTemporaryDir m_dir;
};

void tst_FlashEditorWidget::initTestCase()
{
    // Every fixture is written into this folder, so no test can run without it.
    QVERIFY(m_dir.isValid());
    BuiltInKinds::registerAll();
    // Points the settings file into the temporary folder, so whatever the tabs store stays there.
    ToolConst::defaultOptionName = m_dir.filePath(QStringLiteral("settings.opt"));
    MessageHandler::instance()->setLogLevel(TRACE);
    qApp->setProperty("FONT_SIZE_GENERAL", 13); // as the program publishes it
}

QString tst_FlashEditorWidget::fixture(const QString& folder, const QByteArray& defaultId) const
{
    // Each folder holds flash.json with boot.img beside it, which is what the "image" parameter's
    // value "boot.img" needs.
    const QString path = m_dir.filePath(folder + QStringLiteral("/flash.json"));
    // On any failed write the path is empty, so the test's load fails instead of using a half-made
    // fixture.
    if (!write(path, flashJson(defaultId)) || !write(m_dir.filePath(folder + QStringLiteral("/boot.img")), "boot"))
        return QString();
    return path;
}

void tst_FlashEditorWidget::openingRegistersTheOpenedFile()
{
    FlashEditorWidget tab;
    // The spy exists before the first load, so every registration, including the one made by a
    // load, is counted.
    QSignalSpy changed(&tab, &FlashEditorWidget::flashFileChanged);
    const QString first = fixture(QStringLiteral("load"), "b");
    QVERIFY(loadAndWait(tab, first, false));
    auto* configurations = tab.findChild<QComboBox*>(QStringLiteral("comboBoxConfiguration"));
    auto* startState = tab.findChild<QComboBox*>(QStringLiteral("comboBoxStartState"));
    // The entry shows the name, its command count and a "[Default]" mark; with defaultId "b", Beta
    // is the selected entry.
    QCOMPARE(configurations->currentText(), QStringLiteral("Beta [1 command] [Default]"));
    // Beta's "mos" start state shows as MainOs; Alpha's "pos" later shows as ProvisioningOs.
    QCOMPARE(startState->currentData().toInt(), int(DeviceState::MainOs));
    // What the tab would flash is the opened file's default, said once; a load is no edit.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().first().toBool(), true);
    QCOMPARE(tab.getCurrentFlashFile()->getID(), QStringLiteral("b"));
    // The id is " [Name]" with a leading space and no "*", because a load is not counted as an
    // edit.
    QCOMPARE(tab.getCurrentFlashFileId(), QStringLiteral(" [Beta]"));
    // The copy to flash still belongs to the file: ${flashDir} and the platforms are its.
    QCOMPARE(tab.getCurrentFlashFile()->getFlashFileManager()->getPath(), first);

    // A second file replaces the first, its default selected and registered, with no edit made.
    const QString second = fixture(QStringLiteral("second"), "a");
    QVERIFY(loadAndWait(tab, second, true));
    // The entries follow the file's order, Alpha then Beta, and only the default carries the mark.
    QCOMPARE(items(*configurations), QStringList({"Alpha [1 command] [Default]", "Beta [1 command]"}));
    QCOMPARE(configurations->currentIndex(), 0);
    QCOMPARE(startState->currentData().toInt(), int(DeviceState::ProvisioningOs));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().first().toBool(), true);
    QCOMPARE(tab.getCurrentFlashFile()->getID(), QStringLiteral("a"));
    QCOMPARE(tab.getCurrentFlashFile()->getFlashFileManager()->getPath(), second);

    // A file of no configuration: nothing of the file before stays registered.
    const QString none = m_dir.filePath(QStringLiteral("none/flash.xml"));
    // An XML flash file whose configuration list is empty loads, but leaves nothing to register.
    QVERIFY(write(none, "<flashfile><id>fastboot</id><fru_configs/></flashfile>"));
    QVERIFY(loadAndWait(tab, none, true));
    QCOMPARE(changed.count(), 3);
    // The third registration carries false: the file before is dropped instead of kept.
    QCOMPARE(changed.last().first().toBool(), false);
    QVERIFY(!tab.getCurrentFlashFile());
    QVERIFY(tab.getCurrentFlashFileId().isEmpty());
}

void tst_FlashEditorWidget::loadRunsOffTheGuiThread()
{
    const QString first = fixture(QStringLiteral("held-first"));
    const QString other = fixture(QStringLiteral("held-other"));
    // The held pipe is made by hand, so its boot.img is written here; fixture() only writes
    // regular files.
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("held"))));
    QVERIFY(write(m_dir.filePath(QStringLiteral("held/boot.img")), "boot"));
    // The pipe's content makes Beta the default, so a finished load shows as a switch from Alpha
    // to Beta.
    HeldFlashFile held(m_dir.filePath(QStringLiteral("held/flash.json")), flashJson("b"));
    QVERIFY(held.isMade());
    FlashEditorWidget tab;
    LoggerBridge bridge;
    // Bound before the loads, since the warnings read from the recorded log below come from this
    // tab.
    bridge.bind(tab);
    // Shown, because isVisible is false for any child of a hidden widget, so the loading panel
    // could not be checked otherwise.
    tab.show();
    // The ordinary file is loaded first, so during the held load the combo box still shows Alpha.
    QVERIFY(loadAndWait(tab, first, false));
    const auto control = [&tab](const char* name) { return tab.findChild<QWidget*>(QLatin1String(name)); };
    auto* configurations = tab.findChild<QComboBox*>(QStringLiteral("comboBoxConfiguration"));
    // Made after the first load, so this spy counts only the held load and any late load that was
    // turned away.
    QSignalSpy ended(&tab, &FlashEditorWidget::fileLoaded);
    const RecordedLog log;
    ModalDialogDriver driver;
    driver.closeUnexpected();

    // Had the read run on the GUI thread, this call would only return after the writer's
    // ten-second release, and the tab would no longer be loading.
    QVERIFY(tab.loadFile(m_dir.filePath(QStringLiteral("held/flash.json")), false));
    // The call is back while the file is still unread: the tab says it is loading and takes no load or edit.
    QVERIFY(tab.isLoading());
    QVERIFY(control("widgetLoading")->isVisible());
    QCOMPARE(tab.findChild<QLabel*>(QStringLiteral("labelLoading"))->text(), QStringLiteral("Loading"));
    for (const char* name : {"pushButtonResetFile", "pushButtonAddConfiguration", "comboBoxConfiguration",
                             "pushButtonRegisterConfiguration", "tableViewCommands"})
        QVERIFY2(!control(name)->isEnabled(), name);
    // Another load is turned away, said once each time, and never runs later.
    QVERIFY(!tab.loadFile(other, false));
    QVERIFY(QMetaObject::invokeMethod(&tab, "onResetFile")); // asks nothing while a load runs
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(other)});
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QVERIFY(!tab.allowFileDrop(&drop));
    const QString refused = QStringLiteral("Another file is already loading. Ignore this new load");
    // Exactly two warnings, from the refused loadFile and the refused drop; the reset adds none.
    QCOMPARE(log.at(QStringLiteral("WARNING")), (QStringList{refused, refused}));
    // The GUI thread goes on with its events while the load waits for its file.
    int turns = 0;
    QTimer ticks;
    // The timer fires through the GUI event loop, so each counted turn proves the loop kept
    // running while the pipe stayed unread.
    connect(&ticks, &QTimer::timeout, &tab, [&turns] { ++turns; });
    ticks.start(1);
    // QTRY_VERIFY spins the event loop until the condition holds or its timeout ends.
    QTRY_VERIFY(turns >= 5);
    QVERIFY(tab.isLoading());
    QCOMPARE(configurations->currentText(), QStringLiteral("Alpha [1 command] [Default]"));

    held.release();
    // The wide timeout covers the load after release; one fileLoaded carrying true means the held
    // file was read.
    QVERIFY(ended.wait(30000));
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().first().toBool(), true);
    QVERIFY(!tab.isLoading());
    QVERIFY(!control("widgetLoading")->isVisible());
    QCOMPARE(configurations->currentText(), QStringLiteral("Beta [1 command] [Default]"));
    for (const char* name : {"pushButtonResetFile", "pushButtonAddConfiguration", "comboBoxConfiguration",
                             "pushButtonRegisterConfiguration", "tableViewCommands"})
        QVERIFY2(control(name)->isEnabled(), name);
    // A short spin of the event loop, so any load that had been queued would have time to end and
    // show up in the count.
    QTest::qWait(50);
    QCOMPARE(ended.count(), 1); // the loads turned away stayed away
    // No answers were queued, so any dialog during the held load shows up as a failure here.
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
}

void tst_FlashEditorWidget::refusedFileKeepsTheOldOne_data()
{
    // quiet is passed to loadAndWait; the "said" row expects a box telling of the failure.
    QTest::addColumn<bool>("quiet");
    QTest::newRow("said") << false;
    QTest::newRow("quiet") << true;
}

void tst_FlashEditorWidget::refusedFileKeepsTheOldOne()
{
    QFETCH(bool, quiet);
    const QString refused = m_dir.filePath(QStringLiteral("refused/flash.json"));
    // "configurations" is a number where an object of configurations belongs, so the load is
    // refused.
    QVERIFY(write(refused, R"({"flash": {"version": "3.0", "configurations": 5}})"));
    FlashEditorWidget tab;
    QVERIFY(loadAndWait(tab, fixture(QStringLiteral("kept")), true));
    tab.onEnter();

    ModalDialogDriver driver;
    driver.closeUnexpected();
    if (!quiet)
        driver.answer(driver.readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    // With quiet true no box is expected; with false the box's text is read and Ok is pressed.
    QVERIFY(!loadAndWait(tab, refused, quiet));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(driver.texts(), quiet ? QStringList() : QStringList{QStringLiteral("Failed to load file")});
    auto* configurations = tab.findChild<QComboBox*>(QStringLiteral("comboBoxConfiguration"));
    // Both configurations of the old file are still there, and so is its id " [Alpha]".
    QCOMPARE(configurations->count(), 2);
    QCOMPARE(configurations->currentText(), QStringLiteral("Alpha [1 command] [Default]"));
    QCOMPARE(tab.getCurrentFlashFileId(), QStringLiteral(" [Alpha]"));
}

void tst_FlashEditorWidget::dropLoadsTheFirstFlashFile()
{
    const QString flashFile = fixture(QStringLiteral("dropped"), "b");
    const QString notes = m_dir.filePath(QStringLiteral("dropped/notes.txt"));
    const QString archive = m_dir.filePath(QStringLiteral("dropped/flash.zip"));
    QVERIFY(write(notes, "text"));
    // Only "PK" bytes: a file with the .zip name whose content is never unpacked.
    QVERIFY(write(archive, "PK"));
    FlashEditorWidget tab;
    auto* configurations = tab.findChild<QComboBox*>(QStringLiteral("comboBoxConfiguration"));

    // A lone archive is refused: the editor unpacks nothing.
    QMimeData onlyArchive;
    onlyArchive.setUrls({QUrl::fromLocalFile(archive)});
    QDropEvent refused(QPointF(1, 1), Qt::CopyAction, &onlyArchive, Qt::LeftButton, Qt::NoModifier);
    QVERIFY(!tab.allowFileDrop(&refused));
    QDragEnterEvent refusedEnter(QPoint(1, 1), Qt::CopyAction, &onlyArchive, Qt::LeftButton, Qt::NoModifier);
    // The drag-enter check is separate from allowFileDrop; both must turn away a lone archive.
    QApplication::sendEvent(&tab, &refusedEnter);
    QVERIFY(!refusedEnter.isAccepted());
    QCOMPARE(configurations->count(), 0);

    // Through the widget's own drop: the second URL is the first flash file.
    QMimeData mixed;
    // The notes file comes first and is skipped; the flash file is second, and the archive after
    // it is never reached.
    mixed.setUrls({QUrl::fromLocalFile(notes), QUrl::fromLocalFile(flashFile), QUrl::fromLocalFile(archive)});
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &mixed, Qt::LeftButton, Qt::NoModifier);
    QVERIFY(tab.allowFileDrop(&drop));
    // A drop reaches the widget that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &mixed, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&tab, &enter);
    QVERIFY(enter.isAccepted());
    // loadEnds runs the trigger and waits for the load only when the trigger reports that a load
    // started; here that is whether the drop was accepted.
    QVERIFY(loadEnds(tab, [&tab, &drop] {
        QApplication::sendEvent(&tab, &drop);
        return drop.isAccepted();
    }));
    QCOMPARE(configurations->currentText(), QStringLiteral("Beta [1 command] [Default]"));
}

void tst_FlashEditorWidget::fileIdFollowsResetAndEdits()
{
    FlashEditorWidget tab;
    // Before any load the id is empty, with not even the brackets.
    QCOMPARE(tab.getCurrentFlashFileId(), QString());
    const QString path = fixture(QStringLiteral("reset"));
    QVERIFY(loadAndWait(tab, path, false));
    tab.onEnter();
    QCOMPARE(tab.getCurrentFlashFileId(), QStringLiteral(" [Alpha]"));

    // An edit of a file never reloaded from disk is no "*".
    auto* startState = tab.findChild<QComboBox*>(QStringLiteral("comboBoxStartState"));
    // MainOs is selected by its item data, not by its row, so the order of the start-state entries
    // does not matter.
    startState->setCurrentIndex(startState->findData(int(DeviceState::MainOs)));
    QCOMPARE(tab.getCurrentFlashFile()->getStartState(), DeviceState::MainOs);
    QCOMPARE(tab.getCurrentFlashFileId(), QStringLiteral(" [Alpha]"));

    // The reset asks, reloads (the edit is gone) and the next edit shows.
    ModalDialogDriver driver;
    driver.closeUnexpected();
    // The reset asks first; Yes lets it reload, and the question's text is kept for the check
    // below.
    driver.answer(driver.readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Yes)));
    QVERIFY(loadEnds(tab, [&tab] {
        QTest::mouseClick(tab.findChild<QPushButton*>(QStringLiteral("pushButtonResetFile")), Qt::LeftButton);
        return true;
    }));
    // The question quotes the path with native separators, so on Windows the slashes are
    // backslashes.
    QCOMPARE(driver.texts(),
             QStringList{
                 QStringLiteral("Do you want to erase all data and reload '%1'?").arg(QDir::toNativeSeparators(path))});
    // The reload brings back Alpha's "pos" start state, undoing the MainOs edit.
    QCOMPARE(startState->currentData().toInt(), int(DeviceState::ProvisioningOs));
    tab.onEnter();
    QCOMPARE(tab.getCurrentFlashFileId(), QStringLiteral(" [Alpha]"));
    // A load is no edit, not even after a reset.
    QVERIFY(loadAndWait(tab, path, false));
    tab.onEnter();
    QCOMPARE(tab.getCurrentFlashFileId(), QStringLiteral(" [Alpha]"));
    startState->setCurrentIndex(startState->findData(int(DeviceState::DnxOs)));
    // The edit to DnxOs now shows as "* [Alpha]".
    QCOMPARE(tab.getCurrentFlashFileId(), QStringLiteral("* [Alpha]"));
}

void tst_FlashEditorWidget::doubleClickEditsOnceInAdvancedMode()
{
    FlashEditorWidget tab;
    QVERIFY(loadAndWait(tab, fixture(QStringLiteral("advanced")), false));
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    auto* commands = tab.findChild<QTableView*>(QStringLiteral("tableViewCommands"));
    // A widget's double click in QTest is the second click only: the first comes before it.
    const auto doubleClick = [commands] {
        // The center of column 1 in the first row is a point inside a real cell.
        const QPoint row = commands->visualRect(commands->model()->index(0, 1)).center();
        QTest::mouseClick(commands->viewport(), Qt::LeftButton, Qt::NoModifier, row);
        QTest::mouseDClick(commands->viewport(), Qt::LeftButton, Qt::NoModifier, row);
    };
    int shown = 0;
    const Step cancel = [&shown](QWidget* modal) {
        ++shown;
        return ModalDialogDriver::pressButton(QDialogButtonBox::Cancel)(modal);
    };

    // Switching advanced mode on twice in a row; the one-dialog check below shows that this does
    // not connect the double click twice.
    QVERIFY(QMetaObject::invokeMethod(&tab, "setAdvancedUi", Q_ARG(bool, true)));
    QVERIFY(QMetaObject::invokeMethod(&tab, "setAdvancedUi", Q_ARG(bool, true)));
    QVERIFY(tab.findChild<QCheckBox*>(QStringLiteral("checkBoxAdvanced"))->isChecked());
    QVERIFY(tab.findChild<QPushButton*>(QStringLiteral("pushButtonEditCommand"))->isVisible());
    {
        ModalDialogDriver driver;
        driver.closeUnexpected();
        // A single answer: a second dialog from the same double click would find none and fail the
        // driver.
        driver.answer(cancel);
        doubleClick(); // a second dialog would be one connection too many
        QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
        QCOMPARE(shown, 1);
    }

    // Out of advanced mode a double click edits nothing.
    QVERIFY(QMetaObject::invokeMethod(&tab, "setAdvancedUi", Q_ARG(bool, false)));
    QVERIFY(!tab.findChild<QPushButton*>(QStringLiteral("pushButtonEditCommand"))->isVisible());
    {
        ModalDialogDriver driver;
        driver.closeUnexpected();
        doubleClick();
        QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
        QCOMPARE(shown, 1);
    }

    // Accepted, the command is rebuilt from its form and the configuration registered with it.
    tab.findChild<QCheckBox*>(QStringLiteral("checkBoxAdvanced"))->click();
    ModalDialogDriver driver;
    driver.closeUnexpected();
    // Only the args field is changed; the command's other fields keep what the form showed.
    driver.answer(fillAndAccept({{QStringLiteral("args"), QStringLiteral("flash recovery ${image}")}}));
    doubleClick();
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    const QSharedPointer<FlashConfiguration> registered = tab.getCurrentFlashFile();
    QVERIFY(registered);
    const QString parameters = registered->getCommand(0)->getToolParameters();
    // The registered configuration's command now carries the new args.
    QVERIFY2(parameters.contains(QLatin1String("recovery")), qPrintable(parameters));
    // Column 2 of the table shows the same tool parameters, so the table was rebuilt too.
    QCOMPARE(commands->model()->index(0, 2).data().toString(), parameters);
}

void tst_FlashEditorWidget::quitForgetsStoredState_data()
{
    QTest::addColumn<bool>("settingOn");
    QTest::newRow("setting on") << true;
    QTest::newRow("setting off") << false;
}

void tst_FlashEditorWidget::quitForgetsStoredState()
{
    QFETCH(bool, settingOn);
    const QString folder = m_dir.filePath(QStringLiteral("configs"));
    // The stored tab state is a file named ".editor" in the config cache folder.
    const QString stored = folder + QStringLiteral("/.editor");
    QVERIFY(write(stored, "state"));
    const SettingsScope settings;
    ToolConst::onUsingConfigCacheDirName = folder;
    // With the setting on the stored state survives quit; with it off, quit deletes it.
    ToolConst::RELOAD_EDITOR_TAB_SETTINGS = settingOn;
    FlashEditorWidget tab;
    tab.mainWindowQuit();
    QCOMPARE(QFile::exists(stored), !settingOn);
    tab.mainWindowQuit(); // nothing left to delete: nothing fails
}

void tst_FlashEditorWidget::addingChecksTheAnswers()
{
    FlashEditorWidget tab;
    QVERIFY(loadAndWait(tab, fixture(QStringLiteral("add")), false));
    // Made after the load, so only registrations from adding are counted.
    QSignalSpy changed(&tab, &FlashEditorWidget::flashFileChanged);
    ModalDialogDriver driver;
    driver.closeUnexpected();
    // One reusable step: it reads each error box's text and closes it with Ok.
    const Step sayOk = driver.readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok));
    const QString name = QStringLiteral("name");
    const QString id = QStringLiteral("id");
    // Answers are used in order, one per dialog: the form, an error box, the form again, and so
    // on. Here an empty id with name Gamma gives "Missing identifier value".
    driver.answer(fillAndAccept({{id, QString()}, {name, QStringLiteral("Gamma")}}));
    driver.answer(sayOk);
    // The reopened form still holds Gamma; id "a" belongs to Alpha, so it is refused as existing.
    driver.answer(both(fieldShows(name, QStringLiteral("Gamma")), fillAndAccept({{id, QStringLiteral("a")}})));
    driver.answer(sayOk);
    // Identifiers differ in case: "A" is new.
    driver.answer(fillAndAccept({{id, QStringLiteral("A")}, {name, QString()}}));
    driver.answer(sayOk);
    // The form still holds "A"; with the name filled in again the configuration is accepted.
    driver.answer(both(fieldShows(id, QStringLiteral("A")), fillAndAccept({{name, QStringLiteral("Gamma")}})));
    // One call to the slot drives all seven dialogs: the form keeps reopening after each refusal
    // until it is accepted.
    QVERIFY(QMetaObject::invokeMethod(&tab, "onAddConfiguration"));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(driver.texts(),
             QStringList({"Missing identifier value", "Identifier \"a\" already exists", "Missing name value"}));

    auto* configurations = tab.findChild<QComboBox*>(QStringLiteral("comboBoxConfiguration"));
    // The new configuration goes first and is selected, while Alpha stays the default.
    QCOMPARE(items(*configurations),
             QStringList({"Gamma [0 command]", "Alpha [1 command] [Default]", "Beta [1 command]"}));
    QCOMPARE(configurations->currentIndex(), 0);
    // The three refusals registered nothing; only the accepted configuration did.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(tab.getCurrentFlashFile()->getID(), QStringLiteral("A"));

    // Cancelled: nothing added.
    driver.answer(ModalDialogDriver::pressButton(QDialogButtonBox::Cancel));
    QVERIFY(QMetaObject::invokeMethod(&tab, "onAddConfiguration"));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(configurations->count(), 3);
    QCOMPARE(changed.count(), 1);
}

void tst_FlashEditorWidget::addingWithoutFileStartsOne()
{
    FlashEditorWidget tab;
    QSignalSpy changed(&tab, &FlashEditorWidget::flashFileChanged);
    ModalDialogDriver driver;
    driver.closeUnexpected();
    driver.answer(
        fillAndAccept({{QStringLiteral("id"), QStringLiteral("n")}, {QStringLiteral("name"), QStringLiteral("New")}}));
    QTest::mouseClick(tab.findChild<QPushButton*>(QStringLiteral("pushButtonAddConfiguration")), Qt::LeftButton);
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));

    auto* configurations = tab.findChild<QComboBox*>(QStringLiteral("comboBoxConfiguration"));
    // With no file loaded, the first configuration added becomes the default.
    QCOMPARE(items(*configurations), QStringList{QStringLiteral("New [0 command] [Default]")});
    // Registered at once.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toBool(), true);
    const QSharedPointer<FlashConfiguration> registered = tab.getCurrentFlashFile();
    QCOMPARE(registered->getID(), QStringLiteral("n"));
    // The new configuration starts in the Provisioning OS state, and the start-state box shows the
    // same.
    QCOMPARE(registered->getStartState(), DeviceState::ProvisioningOs);
    QCOMPARE(int(registered->getUnknownGroupBehavior()), 1);
    QCOMPARE(tab.findChild<QComboBox*>(QStringLiteral("comboBoxStartState"))->currentText(),
             QStringLiteral("Provisioning OS"));
}

void tst_FlashEditorWidget::removingAsksExceptForTheDefault()
{
    FlashEditorWidget tab;
    QVERIFY(loadAndWait(tab, fixture(QStringLiteral("remove")), false));
    auto* configurations = tab.findChild<QComboBox*>(QStringLiteral("comboBoxConfiguration"));
    auto* remove = tab.findChild<QPushButton*>(QStringLiteral("pushButtonRemoveConfiguration"));
    const Step no = ModalDialogDriver::pressButton(QDialogButtonBox::No);
    {
        ModalDialogDriver driver;
        driver.closeUnexpected();
        // For the default only an information box is expected; a yes/no question would find no
        // answer.
        driver.answer(driver.readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
        QTest::mouseClick(remove, Qt::LeftButton); // a question would be one box too many
        QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
        QCOMPARE(driver.texts(), QStringList{QStringLiteral("Cannot remove the default configuration 'Alpha'.")});
        QCOMPARE(configurations->count(), 2);
    }

    // The user moves to Beta.
    QTest::keyClick(configurations, Qt::Key_Down);
    QCOMPARE(tab.getCurrentFlashFile()->getID(), QStringLiteral("b"));
    QSignalSpy changed(&tab, &FlashEditorWidget::flashFileChanged);
    {
        ModalDialogDriver driver;
        driver.closeUnexpected();
        // No to the question keeps Beta in place and registers nothing.
        driver.answer(driver.readBoxText(no));
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(driver.texts(), QStringList{QStringLiteral("Do you really want to remove the configuration 'Beta'?")});
        QCOMPARE(items(*configurations), QStringList({"Alpha [1 command] [Default]", "Beta [1 command]"}));
        QCOMPARE(configurations->currentIndex(), 1);
        QCOMPARE(changed.count(), 0);
    }
    ModalDialogDriver driver;
    driver.closeUnexpected();
    // Yes removes Beta; Alpha becomes current, and that counts as one registration.
    driver.answer(ModalDialogDriver::pressButton(QDialogButtonBox::Yes));
    QTest::mouseClick(remove, Qt::LeftButton);
    QVERIFY(driver.allAnswered());
    QCOMPARE(items(*configurations), QStringList{QStringLiteral("Alpha [1 command] [Default]")});
    QCOMPARE(tab.getCurrentFlashFile()->getID(), QStringLiteral("a"));
    QCOMPARE(changed.count(), 1);
}

void tst_FlashEditorWidget::configurationErrorRegistersNothing()
{
    const QString path = fixture(QStringLiteral("error"));
    FlashEditorWidget tab;
    LoggerBridge bridge;
    bridge.bind(tab);
    QVERIFY(loadAndWait(tab, path, false));
    tab.onEnter();
    QVERIFY(tab.getCurrentFlashFile());
    QSignalSpy changed(&tab, &FlashEditorWidget::flashFileChanged);
    const RecordedLog log;
    // The image named by the "image" parameter, resolved beside the flash file.
    const QString image = QFileInfo(path).absolutePath() + QStringLiteral("/boot.img");
    // Deleting it after the load makes only the registration fail.
    QVERIFY(QFile::remove(image));
    QVERIFY(QMetaObject::invokeMethod(&tab, "onRegisterConfiguration"));
    // The error names the missing image by its native path followed by " not found".
    QVERIFY2(log.at(QStringLiteral("ERROR")).contains(QDir::toNativeSeparators(image) + QStringLiteral(" not found")),
             qPrintable(log.lines().join('\n')));
    QCOMPARE(changed.count(), 1);
    // The failed registration is signalled with false, and the tab clears its current file and id.
    QCOMPARE(changed.first().first().toBool(), false);
    QVERIFY(!tab.getCurrentFlashFile());
    QVERIFY(tab.getCurrentFlashFileId().isEmpty());
}

void tst_FlashEditorWidget::groupsRestoreDefaults()
{
    FlashEditorWidget tab;
    QVERIFY(loadAndWait(tab, fixture(QStringLiteral("groups")), false));
    auto* groups = tab.findChild<QPushButton*>(QStringLiteral("pushButtonFlashGroups"));
    QVERIFY(groups->isEnabled());
    QSignalSpy changed(&tab, &FlashEditorWidget::flashFileChanged);
    const auto groupEnabled = [&tab] { return tab.getCurrentFlashFile()->isGroupEnabled(QStringLiteral("g")); };

    // Unchecked and accepted: applied and registered.
    ModalDialogDriver driver;
    driver.closeUnexpected();
    // The group box is unchecked and then Ok is pressed, in one answer.
    driver.answer(both(setGroup(false), ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    QTest::mouseClick(groups, Qt::LeftButton);
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(changed.count(), 1);
    QVERIFY(!groupEnabled());

    // Defaults restored in the form, then cancelled: unchanged.
    driver.answer(both(groupShows(false), ModalDialogDriver::pressButton(QDialogButtonBox::RestoreDefaults)));
    driver.answer(both(groupShows(true), ModalDialogDriver::pressButton(QDialogButtonBox::Cancel)));
    QTest::mouseClick(groups, Qt::LeftButton);
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    // Cancel after restoring changes nothing: still one registration.
    QCOMPARE(changed.count(), 1);
    tab.onEnter();
    // The group stays disabled, since the cancelled restore was not applied.
    QVERIFY(!groupEnabled());

    // Restored and accepted: the defaults apply.
    driver.answer(ModalDialogDriver::pressButton(QDialogButtonBox::RestoreDefaults));
    driver.answer(both(groupShows(true), ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    QTest::mouseClick(groups, Qt::LeftButton);
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    // Accepted after the restore, the group's default applies again.
    QVERIFY(groupEnabled());
}

void tst_FlashEditorWidget::addedConfigurationTakesTheFileGroups()
{
    FlashEditorWidget tab;
    QVERIFY(loadAndWait(tab, fixture(QStringLiteral("new-groups")), false));
    // Advanced mode is on, so the edit-command button used below is shown.
    tab.findChild<QCheckBox*>(QStringLiteral("checkBoxAdvanced"))->click();
    ModalDialogDriver driver;
    driver.closeUnexpected();
    driver.answer(
        fillAndAccept({{QStringLiteral("id"), QStringLiteral("n")}, {QStringLiteral("name"), QStringLiteral("New")}}));
    QTest::mouseClick(tab.findChild<QPushButton*>(QStringLiteral("pushButtonAddConfiguration")), Qt::LeftButton);
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(tab.getCurrentFlashFile()->getID(), QStringLiteral("n"));

    // "Groups..." offers the file's group, on.
    auto* groups = tab.findChild<QPushButton*>(QStringLiteral("pushButtonFlashGroups"));
    QVERIFY(groups->isEnabled());
    // The new configuration offers group "g", checked.
    driver.answer(both(groupShows(true), ModalDialogDriver::pressButton(QDialogButtonBox::Cancel)));
    QTest::mouseClick(groups, Qt::LeftButton);
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));

    // The grouped command, ticked into it, runs.
    auto* commands = tab.findChild<QTableView*>(QStringLiteral("tableViewCommands"));
    commands->selectRow(0);
    // The command form has one box per configuration, named by its id; ticking "n" makes the
    // command run in the new configuration.
    driver.answer([](QWidget* modal) {
        modal->findChild<QCheckBox*>(QStringLiteral("n"))->setChecked(true);
        return ModalDialogDriver::pressButton(QDialogButtonBox::Ok)(modal);
    });
    QTest::mouseClick(tab.findChild<QPushButton*>(QStringLiteral("pushButtonEditCommand")), Qt::LeftButton);
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    const QSharedPointer<FlashConfiguration> registered = tab.getCurrentFlashFile();
    // A runner with no device is enough to ask which commands the configuration would run.
    SharedPointer<FlashRunner> runner(new FlashRunner(nullptr, SharedPointer<FlashDevice2>(), registered));
    FlashConfiguration::Commands run;
    QVERIFY(registered->getExecutionCommands(runner, run));
    QCOMPARE(int(run.size()), 1);
    // The single command to run is the grouped one, so the group being on in "n" takes effect.
    QCOMPARE(run.front()->getGroup(), QStringLiteral("g"));
}

void tst_FlashEditorWidget::failedReloadKeepsTheEdits()
{
    FlashEditorWidget tab;
    const QString path = fixture(QStringLiteral("reload-deleted"));
    QVERIFY(loadAndWait(tab, path, false));
    auto* reload = tab.findChild<QPushButton*>(QStringLiteral("pushButtonResetFile"));
    ModalDialogDriver driver;
    driver.closeUnexpected();
    // The first reload is confirmed with Yes. After a reload, edits show the "*" mark.
    driver.answer(ModalDialogDriver::pressButton(QDialogButtonBox::Yes));
    const auto clickReload = [reload] {
        QTest::mouseClick(reload, Qt::LeftButton);
        return true;
    };
    QVERIFY(loadEnds(tab, clickReload));
    auto* startState = tab.findChild<QComboBox*>(QStringLiteral("comboBoxStartState"));
    startState->setCurrentIndex(startState->findData(int(DeviceState::MainOs)));
    // The MainOs edit after the reload is marked with "*".
    QCOMPARE(tab.getCurrentFlashFileId(), QStringLiteral("* [Alpha]"));

    // Gone from disk: the reload fails, says so, and the edit and its mark stay.
    QVERIFY(QFile::remove(path));
    // Two answers: Yes to the question, then Ok on the failure box, whose text is kept.
    driver.answer(ModalDialogDriver::pressButton(QDialogButtonBox::Yes));
    driver.answer(driver.readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    // loadEnds reports false: the reload does not succeed once the file is gone.
    QVERIFY(!loadEnds(tab, clickReload));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(driver.texts(), QStringList{QStringLiteral("Failed to load file")});
    QCOMPARE(tab.getCurrentFlashFileId(), QStringLiteral("* [Alpha]"));
    // The MainOs edit survives the failed reload, and so does its "*".
    QCOMPARE(tab.getCurrentFlashFile()->getStartState(), DeviceState::MainOs);
}

void tst_FlashEditorWidget::aFailedSaveSaysWhy()
{
    FlashEditorWidget tab;
    LoggerBridge bridge;
    bridge.bind(tab);
    const RecordedLog log;
    const QString path = fixture(QStringLiteral("save"));
    QVERIFY(!tab.saveFile(path, true)); // no file edited yet
    QVERIFY(loadAndWait(tab, path, false));
    // None of these folders exist; the save is expected not to create them.
    const QString nowhere = m_dir.filePath(QStringLiteral("save/no/such/folder/flash.json"));
    ModalDialogDriver driver;
    driver.closeUnexpected();
    driver.answer(driver.readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    QVERIFY(!tab.saveFile(nowhere, false));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    // Exactly one box explains the failure.
    QCOMPARE(driver.texts().size(), 1);
    // The box's first line names the failure; the second starts with "cannot open " and the path.
    QVERIFY2(driver.texts().first().startsWith(QStringLiteral("Failed to save file\ncannot open ") + nowhere),
             qPrintable(driver.texts().first()));
    // The last error in the log is about the same save and the same path.
    QVERIFY2(log.at(QStringLiteral("ERROR")).last().startsWith(QStringLiteral("Failed to save ") + nowhere),
             qPrintable(log.lines().join('\n')));
    QVERIFY(!QFile::exists(nowhere));
}

void tst_FlashEditorWidget::userTextShowsAsWritten()
{
    // A name with a non-ASCII letter, markup and an "&", which must show just as written.
    const QString name = QStringLiteral("Nëw <b>bold</b> & co");
    const QString path = m_dir.filePath(QStringLiteral("plain/flash.json"));
    // Two "pass" commands: one runs in both configurations, one is restricted to "b".
    QVERIFY(write(path, R"({"flash": {"version": "3.0",
        "configurations": {"a": {"name": "Alpha", "startState": "pos", "default": true},
                           "b": {"name": "Nëw <b>bold</b> & co", "startState": "mos"}},
        "commands": [{"tool": "pass", "description": "both"},
                     {"tool": "pass", "description": "b only", "restrict": ["b"]}]}})"));
    FlashEditorWidget tab;
    QVERIFY(loadAndWait(tab, path, false));
    tab.findChild<QCheckBox*>(QStringLiteral("checkBoxAdvanced"))->click();

    // The command dialog's box of the configuration shows its "&", not a shortcut.
    QString boxText;
    ModalDialogDriver driver;
    driver.closeUnexpected();
    driver.answer([&boxText](QWidget* modal) {
        boxText = modal->findChild<QCheckBox*>(QStringLiteral("b"))->text();
        return ModalDialogDriver::pressButton(QDialogButtonBox::Cancel)(modal);
    });
    // The add-command form has one box per configuration, named by its id.
    QTest::mouseClick(tab.findChild<QPushButton*>(QStringLiteral("pushButtonAddCommand")), Qt::LeftButton);
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(boxText, QStringLiteral("Nëw <b>bold</b> && co")); // "&&" draws one "&"

    // The remove question shows the name as plain text, not bold, and what goes with it.
    auto* configurations = tab.findChild<QComboBox*>(QStringLiteral("comboBoxConfiguration"));
    // The Down key moves to the second configuration, so the remove question is about it.
    QTest::keyClick(configurations, Qt::Key_Down);
    Qt::TextFormat format = Qt::AutoText;
    driver.answer(driver.readBoxText([&format](QWidget* modal) {
        format = static_cast<QMessageBox*>(modal)->textFormat();
        return ModalDialogDriver::pressButton(QDialogButtonBox::No)(modal);
    }));
    QTest::mouseClick(tab.findChild<QPushButton*>(QStringLiteral("pushButtonRemoveConfiguration")), Qt::LeftButton);
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    // The question adds a second line that counts the commands run only by this configuration:
    // one, the "b only" command.
    QCOMPARE(driver.texts(),
             QStringList{QStringLiteral("Do you really want to remove the configuration '%1'?\n"
                                        "The 1 command(s) that only it runs will be removed with it.")
                             .arg(name)});
    // The plain-text format keeps "<b>" from being drawn as bold.
    QCOMPARE(format, Qt::PlainText);
}

void tst_FlashEditorWidget::listsTakeTheTabsRoom()
{
    QByteArray commands;
    // Forty commands, joined by commas; index 0 gets no leading comma, so the JSON array stays
    // valid.
    for (int index = 0; index < 40; ++index)
        commands += (index ? "," : "") + QByteArray(R"({"tool": "fastboot", "args": "flash partition)")
            + QByteArray::number(index) + R"( ${image}", "timeout": 1000, "retry": 1, "description": "c"})";
    const QString path = m_dir.filePath(QStringLiteral("room/flash.json"));
    QVERIFY(write(path,
                  R"({"flash": {"version": "3.0",
        "parameters": {"image": {"type": "file", "name": "Image", "value": "boot.img", "description": "Image"}},
        "configurations": {"a": {"name": "Alpha", "startState": "pos", "default": true}},
        "commands": [)"
                      + commands + "]}}"));
    QVERIFY(write(m_dir.filePath(QStringLiteral("room/boot.img")), "boot"));
    FlashEditorWidget tab;
    // A tall tab, so the list's height can only come from the room the tab gives it.
    tab.resize(900, 800);
    tab.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tab));
    QVERIFY(loadAndWait(tab, path, false));
    // Both layouts are checked; in advanced mode the parameters table is shown as well.
    for (const bool advanced : {false, true}) {
        tab.findChild<QCheckBox*>(QStringLiteral("checkBoxAdvanced"))->setChecked(advanced);
        auto* table = tab.findChild<QTableView*>(QStringLiteral("tableViewCommands"));
        // The command list has the height the tab leaves it: in 800 px, twice the three rows it had.
        QTRY_VERIFY2(table->viewport()->height() / table->rowHeight(0) >= 6,
                     qPrintable(QStringLiteral("%1 px").arg(table->viewport()->height())));
        const QList<QTableView*> tables = advanced
            ? QList<QTableView*>{table, tab.findChild<QTableView*>(QStringLiteral("tableViewParameters"))}
            : QList<QTableView*>{table};
        for (QTableView* shown : tables) {
            const QAbstractItemView* view = shown; // sizeHintForColumn is public there
            const QHeaderView* header = shown->horizontalHeader();
            // The last column, which is expected to take up the width that remains.
            const int last = header->count() - 1;
            // The first columns are as wide as their contents, the last takes the rest: no value is cut short.
            for (int column = 0; column < last; ++column)
                QCOMPARE(header->sectionSize(column),
                         std::max(view->sizeHintForColumn(column), header->sectionSizeHint(column)));
            // The last column ends exactly at the viewport's right edge, with no gap or overflow.
            QCOMPARE(header->sectionPosition(last) + header->sectionSize(last), shown->viewport()->width());
            // The remaining width is still enough for the last column's content.
            QVERIFY(header->sectionSize(last) >= view->sizeHintForColumn(last));
        }
    }
}

// QTEST_MAIN with the widgets module builds a QApplication, which every widget here requires.
QTEST_MAIN(tst_FlashEditorWidget)
#include "tst_FlashEditorWidget.moc"
