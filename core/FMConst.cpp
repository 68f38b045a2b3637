/*
 * Defines every FMConst static: the setting keys, the default values, and the Setting objects.
 * Each Setting is handed settings() as its first argument, so settings() holds them in the order
 * they are defined here. Tool paths go through one shared ToolPathTable: setTool accepts only an
 * executable file, and for adb, fastboot and the DFU downloader it otherwise falls back to the
 * path resolveDefaultProgram finds. An Ethernet range given as text is parsed and bounded, then
 * passed to the byte overload, which checks its address class before writing the five ipDigit
 * Settings. resetToDefaults resets the settings() list and clears the tool table.
 */
#include "core/FMConst.h"

#include "core/ApplicationLog.h"
#include "core/ToolPathTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Short names for the Loading modes passed as the last Setting argument below; a Setting given
// none gets whatever mode the Setting constructor defaults to.
constexpr SettingBase::Loading NotLoaded = SettingBase::Loading::NotLoaded;
constexpr SettingBase::Loading WhenPresent = SettingBase::Loading::WhenPresent;
constexpr SettingBase::Loading NotStored = SettingBase::Loading::NotStored;

// Values at program load.
constexpr unsigned int kScanOnPlugDelayMs = 500;
constexpr unsigned int kScanOnUnplugDelayMs = 100;
constexpr int kMaxThreadCount = 32;
constexpr int kOsNoEnumSeconds = 180;
constexpr int kDeviceScanPeriodMs = 2000;
// The shift is done on unsigned long long, so it cannot overflow an int: 6 × 2^30 = 6442450944
// bytes.
constexpr uint64_t kMaxCacheSize = 6ULL << 30;
// 3 × 2^30 = 3221225472 bytes.
constexpr uint64_t kMinDiskSpaceWarning = 3ULL << 30;
constexpr char kDefaultLanguage[] = "en_US";
constexpr unsigned char kDefaultRange[5] = {192, 168, 42, 1, 2};

// Beside the executable when executable there, else found on PATH, else beside the executable.
QString resolveDefaultProgram(const QString& name)
{
    // The folder of the running executable, so the lookup does not depend on the current working
    // folder.
    const QString beside = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(name);
    const QFileInfo info(beside);
    // Both tests are needed: a folder named like the program, or a file without execute
    // permission, is not taken and the search moves on to PATH.
    if (info.isFile() && info.isExecutable())
        return QDir::toNativeSeparators(beside);
    // findExecutable returns an empty string when nothing of that name is on PATH.
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return QDir::toNativeSeparators(onPath);
    // Reached when neither place has the program, so the returned path may not exist; native
    // separators make it read as a platform path, with backslashes on Windows.
    return QDir::toNativeSeparators(beside);
}

QString rangeText(unsigned first, unsigned second, unsigned third, unsigned low, unsigned high)
{
    return QStringLiteral("%1.%2.%3.%4-%5").arg(first).arg(second).arg(third).arg(low).arg(high);
}

} // namespace

