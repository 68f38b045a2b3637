// Forms made from JSON field lists, filled in through their real widgets: the answers, the fields
// refused, the checks a dialog runs before it accepts, and the forms of every command kind.

#include "ModalDialogDriver.h"
#include "ToolsTestKit.h"
#include "tools/AdbFlashCommand.h"
#include "tools/CatFlashCommand.h"
#include "tools/DFUFlashCommand.h"
#include "tools/DravikFlashCommand.h"
#include "tools/FastbootFlashCommand.h"
#include "tools/NotifierToolFlashCommand.h"
#include "tools/PassFlashCommand.h"
#include "tools/PopupFlashCommand.h"
#include "tools/SetVariableFlashCommand.h"
#include "tools/SleepFlashCommand.h"
#include "tools/WaitForDeviceFlashCommand.h"
#include "ui/editor/FormWidget.h"
#include "ui/editor/WideSpinBox.h"
#include "ui/widgets/FileBrowserWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

#include <memory>

using ToolsTestKit::formFrom;

namespace {

// One field of every type; the answers it starts with are kAllTypesAnswers.
const QByteArray kAllTypes = R"([
    {"type": "checkbox", "id": "on", "label": "On", "value": "checked"},
    {"type": "checkbox", "id": "off", "label": "Off", "value": "false"},
    {"type": "checkbox", "id": "grey", "label": "Grey", "value": null, "tristate": true},
    {"type": "combobox", "id": "mode", "label": "Mode", "value": "b",
     "allowedValues": {"c": "Gamma", "b": "Beta", "a": "Alpha"}},
    {"type": "combobox", "id": "twice", "label": "Twice", "value": "x", "allowedValues": ["x", "y", "x"]},
    {"type": "combobox", "id": "blank", "label": "Blank", "value": "", "required": false,
     "allowedValues": ["x", "y"]},
    {"type": "text", "id": "name", "label": "Name", "value": "board", "tooltip": "The board"},
    {"type": "textarea", "id": "notes", "label": "Notes", "value": "one\ntwo"},
    {"type": "spinbox", "id": "count", "label": "Count", "value": 50, "max": 10},
    {"type": "spinbox", "id": "large", "label": "Large", "value": 150, "min": -5, "max": 200},
    {"type": "file", "id": "image", "label": "Image", "value": "/images/boot.img", "mode": "save"},
    {"type": "label", "label": "Only text"},
    {"type": "hidden", "id": "tool", "value": "adb"}
])";

// Answers kAllTypes gives before any input. "count" starts at 50 but its "max" is 10, so it
// answers 10. Checkbox words "checked" and "false" become true and false, and a tristate null
// stays null. The optional combo box left on "" answers null. The label row gives no answer, and
// the hidden field answers its value.
const QByteArray kAllTypesAnswers = R"({"on": true, "off": false, "grey": null, "mode": "b", "twice": "x",
    "blank": null, "name": "board", "notes": "one\ntwo", "count": 10, "large": 150,
    "image": "/images/boot.img",
    "tool": "adb"})";

// Parses JSON text for comparison. The result of loadMemory is not checked, so every text passed
// here must be valid JSON for a comparison to mean anything.
JsonObject object(const QByteArray& json)
{
    JsonObject parsed;
    parsed.loadMemory(json);
    return parsed;
}

// Answers as JSON text, so that a failure shows both sides.
QString text(const JsonObject& answers)
{
    // Both sides of each comparison go through the same toJson, so key order and layout come from
    // one serializer, not from how the literal was written.
    return QString::fromUtf8(answers.toJson());
}

// The row labels of the form's layout, as written (labels of text lines included).
QList<QLabel*> rowLabelWidgets(const FormWidget& form)
{
    // Holds one entry per layout row, null where the row has no QLabel, so an index here matches a
    // row index.
    QList<QLabel*> labels;
    // The form's layout is found as its child; the tests read rows from it directly.
    auto* layout = form.findChild<QFormLayout*>();
    for (int row = 0; row < layout->rowCount(); ++row) {
        // Rows that fill both columns have no LabelRole item, so the spanning item is tried next.
        QLayoutItem* item = layout->itemAt(row, QFormLayout::LabelRole);
        if (!item)
            item = layout->itemAt(row, QFormLayout::SpanningRole);
        // A row whose widget is not a QLabel still takes a slot. In givenRows the panel row, with
        // an empty label, reads back as QString().
        labels << (item ? qobject_cast<QLabel*>(item->widget()) : nullptr);
    }
    return labels;
}

// The row labels as a reader sees them: rich text rendered, "&" shown (no label has a buddy,
// so none is a mnemonic).
QStringList rowLabels(const FormWidget& form)
{
    // Each row label is rendered to the plain text a reader would see, one entry per row in the
    // same order as rowLabelWidgets.
    QStringList labels;
    for (const QLabel* label : rowLabelWidgets(form)) {
        QString shown;
        // A null label, or one with a buddy, is left as an empty string.
        if (label && !label->buddy()) {
            // Rendering through a QTextDocument turns "Name<span style=\"color:red\">*</span>:"
            // into "Name*:".
            QTextDocument document;
            document.setHtml(label->text());
            // Only labels set to Qt::RichText are rendered. Any other format, Qt::AutoText
            // included, is taken raw, which is how "Plain <b>text</b>" keeps its tags.
            shown = label->textFormat() == Qt::RichText ? document.toPlainText() : label->text();
        }
        labels << shown;
    }
    return labels;
}

