#include "engine/FlashLogger.h"

#include "core/ApplicationLog.h"
#include "core/FMConst.h"
#include "core/Utils.h"
#include "engine/CommandFailure.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace {

using KeywordMap = QMap<QString, QString>;

struct ResultKeywords
{
    const char* status;
    int errorNumber;
    QString reason;
};

QMutex& keywordMutex()
{
    static QMutex mutex;
    return mutex;
}

// A stopped flash records why it was stopped: the code its run ends with.
void addResultKeywords(FlashTypes::FlashStatus status, FlashTypes::CommandType type, const FlashStopCause& stopCause,
                       KeywordMap& map)
{
    ResultKeywords keywords{};
    switch (status) {
    case FlashTypes::FlashStatus::Success:
        keywords = {"PASS", 0, QStringLiteral("SUCCESS")};
        break;
    case FlashTypes::FlashStatus::Interrupted:
        keywords = {"FAIL", stopCause.errorNumber, stopCause.reason};
        break;
    case FlashTypes::FlashStatus::Failure: {
        // A kind without a reason (JLink) has no error number either.
        const CommandFailure* failure = findCommandFailure(type);
        if (!failure || !failure->reason) {
            map.insert(QStringLiteral("status"), QStringLiteral("FAIL"));
            return;
        }
        keywords = {"FAIL", failure->errorNumber, QString::fromLatin1(failure->reason)};
        break;
    }
    default:
        return;
    }
    map.insert(QStringLiteral("status"), QString::fromLatin1(keywords.status));
    map.insert(QStringLiteral("errno"), QString::number(keywords.errorNumber));
    map.insert(QStringLiteral("reason"), keywords.reason);
}

// Serial numbers of the device; made safe when the text becomes part of a path.
void addDeviceKeywords(const FlashDevice2Ptr& device, bool forFileName, KeywordMap& map)
{
    const auto insertIfSet = [&map, forFileName](const QString& key, const QString& value) {
        if (!value.isEmpty())
            map.insert(key, forFileName ? FlashLogger::sanitizeForFileName(value) : value);
    };
    insertIfSet(QStringLiteral("soc_serial"), device->getSocSerial());
    insertIfSet(QStringLiteral("android_serial"), device->getPlatformSerial());
    insertIfSet(QStringLiteral("serial"), device->getSerial());
}

enum ResultWrite {
    ResultWritten = 0,
    ResultNotOpened = 1,
    ResultNotWritten = 2
};

// Creates `folder` with its parents; false with the system's reason in `error`.
bool makeFolder(const QString& folder, QString& error)
{
    if (QDir().mkpath(folder))
        return true;
    const int code = errno;
    // mkpath gives up on EEXIST when a file holds the folder's name.
    const QFileInfo existing(folder);
    error = QString::fromLocal8Bit(std::strerror(existing.exists() && !existing.isDir() ? ENOTDIR : code));
    return false;
}

// The results of a flash that cannot be kept are lost to the operator: an ERROR at the console's
// default level, with the path and the reason, while the run's outcome stays the flash's.
void reportResultFailure(const QString& what, const QString& path, const QString& reason)
{
    ApplicationLog::write(ERROR, what + QLatin1Char(' ') + path + QLatin1Char('\n') + reason.trimmed());
}

// Writes the result file, `bytes` after the file's present content when appending. A regular file
// is written beside and renamed over the old one, so a failed write (a full disk) leaves the
// previous results as they were; a device or a pipe is written directly. `error`: the system's
// reason.
int writeResultFile(const QString& path, const QByteArray& bytes, bool append, QString& error)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        QFile file(path);
        const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
        if (!file.open(append ? mode | QIODevice::Append : mode)) {
            error = file.errorString();
            return ResultNotOpened;
        }
        if (!Utils::writeAll(file, bytes)) {
            error = file.errorString();
            return ResultNotWritten;
        }
        return ResultWritten;
    }

    QByteArray previous;
    if (append && info.exists()) {
        QFile old(path);
        if (!old.open(QIODevice::ReadOnly)) {
            error = old.errorString();
            return ResultNotOpened;
        }
        previous = old.readAll();
    }
    QSaveFile file(path);
    // A folder that only lets its existing files be written gets them written in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = file.errorString();
        return ResultNotOpened;
    }
    if (!Utils::writeAll(file, previous) || !Utils::writeAll(file, bytes)) {
        error = file.errorString();
        file.cancelWriting();
        return ResultNotWritten;
    }
    if (!file.commit()) {
        error = file.errorString();
        return ResultNotWritten;
    }
    return ResultWritten;
}

