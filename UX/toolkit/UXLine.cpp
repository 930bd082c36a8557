/*
 * Paints a separator as two strips one point thick, side by side, each filled with a gradient that
 * fades toward both ends. drawRect() takes the orientation from the bounds, gets the strips from
 * lightRect() and darkRect(), and colours them through fadingGradient() with the shared style.
 */
#include "UX/toolkit/UXLine.h"

#include "UX/toolkit/NSColor+UX.h"

#include <QPainter>

const UXLineStyle &UXLineStyle::standard()
{
    static const UXLineStyle style{UX::colorWithCalibratedRGBA(1, 1, 1, 0.55), UX::colorWithCalibratedRGBA(0, 0, 0, 0.2),
                                   0.35, 0.65};
    return style;
}

QRectF UXLine::lightRect() const
{
    const QRectF b = bounds();
    return isHorizontal() ? QRectF(b.x(), b.y(), b.width(), 1) : QRectF(b.x(), b.y(), 1, b.height());
}

QRectF UXLine::darkRect() const
{
    const QRectF b = bounds();
    return isHorizontal() ? QRectF(b.x(), b.y() + 1, b.width(), 1) : QRectF(b.x() + 1, b.y(), 1, b.height());
}

QLinearGradient UXLine::fadingGradient(const QColor &color, const QRectF &rect, bool horizontal)
{
    const UXLineStyle &style = UXLineStyle::standard();
    // Only the coordinate along the line varies. For a strip 200 long starting at 0 the colour
    // climbs until 70, holds to 130 and is gone at 200.
    QLinearGradient gradient = horizontal ? QLinearGradient(UX::minX(rect), 0, UX::maxX(rect), 0)
                                          : QLinearGradient(0, UX::minY(rect), 0, UX::maxY(rect));
    QColor clear = color;
    clear.setAlphaF(0);
    gradient.setColorAt(0, clear);
    gradient.setColorAt(style.fadeInEnd, color);
    gradient.setColorAt(style.fadeOutStart, color);
    gradient.setColorAt(1, clear);
    return gradient;
}

void UXLine::drawRect(QPainter &painter, const QRectF &dirtyRect)
{
    const UXLineStyle &style = UXLineStyle::standard();
    const bool horizontal = isHorizontal();
    painter.save();
    // Intersecting keeps the clip already set on the painter; restore() then drops this one.
    painter.setClipRect(dirtyRect, Qt::IntersectClip);
    const QRectF light = lightRect();
    const QRectF dark = darkRect();
    painter.fillRect(light, fadingGradient(style.lightColor, light, horizontal));
    painter.fillRect(dark, fadingGradient(style.darkColor, dark, horizontal));
    painter.restore();
}
