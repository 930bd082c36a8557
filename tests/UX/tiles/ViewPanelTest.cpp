// The overlay view panel: the order of the delegate's calls, the card's
// place, clicks on the background, live resizes, the animated show and hide,
// and a panel that goes away while shown.
#include "KR/core/NSNotificationCenter+KR.h"
#include "UX/tiles/UXViewPanel.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXLayer.h"
#include "UX/toolkit/UXLayerOverlay.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRNotificationCenter.h"
#include "tests/UX/tiles/TileTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXRenderProbe.h"

#include <QTest>
#include <gtest/gtest.h>

using UXTileTest::rectNear;

namespace {

// A hosted view that reports a size of its own.
struct Hosted : UXView
{
    // The size is handed back by sizeHint() unchanged, so a test decides what the card layout is
    // told the view wants.
    explicit Hosted(QSize size) : intrinsic(size) {}
    QSize sizeHint() const override { return intrinsic; }
    // Plain and writable: a test can change it between layouts, but assigning it tells nobody, so
    // a new layout has to be set off separately.
    QSize intrinsic;
};

// Writes the calls down as words in the order they come, so one list comparison catches a call
// that is missing, extra or out of turn. Tests clear the list before a step to see that step
// alone.
struct Recorder : UXViewPanelDelegate
{
    QStringList calls;
    void viewPanelWillShow(UXViewPanel &) override { calls.append("willShow"); }
    void viewPanelDidShow(UXViewPanel &) override { calls.append("didShow"); }
    void viewPanelWillHide(UXViewPanel &) override { calls.append("willHide"); }
    void viewPanelDidHide(UXViewPanel &) override { calls.append("didHide"); }
};

// A shown window whose content view hosts the panel.
struct PanelWindow
{
    // The panel gets its delegate here but no host view: each test calls setView() itself, which
    // lets DelegateOrder try the panel without one.
    explicit PanelWindow(QSizeF size = QSizeF(800, 600))
        : window(QRectF(QPointF(100, 100), size), UXWindowStyleMaskBorderless)
    {
        host = new UXView(QRectF(QPointF(0, 0), size));
        host->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
        window.contentView()->addSubview(host);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        panel.setDelegate(&recorder);
        // Without animation the tests can check frames and calls straight after show() or hide().
        // AnimatedShowAndHide turns it on again.
        panel.setAnimated(false);
    }
    // A point of the host (y up) in its widget.
    QPoint at(const QPointF &point) const { return host->convertPointToWidget(point).toPoint(); }

    // Members are destroyed in reverse order, so the panel goes first, while its delegate, the
    // host and the window still exist. Keep the panel last.
    UXBaseWindow window;
    UXView *host = nullptr;
    Recorder recorder;
    UXViewPanel panel;
};

} // namespace

TEST(ViewPanel, DelegateOrder)
{
    PanelWindow shown;
    UXViewPanel &panel = shown.panel;

    panel.showForRect(QRectF(10, 10, 50, 50)); // no host
    panel.hide();                               // not shown
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(shown.recorder.calls.isEmpty());

    panel.setView(shown.host);
    panel.show();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.backgroundView()->superview(), shown.host);
    EXPECT_EQ(shown.recorder.calls, (QStringList{"willShow", "didShow"}));

    shown.recorder.calls.clear();
    panel.showForRect(QRectF(10, 10, 50, 50)); // while shown: hide first
    EXPECT_EQ(shown.recorder.calls, (QStringList{"willHide", "didHide", "willShow", "didShow"}));

    shown.recorder.calls.clear();
    UXView other(QRectF(0, 0, 10, 10));
    panel.setView(&other); // another host hides
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(shown.recorder.calls, (QStringList{"willHide", "didHide"}));
    // `other` was declared after `shown` and so is destroyed before the panel; the panel has to
    // let go of it first.
    panel.setView(nullptr);
}

