/*
 * Adds the adb command kind on top of the shell kind: creation and the editor template come from
 * shared helpers keyed by the tool id, the process captures stdout and stderr merged, and each
 * attempt puts the device's adb selector in front of the arguments. An attempt succeeds only if
 * the base check passes and the merged output has neither "failed" nor "error", except a shell rm
 * whose target was already gone.
 */
#include "tools/AdbFlashCommand.h"

#include "core/DeviceAddress.h"
#include "engine/FlashDevice2.h"
#include "tools/ShellProcess.h"

namespace {

// "shell rm <path>" that finds nothing to remove has still reached its goal.
bool isShellRemove(const QStringList& args)
{
    const int shell = args.indexOf(QStringLiteral("shell"));
    // Only the word right after the first "shell" counts: "shell rm -f x" matches, "shell ls rm"
    // does not.
    return shell >= 0 && shell + 1 < args.size() && args.at(shell + 1) == QLatin1String("rm");
}

} // namespace

FlashCommand* AdbFlashCommand::createAdbCommand(const JsonObject& json)
{
    return createKind<AdbFlashCommand>(json);
}

QString AdbFlashCommand::toolId()
{
    return QStringLiteral("adb");
}

QString AdbFlashCommand::toolName()
{
    return QStringLiteral("ADB");
}

JsonObjectList AdbFlashCommand::getJsonEditorInterfaceTemplate()
{
    return editorTemplate(toolId());
}

// The merged capture is what isSuccess reads through getStdMerged.
AdbFlashCommand::AdbFlashCommand(std::unique_ptr<ShellFlashCommandData> data)
    : ShellFlashCommand(std::move(data), ShellProcess::CaptureStdMerged)
{ }

FlashTypes::CommandType AdbFlashCommand::getType() const
{
    return FlashTypes::CommandType::Adb;
}

QSharedPointer<FlashCommand> AdbFlashCommand::clone() const
{
    return QSharedPointer<FlashCommand>(new AdbFlashCommand(*this));
}

bool AdbFlashCommand::deviceSpecificParameters(const SharedPointer<FlashDevice2>& device, QStringList& args) const
{
    if (device.isNull())
        return false;
    const DeviceAddress address(device->getPlatformSerial(), device->getPort().getConnectionType());
    // A device without an addressable serial makes the attempt fail instead of running adb on
    // whatever device is attached.
    if (!address.isAddressable())
        return false;
    // The selector goes first so adb reads it as its own option before the command words.
    args = address.adbSelector() + args;
    return true;
}

bool AdbFlashCommand::isSuccess(ShellProcess* process, const QString& program, const QStringList& args) const
{
    if (!ShellFlashCommand::isSuccess(process, program, args))
        return false;
    // adb often exits 0 although the device refused: its words decide.
    const QByteArray& merged = *process->getStdMerged();
    if (merged.isEmpty())
        return true;
    // Lowercasing lets "Error" and "FAILED" match as well.
    const QString text = outputText(merged).toLower();
    if (!text.contains(QLatin1String("failed")) && !text.contains(QLatin1String("error")))
        return true;
    return isShellRemove(args) && text.contains(QLatin1String("no such file or directory"));
}
