#pragma once

#include <QVector>

class QSettings;
class SettingBase;

// The settings of one owner (FMConst, ToolConst) in the order they are defined: the settings
// loader and the resets walk it instead of naming every setting again. Every list made is known,
// so a test can save and restore all settings at once. Lists live as function-local statics and
// are filled by the static initialisers of their owner's settings, in the owner's own file.
class SettingList
{
public:
    SettingList();
    SettingList(const SettingList&) = delete;
    SettingList& operator=(const SettingList&) = delete;

    void add(SettingBase& setting);
    const QVector<SettingBase*>& settings() const { return m_settings; }

    // Reads every setting from `settings` as its loading rule says.
    void load(QSettings& settings) const;
    // As load from a file that holds no key, with nothing written (SettingBase::loadDefault).
    void loadDefaults() const;
    // Puts every setting back to its value at program load.
    void reset() const;

    static const QVector<SettingList*>& everyList();

private:
    QVector<SettingBase*> m_settings;
};
