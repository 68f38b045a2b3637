#pragma once

// The form of a new configuration: identifier, name, texts for the user, hidden flag and start
// state. It runs again, with the entries kept, until the edits' rules take the answers or the
// user cancels. Modal, GUI thread only.

#include "platform/device/DeviceTypes.h"
#include "ui/editor/FlashFileEditing.h"

#include <QString>
#include <QVector>

class NewConfigurationForm
{
public:
    using Answers = FlashFileEditing::NewConfiguration;

    enum class Outcome {
        Accepted,
        Cancelled,
        InvalidForm,
        InvalidAnswer
    };

    // A start state a configuration may begin in, with the text that names it.
    struct StartState
    {
        DeviceState state;
        const char* text;
    };
    static const QVector<StartState>& startStates();

    // `editing` judges the answers. On InvalidAnswer `error` is the line that names the answer
    // the form gave in a shape it should not have.
    static Outcome run(const FlashFileEditing& editing, Answers& answers, QString& error);
};
