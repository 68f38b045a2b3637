#pragma once

// Aborts the evaluation of a run's script once the run is cancelled, so that a script stuck in a
// loop cannot hold a stopped flash. It checks at every statement the engine reports and whenever
// the evaluation's watch timer asks (tight loops report no statements), and remembers the last
// line of the evaluated script reached. Before each statement it also ends an evaluation whose
// scope holds a text too long for the engine (ScriptTextWatch). Owned by the run's
// FlashScriptEngine; called on the run's thread only.

#include <QScriptEngineAgent>
#include <QString>

#include <set>

class FlashRunner;

class FlashScriptEngineAgent : public QScriptEngineAgent
{
public:
    FlashScriptEngineAgent(QScriptEngine* engine, const FlashRunner& runner);

    void scriptLoad(qint64 id, const QString& program, const QString& fileName, int baseLineNumber) override;
    void scriptUnload(qint64 id) override;
    void positionChange(qint64 scriptId, int lineNumber, int columnNumber) override;

    void abortWhenCancelled();
    // Line of the statement that was running when the evaluation was aborted; 0 when it was not.
    int abortedLine() const;
    // Line of the last statement the evaluation reached.
    int lastLine() const;
    // The error that ended the evaluation for a text too long, and its line; null when none did.
    QString refusal() const;
    int refusedLine() const;
    // Before each evaluation.
    void reset();

private:
    void refuseLongTexts();

    const FlashRunner& m_runner;
    std::set<qint64> m_guardScripts; // the wrappers of guarded built-ins: their lines are not the script's
    int m_line = 1;
    int m_abortedLine = 0;
    QString m_refusal;
    int m_refusedLine = 0;
};
