// What the drawing helpers put on the screen: gradients at an angle in a
// view's own coordinates, shadows, strokes, text and images upright.
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSBitmapImageRep+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSGradient+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSShadow+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/UXView.h"
#include "tests/support/UXRenderProbe.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <functional>

namespace {

class DrawingView : public UXView
{
public:
    DrawingView(const QRectF &frame, bool flipped, std::function<void(QPainter &, const QRectF &bounds)> draw)
        : UXView(frame), m_Flipped(flipped), m_Draw(std::move(draw))
    {
    }
    bool isFlipped() const override { return m_Flipped; }

protected:
    void drawRect(QPainter &painter, const QRectF &) override { m_Draw(painter, bounds()); }

private:
    bool m_Flipped;
    std::function<void(QPainter &, const QRectF &)> m_Draw;
};

// On the screen, top to bottom: the picture's pixel column at x.
QList<QColor> screenColumn(const UXTest::Picture &picture, int px)
{
    QList<QColor> colors;
    for (int y = 0; y < picture.image().height(); ++y)
        colors.append(picture.image().pixelColor(px, y));
    return colors;
}

int redness(const QColor &c)
{
    return c.red() - c.blue();
}

} // namespace

TEST(Drawing, GradientAngleIsInTheViewsOwnCoordinates)
{
    // 90 puts the start colour at the minimum y: the bottom of an unflipped
    // view, the top of a flipped one; 270 the other way round.
    struct Case
    {
        bool flipped;
        double angle;
        bool redOnTop;
    } cases[] = {{false, 90, false}, {false, 270, true}, {true, 90, true}, {true, 270, false}};
    for (const Case &c : cases) {
        DrawingView view(QRectF(0, 0, 10, 100), c.flipped, [&](QPainter &p, const QRectF &bounds) {
            UXLinearGradientFillRect(p, Qt::red, Qt::blue, bounds, c.angle);
        });
        const UXTest::Picture picture = UXTest::Picture::render(view, 1.0);
        const QList<QColor> column = screenColumn(picture, 5);
        ASSERT_EQ(column.size(), 100);
        // Monotonic from one colour to the other, ends near the pure colours.
        for (qsizetype i = 1; i < column.size(); ++i) {
            if (c.redOnTop)
                EXPECT_LE(redness(column[i]), redness(column[i - 1]) + 1);
            else
                EXPECT_GE(redness(column[i]), redness(column[i - 1]) - 1);
        }
        const QColor top = column.first(), bottom = column.last();
        EXPECT_TRUE(UXTest::colorNear(c.redOnTop ? top : bottom, Qt::red, 6)) << c.flipped << c.angle;
        EXPECT_TRUE(UXTest::colorNear(c.redOnTop ? bottom : top, Qt::blue, 6)) << c.flipped << c.angle;
        EXPECT_TRUE(UXTest::colorNear(column[50], QColor(127, 0, 128), 6));
    }

    // 0 runs from the left edge to the right one, whatever the flippedness.
    DrawingView across(QRectF(0, 0, 100, 10), true, [](QPainter &p, const QRectF &bounds) {
        UXLinearGradientFillRect(p, Qt::red, Qt::blue, bounds, 0);
    });
    const UXTest::Picture picture = UXTest::Picture::render(across, 1.0);
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({0.5, 5}), Qt::red, 6));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({99.5, 5}), Qt::blue, 6));
}

TEST(Drawing, GradientFillsAndStrokes)
{
    // Equal colours fill flat; a stroke of width 2 is a band across the
    // outline, 1 point on each side.
    DrawingView view(QRectF(0, 0, 60, 60), false, [](QPainter &p, const QRectF &) {
        UXLinearGradientFillRect(p, Qt::green, Qt::green, QRectF(0, 0, 20, 20), 45);
        UXLinearGradientStrokeRect(p, Qt::red, Qt::red, QRectF(30, 30, 20, 20), 2, 90);
        UX::velkaPushedGreenButtonBackgroundGradient().drawInRoundedRect(p, QRectF(30, 0, 20, 20), 4, 90);
    });
    const UXTest::Picture picture = UXTest::Picture::render(view, 2.0);
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({0.25, 0.25}), Qt::green));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({19.75, 19.75}), Qt::green));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({29.25, 40}), Qt::red));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({30.75, 40}), Qt::red));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({31.25, 40}), Qt::transparent));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({28.75, 40}), Qt::transparent));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({40, 10}), QColor(90, 154, 47)));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({30.25, 0.25}), Qt::transparent)); // rounded corner
}