// A box without text of its own answers clicks on its indicator only.
void clickIndicator(QCheckBox* box)
{
    // initFrom gives the style the box's size and state, so subElementRect can locate the
    // indicator inside it.
    QStyleOptionButton option;
    option.initFrom(box);
    // No keyboard modifiers; the click lands at the centre of the indicator rectangle.
    QTest::mouseClick(box, Qt::LeftButton, {},
                      box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center());
}

// Runs every pending deleteLater now, so a QPointer to a widget the form let go of becomes null at
// a known point in the test.
void deleteOldWidgets()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Drives FormWidget through its public calls and its real child widgets. It finds each widget by
// the object name, which is the field's id.
class tst_FormWidget : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this once before any other slot. A failed check here stops the whole run.
    void initTestCase();
    void everyTypeAnswers();
    void typedInputReachesTheAnswers();
    void rowsShowLabelsAndMarks();
    void fileFieldOpensItsDialog();
    // Each slot with a _data partner runs once per row added there, reading the columns with
    // QFETCH.
    void refusedDescriptionKeepsTheForm_data();
    void refusedDescriptionKeepsTheForm();
    void acceptedEdges_data();
    void acceptedEdges();
    void oldWidgetsAreDeletedLater();
    void givenRows();
    void requiredFieldsNotSet_data();
    void requiredFieldsNotSet();
    void invalidFiles_data();
    void invalidFiles();
    void maskedFields_data();
    void maskedFields();
    void wideNumbersShowAndComeBack_data();
    void wideNumbersShowAndComeBack();
    void commandKindForms_data();
    void commandKindForms();
    void dialogAnswers_data();
    void dialogAnswers();

private:
    // The temporary folder and its contents are removed when the test object is destroyed.
    QTemporaryDir m_dir;
    // Path of an empty file in m_dir, made in initTestCase. It serves as an existing file for
    // open-mode checks and as the file picked in the dialog.
    QString m_file;
};

