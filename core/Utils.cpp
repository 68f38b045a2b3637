/*
 * Implements the Utils helpers on top of Qt and POSIX calls. executeCmd() drives a ChildProcess
 * through ProgramRun and turns its outcome into an exit code. The folder helpers call mkdir, lstat
 * and chmod directly to check owner and mode. The ${key} helpers share one regular expression, and
 * the password prompt turns terminal echo off through a scoped guard.
 */
#include "core/Utils.h"

#include "core/ApplicationLog.h"
#include "core/ChildProcess.h"
#include "core/ProgramRun.h"
#include "platform/utility/OSVersion.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtDebug>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Files are hashed 2048 bytes at a time, so a large file is never read whole into memory.
const int kHashChunkSize = 2048;
// Copies into the temporary folder go 64 KiB at a time.
const qint64 kCopyChunkSize = 64 * 1024;
// Marks a date-time that cannot be given as 32-bit seconds; valid results are kept below it.
const uint32_t kInvalidTime = 0xffffffffu;
constexpr char kEncryptionKey[] = "qmvtrazkpelwyhdocbxnfigsj";
// Key length without the terminating NUL that sizeof counts.
constexpr int kEncryptionKeyLength = int(sizeof(kEncryptionKey)) - 1;

// Example: the bytes "ab", NUL, "cd" give "ab"; bytes without a NUL come back whole.
QByteArray beforeFirstNul(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

QString fileDigest(const QString& path, QCryptographicHash::Algorithm algorithm)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(algorithm);
    for (;;) {
        // An empty chunk ends the loop, both at the end of the file and when read() fails.
        const QByteArray chunk = file.read(kHashChunkSize);
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
    }
    // The digest is hex-encoded: 32 digits for MD5, 40 for SHA-1.
    return QString::fromLatin1(hash.result().toHex());
}

// Restores the terminal settings it changed, whichever way the prompt ends.
class EchoOff
{
public:
    EchoOff()
    {
        // Echo changes only when stdin is a terminal whose settings could be read; otherwise
        // m_changed stays false and the destructor touches nothing.
        if (::tcgetattr(STDIN_FILENO, &m_saved) == 0) {
            termios silent = m_saved;
            silent.c_lflag &= ~tcflag_t(ECHO);
            // TCSAFLUSH applies the change after pending output is written and drops input typed
            // before it.
            m_changed = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) == 0;
        }
    }
    ~EchoOff()
    {
        if (m_changed)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios m_saved{};
    bool m_changed = false;
};

} // namespace

QString Utils::commandDisplayText(const QString& program, const QStringList& arguments)
{
    // Example: program ls with arguments -l and /tmp gives "ls" "-l" "/tmp"; with no arguments the
    // text ends in a pair of empty quotes.
    const QString quote = QStringLiteral("\"");
    return quote + program + quote + QLatin1Char(' ') + quote + arguments.join(QStringLiteral("\" \"")) + quote;
}

