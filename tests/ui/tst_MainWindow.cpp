// The main window as an operator meets it: its menus and log controls, the flash tab it makes
// current, files dragged onto the Flash button, full screen, the documentation popup, the log
// panel's buttons, closing and the message boxes of a running flash; the device views and the
// devices the device manager finds on the simulator.

#include "DeviceManagerFixture.h"
#include "MainWindowTestSetup.h"
#include "ModalDialogDriver.h"
#include "OpenedUrls.h"
#include "SleepingThread.h"
#include "core/LoggerBridge.h"
#include "core/MessageHandler.h"
#include "engine/FlashManager.h"
#include "loader/ToolConst.h"
#include "tests/core/RecordedLog.h"
#include "tools/BuiltInKinds.h"
#include "ui/FlashBasicWidget.h"
#include "ui/MainWindow.h"
#include "ui/QPhoneWidget.h"
#include "ui/StartStopPushButton.h"
#include "ui/UiResources.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// The application name every expected title is built from: the window title, the About action's
// tool tip and each message box title.
const QString kApplicationName = MainWindowTestSetup::applicationName();
// Only a substring match is made against this colour, never a whole style sheet, so the rest of
// the button's sheet may change freely.
const QString kCheckedButtonColour = QStringLiteral("rgb(0, 174, 239)");

// Builds the smallest flash description these tests load: one default configuration "a" named
// Alpha with start state pos, and one fastboot reboot command.
QByteArray flashJson(const QByteArray& documentation = QByteArray())
{
    // An empty argument leaves the documentation key out entirely rather than writing an empty
    // value, so the "no documentation" row gets a file without that field; the bytes are inserted
    // unescaped.
    const QByteArray documented = documentation.isEmpty() ? QByteArray()
                                                          : R"("documentation": ")" + documentation + R"(", )";
    // When given, the documentation pair lands inside configuration "a" between startState and
    // default; for "x" the text reads "startState": "pos", "documentation": "x", "default": true.
    return R"({"flash": {"version": "3.0", "configurations": {"a": {"name": "Alpha", "startState": "pos", )"
        + documented
        + R"("default": true}}, "commands": [{"tool": "fastboot", "args": "reboot", "timeout": 1000, "retry": 1,
              "description": "Reboot"}]}})";
}

// Returns true only when the file opened and every byte was written; a short write counts as
// failure.
bool write(const QString& path, const QByteArray& bytes)
{
    // The result of mkpath is not checked: a folder that could not be made shows up as open
    // failing below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // The file is closed when it goes out of scope, after the size comparison.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Asks the window from another thread as a flash does: the asking thread waits for the answer.
class Asker : public QObject
{
    Q_OBJECT

signals:
    // The receiver writes its answer through the pointer; the asking thread must not touch it
    // until the emit returns.
    void ask(const QString& type, const QString& text, bool* answer);
};

} // namespace

// Each test makes its own window through makeWindow. Objects are torn down in cleanup in the
// reverse of how they are made, so nothing outlives what it points at.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests. A failed temporary folder stops the whole case here.
    void initTestCase();
    // Qt runs init before each test function and before each data row of it, so every row starts
    // from its own home and settings.
    void init();
    // Runs after each test function and after each data row, even when a check failed.
    void cleanup();
    void formShowsOnlyHelpAndTheFlashTab();
    void logLevelSelectorShowsTheLogsLevel_data();
    void logLevelSelectorShowsTheLogsLevel();
    void choosingALevelSetsAndStoresIt();
    void flashTabBecomesCurrentOnFirstPass();
    void missingUserFoldersAreMade();
    void logPaneStartsAt145Pixels();
    void f11TogglesFullScreen_data();
    void f11TogglesFullScreen();
    void dragOntoFlashButton_data();
    void dragOntoFlashButton();
    void reloadsTheLatestFlashFileAtOnce();
    void flashFileStateIsLoggedAndShown_data();
    void flashFileStateIsLoggedAndShown();
    void documentationPopup_data();
    void documentationPopup();
    void documentationActionOpensTheGuide_data();
    void documentationActionOpensTheGuide();
    void flashButtonIconShowsOnItsBackground();
    void aboutActionOpensTheAboutBox();
    void clearLogEmptiesPanelAndHistory();
    void saveLogWritesTheChosenFile_data();
    void saveLogWritesTheChosenFile();
    void closeWithNothingFlashing();
    void displayMessageBox_data();
    void displayMessageBox();
    void questionsAfterTheCloseGetNoBox_data();
    void questionsAfterTheCloseGetNoBox();
    void systemTrayNotificationIsTraced_data();
    void systemTrayNotificationIsTraced();
    void eightHiddenDeviceViewsAtTheTop();
    void knownDevicesAreBoundOnceInPortOrder();
    void nullManagersAreIgnored();
    void clearDevices_data();
    void clearDevices();

private:
    // A window as start-up makes it; the log panel is detached again before it goes.
    MainWindow& makeWindow();
    // Runs the calls the constructor queued (the flash tab becomes current).
    void firstPass();
    template <typename T>
    T* child(const QString& name) const
    {
        return MainWindowTestSetup::requiredChild<T>(*m_window, name);
    }
    FlashBasicWidget* flashTab() const { return child<FlashBasicWidget>(QStringLiteral("widgetFlashBasic")); }
    QString fixture(const QString& name, const QByteArray& bytes) const;
    // The views in the device area's layout, in layout order.
    QList<QPhoneWidget*> deviceViews() const;
    QVariant storedSetting(const QString& key) const;

    // Removed with its contents when the test object goes, at the end of the run.
    QTemporaryDir m_dir;
    std::optional<SettingsScope> m_settings; // made in init(), put back in cleanup()
    // Handed to the window, which may reach it until it goes: it goes after the window, as at
    // start-up's end.
    std::unique_ptr<FlashManager> m_flashManager;
    // Declared after m_flashManager, but reset before it in cleanup; member order alone would
    // destroy the window first as well.
    std::unique_ptr<MainWindow> m_window;
};