// Keys.
const QString FMConst::KEY_FLASH_LOG_RESULT_ENABLED = QStringLiteral("FlashLogResultEnabled");
// These texts are the names values are stored under; renaming one means values saved under the old
// text are no longer found. No Setting in this file is built on KEY_FASTBOOT, KEY_ADB or
// KEY_FIXED_IP.
const QString FMConst::KEY_LOG_DIRECTORY = QStringLiteral("FlashLogDirectory");
const QString FMConst::KEY_FLASH_LOG_RESULT_FILENAME_PATTERN = QStringLiteral("FlashLogResultFileName");
const QString FMConst::KEY_FLASH_LOG_RESULT_CONTENT = QStringLiteral("FlashLogResultContent");
const QString FMConst::KEY_FLASH_LOG_RESULT_APPEND = QStringLiteral("FlashLogResultAppendFile");
const QString FMConst::KEY_APPLICATION_LOG_ENABLED = QStringLiteral("FlashLogAllFile");
const QString FMConst::KEY_APPLICATION_LOG_FILENAME_PATTERN = QStringLiteral("FlashLogAllFileName");
const QString FMConst::KEY_DEVICE_FLASH_LOG_ENABLED = QStringLiteral("DeviceFlashLogEnabled");
const QString FMConst::KEY_DEVICE_FLASH_LOG_FILENAME_PATTERN = QStringLiteral("DeviceFlashLogFileName");
const QString FMConst::KEY_REFLASH_ALLOWED = QStringLiteral("ReflashAllowed");
const QString FMConst::KEY_USER_LANGUAGE = QStringLiteral("UserLanguage");
const QString FMConst::KEY_LATIN1_COMPARISON_FOR_FASTBOOT = QStringLiteral("Latin1ComparisonForFastbootEnabled");
const QString FMConst::KEY_SCAN_ON_PLUG_DELAY = QStringLiteral("SCAN_ON_PLUG_DELAY");
const QString FMConst::KEY_SCAN_ON_UNPLUG_DELAY = QStringLiteral("SCAN_ON_UNPLUG_DELAY");
const QString FMConst::KEY_FORCE_GPFLAG = QStringLiteral("OVERRIDE_GP_FLAG");
const QString FMConst::KEY_GPFLAG = QStringLiteral("GP_FLAG");
const QString FMConst::KEY_FORCE_FASTBOOT_SPARSING = QStringLiteral("FORCE_FASTBOOT_SPARSING");
const QString FMConst::KEY_FASTBOOT_SPARSING_SIZE = QStringLiteral("FASTBOOT_SPARSING_SIZE");
const QString FMConst::KEY_FORCE_FASTBOOT_VENDOR_ID = QStringLiteral("FORCE_FASTBOOT_VENDOR_ID");
const QString FMConst::KEY_FASTBOOT_VENDOR_ID = QStringLiteral("FASTBOOT_VENDOR_ID");
const QString FMConst::KEY_ALWAYS_UNZIP = QStringLiteral("ALWAYS_UNZIP_FLAG");
const QString FMConst::KEY_ALWAYS_UNZIP_ARTIFACTORY = QStringLiteral("ALWAYS_UNZIP_FLAG_ARTIFACTORY");
const QString FMConst::KEY_REMOVE_UNZIPPED_DIR = QStringLiteral("REMOVE_UNZIPPED_DIR_FLAG");
const QString FMConst::KEY_REMOVE_HISTORY_FLAG = QStringLiteral("REMOVE_HISTORY_FLAG");
const QString FMConst::KEY_REMOVE_HISTORY_ASK = QStringLiteral("REMOVE_HISTORY_ASK");
const QString FMConst::KEY_REMOVE_HISTORY_AGE = QStringLiteral("REMOVE_HISTORY_AGE");
const QString FMConst::KEY_FASTBOOT = QStringLiteral("FASTBOOT");
const QString FMConst::KEY_ADB = QStringLiteral("ADB");
const QString FMConst::KEY_FIXED_IP = QStringLiteral("DEVICE_IP");
const QString FMConst::KEY_SCAN_ETHERNET_DEVICES = QStringLiteral("SCAN_ETHERNET_DEVICES");
const QString FMConst::KEY_SCAN_USB_DEVICES_ON_PLUG = QStringLiteral("SCAN_USB_DEVICES_ON_PLUG");
const QString FMConst::KEY_USB_MAP_FILE = QStringLiteral("USB_MAP_FILE");
const QString FMConst::KEY_USB_MAP_ENABLED = QStringLiteral("USB_MAP_ENABLED");
const QString FMConst::KEY_COMMAND_DELAY = QStringLiteral("COMMAND_DELAY");

// Settings: each is defined after its key and default and adds itself to settings() in this order.
// They live in this file with FMConst's other statics, so the linker never leaves them out.
SettingList& FMConst::settings()
{
    // A function-local static is built on the first call, so the list exists before the first
    // Setting defined below registers with it, whatever the order of static initialisation across
    // files; since C++11 that first construction is also thread-safe.
    static SettingList list;
    return list;
}

// Log and result-file settings.
const bool FMConst::defaultFlashLogResultEnabled = false;
// The first Setting defined here, so it is the first entry of settings().
Setting<bool> FMConst::flashLogResultEnabled_{settings(), KEY_FLASH_LOG_RESULT_ENABLED, defaultFlashLogResultEnabled};
// Has no key and is NotStored. Its default is a function, not a value, so the path can be rebuilt
// from the home folder that is current when the defaults are reset.
Setting<QString> FMConst::defaultLogDirectory{settings(), QString(), [] { return perUserPath(QStringLiteral(".log")); },
                                              NotStored};
