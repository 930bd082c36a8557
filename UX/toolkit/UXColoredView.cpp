/*
 * Fills the view's bounds with an optional colour, folding an invalid QColor into the empty state
 * so drawing tests one condition.
 */
#include "UX/toolkit/UXColoredView.h"

#include "UX/toolkit/NSBezierPath+UX.h"

void UXColoredView::setBackgroundColor(std::optional<QColor> color)
{
    if (color && !color->isValid())
        color.reset();
    m_BackgroundColor = color;
    setNeedsDisplay();
}

void UXColoredView::drawRect(QPainter &painter, const QRectF &)
{
    if (m_BackgroundColor)
        UXFillRect(painter, *m_BackgroundColor, bounds());
}