void tst_MainWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    MainWindowTestSetup::prepareApplication();
    // A fixed version, so the title can be compared as the name followed by " 5.3.2".
    QCoreApplication::setApplicationVersion(QStringLiteral("5.3.2"));
}

void tst_MainWindow::init()
{
    // Both the folder that HOME-relative fixtures are written under and the settings scope are set
    // up here, and m_settings is reset in cleanup.
    MainWindowTestSetup::useFreshHome(m_dir, m_settings);
}

void tst_MainWindow::cleanup()
{
    // The panel is detached from the message handler before the window is deleted, so a line
    // logged later is not sent to a text edit that no longer exists.
    MessageHandler::instance()->setMainTextEditLog(nullptr);
    // Window first, then the flash manager it may still reach, then the settings scope.
    m_window.reset();
    m_flashManager.reset();
    m_settings.reset();
}

MainWindow& tst_MainWindow::makeWindow()
{
    // Replacing m_window deletes any earlier window. Each test makes one, so in practice it is
    // always empty here.
    m_window = std::make_unique<MainWindow>();
    return *m_window;
}

void tst_MainWindow::firstPass()
{
    // One round of the event loop. Calls the constructor queued run here, which is why tests that
    // look at the flash tab call this after makeWindow.
    QCoreApplication::processEvents();
}

QString tst_MainWindow::fixture(const QString& name, const QByteArray& bytes) const
{
    // Resolved against HOME as it stands at call time, so the file lands in the home chosen for
    // this row.
    const QString path = QDir(qEnvironmentVariable("HOME")).filePath(name);
    // An empty string on failure. The test then drags or loads a path that does not exist and
    // fails at a later check, not here.
    return write(path, bytes) ? path : QString();
}

QList<QPhoneWidget*> tst_MainWindow::deviceViews() const
{
    QLayout* layout = child<QWidget>(QStringLiteral("scrollAreaWidgetContents"))->layout();
    QList<QPhoneWidget*> views;
    for (int index = 0; index < layout->count(); ++index) {
        // Layout items that are not QPhoneWidget are skipped. That includes spacer items, whose
        // widget() is null, since qobject_cast of null gives null.
        if (auto* view = qobject_cast<QPhoneWidget*>(layout->itemAt(index)->widget()))
            views << view;
    }
    return views;
}

QVariant tst_MainWindow::storedSetting(const QString& key) const
{
    // Reads the INI file the window stores its options in. An invalid QVariant means the key was
    // never written.
    return QSettings(ToolConst::defaultOptionName, QSettings::IniFormat).value(key);
}

void tst_MainWindow::formShowsOnlyHelpAndTheFlashTab()
{
    MainWindow& window = makeWindow();
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    // The minimum size is checked against 800 by 600 straight after construction, before anything
    // is shown.
    QCOMPARE(window.minimumSize(), QSize(800, 600));
    QCOMPARE(window.windowTitle(), kApplicationName + QStringLiteral(" 5.3.2"));

    QStringList menus;
    for (QAction* action : child<QMenuBar>(QStringLiteral("menuBar"))->actions()) {
        // Only visible entries count: hidden menus stay in the bar and must not be listed.
        if (action->isVisible())
            menus << action->text();
    }
    QCOMPARE(menus, QStringList{QStringLiteral("&Help")});
    QStringList help;
    for (QAction* action : child<QMenu>(QStringLiteral("menuHelp"))->actions()) {
        // Each entry becomes "text|shortcut", so the text and its key are checked in one
        // comparison, for example "&About|Ctrl+F1". Separators are left out.
        if (action->isVisible() && !action->isSeparator())
            help << action->text() + QLatin1Char('|') + action->shortcut().toString();
    }
    QCOMPARE(help, (QStringList{QStringLiteral("&Documentation|F1"), QStringLiteral("&About|Ctrl+F1")}));
    QCOMPARE(child<QAction>(QStringLiteral("actionAbout"))->toolTip(), QStringLiteral("About ") + kApplicationName);
    // These two actions exist but are disabled; the test needs both to be present in the form.
    QVERIFY(!child<QAction>(QStringLiteral("actionCheckForUpdate"))->isEnabled());
    QVERIFY(!child<QAction>(QStringLiteral("actionRebootPhones"))->isEnabled());

    // Visibility is only meaningful once the window is shown and the first pass has made the flash
    // tab current.
    window.show();
    firstPass();
    QVERIFY(flashTab()->isVisible());
    QVERIFY(!child<QToolButton>(QStringLiteral("toolButtonFlasherEditor"))->isVisible());
    QVERIFY(!child<QWidget>(QStringLiteral("widgetFlashEditor"))->isVisible());
    QCOMPARE(child<StartStopPushButton>(QStringLiteral("startFlashingMain"))->text(), QStringLiteral("Start to flash"));
}

void tst_MainWindow::logLevelSelectorShowsTheLogsLevel_data()
{
    QTest::addColumn<int>("level");
    // The rows are the second entry and the last entry of the selector, so a wrong offset would
    // show in either one.
    QTest::newRow("ERROR") << int(ERROR);
    QTest::newRow("TRACE") << int(TRACE);
}

void tst_MainWindow::logLevelSelectorShowsTheLogsLevel()
{
    QFETCH(int, level);
    // The level is set before the window exists, so what is checked is what the selector reads at
    // construction.
    MessageHandler::instance()->setLogLevel(LOGLEVEL(level));
    makeWindow();
    auto* selector = child<QComboBox>(QStringLiteral("comboBox_loggerLevel"));
    QStringList names;
    for (int index = 0; index < selector->count(); ++index) {
        names << selector->itemText(index);
        // Each item's data equals its position, so an enum value and an index agree: ERROR is
        // index 1 and TRACE is index 5.
        QCOMPARE(selector->itemData(index).toInt(), index);
    }
    QCOMPARE(names, (QStringList{"FATAL", "ERROR", "WARNING", "INFO", "DEBUG", "TRACE"}));
    QCOMPARE(selector->currentIndex(), level);
    // Showing the level chose nothing: no default level was stored.
    QVERIFY(!storedSetting(ToolConst::KEY_DEFAULT_LOGLEVEL).isValid());
}

