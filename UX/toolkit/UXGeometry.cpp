/*
 * Does the rectangle arithmetic for layouts: insetting, centring, moving an edge, joining and
 * rounding. It works on x, y, width and height rather than on named edges, and insetRect ties the
 * bottom inset to the minimum-y side. The WithOffset variants centre first and then translate, and
 * the four rounding functions share eachComponent.
 */
#include "UX/toolkit/UXGeometry.h"

#include <cmath>

namespace UX {

QRectF insetRect(const QRectF &r, const UXEdgeInsets &insets)
{
    return QRectF(r.x() + insets.left, r.y() + insets.bottom, r.width() - insets.left - insets.right,
                  r.height() - insets.top - insets.bottom);
}

double roundHalfAway(double value)
{
    return std::round(value);
}

} // namespace UX

QRectF UXGRHCenterInRect(const QRectF &rect, const QSizeF &size)
{
    return QRectF(rect.x() + (rect.width() - size.width()) / 2, rect.y(), size.width(), rect.height());
}

QRectF UXGRVCenterInRect(const QRectF &rect, const QSizeF &size)
{
    return QRectF(rect.x(), rect.y() + (rect.height() - size.height()) / 2, rect.width(), size.height());
}

QRectF UXGRCenterInRect(const QRectF &rect, const QSizeF &size)
{
    return QRectF(rect.x() + (rect.width() - size.width()) / 2, rect.y() + (rect.height() - size.height()) / 2,
                  size.width(), size.height());
}

QRectF UXGRHCenterInRectWithOffset(const QRectF &rect, const QSizeF &size, const QPointF &offset)
{
    return UXGRHCenterInRect(rect, size).translated(offset);
}

QRectF UXGRVCenterInRectWithOffset(const QRectF &rect, const QSizeF &size, const QPointF &offset)
{
    return UXGRVCenterInRect(rect, size).translated(offset);
}

QRectF UXGRCenterInRectWithOffset(const QRectF &rect, const QSizeF &size, const QPointF &offset)
{
    return UXGRCenterInRect(rect, size).translated(offset);
}

QRectF UXGRRectMoveX(const QRectF &rect, double dx)
{
    // The width gives up what x gains, which keeps the right edge in place; a dx larger than the
    // width leaves a negative width.
    return QRectF(rect.x() + dx, rect.y(), rect.width() - dx, rect.height());
}

QRectF UXGRRectMoveY(const QRectF &rect, double dy)
{
    return QRectF(rect.x(), rect.y() + dy, rect.width(), rect.height() - dy);
}

QRectF UXGRUnionRect(const QRectF &a, const QRectF &b)
{
    // Null means width and height are both 0, whatever the position, so an empty starting value
    // does not pull the union towards its origin.
    if (a.isNull())
        return b;
    if (b.isNull())
        return a;
    return a.united(b);
}

QRectF UXGRRectFromPoints(const QPointF &a, const QPointF &b)
{
    // The points may be any two opposite corners: (5, 2) and (1, 8) give x 1, y 2, width 4, height
    // 6.
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y()));
}

namespace {

template <class F>
QRectF eachComponent(const QRectF &r, F f)
{
    // The far edge is not rounded itself and can shift: x 0.5 with width 1.5 ends at 2, but rounds
    // to x 1 with width 2 and ends at 3.
    return QRectF(f(r.x()), f(r.y()), f(r.width()), f(r.height()));
}

} // namespace

QRectF UXGRRoundRect(const QRectF &rect)
{
    return eachComponent(rect, [](double v) { return std::round(v); });
}

QRectF UXGRTruncRect(const QRectF &rect)
{
    // Truncation goes towards zero, so it differs from UXGRFloorRect for negative values: -1.5
    // becomes -1 here and -2 there.
    return eachComponent(rect, [](double v) { return std::trunc(v); });
}

QRectF UXGRFloorRect(const QRectF &rect)
{
    return eachComponent(rect, [](double v) { return std::floor(v); });
}

QRectF UXGRCeilRect(const QRectF &rect)
{
    return eachComponent(rect, [](double v) { return std::ceil(v); });
}

QRectF UXGRCircleRectInRect(const QRectF &rect)
{
    const double side = std::round(rect.height() < rect.width() ? rect.width() / 2 : rect.height());
    return QRectF(rect.x(), rect.y(), side, side);
}

bool UXEdgeInsetsEqual(const UXEdgeInsets &a, const UXEdgeInsets &b)
{
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}
