/*
 * Escapes only text that Qt would otherwise render as rich text.
 */
#include "ui/PlainText.h"

#include <QTextDocument>

QString PlainText::toolTip(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}
