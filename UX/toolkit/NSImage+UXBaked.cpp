#include "UX/toolkit/NSImage+UXBaked.h"

#include "UX/toolkit/NSBitmapImageRep+UX.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <cstring>

namespace UX {

namespace {

struct BakedImageHeader
{
    quint32 magic;
    quint32 version;
    quint32 width;
    quint32 height;
    quint32 bytesPerLine;
    quint32 scaleThousandths;
};
static_assert(sizeof(BakedImageHeader) == 24 && sizeof(BakedImageHeader) % 4 == 0);

constexpr quint32 kBakedImageMagic = 0x4b42'4956; // "VIBK" read as little-endian bytes
constexpr quint32 kBakedImageVersion = 1;

} // namespace

QImage renderedSvgImage(QSvgRenderer &renderer, double scale)
{
    QImage image = newImage(renderer.defaultSize(), scale);
    QPainter p(&image);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(renderer.defaultSize())));
    return image;
}

QByteArray bakedImageData(const QImage &image)
{
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (pixels.isNull())
        return QByteArray();
    BakedImageHeader header{};
    header.magic = kBakedImageMagic;
    header.version = kBakedImageVersion;
    header.width = quint32(pixels.width());
    header.height = quint32(pixels.height());
    header.bytesPerLine = quint32(pixels.bytesPerLine());
    header.scaleThousandths = quint32(std::lround(pixels.devicePixelRatio() * 1000));
    QByteArray data;
    data.reserve(qsizetype(sizeof header) + qsizetype(header.bytesPerLine) * pixels.height());
    data.append(reinterpret_cast<const char *>(&header), sizeof header);
    for (int y = 0; y < pixels.height(); ++y)
        data.append(reinterpret_cast<const char *>(pixels.constScanLine(y)), pixels.bytesPerLine());
    return data;
}

QImage bakedImage(const char *data, qint64 size)
{
    BakedImageHeader header;
    if (!data || size < qint64(sizeof header))
        return QImage();
    std::memcpy(&header, data, sizeof header);
    if (header.magic != kBakedImageMagic || header.version != kBakedImageVersion || header.width == 0
        || header.height == 0 || header.width > 0x8000 || header.height > 0x8000
        || header.bytesPerLine % 4 != 0 || header.bytesPerLine / 4 < header.width || header.scaleThousandths == 0)
        return QImage();
    const qint64 pixelBytes = qint64(header.bytesPerLine) * qint64(header.height);
    if (size - qint64(sizeof header) < pixelBytes)
        return QImage();
    const auto *pixels = reinterpret_cast<const uchar *>(data + sizeof header);
    QImage image;
    if (reinterpret_cast<quintptr>(pixels) % 4 == 0) {
        image = QImage(pixels, int(header.width), int(header.height), qsizetype(header.bytesPerLine),
                       QImage::Format_ARGB32_Premultiplied);
    } else {
        image = QImage(int(header.width), int(header.height), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(image.scanLine(y), pixels + qint64(y) * header.bytesPerLine, size_t(header.width) * 4);
    }
    image.setDevicePixelRatio(header.scaleThousandths / 1000.0);
    return image;
}

} // namespace UX
