// The drawn button: its content and look tables, presses (mouse, space key,
// performClick, accessibility), the menu after the action, refusal while a
// modal session runs, sizing, right to left, and the push and little
// buttons' looks.
#include "UX/buttons/UXButton.h"
#include "UX/text/UXTextLayout.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSBitmapImageRep+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "platform/KRFakeScheduler.h"
#include "tests/UX/buttons/ButtonTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXRenderProbe.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

using UXButtonTest::rectNear;
using UXButtonTest::widgetPoint;

namespace {

// Counts the requests to redraw, so a test can tell a setter that changed something from one that
// did not.
struct RecordingDelegate : UXButtonContentManagerDelegate
{
    int calls = 0;
    void buttonContentManagerNeedsDisplay(UXButtonContentManager &) override { ++calls; }
};

QColor rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}

// 16 × 16, its left half black: shows whether it was mirrored.
QImage leftHalfImage()
{
    // At scale 2 the 16 points are 32 pixels across, so the black half covers pixel columns 0 to
    // 15 and the rest stays transparent.
    QImage image = UX::newImage(QSizeF(16, 16), 2.0);
    UXBitmapContext context(image);
    UXFillRect(context.painter(), Qt::black, QRectF(0, 0, 8, 16));
    return image;
}

QImage solidImage(const QColor &color)
{
    QImage image = UX::newImage(QSizeF(16, 16), 2.0);
    image.fill(color);
    return image;
}

// A push button in a shown window, counting its actions.
struct ShownButton
{
    // The action captures this, so the object must stay where it was built. The button is handed
    // to the window's content view and is not deleted here.
    ShownButton()
    {
        button = new UXPushButton(QRectF(10, 10, 100, 30));
        button->setTitle(QStringLiteral("Scan"));
        button->setAction([this](UXControl &) {
            ++actions;
            highlightedDuringAction = button->isHighlighted();
        });
        shown.content().addSubview(button);
    }
    QPoint inside() const { return widgetPoint(*button, QPointF(50, 15)); }
    // The button is 100 wide, so x = 150 lies 50 beyond its right edge.
    QPoint outside() const { return widgetPoint(*button, QPointF(150, 15)); }
    void click() const
    {
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, inside());
    }

    UXButtonTest::ShownWindow shown;
    UXPushButton *button = nullptr;
    int actions = 0;
    // Taken inside the action, because by the time a click returns the highlight is already
    // cleared.
    bool highlightedDuringAction = false;
};

} // namespace

// Each setter is called twice with equal values and must ask for one redraw. The starting values
// are checked first because a setter given its default would ask for none.
TEST(ButtonContentManager, SettersRedrawOnlyOnAChange)
{
    UXButtonContentManager content;
    RecordingDelegate delegate;
    content.setDelegate(&delegate);
    EXPECT_EQ(content.alignment(), UXTextAlignmentCenter);
    EXPECT_EQ(content.font(), UX::velkaButtonTitleFont());
    EXPECT_TRUE(content.title().isNull());

    content.setTitle(QStringLiteral("Scan"));
    content.setTitle(QStringLiteral("Scan"));
    EXPECT_EQ(delegate.calls, 1);
    content.setTitle(QString(QLatin1String(""))); // an empty title is a title
    content.setTitle(QString());                  // and differs from none
    // One call for "Scan", one for the empty title and one for the null title. A comparison with
    // QString's own operator would miss the last, since it holds an empty and a null string equal.
    EXPECT_EQ(delegate.calls, 3);

    content.setStyle(UXButtonStyleGreen);
    content.setStyle(UXButtonStyleGreen);
    content.setEnabled(false);
    content.setEnabled(false);
    content.setHighlighted(true);
    content.setHighlighted(true);
    content.setAlignment(UXTextAlignmentLeft);
    content.setAlignment(UXTextAlignmentLeft);
    // The two fonts come from separate calls, so the setter has to compare by value.
    content.setFont(UX::systemFontOfSize(11));
    content.setFont(UX::systemFontOfSize(11));
    const QImage image = solidImage(Qt::red);
    content.setImage(image);
    content.setImage(image);
    content.setAlternateImage(image);
    content.setAlternateImage(image);
    // The 3 calls so far and one for each of the seven setters above: style, enabled, highlighted,
    // alignment, font, image and alternate image.
    EXPECT_EQ(delegate.calls, 10);
}

