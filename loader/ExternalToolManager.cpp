#include "loader/ExternalToolManager.h"

#include "core/FMConst.h"
#include "core/ToolPathTable.h"
#include "model/FlashCommand.h"
#include "tools/BuiltInKinds.h"
#include "tools/ShellFlashCommand.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString kGroup = QStringLiteral("Tools");

void repairToolEntry(QSettings& settings, const QString& key, const QString& legacyKey,
                     const QString& fallback)
{
    if (!settings.contains(key)) {
        QString path;
        if (!legacyKey.isEmpty() && settings.contains(legacyKey))
            path = settings.value(legacyKey).toString();
        settings.setValue(key, path.isEmpty() ? fallback : path);
    }
    if (!QFileInfo::exists(settings.value(key).toString()))
        settings.setValue(key, fallback);
}

} // namespace

ExternalToolManager& ExternalToolManager::instance()
{
    static ExternalToolManager manager;
    return manager;
}

void ExternalToolManager::loadRepairedFile(const QString& toolsFile)
{
    QSettings settings(toolsFile, QSettings::IniFormat);
    const QString group = kGroup + QLatin1Char('/');
    repairToolEntry(settings, group + FMConst::ADB_TOOL_ID, FMConst::KEY_ADB, FMConst::defaultAdbCmd());
    repairToolEntry(settings, group + FMConst::FASTBOOT_TOOL_ID, FMConst::KEY_FASTBOOT,
                    FMConst::defaultFastbootCmd());
    repairToolEntry(settings, group + FMConst::DFU_TOOL_ID, QString(), FMConst::defaultDfuDownloaderCmd());
    loadFile(settings);
}

void ExternalToolManager::loadFile(const QString& path)
{
    QSettings settings(path, QSettings::IniFormat);
    loadFile(settings);
}

void ExternalToolManager::loadFile(QSettings& settings)
{
    settings.beginGroup(kGroup);
    const QStringList ids = settings.childKeys();
    for (const QString& id : ids)
        setTool(id, settings.value(id).toString());
    registerTools();
    settings.endGroup();
}

bool ExternalToolManager::saveFile(const QString& path, QString& error) const
{
    QSettings settings(path, QSettings::IniFormat);
    return saveFile(settings, error);
}

bool ExternalToolManager::saveFile(QSettings& settings, QString& error) const
{
    const QMap<QString, QString> tools = getTools();
    const QString file = QDir::toNativeSeparators(settings.fileName());
    for (auto tool = tools.cbegin(); tool != tools.cend(); ++tool) {
        if (!isStorableId(tool.key())) {
            error = QStringLiteral("The tool name \"%1\" cannot be stored in %2").arg(tool.key(), file);
            return false;
        }
    }
    settings.beginGroup(kGroup);
    settings.remove(QString());
    for (auto tool = tools.cbegin(); tool != tools.cend(); ++tool)
        settings.setValue(tool.key(), tool.value());
    settings.endGroup();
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
    if (!FMConst::toolPaths().remove(id))
        return;
    if (getInternalTools().contains(id))
        return;
    const QByteArray key = id.toUtf8();
    FlashCommand::removeCommandFactory(key.constData());
    for (const BuiltInKind& kind : BuiltInKinds::all()) {
        if (kind.toolId == id)
            FlashCommand::addCommandFactory(key.constData(), kind.creator);
    }
}

void ExternalToolManager::clear()
{
    for (const QString& id : getTools().keys())
        removeTool(id);
}

const QSet<QString>& ExternalToolManager::getInternalTools()
{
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
