/*
 * Creates one empty temporary file under a per-user root when constructed and deletes it when
 * destroyed, so the file lives as long as the storage object. On any failure the path stays null
 * and nothing is removed.
 */
#include "model/FlashParameterValueTemporaryFileStorage.h"

#include "core/ApplicationLog.h"
#include "core/Utils.h"

#include <QFile>
#include <QTemporaryFile>

namespace {

// The pattern comes from a flash file: a separator in it could lead the file out of the root.
QString safePattern(QString pattern)
{
    // Example: the pattern "logs/out.txt" becomes "logs_out.txt", a plain file name in the root.
    return pattern.replace(QLatin1Char('/'), QLatin1Char('_'));
}

} // namespace

FlashParameterValueTemporaryFileStorage::FlashParameterValueTemporaryFileStorage(const QString& namePattern)
{
    const QString& root = rootFolder();
    QString error;
    if (Utils::privateTempFolder(QStringLiteral("lfm-temp"), error).isEmpty()) {
        ApplicationLog::write(ERROR, QStringLiteral("Failed to create temp folder: ") + root);
        return;
    }
    QTemporaryFile file(root + safePattern(namePattern));
    // The QTemporaryFile object is destroyed at the end of the constructor; without this the file
    // would vanish at once, so removal is left to the destructor.
    file.setAutoRemove(false);
    if (!file.open()) {
        ApplicationLog::write(ERROR, QStringLiteral("Failed to create temp file: ") + file.fileTemplate());
        return;
    }
    file.close();
    m_path = file.fileName();
    ApplicationLog::write(TRACE, QStringLiteral("Temporary file ") + m_path + QStringLiteral(" created"));
}

FlashParameterValueTemporaryFileStorage::~FlashParameterValueTemporaryFileStorage()
{
    if (!m_path.isNull())
        QFile::remove(m_path);
}

const QString& FlashParameterValueTemporaryFileStorage::getPath() const
{
    return m_path;
}

const QString& FlashParameterValueTemporaryFileStorage::rootFolder()
{
    // Computed once per process; the trailing slash lets the pattern be appended as a file name.
    static const QString root = Utils::userTempFolderPath(QStringLiteral("lfm-temp")) + QLatin1Char('/');
    return root;
}
