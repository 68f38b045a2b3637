// The editor tab's parameter editing on small real flash files: the parameter dialog and its
// value forms, what a confirmed dialog stores in the file and its configurations, and the guards
// that keep commands' references and identifiers whole.

#include "EditorLoad.h"
#include "EditorTestKit.h"
#include "loader/ToolConst.h"
#include "model/FlashParameter.h"
#include "model/FlashParameterValue.h"
#include "tests/core/RecordedLog.h"
#include "tools/BuiltInKinds.h"
#include "ui/editor/ParameterEditor.h"
#include "ui/widgets/FileBrowserDelegate.h"
#include "ui/widgets/FileBrowserWidget.h"

#include <QHeaderView>
#include <QJsonDocument>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace EditorTestKit;

namespace {

// Configurations "a" (Alpha, "image" v1, "mode" fast), "b" (Beta, "image" v2, "mode" safe) and
// "c" (Gamma, nothing selected). Commands use ${image,v1} twice, ${image,v2} once and ${used}
// (the option of a reference is the parameter whose value names the option).
QByteArray flashJson()
{
    // Both "image" options hold the same "boot.img", which load() writes beside each copy of this
    // file, so both resolve to a present file. Configuration "c" has no parameters map and so
    // selects nothing for "image" or "mode". The tab lists parameter ids in the order alpha,
    // image, mode, used, v1, v2, zulu, and the row numbers the tests select rely on it.
    return R"({"flash": {"version": "3.0",
        "parameters": {
            "image": {"type": "file", "name": "Image", "options": {
                "v1": {"value": "boot.img", "description": "One"},
                "v2": {"value": "boot.img", "description": "Two"}}},
            "mode": {"type": "string", "name": "Mode", "options": {
                "fast": {"value": "-f", "description": "Fast"},
                "safe": {"value": "-s", "description": "Safe"}}},
            "alpha": {"type": "string", "name": "Alpha", "value": "1", "description": "A"},
            "used": {"type": "string", "name": "Used", "value": "2", "description": "U"},
            "zulu": {"type": "string", "name": "Zulu", "value": "3", "description": "Z"},
            "v1": {"type": "string", "name": "V1", "value": "v1", "description": "Picks v1"},
            "v2": {"type": "string", "name": "V2", "value": "v2", "description": "Picks v2"}},
        "configurations": {
            "a": {"name": "Alpha", "startState": "pos", "default": true,
                  "parameters": {"image": "v1", "mode": "fast"}},
            "b": {"name": "Beta", "startState": "pos", "parameters": {"image": "v2", "mode": "safe"}},
            "c": {"name": "Gamma", "startState": "pos"}},
        "commands": [
            {"tool": "fastboot", "args": "flash boot ${image,v1}", "timeout": 1000, "retry": 1, "description": "One"},
            {"tool": "fastboot", "args": "flash recovery ${image,v1}", "timeout": 1000, "retry": 1, "description": "Again"},
            {"tool": "fastboot", "args": "flash misc ${image,v2} ${used}", "timeout": 1000, "retry": 1, "description": "Two"}]}})";
}

// Runs `slot` of `widget` once the current step has returned: a dialog it opens is the next step's.
Step later(QObject* widget, const char* slot)
{
    // With a queued connection invokeMethod only posts the call and returns whether it could, so
    // the step ends at once. The slot then runs from the event loop, where any dialog it opens is
    // met by the driver's next answer and not nested inside this one.
    return [widget, slot](QWidget*) { return QMetaObject::invokeMethod(widget, slot, Qt::QueuedConnection); };
}

// Looks the button up by object name in the current modal and queues a click on it. The && keeps
// later() from being built on a null pointer, so a missing button makes the step fail instead.
Step pressLater(const QString& button)
{
    return [button](QWidget* modal) {
        auto* found = modal->findChild<QToolButton*>(button);
        return found && later(found, "click")(modal);
    };
}

// Matches the id exactly against column 0's display text and takes only the first hit. The whole
// row is added to the selection without clearing it, so two calls leave two rows selected, as
// needed to remove v1 and v2 together. It fails when no row carries the id.
Step selectValue(const QString& id)
{
    return [id](QWidget* modal) {
        auto* view = modal->findChild<QTableView*>(QStringLiteral("m_pkOptionView"));
        const QModelIndexList found = view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, id, 1,
                                                           Qt::MatchExactly);
        if (found.isEmpty())
            return false;
        view->selectionModel()->select(found.first(), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        return true;
    };
}

