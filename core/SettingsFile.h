#pragma once

// The user's settings files (the settings file, the tools file) opened as QSettings only where
// that is safe. QSettings opens whatever the path names and saves by writing a new file and
// renaming it over the path's target: reading a FIFO blocks for ever, a link to a device node had
// the node replaced by a regular file, and bytes of any kind are read as keys and written back.
// So a file is used only where the path names nothing yet or a regular file of text, reached
// through a link too (its target is written, as editors do); anything else is refused, left as it
// is, and the caller goes on without it. Static only; any thread.

#include <QString>

#include <memory>

class QSettings;

class SettingsFile
{
public:
    SettingsFile() = delete;

    // The settings (INI) of `path`, read; null when the file may not be used or QSettings cannot
    // read it: `refusal` then names the file and says why.
    static std::unique_ptr<QSettings> open(const QString& path, QString& refusal);
    // Why the file at `path` may not be used; empty when it may. Opens no FIFO or device: only a
    // regular file is read, to see that it holds text.
    static QString refusal(const QString& path);
};
