#pragma once

// Whether a text can begin a flash file, judged on its first characters: after an optional
// byte-order mark and blanks (spaces, tabs, line breaks) a JSON flash file opens its object with
// "{" and an XML one starts with "<". Readers look no further than that first other character
// before they read a file whole, so a file of anything else given by mistake (a disk image of
// hundreds of megabytes) is refused at once, in little memory. UTF-8 and UTF-16 texts (known by
// their byte-order mark, or by a zero byte beside the first character) are both judged. Static
// only; any thread.

#include <QByteArray>

class QIODevice;

class FlashFileStart
{
public:
    FlashFileStart() = delete;

    enum class Kind {
        Json,    // "{": may be a JSON flash file
        Xml,     // "<": may be an XML flash file
        Neither, // anything else, or nothing but blanks
    };

    // Reads `device` from its position up to its first character that is not blank (to its end
    // when there is none) and says what that character begins; `bytes` receives every byte read,
    // for the parser that reads on.
    static Kind read(QIODevice& device, QByteArray& bytes);
};
