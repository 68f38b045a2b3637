/*
 * Drives the Python simulator for one test case: each change or query runs `qlnsim.py ctl` as a
 * child process against a state file inside this object's temporary folder. The constructor saves
 * the state and sysfs variables, points them at that folder and runs `ctl init`; the destructor
 * stops any server and puts the saved values back. startServer() optionally launches `qlnsim.py
 * serve`, and while it runs toolPath() names the compiled clients instead of the Python fakes. The
 * journal and pid list are read straight from the files beside the state file, and every pid is
 * checked against its command line before it is reported or killed.
 */
#include "SimulatedDevices.h"

#include "ProcessGroups.h"
#include "TiedChildProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <csignal>

namespace {

// Saved on construction (the socket one in startServer) and restored afterwards, so the tools run
// by the code under test reach this fixture's devices only while it lives.
const char* const kStateVariable = "QLN_SIM_STATE";
const char* const kSysfsVariable = "QLN_USB_SYSFS_ROOT";
const char* const kSocketVariable = "QLN_SIM_SOCKET";

QString simulatorFolder()
{
    return QStringLiteral(QLN_SIM_DIR);
}

QString clientFolder()
{
    return QStringLiteral(QLN_SIM_FASTBIN_DIR);
}

// Sets `name` to `value`, or removes it when `value` is null.
void restoreVariable(const char* name, const QByteArray& value)
{
    // An unset variable reads back as a null array and is unset again, while one that was set to
    // an empty value is put back as empty.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

// The command line of the fake that runs as `pid`; empty when it ended, is a zombie, or the pid
// now belongs to another program.
QString runningFake(qint64 pid)
{
    const ProcessEntry process = readProcess(pid);
    if (!process.isRunning())
        return QString();
    const QString& words = process.commandLine;
    // Requiring one of the two fake folders in the command line rules out a pid the system has
    // since given to another program.
    return words.contains(simulatorFolder()) || words.contains(clientFolder()) ? words : QString();
}

// The whole lines of a file the fakes append to, one write a line: a line still being written (no
// line feed yet) is left for the next read.
QStringList wholeLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray content = file.readAll();
    // Cuts after the last line feed: "1.5 adb devices\n2.0 fa" has it at index 15, so 16 bytes and
    // only the first line are kept; with no line feed, lastIndexOf gives -1 and nothing is kept.
    content.truncate(content.lastIndexOf('\n') + 1);
    return QString::fromUtf8(content).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

SimulatedDevices::SimulatedDevices()
    : m_previousState(qgetenv(kStateVariable))
    , m_previousSysfs(qgetenv(kSysfsVariable))
{
    // With no temporary folder the environment is left alone and m_valid stays false; the
    // destructor then restores the values that were never changed.
    if (!m_folder.isValid())
        return;
    qputenv(kStateVariable, QFile::encodeName(statePath()));
    qputenv(kSysfsVariable, QFile::encodeName(sysfsRoot()));
    // Valid only when `ctl init` exits 0 within the time-out.
    m_valid = control({QStringLiteral("init"), QStringLiteral("--sysfs"), sysfsRoot()});
}

SimulatedDevices::~SimulatedDevices()
{
    stopServer();
    // Restores what the test process had, so one case's devices never leak into the next.
    restoreVariable(kStateVariable, m_previousState);
    restoreVariable(kSysfsVariable, m_previousSysfs);
}

QString SimulatedDevices::toolPath(const QString& program) const
{
    // The choice is made on each call: with a server, "adb" gives QLN_SIM_FASTBIN_DIR/adb,
    // otherwise QLN_SIM_DIR/bin/adb, so a path taken before startServer() keeps naming the Python
    // fake.
    return (m_server ? clientFolder() : simulatorFolder() + QStringLiteral("/bin")) + QLatin1Char('/') + program;
}

bool SimulatedDevices::startServer(QString& error)
{
    if (m_server)
        return true;
    const QString socket = socketPath();
    m_server = std::make_unique<TiedChildProcess>();
    // Its errors (a traceback) reach the test's output.
    m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_server->start(QStringLiteral(QLN_PYTHON3),
                    {simulatorFolder() + QStringLiteral("/qlnsim.py"), QStringLiteral("serve"),
                     QStringLiteral("--socket"), socket});
    QByteArray answer;
    // Collects output until a line feed arrives, or until 30 seconds pass with nothing new.
    while (!answer.contains('\n') && m_server->waitForReadyRead(30000))
        answer += m_server->readAllStandardOutput();
    // A time-out, a failed start or any other first line is a failure; dropping m_server keeps
    // toolPath() on the Python fakes and leaves QLN_SIM_SOCKET untouched.
    if (answer != "ready\n") {
        error = QStringLiteral("the simulator's server did not start: %1 %2")
                    .arg(m_server->errorString(), QString::fromLocal8Bit(answer));
        m_server.reset();
        return false;
    }
    // Saved only after a successful start, so stopServer() brings back the value from before the
    // server.
    m_previousSocket = qgetenv(kSocketVariable);
    qputenv(kSocketVariable, QFile::encodeName(socket));
    return true;
}

bool SimulatedDevices::isServing() const
{
    return m_server && m_server->state() == QProcess::Running && QFileInfo::exists(socketPath());
}

QString SimulatedDevices::socketPath() const
{
    return m_folder.filePath(QStringLiteral("sim.sock"));
}

qint64 SimulatedDevices::serverPid() const
{
    return m_server ? m_server->processId() : 0;
}

void SimulatedDevices::stopServer()
{
    if (!m_server)
        return;
    // SIGTERM: the server kills the calls still running and removes its socket.
    m_server->stop();
    m_server.reset();
    // From here on toolPath() names the Python fakes again.
    restoreVariable(kSocketVariable, m_previousSocket);
}

QString SimulatedDevices::sysfsRoot() const
{
    return m_folder.filePath(QStringLiteral("usb"));
}

QString SimulatedDevices::statePath() const
{
    return m_folder.filePath(QStringLiteral("state.json"));
}

bool SimulatedDevices::addDevice(const QString& serial, const QString& port, const QString& state,
                                 const QStringList& options)
{
    QStringList args{QStringLiteral("add"), QStringLiteral("--serial"), serial, QStringLiteral("--state-name"), state};
    // The port is passed only when given; `options` go last, after the fixed words.
    if (!port.isEmpty())
        args << QStringLiteral("--port") << port;
    return control(args + options);
}

namespace {

QStringList serialOptions(const QStringList& serials)
{
    QStringList options;
    // {"A", "B"} becomes "--serial A --serial B".
    for (const QString& serial : serials)
        options << QStringLiteral("--serial") << serial;
    return options;
}

} // namespace

bool SimulatedDevices::setState(const QString& serial, const QString& state)
{
    return setState(QStringList{serial}, state);
}

bool SimulatedDevices::setState(const QStringList& serials, const QString& state)
{
    // One ctl call carries every serial, so the state changes once for all of them.
    return control(QStringList{QStringLiteral("set")} + serialOptions(serials)
                   + QStringList{QStringLiteral("--state-name"), state});
}

bool SimulatedDevices::setAccess(const QString& serial, const QString& access)
{
    return control({QStringLiteral("set"), QStringLiteral("--serial"), serial, QStringLiteral("--access"), access});
}

bool SimulatedDevices::setFault(const QString& serial, const QString& knob, const QString& value)
{
    return control({QStringLiteral("set"), QStringLiteral("--serial"), serial, QStringLiteral("--fault"),
                    knob + QLatin1Char('=') + value});
}

bool SimulatedDevices::setToolFault(const QString& knob, const QString& value)
{
    // With no --serial the fault applies to the tools as a whole.
    return control({QStringLiteral("set"), QStringLiteral("--fault"), knob + QLatin1Char('=') + value});
}

bool SimulatedDevices::unplug(const QString& serial)
{
    return unplug(QStringList{serial});
}

bool SimulatedDevices::plug(const QString& serial)
{
    return plug(QStringList{serial});
}

bool SimulatedDevices::unplug(const QStringList& serials)
{
    return control(QStringList{QStringLiteral("unplug")} + serialOptions(serials));
}

bool SimulatedDevices::plug(const QStringList& serials)
{
    return control(QStringList{QStringLiteral("plug")} + serialOptions(serials));
}

QJsonObject SimulatedDevices::device(const QString& serial) const
{
    QString output;
    // Parses the `ctl show` output and returns the first entry of "devices" whose serial matches;
    // empty when ctl fails or nothing matches.
    if (!control({QStringLiteral("show")}, &output))
        return {};
    const QJsonArray devices =
        QJsonDocument::fromJson(output.toUtf8()).object().value(QStringLiteral("devices")).toArray();
    for (const QJsonValue& value : devices) {
        if (value.toObject().value(QStringLiteral("serial")).toString() == serial)
            return value.toObject();
    }
    return {};
}

bool SimulatedDevices::setFactory(const QString& serial, const QStringList& files)
{
    QStringList args{QStringLiteral("set"), QStringLiteral("--serial"), serial};
    for (const QString& file : files)
        args << QStringLiteral("--factory") << file;
    return control(args);
}

QStringList SimulatedDevices::factory(const QString& serial) const
{
    QStringList files;
    const QJsonObject factory = device(serial).value(QStringLiteral("factory")).toObject();
    for (auto file = factory.begin(); file != factory.end(); ++file)
        files << file.key() + QLatin1Char('=') + file.value().toString();
    // Sorted so the list can be compared with filesBelow(), which sorts the same way.
    files.sort();
    return files;
}

QStringList SimulatedDevices::filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // Hidden files and subfolders are included; a file that cannot be opened is left out, and
        // a readable one becomes e.g. "sub/a.txt=text".
        if (file.open(QIODevice::ReadOnly))
            files << QDir(folder).relativeFilePath(file.fileName()) + QLatin1Char('=')
                    + QString::fromUtf8(file.readAll());
    }
    files.sort();
    return files;
}

