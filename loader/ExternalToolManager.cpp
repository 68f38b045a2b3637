/*
 * Keeps the tool registry in step with the tools file and with the command kinds. Loading reads
 * the "Tools" group into FMConst::toolPaths() through setTool, then registerTools makes every id
 * that is not internal a ShellFlashCommand factory. loadRepairedFile first rewrites the three
 * built-in program entries in the same settings object that loadFile then reads, so the paths
 * loaded are the repaired ones. Saving checks every id before it touches the file, then replaces
 * the whole group. removeTool undoes registerTools for one id and puts back any built-in kind that
 * id had shadowed.
 */
#include "loader/ExternalToolManager.h"

#include "core/ApplicationLog.h"
#include "core/FMConst.h"
#include "core/SettingsFile.h"
#include "core/ToolPathTable.h"
#include "model/FlashCommand.h"
#include "tools/BuiltInKinds.h"
#include "tools/ShellFlashCommand.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <array>
#include <memory>

namespace {

const QString kGroup = QStringLiteral("Tools");

// An entry of the tools file that the program repairs: a built-in program's path.
struct RepairedEntry
{
    // References, not copies: the array is static, so each referenced string needs static storage
    // too, as the FMConst constants and kNoLegacyKey have.
    const QString& id;
    const QString& legacyKey; // a top-level key of older files that held the path; empty: none
    const QString& (*fallback)();
};

// The legacy key of an entry that never had one; being empty, it makes repairToolEntry skip the
// legacy lookup.
const QString kNoLegacyKey;

const std::array<RepairedEntry, 3>& repairedEntries()
{
    static const std::array<RepairedEntry, 3> entries{{
        {FMConst::ADB_TOOL_ID, FMConst::KEY_ADB, &FMConst::defaultAdbCmd},
        {FMConst::FASTBOOT_TOOL_ID, FMConst::KEY_FASTBOOT, &FMConst::defaultFastbootCmd},
        {FMConst::DFU_TOOL_ID, kNoLegacyKey, &FMConst::defaultDfuDownloaderCmd},
    }};
    return entries;
}

void repairToolEntry(QSettings& settings, const RepairedEntry& entry)
{
    const QString key = kGroup + QLatin1Char('/') + entry.id;
    // Only a missing key is filled; a present key keeps its value until the existence check below.
    // Example: no "Tools/adb" but "ADB=/opt/adb" gives "/opt/adb", while an empty "ADB" value
    // falls to the default.
    if (!settings.contains(key)) {
        QString path;
        if (!entry.legacyKey.isEmpty() && settings.contains(entry.legacyKey))
            path = settings.value(entry.legacyKey).toString();
        settings.setValue(key, path.isEmpty() ? entry.fallback() : path);
    }
    // Also applies to the path just written, so a legacy path that names no file ends as the
    // default. The default is written even when it names no file either.
    if (!QFileInfo::exists(settings.value(key).toString()))
        settings.setValue(key, entry.fallback());
}

// The settings of the tools file at `path`; null, after the WARNING that says why, when it may
// not be used. `unused` says what the program does instead.
std::unique_ptr<QSettings> openToolsFile(const QString& path, const QString& unused)
{
    QString refusal;
    std::unique_ptr<QSettings> settings = SettingsFile::open(path, refusal);
    if (!settings)
        ApplicationLog::write(LOGLEVEL::WARNING, QStringLiteral("Tools file not used: %1; %2").arg(refusal, unused));
    return settings;
}

} // namespace

ExternalToolManager& ExternalToolManager::instance()
{
    static ExternalToolManager manager;
    return manager;
}

void ExternalToolManager::loadRepairedFile(const QString& toolsFile)
{
    const std::unique_ptr<QSettings> settings = openToolsFile(
        toolsFile, QStringLiteral("the program goes on with the default tools and leaves the file as it is"));
    if (!settings) {
        // What the repair makes of an empty file, written nowhere.
        for (const RepairedEntry& entry : repairedEntries())
            setTool(entry.id, entry.fallback());
        registerTools();
        return;
    }
    for (const RepairedEntry& entry : repairedEntries())
        repairToolEntry(*settings, entry);
    loadFile(*settings);
}

void ExternalToolManager::loadFile(const QString& path)
{
    const std::unique_ptr<QSettings> settings = openToolsFile(
        path, QStringLiteral("no tool is loaded from it and it is left as it is"));
    if (settings)
        loadFile(*settings);
}

