// The button layout managers: sizes, bezel, image and title rectangles and
// the paths, as tables.
#include "UX/buttons/UXButtonLayoutManager.h"
#include "UX/text/UXTextLayout.h"
#include "UX/toolkit/NSBitmapImageRep+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "tests/UX/buttons/ButtonTestSupport.h"

#include <gtest/gtest.h>

using UXButtonTest::rectNear;

namespace {

// Sized in view units at pixel scale 2, so a 16 by 16 image counts as 16 in the tables below.
QImage blackImage(double w, double h)
{
    QImage picture = UX::newImage(QSizeF(w, h), 2.0);
    picture.fill(Qt::black);
    return picture;
}

// Measures without a width limit, so the text can't wrap. The expected widths are built from this
// instead of fixed numbers, which would change with the installed fonts.
double oneLineWidth(const QString &text, const QFont &font)
{
    const UXAttributedString attributed(text, {{NSFontAttributeName, font}});
    return UXTextLayout(attributed, UXTextLayoutUnlimited).usedSize().width();
}

} // namespace

TEST(ButtonLayoutManager, BoundingRectIsImagePlusTitlePlusMargins)
{
    const auto manager = UXButtonLayoutManager::defaultButtonLayoutManager();
    const QFont font = UX::velkaButtonTitleFont();
    const double title = oneLineWidth(QStringLiteral("Scan"), font);
    // Guards the table: with a title width near zero, the rows with text could hardly be told from
    // those without.
    ASSERT_GT(title, 10);
    // The width starts at 4; an image adds its width and 4, a title adds its width and 20. For a
    // title 26 wide that is 4 + 26 + 20 = 50, or 24 + 26 + 20 = 70 beside the image. The height
    // stays 22 in each row, with or without content.
    struct Case
    {
        QImage image;
        QString title;
        QRectF expected;
    } cases[] = {
        {QImage(), QString(), QRectF(0, 0, 4, 22)},
        {blackImage(16, 16), QString(), QRectF(0, 0, 24, 22)},
        {QImage(), QStringLiteral("Scan"), QRectF(0, 0, 4 + title + 20, 22)},
        {blackImage(16, 16), QStringLiteral("Scan"), QRectF(0, 0, 24 + title + 20, 22)},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(rectNear(manager->boundingRectWithImage(c.image, c.title, font), c.expected, 1e-6));
    // Every manager sizes alike.
    EXPECT_TRUE(rectNear(UXButtonLayoutManager::rightSegmentButtonLayoutManager()->boundingRectWithImage(
                             blackImage(16, 16), QString(), font),
                         QRectF(0, 0, 24, 22)));
}

TEST(ButtonLayoutManager, BezelRectsOfTheFourManagers)
{
    // The bezel is a band 22 high centred in the bounds, (30 - 22) / 2 = 4 from the edge. The
    // default manager leaves 2 free at each side, while segments use the full width so that
    // neighbours can touch.
    const QRectF bounds(0, 0, 100, 30);
    EXPECT_TRUE(rectNear(UXButtonLayoutManager::defaultButtonLayoutManager()->bezelRectForRect(bounds),
                         QRectF(2, 4, 96, 22)));
    for (const auto &manager : {UXButtonLayoutManager::leftSegmentButtonLayoutManager(),
                                UXButtonLayoutManager::centerSegmentButtonLayoutManager(),
                                UXButtonLayoutManager::rightSegmentButtonLayoutManager()})
        EXPECT_TRUE(rectNear(manager->bezelRectForRect(bounds), QRectF(0, 4, 100, 22)));
    // Each call makes a new manager.
    EXPECT_NE(UXButtonLayoutManager::leftSegmentButtonLayoutManager(),
              UXButtonLayoutManager::leftSegmentButtonLayoutManager());
}

TEST(ButtonLayoutManager, ImageAndTitleRectangles)
{
    const auto manager = UXButtonLayoutManager::centerSegmentButtonLayoutManager();
    // The origin is away from zero, so a rectangle computed without adding the bezel's origin
    // would fail.
    const QRectF bezel(2, 4, 96, 22);
    const UXAttributedString title(QStringLiteral("Scan"), {{NSFontAttributeName, UX::systemFontOfSize(12)}});
    // The title's width limit is the bezel less 4 at each side, 96 - 8 = 88. A missing title
    // counts as height 0 in the same formula: 4 + 22 / 2 + 1 = 16.
    const double t = UX::boundingSizeOfText(title, 88, 22).height();
    ASSERT_GT(t, 10);

    // Image beside a title: 4 from the left, centred vertically; the title
    // takes the rest, inset by 4.
    EXPECT_TRUE(rectNear(manager->imageRectForBezelRect(bezel, QStringLiteral("Scan"), blackImage(16, 16)),
                         QRectF(6, 7, 16, 16)));
    // The image ends at 6 + 16 = 22 and a gap of 4 puts the title at 26. Its right end is 2 + 96 -
    // 4 = 94, which leaves it 68 wide.
    const QRectF beside = manager->titleRectForBezelRect(bezel, title, blackImage(16, 16), false);
    EXPECT_DOUBLE_EQ(beside.x(), 26);
    EXPECT_DOUBLE_EQ(beside.x() + beside.width(), 94);
    // Image alone: centred.
    EXPECT_TRUE(rectNear(manager->imageRectForBezelRect(bezel, QString(), blackImage(16, 16)), QRectF(42, 7, 16, 16)));

    // Title alone: one point above the centre, whichever way y grows.
    EXPECT_TRUE(rectNear(manager->titleRectForBezelRect(bezel, title, QImage(), false),
                         QRectF(6, 4 + (22 - t) / 2 + 1, 88, t)));
    // The last argument says that y grows downwards, so the one-point lift changes its sign. For a
    // height of 14 the title is at 9 unflipped and at 7 flipped.
    EXPECT_TRUE(rectNear(manager->titleRectForBezelRect(bezel, title, QImage(), true),
                         QRectF(6, 4 + (22 - t) / 2 - 1, 88, t)));
    // No title: an empty band at the centre.
    EXPECT_TRUE(rectNear(manager->titleRectForBezelRect(bezel, std::nullopt, QImage(), false), QRectF(6, 16, 88, 0)));
}

TEST(ButtonLayoutManager, PathsFillAndBorderEachManagersShape)
{
    const QRectF bezel(0, 4, 100, 22);
    const auto base = UXButtonLayoutManager::defaultButtonLayoutManager();
    // The fill lies 1 inside the bezel on each side. The border below reaches further out: its
    // centre line is at 0.5 and half the stroke is 0.25, so it starts at 0.25 and is 99 + 0.5 =
    // 99.5 wide.
    EXPECT_TRUE(rectNear(base->bezelPathForBezelRect(bezel).boundingRect(), QRectF(1, 5, 98, 20), 1e-6));
    // The border: the outline of a 0.5 stroke around the rectangle inset by 0.5.
    EXPECT_TRUE(
        rectNear(base->bezelStrokePathForBezelRect(bezel).boundingRect(), QRectF(0.25, 4.25, 99.5, 21.5), 1e-6));

    const auto left = UXButtonLayoutManager::leftSegmentButtonLayoutManager();
    const auto right = UXButtonLayoutManager::rightSegmentButtonLayoutManager();
    const auto centre = UXButtonLayoutManager::centerSegmentButtonLayoutManager();
    // Square on the joined side, rounded on the free one.
    const QPainterPath leftPath = left->bezelPathForBezelRect(bezel);
    // Probes a tenth of a point from the corner, which only a square corner contains. The point
    // tested next is 0.3 in from the opposite corner, which a rounded one leaves out.
    EXPECT_TRUE(leftPath.contains(QPointF(99.9, 4.1)));
    EXPECT_FALSE(leftPath.contains(QPointF(0.3, 4.3)));
    const QPainterPath rightPath = right->bezelPathForBezelRect(bezel);
    EXPECT_TRUE(rightPath.contains(QPointF(0.1, 4.1)));
    EXPECT_FALSE(rightPath.contains(QPointF(99.7, 4.3)));
    EXPECT_TRUE(centre->bezelPathForBezelRect(bezel).contains(QPointF(0.1, 4.1)));
    // Unlike the default manager's border, this one covers the whole bezel, so adjoining segments
    // leave no gap between their borders.
    EXPECT_TRUE(rectNear(centre->bezelStrokePathForBezelRect(bezel).boundingRect(), QRectF(0, 4, 100, 22), 1e-6));

    // The focus ring is each manager's own bezel shape.
    EXPECT_EQ(right->focusRingPathForBezelRect(bezel), rightPath);
    // Compares with the default shape too, so a segment that fell back to the default ring would
    // fail here.
    EXPECT_NE(right->focusRingPathForBezelRect(bezel), base->bezelPathForBezelRect(bezel));
}
