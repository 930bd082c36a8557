// Two-colour gradients of the palette, drawn in the painter's coordinates.
//
//   UX::velkaGreenButtonBackgroundGradient().drawInBezierPath(painter, bezel, 90);
//   UXLinearGradientFillRect(painter, top, bottom, rect, 90);
//
// An angle is in degrees in the coordinates of the view being drawn: 0 runs
// from the left edge (start colour) to the right edge (end colour), 90 from
// the minimum y to the maximum y, which is the bottom of an unflipped view and
// the top of a flipped one. The end points lie where lines through the
// rectangle's corners, square to the gradient's direction, meet the line
// through its centre, so the start and end colours touch the far corners.
#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRectF>

class QPainter;

class UXGradient
{
public:
    UXGradient(const QColor &startingColor, const QColor &endingColor);
    static UXGradient gradientWithStartingColor(const QColor &startingColor, const QColor &endingColor)
    {
        return UXGradient(startingColor, endingColor);
    }

    const QColor &startingColor() const { return m_Start; }
    const QColor &endingColor() const { return m_End; }

    // The Qt gradients for a rectangle: linear at an angle, or radial about
    // a point given relative to the rectangle (−1..1 on each axis, 0 the
    // centre) out to the farthest corner.
    QLinearGradient linearGradient(const QRectF &rect, double angle) const;
    QRadialGradient radialGradient(const QRectF &rect, const QPointF &relativeCenterPosition) const;

    void drawInRect(QPainter &painter, const QRectF &rect, double angle) const;
    // Fills the path, the gradient spread over the path's bounds.
    void drawInBezierPath(QPainter &painter, const QPainterPath &path, double angle) const;
    void drawInRect(QPainter &painter, const QRectF &rect, const QPointF &relativeCenterPosition) const;
    void drawInBezierPath(QPainter &painter, const QPainterPath &path, const QPointF &relativeCenterPosition) const;
    void drawInRoundedRect(QPainter &painter, const QRectF &rect, double radius, double angle) const;
    void drawInRoundedRect(QPainter &painter, const QRectF &rect, double xRadius, double yRadius, double angle) const;

    // Fills the outline of the path's stroke at the width (cap and join of
    // the painter's pen), the gradient spread over that outline's bounds.
    void strokeInBezierPath(QPainter &painter, const QPainterPath &path, double width, double angle) const;
    void strokeInRect(QPainter &painter, const QRectF &rect, double width, double angle) const;
    void strokeInRoundedRect(QPainter &painter, const QRectF &rect, double radius, double width, double angle) const;
    void strokeInRoundedRect(QPainter &painter, const QRectF &rect, double xRadius, double yRadius, double width,
                             double angle) const;
    void strokeInBezierPath(QPainter &painter, const QPainterPath &path, double width,
                            const QPointF &relativeCenterPosition) const;
    void strokeInRect(QPainter &painter, const QRectF &rect, double width, const QPointF &relativeCenterPosition) const;
    void strokeInRoundedRect(QPainter &painter, const QRectF &rect, double radius, double width,
                             const QPointF &relativeCenterPosition) const;
    void strokeInRoundedRect(QPainter &painter, const QRectF &rect, double xRadius, double yRadius, double width,
                             const QPointF &relativeCenterPosition) const;

private:
    QColor m_Start;
    QColor m_End;
};

namespace UX {

// Named gradients, made on first request and shared (main thread).
const UXGradient &velkaButtonBackgroundGradient();
const UXGradient &velkaPushedButtonBackgroundGradient();
const UXGradient &velkaDisabledButtonBackgroundGradient();
const UXGradient &velkaGreenButtonBackgroundGradient();
const UXGradient &velkaPushedGreenButtonBackgroundGradient();
const UXGradient &velkaRedButtonBackgroundGradient();
const UXGradient &velkaPushedRedButtonBackgroundGradient();
const UXGradient &velkaPopoverNotificationsCounterBackgroundGradient();

} // namespace UX

// A new two-colour gradient drawn at once.
void UXLinearGradientFillRect(QPainter &painter, const QColor &start, const QColor &end, const QRectF &rect,
                              double angle);
void UXLinearGradientFillRoundedRect(QPainter &painter, const QColor &start, const QColor &end, const QRectF &rect,
                                     double radius, double angle);
void UXLinearGradientStrokeRect(QPainter &painter, const QColor &start, const QColor &end, const QRectF &rect,
                                double width, double angle);
void UXLinearGradientStrokeRoundedRect(QPainter &painter, const QColor &start, const QColor &end, const QRectF &rect,
                                       double radius, double width, double angle);
