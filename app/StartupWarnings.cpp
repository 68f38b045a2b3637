#include "app/StartupWarnings.h"

#include "core/MessageHandler.h"

#include <QThread>

void StartupWarnings::collectDuring(const std::function<void()>& step)
{
    MessageHandler* const log = MessageHandler::instance();
    QThread* const thread = QThread::currentThread();
    // A functor without a context object runs in the thread that logs: other threads' lines are
    // not the step's, and they go their own way.
    const QMetaObject::Connection connection = QObject::connect(
        log, &MessageHandler::newLog, [this, thread](LOGLEVEL level, const QString&, const QString& text) {
            if (level <= WARNING && QThread::currentThread() == thread)
                m_lines.append({level, text});
        });
    struct Disconnect
    {
        const QMetaObject::Connection& connection;
        ~Disconnect() { QObject::disconnect(connection); }
    } disconnect{connection};
    step();
}

void StartupWarnings::writeAgain()
{
    MessageHandler* const log = MessageHandler::instance();
    for (const auto& line : qAsConst(m_lines))
        log->logMessage(line.first, line.second);
    m_lines.clear();
}
