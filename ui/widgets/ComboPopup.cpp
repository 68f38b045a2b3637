/*
 * Widens a combo box's popup list to its widest entry.
 */
#include "ui/widgets/ComboPopup.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QScrollBar>

namespace ComboPopup {

void fitToEntries(QComboBox& combo)
{
    QAbstractItemView* list = combo.view();
    // The widest entry plus both frame edges; a scroll bar is added only when entries outnumber
    // visible rows.
    int width = list->sizeHintForColumn(0) + 2 * list->frameWidth();
    if (combo.count() > combo.maxVisibleItems())
        width += list->verticalScrollBar()->sizeHint().width();
    list->setMinimumWidth(width);
}

} // namespace ComboPopup
