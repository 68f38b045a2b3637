/*
 * Builds and runs the Dravik download command from one stored argument list of eight entries: IFWI
 * DnX, IFWI, OS DnX, OS, GP flag, XXR DnX, soft fuse and wipe flag. Details, JSON, tool parameters
 * and the editor form all read that list through StoredArgument. At run time
 * deviceSpecificParameters prepends the target serial, so the list that performCommandInternal
 * gets from expandArguments is read through RunArgument, one place later. performCommand either
 * runs the command-line program through the shell base, feeding its output to DravikStatusParser,
 * or drives the API library in-process with up to three download tries.
 */
#include "tools/DravikFlashCommand.h"

#include "core/ApplicationLog.h"
#include "core/FMConst.h"
#include "engine/FlashDevice2.h"
#include "engine/FlashRunner.h"
#include "platform/downloader/DravikDownloaderLibrary.h"
#include "tools/DravikStatusParser.h"
#include "tools/EditorField.h"
#include "tools/ShellProcess.h"

#include <QCoreApplication>
#include <QDir>

#include <cstring>
#include <memory>

namespace {

// Entries of the stored argument list.
enum StoredArgument {
    // Each value is the position buildShellFlashCommandData gives that entry, so changing the
    // order in one place alone makes every reader pick the wrong file.
    StoredIfwiDnx = 0,
    StoredIfwi,
    StoredOsDnx,
    StoredOs,
    StoredGpFlag,
    StoredXxrDnx,
    StoredSoftFuse,
    StoredWipeIfwi
};

// Entries of a run's argument list: the target serial, then the stored ones. This is also the
// argument list of the command-line program.
enum RunArgument {
    // Each value is its StoredArgument counterpart plus one, so RunGpFlag (5) reads the same entry
    // as StoredGpFlag (4) once the target is in front.
    RunTarget = 0,
    RunIfwiDnx,
    RunIfwi,
    RunOsDnx,
    RunOs,
    RunGpFlag,
    RunXxrDnx,
    RunSoftFuse,
    RunWipeIfwi
};

// Used both as the shell command's program and as the file looked up beside the executable by
// getAbsoluteProgramPath.
const char kProgramName[] = "dravikFlashTool";
// Stored in place of an absent XXR DnX or soft fuse, and isSet treats it like an empty entry.
const char kNone[] = "none";
// Written by deviceSpecificParameters for the single-device form, and compared by
// performCommandInternal to choose downloadSolo.
const char kSingleDeviceTarget[] = "-1";
// 180000 ms is three minutes, given to the shell record as its time-out.
constexpr uint64_t kTimeoutMs = 180000;
// The retry count handed to the shell record; kDownloadTries alone governs the API path.
constexpr uint64_t kRetry = 1;
// Number of download calls in one API run; the third failure ends the loop.
constexpr int kDownloadTries = 3;
constexpr uint64_t kRetryDelayMs = 1000;
// Passed to setEnumerationTimeout.
constexpr int kEnumerationTimeoutSeconds = 40;
constexpr int kStatusVerbosity = 1;

// The same text serves as the record's description and as each status parser's progress text, so
// both run paths show it.
QString description()
{
    return QStringLiteral("Flashing IFWI: *** DO NOT DISCONNECT THE DEVICE ***");
}

// Each detail starts a new line indented by eight spaces, e.g. label "OS: " and value "a.bin" give
// "\n        OS: a.bin".
QString detailLine(const QString& label, const QString& value)
{
    return QStringLiteral("\n        ") + label + value;
}

// What an API call needs: the entry in the local 8-bit encoding, alive as long as the copy.
QByteArray local(const QString& entry)
{
    // Callers keep the result in a named variable, because constData() of a temporary array would
    // dangle once the statement ends.
    return entry.toLocal8Bit();
}

} // namespace

// Delegates to the record constructor, so both ways of building share one argument layout.
DravikFlashCommand::DravikFlashCommand(const QString& ifwi, const QString& ifwiDnx, const QString& os,
                                       const QString& osDnx, const QString& gpFlag, const QString& xxrDnx,
                                       const QString& softFuse, bool wipeIfwi)
    : DravikFlashCommand(buildShellFlashCommandData(ifwi, ifwiDnx, os, osDnx, gpFlag, xxrDnx, softFuse, wipeIfwi))
{ }

