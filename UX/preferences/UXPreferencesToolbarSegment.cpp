/*
 * Paints a flat strip: an optional fill over the whole bounds, then optional border lines on top
 * of it, with each colour setter asking for a redraw so that a new colour shows.
 */
#include "UX/preferences/UXPreferencesToolbarSegment.h"

#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/UXGeometry.h"

void UXPreferencesToolbarSegment::setFillColor(const QColor &color)
{
    m_FillColor = color;
    setNeedsDisplay();
}

void UXPreferencesToolbarSegment::setBorderColor(const QColor &color)
{
    m_BorderColor = color;
    setNeedsDisplay();
}

void UXPreferencesToolbarSegment::drawRect(QPainter &painter, const QRectF &dirtyRect)
{
    if (m_FillColor.isValid())
        UXFillRect(painter, m_FillColor, bounds());
    // Tested after the fill, so a strip without a border colour still gets its background.
    if (!m_BorderColor.isValid())
        return;
    // Along the edges of the rectangle being redrawn, half a point inside.
    const QRectF r = dirtyRect.intersected(bounds());
    UXDrawLine(painter, m_BorderColor, QPointF(r.x(), UX::maxY(r) - 0.5), QPointF(UX::maxX(r), UX::maxY(r) - 0.5));
    UXDrawLine(painter, m_BorderColor, QPointF(r.x(), r.y() + 0.5), QPointF(UX::maxX(r), r.y() + 0.5));
}