TEST(ButtonContentManager, LookTablesByStateAndStyle)
{
    // Enabled is looked at first, then highlighted, then the style. Pressing a green button
    // changes its fill but not its border, while a pressed red one gets a border of one colour,
    // with equal ends to its gradient.
    struct Case
    {
        UXButtonStyle style;
        bool enabled;
        bool highlighted;
        QColor bezel, strokeStart, strokeEnd, title;
    } cases[] = {
        {UXButtonStyleDefault, true, false, rgb(255, 255, 255), rgb(204, 204, 204), rgb(148, 148, 148),
         UX::velkaPopoverTitleColor()},
        {UXButtonStyleGreen, true, false, rgb(124, 195, 76), rgb(123, 190, 77), rgb(105, 168, 62),
         UX::velkaDefaultButtonTitleColor()},
        {UXButtonStyleRed, true, false, rgb(248, 121, 87), rgb(247, 121, 87), rgb(227, 109, 77),
         UX::velkaDefaultButtonTitleColor()},
        // A pressed default button turns green, title white.
        {UXButtonStyleDefault, true, true, rgb(116, 186, 69), rgb(123, 190, 77), rgb(105, 168, 62),
         UX::velkaDefaultButtonTitleColor()},
        {UXButtonStyleGreen, true, true, rgb(116, 186, 69), rgb(123, 190, 77), rgb(105, 168, 62),
         UX::velkaDefaultButtonTitleColor()},
        {UXButtonStyleRed, true, true, rgb(236, 112, 79), rgb(247, 121, 87), rgb(247, 121, 87),
         UX::velkaDefaultButtonTitleColor()},
        // Disabled looks the same in every style, pressed or not.
        {UXButtonStyleRed, false, true, rgb(246, 246, 246), rgb(223, 223, 223), rgb(205, 205, 205),
         UX::velkaInactiveControlTitleColor()},
        {UXButtonStyleDefault, false, false, rgb(246, 246, 246), rgb(223, 223, 223), rgb(205, 205, 205),
         UX::velkaInactiveControlTitleColor()},
    };
    for (const Case &c : cases) {
        // A new manager for each row, so no state is carried over from the row before.
        UXButtonContentManager content;
        content.setStyle(c.style);
        content.setEnabled(c.enabled);
        content.setHighlighted(c.highlighted);
        SCOPED_TRACE(testing::Message() << "style " << c.style << " enabled " << c.enabled << " highlighted "
                                        << c.highlighted);
        EXPECT_EQ(content.bezelColor(), c.bezel);
        EXPECT_EQ(content.bezelStrokeGradient().startingColor(), c.strokeStart);
        EXPECT_EQ(content.bezelStrokeGradient().endingColor(), c.strokeEnd);
        EXPECT_EQ(content.titleColor(), c.title);
        // The shadow is checked in every row because it depends on neither state nor style.
        const UXShadow shadow = content.bezelShadow();
        EXPECT_EQ(shadow.shadowColor, QColor(0, 0, 0, 31));
        EXPECT_EQ(shadow.shadowOffset, QSizeF(0, -1));
        EXPECT_EQ(shadow.shadowBlurRadius, 1.5);
    }
}

TEST(ButtonContentManager, EffectiveImageAndMirroredStorage)
{
    const QImage image = solidImage(Qt::red);
    const QImage alternate = solidImage(Qt::blue);
    UXButtonContentManager content;
    content.setAlternateImage(alternate);
    // Only an alternate image: shown in both states.
    EXPECT_EQ(content.effectiveImage(), alternate);
    // With no normal image the highlight makes no difference; once both are set, it picks between
    // them.
    content.setHighlighted(true);
    EXPECT_EQ(content.effectiveImage(), alternate);
    content.setImage(image);
    EXPECT_EQ(content.effectiveImage(), alternate); // pressed
    content.setHighlighted(false);
    EXPECT_EQ(content.effectiveImage(), image);

    // In right to left the stored image is the mirror of the one given.
    const UXLayoutDirectionScope rtl(UXUserInterfaceLayoutDirectionRightToLeft);
    // The image is mirrored when it is set, so the direction scope has to be in force before this
    // call.
    content.setImage(leftHalfImage());
    const QImage stored = content.image();
    // Mirroring takes column c to 31 - c. The black columns 0 to 15 become 16 to 31, so column 2
    // is now clear and column 29 black.
    EXPECT_EQ(qAlpha(stored.pixel(2, 16)), 0);
    EXPECT_EQ(qAlpha(stored.pixel(29, 16)), 255);
}

