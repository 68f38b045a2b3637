#include "core/MessageHandler.h"

#include "core/Console.h"
#include "core/ScrollEndFollower.h"

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMetaMethod>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QtDebug>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int NormalFontWeight = 50;

bool isDefinedLevel(int level)
{
    return level >= FATAL && level <= TRACE;
}

QColor levelColor(LOGLEVEL level)
{
    switch (level) {
    case FATAL:
        return QColor(205, 16, 118);
    case ERROR:
        return QColor(255, 0, 0);
    case WARNING:
        return QColor(255, 140, 0);
    case INFO:
        return QColor(0, 0, 0);
    case DEBUG:
        return QColor(128, 128, 0);
    case TRACE:
        return QColor(Qt::gray);
    }
    return QColor(Qt::black);
}

// Line breaks and tabs are the only control characters a line may carry as they are.
bool isEscaped(QChar c)
{
    return c.category() == QChar::Other_Control && c != QLatin1Char('\n') && c != QLatin1Char('\t');
}

// A device's serial, a tool's output or a backend's message may hold control characters that would
// recolour the terminal, move its cursor over earlier text or break the log file's lines: each is
// written as \xHH. A carriage return before a line break is a line end of another system and goes.
QString printable(const QString& text)
{
    if (std::none_of(text.begin(), text.end(), isEscaped))
        return text;
    QString result;
    result.reserve(text.size() + 16);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            continue;
        if (isEscaped(c))
            result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result;
}

// QTextEdit::append shows a line that looks like markup as rich text: a device named "<h1>" would
// print a heading. The lines go in as plain text instead, each in its level's colour and the view's
// weight, in one edit (one layout of the view for the whole batch); the view's ScrollEndFollower
// keeps a view that showed its end there. Lines of a level above `shownLevel` are left out.
void appendPlainLines(QTextEdit& view, const LogBatch::ViewLines& lines, LOGLEVEL shownLevel)
{
    QTextCharFormat format = view.currentCharFormat();
    format.setFontWeight(NormalFontWeight);
    const QTextBlockFormat blockFormat = view.textCursor().blockFormat();
    QTextCursor cursor(view.document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    bool first = view.document()->isEmpty();
    for (const LogBatch::ViewLine& line : lines) {
        if (line.level > shownLevel)
            continue;
        format.setForeground(levelColor(line.level));
        if (!first)
            cursor.insertBlock(blockFormat, format);
        cursor.insertText(line.line, format);
        first = false;
    }
    cursor.endEditBlock();
}

// A view keeps the last lines only: a station that flashes all day would otherwise grow it without
// end. The log file and the saved log keep everything. At its end, it follows the end.
void prepareView(QTextEdit* view)
{
    if (view == nullptr)
        return;
    view->document()->setMaximumBlockCount(MessageHandler::ViewLineLimit);
    ScrollEndFollower::follow(view);
}

} // namespace

std::atomic<MessageHandler*> MessageHandler::m_Instance{nullptr};
std::mutex MessageHandler::m_instance_mutex;

MessageHandler* MessageHandler::instance()
{
    MessageHandler* handler = m_Instance.load(std::memory_order_acquire);
    if (handler == nullptr) {
        std::lock_guard<std::mutex> lock(m_instance_mutex);
        handler = m_Instance.load(std::memory_order_relaxed);
        if (handler == nullptr) {
            handler = new MessageHandler;
            m_Instance.store(handler, std::memory_order_release);
        }
    }
    return handler;
}

void MessageHandler::deleteInstance()
{
    std::lock_guard<std::mutex> lock(m_instance_mutex);
    // The handler stays registered while it is destroyed: its destructor writes Qt debug lines,
    // which come back through instance() when Qt's messages are bound to this log. Found there,
    // the dying handler takes them; not found, instance() would wait for this very lock.
    delete m_Instance.load(std::memory_order_acquire);
    m_Instance.store(nullptr, std::memory_order_release);
}

MessageHandler::MessageHandler()
    : m_levelNames{QStringLiteral("FATAL"), QStringLiteral("ERROR"), QStringLiteral("WARNING"),
                   QStringLiteral("INFO"),  QStringLiteral("DEBUG"), QStringLiteral("TRACE")}
{
    // The views are updated in the handler's thread: whichever thread logs first, that is the
    // application's (GUI) thread.
    QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && thread() != application->thread())
        moveToThread(application->thread());
    m_deliveryTimer.setSingleShot(true);
    connect(&m_deliveryTimer, &QTimer::timeout, this, &MessageHandler::deliverPending);
    m_sinceDelivery.start();
    init(false, QString(), nullptr, nullptr, INFO);
}

MessageHandler::~MessageHandler()
{
    qDebug() << "destructor QLN messageHandler ...";
    closeLogFile();
    qDebug() << "destructor QLN messageHandler OK";
}

