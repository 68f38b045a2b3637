#include "app/EntryPoint.h"

#include "app/ApplicationInfo.h"
#include "app/ArgParser.h"
#include "app/Quillon.h"
#include "core/ApplicationLog.h"
#include "core/ChildGroupWatcher.h"
#include "core/Console.h"
#include "core/LoggerBridge.h"
#include "core/MessageHandler.h"
#include "core/MetaTypes.h"
#include "core/QlnErrorCode.h"
#include "core/SingletonException.h"
#include "core/UsbPortMap.h"
#include "download/HashManager.h"
#include "engine/EngineMetaTypes.h"
#include "engine/FlashManagerApplication.h"
#include "loader/ToolConst.h"
#include "model/FlashCommand.h"
#include "model/ModelMetaTypes.h"
#include "platform/log/LogQDebugHandler.h"
#include "tools/BuiltInKinds.h"
#include "ui/UiMetaTypes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <new>

#include <unistd.h>

namespace {

QStringList toArguments(int argc, char** argv)
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments << QString::fromLocal8Bit(argv[index]);
    return arguments;
}

// The entry point whose run is under way, for the Qt message handler; null outside run().
std::atomic<EntryPoint*> g_running{nullptr};
// The handler below the watch for a lost display: the Qt debug sink's.
QtMessageHandler g_handlerBelowWatch = nullptr;

// Qt's word that the display's connection broke: its xcb plugin ends the process (exit(1)) as soon
// as it has said so, from inside the event dispatcher.
bool isDisplayLoss(QtMsgType type, const QString& text)
{
    return type == QtWarningMsg && text.startsWith(QLatin1String("The X11 connection broke"));
}

// A platform named by the user, or a display server to open: without one Qt's GUI start aborts.
bool hasDisplay()
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    }
    return false;
}

} // namespace

EntryPoint::EntryPoint(FILE* out, FILE* err)
    : m_out(out)
    , m_err(err)
{ }

EntryPoint::~EntryPoint()
{
    m_quillon.reset();
    releaseApplication();
    cleanProgram(0, false);
}

