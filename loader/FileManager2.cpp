#include "loader/FileManager2.h"

#include "core/ApplicationLog.h"
#include "core/MessageHandler.h"
#include "loader/ArchiveStamp.h"
#include "loader/ArchiveUnpacker.h"
#include "loader/FlashFileStart.h"
#include "loader/FlashFileText.h"
#include "loader/FolderLock.h"
#include "loader/UnpackDestination.h"
#include "loader/UnpackTurn.h"
#include "platform/json/JsonObject.h"
#include "platform/json/JsonReader.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

const qint64 kWalkLimitMs = 15000;
const int kXmlHeadBytes = 1024;

// Latin-1 text of the bytes up to the first NUL.
QString latin1UpToNul(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? bytes : bytes.left(nul));
}

// An optional XML declaration, then the "flashfile" tag with at most a version 1 or 1.0 attribute.
bool startsWithFlashFileHead(const QString& text)
{
    static const QString kHead = QStringLiteral(
        "^(\\s*<\\?xml\\s+version=(\"1\\.\\d+\"|'1\\.\\d+')"
        "(\\s+encoding=(\"[A-Za-z][A-Za-z0-9._-]*\"|'[A-Za-z][A-Za-z0-9._-]*'))?\\s*"
        "(\\s+standalone=(\"(yes|no)\"|'(yes|no)'))?\\s*\\?>)?"
        "\\s*<flashfile(\\s+version=(\"1(\\.0)?\"|'1(\\.0)?'))?>");
    static const QRegularExpression head(kHead, QRegularExpression::UseUnicodePropertiesOption);
    return head.match(text).hasMatch();
}

FileManager2::FileType xmlFileType(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FileManager2::OtherFile;
    return startsWithFlashFileHead(latin1UpToNul(file.read(kXmlHeadBytes))) ? FileManager2::FlashFile
                                                                            : FileManager2::OtherFile;
}

// The text of the file at `path` as far as it may be a flash file (FlashFileText): whole only when
// it starts like one and is not too large for one; nothing when it cannot be opened.
FlashFileText readFlashFileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? FlashFileText::read(file) : FlashFileText();
}

FileManager2::FileType jsonFileType(const QString& path)
{
    const FlashFileText text = readFlashFileText(path);
    if (text.kind() != FlashFileStart::Kind::Json)
        return FileManager2::OtherFile;
    // Too large to be read, so its members cannot be judged; counted as a flash file, the loader
    // refuses it with the reason where a flash file is looked for.
    if (text.isTooLarge())
        return FileManager2::FlashFile;
    // The kinds of the root's members decide: a flash file need not be built to be recognised.
    QVariant root;
    if (!JsonReader::parseOutline(text.bytes(), root) || root.userType() != QMetaType::QVariantMap)
        return FileManager2::OtherFile;
    const QVariantMap members = root.toMap();
    const auto kindOf = [&members](const QString& key) {
        const auto member = members.constFind(key);
        return member == members.constEnd() ? QMetaType::UnknownType : QMetaType::Type(member->userType());
    };
    const QMetaType::Type flash = kindOf(QStringLiteral("flash"));
    const QMetaType::Type hardwares = kindOf(QStringLiteral("hardwares"));
    if (flash == QMetaType::QVariantMap && hardwares == QMetaType::UnknownType)
        return FileManager2::FlashFile;
    if (flash == QMetaType::UnknownType && hardwares == QMetaType::QVariantMap)
        return FileManager2::HardwaresJsonFile;
    return FileManager2::OtherFile;
}

