// Editing a table through the delegate: unique key texts, file cells with a chooser, the notice.

#include "ui/widgets/FileBrowserDelegate.h"
#include "ui/widgets/FileBrowserWidget.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

// The index each dataChanged emission carries is read back from the spy's QVariant arguments with
// value<QModelIndex>().
Q_DECLARE_METATYPE(QModelIndex)

class tst_FileBrowserDelegate : public QObject
{
    Q_OBJECT

private slots:
    void keyTextsStayUnique_data();
    void keyTextsStayUnique();
    // An edited key clashes only with rows under the same parent: the same text under another
    // parent is stored as typed.
    void siblingsOnlyClash();
    void fileColumnEditsWithAChooser();
    // setModelData with an index from another model, or with no model, writes nothing and emits
    // nothing.
    void foreignIndexIsLeftAlone();

private:
    // Writes `text` into `index` as a view does when a line editor closes.
    static void edit(FileBrowserDelegate& delegate, QStandardItemModel& model, const QModelIndex& index,
                     const QString& text);
};

void tst_FileBrowserDelegate::edit(FileBrowserDelegate& delegate, QStandardItemModel& model, const QModelIndex& index,
                                   const QString& text)
{
    // The parent owns the editor, so the editor is deleted with it when this helper returns.
    QWidget parent;
    QWidget* editor = delegate.createEditor(&parent, QStyleOptionViewItem(), index);
    auto* line = qobject_cast<QLineEdit*>(editor);
    // A failed QVERIFY here returns from this helper only; the calling test still runs its own
    // checks, and QTest reports the first failure.
    QVERIFY(line);
    delegate.setEditorData(editor, index);
    // Cleared first because setEditorData put the cell's current text in, and keyClicks would
    // otherwise append to it.
    line->clear();
    QTest::keyClicks(line, text);
    // What gets stored can differ from the typed text: the delegate may add a counter to keep the
    // key unique.
    delegate.setModelData(editor, &model, index);
}

void tst_FileBrowserDelegate::keyTextsStayUnique_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("edited");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QString>("stored");

    // No sibling holds "dfu", so row 2 takes it as typed.
    QTest::newRow("free name") << QStringList{"adb", "fastboot", "x"} << 2 << "dfu"
                               << "dfu";
    // Row 0 already holds "adb", so row 2's "adb" gets " (1)" appended.
    QTest::newRow("held once") << QStringList{"adb", "fastboot", "x"} << 2 << "adb"
                               << "adb (1)";
    // The counter goes past every taken one: "adb" and "adb (1)" are held, so the result is "adb
    // (2)".
    QTest::newRow("held with its first counter") << QStringList{"adb", "adb (1)", "x"} << 2 << "adb"
                                                 << "adb (2)";
    // The counter is appended to the whole entered text, not renumbered: "adb (1)" and "adb (1)
    // (1)" are held, giving "adb (1) (2)".
    QTest::newRow("counter follows the entered text") << QStringList{"adb (1)", "adb (1) (1)", "x"} << 2 << "adb (1)"
                                                      << "adb (1) (2)";
    // A row keeping its own text does not clash with itself.
    QTest::newRow("own unchanged text") << QStringList{"adb", "fastboot"} << 0 << "adb"
                                        << "adb";
    // The comparison is case-sensitive: "ADB" does not clash with "adb".
    QTest::newRow("case matters") << QStringList{"adb", "x"} << 1 << "ADB"
                                  << "ADB";
}

