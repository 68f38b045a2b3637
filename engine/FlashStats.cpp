/*
 * Keeps the counters of FlashStats and the statistics file. handleResult is the entry point: it
 * sorts a result into success, interruption or failure, bumps the matching counters, each
 * increment emitting its signal, and, while a file is open, appends the line built by statsLine.
 * setStatsFile and setSaveStatsFile swap the file and the stream's device together, and writeLine
 * reports a failed write and clears the error so that later lines are still tried.
 */
#include "engine/FlashStats.h"

#include "core/ApplicationLog.h"
#include "engine/CommandFailure.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>

const QString FlashStats::fileStatsNameDefault = QStringLiteral("plovt-stats.csv");

namespace {

// A text from a device as one field of a line: no separator, no line break, no control character.
QString asField(const QString& text)
{
    // For example "AB;12\n" becomes "AB_12_": the separator and the control character are both
    // replaced.
    QString field = text;
    for (QChar& c : field) {
        if (c == QLatin1Char(';') || c.category() == QChar::Other_Control || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = QLatin1Char('_');
    }
    return field;
}

} // namespace

FlashStats::FlashStats()
    : m_fileName(QDir::homePath() + QLatin1Char('/') + fileStatsNameDefault)
{ }

FlashStats::~FlashStats()
{
    qDebug() << "destructor FileStat";
    if (m_file)
        m_file->close();
    m_file.reset();
    qDebug() << "destructor FileStat OK";
}

bool FlashStats::setStatsFile(const QString& name)
{
    // Same name and still open: the open file is kept instead of being opened a second time.
    if (m_file && m_fileName == name)
        return true;
    auto file = std::make_unique<QFile>(name);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        ApplicationLog::write(ERROR, QStringLiteral("FlashStats module cannot open %1 file").arg(name));
        return false;
    }
    // The stream is detached before the move destroys the old QFile, so it never points at a
    // deleted device.
    m_stream.setDevice(nullptr);
    m_file = std::move(file);
    m_stream.setDevice(m_file.get());
    m_fileName = name;
    return true;
}

QString FlashStats::getStatFileName() const
{
    return m_fileName;
}

void FlashStats::setSaveStatsFile(bool enable, const QString& name)
{
    if (enable) {
        // A failure to open is reported by setStatsFile's own ERROR line.
        setStatsFile(name);
        ApplicationLog::write(INFO, QStringLiteral("Statistics record enabled to ") + name);
        return;
    }
    // The stream is detached before reset closes and deletes the file; m_fileName keeps the last
    // name.
    m_stream.setDevice(nullptr);
    m_file.reset();
    ApplicationLog::write(INFO, QStringLiteral("Statistics record stopped"));
}

QString FlashStats::statsLine(const QDateTime& now, const QString& serial, const QString& result, const QString& detail)
{
    return QStringList{now.toString(QStringLiteral("yyyy.MM.dd")), now.toString(QStringLiteral("hh:mm:ss")),
                       asField(serial), result, detail}
        .join(QLatin1Char(';'));
}

void FlashStats::handleResult(FlashDevice2Ptr device, FlashTypes::FlashStatus status, FlashTypes::CommandType type)
{
    // The SoC serial names the device in the line; "?" stands for a missing device.
    const QString serial = device ? device->getSocSerial() : QStringLiteral("?");
    QString result;
    QString detail;
    // Any other status counts nothing and, while recording, writes a line with empty result and
    // detail.
    switch (status) {
    case FlashTypes::FlashStatus::Success:
        incrSuccessFlash();
        result = detail = QStringLiteral("SUCCESS");
        break;
    case FlashTypes::FlashStatus::Interrupted:
        incrInterruptedFlash();
        result = detail = QStringLiteral("INTERRUPTED");
        break;
    case FlashTypes::FlashStatus::Failure:
        // The type's own counter is bumped before the overall failure counter, so its signal goes
        // out first.
        detail = countFailure(type);
        incrFailFlash();
        result = QStringLiteral("FAIL");
        break;
    default:
        break;
    }
    if (m_file)
        writeLine(statsLine(QDateTime::currentDateTime(), serial, result, detail));
}

QString FlashStats::countFailure(FlashTypes::CommandType type)
{
    // The entry gives the type's counter method and detail word; a null countFailure means a
    // detail word without counter.
    const CommandFailure* failure = findCommandFailure(type);
    if (!failure)
        return QString();
    if (failure->countFailure)
        (this->*failure->countFailure)();
    return QString::fromLatin1(failure->statsDetail);
}

void FlashStats::writeLine(const QString& line)
{
    ApplicationLog::write(TRACE, QStringLiteral("Writing flash result to the statistic file ..."));
    m_stream << line << '\n';
    // Flushed at once, so each line reaches the file before the next result is handled.
    m_stream.flush();
    if (m_stream.status() != QTextStream::Ok || m_file->error() != QFileDevice::NoError) {
        ApplicationLog::write(ERROR,
                              QStringLiteral("Flash result '%1' could not be written to the statistic file %2: %3")
                                  .arg(line, m_fileName, m_file->errorString()));
        // Both error states are cleared, so the next line is tried and its own failure detected.
        m_stream.resetStatus();
        m_file->unsetError();
        return;
    }
    ApplicationLog::write(
        INFO, QStringLiteral("Flash result '") + line.trimmed() + QStringLiteral("' added to the statistic file"));
}

void FlashStats::emitGlobal()
{
    emit handsetGobalStatUpdated(quint64(m_success), quint64(m_failure), quint64(m_interrupted), quint64(m_total));
}

void FlashStats::update()
{
    emitGlobal();
    emit handsetIFWIFailure(m_ifwiFailures);
    emit handsetAdbEnumFailure(m_enumerationFailures);
    emit handsetModemFailure(m_modemFailures);
    emit handsetOsFailure(m_osFailures);
    emit handsetDfuFailure(m_dfuFailures);
}

void FlashStats::do_reset()
{
    m_total = m_success = m_interrupted = m_failure = 0;
    m_ifwiFailures = m_enumerationFailures = m_modemFailures = m_osFailures = 0;
    emitGlobal();
    emit handsetIFWIFailure(m_ifwiFailures);
    emit handsetAdbEnumFailure(m_enumerationFailures);
    emit handsetModemFailure(m_modemFailures);
    emit handsetOsFailure(m_osFailures);
}

void FlashStats::incrSuccessFlash()
{
    ++m_success;
    ++m_total;
    emitGlobal();
}

void FlashStats::incrInterruptedFlash()
{
    ++m_interrupted;
    ++m_total;
    emitGlobal();
}

void FlashStats::incrFailFlash()
{
    ++m_failure;
    ++m_total;
    emitGlobal();
}

void FlashStats::incrFailFlashIFWI()
{
    // Pre-increment: the signal carries the new count, such as 3 after the third IFWI failure.
    emit handsetIFWIFailure(++m_ifwiFailures);
}

void FlashStats::incrFailAbdEnum()
{
    emit handsetAdbEnumFailure(++m_enumerationFailures);
}

void FlashStats::incrFailFlashModem()
{
    emit handsetModemFailure(++m_modemFailures);
}

void FlashStats::incrFailFlashOs()
{
    emit handsetOsFailure(++m_osFailures);
}

void FlashStats::incrFailDfu()
{
    emit handsetDfuFailure(++m_dfuFailures);
}

void FlashStats::incrFailController()
{
    emit phoneControllerFailure(++m_controllerFailures);
}