// This default reads defaultLogDirectory. Statics in one file are initialised in order, and that
// Setting is defined on the line above, so it already exists when this one is built.
Setting<QString> FMConst::logDirectory_{settings(), KEY_LOG_DIRECTORY, [] { return defaultLogDirectory.get(); }};
const QString FMConst::defaultFlashLogResultFileNamePattern = QStringLiteral(
    "${year}-${month}/${day}/${serial}_${24h}-${minute}-${second}.xml");
Setting<QString> FMConst::flashLogResultFileNamePattern_{settings(), KEY_FLASH_LOG_RESULT_FILENAME_PATTERN,
                                                         defaultFlashLogResultFileNamePattern};
const QString FMConst::defaultFlashLogResultContent = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<LOG>\n"
    "<TIMESTAMP>${timestamp}</TIMESTAMP>\n"
    "<RESULT>${status}</RESULT>\n"
    "<ERROR>${errno}</ERROR>\n"
    "<REASON>${reason}</REASON>\n"
    "<SOFTWARE_NAME>${software_name}</SOFTWARE_NAME>\n"
    "<SOFTWARE_VER>${software_version}</SOFTWARE_VER>\n"
    "</LOG>");
Setting<QString> FMConst::flashLogResultContent_{settings(), KEY_FLASH_LOG_RESULT_CONTENT,
                                                 defaultFlashLogResultContent};
const bool FMConst::defaultFlashLogResultAppend = false;
Setting<bool> FMConst::flashLogResultAppend_{settings(), KEY_FLASH_LOG_RESULT_APPEND, defaultFlashLogResultAppend};
const bool FMConst::defaultApplicationLogEnabled = false;
Setting<bool> FMConst::applicationLogEnabled_{settings(), KEY_APPLICATION_LOG_ENABLED, defaultApplicationLogEnabled};
const QString FMConst::defaultApplicationLogFileNamePattern = QStringLiteral(
    "${year}-${month}/${day}/${24h}-${minute}-${second}.log");
Setting<QString> FMConst::applicationLogFileNamePattern_{settings(), KEY_APPLICATION_LOG_FILENAME_PATTERN,
                                                         defaultApplicationLogFileNamePattern};
const bool FMConst::defaultDeviceFlashLogEnabled = false;
Setting<bool> FMConst::deviceFlashLogEnabled_{settings(), KEY_DEVICE_FLASH_LOG_ENABLED, defaultDeviceFlashLogEnabled,
                                              NotLoaded};
const QString FMConst::defaultDeviceFlashLogFileNamePattern = QStringLiteral(
    "flashLogs/${year}-${month}/${day}/${24h}-${minute}_${serial}.log");
Setting<QString> FMConst::deviceFlashLogFileNamePattern_{settings(), KEY_DEVICE_FLASH_LOG_FILENAME_PATTERN,
                                                         defaultDeviceFlashLogFileNamePattern, NotLoaded};

// Other settings.
Setting<bool> FMConst::bReflashAllowed{settings(), KEY_REFLASH_ALLOWED, true, NotLoaded};
// Stored as the text "en_US", not as a locale object.
Setting<QString> FMConst::sSelectedLanguage{settings(), KEY_USER_LANGUAGE, QLatin1String(kDefaultLanguage), NotLoaded};
Setting<bool> FMConst::bLatin1ComparisonForFastbootEnabled{settings(), KEY_LATIN1_COMPARISON_FOR_FASTBOOT, false,
                                                           WhenPresent};
Setting<unsigned int> FMConst::SCAN_ON_PLUG_DELAY{settings(), KEY_SCAN_ON_PLUG_DELAY, kScanOnPlugDelayMs, WhenPresent};
Setting<unsigned int> FMConst::SCAN_ON_UNPLUG_DELAY{settings(), KEY_SCAN_ON_UNPLUG_DELAY, kScanOnUnplugDelayMs,
                                                    WhenPresent};
