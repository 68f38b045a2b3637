/*
 * Defines ToolConst's key strings, the Setting objects that hold its values, and the functions
 * that load and write them. Each Setting registers itself in settings() as it is constructed, so
 * Init can hand the whole list to loadSettings, or to loadDefaultSettings when the file may not be
 * used, while it holds a folder lock. Each setter first changes the value in memory and then calls
 * writeSettings or writeKeys. Those open the file, set the keys, sync, and log a WARNING on
 * failure. The value in memory stays in use for the run whether or not the write succeeds.
 */
#include "loader/ToolConst.h"

#include "core/ApplicationLog.h"
#include "core/FMConst.h"
#include "core/MessageHandler.h"
#include "core/SettingsFile.h"
#include "core/SettingsFolderLock.h"
#include "loader/ExternalToolManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QSettings>
#include <QThread>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <utility>

namespace {

// Shorthand for the loading mode given to the five per-user path settings below.
constexpr SettingBase::Loading NotStored = SettingBase::Loading::NotStored;

// Builds a progress bar style sheet whose chunk is a horizontal gradient, running from `from` at x
// 0 to `to` at x 1. The three progress styles below differ only in these two colours.
QString progressStyle(const char* from, const char* to)
{
    return QStringLiteral("QProgressBar { text-align: center; border: 1px solid gray; border-radius: 3px; "
                          "background: white; padding: 1px; } "
                          "QProgressBar::chunk { background: qlineargradient(x1: 0, y1: 0.5, x2: 1, y2: 0.5, "
                          "stop: 0 %1, stop: 1 %2); }")
        .arg(QLatin1String(from), QLatin1String(to));
}

// Default of parallelDownloads_: the ideal thread count masked to its low 8 bits. A count of 8
// gives 8, while a count of 300 would give 44 (300 & 0xff).
unsigned char idealParallelDownloads()
{
    return static_cast<unsigned char>(QThread::idealThreadCount() & 0xff);
}

// The settings file failed to take a write: the values in memory stay in use for this run.
void reportWriteFailure(const QSettings& settings)
{
    // The status reflects the sync just done by the caller, so a failure is reported once, right
    // after the write that caused it.
    if (settings.status() == QSettings::NoError)
        return;
    ApplicationLog::write(LOGLEVEL::WARNING, QStringLiteral("Cannot write settings file %1").arg(settings.fileName()));
}

// Writes to the settings file before returning; a file that may not be used is left as it is.
template <typename Write>
void writeFile(Write write)
{
    QString refusal;
    // A null result means the file may not be used and `refusal` says why; the caller's in-memory
    // change is kept regardless.
    const std::unique_ptr<QSettings> file = SettingsFile::open(ToolConst::defaultOptionName, refusal);
    if (!file) {
        ApplicationLog::write(LOGLEVEL::WARNING, QStringLiteral("Settings not saved: %1").arg(refusal));
        return;
    }
    write(*file);
    // Syncing here puts the keys on disk before the setter returns, and makes status() describe
    // this write for reportWriteFailure.
    file->sync();
    reportWriteFailure(*file);
}

// For keys that have no Setting object here, such as the log level. The raw values are written as
// given, and nothing in memory changes.
void writeKeys(std::initializer_list<std::pair<QString, QVariant>> values)
{
    writeFile([&](QSettings& file) {
        for (const auto& value : values)
            file.setValue(value.first, value.second);
    });
}

// The values in use of the given settings.
void writeSettings(std::initializer_list<const SettingBase*> settings)
{
    // The whole list is written in one open and one sync. For example,
    // setLatestSelectedFileInLocal writes its two keys together.
    writeFile([&](QSettings& file) {
        for (const SettingBase* setting : settings)
            file.setValue(setting->key(), setting->stored());
    });
}

// Every value from the settings file; the defaults of missing keys are written back.
void loadSettings(QSettings& file)
{
    // Runs inside Init's folder lock. Values are only set on `file` here; Init syncs them
    // afterwards.
    MessageHandler* log = MessageHandler::instance();
    // The level lives in the log handler, not in a setting of ours.
    if (file.contains(ToolConst::KEY_DEFAULT_LOGLEVEL)) {
        // An out-of-range level is the handler's to correct (it falls back to TRACE).
        log->setLogLevel(static_cast<LOGLEVEL>(file.value(ToolConst::KEY_DEFAULT_LOGLEVEL).toInt()));
    } else {
        // With no stored level, INFO is used, and the level read back from the handler is what
        // gets written to the file.
        log->setLogLevel(LOGLEVEL::INFO);
        file.setValue(ToolConst::KEY_DEFAULT_LOGLEVEL, static_cast<int>(log->getLogLevel()));
    }
    // ToolConst's list is loaded before FMConst's.
    ToolConst::settings().load(file);
    FMConst::settings().load(file);

    // Only delays that came from the file are logged; defaults are not reported.
    if (file.contains(FMConst::KEY_SCAN_ON_PLUG_DELAY))
        qDebug() << "Scan on plug delay set to " << FMConst::SCAN_ON_PLUG_DELAY.get() << " ms";
    if (file.contains(FMConst::KEY_SCAN_ON_UNPLUG_DELAY))
        qDebug() << "Scan on unplug delay set to " << FMConst::SCAN_ON_UNPLUG_DELAY.get() << " ms";
}

// What loadSettings does with an empty file, writing nothing.
void loadDefaultSettings()
{
    // INFO matches what loadSettings writes back for a missing level key.
    MessageHandler::instance()->setLogLevel(LOGLEVEL::INFO);
    ToolConst::settings().loadDefaults();
    FMConst::settings().loadDefaults();
}

} // namespace

