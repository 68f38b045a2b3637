/*
 * Reads the command templates the editor offers: first each compiled-in resource path, then the
 * user folder's readable "*.json" files sorted by name. Each file that loads as a JSON object
 * becomes an entry labelled by its string "name". A file that fails to load goes to `skipped` with
 * the loader's error and is not listed.
 */
#include "ui/editor/CommandTemplateList.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Appends nothing on a failed load, so `entries` holds only documents that loaded; the caller's
// lists grow in call order, which is the offered order.
void readEntry(const QString& path, QList<CommandTemplateList::Entry>& entries,
               QList<CommandTemplateList::Skipped>& skipped)
{
    CommandTemplateList::Entry entry;
    QString error;
    if (!entry.document.loadFile(path, &error)) {
        skipped.append({path, error});
        return;
    }
    // A "name" of another kind is no name: the file name stands in for it.
    if (entry.document.getString(QStringLiteral("name"), entry.text) != JsonObject::Found || entry.text.isEmpty())
        entry.text = QFileInfo(path).fileName();
    entry.path = path;
    entries.append(entry);
}

} // namespace

const QStringList& CommandTemplateList::builtInPaths()
{
    static const QStringList kPaths = {
        QStringLiteral(":/templates/flashWithDfu.json"),
        QStringLiteral(":/templates/flashFwOsWithDravik.json"),
        QStringLiteral(":/templates/PmicNvmUpdateWithDravik.json"),
    };
    return kPaths;
}

QList<CommandTemplateList::Entry> CommandTemplateList::read(const QString& userFolder, QList<Skipped>& skipped)
{
    QList<Entry> entries;
    for (const QString& path : builtInPaths())
        readEntry(path, entries, skipped);
    // An empty QDir path means the current directory, so without this check the working folder's
    // JSON files would be offered.
    if (userFolder.isEmpty())
        return entries;
    const QDir folder(userFolder);
    // Files|Readable leaves out folders and unreadable files without reporting them; QDir::Name
    // gives the file-name order of the chooser.
    const QStringList names = folder.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& name : names)
        readEntry(folder.absoluteFilePath(name), entries, skipped);
    return entries;
}