const bool FMConst::DEFAULT_FORCE_GP_FLAG = false;
Setting<bool> FMConst::FORCE_GP_FLAG{settings(), KEY_FORCE_GPFLAG, DEFAULT_FORCE_GP_FLAG};
const QString FMConst::DEFAULT_GP_FLAG = QStringLiteral("0x80000045");
Setting<QString> FMConst::USER_GP_FLAG{settings(), KEY_GPFLAG, DEFAULT_GP_FLAG};
const bool FMConst::DEFAULT_FORCE_FASTBOOT_SPARSING = false;
Setting<bool> FMConst::FORCE_FASTBOOT_SPARSING{settings(), KEY_FORCE_FASTBOOT_SPARSING,
                                               DEFAULT_FORCE_FASTBOOT_SPARSING};
const int FMConst::DEFAULT_FASTBOOT_SPARSING_SIZE = 100;
Setting<int> FMConst::FASTBOOT_SPARSING_SIZE{settings(), KEY_FASTBOOT_SPARSING_SIZE, DEFAULT_FASTBOOT_SPARSING_SIZE};
const bool FMConst::DEFAULT_FORCE_FASTBOOT_VENDOR_ID = false;
Setting<bool> FMConst::FORCE_FASTBOOT_VENDOR_ID{settings(), KEY_FORCE_FASTBOOT_VENDOR_ID,
                                                DEFAULT_FORCE_FASTBOOT_VENDOR_ID};
const QString FMConst::DEFAULT_FASTBOOT_VENDOR_ID = QStringLiteral("0x8087");
Setting<QString> FMConst::FASTBOOT_VENDOR_ID{settings(), KEY_FASTBOOT_VENDOR_ID, DEFAULT_FASTBOOT_VENDOR_ID};
const bool FMConst::DEFAULT_ALWAYS_UNZIP_FLAG = true;
Setting<bool> FMConst::ALWAYS_UNZIP_FLAG{settings(), KEY_ALWAYS_UNZIP, DEFAULT_ALWAYS_UNZIP_FLAG};
const bool FMConst::DEFAULT_ALWAYS_UNZIP_FLAG_ARTIFACTORY = false;
Setting<bool> FMConst::ALWAYS_UNZIP_FLAG_ARTIFACTORY{settings(), KEY_ALWAYS_UNZIP_ARTIFACTORY,
                                                     DEFAULT_ALWAYS_UNZIP_FLAG_ARTIFACTORY, NotLoaded};
const bool FMConst::DEFAULT_REMOVE_UNZIPPED_DIR_FLAG = false;
Setting<bool> FMConst::REMOVE_UNZIPPED_DIR_FLAG{settings(), KEY_REMOVE_UNZIPPED_DIR, DEFAULT_REMOVE_UNZIPPED_DIR_FLAG};
const bool FMConst::DEFAULT_REMOVE_HISTORY_FLAG = true;
Setting<bool> FMConst::REMOVE_HISTORY_FLAG{settings(), KEY_REMOVE_HISTORY_FLAG, DEFAULT_REMOVE_HISTORY_FLAG};
const bool FMConst::DEFAULT_REMOVE_HISTORY_ASK = true;
Setting<bool> FMConst::REMOVE_HISTORY_ASK{settings(), KEY_REMOVE_HISTORY_ASK, DEFAULT_REMOVE_HISTORY_ASK};
const int FMConst::DEFAULT_REMOVE_HISTORY_AGE = 14;
Setting<int> FMConst::REMOVE_HISTORY_AGE{settings(), KEY_REMOVE_HISTORY_AGE, DEFAULT_REMOVE_HISTORY_AGE};
const bool FMConst::defaultScanEthernetDevices = false;
Setting<bool> FMConst::scanEthernetDevices{settings(), KEY_SCAN_ETHERNET_DEVICES, defaultScanEthernetDevices,
                                           NotLoaded};
const bool FMConst::defaultScanUSBDevicesOnPlug = true;
Setting<bool> FMConst::scanUSBDevicesOnPlug{settings(), KEY_SCAN_USB_DEVICES_ON_PLUG, defaultScanUSBDevicesOnPlug};
Setting<QString> FMConst::USB_MAP_FILE{settings(), KEY_USB_MAP_FILE, QString()};
Setting<bool> FMConst::USB_MAP_ENABLED{settings(), KEY_USB_MAP_ENABLED, false};
// Written as uint64_t(0) so the default already has the Setting's own type rather than being an
// int literal.
Setting<uint64_t> FMConst::COMMAND_DELAY{settings(), KEY_COMMAND_DELAY, uint64_t(0)};

