#pragma once

// User text (names, identifiers, paths, template names) in the editor's message boxes and check
// boxes shows as written: never rendered as rich text, never with an "&" taken for a shortcut.
// GUI thread only.

#include <QString>

class QWidget;

namespace PlainText {

// `text` with every "&" doubled, for the text of a check box or button.
QString forButton(const QString& text);
// A modal critical box with one Ok button.
void critical(QWidget* parent, const QString& title, const QString& text);
// A modal question with the buttons Yes and No, No the default; true for Yes.
bool ask(QWidget* parent, const QString& title, const QString& text);

} // namespace PlainText