int EntryPoint::run(int& argc, char** argv)
{
    qInstallMessageHandler(&EntryPoint::myMessageOutputNoMessagePrinted);
    // A console that goes away (`| head`, a closed terminal) ends no run: its lines stop, the run
    // finishes.
    Console::survivePipesWithoutReader();
    m_gui = !StartupArguments::isCliRequested(argc, argv);
    g_running = this;
    const int code = guarded([&] { return start(argc, argv); });
    g_running = nullptr;
    if (m_failed) {
        ChildGroupWatcher::stop();
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

int EntryPoint::guarded(const std::function<int()>& body)
{
    int code = QlnErrorCode::InternalError;
    try {
        return body();
    } catch (const std::bad_alloc& exception) {
        writeLine(m_err, getMessage(FATAL, exception.what()));
        code = QlnErrorCode::CliMemoryAllocationFailure;
    } catch (const SingletonException& exception) {
        writeLine(m_err, getMessage(FATAL, exception.what()));
    } catch (...) {
        writeLine(m_err, getMessage(FATAL, "Internal error"));
    }
    m_failed = true;
    printExitLine(code);
    return code;
}

int EntryPoint::cleanProgram(int code, bool print)
{
    ChildGroupWatcher::stop();
    delete m_bridge;
    m_bridge = nullptr;
    delete m_qtSink;
    m_qtSink = nullptr;
    if (print)
        printExitLine(code);
    return code;
}

std::string EntryPoint::getMessage(LOGLEVEL level, const std::string& text)
{
    QString head = QDateTime::currentDateTime().toString(MessageHandler::timeStampFormat());
    if (level >= FATAL && level <= TRACE)
        head += MessageHandler::levelTag(level) + QStringLiteral(": ");
    return head.toLocal8Bit().toStdString() + text;
}

void EntryPoint::myMessageOutputNoMessagePrinted(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtFatalMsg)
        Console::writeLine(stderr, text.toLocal8Bit());
}

void EntryPoint::watchForLostDisplay(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Above the sink, so that no lock of the logging library is held: the flashes log while
    // they stop.
    EntryPoint* const running = g_running;
    if (running && isDisplayLoss(type, text))
        running->leaveOnLostDisplay();
    if (g_handlerBelowWatch)
        g_handlerBelowWatch(type, context, text);
}

void EntryPoint::leaveOnLostDisplay()
{
    // The first thread to learn of the loss ends the run; another (an Xlib call's) waits for the
    // end of the process instead of letting Qt end it meanwhile.
    static std::atomic<bool> leaving{false};
    if (leaving.exchange(true)) {
        for (;;)
            ::pause();
    }
    const QString display = qEnvironmentVariable("DISPLAY");
    ApplicationLog::write(WARNING, QStringLiteral("Display %1 lost, stopping the flashes").arg(display));
    if (m_quillon)
        m_quillon->stopFlashesOnLostDisplay();
    // A window closed by SIGHUP ends so too.
    leaveWithoutShutDown(QlnErrorCode::NoError);
}

int EntryPoint::start(int& argc, char** argv)
{
    MessageHandler::instance();
    m_bridge = new LoggerBridge;
    m_qtSink = new LogQDebugHandler(QStringLiteral("Qt"), QStringLiteral("Debug logs"));
    m_bridge->bind(*m_qtSink);
    g_handlerBelowWatch = qInstallMessageHandler(&EntryPoint::watchForLostDisplay);
    // Read from the raw arguments before the application object exists, so that a fatal message
    // of its construction (no display) reaches the console instead of a log nobody reads yet.
    const QStringList rawArguments = toArguments(argc, argv);
    m_qtSink->setSilentModeEnabled(!StartupArguments::isDebugLogRequested(rawArguments));
    // A single action prints a text and leaves: it never needs a display.
    const StartupArguments::SingleAction action = StartupArguments::singleAction(rawArguments);
    const bool gui = m_gui && action == StartupArguments::SingleAction::None;
    if (gui && !hasDisplay()) {
        // Qt would abort in its platform plugin: say what is missing instead.
        writeLine(m_err,
                  getMessage(ERROR,
                             "No display to open the window on (DISPLAY and WAYLAND_DISPLAY are "
                             "not set): run it in a desktop session, or use --cli"));
        return cleanProgram(QlnErrorCode::InternalError, true);
    }
    // A face runs tools: should the program be killed, the watcher ends them. Forked now, while
    // the program has one thread (the hash cache and Qt's GUI start threads).
    if (action == StartupArguments::SingleAction::None)
        ChildGroupWatcher::start();
    m_hashManager = std::make_unique<HashManager>();
    m_portMap = std::make_unique<UsbPortMap>();
    m_application.reset(FlashManagerApplication::createApplication(argc, argv, gui));
    registerMetaTypes();
    registerEngineMetaTypes();
    registerModelMetaTypes();
    registerUiMetaTypes();
    ApplicationInfo::publish(*m_application);

    const QStringList arguments = QCoreApplication::arguments();
    if (action != StartupArguments::SingleAction::None)
        return answerSingleAction(action, arguments);

    // The command kinds come first: loading the settings registers the user's tools among them.
    BuiltInKinds::registerAll();
    m_quillon = std::make_unique<Quillon>();
    // Loaded before -l is applied, so that -l overrides the stored level for this run only; the
    // log writes nowhere yet, so the face repeats the warnings of the load.
    m_quillon->startupWarnings().collectDuring(&ToolConst::Init);
    for (int level : StartupArguments::logLevels(argc, argv))
        MessageHandler::instance()->setLogLevel(LOGLEVEL(level));

    const int result = startFace();
    if (m_quillon->hasAbandonedFlashes())
        leaveWithoutShutDown(result);
    qDebug() << "Deleting Quillon Lite";
    m_quillon.reset();
    releaseApplication();
    return cleanProgram(result == ArgParser::UsageShown ? QlnErrorCode::NoError : result, true);
}

int EntryPoint::answerSingleAction(StartupArguments::SingleAction action, const QStringList& arguments)
{
    QString output;
    if (action == StartupArguments::SingleAction::ErrorCode) {
        QString value;
        if (!StartupArguments::errorCodeArgument(arguments, value)) {
            ApplicationLog::write(ERROR, QStringLiteral("Missing error code argument"));
            releaseApplication();
            return cleanProgram(QlnErrorCode::CliMissingArguments, true);
        }
        bool ok = false;
        const int code = value.toInt(&ok, 10);
        output = QlnErrorCode::getErrorCodeStr(ok ? code : -1);
    } else if (action == StartupArguments::SingleAction::Help) {
        output = Quillon::help_message + QLatin1Char('\n') + QlnErrorCode::getAllErrorCodeStr();
    } else {
        output = ApplicationInfo::versionLine();
    }
    writeLine(m_out, output.toLocal8Bit().toStdString());
    releaseApplication();
    return cleanProgram(QlnErrorCode::NoError, false);
}

int EntryPoint::startFace()
{
    const int result = m_quillon->init(m_gui);
    if (result != 0)
        return result;
    ApplicationLog::write(INFO, QStringLiteral("Quillon Lite initialized successfully"));
    const int code = QCoreApplication::exec();
    // The shut-down must reach its exit line: an abort raised while the threads end is ignored.
    std::signal(SIGABRT, SIG_IGN);
    // Before terminate runs again: its exit request would end the wait's event loop at once.
    m_quillon->waitForStoppedFlashes();
    m_quillon->terminate(code);
    return code;
}

void EntryPoint::leaveWithoutShutDown(int code)
{
    // A flash thread stuck in a call that does not return (a library's) would hold the ordered
    // shut-down without end, and destructors would pull objects from under it; a lost display
    // would end it with the first call to the window. Result files are written; the process ends
    // around the rest.
    if (m_quillon)
        m_quillon->settleFlashEnds();
    // The stuck flash's tools, if it started any, end before the program.
    ChildGroupWatcher::stop();
    printExitLine(code);
    std::fflush(nullptr);
    std::_Exit(code);
}

void EntryPoint::releaseApplication()
{
    // The hash cache logs through the application log: it goes before the log and the application.
    qDebug() << "Deleting hash manager";
    m_hashManager.reset();
    m_application.reset();
    m_portMap.reset();
}

void EntryPoint::writeLine(FILE* stream, const std::string& line)
{
    Console::writeLine(stream, QByteArray::fromStdString(line));
}

void EntryPoint::printExitLine(int code)
{
    writeLine(m_out,
              getMessage(code == QlnErrorCode::NoError ? INFO : ERROR,
                         "Quillon Lite exited with code " + std::to_string(code)));
}
