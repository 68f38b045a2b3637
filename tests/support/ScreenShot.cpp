/*
 * Checks pixels of a captured image inside a rectangle, against one colour or against another
 * capture, with a per-channel tolerance. The constructor converts the image to RGB32 first. The
 * rectangle is always clipped to the image, so parts outside it count for nothing.
 */
#include "ScreenShot.h"

#include <algorithm>
#include <cstdlib>

namespace {

bool isNear(QRgb pixel, QRgb colour, int tolerance)
{
    // Alpha is ignored. With tolerance 10, (108,0,0) is near (100,0,0) and (111,0,0) is not.
    return std::abs(qRed(pixel) - qRed(colour)) <= tolerance && std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance
        && std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance;
}

} // namespace

ScreenShot::ScreenShot(const QImage& image)
    : m_image(image.convertToFormat(QImage::Format_RGB32))
{ }

double ScreenShot::fractionNear(const QRect& rectangle, const QColor& colour, int tolerance) const
{
    const QRect area = rectangle & m_image.rect();
    // An empty area returns 0 rather than dividing by zero.
    if (area.isEmpty())
        return 0;
    qint64 near = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            near += isNear(m_image.pixel(x, y), colour.rgb(), tolerance);
    // The pixel count is widened to 64 bits before multiplying.
    return double(near) / (qint64(area.width()) * area.height());
}

bool ScreenShot::isUniform(const QRect& rectangle, int tolerance) const
{
    const QRect area = rectangle & m_image.rect();
    // Every pixel is compared with the top-left one, so the result is 1 only when all of them
    // match it.
    return !area.isEmpty() && fractionNear(area, m_image.pixelColor(area.topLeft()), tolerance) == 1;
}

bool ScreenShot::differsFrom(const ScreenShot& other, const QRect& rectangle, int tolerance) const
{
    // Only the overlap of both images is compared; an empty overlap gives false.
    const QRect area = rectangle & m_image.rect() & other.m_image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (!isNear(m_image.pixel(x, y), other.m_image.pixel(x, y), tolerance))
                return true;
    return false;
}
