// The bar progress indicator: its value, its geometry with and without a
// title and the close button in both directions, the sliding band on the
// test clock, and its look.
#include "UX/buttons/UXButton.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/UXLocale.h"
#include "UX/text/UXTextLayout.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/buttons/UXProgressIndicator.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/UXRenderProbe.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Exercises the bar form of UXProgressIndicator through its getters, a fake clock and rendered
// pixels. Tests that depend on direction hold a UXLayoutDirectionScope for as long as the
// indicator is built and queried, and compare left-to-right and right-to-left results as mirror
// images. Timing tests create the KRFakeScheduler before the indicator, so the animation's ticks
// land on it and time moves only through advance(). Locale settings are global, so the title test
// resets them at its end.
void expectRect(const QRectF &actual, const QRectF &expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

UXUserInterfaceLayoutDirection directionOf(bool rtl)
{
    return rtl ? UXUserInterfaceLayoutDirectionRightToLeft : UXUserInterfaceLayoutDirectionLeftToRight;
}

// Counts its drawings.
class CountingBar : public UXProgressIndicator
{
public:
    using UXProgressIndicator::UXProgressIndicator;
    int draws = 0;

protected:
    // Counts the call and then passes it on, so the picture stays that of the base class.
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override
    {
        ++draws;
        UXProgressIndicator::drawRect(painter, dirtyRect);
    }
};

} // namespace

TEST(BarProgressIndicator, ValueIsClampedAndSmallChangesAreIgnored)
{
    // One indicator runs through all the steps, so each row starts from the value the row before
    // left. From 50, both 50.005 and 49.99 are too close and are dropped, while 49.98 is 0.02 away
    // and is taken. NaN leaves 49.98 in place; infinity is clamped to 100.
    UXProgressIndicator bar(QRectF(0, 0, 100, 22));
    struct Step
    {
        double to;
        double expected;
    } steps[] = {
        {150, 100},
        {-5, 0},
        {0.01, 0},
        {0.02, 0.02},
        {50, 50},
        {50.005, 50},
        {49.99, 50},
        {49.98, 49.98},
        {std::numeric_limits<double>::quiet_NaN(), 49.98},
        {std::numeric_limits<double>::infinity(), 100},
    };
    for (const Step &s : steps) {
        bar.setDoubleValue(s.to);
        EXPECT_DOUBLE_EQ(bar.doubleValue(), s.expected) << s.to;
    }
    // The last step left 100. While indeterminate there is no value to report, yet the stored one
    // survives the switch and comes back.
    EXPECT_EQ(bar.accessibilityValue(), std::optional<double>(100));
    bar.setIndeterminate(true);
    EXPECT_EQ(bar.accessibilityValue(), std::nullopt);
    bar.setIndeterminate(false);
    EXPECT_EQ(bar.accessibilityValue(), std::optional<double>(100));
}

TEST(BarProgressIndicator, GeometryWithTheCloseButtonInBothDirections)
{
    // Heights are centred in 22: (22 - 6) / 2 = 8 for the bar and (22 - 16) / 2 = 3 for the
    // button. A visible button costs the bar 20 points, its 16 plus a gap of 4, so a quarter of
    // the bar is 25 or 20 wide. In rtl the fill grows from the right end: 20 + 80 - 20 = 80.
    struct Case
    {
        bool rtl;
        bool close;
        QRectF bar;
        QRectF closeButton;
        QRectF fillAt25;
    } cases[] = {
        {false, false, {0, 8, 100, 6}, {84, 3, 16, 16}, {0, 8, 25, 6}},
        {false, true, {0, 8, 80, 6}, {84, 3, 16, 16}, {0, 8, 20, 6}},
        {true, false, {0, 8, 100, 6}, {0, 3, 16, 16}, {75, 8, 25, 6}},
        {true, true, {20, 8, 80, 6}, {0, 3, 16, 16}, {80, 8, 20, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.rtl ? "rtl" : "ltr") << (c.close ? " close" : ""));
        // The scope comes before the indicator because the close button gets its frame at
        // construction, and in rtl that frame starts at x 0.
        const UXLayoutDirectionScope direction(directionOf(c.rtl));
        UXProgressIndicator bar(QRectF(0, 0, 100, 22));
        ASSERT_NE(bar.closeButton(), nullptr);
        EXPECT_TRUE(bar.closeButton()->isHidden());
        // The bar's rectangle follows the button's hidden flag with no layout call in between; the
        // button's own rectangle is the same either way.
        bar.closeButton()->setHidden(!c.close);
        bar.setDoubleValue(25);
        expectRect(bar.backgroundRect(), c.bar);
        expectRect(bar.closeButtonRect(), c.closeButton);
        expectRect(bar.closeButton()->frame(), c.closeButton);
        expectRect(bar.path().boundingRect(), c.bar);
        expectRect(bar.progressClipPath().boundingRect(), c.fillAt25);
    }

    // The close button keeps the frame it was made with.
    UXProgressIndicator bar(QRectF(0, 0, 100, 22));
    bar.setFrame(QRectF(0, 0, 200, 40));
    expectRect(bar.closeButton()->frame(), QRectF(84, 3, 16, 16));
    // This rectangle is worked out from the current bounds, 200 - 16 = 184 and (40 - 16) / 2 = 12,
    // so after a resize it differs from the button's frame.
    expectRect(bar.closeButtonRect(), QRectF(184, 12, 16, 16));
}

