/*
 * Computes where the parts of a drawn button go and which outlines to fill. A caller first gets a
 * bezel rectangle from its bounds, then passes that rectangle on to the image, title and path
 * methods, which all measure from it. The segment classes override only the bezel's rectangle,
 * fill and border, so wanted size, image and title placement are the same for every shape. Nothing
 * is stored between calls, so the caller must pass the same title and image each time for the
 * pieces to fit together.
 */
#include "UX/buttons/UXButtonLayoutManager.h"

#include "UX/text/UXTextLayout.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSBitmapImageRep+UX.h"

#include <QPainterPathStroker>

namespace UX {

QPainterPath strokedOutline(const QPainterPath &path, double width)
{
    // The stroker's own join style and miter limit differ from those of the default pen, so they
    // are copied; otherwise corners could look different from a stroke drawn with that pen.
    const QPen pen = UX::defaultPen();
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(pen.capStyle());
    stroker.setJoinStyle(pen.joinStyle());
    stroker.setMiterLimit(pen.miterLimit());
    return stroker.createStroke(path);
}

QSizeF boundingSizeOfText(const UXAttributedString &text, double width, double height)
{
    // Empty text counts as no size at all, without being laid out.
    if (text.isEmpty())
        return QSizeF(0, 0);
    return UXTextLayout(text, width, height).usedSize();
}

} // namespace UX

namespace {

QRectF centredBezel(const QRectF &rect, double width)
{
    // The height is fixed whatever the rectangle's: one 20 high gives y - 1, so the bezel
    // overhangs by a point at top and bottom.
    return QRectF(rect.x() + (rect.width() - width) / 2,
                  rect.y() + (rect.height() - UXButtonLayoutManager::kBezelHeight) / 2, width,
                  UXButtonLayoutManager::kBezelHeight);
}

QRectF inset(const QRectF &rect, double by)
{
    // Both sides move, so width and height shrink by twice the amount; nothing stops them from
    // going negative in a tiny rectangle.
    return rect.adjusted(by, by, -by, -by);
}

} // namespace

UXButtonLayoutManager::~UXButtonLayoutManager() = default;

std::shared_ptr<UXButtonLayoutManager> UXButtonLayoutManager::defaultButtonLayoutManager()
{
    return std::make_shared<UXButtonLayoutManager>();
}

std::shared_ptr<UXButtonLayoutManager> UXButtonLayoutManager::leftSegmentButtonLayoutManager()
{
    return std::make_shared<UXLeftSegmentedButtonLayoutManager>();
}

std::shared_ptr<UXButtonLayoutManager> UXButtonLayoutManager::centerSegmentButtonLayoutManager()
{
    return std::make_shared<UXCenterSegmentedButtonLayoutManager>();
}

std::shared_ptr<UXButtonLayoutManager> UXButtonLayoutManager::rightSegmentButtonLayoutManager()
{
    return std::make_shared<UXRightSegmentedButtonLayoutManager>();
}

QRectF UXButtonLayoutManager::boundingRectWithImage(const QImage &image, const QString &title, const QFont &font) const
{
    // A 16 wide image with a title measuring 50 gives 16 + 8 + 50 + 20 = 94; without the image it
    // is 4 + 50 + 20 = 74. An empty title that is not null still adds the 20.
    double width = image.isNull() ? 4 : UX::imageSize(image).width() + 8;
    if (!title.isNull()) {
        const UXAttributedString text(title, {{NSFontAttributeName, font}});
        width += UX::boundingSizeOfText(text, UXTextLayoutUnlimited, UXTextLayoutUnlimited).width() + 20;
    }
    return QRectF(0, 0, width, kBezelHeight);
}

QRectF UXButtonLayoutManager::bezelRectForRect(const QRectF &rect) const
{
    return centredBezel(rect, rect.width() - 4);
}

QRectF UXButtonLayoutManager::imageRectForBezelRect(const QRectF &bezelRect, const QString &title,
                                                     const QImage &image) const
{
    const QSizeF size = UX::imageSize(image);
    if (!title.isNull())
        return QRectF(bezelRect.x() + 4, bezelRect.y() + (bezelRect.height() - size.height()) / 2, size.width(),
                      size.height());
    return QRectF(bezelRect.x() + (bezelRect.width() - size.width()) / 2,
                  bezelRect.y() + (bezelRect.height() - size.height()) / 2, size.width(), size.height());
}

