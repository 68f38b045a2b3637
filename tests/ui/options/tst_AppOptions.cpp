// The options dialog on a fresh home folder: what opening writes, what OK saves (settings, tools
// file, flash manager), Restore, the tools table's look, the folder deletion and its refusals, the
// result-template checks, and the window's action that opens it.

#include "ui/options/AppOptions.h"

#include "ModalDialogDriver.h"
#include "OptionsHome.h"
#include "RecordingLogSink.h"
#include "core/MessageHandler.h"
#include "core/Setting.h"
#include "engine/FlashManager.h"
#include "model/FlashCommand.h"
#include "tools/BuiltInKinds.h"
#include "ui/MainWindow.h"
#include "ui/UiResources.h"
#include "ui/widgets/FileBrowserWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QThread>
#include <QToolButton>
#include <QtTest>

#include <memory>

// Each test gets a fresh home folder and flash manager from init(), opens at most one dialog
// through open(), and cleanup() tears them down in reverse order. Settings and tools are read back
// from the files on disk rather than from the dialog, so every check covers what a next launch
// would see.
class tst_AppOptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void openingWritesTheDefaultsEvenWhenCancelled();
    // QtTest runs the test function once for each row its _data function adds, and QFETCH in the
    // test reads that row's columns by name.
    void hexFieldsFallBackToTheirDefaults_data();
    void hexFieldsFallBackToTheirDefaults();
    void partlyTypedGpFlagIsRefused();
    void behaviourIsSavedAsZeroOrOne_data();
    void behaviourIsSavedAsZeroOrOne();
    void clearedAdbPathSavesTheDefault();
    void clearedUserToolIsRemovedAndUnregistered();
    void removeKeepsTheBuiltInRows();
    void restoreThenCancelKeepsTheDefaults();
    void fieldsLoadSaveAndRestore_data();
    void fieldsLoadSaveAndRestore();
    void okCreatesTheChosenFolders_data();
    void okCreatesTheChosenFolders();
    void savedFileIsByteForByte_data();
    void savedFileIsByteForByte();
    void toolCellsShowTheirPath_data();
    void toolCellsShowTheirPath();
    void toolRowsTheFileCannotKeepAreRefused_data();
    void toolRowsTheFileCannotKeepAreRefused();
    void toolsFileThatCannotBeWrittenIsReported();
    void settingsFileThatMayNotBeUsedIsLeftAsItWas();
    void deleteEmptiesTheDownloadFolder();
    void deleteRefusesFoldersThatHoldTooMuch_data();
    void deleteRefusesFoldersThatHoldTooMuch();
    void deleteThatFailsSaysSo();
    void applicationLogChangeIsNoticed();
    void logTabKeepsItsRowsTogether();
    void templateChecksSayWhere_data();
    void templateChecksSayWhere();
    void windowActionOpensTheDialog();

private:
    // Must run before table(), rowOf(), clearPath() or clickOk(), since they all dereference
    // m_options.
    AppOptions& open();
    // Dereferences findChild's result directly, so a renamed table crashes the test instead of
    // failing one check.
    QTableView& table() { return *m_options->findChild<QTableView*>("m_pkExternalToolsTable"); }
    // Returns -1 when no row's first column equals `id`.
    int rowOf(const QString& id);
    // Clears the path cell of `id` through the table's editor, as a user does.
    void clearPath(const QString& id);
    void clickOk();
    // Returns the script's full path, or an empty string when it could not be opened or written;
    // the result of setting permissions is not checked.
    QString writeTool(const QString& name, bool executable);
    void saveToolsFile();
    // The editor open in the tools table (the name cell's, or the path cell's field).
    QLineEdit* cellEditor();
    // Types `text` into the cell's editor, as a user does.
    void typeIntoCell(int row, int column, const QString& text);
    // `text` with @HOME@ replaced by the test's home folder.
    QString inHome(QString text) const { return text.replace("@HOME@", m_home->path()); }

    // Dropped last in cleanup(), so the temporary folder and HOME outlive the manager and the
    // dialog.
    std::unique_ptr<OptionsHome> m_home;
    std::unique_ptr<FlashManager> m_manager;
    std::unique_ptr<AppOptions> m_options;
    // Cleared by init() and bound to each new dialog by open(), so only the current test's log
    // lines are compared.
    RecordingLogSink m_sink;
};

namespace {

// Returns null when no widget has that name; most callers dereference it at once, so a wrong name
// crashes the test.
template <class T>
T* child(QWidget& dialog, const char* name)
{
    return dialog.findChild<T*>(QLatin1String(name));
}

// What a field of the dialog shows, as text: "true" or "false" for a box or a checkable group.
QString shownBy(const QWidget* field)
{
    // Gives the same text fieldsLoadSaveAndRestore_data uses for boxes and groups, so a checked
    // group reads "true".
    auto checked = [](bool on) { return QString(on ? "true" : "false"); };
    // The casts match only the listed widget types; any other widget yields "(not a field)", which
    // no data row expects, so the compare fails with a readable value.
    if (auto* box = qobject_cast<const QCheckBox*>(field))
        return checked(box->isChecked());
    if (auto* group = qobject_cast<const QGroupBox*>(field))
        return checked(group->isChecked());
    if (auto* spin = qobject_cast<const QSpinBox*>(field))
        return QString::number(spin->value());
    if (auto* line = qobject_cast<const QLineEdit*>(field))
        return line->text();
    if (auto* text = qobject_cast<const QTextEdit*>(field))
        return text->toPlainText();
    return QStringLiteral("(not a field)");
}

// Leaves `value` in the field through the widget's own setter: many fields are hidden, read-only
// or filled by a chooser, so no typing reaches them.
void enter(QWidget* field, const QString& value)
{
    // Any text but exactly "true" unchecks a box or group; a spin box gets toInt(), so non-numeric
    // text sets 0; a widget of another type is left as it was, with no error.
    if (auto* box = qobject_cast<QCheckBox*>(field))
        box->setChecked(value == "true");
    else if (auto* group = qobject_cast<QGroupBox*>(field))
        group->setChecked(value == "true");
    else if (auto* spin = qobject_cast<QSpinBox*>(field))
        spin->setValue(value.toInt());
    else if (auto* line = qobject_cast<QLineEdit*>(field))
        line->setText(value);
    else if (auto* text = qobject_cast<QTextEdit*>(field))
        text->setPlainText(value);
}

// The value in use of the setting stored under `key`, as the file would keep it.
QString inUseUnder(const QString& key)
{
    // Scans every setting of every list and returns the first one whose key matches, in its stored
    // form; e.g. a boolean setting in use as true gives "true".
    for (const SettingList* list : SettingList::everyList()) {
        for (const SettingBase* setting : list->settings()) {
            if (setting->key() == key)
                return setting->stored().toString();
        }
    }
    // No data row expects this text, so a key no list holds fails the compare.
    return QStringLiteral("(no setting)");
}

// A missing or unreadable file gives an empty array, the same as an empty file;
// savedFileIsByteForByte therefore checks that its expected data is not empty.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Expected both as a message box text and as a warning log line whenever an application-log
// setting changes on OK.
const QString kNextLaunchNotice = QStringLiteral(
    "Changes on application logs settings will take effect on next launch.");

} // namespace