// Token files: the kind follows from the id of the first data group.
FileManager2::FileType tokenFileType(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FileManager2::OtherFile;
    static const QRegularExpression tagPattern(QStringLiteral("<datagroup\\s+([^>]*\\s)?id=\"(\\d+)\"[^>]*>"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch tag = tagPattern.match(latin1UpToNul(file.readAll()));
    if (!tag.hasMatch())
        return FileManager2::OtherFile;
    bool ok = false;
    const int id = tag.captured(2).toInt(&ok);
    if (!ok) {
        qDebug() << "Cannot find the token type for file " << path;
        return FileManager2::OtherFile;
    }
    const int group = id & 0xffff;
    if (group == 6)
        return FileManager2::PcdGroup6File;
    if (group >= 15 && group <= 24)
        return FileManager2::PcdUpperGroupFile;
    return FileManager2::OtherFile;
}

bool timedOut(const QElapsedTimer& timer, bool& timedOutBefore, const QString& message, const QString& folder)
{
    if (timer.elapsed() <= kWalkLimitMs)
        return false;
    if (!timedOutBefore) {
        MessageHandler* log = MessageHandler::instance();
        log->logMessage(WARNING, message.arg(folder));
        log->logMessage(WARNING,
                        QStringLiteral("Please check if there is no invalid shortcut in the directory %1").arg(folder));
        timedOutBefore = true;
    }
    return true;
}

const QDir::Filters kVisibleEntries = QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot;
const QDir::Filters kAllEntries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
const QDir::SortFlags kByName = QDir::Name | QDir::IgnoreCase;

using FolderLocks = std::vector<std::unique_ptr<FolderLock>>;
// Whether a folder stays as it is; see removeTree.
using KeptFolder = std::function<bool(const QString&)>;

// Takes the use of `folder` for its removal: exclusively, so that no run starts to read it while it
// goes. False when a run uses it now, or no lock can be made (then nobody can tell: it stays).
bool holdForRemoval(const QString& folder, FolderLocks& held)
{
    std::unique_ptr<FolderLock> use;
    QString error;
    if (FolderLock::take(folder, FolderLock::Purpose::Use, FolderLock::Mode::Exclusive, use, error)
        != FolderLock::Locked)
        return false;
    held.push_back(std::move(use));
    return true;
}

// The walk of removeDir. A folder that `keep` (when given) names stays, and so do the folders that
// hold it (`kept` says whether anything stayed); what stays is no failure.
bool removeTree(const QString& folder, bool removeSelf, const KeptFolder& keep, bool& kept)
{
    kept = false;
    const QFileInfo top(folder);
    if (!top.isDir())
        return true;
    // A link to a folder goes alone; what it points to is not ours to remove.
    if (top.isSymLink() && removeSelf)
        return QFile::remove(top.absoluteFilePath());
    bool removed = true;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(kAllEntries, kByName)) {
        const QString path = entry.absoluteFilePath();
        if (entry.isSymLink()) {
            removed = QFile::remove(path) && removed;
        } else if (entry.isDir()) {
            bool keptInside = keep && keep(path);
            if (!keptInside)
                removed = removeTree(path, true, keep, keptInside) && removed;
            kept = kept || keptInside;
        } else if (entry.isFile()) {
            QFile::setPermissions(path, QFile::WriteOwner);
            removed = QFile::remove(path) && removed;
        }
    }
    if (removeSelf && !kept)
        removed = QDir().rmdir(top.absoluteFilePath()) && removed;
    return removed;
}

// Removes the folders of ours unpacked for the archive whose folder is `wished` ("x", "x-unpacked",
// ...), but those a run uses: one of the user's by such a name (or a link) stays.
void removeOursUnused(const QString& wished)
{
    for (const QString& folder : UnpackDestination::ourFolders(wished)) {
        FolderLocks held;
        if (holdForRemoval(folder, held))
            FileManager2::removeDir(folder, true);
    }
}

bool doDeleteUnzippedDirectory(const QString& folder, const QElapsedTimer& timer, bool& timedOutBefore)
{
    const QDir dir(folder);
    const QStringList archives = dir.entryList({QStringLiteral("*.zip")}, kVisibleEntries, kByName);
    for (const QString& archive : archives) {
        if (timedOut(timer, timedOutBefore, QStringLiteral("Timeout deletting unzipped directories in %1"), folder))
            return false;
        if (archive.endsWith(QLatin1String(".zip")))
            removeOursUnused(dir.filePath(archive.chopped(4)));
    }
    const QFileInfoList entries = dir.entryInfoList(kVisibleEntries, kByName);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir() && !entry.isSymLink()
            && !doDeleteUnzippedDirectory(folder + QLatin1Char('/') + entry.fileName(), timer, timedOutBefore))
            return false;
    }
    return true;
}