// Every accessor indexes the record's args by StoredArgument, so the record must have the layout
// of buildShellFlashCommandData.
DravikFlashCommand::DravikFlashCommand(std::unique_ptr<ShellFlashCommandData> data)
    : ShellFlashCommand(std::move(data))
{ }

// An empty XXR DnX or soft fuse becomes "none", but an empty OS or OS DnX stays empty; isSet
// treats both forms alike.
std::unique_ptr<ShellFlashCommand::ShellFlashCommandData>
DravikFlashCommand::buildShellFlashCommandData(const QString& ifwi, const QString& ifwiDnx, const QString& os,
                                               const QString& osDnx, const QString& gpFlag, const QString& xxrDnx,
                                               const QString& softFuse, bool wipeIfwi)
{
    // The DnX file stands before its image, the reverse of the constructor's order.
    const QStringList args{ifwiDnx,
                           ifwi,
                           osDnx,
                           os,
                           gpFlag,
                           isSet(xxrDnx) ? xxrDnx : QLatin1String(kNone),
                           isSet(softFuse) ? softFuse : QLatin1String(kNone),
                           wipeIfwi ? QStringLiteral("1") : QStringLiteral("0")};
    return std::make_unique<ShellFlashCommandData>(nullptr, QLatin1String(kProgramName), args, kTimeoutMs, kRetry,
                                                   description(), QString(), true, false);
}

QString DravikFlashCommand::toolId()
{
    return QStringLiteral("dravikDownloader");
}

QString DravikFlashCommand::toolName()
{
    return QStringLiteral("Dravik Downloader");
}

QString DravikFlashCommand::toolVersion()
{
    // Starts as "unknown" so that a backend which fails to load still yields text; the library is
    // created only to ask its version.
    QString version = QStringLiteral("unknown");
    if (const DravikDownloaderLibrary::DownloaderPtr api = DravikDownloaderLibrary::create())
        version = QString::fromLocal8Bit(api->getVersion().c_str());
    return version;
}

FlashCommand* DravikFlashCommand::createDravikCommand(const JsonObject& command)
{
    // The common command keys are read first, and without them no other key is read.
    std::unique_ptr<FlashCommandData> data(getCommandData(command));
    if (!data)
        return nullptr;
    // Required files: absent or no text refuses the command silently, empty with a message.
    const auto required = [&command](const char* key, const QString& emptyError, QString& value) {
        // Any result other than Found refuses the command without logging, including a value of
        // the wrong type.
        if (command.getString(QLatin1String(key), value) != JsonObject::Found)
            return false;
        if (value.isEmpty()) {
            ApplicationLog::write(ERROR, emptyError);
            return false;
        }
        return true;
    };
    // An absent optional key is accepted; only a value that isn't text refuses the command.
    const auto optional = [&command](const char* key, QString& value) {
        return command.getString(QLatin1String(key), value) != JsonObject::WrongType;
    };
    QString ifwi, ifwiDnx, os, osDnx, gpFlag, xxrDnx, softFuse;
    // The chain short-circuits, so the first failing key stops it and at most one empty-value
    // error is logged per object.
    if (!required("ifwi", QStringLiteral("Empty IFWI value, the IFWI is mandatory for Dravik command"), ifwi)
        || !required("ifwi_dnx", QStringLiteral("Empty IFWI DnX value, the IFWI DnX is mandatory for Dravik command"),
                     ifwiDnx)
        || !optional("os", os) || !optional("os_dnx", osDnx)
        || !required("gpflag", QStringLiteral("Empty gpflag value, the gpflag is mandatory for Dravik command"), gpFlag)
        || !optional("xxr_dnx", xxrDnx) || !optional("soft_fuse", softFuse))
        return nullptr;
    // The kind's time-out, tries and description are fixed: other keys of the object are ignored.
    std::unique_ptr<ShellFlashCommandData> record = buildShellFlashCommandData(ifwi, ifwiDnx, os, osDnx, gpFlag, xxrDnx,
                                                                               softFuse, false);
    // The common data read at the start replaces the record's base, so what getCommandData read
    // from the object is kept.
    record->base = std::move(data);
    // The new command is returned as a raw pointer that nothing here keeps.
    return new DravikFlashCommand(std::move(record));
}

