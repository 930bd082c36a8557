// Path constructors of the interface, on QPainterPath, in the coordinates the
// caller draws in (a view's own: y grows upwards unless the view is flipped).
//
//   QPainterPath bezel = UX::bezierPathWithRoundedRect(bounds, 4);
//   QPainterPath pill = UX::bezierPathWithOvalRect(rect);   // always a capsule
//   UX::fillPath(painter, bezel, UX::velkaButtonBorderColor());
//
// Arcs are built here, not with QPainterPath::arcTo: angles are in degrees,
// counter-clockwise from +x in y-up coordinates, and `clockwise` sweeps the
// other way, as the drawing formulas are written. An arc appended to a path
// that has a current point is joined to it by a straight line.
//
// Every oval of the interface is the capsule of bezierPathWithOvalRect();
// never call QPainterPath::addEllipse. Stroke with UX::defaultPen() or the
// painter the view hands you (butt caps, miter joins, miter limit 10), never
// with Qt's default pen.
#pragma once

#include "UX/toolkit/UXGeometry.h"

#include <QList>
#include <QPainterPath>
#include <QPen>

class QPainter;

namespace UX {

// Width 1, butt caps, miter joins with the miter limit 10 (a miter at most ten
// line widths long; Qt counts from the join point, so its figure is 5).
QPen defaultPen(const QColor &color = Qt::black, double width = 1.0);
// The miter limit as drawing code states it (length over line width).
void setMiterLimit(QPen &pen, double limit);

// Appends an arc as cubic curves (at most 90 degrees each).
void appendArc(QPainterPath &path, const QPointF &center, double radius, double startAngle, double endAngle,
               bool clockwise);

QPainterPath bezierPathWithRect(const QRectF &rect);
// Elliptic corners, each radius capped at half the side; a zero radius gives
// the plain rectangle. Starts at the bottom edge, x + xRadius.
QPainterPath bezierPathWithRoundedRect(const QRectF &rect, double xRadius, double yRadius);
QPainterPath bezierPathWithRoundedRect(const QRectF &rect, double radius);
// The two corners of `edge` stay square; the other two are one cubic curve
// each whose control points sit on the corner. The radius is not capped.
QPainterPath bezierPathWithRoundedRect(const QRectF &rect, UXRectEdge straightEdge, double radius);
// Square bottom corners (a caption strip) / square top corners (a content area).
QPainterPath bezierPathWithWindowCaptionRect(const QRectF &rect, double radius);
QPainterPath bezierPathWithWindowContentRect(const QRectF &rect, double radius);
// A radius per corner, starting at the top-left corner and running clockwise.
QPainterPath bezierPathWithRoundedRect(const QRectF &rect, double topLeftRadius, double topRightRadius,
                                       double bottomRightRadius, double bottomLeftRadius);
QPainterPath bezierPathWithRectArray(const QList<QRectF> &rects);
// The capsule: half-circles of radius h/2 at both ends (a circle in a square).
QPainterPath bezierPathWithOvalRect(const QRectF &rect);
// A piece of a ring: the arc of the circle from startAngle clockwise over
// fraction of the whole turn; the full circle (two halves, closed) from 1 up,
// an empty path for no fraction or no radius.
QPainterPath bezierPathWithCircleArc(const QPointF &center, double radius, double startAngle, double fraction);

// The outline of the path's stroke at the width, with the cap, join and miter
// limit of the painter's pen.
QPainterPath strokedPathWithWidth(const QPainterPath &path, double width, const QPainter &painter);

// Fill with the painter's brush / stroke with its pen at the default width 1.
void fillRoundedRect(QPainter &painter, const QRectF &rect, double radius);
void strokeRoundedRect(QPainter &painter, const QRectF &rect, double radius);
void fillRoundedRect(QPainter &painter, const QRectF &rect, double xRadius, double yRadius);
void strokeRoundedRect(QPainter &painter, const QRectF &rect, double xRadius, double yRadius);
// Fills or strokes a path in a colour (the painter's brush or pen colour is
// left set to it); the stroke keeps the pen's cap and join.
void fillPath(QPainter &painter, const QPainterPath &path, const QColor &color);
void strokePath(QPainter &painter, const QPainterPath &path, const QColor &color, double width = 1.0);

// Wave segments, continuing from the path's current point p.
// Line to p + (dx, 0) / p + (0, dy).
void addLineX(QPainterPath &path, double dx);
void addLineY(QPainterPath &path, double dy);
// A bump of width 2r above (clockwise) or below the line / of height 2r to
// the left (clockwise) or right.
void addArcX(QPainterPath &path, double radius, bool clockwise);
void addArcY(QPainterPath &path, double radius, bool clockwise);
// Straight pieces of `distance` each followed by a bump, then what is left.
void addWaveX(QPainterPath &path, double length, double distance, double radius, bool clockwise);
void addWaveY(QPainterPath &path, double length, double distance, double radius, bool clockwise);

} // namespace UX

// Colour-first drawing on a painter. Each sets the colour as the painter's
// brush (fill) or pen colour (stroke) and leaves it set; none saves state.
// Strokes use the line width 1.
void UXFillRect(QPainter &painter, const QColor &color, const QRectF &rect);
void UXFillRoundedRect(QPainter &painter, const QColor &color, const QRectF &rect, double radius);
void UXStrokeRect(QPainter &painter, const QColor &color, const QRectF &rect);
void UXStrokeRoundedRect(QPainter &painter, const QColor &color, const QRectF &rect, double radius);
void UXDrawLine(QPainter &painter, const QColor &color, const QPointF &start, const QPointF &end);
