#pragma once

// What the claim folder keeps of the last flash that ended on a port, so that instances that run
// together divide the devices: the device's serials, the process that ended it and when, on the
// monotonic clock of this boot (a wall clock may jump). A value type; saved whole (written beside,
// then renamed over), read by any process.

#include <QString>
#include <QStringList>

#include <cstdint>

class FlashEndRecord
{
public:
    // Nothing ended: never counts.
    FlashEndRecord() = default;
    // A flash of the device with `serials` ended now, in this process.
    static FlashEndRecord now(const QStringList& serials);
    // The record saved at `path`; an empty one when there is none, it can't be read, or it comes
    // from another boot (the clock it was taken on is gone).
    static FlashEndRecord load(const QString& path);
    // The monotonic clock the records use, in ms.
    static int64_t clockMs();

    bool save(const QString& path, QString& error) const;

    // Another process of this boot ended the flash at `sinceMs` or later, of a device with one of
    // `serials` (any device when the record names no serial, or `serials` names none).
    bool endedElsewhereSince(int64_t sinceMs, const QStringList& serials) const;

private:
    QString m_boot;
    int64_t m_pid = 0;
    int64_t m_endedMs = 0;
    QStringList m_serials;
};
