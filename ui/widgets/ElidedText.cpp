#include "ui/widgets/ElidedText.h"

#include <QFontMetrics>

#include <algorithm>

namespace ElidedText {

QString fitting(const QFontMetrics& metrics, const QString& text, Qt::TextElideMode mode, int width)
{
    int budget = std::max(0, width);
    QString shown = metrics.elidedText(text, mode, budget);
    // The elision measures in fractions of a pixel, the drawing in whole ones.
    while (shown != text && budget > 0 && metrics.horizontalAdvance(shown) > width)
        shown = metrics.elidedText(text, mode, --budget);
    return shown;
}

} // namespace ElidedText