void tst_FormWidget::initTestCase()
{
    ToolsTestKit::resetRegistry();
    // rowsShowLabelsAndMarks expects the form's style sheet to read "font : 13px …", so that check
    // depends on this value.
    qApp->setProperty("FONT_SIZE_GENERAL", 13); // as the program publishes it
    QVERIFY(m_dir.isValid());
    m_file = m_dir.filePath(QStringLiteral("boot.img"));
    // Opening for writing creates the file with size 0; it is closed when file goes out of scope.
    QFile file(m_file);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void tst_FormWidget::everyTypeAnswers()
{
    FormWidget form;
    // The answers are compared straight after setForm, so they come from the description alone.
    QVERIFY(form.setForm(formFrom(kAllTypes)));
    QCOMPARE(text(form.getFormData()), text(object(kAllTypesAnswers)));

    auto* mode = form.findChild<QComboBox*>(QStringLiteral("mode"));
    // The object's keys run a, b, c, so "Beta" sits at index 1.
    QCOMPARE(mode->itemText(0), QStringLiteral("Alpha")); // by member name, not as written
    QCOMPARE(mode->currentText(), QStringLiteral("Beta"));
    // The value "x" appears at indexes 0 and 2; the form is expected to select the last match.
    QCOMPARE(form.findChild<QComboBox*>(QStringLiteral("twice"))->currentIndex(), 2);
    auto* blank = form.findChild<QComboBox*>(QStringLiteral("blank"));
    // The two allowed values plus a blank entry at index 0. The blank entry is selected because
    // the value is "" and the field is optional.
    QCOMPARE(blank->count(), 3);
    QCOMPARE(blank->currentIndex(), 0);
    auto* count = form.findChild<WideSpinBox*>(QStringLiteral("count"));
    // Stepping down 100 steps from 10 stops at 0.
    count->stepBy(-100);
    QCOMPARE(count->value(), QVariant(qulonglong(0))); // no "min": 0
    // A null value with "tristate" set shows the partial state.
    QCOMPARE(form.findChild<QCheckBox*>(QStringLiteral("grey"))->checkState(), Qt::PartiallyChecked);
}

void tst_FormWidget::typedInputReachesTheAnswers()
{
    FormWidget form;
    QVERIFY(form.setForm(formFrom(kAllTypes)));
    // The form must be shown and exposed before mouse and key events reach its widgets.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    clickIndicator(form.findChild<QCheckBox*>(QStringLiteral("off")));
    clickIndicator(form.findChild<QCheckBox*>(QStringLiteral("grey"))); // partial to checked
    // Down moves from "Beta" (index 1) to "Gamma" (index 2), whose key "c" is what the form
    // answers.
    QTest::keyClick(form.findChild<QComboBox*>(QStringLiteral("mode")), Qt::Key_Down);
    // Moves from the blank entry at index 0 to "x".
    QTest::keyClick(form.findChild<QComboBox*>(QStringLiteral("blank")), Qt::Key_Down);
    // The keys are added to the end of the existing text, turning "board" into "board-2".
    QTest::keyClicks(form.findChild<QLineEdit*>(QStringLiteral("name")), QStringLiteral("-2"));
    auto* notes = form.findChild<QTextEdit*>(QStringLiteral("notes"));
    // Moving to the end makes Return start a new line after "two" instead of splitting the text.
    notes->moveCursor(QTextCursor::End);
    QTest::keyClick(notes, Qt::Key_Return);
    QTest::keyClicks(notes, QStringLiteral("three"));
    auto* count = form.findChild<WideSpinBox*>(QStringLiteral("count"));
    // Ctrl+A selects the shown 10, so typing "7" replaces it instead of making 107.
    QTest::keyClick(count, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(count, QStringLiteral("7"));
    auto* image = form.findChild<FileBrowserWidget*>(QStringLiteral("image"));
    // The file field keeps its path in an inner QLineEdit; selecting all makes the typed path
    // replace "/images/boot.img".
    auto* path = image->findChild<QLineEdit*>();
    path->selectAll();
    QTest::keyClicks(path, QStringLiteral("/tmp/os.img"));

    // "twice" and "large" were not touched and keep their first answers; every other field shows
    // the input above.
    QCOMPARE(text(form.getFormData()),
             text(object(R"({"on": true, "off": true, "grey": true, "mode": "c", "twice": "x", "blank": "x",
                             "name": "board-2", "notes": "one\ntwo\nthree", "count": 7, "large": 150,
                             "image": "/tmp/os.img", "tool": "adb"})")));
}

void tst_FormWidget::rowsShowLabelsAndMarks()
{
    FormWidget form;
    QVERIFY(form.setForm(formFrom(R"([
        {"type": "text", "id": "name", "label": "Name", "value": "", "tooltip": "The board"},
        {"type": "text", "id": "note", "label": "Note", "value": "", "required": false, "tooltip": "  "},
        {"type": "label", "label": "Plain <b>text</b>"},
        {"type": "checkbox", "id": "tri", "label": "Tri & state", "value": "true"},
        {"type": "spinbox", "id": "wait", "label": "Wait", "value": 0, "min": -1, "step": 500,
         "suffix": " ms", "prefix": "~", "specialValue": "Never"},
        {"type": "hidden", "id": "tool", "value": "adb", "tooltip": "unseen", "label": "Tool"}
    ])")));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // The description's own text is shown as written, "&" and markup included; the required
    // marker is red.
    QCOMPARE(rowLabels(form), (QStringList{"Name*:", "Note:", "Plain <b>text</b>", "Tri & state*:", "Wait*:"}));
    // The star is a red span placed just before the colon, which is why rowLabels must render rich
    // text to read "Name*:".
    QVERIFY(rowLabelWidgets(form).first()->text().endsWith(QStringLiteral("<span style=\"color:red\">*</span>:")));
    auto* name = form.findChild<QLineEdit*>(QStringLiteral("name"));
    QCOMPARE(name->toolTip(), QStringLiteral("The board"));
    QCOMPARE(name->property("required"), QVariant(true));
    auto* note = form.findChild<QLineEdit*>(QStringLiteral("note"));
    // A tooltip of blanks only leaves the widget with no tooltip.
    QCOMPARE(note->toolTip(), QString());
    // Each field's widget carries a "required" property taken from its description;
    // hasRequiredFieldsNotSet reads it.
    QCOMPARE(note->property("required"), QVariant(false));

    auto* wait = form.findChild<WideSpinBox*>(QStringLiteral("wait"));
    // The value 0 is shown between the "~" prefix and the " ms" suffix.
    QCOMPARE(wait->text(), QStringLiteral("~0 ms"));
    // Five steps of 500 from 0 would reach -2500, but the box stops at its minimum of -1. At the
    // minimum, "specialValue" replaces the number.
    wait->stepBy(-5); // down to its minimum
    QCOMPARE(wait->text(), QStringLiteral("Never"));
    // Two steps of 500 from -1 give 999.
    wait->stepBy(2);
    QCOMPARE(wait->text(), QStringLiteral("~999 ms"));

    // The hidden field is a QTextEdit placed directly on the form, with no layout row. That is why
    // the six fields above give five row labels.
    auto* hidden = form.findChild<QTextEdit*>(QStringLiteral("tool"));
    QCOMPARE(hidden->parentWidget(), &form);
    QVERIFY(!hidden->isVisible());
    QCOMPARE(hidden->toolTip(), QString());
    QVERIFY(!hidden->property("required").isValid());
    // The font size is the application property set in initTestCase; the family is the default
    // font's.
    QCOMPARE(form.styleSheet(), QStringLiteral("font : 13px \"%1\";").arg(QFont().family()));
}

void tst_FormWidget::fileFieldOpensItsDialog()
{
    FormWidget form;
    QString folder = m_dir.path(); // the file dialog picks in the folder it starts in: no race with its model
    // The second argument hands the form the folder its file dialogs start in.
    QVERIFY(form.setForm(formFrom(R"json([
        {"type": "file", "id": "image", "label": "Boot image", "value": "", "extensions": "Images (*.img)"}
    ])json"),
                         &folder));
    form.show();

    QString title;
    QStringList filters;
    QString start;
    ModalDialogDriver driver;
    // The callback runs on the next modal widget. It records what the dialog shows, then lets
    // pickFile choose m_file.
    driver.answer([&](QWidget* modal) {
        title = modal->windowTitle();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            filters = dialog->nameFilters();
            start = dialog->directory().path();
        }
        return ModalDialogDriver::pickFile(m_file)(modal);
    });
    // The tool button inside the file field opens the dialog modally; the driver answers it while
    // the click is still being handled.
    QTest::mouseClick(form.findChild<FileBrowserWidget*>()->findChild<QToolButton*>(), Qt::LeftButton);
    // Fails if an answer queued on the driver was never used, printing the driver's own failure
    // lines.
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join(QLatin1Char('\n'))));
    // Open mode is the default: the title reads "Open", then the field's label, then "file".
    QCOMPARE(title, QStringLiteral("Open Boot image file"));
    // The field's "extensions" come first, and a catch-all filter is always added after them.
    QCOMPARE(filters, (QStringList{"Images (*.img)", "All file(*)"}));
    QCOMPARE(form.getFormData().toQVariantMap().value(QStringLiteral("image")).toString(), m_file);
    QCOMPARE(start, m_dir.path()); // the form's file fields share the handle

    // No folder argument is given this time, and "save" mode changes the dialog's title.
    QVERIFY(form.setForm(formFrom(R"([{"type": "file", "id": "out", "label": "Log", "value": "", "mode": "save"}])")));
    driver.answer([&](QWidget* modal) {
        title = modal->windowTitle();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal))
            filters = dialog->nameFilters();
        // Answers the save dialog with an empty path; only the title and filters are checked
        // afterwards.
        return ModalDialogDriver::pickFile(QString())(modal);
    });
    QTest::mouseClick(form.findChild<FileBrowserWidget*>()->findChild<QToolButton*>(), Qt::LeftButton);
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join(QLatin1Char('\n'))));
    QCOMPARE(title, QStringLiteral("Save Log file"));
    QCOMPARE(filters, (QStringList{QString(), "All file(*)"})); // no extensions: an empty one first
}