// Fixed limits and run-time switches: no key, values of this run only.
Setting<int> FMConst::MAX_THREAD_COUNT{settings(), QString(), kMaxThreadCount, NotStored};
Setting<int> FMConst::OS_NO_ENUM{settings(), QString(), kOsNoEnumSeconds, NotStored};
Setting<int> FMConst::DEVICE_SCAN_PERIOD{settings(), QString(), kDeviceScanPeriodMs, NotStored};
Setting<uint64_t> FMConst::MAX_CACHE_SIZE{settings(), QString(), kMaxCacheSize, NotStored};
Setting<uint64_t> FMConst::MIN_DISK_SPACE_WARNING_VALUE{settings(), QString(), kMinDiskSpaceWarning, NotStored};
Setting<bool> FMConst::GUI_ENABLED{settings(), QString(), true, NotStored};
Setting<bool> FMConst::USE_DRAVIK_EXTERNAL{settings(), QString(), false, NotStored};
Setting<bool> FMConst::USE_DRAVIK_SOLO{settings(), QString(), false, NotStored};
Setting<bool> FMConst::bLogInSeparatedTab{settings(), QString(), false, NotStored};
Setting<bool> FMConst::bLogDeviceManagerDebug{settings(), QString(), false, NotStored};
// Plain constants, not Settings: they never change, so they need no guard.
const QString FMConst::FASTBOOT_DNX_PID = QStringLiteral("0a65");
const QString FMConst::STATUS_FASTBOOT = QStringLiteral("In Fastboot State");
const QString FMConst::STATUS_ANDROID = QStringLiteral("In Android System");
// Per-user paths, given as functions like defaultLogDirectory and rebuilt the same way.
Setting<QString> FMConst::signingSettingsFile{settings(), QString(),
                                              [] { return perUserPath(QStringLiteral(".signing")); }, NotStored};
Setting<QString> FMConst::defaultExternalToolsSettingsFileName{
    settings(), QString(), [] { return perUserPath(QStringLiteral(".externalTools.opt")); }, NotStored};

// Ethernet address range: no key either.
const QString FMConst::defaultDeviceEthernetIpRange = QStringLiteral("192.168.42.1-2");
// Set from kDefaultRange, so together they read back as defaultDeviceEthernetIpRange until
// setDeviceEthernetIpRange changes them.
Setting<unsigned char> FMConst::ipDigit1{settings(), QString(), kDefaultRange[0], NotStored};
Setting<unsigned char> FMConst::ipDigit2{settings(), QString(), kDefaultRange[1], NotStored};
Setting<unsigned char> FMConst::ipDigit3{settings(), QString(), kDefaultRange[2], NotStored};
Setting<unsigned char> FMConst::ipDigit4Min{settings(), QString(), kDefaultRange[3], NotStored};
Setting<unsigned char> FMConst::ipDigit4Max{settings(), QString(), kDefaultRange[4], NotStored};

