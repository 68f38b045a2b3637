#pragma once

// Whether a label shows its whole text, as a person reads it: tests of the window's layout ask it
// of every label they see. Header-only; link qln_ui.

#include "ui/ElidedLabel.h"

#include <QLabel>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace LabelFit {

// Why `label` shows less than its text without saying so; empty when it shows it all (or elides it).
inline QString cutText(const QLabel* label)
{
    const QRect area = label->contentsRect();
    if (const auto* elided = qobject_cast<const ElidedLabel*>(label)) {
        const QStringList lines = elided->shownText().split(QLatin1Char('\n'));
        int widest = 0;
        for (const QString& line : lines)
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
        const int high = label->fontMetrics().height() + (lines.size() - 1) * label->fontMetrics().lineSpacing();
        if (widest <= area.width() && high <= area.height() + 2)
            return QString();
        return QStringLiteral("elided text %1x%2 px in %3x%4 px")
            .arg(widest)
            .arg(high)
            .arg(area.width())
            .arg(area.height());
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
        .arg(needed.width())
        .arg(needed.height())
        .arg(area.width())
        .arg(area.height());
}

} // namespace LabelFit