// These strings are the names in the settings file. A renamed key no longer finds the value stored
// under its old name, which then falls back to its default.
const QString ToolConst::KEY_DOWNLOAD_DIR = QStringLiteral("StrOptDownloadDir");
const QString ToolConst::KEY_CONFIGURATION_DIR = QStringLiteral("StrOptCacheDir");
const QString ToolConst::KEY_FORCE_FASTBOOT = QStringLiteral("force_using_fastbootseq");
const QString ToolConst::KEY_DEFAULT_LOGLEVEL = QStringLiteral("LOGLEVEL");
const QString ToolConst::KEY_DEFAULT_DIR_FOR_CUSTOM_PANEL = QStringLiteral("defaultDirForCustomPanel");
const QString ToolConst::KEY_LATEST_BCKP_FILE = QStringLiteral("LatestBackupFile");
const QString ToolConst::KEY_LATEST_FACTORY_BCKP_DIR = QStringLiteral("LatestFactoryBackupDir");
const QString ToolConst::KEY_RELOAD_LOCAL_TAB_SETTING = QStringLiteral("AutoReloadLocalTabSettings");
const QString ToolConst::KEY_RELOAD_EDITOR_TAB_SETTING = QStringLiteral("AutoReloadEditorTabSettings");
const QString ToolConst::KEY_DISPLAY_SYSTRAY_NOTIFICATION = QStringLiteral("DisplaySystrayNotification");
const QString ToolConst::KEY_DISPLAY_DOCUMENTATION_POPUP = QStringLiteral("DisplayDocumentationPopup");
const QString ToolConst::KEY_LATEST_ZIP_IN_LOCAL = QStringLiteral("LatestZIPFileInLocal");
const QString ToolConst::KEY_LATEST_XML_IN_LOCAL = QStringLiteral("LatestXmlFileInLocal");
const QString ToolConst::KEY_LATEST_FILE_IN_EDITOR = QStringLiteral("LatestFileInEditor");
const QString ToolConst::KEY_LATEST_STATE_IS_USER_FILE_IN_EDITOR = QStringLiteral("latestStateIsUserFileInEditor");
const QString ToolConst::KEY_REMOTE_AUTO_UPDATE_XML_FILE = QStringLiteral("remoteAutoUpdateFileOnArtifactoryV20");
const QString ToolConst::KEY_LATEST_ARTIFACTORY_BRANCH = QStringLiteral("LatestArtifactoryBranch");
const QString ToolConst::KEY_LATEST_ARTIFACTORY_BUILDTYPE = QStringLiteral("LatestArtifactoryBuildType");
const QString ToolConst::KEY_LATEST_ARTIFACTORY_CUSTOM_PROP = QStringLiteral("LatestArtifactoryCustomProp");
const QString ToolConst::KEY_LATEST_ARTIFACTORY_BOARD = QStringLiteral("LatestArtifactoryBoard");
const QString ToolConst::KEY_LATEST_ARTIFACTORY_BUILDVARIANT = QStringLiteral("LatestArtifactoryBuildVariant");
const QString ToolConst::KEY_ARTIFACTORY_DOWNLOAD_URL = QStringLiteral("ArtifactoryDownloadUrl_v2");
const QString ToolConst::KEY_ARTIFACTORY_CUSTOM_ENV_URL = QStringLiteral("ArtifactoryCustomEnvUrl");
const QString ToolConst::KEY_ARTIFACTORY_ENVIRONEMENT = QStringLiteral("ArtifactoryCurrentEnvironmentKey");
const QString ToolConst::KEY_ARTIFACTORY_REMEMBER_CREDENTIAL = QStringLiteral("ArtifactoryRememberCredentials");
const QString ToolConst::KEY_ARTIFACTORY_INTEGRITY_CHECK = QStringLiteral("ArtifactoryCheckIntegrity");
const QString ToolConst::KEY_ARTIFACTORY_FAVORITE_SERVER = QStringLiteral("ArtifactoryFavoriteServer");
const QString ToolConst::KEY_DOWNLOAD_THREAD_QUANTITY = QStringLiteral("DownloadThreadQuantity");
const QString ToolConst::KEY_STATUS_SERVER_ENABLED = QStringLiteral("StatusServerEnabled");
const QString ToolConst::KEY_STATUS_SERVER_LISTEN_ADDRESS = QStringLiteral("StatusServerListenAdress");
const QString ToolConst::KEY_STATUS_SERVER_LISTEN_PORT = QStringLiteral("StatusServerListenPort");
const QString ToolConst::KEY_STATUS_SERVER_MAX_CLIENTS = QStringLiteral("StatusServerMaxClient");
const QString ToolConst::KEY_PENDING_LOG_RESPONSE = QStringLiteral("PendingLogResponse");
const QString ToolConst::KEY_DEFAULT_VARIANT = QStringLiteral("DefaultVariantSelection");
const QString ToolConst::KEY_USER_TEMPLATE_FOLDER = QStringLiteral("UserCommandsTemplateFolder");
const QString ToolConst::KEY_TOOL_BEHAVIOR = QStringLiteral("TOOL_BEHAVIOR");

