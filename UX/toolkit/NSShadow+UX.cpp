/*
 * Draws content into an offscreen layer and puts it on the painter over a blurred, coloured copy
 * of its own alpha, shifted by the shadow's offset. Two caches for each thread spare repeated
 * work. One goes by the exact source pixels and saves the blur, though the content has to be drawn
 * first to be looked up. The other goes by a caller's key and the place on the device, and saves
 * the drawing as well.
 */
#include "UX/toolkit/NSShadow+UX.h"

#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/UXPainting.h"

#include <QPainter>

#include <QHashFunctions>

#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <list>
#include <optional>
#include <vector>

namespace UX {

namespace {

// The most recently used entries first, within a byte budget and a count;
// an entry over a quarter of the budget is not kept.
template <class Entry, size_t Count>
class RecentImages
{
public:
    // Searches from the newest entry. A hit moves to the front by splicing its list node, which
    // copies no image. The pointer returned holds good only until the next insert, which may evict
    // the entry.
    template <class Match>
    Entry *find(Match matches)
    {
        for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it) {
            if (matches(*it)) {
                m_Entries.splice(m_Entries.begin(), m_Entries, it);
                return &m_Entries.front();
            }
        }
        return nullptr;
    }

    // bytes is the caller's measure of the entry. The budget of 4 MiB puts the limit for one entry
    // at 1 MiB, so a 600 by 600 image at 4 bytes a pixel (1,440,000 bytes) is not kept and is made
    // again each time. Duplicates are not looked for: callers insert only after find() has missed.
    void insert(Entry entry, qsizetype bytes)
    {
        if (bytes > kBudget / 4)
            return;
        m_Entries.push_front({std::move(entry), bytes});
        m_Bytes += bytes;
        // Evicts from the old end. The new entry alone fits the budget, so the loop stops before
        // reaching it and back() always exists.
        while (m_Bytes > kBudget || m_Entries.size() > Count) {
            m_Bytes -= m_Entries.back().bytes;
            m_Entries.pop_back();
        }
    }

private:
    static constexpr qsizetype kBudget = 4 * 1024 * 1024;
    // Keeps the size counted at insertion, so that eviction subtracts exactly what was added to
    // m_Bytes.
    struct Held : Entry
    {
        Held(Entry entry, qsizetype size) : Entry(std::move(entry)), bytes(size) {}
        qsizetype bytes;
    };
    std::list<Held> m_Entries;
    qsizetype m_Bytes = 0;
};

// Blurs and shades by the pixels they are made from: a view that paints
// the same shape again (a repaint of the popover, a neighbour's change)
// gets the image made last time. Exact: a hit compares the whole source.
class BlurCache
{
public:
    static BlurCache &current()
    {
        // One cache per thread, so no lock is needed.
        thread_local BlurCache cache;
        return cache;
    }

    // The result for the source, sigma and colour (none: the alpha alone),
    // or a null image.
    using Color = std::optional<quint64>;
    QImage find(const QImage &source, double sigma, Color color, size_t hash)
    {
        const Entry *entry = m_Recent.find([&](const Entry &candidate) {
            // The hash is compared first because it is cheap. The pixel comparison comes last and
            // decides, so two sources with the same hash cannot be mixed up.
            return candidate.hash == hash && candidate.sigma == sigma && candidate.color == color &&
                   candidate.source == source;
        });
        return entry ? entry->result : QImage();
    }

    // Keeping the images shares their pixels rather than copying them; a later write to another
    // copy detaches that copy first.
    void insert(const QImage &source, double sigma, Color color, size_t hash, const QImage &result)
    {
        m_Recent.insert({hash, sigma, color, source, result}, source.sizeInBytes() + result.sizeInBytes());
    }

    // Size and format go into the seed, since the bytes alone are ambiguous: 2 by 8 and 4 by 4
    // images at 4 bytes a pixel both have 64. Padding at the row ends is hashed too, so equal
    // pictures with different padding may miss, which costs only time.
    static size_t hashOf(const QImage &image)
    {
        return qHashBits(image.constBits(), size_t(image.sizeInBytes()),
                         qHashMulti(0, image.width(), image.height(), int(image.format())));
    }

private:
    struct Entry
    {
        size_t hash;
        double sigma;
        Color color;
        QImage source;
        QImage result;
    };
    RecentImages<Entry, 96> m_Recent;
};

// Declared early for shadeOf(), which calls it directly rather than through blurredAlpha(): only
// the coloured result is cached there, not the alpha in between.
QImage computeBlurredAlpha(const QImage &image, double sigma);

// Keyed drawings with their shades, as drawWithShadow made them last: the
// caller's key, and the layer's place on the device to the subpixel.
class ShadedDrawingCache
{
public:
    static ShadedDrawingCache &current()
    {
        thread_local ShadedDrawingCache cache;
        return cache;
    }