// Runs once, before every test function, so these application-wide settings hold for all of them.
void tst_AppOptions::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Quillon Lite"));
    UiResources::init();
    // Each of the four font-size properties is set to 11 on the application object.
    for (const char* property :
         {"FONT_SIZE_GENERAL", "FONT_SIZE_LOGGER", "FONT_SIZE_TOOL_BUTTON", "FONT_SIZE_LOG_BUTTON"})
        qApp->setProperty(property, 11);
    // Registered once for the whole run; later tests rely on the built-in tool kinds being known.
    BuiltInKinds::registerAll();
}

// Runs before each test function and each data row.
void tst_AppOptions::init()
{
    // Constructing OptionsHome points HOME at a new temporary folder, so the settings and tools
    // files start absent for every test.
    m_home = std::make_unique<OptionsHome>();
    QVERIFY(m_home->isValid());
    // Created after the home, so it is built while HOME already points into the fresh folder.
    m_manager = std::make_unique<FlashManager>();
    m_sink.clear();
}

void tst_AppOptions::cleanup()
{
    // The dialog goes first because it was built on *m_manager; the home goes last so its folder
    // stays in place while the others are destroyed.
    m_options.reset();
    m_manager.reset();
    m_home.reset();
}

AppOptions& tst_AppOptions::open()
{
    // Replaces any dialog open before; the manager is passed by reference, so it must outlive the
    // dialog.
    m_options = std::make_unique<AppOptions>(*m_manager);
    // Binding here lets m_sink.texts() collect only what this dialog logs.
    m_sink.bind(*m_options);
    // Shown non-modally, so the test keeps control and drives the widgets directly; message boxes
    // the dialog opens are answered by a ModalDialogDriver.
    m_options->show();
    return *m_options;
}

int tst_AppOptions::rowOf(const QString& id)
{
    QAbstractItemModel* model = table().model();
    // Linear scan of the model's rows comparing column 0's display text exactly, so "adb" does not
    // match "adb2".
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString() == id)
            return row;
    }
    return -1;
}

void tst_AppOptions::clearPath(const QString& id)
{
    // When `id` has no row, rowOf gives -1, the index is invalid, no editor opens and the QVERIFY
    // below fails.
    const QModelIndex index = table().model()->index(rowOf(id), 1);
    table().setCurrentIndex(index);
    table().edit(index);
    // The path cell's editor is a FileBrowserWidget whose text field is a QLineEdit inside it.
    auto* editor = table().findChild<FileBrowserWidget*>();
    QVERIFY(editor);
    auto* field = editor->findChild<QLineEdit*>();
    QVERIFY(field);
    // Focus, select-all and a Delete key press clear the text through key events, the way a user
    // would, rather than through setText.
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    // A failed check inside this void helper returns from the helper only; QtTest still records
    // the test as failed.
    QCOMPARE(field->text(), QString());
}

void tst_AppOptions::clickOk()
{
    // Pressing the button box's Ok runs the dialog's accept path just as a user's click does.
    auto* buttons = child<QDialogButtonBox>(*m_options, "buttonBox");
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

QString tst_AppOptions::writeTool(const QString& name, bool executable)
{
    // Written into the test's home folder, which is removed with it at cleanup.
    QFile file(m_home->path(name));
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\nexit 0\n") <= 0)
        return QString();
    file.close();
    // Only the owner's bits are set; without ExeOwner the file is an existing but non-executable
    // tool, the "plain" case of toolCellsShowTheirPath.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | (executable ? QFile::ExeOwner : QFile::Permissions()));
    return file.fileName();
}

void tst_AppOptions::saveToolsFile()
{
    // Writes the singleton's tool list to the default tools file the dialog loads; on failure the
    // returned error text becomes the test's failure message.
    QString error;
    QVERIFY2(ExternalToolManager::instance().saveFile(FMConst::defaultExternalToolsSettingsFileName, error),
             qPrintable(error));
}

QLineEdit* tst_AppOptions::cellEditor()
{
    // Closed editors may linger as hidden children of the viewport, so only a visible one is
    // taken; the name cell's editor is itself a QLineEdit, and the path cell's FileBrowserWidget
    // holds one.
    for (auto* field : table().viewport()->findChildren<QLineEdit*>()) {
        if (field->isVisible())
            return field;
    }
    return nullptr;
}

void tst_AppOptions::typeIntoCell(int row, int column, const QString& text)
{
    const QModelIndex index = table().model()->index(row, column);
    table().setCurrentIndex(index); // commits the editor open before
    // Opens the editor for the cell that was just made current.
    table().edit(index);
    QLineEdit* field = cellEditor();
    QVERIFY(field);
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    // Types the text one key at a time, so any validation in the editor sees each character.
    QTest::keyClicks(field, text);
    QCOMPARE(field->text(), text);
}

// Opening the dialog writes the settings file even when the user then cancels.
void tst_AppOptions::openingWritesTheDefaultsEvenWhenCancelled()
{
    // Passes only because init() gave this test a fresh home with no settings file.
    QVERIFY(!QFile::exists(ToolConst::defaultOptionName));
    AppOptions& options = open();
    options.reject();
    // Values are compared as strings, so a bool expects "true" or "false" and an int its digits,
    // e.g. TOOL_BEHAVIOR 1 must read back as "1".
    const QMap<QString, QVariant> expected{{"OVERRIDE_GP_FLAG", false},
                                           {"GP_FLAG", "0x80000045"},
                                           {"ALWAYS_UNZIP_FLAG", true},
                                           {"ALWAYS_UNZIP_FLAG_ARTIFACTORY", false},
                                           {"TOOL_BEHAVIOR", 1},
                                           {"REMOVE_UNZIPPED_DIR_FLAG", false},
                                           {"REMOVE_HISTORY_FLAG", true},
                                           {"REMOVE_HISTORY_ASK", true},
                                           {"REMOVE_HISTORY_AGE", 14},
                                           {"AutoReloadLocalTabSettings", false},
                                           {"AutoReloadEditorTabSettings", true},
                                           {"DisplaySystrayNotification", true},
                                           {"DisplayDocumentationPopup", true},
                                           {"StrOptDownloadDir", m_home->path(".flasher/.download")},
                                           {"StrOptCacheDir", m_home->path(".flasher/.configs")}};
    for (auto key = expected.begin(); key != expected.end(); ++key)
        QCOMPARE(OptionsHome::stored(key.key()).toString(), key.value().toString());

    // isHidden() is true only for widgets hidden explicitly, so these checks hold whichever tab is
    // current; the widget's name is the failure message.
    for (const char* hidden : {"checkBox_alwaysUnzipArtifactory", "groupBox_configFile", "groupBox_cacheManagement",
                               "widget_crashinfo", "flashLogResultGroup", "labelLogSeeDocumentation", "groupBox_usbmap",
                               "groupBoxStatusServer", "checkBox_reloadEditorTabFlashFile", "groupBox_autoupdater",
                               "widget_group_ethernet", "labelCacheDir", "changeCacheDir", "cacheDir", "deleteCacheDir",
                               "labelCommandTemplate", "m_pkChangeCommandTemplateDir", "m_pkCommandTemplateDir"})
        QVERIFY2(child<QWidget>(options, hidden)->isHidden(), hidden);
    for (const char* shown :
         {"downloadDir", "changeDownloadDir", "deleteDownloadDir", "groupBox_3", "checkBox_alwaysUnzip",
          "checkBox_reloadLocalTabFlashFile", "checkBox_displayDocumentationPopup",
          "checkBox_displaySystrayNotification", "checkBox_pollDeviceInfoOnDetection", "m_pkExternalToolsTable",
          "lineEditLogDirectory", "applicationLogGroup", "checkBoxForceGPFlag", "groupBox_scan", "checkBox_scanOnPlug"})
        QVERIFY2(!child<QWidget>(options, shown)->isHidden(), shown);
    // Shown but disabled, so the user sees the option but cannot change it.
    QVERIFY(!child<QCheckBox>(options, "checkBox_scanOnPlug")->isEnabled());
    // The three built-in tools get rows even though no tools file existed before opening.
    QCOMPARE(rowOf("fastboot") >= 0 && rowOf("adb") >= 0 && rowOf("dfuDownloader") >= 0, true);
    // The name cell of a built-in row is not editable, so a built-in tool cannot be renamed.
    QVERIFY(!(table().model()->flags(table().model()->index(rowOf("adb"), 0)) & Qt::ItemIsEditable));
}

void tst_AppOptions::hexFieldsFallBackToTheirDefaults_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("fallback");
    // Each row gives the field's object name, the settings key it saves to, and the default that
    // an emptied field falls back to.
    QTest::newRow("GP flag") << "gpFlags"
                             << "GP_FLAG"
                             << "0x80000045";
    QTest::newRow("vendor id") << "lineEdit_fastbootVendorID"
                               << "FASTBOOT_VENDOR_ID"
                               << "0x8087";
}

