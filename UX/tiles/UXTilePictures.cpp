#include "UX/tiles/UXTilePictures.h"

#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/UXPainting.h"

#include <QPainter>

namespace {

template <class T>
void appendPlaceBytes(QByteArray &bytes, const T &value)
{
    bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
}

} // namespace

void UXTilePictures::draw(QPainter &painter, const QRectF &rect, const QByteArray &key,
                          const std::function<void(QPainter &painter)> &draw)
{
    if (!draw || rect.isEmpty())
        return;
    const double ratio = UX::devicePixelRatio(painter);
    const QTransform device = painter.deviceTransform();
    const QRect deviceRect = device.mapRect(rect).toAlignedRect();
    // The painter's place relative to the picture's first pixel.
    const QTransform placed = device * QTransform::fromTranslate(-deviceRect.x(), -deviceRect.y());
    QByteArray full = key;
    for (const double value : {rect.x(), rect.y(), rect.width(), rect.height(), placed.m11(), placed.m12(),
                               placed.m13(), placed.m21(), placed.m22(), placed.m23(), placed.m31(), placed.m32(),
                               placed.m33(), ratio})
        appendPlaceBytes(full, value);
    appendPlaceBytes(full, deviceRect.size());
    appendPlaceBytes(full, int(painter.renderHints()));
    appendPlaceBytes(full, UX::isFlippedContext(painter));
    appendPlaceBytes(full, UX::uiLayoutDirectionRightToLeft());

    auto found = m_Pictures.find(full);
    if (found == m_Pictures.end()) {
        // A painter over the picture as the target's is over its device:
        // the same coordinates, scale and device-pixel ratio.
        QImage image(deviceRect.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        {
            QPainter picture(&image);
            picture.setRenderHints(painter.renderHints());
            picture.setLayoutDirection(Qt::LeftToRight);
            picture.setWorldTransform(placed * QTransform::fromScale(1 / ratio, 1 / ratio));
            picture.setPen(painter.pen());
            picture.setBrush(painter.brush());
            picture.setFont(painter.font());
            const UXContextFlipScope flip(picture, UX::isFlippedContext(painter));
            draw(picture);
        }
        image.setDevicePixelRatio(1.0);
        const qsizetype bytes = image.sizeInBytes();
        while (!m_Pictures.isEmpty() && (m_Pictures.size() >= kLimit || m_Bytes + bytes > kByteLimit))
            dropLeastRecent();
        m_Bytes += bytes;
        ++m_Made;
        found = m_Pictures.insert(full, Picture{std::move(image), 0});
    }
    found->used = ++m_Clock;
    // A copy pixel for pixel: without smooth transforms the raster engine
    // blends it row by row on this thread, instead of handing its rows to
    // the GUI thread pool and waiting for them.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    UX::drawImageAtDevicePoint(painter, deviceRect.topLeft(), found->image);
    painter.restore();
}

void UXTilePictures::dropLeastRecent()
{
    auto oldest = m_Pictures.begin();
    for (auto it = m_Pictures.begin(); it != m_Pictures.end(); ++it) {
        if (it->used < oldest->used)
            oldest = it;
    }
    m_Bytes -= oldest->image.sizeInBytes();
    m_Pictures.erase(oldest);
}

void UXTilePictures::clear()
{
    m_Pictures.clear();
    m_Bytes = 0;
}
