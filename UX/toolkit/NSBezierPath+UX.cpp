/*
 * Builds painter paths for rectangles, rounded shapes, arcs and waves, and fills or strokes them.
 * The shapes take y as growing upwards, so the top is maxY and angles run counterclockwise from
 * the positive x axis. Circular arcs go through appendArc, which joins on to whatever the path
 * already holds. The fills that take a colour leave it in the painter's brush, and the strokes
 * that take one leave it in the pen; the others use the brush and pen as they find them.
 */
#include "UX/toolkit/NSBezierPath+UX.h"

#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace UX {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Control-point distance of a quarter ellipse, per unit radius.
constexpr double kKappa = 0.5522847498307936;

QPointF pointOnCircle(const QPointF &center, double radius, double degrees)
{
    const double a = degrees * kPi / 180.0;
    return QPointF(center.x() + radius * std::cos(a), center.y() + radius * std::sin(a));
}

} // namespace

// Flat caps and mitred joins, with a limit of 10 that the pen stores as 5 (see setMiterLimit).
QPen defaultPen(const QColor &color, double width)
{
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    setMiterLimit(pen, 10.0);
    return pen;
}

void setMiterLimit(QPen &pen, double limit)
{
    // Qt measures the limit from the join point in pen widths, while the limit passed in covers
    // the whole miter from inner to outer tip, twice as far.
    pen.setMiterLimit(limit / 2);
}

// Appends the arc as cubic curves of at most 90 degrees each. Equal angles give a sweep of 0 and
// add just the start point, not a full circle.
void appendArc(QPainterPath &path, const QPointF &center, double radius, double startAngle, double endAngle,
               bool clockwise)
{
    double sweep = endAngle - startAngle;
    // Brings the sweep to the sign of the wanted direction: clockwise from 0 to 270 starts as +270
    // and becomes -90, a quarter turn.
    if (clockwise) {
        while (sweep > 0)
            sweep -= 360;
    } else {
        while (sweep < 0)
            sweep += 360;
    }
    const QPointF start = pointOnCircle(center, radius, startAngle);
    // On a path already begun, the line to the start is what connects the arc to the piece before
    // it.
    if (path.elementCount() == 0)
        path.moveTo(start);
    else
        path.lineTo(start);
    if (sweep == 0 || radius == 0)
        return;

    // The small tolerance keeps a rounding error from adding a segment: a sweep of -180 gives two
    // steps of -90, even if it comes out a hair larger.
    const int segments = std::max(1, int(std::ceil(std::abs(sweep) / 90.0 - 1e-9)));
    const double step = sweep / segments;
    // Distance of each control point from its end point, for `step` degrees.
    const double k = 4.0 / 3.0 * std::tan(std::abs(step) * kPi / 180.0 / 4.0) * radius;
    // The control distance is computed from the absolute step, so the direction of travel has to
    // be put back into the tangents.
    const double sign = step < 0 ? -1 : 1;
    double angle = startAngle;
    for (int i = 0; i < segments; ++i) {
        const double next = angle + step;
        const double a0 = angle * kPi / 180.0;
        const double a1 = next * kPi / 180.0;
        const QPointF p0 = pointOnCircle(center, radius, angle);
        const QPointF p1 = pointOnCircle(center, radius, next);
        // Tangents: the derivative of (cos, sin), in the direction of travel.
        const QPointF c1 = p0 + sign * k * QPointF(-std::sin(a0), std::cos(a0));
        const QPointF c2 = p1 - sign * k * QPointF(-std::sin(a1), std::cos(a1));
        path.cubicTo(c1, c2, p1);
        angle = next;
    }
}

QPainterPath bezierPathWithRect(const QRectF &rect)
{
    QPainterPath path;
    path.moveTo(minX(rect), minY(rect));
    path.lineTo(maxX(rect), minY(rect));
    path.lineTo(maxX(rect), maxY(rect));
    path.lineTo(minX(rect), maxY(rect));
    path.closeSubpath();
    return path;
}

