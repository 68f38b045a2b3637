#pragma once

// Opens a document shipped beside the program (the user guide, the licences) with the desktop's
// default application. A document that is not there is named in a WARNING of the application
// log, as the desktop may say nothing. Static only; GUI thread.

#include <QString>

class LocalDocument
{
public:
    LocalDocument() = delete;

    // Opens the file or folder `path`; `what` names it for an operator ("the user guide").
    // False when it does not exist; it is still handed to the desktop, whose own handling applies.
    static bool open(const QString& path, const QString& what);
};
