// The editor tab's command editing on small real flash files: the command dialog's tool list,
// form, group and configuration boxes; where added, edited, removed and moved commands end up,
// with the configurations that run them; a command the factory refuses.

#include "EditorLoad.h"
#include "EditorTestKit.h"
#include "core/ApplicationLog.h"
#include "loader/ExternalToolManager.h"
#include "loader/ToolConst.h"
#include "tools/BuiltInKinds.h"
#include "ui/editor/FormWidget.h"

#include <QComboBox>
#include <QGridLayout>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

using namespace EditorTestKit;

namespace {

// Six fastboot commands "c0" to "c5"; configuration "a" runs them all, "b" only c1, c3 and c5.
QByteArray sixCommands()
{
    // Builds the commands array as JSON text, one object per index, then wraps it in a complete
    // version 3.0 flash document.
    QByteArray commands;
    for (int index = 0; index < 6; ++index) {
        // Odd indexes are restricted to both configurations and even ones to "a" only, so "b" runs
        // exactly c1, c3 and c5.
        const QByteArray restrict = index % 2 ? R"(["a", "b"])" : R"(["a"])";
        // Puts a separator before every object except the first, so the array has no leading
        // comma.
        commands += (index ? ",\n" : "") + QByteArray(R"({"tool": "fastboot", "args": "getvar c)")
            + QByteArray::number(index) + R"(", "timeout": 1000, "retry": 1, "description": "c)"
            + QByteArray::number(index) + R"(", "restrict": )" + restrict + "}";
    }
    // Declares one group "g", which is the only group the command dialog can offer for this file.
    return R"({"flash": {"version": "3.0",
        "groups": {"g": {"name": "Images", "description": "The images"}},
        "configurations": {"a": {"name": "Alpha", "startState": "pos", "default": true},
                           "b": {"name": "Beta", "startState": "pos"}},
        "commands": [)"
        + commands + "]}}";
}

// Ten configurations "k0" to "k9", one command.
QByteArray tenConfigurations()
{
    // Only "k0" is marked default. The others are written with an explicit false.
    QByteArray configurations;
    for (int index = 0; index < 10; ++index)
        configurations += (index ? ", " : "") + QByteArray(R"("k)") + QByteArray::number(index)
            + R"(": {"name": "Config )" + QByteArray::number(index) + R"(", "startState": "pos", "default": )"
            + (index ? "false" : "true") + "}";
    return R"({"flash": {"version": "3.0", "configurations": {)" + configurations
        + R"(}, "commands": [{"tool": "fastboot", "args": "reboot", "timeout": 1000, "retry": 1, "description": "c0"}]}})";
}

// Collects the combo's item texts in row order, so a comparison also checks the sort order.
QStringList texts(const QComboBox& combo)
{
    QStringList all;
    for (int row = 0; row < combo.count(); ++row)
        all << combo.itemText(row);
    return all;
}

// Reads the "tool" key of the dialog's form data. The result stays empty when the form gives no
// such key.
QString answeredTool(QWidget* modal)
{
    QString tool;
    modal->findChild<FormWidget*>()->getFormData().getString(QStringLiteral("tool"), tool);
    return tool;
}

// Wraps the driver's field filler so that steps in this file read the same way as setTool and
// setChecked.
Step setText(const QString& field, const QString& text)
{
    return ModalDialogDriver::fillField(field, text);
}

// The form's hidden "tool" answer, as a form description that names another tool would give it.
Step setTool(const QString& tool)
{
    // The step fails when the dialog has no text edit named "tool", so a form without the hidden
    // answer shows up as a driver failure.
    return [tool](QWidget* modal) {
        auto* field = modal->findChild<QTextEdit*>(QStringLiteral("tool"));
        if (!field)
            return false;
        field->setPlainText(tool);
        return true;
    };
}

} // namespace

