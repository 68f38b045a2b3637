/*
 * Turns the downloader's status lines, whether they come from the API callback or from the
 * program's output, into a run's log, progress and status text. Each line is trimmed and matched
 * as DRAVIK-kind, an optional --USBSN:serial part, then --text; lines that don't match are logged
 * at INFO. Progress covers two phases of 100 on a scale of 200. The first PASS status moves the
 * offset to 100, so later PROGRESS percentages land in the second half. A parser serves one run
 * and keeps its offset across lines.
 */
#include "tools/DravikStatusParser.h"

#include "engine/FlashRunner.h"

#include <QRegularExpression>

namespace {

constexpr uint64_t kPhaseSize = 100;
// The first phase reports 0 to 100 and the second 100 to 200.
constexpr uint64_t kProgressScale = 2 * kPhaseSize;

// The kind is the longest run of letters, digits and dashes still followed by "--": a text that
// itself holds "--" moves into the kind.
const QString kStatusPattern = QStringLiteral("^DRAVIK-((?:[A-Z0-9a-z]|-)+)(?:--USBSN:([A-Z0-9a-z]*))?--(.*)");
// The match ignores case, but the kinds below are compared exactly, so a lower-case kind such as
// "progress" falls to the last branch.
const QRegularExpression::PatternOptions kStatusOptions = QRegularExpression::CaseInsensitiveOption
    | QRegularExpression::DotMatchesEverythingOption;

} // namespace

DravikStatusParser::DravikStatusParser(const SharedPointer<FlashRunner>& runner, const QString& progressText)
    : m_runner(runner)
    , m_progressText(progressText)
{ }

void DravikStatusParser::parse(const QString& rawLine)
{
    const QString line = rawLine.trimmed();
    if (line.isEmpty())
        return;
    // Shared by the runs that parse at once: a QRegularExpression keeps no match.
    static const QRegularExpression statusPattern(kStatusPattern, kStatusOptions);
    const QRegularExpressionMatch status = statusPattern.match(line);
    if (!status.hasMatch()) {
        m_runner->logMessage(Logger::INFO, line);
        return;
    }
    const QString kind = status.captured(1);
    const QString text = status.captured(3).trimmed();
    if (kind == QLatin1String("LOG")) {
        m_runner->logMessage(Logger::DEBUG, line);
    } else if (kind == QLatin1String("PROGRESS")) {
        m_runner->logMessage(Logger::DEBUG, line);
        bool isNumber = false;
        // Read in base 10, e.g. "50" in the second phase gives 150 of 200; a text that isn't a
        // number is only logged.
        const uint64_t percent = text.toULongLong(&isNumber, 10);
        if (isNumber) {
            m_runner->setCommandProgression(percent + m_progressOffset, kProgressScale);
            m_runner->setProgressionInfo(m_progressText);
        }
    } else if (kind == QLatin1String("STATUS")) {
        if (text.startsWith(QLatin1String("Error Code:"))) {
            // Only the exact success text is logged at INFO; any other error code is a WARNING.
            m_runner->logMessage(text == QLatin1String("Error Code: 0 - Success") ? Logger::INFO : Logger::WARNING,
                                 line);
        } else if (text == QLatin1String("PASS")) {
            // Only the first PASS moves the offset; repeats change nothing.
            if (m_progressOffset != kPhaseSize) {
                m_progressOffset = kPhaseSize;
                m_runner->setCommandProgression(kPhaseSize, kProgressScale);
            }
        } else {
            m_runner->logMessage(Logger::INFO, line);
        }
    } else {
        // Unknown kinds are logged at DEBUG, or at WARNING when the line mentions "BATI".
        m_runner->logMessage(line.contains(QLatin1String("BATI")) ? Logger::WARNING : Logger::DEBUG, line);
    }
}

void DravikStatusParser::parseStatusLine(const char* line, void* parser)
{
    // A null line or context is ignored; the context is the parser given to setStatusCallback.
    if (parser && line)
        static_cast<DravikStatusParser*>(parser)->parse(QString::fromLocal8Bit(line));
}