JsonObjectList DravikFlashCommand::getJsonEditorInterfaceTemplate()
{
    // Every file field starts empty; `required` sets only the form's flag.
    const auto file = [](const char* id, const char* label, bool required) {
        return EditorField::text(QLatin1String(id), QLatin1String(label), QString("")).required(required);
    };
    // getJsonEditorInterface fills this same template with the command's values by id.
    return JsonObjectList{
        EditorField::hidden(QStringLiteral("tool"), toolId()),
        file("ifwi", "IFWI", true),
        file("ifwi_dnx", "IFWI DnX", true),
        file("os", "OS", false),
        file("os_dnx", "OS DnX", false),
        file("xxr_dnx", "XXR DnX", false),
        file("soft_fuse", "Soft fuse", false),
        EditorField::text(QStringLiteral("gpflag"), QStringLiteral("GP Flag"), FMConst::USER_GP_FLAG).required(true),
    };
}

bool DravikFlashCommand::isSet(const QString& entry)
{
    return !entry.isEmpty() && entry != QLatin1String(kNone);
}

QString DravikFlashCommand::getDetails(const FlashConfiguration& configuration) const
{
    // Works on a copy, so references in each entry are resolved against the configuration without
    // changing the stored list.
    QStringList entries = getShellData().args;
    for (QString& entry : entries)
        entry = replaceParameters(configuration, entry);
    QString details = QStringLiteral("Dravik Downloader:");
    // IFWI and IFWI DnX are always listed, even when empty; OS, OS DnX, XXR DnX and soft fuse are
    // listed only when isSet.
    details += detailLine(QStringLiteral("IFWI: "), entries[StoredIfwi]);
    details += detailLine(QStringLiteral("IFWI DnX: "), entries[StoredIfwiDnx]);
    if (isSet(entries[StoredOs]))
        details += detailLine(QStringLiteral("OS: "), entries[StoredOs]);
    if (isSet(entries[StoredOsDnx]))
        details += detailLine(QStringLiteral("OS DnX: "), entries[StoredOsDnx]);
    if (isSet(entries[StoredXxrDnx]))
        details += detailLine(QStringLiteral("XXR DnX: "), entries[StoredXxrDnx]);
    if (isSet(entries[StoredSoftFuse]))
        details += detailLine(QStringLiteral("Soft Fuse: "), entries[StoredSoftFuse]);
    // With the override on, the configured flag is shown as the one used, the file's flag is shown
    // for information, and a warning is logged on every call.
    if (!FMConst::FORCE_GP_FLAG) {
        details += detailLine(QStringLiteral("GP Flag: "), entries[StoredGpFlag]);
        return details;
    }
    details += detailLine(QStringLiteral("GP Flag settings (will be used): "), FMConst::USER_GP_FLAG);
    details += detailLine(QStringLiteral("GP Flag file (for information): "), entries[StoredGpFlag]);
    ApplicationLog::write(WARNING,
                          QStringLiteral("GP Flag override option is activated in settings, the value %1 will be used")
                              .arg(FMConst::USER_GP_FLAG));
    return details;
}

FlashTypes::CommandType DravikFlashCommand::getType() const
{
    return FlashTypes::CommandType::Ifwi;
}