void tst_MainWindow::choosingALevelSetsAndStoresIt()
{
    MessageHandler::instance()->setLogLevel(INFO);
    makeWindow().show();
    auto* selector = child<QComboBox>(QStringLiteral("comboBox_loggerLevel"));
    // Focus and a Down key go through the combo's own key handling, so the change arrives as user
    // input. From INFO at index 3, Down selects index 4, which is DEBUG.
    selector->setFocus();
    QTest::keyClick(selector, Qt::Key_Down);
    QCOMPARE(selector->currentText(), QStringLiteral("DEBUG"));
    QCOMPARE(int(MessageHandler::instance()->getLogLevel()), int(DEBUG));
    // The choice is both applied to the message handler and written to the option file; reading it
    // back with toInt gives DEBUG's value.
    QCOMPARE(storedSetting(ToolConst::KEY_DEFAULT_LOGLEVEL).toInt(), int(DEBUG));
}

void tst_MainWindow::flashTabBecomesCurrentOnFirstPass()
{
    makeWindow();
    auto* flashButton = child<QToolButton>(QStringLiteral("toolButtonFlasher"));
    // Before the first pass the queued switch to the flash tab has not run, so the button is not
    // yet in the checked colour.
    QVERIFY(!flashButton->styleSheet().contains(kCheckedButtonColour));
    firstPass();
    QVERIFY2(flashButton->styleSheet().contains(kCheckedButtonColour), qPrintable(flashButton->styleSheet()));
}

void tst_MainWindow::missingUserFoldersAreMade()
{
    const QStringList folders{ToolConst::onUsingDownloadDirName.get(), ToolConst::onUsingConfigCacheDirName.get(),
                              ToolConst::getUserCommandTemplatesDirectory()};
    // Each folder must be absent first, so the test shows the window made it rather than finding
    // it left by an earlier row.
    for (const QString& folder : folders)
        QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
    makeWindow();
    for (const QString& folder : folders)
        QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
}

void tst_MainWindow::logPaneStartsAt145Pixels()
{
    MainWindow& window = makeWindow();
    firstPass();
    // The size is set before show, so the splitter's first layout happens at 1024 by 768.
    window.resize(1024, 768);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The style is applied again after the window is exposed, and the splitter sizes are read only
    // after that.
    window.initAppStyle();
    auto* splitter = child<QSplitter>(QStringLiteral("splitter_2"));
    // The last pane of this splitter is the log panel. Its height is read from a real, exposed
    // window.
    QCOMPARE(splitter->sizes().last(), 145);
    // Only the start of the sheet is checked: a font rule of 11 pixels followed by an opening
    // quote for the family name.
    QVERIFY2(window.styleSheet().startsWith(QStringLiteral("font : 11px \"")), qPrintable(window.styleSheet()));
}

void tst_MainWindow::f11TogglesFullScreen_data()
{
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("fullScreenAfterFirst");
    QTest::newRow("normal") << false << int(Qt::NoModifier) << true;
    QTest::newRow("maximized") << true << int(Qt::NoModifier) << true;
    // With Shift held, neither press changes anything: the window never goes full screen and is
    // still not maximized at the end.
    QTest::newRow("Shift+F11") << false << int(Qt::ShiftModifier) << false;
}

void tst_MainWindow::f11TogglesFullScreen()
{
    QFETCH(bool, maximized);
    QFETCH(int, modifiers);
    QFETCH(bool, fullScreenAfterFirst);
    MainWindow& window = makeWindow();
    if (maximized)
        window.showMaximized();
    else
        window.show();
    // The test waits for the window to be exposed before sending keys that change the window
    // state.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::keyClick(&window, Qt::Key_F11, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(window.isFullScreen(), fullScreenAfterFirst);
    QTest::keyClick(&window, Qt::Key_F11, Qt::KeyboardModifiers(modifiers));
    // The second press restores the earlier state: a maximized window comes back maximized, a
    // normal one comes back normal.
    QVERIFY(!window.isFullScreen());
    QCOMPARE(window.isMaximized(), maximized);
}

void tst_MainWindow::dragOntoFlashButton_data()
{
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("dropped");
    // Every combination of file kind and whether the drag ends in a drop is run.
    QTest::newRow("refused file held") << false << false;
    QTest::newRow("refused file dropped") << false << true;
    QTest::newRow("flash file held") << true << false;
    QTest::newRow("flash file dropped") << true << true;
}

