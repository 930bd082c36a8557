// Rectangle geometry of the interface, in points (doubles).
//
// Frames and bounds are QRectF read as origin x, y and size w, h. In an
// unflipped view y grows upwards, so the top of a rectangle is its maximum y:
// use UX::minY / UX::maxY, never QRectF::top() / bottom(), whose names assume
// y grows downwards.
//
//   QRectF badge = UXGRCenterInRect(bounds, QSizeF(16, 16));
//   QRectF label = UXGRRectMoveX(bounds, 24);          // left edge moves in
//
// Every function is pure: a layout is a function from bounds and state to
// rectangles, tested as a table. Round once, where a widget's geometry is set.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

// Top, left, bottom, right insets (the platform's edge insets).
struct UXEdgeInsets
{
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
};

// The edges of a rectangle, by the platform's numbers.
enum UXRectEdge : int {
    UXRectEdgeMinX = 0,
    UXRectEdgeMinY = 1,
    UXRectEdgeMaxX = 2,
    UXRectEdgeMaxY = 3,
};

namespace UX {

inline double minX(const QRectF &r) { return r.x(); }
inline double maxX(const QRectF &r) { return r.x() + r.width(); }
inline double midX(const QRectF &r) { return r.x() + r.width() / 2; }
inline double minY(const QRectF &r) { return r.y(); }
inline double maxY(const QRectF &r) { return r.y() + r.height(); }
inline double midY(const QRectF &r) { return r.y() + r.height() / 2; }

// The rectangle shrunk by the insets (top is the maximum-y side, as in an
// unflipped view).
QRectF insetRect(const QRectF &r, const UXEdgeInsets &insets);

// Rounding of one value, halves away from zero (std::round).
double roundHalfAway(double value);

} // namespace UX

QRectF UXGRHCenterInRect(const QRectF &rect, const QSizeF &size);
QRectF UXGRVCenterInRect(const QRectF &rect, const QSizeF &size);
QRectF UXGRCenterInRect(const QRectF &rect, const QSizeF &size);
QRectF UXGRHCenterInRectWithOffset(const QRectF &rect, const QSizeF &size, const QPointF &offset);
QRectF UXGRVCenterInRectWithOffset(const QRectF &rect, const QSizeF &size, const QPointF &offset);
QRectF UXGRCenterInRectWithOffset(const QRectF &rect, const QSizeF &size, const QPointF &offset);
// The left edge moves by dx, the right edge stays.
QRectF UXGRRectMoveX(const QRectF &rect, double dx);
// The bottom (minimum-y) edge moves by dy, the top stays.
QRectF UXGRRectMoveY(const QRectF &rect, double dy);
QRectF UXGRRectFromPoints(const QPointF &a, const QPointF &b);
// The smallest rectangle holding both; a zero rectangle counts as none.
QRectF UXGRUnionRect(const QRectF &a, const QRectF &b);
// Each of x, y, w, h rounded on its own: halves away from zero, truncated,
// down, up.
QRectF UXGRRoundRect(const QRectF &rect);
QRectF UXGRTruncRect(const QRectF &rect);
QRectF UXGRFloorRect(const QRectF &rect);
QRectF UXGRCeilRect(const QRectF &rect);
// x, y and a side s: w/2 when h < w, else h, rounded halves away from zero.
QRectF UXGRCircleRectInRect(const QRectF &rect);
bool UXEdgeInsetsEqual(const UXEdgeInsets &a, const UXEdgeInsets &b);
