/*
 * Implements the cat command kind. createCatCommand builds it from the shell kind's JSON record
 * with time-out and retry forced, a source that must be a single ${name} or ${name,x} reference,
 * and an optional mode. checkParameters then requires that reference to name a file or
 * temporary-file parameter. At run time performCommandWithOutputBuffer resolves the reference to a
 * path; readSource reads it in bounded non-blocking chunks, waiting in short poll slices so the
 * runner's cancel flag is seen; and the bytes become text up to the first NUL or lowercase
 * hexadecimal. toJson and the editor interface write source, description and mode word back.
 */
#include "tools/CatFlashCommand.h"

#include "core/ApplicationLog.h"
#include "engine/FlashRunner.h"
#include "model/FlashConfiguration.h"
#include "model/FlashParameter.h"
#include "tools/EditorField.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The largest uint64_t stands for "no time-out", both in the JSON handed to the shell helper and
// in getTimeout.
constexpr uint64_t kNoTimeout = std::numeric_limits<uint64_t>::max();
// How long a read waits at most for a source that gives nothing (a FIFO without writer, a quiet
// device) before it looks at the run's cancel flag again.
constexpr int kWaitSliceMs = 100;
// Each read grows the buffer by at most this much, so memory follows what the source has actually
// given.
constexpr qint64 kReadChunkBytes = 64 * 1024;

enum class SourceRead {
    Done,
    Failed,
    Cancelled
};

