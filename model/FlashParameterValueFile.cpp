/*
 * A file option: the path is made absolute with native separators once, at construction. getError
 * checks that the file exists, and toJson writes the path back relative to the given folder.
 */
#include "model/FlashParameterValueFile.h"

#include "model/FileCheckScope.h"
#include "platform/json/JsonObject.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

QString absoluteNativePath(const QFileInfo& info, const QString& path)
{
    // An empty path stays empty, so getError can recognise an option with no file.
    if (path.isEmpty())
        return QString();
    return QDir::toNativeSeparators(info.absoluteFilePath());
}

} // namespace

// A relative path is resolved against the process's current folder; the other constructor resolves
// it against baseFolder instead.
FlashParameterValueFile::FlashParameterValueFile(const QString& valueId, QString path, const QString& description)
    : FlashParameterValue(valueId, description)
    , m_path(absoluteNativePath(QFileInfo(path), path))
{ }

FlashParameterValueFile::FlashParameterValueFile(const QString& valueId, const QString& baseFolder, QString path,
                                                 const QString& description)
    : FlashParameterValue(valueId, description)
    , m_path(absoluteNativePath(QFileInfo(QDir(baseFolder), path), path))
{ }

QString FlashParameterValueFile::getValue() const
{
    return m_path;
}

QString FlashParameterValueFile::getValue(FlashRunner&)
{
    return m_path;
}

QString FlashParameterValueFile::getError() const
{
    // A missing path is only logged, not reported as an error.
    if (m_path.isEmpty()) {
        qDebug() << "No file specified for id" << getValueId();
        return QString();
    }
    if (!FileCheckScope::exists(m_path))
        return m_path + QStringLiteral(" not found");
    return QString();
}

FlashParameter::Type FlashParameterValueFile::getParameterType() const
{
    return FlashParameter::File;
}

QSharedPointer<FlashParameterValue> FlashParameterValueFile::clone() const
{
    return QSharedPointer<FlashParameterValue>(new FlashParameterValueFile(*this));
}

JsonObject FlashParameterValueFile::toJson(const QString& folder) const
{
    // Example: m_path "C:\fw\img\a.bin" with folder "C:/fw" becomes "C:/fw/img/a.bin" and then
    // "img/a.bin"; a path outside the folder gets "../" steps.
    QString path = QDir::cleanPath(QDir::fromNativeSeparators(m_path));
    if (!path.isEmpty() && !folder.isEmpty())
        path = QDir(folder).relativeFilePath(path);
    // A leading "./" is dropped, so the written path starts at a file or folder name.
    if (path.startsWith(QLatin1String("./")))
        path.remove(0, 2);
    return textJson(path);
}
