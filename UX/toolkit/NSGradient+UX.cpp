/*
 * Turns a pair of colours into Qt linear or radial gradients and fills rectangles, paths and
 * stroke outlines with them. The geometry is worked out in linearGradient and radialGradient, from
 * the rectangle drawn or from the bounds of the path. Rounded shapes are first made into paths,
 * and strokes into the outline of the stroke, so both end in the same path fills. The named
 * gradients and the free functions at the end are built on the class.
 */
#include "UX/toolkit/NSGradient+UX.h"

#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

UXGradient::UXGradient(const QColor &startingColor, const QColor &endingColor)
    : m_Start(startingColor), m_End(endingColor)
{
}

// Works outwards from the centre: half is the rectangle's half-size projected on the direction.
// For 200 × 100 at 90 degrees the direction is (0, 1) and half is 50, which puts the ends on the
// minimum and maximum y; for 100 × 100 at 45 degrees half is about 70.7 and the ends are two
// opposite corners.
QLinearGradient UXGradient::linearGradient(const QRectF &rect, double angle) const
{
    const double a = angle * 3.14159265358979323846 / 180.0;
    const QPointF direction(std::cos(a), std::sin(a));
    // The absolute values keep half positive when the direction points backwards. At 270 degrees
    // the direction is (0, -1), so the start colour sits at the maximum y, with the same length as
    // at 90.
    const double half = std::abs(rect.width() / 2 * direction.x()) + std::abs(rect.height() / 2 * direction.y());
    const QPointF center = rect.center();
    QLinearGradient gradient(center - half * direction, center + half * direction);
    gradient.setColorAt(0, m_Start);
    gradient.setColorAt(1, m_End);
    return gradient;
}

QRadialGradient UXGradient::radialGradient(const QRectF &rect, const QPointF &relative) const
{
    // Half the size makes 1 reach an edge: for x from 0 to 100, a relative 0.5 gives 50 + 0.5 * 50
    // = 75. Values beyond ±1 are not clamped and put the centre outside.
    const QPointF center(rect.center().x() + relative.x() * rect.width() / 2,
                         rect.center().y() + relative.y() * rect.height() / 2);
    double radius = 0;
    // Which corner is farthest depends on the centre, so all four are measured. For a 100 × 100
    // square the radius is about 70.7 from the middle and 141.4 from a corner.
    for (const QPointF &corner : {rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight()})
        radius = std::max(radius, std::hypot(corner.x() - center.x(), corner.y() - center.y()));
    QRadialGradient gradient(center, radius);
    gradient.setColorAt(0, m_Start);
    gradient.setColorAt(1, m_End);
    return gradient;
}

void UXGradient::drawInRect(QPainter &painter, const QRectF &rect, double angle) const
{
    painter.fillRect(rect, QBrush(linearGradient(rect, angle)));
}

// The angle applies to the bounding rectangle, not the shape, so a shape may miss the pure
// colours: a circle 100 across at 45 degrees covers only about 15% to 85% of the gradient.
void UXGradient::drawInBezierPath(QPainter &painter, const QPainterPath &path, double angle) const
{
    painter.fillPath(path, QBrush(linearGradient(path.boundingRect(), angle)));
}

void UXGradient::drawInRect(QPainter &painter, const QRectF &rect, const QPointF &relativeCenterPosition) const
{
    painter.fillRect(rect, QBrush(radialGradient(rect, relativeCenterPosition)));
}

void UXGradient::drawInBezierPath(QPainter &painter, const QPainterPath &path,
                                  const QPointF &relativeCenterPosition) const
{
    painter.fillPath(path, QBrush(radialGradient(path.boundingRect(), relativeCenterPosition)));
}

void UXGradient::drawInRoundedRect(QPainter &painter, const QRectF &rect, double radius, double angle) const
{
    drawInBezierPath(painter, UX::bezierPathWithRoundedRect(rect, radius), angle);
}

void UXGradient::drawInRoundedRect(QPainter &painter, const QRectF &rect, double xRadius, double yRadius,
                                   double angle) const
{
    drawInBezierPath(painter, UX::bezierPathWithRoundedRect(rect, xRadius, yRadius), angle);
}

// The stroke is turned into a shape and filled, so the gradient crosses the whole outline once.
// The painter's pen has to be set up before the call, since its cap and join shape that outline.
void UXGradient::strokeInBezierPath(QPainter &painter, const QPainterPath &path, double width, double angle) const
{
    drawInBezierPath(painter, UX::strokedPathWithWidth(path, width, painter), angle);
}

void UXGradient::strokeInRect(QPainter &painter, const QRectF &rect, double width, double angle) const
{
    strokeInBezierPath(painter, UX::bezierPathWithRect(rect), width, angle);
}