QStringList SimulatedDevices::commandLog() const
{
    // What `ctl log` prints, read here: tests poll it, and a Python start-up each time would cost
    // seconds on a loaded machine.
    QStringList commands;
    for (const QString& line : wholeLines(statePath() + QStringLiteral(".log"))) // "SECONDS COMMAND"
        commands << line.mid(line.indexOf(QLatin1Char(' ')) + 1);
    return commands;
}

QList<QPair<QDateTime, QString>> SimulatedDevices::timedCommandLog() const
{
    QList<QPair<QDateTime, QString>> commands;
    for (const QString& line : wholeLines(statePath() + QStringLiteral(".log"))) { // "SECONDS COMMAND"
        const int blank = line.indexOf(QLatin1Char(' '));
        // "12.345" becomes 12345 ms after the epoch; a first word that is no number reads as 0,
        // the epoch itself.
        const qint64 ms = qRound64(line.left(blank).toDouble() * 1000);
        commands.append({QDateTime::fromMSecsSinceEpoch(ms), line.mid(blank + 1)});
    }
    return commands;
}

bool SimulatedDevices::hasReceived(const QString& text) const
{
    return receivedCount(text) > 0;
}

int SimulatedDevices::receivedCount(const QString& text) const
{
    const QStringList commands = commandLog();
    // Counts commands, not occurrences: a command holding `text` twice counts once.
    return int(std::count_if(commands.begin(), commands.end(),
                             [&text](const QString& command) { return command.contains(text); }));
}

