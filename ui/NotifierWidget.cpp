/*
 * Shows a notification in a panel that slides open and shut by animating its maximum size between
 * zero and a size measured from the text. displayMessage loads the text as HTML, or as a file when
 * it names one that exists, and measures it. It then starts the opening slide, a countdown on the
 * progress bar from 100 to 0, and a single-shot timer of the same length whose timeout starts the
 * closing slide. A new message restarts all three.
 */
#include "ui/NotifierWidget.h"

#include "ui_NotifierWidget.h"

#include <QEasingCurve>
#include <QFileInfo>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr int kSlideMs = 500;
const QSize kClosed(0, 0);

} // namespace

NotifierWidget::NotifierWidget(QWidget* parent)
    : QWidget(parent)
    , LoggedObject(QStringLiteral("Notifier"))
    , ui(std::make_unique<Ui::NotifierWidget>())
{
    ui->setupUi(this);
    setMaximumSize(kClosed);
    m_hideTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, &NotifierWidget::hideWidget);

    m_showAnimation = new QPropertyAnimation(this, "maximumSize", this);
    m_showAnimation->setObjectName(QStringLiteral("showAnimation"));
    m_showAnimation->setDuration(kSlideMs);
    m_showAnimation->setStartValue(kClosed);
    m_showAnimation->setEasingCurve(QEasingCurve::OutCubic);

    m_hideAnimation = new QPropertyAnimation(this, "maximumSize", this);
    m_hideAnimation->setObjectName(QStringLiteral("hideAnimation"));
    m_hideAnimation->setDuration(kSlideMs);
    m_hideAnimation->setStartValue(size());
    m_hideAnimation->setEndValue(kClosed);
    m_hideAnimation->setEasingCurve(QEasingCurve::InCubic);

    m_countdownAnimation = new QVariantAnimation(ui->remainingProgress);
    m_countdownAnimation->setObjectName(QStringLiteral("countdownAnimation"));
    m_countdownAnimation->setDuration(0);
    m_countdownAnimation->setStartValue(100.0);
    m_countdownAnimation->setEndValue(0.0);
    m_countdownAnimation->setEasingCurve(QEasingCurve::Linear);
    connect(m_countdownAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { showRemaining(value.toDouble()); });
}

NotifierWidget::~NotifierWidget()
{
    // The animations drive this widget and its ring: they go first, while both are whole.
    delete m_countdownAnimation;
    delete m_hideAnimation;
    delete m_showAnimation;
}

void NotifierWidget::setRightScrollBarMargin(int margin)
{
    m_rightScrollBarMargin = margin;
    QMargins margins = ui->gridLayout->contentsMargins();
    margins.setRight(margin);
    ui->gridLayout->setContentsMargins(margins);
}

void NotifierWidget::displayMessage(const QString& text, uint64_t durationMs)
{
    // QTimer and the animations take int milliseconds, so 5000000000 ms is cut to 2147483647; the
    // log line below still reports the requested value.
    const int duration = int(std::min<uint64_t>(durationMs, INT_MAX));
    repaint();
    // Collapsed first, so the opening slide starts from zero even while an earlier message is
    // still shown.
    setMaximumSize(kClosed);

    QTextBrowser* browser = ui->m_pkTextBrowser;
    browser->clear();
    const bool isFile = QFileInfo::exists(text);
    // A text naming an existing file is loaded from that file; backslashes become slashes to form
    // the file URL.
    if (isFile)
        browser->setSource(
            QUrl(QStringLiteral("file://") + QString(text).replace(QLatin1Char('\\'), QLatin1Char('/'))));
    else
        browser->setHtml(text);
    logMessage(Logger::INFO, QStringLiteral("Displaying notification during %1 ms").arg(durationMs));

    QSize size = findOptimalSize();
    // Only HTML text no wider than the preferred width is centred.
    if (!isFile && size.width() <= m_preferredSize.width()) {
        browser->setHtml(QStringLiteral("<center>%1</center>").arg(text));
        size = findOptimalSize(); // the centred blocks may have other margins
    }

    m_countdownAnimation->stop();
    m_countdownAnimation->setDuration(duration);
    m_countdownAnimation->start();

    m_showAnimation->stop();
    m_showAnimation->setEndValue(size);
    m_showAnimation->start();

    // Restarted like the countdown, so the hide waits the full duration of the newest message.
    m_hideTimer.start(duration);
}

void NotifierWidget::hideWidget()
{
    // From the current size, which may be partway through the opening slide.
    m_hideAnimation->setStartValue(this->size());
    m_hideAnimation->start();
}

void NotifierWidget::setProgressVisible(bool visible)
{
    ui->remainingProgress->setVisible(visible);
}

QSize NotifierWidget::findOptimalSize()
{
    // Measured on a copy of the browser's document, not on the panel: laid out one paragraph a
    // line it gives the width the text would like, then, at the width it gets, the height it needs.
    const QTextBrowser* browser = ui->m_pkTextBrowser;
    const std::unique_ptr<QTextDocument> document(browser->document()->clone());
    const int frame = 2 * browser->frameWidth();
    // Room for the browser's vertical scroll bar too: while the panel slides open the bar shows,
    // and the text must not wrap into a second line beside it.
    const int chrome = frame + m_rightScrollBarMargin + browser->verticalScrollBar()->sizeHint().width();
    // widest never falls below the preferred width, so the clamp's lower bound stays below its
    // upper one; with no parent the width is unbounded. Example: preferred 300, chrome 30 and
    // parent 800 give widest 770 and bounds 270 to 740, so an ideal width of 500 yields a panel
    // 530 wide.
    const int widest = parentWidget() ? std::max(m_preferredSize.width(), parentWidget()->width() - chrome)
                                      : QWIDGETSIZE_MAX;
    // A negative width turns wrapping off, so idealWidth gives the widest paragraph on one line.
    document->setTextWidth(-1);
    const int textWidth = std::clamp(int(std::ceil(document->idealWidth())), m_preferredSize.width() - chrome,
                                     widest - chrome);
    document->setTextWidth(textWidth);
    const int height = int(std::ceil(document->size().height())) + frame;
    // Never smaller than the preferred size in either direction.
    return QSize(std::max(textWidth + chrome, m_preferredSize.width()), std::max(height, m_preferredSize.height()));
}

void NotifierWidget::showRemaining(double percent)
{
    ui->remainingProgress->setRange(0, 100);
    ui->remainingProgress->setValue(qRound(percent));
}
