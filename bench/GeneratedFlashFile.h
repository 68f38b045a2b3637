#pragma once

// The flash file both benchmarks use: `count` fastboot flash commands of one image parameter
// ("image.bin"), in a configuration that starts in fastboot, and their shared options. Header-only.

#include <QByteArray>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <algorithm>

// What a run over a generated file is asked: --commands (the file's size) and --repeat (runs of
// each measurement, at least one).
struct GeneratedFileRun
{
    int commands = 0;
    int repeat = 1;
};

inline GeneratedFileRun parseGeneratedFileRun(const QCoreApplication& application, const QString& description,
                                              const QString& repeatHelp, const QString& defaultRepeat)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    const QCommandLineOption commandsOption("commands", "Commands of the generated flash file.", "count", "10000");
    const QCommandLineOption repeatOption("repeat", repeatHelp, "count", defaultRepeat);
    parser.addOptions({commandsOption, repeatOption});
    parser.process(application);
    return {parser.value(commandsOption).toInt(), std::max(1, parser.value(repeatOption).toInt())};
}

inline QByteArray generatedFlashFile(int count)
{
    QByteArray commands;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            commands += ",\n";
        commands +=
            QStringLiteral(
                R"(  {"tool": "fastboot", "args": "flash part%1 ${image}", "timeout": 60000, "retry": 1, "description": "Flash part %1"})")
                .arg(i)
                .toUtf8();
    }
    return R"({"flash": {"version": "3.0",
 "parameters": {"image": {"type": "file", "name": "Image", "value": "image.bin", "description": "Image"}},
 "configurations": {"bench": {"name": "Bench", "startState": "pos", "default": true}},
 "commands": [
)" + commands
        + "\n]}}\n";
}

// Writes `content` to `path` whole; false when it cannot.
inline bool writeWholeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
        && file.flush();
}