JsonObject DravikFlashCommand::toJson() const
{
    // The shell keys ("args", "timeout", ...) are the kind's own and not written.
    const QStringList& args = getShellData().args;
    // Base keys come from FlashCommand, and "tool" ties the object to this kind.
    JsonObject json = FlashCommand::getJsonBase();
    json.setValue(QStringLiteral("tool"), toolId());
    // OS and OS DnX are written even when empty. XXR DnX and soft fuse are left out when "none",
    // and a reread brings them back as "none" through buildShellFlashCommandData.
    json.setValue(QStringLiteral("ifwi"), args[StoredIfwi]);
    json.setValue(QStringLiteral("ifwi_dnx"), args[StoredIfwiDnx]);
    json.setValue(QStringLiteral("os"), args[StoredOs]);
    json.setValue(QStringLiteral("os_dnx"), args[StoredOsDnx]);
    json.setValue(QStringLiteral("gpflag"), args[StoredGpFlag]);
    if (isSet(args[StoredXxrDnx]))
        json.setValue(QStringLiteral("xxr_dnx"), args[StoredXxrDnx]);
    if (isSet(args[StoredSoftFuse]))
        json.setValue(QStringLiteral("soft_fuse"), args[StoredSoftFuse]);
    // The wipe flag is never written: only the command line's clean-eMMC flow sets it.
    return json;
}

QString DravikFlashCommand::getToolId() const
{
    return toolId();
}

QString DravikFlashCommand::getToolParameters() const
{
    const QStringList& args = getShellData().args;
    // Quotes each entry, e.g. label "OS: " and entry a.bin give OS: "a.bin".
    const auto item = [](const char* label, const QString& entry) {
        return QLatin1String(label) + QLatin1Char('"') + entry + QLatin1Char('"');
    };
    QStringList items;
    // Entries are raw and unresolved, with OS DnX before OS (unlike getDetails), and joined with "
    // ; ".
    items << item("IFWI: ", args[StoredIfwi]) << item("IFWI DNX: ", args[StoredIfwiDnx]);
    if (isSet(args[StoredOsDnx]))
        items << item("OS DNX: ", args[StoredOsDnx]);
    if (isSet(args[StoredOs]))
        items << item("OS: ", args[StoredOs]);
    items << item("GPFlag: ", args[StoredGpFlag]);
    if (isSet(args[StoredXxrDnx]))
        items << item("XXR DNX: ", args[StoredXxrDnx]);
    if (isSet(args[StoredSoftFuse]))
        items << item("Soft fuse: ", args[StoredSoftFuse]);
    return items.join(QStringLiteral(" ; "));
}

QSharedPointer<FlashCommand> DravikFlashCommand::clone() const
{
    return QSharedPointer<FlashCommand>(new DravikFlashCommand(*this));
}

JsonObjectList DravikFlashCommand::getJsonEditorInterface() const
{
    // Raw entries, references unresolved; the GP flag is the command's own, not the override.
    const QStringList& args = getShellData().args;
    // std::map::emplace never overwrites, but xxr_dnx and soft_fuse are not among the first five
    // keys, so each is added once.
    std::map<QString, QVariant> values = {
        {QStringLiteral("ifwi"), args[StoredIfwi]},     {QStringLiteral("ifwi_dnx"), args[StoredIfwiDnx]},
        {QStringLiteral("os"), args[StoredOs]},         {QStringLiteral("os_dnx"), args[StoredOsDnx]},
        {QStringLiteral("gpflag"), args[StoredGpFlag]},
    };
    // A "none" entry stays out of the map, so the word "none" never reaches the form.
    if (isSet(args[StoredXxrDnx]))
        values.emplace(QStringLiteral("xxr_dnx"), args[StoredXxrDnx]);
    if (isSet(args[StoredSoftFuse]))
        values.emplace(QStringLiteral("soft_fuse"), args[StoredSoftFuse]);
    return fillEditorInterface(getJsonEditorInterfaceTemplate(), values);
}

bool DravikFlashCommand::isFlashOnlyCommand() const
{
    return true;
}

bool DravikFlashCommand::deviceSpecificParameters(const SharedPointer<FlashDevice2>& device, QStringList& args) const
{
    // Returns before touching args when there is no device.
    if (device.isNull())
        return false;
    QString target = device->getSocSerial();
    // A serial the downloader cannot take as a target falls back to the single-device form.
    if (FMConst::USE_DRAVIK_SOLO || target.isEmpty() || target.contains(QLatin1Char('&'))
        || target.contains(QLatin1Char('?')))
        target = QLatin1String(kSingleDeviceTarget);
    // Prepending shifts every stored entry by one, which is why the override below indexes with
    // RunGpFlag.
    args.prepend(target);
    // The size check covers a list shorter than the run layout, and the flag is replaced only when
    // it differs from the configured one.
    if (FMConst::FORCE_GP_FLAG && args.size() > RunGpFlag && args[RunGpFlag] != FMConst::USER_GP_FLAG)
        args[RunGpFlag] = FMConst::USER_GP_FLAG;
    return true;
}