void tst_FormWidget::refusedDescriptionKeepsTheForm_data()
{
    // Each description starts with a good field, made before the fault is met.
    QTest::addColumn<QByteArray>("refused");
    // The trailing comma and space let each row append its faulty object to this good one inside
    // one JSON list.
    const QByteArray good = R"({"type": "text", "id": "ok", "label": "Ok", "value": "v"}, )";
    // Type names are matched with their case, so "Text" is refused.
    QTest::newRow("type in other case") << good + R"({"type": "Text", "id": "a", "label": "A", "value": ""})";
    QTest::newRow("no type") << good + R"({"id": "a", "label": "A", "value": ""})";
    QTest::newRow("no id") << good + R"({"type": "text", "label": "A", "value": ""})";
    QTest::newRow("empty label") << good + R"({"type": "text", "id": "a", "label": "", "value": ""})";
    // A label field must have text to show.
    QTest::newRow("label field without label") << good + R"({"type": "label", "label": ""})";
    // An empty label string is refused even on a hidden field, while acceptedEdges accepts a
    // hidden field whose label is the number 1.
    QTest::newRow("hidden with empty label") << good + R"({"type": "hidden", "id": "a", "label": "", "value": ""})";
    // A tooltip must be a string.
    QTest::newRow("tooltip a number") << good
            + R"({"type": "text", "id": "a", "label": "A", "value": "", "tooltip": 1})";
    // The string "yes" is refused, though acceptedEdges accepts "false" as text.
    QTest::newRow("required not boolean")
        << good + R"({"type": "text", "id": "a", "label": "A", "value": "", "required": "yes"})";
    QTest::newRow("text without value") << good + R"({"type": "text", "id": "a", "label": "A"})";
    // "greyed" and null need "tristate": true; the same values are accepted in acceptedEdges when
    // it is set.
    QTest::newRow("greyed without tristate")
        << good + R"({"type": "checkbox", "id": "a", "label": "A", "value": "greyed"})";
    QTest::newRow("null without tristate") << good + R"({"type": "checkbox", "id": "a", "label": "A", "value": null})";
    QTest::newRow("checkbox other word") << good + R"({"type": "checkbox", "id": "a", "label": "A", "value": "yes"})";
    QTest::newRow("combo value not allowed")
        << good + R"({"type": "combobox", "id": "a", "label": "A", "value": "z", "allowedValues": ["x"]})";
    // With "required" left out the field counts as required, so the blank entry is not allowed.
    QTest::newRow("combo empty value, required")
        << good + R"({"type": "combobox", "id": "a", "label": "A", "value": "", "allowedValues": {"x": "X"}})";
    QTest::newRow("allowedValues a number")
        << good + R"({"type": "combobox", "id": "a", "label": "A", "value": "x", "allowedValues": 5})";
    QTest::newRow("allowedValues not all texts")
        << good + R"({"type": "combobox", "id": "a", "label": "A", "value": "x", "allowedValues": ["x", 1]})";
    // "mode" accepts "save", and open is the default; "edit" is refused.
    QTest::newRow("mode edit") << good + R"({"type": "file", "id": "a", "label": "A", "value": "", "mode": "edit"})";
    // Spin box numbers must be JSON numbers; the text "5" or "9" is refused.
    QTest::newRow("spinbox value text") << good + R"({"type": "spinbox", "id": "a", "label": "A", "value": "5"})";
    QTest::newRow("spinbox max text") << good
            + R"({"type": "spinbox", "id": "a", "label": "A", "value": 5, "max": "9"})";
    QTest::newRow("hidden without value") << good + R"({"type": "hidden", "id": "a"})";
}