// The highlight follows the pointer while the button is held down, but only the place of the
// release decides whether the action runs.
TEST(Button, ADraggedOutAndBackInPressActsOnceAndAReleaseOutsideNever)
{
    ShownButton b;
    QTest::mousePress(b.button, Qt::LeftButton, Qt::NoModifier, b.inside());
    EXPECT_TRUE(b.button->isHighlighted());
    QTest::mouseMove(b.button, b.outside());
    EXPECT_FALSE(b.button->isHighlighted());
    QTest::mouseMove(b.button, b.inside());
    EXPECT_TRUE(b.button->isHighlighted());
    QTest::mouseRelease(b.button, Qt::LeftButton, Qt::NoModifier, b.inside());
    EXPECT_EQ(b.actions, 1);
    EXPECT_TRUE(b.highlightedDuringAction); // the action comes before the highlight clears
    EXPECT_FALSE(b.button->isHighlighted());

    QTest::mousePress(b.button, Qt::LeftButton, Qt::NoModifier, b.inside());
    QTest::mouseMove(b.button, b.outside());
    QTest::mouseRelease(b.button, Qt::LeftButton, Qt::NoModifier, b.outside());
    EXPECT_EQ(b.actions, 1);
    EXPECT_FALSE(b.button->isHighlighted());
}

// After the action the button would normally clear its highlight and open its menu, so it has to
// find out first whether it still exists. The menu is set here to take the test through that
// second step, and as a child of the button it is deleted with it.
TEST(Button, AnActionMayDeleteTheButton)
{
    UXButtonTest::ShownWindow shown;
    auto *button = new UXButton(QRectF(0, 0, 100, 30));
    shown.content().addSubview(button);
    button->setMenu(new QMenu(button));
    bool ran = false;
    button->setAction([&](UXControl &sender) {
        ran = true;
        delete &sender;
    });
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, widgetPoint(*button, QPointF(50, 15)));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(shown.content().subviews().isEmpty());
}

TEST(Button, TheMenuOpensAfterTheActionAtTheButtonsOrigin)
{
    ShownButton b;
    auto *menu = new QMenu(b.button);
    menu->addAction(QStringLiteral("Delete"));
    b.button->setMenu(menu);
    // Starts as true, so the check for false below also proves that the action ran.
    bool menuShownDuringAction = true;
    // Replaces the fixture's own action, so it has to keep the count itself.
    b.button->setAction([&](UXControl &) {
        ++b.actions;
        menuShownDuringAction = menu->isVisible();
    });
    b.click();
    EXPECT_EQ(b.actions, 1);
    EXPECT_FALSE(menuShownDuringAction);
    // The button is 30 high. Its origin at the lower left is the point (0, 30) in Qt's
    // coordinates, which run down from the top, so the menu hangs below the button.
    ASSERT_TRUE(menu->isVisible());
    // Its top-left corner at the origin: the lower-left corner of the unflipped button.
    EXPECT_EQ(menu->pos(), b.button->mapToGlobal(QPoint(0, 30)));
    // Hidden again so that the next check for visibility can be met only by the right click.
    menu->hide();

    // A right click opens it without the action.
    QTest::mouseClick(b.button, Qt::RightButton, Qt::NoModifier, b.inside());
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(b.actions, 1);
    menu->hide();
}

// A button learns of a modal session from notifications alone, and the mouse, performClick and the
// accessibility press all ask the same flag.
TEST(Button, ModalSessionsRefuseEveryPress)
{
    ShownButton b;
    UXButtonTest::postWillRun();
    EXPECT_TRUE(b.button->isDisabledByModalPanel());
    b.click();
    b.button->performClick();
    EXPECT_FALSE(b.button->accessibilityPerformPress());
    EXPECT_EQ(b.actions, 0);
    EXPECT_FALSE(b.button->isHighlighted());

    // A button made during the run starts open.
    auto *late = new UXButton(QRectF(0, 60, 50, 30));
    // It missed the notification that the run had begun, so its flag is still clear.
    b.shown.content().addSubview(late);
    EXPECT_FALSE(late->isDisabledByModalPanel());

    // A flag, not a count: one did-stop after two will-runs opens it again.
    UXButtonTest::postWillRun();
    // This follows two will-run notifications, one at the start of the test and one just above.
    UXButtonTest::postDidStop();
    EXPECT_FALSE(b.button->isDisabledByModalPanel());
    b.click();
    EXPECT_TRUE(b.button->accessibilityPerformPress());
    // One action from the click and one from the accessibility press; those refused earlier are
    // not made up for.
    EXPECT_EQ(b.actions, 2);
}