class tst_CommandEditing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void dialogOffersEveryToolSorted();
    void positions_data();
    void positions();
    void refusedBuildKeepsTheDialog_data();
    void refusedBuildKeepsTheDialog();
    void kindsNotOfferedShowTheirNames_data();
    void kindsNotOfferedShowTheirNames();
    void selectorCountsTheCommandsAfterAnEdit();

private:
    // Loads `json` into `tab` in advanced mode, shown, with its default configuration registered.
    bool load(FlashEditorWidget& tab, const QString& name, const QByteArray& json);

    // Every flash file and the settings file are written under this folder, each test in its own
    // subfolder.
    QTemporaryDir m_dir;
};

// Built-in command kinds must be registered before any file loads, or its commands cannot be
// built.
void tst_CommandEditing::initTestCase()
{
    QVERIFY(m_dir.isValid());
    BuiltInKinds::registerAll();
    // Points the option file into the temporary folder, so settings written during the run stay
    // inside it.
    ToolConst::defaultOptionName = m_dir.filePath(QStringLiteral("settings.opt"));
    qApp->setProperty("FONT_SIZE_GENERAL", 13);
}

void tst_CommandEditing::cleanup()
{
    // Drops every external tool a test registered, so tools such as "a", "b" and "gone" do not
    // appear in the next test's dialog.
    ExternalToolManager::instance().clear();
}

// The file goes to `name`/flash.json, so each test's file has a folder of its own.
bool tst_CommandEditing::load(FlashEditorWidget& tab, const QString& name, const QByteArray& json)
{
    const QString path = m_dir.filePath(name + QStringLiteral("/flash.json"));
    if (!write(path, json) || !loadAndWait(tab, path, true))
        return false;
    // Clicks the advanced check box, which changes advanced mode before the tab is shown and
    // entered.
    tab.findChild<QCheckBox*>(QStringLiteral("checkBoxAdvanced"))->click();
    tab.show();
    tab.onEnter();
    // Succeeds only once the window is exposed and the tab holds an edited file that later checks
    // can read.
    return QTest::qWaitForWindowExposed(&tab) && editedFile(tab);
}