// Settings: each is defined after its key and default and adds itself to settings() in this order.
// They live in this file with ToolConst's other statics, so the linker never leaves them out.
SettingList& ToolConst::settings()
{
    // A function-local static, so the list exists before the first Setting below registers in it,
    // whatever the static initialisation order across files.
    static SettingList list;
    return list;
}

// The per-user paths come first: the folders' defaults below read them.
Setting<QString> ToolConst::defaultOptionName{
    settings(), QString(), [] { return FMConst::perUserPath(QStringLiteral(".quillonlite.opt")); }, NotStored};
Setting<QString> ToolConst::defaultConfigCacheDirName{
    settings(), QString(), [] { return FMConst::perUserPath(QStringLiteral(".configs")); }, NotStored};
Setting<QString> ToolConst::defaultDownloadDirName{
    settings(), QString(), [] { return FMConst::perUserPath(QStringLiteral(".download")); }, NotStored};
Setting<QString> ToolConst::defaultUserCommandTemplatesDirectory{
    settings(), QString(), [] { return FMConst::perUserPath(QStringLiteral("templates")); }, NotStored};
Setting<QString> ToolConst::defaultConfName{
    settings(), QString(), [] { return FMConst::perUserPath(QStringLiteral(".config.ini")); }, NotStored};

// The folders in use stay empty until the first Init.
Setting<QString> ToolConst::onUsingConfigCacheDirName{settings(), KEY_CONFIGURATION_DIR,
                                                      [] { return defaultConfigCacheDirName.get(); },
                                                      SettingBase::Loading::WritesDefault, [] { return QString(); }};
// Defaults to the per-user download folder as it stands at load. The last argument supplies the
// empty value it holds before the first Init.
Setting<QString> ToolConst::onUsingDownloadDirName{settings(), KEY_DOWNLOAD_DIR,
                                                   [] { return defaultDownloadDirName.get(); },
                                                   SettingBase::Loading::WritesDefault, [] { return QString(); }};
// Its default reads defaultDownloadDirName, not onUsingDownloadDirName, so a download folder
// changed by setDownloadDir does not move it.
Setting<QString> ToolConst::defaultCustomPanelDirName{settings(), KEY_DEFAULT_DIR_FOR_CUSTOM_PANEL,
                                                      [] { return defaultDownloadDirName.get(); }};