TEST(Button, DisabledButtonsIgnoreMouseSpaceAndClicks)
{
    // The fake clock is in place before the button is used, so a flash timer would run on it and
    // not in real time.
    KRFakeScheduler clock;
    ShownButton b;
    b.button->setEnabled(false);
    EXPECT_FALSE(b.button->isEnabled());
    EXPECT_FALSE(b.button->contentManager().isEnabled());
    b.click();
    QTest::keyClick(b.button, Qt::Key_Space);
    EXPECT_FALSE(b.button->isHighlighted());
    // Twice the length of the flash, so a click put off by the space key would have been counted
    // by now.
    clock.advance(0.2);
    b.button->performClick();
    EXPECT_FALSE(b.button->accessibilityPerformPress());
    EXPECT_EQ(b.actions, 0);

    // Enabling through the content manager enables the control too.
    b.button->contentManager().setEnabled(true);
    EXPECT_TRUE(b.button->isEnabled());
}

TEST(Button, TheSpaceKeyFlashesForATenthOfASecondThenClicks)
{
    KRFakeScheduler clock;
    ShownButton b;
    QTest::keyClick(b.button, Qt::Key_Space);
    EXPECT_TRUE(b.button->isHighlighted());
    QTest::keyClick(b.button, Qt::Key_Space); // during the flash: one click only
    // The two steps look just before the end of the flash and at it, 0.09 + 0.01 = 0.1 seconds.
    // Unlike a mouse press, which acts while still highlighted, the key's click comes when the
    // flash is over.
    clock.advance(0.09);
    EXPECT_EQ(b.actions, 0);
    EXPECT_TRUE(b.button->isHighlighted());
    clock.advance(0.01);
    EXPECT_FALSE(b.button->isHighlighted());
    EXPECT_EQ(b.actions, 1);

    QTest::keyClick(b.button, Qt::Key_A);
    // Long enough for a flash to end, so another key is seen to start none.
    clock.advance(0.2);
    EXPECT_EQ(b.actions, 1);
}

TEST(Button, SizeToFitAndIntrinsicSize)
{
    UXButton button(QRectF(7, 9, 10, 10));
    button.setTitle(QStringLiteral("Scan"));
    // The title is measured apart from the button, with its font and no width limit, so the
    // expected sizes hold for whatever font the system supplies.
    const double line =
        UXTextLayout(UXAttributedString(QStringLiteral("Scan"), {{NSFontAttributeName, button.font()}}),
                     UXTextLayoutUnlimited)
            .usedSize()
            .width();
    // Keeps the origin and replaces the 10 by 10 size. The width is the unrounded title width plus
    // 24, hence the small tolerance.
    button.sizeToFit();
    EXPECT_TRUE(rectNear(button.frame(), QRectF(7, 9, line + 24, 22), 1e-6));

    // Title width, rounded up, + its x + 16; the height of one line.
    const QSizeF size = button.intrinsicContentSize();
    EXPECT_DOUBLE_EQ(size.width(), std::round(std::ceil(line) + button.titleRect().x() + 16));
    EXPECT_GT(size.height(), 14);
}