TEST(Drawing, ColourFirstFunctionsAndDefaultLines)
{
    DrawingView view(QRectF(0, 0, 40, 40), false, [](QPainter &p, const QRectF &) {
        UXFillRoundedRect(p, Qt::blue, QRectF(0, 0, 20, 20), 5);
        UXStrokeRect(p, Qt::red, QRectF(24.5, 24.5, 10, 10));
        UXDrawLine(p, Qt::green, QPointF(0, 30.5), QPointF(20, 30.5));
    });
    const UXTest::Picture picture = UXTest::Picture::render(view, 1.0);
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({10.5, 10.5}), Qt::blue));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({0.5, 0.5}), Qt::transparent));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({24.5, 30.5}), Qt::red)); // 1 wide, on whole pixels
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({25.5, 30.5}), Qt::transparent));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({10.5, 30.5}), Qt::green));
    // Butt caps: the line ends at its end point.
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({20.5, 30.5}), Qt::transparent));
}

TEST(Drawing, ShadowFallsBelowAndBlurs)
{
    const UXShadow shadow{Qt::black, QSizeF(0, -4), 4};
    for (bool flipped : {false, true}) {
        DrawingView view(QRectF(0, 0, 40, 40), flipped, [&](QPainter &p, const QRectF &) {
            UX::drawWithShadow(p, shadow, QRectF(10, 10, 20, 20),
                               [](QPainter &q) { UXFillRect(q, Qt::white, QRectF(10, 10, 20, 20)); });
        });
        const UXTest::Picture picture = UXTest::Picture::render(view, 2.0);
        const QImage &image = picture.image();
        // Screen rows: the square covers 20..59; its shadow reaches below.
        EXPECT_TRUE(UXTest::colorNear(image.pixelColor(40, 40), Qt::white));
        const int below = image.pixelColor(40, 64).alpha();
        const int above = image.pixelColor(40, 15).alpha();
        EXPECT_GT(below, 100) << flipped;
        EXPECT_LT(above, 10) << flipped;
        EXPECT_EQ(image.pixelColor(40, 64).red(), 0);
        // Blurred: it fades out past the shape's sides.
        const int side = image.pixelColor(61, 40).alpha();
        EXPECT_GT(side, 0);
        EXPECT_LT(side, below);
    }
}

TEST(Drawing, ShadowsOfTheSameShapeAreKeptApartByColourBlurAndOffset)
{
    // The shade made for one look is used again only for the same look: the
    // same shape with another colour, blur or offset gets its own, and the
    // first look comes out as before afterwards.
    const auto render = [](const UXShadow &shadow) {
        DrawingView view(QRectF(0, 0, 40, 40), false, [&](QPainter &p, const QRectF &) {
            UX::drawWithShadow(p, shadow, QRectF(10, 10, 20, 20),
                               [](QPainter &q) { UXFillRect(q, Qt::white, QRectF(10, 10, 20, 20)); });
        });
        return UXTest::Picture::render(view, 1.0).image();
    };
    const UXShadow red{Qt::red, QSizeF(0, -3), 4};
    const QImage first = render(red);
    const QImage blue = render(UXShadow{Qt::blue, QSizeF(0, -3), 4});
    const QImage sharper = render(UXShadow{Qt::red, QSizeF(0, -3), 1});
    const QImage higher = render(UXShadow{Qt::red, QSizeF(0, 3), 4});
    EXPECT_GT(first.pixelColor(20, 32).red(), 100);
    EXPECT_EQ(first.pixelColor(20, 32).blue(), 0);
    EXPECT_GT(blue.pixelColor(20, 32).blue(), 100);
    EXPECT_EQ(blue.pixelColor(20, 32).red(), 0);
    EXPECT_LT(sharper.pixelColor(20, 35).alpha(), first.pixelColor(20, 35).alpha());
    EXPECT_GT(higher.pixelColor(20, 8).alpha(), first.pixelColor(20, 8).alpha());
    EXPECT_EQ(render(red), first);
}

