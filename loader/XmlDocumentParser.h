#pragma once

// XML text into a DOM, refused before the DOM is built when it nests deeper than kMaxDepth
// elements: QDomDocument's parser recurses once per level and overflows the stack on a document
// of a few thousand levels, long before memory runs short. A streaming pass, which keeps no stack
// of its own, decides first. Static only; any thread.

#include <QString>

class QByteArray;
class QDomDocument;

class XmlDocumentParser
{
public:
    XmlDocumentParser() = delete;

    // The same limit as the JSON reader's: real documents nest a handful of levels.
    static constexpr int kMaxDepth = 512;

    // Where and why a text is no acceptable document.
    struct Failure
    {
        QString message;
        int line = 0;
        int column = 0;
    };

    // False with `failure` set when the text is not well-formed XML or nests too deep.
    static bool parse(const QByteArray& text, QDomDocument& document, Failure& failure);
    static bool parse(const QString& text, QDomDocument& document, Failure& failure);
};
