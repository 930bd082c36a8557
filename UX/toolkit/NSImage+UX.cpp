/*
 * Makes changed copies of images, draws images plain or etched, and finds the program's own images
 * by name. A lookup goes from uiImageNamed to imageNamed, which keeps results in a catalogue and
 * on a miss takes the baked image, renders the SVG or decodes the PNG. The catalogue and the
 * render scale are shared statics without a lock, so calls that touch them must not run at the
 * same time. Changing the scale empties the catalogue. Image files from outside take a separate
 * path with size limits and are not kept.
 */
#include "UX/toolkit/NSImage+UX.h"

#include "base/KRLog.h"
#include "base/KRSmallFile.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSBitmapImageRep+UX.h"
#include "UX/toolkit/NSGradient+UX.h"
#include "UX/toolkit/NSImage+UXBaked.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSShadow+UX.h"
#include "UX/toolkit/UXPainting.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QResource>
#include <QSvgRenderer>

#include <cmath>

namespace UX {

QImage _flippedByX(const QImage &image, bool byX, bool byY)
{
    // No image (a button without one) has nothing to flip nor to paint on.
    if ((!byX && !byY) || image.isNull())
        return image;
    const QSizeF size = imageSize(image);
    QImage result = newImage(size, image.devicePixelRatio());
    UXBitmapContext context(result);
    QPainter &p = context.painter();
    // Translate comes before scale because the painter applies the last transform to a point
    // first: x becomes -x, then width - x, so in a 16-point image 0 goes to 16 and 16 to 0. The
    // other order would move the picture off the image.
    if (byX) {
        p.translate(size.width(), 0);
        p.scale(-1, 1);
    }
    if (byY) {
        p.translate(0, size.height());
        p.scale(1, -1);
    }
    // Source mode copies the pixels with their alpha instead of blending them over what the new
    // image holds.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    drawInRect(p, image, QRectF(QPointF(0, 0), size), 1.0);
    return result;
}

QImage flippedByX(const QImage &image)
{
    return _flippedByX(image, true, false);
}

QImage flippedByY(const QImage &image)
{
    return _flippedByX(image, false, true);
}

QImage flippedByXY(const QImage &image)
{
    return _flippedByX(image, true, true);
}

QImage rotatedByDegrees(const QImage &image, double degrees)
{
    if (degrees == 0)
        return image;
    const QSizeF size = imageSize(image);
    QImage result = newImage(size, image.devicePixelRatio());
    UXBitmapContext context(result);
    QPainter &p = context.painter();
    // The pivot is rounded to a whole point: a width of 15 turns about 8, not 7.5. The transforms
    // below move the pivot to the origin, turn, and move it back.
    const double cx = std::round(size.width() / 2);
    const double cy = std::round(size.height() / 2);
    p.translate(cx, cy);
    p.rotate(degrees);
    p.translate(-cx, -cy);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    drawInRect(p, image, QRectF(QPointF(0, 0), size), 1.0);
    return result;
}

void drawInRect(QPainter &painter, const QImage &image, const QRectF &rect, double fraction)
{
    if (image.isNull())
        return;
    drawUpright(painter, rect, [&](QPainter &p, const QRectF &local) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // Multiplied, not set, so a painter already at 0.5 drawing with a fraction of 0.5 gives
        // 0.25.
        p.setOpacity(p.opacity() * fraction);
        p.drawImage(local, image);
    });
}

void drawAtPoint(QPainter &painter, const QImage &image, const QPointF &point, double fraction)
{
    drawInRect(painter, image, QRectF(point, imageSize(image)), fraction);
}

// Negative is downwards; drawEtchedInRect negates it to get pixels. A width of 64 still gets one
// point, anything wider two.
double etchedDropShadowOffset(double width)
{
    return width <= 64 ? -1 : -2;
}

double etchedInnerShadowBlurRadius(double width)
{
    return width <= 32 ? 1 : 4;
}

