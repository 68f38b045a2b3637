#pragma once

#include "core/Setting.h"
#include "core/SettingList.h"

#include <QPair>
#include <QVariant>
#include <QVector>

// Keeps a test's settings to itself: made, it notes the value in use of every setting (FMConst's,
// and ToolConst's where the loader is linked); gone, it puts each back. A test changes settings
// through their own names inside the scope and never resets them by hand.
//
//     const SettingsScope settings;
//     FMConst::COMMAND_DELAY = 150;   // back to what it was when the test ends
class SettingsScope
{
public:
    SettingsScope()
    {
        for (const SettingList* list : SettingList::everyList())
            for (SettingBase* setting : list->settings())
                m_saved.append({setting, setting->stored()});
    }
    ~SettingsScope()
    {
        for (const auto& saved : m_saved)
            saved.first->setStored(saved.second);
    }
    SettingsScope(const SettingsScope&) = delete;
    SettingsScope& operator=(const SettingsScope&) = delete;

private:
    QVector<QPair<SettingBase*, QVariant>> m_saved;
};