void tst_CommandEditing::dialogOffersEveryToolSorted()
{
    // Registers "b" before "a", so the expected list proves the dialog sorts rather than keeping
    // registration order.
    ExternalToolManager::instance().setTool(QStringLiteral("b"), QStringLiteral("/bin/true"));
    ExternalToolManager::instance().setTool(QStringLiteral("a"), QStringLiteral("/bin/true"));
    FlashEditorWidget tab;
    QVERIFY(load(tab, QStringLiteral("tools"), tenConfigurations()));
    // Snapshot of the saved JSON, used to show that cancelling the dialog leaves the file
    // unchanged.
    const QByteArray before = editedFile(tab)->toJson(m_dir.path()).toJson();

    QStringList problems;
    // A QVERIFY inside this bool-returning step could not work, so checks are gathered as text and
    // verified after the dialog closes.
    const Step inspect = [&problems](QWidget* modal) {
        auto* tools = modal->findChild<QComboBox*>(QStringLiteral("m_pkCommandType"));
        // The list is in plain code-point order, which puts the lowercase external ids after every
        // built-in name.
        const QStringList expected{"ADB",   "DFU Downloader", "Dravik Downloader", "Fastboot", "Notifier",
                                   "Popup", "Sleep",          "Wait for device",   "a",        "b"};
        if (texts(*tools) != expected)
            problems << texts(*tools).join(QLatin1Char(','));
        // The dialog opens on Fastboot, and its form must already answer "fastboot" for the hidden
        // tool field.
        if (tools->currentText() != QStringLiteral("Fastboot") || answeredTool(modal) != QStringLiteral("fastboot"))
            problems << QStringLiteral("opens on %1 (%2)").arg(tools->currentText(), answeredTool(modal));
        // The ten-configuration file declares no groups, so "none" must be the group box's only
        // entry.
        if (texts(*modal->findChild<QComboBox*>(QStringLiteral("m_pkCommandGroup"))) != QStringList{"none"})
            problems << QStringLiteral("groups");
        auto* grid = modal->findChild<QGridLayout*>(QStringLiteral("gridLayout"));
        // Configuration boxes fill a grid three columns wide. For example, k7 must sit at row 7/3
        // = 2 and column 7%3 = 1.
        for (int index = 0; index < 10; ++index) {
            auto* box = modal->findChild<QCheckBox*>(QStringLiteral("k%1").arg(index));
            // The -1 defaults make a missing box report its position as -1,-1.
            int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
            if (box)
                grid->getItemPosition(grid->indexOf(box), &row, &column, &rowSpan, &columnSpan);
            if (!box || !box->isChecked() || row != index / 3 || column != index % 3
                || box->text() != QStringLiteral("Config %1").arg(index))
                problems << QStringLiteral("box k%1 at %2,%3").arg(index).arg(row).arg(column);
        }
        // Each external tool's form names its own tool.
        for (const QString& id : {QStringLiteral("a"), QStringLiteral("b")}) {
            // Switching to an external tool must rebuild the form so that its hidden answer
            // becomes that tool's id.
            tools->setCurrentIndex(tools->findText(id));
            if (answeredTool(modal) != id)
                problems << QStringLiteral("%1 answers %2").arg(id, answeredTool(modal));
        }
        // Returning the Cancel press's result makes the step fail if the dialog cannot be
        // cancelled.
        return ModalDialogDriver::pressButton(QDialogButtonBox::Cancel)(modal);
    };
    ModalDialogDriver driver;
    driver.closeUnexpected();
    // The answer is queued before the press, because the dialog opens while the button is handled.
    // closeUnexpected fails any extra dialog.
    driver.answer(inspect);
    press(tab, QStringLiteral("pushButtonAddCommand"));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    // Cancelling must leave the saved JSON byte for byte as it was before the dialog opened.
    QCOMPARE(editedFile(tab)->toJson(m_dir.path()).toJson(), before);
}

void tst_CommandEditing::positions_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QStringList>("runByB");
    QTest::addColumn<QList<int>>("selectedAfter");

    // For "add below rows 1 and 4", the new command goes under the last selected row (4), and the
    // selection stays on rows 1 and 4.
    const QStringList runByB{"c1", "c3", "c5"};
    // The dialog's answers: description "new" (or "edited"), "b" unchecked.
    QTest::newRow("add below rows 1 and 4")
        << "pushButtonAddCommand" << QList<int>{1, 4} << QStringList{"c0", "c1", "c2", "c3", "c4", "new", "c5"}
        << runByB << QList<int>{1, 4};
    QTest::newRow("add below row 0") << "pushButtonAddCommand" << QList<int>{0}
                                     << QStringList{"c0", "new", "c1", "c2", "c3", "c4", "c5"} << runByB
                                     << QList<int>{0};
    // With nothing selected, the new command is appended at the end.
    QTest::newRow("add without selection")
        << "pushButtonAddCommand" << QList<int>{} << QStringList{"c0", "c1", "c2", "c3", "c4", "c5", "new"} << runByB
        << QList<int>{};
    // Unchecking "b" in the edit takes c3 out of b's list, leaving c1 and c5.
    QTest::newRow("edit row 3") << "pushButtonEditCommand" << QList<int>{3}
                                << QStringList{"c0", "c1", "c2", "edited", "c4", "c5"} << QStringList{"c1", "c5"}
                                << QList<int>{3};
    // Removing rows shifts the survivors up and leaves nothing selected. Removing c3 also removes
    // it from b's list.
    QTest::newRow("remove 0, 2, 3") << "pushButtonRemoveCommand" << QList<int>{0, 2, 3} << QStringList{"c1", "c4", "c5"}
                                    << QStringList{"c1", "c5"} << QList<int>{};
    // Row 0 cannot move up, and row 1 stays under it because the row above it is selected and
    // blocked. Only row 3 rises, so rows 0 to 2 end up selected.
    QTest::newRow("up 0, 1, 3") << "pushButtonCommandUp" << QList<int>{0, 1, 3}
                                << QStringList{"c0", "c1", "c3", "c2", "c4", "c5"} << runByB << QList<int>{0, 1, 2};
    // The two adjacent rows move together above c0 and stay selected at 0 and 1.
    QTest::newRow("up 1, 2") << "pushButtonCommandUp" << QList<int>{1, 2}
                             << QStringList{"c1", "c2", "c0", "c3", "c4", "c5"} << runByB << QList<int>{0, 1};
    // The last row cannot go down, so only c2 moves, to row 3. The selection becomes rows 3 and 5.
    QTest::newRow("down last and 2") << "pushButtonCommandDown" << QList<int>{5, 2}
                                     << QStringList{"c0", "c1", "c3", "c2", "c4", "c5"} << runByB << QList<int>{3, 5};
    // c3 and c4 drop below c5 together. b's list follows file order, so it reads c1, c5, c3.
    QTest::newRow("down 3, 4") << "pushButtonCommandDown" << QList<int>{3, 4}
                               << QStringList{"c0", "c1", "c2", "c5", "c3", "c4"} << QStringList{"c1", "c5", "c3"}
                               << QList<int>{4, 5};
}

