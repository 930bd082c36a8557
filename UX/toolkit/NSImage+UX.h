// Images of the interface: QImage with a device-pixel ratio, sized in points
// (UX::imageSize). Mirrored, rotated, tinted and resized copies, upright
// drawing at an opacity, the etched look, and two images drawn in code.
//
//   const QImage icon = UX::uiImageNamed("lock_locked");   // NSImage+UXUILayoutDirection.h
//   UX::drawInRect(painter, icon, iconRect, isEnabled() ? 1.0 : 0.5);
//
// Drawing keeps images upright in flipped and unflipped views alike. Every
// operation returns a new image except where it says "the image itself"
// (QImage shares its pixels, so that is the same picture, same cacheKey()).
#pragma once

#include "UX/toolkit/NSBitmapImageRep+UX.h" // UX::newImage, UX::imageSize

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace UX {

// Mirrored horizontally (x), vertically (y) or both; the image itself when
// neither flag is set.
QImage _flippedByX(const QImage &image, bool byX, bool byY);
QImage flippedByX(const QImage &image);
QImage flippedByY(const QImage &image);
QImage flippedByXY(const QImage &image);
// Turned about its centre (counter-clockwise for positive degrees), same size,
// corners cut off; the image itself for 0.
QImage rotatedByDegrees(const QImage &image, double degrees);

// The whole image scaled into the rectangle, source-over, at the opacity.
void drawInRect(QPainter &painter, const QImage &image, const QRectF &rect, double fraction);
// At a point (the rectangle's origin) at the image's own size.
void drawAtPoint(QPainter &painter, const QImage &image, const QPointF &point, double fraction);
// Engraved: a white drop shadow below, a grey gradient inside the shape and a
// dark inner shadow at its top edge.
void drawEtchedInRect(QPainter &painter, const QImage &image, const QRectF &rect, double fraction);
// Drop-shadow offset and inner-shadow blur of the etched look for a width.
double etchedDropShadowOffset(double width);
double etchedInnerShadowBlurRadius(double width);

// Every pixel painted with the colour, keeping its alpha.
QImage copyTintedWithColor(const QImage &image, const QColor &color);
// Stretched to a size in points (same pixel ratio); a null image unchanged.
QImage copyResized(const QImage &image, const QSizeF &size);

// 16 × 16: an upward and a downward chevron, stroked 1.25 wide.
QImage comboButtonImage(const QColor &color);
// The follow-link arrow, tinted.
QImage attachedLinkImage(const QColor &color);

// An image file from outside (an application's icon), read through the
// bounded reader (at most kMaxImageFileSize bytes, never a wait) and
// decoded only when neither side is over kMaxImageSide pixels; a vector
// image is drawn at `pixels` when given. Its pixel ratio is 1. A null
// image when the file cannot be read (logged unless it is missing) or
// holds no image.
QImage imageWithContentsOfFile(const QString &path, const QSize &pixels = QSize());
constexpr qint64 kMaxImageFileSize = 16 * 1024 * 1024;
constexpr int kMaxImageSide = 2048;

} // namespace UX
