// The pictures a tile view keeps of what its tiles draw alike.
#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/UXTextLayout.h"
#include "UX/tiles/UXTilePictures.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/UXPainting.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A face like a tile's: a translucent shade, a rounded face with a frame
// under a rounded clip, and a word.
void drawFace(QPainter &painter)
{
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, 120, 60), 4, 4);
    painter.setClipPath(clip, Qt::IntersectClip);
    UXFillRoundedRect(painter, QColor(0, 0, 0, 64), QRectF(3, 4, 114, 54), 6);
    UXFillRoundedRect(painter, QColor(255, 255, 255), QRectF(6.5, 6.5, 107, 47), 4);
    UXStrokeRoundedRect(painter, QColor(200, 200, 200), QRectF(6.5, 6.5, 107, 47), 4);
    painter.restore();
    const UXAttributedString word(QStringLiteral("Delete"), {{NSFontAttributeName, UX::systemFontOfSize(13)},
                                                              {NSForegroundColorAttributeName, QColor(75, 75, 75, 217)}});
    UXTextLayout(word, 100).draw(&painter, QPointF(14, 20));
}

struct Place
{
    double ratio;
    QPointF origin; // of the face on the device, in points
};

QImage backdrop(double ratio)
{
    QImage image(QSize(160, 100) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(250, 250, 250));
    return image;
}

// The face drawn at the place, directly or through the pictures.
QImage drawn(const Place &place, UXTilePictures *pictures)
{
    QImage image = backdrop(place.ratio);
    QPainter painter(&image);
    UX::preparePainter(painter);
    painter.translate(place.origin);
    if (pictures)
        pictures->draw(painter, QRectF(0, 0, 120, 60), QByteArrayLiteral("face"), drawFace);
    else
        drawFace(painter);
    return image;
}

// The largest difference of one channel between two images, and how many
// pixels differ at all.
struct Difference
{
    int largest = 0;
    qsizetype pixels = 0;
};

Difference difference(const QImage &a, const QImage &b)
{
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int largest = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            d.largest = std::max(d.largest, largest);
            d.pixels += largest > 0 ? 1 : 0;
        }
    return d;
}

} // namespace

TEST(TilePictures, APictureDrawsWhatTheDrawingDraws)
{
    // Whole points, a fraction of a pixel, and a device of twice the pixels.
    const Place places[] = {{1, QPointF(10, 10)}, {1, QPointF(10.5, 12.25)}, {2, QPointF(7, 9.5)}, {1.5, QPointF(3.3, 4)}};
    for (const Place &place : places) {
        UXTilePictures pictures;
        const QImage direct = drawn(place, nullptr);
        const QImage pictured = drawn(place, &pictures);
        ASSERT_EQ(direct.size(), pictured.size());
        // The picture is composited over the backdrop once where the
        // drawing composited each part: where translucent parts overlap
        // (the shade under the face's rounded edge) the two roundings may
        // come out a step or two apart; nowhere else.
        const Difference d = difference(direct, pictured);
        EXPECT_LE(d.largest, 2) << place.ratio << " " << place.origin.x();
        EXPECT_LT(d.pixels, qsizetype(120 * 60 * place.ratio * place.ratio / 50)) << place.ratio << " " << place.origin.x();
        // Inside the face (opaque) the pixels are the same.
        const QPoint inside = ((place.origin + QPointF(60, 30)) * place.ratio).toPoint();
        EXPECT_EQ(direct.pixel(inside), pictured.pixel(inside));
        EXPECT_EQ(pictures.made(), 1);
    }
}

TEST(TilePictures, KeptByKeyAndPlace)
{
    UXTilePictures pictures;
    int drawings = 0;
    const auto draw = [&](const Place &place, const QByteArray &key) {
        QImage image = backdrop(place.ratio);
        QPainter painter(&image);
        UX::preparePainter(painter);
        painter.translate(place.origin);
        pictures.draw(painter, QRectF(0, 0, 120, 60), key, [&](QPainter &p) {
            ++drawings;
            drawFace(p);
        });
    };
    draw({1, QPointF(10, 10)}, "a");
    // Moved by whole pixels: the same picture.
    draw({1, QPointF(30, 5)}, "a");
    EXPECT_EQ(drawings, 1);
    // Another fraction of a pixel, another scale or another key: another one.
    draw({1, QPointF(30.5, 5)}, "a");
    draw({2, QPointF(30, 5)}, "a");
    draw({1, QPointF(30, 5)}, "b");
    EXPECT_EQ(drawings, 4);
    EXPECT_EQ(pictures.count(), 4);

    // At most kLimit are held, the least recently used going first.
    for (int i = 0; i < UXTilePictures::kLimit; ++i)
        draw({1, QPointF(10, 10)}, QByteArray::number(i));
    EXPECT_EQ(pictures.count(), UXTilePictures::kLimit);
    const int before = drawings;
    draw({1, QPointF(10, 10)}, QByteArray::number(UXTilePictures::kLimit - 1));
    EXPECT_EQ(drawings, before);
    draw({1, QPointF(10, 10)}, "a");
    EXPECT_EQ(drawings, before + 1);

    pictures.clear();
    EXPECT_EQ(pictures.count(), 0);
}