// Sends a real mouse click through QTest, so the button reacts as it would to a user. A missing
// radio makes the step fail instead of crashing.
Step clickRadio(const QString& name)
{
    return [name](QWidget* modal) {
        auto* radio = modal->findChild<QRadioButton*>(name);
        if (!radio)
            return false;
        QTest::mouseClick(radio, Qt::LeftButton);
        return true;
    };
}

// The value form: identifier, file, boxes to check ("+b") or uncheck ("-c").
Step fillValue(const QString& id, const QString& path, const QStringList& boxes)
{
    // Only the "id" edit and the "value" chooser are checked for. The "desc" edit is dereferenced
    // without a check, so a form that has the first two must have it too.
    return [id, path, boxes](QWidget* modal) {
        auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("id"));
        auto* chooser = modal->findChild<FileBrowserWidget*>(QStringLiteral("value"));
        if (!edit || !chooser)
            return false;
        edit->setText(id);
        chooser->setFile(path);
        modal->findChild<QLineEdit*>(QStringLiteral("desc"))->setText(QStringLiteral("About ") + id);
        for (const QString& box : boxes) {
            // mid(1) drops the sign, and only a leading '+' checks the box. For example "-c"
            // becomes setChecked("c", false). The first box that cannot be set ends the step with
            // false.
            if (!setChecked(box.mid(1), box.startsWith(QLatin1Char('+')))(modal))
                return false;
        }
        return true;
    };
}

// The names of the checked configuration boxes of a value form.
QStringList checkedBoxes(QWidget* modal)
{
    // Only the three configuration ids of flashJson() are looked at, in the order a, b, c. A box
    // missing from the form counts as unchecked, so the list can be compared directly with a
    // QStringList literal.
    QStringList names;
    for (const QString& id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        auto* box = modal->findChild<QCheckBox*>(id);
        if (box && box->isChecked())
            names << id;
    }
    return names;
}

// An out-of-range row or column gives an invalid index, whose data converts to an empty string, so
// a missing row shows up as a failed comparison.
QString cell(QWidget* modal, int row, int column)
{
    auto* view = modal->findChild<QTableView*>(QStringLiteral("m_pkOptionView"));
    return view->model()->index(row, column).data().toString();
}

} // namespace

// Each slot loads its own copy of the flash file into a separate subfolder of m_dir, so edits made
// by one test never reach another.
class tst_ParameterEditing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newParameterThroughItsDialog();
    void removedValuesStillUsedBlockTheEdit();
    void removedValueLeavesNoDanglingSelection();
    void removingParametersSparesTheUsedOne();
    void identifiersAreChecked();
    void namesWithoutFolderAreReadBesideTheFlashFile();

private:
    bool load(FlashEditorWidget& tab, const QString& name);
    // Path of a file that initTestCase writes. It serves wherever a value must point at something
    // that exists.
    QString m_image;
    // Lives as long as the test object, so every subfolder and file written by the slots stays
    // until all of them have run.
    QTemporaryDir m_dir;
};

void tst_ParameterEditing::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Runs before any slot loads a flash file.
    BuiltInKinds::registerAll();
    MessageHandler::instance()->setLogLevel(TRACE);
    // Points the default option file into the temporary folder, which is removed together with it.
    ToolConst::defaultOptionName = m_dir.filePath(QStringLiteral("settings.opt"));
    qApp->setProperty("FONT_SIZE_GENERAL", 13);
    m_image = m_dir.filePath(QStringLiteral("present.img"));
    // The later checks tell present files from missing ones, so this one has to exist before any
    // dialog opens.
    QVERIFY(write(m_image, "image"));
}

bool tst_ParameterEditing::load(FlashEditorWidget& tab, const QString& name)
{
    // Each name gets its own folder holding flash.json and boot.img. A relative "boot.img"
    // therefore resolves beside the flash file.
    const QString path = m_dir.filePath(name + QStringLiteral("/flash.json"));
    // Collects the messages logged during loading, which are printed only when the load fails.
    const RecordedLog log;
    if (!write(path, flashJson()) || !write(m_dir.filePath(name + QStringLiteral("/boot.img")), "boot")
        || !loadAndWait(tab, path, true)) {
        qWarning("%s", qPrintable(log.lines().join(QLatin1Char('\n'))));
        return false;
    }
    // The advanced box is clicked and onEnter() is called before editedFile() is checked. The
    // result is true only when the tab ends up with a file to edit.
    tab.findChild<QCheckBox*>(QStringLiteral("checkBoxAdvanced"))->click();
    tab.onEnter();
    return !editedFile(tab).isNull();
}

