/*
 * Maps each kind of failed command to how its failure is reported, through one fixed table in
 * static storage and a lookup over it. Each command type has one row in the table. Several kinds
 * share a row's reports: the Fastboot, Adb, Shell, Popup, Notifier and Sleep rows all say
 * "FAIL_OS" and count with incrFailFlashOs. Most kinds give FlashUnknown as exit code. A row can
 * still carry empty fields: JLink has errno 0 and no reason, detail or counter, and Internal
 * counts nothing, so callers check each field before they use it.
 */
#include "engine/CommandFailure.h"

#include "core/QlnErrorCode.h"
#include "engine/FlashStats.h"

namespace {

using Type = FlashTypes::CommandType;
using Code = QlnErrorCode;

// Commands of the running OS share its reports; the exit code names only those the command
// line has a message for.
const CommandFailure kCommandFailures[] = {
    {Type::Ifwi, Code::FlashIfwiFailed, "FAIL_IFWI", "FAIL_IFWI", &FlashStats::incrFailFlashIFWI,
     Code::FlashIfwiFailed},
    {Type::Fastboot, Code::FlashAndroidFailed, "FAIL_OS", "FAIL_OS", &FlashStats::incrFailFlashOs,
     Code::FlashAndroidFailed},
    {Type::Adb, Code::FlashAndroidFailed, "FAIL_OS", "FAIL_OS", &FlashStats::incrFailFlashOs, Code::FlashAndroidFailed},
    {Type::Shell, Code::FlashAndroidFailed, "FAIL_OS", "FAIL_OS", &FlashStats::incrFailFlashOs,
     Code::FlashAndroidFailed},
    {Type::Modem, Code::FlashAndroidFailed, "FAIL_MODEM", "FAIL_MODEM", &FlashStats::incrFailFlashModem,
     Code::FlashAndroidFailed},
    {Type::DeviceEnumeration, Code::FlashPosEnumerationTimeout, "FAIL_ENUM", "FAIL_ENUM", &FlashStats::incrFailAbdEnum,
     Code::FlashPosEnumerationTimeout},
    {Type::InitialDeviceState, Code::FlashInvalidDeviceState, "FAIL_STATE", "FAIL_ENUM", &FlashStats::incrFailAbdEnum,
     Code::FlashInvalidDeviceState},
    {Type::Popup, Code::FlashAndroidFailed, "FAIL_OS", "FAIL_OS", &FlashStats::incrFailFlashOs, Code::FlashUnknown},
    {Type::Notifier, Code::FlashAndroidFailed, "FAIL_OS", "FAIL_OS", &FlashStats::incrFailFlashOs, Code::FlashUnknown},
    {Type::Sleep, Code::FlashAndroidFailed, "FAIL_OS", "FAIL_OS", &FlashStats::incrFailFlashOs, Code::FlashUnknown},
    {Type::Token, Code::FlashTokenFailed, "FAIL_TOKEN", "FAIL_OS", &FlashStats::incrFailFlashOs, Code::FlashUnknown},
    {Type::Fls, Code::FlashFlsFailed, "FAIL_FLS_FLASH", "FAIL_FLS_FLASH", &FlashStats::incrFailFlashOs,
     Code::FlashUnknown},
    {Type::Dfu, Code::FlashDfuFailed, "FAIL_DFU_FLASH", "FAIL_DFU_FLASH", &FlashStats::incrFailDfu, Code::FlashUnknown},
    {Type::JLink, 0, nullptr, nullptr, nullptr, Code::FlashUnknown},
    {Type::Controller, Code::FlashControllerFailed, "FAIL_CONTROLLER", "FAIL_CONTROLLER",
     &FlashStats::incrFailController, Code::FlashUnknown},
    {Type::WrongDeviceType, Code::FlashInvalidDeviceType, "FAIL_DEVICE_TYPE", "FAIL_OS", &FlashStats::incrFailFlashOs,
     Code::FlashUnknown},
    {Type::Internal, Code::InternalError, "FAIL_INTERNAL", "FAIL_INTERNAL", nullptr, Code::FlashUnknown},
};

} // namespace

// Searches the table in order and returns the first row whose type matches. The pointer refers to
// static storage, so it stays valid for the whole run. For example, Type::Token gives errno
// FlashTokenFailed and reason "FAIL_TOKEN", but the statistics detail "FAIL_OS" and exit code
// FlashUnknown.
const CommandFailure* findCommandFailure(FlashTypes::CommandType type)
{
    for (const CommandFailure& failure : kCommandFailures) {
        if (failure.type == type)
            return &failure;
    }
    // This is reached only by a type with no row; callers must handle nullptr.
    return nullptr;
}