    // Whatever can change the pixels of the layer or its shade has to be in here, compared
    // exactly. If drawLayered() comes to depend on something more, add it, or a stale image will
    // be drawn.
    struct Key
    {
        QByteArray drawing;
        std::array<qreal, 4> bounds;
        std::array<qreal, 9> placement; // the layer's transform
        QSize size;
        int hints;
        bool flipped;
        double ratio;
        QColor shadowColor;
        std::array<qreal, 3> shadowOffsetAndBlur;
        bool operator==(const Key &) const = default;
    };
    struct Drawing
    {
        QImage content;
        QImage shade;
    };

    // The pointer is good until the next insert(), so use it at once. Null means a miss.
    const Drawing *find(const Key &key)
    {
        const Entry *entry = m_Recent.find([&](const Entry &candidate) { return candidate.key == key; });
        return entry ? &entry->drawing : nullptr;
    }

    void insert(Key key, Drawing drawing)
    {
        // Measured before the move below empties the drawing. A null shade counts as 0 bytes.
        const qsizetype bytes = drawing.content.sizeInBytes() + drawing.shade.sizeInBytes();
        m_Recent.insert({std::move(key), std::move(drawing)}, bytes);
    }

private:
    struct Entry
    {
        Key key;
        Drawing drawing;
    };
    RecentImages<Entry, 32> m_Recent;
};

// The shade of a layer's content, by its pixels.
QImage shadeOf(const QImage &content, double sigma, const QColor &color)
{
    BlurCache &cache = BlurCache::current();
    const size_t hash = BlurCache::hashOf(content);
    // 16 bits a channel, so that colours which would merge at 8 bits keep separate shades.
    const BlurCache::Color key = quint64(color.rgba64());
    QImage shade = cache.find(content, sigma, key, hash);
    if (shade.isNull()) {
        shade = colorizedAlpha(computeBlurredAlpha(content, sigma), color);
        cache.insert(content, sigma, key, hash, shade);
    }
    return shade;
}

bool castsShadow(const UXShadow &shadow)
{
    // An invalid or fully transparent colour casts nothing, which saves the blur.
    return shadow.shadowColor.isValid() && shadow.shadowColor.alpha() > 0;
}

// From points with y up to whole device pixels with y down: an offset of (0, −2) at ratio 2
// becomes (0, 4), which is 4 pixels lower on the device.
QPoint shadowOffsetPixels(const UXShadow &shadow, double ratio)
{
    return QPoint(int(std::lround(shadow.shadowOffset.width() * ratio)),
                  int(std::lround(-shadow.shadowOffset.height() * ratio)));
}

} // namespace

const UXShadow &velkaCircleProgressIndicatorBackgroundShadow()
{
    static const UXShadow shadow{velkaCircleProgressIndicatorBackgroundShadowColor(), QSizeF(0, -2), 4};
    return shadow;
}

const UXShadow &velkaCircleProgressIndicatorFillShadow()
{
    static const UXShadow shadow{velkaCircleProgressIndicatorFillShadowColor(), QSizeF(0, -1), 2};
    return shadow;
}

const UXShadow &velkaCircleProgressIndicatorSpinnerShadow()
{
    static const UXShadow shadow{velkaCircleProgressIndicatorSpinnerShadowColor(), QSizeF(0, -2), 4};
    return shadow;
}

int blurMarginPixels(double sigmaPixels)
{
    // A sigma of 4 gives 12 pixels; what a Gaussian has beyond three sigma is under 0.3 percent of
    // its weight. Zero, negative and NaN sigmas give 0, which the callers take as no blur.
    return sigmaPixels > 0 ? int(std::ceil(3 * sigmaPixels)) : 0;
}