void tst_AppOptions::hexFieldsFallBackToTheirDefaults()
{
    QFETCH(QString, field);
    QFETCH(QString, key);
    QFETCH(QString, fallback);
    AppOptions& options = open();
    auto* edit = options.findChild<QLineEdit*>(field);
    // With no value in the new settings file, the field starts on its default.
    QCOMPARE(edit->text(), fallback); // nothing stored: the default
    // Tabs are chosen by index, 3 for the GP flag and 0 otherwise, so reordering the form's tabs
    // breaks this test.
    options.findChild<QTabWidget*>("tabOptions")->setCurrentIndex(field == "gpFlags" ? 3 : 0);
    options.findChild<QGroupBox*>("checkBoxForceGPFlag")->setChecked(true); // else the field takes no keys
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // The field keeps its "0x" prefix even when emptied, so this is the text OK sees.
    QCOMPARE(edit->text(), QString("0x")); // what a masked field reads when empty
    clickOk();
    // OK stores the default, not "0x", and puts the default back in the field.
    QCOMPARE(OptionsHome::stored(key).toString(), fallback);
    QCOMPARE(edit->text(), fallback);
}

// A GP flag with fewer than eight hex digits is refused on OK with a message; adding the missing
// digits makes OK accept it.
void tst_AppOptions::partlyTypedGpFlagIsRefused()
{
    AppOptions& options = open();
    options.findChild<QTabWidget*>("tabOptions")->setCurrentIndex(3);
    options.findChild<QGroupBox*>("checkBoxForceGPFlag")->setChecked(true);
    auto* edit = options.findChild<QLineEdit*>("gpFlags");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Typed after the kept prefix, "12" makes the text "0x12".
    QTest::keyClicks(edit, "12");
    QCOMPARE(edit->text(), QString("0x12"));

    // Refused with a message; the dialog stays open and nothing is stored.
    ModalDialogDriver driver;
    // Set up before the click, because the refusal appears while clickOk is being handled; the
    // answer records the box's text and presses Ok.
    driver.closeUnexpected();
    driver.answer(driver.readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    clickOk();
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(driver.texts(), QStringList{"The GP flag 0x12 is not complete: type its eight hex digits."});
    QVERIFY(options.isVisible());
    // The settings file still holds the value written on opening, so a refused OK saved nothing.
    QCOMPARE(OptionsHome::stored("GP_FLAG").toString(), QString("0x80000045"));

    // Completed: taken.
    QTest::keyClicks(edit, "345678");
    clickOk();
    QVERIFY(!options.isVisible());
    QCOMPARE(OptionsHome::stored("GP_FLAG").toString(), QString("0x12345678"));
}

void tst_AppOptions::behaviourIsSavedAsZeroOrOne_data()
{
    // Each row: the number stored before opening, the checkbox state it must give, and what OK
    // must save.
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("saved");
    QTest::newRow("2") << 2 << true << 1;
    QTest::newRow("0") << 0 << false << 0;
}

void tst_AppOptions::behaviourIsSavedAsZeroOrOne()
{
    QFETCH(int, stored);
    QFETCH(bool, checked);
    QFETCH(int, saved);
    // A stored 2 is neither 0 nor 1; it must still check the box and come back as 1.
    OptionsHome::store("TOOL_BEHAVIOR", stored);
    // Stale per-tool keys in the settings file; the checks at the end show that OK removes them.
    OptionsHome::store("FASTBOOT", "/old/fastboot");
    OptionsHome::store("ADB", "/old/adb");
    // A behaviour other than the stored one, so the check after OK shows that OK set the manager
    // from the box.
    m_manager->setFlashManagerBehavior(FMConst::FM_BEHAVIOR_ENUM::AlwaysCancel);
    AppOptions& options = open();
    QCOMPARE(child<QCheckBox>(options, "checkBox_pollDeviceInfoOnDetection")->isChecked(), checked);
    clickOk();
    QCOMPARE(OptionsHome::stored("TOOL_BEHAVIOR").toInt(), saved);
    // The manager, the setting in use and the file all agree on 0 or 1 after OK.
    QCOMPARE(int(m_manager->getFlashManagerBehavior()), saved);
    QCOMPARE(ToolConst::TOOL_BEHAVIOR.get(), saved);
    QVERIFY(!OptionsHome::stored("FASTBOOT").isValid());
    QVERIFY(!OptionsHome::stored("ADB").isValid());
}

// An emptied adb path saves the default adb command to the tools file and makes it the command in
// use.
void tst_AppOptions::clearedAdbPathSavesTheDefault()
{
    open();
    clearPath("adb");
    clickOk();
    QCOMPARE(OptionsHome::storedTool("adb").toString(), FMConst::defaultAdbCmd());
    QCOMPARE(FMConst::AdbCmd(), FMConst::defaultAdbCmd());
}

void tst_AppOptions::clearedUserToolIsRemovedAndUnregistered()
{
    // A user tool saved to the tools file and registered as a command factory before the dialog
    // opens.
    ExternalToolManager& tools = ExternalToolManager::instance();
    ToolConst::Init();
    tools.setTool("mytool", writeTool("mytool", true));
    saveToolsFile();
    tools.registerTools();
    // Confirms the registration took effect, so the final check shows the dialog undid it.
    QVERIFY(FlashCommand::ms_kFactories.count("mytool"));
    open();
    QVERIFY(rowOf("mytool") >= 0);
    clearPath("mytool");
    // Clearing the path and pressing OK removes the tool from the tools file, the manager's list
    // and the factories, while the built-in fastboot entry stays.
    clickOk();
    QVERIFY(!OptionsHome::storedTool("mytool").isValid());
    QVERIFY(OptionsHome::storedTool("fastboot").isValid());
    QVERIFY(!tools.getTools().contains("mytool"));
    QVERIFY(!FlashCommand::ms_kFactories.count("mytool"));
}

void tst_AppOptions::removeKeepsTheBuiltInRows()
{
    // One user tool next to the built-ins, so Remove has both kinds of row selected.
    ExternalToolManager::instance().setTool("mytool", writeTool("mytool", true));
    saveToolsFile();
    open();
    table().selectAll();
    QTest::mouseClick(child<QToolButton>(*m_options, "m_pkRemoveTool"), Qt::LeftButton);
    QStringList ids;
    for (int row = 0; row < table().model()->rowCount(); ++row)
        ids << table().model()->index(row, 0).data().toString();
    // After Remove with all rows selected, only the built-in rows remain, listed in this order.
    QCOMPARE(ids, QStringList({"adb", "dfuDownloader", "fastboot"}));
}

void tst_AppOptions::restoreThenCancelKeepsTheDefaults()
{
    // Non-default values, so Restore has something to put back.
    OptionsHome::store("ALWAYS_UNZIP_FLAG", false);
    OptionsHome::store("GP_FLAG", "0x12345678");
    ExternalToolManager::instance().setTool("mytool", writeTool("mytool", true));
    saveToolsFile();
    AppOptions& options = open();
    QVERIFY(!child<QCheckBox>(options, "checkBox_alwaysUnzip")->isChecked());
    QTest::mouseClick(child<QPushButton>(options, "buttonRestore"), Qt::LeftButton);
    // Cancel after Restore does not undo it: Restore itself writes the defaults to both files.
    options.reject();
    QCOMPARE(OptionsHome::stored("ALWAYS_UNZIP_FLAG").toBool(), true);
    QCOMPARE(OptionsHome::stored("GP_FLAG").toString(), QString("0x80000045"));
    QSettings file(FMConst::defaultExternalToolsSettingsFileName, QSettings::IniFormat);
    file.beginGroup("Tools");
    // The restored tools file keeps only the built-in tools; the user tool is gone.
    QCOMPARE(file.childKeys(), QStringList({"adb", "dfuDownloader", "fastboot"}));
    // Restore can be pressed again after use.
    QVERIFY(child<QPushButton>(options, "buttonRestore")->isEnabled());
}

void tst_AppOptions::fieldsLoadSaveAndRestore_data()
{
    // Every value is text and passes through inHome, so "@HOME@" in a row becomes the test's home
    // folder.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("stored");         // in the file before the dialog opens
    QTest::addColumn<QString>("shown");          // by the field once open
    QTest::addColumn<QString>("restored");       // by the field after Restore
    QTest::addColumn<QString>("restoredStored"); // in the file after Restore
    QTest::addColumn<QString>("edited");         // left in the field before OK
    QTest::addColumn<QString>("saved");          // in the file after OK
    QTest::addColumn<QString>("inUse");          // the setting's value after OK
    QTest::addColumn<bool>("noticed");           // OK says the change waits for the next launch

    // A field that shows what the file holds and stores what it shows.
    auto plain = [](const char* name, const QString& key, const QString& field, const QString& stored,
                    const QString& byDefault, const QString& edited, bool noticed = false) {
        QTest::newRow(name) << key << field << stored << stored << byDefault << byDefault << edited << edited << edited
                            << noticed;
    };
    plain("cache folder", "StrOptCacheDir", "cacheDir", "@HOME@/old/configs", "@HOME@/.flasher/.configs",
          "@HOME@/new/configs");
    plain("download folder", "StrOptDownloadDir", "downloadDir", "@HOME@/old/download", "@HOME@/.flasher/.download",
          "@HOME@/new/download");
    plain("templates folder", "UserCommandsTemplateFolder", "m_pkCommandTemplateDir", "@HOME@/old/templates",
          "@HOME@/.flasher/templates", "@HOME@/new/templates");
    plain("force sparsing", "FORCE_FASTBOOT_SPARSING", "checkBox_forceSparsing", "true", "false", "true");
    plain("sparsing size", "FASTBOOT_SPARSING_SIZE", "spinBox_sparsingSize", "250", "100", "300");
    plain("force vendor id", "FORCE_FASTBOOT_VENDOR_ID", "checkBox_forceFastbootVendorID", "true", "false", "true");
    plain("vendor id", "FASTBOOT_VENDOR_ID", "lineEdit_fastbootVendorID", "0x18d1", "0x8087", "0x2A70");
    plain("command delay", "COMMAND_DELAY", "spinBox_commandDelay", "1500", "0", "2500");
    plain("override GP flag", "OVERRIDE_GP_FLAG", "checkBoxForceGPFlag", "true", "false", "true");
    plain("GP flag", "GP_FLAG", "gpFlags", "0x12345678", "0x80000045", "0x0000ABCD");
    plain("unzip", "ALWAYS_UNZIP_FLAG", "checkBox_alwaysUnzip", "false", "true", "false");
    plain("unzip artifactory", "ALWAYS_UNZIP_FLAG_ARTIFACTORY", "checkBox_alwaysUnzipArtifactory", "true", "false",
          "true");
    plain("remove unzipped", "REMOVE_UNZIPPED_DIR_FLAG", "checkBox_removeUnzippedDirs", "true", "false", "true");
    plain("reload local tab", "AutoReloadLocalTabSettings", "checkBox_reloadLocalTabFlashFile", "true", "false",
          "true");
    plain("reload editor tab", "AutoReloadEditorTabSettings", "checkBox_reloadEditorTabFlashFile", "false", "true",
          "false");
    plain("systray", "DisplaySystrayNotification", "checkBox_displaySystrayNotification", "false", "true", "false");
    plain("documentation", "DisplayDocumentationPopup", "checkBox_displayDocumentationPopup", "false", "true", "false");
    plain("result log", "FlashLogResultEnabled", "flashLogResultGroup", "true", "false", "true");
    plain("result file name", "FlashLogResultFileName", "lineEditFlashLogResultPattern", "logs/${serial}.xml",
          FMConst::defaultFlashLogResultFileNamePattern, "${day}/${serial}.xml");
    plain("result content", "FlashLogResultContent", "textEditFlashLogResultContent", "<R>${status}</R>",
          FMConst::defaultFlashLogResultContent, "{\"result\": \"${status}\"}");
    plain("result append", "FlashLogResultAppendFile", "checkBoxFlashLogResultAppend", "true", "false", "true");
    // The application log starts with the program: OK says a change waits for the next launch.
    plain("log folder", "FlashLogDirectory", "lineEditLogDirectory", "@HOME@/old/logs", "@HOME@/.flasher/.log",
          "@HOME@/new/logs", true);
    plain("application log", "FlashLogAllFile", "applicationLogGroup", "true", "false", "true", true);
    plain("application log name", "FlashLogAllFileName", "lineEditApplicationLogPattern", "${day}.log",
          FMConst::defaultApplicationLogFileNamePattern, "${month}/${day}.log", true);

    // Read Android properties: any other number than 0 checks the box, which stores 1 or 0.
    QTest::newRow("behaviour") << "TOOL_BEHAVIOR"
                               << "checkBox_pollDeviceInfoOnDetection"
                               << "0"
                               << "false"
                               << "true"
                               << "1"
                               << "false"
                               << "0"
                               << "0" << false;
    // The history cleanup is shown only: Restore and OK leave the file as it was.
    QTest::newRow("remove history") << "REMOVE_HISTORY_FLAG"
                                    << "checkBox_removeHistory"
                                    << "false"
                                    << "false"
                                    << "false"
                                    << "false"
                                    << "true"
                                    << "false"
                                    << "false" << false;
    QTest::newRow("remove history ask") << "REMOVE_HISTORY_ASK"
                                        << "checkBox_removeHistoryAsk"
                                        << "false"
                                        << "false"
                                        << "false"
                                        << "false"
                                        << "true"
                                        << "false"
                                        << "false" << false;
    // Same for the age: 60 entered, 30 kept everywhere.
    QTest::newRow("remove history age") << "REMOVE_HISTORY_AGE"
                                        << "spinBox_removeHistoryAge"
                                        << "30"
                                        << "30"
                                        << "30"
                                        << "30"
                                        << "60"
                                        << "30"
                                        << "30" << false;
    // The USB port map is not offered: the dialog opens on its defaults, whatever the file holds,
    // and stores what the group holds. A map enabled without a file stays off.
    QTest::newRow("USB map") << "USB_MAP_ENABLED"
                             << "groupBox_usbmap"
                             << "true"
                             << "false"
                             << "false"
                             << "false"
                             << "true"
                             << "true"
                             << "false" << false;
    // The stored path shows as empty and Restore keeps it empty; a typed path is saved and put in
    // use.
    QTest::newRow("USB map file") << "USB_MAP_FILE"
                                  << "lineEdit_usbmap"
                                  << "@HOME@/ports.ini"
                                  << ""
                                  << ""
                                  << ""
                                  << "@HOME@/other.ini"
                                  << "@HOME@/other.ini"
                                  << "@HOME@/other.ini" << false;
}

// Each field shows what the file holds, Restore puts its default back in the field, the file and
// the value in use, and OK stores what the field then shows.
void tst_AppOptions::fieldsLoadSaveAndRestore()
{
    QFETCH(QString, key);
    QFETCH(QString, field);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, restored);
    QFETCH(QString, restoredStored);
    QFETCH(QString, edited);
    QFETCH(QString, saved);
    QFETCH(QString, inUse);
    QFETCH(bool, noticed);
    // Stored before opening so the dialog loads this value rather than the default.
    OptionsHome::store(key, inHome(stored));
    AppOptions& options = open();
    QWidget* widget = child<QWidget>(options, qPrintable(field));
    QVERIFY(widget);
    // Compared as text through shownBy, so boxes, groups, spin boxes and text fields share one row
    // format.
    QCOMPARE(shownBy(widget), inHome(shown));

    ModalDialogDriver driver;
    driver.closeUnexpected(); // Restore asks nothing and notices nothing
    QTest::mouseClick(child<QPushButton>(options, "buttonRestore"), Qt::LeftButton);
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(shownBy(widget), inHome(restored));
    // Restore writes the default to the file at once, before any OK.
    QCOMPARE(OptionsHome::stored(key).toString(), inHome(restoredStored));

    enter(widget, inHome(edited));
    // Only rows marked noticed expect the next-launch message; otherwise the earlier
    // closeUnexpected stays in effect for the OK click.
    if (noticed)
        driver.answer(driver.readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    clickOk();
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(driver.texts(), noticed ? QStringList{kNextLaunchNotice} : QStringList());
    // The dialog closes, so OK accepted the edited value.
    QVERIFY(!options.isVisible());
    QCOMPARE(OptionsHome::stored(key).toString(), inHome(saved));
    // Read from the setting object rather than the file, so it shows what the program now uses.
    QCOMPARE(inUseUnder(key), inHome(inUse));
}

void tst_AppOptions::okCreatesTheChosenFolders_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("key");
    QTest::newRow("cache") << "cacheDir"
                           << "StrOptCacheDir";
    QTest::newRow("download") << "downloadDir"
                              << "StrOptDownloadDir";
}

