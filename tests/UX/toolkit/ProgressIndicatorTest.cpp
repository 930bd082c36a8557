// The scan progress ring, the circle progress indicator and the spinning
// indicator: geometry as tables, progress, and the spinner's turns on the
// test clock (pause, resume, stop).
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/UXAnimation.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXCircleProgressIndicator.h"
#include "UX/toolkit/UXScanProgressIndicator.h"
#include "UX/toolkit/UXSpinningIndicator.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/UXAttributedString.h"
#include "UX/text/UXTextLayout.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/UXRenderProbe.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// Compares position and size one by one, so a failure names the value that is off. The small
// default tolerance takes up floating-point rounding only.
void expectRect(const QRectF &actual, const QRectF &expected, double tolerance = 1e-9)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

// A shown window holding one view, so that it is on screen.
struct OnScreen
{
    // Adds the view, shows the window and waits until it is exposed, since tests rely on the view
    // being on screen afterwards. A constructor cannot use the fatal ASSERT macros, so a failed
    // wait is recorded and the test goes on.
    explicit OnScreen(UXView *view)
    {
        window.contentView()->addSubview(view);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    UXBaseWindow window{QRectF(100, 100, 240, 240), UXWindowStyleMaskBorderless};
};

} // namespace

TEST(ScanProgressIndicator, GeometryOfTheRingAndItsTexts)
{
    struct Case
    {
        QSizeF size;
        QRectF ring;
        double radius;
        QRectF info;
    } cases[] = {
        {QSizeF(180, 180), QRectF(9, 9, 162, 162), 71, QRectF(40, 40, 100, 100)},
        // Side 132: s = 112/√2 ≈ 79.2 about (100, 75).
        {QSizeF(200, 150), QRectF(9, 9, 182, 132), 56, QRectF(60, 35, 79, 79)},
    };
    for (const Case &c : cases) {
        // Insets of 9 turn 180 into 162, and a line width of 20 gives the radius (162 − 20) / 2 =
        // 71. When the sides differ the shorter one counts: (132 − 20) / 2 = 56. The info square
        // fits inside the inner circle: 142 / √2 ≈ 100.4, set to the whole number 100.
        const auto g = UXScanProgressIndicator::geometry(QRectF(QPointF(0, 0), c.size), {9, 9, 9, 9}, 20);
        expectRect(g.ringRect, c.ring);
        EXPECT_DOUBLE_EQ(g.radius, c.radius);
        expectRect(g.infoSquare, c.info);
    }
    // With y up the centre line is at 40 + 50 = 90: the percentage starts there and the title
    // fills 40 to 90. Titles get at most 100 − 2 · 10 = 80 of width, so 160 is cut to 80, while 40
    // is centred at 40 + 30 = 70.
    const QRectF info(40, 40, 100, 100);
    // Narrower than the square: centred; wider: 10 in on each side. Above / below the centre line.
    expectRect(UXScanProgressIndicator::percentageFrame(info, QSizeF(60, 44)), QRectF(60, 90, 60, 44));
    expectRect(UXScanProgressIndicator::titleFrame(info, 80), QRectF(50, 40, 80, 50));
    expectRect(UXScanProgressIndicator::titleFrame(info, 160), QRectF(50, 40, 80, 50));
    expectRect(UXScanProgressIndicator::titleFrame(info, 40), QRectF(70, 40, 40, 50));
    expectRect(UXScanProgressIndicator::batteryIconFrame(info), QRectF(70, 90, 40, 20));
}