TEST(Button, RightToLeftMirrorsTheRectanglesAndTheAlignment)
{
    for (const bool rtl : {false, true}) {
        const UXLayoutDirectionScope direction(rtl ? UXUserInterfaceLayoutDirectionRightToLeft
                                                   : UXUserInterfaceLayoutDirectionLeftToRight);
        UXButton button(QRectF(0, 0, 100, 30));
        button.setImage(solidImage(Qt::red));
        button.setTitle(QStringLiteral("Scan"));
        button.setAlignment(UXTextAlignmentLeft);
        // Left to right, the image starts at 6 and ends at 22, and the title follows after a gap
        // of 4 at 26. Its width is 100 - 26 - 6 = 68. Mirrored, the image starts at 100 - 6 - 16 =
        // 78 and the title runs from 6 to 74, with the same gap. The image's y is (30 - 16) / 2 =
        // 7.
        const QRectF title = button.titleRect();
        if (rtl) {
            EXPECT_TRUE(rectNear(button.imageRect(), QRectF(78, 7, 16, 16)));
            EXPECT_DOUBLE_EQ(title.x(), 6);
        } else {
            EXPECT_TRUE(rectNear(button.imageRect(), QRectF(6, 7, 16, 16)));
            EXPECT_DOUBLE_EQ(title.x(), 26);
        }
        EXPECT_DOUBLE_EQ(title.width(), 68);
        const auto paragraph = button.titleAttributes().value(NSParagraphStyleAttributeName).value<UXParagraphStyle>();
        // The button was given left alignment in both passes; the title's paragraph style carries
        // it turned to the right in right to left.
        EXPECT_EQ(bool(paragraph.alignment & Qt::AlignRight), rtl);
        EXPECT_EQ(bool(paragraph.alignment & Qt::AlignLeft), !rtl);
    }
}

TEST(LittleButton, DrawsOnlyItsImageCentred)
{
    UXLittleButton button(QRectF(0, 0, 30, 20));
    EXPECT_EQ(button.tag(), 0);
    button.setImage(solidImage(Qt::red));
    button.setAlternateImage(solidImage(Qt::blue));
    button.setTitle(QStringLiteral("never drawn"));
    // Centred both ways: (30 - 16) / 2 = 7 and (20 - 16) / 2 = 2. The title takes no room although
    // one is set.
    EXPECT_TRUE(rectNear(button.imageRect(), QRectF(7, 2, 16, 16)));
    EXPECT_TRUE(rectNear(button.bezelRect(), QRectF(0, 0, 30, 20)));

    UXTest::Picture picture = UXTest::Picture::render(button, 2.0);
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({15, 10}), QColor(Qt::red)));
    // The image begins at x = 7, so a point at x = 3 would show a bezel if one were drawn.
    EXPECT_EQ(picture.pixel({3, 10}).alpha(), 0); // no bezel
    button.setHighlighted(true);
    // A picture holds one drawing of the button, so the new state needs a new one.
    picture = UXTest::Picture::render(button, 2.0);
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({15, 10}), QColor(Qt::blue)));
}

TEST(PushButton, LooksByPixelProbes)
{
    UXPushButton button(QRectF(0, 0, 100, 30));
    // The rectangle is half a point in from each side, which leaves 100 - 1 = 99 by 30 - 1 = 29.
    EXPECT_TRUE(rectNear(button.bezelRect(), QRectF(0.5, 0.5, 99, 29)));
    // Probe points count from the bottom left, so y = 28.3 is near the top edge. Scale 4 gives the
    // border and the shadow, both narrower than a point or two, pixels of their own.
    UXTest::Picture picture = UXTest::Picture::render(button, 4.0);
    // The fill runs from white at the top to 238 at the bottom.
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({50, 28.3}), QColor(255, 255, 255), 3));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({50, 1.6}), QColor(238, 238, 238), 3));
    // The border.
    const QColor border = picture.pixel({0.4, 15});
    // The colour is compared without its alpha, so that partial cover at the edge does not decide
    // the result.
    EXPECT_TRUE(UXTest::colorNear(QColor(border.red(), border.green(), border.blue()), QColor(208, 208, 208), 4))
        << UXTest::describe(border).toStdString();
    // A drop shadow below the bottom edge.
    EXPECT_GT(picture.pixel({50, 0.1}).alpha(), 0);

    // Pressed: no shadow below, a darker band inside the top edge.
    button.setHighlighted(true);
    picture = UXTest::Picture::render(button, 4.0);
    EXPECT_EQ(picture.pixel({50, 0.1}).alpha(), 0);
    // The middle gives the plain pressed fill, and the second probe is the point that was white
    // before. It is compared with the middle, and must be more than 10 levels darker, so the
    // band's exact shade is left open.
    const QColor middle = picture.pixel({50, 15});
    const QColor top = picture.pixel({50, 28.3});
    EXPECT_TRUE(UXTest::colorNear(middle, QColor(236, 236, 236), 3)) << UXTest::describe(middle).toStdString();
    EXPECT_LT(top.red(), middle.red() - 10) << UXTest::describe(top).toStdString();
    // The plain push button's title stays dark when pressed.
    EXPECT_EQ(button.titleColor(), UX::velkaPopoverTitleColor());
}