// XML flash file keywords.
const QString FMConst::FASTBOOT_SEQ_XML_STRING = QStringLiteral("string");
const QString FMConst::FASTBOOT_SEQ_XML_TIMEOUT = QStringLiteral("timeout");
const QString FMConst::FASTBOOT_SEQ_XML_DESCRIPTION = QStringLiteral("description");
const QString FMConst::FASTBOOT_SEQ_XML_RETRY = QStringLiteral("retry");
const QString FMConst::FASTBOOT_SEQ_XML_MANDATORY = QStringLiteral("mandatory");
const QString FMConst::FASTBOOT_SEQ_XML_ID = QStringLiteral("id");
const QString FMConst::FASTBOOT_SEQ_XML_CMD = QStringLiteral("command");
const QString FMConst::FASTBOOT_SEQ_XML_FRU_CFG = QStringLiteral("fru_config");
const QString FMConst::FASTBOOT_SEQ_XML_NAME = QStringLiteral("name");
const QString FMConst::FASTBOOT_SEQ_XML_VALUE = QStringLiteral("value");
const QString FMConst::FLASH_SEQ_XML_GPFLAG = QStringLiteral("gpflag");
const QString FMConst::FLASH_SEQ_XML_GPFLAGVALUE = QStringLiteral("value");
const QString FMConst::FLASH_SEQ_XML_ID = QStringLiteral("id");
const QString FMConst::FLASH_SEQ_XML_PLATFORM = QStringLiteral("platform");
const QString FMConst::FLASH_FILE_XML_FILE = QStringLiteral("file");
const QString FMConst::FLASH_FILE_XML_TYPE = QStringLiteral("TYPE");
const QString FMConst::FLASH_FILE_XML_NAME = QStringLiteral("name");
const QString FMConst::TYPE_SYSTEM_STRING = QStringLiteral("system");
const QString FMConst::TYPE_OTA_STRING = QStringLiteral("ota");
const QString FMConst::TYPE_FASTBOOT_STRING = QStringLiteral("fastboot");
const QString FMConst::TYPE_BLANK_STRING = QStringLiteral("blankphone");
const QString FMConst::TYPE_FASTBOOT_DNX_STRING = QStringLiteral("fastboot_dnx");
const QString FMConst::TYPE_ADB_STRING = QStringLiteral("adb");
const QString FMConst::FRU_PARAMETER = QStringLiteral("fru_value");
const QString FMConst::FRU_CONFIG_PREFIX = QStringLiteral("FRU_");
const QString FMConst::CMD_SEQ_NAME_IFWI = QStringLiteral("IFWI");
const QString FMConst::CMD_SEQ_NAME_FW_DNX = QStringLiteral("FW_DNX");
const QString FMConst::CMD_SEQ_NAME_OS_DNX = QStringLiteral("OS_DNX");
const QString FMConst::CMD_SEQ_NAME_XXR_DNX = QStringLiteral("XXR_DNX");
const QString FMConst::CMD_SEQ_NAME_SOFT_FUSE = QStringLiteral("SOFTFUSE");
const QString FMConst::CMD_SEQ_NAME_KBOOT = QStringLiteral("KBOOT");
const QString FMConst::CMD_SEQ_NAME_KERNEL = QStringLiteral("KERNEL");
const QString FMConst::CMD_SEQ_NAME_RECOVERY = QStringLiteral("RECOVERY");
const QString FMConst::CMD_SEQ_NAME_SYSTEM = QStringLiteral("SYSTEM");
const QString FMConst::CMD_SEQ_NAME_MODEM = QStringLiteral("MODEM");
const QString FMConst::CMD_SEQ_NAME_MODEM_NVM = QStringLiteral("MODEM_NVM");
const QString FMConst::CMD_SEQ_NAME_OTA = QStringLiteral("OTA");

// Program paths.
const QString FMConst::ADB_TOOL_ID = QStringLiteral("adb");
const QString FMConst::FASTBOOT_TOOL_ID = QStringLiteral("fastboot");
const QString FMConst::DFU_TOOL_ID = QStringLiteral("dfuDownloader");

// Bare program names at load. The first four are overwritten with a resolved path each time their
// getter runs, and the others keep whatever value they hold. JLinkExe and event-uploader have no
// getter in this file.
QString FMConst::defaultADBCmd_ = QStringLiteral("adb");
QString FMConst::defaultFastbootCmd_ = QStringLiteral("fastboot");
QString FMConst::defaultDfuDownloaderCmd_ = QStringLiteral("dfu-util");
QString FMConst::default7zCmd_ = QStringLiteral("7z");
QString FMConst::defaultFlsDownloaderCmd_ = QStringLiteral("downloadTool");
QString FMConst::defaultDldrCmd_ = QStringLiteral("dldr");
QString FMConst::defaultDldrCliCmd_ = QStringLiteral("dldrcli");
QString FMConst::defaultJLinkDownloaderCmd_ = QStringLiteral("JLinkExe");
QString FMConst::defaultEventUploaderCmd_ = QStringLiteral("event-uploader");

// Each call searches the file system again and overwrites the shared static. The returned
// reference stays valid for the life of the program but shows the result of the latest call.
const QString& FMConst::defaultAdbCmd()
{
    defaultADBCmd_ = resolveDefaultProgram(QStringLiteral("adb"));
    return defaultADBCmd_;
}