void tst_MainWindow::dragOntoFlashButton()
{
    QFETCH(bool, allowed);
    QFETCH(bool, dropped);
    // The refused case uses a plain text file rather than a flash description.
    const QString path = allowed ? fixture(QStringLiteral("flash.json"), flashJson())
                                 : fixture(QStringLiteral("notes.txt"), "text");
    makeWindow().show();
    firstPass();
    auto* flashButton = child<QToolButton>(QStringLiteral("toolButtonFlasher"));
    // A tab switch gives the button its look again.
    flashButton->setStyleSheet(QString());

    // The mime data lives on the stack, and both events hold a pointer to it, so it must outlive
    // them; it does, as it is declared first.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(flashButton, &enter);
    // The enter is accepted in both cases. Only the drop action tells the two apart: CopyAction
    // for a flash file, IgnoreAction otherwise.
    QVERIFY(enter.isAccepted());
    QCOMPARE(int(enter.dropAction()), int(allowed ? Qt::CopyAction : Qt::IgnoreAction));
    // Entering alone switches nothing yet: the sheet cleared above stays empty.
    QVERIFY(flashButton->styleSheet().isEmpty());

    if (dropped) {
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(flashButton, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(int(drop.dropAction()), int(allowed ? Qt::CopyAction : Qt::IgnoreAction));
        // A dropped flash file switches to the flash tab at once. A dropped refused file leaves
        // the button's sheet as it was.
        QCOMPARE(flashButton->styleSheet().contains(kCheckedButtonColour), allowed);
        // QTRY is used because the file loads off the GUI thread. A refused drop never loads
        // anything.
        QTRY_COMPARE(!flashTab()->getCurrentFlashFile().isNull(), allowed);
        // The sheet is cleared again so the hold check below sees only switches that happen after
        // the drop.
        flashButton->setStyleSheet(QString());
    }
    // Held for 500 ms, an allowed file switches to the flash tab; a drop ends the hold.
    const auto switched = [flashButton] { return flashButton->styleSheet().contains(kCheckedButtonColour); };
    if (allowed && !dropped) {
        // Up to 30 seconds are allowed so that a slow machine does not fail; the hold itself is
        // 500 ms.
        QTRY_VERIFY_WITH_TIMEOUT(switched(), 30000);
    } else {
        QTest::qWait(800); // past the hold: nothing switches
        QVERIFY(!switched());
    }
    // Without a drop nothing is loaded, even in the row where the hold switched tabs.
    if (!dropped)
        QVERIFY(flashTab()->getCurrentFlashFile().isNull());
}

void tst_MainWindow::reloadsTheLatestFlashFileAtOnce()
{
    // Both values are set before the window is made, so the reload has a file to take.
    ToolConst::RELOAD_LOCAL_TAB_SETTINGS = true;
    ToolConst::latestArchiveFileInLocal = fixture(QStringLiteral("flash.json"), flashJson());
    MainWindow& window = makeWindow();
    firstPass();
    // The recorder is made after construction and the first pass, so the exact line checks below
    // see only what the reload logs.
    const RecordedLog log;
    window.widgetFlashBasicReloadLatestFlashFile();
    // The load starts on the call; the file itself loads off the GUI thread.
    QCOMPARE(flashTab()->findChild<QLineEdit*>(QStringLiteral("txtArchive"))->text(),
             ToolConst::latestArchiveFileInLocal.get());
    // The flash file itself appears later, which is why this check retries.
    QTRY_VERIFY(flashTab()->getCurrentFlashFile());
    QVERIFY2(log.lines().contains(QStringLiteral("INFO|Ready to flash!")), qPrintable(log.lines().join('\n')));
}

void tst_MainWindow::flashFileStateIsLoggedAndShown_data()
{
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("withManager");
    QTest::newRow("ready, no flash manager") << true << false;
    QTest::newRow("ready") << true << true;
    QTest::newRow("not ready") << false << true;
}

void tst_MainWindow::flashFileStateIsLoggedAndShown()
{
    QFETCH(bool, ready);
    QFETCH(bool, withManager);
    const QString path = fixture(QStringLiteral("flash.json"), flashJson());
    MainWindow& window = makeWindow();
    // The manager is made in every row so it is destroyed after the window in cleanup. It is only
    // handed to the window in the rows with a manager.
    m_flashManager = std::make_unique<FlashManager>();
    if (withManager)
        window.setFlashManager(m_flashManager.get());
    firstPass();
    FlashBasicWidget* tab = flashTab();
    tab->loadLocalFile(path);
    // The test waits for the load so the tab has a current file, and an id, before the signal is
    // emitted.
    QTRY_VERIFY(tab->getCurrentFlashFile());
    const RecordedLog log;
    // The tab's signal is emitted by hand with the chosen readiness, so the window's slot runs
    // without a real file change.
    emit tab->flashFileChanged(ready);

    // An exact comparison: "Ready to flash!" is the only line when ready, and nothing at all is
    // logged when not ready.
    QCOMPARE(log.lines(), ready ? QStringList{QStringLiteral("INFO|Ready to flash!")} : QStringList());
    auto* mainButton = child<StartStopPushButton>(QStringLiteral("startFlashingMain"));
    // In these rows the main button is enabled exactly when a flash manager is set, ready or not,
    // and it never starts by itself.
    QCOMPARE(mainButton->isEnabled(), withManager);
    QVERIFY(!mainButton->isStarted());
    // The label shows the loaded file's id only when the window has a flash manager; otherwise it
    // stays empty.
    QCOMPARE(child<QLabel>(QStringLiteral("labelFlashFileLoaded"))->text(),
             withManager ? tab->getCurrentFlashFileId() : QString());
}

void tst_MainWindow::documentationPopup_data()
{
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QByteArray>("documentation");
    QTest::addColumn<QString>("button"); // empty: no popup expected
    QTest::addColumn<bool>("tick");
    QTest::addColumn<bool>("stillEnabled");
    const QByteArray link = "https://docs.example.com/alpha";
    // Cancel with the box ticked turns the popup off and stores that. "Open it" opens the link and
    // leaves the popup on.
    QTest::newRow("Cancel ticked") << true << true << link << "Cancel" << true << false;
    QTest::newRow("Open it") << true << true << link << "Open it" << false << true;
    // A hidden window shows no popup even when the file has documentation.
    QTest::newRow("hidden window") << false << true << link << "" << false << true;
    QTest::newRow("popup turned off") << true << false << link << "" << false << false;
    // With no documentation in the file there is nothing to show, and the setting is left on.
    QTest::newRow("no documentation") << true << true << QByteArray() << "" << false << true;
}

void tst_MainWindow::documentationPopup()
{
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    QFETCH(QByteArray, documentation);
    QFETCH(QString, button);
    QFETCH(bool, tick);
    QFETCH(bool, stillEnabled);
    const QString path = fixture(QStringLiteral("flash.json"), flashJson(documentation));
    // The flag is set before the window is made, so the window reads the value this row chose.
    ToolConst::DISPLAY_DOCUMENTATION_POPUP = enabled;
    MainWindow& window = makeWindow();
    if (visible)
        window.show();
    firstPass();
    // Only https URLs are caught here. The list stays empty in every row except "Open it".
    const OpenedUrls opened({QStringLiteral("https")});

    ModalDialogDriver driver(2000);
    // readBoxText keeps the box's text for driver.texts(). The lambda returns whether the box
    // looked as expected.
    driver.answer(driver.readBoxText([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        auto* doNotDisplay = modal->findChild<QCheckBox*>();
        const bool looksRight = box && doNotDisplay && box->windowTitle() == kApplicationName
            && doNotDisplay->text() == QStringLiteral("Do not display this message again");
        // The box is ticked before a button is pressed, so it is already checked when the box
        // closes.
        if (tick && doNotDisplay)
            QTest::mouseClick(doNotDisplay, Qt::LeftButton);
        // A popup that should not have shown is closed all the same, and counts as answered.
        if (button.isEmpty())
            QTest::keyClick(modal, Qt::Key_Escape);
        else if (!ModalDialogDriver::pressButton(button)(modal))
            return false;
        return looksRight;
    }));
    flashTab()->loadLocalFile(path);
    // The popup shows once the file has loaded, off the GUI thread; the tab is done after it.
    QTRY_VERIFY(flashTab()->findChild<QPushButton*>(QStringLiteral("browseArchive"))->isEnabled());

    // An answer is expected to be used only in rows with a button. In the other rows the driver's
    // answer never runs.
    QCOMPARE(driver.allAnswered(), !button.isEmpty());
    if (!button.isEmpty())
        QCOMPARE(driver.texts(), QStringList{QStringLiteral("Documentation available.")});
    QCOMPARE(opened.urls,
             button == QStringLiteral("Open it") ? QList<QUrl>{QUrl(QString::fromLatin1(documentation))}
                                                 : QList<QUrl>());
    // The flag always follows the tick. The stored setting is read only in rows where a box was
    // actually answered.
    QCOMPARE(ToolConst::DISPLAY_DOCUMENTATION_POPUP.get(), stillEnabled);
    if (!button.isEmpty())
        QCOMPARE(storedSetting(ToolConst::KEY_DISPLAY_DOCUMENTATION_POPUP).toBool(), stillEnabled);
}

void tst_MainWindow::documentationActionOpensTheGuide_data()
{
    QTest::addColumn<bool>("shipped");
    QTest::newRow("guide shipped") << true;
    QTest::newRow("guide missing") << false;
}

void tst_MainWindow::documentationActionOpensTheGuide()
{
    QFETCH(bool, shipped);
    // Here the guide's URL is a local file path, so it can be written, checked and removed.
    const QString guide = ToolConst::getHelpURL();
    // The guide's place is beside the test program's folder, as beside the program's.
    const auto removeGuide = qScopeGuard([&] { QFile::remove(guide); });
    // The guide must be absent at the start. The guard removes whatever the shipped row wrote, so
    // the missing row really finds it missing.
    QVERIFY(!QFileInfo::exists(guide));
    if (shipped)
        QVERIFY(write(guide, "%PDF-1.4\n"));
    makeWindow();
    const OpenedUrls opened({QStringLiteral("file")});
    const RecordedLog log;
    child<QAction>(QStringLiteral("actionDocumentation"))->trigger();
    // In both rows the window asks to open the guide's path. When the file is missing it also
    // warns.
    QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(guide)});
    // An exact list: no warning at all when the guide is shipped, and exactly this one when it is
    // not.
    QCOMPARE(log.at(QStringLiteral("WARNING")),
             shipped ? QStringList()
                     : QStringList{QStringLiteral("Cannot open the user guide: %1 does not exist").arg(guide)});
}

