#include "core/SettingsFolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SettingsFolderLock::SettingsFolderLock(const QString& settingsFile)
{
    const QString folder = QFileInfo(settingsFile).absolutePath();
    if (!QDir().mkpath(folder))
        return;
    // Close-on-exec: a tool started meanwhile must not keep the folder locked after we let go.
    m_descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_descriptor < 0)
        return;
    int locked;
    do {
        locked = ::flock(m_descriptor, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
}

SettingsFolderLock::~SettingsFolderLock()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor); // drops the lock
}