// The count of doubles picks the overload: three here are radius, width and angle, and a fourth
// means separate x and y radii. Swapped arguments still compile.
void UXGradient::strokeInRoundedRect(QPainter &painter, const QRectF &rect, double radius, double width,
                                     double angle) const
{
    strokeInBezierPath(painter, UX::bezierPathWithRoundedRect(rect, radius), width, angle);
}

void UXGradient::strokeInRoundedRect(QPainter &painter, const QRectF &rect, double xRadius, double yRadius,
                                     double width, double angle) const
{
    strokeInBezierPath(painter, UX::bezierPathWithRoundedRect(rect, xRadius, yRadius), width, angle);
}

void UXGradient::strokeInBezierPath(QPainter &painter, const QPainterPath &path, double width,
                                    const QPointF &relativeCenterPosition) const
{
    drawInBezierPath(painter, UX::strokedPathWithWidth(path, width, painter), relativeCenterPosition);
}

void UXGradient::strokeInRect(QPainter &painter, const QRectF &rect, double width,
                              const QPointF &relativeCenterPosition) const
{
    strokeInBezierPath(painter, UX::bezierPathWithRect(rect), width, relativeCenterPosition);
}

void UXGradient::strokeInRoundedRect(QPainter &painter, const QRectF &rect, double radius, double width,
                                     const QPointF &relativeCenterPosition) const
{
    strokeInBezierPath(painter, UX::bezierPathWithRoundedRect(rect, radius), width, relativeCenterPosition);
}

void UXGradient::strokeInRoundedRect(QPainter &painter, const QRectF &rect, double xRadius, double yRadius,
                                     double width, const QPointF &relativeCenterPosition) const
{
    strokeInBezierPath(painter, UX::bezierPathWithRoundedRect(rect, xRadius, yRadius), width,
                       relativeCenterPosition);
}

namespace UX {

// Each use defines one function holding its gradient in a local static, so the returned reference
// stays good after the call. It has to be expanded inside namespace UX to match the header's
// declarations.
#define UX_NAMED_GRADIENT(name, r0, g0, b0, r1, g1, b1) \
    const UXGradient &name() \
    { \
        static const UXGradient gradient = UXGradient::gradientWithStartingColor( \
            colorWithDeviceU8_RGBA(r0, g0, b0, 255), colorWithDeviceU8_RGBA(r1, g1, b1, 255)); \
        return gradient; \
    }

// The first three numbers are the start colour, the last three the end colour. Equal triples, as
// for the pushed green and pushed red buttons, give a flat fill.
UX_NAMED_GRADIENT(velkaButtonBackgroundGradient, 255, 255, 255, 238, 238, 238)
UX_NAMED_GRADIENT(velkaPushedButtonBackgroundGradient, 236, 236, 236, 237, 237, 237)
UX_NAMED_GRADIENT(velkaDisabledButtonBackgroundGradient, 246, 246, 246, 229, 229, 229)
UX_NAMED_GRADIENT(velkaGreenButtonBackgroundGradient, 99, 180, 45, 102, 164, 60)
UX_NAMED_GRADIENT(velkaPushedGreenButtonBackgroundGradient, 90, 154, 47, 90, 154, 47)
UX_NAMED_GRADIENT(velkaRedButtonBackgroundGradient, 255, 135, 58, 246, 100, 5)
UX_NAMED_GRADIENT(velkaPushedRedButtonBackgroundGradient, 236, 112, 79, 236, 112, 79)
UX_NAMED_GRADIENT(velkaPopoverNotificationsCounterBackgroundGradient, 255, 100, 0, 246, 100, 5)

#undef UX_NAMED_GRADIENT

} // namespace UX

void UXLinearGradientFillRect(QPainter &painter, const QColor &start, const QColor &end, const QRectF &rect,
                              double angle)
{
    UXGradient::gradientWithStartingColor(start, end).drawInRect(painter, rect, angle);
}

void UXLinearGradientFillRoundedRect(QPainter &painter, const QColor &start, const QColor &end, const QRectF &rect,
                                     double radius, double angle)
{
    UXGradient::gradientWithStartingColor(start, end).drawInRoundedRect(painter, rect, radius, angle);
}

void UXLinearGradientStrokeRect(QPainter &painter, const QColor &start, const QColor &end, const QRectF &rect,
                                double width, double angle)
{
    UXGradient::gradientWithStartingColor(start, end).strokeInRect(painter, rect, width, angle);
}

void UXLinearGradientStrokeRoundedRect(QPainter &painter, const QColor &start, const QColor &end, const QRectF &rect,
                                       double radius, double width, double angle)
{
    UXGradient::gradientWithStartingColor(start, end).strokeInRoundedRect(painter, rect, radius, width, angle);
}