TEST(Drawing, KeyedShadowDrawingsLookTheSameAndAreDrawnOncePerPlace)
{
    // Three tiles, the last half a pixel off the others' grid: the two on
    // the grid share one drawing, and every picture is the unkeyed one.
    const UXShadow shadow{Qt::black, QSizeF(0, -3), 4};
    const QList<double> lefts{5, 35, 65.5};
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped);
        int calls = 0;
        const auto render = [&](const QByteArray &key, const QColor &fill) {
            DrawingView view(QRectF(0, 0, 100, 40), flipped, [&](QPainter &p, const QRectF &) {
                // Each tile in its own coordinates, as the views of a list draw.
                for (const double left : lefts) {
                    p.save();
                    p.translate(left, 10);
                    const QRectF tile(0, 0, 20, 20);
                    const auto draw = [&](QPainter &q) {
                        ++calls;
                        UXFillRoundedRect(q, fill, tile.adjusted(2, 2, -2, -2), 4);
                    };
                    if (key.isEmpty())
                        UX::drawWithShadow(p, shadow, tile, draw);
                    else
                        UX::drawWithShadow(p, shadow, tile, key, draw);
                    p.restore();
                }
            });
            return UXTest::Picture::render(view, 1.0).image();
        };
        // Keyed by what the drawing depends on besides its place: the colour.
        const QByteArray whiteKey = QByteArrayLiteral("DrawingTest white tile");
        const QImage plain = render({}, Qt::white);
        calls = 0;
        EXPECT_EQ(render(whiteKey, Qt::white), plain);
        EXPECT_EQ(calls, 2) << "one drawing for the two tiles on the grid";
        EXPECT_EQ(render(whiteKey, Qt::white), plain);
        EXPECT_EQ(calls, 2) << "kept for the next paint";

        const QImage red = render({}, Qt::red);
        calls = 0;
        EXPECT_EQ(render(QByteArrayLiteral("DrawingTest red tile"), Qt::red), red);
        EXPECT_EQ(calls, 2);
        EXPECT_NE(red, plain);
    }
}

TEST(Drawing, BlurKeepsTheMassAndIsSymmetric)
{
    QImage dot(21, 21, QImage::Format_Alpha8);
    dot.fill(0);
    dot.scanLine(10)[10] = 255;
    const QImage blurred = UX::blurredAlpha(dot, 2.0);
    int sum = 0;
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x)
            sum += blurred.constScanLine(y)[x];
    EXPECT_NEAR(sum, 255, 40);
    EXPECT_EQ(blurred.constScanLine(10)[8], blurred.constScanLine(10)[12]);
    EXPECT_EQ(blurred.constScanLine(8)[10], blurred.constScanLine(12)[10]);
    EXPECT_GT(blurred.constScanLine(10)[10], blurred.constScanLine(10)[12]);
    EXPECT_EQ(UX::blurMarginPixels(2.0), 6);
}

TEST(Drawing, TextIsUprightInFlippedAndUnflippedViews)
{
    // A bar of the glyph "T" is at its top: the ink of the top half of the
    // text rectangle must be darker than that of the bottom half.
    for (bool flipped : {false, true}) {
        DrawingView view(QRectF(0, 0, 40, 40), flipped, [](QPainter &p, const QRectF &bounds) {
            UX::drawString(p, QStringLiteral("T"), bounds, UX::boldSystemFontOfSize(36), Qt::black,
                           Qt::AlignCenter);
        });
        const UXTest::Picture picture = UXTest::Picture::render(view, 1.0);
        const QImage &image = picture.image();
        int topInk = 0, bottomInk = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                (y < 20 ? topInk : bottomInk) += image.pixelColor(x, y).alpha();
        EXPECT_GT(topInk, bottomInk * 3 / 2) << flipped;
    }
}

