// Shadows: a colour, an offset and a blur radius, and the drawing that casts
// them.
//
//   UX::drawWithShadow(painter, UX::velkaCircleProgressIndicatorFillShadow(), ringBounds,
//                      [&](QPainter &p) { UX::strokePath(p, arc, fillColor, 4); });
//
// The offset is on the screen, whatever the view's flippedness: width to the
// right, height upwards, so (0, −2) falls 2 points below. The blur radius is
// the platform's: a Gaussian of standard deviation radius / 2, computed here
// (not Qt's blur) at the device's resolution.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <functional>

class QPainter;
class QPainterPath;

struct UXShadow
{
    QColor shadowColor;
    QSizeF shadowOffset;
    double shadowBlurRadius = 0;
};

namespace UX {

// Named shadows, made on first request and shared (main thread).
const UXShadow &velkaCircleProgressIndicatorBackgroundShadow();
const UXShadow &velkaCircleProgressIndicatorFillShadow();
const UXShadow &velkaCircleProgressIndicatorSpinnerShadow();

// Draws what draw paints (in the painter's coordinates; it must stay inside
// bounds) with the shadow under it.
void drawWithShadow(QPainter &painter, const UXShadow &shadow, const QRectF &bounds,
                    const std::function<void(QPainter &painter)> &draw);
// The same for a drawing that many views repeat (the tiles of a list): key
// names everything draw depends on besides bounds, the painter's transform,
// render hints and flippedness (a colour, a shape inside bounds), and a
// drawing of the same key at the same place within a device pixel is taken
// from the last ones kept, with its shadow, without calling draw.
void drawWithShadow(QPainter &painter, const UXShadow &shadow, const QRectF &bounds, const QByteArray &key,
                    const std::function<void(QPainter &painter)> &draw);
// Strokes the path (UX::strokePath) with the shadow under it; nothing for an
// empty path.
void strokePathWithShadow(QPainter &painter, const QPainterPath &path, const QColor &color, double width,
                          const UXShadow &shadow);

// A Gaussian blur of an image's alpha (any format; the result is
// Format_Alpha8), with the standard deviation in pixels. Edges are clamped.
QImage blurredAlpha(const QImage &image, double sigmaPixels);
// Pixels a Gaussian of the standard deviation spreads over (3 sigma).
int blurMarginPixels(double sigmaPixels);
// An image of `color` whose alpha is alpha's times the colour's alpha.
QImage colorizedAlpha(const QImage &alpha, const QColor &color);

} // namespace UX