void tst_CommandEditing::positions()
{
    QFETCH(QString, button);
    QFETCH(QList<int>, selected);
    QFETCH(QStringList, order);
    QFETCH(QStringList, runByB);
    QFETCH(QList<int>, selectedAfter);
    FlashEditorWidget tab;
    QVERIFY(load(tab, QStringLiteral("positions"), sixCommands()));
    // The rows are selected before the press, because every button acts on the current selection.
    selectRows(tab, QStringLiteral("tableViewCommands"), selected);

    ModalDialogDriver driver;
    driver.closeUnexpected();
    const bool adds = button == QStringLiteral("pushButtonAddCommand");
    // Only add and edit open the command dialog. Remove and the moves must open none, and
    // closeUnexpected would fail any dialog they did open.
    if (adds || button == QStringLiteral("pushButtonEditCommand"))
        driver.answer(
            both(setText(QStringLiteral("description"), adds ? QStringLiteral("new") : QStringLiteral("edited")),
                 both(setChecked(QStringLiteral("b"), false), accept())));
    press(tab, button);
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));

    const QSharedPointer<FlashFileManager> file = editedFile(tab);
    QCOMPARE(commandOrder(*file), order);
    // "a" runs every command, the new object included; "b" keeps its own through every move.
    QCOMPARE(commandsRun(*file, QStringLiteral("a")), order);
    // Configuration "b" must keep exactly its own commands after every move. It loses one only
    // when the edit unchecks it or a removal deletes one.
    QCOMPARE(commandsRun(*file, QStringLiteral("b")), runByB);
    QCOMPARE(selectedRows(tab, QStringLiteral("tableViewCommands")), selectedAfter);
    // The registered copy runs what the file's configuration runs.
    QCOMPARE(tab.getCurrentFlashFile()->getCommandsCount(), static_cast<unsigned long>(order.size()));
}

void tst_CommandEditing::refusedBuildKeepsTheDialog_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<bool>("mended"); // the user gives a tool the factory takes; else cancels
    // "nope" is a tool that no factory builds, so adding a command with it is refused.
    QTest::newRow("add, unknown tool, mended") << "pushButtonAddCommand"
                                               << "nope" << true;
    QTest::newRow("add, unknown tool, cancelled") << "pushButtonAddCommand"
                                                  << "nope" << false;
    // Editing with an empty tool is also refused, and the box then quotes the empty name as ''.
    QTest::newRow("edit, no tool, mended") << "pushButtonEditCommand"
                                           << "" << true;
    QTest::newRow("edit, no tool, cancelled") << "pushButtonEditCommand"
                                              << "" << false;
}