TEST(ScanProgressIndicator, TextsTooLongForTheInfoSquareAreSetSmallerNeverCut)
{
    // Reads the font at the first character only, so it speaks for the whole string just as long
    // as the string has one font.
    auto fontSize = [](const UXAttributedString &text) {
        return text.attributesAtIndex(0).value(NSFontAttributeName).value<QFont>().pixelSize();
    };
    const QRectF square(40, 40, 100, 100);
    struct Case
    {
        const char *percentage;
        bool smaller;
    };
    // "100 %" with a no-break space, as some languages write it, is wider than the square at 36 points.
    for (const Case &c : {Case{"42%", false}, Case{"100\u00a0%", true}}) {
        const UXAttributedString own = UXScanProgressIndicator::percentageString(QString::fromUtf8(c.percentage), 36);
        const UXAttributedString fitted = UXScanProgressIndicator::percentageFittingWidth(own, square.width());
        // Compares two truths, so it works both ways: "42%" must keep its 36 pixels, and the wide
        // text must become smaller.
        EXPECT_EQ(fontSize(fitted) < 36, c.smaller) << c.percentage;
        EXPECT_LT(UX::sizeConstrainedToWidth(fitted, UXTextLayoutUnlimited).width(), square.width()) << c.percentage;
        // Centred in the square, whole.
        const QRectF frame = UXScanProgressIndicator::percentageFrame(
            square, UX::sizeConstrainedToWidth(fitted, UXTextLayoutUnlimited));
        // The frame is centred, so if its left end lies in the square, its right end does too.
        EXPECT_TRUE(square.contains(QPointF(frame.left(), frame.center().y()))) << c.percentage;
        // Laid out again in exactly the measured width, the text must not wrap; a measured width
        // that was slightly too small would give a second line here.
        EXPECT_TRUE(UXTextLayout(fitted, frame.width(), UXTextLayoutUnlimited).lines().size() == 1) << c.percentage;
    }
    for (const char *count : {"1,024 from 4,096 files", "1,204,331 from 12,405,117 files"}) {
        const UXAttributedString own = UXScanProgressIndicator::titleString(QString::fromUtf8(count), 12);
        const auto [fitted, frame] = UXScanProgressIndicator::titleFittingInfoSquare(own, square);
        EXPECT_TRUE(UXTextLayout(fitted, frame.width(), frame.height()).isComplete()) << count;
        EXPECT_EQ(frame.y(), square.y()) << "the lower half of the square";
        EXPECT_EQ(frame.height(), square.height() / 2);
        // The title may shrink only if it does not fit at its own size of 12 in the same frame, so
        // needless shrinking fails as much as cut text does.
        EXPECT_EQ(fontSize(fitted) < 12, UXTextLayout(own, frame.width(), frame.height()).isComplete() == false)
            << count;
    }
}

TEST(ScanProgressIndicator, ProgressIsClampedAndMovesAtOnceOffScreen)
{
    // This ring is never put into a window, so the displayed value follows each new progress at
    // once, with no clock needed.
    UXScanProgressIndicator ring(QRectF(0, 0, 180, 180));
    ring.setProgress(1.5);
    EXPECT_EQ(ring.progress(), 1);
    EXPECT_EQ(ring.displayedProgress(), 1);
    EXPECT_EQ(ring.progressAsString().string(), QStringLiteral("100%"));
    ring.setProgress(-0.2);
    EXPECT_EQ(ring.progress(), 0);
    EXPECT_FALSE(ring.scannedObjectsTitle().has_value());

    // The arc grows clockwise from the top: at a quarter it covers the
    // upper right and not the left.
    ring.setProgress(0.25);
    const UXTest::Picture picture = UXTest::Picture::render(ring, 2.0);
    const QPointF c(90, 90);
    // With y up, 45 degrees is the middle of the quarter from the top to the right. The distance
    // of 71 is the ring's radius at this size, so the point (140.2, 140.2) lies in the middle of
    // the 20 wide line.
    const QPointF upperRight = c + QPointF(71 * std::cos(kPi / 4), 71 * std::sin(kPi / 4));
    const QPointF left = c - QPointF(71, 0);
    const QColor fill = UX::velkaCircleProgressIndicatorFillColor();
    const QColor arc = picture.pixel(upperRight);
    // Drops the alpha, so that the drawn arc and the named fill colour are compared by their red,
    // green and blue alone.
    const auto opaque = [](const QColor &c) { return QColor(c.red(), c.green(), c.blue()); };
    EXPECT_TRUE(UXTest::colorNear(opaque(arc), opaque(fill), 12))
        << UXTest::describe(arc).toStdString();
    const QColor track = picture.pixel(left);
    EXPECT_LT(std::abs(track.red() - track.green()), 12) << UXTest::describe(track).toStdString(); // grey
}

TEST(ScanProgressIndicator, OnScreenTheArcMovesOverTwoAndAHalfSeconds)
{
    // Declared before the window, so it is destroyed after it: the ring and its running animations
    // go while the clock they run on still exists.
    KRFakeScheduler clock;
    auto *ring = new UXScanProgressIndicator(QRectF(0, 0, 180, 180));
    OnScreen screen(ring);
    ASSERT_TRUE(ring->isOnScreen());
    ring->setProgress(0.8);
    EXPECT_EQ(ring->progress(), 0.8);
    // On screen the two values part: progress() is the new target at once, while the displayed
    // value starts from 0 and is moved by the clock.
    EXPECT_EQ(ring->displayedProgress(), 0);
    // Half of the 2.5 seconds, where only a value in between is asked for. The next 1.3 bring the
    // total to 2.55, past the end, so the arc must then stand exactly at its target.
    clock.advance(1.25);
    EXPECT_GT(ring->displayedProgress(), 0.1);
    EXPECT_LT(ring->displayedProgress(), 0.8);
    clock.advance(1.3);
    EXPECT_DOUBLE_EQ(ring->displayedProgress(), 0.8);
}

