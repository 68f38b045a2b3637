#pragma once

// Text that a device or a flash file reports, shown as it was written. Labels get the plain text
// format; a tool tip has no format of its own, and Qt takes one whose first line holds a tag for
// rich text: a serial "<h1>BIG</h1>" would print a heading. Static only; any thread.

#include <QString>

class PlainText
{
public:
    PlainText() = delete;

    // `text` for a tool tip: unchanged when Qt takes it for plain text anyway, else escaped into
    // rich text that reads the same.
    static QString toolTip(const QString& text);
};
