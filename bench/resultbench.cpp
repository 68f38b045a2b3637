// Cost of writing a flash result file whose content template repeats a keyword many times.
//
//   resultbench [--keywords 200000] [--repeat 3]
//
// Sets the result content to N × "${serial}" and has FlashLogger::logResult write the result of a
// device with a 16-character serial into a temporary folder, best of R runs. Expanding the
// template is one pass over it: the time grows with N, not with N². Exits 2 when the set-up or a
// write fails.

#include "core/FMConst.h"
#include "core/MetaTypes.h"
#include "engine/FlashLogger.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Writing a result file whose template repeats a keyword.");
    parser.addHelpOption();
    const QCommandLineOption keywordsOption("keywords", "Keywords in the content template.", "count", "200000");
    const QCommandLineOption repeatOption("repeat", "Runs.", "count", "3");
    parser.addOptions({keywordsOption, repeatOption});
    parser.process(application);
    registerMetaTypes();

    const int keywords = parser.value(keywordsOption).toInt();
    const int repeat = std::max(1, parser.value(repeatOption).toInt());
    QTemporaryDir folder;
    if (!folder.isValid() || keywords < 0)
        return 2;
    const QString serial = QStringLiteral("SERIAL0123456789");
    FMConst::setLogDirectory(folder.path());
    FMConst::setFlashLogResultEnabled(true);
    FMConst::setFlashLogResultFileNamePattern(QStringLiteral("${serial}.txt"));
    FMConst::setFlashLogResultContent(QStringLiteral("${serial}").repeated(keywords));

    DummyDevice data;
    data.setPort(PortNumber::usbPort(QStringLiteral("1-2")));
    data.setSerial(serial);
    const FlashDevice2Ptr device(new FlashDevice2(data, nullptr));
    FlashLogger logger;
    const QFileInfo result(QDir(folder.path()).filePath(serial + QStringLiteral(".txt")));

    qint64 best = -1;
    for (int run = 0; run < repeat; ++run) {
        QElapsedTimer clock;
        clock.start();
        logger.logResult(device, FlashTypes::FlashStatus::Success, FlashTypes::CommandType::Adb);
        const qint64 elapsed = clock.nsecsElapsed();
        best = best < 0 ? elapsed : std::min(best, elapsed);
        if (QFileInfo(result.filePath()).size() != qint64(keywords) * serial.size())
            return 2;
    }
    QTextStream(stdout) << keywords << " keywords: " << QString::number(double(best) / 1e6, 'f', 1)
                        << " ms for one result file of " << QFileInfo(result.filePath()).size() << " bytes\n";
    return 0;
}
