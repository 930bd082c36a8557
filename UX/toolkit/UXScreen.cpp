/*
 * Finds the screen for a rectangle or a native point and fits window frames into an area. The
 * lookups compare in Qt's global coordinates, where y grows downwards, and convert only their
 * results to y up. The placing functions work in y up throughout, and both the centred and the
 * corner placement end in constrainFrameRect(), which has the last word on size and position.
 */
#include "UX/toolkit/UXScreen.h"

#include "UX/toolkit/UXBaseWindow.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <limits>

namespace UXScreen {

QRectF mainVisibleFrame()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // An empty result is harmless to the placing functions: constrainFrameRect() returns the frame
    // unchanged for an empty area.
    return screen ? UX::screenRectFromGlobal(QRectF(screen->availableGeometry())) : QRectF();
}

QRectF visibleFrameForRect(const QRectF &rect)
{
    const QRectF global = UX::globalRectFromScreen(rect);
    const QScreen *best = nullptr;
    double bestArea = 0;
    double bestDistance = std::numeric_limits<double>::max();
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRectF geometry(screen->geometry());
        // An empty rectangle has no area to compare, so a 1 by 1 probe at its corner stands for
        // it.
        const QRectF common = geometry.intersected(global.isEmpty() ? QRectF(global.topLeft(), QSizeF(1, 1)) : global);
        const double area = common.width() * common.height();
        const QPointF centre = global.center();
        // 0 while the centre is within the screen's width, else the gap to the nearer edge: a
        // centre at 2000 beside a screen from 0 to 1920 gives 80.
        const double dx = std::max({geometry.left() - centre.x(), 0.0, centre.x() - geometry.right()});
        const double dy = std::max({geometry.top() - centre.y(), 0.0, centre.y() - geometry.bottom()});
        const double distance = dx * dx + dy * dy;
        // Distance counts only while no screen shares any area, so a near screen cannot displace
        // an overlapping one. On a tie the earlier screen stays.
        if (area > bestArea || (bestArea == 0 && area == 0 && distance < bestDistance)) {
            best = screen;
            bestArea = area;
            bestDistance = distance;
        }
    }
    if (!best)
        return mainVisibleFrame();
    return UX::screenRectFromGlobal(QRectF(best->availableGeometry()));
}

QPointF pointFromNativePoint(const QPoint &native)
{
    // Qt keeps each screen's origin and scales the rest by its ratio.
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect geometry = screen->geometry();
        const double ratio = screen->devicePixelRatio();
        // Origin unscaled, size scaled: a 1280 by 800 screen at (1920, 0) with ratio 2 covers
        // native x from 1920 to 4480, and native (2920, 400) becomes (2420, 200).
        const QRectF nativeGeometry(geometry.topLeft(), QSizeF(geometry.size()) * ratio);
        if (!nativeGeometry.contains(native))
            continue;
        const QPointF logical = QPointF(geometry.topLeft()) + QPointF(native - geometry.topLeft()) / ratio;
        return UX::screenRectFromGlobal(QRectF(logical, QSizeF(0, 0))).topLeft();
    }
    // On no screen: the point is converted without scaling.
    return UX::screenRectFromGlobal(QRectF(QPointF(native), QSizeF(0, 0))).topLeft();
}

} // namespace UXScreen

namespace UX {

namespace {

// The start of a span of `length` inside [low, high]; at low when it does
// not fit.
double clampSpan(double start, double length, double low, double high)
{
    // The outer max lets the low end win: start 50 and length 120 in 0 to 100 give -20, then 0.
    return std::max(low, std::min(start, high - length));
}

} // namespace

QRectF constrainFrameRect(const QRectF &frame, const QRectF &area, const UXEdgeInsets &decoration,
                          const QSizeF &minimumSize)
{
    if (area.isEmpty())
        return frame;
    const double extraWidth = decoration.left + decoration.right;
    const double extraHeight = decoration.top + decoration.bottom;
    double width = frame.width();
    double height = frame.height();
    if (width + extraWidth > area.width())
        width = std::max(minimumSize.width(), area.width() - extraWidth);
    if (height + extraHeight > area.height())
        height = std::max(minimumSize.height(), area.height() - extraHeight);

    // The outer frame's left edge, then its top edge (y up: what does not
    // fit hangs below the top).
    const double left = clampSpan(frame.x() - decoration.left, width + extraWidth, minX(area), maxX(area));
    const double outerHeight = height + extraHeight;
    const double top = frame.y() + frame.height() + decoration.top;
    // Lowest top edge that keeps the bottom inside. With an area 0 to 800 high, a title bar of 30
    // and a minimum height of 780, it is 810; the min below brings it to 800, so y is -10 and the
    // excess hangs below.
    const double lowestTop = minY(area) + outerHeight;
    const double clampedTop = std::min(maxY(area), std::max(top, lowestTop));
    return QRectF(left + decoration.left, clampedTop - decoration.top - height, width, height);
}

QRectF frameCenteredInRect(const QSizeF &size, const QRectF &area, const UXEdgeInsets &decoration)
{
    const double outerWidth = size.width() + decoration.left + decoration.right;
    const double outerHeight = size.height() + decoration.top + decoration.bottom;
    const double x = midX(area) - outerWidth / 2 + decoration.left;
    // The decorated frame is centred, not the content: in a height of 800, 300 plus a title bar of
    // 30 gives y = 400 - 165 = 235, with 235 left above the bar too.
    const double y = midY(area) - outerHeight / 2 + decoration.bottom;
    return constrainFrameRect(QRectF(QPointF(x, y), size), area, decoration);
}

QRectF frameAtTopRightOfRect(const QSizeF &size, const QRectF &area, const UXEdgeInsets &decoration)
{
    const double x = maxX(area) - decoration.right - size.width();
    const double y = maxY(area) - decoration.top - size.height();
    return constrainFrameRect(QRectF(QPointF(x, y), size), area, decoration);
}

} // namespace UX