// OK creates a chosen folder that does not exist yet, including its missing parents, and stores
// its path.
void tst_AppOptions::okCreatesTheChosenFolders()
{
    QFETCH(QString, field);
    QFETCH(QString, key);
    AppOptions& options = open();
    // Three levels below home, none of which exists yet.
    const QString folder = m_home->path("chosen/deeper/still");
    QVERIFY(!QFileInfo::exists(folder));
    child<QLineEdit>(options, qPrintable(field))->setText(folder); // as the folder chooser leaves it
    clickOk();
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(OptionsHome::stored(key).toString(), folder);
}

void tst_AppOptions::savedFileIsByteForByte_data()
{
    // The second row shows that Restore over non-default values yields the same bytes as OK on a
    // fresh home.
    QTest::addColumn<bool>("restore");
    QTest::newRow("OK on a fresh home") << false;
    QTest::newRow("Restore over stored values, then Cancel") << true;
}

// The settings file that OK or Restore writes, as earlier versions wrote it: keys, order, defaults
// and quoting. Restore also puts back what is not the default and notices nothing.
void tst_AppOptions::savedFileIsByteForByte()
{
    QFETCH(bool, restore);
    // The expected file holds placeholders, replaced below by values known only when the test
    // runs.
    QByteArray expected = contentOf(QFINDTESTDATA("data/saved-defaults.opt"));
    QVERIFY(!expected.isEmpty());
    expected.replace("@HOME@", QFile::encodeName(m_home->path()));
    // Only the low byte of the thread count is written, e.g. 8 gives "8" and 260 gives "4".
    expected.replace("@THREADS@", QByteArray::number(QThread::idealThreadCount() & 0xff));
    if (restore) {
        // Each key here differs from its default; after Restore and Cancel the file must still
        // match the defaults file byte for byte.
        const QMap<QString, QVariant> changed{{"ALWAYS_UNZIP_FLAG", false},
                                              {"AutoReloadEditorTabSettings", false},
                                              {"COMMAND_DELAY", 1500},
                                              {"FASTBOOT_VENDOR_ID", "0x18d1"},
                                              {"FlashLogAllFile", true},
                                              {"FlashLogDirectory", m_home->path("logs")},
                                              {"FlashLogResultContent", "<R/>"},
                                              {"GP_FLAG", "0x12345678"},
                                              {"OVERRIDE_GP_FLAG", true},
                                              {"StrOptDownloadDir", m_home->path("download")},
                                              {"TOOL_BEHAVIOR", 0},
                                              {"USB_MAP_ENABLED", true},
                                              {"USB_MAP_FILE", m_home->path("ports.ini")},
                                              {"UserCommandsTemplateFolder", m_home->path("templates")}};
        for (auto value = changed.begin(); value != changed.end(); ++value)
            OptionsHome::store(value.key(), value.value());
    }
    AppOptions& options = open();
    ModalDialogDriver driver;
    // Any modal box during OK or Restore is unexpected and fails the test.
    driver.closeUnexpected();
    if (restore) {
        QTest::mouseClick(child<QPushButton>(options, "buttonRestore"), Qt::LeftButton);
        options.reject();
    } else {
        clickOk();
    }
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    // Compares raw bytes, so key order, quoting and line endings all count.
    QCOMPARE(contentOf(ToolConst::defaultOptionName), expected);
}