void tst_MainWindow::flashButtonIconShowsOnItsBackground()
{
    MainWindow& window = makeWindow();
    window.show();
    firstPass();
    // Checked: the button's background is its light blue; the bolt above the text stands out of it.
    auto* button = child<QToolButton>(QStringLiteral("toolButtonFlasher"));
    QVERIFY(button->styleSheet().contains(kCheckedButtonColour));
    // The whole button is grabbed, icon and text together.
    const QImage shot = button->grab().toImage();
    const QColor background(0, 174, 239);
    // Rows from the top down to above the text are scanned: a line of text plus 8 pixels are left
    // out at the bottom. For a 60-pixel shot and a 14-pixel line, that is rows 0 to 37.
    const int iconBottom = shot.height() - button->fontMetrics().height() - 8;
    int standingOut = 0;
    for (int y = 0; y < iconBottom; ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            // A pixel stands out when any channel differs from the background by more than 64. The
            // comparison's bool adds 0 or 1 to the count.
            standingOut += std::max({qAbs(pixel.red() - background.red()), qAbs(pixel.green() - background.green()),
                                     qAbs(pixel.blue() - background.blue())})
                > 64;
        }
    }
    // At least 100 such pixels are required, so an icon drawn in the background colour, or not
    // drawn at all, fails. The count is printed on failure.
    QVERIFY2(standingOut >= 100, qPrintable(QString::number(standingOut)));
}

void tst_MainWindow::aboutActionOpensTheAboutBox()
{
    MainWindow& window = makeWindow();
    window.show();
    firstPass();
    ModalDialogDriver driver;
    // A QPointer turns null when the dialog it watches is deleted, which is what the last check
    // relies on.
    QPointer<QWidget> about;
    driver.answer([&](QWidget* modal) {
        about = modal;
        QTest::keyClick(modal, Qt::Key_Escape);
        // The answer counts only if the box is an AboutDialog parented to this window.
        return modal->inherits("AboutDialog") && modal->parentWidget() == &window;
    });
    child<QAction>(QStringLiteral("actionAbout"))->trigger();
    // Any failure texts the driver gathered are printed when the check fails.
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join(QLatin1Char('\n'))));
    // It goes when it closes.
    QVERIFY(about.isNull());
}

void tst_MainWindow::clearLogEmptiesPanelAndHistory()
{
    makeWindow().show();
    firstPass();
    MessageHandler::instance()->logMessage(INFO, QStringLiteral("before clearing"));
    auto* panel = child<QTextEdit>(QStringLiteral("textEditLog"));
    // The panel is written through the event loop, so the check retries until the line appears.
    QTRY_VERIFY(panel->toPlainText().contains(QStringLiteral("before clearing")));
    QCoreApplication::processEvents(); // the history takes the line queued

    // Clearing is done by a real click on the log panel's button.
    QTest::mouseClick(child<QToolButton>(QStringLiteral("pushButton_editLogClear")), Qt::LeftButton);
    QVERIFY(panel->toPlainText().isEmpty());
    // The history is empty too: re-filling the panel from it brings nothing back. The panel is
    // written through queued calls: a line logged afterwards shows when the re-fill is done.
    m_window->refreshLog();
    MessageHandler::instance()->logMessage(INFO, QStringLiteral("after clearing"));
    QTRY_VERIFY(panel->toPlainText().contains(QStringLiteral("after clearing")));
    QVERIFY2(!panel->toPlainText().contains(QStringLiteral("before clearing")), qPrintable(panel->toPlainText()));
}