TEST(ViewPanel, CardPlacement)
{
    PanelWindow shown;
    UXViewPanel &panel = shown.panel;
    auto *hosted = new Hosted(QSize(300, 200));
    panel.setContentView(hosted);
    panel.setView(shown.host);
    panel.show();
    UXViewPanelBackgroundView &background = *panel.backgroundView();
    EXPECT_TRUE(rectNear(background.frame(), QRectF(0, 0, 800, 600)));
    // The card is inset by 40 at the left and right and by 13 at the top and bottom: 800 - 80 =
    // 720 and 600 - 26 = 574.
    EXPECT_TRUE(rectNear(background.contentRect(), QRectF(40, 13, 720, 574)));
    EXPECT_TRUE(rectNear(panel.plateView()->frame(), QRectF(40, 13, 720, 574)));
    // The space inside the card is 720 - 15 = 705 by 574 - 15 = 559, starting at (8, 8). The view
    // wants a width of 300 but gets at least 80% of the space, 705 * 0.8 = 564; its height of 200
    // is kept. It is centred: 8 + (705 - 564) / 2 = 78.5 and 8 + (559 - 200) / 2 = 187.5.
    EXPECT_TRUE(rectNear(hosted->frame(), QRectF(78.5, 187.5, 564, 200)));

    // Wider than the space: all of it, from the left inset; taller: all of
    // it, from the bottom inset.
    hosted->intrinsic = QSize(900, 2000);
    // This notification makes the shown card ask for the size hint again and lay its content out
    // anew.
    KRNotificationCenter::defaultCenter()->post(UXViewPanelPropertyOutlineViewClickedNotification, nullptr, {});
    EXPECT_TRUE(rectNear(hosted->frame(), QRectF(8, 8, 705, 559)));

    // The background follows the host.
    shown.window.setFrame(QRectF(100, 100, 600, 400));
    KRTest::drainEvents();
    EXPECT_TRUE(rectNear(background.frame(), QRectF(0, 0, 600, 400)));
    // The same insets in the smaller window: 600 - 80 = 520 and 400 - 26 = 374.
    EXPECT_TRUE(rectNear(background.contentRect(), QRectF(40, 13, 520, 374)));

    // The plate: white inside the card, dimmed outside.
    hosted->intrinsic = QSize(100, 100);
    KRNotificationCenter::defaultCenter()->post(UXViewPanelPropertyOutlineViewClickedNotification, nullptr, {});
    const UXTest::Picture picture = UXTest::Picture::render(background, 1.0);
    // The half points are pixel centres at scale 1; this one is the middle of the 600 by 400
    // background.
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({300.5, 200.5}), QColor(255, 255, 255), 3));
    // x = 10.5 lies left of the card, which starts at 40.
    const QColor dim = picture.pixel({10.5, 200.5});
    EXPECT_EQ(dim.alpha(), 32);
    // Channels are not negative, so a sum of 0 means that each is 0: the dimming is pure black at
    // alpha 32 of 255, about an eighth.
    EXPECT_EQ(dim.red() + dim.green() + dim.blue(), 0);
}