void tst_AppOptions::toolCellsShowTheirPath_data()
{
    QTest::addColumn<QString>("id");
    // "exec" and "plain" become a written script, "folder" the Documents folder OptionsHome
    // creates, and "" an empty path.
    QTest::addColumn<QString>("path"); // "exec", "plain" (not executable), "folder", "" empty
    QTest::addColumn<bool>("struckOut");
    QTest::addColumn<bool>("redBold");
    QTest::addColumn<bool>("orange");
    // Expected styles: an empty path is struck out; a folder or a non-executable file is red and
    // bold; an existing executable is plain, except for "sleep", which is orange.
    QTest::newRow("empty path") << "mytool"
                                << "" << true << false << false;
    QTest::newRow("folder") << "mytool"
                            << "folder" << false << true << false;
    QTest::newRow("not executable") << "mytool"
                                    << "plain" << false << true << false;
    QTest::newRow("user tool") << "mytool"
                               << "exec" << false << false << false;
    QTest::newRow("internal tool") << "sleep"
                                   << "exec" << false << false << true;
    QTest::newRow("built-in program") << "adb"
                                      << "exec" << false << false << false;
}

void tst_AppOptions::toolCellsShowTheirPath()
{
    QFETCH(QString, id);
    QFETCH(QString, path);
    QFETCH(bool, struckOut);
    QFETCH(bool, redBold);
    QFETCH(bool, orange);
    QString file;
    // Both cases write the same file name; only the executable bit differs.
    if (path == "exec" || path == "plain")
        file = writeTool("tool", path == "exec");
    else if (path == "folder")
        file = m_home->path("Documents");
    open();
    // Appends the row through the model directly, bypassing the Add button, so only the styling is
    // checked.
    const int row = table().model()->rowCount();
    table().model()->insertRow(row);
    table().model()->setData(table().model()->index(row, 0), id);
    table().model()->setData(table().model()->index(row, 1), file);
    // Both the name cell and the path cell of the row must carry the same style.
    for (int column : {0, 1}) {
        QStyleOptionViewItem option;
        // Starting from black means a cell left unstyled reads as neither red nor orange.
        option.palette.setColor(QPalette::Text, Qt::black);
        // Called directly on a fresh option, as a view would before painting the cell.
        setExternalToolStyle(&option, table().model()->index(row, column));
        QCOMPARE(option.font.strikeOut(), struckOut);
        QCOMPARE(option.palette.color(QPalette::Text) == QColor(Qt::red), redBold);
        QCOMPARE(option.font.weight() == QFont::Bold, redBold);
        QCOMPARE(option.palette.color(QPalette::Text) == QColor(253, 184, 19), orange);
    }
}