void tst_ParameterEditing::newParameterThroughItsDialog()
{
    FlashEditorWidget tab;
    QVERIFY(load(tab, QStringLiteral("new")));
    // expect() records a failure but always returns true. A step never aborts the driver because
    // of a wrong value, and all mismatches are reported together after the dialogs close.
    QStringList problems;
    const auto expect = [&problems](bool holds, const QString& what) {
        if (!holds)
            problems << what;
        return true;
    };
    const Step opened = [&](QWidget* modal) {
        auto* view = modal->findChild<QTableView*>(QStringLiteral("m_pkOptionView"));
        QStringList headers;
        for (int column = 0; column < view->model()->columnCount(); ++column)
            headers << view->model()->headerData(column, Qt::Horizontal).toString();
        // Column 3 holds the configurations that select the value, as a comma-separated list of
        // their names.
        expect(headers == QStringList({"ID", "Name", "Value", "In configurations"}), headers.join(','));
        expect(modal->findChild<QRadioButton*>(QStringLiteral("m_pkFileRadio"))->isChecked(), QStringLiteral("File"));
        return true;
    };
    // Encodes the enabled state of edit, add and remove as '1' or '0' in that order. For example
    // "100" means only edit is enabled.
    const auto buttonsEnabled = [](QWidget* modal) {
        QString states;
        for (const char* name : {"m_pkEditButton", "m_pkAddButton", "m_pkRemoveButton"})
            states += modal->findChild<QToolButton*>(QLatin1String(name))->isEnabled() ? '1' : '0';
        return states;
    };
    // A temporary-file parameter allows editing only, and going back to a file restores all three
    // buttons. The step ends on the file radio, so the values added next are file values.
    const Step temporaryDisablesAddAndRemove = [&](QWidget* modal) {
        clickRadio(QStringLiteral("m_pkTempFileRadio"))(modal);
        expect(buttonsEnabled(modal) == QStringLiteral("100"), QStringLiteral("temporary: ") + buttonsEnabled(modal));
        clickRadio(QStringLiteral("m_pkFileRadio"))(modal);
        return expect(buttonsEnabled(modal) == QStringLiteral("111"), QStringLiteral("file: ") + buttonsEnabled(modal));
    };
    // checked is copied into the step because the step runs after this lambda returns. expect and
    // problems are taken by reference, and both live until the end of the test.
    const auto boxesShow = [&](const QStringList& checked) -> Step {
        return [&, checked](QWidget* modal) {
            return expect(checkedBoxes(modal) == checked, QStringLiteral("boxes ") + checkedBoxes(modal).join(','));
        };
    };
    const Step styled = [&](QWidget* modal) {
        auto* view = modal->findChild<QTableView*>(QStringLiteral("m_pkOptionView"));
        const auto style = [view](int row, int column) {
            QStyleOptionViewItem option;
            ParameterEditor::setFileCellStyle(&option, view->model()->index(row, column));
            return option;
        };
        // Rows by id: "empty" (given a path at last), "gone" (missing), "here" (present); every
        // column shows the state.
        expect(!style(0, 1).font.strikeOut(), QStringLiteral("filled struck out"));
        expect(style(1, 3).palette.brush(QPalette::Text).color() == QColor(Qt::red) && style(1, 0).font.bold(),
               QStringLiteral("missing not red and bold"));
        expect(!style(2, 2).font.strikeOut() && !style(2, 2).font.bold(), QStringLiteral("present styled"));
        // Only Gamma selects "gone", while Alpha and Beta select "empty". The names are joined
        // with ", " in configuration order.
        expect(cell(modal, 1, 3) == QStringLiteral("Gamma"), cell(modal, 1, 3));
        expect(cell(modal, 0, 3) == QStringLiteral("Alpha, Beta"), cell(modal, 0, 3));
        // These texts become the identifier and name of the new parameter, checked below as
        // "fresh" and "Fresh".
        modal->findChild<QLineEdit*>(QStringLiteral("m_pkId"))->setText(QStringLiteral("fresh"));
        modal->findChild<QLineEdit*>(QStringLiteral("m_pkName"))->setText(QStringLiteral("Fresh"));
        return true;
    };

    // Answers are queued in the order the dialogs are expected to appear, and nothing runs until
    // press() opens the first dialog.
    ModalDialogDriver driver;
    driver.closeUnexpected();
    // After its checks, the parameter dialog queues a click on add. The value form opens once this
    // step has returned.
    driver.answer(both(opened, both(temporaryDisablesAddAndRemove, pressLater(QStringLiteral("m_pkAddButton")))));
    // The first value: every configuration checked; Gamma's left out.
    driver.answer(
        both(boxesShow({"a", "b", "c"}), both(fillValue(QStringLiteral("empty"), QString(), {"-c"}), accept())));
    // No path: a flash file refuses a value without one, so the form does, and comes back as left.
    driver.answer(driver.readBoxText(accept()));
    // After the refusal the form still leaves Gamma unchecked. This time it gets the present
    // image.
    driver.answer(both(boxesShow({"a", "b"}), both(fillValue(QStringLiteral("empty"), m_image, {}), accept())));
    // With the value form closed, the parameter dialog is answered again and asks for another
    // value.
    driver.answer(pressLater(QStringLiteral("m_pkAddButton")));
    // Later values: only the configurations without a selection. A taken identifier asks again, silently.
    driver.answer(both(boxesShow({"c"}), both(fillValue(QStringLiteral("empty"), m_image, {}), accept())));
    driver.answer(
        both(boxesShow({"c"}), both(fillValue(QStringLiteral("gone"), m_dir.filePath("gone.img"), {}), accept())));
    driver.answer(pressLater(QStringLiteral("m_pkAddButton")));
    // Every configuration now selects a value, so the third form starts with no box checked.
    driver.answer(both(boxesShow({}), both(fillValue(QStringLiteral("here"), m_image, {}), accept())));
    // The rows are "empty", "gone" and "here", and the styling checks rely on that order.
    driver.answer(both(styled, accept()));
    press(tab, QStringLiteral("pushButtonAddParameter"));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    // Only the missing-path refusal produced a message box.
    QCOMPARE(driver.texts(), QStringList{QStringLiteral("A value needs its value.")});
    // Such a row can no longer be made; one that shows no path is still struck out.
    QStandardItemModel pathless(1, 3);
    QStyleOptionViewItem option;
    ParameterEditor::setFileCellStyle(&option, pathless.index(0, 1));
    QVERIFY(option.font.strikeOut());

    const QSharedPointer<FlashFileManager> file = editedFile(tab);
    const QSharedPointer<FlashParameter> fresh = file->getParameter(QStringLiteral("fresh"));
    QVERIFY(fresh);
    QCOMPARE(fresh->getName(), QStringLiteral("Fresh"));
    QCOMPARE(fresh->getType(), FlashParameter::File);
    // The three values are "empty", "gone" and "here".
    QCOMPARE(int(fresh->getValues().size()), 3);
    // The stored path uses the platform's native separators.
    QCOMPARE(fresh->getValue(QStringLiteral("here"))->getValue(), QDir::toNativeSeparators(m_image));
    // "a" and "b" got the first value, whose form had both checked.
    QCOMPARE(file->getConfiguration(QStringLiteral("a"))->getParameterValueId(QStringLiteral("fresh")),
             QStringLiteral("empty"));
    QCOMPARE(file->getConfiguration(QStringLiteral("b"))->getParameterValueId(QStringLiteral("fresh")),
             QStringLiteral("empty"));
    QCOMPARE(file->getConfiguration(QStringLiteral("c"))->getParameterValueId(QStringLiteral("fresh")),
             QStringLiteral("gone"));
    // Every configuration knows the new parameter, and the tab lists it.
    QVERIFY(file->getConfiguration(QStringLiteral("c"))->getParameter(QStringLiteral("fresh")));
    const QAbstractItemModel* listed = tab.findChild<QTableView*>(QStringLiteral("tableViewParameters"))->model();
    // Row 1 is "fresh" because the tab lists it between "alpha" and "image".
    QCOMPARE(listed->index(1, 0).data().toString(), QStringLiteral("fresh"));
}

