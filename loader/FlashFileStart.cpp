#include "loader/FlashFileStart.h"

#include <QIODevice>

namespace {

// More than any byte-order mark: the first read decides the encoding.
const qint64 kChunkBytes = 64 * 1024;

// Where the characters of a text start, how many bytes each takes, and which of them holds an
// ASCII character (the other is then zero).
struct Layout
{
    int start;
    int width;
    int asciiByte;
};

Layout layoutOf(const QByteArray& head)
{
    if (head.startsWith("\xEF\xBB\xBF"))
        return {3, 1, 0};
    if (head.startsWith("\xFF\xFE"))
        return {2, 2, 0};
    if (head.startsWith("\xFE\xFF"))
        return {2, 2, 1};
    // UTF-16 without a mark: an ASCII first character beside a zero byte.
    if (head.size() >= 2 && head.at(0) == '\0' && head.at(1) != '\0')
        return {0, 2, 1};
    if (head.size() >= 2 && head.at(0) != '\0' && head.at(1) == '\0')
        return {0, 2, 0};
    return {0, 1, 0};
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Judges the characters of `bytes` from `position` on; false while they are all blank (then
// `position` is where the next character starts).
bool judge(const QByteArray& bytes, const Layout& layout, int& position, FlashFileStart::Kind& kind)
{
    for (; position + layout.width <= bytes.size(); position += layout.width) {
        const char c = bytes.at(position + layout.asciiByte);
        const bool ascii = layout.width == 1 || bytes.at(position + 1 - layout.asciiByte) == '\0';
        if (ascii && isBlank(c))
            continue;
        if (ascii && c == '{')
            kind = FlashFileStart::Kind::Json;
        else if (ascii && c == '<')
            kind = FlashFileStart::Kind::Xml;
        else
            kind = FlashFileStart::Kind::Neither;
        return true;
    }
    return false;
}

} // namespace

FlashFileStart::Kind FlashFileStart::read(QIODevice& device, QByteArray& bytes)
{
    bytes = device.read(kChunkBytes);
    const Layout layout = layoutOf(bytes);
    int position = layout.start;
    Kind kind = Kind::Neither;
    while (!judge(bytes, layout, position, kind)) {
        const QByteArray more = device.read(kChunkBytes);
        if (more.isEmpty())
            return Kind::Neither;
        bytes += more;
    }
    return kind;
}