QString DravikFlashCommand::getAbsoluteProgramPath(const QString&) const
{
    // The toolId argument is ignored; the path depends only on the switch.
    if (!FMConst::USE_DRAVIK_EXTERNAL)
        return QString();
    return QDir::toNativeSeparators(
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QLatin1String(kProgramName)));
}

bool DravikFlashCommand::prepareShellProcess(const SharedPointer<FlashRunner>& runner,
                                             const SharedPointer<FlashDevice2>&, ShellProcess* process,
                                             const QStringList&, QString&) const
{
    // The program prints the library's status lines; the callback owns the parser of this run.
    const auto parser = std::make_shared<DravikStatusParser>(runner, description());
    // terminateShellProcess unregisters this callback, which drops the lambda's share of the
    // parser.
    process->registerLogCallback([parser](const QString& line) { parser->parse(line); });
    return true;
}

bool DravikFlashCommand::terminateShellProcess(const SharedPointer<FlashRunner>&, const SharedPointer<FlashDevice2>&,
                                               ShellProcess* process, QString&) const
{
    process->unregisterLogCallback();
    return true;
}

int DravikFlashCommand::performCommand(const SharedPointer<FlashRunner>& runner,
                                       const SharedPointer<FlashDevice2>& device, uint64_t attempt,
                                       QString& error) const
{
    // The path is chosen per run: the shell base with the program, or the library in-process.
    if (FMConst::USE_DRAVIK_EXTERNAL)
        return ShellFlashCommand::performCommand(runner, device, attempt, error);
    return performCommandInternal(runner, device, attempt, error);
}