void tst_ParameterEditing::removedValuesStillUsedBlockTheEdit()
{
    FlashEditorWidget tab;
    QVERIFY(load(tab, QStringLiteral("guard")));
    const QSharedPointer<FlashFileManager> file = editedFile(tab);
    // Kept to show afterwards that the refused edit left the very same object in the file.
    const QSharedPointer<FlashParameter> before = file->getParameter(QStringLiteral("image"));
    selectRows(tab, QStringLiteral("tableViewParameters"), {1}); // "image", after "alpha"

    ModalDialogDriver driver;
    driver.closeUnexpected();
    // Both options are selected and removed at once, then the dialog is accepted. A parameter with
    // no values left is refused first.
    driver.answer(
        both(selectValue(QStringLiteral("v1")),
             both(selectValue(QStringLiteral("v2")), both(pressNow(QStringLiteral("m_pkRemoveButton")), accept()))));
    // A parameter without values is refused in the dialog: one more is added.
    driver.answer(driver.readBoxText(accept()));
    // The dialog stays open after that refusal. A new value "v3" is added, so the next accept
    // passes the value check.
    driver.answer(pressLater(QStringLiteral("m_pkAddButton")));
    driver.answer(both(fillValue(QStringLiteral("v3"), m_image, {}), accept()));
    driver.answer(accept());
    // The commands still reference ${image,v1} and ${image,v2}. Each removed value gets one
    // message box, even though v1 is used by two commands.
    driver.answer(driver.readBoxText(accept()));
    driver.answer(driver.readBoxText(accept()));
    press(tab, QStringLiteral("pushButtonEditParameter"));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    const QString text = QStringLiteral(
        "The parameter value '%1' is used by at least one command.\nPlease remove or edit the related command first.");
    QCOMPARE(driver.texts(),
             QStringList({QStringLiteral("The parameter has no value: add one."), text.arg("v1"), text.arg("v2")}));
    // Nothing applied: the very object, its selections as they were.
    QCOMPARE(file->getParameter(QStringLiteral("image")), before);
    QCOMPARE(file->getConfiguration(QStringLiteral("b"))->getParameterValueId(QStringLiteral("image")),
             QStringLiteral("v2"));
    // The tab's buttons still follow the selection.
    QVERIFY(tab.findChild<QPushButton*>(QStringLiteral("pushButtonEditParameter"))->isEnabled());
}

