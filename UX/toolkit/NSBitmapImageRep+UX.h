// Drawing into an image as into a view: in points, y growing upwards unless
// the context is flipped (then y grows downwards from the top row).
//
//   QImage image = UX::newImage(QSizeF(16, 16), 2.0);     // 32 × 32 pixels
//   {
//       UXBitmapContext context(image);                   // unflipped
//       UXFillRect(context.painter(), Qt::red, QRectF(0, 0, 16, 8)); // lower half
//   }
#pragma once

#include "UX/toolkit/UXPainting.h"

#include <QImage>
#include <QPainter>
#include <QSizeF>

namespace UX {

// A transparent premultiplied ARGB image of the size in points at the scale
// (device pixels per point), its pixel size rounded up.
QImage newImage(const QSizeF &points, double scale);
// The size of an image in points.
QSizeF imageSize(const QImage &image);

} // namespace UX

class UXBitmapContext
{
public:
    explicit UXBitmapContext(QImage &image, bool flipped = false);
    ~UXBitmapContext();
    UXBitmapContext(const UXBitmapContext &) = delete;
    UXBitmapContext &operator=(const UXBitmapContext &) = delete;

    QPainter &painter() { return m_Painter; }
    bool isFlipped() const { return m_Flipped; }

private:
    QPainter m_Painter;
    bool m_Flipped;
    UXContextFlipScope m_Flip;
};
