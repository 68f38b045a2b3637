#pragma once

// Asks for a command template's inputs in a form dialog that stays open until its answers pass
// the form's checks (required fields set, masked fields complete) or the user cancels. A file
// that does not exist yet is taken, with a warning that names its field, as the parameter dialog
// takes one: a draft may name files still to come. The dialog lives only during the call. GUI
// thread.

#include "platform/json/JsonObjectList.h"

#include <QString>

class TemplateInputsDialog
{
public:
    enum class Outcome {
        Accepted,
        Cancelled,
        InvalidForm
    };

    // `inputs` is the form description; the file fields share `defaultFolder` (may be null), and
    // a relative file name is read against `fileFolder` (the flash file's; empty: the working
    // folder). Accepted: `answers` holds one entry per field.
    static Outcome ask(const JsonObjectList& inputs, QString* defaultFolder, const QString& fileFolder,
                       JsonObject& answers);
};