QPainterPath bezierPathWithRoundedRect(const QRectF &rect, double xRadius, double yRadius)
{
    // Each radius is limited to half its side: a 20 x 10 rectangle with radii of 8 gets 8 across
    // and 5 up. The inner max keeps the upper bound from falling below 0, which std::clamp does
    // not allow.
    const double rx = std::clamp(xRadius, 0.0, std::max(0.0, rect.width() / 2));
    const double ry = std::clamp(yRadius, 0.0, std::max(0.0, rect.height() / 2));
    if (rx == 0 || ry == 0)
        return bezierPathWithRect(rect);
    const double x = minX(rect), y = minY(rect), right = maxX(rect), top = maxY(rect);
    const double kx = rx * kKappa, ky = ry * kKappa;
    QPainterPath path;
    path.moveTo(x + rx, y);
    path.lineTo(right - rx, y);
    path.cubicTo(right - rx + kx, y, right, y + ry - ky, right, y + ry);
    path.lineTo(right, top - ry);
    path.cubicTo(right, top - ry + ky, right - rx + kx, top, right - rx, top);
    path.lineTo(x + rx, top);
    path.cubicTo(x + rx - kx, top, x, top - ry + ky, x, top - ry);
    path.lineTo(x, y + ry);
    path.cubicTo(x, y + ry - ky, x + rx - kx, y, x + rx, y);
    path.closeSubpath();
    return path;
}

QPainterPath bezierPathWithRoundedRect(const QRectF &rect, double radius)
{
    return bezierPathWithRoundedRect(rect, radius, radius);
}

// Rounds the two corners away from straightEdge and leaves those on it square. With both controls
// on the corner the curve stays closer to it than a quarter circle: for r = 8 its middle lies 1
// from each side instead of about 2.3. r is not limited here, so the sides must have room for it.
QPainterPath bezierPathWithRoundedRect(const QRectF &rect, UXRectEdge straightEdge, double r)
{
    const double x = minX(rect), y = minY(rect), right = maxX(rect), top = maxY(rect);
    // One curve from r before the corner to r after it, both controls on it.
    auto corner = [](QPainterPath &path, QPointF c, QPointF to) { path.cubicTo(c, c, to); };
    QPainterPath path;
    switch (straightEdge) {
    case UXRectEdgeMinX:
        path.moveTo(x, y);
        path.lineTo(right - r, y);
        corner(path, {right, y}, {right, y + r});
        path.lineTo(right, top - r);
        corner(path, {right, top}, {right - r, top});
        path.lineTo(x, top);
        break;
    case UXRectEdgeMinY:
        path.moveTo(x, y);
        path.lineTo(right, y);
        path.lineTo(right, top - r);
        corner(path, {right, top}, {right - r, top});
        path.lineTo(x + r, top);
        corner(path, {x, top}, {x, top - r});
        break;
    case UXRectEdgeMaxX:
        path.moveTo(right, y);
        path.lineTo(right, top);
        path.lineTo(x + r, top);
        corner(path, {x, top}, {x, top - r});
        path.lineTo(x, y + r);
        corner(path, {x, y}, {x + r, y});
        break;
    case UXRectEdgeMaxY:
        path.moveTo(x, y + r);
        corner(path, {x, y}, {x + r, y});
        path.lineTo(right - r, y);
        corner(path, {right, y}, {right, y + r});
        path.lineTo(right, top);
        path.lineTo(x, top);
        break;
    // Any other edge value gives an empty path.
    default:
        return path;
    }
    path.closeSubpath();
    return path;
}

QPainterPath bezierPathWithWindowCaptionRect(const QRectF &rect, double radius)
{
    // The lower edge is straight, so the top corners are rounded; the content shape below is its
    // counterpart and can join it there.
    return bezierPathWithRoundedRect(rect, UXRectEdgeMinY, radius);
}

QPainterPath bezierPathWithWindowContentRect(const QRectF &rect, double radius)
{
    return bezierPathWithRoundedRect(rect, UXRectEdgeMaxY, radius);
}

