/*
 * Records the end of a flash (boot, process, monotonic time, device serials), saves it as compact
 * JSON, loads it back, and decides whether another process of this boot ended a flash that
 * concerns the caller's device. `now` builds a record and `save` writes it in one piece. `load`
 * returns an empty record unless the file is small, readable and from this boot.
 * `endedElsewhereSince` then compares the loaded record with the caller's own start time, taken
 * from `clockMs`, and with the caller's serials. The boot id is read once per process and shared
 * by `now` and `load`.
 */
#include "core/FlashEndRecord.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <ctime>
#include <unistd.h>

namespace {

// A record is a few hundred bytes: anything much larger is not one.
constexpr qint64 kMaxRecordBytes = 65536;

const QString kBootKey = QStringLiteral("boot");
const QString kPidKey = QStringLiteral("pid");
const QString kEndedKey = QStringLiteral("endedMs");
const QString kSerialsKey = QStringLiteral("serials");

// The kernel's name of this boot: monotonic times of another boot say nothing about this one.
const QString& bootId()
{
    // Read once and cached; empty when the file cannot be read. In that case records are saved
    // with an empty boot, `load` rejects them, and no record ever counts.
    static const QString id = [] {
        QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
    }();
    return id;
}

} // namespace

FlashEndRecord FlashEndRecord::now(const QStringList& serials)
{
    FlashEndRecord record;
    record.m_boot = bootId();
    record.m_pid = ::getpid();
    record.m_endedMs = clockMs();
    for (const QString& serial : serials) {
        // Empty and repeated serials are dropped and first-seen order is kept, e.g.
        // {"A","","A","B"} becomes {"A","B"}.
        if (!serial.isEmpty() && !record.m_serials.contains(serial))
            record.m_serials << serial;
    }
    return record;
}

FlashEndRecord FlashEndRecord::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxRecordBytes)
        return FlashEndRecord();
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    FlashEndRecord record;
    record.m_boot = json.value(kBootKey).toString();
    if (record.m_boot.isEmpty() || record.m_boot != bootId())
        return FlashEndRecord();
    // The values are saved as text; `toLongLong` turns "1234" into 1234, and a missing key yields
    // 0.
    record.m_pid = json.value(kPidKey).toVariant().toLongLong();
    record.m_endedMs = json.value(kEndedKey).toVariant().toLongLong();
    for (const QJsonValue& serial : json.value(kSerialsKey).toArray())
        record.m_serials << serial.toString();
    return record;
}

int64_t FlashEndRecord::clockMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 5 s and 250000000 ns give 5250 ms.
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool FlashEndRecord::save(const QString& path, QString& error) const
{
    QJsonArray serials;
    for (const QString& serial : m_serials)
        serials.append(serial);
    // Integers as text: JSON numbers pass through double.
    const QJsonObject json{{kBootKey, m_boot},
                           {kPidKey, QString::number(m_pid)},
                           {kEndedKey, QString::number(m_endedMs)},
                           {kSerialsKey, serials}};
    // A reader sees the old record or the new one, never half of one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(json).toJson(QJsonDocument::Compact)) < 0
        || !file.commit()) {
        error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

bool FlashEndRecord::endedElsewhereSince(int64_t sinceMs, const QStringList& serials) const
{
    // An empty record, one this process wrote, or one that ended before `sinceMs` never counts.
    if (m_boot.isEmpty() || m_pid == ::getpid() || m_endedMs < sinceMs)
        return false;
    if (m_serials.isEmpty())
        return true;
    bool named = false;
    for (const QString& serial : serials) {
        if (serial.isEmpty())
            continue;
        if (m_serials.contains(serial))
            return true;
        named = true;
    }
    // A record naming {"A"} checked against {"","B"} gives false, since "B" is named but
    // unmatched; against {""} it gives true, since no serial is named.
    return !named;
}
