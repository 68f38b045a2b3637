/*
 * Logs how much space is left on the disk of the system's temporary folder. Above the threshold
 * given at construction, the size goes to the caller's log as INFO; at or below it, a WARNING goes
 * there. When the folder or its disk cannot be read, a DEBUG line goes to the shared message
 * handler.
 */
#include "app/TempFolderSpace.h"

#include "core/MessageHandler.h"
#include "loader/FileManager2.h"
#include "platform/log/LoggedObject.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

TempFolderSpace::TempFolderSpace(uint64_t warningBytes)
    : m_warningBytes(warningBytes)
{ }

void TempFolderSpace::report(const LoggedObject& log) const
{
    // What the user may still write there (a reserve for root left out), as df's "Available".
    const QString folder = QFileInfo(QDir::tempPath()).canonicalFilePath();
    const QStorageInfo disk(folder);
    // An empty canonical path means the temporary folder cannot be resolved, and a negative count
    // means the query failed.
    if (folder.isEmpty() || !disk.isValid() || !disk.isReady() || disk.bytesAvailable() < 0) {
        MessageHandler::instance()->logMessage(DEBUG, QStringLiteral("Failed to check available disk space"));
        return;
    }
    const uint64_t bytes = uint64_t(disk.bytesAvailable());
    const QString size = FileManager2::convertBytesToHumanReadableSize(bytes, 2);
    // Equal to the threshold already warns: with a 1 GiB threshold and exactly 1 GiB left, the
    // WARNING branch runs.
    if (bytes > m_warningBytes) {
        log.logMessage(Logger::INFO,
                       QStringLiteral("Disk space available on ") + QDir::tempPath() + QStringLiteral(" : ") + size);
    } else {
        log.logMessage(Logger::WARNING,
                       QStringLiteral("You only have %1 of disk space left on system ((C:\\). "
                                      "Without enough disk space, device flash may fail.")
                           .arg(size));
    }
}