Setting<QString> ToolConst::latestBackupFile{settings(), KEY_LATEST_BCKP_FILE, QString()};
Setting<QString> ToolConst::latestFactoryBackupDir{settings(), KEY_LATEST_FACTORY_BCKP_DIR, QString()};
// "none" once loaded; empty before.
Setting<QString> ToolConst::latestArchiveFileInLocal{settings(), KEY_LATEST_ZIP_IN_LOCAL,
                                                     [] { return QStringLiteral("none"); },
                                                     SettingBase::Loading::WritesDefault, [] { return QString(); }};
// Loaded the same way as latestArchiveFileInLocal.
Setting<QString> ToolConst::latestXmlFileInLocal{settings(), KEY_LATEST_XML_IN_LOCAL,
                                                 [] { return QStringLiteral("none"); },
                                                 SettingBase::Loading::WritesDefault, [] { return QString(); }};
const bool ToolConst::DEFAULT_RELOAD_LOCAL_TAB_SETTINGS = false;
const bool ToolConst::DEFAULT_RELOAD_EDITOR_TAB_SETTINGS = true;
const bool ToolConst::DEFAULT_DISPLAY_DOCUMENTATION_POPUP = true;
const bool ToolConst::DEFAULT_DISPLAY_SYSTRAY_NOTIFICATION = true;
Setting<bool> ToolConst::RELOAD_LOCAL_TAB_SETTINGS{settings(), KEY_RELOAD_LOCAL_TAB_SETTING,
                                                   DEFAULT_RELOAD_LOCAL_TAB_SETTINGS};
// The flash editor's own setter writes it; Init leaves it alone.
Setting<bool> ToolConst::RELOAD_EDITOR_TAB_SETTINGS{
    settings(), KEY_RELOAD_EDITOR_TAB_SETTING, DEFAULT_RELOAD_EDITOR_TAB_SETTINGS, SettingBase::Loading::NotLoaded};
Setting<bool> ToolConst::DISPLAY_DOCUMENTATION_POPUP{settings(), KEY_DISPLAY_DOCUMENTATION_POPUP,
                                                     DEFAULT_DISPLAY_DOCUMENTATION_POPUP};
Setting<bool> ToolConst::DISPLAY_SYSTRAY_NOTIFICATION{settings(), KEY_DISPLAY_SYSTRAY_NOTIFICATION,
                                                      DEFAULT_DISPLAY_SYSTRAY_NOTIFICATION};
// One byte: only the low 8 bits of the stored count are kept.
Setting<unsigned char> ToolConst::parallelDownloads_{settings(), KEY_DOWNLOAD_THREAD_QUANTITY, idealParallelDownloads};
const QString ToolConst::defaultDefaultVariantSelection = QStringLiteral("*");
// Uses the same mode as RELOAD_EDITOR_TAB_SETTINGS; in this file only setDefaultVariant writes it.
Setting<QString> ToolConst::ms_sDefaultVariantSelection{settings(), KEY_DEFAULT_VARIANT, defaultDefaultVariantSelection,
                                                        SettingBase::Loading::NotLoaded};
// The default reads defaultUserCommandTemplatesDirectory, which is defined above it in this file.
Setting<QString> ToolConst::ms_sUserTemplateFolder{settings(), KEY_USER_TEMPLATE_FOLDER,
                                                   [] { return defaultUserCommandTemplatesDirectory.get(); }};
// Stored as the enum's int value.
Setting<int> ToolConst::TOOL_BEHAVIOR{settings(), KEY_TOOL_BEHAVIOR,
                                      static_cast<int>(FMConst::FM_BEHAVIOR_ENUM::AlwaysFlash)};
// Empty until the first getHelpURL call fills it.
QString ToolConst::helpURL_;
bool ToolConst::downloadOnly_ = false;

const QString ToolConst::TOOLTIP_EMPTY = QStringLiteral("Please choose a file");
const QString ToolConst::TOOLTIP_NOT_EXIST = QStringLiteral("File does not exist");
// Blue, green and red gradients, each running from a full shade to a paler shade of the same
// colour.
const QString ToolConst::StyleProgressSt = progressStyle("rgba(0, 0, 200, 255)", "rgba(120, 120, 200, 255)");
const QString ToolConst::StyleProgressOk = progressStyle("rgba(0, 200, 0, 255)", "rgba(120, 200, 120, 255)");
const QString ToolConst::StyleProgressEr = progressStyle("rgba(200, 0, 0, 255)", "rgba(200, 120, 120, 255)");
const QString ToolConst::StylePushButtonZorvikBlue = QStringLiteral(
    "QPushButton { color: white; background-color: rgb(0, 113, 197); padding:6px ; border-width: 2pt; "
    "border-style: outset; border-color: rgb(0, 174, 239); }"
    "QPushButton:hover { color: white; background-color: rgba(0, 113, 197,200); padding:6px ; "
    "border-width: 2pt; border-color: rgb(0, 174, 239); }"
    "QPushButton:focus:pressed { color: white; background-color: rgb(0, 174, 239); padding:6px ; "
    "border-width: 2pt; border-color: rgb(0, 174, 239); }"
    "QPushButton:disabled { color: white; background-color: rgb(147, 149, 152); padding:6px ; "
    "border-width: 2pt; border-style: outset; border-color: rgb(147, 149, 152); } ");

