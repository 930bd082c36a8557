/*
 * Computes the ring's path in focusRingBand and fills it in drawFocusRing, while callers first ask
 * showsFocusRing whether to draw at all; setFocusRingShown feeds that answer through a dynamic
 * property on the widget.
 */
#include "UX/toolkit/UXFocusRing.h"

#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UXSystemColors.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QWidget>

namespace UX {

QPainterPath focusRingBand(const QPainterPath &shape, const QRectF &bounds, double width)
{
    if (shape.isEmpty() || width <= 0)
        return QPainterPath();
    QPainterPathStroker stroker;
    // A stroke is centred on the outline, so half of it falls on each side: a width of 3 needs a
    // stroke of 6 to leave 3 outside and 3 inside.
    stroker.setWidth(2 * width);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setCapStyle(Qt::RoundCap);
    const QPainterPath stroke = stroker.createStroke(shape).united(shape);
    const QRectF box = shape.boundingRect();
    // One side without room is enough to move the whole band inside, so the ring does not change
    // sides partway round.
    const bool room = box.left() - bounds.left() >= width && bounds.right() - box.right() >= width &&
                      box.top() - bounds.top() >= width && bounds.bottom() - box.bottom() >= width;
    if (room)
        return stroke.subtracted(shape);
    QPainterPath inner = stroker.createStroke(shape).intersected(shape);
    return inner;
}

namespace {
constexpr const char *kFocusRingShown = "UXFocusRingShown";
} // namespace

bool showsFocusRing(const QWidget &view)
{
    return (view.hasFocus() && view.isVisible()) || view.property(kFocusRingShown).toBool();
}

void setFocusRingShown(QWidget &view, bool shown)
{
    view.setProperty(kFocusRingShown, shown);
    view.update();
}

void drawFocusRing(QPainter &painter, const QPainterPath &shape, const QRectF &bounds)
{
    const QPainterPath band = focusRingBand(shape, bounds);
    if (band.isEmpty())
        return;
    painter.save();
    UX::fillPath(painter, band, keyboardFocusIndicatorColor());
    painter.restore();
}

} // namespace UX
