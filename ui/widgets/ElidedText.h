#pragma once

// Text cut to a width as the widgets that elide draw it. Any thread.

#include <QString>

class QFontMetrics;

namespace ElidedText {

// `text` when it fits `width` pixels, else its elided form, no wider than `width` whole pixels.
QString fitting(const QFontMetrics& metrics, const QString& text, Qt::TextElideMode mode, int width);

} // namespace ElidedText
