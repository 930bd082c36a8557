// Where the desktop shows no status items the popover is an ordinary window
// at the top right of the screen; a panel that comes gets the item, one that
// goes hands back to the window; a start of the program while it runs shows
// the popover and brings it to the front; the popover lies wholly on the
// screen's visible frame wherever it opens.
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "UX/popover/UXPopover.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXModalSession.h"
#include "UX/toolkit/UXScreen.h"
#include "UX/toolkit/UXView.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRNotificationCenter.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

using Availability = UXStatusBarAvailability;

const QRectF kScreen(0, 0, 1280, 800);
const QSizeF kSize(340, 460);

class AnAlert : public UXModalPanel
{
public:
    void beginModal(Completion) override {}
    QWidget *panelWindow() const override { return nullptr; }
    bool respondsToSetLevel() const override { return false; }
};

class PopoverWindowTest : public ::testing::Test
{
protected:
    PopoverWindowTest()
    {
        popover->setContentView(new UXView(QRectF(QPointF(), kSize)));
        popover->setVisibleFrameOverride(kScreen);
        icon->setPopover(popover);
    }
    ~PopoverWindowTest() override
    {
        icon->setPopover(nullptr);
    }

    UXBaseWindow &window() { return *popover->window(); }

    KRFakeScheduler clock;
    std::shared_ptr<UXFakeStatusBar> panel = std::make_shared<UXFakeStatusBar>();
    std::shared_ptr<UXPopover> popover = std::make_shared<UXPopover>();
    std::shared_ptr<UXPopoverIconControllerPro> icon = UXPopoverIconControllerPro::create(panel);
};


TEST_F(PopoverWindowTest, WithoutAPanelThePopoverIsAnOrdinaryWindowAtTheTopRight)
{
    panel->setAvailability(Availability::Unavailable);
    icon->setVisible(true);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(panel->itemsMade(), 0) << "no item where nothing shows it";
    ASSERT_TRUE(icon->isShownAsWindow()) << "the item's place is taken by the window";
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Velka"));
    EXPECT_TRUE(window().styleMask() & UXWindowStyleMaskTitled);
    EXPECT_TRUE(window().styleMask() & UXWindowStyleMaskClosable);
    EXPECT_FALSE(window().styleMask() & UXWindowStyleMaskUtilityWindow) << "an ordinary window";
    EXPECT_EQ(window().level(), int(UXNormalWindowLevel));
    EXPECT_EQ(window().frame(), QRectF(QPointF(1280 - 340, 800 - 460), kSize)) << "same size, top right";

    // What closes a popover leaves a window alone.
    EXPECT_FALSE(icon->hasEventMonitor());
    panel->otherApplicationMouseDown.fire();
    panel->activeSpaceDidChange.fire();
    AnAlert alert;
    KRNotificationCenter::defaultCenter()->post(UXModalSessionWillRunNotification, &alert);
    EXPECT_TRUE(icon->isShownAsWindow());
    KRNotificationCenter::defaultCenter()->post(UXModalSessionDidStopNotification, &alert);
    EXPECT_TRUE(icon->isShownAsWindow());

    // Closing it hides it, as the icon would.
    window().close();
    EXPECT_FALSE(icon->isPopoverShown());
    EXPECT_FALSE(window().isVisible());

    // A start of the program shows it again; another one brings it back to the front.
    icon->reopen();
    ASSERT_TRUE(icon->isShownAsWindow());
    window().showMinimized();
    icon->reopen();
    EXPECT_TRUE(icon->isShownAsWindow());
    EXPECT_FALSE(window().isMinimized()) << "brought back";
    EXPECT_TRUE(KRTest::waitFor([&] { return QApplication::activeWindow() == &window(); }));
}

TEST_F(PopoverWindowTest, NothingShowsUntilThePanelIsKnownAndAPanelThatComesGetsTheItem)
{
    panel->setAvailability(Availability::Unknown);
    icon->setVisible(true);
    EXPECT_EQ(panel->itemsMade(), 0);
    EXPECT_FALSE(icon->isPopoverShown()) << "no window flashes before the panel has answered";

    panel->setAvailability(Availability::Available);
    EXPECT_EQ(panel->itemsMade(), 1);
    EXPECT_FALSE(icon->isPopoverShown());

    // The panel shows items another way now: the item is made again.
    panel->availabilityDidChange.fire();
    EXPECT_EQ(panel->itemsMade(), 2);
    EXPECT_EQ(panel->items().size(), 1);

    icon->setVisible(false);
    panel->setAvailability(Availability::Unavailable);
    EXPECT_FALSE(icon->isPopoverShown()) << "a hidden item is not handed to a window";
}