void tst_FormWidget::refusedDescriptionKeepsTheForm()
{
    QFETCH(QByteArray, refused);
    // A dialog is held here so the test can see createFormDialog clear a pointer that was not null
    // on entry.
    QDialog previous; // what the dialog argument holds before the refusal
    FormWidget form;
    QVERIFY(form.setForm(formFrom(kAllTypes)));
    // Typing makes the current answers differ from the description, so any rebuild of the form
    // would show in the comparison below.
    QTest::keyClicks(form.findChild<QLineEdit*>(QStringLiteral("name")), QStringLiteral("-typed"));
    const JsonObject answers = form.getFormData();
    const QPointer<QLineEdit> name = form.findChild<QLineEdit*>(QStringLiteral("name"));
    // Counts every widget before the refused call, to show the call leaves no extra widgets
    // behind.
    const int widgets = QApplication::allWidgets().size();

    const JsonObjectList description = formFrom("[" + refused + "]");
    // Two entries prove the faulty object reached setForm and was not dropped while parsing.
    QCOMPARE(description.size(), 2);
    QVERIFY(!form.setForm(description));
    // The widget made for the good "ok" field is already destroyed, not waiting for a deferred
    // delete.
    QCOMPARE(QApplication::allWidgets().size(), widgets); // what was made for it is gone already
    deleteOldWidgets();
    // Even after pending deletions run, the old "name" edit is still alive and still on the form.
    QVERIFY(name);
    QCOMPARE(name->parentWidget(), &form);
    // The earlier answers, "-typed" included, survive the refusal.
    QCOMPARE(text(form.getFormData()), text(answers));

    QDialog* dialog = &previous;
    FormWidget* made = &form;
    // The same description is also refused when building a dialog, and both out arguments are set
    // to null.
    QVERIFY(!FormWidget::createFormDialog(description, dialog, made));
    QVERIFY(!dialog);
    QVERIFY(!made);
    // No dialog or form from the refused call is left alive.
    QCOMPARE(QApplication::allWidgets().size(), widgets);
}

void tst_FormWidget::acceptedEdges_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QByteArray>("answers");
    // An empty list builds an empty form that answers an empty object.
    QTest::newRow("empty description") << QByteArray("[]") << QByteArray("{}");
    // A label field's id is ignored, even a numeric one, and the field gives no answer.
    QTest::newRow("label without id") << QByteArray(R"([{"type": "label", "label": "L", "id": 3}])")
                                      << QByteArray("{}");
    // A hidden field needs no string label; a non-string label is accepted.
    QTest::newRow("hidden without label")
        << QByteArray(R"([{"type": "hidden", "id": "h", "value": "", "label": 1}])") << QByteArray(R"({"h": ""})");
    // An empty id is accepted and becomes the answer's key "".
    QTest::newRow("empty id") << QByteArray(R"([{"type": "text", "id": "", "label": "T", "value": "v"}])")
                              << QByteArray(R"({"": "v"})");
    // What the command kinds write: a boolean check value, "required" as text.
    QTest::newRow("boolean check value, text required")
        << QByteArray(R"([{"type": "checkbox", "id": "c", "label": "C", "value": true, "required": "false"}])")
        << QByteArray(R"({"c": true})");
    // "greyed" with "tristate" answers null, the same as a null value.
    QTest::newRow("greyed with tristate")
        << QByteArray(R"([{"type": "checkbox", "id": "c", "label": "C", "value": "greyed", "tristate": true}])")
        << QByteArray(R"({"c": null})");
    // An optional combo box left blank answers null when its allowed values come as an object,
    // just as with a list.
    QTest::newRow("blank entry of an object")
        << QByteArray(R"([{"type": "combobox", "id": "c", "label": "C", "value": "", "required": false,
                           "allowedValues": {"x": "X"}}])")
        << QByteArray(R"({"c": null})");
    // Here "" is one of the allowed values, so the stored "" is answered instead of null.
    QTest::newRow("empty value stored by a later entry")
        << QByteArray(R"([{"type": "combobox", "id": "c", "label": "C", "value": "", "required": false,
                           "allowedValues": ["x", ""]}])")
        << QByteArray(R"({"c": ""})");
    // The display text may be a number; the answer is still the key "k".
    QTest::newRow("number as display text")
        << QByteArray(R"([{"type": "combobox", "id": "c", "label": "C", "value": "k", "allowedValues": {"k": 7}}])")
        << QByteArray(R"({"c": "k"})");
}

void tst_FormWidget::acceptedEdges()
{
    QFETCH(QByteArray, description);
    QFETCH(QByteArray, answers);
    FormWidget form;
    // Each row's description must be accepted, then its answers match the row's expected object.
    QVERIFY(form.setForm(formFrom(description)));
    QCOMPARE(text(form.getFormData()), text(object(answers)));
}

void tst_FormWidget::oldWidgetsAreDeletedLater()
{
    FormWidget form;
    QVERIFY(form.setForm(formFrom(kAllTypes)));
    // A QPointer shows whether the old widget has been deleted.
    const QPointer<QLineEdit> old = form.findChild<QLineEdit*>(QStringLiteral("name"));
    QVERIFY(form.setForm(formFrom(R"([{"type": "text", "id": "other", "label": "Other", "value": "o"}])")));
    // Right after the new setForm the old widget still exists.
    QVERIFY(old); // a slot of it may still be on the stack
    // The old widget is no longer a child of the form, so findChild and the answers ignore it.
    QVERIFY(old->parent() != &form);
    QCOMPARE(form.findChild<QFormLayout*>()->rowCount(), 1);
    QCOMPARE(text(form.getFormData()), text(object(R"({"other": "o"})")));
    deleteOldWidgets();
    // Once pending deletions run, the old widget is gone.
    QVERIFY(!old);

    // clearForm succeeds, leaving no rows and an empty answer object.
    QVERIFY(form.clearForm());
    QCOMPARE(form.findChild<QFormLayout*>()->rowCount(), 0);
    QCOMPARE(text(form.getFormData()), text(JsonObject()));
}