const QString& FMConst::defaultFastbootCmd()
{
    defaultFastbootCmd_ = resolveDefaultProgram(QStringLiteral("fastboot"));
    return defaultFastbootCmd_;
}

const QString& FMConst::defaultDfuDownloaderCmd()
{
    defaultDfuDownloaderCmd_ = resolveDefaultProgram(QStringLiteral("dfu-util"));
    return defaultDfuDownloaderCmd_;
}

const QString& FMConst::default7zCmd()
{
    default7zCmd_ = resolveDefaultProgram(QStringLiteral("7z"));
    return default7zCmd_;
}

// Not resolved like the four above: returns the stored name, "downloadTool" unless something has
// assigned the static since load.
const QString& FMConst::defaultFlsDownloaderCmd()
{
    return defaultFlsDownloaderCmd_;
}

const QString& FMConst::defaultDldrCmd()
{
    return defaultDldrCmd_;
}

const QString& FMConst::defaultDldrCliCmd()
{
    return defaultDldrCliCmd_;
}

ToolPathTable& FMConst::toolPaths()
{
    // Built on first use, so no static initialiser depends on it.
    static ToolPathTable table;
    return table;
}

// Delegates to the shared table, whose first use builds it.
QString FMConst::getTool(const QString& toolId)
{
    return toolPaths().get(toolId);
}

// Example: setTool("adb", "/missing/adb") stores the resolved default path for "adb" and still
// returns false. setTool("other", "/missing") stores nothing, and "other" keeps its previous entry
// or stays unregistered.
bool FMConst::setTool(const QString& toolId, const QString& path)
{
    const QFileInfo info(path);
    // isFile rejects a folder; isExecutable rejects a file without execute permission.
    if (info.isFile() && info.isExecutable()) {
        toolPaths().set(toolId, path);
        return true;
    }
    if (toolId == ADB_TOOL_ID)
        toolPaths().set(toolId, defaultAdbCmd());
    else if (toolId == FASTBOOT_TOOL_ID)
        toolPaths().set(toolId, defaultFastbootCmd());
    else if (toolId == DFU_TOOL_ID)
        toolPaths().set(toolId, defaultDfuDownloaderCmd());
    return false;
}

QString FMConst::AdbCmd()
{
    return getTool(ADB_TOOL_ID);
}

QString FMConst::DfuDownloaderCmd()
{
    return getTool(DFU_TOOL_ID);
}

// Each setter only assigns the Setting in memory; saving is left to whoever writes the settings
// file.
void FMConst::setFlashLogResultEnabled(bool enabled)
{
    flashLogResultEnabled_ = enabled;
}

void FMConst::setLogDirectory(const QString& directory)
{
    logDirectory_ = directory;
}

void FMConst::setFlashLogResultFileNamePattern(const QString& pattern)
{
    flashLogResultFileNamePattern_ = pattern;
}

void FMConst::setFlashLogResultContent(const QString& content)
{
    flashLogResultContent_ = content;
}

void FMConst::setFlashLogResultAppend(bool append)
{
    flashLogResultAppend_ = append;
}

void FMConst::setDeviceFlashLogEnabled(bool enabled)
{
    deviceFlashLogEnabled_ = enabled;
}

void FMConst::setDeviceFlashLogFileNamePattern(const QString& pattern)
{
    deviceFlashLogFileNamePattern_ = pattern;
}

void FMConst::setApplicationLog(bool enabled, const QString& pattern)
{
    // Two separate assignments: the enabled flag first, then the pattern.
    applicationLogEnabled_ = enabled;
    applicationLogFileNamePattern_ = pattern;
}

void FMConst::setApplicationLogFileNamePattern(const QString& pattern)
{
    applicationLogFileNamePattern_ = pattern;
}

void FMConst::setApplicationLogEnabled(bool enabled)
{
    applicationLogEnabled_ = enabled;
}