QRectF UXButtonLayoutManager::titleRectForBezelRect(const QRectF &bezelRect,
                                                     const std::optional<UXAttributedString> &title,
                                                     const QImage &image, bool flipped) const
{
    // The image's width plus a gap of 4, or 0 without an image.
    const double a = image.isNull() ? 0 : UX::imageSize(image).width() + 4;
    // Measured in the width the final rectangle will have, so that lines wrap the same way when
    // drawn. For a bezel 96 wide and a 16 wide image, a is 20 and both widths are 96 - 8 - 20 =
    // 68.
    const double t =
        title ? UX::boundingSizeOfText(*title, bezelRect.width() - 8 - a, bezelRect.height()).height() : 0;
    // One point upwards is -1 where y grows downwards (flipped) and +1 where it grows upwards.
    const double d = flipped ? -1 : 1;
    QRectF rect(bezelRect.x(), bezelRect.y() + (bezelRect.height() - t) / 2 + d, bezelRect.width(), t);
    rect.adjust(4, 0, -4, 0);
    if (a > 0)
        rect.adjust(a, 0, 0, 0);
    return rect;
}

QPainterPath UXButtonLayoutManager::bezelPathForBezelRect(const QRectF &bezelRect) const
{
    return UX::bezierPathWithRoundedRect(inset(bezelRect, 1), 2.5);
}

QPainterPath UXButtonLayoutManager::bezelStrokePathForBezelRect(const QRectF &bezelRect) const
{
    // The stroke is centred on a path inset by 0.5, so at width 0.5 it covers 0.25 to 0.75 from
    // the bezel's edge; the fill begins at 1.
    return UX::strokedOutline(UX::bezierPathWithRoundedRect(inset(bezelRect, 0.5), 4), 0.5);
}

QPainterPath UXButtonLayoutManager::focusRingPathForBezelRect(const QRectF &bezelRect) const
{
    // A virtual call, so a segment's focus ring follows its own shape though this method is not
    // overridden.
    return bezelPathForBezelRect(bezelRect);
}

// --- Segments -------------------------------------------------------------------

QRectF UXLeftSegmentedButtonLayoutManager::bezelRectForRect(const QRectF &rect) const
{
    // Segments take the full width, without the 2 points the default button leaves at each side,
    // so that neighbours touch.
    return centredBezel(rect, rect.width());
}

QPainterPath UXLeftSegmentedButtonLayoutManager::bezelPathForBezelRect(const QRectF &bezelRect) const
{
    return UX::bezierPathWithRoundedRect(bezelRect, UXRectEdgeMaxX, 6);
}

QPainterPath UXLeftSegmentedButtonLayoutManager::bezelStrokePathForBezelRect(const QRectF &bezelRect) const
{
    // Width 1 on a path inset by 0.5 fills exactly the outermost point of the straight edges, so
    // the border stays inside the bezel.
    return UX::strokedOutline(UX::bezierPathWithRoundedRect(inset(bezelRect, 0.5), UXRectEdgeMaxX, 6), 1);
}

QRectF UXCenterSegmentedButtonLayoutManager::bezelRectForRect(const QRectF &rect) const
{
    return centredBezel(rect, rect.width());
}

QPainterPath UXCenterSegmentedButtonLayoutManager::bezelPathForBezelRect(const QRectF &bezelRect) const
{
    return UX::bezierPathWithRect(bezelRect);
}

QPainterPath UXCenterSegmentedButtonLayoutManager::bezelStrokePathForBezelRect(const QRectF &bezelRect) const
{
    return UX::strokedOutline(UX::bezierPathWithRect(inset(bezelRect, 0.5)), 1);
}

QRectF UXRightSegmentedButtonLayoutManager::bezelRectForRect(const QRectF &rect) const
{
    return centredBezel(rect, rect.width());
}

QPainterPath UXRightSegmentedButtonLayoutManager::bezelPathForBezelRect(const QRectF &bezelRect) const
{
    return UX::bezierPathWithRoundedRect(bezelRect, UXRectEdgeMinX, 6);
}

QPainterPath UXRightSegmentedButtonLayoutManager::bezelStrokePathForBezelRect(const QRectF &bezelRect) const
{
    return UX::strokedOutline(UX::bezierPathWithRoundedRect(inset(bezelRect, 0.5), UXRectEdgeMinX, 6), 1);
}
