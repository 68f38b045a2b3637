/*
 * Turns the context of a load refusal into text lines and logs them after the message. JSON
 * context is rendered by JsonWriter, and an XML element is saved by the DOM with four blanks per
 * level. Both paths split the text with linesOf and pass it to logWithLines, which logs the
 * message at ERROR and each line at DEBUG, then returns a null pointer for the reader to return.
 */
#include "loader/LoadErrorLog.h"

#include "core/MessageHandler.h"
#include "loader/FlashFileManager.h"
#include "platform/json/JsonObject.h"
#include "platform/json/JsonWriter.h"

#include <QDomElement>
#include <QStringList>
#include <QTextStream>

namespace {

// Always returns null. When there are no lines the "In context:" header is skipped as well, so an
// empty context adds nothing after the error.
QSharedPointer<FlashFileManager> logWithLines(const QString& message, const QStringList& lines, const QString& indent)
{
    MessageHandler* log = MessageHandler::instance();
    log->logMessage(ERROR, message);
    if (lines.isEmpty())
        return {};
    log->logMessage(DEBUG, QStringLiteral("In context:"));
    for (const QString& line : lines)
        log->logMessage(DEBUG, indent + line);
    return {};
}

// The text's lines without their line ends; nothing for an empty text.
QStringList linesOf(const QString& text)
{
    // For example, "a\r\nb\n" splits into "a\r", "b" and ""; the empty last piece is dropped and
    // the "\r" chopped, leaving "a" and "b". An empty text splits into one empty piece, which is
    // dropped too.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        while (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

} // namespace

QSharedPointer<FlashFileManager> LoadErrorLog::logErrorWithContext(const QString& message, const QVariant& context)
{
    QByteArray text;
    // A context that JsonWriter cannot write is treated as empty, so only the message is logged.
    if (!JsonWriter::write(context, text))
        text.clear();
    return logWithLines(message, linesOf(QString::fromUtf8(text)), QStringLiteral("    "));
}

QSharedPointer<FlashFileManager> LoadErrorLog::logErrorWithContext(const QString& message, const JsonObject& context)
{
    return logErrorWithContext(message, QVariant(context.toQVariantMap()));
}

QSharedPointer<FlashFileManager> LoadErrorLog::logErrorWithContext(const QString& message, const QDomElement& context)
{
    QString text;
    if (!context.isNull()) {
        QTextStream stream(&text);
        context.save(stream, 4);
    }
    return logWithLines(message, linesOf(text), QString());
}
