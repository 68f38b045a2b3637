/*
 * A line edit and a browse button in a margin-free row; the line's text is the widget's value. The
 * browse button opens the open-file or save-file dialog, chosen by the window type and shaped by
 * the filters and title. A picked file goes through setFile into the line, which fires
 * fileSelected. An optional folder handle, owned elsewhere, gives the dialog its starting folder
 * and receives the folder of each pick.
 */
#include "ui/widgets/FileBrowserWidget.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

FileBrowserWidget::FileBrowserWidget(QWidget* parent)
    : QWidget(parent)
    , m_lineEdit(new QLineEdit(this))
    , m_browseButton(new QToolButton(this))
    , m_dialogTitle(tr("Open file"))
{
    m_browseButton->setText(tr("Browse..."));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_lineEdit);
    layout->addWidget(m_browseButton);
    setTabOrder(m_lineEdit, m_browseButton);
    connect(m_browseButton, &QToolButton::clicked, this, &FileBrowserWidget::onBrowse);
    // Forwarding textChanged makes typing, setFile and a pick all emit fileSelected.
    connect(m_lineEdit, &QLineEdit::textChanged, this, &FileBrowserWidget::fileSelected);
}

void FileBrowserWidget::setWindowType(WindowType type)
{
    m_windowType = type;
    // This overwrites any title set earlier, so setDialogTitle must come after it.
    m_dialogTitle = type == Save ? tr("Save file") : tr("Open file");
}

FileBrowserWidget::WindowType FileBrowserWidget::getWindowType() const
{
    return m_windowType;
}

void FileBrowserWidget::setFileFilters(const QString& filters)
{
    m_fileFilters = filters;
}

void FileBrowserWidget::setDialogTitle(const QString& title)
{
    m_dialogTitle = title;
}

void FileBrowserWidget::setButtonText(const QString& text)
{
    m_browseButton->setText(text);
}

void FileBrowserWidget::setDefaultFolderHandle(QString* folder)
{
    m_defaultFolder = folder;
}

QString FileBrowserWidget::getFile() const
{
    return m_lineEdit->text();
}

void FileBrowserWidget::setFile(const QString& path)
{
    // What getFile returns is this converted form: on Windows, "C:/fw/a.bin" is stored and
    // returned as "C:\fw\a.bin".
    m_lineEdit->setText(QDir::toNativeSeparators(path));
}

void FileBrowserWidget::focusInEvent(QFocusEvent* event)
{
    // A view that opens the widget as an editor focuses the widget: the typing goes to the line.
    m_lineEdit->setFocus(Qt::OtherFocusReason);
    event->ignore();
}

void FileBrowserWidget::onBrowse()
{
    // The dialog starts at the current path; only when the line is empty does the shared folder,
    // if any, take its place.
    QString start = m_lineEdit->text();
    if (start.isEmpty() && m_defaultFolder)
        start = *m_defaultFolder;
    const QString picked = m_windowType == Save
        ? QFileDialog::getSaveFileName(nullptr, m_dialogTitle, start, m_fileFilters)
        : QFileDialog::getOpenFileName(nullptr, m_dialogTitle, start, m_fileFilters);
    // A cancelled dialog gives an empty name, which leaves both the field and the shared folder
    // untouched.
    if (picked.isEmpty())
        return;
    setFile(picked);
    // The folder of the pick, e.g. "/data/fw" for "/data/fw/a.bin", becomes the start for every
    // widget sharing the handle.
    if (m_defaultFolder)
        *m_defaultFolder = QFileInfo(picked).absolutePath();
}
