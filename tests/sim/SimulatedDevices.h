#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class TiedChildProcess;

// Test fixture over qlnsim.py: owns a temporary folder with the simulator's state file and fake
// sysfs tree, and points QLN_SIM_STATE and QLN_USB_SYSFS_ROOT at them for its lifetime.
// One per test case; the fake tools it names act on its devices only. Optionally it runs the
// simulator's server, which spares each fake call a Python start-up. What it starts ends with the
// test process, however that ends (TiedChildProcess).
class SimulatedDevices
{
public:
    SimulatedDevices();
    ~SimulatedDevices();
    SimulatedDevices(const SimulatedDevices&) = delete;
    SimulatedDevices& operator=(const SimulatedDevices&) = delete;

    bool isValid() const { return m_valid; }
    // "adb", "fastboot", "dfu-util", "dravikFlashTool": the compiled clients while the server runs,
    // else the Python fakes.
    QString toolPath(const QString& program) const;

    // Starts `qlnsim.py serve` for these devices and points QLN_SIM_SOCKET at it: from now on
    // toolPath() names the compiled clients, which hand their calls to it. It stops with this
    // object or the test process. False (and the reason in `error`) when it did not start.
    bool startServer(QString& error);
    // True while the server runs and its socket is there: a client that finds no socket runs the
    // fake itself, and its call would cost a whole interpreter's start.
    bool isServing() const;
    // The server's process id (0 while none runs): its threads run the fake calls.
    qint64 serverPid() const;
    QString sysfsRoot() const;
    QString statePath() const;
    QString folder() const { return m_folder.path(); }

    // `options` are further ctl words, e.g. {"--vendor", "8087", "--prop", "ro.product.model=X"}.
    bool addDevice(const QString& serial, const QString& port, const QString& state, const QStringList& options = {});
    bool setState(const QString& serial, const QString& state);
    // Every one of `serials` at once, in one change of the state.
    bool setState(const QStringList& serials, const QString& state);
    // What keeps the tools from using the device: "unauthorized", "offline", "no_permissions";
    // empty: nothing (the phone accepted this computer's key, the udev rules were mended).
    bool setAccess(const QString& serial, const QString& access);
    bool setFault(const QString& serial, const QString& knob, const QString& value);
    // A fault that every command of the fakes meets, whichever device it is for ("devices" lists
    // too); an empty value clears it.
    bool setToolFault(const QString& knob, const QString& value);
    bool unplug(const QString& serial);
    bool plug(const QString& serial);
    bool unplug(const QStringList& serials);
    bool plug(const QStringList& serials);

    QJsonObject device(const QString& serial) const; // empty when there is none
    // The files of the device's /factory ("ctl set --factory"), each as "path=text", sorted.
    bool setFactory(const QString& serial, const QStringList& files);
    QStringList factory(const QString& serial) const;
    // The files below a host folder in the same form: what a pull wrote there.
    static QStringList filesBelow(const QString& folder);
    // The journal (what `ctl log` prints) and the fakes' pids (toolPids) are read from their files,
    // without starting a process: a test may ask them often, also from a GUI thread that must keep
    // turning.
    QStringList commandLog() const;
    // The journal with the time each command's fake started (what `ctl log --times` prints).
    QList<QPair<QDateTime, QString>> timedCommandLog() const;
    // True once a command containing `text` reached the fakes.
    bool hasReceived(const QString& text) const;
    // How many commands containing `text` reached the fakes.
    int receivedCount(const QString& text) const;
    // Every fake that ran on these devices, in start order.
    QList<qint64> toolPids() const;
    // The fakes of toolPids() still running, each as "pid: command line". A pid that ended, is a
    // zombie, or now runs another program (reused) is not one.
    QStringList runningTools() const;
    // Kills the fakes of runningTools(): what a hung run left behind.
    void killRunningTools() const;

    // Runs `qlnsim.py ctl <args> --state <file>`; false (and the reason in `output`) when it fails.
    bool control(const QStringList& args, QString* output = nullptr) const;

private:
    void stopServer();
    QString socketPath() const;

    QTemporaryDir m_folder;
    QByteArray m_previousState;
    QByteArray m_previousSysfs;
    QByteArray m_previousSocket;
    std::unique_ptr<TiedChildProcess> m_server;
    bool m_valid = false;
};
