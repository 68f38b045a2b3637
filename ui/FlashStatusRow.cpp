/*
 * Drives one device's row, made of a kind icon, a progress bar and a status label. The constructor
 * builds four bar style sheets, one per phase colour, on top of the bar's own sheet, and makes the
 * label plain text. showRunner picks the icon from the configuration's start state. showStart,
 * showProgress, showInfo and showFinish follow a flash's news, and each one reveals the bar and
 * icon. clear hides them and resets the bar, styles and text for the next flash.
 */
#include "ui/FlashStatusRow.h"

#include "engine/FlashRunner.h"
#include "loader/FlashFileManager.h"
#include "model/FlashConfiguration.h"
#include "ui/widgets/PlainText.h"

#include <QLabel>
#include <QProgressBar>

#include <limits>

namespace {

// The base sheet comes first, followed by the bar rule and a chunk rule whose colour fills %1.
QString progressStyle(const QString& base, const char* chunkColour)
{
    return base
        + QStringLiteral("QProgressBar::horizontal {text-align: center; border: 1px solid gray;"
                         "border-radius: 3px;background: white;padding: 1px;} "
                         "QProgressBar::chunk:horizontal {background-color: %1;}")
              .arg(QLatin1String(chunkColour));
}

// The status text of a finished flash on its outcome's colour: the bar alone would not show it when
// the flash ended before any progress (a refused start, a device that never came).
QString statusStyle(const char* outcomeColour)
{
    return QStringLiteral("QLabel {background-color: %1; color: black;}").arg(QLatin1String(outcomeColour));
}

// Any start state without its own icon, Unknown included, gets the unknown-file icon.
QString kindIconOf(DeviceState startState)
{
    switch (startState) {
    case DeviceState::DnxFirmware:
        return QStringLiteral(":/icons/icons/blank_file.png");
    case DeviceState::DnxOs:
        return QStringLiteral(":/icons/icons/fastboot_dnx_file.png");
    case DeviceState::ProvisioningOs:
        return QStringLiteral(":/icons/icons/fastboot_file.png");
    case DeviceState::MainOs:
        return QStringLiteral(":/icons/icons/ota_file.png");
    default:
        return QStringLiteral(":/icons/icons/unknown_file.png");
    }
}

} // namespace

FlashStatusRow::FlashStatusRow(QLabel* kindIcon, QProgressBar* progressBar, QLabel* status)
    : m_kindIcon(kindIcon)
    , m_progressBar(progressBar)
    , m_status(status)
{
    // Each style is the bar's sheet at construction plus one chunk colour, so switching between
    // them never stacks one colour's rules onto another's.
    const QString base = progressBar->styleSheet();
    m_styleFlashing = progressStyle(base, "deepskyblue");
    m_styleSuccess = progressStyle(base, "lime");
    m_styleFailure = progressStyle(base, "red");
    m_styleInterrupted = progressStyle(base, "orange");
    m_progressBar->setStyleSheet(m_styleFlashing);
    // The flash file's descriptions, with device values put in, are shown as written.
    m_status->setTextFormat(Qt::PlainText);
}

void FlashStatusRow::scaleToInt(uint64_t done, uint64_t total, int& scaledDone, int& scaledTotal)
{
    const uint64_t limit = uint64_t(std::numeric_limits<int>::max());
    const uint64_t larger = std::max(done, total);
    // The divisor exceeds larger / limit, so both results fit an int. For example, done
    // 3,000,000,000 and total 5,000,000,000 give divisor 5,000,000,000 / 2,147,483,647 + 1 = 3,
    // hence 1,000,000,000 of 1,666,666,666. Values up to the limit keep divisor 1.
    const uint64_t divisor = larger > limit ? larger / limit + 1 : 1;
    scaledDone = int(done / divisor);
    scaledTotal = int(total / divisor);
}

void FlashStatusRow::showRunner(const SharedPointer<FlashRunner>& runner)
{
    const QSharedPointer<FlashConfiguration> configuration = runner ? runner->getConfiguration() : nullptr;
    // A null runner, or one without a configuration, leaves the icon and its tooltip as they were.
    if (!configuration)
        return;
    const QSharedPointer<FlashFileManager> flashFile = configuration->getFlashFileManager<FlashFileManager>();
    m_kindIcon->setToolTip(flashFile ? PlainText::toolTip(flashFile->getFileInfo())
                                     : QStringLiteral("No file information"));
    m_kindIcon->setPixmap(QPixmap(kindIconOf(configuration->getStartState())));
}

void FlashStatusRow::showStart()
{
    // Drops the previous flash's outcome colours from both the bar and the label.
    m_progressBar->setStyleSheet(m_styleFlashing);
    m_status->setStyleSheet(QString());
    show();
}

void FlashStatusRow::showProgress(uint64_t done, uint64_t total)
{
    show();
    int scaledDone = 0;
    int scaledTotal = 0;
    scaleToInt(done, total, scaledDone, scaledTotal);
    m_progressBar->setRange(0, scaledTotal); // 0 .. 0: the bar's busy indicator
    m_progressBar->setValue(scaledDone);
}

void FlashStatusRow::showFinish(FlashTypes::FlashStatus status)
{
    switch (status) {
    case FlashTypes::FlashStatus::Success:
        m_progressBar->setStyleSheet(m_styleSuccess);
        m_status->setStyleSheet(statusStyle("lime"));
        break;
    case FlashTypes::FlashStatus::Failure:
        m_progressBar->setStyleSheet(m_styleFailure);
        m_status->setStyleSheet(statusStyle("red"));
        break;
    case FlashTypes::FlashStatus::Interrupted:
        m_progressBar->setStyleSheet(m_styleInterrupted);
        m_status->setStyleSheet(statusStyle("orange"));
        break;
    }
    // A flash that ended while nothing could be measured: the bar stops its busy indicator.
    if (m_progressBar->maximum() == 0)
        m_progressBar->setRange(0, 1);
    show();
}

void FlashStatusRow::showInfo(const QString& text)
{
    // The text replaces the previous one and is shown as plain text, as set in the constructor.
    show();
    m_status->setText(text);
}

void FlashStatusRow::clear()
{
    // A reused row starts from the flashing colour, an empty 0..100 bar and an unstyled, empty
    // label; only the bar and the icon are hidden.
    m_progressBar->setStyleSheet(m_styleFlashing);
    m_status->setStyleSheet(QString());
    m_progressBar->hide();
    m_progressBar->setValue(0);
    m_progressBar->setMaximum(100);
    m_kindIcon->hide();
    m_status->clear();
}

void FlashStatusRow::show()
{
    // Only the bar and the icon are toggled; nothing in this file changes the status label's
    // visibility.
    m_progressBar->show();
    m_kindIcon->show();
}