// Closes the source however its reading ends.
struct SourceDescriptor
{
    // fd is negative when open failed, and the destructor then skips close.
    int fd;
    ~SourceDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Why a source fails on the bound: with its size when it is a regular file (`size` not negative).
QString tooLarge(const QString& path, qint64 size)
{
    const qint64 bound = CatFlashCommand::kMaxSourceBytes;
    // With the 4 MiB bound this reads "4 MiB (4194304 bytes)"; a size of -1 gives the "more than
    // the limit" wording used for streams.
    const QString limit = QStringLiteral("%1 MiB (%2 bytes)").arg(bound / (1024 * 1024)).arg(bound);
    const QString start = QStringLiteral("File '") + path + QStringLiteral("' is too large for cat: ");
    return size < 0 ? start + QStringLiteral("more than the limit of ") + limit
                    : start + QStringLiteral("%1 bytes, the limit is ").arg(size) + limit;
}

// Reads the file at `path` into `content`, at most CatFlashCommand::kMaxSourceBytes. A regular file
// larger than that fails unread; a FIFO or a device is read as it gives, to its end, past the bound
// (a failure) or until the run is cancelled, never blocking the flash thread for more than a slice.
// `error` says why it failed.
SourceRead readSource(const FlashRunner& runner, const QString& path, QByteArray& content, QString& error)
{
    // Not blocking: opening a FIFO would wait for a writer, out of reach of the run's cancel.
    const SourceDescriptor source{
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    struct stat status;
    // A directory can be opened read-only, so fstat is used to reject it; all three failures share
    // one message.
    if (source.fd < 0 || ::fstat(source.fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        error = QStringLiteral("Fail to open file '") + path + QLatin1Char('\'');
        return SourceRead::Failed;
    }
    const qint64 bound = CatFlashCommand::kMaxSourceBytes;
    // Only a regular file has a size to trust in advance; FIFOs and devices are checked by
    // counting what they give.
    if (S_ISREG(status.st_mode) && status.st_size > bound) {
        error = tooLarge(path, qint64(status.st_size));
        return SourceRead::Failed;
    }
    for (;;) {
        // Cancel is checked before every wait, so it is noticed within one poll slice.
        if (runner.isCancelled())
            return SourceRead::Cancelled;
        struct pollfd readable = {source.fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, kWaitSliceMs);
        // A timed-out or interrupted poll loops back to the cancel check.
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        const int held = content.size();
        // Room is kept for at most bound + 1 bytes in total, so one byte read past the bound
        // exposes an oversize stream. Once 4194304 bytes are held, the chunk is min(65536, 1) = 1.
        content.resize(held + int(std::min(kReadChunkBytes, bound + 1 - held)));
        // A poll error other than EINTR skips the read and takes the read-failure path with poll's
        // errno.
        const ssize_t got = ready < 0 ? -1 : ::read(source.fd, content.data() + held, size_t(content.size() - held));
        // errno is saved before resize, which may allocate and change it.
        const int failure = errno;
        // Shrinks back to the bytes actually read; after a failure that is the earlier size.
        content.resize(held + int(std::max<ssize_t>(got, 0)));
        // A read of 0 is the end of data: the file's end or, for a FIFO, no writer left.
        if (got == 0)
            return SourceRead::Done;
        // EAGAIN means the non-blocking source had nothing after all, so waiting resumes.
        if (got < 0 && (failure == EAGAIN || failure == EINTR))
            continue;
        if (got < 0) {
            error =
                QStringLiteral("Fail to read file '%1': %2").arg(path, QString::fromLocal8Bit(std::strerror(failure)));
            return SourceRead::Failed;
        }
        // The size can pass the bound only through the extra byte allowed above.
        if (content.size() > bound) {
            error = tooLarge(path, -1);
            return SourceRead::Failed;
        }
    }
}

// One table serves both parsing and modeWord's reverse lookup, so the two stay in step.
const std::map<QString, CatFlashCommand::CatMode>& modeWords()
{
    static const std::map<QString, CatFlashCommand::CatMode> words = {
        {QStringLiteral("ascii"), CatFlashCommand::CatMode::Ascii},
        {QStringLiteral("hex"), CatFlashCommand::CatMode::Hex},
    };
    return words;
}

} // namespace

FlashCommand* CatFlashCommand::createCatCommand(const JsonObject& json)
{
    // One reading of the file: no time-out, no retry, whatever the object says.
    JsonObject shell = json;
    // Set on a copy, so whatever timeout and retry the given JSON holds never reach the shell
    // data.
    shell.setValue(QStringLiteral("timeout"), kNoTimeout);
    shell.setValue(QStringLiteral("retry"), uint64_t(1));
    std::unique_ptr<ShellFlashCommandData> data = getShellCommandData(shell, true);
    if (!data)
        return nullptr;

    QString source;
    if (json.getString(QStringLiteral("source"), source) != JsonObject::Found) {
        ApplicationLog::write(ERROR, QStringLiteral("Missing source in Cat command"));
        return nullptr;
    }
    // Anchored, so the whole source must be one reference: "${FW}" and "${FW,x}" pass, while
    // "dir/${FW}" and "${A}${B}" fail.
    static const QRegularExpression reference(
        QRegularExpression::anchoredPattern(QStringLiteral("\\$\\{([^\\},]+)(?:,([^\\},]+))?\\}")));
    if (!reference.match(source).hasMatch()) {
        ApplicationLog::write(ERROR, QStringLiteral("Invalid value for source in Cat command"));
        return nullptr;
    }
    CatMode mode = CatMode::Ascii;
    // Only a wrong type stops creation; mode starts as Ascii for getEnum's other outcomes.
    if (json.getEnum(QStringLiteral("mode"), modeWords(), mode) == JsonObject::WrongType) {
        ApplicationLog::write(ERROR, QStringLiteral("Invalid `mode` value type in Cat command"));
        return nullptr;
    }
    return new CatFlashCommand(std::move(data), source, mode);
}

QString CatFlashCommand::toolId()
{
    return QStringLiteral("cat");
}

QString CatFlashCommand::toolName()
{
    return QStringLiteral("Cat");
}

JsonObjectList CatFlashCommand::getJsonEditorInterfaceTemplate()
{
    return JsonObjectList{
        EditorField::hidden(QStringLiteral("tool"), toolId()),
        EditorField::text(QStringLiteral("source"), QStringLiteral("Source"), QString("")).required(true),
        EditorField::combobox(
            QStringLiteral("mode"), QStringLiteral("Mode"), QStringLiteral("ascii"),
            {{QStringLiteral("ascii"), QStringLiteral("ASCII")}, {QStringLiteral("hex"), QStringLiteral("Hexa")}}),
        EditorField::text(QStringLiteral("description"), QStringLiteral("Description"),
                          QStringLiteral("Add a description here"))
            .required(true),
    };
}

CatFlashCommand::CatFlashCommand(std::unique_ptr<ShellFlashCommandData> data, const QString& source, CatMode mode)
    : ShellFlashCommand(std::move(data))
    , m_source(source)
    , m_mode(mode)
{ }

QString CatFlashCommand::getUserFriendlyCommand(const SharedPointer<FlashRunner>& runner) const
{
    const QString& description = getShellData().description;
    // Without a runner the description is shown with its references left unreplaced; getLogCommand
    // below does the same with the source.
    return runner.isNull() ? description : replaceParameters(*runner, description);
}

QString CatFlashCommand::getUserFriendlyCommand(const FlashConfiguration& configuration) const
{
    return replaceParameters(configuration, getShellData().description);
}

QString CatFlashCommand::getLogCommand(const SharedPointer<FlashRunner>& runner) const
{
    return QStringLiteral("cat ") + (runner.isNull() ? m_source : replaceParameters(*runner, m_source));
}

QString CatFlashCommand::getLogCommand(const FlashConfiguration& configuration) const
{
    return QStringLiteral("cat ") + replaceParameters(configuration, m_source);
}

FlashTypes::CommandType CatFlashCommand::getType() const
{
    // Internal: nothing is run as an external program.
    return FlashTypes::CommandType::Internal;
}

bool CatFlashCommand::isMandatory() const
{
    return true;
}

uint64_t CatFlashCommand::getTimeout() const
{
    // The data's time-out is not used; a read ends at end of data, at the bound or on cancel.
    return kNoTimeout;
}

std::set<FlashCommand::CommandParameter> CatFlashCommand::getParameterKeys() const
{
    std::set<CommandParameter> keys = FlashCommand::getParameterKeys();
    // Adds the references found in the source to the base keys, so the source's parameter counts
    // as used.
    addParameterKeys(m_source, keys);
    return keys;
}

QString CatFlashCommand::checkParameters(const FlashConfiguration& configuration,
                                         std::set<QString>& definedVariables) const
{
    const QString error = FlashCommand::checkParameters(configuration, definedVariables);
    if (!error.isEmpty())
        return error;
    std::set<CommandParameter> references;
    addParameterKeys(m_source, references);
    // A source with no reference or with two is rejected here as well as at creation.
    if (references.size() != 1)
        return QStringLiteral("Invalid source field value");
    const QString& name = references.begin()->name;
    const QSharedPointer<FlashParameter> parameter = configuration.getParameter(name);
    if (!parameter)
        return QStringLiteral("Parameter ") + name + QStringLiteral(" does not exist");
    // Any other parameter type fails the check.
    if (parameter->getType() != FlashParameter::File && parameter->getType() != FlashParameter::TemporaryFile)
        return QStringLiteral("Parameter ") + name + QStringLiteral(" must be a file or a temporary file");
    return QString();
}

QString CatFlashCommand::modeWord() const
{
    // Reverse lookup in the shared table; a mode missing from it gives an empty word.
    for (const auto& [word, mode] : modeWords()) {
        if (mode == m_mode)
            return word;
    }
    return QString();
}

JsonObject CatFlashCommand::toJson() const
{
    JsonObject json = FlashCommand::getJsonBase();
    json.setValue(QStringLiteral("tool"), toolId());
    json.setValue(QStringLiteral("source"), m_source);
    json.setValue(QStringLiteral("description"), getShellData().description);
    json.setValue(QStringLiteral("mode"), modeWord());
    return json;
}

QString CatFlashCommand::getToolId() const
{
    return toolId();
}

QString CatFlashCommand::getToolParameters() const
{
    // The raw source, with its reference unreplaced.
    return QStringLiteral("cat ") + m_source;
}

QSharedPointer<FlashCommand> CatFlashCommand::clone() const
{
    return QSharedPointer<FlashCommand>(new CatFlashCommand(*this));
}

JsonObjectList CatFlashCommand::getJsonEditorInterface() const
{
    return fillEditorInterface(getJsonEditorInterfaceTemplate(),
                               {{QStringLiteral("source"), m_source},
                                {QStringLiteral("description"), getShellData().description},
                                {QStringLiteral("mode"), modeWord()}});
}

// Device and attempt are not used: the file is read the same way for every device.
int CatFlashCommand::performCommandWithOutputBuffer(const SharedPointer<FlashRunner>& runner,
                                                    const SharedPointer<FlashDevice2>&, uint64_t, QString& error,
                                                    QByteArray* output) const
{
    if (runner.isNull()) {
        ApplicationLog::write(TRACE, QStringLiteral("Invalid runner pointer"));
        return PerformFailed;
    }
    bool ok = true;
    // On a failed replacement, replaceParameters has already written error.
    const QString path = replaceParameters(*runner, m_source, &ok, &error);
    if (!ok)
        return PerformFailed;
    QByteArray content;
    switch (readSource(*runner, path, content, error)) {
    case SourceRead::Done:
        break;
    case SourceRead::Failed:
        return PerformFailed;
    case SourceRead::Cancelled:
        return PerformCancelled;
    }

    QString text;
    switch (m_mode) {
    case CatMode::Ascii: {
        // Ascii keeps the bytes before the first NUL: "1.2\0xyz" gives "1.2", decoded with the
        // local 8-bit codec.
        const int nul = content.indexOf('\0');
        text = QString::fromLocal8Bit(nul < 0 ? content : content.left(nul));
        break;
    }
    case CatMode::Hex:
        // Two digits per byte: the bytes "AB" give "4142".
        text = QString::fromLatin1(content.toHex());
        break;
    }
    // Output is optional; as a plain step the file is still read and a failure still reported, but
    // the text is dropped.
    if (output)
        *output = text.toLocal8Bit();
    return PerformSuccess;
}
