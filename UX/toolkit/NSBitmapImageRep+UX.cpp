/*
 * Creates transparent images sized in points and opens a painter that draws straight into the
 * caller's image, so the image must outlive the context.
 */
#include "UX/toolkit/NSBitmapImageRep+UX.h"

#include "UX/toolkit/UXPainting.h"

#include <cmath>

namespace UX {

QImage newImage(const QSizeF &points, double scale)
{
    // The small allowance absorbs rounding error: 100 points at scale 1.1 compute to slightly over
    // 110 and would otherwise become 111 pixels.
    const QSize pixels(std::max(0, int(std::ceil(points.width() * scale - 1e-9))),
                       std::max(0, int(std::ceil(points.height() * scale - 1e-9))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

QSizeF imageSize(const QImage &image)
{
    return image.deviceIndependentSize();
}

} // namespace UX

UXBitmapContext::UXBitmapContext(QImage &image, bool flipped)
    : m_Flipped(flipped), m_Flip(m_Painter, flipped)
{
    m_Painter.begin(&image);
    UX::preparePainter(m_Painter);
    if (!flipped) {
        // The translation has to come before the mirroring, so that y = 0 lands on the bottom edge
        // and y = height on the top one.
        m_Painter.translate(0, image.deviceIndependentSize().height());
        m_Painter.scale(1, -1);
    }
}

UXBitmapContext::~UXBitmapContext()
{
    if (m_Painter.isActive())
        m_Painter.end();
}