void MessageHandler::init(bool shell, const QString& logFilePath, QTextEdit* mainTextEdit, QStatusBar* statusBar,
                          LOGLEVEL level)
{
    setLogLevel(level);
    m_shell = shell;
    if (!QMetaType::isRegistered(QMetaType::type("LOGLEVEL")))
        qRegisterMetaType<LOGLEVEL>("LOGLEVEL");
    if (!QMetaType::isRegistered(QMetaType::type("size_t")))
        qRegisterMetaType<size_t>("size_t");
    if (!QMetaType::isRegistered(QMetaType::type("LogLines")))
        qRegisterMetaType<LogLines>("LogLines");

    connect(this, &MessageHandler::resetTextEditsFont, this, &MessageHandler::do_resetTextEditsFont,
            Qt::ConnectionType(Qt::UniqueConnection | Qt::QueuedConnection));

    setMainTextEditLog(mainTextEdit);
    setStatus(statusBar);
    setLogFile(logFilePath);
}

void MessageHandler::logMessage(LOGLEVEL level, const QString& text, size_t textEditId)
{
    // Before the lock: the warning is a message of its own and the mutex is not recursive.
    if (!isDefinedLevel(level)) {
        logMessage(WARNING, QStringLiteral("logMessage(...): Undefined log level - Setting to max"), MainTextEditId);
        level = TRACE;
    }

    const QString shown = printable(text);
    std::lock_guard<std::mutex> lock(m_mutex);
    writeLocked(level, QDateTime::currentDateTime().toString(timeStampFormat()), shown, textEditId);
}

void MessageHandler::writeLocked(LOGLEVEL level, const QString& timeStamp, const QString& text, size_t textEditId)
{
    const QString line = timeStamp + levelTag(level) + QStringLiteral(": ") + text;

    if (m_shell && level <= m_level)
        Console::writeLine(stdout, line.toLocal8Bit());
    QString writeFailure;
    if (m_logFile != nullptr) {
        m_logStream << line << '\n';
        m_logStream.flush();
        if (m_logStream.status() != QTextStream::Ok || m_logFile->error() != QFileDevice::NoError) {
            // A full disk fails every later line too: say so once and stop writing the file.
            writeFailure = QStringLiteral(
                               "messageHandler(): Can't write log file \"%1\": %2. Disabling log-file creation!")
                               .arg(m_logFile->fileName(), m_logFile->errorString());
            closeLogFileLocked();
        }
    }
    addViewLineLocked(textEditId, level, line);
    static const QMetaMethod newLogLinesSignal = QMetaMethod::fromSignal(&MessageHandler::newLogLines);
    if (isSignalConnected(newLogLinesSignal)) {
        m_pending.addHistoryLine({level, timeStamp, text});
        requestDeliveryLocked();
    }
    emit newLog(level, timeStamp, text);
    if (!writeFailure.isEmpty())
        writeLocked(WARNING, timeStamp, printable(writeFailure), MainTextEditId);
}

void MessageHandler::logMessage(LOGLEVEL level, const char* text)
{
    logMessage(level, QString::fromUtf8(text), MainTextEditId);
}

void MessageHandler::logMessage(LOGLEVEL level, const QString& text)
{
    logMessage(level, text, MainTextEditId);
}

void MessageHandler::logMessageWithDate(LOGLEVEL level, const QString& date, const QString& text)
{
    if (!isDefinedLevel(level)) {
        logMessage(WARNING, QStringLiteral("logMessage(...): Undefined log level - Setting to max"), MainTextEditId);
        level = TRACE;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!text.isEmpty())
        addViewLineLocked(MainTextEditId, level, date + levelTag(level) + QStringLiteral(": ") + printable(text));
}

void MessageHandler::addViewLineLocked(size_t textEditId, LOGLEVEL level, const QString& line)
{
    if (textEditFor(textEditId) == nullptr || level > m_level)
        return;
    m_pending.addViewLine(textEditId, level, line);
    requestDeliveryLocked();
}

void MessageHandler::requestDeliveryLocked()
{
    if (m_deliveryPosted)
        return;
    m_deliveryPosted = true;
    QMetaObject::invokeMethod(this, &MessageHandler::do_scheduleDelivery, Qt::QueuedConnection);
}

void MessageHandler::setLogLevel(LOGLEVEL level)
{
    if (isDefinedLevel(level)) {
        m_level = level;
        return;
    }
    m_level = TRACE;
    logMessage(WARNING, QStringLiteral("setLogLevel(): Undefined log level - Setting to max"), MainTextEditId);
}

LOGLEVEL MessageHandler::getLogLevel() const
{
    return LOGLEVEL(m_level.load());
}

QString MessageHandler::getLogLevelStr(LOGLEVEL level) const
{
    return isDefinedLevel(level) ? m_levelNames.at(level) : QString();
}

const QStringList& MessageHandler::getLogLevelNames() const
{
    return m_levelNames;
}

void MessageHandler::setShell(bool shell)
{
    m_shell = shell;
}

bool MessageHandler::isShell() const
{
    return m_shell;
}

void MessageHandler::setMainTextEditLog(QTextEdit* textEdit)
{
    prepareView(textEdit);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mainTextEdit = textEdit;
}

