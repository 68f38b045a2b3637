// Fuzz target: the script engine of a flash run, as a flash file's preconditions, success
// conditions and value scripts reach it. The input, as UTF-8, is a script: its ${...} references are
// rewritten as a command's are, it runs in a fresh run's engine with the values a success condition
// and a value script see, and its result is converted as a value script's is. A script still running
// after a second is cancelled, as a Stop would cancel it. No input may crash the program or keep it.

#include "engine/FlashRunner.h"
#include "engine/FlashScriptEngine.h"
#include "tests/fuzz/FuzzEnvironment.h"
#include "tests/fuzz/FuzzTarget.h"

#include <QScriptValue>
#include <QString>
#include <QTimer>

namespace {

constexpr int kRunMs = 1000;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzEnvironment::setUp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzEnvironment::beginInput();
    const QString script = FlashScriptEngine::escapeFlashParameters(
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    {
        // A run of its own: what one script leaves in the engine's built-ins never reaches the next.
        FlashRunner runner;
        // The engine handles this thread's events while it runs a script: the stop comes on time.
        QTimer stop;
        stop.setSingleShot(true);
        QObject::connect(&stop, &QTimer::timeout, [&runner] { runner.cancel(); });
        stop.start(kRunMs);

        const FlashScriptEngine::ScriptValues values{
            {QStringLiteral("$code"), QScriptValue(0)},
            {QStringLiteral("$output"), QScriptValue(QStringLiteral("OKAY\n"))},
            {QStringLiteral("$1"), QScriptValue(QStringLiteral("capture"))}};
        QScriptValue result;
        int line = 0;
        if (runner.executeScript(script, result, line, values)) {
            FlashScriptEngine::ScriptValueToVariant(result);
            runner.getScriptEngine().toText(result);
        }
    }
    FuzzEnvironment::endInput();
    return 0;
}