void ExternalToolManager::loadFile(QSettings& settings)
{
    settings.beginGroup(kGroup);
    // childKeys lists only the group's direct keys: an id holding "/" is read as a sub-group and
    // is not loaded, which is why isStorableId refuses it.
    const QStringList ids = settings.childKeys();
    for (const QString& id : ids)
        setTool(id, settings.value(id).toString());
    registerTools();
    settings.endGroup();
}

bool ExternalToolManager::saveFile(const QString& path, QString& error) const
{
    QString refusal;
    const std::unique_ptr<QSettings> settings = SettingsFile::open(path, refusal);
    if (!settings) {
        error = QStringLiteral("The tools are not saved: %1").arg(refusal);
        return false;
    }
    return saveFile(*settings, error);
}

bool ExternalToolManager::saveFile(QSettings& settings, QString& error) const
{
    const QMap<QString, QString> tools = getTools();
    const QString file = QDir::toNativeSeparators(settings.fileName());
    // Every id is checked before the group is touched, so a refused id leaves the file as it was.
    for (auto tool = tools.cbegin(); tool != tools.cend(); ++tool) {
        if (!isStorableId(tool.key())) {
            error = QStringLiteral("The tool name \"%1\" cannot be stored in %2").arg(tool.key(), file);
            return false;
        }
    }
    settings.beginGroup(kGroup);
    // An empty key inside a group removes every key of that group, so ids no longer in the
    // registry disappear from the file.
    settings.remove(QString());
    for (auto tool = tools.cbegin(); tool != tools.cend(); ++tool)
        settings.setValue(tool.key(), tool.value());
    settings.endGroup();
    // Writing now makes status() report this write.
    settings.sync();
    switch (settings.status()) {
    case QSettings::NoError:
        return true;
    case QSettings::AccessError:
        error = QStringLiteral("Cannot write %1").arg(file);
        return false;
    case QSettings::FormatError:
        error = QStringLiteral("%1 is not a settings file").arg(file);
        return false;
    }
    // Reached only for a status value the three cases above do not name.
    return false;
}

bool ExternalToolManager::isStorableId(const QString& id)
{
    return !id.isEmpty() && !id.contains(QLatin1Char('/'));
}

void ExternalToolManager::setTool(const QString& id, const QString& path)
{
    FMConst::toolPaths().set(id, path);
}

bool ExternalToolManager::useTool(const QString& id, const QString& path)
{
    const bool executable = FMConst::setTool(id, path);
    registerTools();
    return executable;
}

void ExternalToolManager::registerTools() const
{
    const QMap<QString, QString> tools = getExternalTools();
    for (auto tool = tools.cbegin(); tool != tools.cend(); ++tool) {
        // The UTF-8 bytes live in a local, so the pointer stays valid through both calls. Removing
        // first lets the add replace any earlier factory of the id.
        const QByteArray id = tool.key().toUtf8();
        FlashCommand::removeCommandFactory(id.constData());
        FlashCommand::addCommandFactory(id.constData(), &ShellFlashCommand::createShellCommand);
    }
}

QMap<QString, QString> ExternalToolManager::getTools() const
{
    return FMConst::toolPaths().all();
}

QString ExternalToolManager::getTool(const QString& id) const
{
    return FMConst::toolPaths().get(id);
}

void ExternalToolManager::removeTool(const QString& id)
{
    // An id that was not registered changes nothing.
    if (!FMConst::toolPaths().remove(id))
        return;
    if (getInternalTools().contains(id))
        return;
    const QByteArray key = id.toUtf8();
    FlashCommand::removeCommandFactory(key.constData());
    // Every built-in kind with this tool id comes back, in the order BuiltInKinds::all() gives
    // them.
    for (const BuiltInKind& kind : BuiltInKinds::all()) {
        if (kind.toolId == id)
            FlashCommand::addCommandFactory(key.constData(), kind.creator);
    }
}

void ExternalToolManager::clear()
{
    // getTools returns a copy, so removing ids while looping over its keys does not disturb the
    // loop.
    for (const QString& id : getTools().keys())
        removeTool(id);
}

const QSet<QString>& ExternalToolManager::getInternalTools()
{
    // Built once, on the first call, from the built-in kinds that are not userReplaceable; after
    // that the set never changes.
    static const QSet<QString> internal = [] {
        QSet<QString> ids;
        for (const BuiltInKind& kind : BuiltInKinds::all()) {
            if (!kind.userReplaceable)
                ids.insert(kind.toolId);
        }
        return ids;
    }();
    return internal;
}

QMap<QString, QString> ExternalToolManager::getExternalTools() const
{
    QMap<QString, QString> tools = getTools();
    for (const QString& id : getInternalTools())
        tools.remove(id);
    return tools;
}