TEST(ViewPanel, ClicksOnTheBackground)
{
    PanelWindow shown;
    UXViewPanel &panel = shown.panel;
    panel.setContentView(new Hosted(QSize(300, 200)));
    panel.setView(shown.host);
    panel.show();
    shown.recorder.calls.clear();
    // (10, 10) is outside the card, whose insets are 40 and 13. A right click there must leave the
    // panel open; only then is the left click tried.
    QTest::mouseClick(panel.backgroundView(), Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(panel.isVisible());
    QTest::mouseClick(panel.backgroundView(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(shown.recorder.calls, (QStringList{"willHide", "didHide"}));
}

TEST(ViewPanel, LiveResizeLaysTheCardOutOnALaterTurn)
{
    UXViewPanelContentView plate(QRectF(0, 0, 100, 100));
    auto *hosted = new Hosted(QSize(50, 40));
    plate.setContentView(hosted);
    plate.viewWillStartLiveResize();
    plate.setFrame(QRectF(0, 0, 400, 300));
    // During a live resize setFrame() only notes the new frame; the old one stays until the event
    // loop has run.
    EXPECT_TRUE(rectNear(plate.frame(), QRectF(0, 0, 100, 100)));
    KRTest::drainEvents();
    EXPECT_TRUE(rectNear(plate.frame(), QRectF(0, 0, 400, 300)));
    // 400 - 15 = 385 is the space, and 80% of it, 308, is more than the 50 the view asks for.
    EXPECT_DOUBLE_EQ(hosted->frame().width(), 385 * 0.8);
    plate.viewDidEndLiveResize();
    plate.setFrame(QRectF(0, 0, 200, 100));
    // Once the live resize has ended a frame applies at once, with no events drained in between.
    EXPECT_TRUE(rectNear(plate.frame(), QRectF(0, 0, 200, 100)));
}

TEST(ViewPanel, AnimatedShowAndHide)
{
    // Time is read from this clock, so the durations below do not depend on the machine's speed.
    // Declared first, it outlives the window and the panel.
    KRFakeScheduler clock;
    PanelWindow shown;
    UXViewPanel &panel = shown.panel;
    panel.setAnimated(true);
    panel.setContentView(new Hosted(QSize(300, 200)));
    panel.setView(shown.host);

    // Midway, four layers fly over the scene and the host is hidden.
    int frames = 0;
    bool hostHiddenMidway = false;
    KRSubscriptions subscriptions;
    subscriptions += UXLayerOverlay::didDisplayFrame().subscribe([&] {
        ++frames;
        // The flag stays set once the host was seen hidden, since the host is visible again by the
        // time show returns.
        hostHiddenMidway = hostHiddenMidway || shown.host->isHidden();
    });
    const double start = clock.now();
    panel.showForRect(QRectF(20, 20, 146, 316));
    // showForRect() returns only when the animation is over, so the clock has moved by its half
    // second and didShow is already recorded.
    EXPECT_NEAR(clock.now() - start, 0.5, 0.05);
    EXPECT_GT(frames, 0);
    EXPECT_TRUE(hostHiddenMidway);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(shown.host->isHidden());
    EXPECT_EQ(shown.recorder.calls, (QStringList{"willShow", "didShow"}));

    const double shownAt = clock.now();
    panel.hide();
    EXPECT_NEAR(clock.now() - shownAt, 0.5, 0.05);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(shown.recorder.calls, (QStringList{"willShow", "didShow", "willHide", "didHide"}));

    // A hidden host takes no animation.
    shown.host->setHidden(true);
    const double hiddenAt = clock.now();
    panel.show();
    panel.hide();
    // Compared exactly: neither the show nor the hide may move the clock at all.
    EXPECT_EQ(clock.now(), hiddenAt);
}

TEST(ViewPanel, APanelThatGoesAwayLeavesSilently)
{
    PanelWindow shown;
    // Held by pointer so that the test can destroy the panel while it is shown; the window's own
    // panel stays unused.
    auto panel = std::make_unique<UXViewPanel>();
    Recorder recorder;
    panel->setDelegate(&recorder);
    // A QPointer turns null when its object is deleted, which is how the checks after reset() see
    // that the panel took its views with it.
    QPointer<UXView> hosted = new Hosted(QSize(300, 200));
    panel->setContentView(hosted);
    panel->setView(shown.host);
    panel->show();
    QPointer<UXView> background = panel->backgroundView();
    recorder.calls.clear();
    panel.reset();
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_FALSE(background);
    EXPECT_FALSE(hosted);
    // The host belongs to the window and survives; it only loses the panel's background.
    EXPECT_TRUE(shown.host->subviews().isEmpty());
}