QImage blurredAlpha(const QImage &image, double sigma)
{
    // With nothing to blur only the format is converted, and the cache is left alone. A null image
    // stays null.
    if (blurMarginPixels(sigma) == 0 || image.isNull())
        return image.convertToFormat(QImage::Format_Alpha8);
    BlurCache &cache = BlurCache::current();
    const size_t hash = BlurCache::hashOf(image);
    if (QImage found = cache.find(image, sigma, std::nullopt, hash); !found.isNull())
        return found;
    QImage alpha = computeBlurredAlpha(image, sigma);
    cache.insert(image, sigma, std::nullopt, hash, alpha);
    return alpha;
}

namespace {

// A two-dimensional Gaussian splits into a horizontal and a vertical pass. At radius 12 each pixel
// then takes 2 × 25 = 50 products instead of 25 × 25 = 625.
QImage computeBlurredAlpha(const QImage &image, double sigma)
{
    QImage alpha = image.convertToFormat(QImage::Format_Alpha8);
    const int radius = blurMarginPixels(sigma);
    if (radius == 0 || alpha.isNull())
        return alpha;

    std::vector<double> kernel(size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[size_t(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
        sum += kernel[size_t(i + radius)];
    }
    // Scaled to add up to 1, so that a uniform area keeps its value although the tails are cut off
    // at the radius.
    for (double &k : kernel)
        k /= sum;

    const int w = alpha.width(), h = alpha.height();
    const double *k = kernel.data();
    // Horizontal pass into doubles, vertical pass back into bytes. The edges
    // repeat the border pixel; the inner part needs no clamping. Each sum
    // runs over the kernel in the same order, so the result does not depend
    // on how the loops are split.
    std::vector<double> pass(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar *row = alpha.constScanLine(y);
        double *out = pass.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            double v = 0;
            // With radius 3 and width 10, columns 3 to 6 have the whole kernel inside the row. In
            // an image narrower than the kernel every column takes the clamped branch.
            if (x >= radius && x + radius < w) {
                const uchar *p = row + (x - radius);
                for (int i = 0; i <= 2 * radius; ++i)
                    v += k[i] * p[i];
            } else {
                for (int i = -radius; i <= radius; ++i)
                    v += k[i + radius] * row[std::clamp(x + i, 0, w - 1)];
            }
            out[x] = v;
        }
    }
    std::vector<double> sums(static_cast<size_t>(w));
    // Adds up whole weighted rows instead of walking down each column, which reads memory in
    // order. It reads only from pass, so writing the result over alpha's rows disturbs nothing
    // still to be read.
    for (int y = 0; y < h; ++y) {
        std::fill(sums.begin(), sums.end(), 0.0);
        double *sum = sums.data();
        for (int i = -radius; i <= radius; ++i) {
            const double weight = k[i + radius];
            const double *source = pass.data() + size_t(std::clamp(y + i, 0, h - 1)) * size_t(w);
            for (int x = 0; x < w; ++x)
                sum[x] += weight * source[x];
        }
        uchar *row = alpha.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const long rounded = std::lround(sum[x]);
            // Clamped before narrowing, as 256 would wrap to 0 in a uchar.
            row[x] = uchar(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
        }
    }
    return alpha;
}

} // namespace

QImage colorizedAlpha(const QImage &alpha, const QColor &color)
{
    const QImage a = alpha.convertToFormat(QImage::Format_Alpha8);
    QImage out(a.size(), QImage::Format_ARGB32_Premultiplied);
    const QColor rgb = color.toRgb();
    const double ca = rgb.alphaF();
    for (int y = 0; y < a.height(); ++y) {
        const uchar *src = a.constScanLine(y);
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // Premultiplied, so every channel carries the alpha: coverage 128 under a red of alpha
            // 0.5 gives 128 / 255 × 0.5 ≈ 0.251, hence alpha 64 and red 64. No channel exceeds the
            // alpha, as the format requires, because the colour factors are at most 1.
            const double alphaF = src[x] / 255.0 * ca;
            dst[x] = qRgba(int(std::lround(rgb.redF() * alphaF * 255)), int(std::lround(rgb.greenF() * alphaF * 255)),
                           int(std::lround(rgb.blueF() * alphaF * 255)), int(std::lround(alphaF * 255)));
        }
    }
    return out;
}