int Utils::executeCmd(const QString& program, const QStringList& arguments, int timeoutMs, bool verbose, bool* success,
                      QString& output, ChildProcess* process, ProgramStopper* stopper)
{
    const QString display = commandDisplayText(program, arguments);
    output.clear();
    // Reset before anything can fail, so every early return leaves *success false and output
    // empty.
    if (success)
        *success = false;
    if (verbose)
        ApplicationLog::write(LOGLEVEL::INFO, QStringLiteral("Executing %1").arg(display));

    // Owns a process only when the caller gave none; it is destroyed on every return.
    std::unique_ptr<ChildProcess> ownProcess;
    if (!process) {
        ownProcess = std::make_unique<ChildProcess>();
        process = ownProcess.get();
    }
    // Merged channels make output carry stderr interleaved with stdout.
    process->setProcessChannelMode(QProcess::MergedChannels);
    ProgramRun run(*process, stopper);
    // A negative timeout becomes UINT64_MAX, the same value as kNoTimeoutMs.
    switch (run.run(program, arguments, timeoutMs < 0 ? UINT64_MAX : uint64_t(timeoutMs))) {
    case ProgramOutcome::NotStarted:
        // NotStarted covers both a failed start and a start that did not complete in time; the
        // process error tells them apart for the log.
        if (process->error() == QProcess::FailedToStart)
            ApplicationLog::write(LOGLEVEL::WARNING,
                                  QStringLiteral("Process could not be started (") + run.errorText()
                                      + QStringLiteral(") ") + display);
        else
            ApplicationLog::write(LOGLEVEL::WARNING,
                                  QStringLiteral("Process TIMEOUT wait for started to execute ") + display);
        return -1;
    case ProgramOutcome::TimedOut:
        ApplicationLog::write(LOGLEVEL::TRACE,
                              QStringLiteral("Process TIMEOUT (") + QString::number(timeoutMs)
                                  + QStringLiteral("ms) wait to execute ") + display);
        return -1;
    case ProgramOutcome::Crashed:
        // Qt's exit code means nothing after a crash (it may even be 0).
        ApplicationLog::write(LOGLEVEL::TRACE, QStringLiteral("Process exited abnormally ") + display);
        return -1;
    case ProgramOutcome::Cancelled:
        return -1;
    case ProgramOutcome::Ok:
    // Failed is handled like Ok: the output and the exit code are read and returned.
    case ProgramOutcome::Failed:
        break;
    }

    output = run.output();
    const int exitCode = process->exitCode();
    if (verbose) {
        const QString trimmed = output.trimmed();
        if (!trimmed.isEmpty())
            ApplicationLog::write(LOGLEVEL::TRACE, QStringLiteral("%1 return:\n").arg(display) + trimmed);
        else
            ApplicationLog::write(LOGLEVEL::INFO, QStringLiteral("%1 OK").arg(display));
    }
    if (success)
        *success = exitCode == 0;
    return exitCode;
}

QStringList Utils::splitArguments(const QString& line)
{
    // Both quote kinds group, but a group ends only at the kind that opened it, so a ' inside
    // double quotes is kept as text.
    const auto isQuote = [](QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); };
    QStringList arguments;
    QString current;
    int i = 0;
    while (i < line.size()) {
        const QChar c = line.at(i);
        // Whitespace outside quotes ends the current argument. Empty pieces are dropped, so runs
        // of spaces add nothing and an empty quoted pair standing alone yields no argument.
        if (c.isSpace()) {
            if (!current.isEmpty())
                arguments << current;
            current.clear();
            ++i;
        } else if (isQuote(c)) {
            for (++i; i < line.size() && line.at(i) != c; ++i) {
                // A backslash is dropped only before the quote that opened the group: inside
                // double quotes, a backslash and a double quote give a double quote, while a
                // backslash before any other character stays.
                if (line.at(i) == QLatin1Char('\\') && i + 1 < line.size() && line.at(i + 1) == c)
                    ++i;
                current += line.at(i);
            }
            // Skips the closing quote; an unclosed quote takes the rest of the line.
            ++i; // the closing quote
        } else {
            // Unquoted text joins in one piece: a flash file splits thousands of lines at load.
            // A piece that starts an argument is its exact copy: an appended one would keep the
            // room a growing string reserves, for as long as the flash file stays loaded.
            const int start = i;
            while (i < line.size() && !line.at(i).isSpace() && !isQuote(line.at(i)))
                ++i;
            if (current.isEmpty())
                current = line.mid(start, i - start);
            else
                current += line.midRef(start, i - start);
        }
    }
    if (!current.isEmpty())
        arguments << current;
    return arguments;
}

QString Utils::getOsName()
{
    // Computed on the first call; the space makes the result never empty, so every later call
    // returns the cache.
    static QString cachedName;
    if (cachedName.isEmpty()) {
        const QCoreApplication* application = QCoreApplication::instance();
        // Without an application object the architecture part is empty and the text ends with a
        // space.
        const QVariant arch = application ? application->property("APP_ARCH") : QVariant();
        cachedName = QString::fromUtf8(getOSVersion().name) + QLatin1Char(' ') + arch.toString();
    }
    return cachedName;
}

QList<QHostAddress> Utils::getHostByName(const QString& hostName)
{
    return QHostInfo::fromName(hostName).addresses();
}

QList<QHostAddress> Utils::getHostAdresses()
{
    return QNetworkInterface::allAddresses();
}

