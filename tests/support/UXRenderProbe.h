// Rendering a view offscreen and reading its pixels, in the view's own
// points, for tests of looks.
//
//   UXTest::Picture picture = UXTest::Picture::render(view, QSizeF(100, 40), 2.0);
//   EXPECT_TRUE(UXTest::colorNear(picture.pixel({5, 35}), UX::velkaLinkColor()));
//   QList<QColor> column = picture.column(50);     // from y = 0 upwards
//
// A point (x, y) of an unflipped view has y growing upwards from the view's
// bottom edge; pixel() reads the device pixel that contains it, so probe
// the middle of a pixel-sized area (10.5, 4.5) rather than an edge.
// Colours are read unpremultiplied (alpha apart).
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <gtest/gtest.h>

class UXView;

namespace UXTest {

class Picture
{
public:
    Picture() = default;
    Picture(QImage image, bool flipped);

    // Sets the view's frame size (origin kept), lays it out and renders it
    // with its subviews at the scale (device pixels per point).
    static Picture render(UXView &view, const QSizeF &size, double scale = 1.0);
    // At the view's present size.
    static Picture render(UXView &view, double scale = 1.0);
    // A PNG of a view (the gallery's pictures); the file's device-pixel
    // ratio is the given scale.
    static Picture load(const QString &path, double scale, bool flipped = false);

    bool isNull() const { return m_Image.isNull(); }
    const QImage &image() const { return m_Image; }
    double scale() const { return m_Image.devicePixelRatio(); }
    // The picture's size in points.
    QSizeF size() const;

    // The pixel containing the point (transparent outside the picture).
    QColor pixel(const QPointF &point) const;
    // Every device pixel along the row at y, left to right / along the
    // column at x, from y = 0 upwards in an unflipped view (downwards in a
    // flipped one).
    QList<QColor> row(double y) const;
    QList<QColor> column(double x) const;

private:
    QPoint devicePixel(const QPointF &point) const;

    QImage m_Image;
    bool m_Flipped = false;
};

// Each of red, green, blue and alpha within tolerance (0..255 units).
::testing::AssertionResult colorNear(const QColor &actual, const QColor &expected, int tolerance = 2);
QString describe(const QColor &color);

} // namespace UXTest
