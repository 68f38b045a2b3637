/*
 * Each list holds its settings in definition order and applies load, defaults or reset to them in
 * that order; each list also enters itself in one process-wide vector.
 */
#include "core/SettingList.h"

#include "core/Setting.h"

namespace {

QVector<SettingList*>& lists()
{
    // A function-local static exists before any list built during static initialisation appends to
    // it.
    static QVector<SettingList*> every;
    return every;
}

} // namespace

SettingList::SettingList()
{
    lists().append(this);
}

void SettingList::add(SettingBase& setting)
{
    m_settings.append(&setting);
}

void SettingList::load(QSettings& settings) const
{
    for (SettingBase* setting : m_settings)
        setting->load(settings);
}

void SettingList::loadDefaults() const
{
    for (SettingBase* setting : m_settings)
        setting->loadDefault();
}

void SettingList::reset() const
{
    for (SettingBase* setting : m_settings)
        setting->reset();
}

const QVector<SettingList*>& SettingList::everyList()
{
    return lists();
}