// Runs clockwise from the left end of the top edge. A radius of 0 gets no arc, and the lines meet
// in the corner itself.
QPainterPath bezierPathWithRoundedRect(const QRectF &rect, double tl, double tr, double br, double bl)
{
    const double x = minX(rect), y = minY(rect), w = rect.width(), h = rect.height();
    const double right = maxX(rect), top = maxY(rect);
    // The limits keep a corner within half of the sides. Up to half the shorter side all three
    // give the radius unchanged: 6 in a 40 x 20 rectangle stays 6.
    auto ox = [&](double c) { return std::min(c, w / 2); };
    auto oy = [&](double c) { return std::min(c, h / 2); };
    auto drawn = [&](double c) { return w > h ? std::min(c, h / 2) : std::min(c, w / 2); };

    QPainterPath path;
    if (tl > 0)
        appendArc(path, {x + ox(tl), top - oy(tl)}, drawn(tl), 180, 90, true);
    else
        path.moveTo(x, top);
    path.lineTo(right - ox(tr), top);
    if (tr > 0)
        appendArc(path, {right - ox(tr), top - oy(tr)}, drawn(tr), 90, 0, true);
    path.lineTo(right, y + oy(br));
    if (br > 0)
        appendArc(path, {right - ox(br), y + oy(br)}, drawn(br), 0, 270, true);
    path.lineTo(x + ox(bl), y);
    if (bl > 0)
        appendArc(path, {x + ox(bl), y + oy(bl)}, drawn(bl), 270, 180, true);
    // Goes up the left side to the point where the first arc began.
    path.lineTo(x, top - oy(tl));
    path.closeSubpath();
    return path;
}

// Each rectangle is a closed subpath of its own. Under QPainterPath's default odd-even rule, an
// area covered by two of them is left unfilled.
QPainterPath bezierPathWithRectArray(const QList<QRectF> &rects)
{
    QPainterPath path;
    for (const QRectF &rect : rects)
        path.addPath(bezierPathWithRect(rect));
    return path;
}

// Draws a capsule, not an ellipse: half circles of radius h / 2 at both ends with straight lines
// between. At 100 x 20 the radius is 10 and the lines run from x 10 to x 90; equal sides give a
// circle.
QPainterPath bezierPathWithOvalRect(const QRectF &rect)
{
    const double x = minX(rect), y = minY(rect), w = rect.width(), h = rect.height();
    const double r = h / 2;
    QPainterPath path;
    appendArc(path, {x + r, y + r}, r, 270, 90, true);
    path.lineTo(x + w - r, y + h);
    appendArc(path, {x + w - r, y + r}, r, 90, 270, true);
    path.lineTo(x + r, y);
    path.closeSubpath();
    return path;
}

// The arc runs clockwise and stays open: from 90 degrees a fraction of 0.25 ends at 0. A fraction
// of 1 or more gives one closed circle, made of two halves.
QPainterPath bezierPathWithCircleArc(const QPointF &center, double radius, double startAngle, double fraction)
{
    QPainterPath path;
    if (fraction <= 0 || radius <= 0)
        return path;
    if (fraction >= 1) {
        appendArc(path, center, radius, startAngle, startAngle - 180, true);
        appendArc(path, center, radius, startAngle - 180, startAngle - 360, true);
        path.closeSubpath();
        return path;
    }
    appendArc(path, center, radius, startAngle, startAngle - 360 * fraction, true);
    return path;
}

// Returns the outline of the stroke as a path to fill. Cap, join and miter limit come from the
// painter's pen, but not its width or dashes; the limit is already in Qt's measure and is copied
// unchanged.
QPainterPath strokedPathWithWidth(const QPainterPath &path, double width, const QPainter &painter)
{
    const QPen pen = painter.pen();
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(pen.capStyle());
    stroker.setJoinStyle(pen.joinStyle());
    stroker.setMiterLimit(pen.miterLimit());
    return stroker.createStroke(path);
}

namespace {

// Changes a copy, so the painter's pen keeps its own width. A cosmetic pen would ignore the
// painter's scale, so that is turned off.
void strokeWithPen(QPainter &painter, const QPainterPath &path, double width)
{
    QPen pen = painter.pen();
    pen.setWidthF(width);
    pen.setCosmetic(false);
    painter.strokePath(path, pen);
}

} // namespace

void fillRoundedRect(QPainter &painter, const QRectF &rect, double radius)
{
    painter.fillPath(bezierPathWithRoundedRect(rect, radius), painter.brush());
}

void strokeRoundedRect(QPainter &painter, const QRectF &rect, double radius)
{
    strokeWithPen(painter, bezierPathWithRoundedRect(rect, radius), 1.0);
}

