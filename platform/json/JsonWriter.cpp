/*
 * Serialises a QVariant tree to JSON as UTF-8 text with four-space indentation, one member or
 * element per line and a final line feed. Writer::writeValue dispatches on the variant's type and
 * recurses through writeObject and writeArray, which share writeSequence for brackets, commas and
 * line breaks. Output accumulates in m_text and is handed over only when the whole tree was
 * written; a value nested beyond kMaxDepth stops the write with an error.
 */
#include "platform/json/JsonWriter.h"

#include "platform/json/JsonIntegerKind.h"

#include <QStringList>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <charconv>
#include <cmath>

namespace {

// Matches the reader's limit, so whatever was read can be written again.
constexpr int kMaxDepth = 512;
constexpr int kIndent = 4;

// Builds the text of one value in m_text; error() holds the reason once a write has failed.
class Writer
{
public:
    // text is assigned only on success, so on failure the caller's buffer keeps its old contents.
    bool write(const QVariant& value, QByteArray& text)
    {
        if (!writeValue(value, 0))
            return false;
        m_text.append('\n');
        text = m_text;
        return true;
    }

    QString error() const { return m_error; }

private:
    // Starts a line indented by depth levels of kIndent spaces; depth 2 gives eight spaces.
    void newLine(int depth)
    {
        m_text.append('\n');
        m_text.append(QByteArray(depth * kIndent, ' '));
    }

    void writeString(const QString& string)
    {
        static const char kHex[] = "0123456789abcdef";
        m_text.append('"');
        // Escaping works on UTF-8 bytes, so every byte of a multibyte character is copied
        // unchanged.
        const QByteArray bytes = string.toUtf8();
        for (const char c : bytes) {
            switch (c) {
            case '"':
                m_text.append("\\\"");
                break;
            case '\\':
                m_text.append("\\\\");
                break;
            case '\b':
                m_text.append("\\b");
                break;
            case '\f':
                m_text.append("\\f");
                break;
            case '\n':
                m_text.append("\\n");
                break;
            case '\r':
                m_text.append("\\r");
                break;
            case '\t':
                m_text.append("\\t");
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    m_text.append("\\u00");
                    m_text.append(kHex[(c >> 4) & 0xF]);
                    m_text.append(kHex[c & 0xF]);
                } else {
                    m_text.append(c);
                }
            }
        }
        m_text.append('"');
    }

    void writeDouble(double number)
    {
        // NaN and infinities have no JSON form and are written as null.
        if (!std::isfinite(number)) {
            m_text.append("null");
            return;
        }
        char buffer[64];
        // Without a precision, std::to_chars gives the shortest text that reads back to the same
        // double: "3" for 3.0 and "1e+100" for 1e100, so only the first needs the suffix below.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
        const QByteArray digits(buffer, int(result.ptr - buffer));
        m_text.append(digits);
        // Keep a double a double when the text is read again.
        if (!digits.contains('.') && !digits.contains('e') && !digits.contains('E'))
            m_text.append(".0");
    }

    // `count` elements between `open` and `close`, one a line, each written by `writeElement(i)`.
    template <typename WriteElement>
    bool writeSequence(char open, char close, int count, int depth, WriteElement writeElement)
    {
        m_text.append(open);
        // An empty container stays as {} or []; otherwise {"a": [1]} comes out as {, then "
        // "a": [", then "        1", then "    ]", then }.
        if (count == 0) {
            m_text.append(close);
            return true;
        }
        for (int index = 0; index < count; ++index) {
            if (index > 0)
                m_text.append(',');
            newLine(depth + 1);
            if (!writeElement(index))
                return false;
        }
        newLine(depth);
        m_text.append(close);
        return true;
    }

    template <typename Map>
    bool writeObject(const Map& members, const QStringList& keys, int depth)
    {
        // Members are written in the order of keys, each value fetched from the map or hash by its
        // name.
        return writeSequence('{', '}', keys.size(), depth, [&](int index) {
            writeString(keys.at(index));
            m_text.append(": ");
            return writeValue(members.value(keys.at(index)), depth + 1);
        });
    }

    bool writeArray(const QVariantList& elements, int depth)
    {
        return writeSequence('[', ']', elements.size(), depth,
                             [&](int index) { return writeValue(elements.at(index), depth + 1); });
    }

    bool writeValue(const QVariant& value, int depth)
    {
        if (depth > kMaxDepth) {
            m_error = QStringLiteral("value nested deeper than %1 levels").arg(kMaxDepth);
            return false;
        }
        // Types that jsonIntegerKind classifies as integers are written exactly as 64-bit signed
        // or unsigned numbers; None falls through to the switch below.
        switch (jsonIntegerKind(value.userType())) {
        case JsonIntegerKind::Signed:
            m_text.append(QByteArray::number(value.toLongLong()));
            return true;
        case JsonIntegerKind::Unsigned:
            m_text.append(QByteArray::number(value.toULongLong()));
            return true;
        case JsonIntegerKind::None:
            break;
        }
        switch (value.userType()) {
        // An invalid variant and a nullptr one both write null.
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            m_text.append("null");
            return true;
        case QMetaType::Bool:
            m_text.append(value.toBool() ? "true" : "false");
            return true;
        case QMetaType::Double:
        case QMetaType::Float:
            writeDouble(value.toDouble());
            return true;
        case QMetaType::QVariantMap: {
            const QVariantMap members = value.toMap();
            return writeObject(members, members.keys(), depth);
        }
        case QMetaType::QVariantHash: {
            const QVariantHash members = value.toHash();
            QStringList keys = members.keys();
            keys.sort(); // the same order a map keeps
            return writeObject(members, keys, depth);
        }
        case QMetaType::QVariantList:
        // A QStringList is converted to a QVariantList and written as an array of strings.
        case QMetaType::QStringList:
            return writeArray(value.toList(), depth);
        case QMetaType::QByteArray:
            // A byte array is taken as UTF-8 text and written as a string.
            writeString(QString::fromUtf8(value.toByteArray()));
            return true;
        default:
            // Other types go by conversion: to a map first, then to a string, and anything
            // convertible to neither writes null without an error.
            if (value.canConvert<QVariantMap>()) {
                const QVariantMap members = value.toMap();
                return writeObject(members, members.keys(), depth);
            }
            if (value.canConvert<QString>())
                writeString(value.toString());
            else
                m_text.append("null");
            return true;
        }
    }

    QByteArray m_text;
    QString m_error;
};

} // namespace

// error is written only on failure, and then text is left as it was.
bool JsonWriter::write(const QVariant& value, QByteArray& text, QString* error)
{
    Writer writer;
    if (!writer.write(value, text)) {
        if (error)
            *error = writer.error();
        return false;
    }
    return true;
}

QByteArray JsonWriter::toJson(const QVariant& value)
{
    QByteArray text;
    // A failed write leaves text empty, so an empty array is returned.
    write(value, text);
    return text;
}
