/*
 * Applies each setting's Loading rule to a settings file; the constructor enters the setting in
 * its owner's list, through which the loader reaches it.
 */
#include "core/Setting.h"

#include <QSettings>

SettingBase::SettingBase(SettingList& owner, const QString& key, Loading loading)
    : m_key(key)
    , m_loading(loading)
{
    owner.add(*this);
}

void SettingBase::load(QSettings& settings)
{
    if (m_loading == Loading::NotLoaded || m_loading == Loading::NotStored)
        return;
    // A key that is present goes on to loadOrWriteDefault, so a default is never written for
    // WhenPresent.
    if (m_loading == Loading::WhenPresent && !settings.contains(m_key))
        return;
    loadOrWriteDefault(settings);
}

void SettingBase::loadDefault()
{
    if (m_loading == Loading::WritesDefault)
        setStored(storedDefault());
}

void SettingBase::loadOrWriteDefault(QSettings& settings)
{
    if (settings.contains(m_key)) {
        setStored(settings.value(m_key));
        return;
    }
    const QVariant fallback = storedDefault();
    settings.setValue(m_key, fallback);
    setStored(fallback);
}