void tst_MainWindow::saveLogWritesTheChosenFile_data()
{
    QTest::addColumn<QString>("typed");    // in the dialog's name field, under the home folder
    QTest::addColumn<QString>("saved");    // the file written; empty: none
    QTest::addColumn<QString>("existing"); // a file there before, holding "kept"
    QTest::addColumn<QString>("answer");   // to the question whether to replace it

    // A name with no suffix gets ".log".
    QTest::newRow("a plain name") << "saved"
                                  << "saved.log" << QString() << QString();
    // A suffix of its own is kept as typed.
    QTest::newRow("a suffix of its own") << "saved.txt"
                                         << "saved.txt" << QString() << QString();
    // A trailing dot is replaced rather than kept, giving "saved.log", not "saved.".
    QTest::newRow("a name ending with a dot") << "saved."
                                              << "saved.log" << QString() << QString();
    // The dialog leaves a name alone when the path it was typed with holds a dot anywhere.
    QTest::newRow("a plain name in a dotted folder") << "logs.d/saved"
                                                     << "logs.d/saved.log" << QString() << QString();
    // The dialog asked about "saved.", which is not there: the window asks about the log.
    QTest::newRow("over a log, replaced") << "saved."
                                          << "saved.log"
                                          << "saved.log"
                                          << "Yes";
    // Answering No leaves the existing file holding "kept" and writes nothing anywhere.
    QTest::newRow("over a log, kept") << "saved."
                                      << ""
                                      << "saved.log"
                                      << "No";
}

void tst_MainWindow::saveLogWritesTheChosenFile()
{
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QFETCH(QString, existing);
    QFETCH(QString, answer);
    makeWindow().show();
    firstPass();
    MessageHandler::instance()->logMessage(INFO, QStringLiteral("worth keeping"));
    // This lets the history take the line before the save.
    QCoreApplication::processEvents();
    const QDir home(qEnvironmentVariable("HOME"));
    // The dotted folder is made in every row. Only files are listed below, so the folder never
    // shows up in the comparisons.
    QVERIFY(home.mkpath(QStringLiteral("logs.d")));
    const auto read = [&home](const QString& name) {
        QFile file(home.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    if (!existing.isEmpty())
        QVERIFY(write(home.filePath(existing), "kept"));
    // Listing the files before and after, minus the expected name, shows that no file was written
    // under any other name. In the kept row, removeAll of an empty name removes nothing.
    QStringList before = home.entryList(QDir::Files);
    before.removeAll(saved);

    const RecordedLog log;
    ModalDialogDriver driver;
    // The file dialog is answered with the typed path joined to the home folder.
    driver.answer(ModalDialogDriver::pickFile(home.filePath(typed)));
    if (!answer.isEmpty())
        driver.answer(driver.readBoxText(ModalDialogDriver::pressButton(answer)));
    QTest::mouseClick(child<QToolButton>(QStringLiteral("pushButton_editLogSave")), Qt::LeftButton);
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    if (!answer.isEmpty())
        QCOMPARE(driver.texts(),
                 QStringList{existing + QStringLiteral(" already exists.\nDo you want to replace it?")});

    // An empty expected name marks the row where nothing may be saved.
    if (saved.isEmpty()) {
        QCOMPARE(read(existing), QByteArray("kept"));
        QVERIFY2(log.at(QStringLiteral("INFO")).filter(QStringLiteral("Log saved")).isEmpty(),
                 qPrintable(log.lines().join('\n')));
    } else {
        QVERIFY(read(saved).contains("worth keeping"));
        // Said where it went; and no file under another name.
        QVERIFY2(log.at(QStringLiteral("INFO")).contains(QStringLiteral("Log saved to ") + home.filePath(saved)),
                 qPrintable(log.lines().join('\n')));
    }
    QStringList after = home.entryList(QDir::Files);
    after.removeAll(saved);
    QCOMPARE(after, before);
}

void tst_MainWindow::closeWithNothingFlashing()
{
    MainWindow& window = makeWindow();
    window.show();
    firstPass();
    // The spy is attached before close, so it sees the one emission the close makes.
    QSignalSpy closing(&window, &MainWindow::closing);
    QVERIFY(window.close());
    QCOMPARE(closing.count(), 1);
    // The signal's single argument is 0 when nothing is flashing.
    QCOMPARE(closing.first().first().toInt(), 0);
    QVERIFY(!window.isVisible());
}

void tst_MainWindow::displayMessageBox_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("button"); // "Escape", "Return": the key; empty: no box expected
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("expected");
    // The answer is true for Cancel Flash and for Escape, and false for Continue and for Return.
    QTest::newRow("question, Continue") << "question"
                                        << "Continue" << int(QMessageBox::Question) << false;
    QTest::newRow("question, Cancel Flash") << "question"
                                            << "Cancel Flash" << int(QMessageBox::Question) << true;
    QTest::newRow("question, Escape") << "question"
                                      << "Escape" << int(QMessageBox::Question) << true;
    // Return presses the box's default button, which answers like Continue.
    QTest::newRow("question, Return (the default)") << "question"
                                                    << "Return" << int(QMessageBox::Question) << false;
    QTest::newRow("info") << "info"
                          << "OK" << int(QMessageBox::Information) << false;
    QTest::newRow("warn") << "warn"
                          << "OK" << int(QMessageBox::Warning) << false;
    // The type is matched by case: "Info" shows no box at all.
    QTest::newRow("Info (other case)") << "Info"
                                       << "" << 0 << true;
}

void tst_MainWindow::displayMessageBox()
{
    QFETCH(QString, type);
    QFETCH(QString, button);
    QFETCH(int, icon);
    QFETCH(bool, expected);
    MainWindow& window = makeWindow();
    window.show();
    firstPass();

    ModalDialogDriver driver(2000);
    driver.answer(driver.readBoxText([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // The box must show the icon given by the row and carry the application name as its title.
        const bool looksRight = box && box->icon() == QMessageBox::Icon(icon) && box->windowTitle() == kApplicationName;
        // A box that should not have shown is closed all the same, and counts as answered.
        if (button.isEmpty() || button == QStringLiteral("Escape"))
            QTest::keyClick(modal, Qt::Key_Escape);
        else if (button == QStringLiteral("Return"))
            QTest::keyClick(modal, Qt::Key_Return);
        else if (!ModalDialogDriver::pressButton(button)(modal))
            return false;
        return looksRight;
    }));
    // The answer starts as the opposite of what is expected, so only a write by the window can
    // make the check pass. For example, Cancel Flash starts at false and must end at true.
    bool answer = !expected;
    if (button.isEmpty())
        answer = expected; // a box that never shows leaves the answer as it was
    window.displayMessageBox(type, QStringLiteral("Plug the cable"), &answer);

    // An answer is expected to be used only when a box was expected; "Info" leaves it unused.
    QCOMPARE(driver.allAnswered(), !button.isEmpty());
    if (!button.isEmpty())
        QCOMPARE(driver.texts(), QStringList{QStringLiteral("Plug the cable")});
    QCOMPARE(answer, expected);
}

void tst_MainWindow::questionsAfterTheCloseGetNoBox_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("expected"); // the answer after the call
    QTest::addColumn<bool>("written");  // written over its opposite, else left as it was
    // With no box, a question is answered true and info is answered false. "Info" leaves the value
    // untouched.
    QTest::newRow("question: Cancel Flash") << "question" << true << true;
    QTest::newRow("info: Ok") << "info" << false << true;
    QTest::newRow("Info: left as it was") << "Info" << true << false;
}