int DravikFlashCommand::performCommandInternal(const SharedPointer<FlashRunner>& runner,
                                               const SharedPointer<FlashDevice2>& device, uint64_t attempt,
                                               QString& error) const
{
    // Fails before loading anything when there is no runner to log to.
    if (!hasRunner(runner))
        return PerformFailed;
    QStringList args;
    // Fills args in the run layout, target first; any failure code from expansion is passed up
    // unchanged.
    const int expanded = expandArguments(runner, device, attempt, QStringLiteral("Invalid device connection"), args,
                                         error);
    if (expanded != PerformSuccess)
        return expanded;
    // A non-mandatory command's failure lets the flow go on; every failure after expansion returns
    // this code.
    const int failure = isMandatory() ? PerformFailed : PerformFailedContinue;

    // Any entry other than "0" counts as a wipe request.
    const bool wipeIfwi = args[RunWipeIfwi] != QLatin1String("0");
    runner->logMessage(Logger::DEBUG, QStringLiteral("Flash ifwi with GPFlag ") + args[RunGpFlag]);

    // Declared before the downloader, so it outlives every status line the downloader may send.
    DravikStatusParser parser(runner, description());
    QString loadError;
    // When loading fails, loadError says why and is logged at DEBUG, while `error` gets a fixed
    // text.
    const DravikDownloaderLibrary::DownloaderPtr api = DravikDownloaderLibrary::create(&loadError);
    if (!api) {
        runner->logMessage(Logger::DEBUG, loadError);
        error = QStringLiteral("Failed to allocate Dravik downloader");
        return failure;
    }
    api->setEnumerationTimeout(kEnumerationTimeoutSeconds);
    api->setStatusVerbosity(kStatusVerbosity);
    // parseStatusLine gets &parser back as its void* and casts it to DravikStatusParser.
    api->setStatusCallback(&DravikStatusParser::parseStatusLine, &parser);

    api->setWipeIfwi(wipeIfwi);
    runner->logMessage(Logger::INFO,
                       wipeIfwi ? QStringLiteral("Enabling Dravik wipe out IFWI option")
                                : QStringLiteral("Disabling Dravik wipe out IFWI option"));
    // Kept in a named array, so the pointer handed to setMiscDnx stays valid until the method
    // returns.
    const QByteArray xxrDnx = local(args[RunXxrDnx]);
    if (isSet(args[RunXxrDnx])) {
        runner->logMessage(Logger::INFO, QStringLiteral("Enabling Dravik Misc DnX ") + args[RunXxrDnx]);
        api->setMiscDnx(true, xxrDnx.constData());
    } else {
        runner->logMessage(Logger::INFO, QStringLiteral("Disabling Dravik Misc DnX"));
        api->setMiscDnx(false, "");
    }

    // Solo is used when the switch forces it or when deviceSpecificParameters fell back to "-1";
    // otherwise the serial names the device.
    const bool multiDevice = !FMConst::USE_DRAVIK_SOLO && args[RunTarget] != QLatin1String(kSingleDeviceTarget);
    const bool softFuseSet = isSet(args[RunSoftFuse]);
    // The buffers are converted once before the loop, and every try passes the same ones.
    const QByteArray ifwiDnx = local(args[RunIfwiDnx]);
    const QByteArray ifwi = local(args[RunIfwi]);
    const QByteArray osDnx = local(args[RunOsDnx]);
    const QByteArray os = local(args[RunOs]);
    const QByteArray gpFlag = local(args[RunGpFlag]);
    const QByteArray target = local(args[RunTarget]);
    // An unset soft fuse is passed as an empty string, never as "none".
    const QByteArray softFuse = softFuseSet ? local(args[RunSoftFuse]) : QByteArray("");

    // The loop ends only by return: on success, on cancel, or after the third failure.
    for (int download = 1;; ++download) {
        // A stop is seen between downloads; a download in progress runs to its end.
        if (runner->isCancelled())
            return PerformCancelled;
        runner->logMessage(Logger::INFO,
                           softFuseSet
                               ? QStringLiteral("Dravik Soft Fuse (file: ") + args[RunSoftFuse] + QLatin1Char(')')
                               : QStringLiteral("Dravik Soft Fuse not set"));
        bool downloaded = false;
        if (multiDevice) {
            runner->logMessage(Logger::INFO, QStringLiteral("Using Dravik MT interface (new API)"));
            downloaded = api->downloadMulti(ifwiDnx.constData(), ifwi.constData(), osDnx.constData(), os.constData(),
                                            gpFlag.constData(), target.constData(), softFuse.constData());
        } else {
            runner->logMessage(Logger::INFO, QStringLiteral("Using Dravik Solo interface (new API)"));
            downloaded = api->downloadSolo(ifwiDnx.constData(), ifwi.constData(), osDnx.constData(), os.constData(),
                                           gpFlag.constData(), softFuse.constData());
        }
        if (downloaded) {
            // A failure before a successful retry is no reason to report.
            error = QString();
            return PerformSuccess;
        }
        // Zeroing first leaves the code at 0 and the text empty if getLastError fills nothing.
        DravikDownloaderError lastError;
        std::memset(&lastError, 0, sizeof(lastError));
        api->getLastError(&lastError);
        // strnlen stops at the end of the array when the text has no terminator.
        const QString text = QString::fromLocal8Bit(lastError.text,
                                                    int(strnlen(lastError.text, sizeof(lastError.text))));
        // Each failed try overwrites `error`, so after three failures it holds the last try's code
        // and text.
        error = QStringLiteral("Dravik API exited with error code %1 (%2)")
                    .arg(QString::number(lastError.code), text.trimmed());
        // On the third failure (download == 3) the method returns the failure code at once,
        // without a pause.
        if (download == kDownloadTries)
            return failure;
        runner->logMessage(Logger::WARNING,
                           multiDevice ? QStringLiteral("Retry IFW Flashing - Serial: ") + args[RunTarget]
                                       : QStringLiteral("Retry IFW Flashing"));
        // Waits kRetryDelayMs (1000 ms) before the next try, and the cancel check comes right
        // after.
        runner->sleep(kRetryDelayMs);
    }
}
