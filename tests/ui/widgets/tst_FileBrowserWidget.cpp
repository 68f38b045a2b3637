// The file chooser as a person uses it: typing, the browse button and its dialog, the shared folder.

#include "ModalDialogDriver.h"
#include "ui/widgets/FileBrowserWidget.h"

#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

class tst_FileBrowserWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void typedTextIsTheFile();
    void pickedFileAndItsFolder();
    void cancelledDialogChangesNothing();
    void saveTypeResetsTheTitle();
    void focusGoesToTheLineEdit();

private:
    // Holds the empty file the dialog picks; it lasts for the whole test case.
    QTemporaryDir m_dir;
    QString m_file;
};

void tst_FileBrowserWidget::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("images")));
    // The file sits one folder down, so its folder differs from the temporary directory itself.
    m_file = m_dir.filePath(QStringLiteral("images/boot.img"));
    QFile file(m_file);
    // The file is created empty only so the dialog can pick an existing file; QFile closes it on
    // destruction.
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void tst_FileBrowserWidget::typedTextIsTheFile()
{
    FileBrowserWidget widget;
    QSignalSpy selected(&widget, &FileBrowserWidget::fileSelected);
    auto* line = widget.findChild<QLineEdit*>();
    QVERIFY(line);
    QTest::keyClicks(line, QStringLiteral("a/b.img"));
    QCOMPARE(widget.getFile(), QStringLiteral("a/b.img"));
    // fileSelected is emitted on each text change: the 7 characters of "a/b.img" give 7 emissions.
    QCOMPARE(selected.count(), 7); // one per typed character
    widget.setFile(QStringLiteral("/x//y.img"));
    // setFile stores the path in native separators; the doubled slash is kept.
    QCOMPARE(widget.getFile(), QDir::toNativeSeparators(QStringLiteral("/x//y.img")));
}

void tst_FileBrowserWidget::pickedFileAndItsFolder()
{
    FileBrowserWidget widget;
    // The chooser writes the picked file's folder into this shared string; "/nowhere" is only its
    // starting value.
    QString folder = QStringLiteral("/nowhere");
    widget.setDefaultFolderHandle(&folder);
    widget.setFileFilters(QStringLiteral("Images (*.img);;All file(*)"));
    widget.show();
    QSignalSpy selected(&widget, &FileBrowserWidget::fileSelected);

    ModalDialogDriver driver;
    // The driver answers the modal dialog that the click opens by picking m_file; allAnswered
    // shows that the dialog did open.
    driver.answer(ModalDialogDriver::pickFile(m_file));
    QTest::mouseClick(widget.findChild<QToolButton*>(), Qt::LeftButton);
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join(QLatin1Char('\n'))));
    QCOMPARE(widget.getFile(), QDir::toNativeSeparators(m_file));
    // The shared folder becomes the picked file's folder, m_dir/images, replacing "/nowhere".
    QCOMPARE(folder, m_dir.filePath(QStringLiteral("images")));
    QCOMPARE(selected.count(), 1);
}

void tst_FileBrowserWidget::cancelledDialogChangesNothing()
{
    FileBrowserWidget widget;
    QString folder = m_dir.path();
    widget.setDefaultFolderHandle(&folder);
    widget.setFile(QStringLiteral("kept.img"));
    widget.show();

    ModalDialogDriver driver;
    // Picking no file cancels the dialog.
    driver.answer(ModalDialogDriver::pickFile(QString()));
    QTest::mouseClick(widget.findChild<QToolButton*>(), Qt::LeftButton);
    QVERIFY2(driver.allAnswered(), qPrintable(driver.failures().join(QLatin1Char('\n'))));
    QCOMPARE(widget.getFile(), QStringLiteral("kept.img"));
    // On cancel, neither the file nor the shared folder changes.
    QCOMPARE(folder, m_dir.path());
}

void tst_FileBrowserWidget::saveTypeResetsTheTitle()
{
    FileBrowserWidget widget;
    widget.setDialogTitle(QStringLiteral("Pick the image"));
    widget.setWindowType(FileBrowserWidget::Save);
    widget.show();
    QString title;
    ModalDialogDriver driver;
    // Records the open dialog's title, then cancels it.
    driver.answer([&title](QWidget* modal) {
        title = modal->windowTitle();
        return ModalDialogDriver::pickFile(QString())(modal);
    });
    QTest::mouseClick(widget.findChild<QToolButton*>(), Qt::LeftButton);
    QVERIFY(driver.allAnswered());
    // With the Save type, the dialog shows "Save file", not the title set before the type was
    // changed.
    QCOMPARE(title, QStringLiteral("Save file"));
    QCOMPARE(widget.getWindowType(), FileBrowserWidget::Save);
}

void tst_FileBrowserWidget::focusGoesToTheLineEdit()
{
    QWidget window;
    // Placed first in the layout so that the window's first focus lands here, not inside the
    // chooser.
    auto* before = new QLineEdit(&window);
    auto* widget = new FileBrowserWidget(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    layout->addWidget(widget);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Focus given to the chooser itself must end up in its inner line edit.
    widget->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), widget->findChild<QLineEdit*>());
}

QTEST_MAIN(tst_FileBrowserWidget)
#include "tst_FileBrowserWidget.moc"
