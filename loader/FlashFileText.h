#pragma once

// The text of a would-be flash file, read as far as it may be one: a file that starts like no
// flash file (FlashFileStart) is read no further than its start, and one larger than kMaxBytes
// no further than its start either, so that neither a disk image given by mistake nor one that
// begins like a flash file is ever held whole. The one rule every reader of a whole flash file
// follows (type detection, the loader of the command line, the window and the editor). Value
// type; any thread.

#include "loader/FlashFileStart.h"

#include <QByteArray>
#include <QString>

class QIODevice;

class FlashFileText
{
public:
    // Flash files are kilobytes; the largest generated ones (benchmarks) some 60 MB.
    static constexpr qint64 kMaxBytes = 64 * 1024 * 1024;

    // Reads `device` from its position: whole when its start is one of a flash file and it holds
    // at most kMaxBytes from there, else only its start (a stream, or a file that grows while it
    // is read: kMaxBytes and one byte more).
    static FlashFileText read(QIODevice& device);

    // Nothing read: starts like no flash file.
    FlashFileText() = default;

    // What the first character that is not blank begins.
    FlashFileStart::Kind kind() const;
    // It starts like a flash file but is larger than kMaxBytes: not read whole.
    bool isTooLarge() const;
    // The bytes read: the whole text, or its start when it starts like no flash file or is too
    // large.
    const QByteArray& bytes() const;
    // Why a too large text is refused, with the limit and its size when the device told it:
    // "Flash file too large: 600000009 bytes, the limit is 64 MiB (67108864 bytes)", else
    // "Flash file too large: more than the limit of 64 MiB (67108864 bytes)".
    QString tooLargeReason() const;

private:
    FlashFileStart::Kind m_kind = FlashFileStart::Kind::Neither;
    QByteArray m_bytes;
    bool m_tooLarge = false;
    qint64 m_size = -1; // bytes from the position the read started; -1: not known
};