void tst_ParameterEditing::removedValueLeavesNoDanglingSelection()
{
    FlashEditorWidget tab;
    QVERIFY(load(tab, QStringLiteral("dangling")));
    const QSharedPointer<FlashFileManager> file = editedFile(tab);
    // Row 2 is "mode", whose values no command references, so removing "safe" is allowed.
    selectRows(tab, QStringLiteral("tableViewParameters"), {2}); // "mode"

    ModalDialogDriver driver;
    driver.closeUnexpected();
    driver.answer(
        both(selectValue(QStringLiteral("safe")), both(pressNow(QStringLiteral("m_pkRemoveButton")), accept())));
    press(tab, QStringLiteral("pushButtonEditParameter"));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    // Only "fast" remains.
    QCOMPARE(int(file->getParameter(QStringLiteral("mode"))->getValues().size()), 1);
    const QSharedPointer<FlashConfiguration> beta = file->getConfiguration(QStringLiteral("b"));
    // Beta selected "safe", so its selection is dropped and left null instead of pointing at a
    // removed value. It reports no error for that.
    QVERIFY(beta->getParameterValueId(QStringLiteral("mode")).isNull());
    QCOMPARE(beta->getError(), QString());
    QCOMPARE(file->getConfiguration(QStringLiteral("a"))->getParameterValueId(QStringLiteral("mode")),
             QStringLiteral("fast"));
}