TEST(BarProgressIndicator, TheTitleTakesThePercentageAndPushesTheBar)
{
    // The percentage is formatted for the locale, so the expected "50%" needs a fixed one.
    UXLocale::setPreferredLanguages({QStringLiteral("en")});
    UXLocale::setCurrentLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "rtl" : "ltr");
        const UXLayoutDirectionScope direction(directionOf(rtl));
        UXProgressIndicator bar(QRectF(0, 0, 200, 22));
        EXPECT_EQ(bar.attributedTitle(), std::nullopt);
        bar.setTitle(QStringLiteral("Updating %@"));
        bar.setDoubleValue(50);
        const std::optional<UXAttributedString> title = bar.attributedTitle();
        ASSERT_TRUE(title);
        EXPECT_EQ(title->string(), QStringLiteral("Updating 50%"));
        const QSizeF size = UX::sizeConstrainedToWidth(*title, UXTextLayoutUnlimited);
        // The title and a gap of 4 come off the bar. A title 80 wide would leave 200 - 80 - 4 =
        // 116, starting at x 84 in ltr and at 0 in rtl, where the title sits on the right.
        const double barWidth = 200 - size.width() - 4;
        expectRect(bar.backgroundRect(), QRectF(rtl ? 0 : size.width() + 4, 8, barWidth, 6));
        expectRect(bar.titleRect(), QRectF(0, (22 - size.height()) / 2, 200, size.height()));

        bar.closeButton()->setHidden(false);
        // The close button takes its 20 points from the end opposite the title: in ltr only the
        // width shrinks, in rtl the bar's start moves to 20 as well.
        expectRect(bar.backgroundRect(), QRectF(rtl ? 20 : size.width() + 4, 8, barWidth - 20, 6));

        // A title longer than the view leaves no bar to draw.
        bar.setTitle(QStringLiteral("Downloading the updates of every component of the suite: %@"));
        // The width stops at 0 instead of going negative.
        EXPECT_EQ(bar.backgroundRect().width(), 0);
        EXPECT_TRUE(bar.path().isEmpty() || bar.path().boundingRect().width() == 0);
    }
    UXLocale::reset();
}

TEST(BarProgressIndicator, TheBandSlidesOnTheTestClock)
{
    for (const bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "rtl" : "ltr");
        const UXLayoutDirectionScope direction(directionOf(rtl));
        KRFakeScheduler clock;
        UXProgressIndicator bar(QRectF(0, 0, 100, 22));
        // At position 0 the band of delta 0 lies a bar-width before the bar
        // and the one of delta 50 on it.
        expectRect(bar.lightRectWithDelta(0), QRectF(-100, 8, 100, 6));
        expectRect(bar.lightRectWithDelta(50), QRectF(0, 8, 100, 6));

        bar.setIndeterminate(true);
        bar.setIndeterminate(true);
        EXPECT_TRUE(bar.isAnimating());
        // The second setIndeterminate(true) must not start another timer, or the band would move
        // at double speed.
        EXPECT_EQ(clock.pendingCount(), 1);
        clock.advance(0.5); // 10 ticks
        // Ten ticks of 1.25 make 12.5. In rtl the position runs down from 0 and wraps at 100,
        // which gives 87.5.
        EXPECT_DOUBLE_EQ(bar.animationPosition(), rtl ? 87.5 : 12.5);
        // Wraps: a whole pass is 80 ticks, 4 s.
        clock.advance(4.0);
        EXPECT_NEAR(bar.animationPosition(), rtl ? 87.5 : 12.5, 1e-9);
        // The band's x is 2 * ((position + delta) mod 100) - 100. In ltr 12.5 + 50 = 62.5 gives
        // 25; in rtl 87.5 + 50 wraps to 37.5 and gives -25.
        expectRect(bar.lightRectWithDelta(50), QRectF(rtl ? -25 : 25, 8, 100, 6), 1e-9);
        // These deltas cross the wrap: 12.5 - 20 becomes 92.5 and gives 85, while 87.5 + 20
        // becomes 7.5 and gives -85.
        expectRect(bar.lightRectWithDelta(rtl ? 20 : -20), QRectF(rtl ? -85 : 85, 8, 100, 6), 1e-9);

        bar.setIndeterminate(false);
        EXPECT_FALSE(bar.isAnimating());
        EXPECT_EQ(clock.pendingCount(), 0);
        const double stopped = bar.animationPosition();
        clock.advance(1.0);
        EXPECT_EQ(bar.animationPosition(), stopped);

        // The indicator's end stops its timer.
        auto doomed = std::make_unique<UXProgressIndicator>(QRectF(0, 0, 100, 22));
        doomed->startAnimation();
        // The first indicator is already stopped, so the one pending call belongs to this one.
        EXPECT_EQ(clock.pendingCount(), 1);
        doomed.reset();
        EXPECT_EQ(clock.pendingCount(), 0);
    }
}

