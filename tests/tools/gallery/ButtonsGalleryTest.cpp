// The buttons' and indicators' pictures show what the classes draw, in both
// directions (probed at a few points).
#include "UX/toolkit/NSColor+UX.h"
#include "tests/tools/gallery/GalleryPictures.h"

#include <gtest/gtest.h>

namespace {

// A failed rendering is recorded without ending the test, and the empty picture returned then has
// to be stopped by the caller's own check before pixels are probed.
UXTest::Picture renderedPicture(const QString &area, const QString &entry, const QString &state, bool rtl)
{
    const GalleryPictures::Area &rendered = GalleryPictures::area(area);
    EXPECT_TRUE(rendered.rendered) << rendered.error;
    return GalleryPictures::picture(area, entry, state, rtl, 2.0);
}

} // namespace

TEST(ButtonsGallery, PushButtonsInTheirStyles)
{
    // The default button at (20, 15, 120, 30) in a 160 × 60 picture (y up).
    const UXTest::Picture normal = renderedPicture(QStringLiteral("buttons"), QStringLiteral("push-default"),
                                                   QStringLiteral("normal"), false);
    ASSERT_FALSE(normal.isNull());
    // The button spans x 20 to 140 and y 15 to 45, so this probe lies 5 points in from its left
    // edge and 2 below its top.
    EXPECT_TRUE(UXTest::colorNear(normal.pixel({25, 43}), QColor(255, 255, 255), 4));
    const UXTest::Picture green = renderedPicture(QStringLiteral("buttons"), QStringLiteral("push-green"),
                                                  QStringLiteral("normal"), true);
    const QColor fill = green.pixel({25, 30});
    // Compares channels instead of an exact colour, so the shade may change as long as green leads
    // red by more than 40.
    EXPECT_GT(fill.green(), fill.red() + 40) << UXTest::describe(fill).toStdString();
}

TEST(ButtonsGallery, FlatGroupMirrorsInRightToLeft)
{
    // The selected first button's capsule is on the left, or on the right.
    const UXTest::Picture ltr = renderedPicture(QStringLiteral("buttons"), QStringLiteral("flat-group"),
                                                QStringLiteral("first"), false);
    const UXTest::Picture rtl = renderedPicture(QStringLiteral("buttons"), QStringLiteral("flat-group"),
                                                QStringLiteral("first"), true);
    ASSERT_FALSE(ltr.isNull());
    const QColor on(124, 195, 76);
    const auto capsuleAt = [&](const UXTest::Picture &picture, double x) {
        return UXTest::colorNear(picture.pixel({x, 16}), on, 3); // below the title
    };
    // The mirrored probe below relies on this width: 85 from the left becomes 320 - 85 = 235.
    ASSERT_EQ(ltr.size(), QSizeF(320, 50));
    EXPECT_TRUE(capsuleAt(ltr, 85));
    // Without this negative check, a background in the capsule's colour would pass both of the
    // others.
    EXPECT_FALSE(capsuleAt(rtl, 85));
    EXPECT_TRUE(capsuleAt(rtl, 320 - 85));
}

TEST(ButtonsGallery, TheScanRingShowsItsProgressAndTheBattery)
{
    const UXTest::Picture complete = renderedPicture(QStringLiteral("indicators"), QStringLiteral("scan-ring"),
                                                     QStringLiteral("complete"), false);
    ASSERT_FALSE(complete.isNull());
    // Probed in points, although the picture is loaded at scale 2. A complete ring must already be
    // green here, by the same margin as the push button.
    const QColor left = complete.pixel({19, 90}); // the ring's left side, full
    EXPECT_GT(left.green(), left.red() + 40) << UXTest::describe(left).toStdString();
    const UXTest::Picture battery = renderedPicture(QStringLiteral("indicators"), QStringLiteral("scan-ring"),
                                                    QStringLiteral("paused-battery"), false);
    const QColor outline = battery.pixel({71, 100});
    EXPECT_GT(outline.green(), outline.red() + 40) << UXTest::describe(outline).toStdString();
}