// Builds the look from three layers: a mask of the shape, the image over its white shadow, and the
// shaded inside. They share painter, rectangle and margin so that their pixels line up, which the
// unshifted drawing of the mask at (0, 0) relies on.
void drawEtchedInRect(QPainter &painter, const QImage &image, const QRectF &rect, double fraction)
{
    if (image.isNull())
        return;
    const double ratio = devicePixelRatio(painter);
    // At a ratio of 2, a width of 16 gives a drop of 2 pixels and a sigma of 1; a width of 100
    // gives 4 and 4. The margin leaves room around the rectangle for the blur and the shift.
    const int dropOffset = int(std::lround(-etchedDropShadowOffset(rect.width()) * ratio)); // downwards, pixels
    const double sigma = etchedInnerShadowBlurRadius(rect.width()) / 2 * ratio;
    const int margin = blurMarginPixels(sigma) + 2 * std::abs(dropOffset) + 1;

    // The image's alpha over the rectangle, at the device's resolution.
    UXPainterLayer maskLayer(painter, rect, margin);
    drawInRect(maskLayer.painter(), image, rect, 1.0);
    const QImage mask = maskLayer.image().convertToFormat(QImage::Format_Alpha8);
    const QPoint origin = maskLayer.deviceRect().topLeft();

    // Drop shadow: the shape in white, one step below, then the image.
    {
        UXPainterLayer shadow(painter, rect, margin);
        drawInRect(shadow.painter(), image, rect, fraction);
        const QImage white = colorizedAlpha(shadow.image(), Qt::white);
        drawImageAtDevicePoint(painter, origin + QPoint(0, dropOffset), white);
        shadow.draw(painter);
    }

    // Inside the shape: a grey gradient, and the shadow of everything outside
    // the shape falling one point down into it.
    UXPainterLayer inside(painter, rect, margin);
    // From the bottom up on the screen, whatever the context's flippedness.
    drawUpright(inside.painter(), rect, [](QPainter &p, const QRectF &local) {
        UXGradient(QColor::fromRgbF(0.5f, 0.5f, 0.5f), QColor::fromRgbF(0.25f, 0.25f, 0.25f)).drawInRect(p, local, 270);
    });
    // The layer's own painting has to end before a second painter is opened on its pixels below,
    // as Qt allows one painter at a time on an image.
    inside.end();
    QImage &pixels = inside.mutableImage();
    QImage outside(mask.size(), QImage::Format_Alpha8);
    for (int y = 0; y < mask.height(); ++y) {
        const uchar *src = mask.constScanLine(y);
        uchar *dst = outside.scanLine(y);
        for (int x = 0; x < mask.width(); ++x)
            dst[x] = uchar(255 - src[x]);
    }
    // The inverted mask is 255 outside the shape and 0 where it is opaque. Blurred and moved one
    // point down, it darkens the inside along the top edge.
    const QImage innerShadow = colorizedAlpha(blurredAlpha(outside, sigma), Qt::black);
    const QImage outsideWhite = colorizedAlpha(outside, Qt::white);
    {
        QPainter p(&pixels);
        p.drawImage(QPoint(0, int(std::lround(ratio))), innerShadow);
        p.drawImage(QPoint(0, 0), outsideWhite);
        // DestinationIn scales what is there by the mask's alpha, cutting the gradient, shadow and
        // white to the shape. It has to come last, or the shadow would remain outside.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(QPoint(0, 0), mask);
    }
    inside.draw(painter);
}

QImage copyTintedWithColor(const QImage &image, const QColor &color)
{
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return result;
    QPainter p(&result);
    // SourceAtop keeps the destination's alpha: an opaque tint replaces the colour, a translucent
    // one mixes with it. The caller's image is untouched, because QImage detaches shared pixels
    // before they are painted on.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.fillRect(QRectF(QPointF(0, 0), imageSize(result)), color);
    return result;
}

QImage copyResized(const QImage &image, const QSizeF &size)
{
    if (image.isNull())
        return image.copy();
    QImage result = newImage(size, image.devicePixelRatio());
    QPainter p(&result);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRectF(QPointF(0, 0), size), image);
    return result;
}

// The y axis points up here, so the upward chevron has its tip at the larger y, 13. The two mirror
// each other about y = 8. The image is drawn afresh on each call, at the current render scale.
QImage comboButtonImage(const QColor &color)
{
    QImage image = newImage(QSizeF(16, 16), imageRenderScale());
    UXBitmapContext context(image);
    QPainterPath up;
    up.moveTo(5, 10);
    up.lineTo(8, 13);
    up.lineTo(11, 10);
    QPainterPath down;
    down.moveTo(5, 6);
    down.lineTo(8, 3);
    down.lineTo(11, 6);
    strokePath(context.painter(), up, color, 1.25);
    strokePath(context.painter(), down, color, 1.25);
    return image;
}

QImage attachedLinkImage(const QColor &color)
{
    return copyTintedWithColor(uiImageNamed(QStringLiteral("follow_link_freestanding")), color);
}