void tst_ParameterEditing::removingParametersSparesTheUsedOne()
{
    FlashEditorWidget tab;
    QVERIFY(load(tab, QStringLiteral("remove")));
    const QSharedPointer<FlashFileManager> file = editedFile(tab);
    // Rows by id: alpha, image, mode, used, v1, v2, zulu.
    selectRows(tab, QStringLiteral("tableViewParameters"), {0, 3, 6});

    ModalDialogDriver driver;
    driver.closeUnexpected();
    // One message box names "used", and the removal of the other two still goes ahead.
    driver.answer(driver.readBoxText(accept()));
    press(tab, QStringLiteral("pushButtonRemoveParameter"));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(
        driver.texts(),
        QStringList{QStringLiteral("The parameter 'used' is used by at least one command.\nPlease remove or edit the "
                                   "related command first.")});
    QVERIFY(file->getParameter(QStringLiteral("used")));
    const QSharedPointer<FlashConfiguration> alpha = file->getConfiguration(QStringLiteral("a"));
    QVERIFY(alpha->getParameter(QStringLiteral("used")));
    // The removed parameters are gone from the file and from configuration "a", including any
    // value selection for them.
    for (const QString& gone : {QStringLiteral("alpha"), QStringLiteral("zulu")}) {
        QVERIFY(!file->getParameter(gone));
        QVERIFY(!alpha->getParameter(gone));
        QVERIFY(alpha->getParameterValueId(gone).isEmpty());
    }
    // The same result is seen through getCurrentFlashFile().
    QVERIFY(tab.getCurrentFlashFile()->getParameter(QStringLiteral("used")));
    QVERIFY(!tab.getCurrentFlashFile()->getParameter(QStringLiteral("zulu")));
}

void tst_ParameterEditing::identifiersAreChecked()
{
    FlashEditorWidget tab;
    QVERIFY(load(tab, QStringLiteral("identifiers")));
    const QSharedPointer<FlashFileManager> file = editedFile(tab);
    // The serialized file is snapshotted, so every refused or cancelled dialog can be shown to
    // have left it unchanged.
    const QByteArray before = file->toJson(m_dir.path()).toJson();
    const auto setId = [](const QString& id) -> Step {
        return [id](QWidget* modal) {
            modal->findChild<QLineEdit*>(QStringLiteral("m_pkId"))->setText(id);
            return true;
        };
    };

    // A new parameter: empty, then taken, then cancelled.
    ModalDialogDriver driver;
    driver.closeUnexpected();
    // The dialog stays open after each refusal, so the next answer goes to the same dialog again.
    // The first try is an empty identifier, the second an existing one.
    driver.answer(both(setId(QString()), accept()));
    driver.answer(driver.readBoxText(accept()));
    driver.answer(both(setId(QStringLiteral("mode")), accept()));
    driver.answer(driver.readBoxText(accept()));
    driver.answer(ModalDialogDriver::pressButton(QDialogButtonBox::Cancel));
    press(tab, QStringLiteral("pushButtonAddParameter"));
    // A renaming edit onto another parameter's identifier; its own identifier is no clash.
    selectRows(tab, QStringLiteral("tableViewParameters"), {0}); // "alpha"
    driver.answer(both(setId(QStringLiteral("zulu")), accept()));
    driver.answer(driver.readBoxText(accept()));
    driver.answer(ModalDialogDriver::pressButton(QDialogButtonBox::Cancel));
    press(tab, QStringLiteral("pushButtonEditParameter"));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(driver.texts(),
             QStringList({"Missing identifier value", "Identifier \"mode\" already exists",
                          "Identifier \"zulu\" already exists"}));
    QCOMPARE(file->toJson(m_dir.path()).toJson(), before);

    // Accepting the edit of "alpha" unchanged brings no message box, because its own identifier is
    // no clash, and it leaves the serialized file identical.
    driver.answer(accept());
    press(tab, QStringLiteral("pushButtonEditParameter"));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(file->toJson(m_dir.path()).toJson(), before);
}

// Names the delegate's style step, which is protected; the pointer it gives is called on the
// dialog's own delegate (no cast to a class it is not).
class StyleProbe : public FileBrowserDelegate
{
public:
    using FileBrowserDelegate::initStyleOption;
};
using StyleStep = void (FileBrowserDelegate::*)(QStyleOptionViewItem*, const QModelIndex&) const;