void tst_FormWidget::givenRows()
{
    FormWidget form;
    // These widgets have no parent until setForm places them in the form.
    auto* path = new QLineEdit;
    auto* panel = new QWidget;
    new QLineEdit(panel); // inside another widget: never answers
    path->setObjectName(QStringLiteral("path"));
    // A RecordList gives rows as label and widget pairs instead of JSON field descriptions.
    QVERIFY(form.setForm(RecordList{{QStringLiteral("Path"), path},
                                    {QString(), panel},
                                    {QStringLiteral("A line"), nullptr},
                                    {QString(), nullptr}}));
    // Four records but three rows: the record with no label and no widget makes no row.
    QCOMPARE(form.findChild<QFormLayout*>()->rowCount(), 3);
    // A label with a null widget makes a text-only row. The panel row has no label text.
    QCOMPARE(rowLabels(form), (QStringList{"Path", QString(), "A line"}));
    // Only the line edit placed directly as a row answers, keyed by its object name "path" and
    // holding its empty text.
    QCOMPARE(text(form.getFormData()), text(object(R"({"path": ""})")));
    QVERIFY(form.hasRequiredFieldsNotSet()); // no "required" property: required
    path->setText(QStringLiteral("x"));
    // Once the edit holds text, no field lacks a value.
    QVERIFY(!form.hasRequiredFieldsNotSet());
}

void tst_FormWidget::requiredFieldsNotSet_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<bool>("notSet");
    QTest::newRow("empty text") << QByteArray(R"({"type": "text", "id": "a", "label": "A", "value": ""})") << true;
    // A single space counts as a value; blanks are not trimmed.
    QTest::newRow("blank text") << QByteArray(R"({"type": "text", "id": "a", "label": "A", "value": " "})") << false;
    QTest::newRow("optional empty text") << QByteArray(
        R"({"type": "text", "id": "a", "label": "A", "value": "", "required": false})")
                                         << false;
    QTest::newRow("empty text area") << QByteArray(R"({"type": "textarea", "id": "a", "label": "A", "value": ""})")
                                     << true;
    QTest::newRow("empty file") << QByteArray(R"({"type": "file", "id": "a", "label": "A", "value": ""})") << true;
    // A hidden field counts as required, so an empty one reports a missing value.
    QTest::newRow("empty hidden") << QByteArray(R"({"type": "hidden", "id": "a", "value": ""})") << true;
    QTest::newRow("hidden") << QByteArray(R"({"type": "hidden", "id": "a", "value": "v"})") << false;
    // With the mask cleared only its literal "0x" is left, and that does not count as a value.
    QTest::newRow("cleared mask") << QByteArray(
        R"({"type": "text", "id": "a", "label": "A", "value": "", "input_mask": "\\0\\xHHHHHHHH;_"})")
                                  << true;
    QTest::newRow("filled mask") << QByteArray(
        R"({"type": "text", "id": "a", "label": "A", "value": "0x1f", "input_mask": "\\0\\xHHHHHHHH;_"})")
                                 << false;
    // A spin box, a check box and an optional blank combo box always count as set.
    QTest::newRow("spin box") << QByteArray(R"({"type": "spinbox", "id": "a", "label": "A", "value": 0})") << false;
    QTest::newRow("check box") << QByteArray(R"({"type": "checkbox", "id": "a", "label": "A", "value": "false"})")
                               << false;
    QTest::newRow("blank combo box") << QByteArray(
        R"({"type": "combobox", "id": "a", "label": "A", "value": "", "required": false,
                          "allowedValues": ["x"]})")
                                     << false;
}

void tst_FormWidget::requiredFieldsNotSet()
{
    QFETCH(QByteArray, field);
    QFETCH(bool, notSet);
    FormWidget form;
    QVERIFY(form.setForm(formFrom("[" + field + "]")));
    // The single field alone decides whether the form reports a required field without a value.
    QCOMPARE(form.hasRequiredFieldsNotSet(), notSet);
}

void tst_FormWidget::invalidFiles_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("invalid");
    const QString missing = m_dir.filePath(QStringLiteral("missing.img"));
    QTest::newRow("open, missing") << "open" << missing << true;
    // Only an open-mode path that does not exist is reported. An empty path, an existing file and
    // a folder all pass, as does a save path not yet made.
    QTest::newRow("open, empty") << "open" << QString() << false;
    QTest::newRow("open, file") << "open" << m_file << false;
    QTest::newRow("open, folder") << "open" << m_dir.path() << false;
    QTest::newRow("save, missing") << "save" << missing << false;
}

void tst_FormWidget::invalidFiles()
{
    QFETCH(QString, mode);
    QFETCH(QString, path);
    QFETCH(bool, invalid);
    // "mode" and "value" are set after parsing, so temporary-folder paths go in without escaping
    // inside JSON text.
    JsonObject field = object(R"({"type": "file", "id": "f", "label": "F"})");
    field.setValue(QStringLiteral("mode"), mode);
    field.setValue(QStringLiteral("value"), path);
    FormWidget form;
    QVERIFY(form.setForm(JsonObjectList{field}));
    // missingFiles lists the reported paths; any entry means the form has an invalid file field.
    QCOMPARE(!form.missingFiles().isEmpty(), invalid);
}