TEST(Drawing, ImagesAreUprightAndMirrored)
{
    // 20 × 10: left half red, right half blue, drawn unflipped.
    QImage image = UX::newImage(QSizeF(20, 10), 1.0);
    {
        UXBitmapContext context(image);
        UXFillRect(context.painter(), Qt::red, QRectF(0, 0, 10, 10));
        UXFillRect(context.painter(), Qt::blue, QRectF(10, 0, 10, 10));
        UXFillRect(context.painter(), Qt::green, QRectF(0, 0, 20, 2)); // the bottom rows
    }
    EXPECT_TRUE(UXTest::colorNear(image.pixelColor(0, 9), Qt::green)); // the bottom row of the pixels

    const QImage mirrored = UX::flippedByX(image);
    EXPECT_EQ(mirrored.size(), image.size());
    EXPECT_TRUE(UXTest::colorNear(mirrored.pixelColor(2, 2), Qt::blue));
    EXPECT_TRUE(UXTest::colorNear(mirrored.pixelColor(17, 2), Qt::red));
    EXPECT_TRUE(UXTest::colorNear(mirrored.pixelColor(2, 9), Qt::green));
    const QImage upsideDown = UX::flippedByY(image);
    EXPECT_TRUE(UXTest::colorNear(upsideDown.pixelColor(2, 0), Qt::green));
    EXPECT_TRUE(UXTest::colorNear(upsideDown.pixelColor(2, 9), Qt::red));
    EXPECT_TRUE(UXTest::colorNear(UX::flippedByXY(image).pixelColor(2, 0), Qt::green));
    EXPECT_TRUE(UXTest::colorNear(UX::flippedByXY(image).pixelColor(2, 5), Qt::blue));
    EXPECT_EQ(UX::_flippedByX(image, false, false).cacheKey(), image.cacheKey());

    EXPECT_EQ(UX::rotatedByDegrees(image, 0).cacheKey(), image.cacheKey());
    const QImage turned = UX::rotatedByDegrees(image, 180);
    EXPECT_EQ(turned.size(), image.size());
    EXPECT_TRUE(UXTest::colorNear(turned.pixelColor(2, 5), Qt::blue));
    EXPECT_TRUE(UXTest::colorNear(turned.pixelColor(2, 0), Qt::green));
    const QImage quarter = UX::rotatedByDegrees(image, 90);
    EXPECT_EQ(quarter.size(), QSize(20, 10));
    // Counter-clockwise: the green bottom edge turns to the right side.
    EXPECT_TRUE(UXTest::colorNear(quarter.pixelColor(13, 5), Qt::green));

    // Drawn the same, not upside down, in a flipped view as in an unflipped one.
    for (bool flipped : {false, true}) {
        DrawingView view(QRectF(0, 0, 30, 20), flipped, [&](QPainter &p, const QRectF &) {
            UX::drawInRect(p, image, QRectF(5, 5, 20, 10), 1.0);
        });
        const UXTest::Picture picture = UXTest::Picture::render(view, 1.0);
        const QImage &pixels = picture.image();
        // The image's bottom (green) row is its lowest row on the screen.
        EXPECT_TRUE(UXTest::colorNear(pixels.pixelColor(6, 14), Qt::green)) << flipped;
        EXPECT_TRUE(UXTest::colorNear(pixels.pixelColor(6, 6), Qt::red)) << flipped;
        EXPECT_TRUE(UXTest::colorNear(pixels.pixelColor(23, 6), Qt::blue)) << flipped;
    }

    // At an opacity.
    DrawingView faded(QRectF(0, 0, 20, 10), false,
                      [&](QPainter &p, const QRectF &) { UX::drawAtPoint(p, image, QPointF(0, 0), 0.5); });
    EXPECT_NEAR(UXTest::Picture::render(faded, 1.0).pixel({5, 5}).alpha(), 128, 2);
}