void tst_ParameterEditing::namesWithoutFolderAreReadBesideTheFlashFile()
{
    FlashEditorWidget tab;
    QVERIFY(load(tab, QStringLiteral("beside")));
    const QString folder = m_dir.filePath(QStringLiteral("beside"));
    // A relative "boot.img" must not happen to resolve against the working folder, or the test
    // would prove nothing.
    QVERIFY(!QFile::exists(QStringLiteral("boot.img"))); // not in the working folder
    const QSharedPointer<FlashFileManager> file = editedFile(tab);

    // "boot.img" lies beside the flash file, "later.img" is still to come: only its row is red.
    QStringList problems;
    const Step painted = [&problems](QWidget* modal) {
        auto* view = modal->findChild<QTableView*>(QStringLiteral("m_pkOptionView"));
        // The delegate is only read through the style step, so a null result is recorded as a
        // problem and the loop is skipped.
        const auto* delegate = qobject_cast<FileBrowserDelegate*>(view->itemDelegate());
        const StyleStep initStyleOption = &StyleProbe::initStyleOption;
        if (!delegate)
            problems << QStringLiteral("no file delegate");
        for (int row = 0; delegate && row < view->model()->rowCount(); ++row) {
            QStyleOptionViewItem option;
            (delegate->*initStyleOption)(&option, view->model()->index(row, 0));
            const bool red = option.palette.brush(QPalette::Text).color() == QColor(Qt::red);
            // Column 2 holds the value as typed. A row must be red exactly when that value is
            // "later.img", which does not exist.
            if (red != (cell(modal, row, 2) == QStringLiteral("later.img")))
                problems << cell(modal, row, 2) + (red ? " red" : " not red");
        }
        // Identifier and name of the new parameter, read back below as "beside".
        modal->findChild<QLineEdit*>(QStringLiteral("m_pkId"))->setText(QStringLiteral("beside"));
        modal->findChild<QLineEdit*>(QStringLiteral("m_pkName"))->setText(QStringLiteral("Beside"));
        return true;
    };
    ModalDialogDriver driver;
    driver.closeUnexpected();
    driver.answer(pressLater(QStringLiteral("m_pkAddButton")));
    // Only the bare name "boot.img" is given. It is found because load() wrote it beside this
    // flash file.
    driver.answer(both(fillValue(QStringLiteral("here"), QStringLiteral("boot.img"), {}), accept()));
    driver.answer(pressLater(QStringLiteral("m_pkAddButton")));
    // "later.img" is never written, so this value points at a file still to come.
    driver.answer(both(fillValue(QStringLiteral("later"), QStringLiteral("later.img"), {}), accept()));
    driver.answer(both(painted, accept()));
    press(tab, QStringLiteral("pushButtonAddParameter"));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));

    const QSharedPointer<FlashParameter> beside = file->getParameter(QStringLiteral("beside"));
    QVERIFY(beside);
    // The stored values are full paths, resolved against the flash file's folder and using native
    // separators.
    QCOMPARE(beside->getValue(QStringLiteral("here"))->getValue(), QDir::toNativeSeparators(folder + "/boot.img"));
    QCOMPARE(beside->getValue(QStringLiteral("later"))->getValue(), QDir::toNativeSeparators(folder + "/later.img"));
    // Saved beside the flash file, the names are written as they were typed.
    const QString saved = folder + QStringLiteral("/saved.json");
    // Saving warns once about the missing "later.img". The box is accepted and its text recorded
    // for the comparison below.
    driver.answer(driver.readBoxText(accept())); // the draft's file to come
    QVERIFY(tab.saveFile(saved, false));
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join('\n')));
    QCOMPARE(driver.texts(),
             QStringList{QStringLiteral("These files do not exist yet: %1. The flash file loads once they do.")
                             .arg(QDir::toNativeSeparators(folder + "/later.img"))});
    QFile written(saved);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // operator[] on each temporary map yields an empty map for a missing key. A wrong structure
    // therefore fails the comparisons below instead of crashing.
    const QVariantMap values = QJsonDocument::fromJson(written.readAll())
                                   .toVariant()
                                   .toMap()[QStringLiteral("flash")]
                                   .toMap()[QStringLiteral("parameters")]
                                   .toMap()[QStringLiteral("beside")]
                                   .toMap()[QStringLiteral("options")]
                                   .toMap();
    // In the saved file the names are relative again, exactly as typed into the forms.
    QCOMPARE(values[QStringLiteral("here")].toMap()[QStringLiteral("value")].toString(), QStringLiteral("boot.img"));
    QCOMPARE(values[QStringLiteral("later")].toMap()[QStringLiteral("value")].toString(), QStringLiteral("later.img"));
}

QTEST_MAIN(tst_ParameterEditing)
#include "tst_ParameterEditing.moc"
