#pragma once

// Text that a user, a device or a flash file wrote (names, serials, paths), shown as it was
// written: never rendered as rich text, never with an "&" taken for a shortcut. Labels get the
// plain text format; the helpers below cover what has no format of its own.

#include <QString>

class QWidget;

namespace PlainText {

// `text` for a tool tip: unchanged when Qt takes it for plain text anyway, else escaped into rich
// text that reads the same. Qt takes a tool tip whose first line holds a tag for rich text: a
// serial "<h1>BIG</h1>" would print a heading. Any thread.
QString toolTip(const QString& text);
// `text` with every "&" doubled, for the text of a check box, button or group box title.
QString forButton(const QString& text);
// A modal critical box with one Ok button. GUI thread only.
void critical(QWidget* parent, const QString& title, const QString& text);
// A modal warning box with one Ok button. GUI thread only.
void warning(QWidget* parent, const QString& title, const QString& text);
// A modal question with the buttons Yes and No, No the default; true for Yes. GUI thread only.
bool ask(QWidget* parent, const QString& title, const QString& text);

} // namespace PlainText