void deleteUnsedCachedFilesRecurse(const QDir& dir, const QDateTime& limit)
{
    QStringList subfolders;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, kByName)) {
        if (!entry.isSymLink())
            subfolders << entry.fileName();
    }
    for (const QFileInfo& archive : dir.entryInfoList({QStringLiteral("*.zip")}, QDir::Files, kByName)) {
        if (archive.isSymLink())
            continue;
        QDateTime lastUse = archive.lastRead();
        const QString unpackedName = FileManager2::getFileBaseName(archive.fileName());
        const QString wished = dir.filePath(unpackedName);
        const QStringList ours = UnpackDestination::ourFolders(wished);
        QStringList unpacked{wished};
        for (const QString& folder : ours) {
            if (folder != wished)
                unpacked << folder;
        }
        for (const QString& folder : unpacked) {
            subfolders.removeAll(QFileInfo(folder).fileName());
            for (const QFileInfo& flashFile : QDir(folder).entryInfoList({QStringLiteral("*.xml")}, QDir::Files)) {
                if (flashFile.lastRead() > lastUse)
                    lastUse = flashFile.lastRead();
            }
        }
        if (lastUse >= limit)
            continue;
        // An archive whose folder a run reads stays, with its every folder, for a later clean-up.
        FolderLocks held;
        if (!std::all_of(ours.begin(), ours.end(),
                         [&held](const QString& folder) { return holdForRemoval(folder, held); }))
            continue;
        for (const QString& folder : ours)
            FileManager2::removeDir(folder, true);
        QFile::remove(archive.absoluteFilePath());
    }
    for (const QString& subfolder : subfolders)
        deleteUnsedCachedFilesRecurse(QDir(dir.filePath(subfolder)), limit);
    if (dir.entryList(kAllEntries).isEmpty())
        QDir().rmdir(dir.absolutePath());
}

int64_t sizeOfdir(const QString& folder, const QElapsedTimer& timer, bool& timedOutBefore)
{
    int64_t size = 0;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(kVisibleEntries, kByName)) {
        if (timedOut(timer, timedOutBefore, QStringLiteral("Timeout computing the size of %1 directory"), folder))
            return size;
        if (entry.isDir() && !entry.isSymLink())
            size += sizeOfdir(folder + QLatin1Char('/') + entry.fileName(), timer, timedOutBefore);
        else
            size += entry.size();
    }
    return size;
}

} // namespace

FileManager2::FileType FileManager2::getFileType(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return NotFound;
    if (info.isDir())
        return Directory;
    // Content is read from regular files only: opening a FIFO blocks until someone writes to it.
    if (!info.isFile())
        return OtherFile;
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("zip") || suffix == QLatin1String("tgz"))
        return ArchiveFile;
    if (suffix == QLatin1String("gz"))
        return (QLatin1Char('.') + info.completeSuffix().toLower()).endsWith(QLatin1String(".tar.gz")) ? ArchiveFile
                                                                                                       : OtherFile;
    if (suffix == QLatin1String("xml"))
        return xmlFileType(path);
    if (suffix == QLatin1String("json"))
        return jsonFileType(path);
    if (suffix == QLatin1String("pcd"))
        return tokenFileType(path);
    return OtherFile;
}

FileManager2::FileTypes FileManager2::getExpectedFileTypes(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists()) {
        const FileType type = getFileType(path);
        // A ".json" file that cannot be read as JSON (a typo, no permission) has no kind of its
        // own: its name decides, and the loader then says where the text breaks. Only a regular
        // file is read: opening a FIFO blocks.
        if (type != OtherFile || !info.isFile() || info.suffix().toLower() != QLatin1String("json"))
            return type;
        const FlashFileText json = readFlashFileText(path);
        if (json.kind() == FlashFileStart::Kind::Json && JsonObject().loadMemory(json.bytes()))
            return type;
    }
    const QString text = QDir::fromNativeSeparators(path);
    if (text.endsWith(QLatin1Char('/')))
        return Directory;
    const QString name = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
    const int lastDot = name.lastIndexOf(QLatin1Char('.'));
    const QString lastSuffix = (lastDot < 0 ? name : name.mid(lastDot)).toLower();
    const int firstDot = name.indexOf(QLatin1Char('.'));
    const QString fullSuffix = firstDot < 0 ? QString() : name.mid(firstDot).toLower();
    if (lastSuffix == QLatin1String(".zip"))
        return ArchiveFile;
    if (lastSuffix == QLatin1String(".gz"))
        return fullSuffix.endsWith(QLatin1String(".tar.gz")) ? ArchiveFile : OtherFile;
    if (lastSuffix == QLatin1String(".tgz"))
        return FileTypes(ArchiveFile) | OtherFile;
    if (lastSuffix == QLatin1String(".xml"))
        return FileTypes(FlashFile) | OtherFile;
    if (lastSuffix == QLatin1String(".json"))
        return FileTypes(FlashFile) | HardwaresJsonFile | OtherFile;
    if (lastSuffix == QLatin1String(".pcd"))
        return FileTypes(PcdGroup6File) | PcdUpperGroupFile | OtherFile;
    return OtherFile;
}