void tst_FileBrowserDelegate::keyTextsStayUnique()
{
    QFETCH(QStringList, rows);
    QFETCH(int, edited);
    QFETCH(QString, entered);
    QFETCH(QString, stored);

    QStandardItemModel model;
    // Column 1 holds a path for each row; only column 0 is made the key column below.
    for (const QString& row : rows)
        model.appendRow({new QStandardItem(row), new QStandardItem(QStringLiteral("/bin/") + row)});
    FileBrowserDelegate delegate;
    delegate.setKeyColumn(0);
    QSignalSpy changed(&delegate, &FileBrowserDelegate::dataChanged);
    const QModelIndex index = model.index(edited, 0);
    edit(delegate, model, index, entered);
    QCOMPARE(model.data(index).toString(), stored);
    // Exactly one emission, carrying the edited index, in every row of data, including the one
    // whose text does not change.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().value<QModelIndex>(), index);
}

void tst_FileBrowserDelegate::siblingsOnlyClash()
{
    QStandardItemModel model;
    auto* first = new QStandardItem(QStringLiteral("tools"));
    auto* second = new QStandardItem(QStringLiteral("more"));
    model.appendRow(first);
    model.appendRow(second);
    first->appendRow(new QStandardItem(QStringLiteral("adb")));
    second->appendRow(new QStandardItem(QStringLiteral("other")));
    FileBrowserDelegate delegate;
    delegate.setKeyColumn(0);
    const QModelIndex index = second->child(0)->index();
    edit(delegate, model, index, QStringLiteral("adb"));
    QCOMPARE(model.data(index).toString(), QStringLiteral("adb"));
}

void tst_FileBrowserDelegate::fileColumnEditsWithAChooser()
{
    QStandardItemModel model;
    model.appendRow({new QStandardItem(QStringLiteral("adb")), new QStandardItem(QStringLiteral("/usr/bin/adb"))});
    FileBrowserDelegate delegate;
    delegate.setKeyColumn(0);
    // Only this column's editor is a file chooser; other columns get a line editor.
    delegate.setFileBrowserColumn(1);
    QSignalSpy changed(&delegate, &FileBrowserDelegate::dataChanged);

    QWidget parent;
    const QModelIndex index = model.index(0, 1);
    auto* browser = qobject_cast<FileBrowserWidget*>(delegate.createEditor(&parent, QStyleOptionViewItem(), index));
    QVERIFY(browser);
    // The chooser the delegate makes opens files rather than saving them.
    QCOMPARE(browser->getWindowType(), FileBrowserWidget::Open);
    delegate.setEditorData(browser, index);
    QCOMPARE(browser->getFile(), QStringLiteral("/usr/bin/adb"));
    // The new path is typed into the chooser's own line edit, as a person would.
    auto* line = browser->findChild<QLineEdit*>();
    line->clear();
    QTest::keyClicks(line, QStringLiteral("/opt/adb"));
    delegate.setModelData(browser, &model, index);
    QCOMPARE(model.data(index).toString(), QStringLiteral("/opt/adb"));
    QCOMPARE(changed.count(), 1);

    // Another column gets the standard editor.
    QWidget* plain = delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 0));
    // Column 0 is the key column, so it gets a plain editor; the parent widget deletes both
    // editors.
    QVERIFY(!qobject_cast<FileBrowserWidget*>(plain));
}

void tst_FileBrowserDelegate::foreignIndexIsLeftAlone()
{
    QStandardItemModel model;
    QStandardItemModel other;
    model.appendRow(new QStandardItem(QStringLiteral("a")));
    other.appendRow(new QStandardItem(QStringLiteral("b")));
    FileBrowserDelegate delegate;
    QSignalSpy changed(&delegate, &FileBrowserDelegate::dataChanged);
    QLineEdit editor(QStringLiteral("c"));
    // The index belongs to `other`, not to `model`.
    delegate.setModelData(&editor, &model, other.index(0, 0));
    // A null model with a valid index.
    delegate.setModelData(&editor, nullptr, model.index(0, 0));
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("a"));
    QCOMPARE(other.data(other.index(0, 0)).toString(), QStringLiteral("b"));
    QCOMPARE(changed.count(), 0);
}

QTEST_MAIN(tst_FileBrowserDelegate)
#include "tst_FileBrowserDelegate.moc"
