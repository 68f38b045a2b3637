#pragma once

// This process's claim on one device, so that two instances never flash one device: an advisory
// lock (flock) on a file named after the device's port, in this user's private claim folder. The
// kernel drops the lock when the process dies; the destructor drops it (and the file) before.
// Beside the lock, the folder keeps per port the record of the last flash that ended there
// (FlashEndRecord): a run that marked its start leaves alone the devices other instances finished
// since, so that instances that run together divide the devices. Every command the program sends
// to a device reads the claim first (isTakenElsewhere). Owned by the FlashDevice2 it claims, for
// the length of a flash (the command line holds one for the length of a reboot); any thread.

#include "platform/device/PortNumber.h"

#include <QString>
#include <QStringList>

#include <memory>

class LoggedObject;

class DeviceClaim
{
public:
    enum Outcome {
        Taken = 0,
        HeldElsewhere = 1,
        Unavailable = 2,
        FinishedElsewhere = 3
    };

    // Claims the device with `serials` on `port`: Taken fills `claim`; HeldElsewhere when another
    // process holds it; FinishedElsewhere when another instance ended a flash of it since this
    // run's start (markRunStart); Unavailable, with `error` saying why, when no claim could be made.
    static Outcome take(const PortNumber& port, const QStringList& serials, std::unique_ptr<DeviceClaim>& claim,
                        QString& error);
    // True when the device with `serials` on `port` is not this process's to touch: another
    // process holds its claim, or (after markRunStart) another instance ended a flash of it since.
    // Never for a port this process holds or a virtual port.
    static bool isTakenElsewhere(const PortNumber& port, const QStringList& serials);
    // From now on this process leaves alone the devices that other instances finish: the command
    // line calls it as its run starts.
    static void markRunStart();
    // The folder of the claims: "$XDG_RUNTIME_DIR/quillonlite", or without a runtime folder
    // "~/.flasher/device-claims-<host>" (a home may serve several machines); a folder of this
    // user, made private to them. Empty, with `error`, when it can't be.
    static QString folder(QString& error);
    // Whether the device on `port` may be flashed after `outcome` of take (`error` its reason):
    // not when another instance holds it or finished it, said at INFO through `log`, nor when no
    // claim could be made, said at ERROR.
    static bool mayFlash(Outcome outcome, const PortNumber& port, const QString& error, const LoggedObject& log);

    ~DeviceClaim();
    DeviceClaim(const DeviceClaim&) = delete;
    DeviceClaim& operator=(const DeviceClaim&) = delete;

    // Notes in the claim folder that a flash of the device with `serials` ended now; false, with
    // `error`, when the record could not be written.
    bool recordEnd(const QStringList& serials, QString& error) const;

private:
    DeviceClaim(int descriptor, const QString& folder, const QString& lockFile, const PortNumber& port);

    int m_descriptor;
    QString m_folder;
    QString m_lockFile;
    PortNumber m_port;
};