TEST_F(PopoverWindowTest, APanelThatGoesHandsBackToTheWindowAndOneThatComesTakesOver)
{
    icon->setVisible(true);
    ASSERT_TRUE(panel->item());
    panel->item()->setButtonFrame(QRectF(700, 778, 22, 22));
    panel->item()->performClick();
    ASSERT_TRUE(icon->isPopoverShown());
    EXPECT_FALSE(icon->isShownAsWindow());

    // Gone: the item goes at once, the window comes after a moment.
    panel->setAvailability(Availability::Unavailable);
    EXPECT_FALSE(panel->item());
    clock.advance(UXPopoverIconController::kHandBackDelay - 0.1);
    EXPECT_FALSE(icon->isShownAsWindow());
    clock.advance(0.1);
    ASSERT_TRUE(icon->isShownAsWindow()) << "the open popover became the window";
    EXPECT_EQ(window().frame(), QRectF(QPointF(1280 - 340, 800 - 460), kSize)) << "at the top right";

    // Back: the item shows; the window stays until closed; the icon toggles it.
    panel->setAvailability(Availability::Available);
    ASSERT_TRUE(panel->item());
    EXPECT_TRUE(icon->isShownAsWindow());
    panel->item()->performClick();
    EXPECT_FALSE(icon->isPopoverShown());
    panel->item()->performClick();
    EXPECT_TRUE(icon->isPopoverShown());
    EXPECT_FALSE(icon->isShownAsWindow()) << "next to the item again";

    // A panel that restarts within the moment shows no window.
    icon->setPopoverShown(false);
    panel->setAvailability(Availability::Unavailable);
    clock.advance(1);
    panel->setAvailability(Availability::Available);
    clock.advance(5);
    EXPECT_FALSE(icon->isPopoverShown());
    EXPECT_TRUE(panel->item());
}

TEST_F(PopoverWindowTest, AStartWithAPanelOpensThePopoverAtTheItemOrInTheTopRightCorner)
{
    icon->setVisible(true);
    ASSERT_TRUE(panel->item());
    // The panel has not told where the item is: the corner, not the pointer.
    icon->reopen();
    ASSERT_TRUE(icon->isPopoverShown());
    EXPECT_FALSE(icon->isShownAsWindow());
    EXPECT_EQ(window().frame(), QRectF(QPointF(1280 - 340, 800 - 1 - 460), kSize));
    // Shown: a start brings it to the front and leaves it where it is.
    const QRectF frame = window().frame();
    icon->reopen();
    EXPECT_TRUE(icon->isPopoverShown());
    EXPECT_EQ(window().frame(), frame);

    // Where the panel told: under the item.
    icon->setPopoverShown(false);
    panel->item()->setButtonFrame(QRectF(100, 778, 22, 22));
    icon->reopen();
    EXPECT_EQ(UX::maxY(window().frame()), 778.0);
    EXPECT_EQ(UX::minX(window().frame()), 0.0) << "kept inside the screen's left edge";
}

TEST(PopoverFrame, LiesWhollyOnTheVisibleFrame)
{
    const QRectF visible(0, 40, 1280, 760); // a panel along the bottom
    struct Case
    {
        const char *name;
        QRectF positioning;
        QSizeF size;
        QRectF expected;
    };
    const Case cases[] = {
        {"under a top item", QRectF(600, 778, 22, 22), kSize, QRectF(441, 318, 340, 460)},
        {"at the right edge", QRectF(1270, 778, 10, 22), kSize, QRectF(940, 318, 340, 460)},
        {"over a bottom item", QRectF(600, 10, 22, 22), kSize, QRectF(441, 40, 340, 460)},
        {"a host's point at the top", QRectF(700, 799, 1, 1), kSize, QRectF(530.5, 339, 340, 460)},
        {"a point mid-screen with no room either way", QRectF(640, 400, 1, 1), QSizeF(340, 700),
         QRectF(470.5, 40, 340, 700)},
        {"taller than the screen: the top stays on it", QRectF(640, 778, 1, 1), QSizeF(340, 900),
         QRectF(470.5, -100, 340, 900)},
    };
    for (const Case &c : cases) {
        const QRectF frame = UX::popoverFrameForPositioningRect(c.positioning, c.size, visible, UXRectEdgeMaxY);
        EXPECT_EQ(frame, c.expected) << c.name;
        EXPECT_LE(UX::maxY(frame), UX::maxY(visible)) << c.name;
        EXPECT_GE(UX::minX(frame), UX::minX(visible)) << c.name;
        EXPECT_LE(UX::maxX(frame), UX::maxX(visible)) << c.name;
    }
}

} // namespace