TEST(Drawing, TintedResizedAndCodeDrawnImages)
{
    QImage glyph = UX::newImage(QSizeF(10, 10), 2.0);
    {
        UXBitmapContext context(glyph);
        UXFillRect(context.painter(), Qt::black, QRectF(2.5, 2.5, 5, 5)); // half-covered edge pixels
    }
    const QImage tinted = UX::copyTintedWithColor(glyph, Qt::red);
    EXPECT_TRUE(UXTest::colorNear(tinted.pixelColor(10, 10), Qt::red));
    EXPECT_EQ(tinted.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(tinted.pixelColor(5, 10).alpha(), glyph.pixelColor(5, 10).alpha());
    EXPECT_EQ(tinted.devicePixelRatio(), 2.0);

    QImage clear = UX::newImage(QSizeF(4, 4), 1.0);
    EXPECT_EQ(UX::copyTintedWithColor(clear, Qt::red).pixelColor(1, 1).alpha(), 0);

    const QImage resized = UX::copyResized(glyph, QSizeF(20, 5));
    EXPECT_EQ(UX::imageSize(resized), QSizeF(20, 5));
    EXPECT_EQ(resized.size(), QSize(40, 10));
    EXPECT_TRUE(UX::copyResized(QImage(), QSizeF(4, 4)).isNull());

    const QImage combo = UX::comboButtonImage(Qt::black);
    EXPECT_EQ(UX::imageSize(combo), QSizeF(16, 16));
    const UXTest::Picture chevrons(combo, false);
    EXPECT_GT(chevrons.pixel({8, 12.9}).alpha(), 100); // the upward chevron's tip
    EXPECT_GT(chevrons.pixel({8, 3.1}).alpha(), 100);  // the downward one's
    EXPECT_EQ(chevrons.pixel({8, 8}).alpha(), 0);

    EXPECT_EQ(UX::etchedDropShadowOffset(32), -1);
    EXPECT_EQ(UX::etchedInnerShadowBlurRadius(32), 1);
    EXPECT_EQ(UX::etchedDropShadowOffset(64), -1);
    EXPECT_EQ(UX::etchedInnerShadowBlurRadius(64), 4);
    EXPECT_EQ(UX::etchedDropShadowOffset(65), -2);
    EXPECT_EQ(UX::etchedInnerShadowBlurRadius(65), 4);
}

TEST(Drawing, EtchedImageIsGreyInsideWithAWhiteEdgeBelow)
{
    QImage shape = UX::newImage(QSizeF(20, 20), 2.0);
    {
        UXBitmapContext context(shape);
        UXFillRect(context.painter(), Qt::black, QRectF(4, 4, 12, 12));
    }
    for (bool flipped : {false, true}) {
        DrawingView view(QRectF(0, 0, 20, 20), flipped,
                         [&](QPainter &p, const QRectF &bounds) { UX::drawEtchedInRect(p, shape, bounds, 1.0); });
        const UXTest::Picture picture = UXTest::Picture::render(view, 2.0);
        const QImage &image = picture.image();
        // Screen pixels: the shape covers 8..31; its middle is grey.
        const QColor middle = image.pixelColor(20, 22);
        EXPECT_EQ(middle.alpha(), 255);
        EXPECT_GT(middle.red(), 50);
        EXPECT_LT(middle.red(), 140);
        // Darker near the top (inner shadow, darker gradient end) than low.
        EXPECT_LT(image.pixelColor(20, 9).red(), image.pixelColor(20, 29).red()) << flipped;
        // A white line just below the shape.
        EXPECT_TRUE(UXTest::colorNear(image.pixelColor(20, 32), Qt::white, 8)) << flipped;
        EXPECT_EQ(image.pixelColor(20, 6).alpha(), 0) << flipped;
    }
}