void ToolConst::Init()
{
    // A station's processes started together on a fresh home all write their defaults here and
    // the repaired tools file beside: they take turns for the whole of it.
    const SettingsFolderLock writing(defaultOptionName);
    MessageHandler::instance()->logMessage(LOGLEVEL::TRACE,
                                           QStringLiteral("Loading settings from %1").arg(defaultOptionName));
    // Opened while the lock is held, so the read, the written-back defaults and the sync below all
    // happen within the same turn.
    QString refusal;
    const std::unique_ptr<QSettings> file = SettingsFile::open(defaultOptionName, refusal);
    if (file) {
        loadSettings(*file);
    } else {
        ApplicationLog::write(LOGLEVEL::WARNING,
                              QStringLiteral("Settings file not used: %1; the program goes on with the defaults "
                                             "and leaves the file as it is")
                                  .arg(refusal));
        // Nothing is written. Later setters meet the same refusal in writeFile and also leave the
        // file alone.
        loadDefaultSettings();
    }
    // An enabled map without a file is off for this run; the file keeps what it says.
    if (FMConst::USB_MAP_FILE.get().isEmpty())
        FMConst::USB_MAP_ENABLED = false;

    // Runs while the lock is still held, after the settings have been loaded.
    ExternalToolManager::instance().loadRepairedFile(FMConst::defaultExternalToolsSettingsFileName);

    // loadSettings only set values in memory; this sync puts the written-back defaults on disk.
    // `writing` was declared first, so it is destroyed last and the lock is released only after
    // this sync.
    if (file) {
        file->sync();
        reportWriteFailure(*file);
    }
}

void ToolConst::setDownloadDir(const QString& path)
{
    // QDir::absolutePath resolves a relative path against the current working folder: "dl" given
    // while running in /tmp becomes /tmp/dl.
    onUsingDownloadDirName = QDir(path).absolutePath();
    writeSettings({&onUsingDownloadDirName});
}

void ToolConst::setLatestBackupFile(const QString& file)
{
    latestBackupFile = file;
    writeSettings({&latestBackupFile});
}

void ToolConst::setLatestFactoryBackupDir(const QString& dir)
{
    latestFactoryBackupDir = dir;
    writeSettings({&latestFactoryBackupDir});
}

void ToolConst::setLatestSelectedFileInLocal(const QString& archive, const QString& flashFile)
{
    latestArchiveFileInLocal = archive;
    latestXmlFileInLocal = flashFile;
    // Both values are set before the single write, so the file never holds one without the other
    // from this call.
    writeSettings({&latestArchiveFileInLocal, &latestXmlFileInLocal});
}

void ToolConst::setReloadFlashEditorContextEnabled(bool enabled)
{
    RELOAD_EDITOR_TAB_SETTINGS = enabled;
    writeSettings({&RELOAD_EDITOR_TAB_SETTINGS});
}

void ToolConst::setDisplayDocumentationPopupEnabled(bool enabled)
{
    DISPLAY_DOCUMENTATION_POPUP = enabled;
    writeSettings({&DISPLAY_DOCUMENTATION_POPUP});
}

void ToolConst::setDisplaySystrayNotificationEnabled(bool enabled)
{
    DISPLAY_SYSTRAY_NOTIFICATION = enabled;
    writeSettings({&DISPLAY_SYSTRAY_NOTIFICATION});
}

void ToolConst::setDefaultLogLevel(int level)
{
    // Only the file changes. The handler's level is untouched here, and the stored level takes
    // effect when the next Init loads it.
    writeKeys({{KEY_DEFAULT_LOGLEVEL, level}});
}