// One pass over `text`, copying it piece by piece into the result: a value is never searched
// again, and a text with many keywords costs no more than its length.
QString expandKeywords(const QString& text, const KeywordMap& map)
{
    // Names are matched in any case, but the map's keys are lower case: $YEAR stays as written.
    static const QRegularExpression keyword(QStringLiteral("\\$([_a-z0-9]+)|\\$\\{([_a-z0-9]+)\\}|\\$(\\$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString result;
    int copied = 0;
    QRegularExpressionMatchIterator matches = keyword.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        QString name = match.captured(1);
        if (name.isEmpty())
            name = match.captured(2);
        if (name.isEmpty())
            name = match.captured(3);
        const auto value = map.constFind(name);
        if (value == map.constEnd())
            continue;
        result += text.midRef(copied, match.capturedStart() - copied);
        result += *value;
        copied = match.capturedEnd();
    }
    result += text.midRef(copied);
    return result;
}

// The longest start of `text` whose UTF-8 form takes at most `bytes`; a character is never split.
QString leadingBytes(const QString& text, int bytes)
{
    int used = 0;
    int end = 0;
    while (end < text.size()) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        const int length = pair ? 2 : 1;
        used += text.midRef(end, length).toUtf8().size();
        if (used > bytes)
            break;
        end += length;
    }
    return text.left(end);
}

// A name part short enough for any file system: a longer one keeps its start and its suffix and
// gets a digest of the whole part between them, so two long names stay apart and one text always
// gives the same name.
QString shortenedPart(const QString& part)
{
    // NAME_MAX is 255 bytes; the margin leaves room for the temporary name a safe write uses
    // beside the file (".XXXXXX") and for a numbered twin.
    constexpr int kMaxPartBytes = 200;
    constexpr int kMaxSuffixBytes = 16;
    const QByteArray bytes = part.toUtf8();
    if (bytes.size() <= kMaxPartBytes)
        return part;
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16));
    const int dot = part.lastIndexOf(QLatin1Char('.'));
    QString suffix = dot > 0 ? part.mid(dot) : QString();
    if (suffix.toUtf8().size() > kMaxSuffixBytes)
        suffix.clear();
    const int room = kMaxPartBytes - int(suffix.toUtf8().size()) - digest.size() - 1;
    return leadingBytes(part.left(part.size() - suffix.size()), room) + QLatin1Char('~') + digest + suffix;
}

} // namespace

void FlashLogger::updateKeywordMap(QMap<QString, QString>& map)
{
    const QMutexLocker locker(&keywordMutex());
    const QDateTime now = QDateTime::currentDateTime();
    const QTime time = now.time();
    map.insert(QStringLiteral("$"), QStringLiteral("$"));
    map.insert(QStringLiteral("year"), now.toString(QStringLiteral("yyyy")));
    map.insert(QStringLiteral("month"), now.toString(QStringLiteral("MM")));
    map.insert(QStringLiteral("day"), now.toString(QStringLiteral("dd")));
    map.insert(QStringLiteral("24h"), time.toString(QStringLiteral("hh")));
    map.insert(QStringLiteral("12h"), time.toString(QStringLiteral("hhap")).left(2));
    map.insert(QStringLiteral("ampm"), time.toString(QStringLiteral("AP")));
    map.insert(QStringLiteral("minute"), time.toString(QStringLiteral("mm")));
    map.insert(QStringLiteral("second"), time.toString(QStringLiteral("ss")));
    map.insert(QStringLiteral("msecond"), time.toString(QStringLiteral("zzz")));
    map.insert(QStringLiteral("timestamp"), QString::number(now.toSecsSinceEpoch()));
    map.insert(QStringLiteral("software_name"), QStringLiteral("Zorvik ") + QCoreApplication::applicationName());
    map.insert(QStringLiteral("software_version"), QCoreApplication::applicationVersion());
    map.insert(QStringLiteral("soc_serial"), QStringLiteral("unknown_soc"));
    map.insert(QStringLiteral("android_serial"), QStringLiteral("unknown_android"));
}

