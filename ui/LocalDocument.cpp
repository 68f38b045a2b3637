/*
 * Checks that the path exists, logs a WARNING naming the document when it does not, and then asks
 * the desktop to open the path anyway.
 */
#include "ui/LocalDocument.h"

#include "core/MessageHandler.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

bool LocalDocument::open(const QString& path, const QString& what)
{
    const bool exists = QFileInfo::exists(path);
    if (!exists)
        MessageHandler::instance()->logMessage(WARNING,
                                               QStringLiteral("Cannot open %1: %2 does not exist").arg(what, path));
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return exists;
}
