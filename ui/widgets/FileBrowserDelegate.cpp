/*
 * Edits a table's cells with one of three editors. In the file-browser column the editor is a
 * FileBrowserWidget built with the "..." button and this delegate's filters, and the path goes to
 * and from the EditRole. A plain line edit in the key column writes a text made unique among its
 * sibling rows. Every other cell falls back to QStyledItemDelegate. Each write, whichever branch
 * took it, is followed by dataChanged, and the style callback, when set, runs after the standard
 * style option is filled.
 */
#include "ui/widgets/FileBrowserDelegate.h"

#include "ui/widgets/FileBrowserWidget.h"

#include <QLayout>
#include <QLineEdit>

FileBrowserDelegate::FileBrowserDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , m_fileFilters(QStringLiteral("All file(*)"))
{ }

void FileBrowserDelegate::setStyleCallback(StyleCallback callback)
{
    m_styleCallback = std::move(callback);
}

void FileBrowserDelegate::setFileFilters(const QString& filters)
{
    m_fileFilters = filters;
}

void FileBrowserDelegate::setKeyColumn(int column)
{
    m_keyColumn = column;
}

void FileBrowserDelegate::setFileBrowserColumn(int column)
{
    m_fileBrowserColumn = column;
}

QWidget* FileBrowserDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const
{
    // While the browser column is -1, no valid column matches, so every cell gets the standard
    // editor.
    if (!index.isValid() || index.column() != m_fileBrowserColumn)
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto* browser = new FileBrowserWidget(parent);
    browser->setAutoFillBackground(true);
    browser->setButtonText(QStringLiteral("..."));
    browser->setFileFilters(m_fileFilters);
    // The widget's own layout already has no margins; with no spacing either, the line and the
    // button fill the cell edge to edge.
    browser->layout()->setSpacing(0);
    // The editor fills the row's height.
    for (QWidget* child : browser->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        QSizePolicy policy = child->sizePolicy();
        policy.setVerticalPolicy(QSizePolicy::Expanding);
        child->setSizePolicy(policy);
    }
    return browser;
}

void FileBrowserDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // qobject_cast gives null for any editor that is not a FileBrowserWidget, and those keep the
    // standard handling.
    if (auto* browser = qobject_cast<FileBrowserWidget*>(editor))
        browser->setFile(index.data(Qt::EditRole).toString());
    else
        QStyledItemDelegate::setEditorData(editor, index);
}

void FileBrowserDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    // An index from another model, or no model at all, writes nothing and emits no dataChanged.
    if (!model || index.model() != model)
        return;
    auto* browser = qobject_cast<FileBrowserWidget*>(editor);
    auto* line = qobject_cast<QLineEdit*>(editor);
    // The browser is tested first; its inner line edit is a child, so the editor itself never
    // casts to QLineEdit.
    if (browser)
        model->setData(index, browser->getFile(), Qt::EditRole);
    else if (line && index.column() == m_keyColumn)
        model->setData(index, uniqueKey(line->text(), index), Qt::EditRole);
    else
        QStyledItemDelegate::setModelData(editor, model, index);
    emit dataChanged(index);
}

QString FileBrowserDelegate::uniqueKey(const QString& entered, const QModelIndex& index) const
{
    const QAbstractItemModel* model = index.model();
    const QModelIndex parent = index.parent();
    const int rows = model->rowCount(parent);
    // The edited row is skipped, so confirming a key unchanged keeps it as it was instead of
    // gaining a suffix; the keys are compared by their DisplayRole text.
    const auto taken = [&](const QString& candidate) {
        for (int row = 0; row < rows; ++row) {
            if (row != index.row()
                && model->index(row, m_keyColumn, parent).data(Qt::DisplayRole).toString() == candidate)
                return true;
        }
        return false;
    };
    QString candidate = entered;
    // The suffix is always built from `entered`, never stacked: with siblings "tool" and "tool
    // (1)", "tool" tries "tool (1)", which is taken, then "tool (2)", which is free.
    for (int counter = 1; taken(candidate); ++counter)
        candidate = entered + QStringLiteral(" (") + QString::number(counter) + QLatin1Char(')');
    return candidate;
}

void FileBrowserDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The callback runs last, so it can override any colour or font the standard fill chose.
    QStyledItemDelegate::initStyleOption(option, index);
    if (m_styleCallback)
        m_styleCallback(option, index);
}