// A flash's question that waits in the queue while the window closes reaches it when start-up's
// terminate handles the pending events: answered there at once, as the program is leaving and its
// flashes are stopped. A box would wait for nobody, and its flash and the exit with it.
void tst_MainWindow::questionsAfterTheCloseGetNoBox()
{
    QFETCH(QString, type);
    QFETCH(bool, expected);
    QFETCH(bool, written);
    MainWindow& window = makeWindow();
    window.show();
    firstPass();
    Asker asker;
    // With a blocking queued connection, the emitting thread waits until the window's slot has run
    // in this thread. So emits come only from the worker threads; emitting from this thread would
    // block it forever.
    connect(&asker, &Asker::ask, &window, &MainWindow::displayMessageBox, Qt::BlockingQueuedConnection);
    // In written rows the start is the opposite of the expected answer; otherwise it starts at the
    // expected answer, to show it is left alone.
    bool answer = written ? !expected : expected;
    // The asking worker stores its own thread id here, so the test can wait until it is asleep
    // inside the blocking emit.
    std::atomic<pid_t> asking{0};
    std::unique_ptr<QThread> flash(QThread::create([&] {
        asking = SleepingThread::currentId();
        emit asker.ask(type, QStringLiteral("Go on?"), &answer);
    }));
    // A second asker starts only after the close, for the "later questions" half of the test.
    std::unique_ptr<QThread> later(QThread::create([&] { emit asker.ask(type, QStringLiteral("Go on?"), &answer); }));
    // A check that fails leaves no thread waiting for an answer behind it.
    const auto release = qScopeGuard(
        [&] { (void)QTest::qWaitFor([&] { return flash->wait(1) && later->wait(1); }, 10000); });
    bool answeredWhileClosing = false;
    // The close emits closing, and this handler stands in for the terminate path that runs at that
    // point.
    connect(&window, &MainWindow::closing, this, [&] {
        // What terminate does first.
        QCoreApplication::processEvents();
        // True when the flash thread ends within 5 seconds, which means its blocking emit has
        // returned with an answer.
        answeredWhileClosing = flash->isFinished() || flash->wait(5000);
    });
    ModalDialogDriver dialogs;
    // From here any dialog that appears is unexpected; allAnswered below checks that no such
    // dialog was shown.
    dialogs.closeUnexpected();

    // From here until the close this thread handles no event: the question waits in its queue.
    flash->start();
    // Only once the worker is asleep in the emit is the question surely sitting in this thread's
    // queue.
    QVERIFY(SleepingThread::waitUntilAsleep(asking));
    QVERIFY(window.close());

    // The question was answered inside the close, not after it.
    QVERIFY(answeredWhileClosing);
    QCOMPARE(answer, expected);
    // Events the close left queued are run before dialogs are checked, so a box posted late would
    // still be caught.
    QCoreApplication::processEvents();
    QVERIFY2(dialogs.allAnswered(), qPrintable(dialogs.failures().join('\n')));

    // Later questions too: the window never asks again.
    answer = written ? !expected : expected;
    later->start();
    // This polls the event loop while it waits, so the queued question can run in this thread and
    // release the worker.
    QVERIFY(QTest::qWaitFor([&] { return later->isFinished(); }, 10000));
    QCOMPARE(answer, expected);
    QVERIFY2(dialogs.allAnswered(), qPrintable(dialogs.failures().join('\n')));
}

void tst_MainWindow::systemTrayNotificationIsTraced_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::newRow("notifications on") << true;
    QTest::newRow("notifications off") << false;
}

void tst_MainWindow::systemTrayNotificationIsTraced()
{
    QFETCH(bool, enabled);
    // The flag is set before the window is made, so the window reads the value this row chose.
    ToolConst::DISPLAY_SYSTRAY_NOTIFICATION = enabled;
    // TRACE is needed for the trace line to be logged at all.
    MessageHandler::instance()->setLogLevel(TRACE);
    MainWindow& window = makeWindow();
    LoggerBridge bridge;
    bridge.bind(window);
    m_flashManager = std::make_unique<FlashManager>();
    window.setFlashManager(m_flashManager.get());
    const RecordedLog log;
    // The manager's signal is emitted by hand, with the same arguments a finished flash would
    // give.
    emit m_flashManager->postSystemTrayNotification(Logger::INFO, kApplicationName, QStringLiteral("Flash Success"));
    // With notifications on, the trace line appears; with them off it never does.
    QTRY_COMPARE(log.lines().contains(QStringLiteral("TRACE|Sending system tray notification: \"Flash Success\"")),
                 enabled);
    if (!enabled) {
        // With notifications off, pending events are run first; after that, nothing at all may
        // have been logged.
        QCoreApplication::processEvents();
        QVERIFY(log.lines().isEmpty());
    }
}

