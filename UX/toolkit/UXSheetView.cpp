/*
 * Draws a blurred, dimmed picture of what lies beneath the view. On each draw, drawRect() has
 * backdropImage() render the widgets behind into an image, passes it through gaussianBlurred() and
 * lays the sheet colour on top. m_Capturing is set while those widgets render, so that a draw of
 * this view reached from there does nothing instead of starting another capture.
 */
#include "UX/toolkit/UXSheetView.h"

#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/UXPainting.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace UX {

QImage gaussianBlurred(const QImage &source, double sigma)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Written as a negation so that NaN also takes this exit, along with zero and negative values.
    if (!(sigma > 0) || image.isNull())
        return image;
    // Weights beyond three standard deviations are small enough to drop. The default 1.5 points at
    // scale 2 is a sigma of 3, so the radius is 9 and the kernel has 19 weights.
    const int radius = std::max(1, int(std::ceil(sigma * 3)));
    std::vector<float> kernel(size_t(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[size_t(i + radius)] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
        sum += kernel[size_t(i + radius)];
    }
    // The weights must add up to 1, or the blur would brighten or darken the image.
    for (float &k : kernel)
        k /= sum;

    const int w = image.width();
    const int h = image.height();
    // A Gaussian separates into a row pass and a column pass, far cheaper than one square kernel.
    // Floats between the two avoid rounding twice, and the second pass reads only from this
    // buffer, so it can overwrite the image.
    std::vector<float> buffer(size_t(w) * size_t(h) * 4);
    auto at = [&](int x, int y) -> float * { return &buffer[(size_t(y) * size_t(w) + size_t(x)) * 4]; };
    // Horizontal pass into the buffer.
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            float a = 0, r = 0, g = 0, b = 0;
            for (int i = -radius; i <= radius; ++i) {
                const QRgb p = row[std::clamp(x + i, 0, w - 1)];
                const float k = kernel[size_t(i + radius)];
                a += k * float(qAlpha(p));
                r += k * float(qRed(p));
                g += k * float(qGreen(p));
                b += k * float(qBlue(p));
            }
            float *out = at(x, y);
            out[0] = a;
            out[1] = r;
            out[2] = g;
            out[3] = b;
        }
    }
    // Vertical pass back into the image.
    auto channel = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 255.0f))); };
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            float a = 0, r = 0, g = 0, b = 0;
            for (int i = -radius; i <= radius; ++i) {
                const float *p = at(x, std::clamp(y + i, 0, h - 1));
                const float k = kernel[size_t(i + radius)];
                a += k * p[0];
                r += k * p[1];
                g += k * p[2];
                b += k * p[3];
            }
            const int alpha = channel(a);
            // Premultiplied colour may not exceed its alpha, which separately summed and rounded
            // channels could otherwise do.
            row[x] = qRgba(std::min(channel(r), alpha), std::min(channel(g), alpha), std::min(channel(b), alpha), alpha);
        }
    }
    return image;
}

} // namespace UX

UXSheetParent::~UXSheetParent() = default;

UXSheetView::UXSheetView(const QRectF &frame, QWidget *parent)
    : UXView(frame, parent)
{
}

UXSheetView::~UXSheetView() = default;

void UXSheetView::setBlurRadius(double radius)
{
    if (radius == m_BlurRadius)
        return;
    m_BlurRadius = radius;
    setNeedsDisplay();
}

QImage UXSheetView::backdropImage(const QRectF &rect, double scale)
{
    const QRectF area = widgetTransform().mapRect(rect);
    // The 1e-9 keeps a product a hair above 150 from becoming 151 pixels; the minimum of 1 gives
    // the painter a real image even for an empty rectangle.
    QImage image(QSize(std::max(1, int(std::ceil(area.width() * scale - 1e-9))),
                       std::max(1, int(std::ceil(area.height() * scale - 1e-9)))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    if (m_Capturing)
        return image;

    // From the window down: each ancestor's own drawing, then its children
    // stacked below the branch that leads to this view.
    QList<QWidget *> chain;
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        chain.prepend(w);
        if (w->isWindow())
            break;
    }
    m_Capturing = true;
    {
        QPainter painter(&image);
        // Where a point of an ancestor lies in the picture.
        auto offsetOf = [&](QWidget *ancestor, const QPoint &point) {
            // For a view at (40, 20) in its parent, the parent's origin maps to (-40, -20), less
            // the corner of the area pictured.
            return (QPointF(mapFrom(ancestor, point)) - area.topLeft()).toPoint();
        };
        for (qsizetype i = 0; i < chain.size(); ++i) {
            QWidget *ancestor = chain[i];
            QWidget *branch = i + 1 < chain.size() ? chain[i + 1] : this;
            // Without DrawChildren the ancestor paints only itself; its children are picked one by
            // one below.
            ancestor->render(&painter, offsetOf(ancestor, QPoint(0, 0)), QRegion(), QWidget::DrawWindowBackground);
            for (QObject *object : ancestor->children()) {
                auto *child = qobject_cast<QWidget *>(object);
                if (!child || child->isWindow())
                    continue;
                // children() is in stacking order, so what follows the branch lies above this view
                // and is left out.
                if (child == branch)
                    break;
                if (child->isVisibleTo(ancestor))
                    child->render(&painter, offsetOf(ancestor, child->pos()), QRegion(), QWidget::DrawChildren);
            }
        }
    }
    m_Capturing = false;
    return image;
}

void UXSheetView::drawRect(QPainter &painter, const QRectF &)
{
    if (m_Capturing)
        return;
    const double scale = UX::devicePixelRatio(painter);
    // The radius is in points and the blur works in pixels, hence the factor.
    const QImage backdrop = UX::gaussianBlurred(backdropImage(bounds(), scale), m_BlurRadius * scale);
    UX::drawUpright(painter, bounds(), [&](QPainter &p, const QRectF &local) { p.drawImage(local, backdrop); });
    UXFillRect(painter, UX::velkaSheetPopoverBackgroundColor(), bounds());
}