void tst_FormWidget::maskedFields_data()
{
    QTest::addColumn<bool>("required");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("incomplete");
    // Left empty, the masked field answers "" rather than the mask's literal "0x".
    QTest::newRow("optional, left empty") << false << QString() << QString("") << false;
    // Left empty, a required field does not count as incomplete, but it does count as missing a
    // value (checked below).
    QTest::newRow("required, left empty") << true << QString() << QString("") << false;
    // The mask wants eight hex digits; two typed digits answer "0x12" and leave the field
    // incomplete.
    QTest::newRow("partly typed") << true << QString("12") << QString("0x12") << true;
    QTest::newRow("complete") << true << QString("8000004A") << QString("0x8000004A") << false;
}

void tst_FormWidget::maskedFields()
{
    QFETCH(bool, required);
    QFETCH(QString, typed);
    QFETCH(QString, answer);
    QFETCH(bool, incomplete);
    // The template forms' GP flag field.
    JsonObject field = object(R"({"type": "text", "id": "gpflag", "label": "GP flag", "value": "",
                                  "input_mask": "\\0\\xHHHHHHHH;_"})");
    field.setValue(QStringLiteral("required"), required);
    FormWidget form;
    QVERIFY(form.setForm(JsonObjectList{field}));
    auto* edit = form.findChild<QLineEdit*>(QStringLiteral("gpflag"));
    // Selecting everything and pressing Delete clears the mask's input, so typing starts at the
    // first hex place.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, typed);
    QString answered;
    // getString returns Found because the id is always in the answers, even when empty.
    QCOMPARE(form.getFormData().getString(QStringLiteral("gpflag"), answered), JsonObject::Found);
    QCOMPARE(answered, answer); // never the mask's literal "0x" alone
    QCOMPARE(form.hasIncompleteFields(), incomplete);
    // Only a required field with nothing typed lacks a value.
    QCOMPARE(form.hasRequiredFieldsNotSet(), required && typed.isEmpty());
}

void tst_FormWidget::wideNumbersShowAndComeBack_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("answer");
    // A sleep's duration beyond 32 bits, the all-ones value, a time-out with its "No timeout".
    QTest::newRow("beyond 32 bits") << QByteArray(R"({"value": 3000000000, "suffix": " ms"})") << "3000000000 ms"
                                    << QString() << QByteArray(R"({"n": 3000000000})");
    // 18446744073709551615 is the largest unsigned 64-bit value.
    QTest::newRow("all ones") << QByteArray(R"({"value": 18446744073709551615})") << "18446744073709551615" << QString()
                              << QByteArray(R"({"n": 18446744073709551615})");
    // 4294967296 is 2 to the power 32, one past the largest unsigned 32-bit value.
    QTest::newRow("typed beyond 32 bits")
        << QByteArray(R"({"value": 60000, "min": -1, "specialValue": "No timeout"})") << "60000"
        << "4294967296" << QByteArray(R"({"n": 4294967296})");
    // At the minimum of -1 the special text is shown, and the answer is still -1.
    QTest::newRow("special value") << QByteArray(R"({"value": -1, "min": -1, "specialValue": "No timeout"})")
                                   << "No timeout" << QString() << QByteArray(R"({"n": -1})");
}

void tst_FormWidget::wideNumbersShowAndComeBack()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(QByteArray, answer);
    JsonObject description = object(field);
    // Each row gives only the spin box settings; the type, id "n" and label are added here.
    for (const auto& [key, value] :
         {std::pair<const char*, const char*>{"type", "spinbox"}, {"id", "n"}, {"label", "N"}})
        description.setValue(QLatin1String(key), QLatin1String(value));
    FormWidget form;
    QVERIFY(form.setForm(JsonObjectList{description}));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* box = form.findChild<WideSpinBox*>(QStringLiteral("n"));
    QCOMPARE(box->text(), shown);
    // Rows without typed text check only what is shown and what is answered.
    if (!typed.isEmpty()) {
        // The box needs focus for the key events to reach it.
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, typed);
        box->clearFocus(); // the edit ends
    }
    QCOMPARE(text(form.getFormData()), text(object(answer)));
}

