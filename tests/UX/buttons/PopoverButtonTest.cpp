// The popover's buttons: the tile's geometry as tables, its accessibility
// label, a title made when first read, the turning image on the test clock,
// hover with and without the shadow, and the little button's darkened image.
#include "UX/buttons/UXPopoverButton.h"
#include "UX/buttons/UXPopoverLittleButton.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "platform/KRFakeScheduler.h"
#include "tests/UX/buttons/ButtonTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXRenderProbe.h"

#include <QCursor>
#include <QPainter>
#include <gtest/gtest.h>

using UXButtonTest::rectNear;
using UXButtonTest::widgetPoint;
namespace G = UXPopoverButtonGeometry;

namespace {

// Checks the popover's tile button and the image darkening used with the little button. The
// geometry functions are tested first as plain arithmetic on rectangles, then through a real
// button in both directions, where the results are mirrored. Further tests cover state kept by the
// button: an additional title that is made late and then kept, an angle stepped by a timer on the
// fake clock, and hover. The hover test needs a shown window and moves the pointer out between its
// cases, so that each begins with a fresh entry.
QImage solidImage(const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

} // namespace

// The column starts at x 15, is 32 wide and as high as the tile. A 24 × 24 image lands at 15 + (32
// - 24) / 2 = 19 and (60 - 24) / 2 = 18. A side that is too long is cut to the column while the
// other keeps its length, so proportions are not preserved.
TEST(PopoverButtonGeometry, ImageSitsCentredInTheColumn)
{
    const QRectF bounds(0, 0, 320, 60);
    struct Case
    {
        QSizeF image;
        QRectF expected;
    } cases[] = {
        {{24, 24}, {19, 18, 24, 24}},  // narrower and lower: centred both ways
        {{32, 60}, {15, 0, 32, 60}},   // exactly the column
        {{48, 20}, {15, 20, 32, 20}},  // wider: the column's width, centred in height
        {{20, 80}, {21, 0, 20, 60}},   // taller: the column's height
    };
    for (const Case &c : cases)
        EXPECT_TRUE(rectNear(G::imageRect(bounds, c.image), c.expected)) << c.image.width() << "x" << c.image.height();
}

TEST(PopoverButtonGeometry, TitleInsetsAndTheReserveAtTheRight)
{
    // With an image the title starts 15 after the column: 15 + 32 + 15 = 62. Without one it starts
    // at the plain margin.
    EXPECT_EQ(G::titleLeftInset(true), 62);
    EXPECT_EQ(G::titleLeftInset(false), 15);

    struct Case
    {
        QSizeF subControl;
        QSizeF additionalTitle;
        // The reserve is the margin of 15 when nothing stands at the right, otherwise the width
        // there plus 19: 30 gives 49 and 40 gives 59.
        double reserve;
    } cases[] = {
        {{}, {}, 15},
        {{}, {30, 14}, 49},
        {{40, 20}, {}, 59},
        {{40, 20}, {100, 14}, 59}, // the sub-control wins over the additional title
        {{0, 20}, {30, 14}, 49},   // a sub-control with no visible size does not count
    };
    for (const Case &c : cases)
        EXPECT_EQ(G::titleRightReserve(c.subControl, c.additionalTitle), c.reserve);

    const QRectF bounds(0, 0, 320, 60);
    // The title is measured in what is left between the inset and the reserve, 320 - 62 - 59 = 199
    // wide, and 2 less than the tile in height.
    EXPECT_EQ(G::titleMeasuringSize(bounds, true, 59), QSizeF(320 - 62 - 59, 58));
    // The title sits 1 below the exact centre: (60 - 20) / 2 is 20, and 21 is expected. The
    // additional title and the right-aligned item have no such shift.
    EXPECT_TRUE(rectNear(G::titleRect(bounds, true, {80, 20}), {62, 21, 80, 20}));
    EXPECT_TRUE(rectNear(G::titleRect(bounds, false, {80, 20}), {15, 21, 80, 20}));
    EXPECT_TRUE(rectNear(G::additionalTitleRect(bounds, 14), {15, 23, 290, 14}));
    // Measured from the right edge: 320 - 15 - 40 = 265.
    EXPECT_TRUE(rectNear(G::rightAlignedRect(bounds, {40, 20}), {265, 20, 40, 20}));
}

TEST(PopoverButton, TitleStartsAfterTheImageAndSubControlStaysAtTheTrailingEdge)
{
    for (const bool rtl : {false, true}) {
        const UXLayoutDirectionScope direction(rtl ? UXUserInterfaceLayoutDirectionRightToLeft
                                                   : UXUserInterfaceLayoutDirectionLeftToRight);
        UXPopoverButton button(QRectF(0, 0, 320, 60));
        button.setTitle(QStringLiteral("Update"));
        // Both forms measure the gap from the leading edge to the title, so the same number holds
        // in both directions.
        EXPECT_NEAR(rtl ? 320 - button.titleRect().right() : button.titleRect().x(), 15, 1e-9);
        button.setImage(solidImage({24, 24}, Qt::red));
        EXPECT_NEAR(rtl ? 320 - button.titleRect().right() : button.titleRect().x(), 62, 1e-9);
        // Right to left the rectangle is mirrored in the tile: 320 - 19 - 24 = 277.
        EXPECT_TRUE(rectNear(button.imageRect(), rtl ? QRectF(277, 18, 24, 24) : QRectF(19, 18, 24, 24)));

        auto *control = new UXView(QRectF(0, 0, 40, 20));
        button.setSubControl(control);
        EXPECT_TRUE(rectNear(control->frame(), rtl ? QRectF(15, 20, 40, 20) : QRectF(265, 20, 40, 20)));
        // The sub-control must follow a resize by itself and at once, with no event loop run: 400
        // - 15 - 40 = 345. Right to left its x stays 15, since the trailing edge is the left one.
        button.setFrame(QRectF(0, 0, 400, 60));
        EXPECT_TRUE(rectNear(control->frame(), rtl ? QRectF(15, 20, 40, 20) : QRectF(345, 20, 40, 20)));
    }
}

// One space joins the two titles, and when either is missing the other stands alone without a
// stray space.
TEST(PopoverButton, AccessibilityLabelJoinsTheTitles)
{
    struct Case
    {
        QString title;
        QString additional;
        QString label;
    } cases[] = {
        {QStringLiteral("Threats"), QStringLiteral("2"), QStringLiteral("Threats 2")},
        {QString(), QStringLiteral("2"), QStringLiteral("2")},
        {QStringLiteral("Threats"), QString(), QStringLiteral("Threats")},
    };
    for (const Case &c : cases) {
        UXPopoverButton button(QRectF(0, 0, 200, 40));
        button.setTitle(c.title);
        button.setAdditionalTitle(c.additional);
        EXPECT_EQ(button.accessibilityLabel(), c.label);
    }
}

// The maker is a function that is run late: setting it costs nothing, the first reader runs it,
// and its result is then kept. Three kinds of first reader are tried, each on a new button.
TEST(PopoverButton, AMadeAdditionalTitleIsMadeOnceWhenFirstReadOrDrawn)
{
    int made = 0;
    auto maker = [&made] {
        ++made;
        return QStringLiteral("12/15/26");
    };
    enum Reader { Read, Label, Drawn };
    for (const Reader reader : {Read, Label, Drawn}) {
        // The counter is shared by the rounds through the maker's reference, so it starts again
        // for each.
        made = 0;
        UXPopoverButton button(QRectF(0, 0, 200, 40));
        button.setTitle(QStringLiteral("Update"));
        button.setAdditionalTitleMaker(maker);
        EXPECT_EQ(made, 0) << "not made while nobody reads it";
        switch (reader) {
        case Read:
            EXPECT_EQ(button.additionalTitle(), QStringLiteral("12/15/26"));
            break;
        case Label:
            EXPECT_EQ(button.accessibilityLabel(), QStringLiteral("Update 12/15/26"));
            break;
        case Drawn:
            // The picture itself is thrown away; what counts is that drawing needs the title.
            UXTest::Picture::render(button);
            break;
        }
        EXPECT_EQ(made, 1) << reader;
        EXPECT_EQ(button.additionalTitle(), QStringLiteral("12/15/26"));
        EXPECT_EQ(made, 1) << "kept once made";
    }

    // A title set afterwards replaces a maker not yet run, and the reverse.
    made = 0;
    UXPopoverButton button(QRectF(0, 0, 200, 40));
    button.setAdditionalTitleMaker(maker);
    // Setting a plain title drops the waiting maker, which then never runs.
    button.setAdditionalTitle(QStringLiteral("7"));
    EXPECT_EQ(button.additionalTitle(), QStringLiteral("7"));
    button.setAdditionalTitle(QStringLiteral("8"));
    button.setAdditionalTitleMaker(maker);
    EXPECT_EQ(button.additionalTitle(), QStringLiteral("12/15/26"));
    // One run in total, from the second maker. If the replaced one had run too, this would be 2.
    EXPECT_EQ(made, 1);
}

// The image turns clockwise or anticlockwise by direction, 10 degrees a tick, so the angle has
// opposite signs in the two rounds.
TEST(PopoverButton, ImageTurnsTenDegreesPerTickAndStopsAtZero)
{
    KRFakeScheduler clock;
    for (const bool rtl : {false, true}) {
        const UXLayoutDirectionScope direction(rtl ? UXUserInterfaceLayoutDirectionRightToLeft
                                                   : UXUserInterfaceLayoutDirectionLeftToRight);
        UXPopoverButton button(QRectF(0, 0, 200, 40));
        button.setImage(solidImage({16, 16}, Qt::blue));
        button.startAnimation();
        button.startAnimation(); // one timer only
        // The extra 0.001 s carries the clock just past the ninth tick, so rounding in the product
        // cannot leave it out. Nine ticks make 90 degrees, where a second timer would have made it
        // 180.
        clock.advance(9 * UXPopoverButton::kAnimationInterval + 0.001);
        EXPECT_EQ(button.animationAngle(), rtl ? 90 : -90);
        // A full turn comes back to 0.
        clock.advance(27 * UXPopoverButton::kAnimationInterval);
        EXPECT_EQ(button.animationAngle(), 0);
        clock.advance(2 * UXPopoverButton::kAnimationInterval);
        EXPECT_EQ(button.animationAngle(), rtl ? 20 : -20);
        button.stopAnimation();
        EXPECT_FALSE(button.isAnimating());
        EXPECT_EQ(button.animationAngle(), 0);
        // A full second passes to show that no tick is left behind after the stop.
        clock.advance(1);
        EXPECT_EQ(button.animationAngle(), 0);
        button.animate(); // no timer: nothing
        EXPECT_EQ(button.animationAngle(), 0);
    }
}

TEST(PopoverButton, HoverFillsWhiteWithTheShadowUnlessRefused)
{
    UXButtonTest::ShownWindow shown(QSizeF(400, 140));
    auto *button = new UXPopoverButton(QRectF(40, 40, 300, 60));
    button->setTitle(QStringLiteral("Scan"));
    shown.content().addSubview(button);
    const QPoint away = shown.window.mapToGlobal(QPoint(5, 5));
    const QPoint over = button->mapToGlobal(widgetPoint(*button, QPointF(150, 30)));
    // The real pointer is moved off the button first, and the events this causes are drained, so
    // the hover state starts from a known place.
    QCursor::setPos(away);
    KRTest::drainEvents();

    // At rest: nothing drawn behind the title.
    UXTest::Picture rest = UXTest::Picture::render(*button);
    // The probe is near the top right corner, clear of the title, so it shows just the background.
    EXPECT_EQ(rest.pixel({280.5, 5.5}).alpha(), 0);

    // Moves go to the window in its own coordinates, not to the button, so that the pointer can be
    // seen both entering the button and leaving it.
    QTest::mouseMove(&shown.window, shown.window.mapFromGlobal(over));
    EXPECT_TRUE(button->isMouseOver());
    EXPECT_TRUE(button->isShadowShown());
    UXTest::Picture hovered = UXTest::Picture::render(*button);
    EXPECT_TRUE(UXTest::colorNear(hovered.pixel({280.5, 5.5}), UX::velkaPopoverControlHoverColor(), 2));
    QTest::mouseMove(&shown.window, shown.window.mapFromGlobal(away));
    EXPECT_FALSE(button->isMouseOver());
    EXPECT_FALSE(button->isShadowShown());

    // No shadow asked: the white without it.
    button->setHasShadow(false);
    QTest::mouseMove(&shown.window, shown.window.mapFromGlobal(over));
    EXPECT_TRUE(button->isMouseOver());
    EXPECT_FALSE(button->isShadowShown());
    QTest::mouseMove(&shown.window, shown.window.mapFromGlobal(away));
    // Put back while the pointer is outside, so the next cases differ from the first in one
    // setting alone.
    button->setHasShadow(true);

    // Disabled, or refused by a modal session: no hover.
    button->setEnabled(false);
    QTest::mouseMove(&shown.window, shown.window.mapFromGlobal(over));
    // The pointer is over the button, so the missing hover comes from the disabled state and not
    // from its place.
    EXPECT_FALSE(button->isMouseOver());
    QTest::mouseMove(&shown.window, shown.window.mapFromGlobal(away));
    button->setEnabled(true);
    button->setDisabledByModalPanel(true);
    QTest::mouseMove(&shown.window, shown.window.mapFromGlobal(over));
    EXPECT_FALSE(button->isMouseOver());
    QTest::mouseMove(&shown.window, shown.window.mapFromGlobal(away));
    button->setDisabledByModalPanel(false);

    // A press clears the hover and the shadow and acts once.
    int actions = 0;
    button->setAction([&](UXControl &) { ++actions; });
    QTest::mouseMove(&shown.window, shown.window.mapFromGlobal(over));
    // The press falls while the button is hovered and its shadow is shown; both are gone before
    // the release, and the action is counted after it.
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, widgetPoint(*button, QPointF(150, 30)));
    EXPECT_FALSE(button->isMouseOver());
    EXPECT_FALSE(button->isShadowShown());
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, widgetPoint(*button, QPointF(150, 30)));
    EXPECT_EQ(actions, 1);
}

// Darkening scales the colour by 1 - alpha and leaves transparency as it was: a grey of 200
// becomes 160 at 0.2 and 130 at 0.35.
TEST(PopoverLittleButton, DarkensOnlyTheOpaquePixels)
{
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    // A new QImage of a given size holds undefined pixels, so the clear half must be filled
    // explicitly.
    image.fill(Qt::transparent);
    // The painter is a temporary that ends with this statement, so the image is finished before it
    // is read. Columns 0 to 3 become opaque, and column 6, probed below, stays clear.
    QPainter(&image).fillRect(QRect(0, 0, 4, 8), QColor(200, 200, 200));
    for (const double alpha : {0.2, 0.35}) {
        const QImage dark = UX::darkenedImage(image, alpha);
        const QColor opaque = dark.pixelColor(1, 1);
        EXPECT_NEAR(opaque.red(), 200 * (1 - alpha), 2) << alpha;
        EXPECT_EQ(opaque.alpha(), 255);
        EXPECT_EQ(dark.pixelColor(6, 1).alpha(), 0) << alpha;
    }
}