void tst_MainWindow::eightHiddenDeviceViewsAtTheTop()
{
    makeWindow();
    QLayout* layout = child<QWidget>(QStringLiteral("scrollAreaWidgetContents"))->layout();
    // The first eight layout items must be device views. Items after them are not checked one by
    // one, but the total count of views must still be exactly eight.
    QVERIFY(layout->count() >= 8);
    for (int index = 0; index < 8; ++index) {
        auto* view = qobject_cast<QPhoneWidget*>(layout->itemAt(index)->widget());
        QVERIFY2(view, qPrintable(QStringLiteral("no device view at %1").arg(index)));
        QVERIFY(view->isHidden());
        // At construction every view is hidden and has no device.
        QVERIFY(view->getDevice().isNull());
    }
    QCOMPARE(deviceViews().size(), 8);
    // Views are aligned to the top of the scroll area.
    QCOMPARE(layout->alignment(), Qt::Alignment(Qt::AlignTop));
}

void tst_MainWindow::knownDevicesAreBoundOnceInPortOrder()
{
    // The fixture is built with the same allocator the window's views expect, so deviceAt returns
    // objects comparable to getDevice().
    DeviceManagerFixture fixture(FlashDevice2::DeviceAllocator);
    QVERIFY(fixture.isValid());
    // Plugged in the reverse of port order.
    QVERIFY(fixture.sim.addDevice("B", "1-3", "pos", {}));
    QVERIFY(fixture.sim.addDevice("A", "1-2", "mos", {"--vendor", "8087"}));
    // The scan runs before the window is made, so the devices are already known when the manager
    // is set.
    QVERIFY(fixture.scan());
    MainWindow& window = makeWindow();
    window.setDeviceManager(&fixture.manager);

    const QList<QPhoneWidget*> views = deviceViews();
    // Views follow port order: 1-2 takes the first view even though it was plugged in second.
    QCOMPARE(views.at(0)->getDevice(), fixture.deviceAt<FlashDevice2>(PortNumber::usbPort("1-2")));
    QCOMPARE(views.at(1)->getDevice(), fixture.deviceAt<FlashDevice2>(PortNumber::usbPort("1-3")));
    QVERIFY(!views.at(0)->isHidden());
    QVERIFY(!views.at(1)->isHidden());
    // Every view after the two bound ones stays empty and hidden.
    for (int index = 2; index < views.size(); ++index) {
        QVERIFY(views.at(index)->getDevice().isNull());
        QVERIFY(views.at(index)->isHidden());
    }

    // A device that comes back later keeps its one view.
    QVERIFY(fixture.runTool("adb", {"-s", "A", "reboot", "bootloader"}));
    QVERIFY(fixture.scan());
    // Queued device changes reach the views once events are run.
    QCoreApplication::processEvents();
    QCOMPARE(views.at(0)->getDevice(), fixture.deviceAt<FlashDevice2>(PortNumber::usbPort("1-2")));
    // The rebooted device has not taken a second view: every view from the third on is still
    // empty.
    for (int index = 2; index < views.size(); ++index)
        QVERIFY(views.at(index)->getDevice().isNull());
}

void tst_MainWindow::nullManagersAreIgnored()
{
    DeviceManagerFixture fixture(FlashDevice2::DeviceAllocator);
    QVERIFY(fixture.isValid());
    MainWindow& window = makeWindow();
    // A null flash manager is passed before any real one is set.
    window.setFlashManager(nullptr);
    window.setDeviceManager(&fixture.manager);
    // A null device manager after a real one leaves the real one in place, as the check below
    // shows.
    window.setDeviceManager(nullptr);

    // The manager set before still reaches the views.
    QVERIFY(fixture.sim.addDevice("A", "1-2", "mos", {}));
    QVERIFY(fixture.scan());
    // The device is added after the window is bound. The check retries because the views learn of
    // it through events.
    QTRY_VERIFY(!deviceViews().at(0)->getDevice().isNull());
}

void tst_MainWindow::clearDevices_data()
{
    QTest::addColumn<bool>("unplugged");
    QTest::newRow("connected and idle") << false;
    QTest::newRow("unplugged") << true;
}

void tst_MainWindow::clearDevices()
{
    QFETCH(bool, unplugged);
    DeviceManagerFixture fixture(FlashDevice2::DeviceAllocator);
    QVERIFY(fixture.isValid());
    QVERIFY(fixture.sim.addDevice("A", "1-2", "mos", {}));
    QVERIFY(fixture.scan());
    MainWindow& window = makeWindow();
    window.setDeviceManager(&fixture.manager);
    QPhoneWidget* view = deviceViews().at(0);
    // The device pointer is kept so the view's binding can be compared after the clear.
    const FlashDevice2Ptr device = view->getDevice();
    QVERIFY(device);
    // A status text is fed in directly, so the clear has something to remove.
    view->onFlashInfo(device, QStringLiteral("Flash failed"));
    auto* status = view->findChild<QLabel*>(QStringLiteral("status"));
    QCOMPARE(status->text(), QStringLiteral("Flash failed"));
    if (unplugged) {
        QVERIFY(fixture.sim.unplug("A"));
        QVERIFY(fixture.scan());
        // The test waits until the view itself reports the unplugged device as disconnected.
        QTRY_VERIFY(view->isDisconnected());
    }

    child<QPushButton>(QStringLiteral("pushButton_clearDisconnectedDevices"))->click();
    // The status text is cleared in both rows. A connected, idle view stays shown with its device;
    // an unplugged one is hidden and emptied.
    QCOMPARE(status->text(), QString());
    QCOMPARE(view->isHidden(), unplugged);
    QCOMPARE(view->getDevice().isNull(), unplugged);
}

// QTEST_MAIN makes the application object and runs every private slot. The moc include is needed
// because Q_OBJECT classes are declared in this .cpp file.
QTEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"