namespace {

// Standard deviation in device pixels: a blur radius of 4 points at ratio 2 gives 4 / 2 × 2 = 4.
double blurSigma(const UXShadow &shadow, double ratio)
{
    return shadow.shadowBlurRadius / 2 * ratio;
}

// Draws into a layer and puts it on the painter with its shade under it;
// what was drawn, for keeping.
ShadedDrawingCache::Drawing drawLayered(QPainter &painter, const UXShadow &shadow, const QRectF &bounds,
                                        const std::function<void(QPainter &painter)> &draw)
{
    const double ratio = devicePixelRatio(painter);
    const double sigma = blurSigma(shadow, ratio);
    // The margin gives the shade room to spread past the bounds without being cut off at the
    // layer's edge.
    UXPainterLayer layer(painter, bounds, blurMarginPixels(sigma));
    draw(layer.painter());
    ShadedDrawingCache::Drawing drawing{layer.image(), QImage()};
    if (castsShadow(shadow)) {
        // The shade by the content's pixels (the alpha and the blur are
        // made once for each look of it).
        drawing.shade = shadeOf(drawing.content, sigma, shadow.shadowColor);
        // The shade goes down before the content, which has to cover it. The offset is applied
        // only here, so shadows that differ in offset alone share one cached shade.
        drawImageAtDevicePoint(painter, layer.deviceRect().topLeft() + shadowOffsetPixels(shadow, ratio), drawing.shade);
    }
    layer.draw(painter);
    return drawing;
}

} // namespace

void drawWithShadow(QPainter &painter, const UXShadow &shadow, const QRectF &bounds,
                    const std::function<void(QPainter &painter)> &draw)
{
    if (draw)
        drawLayered(painter, shadow, bounds, draw);
}

void drawWithShadow(QPainter &painter, const UXShadow &shadow, const QRectF &bounds, const QByteArray &key,
                    const std::function<void(QPainter &painter)> &draw)
{
    if (!draw)
        return;
    const double ratio = devicePixelRatio(painter);
    const int margin = blurMarginPixels(blurSigma(shadow, ratio));
    // Where the layer would fall, as UXPainterLayer places it.
    const QTransform device = painter.deviceTransform();
    // Must agree with the layer's own rectangle, or a kept image lands in the wrong place. A span
    // from 10.25 to 30.25 widens to whole pixels 10 to 31, and a margin of 12 makes it −2 to 43.
    const QRect deviceRect = device.mapRect(bounds).toAlignedRect().adjusted(-margin, -margin, margin, margin);
    // Taking out the whole-pixel origin leaves the position within a pixel. The same drawing moved
    // by 5 whole pixels gets the same placement and is found again; moved by half a pixel it is
    // drawn anew.
    const QTransform placed = device * QTransform::fromTranslate(-deviceRect.x(), -deviceRect.y());
    ShadedDrawingCache::Key cacheKey{key,
                                     {bounds.x(), bounds.y(), bounds.width(), bounds.height()},
                                     {placed.m11(), placed.m12(), placed.m13(), placed.m21(), placed.m22(),
                                      placed.m23(), placed.m31(), placed.m32(), placed.m33()},
                                     deviceRect.size(),
                                     int(painter.renderHints()),
                                     isFlippedContext(painter),
                                     ratio,
                                     shadow.shadowColor,
                                     {shadow.shadowOffset.width(), shadow.shadowOffset.height(),
                                      shadow.shadowBlurRadius}};
    ShadedDrawingCache &cache = ShadedDrawingCache::current();
    if (const ShadedDrawingCache::Drawing *kept = cache.find(cacheKey)) {
        // The shade is null when the shadow casts nothing. The order, shade and then content, is
        // that of drawLayered().
        if (!kept->shade.isNull())
            drawImageAtDevicePoint(painter, deviceRect.topLeft() + shadowOffsetPixels(shadow, ratio), kept->shade);
        drawImageAtDevicePoint(painter, deviceRect.topLeft(), kept->content);
        return;
    }
    cache.insert(std::move(cacheKey), drawLayered(painter, shadow, bounds, draw));
}

void strokePathWithShadow(QPainter &painter, const QPainterPath &path, const QColor &color, double width,
                          const UXShadow &shadow)
{
    if (path.isEmpty())
        return;
    // A stroke reaches width / 2 beyond its path and a right-angled mitre about 0.71 × width, so a
    // full width on each side holds both.
    const QRectF area = path.boundingRect().adjusted(-width, -width, width, width);
    drawWithShadow(painter, shadow, area, [&](QPainter &p) { strokePath(p, path, color, width); });
}

} // namespace UX