void tst_FormWidget::commandKindForms_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<JsonObjectList>("editorTemplate");
    using Template = JsonObjectList (*)();
    // Maps each tool name to a command of that kind and the function returning that kind's bare
    // editor template.
    const std::map<QString, std::pair<QByteArray, Template>> kinds = {
        {"setVariable",
         {R"({"tool": "setVariable", "description": "Read", "variable": "v", "args": "x", "mandatory": false})",
          &SetVariableFlashCommand::getJsonEditorInterfaceTemplate}},
        {"adb",
         {R"({"tool": "adb", "timeout": 60000, "retry": 2, "description": "d", "args": "devices"})",
          &AdbFlashCommand::getJsonEditorInterfaceTemplate}},
        {"fastboot",
         {R"({"tool": "fastboot", "timeout": 60000, "retry": 1, "description": "d", "args": "devices"})",
          &FastbootFlashCommand::getJsonEditorInterfaceTemplate}},
        {"pass", {R"({"tool": "pass", "description": "Mine"})", &PassFlashCommand::getJsonEditorInterfaceTemplate}},
        {"popup",
         {R"({"tool": "popup", "description": "Stop?", "type": "question"})",
          &PopupFlashCommand::getJsonEditorInterfaceTemplate}},
        {"notifier",
         {R"({"tool": "notifier", "source": "Hello", "duration": 600000})",
          &NotifierToolFlashCommand::getJsonEditorInterfaceTemplate}},
        {"sleep", {R"({"tool": "sleep", "duration": 1500})", &SleepFlashCommand::getJsonEditorInterfaceTemplate}},
        {"waitForDevice",
         {R"({"tool": "waitForDevice", "state": "pos", "timeout": 600000, "description": "w"})",
          &WaitForDeviceFlashCommand::getJsonEditorInterfaceTemplate}},
        {"dravikDownloader",
         {R"({"tool": "dravikDownloader", "ifwi": "i", "ifwi_dnx": "id", "os_dnx": "od",
                                  "gpflag": "g", "soft_fuse": "s"})",
          &DravikFlashCommand::getJsonEditorInterfaceTemplate}},
        {"cat",
         {R"({"tool": "cat", "description": "Read", "source": "${fw}", "mode": "hex"})",
          &CatFlashCommand::getJsonEditorInterfaceTemplate}},
        {"dfuDownloader",
         {R"({"tool": "dfuDownloader", "timeout": 60000, "retry": 1, "description": "Loading",
                               "args": "-D x.bin"})",
          &DFUFlashCommand::getJsonEditorInterfaceTemplate}},
    };
    // One row per registered kind: a kind added without a row here fails.
    ToolsTestKit::resetRegistry();
    // ms_kFactories is keyed by std::string tool names, hence fromStdString.
    for (const auto& factory : FlashCommand::ms_kFactories) {
        const QString tool = QString::fromStdString(factory.first);
        const auto kind = kinds.find(tool);
        // A registered kind missing from the map still gets a row, with an empty command, so
        // commandKindForms fails on it by name.
        if (kind == kinds.end())
            QTest::newRow(qPrintable(tool)) << tool << QByteArray() << JsonObjectList();
        else
            QTest::newRow(qPrintable(tool)) << tool << kind->second.first << kind->second.second();
    }
}

void tst_FormWidget::commandKindForms()
{
    QFETCH(QString, tool);
    QFETCH(QByteArray, command);
    QFETCH(JsonObjectList, editorTemplate);
    // Fails with the tool's name when its kind has no entry in the map.
    QVERIFY2(!command.isEmpty(), qPrintable(tool + QStringLiteral(" has no row in this table")));
    FormWidget form;
    // The kind's bare template must be accepted before any values are filled in.
    QVERIFY(form.setForm(editorTemplate));

    const QSharedPointer<FlashCommand> made = ToolsTestKit::command(command);
    QVERIFY(made);
    // The editor interface of a command built from the JSON above, with its own values.
    const JsonObjectList filled = made->getJsonEditorInterface();
    // On refusal, prints the filled field texts for diagnosis.
    QVERIFY2(form.setForm(filled), qPrintable(ToolsTestKit::fieldTexts(filled).join(QLatin1Char('\n'))));
    QString answeredTool = tool; // the forms without a "tool" field leave it to the editor
    // getString leaves answeredTool unchanged when the answers have no "tool" key.
    form.getFormData().getString(QStringLiteral("tool"), answeredTool);
    QCOMPARE(answeredTool, tool);
}

void tst_FormWidget::dialogAnswers_data()
{
    // Enum values are stored as ints in the data columns and cast back in dialogAnswers.
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("result");
    QTest::newRow("ok") << int(QDialogButtonBox::Ok) << int(QDialog::Accepted);
    QTest::newRow("cancel") << int(QDialogButtonBox::Cancel) << int(QDialog::Rejected);
}

void tst_FormWidget::dialogAnswers()
{
    QFETCH(int, button);
    QFETCH(int, result);
    // The dialog's title is taken from the application name, as checked below.
    QCoreApplication::setApplicationName(QStringLiteral("Form test"));
    QDialog* dialog = nullptr;
    FormWidget* form = nullptr;
    QDialogButtonBox* buttons = nullptr;
    // This overload also hands back the dialog's button box.
    QVERIFY(FormWidget::createFormDialog(formFrom(kAllTypes), dialog, form, buttons));
    // The caller owns the dialog; the form is its child, so deleting the dialog deletes the form
    // too.
    std::unique_ptr<QDialog> owner(dialog);
    QPointer<FormWidget> formAlive = form;
    QCOMPARE(form->parentWidget(), dialog);
    QCOMPARE(buttons->parentWidget(), dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Form test"));

    ModalDialogDriver driver;
    // The driver types "typed" into the "name" field of the modal dialog, then presses the row's
    // button.
    driver.answer(
        ModalDialogDriver::fillField(QStringLiteral("name"), QStringLiteral("typed"),
                                     ModalDialogDriver::pressButton(QDialogButtonBox::StandardButton(button))));
    // exec returns Accepted for Ok and Rejected for Cancel.
    QCOMPARE(dialog->exec(), result);
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join(QLatin1Char('\n'))));
    // The typed text stays in the form after either button, Cancel included.
    QCOMPARE(form->getFormData().toQVariantMap().value(QStringLiteral("name")).toString(), QStringLiteral("typed"));
    owner.reset();
    // Deleting the dialog has taken its form with it.
    QVERIFY(!formAlive);

    // An empty field list still yields a dialog, and that dialog has a button box.
    QVERIFY(FormWidget::createFormDialog(JsonObjectList(), dialog, form));
    // The earlier dialog is already deleted; owner now frees this one when the test returns.
    owner.reset(dialog);
    QVERIFY(dialog->findChild<QDialogButtonBox*>());
}

// Creates the application object that the widgets need and runs every private slot of
// tst_FormWidget.
QTEST_MAIN(tst_FormWidget)
#include "tst_FormWidget.moc"
