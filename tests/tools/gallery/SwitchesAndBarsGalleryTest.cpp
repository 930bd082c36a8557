// The switch's and the bar's pictures show what the classes draw, in both
// directions (probed at a few points).
#include "tests/tools/gallery/GalleryPictures.h"

#include <gtest/gtest.h>

namespace {

UXTest::Picture picture(const QString &area, const QString &entry, const QString &state, bool rtl)
{
    const GalleryPictures::Area &rendered = GalleryPictures::area(area);
    EXPECT_TRUE(rendered.rendered) << rendered.error;
    return GalleryPictures::picture(area, entry, state, rtl, 2.0);
}

const QColor kGreen(119, 193, 67);
const QColor kGrey(173, 178, 181);
const QColor kTrack(210, 215, 218);

} // namespace

TEST(SwitchesGallery, TheOnSideIsGreenInBothDirections)
{
    // 60 × 34: the track (14, 9, 32, 17); probes 6 points in from each end.
    for (const bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "rtl" : "ltr");
        const double onSide = rtl ? 40 : 20, offSide = rtl ? 20 : 40;
        const UXTest::Picture on = picture(QStringLiteral("switches"), QStringLiteral("on-off"), QStringLiteral("on"), rtl);
        ASSERT_FALSE(on.isNull());
        EXPECT_TRUE(UXTest::colorNear(on.pixel({onSide, 17.5}), kGreen, 4))
            << UXTest::describe(on.pixel({onSide, 17.5})).toStdString();
        const UXTest::Picture off = picture(QStringLiteral("switches"), QStringLiteral("on-off"), QStringLiteral("off"), rtl);
        EXPECT_TRUE(UXTest::colorNear(off.pixel({offSide, 17.5}), kGrey, 4))
            << UXTest::describe(off.pixel({offSide, 17.5})).toStdString();
        // Halfway through a move the on colour lies on the on side of the knob.
        const UXTest::Picture step = picture(QStringLiteral("switches"), QStringLiteral("on-off"),
                                             QStringLiteral("step-5"), rtl);
        EXPECT_TRUE(UXTest::colorNear(step.pixel({rtl ? 42.0 : 18.0, 17.5}), kGreen, 8))
            << UXTest::describe(step.pixel({rtl ? 42.0 : 18.0, 17.5})).toStdString();
    }
}

TEST(ProgressBarsGallery, TheBarFillsFromItsLeadingEnd)
{
    // 100 × 22 at 42 %: the bar (0, 8, 100, 6), or 80 wide with the close button.
    for (const bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "rtl" : "ltr");
        const UXTest::Picture bar = picture(QStringLiteral("progressbars"), QStringLiteral("bar"),
                                            QStringLiteral("progress"), rtl);
        ASSERT_FALSE(bar.isNull());
        EXPECT_TRUE(UXTest::colorNear(bar.pixel({rtl ? 79.5 : 20.5, 11}), kGreen, 2));
        EXPECT_TRUE(UXTest::colorNear(bar.pixel({rtl ? 20.5 : 79.5, 11}), kTrack, 2));

        const UXTest::Picture closable = picture(QStringLiteral("progressbars"), QStringLiteral("bar"),
                                                 QStringLiteral("progress-close"), rtl);
        // The close button's disc at the trailing end, clear of the bar.
        const QColor disc = closable.pixel({rtl ? 4.5 : 95.5, 11});
        EXPECT_LT(disc.red(), 200) << UXTest::describe(disc).toStdString();
        EXPECT_TRUE(UXTest::colorNear(closable.pixel({rtl ? 30.5 : 69.5, 11}), kTrack, 2));
    }
}
