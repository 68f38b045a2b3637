/*
 * Reads a would-be flash file in two stages: FlashFileStart judges its first characters, and only
 * a JSON or XML start is read on. A seekable device's remaining size is checked against kMaxBytes
 * before any more is read, while any other device is read in 1 MiB chunks up to one byte past the
 * limit.
 */
#include "loader/FlashFileText.h"

#include <QIODevice>

#include <algorithm>

namespace {

const qint64 kChunkBytes = 1024 * 1024;

} // namespace

FlashFileText FlashFileText::read(QIODevice& device)
{
    FlashFileText text;
    text.m_kind = FlashFileStart::read(device, text.m_bytes);
    if (text.m_kind == FlashFileStart::Kind::Neither)
        return text;
    if (!device.isSequential()) {
        // The bytes already read by FlashFileStart plus what lies after the device position.
        text.m_size = text.m_bytes.size() + device.size() - device.pos();
        if (text.m_size > kMaxBytes) {
            text.m_tooLarge = true;
            return text;
        }
        text.m_bytes.reserve(int(text.m_size));
    }
    // Up to one byte past the limit: a file that grows meanwhile, or a stream, is not held whole.
    for (;;) {
        // Caps the buffer at kMaxBytes + 1: with 67108860 bytes held, only 5 more are asked for.
        const qint64 wanted = std::min(kChunkBytes, kMaxBytes + 1 - text.m_bytes.size());
        const int held = text.m_bytes.size();
        text.m_bytes.resize(held + int(wanted));
        const qint64 got = device.read(text.m_bytes.data() + held, wanted);
        // Trims to what arrived; a failed read (-1) counts as none.
        text.m_bytes.resize(held + int(std::max<qint64>(got, 0)));
        if (got <= 0 || text.m_bytes.size() > kMaxBytes)
            break;
    }
    if (text.m_bytes.size() > kMaxBytes) {
        text.m_tooLarge = true;
        // Only the limit is known here, so tooLargeReason gives no size.
        text.m_size = -1;
    }
    return text;
}

FlashFileStart::Kind FlashFileText::kind() const
{
    return m_kind;
}

bool FlashFileText::isTooLarge() const
{
    return m_tooLarge;
}

const QByteArray& FlashFileText::bytes() const
{
    return m_bytes;
}

QString FlashFileText::tooLargeReason() const
{
    const QString limit = QStringLiteral("%1 MiB (%2 bytes)").arg(kMaxBytes / (1024 * 1024)).arg(kMaxBytes);
    return m_size < 0 ? QStringLiteral("Flash file too large: more than the limit of ") + limit
                      : QStringLiteral("Flash file too large: %1 bytes, the limit is ").arg(m_size) + limit;
}
