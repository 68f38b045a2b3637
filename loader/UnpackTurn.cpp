#include "loader/UnpackTurn.h"

#include "core/ApplicationLog.h"
#include "loader/ArchiveUnpacker.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace {

// How long a waiting run lets pass between two looks at the turn.
constexpr int kSliceMs = 50;

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Lets one slice pass; false when the application left its event loop meanwhile (the event form).
bool letSlicePass(bool withEvents)
{
    if (!withEvents) {
        QThread::msleep(kSliceMs);
        return true;
    }
    QEventLoop loop;
    bool sliceEnded = false;
    QTimer::singleShot(kSliceMs, &loop, [&loop, &sliceEnded] {
        sliceEnded = true;
        loop.quit();
    });
    // An application that exits ends every loop of its thread, and each new one at once.
    loop.exec();
    return sliceEnded;
}

} // namespace

UnpackTurn::Outcome UnpackTurn::take(const QString& wished, const QString& archive, bool withEvents,
                                     std::unique_ptr<FolderLock>& turn, bool& waited)
{
    waited = false;
    for (;;) {
        QString error;
        switch (FolderLock::take(wished, FolderLock::Purpose::Turn, FolderLock::Mode::Exclusive, turn, error)) {
        case FolderLock::Locked:
            return Taken;
        case FolderLock::Unavailable:
            ApplicationLog::write(ERROR,
                                  QStringLiteral("Cannot take the turn to unpack ") + quoted(archive)
                                      + QStringLiteral(": ") + error);
            return Unavailable;
        case FolderLock::HeldElsewhere:
            break;
        }
        if (!waited)
            ApplicationLog::write(INFO, QStringLiteral("Waiting for another run to unpack ") + quoted(archive));
        waited = true;
        // A time-out or an interrupt ends the wait as it ends an archiver.
        if (!letSlicePass(withEvents) || ArchiveUnpacker::isStopped()) {
            ApplicationLog::write(WARNING,
                                  QStringLiteral("Unpacking stopped while waiting for another run to unpack ")
                                      + quoted(archive));
            return Stopped;
        }
    }
}