void tst_CommandEditing::refusedBuildKeepsTheDialog()
{
    QFETCH(QString, button);
    QFETCH(QString, tool);
    QFETCH(bool, mended);
    FlashEditorWidget tab;
    QVERIFY(load(tab, QStringLiteral("refused"), sixCommands()));
    // Row 2 is selected, so an added command would land at 3 and an edit would replace row 2.
    selectRows(tab, QStringLiteral("tableViewCommands"), {2});
    const QSharedPointer<FlashFileManager> file = editedFile(tab);
    // Snapshots of the JSON and the command order, taken before any dialog opens, are compared
    // after it closes.
    const QByteArray before = file->toJson(m_dir.path()).toJson();
    const QStringList orderBefore = commandOrder(*file);

    // The box shows over the command dialog, which comes back with what was typed.
    QWidget* refusedOver = nullptr;
    QString kept;
    ModalDialogDriver driver;
    driver.closeUnexpected();
    // First dialog: fill in a description and the refused tool, then accept.
    driver.answer(both(setText(QStringLiteral("description"), QStringLiteral("typed")), both(setTool(tool), accept())));
    // Second dialog: the refusal box. Its parent is recorded so the next step can tell that the
    // same command dialog came back.
    driver.answer(driver.readBoxText([&refusedOver](QWidget* modal) {
        refusedOver = modal->parentWidget();
        return accept()(modal);
    }));
    // Third dialog: the step fails unless it is the very dialog the box was shown over.
    driver.answer([&](QWidget* modal) {
        if (modal != refusedOver)
            return false;
        kept = modal->findChild<QLineEdit*>(QStringLiteral("description"))->text();
        if (!mended)
            return ModalDialogDriver::pressButton(QDialogButtonBox::Cancel)(modal);
        // Mending means giving "fastboot" and accepting again, which the factory builds.
        return setTool(QStringLiteral("fastboot"))(modal) && accept()(modal);
    });
    press(tab, button);
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    // Exactly one box was shown, and it names the refused tool.
    QCOMPARE(driver.texts(),
             QStringList{QStringLiteral("Fail to create command '%1'.\nCheck logs for more details.").arg(tool)});
    QCOMPARE(kept, QStringLiteral("typed"));
    if (!mended) {
        // A cancelled dialog must leave the saved JSON unchanged.
        QCOMPARE(file->toJson(m_dir.path()).toJson(), before);
        return;
    }
    // What was typed is the command made.
    QStringList order = orderBefore;
    // With row 2 selected, an addition is inserted at index 3 and an edit replaces index 2.
    if (button == QStringLiteral("pushButtonAddCommand"))
        order.insert(3, QStringLiteral("typed"));
    else
        order[2] = QStringLiteral("typed");
    QCOMPARE(commandOrder(*file), order);
}

void tst_CommandEditing::kindsNotOfferedShowTheirNames_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("name");
    // "cat" reads from the temporary-file parameter "t", and "setVariable" writes the variable
    // parameter "n". Both are declared in the file below.
    QTest::newRow("cat") << QByteArray(R"({"tool": "cat", "description": "Read", "source": "${t}"})") << "Cat";
    QTest::newRow("pass") << QByteArray(R"({"tool": "pass", "description": "Nothing"})") << "Pass";
    QTest::newRow("setVariable") << QByteArray(R"({"tool": "setVariable", "description": "Count", "variable": "n"})")
                                 << "Set variable";
    // An id that was registered when the file loaded shows as its raw id once it is gone.
    QTest::newRow("external tool no longer registered")
        << QByteArray(R"({"tool": "gone", "args": "x", "timeout": 1000, "retry": 1, "description": "Gone"})") << "gone";
}