TEST(BarProgressIndicator, OffScreenTheBandMovesWithoutDrawing)
{
    KRFakeScheduler clock;
    UXBaseWindow window(QRectF(100, 100, 200, 60), UXWindowStyleMaskBorderless);
    auto *bar = new CountingBar(QRectF(20, 20, 100, 22));
    window.contentView()->addSubview(bar);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bar->setIndeterminate(true);
    // Paints still queued from showing the window are delivered first, so the count below covers
    // only what the clock's ticks cause.
    QCoreApplication::processEvents();

    bar->draws = 0;
    clock.advance(0.1);
    QCoreApplication::processEvents();
    EXPECT_GT(bar->draws, 0);

    bar->setHidden(true);
    QCoreApplication::processEvents();
    bar->draws = 0;
    const double before = bar->animationPosition();
    clock.advance(0.5);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->draws, 0);
    // The position keeps time while hidden, so the band is where it should be when the bar shows
    // again. Two ticks had brought it to 2.5, and ten more bring it to 15.
    EXPECT_DOUBLE_EQ(bar->animationPosition(), before + 12.5);
}

TEST(BarProgressIndicator, LooksByPixelProbes)
{
    const QColor track(210, 215, 218), green(119, 193, 67), band(180, 185, 188);
    for (const bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "rtl" : "ltr");
        const UXLayoutDirectionScope direction(directionOf(rtl));
        UXProgressIndicator bar(QRectF(0, 0, 100, 22));
        bar.setDoubleValue(50);
        const UXTest::Picture half = UXTest::Picture::render(bar, QSizeF(100, 22), 2.0);
        // At 50 the fill covers half the bar, on the left in ltr and on the right in rtl; each
        // probe sits near the middle of its half.
        const double filled = rtl ? 75.5 : 25.5, empty = rtl ? 25.5 : 75.5;
        EXPECT_TRUE(UXTest::colorNear(half.pixel({filled, 11}), green, 2))
            << UXTest::describe(half.pixel({filled, 11})).toStdString();
        EXPECT_TRUE(UXTest::colorNear(half.pixel({empty, 11}), track, 2))
            << UXTest::describe(half.pixel({empty, 11})).toStdString();
        EXPECT_EQ(half.pixel({50, 3.5}).alpha(), 0); // above and below the bar: nothing

        // Indeterminate at position 0: the band's dark middle at the bar's
        // middle, the plain track away from it, no green.
        bar.setIndeterminate(true);
        const UXTest::Picture moving = UXTest::Picture::render(bar, QSizeF(100, 22), 2.0);
        EXPECT_TRUE(UXTest::colorNear(moving.pixel({50, 11}), band, 3))
            << UXTest::describe(moving.pixel({50, 11})).toStdString();
        EXPECT_TRUE(UXTest::colorNear(moving.pixel({10.5, 11}), track, 2));
        // The wider tolerance leaves room for the band's shading 25 points from its middle, but
        // leftover green would still fail: its red is 119 against the track's 210.
        EXPECT_TRUE(UXTest::colorNear(moving.pixel({filled, 11}), track, 12));
        bar.stopAnimation();
    }
}