void tst_AppOptions::toolRowsTheFileCannotKeepAreRefused_data()
{
    QTest::addColumn<QString>("id");
    // The %1 in a refusal is filled with the tool's path when the test compares it.
    QTest::addColumn<QString>("refusal"); // %1: the tool's path
    // A "/" makes a settings sub-group: the tool would be gone at the next start.
    QTest::newRow("a slash")
        << "vendor/flasher"
        << "The external tool name \"vendor/flasher\" cannot be stored: a name cannot contain \"/\".";
    QTest::newRow("no name") << ""
                             << "The external tool %1 has no name.";
}

// A tool row whose name the tools file cannot keep makes OK fail with a warning and a message;
// nothing is saved, and renaming the row lets OK save everything.
void tst_AppOptions::toolRowsTheFileCannotKeepAreRefused()
{
    QFETCH(QString, id);
    QFETCH(QString, refusal);
    const QString path = writeTool("flasher", true);
    AppOptions& options = open();
    auto* unzip = child<QCheckBox>(options, "checkBox_alwaysUnzip");
    // A settings change made alongside, so the stored value shows whether the refused OK saved
    // anything.
    unzip->setChecked(!unzip->isChecked());
    auto* tabs = child<QTabWidget>(options, "tabOptions");
    tabs->setCurrentWidget(child<QWidget>(options, "tabExternalTools"));
    QTest::mouseClick(child<QToolButton>(options, "m_pkAddTool"), Qt::LeftButton);
    // Add appends the new row at the end of the table.
    const int row = table().model()->rowCount() - 1;
    QVERIFY(cellEditor()); // Add opens the new name
    typeIntoCell(row, 0, id);
    typeIntoCell(row, 1, path);
    // Leaving the tools tab lets the test check that a refusal brings it back into view.
    tabs->setCurrentIndex(0);
    ModalDialogDriver driver;
    // The refusal's message box opens during the OK click, so its answer is set up first.
    driver.answer(driver.readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    clickOk();
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(driver.texts(), QStringList{refusal.arg(path)});
    // The same text is also logged as a warning.
    QCOMPARE(m_sink.texts(Logger::Warning), QStringList{refusal.arg(path)});

    // Nothing saved; the dialog stays open on the row to mend.
    QVERIFY(options.isVisible());
    // Still the value from before the toggle: the refused OK stored nothing.
    QCOMPARE(OptionsHome::stored("ALWAYS_UNZIP_FLAG").toBool(), !unzip->isChecked());
    QSettings file(FMConst::defaultExternalToolsSettingsFileName, QSettings::IniFormat);
    // The tools file still holds only the three built-in tools, written when the dialog opened.
    QCOMPARE(file.allKeys(), QStringList({"Tools/adb", "Tools/dfuDownloader", "Tools/fastboot"}));
    QCOMPARE(tabs->currentWidget()->objectName(), QString("tabExternalTools"));
    // The current cell is the new row's name, the part the user must change.
    QCOMPARE(table().currentIndex(), table().model()->index(row, 0));

    // Named as the file can keep it, it is kept.
    typeIntoCell(row, 0, "flasher");
    // This OK must succeed with no message box at all.
    driver.closeUnexpected();
    clickOk();
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QVERIFY(!options.isVisible());
    QCOMPARE(OptionsHome::storedTool("flasher").toString(), path);
    // The settings change toggled at the start is saved together with the tool.
    QCOMPARE(OptionsHome::stored("ALWAYS_UNZIP_FLAG").toBool(), unzip->isChecked());
}

void tst_AppOptions::toolsFileThatCannotBeWrittenIsReported()
{
    // The tools file written while the dialog loaded is replaced below by a folder of the same
    // name, so saving the tools file cannot succeed.
    AppOptions& options = open(); // its load has written the tools file
    const QString toolsFile = FMConst::defaultExternalToolsSettingsFileName;
    // A folder where the file was: nothing replaces it.
    QVERIFY(QFile::remove(toolsFile) && QDir().mkpath(toolsFile));
    ModalDialogDriver driver;
    driver.answer(driver.readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    clickOk();
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    const QString error = QStringLiteral("The tools are not saved: %1 is a folder, not a regular file")
                              .arg(QDir::toNativeSeparators(toolsFile));
    // The box shows a fixed first line followed by the error, while the log holds the error alone.
    QCOMPARE(driver.texts(), QStringList{"The external tools could not be saved.\n" + error});
    QCOMPARE(m_sink.texts(Logger::Error), QStringList{error});
    // The dialog stays open after the failure.
    QVERIFY(options.isVisible());
}

void tst_AppOptions::settingsFileThatMayNotBeUsedIsLeftAsItWas()
{
    // Bytes that no settings file holds, which QSettings would read as keys and write back.
    const QByteArray noise = QByteArray("GP_FLAG=0x1\n") + QByteArray("\x03\xfa=\x00\n", 5);
    // The settings file's folder may not exist in a fresh home, so it is made before the file is
    // written.
    QVERIFY(QDir().mkpath(QFileInfo(ToolConst::defaultOptionName).path()));
    QFile file(ToolConst::defaultOptionName);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(noise) == noise.size());
    file.close();

    AppOptions& options = open();
    // The dialog shows the values in use: the defaults, as from an empty file.
    QCOMPARE(child<QLineEdit>(options, "gpFlags")->text(), QStringLiteral("0x80000045"));
    // A change, so that OK has something it would write.
    child<QCheckBox>(options, "checkBox_alwaysUnzip")->click();
    clickOk();

    const QString refusal = QDir::toNativeSeparators(ToolConst::defaultOptionName) + " is not a text file";
    // The refusal is logged as a warning naming the file.
    QCOMPARE(m_sink.texts(Logger::Warning), QStringList{"Settings not saved: " + refusal});
    // The file keeps its exact bytes after OK.
    QCOMPARE(contentOf(ToolConst::defaultOptionName), noise);
}

// Deleting the download folder removes everything inside it, nested files included, but keeps the
// folder itself, and says so.
void tst_AppOptions::deleteEmptiesTheDownloadFolder()
{
    const QString folder = m_home->path("downloads");
    QVERIFY(QDir().mkpath(folder + "/sub"));
    QFile file(folder + "/sub/image.zip");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    OptionsHome::store("StrOptDownloadDir", folder);
    AppOptions& options = open();
    ModalDialogDriver driver;
    driver.answer(driver.readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    QTest::mouseClick(child<QToolButton>(options, "deleteDownloadDir"), Qt::LeftButton);
    // Polls with the event loop running, up to QtTest's default timeout, until the success message
    // has been answered.
    QTRY_VERIFY(driver.allAnswered());
    QCOMPARE(driver.texts(), QStringList{"Delete download directory succeed"});
    QVERIFY(QFileInfo(folder).isDir());
    // Hidden is included, so leftover dot files would also fail the check.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void tst_AppOptions::deleteRefusesFoldersThatHoldTooMuch_data()
{
    // "link" stands for a symbolic link in the home folder pointing at a folder with a file in it.
    QTest::addColumn<QString>("folder"); // "~" for the home folder
    QTest::newRow("empty field") << "";
    QTest::newRow("root") << "/";
    QTest::newRow("home") << "~";
    QTest::newRow("above home") << "~/..";
    QTest::newRow("a link") << "link";
}

void tst_AppOptions::deleteRefusesFoldersThatHoldTooMuch()
{
    QFETCH(QString, folder);
    // Something to lose in the home folder and behind the link.
    QVERIFY(QDir().mkpath(m_home->path("kept")));
    QFile keep(m_home->path("kept/precious"));
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.close();
    QVERIFY(QFile::link(m_home->path("kept"), m_home->path("link")));
    AppOptions& options = open();
    QString text = folder;
    // "~" is replaced first, so "~/.." becomes the folder above home.
    text.replace("~", m_home->path()).replace("link", m_home->path("link"));
    child<QLineEdit>(options, "downloadDir")->setText(text);
    ModalDialogDriver driver;
    int icon = -1;
    // The answer records the box's icon before pressing Ok, so the test can check that the refusal
    // is shown as an error.
    driver.answer(driver.readBoxText([&icon](QWidget* modal) {
        icon = int(static_cast<QMessageBox*>(modal)->icon());
        return ModalDialogDriver::pressButton(QDialogButtonBox::Ok)(modal);
    }));
    QTest::mouseClick(child<QToolButton>(options, "deleteDownloadDir"), Qt::LeftButton);
    QTRY_VERIFY(driver.allAnswered());
    QCOMPARE(icon, int(QMessageBox::Critical));
    // value(0) gives an empty string when nothing was recorded, so the check fails instead of
    // indexing past the end.
    QVERIFY2(driver.texts().value(0).startsWith("Delete download directory refused\n"),
             qPrintable(driver.texts().value(0)));
    // The file behind the link and in home survives every refused case.
    QVERIFY(QFile::exists(m_home->path("kept/precious")));
    // The settings file inside home also survives.
    QVERIFY(QFileInfo(ToolConst::defaultOptionName).exists());
}

void tst_AppOptions::deleteThatFailsSaysSo()
{
    // Nothing in a process's fdinfo folder can be removed, whoever asks.
    const QString folder = QStringLiteral("/proc/%1/fdinfo").arg(QCoreApplication::applicationPid());
    AppOptions& options = open();
    child<QLineEdit>(options, "downloadDir")->setText(folder);
    ModalDialogDriver driver;
    driver.answer(driver.readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    QTest::mouseClick(child<QToolButton>(options, "deleteDownloadDir"), Qt::LeftButton);
    QTRY_VERIFY(driver.allAnswered());
    // One message reports both the failure and that some content may already be gone.
    QCOMPARE(driver.texts(), QStringList{"Delete download directory failed\nSome content may have been deleted"});
}

void tst_AppOptions::applicationLogChangeIsNoticed()
{
    AppOptions& options = open();
    auto* group = child<QGroupBox>(options, "applicationLogGroup");
    // Flipping the group, whatever its start, is a change to the application log.
    group->setChecked(!group->isChecked());
    ModalDialogDriver driver;
    driver.answer(driver.readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    clickOk();
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(driver.texts(), QStringList{kNextLaunchNotice});
    QCOMPARE(m_sink.texts(Logger::Warning), QStringList{kNextLaunchNotice});
    // The change is still saved despite the notice.
    QCOMPARE(OptionsHome::stored("FlashLogAllFile").toBool(), group->isChecked());
}

void tst_AppOptions::logTabKeepsItsRowsTogether()
{
    AppOptions& options = open();
    // Sized explicitly so the layout gives the tab its real height, independent of the platform's
    // default size.
    options.resize(864, 684); // the form's size
    auto* tabs = child<QTabWidget>(options, "tabOptions");
    QWidget* tab = child<QWidget>(options, "tabLog");
    tabs->setCurrentWidget(tab);
    QVERIFY(QTest::qWaitForWindowExposed(&options));
    // The group holds one row: from a little below it to the bottom, the tab shows nothing, no
    // frame of a box stretched around empty space.
    auto* pattern = child<QLineEdit>(options, "lineEditApplicationLogPattern");
    const int top = pattern->mapTo(tab, QPoint(0, pattern->height())).y() + 20;
    // Waits until the layout has given the tab at least 100 px below that line, so the region
    // checked is not empty.
    QTRY_VERIFY(tab->height() > top + 100);
    const QImage shown = tab->grab().toImage();
    const QRect below(0, top, shown.width(), shown.height() - top);
    // The top-left pixel of the region is taken as the background every other pixel must match.
    const QRgb background = shown.pixel(below.topLeft());
    int other = 0;
    for (int y = below.top(); y <= below.bottom(); ++y) {
        for (int x = below.left(); x <= below.right(); ++x)
            other += shown.pixel(x, y) != background;
    }
    // Any differing pixel, such as a stretched group frame, makes the count non-zero.
    QCOMPARE(other, 0);
}

void tst_AppOptions::templateChecksSayWhere_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("message");
    // Each row names the button to press, the template text, and the full message expected.
    QTest::newRow("valid XML") << "checkFlashLogResultXML"
                               << "<a><b/></a>"
                               << "Your log is a valid XML document";
    QTest::newRow("bad XML")
        << "checkFlashLogResultXML"
        << "<a>\n<b></a>"
        << "Your log is NOT a valid XML document\nOpening and ending tag mismatch.\nLine 2\nColumn 7";
    // Deep enough to overflow the stack of the XML parser, were it built.
    QTest::newRow("XML nested 50,000 levels")
        << "checkFlashLogResultXML" << QStringLiteral("<a>").repeated(50000) + QStringLiteral("</a>").repeated(50000)
        << "Your log is NOT a valid XML document\nDocument nested deeper than 512 levels\nLine 1\nColumn 1539";
    QTest::newRow("valid JSON") << "checkFlashLogResultJSon"
                                << "{\"a\": 1}"
                                << "Your log is a valid JSon document";
    // JSON errors report only a line, no column.
    QTest::newRow("bad JSON") << "checkFlashLogResultJSon"
                              << "{\n\"a\": 1,\n\"b\" }"
                              << "Your log is NOT a valid JSon document\nmissing name separator\nLine 3";
}

void tst_AppOptions::templateChecksSayWhere()
{
    QFETCH(QString, button);
    QFETCH(QString, content);
    QFETCH(QString, message);
    AppOptions& options = open();
    // The check buttons are disabled unless the result-log group is checked.
    options.findChild<QGroupBox*>("flashLogResultGroup")->setChecked(true); // else its buttons are disabled
    options.findChild<QTextEdit*>("textEditFlashLogResultContent")->setPlainText(content);
    ModalDialogDriver driver;
    driver.answer(driver.readBoxText(ModalDialogDriver::pressButton(QDialogButtonBox::Ok)));
    // Queued so the button's click, and the modal box it opens, happen inside QTRY_VERIFY's event
    // loop, where the driver answers the box.
    QMetaObject::invokeMethod(options.findChild<QPushButton*>(button), "click", Qt::QueuedConnection);
    QTRY_VERIFY(driver.allAnswered());
    QCOMPARE(driver.texts(), QStringList{message});
}

// The main window's Options action opens this dialog as a modal window.
void tst_AppOptions::windowActionOpensTheDialog()
{
    MainWindow window;
    // The window gets the test's manager, the one the dialog is built on.
    window.setFlashManager(m_manager.get());
    ModalDialogDriver driver;
    QString opened;
    // The answer records the modal's class name and rejects it, returning true so the driver
    // counts it as answered.
    driver.answer([&opened](QWidget* modal) {
        opened = QString::fromLatin1(modal->metaObject()->className());
        static_cast<QDialog*>(modal)->reject();
        return true;
    });
    window.findChild<QAction*>("actionOptions")->trigger();
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(opened, QString("AppOptions"));
}

// Creates the application object and runs every private slot in declaration order, with init and
// cleanup around each test function.
QTEST_MAIN(tst_AppOptions)
#include "tst_AppOptions.moc"
