#include "engine/FlashScriptEngineAgent.h"

#include "engine/FlashRunner.h"
#include "engine/ScriptBuiltinGuard.h"
#include "engine/ScriptTextWatch.h"

#include <QScriptEngine>

FlashScriptEngineAgent::FlashScriptEngineAgent(QScriptEngine* engine, const FlashRunner& runner)
    : QScriptEngineAgent(engine)
    , m_runner(runner)
{ }

void FlashScriptEngineAgent::scriptLoad(qint64 id, const QString&, const QString& fileName, int)
{
    if (fileName == ScriptBuiltinGuard::scriptName())
        m_guardScripts.insert(id);
}

void FlashScriptEngineAgent::scriptUnload(qint64 id)
{
    m_guardScripts.erase(id);
}

void FlashScriptEngineAgent::positionChange(qint64 scriptId, int lineNumber, int)
{
    if (lineNumber > 0 && m_guardScripts.count(scriptId) == 0)
        m_line = lineNumber;
    refuseLongTexts();
    abortWhenCancelled();
}

void FlashScriptEngineAgent::refuseLongTexts()
{
    if (m_refusal.isNull()) {
        const QString holder = ScriptTextWatch::longTextHolder(*engine()->currentContext());
        if (holder.isNull())
            return;
        m_refusal = ScriptTextWatch::refusal(holder);
        m_refusedLine = m_line;
    }
    // As a cancel: the evaluations around a text given to eval end at their next statement.
    if (engine()->isEvaluating())
        engine()->abortEvaluation();
}

void FlashScriptEngineAgent::abortWhenCancelled()
{
    if (!m_runner.isCancelled() || !engine()->isEvaluating())
        return;
    if (m_abortedLine == 0)
        m_abortedLine = m_line;
    // An abort ends the innermost evaluation only (a text given to eval runs as one): the
    // evaluation around it is aborted at its next statement.
    engine()->abortEvaluation();
}

int FlashScriptEngineAgent::abortedLine() const
{
    return m_abortedLine;
}

int FlashScriptEngineAgent::lastLine() const
{
    return m_line;
}

QString FlashScriptEngineAgent::refusal() const
{
    return m_refusal;
}

int FlashScriptEngineAgent::refusedLine() const
{
    return m_refusedLine;
}

void FlashScriptEngineAgent::reset()
{
    m_line = 1;
    m_abortedLine = 0;
    m_refusal.clear();
    m_refusedLine = 0;
}