QStringList Utils::getHostAdressesStringList()
{
    QStringList texts;
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        texts << address.toString();
    return texts;
}

QStringList Utils::getLocalHostAdress()
{
    QStringList kept;
    const QNetworkInterface::InterfaceFlags wanted = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const QNetworkInterface::InterfaceFlags flags = interface.flags();
        if (!interface.isValid() || (flags & wanted) != wanted || flags.testFlag(QNetworkInterface::IsLoopBack)
            || flags.testFlag(QNetworkInterface::IsPointToPoint))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address == QHostAddress(QHostAddress::LocalHost) || address.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const QString text = address.toString();
            qDebug().noquote() << QStringLiteral("NetWorkInterface ") + interface.name() + QStringLiteral(" IP ")
                    + text;
            // Every IPv4 address is printed to the debug log, but only those starting "10." are
            // kept, each once even when several interfaces share it.
            if (text.startsWith(QLatin1String("10.")) && !kept.contains(text))
                kept << text;
        }
    }
    return kept;
}

QString Utils::getFileSHA1(const QString& path)
{
    return fileDigest(path, QCryptographicHash::Sha1);
}

QString Utils::getFileMD5(const QString& path)
{
    return fileDigest(path, QCryptographicHash::Md5);
}

bool Utils::writeAll(QIODevice& device, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = device.write(bytes.constData() + done, bytes.size() - done);
        // Zero or less ends the loop: a device that writes nothing would otherwise spin forever,
        // and -1 leaves the reason in the device's error text.
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

qint64 Utils::diffMSec(const QDateTime& from, const QDateTime& to)
{
    return from.msecsTo(to);
}

QString Utils::userTempFolderPath(const QString& baseName)
{
    // Example: base "lfm-short" for uid 1000 gives <temp>/lfm-short-1000.
    return QDir(QDir::tempPath()).absoluteFilePath(baseName + QLatin1Char('-') + QString::number(::getuid()));
}

QString Utils::privateTempFolder(const QString& baseName, QString& error)
{
    // The temporary directory itself is created if missing, since privateFolder() needs the parent
    // to exist.
    if (!QDir().mkpath(QDir::tempPath())) {
        error = QStringLiteral("cannot create ") + QDir::tempPath();
        return QString();
    }
    return privateFolder(userTempFolderPath(baseName), error);
}

QString Utils::privateFolder(const QString& folder, QString& error)
{
    const auto fail = [&error](const QString& reason) {
        error = reason;
        return QString();
    };
    const QByteArray native = QFile::encodeName(folder);
    // mkdir with 0700 creates the folder private; EEXIST is accepted because the existing entry is
    // checked next.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info;
    // lstat, not stat, so a symbolic link is seen as a link and fails the S_ISDIR test instead of
    // being followed.
    if (::lstat(native.constData(), &info) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return fail(QStringLiteral("not a folder of this user"));
    // Group and other bits are removed only when present, e.g. mode 0755 becomes 0700; a folder
    // already at 0700 is left untouched.
    if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    return folder;
}

QString Utils::copyFileToTempFolder(const QString& path)
{
    if (!QFileInfo::exists(path))
        return path;
    QString error;
    // Any failure from here on returns the original path, so the caller can always use the result.
    const QString folder = privateTempFolder(QStringLiteral("lfm-short"), error);
    if (folder.isEmpty())
        return path;
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return path;
    QTemporaryFile copy(folder + QStringLiteral("/XXXXXX"));
    // The copy outlives the QTemporaryFile object; its name is returned and nothing removes it.
    copy.setAutoRemove(false);
    if (!copy.open())
        return path;
    bool written = true;
    while (written && !source.atEnd()) {
        const QByteArray chunk = source.read(kCopyChunkSize);
        // An empty chunk before the end counts as a read failure and stops the copy.
        written = !chunk.isEmpty() && copy.write(chunk) == chunk.size();
    }
    // Flushing and checking the error after close() catch a failed buffered write; the partial
    // copy is then removed.
    written = written && copy.flush();
    copy.close();
    if (!written || copy.error() != QFileDevice::NoError) {
        copy.remove();
        return path;
    }
    return copy.fileName();
}

uint32_t Utils::getUTCTimeFromISODate(const QString& text)
{
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return kInvalidTime;
    const qint64 seconds = time.toUTC().toSecsSinceEpoch();
    // Dates before 1970, and those at or past the marker's second count, are refused, so a valid
    // result always fits and differs from the marker.
    if (seconds < 0 || seconds >= qint64(kInvalidTime))
        return kInvalidTime;
    return uint32_t(seconds);
}

bool Utils::checkQtRuntimeVersion(int major, int minor, int patch)
{
    // Compares the first three dot-separated numbers in order. Example: running 5.15.2 against
    // 5.12.8 decides true at 15 > 12, before the patch is looked at.
    const QStringList parts = QString::fromLatin1(qVersion()).split('.');
    if (parts.size() < 3)
        return false;
    const int asked[3] = {major, minor, patch};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int part = parts[i].toInt(&ok);
        // A part that is not a number counts as too old.
        if (!ok || part < asked[i])
            return false;
        if (part > asked[i])
            return true;
    }
    // All three parts equal counts as at least the asked version.
    return true;
}

QByteArray Utils::encryptString(const QString& text)
{
    // Characters outside Latin-1 do not survive the round trip.
    const QByteArray plain = text.toLatin1();
    QByteArray scrambled(plain.size(), '\0');
    for (int i = 0; i < plain.size(); ++i)
        scrambled[i] = char(plain[i] ^ kEncryptionKey[i % kEncryptionKeyLength]);
    return scrambled.toHex();
}

QString Utils::decryptString(const QByteArray& hex)
{
    QByteArray plain = QByteArray::fromHex(hex);
    // The same XOR undoes the scrambling; fromHex skips characters that are not hex digits.
    for (int i = 0; i < plain.size(); ++i)
        plain[i] = char(plain[i] ^ kEncryptionKey[i % kEncryptionKeyLength]);
    // A NUL byte in the result ends the text.
    return QString::fromLatin1(beforeFirstNul(plain));
}

QString Utils::replaceMagicKeys(const QString& text, const QMap<QString, QString>& values, bool removeMissing)
{
    // Matches ${key} with a non-empty key that contains no closing brace; group 1 is the key.
    static const QRegularExpression reference(QStringLiteral("\\$\\{([^\\}]+)\\}"));
    QString result = text;
    int position = 0;
    for (;;) {
        const QRegularExpressionMatch match = reference.match(result, position);
        if (!match.hasMatch())
            break;
        const auto value = values.constFind(match.captured(1));
        if (value != values.constEnd()) {
            result.replace(match.capturedStart(), match.capturedLength(), *value);
            // The search resumes after the inserted value, so a value containing ${...} is not
            // expanded. Example: in "${a}${b}" with a = "xy", the search continues at 2, the start
            // of ${b}.
            position = match.capturedStart() + value->size();
        } else if (removeMissing) {
            result.remove(match.capturedStart(), match.capturedLength());
            // After a removal the next reference has moved to the match start, so the search
            // restarts there.
            position = match.capturedStart();
        } else {
            // A kept reference is skipped over; matching it again from the same position would
            // loop forever.
            position = match.capturedEnd();
        }
    }
    return result;
}

void Utils::getMagicKeys(const QString& text, std::set<QString>& keys)
{
    static const QRegularExpression reference(QStringLiteral("\\$\\{([^\\}]+)\\}"));
    // Keys are added to what the set already holds; a key referenced twice appears once.
    QRegularExpressionMatchIterator matches = reference.globalMatch(text);
    while (matches.hasNext())
        keys.insert(matches.next().captured(1));
}

QString Utils::getPasswordFromConsole()
{
    QByteArray typed;
    {
        // The guard ends with this block, so echo is back on before the newline below is printed.
        const EchoOff echoOff;
        std::fputs("Password: ", stdout);
        std::fflush(stdout);
        // Reads up to a newline or the end of input; the newline is not kept.
        for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
            typed += char(c);
    }
    // The user's Enter was not echoed, so a newline is printed here to end the prompt line.
    std::fputs("\n", stdout);
    std::fflush(stdout);
    return QString::fromUtf8(typed);
}
