/*
 * Works out which way y runs for a painter and how many device pixels a logical unit covers, and
 * draws upright content and off-screen layers to match. Directions set by a UXContextFlipScope sit
 * in a registry keyed by painter address and override what the transform says. A UXPainterLayer
 * paints into an image lined up with the target's device pixels; asking for the image or drawing
 * it ends the layer's painter, so painting into it comes first.
 */
#include "UX/toolkit/UXPainting.h"

#include "UX/toolkit/NSBezierPath+UX.h"

#include <QHash>

#include <cmath>

namespace UX {

double devicePixelRatio(const QPainter &painter)
{
    const QTransform device = painter.deviceTransform();
    const QTransform world = painter.worldTransform();
    // The root of the determinant turns an area scale into a length scale, and abs ignores
    // mirroring. A world scale of 3 on a device of ratio 2 gives 6 / 3 = 2; a transform that
    // collapses the area gives 1.
    const double deviceScale = std::sqrt(std::abs(device.determinant()));
    const double worldScale = std::sqrt(std::abs(world.determinant()));
    if (worldScale <= 0 || deviceScale <= 0)
        return 1.0;
    return deviceScale / worldScale;
}

namespace {

QHash<const QPainter *, bool> &flipRegistry()
{
    static QHash<const QPainter *, bool> registry;
    return registry;
}

} // namespace

bool isFlippedContext(const QPainter &painter)
{
    const auto it = flipRegistry().constFind(&painter);
    if (it != flipRegistry().constEnd())
        return it.value();
    const QTransform device = painter.deviceTransform();
    // A quarter turn makes m22 zero, so the sign of the determinant decides instead.
    return device.m22() != 0 ? device.m22() > 0 : device.determinant() > 0;
}

void drawUpright(QPainter &painter, const QRectF &rect,
                 const std::function<void(QPainter &painter, const QRectF &local)> &draw)
{
    if (!draw)
        return;
    painter.save();
    if (isFlippedContext(painter)) {
        painter.translate(rect.x(), rect.y());
    } else {
        // The origin moves to the rectangle's top edge and y is turned over: for y 20 and height
        // 40, local 0 lands on 60 and local 40 on 20.
        painter.translate(rect.x(), rect.y() + rect.height());
        painter.scale(1, -1);
    }
    draw(painter, QRectF(0, 0, rect.width(), rect.height()));
    painter.restore();
}

void preparePainter(QPainter &painter)
{
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.setLayoutDirection(Qt::LeftToRight);
    painter.setPen(defaultPen());
    painter.setBrush(Qt::NoBrush);
}

void drawImageAtDevicePoint(QPainter &painter, const QPoint &devicePoint, const QImage &image)
{
    painter.save();
    // deviceTransform = world × S; world' = device⁻¹ × world makes it identity.
    painter.setWorldTransform(painter.deviceTransform().inverted() * painter.worldTransform());
    QImage plain = image;
    // At ratio 1 each image pixel covers one device pixel; a 200 pixel wide image marked as ratio
    // 2 would cover only 100.
    plain.setDevicePixelRatio(1.0);
    painter.drawImage(devicePoint, plain);
    painter.restore();
}

} // namespace UX

UXContextFlipScope::UXContextFlipScope(const QPainter &painter, bool flipped)
    : m_Painter(&painter), m_HadEntry(UX::flipRegistry().contains(&painter)),
      m_Previous(UX::flipRegistry().value(&painter))
{
    // The previous entry was read before this insert, so nested scopes on one painter restore
    // correctly when they end in reverse order.
    UX::flipRegistry().insert(&painter, flipped);
}

UXContextFlipScope::~UXContextFlipScope()
{
    if (m_HadEntry)
        UX::flipRegistry().insert(m_Painter, m_Previous);
    else
        UX::flipRegistry().remove(m_Painter);
}

UXPainterLayer::UXPainterLayer(QPainter &target, const QRectF &rect, int marginPixels)
    : m_Ratio(UX::devicePixelRatio(target))
{
    const QTransform device = target.deviceTransform();
    m_DeviceRect = device.mapRect(rect).toAlignedRect().adjusted(-marginPixels, -marginPixels, marginPixels,
                                                                  marginPixels);
    // An empty rectangle still gets one pixel, since a painter cannot begin on a null image.
    m_Image = QImage(m_DeviceRect.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    m_Image.fill(Qt::transparent);
    m_Painter.begin(&m_Image);
    m_Painter.setRenderHints(target.renderHints());
    m_Painter.setLayoutDirection(Qt::LeftToRight);
    // The shift puts the layer's device corner at the image origin: with the corner at (20, 40),
    // device point (25, 40) falls on pixel (5, 0).
    m_Painter.setWorldTransform(device * QTransform::fromTranslate(-m_DeviceRect.x(), -m_DeviceRect.y()));
    m_Painter.setPen(target.pen());
    m_Painter.setBrush(target.brush());
    m_Painter.setFont(target.font());
    m_Flip = std::make_unique<UXContextFlipScope>(m_Painter, UX::isFlippedContext(target));
}

UXPainterLayer::~UXPainterLayer()
{
    end();
}

void UXPainterLayer::end()
{
    // The flip entry goes while the painter still exists, so no stale address stays registered.
    // Calling end again does nothing.
    m_Flip.reset();
    if (m_Painter.isActive())
        m_Painter.end();
}

const QImage &UXPainterLayer::image()
{
    end();
    return m_Image;
}

QImage &UXPainterLayer::mutableImage()
{
    end();
    return m_Image;
}

void UXPainterLayer::draw(QPainter &target)
{
    UX::drawImageAtDevicePoint(target, m_DeviceRect.topLeft(), image());
}
