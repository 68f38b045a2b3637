/*
 * Draws a QProgressBar as a ring. paintEvent asks percentageForPaint for the share to fill, and
 * that call also switches busy mode, for a range of 0 .. 0, by starting or stopping the QTimeLine.
 * In busy mode the timeline's frames, 100 down to 0 once a second, reach setBusyIndicatorValue,
 * which stores the frame and repaints, so each paint rotates a fixed 60-degree arc. Otherwise the
 * arc covers the value's percentage of a full turn from m_startAngle.
 */
#include "ui/CircleProgressBar.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTimeLine>

namespace {

const QColor kBorderColor(0, 174, 239);
const QColor kGrooveColor(0, 174, 239);
const QColor kChunkColor(0, 66, 128);
const int kBusyTurnMs = 1000;
const double kBusyArcDegrees = 60.0;

} // namespace

CircleProgressBar::CircleProgressBar(QWidget* parent)
    : QProgressBar(parent)
    , m_busyTimeline(new QTimeLine(kBusyTurnMs, this))
{
    setMaximumHeight(40);
    setMinimumWidth(40);
    // A loop count of 0 makes the timeline repeat until it is stopped.
    m_busyTimeline->setLoopCount(0);
    m_busyTimeline->setFrameRange(0, 100);
    // Frames count down, so the arc turns clockwise.
    m_busyTimeline->setDirection(QTimeLine::Backward);
    m_busyTimeline->setEasingCurve(QEasingCurve::Linear);
    setValue(0);
    setTextVisible(true);
    connect(m_busyTimeline, &QTimeLine::frameChanged, this, &CircleProgressBar::setBusyIndicatorValue);
    setMaximum(100);
    setMinimum(0);
}

void CircleProgressBar::setStartAngle(double degrees)
{
    m_startAngle = degrees;
}

void CircleProgressBar::setTransparentCenter(bool transparent)
{
    m_transparentCenter = transparent;
}

void CircleProgressBar::setValueVisible(bool visible)
{
    m_valueVisible = visible;
}

bool CircleProgressBar::isBusyAnimationRunning() const
{
    return m_busyTimeline->state() == QTimeLine::Running;
}

void CircleProgressBar::setBusyIndicatorValue(int value)
{
    m_busyIndicatorValue = value;
    update();
}

double CircleProgressBar::percentageForPaint(bool& busy)
{
    busy = minimum() == 0 && maximum() == 0;
    if (!busy) {
        m_busyTimeline->stop();
        // The minimum is not subtracted: value 25 with maximum 50 gives 50.0, and a maximum of 0
        // with a non-zero minimum returns the raw value.
        return maximum() != 0 ? double(value()) / maximum() * 100.0 : double(value());
    }
    // A timeline already going keeps its last frame; only the first busy paint starts it, from
    // frame 0.
    if (m_busyTimeline->state() != QTimeLine::NotRunning)
        return m_busyIndicatorValue;
    m_busyTimeline->start();
    m_busyIndicatorValue = 0;
    return 0.0;
}

void CircleProgressBar::paintEvent(QPaintEvent* event)
{
    bool busy = false;
    const double percentage = percentageForPaint(busy);
    const int w = width();
    const int h = height();
    const QPointF centre((w - 1) / 2, (h - 1) / 2);
    const double outerRx = 0.6 * (w / 2);
    const double outerRy = 0.6 * (h / 2);
    const double innerRx = 0.4 * (w / 2);
    const double innerRy = 0.4 * (h / 2);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF outerRect(0, 0, 0.6 * w, 0.6 * h);
    outerRect.moveCenter(centre);
    QRectF innerRect(0, 0, 0.4 * w, 0.4 * h);
    innerRect.moveCenter(centre);
    // The painter's first state is saved so the text can be drawn with the default pen and brush
    // after the fills have changed them.
    const bool showValue = !busy && m_valueVisible;
    if (showValue)
        painter.save();

    // Both ellipses go in one path: under the path's default odd-even fill the inner one stays a
    // hole, so only the groove band is filled.
    QPainterPath ring;
    ring.addEllipse(centre, outerRx, outerRy);
    ring.addEllipse(centre, innerRx, innerRy);
    painter.setPen(QPen(QBrush(kBorderColor), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(kGrooveColor);
    painter.drawPath(ring);

    // Qt angles are degrees counter-clockwise from three o'clock, so the default 90 is twelve
    // o'clock and a negative span runs clockwise. At 25% the span is -90, a quarter from twelve to
    // three. At busy frame 50 the start is (50 - 30) * 3.6 = 72 and the span -60, ending at 12; as
    // the frames fall the arc turns clockwise.
    const double startAngle = busy ? (percentage - 30.0) * 3.6 : m_startAngle;
    const double span = busy ? -kBusyArcDegrees : -3.6 * percentage;
    // Each arcTo from the centre makes a wedge; the inner wedge overlaps the outer one, and the
    // odd-even rule leaves only the ring's band of it filled.
    QPainterPath arc;
    arc.moveTo(centre);
    arc.arcTo(outerRect, startAngle, span);
    arc.moveTo(centre);
    arc.arcTo(innerRect, startAngle, span);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kChunkColor);
    painter.drawPath(arc.simplified());

    if (!m_transparentCenter) {
        painter.setBrush(Qt::white);
        // Half a pixel inside the hole so the groove's border stays visible.
        painter.drawEllipse(centre, innerRx - 0.5, innerRy - 0.5);
    }
    if (showValue) {
        // An empty range such as 5 .. 5 gets no text. The percentage is truncated, so 49.9 shows
        // as "49%".
        const QString text = minimum() == maximum() ? QString() : QString::number(int(percentage)) + QLatin1Char('%');
        painter.restore();
        style()->drawItemText(&painter, rect(), Qt::AlignCenter, palette(), true, text);
    }
    event->accept();
}