// --- The catalogue -------------------------------------------------------------

namespace {

double &renderScale()
{
    static double scale = kDefaultImageRenderScale;
    return scale;
}

QHash<QString, QImage> &catalogue()
{
    static QHash<QString, QImage> images;
    return images;
}

// The images baked at build time, drawn from the program's own pages.
const UXBakedImageFile &bakedImages()
{
    static const UXBakedImageFile file = [] {
        // The resource must be stored uncompressed, because the file object keeps a pointer to its
        // bytes beyond the life of this local. Otherwise an empty file is returned, and lookups
        // fall back to rendering the SVG.
        const QResource resource(QStringLiteral(":/baked-images/images.argb"));
        if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression)
            return UXBakedImageFile();
        return UXBakedImageFile(reinterpret_cast<const char *>(resource.data()), resource.size());
    }();
    return file;
}

// The baked image, when it was baked at the scale images are rendered at now.
QImage bakedNamed(const QString &name)
{
    const QImage image = bakedImages().image(name);
    return image.devicePixelRatio() == renderScale() ? image : QImage();
}

// The program's own images, compiled in.
constexpr qint64 kMaxResourceImageSize = 16 * 1024 * 1024;

// An SVG wins over a PNG of the same name, and one that does not parse gives a null image without
// trying the PNG. A PNG is not scaled: it keeps one pixel per point at any render scale.
QImage renderNamed(const QString &name)
{
    const QString svg = QStringLiteral(":/images/%1.svg").arg(name);
    if (QFile::exists(svg)) {
        if (QImage baked = bakedNamed(name); !baked.isNull())
            return baked;
        const std::optional<QByteArray> bytes = KR::contentsOfSmallFile(svg, kMaxResourceImageSize, nullptr);
        QSvgRenderer renderer(bytes.value_or(QByteArray()));
        if (!renderer.isValid())
            return QImage();
        return renderedSvgImage(renderer, renderScale());
    }
    const QString png = QStringLiteral(":/images/%1.png").arg(name);
    if (const auto bytes = KR::contentsOfSmallFile(png, kMaxResourceImageSize, nullptr))
        return QImage::fromData(*bytes).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return QImage();
}

} // namespace

// Null results are kept too, so an unknown name is searched for once until the scale changes.
QImage imageNamed(const QString &name)
{
    auto it = catalogue().find(name);
    if (it == catalogue().end())
        it = catalogue().insert(name, renderNamed(name));
    return it.value();
}

QImage uiImageNamed(const QString &name)
{
    const QImage image = imageNamed(name);
    return image.isNull() ? image : flippedByXIfDirectionIsRightToLeft(image);
}

double imageRenderScale()
{
    return renderScale();
}

// Zero, negative and unchanged scales are ignored. Images already handed out keep their old scale,
// so callers have to ask again to get sharper ones.
void setImageRenderScale(double scale)
{
    if (scale <= 0 || scale == renderScale())
        return;
    renderScale() = scale;
    catalogue().clear();
}

QImage imageWithContentsOfFile(const QString &path, const QSize &pixels)
{
    KRErrorOpt error;
    const std::optional<QByteArray> bytes =
        KR::contentsOfSmallFile(path, kMaxImageFileSize, &error, KRSmallFileFollowLinks);
    if (!bytes) {
        if (!KR::isMissingFileError(error))
            KR_LOG_INFO(QStringLiteral("UX: the image %1 is not read: %2").arg(path, error->localizedDescription()));
        return QImage();
    }
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size is read before decoding, so an oversized image is refused without being decoded, as
    // is one whose size the reader cannot tell. The requested pixels apply to SVG alone.
    QSize size = reader.size();
    if (pixels.isValid() && reader.format().startsWith("svg")) {
        reader.setScaledSize(pixels);
        size = pixels;
    }
    if (!size.isValid() || size.width() > kMaxImageSide || size.height() > kMaxImageSide)
        return QImage();
    // What the file says of its size is not always what it decodes to.
    reader.setAllocationLimit(int(qint64(kMaxImageSide) * kMaxImageSide * 4 >> 20));
    QImage image = reader.read();
    // The decoded size is checked again. The allocation limit above is in megabytes: 2048 * 2048 *
    // 4 bytes is 16. A failed read has width 0, passes this test and is returned as null.
    if (image.width() > kMaxImageSide || image.height() > kMaxImageSide)
        return QImage();
    image.setDevicePixelRatio(1);
    return image;
}

} // namespace UX
