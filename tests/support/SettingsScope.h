#pragma once

#include "core/FMConst.h"
#include "core/Setting.h"
#include "core/SettingList.h"
#include "core/ToolPathTable.h"

#include <QMap>
#include <QVariant>

#include <functional>
#include <vector>

// Keeps a test's global state to itself: made, it notes every registered setting (FMConst's, and
// ToolConst's where the loader is linked; the per-user paths, the run-time switches and limits and
// the Ethernet address range among them) and the tool paths; gone, it puts each back. A test
// changes them through their own names inside the scope and never resets them by hand.
//
//     const SettingsScope settings;
//     FMConst::COMMAND_DELAY = 150;   // back to what it was when the test ends
//
// A test that needs the defaults, e.g. after it pointed HOME at a folder of its own, starts from
// them with SettingsScope(SettingsScope::FromDefaults): the per-user paths then lie in that home.
class SettingsScope
{
public:
    enum Start {
        AsFound,      // the values in use stay
        FromDefaults, // every value back to its program-load state for the current home folder
    };

    explicit SettingsScope(Start start = AsFound)
    {
        for (const SettingList* list : SettingList::everyList())
            for (SettingBase* setting : list->settings())
                keep(*setting);
        keepToolPaths();

        if (start == FromDefaults) {
            for (const SettingList* list : SettingList::everyList())
                list->reset();
            FMConst::resetToDefaults(); // and the tool paths
        }
    }
    ~SettingsScope()
    {
        for (const auto& putBack : m_putBack)
            putBack();
    }
    SettingsScope(const SettingsScope&) = delete;
    SettingsScope& operator=(const SettingsScope&) = delete;

private:
    void keep(SettingBase& setting)
    {
        m_putBack.push_back([&setting, saved = setting.stored()] { setting.setStored(saved); });
    }
    void keepToolPaths()
    {
        m_putBack.push_back([saved = FMConst::toolPaths().all()] {
            ToolPathTable& table = FMConst::toolPaths();
            table.clear();
            for (auto tool = saved.cbegin(); tool != saved.cend(); ++tool)
                table.set(tool.key(), tool.value());
        });
    }

    std::vector<std::function<void()>> m_putBack;
};
