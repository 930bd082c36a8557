/*
 * Turns a view or an image file into a Picture and reads colours from it by points in the view's
 * coordinates. Each lookup goes through devicePixel(), which applies the scale and, for an
 * unflipped view, turns y over. The scale is kept as the image's device-pixel ratio, so size() and
 * the lookups agree on it.
 */
#include "tests/support/UXRenderProbe.h"

#include "UX/toolkit/UXView.h"

#include <cmath>
#include <cstdlib>

namespace UXTest {

Picture::Picture(QImage image, bool flipped)
    : m_Image(std::move(image)), m_Flipped(flipped)
{
}

Picture Picture::render(UXView &view, const QSizeF &size, double scale)
{
    view.setFrameSize(size);
    return render(view, scale);
}

Picture Picture::render(UXView &view, double scale)
{
    // Layout runs before the snapshot so that subviews are drawn where the present size puts them.
    view.layoutSubtreeIfNeeded();
    return Picture(view.snapshot(view.bounds(), scale), view.isFlipped());
}

Picture Picture::load(const QString &path, double scale, bool flipped)
{
    QImage image(path);
    // A file that cannot be read gives a null Picture, which callers can tell by isNull().
    if (image.isNull())
        return Picture();
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    return Picture(std::move(image), flipped);
}

QSizeF Picture::size() const
{
    return m_Image.deviceIndependentSize();
}

QPoint Picture::devicePixel(const QPointF &point) const
{
    const double s = scale();
    // Image rows grow downwards: in an unflipped view 40 points high at scale 2, y 35.5 becomes
    // 4.5 and so device row 9. There y = 0 maps to row 80, one past the last, so row(0) is empty.
    // Flooring keeps -0.2 outside the picture, where a plain cast would give 0.
    const double y = m_Flipped ? point.y() : size().height() - point.y();
    return QPoint(int(std::floor(point.x() * s)), int(std::floor(y * s)));
}

QColor Picture::pixel(const QPointF &point) const
{
    const QPoint p = devicePixel(point);
    if (!m_Image.rect().contains(p))
        return QColor(Qt::transparent);
    return m_Image.pixelColor(p).toRgb();
}

QList<QColor> Picture::row(double y) const
{
    QList<QColor> colors;
    const int py = devicePixel(QPointF(0, y)).y();
    if (py < 0 || py >= m_Image.height())
        return colors;
    for (int x = 0; x < m_Image.width(); ++x)
        colors.append(m_Image.pixelColor(x, py).toRgb());
    return colors;
}

QList<QColor> Picture::column(double x) const
{
    QList<QColor> colors;
    const int px = devicePixel(QPointF(x, 0)).x();
    if (px < 0 || px >= m_Image.width())
        return colors;
    // From y = 0 of the view: the bottom row of an unflipped view's image.
    for (int i = 0; i < m_Image.height(); ++i) {
        // In an unflipped image 80 pixels high, i = 0 reads row 79 and i = 79 reads row 0.
        const int py = m_Flipped ? i : m_Image.height() - 1 - i;
        colors.append(m_Image.pixelColor(px, py).toRgb());
    }
    return colors;
}

QString describe(const QColor &color)
{
    const QColor c = color.toRgb();
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

::testing::AssertionResult colorNear(const QColor &actual, const QColor &expected, int tolerance)
{
    const QColor a = actual.toRgb(), e = expected.toRgb();
    // The limit is inclusive and holds for each channel alone: with tolerance 2, red 100 against
    // 102 passes and against 103 fails.
    if (std::abs(a.red() - e.red()) <= tolerance && std::abs(a.green() - e.green()) <= tolerance &&
        std::abs(a.blue() - e.blue()) <= tolerance && std::abs(a.alpha() - e.alpha()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << describe(a).toStdString() << " is not within " << tolerance << " of "
                                         << describe(e).toStdString();
}

} // namespace UXTest