void tst_CommandEditing::kindsNotOfferedShowTheirNames()
{
    QFETCH(QByteArray, command);
    QFETCH(QString, name);
    // "gone" is a user's tool when the file loads, and no longer one when the dialog opens.
    ExternalToolManager::instance().setTool(QStringLiteral("gone"), QStringLiteral("/bin/true"));
    // The tool must be registered before the load so that the "gone" command can be built.
    ExternalToolManager::instance().registerTools();
    FlashEditorWidget tab;
    QVERIFY(load(tab, QStringLiteral("names-") + QTest::currentDataTag(),
                 R"({"flash": {"version": "3.0",
        "parameters": {"n": {"type": "variable", "name": "N", "description": "A counter", "computedValue": "1"},
                       "t": {"type": "temporary_file", "name": "T", "value": "t.bin", "description": "Scratch"}},
        "configurations": {"a": {"name": "Alpha", "startState": "pos", "default": true}},
        "commands": [)"
                     + command + "]}}"));
    // Clearing the tools after the load means the dialog opens on a tool the factory no longer
    // lists.
    ExternalToolManager::instance().clear();
    selectRows(tab, QStringLiteral("tableViewCommands"), {0});
    QString shown;
    ModalDialogDriver driver;
    driver.closeUnexpected();
    // Records the text the tool box shows, then cancels so the file stays as it was.
    driver.answer([&shown](QWidget* modal) {
        shown = modal->findChild<QComboBox*>(QStringLiteral("m_pkCommandType"))->currentText();
        return ModalDialogDriver::pressButton(QDialogButtonBox::Cancel)(modal);
    });
    press(tab, QStringLiteral("pushButtonEditCommand"));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(shown, name);
}

void tst_CommandEditing::selectorCountsTheCommandsAfterAnEdit()
{
    FlashEditorWidget tab;
    QVERIFY(load(tab, QStringLiteral("count"), sixCommands()));
    auto* selector = tab.findChild<QComboBox*>(QStringLiteral("comboBoxConfiguration"));
    // Moves the selector from Alpha at row 0 down to Beta. Its label counts the commands that
    // configuration runs.
    QTest::keyClick(selector, Qt::Key_Down); // Beta, which runs three
    QCOMPARE(selector->currentText(), QStringLiteral("Beta [3 commands]"));

    // Ticked into Beta by an edit, by an addition; taken out by a removal. Each time the selector
    // is told, so that it draws its new count (its text is read from the list when drawn).
    QSignalSpy told(selector->model(), &QAbstractItemModel::dataChanged);
    ModalDialogDriver driver;
    driver.closeUnexpected();
    selectRows(tab, QStringLiteral("tableViewCommands"), {0});
    // Ticking "b" on c0 gives Beta c0, c1, c3 and c5, which is 4 commands.
    driver.answer(both(setChecked(QStringLiteral("b"), true), accept()));
    press(tab, QStringLiteral("pushButtonEditCommand"));
    QCOMPARE(selector->currentText(), QStringLiteral("Beta [4 commands]"));
    QVERIFY(!told.isEmpty());
    told.clear();
    // The added command leaves "a" unchecked, and Beta's count rises to 5.
    driver.answer(both(setChecked(QStringLiteral("a"), false), accept()));
    press(tab, QStringLiteral("pushButtonAddCommand"));
    QCOMPARE(selector->currentText(), QStringLiteral("Beta [5 commands]"));
    QVERIFY(!told.isEmpty());
    told.clear();
    // The new command went below the selected one: rows 1 (new) and 2 (c1) are Beta's.
    selectRows(tab, QStringLiteral("tableViewCommands"), {1, 2});
    // Removing the new command and c1, both Beta's, brings Beta back to 3.
    press(tab, QStringLiteral("pushButtonRemoveCommand"));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(selector->currentText(), QStringLiteral("Beta [3 commands]"));
    QVERIFY(!told.isEmpty());
    // Alpha began with 6 commands, was not given the new one, and lost c1, so 6 − 1 = 5.
    QCOMPARE(selector->itemText(0), QStringLiteral("Alpha [5 commands] [Default]"));
}

QTEST_MAIN(tst_CommandEditing)
#include "tst_CommandEditing.moc"