void MessageHandler::setStatus(QStatusBar* statusBar)
{
    if (statusBar != nullptr)
        disconnect(statusBar, nullptr, this, nullptr);
    m_statusBar = statusBar;
}

bool MessageHandler::setLogFile(const QString& path)
{
    closeLogFile();
    if (!path.isEmpty())
        openLogFile(path, QStringLiteral("messageHandler(): Can't open log file "));
    return true;
}

QString MessageHandler::getLogFilePath() const
{
    return m_logFile != nullptr ? m_logFile->fileName() : QString();
}

void MessageHandler::registerTextEditLogger(size_t id, QTextEdit* textEdit)
{
    prepareView(textEdit);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (id >= m_textEditLoggers.size())
        m_textEditLoggers.resize(id + 1, nullptr);
    m_textEditLoggers[id] = textEdit;
}

QTextEdit* MessageHandler::getTextEditLogger(size_t id) const
{
    return id < m_textEditLoggers.size() ? m_textEditLoggers[id] : nullptr;
}

void MessageHandler::scrollTextEditsToBottom()
{
    if (m_mainTextEdit != nullptr)
        m_mainTextEdit->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    for (QTextEdit* textEdit : m_textEditLoggers) {
        if (textEdit != nullptr)
            textEdit->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    }
    emit scrolledToBottom();
}

void MessageHandler::reset()
{
    m_level = DEBUG;
    clear();
    if (m_logFile == nullptr)
        return;
    const QString path = m_logFile->fileName();
    closeLogFile();
    openLogFile(path, QStringLiteral("messageHandler(): Can't re-open log file "));
}

void MessageHandler::clear()
{
    // In the batch, not beside it: lines logged before the call never show after it, and those
    // logged after (a re-fill of the view) always do.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.clearViews();
    requestDeliveryLocked();
}

QString MessageHandler::levelTag(LOGLEVEL level)
{
    switch (level) {
    case FATAL:
        return QStringLiteral("  FATAL  ");
    case ERROR:
        return QStringLiteral("  ERROR  ");
    case WARNING:
        return QStringLiteral("  WARNING");
    case INFO:
        return QStringLiteral("  INFO   ");
    case DEBUG:
        return QStringLiteral("  DEBUG  ");
    case TRACE:
        break;
    }
    return QStringLiteral("  TRACE  ");
}

QString MessageHandler::timeStampFormat()
{
    return QStringLiteral("MM/dd/yy hh:mm:ss.zzz");
}

void MessageHandler::clearTextEdits()
{
    if (m_mainTextEdit != nullptr)
        m_mainTextEdit->clear();
    for (QTextEdit* textEdit : m_textEditLoggers) {
        if (textEdit != nullptr)
            textEdit->clear();
    }
}

void MessageHandler::do_resetTextEditsFont()
{
    auto resetFont = [](QTextEdit* textEdit) {
        textEdit->setTextColor(QColor(Qt::black));
        textEdit->setFontWeight(NormalFontWeight);
    };
    if (m_mainTextEdit != nullptr)
        resetFont(m_mainTextEdit);
    for (QTextEdit* textEdit : m_textEditLoggers) {
        if (textEdit != nullptr)
            resetFont(textEdit);
    }
}

void MessageHandler::do_scheduleDelivery()
{
    const qint64 waitMs = DeliveryIntervalMs - m_sinceDelivery.elapsed();
    if (waitMs > 0)
        m_deliveryTimer.start(int(waitMs));
    else
        deliverPending();
}

void MessageHandler::deliverPending()
{
    LogBatch batch(ViewLineLimit);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::swap(batch, m_pending);
        m_deliveryPosted = false;
    }
    m_sinceDelivery.restart();
    if (batch.clearsViews())
        clearTextEdits();
    // The level is tested again now: lowering it hides lines that were on their way.
    const LOGLEVEL shownLevel = getLogLevel();
    for (const auto& [textEditId, lines] : batch.viewLines()) {
        if (QTextEdit* textEdit = textEditFor(textEditId))
            appendPlainLines(*textEdit, lines, shownLevel);
    }
    if (!batch.history().isEmpty())
        emit newLogLines(batch.history());
}

bool MessageHandler::openLogFile(const QString& path, const QString& warningPrefix)
{
    auto* file = new QFile(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Text)) {
        delete file;
        logMessage(WARNING,
                   warningPrefix + QLatin1Char('"') + path + QLatin1Char('"')
                       + QStringLiteral(". Disabling log-file creation!"));
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_logFile = file;
        m_logStream.setDevice(m_logFile);
    }
    return true;
}

void MessageHandler::closeLogFile()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    closeLogFileLocked();
}

void MessageHandler::closeLogFileLocked()
{
    if (m_logFile == nullptr)
        return;
    m_logStream.flush();
    m_logStream.setDevice(nullptr);
    m_logFile->close();
    delete m_logFile;
    m_logFile = nullptr;
}

QTextEdit* MessageHandler::textEditFor(size_t textEditId) const
{
    return textEditId == MainTextEditId ? m_mainTextEdit : getTextEditLogger(textEditId);
}