TEST(ScanProgressIndicator, TheSpinnerTurnsOnlyOnScreenAndKeepsItsPhaseAcrossAPause)
{
    KRFakeScheduler clock;
    auto *ring = new UXScanProgressIndicator(QRectF(0, 0, 180, 180));
    ring->startAnimation(); // not on screen: nothing
    EXPECT_FALSE(ring->isAnimated());
    OnScreen screen(ring);
    ring->startAnimation();
    EXPECT_TRUE(ring->isAnimated());

    clock.advance(1.0);
    // One turn takes 2.65 seconds, and a negative angle is clockwise with y up. After one second
    // the spinner stands at −2π / 2.65 ≈ −2.371.
    const double turned = -2 * kPi * 1.0 / 2.65;
    EXPECT_NEAR(ring->spinnerRotation(), turned, 1e-9);

    // The argument asks for the battery icon. The second call passes false but comes while paused,
    // and so must not take the icon away.
    ring->pauseAnimation(true);
    EXPECT_TRUE(ring->isBatteryIconShown());
    ring->pauseAnimation(false); // already paused: nothing changes
    EXPECT_TRUE(ring->isBatteryIconShown());
    clock.advance(5.0);
    EXPECT_NEAR(ring->spinnerRotation(), turned, 1e-9);

    ring->resumeAnimation();
    EXPECT_FALSE(ring->isBatteryIconShown());
    clock.advance(0.5);
    // Only running time counts: 1.0 before the pause plus 0.5 after it, not the 5 seconds between.
    // That makes −2π · 1.5 / 2.65 ≈ −3.557.
    EXPECT_NEAR(ring->spinnerRotation(), -2 * kPi * 1.5 / 2.65, 1e-9);

    // The battery icon stands where the percentage was.
    ring->setProgress(0.5);
    ring->pauseAnimation(true);
    const UXTest::Picture picture = UXTest::Picture::render(*ring, 2.0);
    // For an info square of (40, 40, 100, 100) the icon's frame is (70, 90, 40, 20), so this point
    // is one in from its left edge, at half its height.
    EXPECT_GT(picture.pixel({71, 100}).alpha(), 0); // the battery's outline, left end
}

TEST(ScanProgressIndicator, StoppingClearsThePauseAndTheBatteryIcon)
{
    KRFakeScheduler clock;
    auto *ring = new UXScanProgressIndicator(QRectF(0, 0, 180, 180));
    OnScreen screen(ring);
    ring->startAnimation();
    clock.advance(0.4);
    ring->pauseAnimation(true);
    // Stops out of a pause with the icon shown, the state with the most to clear: running, paused,
    // icon and angle all go back to their start.
    ring->stopAnimation();
    EXPECT_FALSE(ring->isAnimated());
    EXPECT_FALSE(ring->isPaused());
    EXPECT_FALSE(ring->isBatteryIconShown());
    EXPECT_EQ(ring->spinnerRotation(), 0);

    // A later start turns again.
    ring->startAnimation();
    // 0.265 is a tenth of 2.65 seconds, hence a tenth of a turn. The 0.4 seconds turned before the
    // stop must not be added.
    clock.advance(0.265);
    EXPECT_NEAR(ring->spinnerRotation(), -2 * kPi * 0.1, 1e-9);
}

