#pragma once

// Writer of XML flash files of version "1.0", the format the XML reader reads: one start state for
// every configuration (the file's type), file parameters named "<type>_file", FRU configurations,
// every command run by every configuration. A file is written only when the reader makes the same
// model of the text again; otherwise the writer says what the format cannot hold. Static only;
// runs on the caller's thread.

#include <QByteArray>
#include <QString>

class FlashFileManager;

class XmlFlashFileWriter
{
public:
    XmlFlashFileWriter() = delete;

    // The XML text of `file` written in `folder` (file names relative to it), checked by reading
    // it back; empty, with `error` saying what an XML flash file cannot hold, when it cannot be
    // said in XML. Files still to come count as there: a draft is written as in JSON.
    static QByteArray toXml(const FlashFileManager& file, const QString& folder, QString& error);
};