void fillRoundedRect(QPainter &painter, const QRectF &rect, double xRadius, double yRadius)
{
    painter.fillPath(bezierPathWithRoundedRect(rect, xRadius, yRadius), painter.brush());
}

void strokeRoundedRect(QPainter &painter, const QRectF &rect, double xRadius, double yRadius)
{
    strokeWithPen(painter, bezierPathWithRoundedRect(rect, xRadius, yRadius), 1.0);
}

void fillPath(QPainter &painter, const QPainterPath &path, const QColor &color)
{
    painter.setBrush(color);
    painter.fillPath(path, painter.brush());
}

// The colour stays in the painter's pen afterwards; the width does not.
void strokePath(QPainter &painter, const QPainterPath &path, const QColor &color, double width)
{
    QPen pen = painter.pen();
    pen.setColor(color);
    painter.setPen(pen);
    strokeWithPen(painter, path, width);
}

void addLineX(QPainterPath &path, double dx)
{
    path.lineTo(path.currentPosition() + QPointF(dx, 0));
}

void addLineY(QPainterPath &path, double dy)
{
    path.lineTo(path.currentPosition() + QPointF(0, dy));
}

// Adds one bump that ends 2r further along x. Its peak is three quarters of r, as for any cubic
// with both controls at that height: r = 4 moves on by 8 and rises 3. Clockwise puts it on the
// side of growing y.
void addArcX(QPainterPath &path, double r, bool clockwise)
{
    const QPointF p = path.currentPosition();
    const double d = clockwise ? r : -r;
    path.cubicTo(p + QPointF(0, d), p + QPointF(2 * r, d), p + QPointF(2 * r, 0));
}

void addArcY(QPainterPath &path, double r, bool clockwise)
{
    const QPointF p = path.currentPosition();
    // Travelling towards growing y, a clockwise bump lies on the side of smaller x, hence the
    // negated offset below.
    const double d = clockwise ? r : -r;
    path.cubicTo(p + QPointF(-d, 0), p + QPointF(-d, 2 * r), p + QPointF(0, 2 * r));
}

namespace {

// Alternates lines and bumps and ends with a line for the rest, so the wave covers exactly the
// length. Length 50, distance 6 and radius 2 make steps of 10: four bumps, then a line of 10. A
// length within one step becomes a plain line. The step must be above 0 for the loop to end.
template <class Line, class Arc>
void addWave(QPainterPath &path, double length, double distance, double radius, bool clockwise, Line line, Arc arc)
{
    const double step = distance + 2 * radius;
    if (length > step) {
        do {
            line(path, distance);
            arc(path, radius, clockwise);
            length -= step;
        } while (length > step);
    }
    line(path, length);
}

} // namespace

void addWaveX(QPainterPath &path, double length, double distance, double radius, bool clockwise)
{
    addWave(path, length, distance, radius, clockwise, addLineX, addArcX);
}

void addWaveY(QPainterPath &path, double length, double distance, double radius, bool clockwise)
{
    addWave(path, length, distance, radius, clockwise, addLineY, addArcY);
}

} // namespace UX

// Sets the brush and leaves it set, so a later fill that takes no colour uses this one.
void UXFillRect(QPainter &painter, const QColor &color, const QRectF &rect)
{
    painter.setBrush(color);
    painter.fillRect(rect, painter.brush());
}

void UXFillRoundedRect(QPainter &painter, const QColor &color, const QRectF &rect, double radius)
{
    painter.setBrush(color);
    UX::fillRoundedRect(painter, rect, radius);
}

// The stroke is centred on the rectangle's edge, so half of its width of 1 falls outside.
void UXStrokeRect(QPainter &painter, const QColor &color, const QRectF &rect)
{
    UX::strokePath(painter, UX::bezierPathWithRect(rect), color, 1.0);
}

void UXStrokeRoundedRect(QPainter &painter, const QColor &color, const QRectF &rect, double radius)
{
    UX::strokePath(painter, UX::bezierPathWithRoundedRect(rect, radius), color, 1.0);
}

void UXDrawLine(QPainter &painter, const QColor &color, const QPointF &start, const QPointF &end)
{
    QPainterPath path;
    path.moveTo(start);
    path.lineTo(end);
    UX::strokePath(painter, path, color, 1.0);
}