TEST(CircleProgressIndicator, GeometryColoursAndPercentage)
{
    UXCircleProgressIndicator ring(QRectF(0, 0, 200, 200));
    expectRect(ring.circleBounds(), QRectF(0, 0, 180, 180));
    EXPECT_EQ(ring.radius(), 90);
    EXPECT_EQ(ring.center(), QPointF(100, 100));
    // The radius is (200 − 20) / 2 = 90 with the default line width, and the square for the text
    // is 180 / √2 − 10 ≈ 117.3 wide. Setting the width to 10 below gives (200 − 10) / 2 = 95.
    EXPECT_NEAR(ring.centerRect().width(), 180 / std::numbers::sqrt2 - 10, 1e-9);
    EXPECT_NEAR(ring.centerRect().center().x(), 100, 1e-9);

    ring.setProgress(2);
    EXPECT_EQ(ring.progressAsString().string(), QStringLiteral("100%"));
    ring.setProgress(-1);
    EXPECT_EQ(ring.progressAsString().string(), QStringLiteral("0%"));

    ring.setProgressColor(QColor(0, 0, 0));
    // The spinner's colour is derived from the progress colour: black comes out as a grey of 0.3
    // in each channel, still opaque.
    EXPECT_NEAR(ring.spinnerColor().redF(), 0.3, 0.002);
    EXPECT_NEAR(ring.spinnerColor().greenF(), 0.3, 0.002);
    EXPECT_NEAR(ring.spinnerColor().blueF(), 0.3, 0.002);
    EXPECT_EQ(ring.spinnerColor().alphaF(), 1);

    ring.setStrokeWidth(10);
    EXPECT_EQ(ring.radius(), 95);
}

TEST(CircleProgressIndicator, TheSpinnerPausesResumesAndStops)
{
    KRFakeScheduler clock;
    auto *ring = new UXCircleProgressIndicator(QRectF(0, 0, 200, 200));
    OnScreen screen(ring);
    ring->startAnimation();
    clock.advance(0.53);
    ring->pauseAnimation();
    clock.advance(3);
    // 0.53 is a fifth of 2.65 seconds, so the angle stays at a fifth of a turn through the pause.
    // The next 0.53 after resuming bring it to two fifths.
    EXPECT_NEAR(ring->spinnerRotation(), -2 * kPi * 0.2, 1e-9);
    ring->resumeAnimation();
    clock.advance(0.53);
    EXPECT_NEAR(ring->spinnerRotation(), -2 * kPi * 0.4, 1e-9);
    ring->pauseAnimation();
    ring->stopAnimation();
    EXPECT_FALSE(ring->isPaused());
    ring->startAnimation();
    clock.advance(0.265);
    EXPECT_NEAR(ring->spinnerRotation(), -2 * kPi * 0.1, 1e-9);
}

TEST(SpinningIndicator, GeometryColoursAndTheArcOverTime)
{
    UXSpinningIndicator spinner(QRectF(0, 0, 100, 100));
    EXPECT_EQ(spinner.radius(), 31);
    const QColor colour = spinner.strokeColor();
    // An invalid colour is ignored and the current one kept, so the spinner cannot end up without
    // a colour.
    spinner.setStrokeColor(QColor());
    EXPECT_EQ(spinner.strokeColor(), colour);

    const auto ease = [](double t) { return UXAnimation::curveValue(UXAnimationCurveEaseInEaseOut, t); };
    // The end runs along the curve for 2 seconds, and the start follows half a second later. At t
    // = 2.2 the end is done and the start is at (2.2 − 0.5) / 2 = 0.85. The cycle begins anew at
    // 2.5, so t = 4 is 1.5 into the second one: 0.5 and 0.75. The rotation has its own period of 4
    // seconds.
    struct Case
    {
        double t, start, end, rotation;
    } cases[] = {
        {0, 0, 0, 0},
        {1, ease(0.25), ease(0.5), -kPi / 2},
        {2.2, ease(0.85), 1, -2 * kPi * 2.2 / 4},
        {2.5, 0, 0, -2 * kPi * 2.5 / 4},
        {4, ease(0.5), ease(0.75), 0},
    };
    for (const Case &c : cases) {
        const UXSpinningIndicator::Arc arc = UXSpinningIndicator::arcAtTime(c.t);
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(arc.strokeStart, c.start, 1e-9);
        EXPECT_NEAR(arc.strokeEnd, c.end, 1e-9);
        // Angles that differ by whole turns are the same: at t = 4 both −2π and 0 pass, because
        // the remainder folds the difference into −π to π.
        EXPECT_NEAR(std::remainder(arc.rotation - c.rotation, 2 * kPi), 0, 1e-9);
    }

    KRFakeScheduler clock;
    // Unlike the two rings above, this indicator runs without being in a window: the arc follows
    // the clock from start() on.
    spinner.start();
    EXPECT_TRUE(spinner.isStarted());
    clock.advance(1);
    EXPECT_NEAR(spinner.currentArc().strokeEnd, ease(0.5), 1e-9);
    spinner.stop();
    EXPECT_EQ(spinner.currentArc().strokeEnd, 1); // the whole circle
    EXPECT_EQ(spinner.currentArc().strokeStart, 0);
}
