// What drawing code may ask of the painter a view hands it, and an offscreen
// layer in the painter's own coordinates.
//
// A view's painter is set up in the view's own coordinates: y grows upwards
// in an unflipped view, downwards in a flipped one. Paths, fills and
// gradients are drawn straight into it. Text and images need an upright
// local system: use UX::drawUpright (or the helpers built on it: UX::drawString,
// UX::drawInRect), which works the same in either kind of view.
//
//   UX::drawUpright(painter, titleRect, [&](QPainter &p, const QRectF &local) {
//       p.drawText(local, Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter, title);
//   });
//
// A layer (UXPainterLayer) is a transparent image over a rectangle, at the
// device's resolution, whose painter has the target's coordinates: draw into
// it, work on its pixels (blur, mask), then composite it back. Shadows and
// etched images are made that way.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QTransform>

#include <functional>
#include <memory>

namespace UX {

// Device pixels per point of the painter's device (2 on a double-density
// screen or image, whatever the world transform).
double devicePixelRatio(const QPainter &painter);
// Whether the painter's context is flipped (y grows downwards). A view's
// painter, a bitmap context and a layer say so themselves (see
// UXContextFlipScope); transforms drawing code adds (a mirror, a rotation)
// do not change it. For any other painter: whether y grows downwards on the
// device.
bool isFlippedContext(const QPainter &painter);

// Runs draw with the painter translated (and, in a y-up context, mirrored
// vertically) so that `local` is (0, 0, w, h) with y growing downwards over
// `rect`: what is drawn there appears upright. Restores the painter after.
void drawUpright(QPainter &painter, const QRectF &rect,
                 const std::function<void(QPainter &painter, const QRectF &local)> &draw);

// Sets up a painter the way every view's painter starts: antialiasing on,
// left-to-right (the interface mirrors itself), UX::defaultPen().
void preparePainter(QPainter &painter);

// Draws an image of device pixels at a device position of the painter's
// target, whatever the painter's transform.
void drawImageAtDevicePoint(QPainter &painter, const QPoint &devicePoint, const QImage &image);

} // namespace UX

// Marks a painter's context as flipped or not while it lives (views,
// bitmap contexts and layers use it; drawing code never needs to).
class UXContextFlipScope
{
public:
    UXContextFlipScope(const QPainter &painter, bool flipped);
    ~UXContextFlipScope();
    UXContextFlipScope(const UXContextFlipScope &) = delete;
    UXContextFlipScope &operator=(const UXContextFlipScope &) = delete;

private:
    const QPainter *m_Painter;
    bool m_HadEntry;
    bool m_Previous;
};

class UXPainterLayer
{
public:
    // A layer over rect (the target painter's coordinates), grown by
    // marginPixels device pixels on each side.
    UXPainterLayer(QPainter &target, const QRectF &rect, int marginPixels = 0);
    ~UXPainterLayer();
    UXPainterLayer(const UXPainterLayer &) = delete;
    UXPainterLayer &operator=(const UXPainterLayer &) = delete;

    // A painter with the target's coordinates, pen, brush, font and hints.
    QPainter &painter() { return m_Painter; }
    // Ends painting; the pixels are then final. Called by image() and draw().
    void end();
    // Premultiplied ARGB, device pixels, device-pixel ratio 1.
    const QImage &image();
    QImage &mutableImage();
    // Where the image lies in the target's device pixels.
    QRect deviceRect() const { return m_DeviceRect; }
    double devicePixelRatio() const { return m_Ratio; }
    // Composites the image back onto the target, source-over.
    void draw(QPainter &target);

private:
    QImage m_Image;
    QPainter m_Painter;
    QRect m_DeviceRect;
    double m_Ratio = 1.0;
    std::unique_ptr<UXContextFlipScope> m_Flip;
};