QString FlashLogger::replaceKeywords(const QString& pattern, const QMap<QString, QString>& map)
{
    return expandKeywords(pattern.trimmed(), map);
}

QString FlashLogger::getStrFromPattern(const QString& pattern)
{
    KeywordMap map;
    updateKeywordMap(map);
    return replaceKeywords(pattern, map);
}

QString FlashLogger::getStrFromPattern(const QString& pattern, const FlashDevice2Ptr& device)
{
    KeywordMap map;
    updateKeywordMap(map);
    if (device)
        addDeviceKeywords(device, true, map);
    return shortenFileName(replaceKeywords(pattern, map));
}

QString FlashLogger::sanitizeForFileName(const QString& text)
{
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text)
        safe += (c == '/' || c == '\\' || c.category() == QChar::Other_Control) ? QChar('_') : c;
    // "." and ".." as a whole path component would name the folder itself or its parent.
    safe.replace(QStringLiteral(".."), QStringLiteral("__"));
    if (safe == QLatin1String("."))
        safe = QStringLiteral("_");
    return safe;
}

QString FlashLogger::shortenFileName(const QString& path)
{
    QStringList parts = path.split(QLatin1Char('/'));
    for (QString& part : parts)
        part = shortenedPart(part);
    return parts.join(QLatin1Char('/'));
}

void FlashLogger::setStopCause(const FlashStopCause& cause)
{
    QMutexLocker locker(&m_stopCauseMutex);
    m_stopCause = cause;
}

FlashStopCause FlashLogger::stopCause() const
{
    QMutexLocker locker(&m_stopCauseMutex);
    return m_stopCause;
}

void FlashLogger::logResult(FlashDevice2Ptr device, FlashTypes::FlashStatus status, FlashTypes::CommandType type)
{
    if (!FMConst::flashLogResultEnabled_)
        return;

    // One reading of the clock for both texts, so the file name and its content agree.
    KeywordMap contentMap;
    updateKeywordMap(contentMap);
    KeywordMap nameMap = contentMap;
    if (device) {
        addDeviceKeywords(device, false, contentMap);
        addDeviceKeywords(device, true, nameMap);
    }
    const FlashStopCause cause = stopCause();
    addResultKeywords(status, type, cause, contentMap);
    addResultKeywords(status, type, cause, nameMap);

    const QDir logDirectory(FMConst::logDirectory_.get().trimmed());
    QString error;
    if (!logDirectory.exists() && !makeFolder(logDirectory.absolutePath(), error)) {
        reportResultFailure(QStringLiteral("Fail create log directory"), logDirectory.absolutePath(), error);
        return;
    }

    const QString fileName = shortenFileName(
        replaceKeywords(FMConst::flashLogResultFileNamePattern_.get().trimmed(), nameMap));
    // The template is written as the user wrote it, surrounding blank lines included.
    const QString content = expandKeywords(FMConst::flashLogResultContent_, contentMap);

    const QFileInfo target(logDirectory, fileName);
    if (!makeFolder(target.absolutePath(), error)) {
        reportResultFailure(QStringLiteral("Fail create parent folder to log file"), target.absolutePath(), error);
        return;
    }

    const int written = writeResultFile(target.absoluteFilePath(), content.toUtf8(), FMConst::flashLogResultAppend_,
                                        error);
    if (written != ResultWritten) {
        reportResultFailure(written == ResultNotOpened ? QStringLiteral("Fail open log file")
                                                       : QStringLiteral("Fail write log file"),
                            target.absoluteFilePath(), error);
        return;
    }
    ApplicationLog::write(LOGLEVEL::TRACE, QStringLiteral("Log successfully written :\n") + content.trimmed());
}