QStringList FileManager2::getFiles(const QString& folder, FileTypes kinds)
{
    const QDir dir(folder);
    QStringList kept;
    for (const QString& name : dir.entryList(kVisibleEntries, kByName)) {
        if (kinds & getFileType(dir.absoluteFilePath(name)))
            kept << name;
    }
    return kept;
}

QString FileManager2::getFileBaseName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    if (name.endsWith(QLatin1String(".tar.gz")))
        return name.chopped(7);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QDir FileManager2::getFileFolder(const QString& path)
{
    return QDir(QFileInfo(path).absolutePath());
}

QString FileManager2::getUnpackFolder(const QString& archive)
{
    return getFileFolder(archive).filePath(getFileBaseName(archive));
}

QString FileManager2::convertBytesToHumanReadableSize(uint64_t bytes, uint16_t decimals)
{
    static const char* const units[] = {"bytes", "kB", "MB", "GB", "TB", "PB"};
    double number = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (number >= 1024.0 && unit + 1 < sizeof(units) / sizeof(units[0])) {
        number *= 1.0 / 1024.0;
        ++unit;
    }
    return QString::number(number, 'f', decimals) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

bool FileManager2::unzipArchive(const QString& archive, const QString& outputFolder, bool force,
                                QString& unpackedFolder, FolderUsePtr& use)
{
    return unzip(archive, outputFolder, force, false, unpackedFolder, use);
}

bool FileManager2::unzipArchiveWithEvents(const QString& archive, const QString& outputFolder, bool force,
                                          QString& unpackedFolder, FolderUsePtr& use)
{
    return unzip(archive, outputFolder, force, true, unpackedFolder, use);
}

bool FileManager2::unzip(const QString& archive, const QString& outputFolder, bool force, bool withEvents,
                         QString& unpackedFolder, FolderUsePtr& use)
{
    unpackedFolder.clear();
    use.clear();
    const auto failed = [&archive] {
        ApplicationLog::write(ERROR, QStringLiteral("Cannot unzip flash file \"") + archive + QLatin1Char('"'));
        return false;
    };
    std::unique_ptr<FolderLock> turn;
    bool waited = false;
    if (UnpackTurn::take(outputFolder, archive, withEvents, turn, waited) != UnpackTurn::Taken)
        return failed();
    // A run that waited finds the folder that the run before it has just unpacked from this
    // archive: unpacking it again would only cost the time, also when forced.
    UnpackDestination destination = UnpackDestination::choose(archive, outputFolder, !force || waited);
    if (!destination.isValid())
        return failed();
    std::unique_ptr<FolderLock> folderUse = destination.takeUse();
    if (destination.isReused()) {
        ApplicationLog::write(
            INFO, QStringLiteral("Reusing the folder \"%1\" unpacked from \"%2\"").arg(destination.path(), archive));
    } else if (!ArchiveUnpacker::unpack(archive, destination, withEvents)) {
        return failed();
    } else if (!folderUse->makeShared()) {
        ApplicationLog::write(ERROR,
                              QStringLiteral("Cannot keep the folder \"%1\" for this run").arg(destination.path()));
        return failed();
    }
    unpackedFolder = destination.path();
    use = FolderUsePtr(folderUse.release());
    return true;
}

bool FileManager2::removeDir(const QString& folder, bool removeSelf)
{
    bool kept = false;
    return removeTree(folder, removeSelf, KeptFolder(), kept);
}

void FileManager2::deleteUnzippedDirectories(const QString& folder)
{
    QElapsedTimer timer;
    timer.start();
    bool timedOutBefore = false;
    doDeleteUnzippedDirectory(folder, timer, timedOutBefore);
}

bool FileManager2::deleteUnsedCachedFiles(const QString& folder, uint32_t ageDays)
{
    if (ageDays == 0) {
        // Everything goes but the folders of ours that runs use.
        FolderLocks held;
        bool kept = false;
        return removeTree(
            folder, false,
            [&held](const QString& path) { return ArchiveStamp::isStamped(path) && !holdForRemoval(path, held); },
            kept);
    }
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty())
        return true;
    const QDateTime limit(QDate::currentDate().addDays(-static_cast<qint64>(ageDays)), QTime(0, 0));
    deleteUnsedCachedFilesRecurse(QDir(canonical), limit);
    return true;
}

int64_t FileManager2::getSizeOfdir(const QString& folder)
{
    QElapsedTimer timer;
    timer.start();
    bool timedOutBefore = false;
    return sizeOfdir(folder, timer, timedOutBefore);
}