QList<qint64> SimulatedDevices::toolPids() const
{
    // What `ctl pids` prints ("PID PROGRAM" a line), read here as commandLog() reads the journal.
    QList<qint64> pids;
    for (const QString& line : wholeLines(statePath() + QStringLiteral(".pids")))
        pids << line.section(QLatin1Char(' '), 0, 0).toLongLong();
    return pids;
}

QStringList SimulatedDevices::runningTools() const
{
    QStringList running;
    for (const qint64 pid : toolPids()) {
        const QString words = runningFake(pid);
        if (!words.isEmpty())
            running << QStringLiteral("%1: %2").arg(QString::number(pid), words);
    }
    return running;
}

void SimulatedDevices::killRunningTools() const
{
    for (const qint64 pid : toolPids()) {
        // Each pid is checked again just before the kill, so one reused by another program is not
        // signalled.
        if (!runningFake(pid).isEmpty())
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

bool SimulatedDevices::control(const QStringList& args, QString* output) const
{
    TiedChildProcess process;
    // The state file is named on every call, so ctl acts on this fixture's devices whatever the
    // environment holds.
    process.start(QStringLiteral(QLN_PYTHON3),
                  QStringList{simulatorFolder() + QStringLiteral("/qlnsim.py"), QStringLiteral("ctl")} + args
                      + QStringList{QStringLiteral("--state"), statePath()});
    const bool finished = process.waitForFinished(30000);
    // Read even on failure or time-out, so the reason reaches the caller: standard output first,
    // then standard error.
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    // Success needs all three: it ended within 30 seconds, was not killed by a signal, and exited
    // with 0.
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