void ToolConst::setDefaultDirForCustomPanel(const QString& dir)
{
    // Only the file changes; defaultCustomPanelDirName keeps its in-memory value until the next
    // Init loads the key.
    writeKeys({{KEY_DEFAULT_DIR_FOR_CUSTOM_PANEL, dir}});
}

void ToolConst::setParallelDownloads(unsigned char count)
{
    parallelDownloads_ = count;
    // The value in memory changes first, then only this setting's key is written.
    writeSettings({&parallelDownloads_});
}

bool ToolConst::isScanOnPlugEnabled()
{
    return FMConst::scanUSBDevicesOnPlug;
}

void ToolConst::setScanOnPlugEnabled(bool enabled)
{
    FMConst::scanUSBDevicesOnPlug = enabled;
    // Logged before the write, so the change appears in the log even when the settings file
    // refuses the write.
    ApplicationLog::write(LOGLEVEL::TRACE,
                          enabled ? QStringLiteral("USB on-plug scan enabled")
                                  : QStringLiteral("USB on-plug scan disabled"));
    writeSettings({&FMConst::scanUSBDevicesOnPlug});
}

QString ToolConst::getHelpURL()
{
    // Computed once per run. For an executable in /opt/app/bin the result is /opt/app/doc/<guide>,
    // where the guide's name is the product name with its space turned into an underscore,
    // followed by "_User_Guide.pdf".
    if (helpURL_.isEmpty()) {
        const QString name = QStringLiteral("Quillon Lite").replace(QLatin1Char(' '), QLatin1Char('_'))
            + QStringLiteral("_User_Guide.pdf");
        QDir folder(QCoreApplication::applicationDirPath());
        // Stays in the executable's folder when there is no "../doc".
        folder.cd(QStringLiteral("../doc"));
        // Native separators give backslashes on Windows.
        helpURL_ = QDir::toNativeSeparators(folder.absoluteFilePath(name));
    }
    return helpURL_;
}

void ToolConst::setFlashLogResultEnabled(bool enabled)
{
    // FMConst's setter runs first, so the file receives the Setting's value as it stands after
    // that setter.
    FMConst::setFlashLogResultEnabled(enabled);
    writeSettings({&FMConst::flashLogResultEnabled_});
}

void ToolConst::setLogDirectory(const QString& directory)
{
    FMConst::setLogDirectory(directory);
    writeSettings({&FMConst::logDirectory_});
}

void ToolConst::setFlashLogResultFileNamePattern(const QString& pattern)
{
    FMConst::setFlashLogResultFileNamePattern(pattern);
    writeSettings({&FMConst::flashLogResultFileNamePattern_});
}

void ToolConst::setFlashLogResultContent(const QString& content)
{
    FMConst::setFlashLogResultContent(content);
    writeSettings({&FMConst::flashLogResultContent_});
}

void ToolConst::setFlashLogResultAppend(bool append)
{
    FMConst::setFlashLogResultAppend(append);
    writeSettings({&FMConst::flashLogResultAppend_});
}

void ToolConst::setApplicationLog(bool enabled, const QString& pattern)
{
    FMConst::setApplicationLog(enabled, pattern);
    // Both the pattern and the enabled flag go out in one open and sync.
    writeSettings({&FMConst::applicationLogFileNamePattern_, &FMConst::applicationLogEnabled_});
}

void ToolConst::setDefaultVariant(const QString& variant)
{
    ms_sDefaultVariantSelection = variant;
    writeSettings({&ms_sDefaultVariantSelection});
}

QString ToolConst::defaultVariant()
{
    return ms_sDefaultVariantSelection;
}

QString ToolConst::getUserCommandTemplatesDirectory()
{
    return ms_sUserTemplateFolder;
}

void ToolConst::setUserCommandTemplatesDirectory(const QString& directory)
{
    ms_sUserTemplateFolder = directory;
    writeSettings({&ms_sUserTemplateFolder});
}

void ToolConst::setRemoveHistoryQuestionEnabled(bool enabled)
{
    FMConst::REMOVE_HISTORY_ASK = enabled;
    // Written by key through writeKeys, as for the log level; the FMConst value in memory is set
    // just before.
    writeKeys({{FMConst::KEY_REMOVE_HISTORY_ASK, enabled}});
}

void ToolConst::setRemoveHistoryEnabled(bool enabled)
{
    FMConst::REMOVE_HISTORY_FLAG = enabled;
    writeKeys({{FMConst::KEY_REMOVE_HISTORY_FLAG, enabled}});
}