bool FMConst::setDeviceEthernetIpRange(const QString& range)
{
    // Compiled once, on first call. It is anchored, so surrounding spaces or extra text fail the
    // match. Groups 1–4 hold a, b, c and low; group 5 holds high and is empty when "-high" is
    // absent.
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})(?:-([0-9]{1,3}))?$"));
    const QRegularExpressionMatch match = pattern.match(range);
    if (!match.hasMatch()) {
        ApplicationLog::write(DEBUG, QStringLiteral("Invalid IP range %1 (bad format)").arg(range));
        return false;
    }
    // Up to three digits still allow 999: a part above 255 is refused, never cut to a byte.
    unsigned parts[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        // Capture i + 1 maps loop index 0..4 to groups 1..5.
        QString digits = match.captured(i + 1);
        if (i == 4 && digits.isEmpty())
            digits = match.captured(4);
        bool ok = false;
        // toUShort accepts "000" as 0. A three-digit value such as "300" converts fine and is then
        // refused by the check below.
        parts[i] = digits.toUShort(&ok);
        if (!ok || parts[i] > 255) {
            ApplicationLog::write(DEBUG, QStringLiteral("Invalid IP range %1 (bad digit format)").arg(range));
            return false;
        }
    }
    // Every part is at most 255 here, so each cast keeps its value.
    return setDeviceEthernetIpRange(static_cast<unsigned char>(parts[0]), static_cast<unsigned char>(parts[1]),
                                    static_cast<unsigned char>(parts[2]), static_cast<unsigned char>(parts[3]),
                                    static_cast<unsigned char>(parts[4]));
}

bool FMConst::setDeviceEthernetIpRange(unsigned char first, unsigned char second, unsigned char third,
                                       unsigned char low, unsigned char high)
{
    // 0 and 255 mark the network and broadcast addresses of a byte.
    const auto isEdge = [](unsigned char value) { return value == 0 || value == 255; };
    // Built before any check so that every refusal logs the range as it was given.
    const QString candidate = rangeText(first, second, third, low, high);
    // Refuses a first byte of 0, and 224 and above (multicast and reserved), before the class
    // checks.
    if (first == 0 || first >= 224) {
        ApplicationLog::write(DEBUG,
                              QStringLiteral("Invalid IP range %1 (invalid A, B or C Class address)").arg(candidate));
        return false;
    }
    // Only the two ends of the range are tested; addresses between them are not.
    const bool lastIsEdge = isEdge(low) || isEdge(high);
    bool rejected = false;
    if (first <= 127)
        rejected = isEdge(second) && isEdge(third) && lastIsEdge;
    else if (first <= 191)
        rejected = isEdge(third) && lastIsEdge;
    else
        rejected = lastIsEdge;
    if (rejected) {
        ApplicationLog::write(DEBUG,
                              QStringLiteral("Invalid IP range %1 (broadcast or network IP detected)").arg(candidate));
        return false;
    }
    // Reached only after every check has passed, so a refused range leaves all five values
    // unchanged. They are written as five separate assignments.
    ipDigit1 = first;
    ipDigit2 = second;
    ipDigit3 = third;
    ipDigit4Min = low;
    ipDigit4Max = high;
    return true;
}

QString FMConst::deviceEthernetIpRange()
{
    // Each ipDigit is read on its own and widened to unsigned for rangeText.
    return rangeText(ipDigit1, ipDigit2, ipDigit3, ipDigit4Min, ipDigit4Max);
}

void FMConst::deviceEthernetIpRange(unsigned char& first, unsigned char& second, unsigned char& third,
                                    unsigned char& low, unsigned char& high)
{
    // Copies the five current values into the caller's variables.
    first = ipDigit1;
    second = ipDigit2;
    third = ipDigit3;
    low = ipDigit4Min;
    high = ipDigit4Max;
}

QString FMConst::perUserPath(const QString& name)
{
    // Reads the home folder on each call, so the result follows any change to it during the run.
    const QDir home(QDir::homePath());
    // For a home of /home/u and name ".log" this gives "/home/u/.flasher/.log". absolutePath also
    // removes redundant "." and ".." parts and doubled separators.
    return QDir(home.absoluteFilePath(QStringLiteral(".flasher") + QDir::separator() + name)).absolutePath();
}

void FMConst::resetToDefaults()
{
    // Resets every Setting in settings(), then empties the tool table. The default*Cmd_ strings
    // are left alone: the first four are recomputed on their next call, and the others keep any
    // value assigned to them.
    settings().reset();
    toolPaths().clear();
}
