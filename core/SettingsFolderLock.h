#pragma once

// Lets processes started at once on one home write their settings one after the other: an
// advisory lock (flock) on the folder of a settings file, held for the object's life. QSettings
// guards a write with a lock file of Qt's that a waiting process retries after 100 ms, then 200,
// 400 ... 6400 ms: a station's processes started together on a fresh home, each writing its
// defaults, waited up to 13 s for one another. The kernel wakes the next writer as soon as the
// lock goes, and Qt's lock file is then free. Declare it before the QSettings it guards, so that
// the settings are written (as they are destroyed) before the lock goes. Not reentrant: two in
// one process on one folder wait for each other. Any thread.

#include <QString>

class SettingsFolderLock
{
public:
    // Waits for the lock on the folder of `settingsFile`, making the folder if it is missing.
    // Without a lock (the folder cannot be made or opened) the writes stay safe, only unqueued.
    explicit SettingsFolderLock(const QString& settingsFile);
    ~SettingsFolderLock();
    SettingsFolderLock(const SettingsFolderLock&) = delete;
    SettingsFolderLock& operator=(const SettingsFolderLock&) = delete;

    bool isLocked() const { return m_descriptor >= 0; }

private:
    int m_descriptor = -1;
};
