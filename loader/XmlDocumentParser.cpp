#include "loader/XmlDocumentParser.h"

#include <QByteArray>
#include <QDomDocument>
#include <QXmlStreamReader>

namespace {

// Reads the whole text with the streaming reader. It is the judge of well-formedness too: the
// DOM parser is never given a text it refused, so no part of a text escapes the depth count.
bool isShallowEnough(QXmlStreamReader& reader, XmlDocumentParser::Failure& failure)
{
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > XmlDocumentParser::kMaxDepth) {
            failure = {QStringLiteral("document nested deeper than %1 levels").arg(XmlDocumentParser::kMaxDepth),
                       static_cast<int>(reader.lineNumber()), static_cast<int>(reader.columnNumber())};
            return false;
        }
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    if (!reader.hasError())
        return true;
    failure = {reader.errorString(), static_cast<int>(reader.lineNumber()), static_cast<int>(reader.columnNumber())};
    return false;
}

template <typename Text>
bool parseText(const Text& text, QDomDocument& document, XmlDocumentParser::Failure& failure)
{
    QXmlStreamReader reader(text);
    if (!isShallowEnough(reader, failure))
        return false;
    failure = XmlDocumentParser::Failure();
    return document.setContent(text, &failure.message, &failure.line, &failure.column);
}

} // namespace

bool XmlDocumentParser::parse(const QByteArray& text, QDomDocument& document, Failure& failure)
{
    return parseText(text, document, failure);
}

bool XmlDocumentParser::parse(const QString& text, QDomDocument& document, Failure& failure)
{
    return parseText(text, document, failure);
}
