#pragma once

// Whether a label shows its whole text, as a person reads it: tests of the window's layout ask it
// of every label they see. Header-only; link qln_ui.

#include "ui/ElidedLabel.h"

#include <QLabel>
#include <QTextDocument>

#include <cmath>

namespace LabelFit {

// Why `label` shows less than its text without saying so; empty when it shows it all (or elides it).
inline QString cutText(const QLabel* label)
{
    const QRect area = label->contentsRect();
    if (const auto* elided = qobject_cast<const ElidedLabel*>(label)) {
        const int shown = label->fontMetrics().horizontalAdvance(elided->shownText());
        return shown <= area.width() ? QString() : QStringLiteral("elided text %1 px in %2 px").arg(shown).arg(area.width());
    }
    if (label->text().isEmpty())
        return QString();
    QSize needed;
    if (label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()))) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(label->text());
        if (label->wordWrap())
            document.setTextWidth(area.width());
        needed = QSize(label->wordWrap() ? 0 : int(std::ceil(document.idealWidth())),
                       int(std::ceil(document.size().height())));
    } else if (label->wordWrap()) {
        needed = QSize(0, label->heightForWidth(label->width()));
    } else {
        needed = label->fontMetrics().size(0, label->text());
    }
    if (needed.width() <= area.width() && needed.height() <= area.height() + 2)
        return QString();
    return QStringLiteral("needs %1x%2, has %3x%4")
        .arg(needed.width()).arg(needed.height()).arg(area.width()).arg(area.height());
}

} // namespace LabelFit
