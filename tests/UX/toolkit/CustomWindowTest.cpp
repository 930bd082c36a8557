// The custom window (caption, toolbar, slots, window buttons, moving) and
// the sheet view's blurred backdrop.
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/UXSheetView.h"
#include "UX/toolkit/UXWindow.h"
#include "UX/toolkit/UXWindowButton.h"
#include "UX/toolkit/UXWindowButtonGroup.h"
#include "UX/toolkit/UXWindowView.h"
#include "platform/KRFakeUserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXRenderProbe.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A view that paints its whole bounds in one colour, whatever part it is asked to redraw, so that
// a test can recognise it by its frame or by the colour of a pixel.
class Fill : public UXView
{
public:
    Fill(const QRectF &frame, QColor color) : UXView(frame), m_Color(std::move(color)) {}

protected:
    void drawRect(QPainter &painter, const QRectF &) override { UXFillRect(painter, m_Color, bounds()); }

private:
    QColor m_Color;
};

// Installs fake user defaults for its lifetime.
struct DefaultsScope
{
    // Declared before the pointer below, because members are built in declaration order: the fake
    // exists by the time its address is installed. The destructor's body puts the previous
    // defaults back before the fake is destroyed, so a dead object is never left installed.
    KRFakeUserDefaults defaults;
    KRUserDefaults *previous;
    DefaultsScope() : previous(KRUserDefaults::install(&defaults)) {}
    ~DefaultsScope() { KRUserDefaults::install(previous); }
};

} // namespace

TEST(WindowView, HeightsKeepToTheDefaultAndMoveByWholePoints)
{
    const double d = UXWindowView::_defaultCaptionHeight();
    EXPECT_EQ(d, 22);
    struct Case
    {
        double present;
        double requested;
        double expected;
    };
    // Stored heights are whole points: a present height of at most 29.4 is 29.
    const QList<Case> cases{
        {29, 30.4, 30},     // a change of a point or more: taken, rounded
        {30, 30.9, 30},     // under one point: ignored
        {30, 29.1, 30},
        {30, 10, d},        // never below the default
        {40, 31.5, 32},     // halves away from zero
        {d, 40, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.present << " -> " << c.requested);
        UXWindowView view(QRectF(0, 0, 300, 200));
        // Starting from 100 makes the step to each present height a change of at least 60 points,
        // so the rule that ignores small changes can't swallow it. The assertion below confirms
        // the starting point before the requested height is tried.
        view.setCaptionHeight(100);
        view.setCaptionHeight(c.present);
        ASSERT_EQ(view.captionHeight(), c.present);
        view.setCaptionHeight(c.requested);
        EXPECT_EQ(view.captionHeight(), c.expected);
        // The bottom toolbar goes through the same steps and is held to the same expected heights,
        // so its minimum is the caption's default too: 10 requested gives 22.
        view.setBottomToolbarHeight(100);
        view.setBottomToolbarHeight(c.present);
        view.setBottomToolbarHeight(c.requested);
        EXPECT_EQ(view.bottomToolbarHeight(), c.expected);
    }
}

TEST(WindowView, StripsAndButtonGroupGeometry)
{
    const QRectF b(0, 0, 400, 300);
    // y grows upwards here: a caption of 40 at the top of 300 starts at 300 - 40 = 260, and the
    // bottom strip starts at 0.
    EXPECT_EQ(UXWindowView::captionRect(b, 40), QRectF(0, 260, 400, 40));
    EXPECT_EQ(UXWindowView::bottomRect(b, 30), QRectF(0, 0, 400, 30));
    // A negative height counts as 0 instead of giving a rectangle that reaches below the bounds.
    EXPECT_EQ(UXWindowView::bottomRect(b, -5), QRectF(0, 0, 400, 0));
    // The last argument says whether the toolbar takes up room. Without it the 30 is ignored and
    // 300 - 40 = 260 remain; with it the content starts at 30 and is 300 - 40 - 30 = 230 high.
    EXPECT_EQ(UXWindowView::contentRect(b, 40, 30, false), QRectF(0, 0, 400, 260));
    EXPECT_EQ(UXWindowView::contentRect(b, 40, 30, true), QRectF(0, 30, 400, 230));
    // Shorter than its caption: a content of height 0.
    EXPECT_EQ(UXWindowView::contentRect(QRectF(0, 0, 400, 20), 22, 22, false).height(), 0);
    // 8 in from the left and centred in the caption's height: 260 + (40 - 18) / 2 = 271.
    EXPECT_EQ(UXWindowView::buttonGroupRect(QRectF(0, 260, 400, 40), QSizeF(58, 18)), QRectF(8, 271, 58, 18));

    // Buttons of 14 × 14 in a group of 58 × 18: 2 in from the corner, 20 apart.
    const QList<QRectF> rects = UXWindowButtonGroup::buttonRects(QRectF(0, 0, 58, 18), QSizeF(14, 14));
    EXPECT_EQ(rects, (QList<QRectF>{QRectF(2, 2, 14, 14), QRectF(22, 2, 14, 14), QRectF(42, 2, 14, 14)}));
    UXWindowButtonGroup group(QRectF(0, 0, 58, 18));
    // The size fits three buttons exactly: 2 + 14 + 6 + 14 + 6 + 14 + 2 = 58 across and 2 + 14 + 2
    // = 18 down.
    EXPECT_EQ(group.prefferedSize(), QSizeF(58, 18));
}

TEST(Window, SlotsCaptionAndSheetPosition)
{
    UXWindow window(QRectF(100, 100, 400, 300));
    UXWindowView *view = window.windowView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(window.contentView(), view);
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.styleMask() & UXWindowStyleMaskFullSizeContentView);

    // A plain view is refused; the window view stays.
    UXView plain(QRectF(0, 0, 10, 10));
    window.setContentView(&plain);
    EXPECT_EQ(window.contentView(), view);
    EXPECT_EQ(plain.parentWidget(), nullptr);

    // The caption and the toolbar bring their own heights, 40 and 30, which become the heights of
    // the strips. The page's 10 × 10 is not kept: it is stretched over what is left, 230 high from
    // y 30.
    auto *caption = new Fill(QRectF(0, 0, 400, 40), Qt::blue);
    auto *page = new Fill(QRectF(0, 0, 10, 10), Qt::white);
    auto *toolbar = new Fill(QRectF(0, 0, 400, 30), Qt::yellow);
    window.setCustomCaptionView(caption);
    window.setCustomContentView(page);
    window.setCustomBottomToolbarView(toolbar);
    EXPECT_EQ(view->captionHeight(), 40);
    EXPECT_EQ(caption->frame(), QRectF(0, 260, 400, 40));
    EXPECT_EQ(page->frame(), QRectF(0, 30, 400, 230));
    EXPECT_EQ(toolbar->frame(), QRectF(0, 0, 400, 30));
    // The buttons lie above the caption view.
    const QList<UXView *> subviews = view->subviews();
    // Later subviews lie in front of earlier ones. The caption view is set after the window view
    // already has its buttons, so it must be put in behind them or it would cover them.
    EXPECT_GT(subviews.indexOf(view->buttonGroup()), subviews.indexOf(caption));

    // Only the caption is added to the content's height, 300 + 40 = 340; the toolbar's 30 counts
    // as part of the content. The next line is the exact inverse.
    EXPECT_EQ(window.frameRectForContentRect(QRectF(0, 0, 400, 300)), QRectF(0, 0, 400, 340));
    EXPECT_EQ(window.contentRectForFrameRect(QRectF(0, 0, 400, 340)), QRectF(0, 0, 400, 300));
    // The line a sheet hangs from moves down by the caption's height, from 300 to 260, so the
    // sheet comes out from under the caption.
    EXPECT_EQ(window.sheetPositioningRectForRect(QRectF(0, 300, 400, 0)), QRectF(0, 260, 400, 0));

    // A style change keeps everything.
    window.setStyleMask(UXWindowStyleMaskTitled | UXWindowStyleMaskClosable);
    EXPECT_EQ(window.contentView(), view);
    EXPECT_EQ(window.customCaptionView(), caption);
    EXPECT_EQ(window.customContentView(), page);
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);

    // The window follows its size.
    window.setContentSize(QSizeF(500, 320));
    // The caption keeps its height and its place at the top: 320 - 40 = 280, now 500 wide.
    EXPECT_EQ(caption->frame(), QRectF(0, 280, 500, 40));
}

TEST(Window, ButtonsFollowTheStyleMaskAndTheFlags)
{
    struct Case
    {
        const char *name;
        unsigned mask;
        bool closeHidden, miniaturizeHidden, zoomHidden;
        bool closeEnabled, miniaturizeEnabled, zoomEnabled;
    };
    const unsigned all = UXWindowStyleMaskTitled | UXWindowStyleMaskClosable | UXWindowStyleMaskMiniaturizable |
                         UXWindowStyleMaskResizable;
    // One available action is enough to show all three buttons, with the unavailable ones
    // disabled, as "zoom only" shows. They are hidden only when the mask allows none of the three.
    const QList<Case> cases{
        {"all", all, false, false, false, true, true, true},
        {"none", UXWindowStyleMaskTitled, true, true, true, false, false, false},
        {"zoom only", UXWindowStyleMaskTitled | UXWindowStyleMaskResizable, false, false, false, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UXWindow window(QRectF(0, 0, 300, 200), c.mask);
        const UXWindowButtonGroup *group = window.windowView()->buttonGroup();
        EXPECT_EQ(group->closeButton()->isHidden(), c.closeHidden);
        EXPECT_EQ(group->miniaturizeButton()->isHidden(), c.miniaturizeHidden);
        EXPECT_EQ(group->zoomButton()->isHidden(), c.zoomHidden);
        EXPECT_EQ(group->closeButton()->isEnabled(), c.closeEnabled);
        EXPECT_EQ(group->miniaturizeButton()->isEnabled(), c.miniaturizeEnabled);
        EXPECT_EQ(group->zoomButton()->isEnabled(), c.zoomEnabled);
    }

    // The screen's wishes: a hidden flag hides one button; disabling all
    // three hides them all at the next refresh.
    UXWindow window(QRectF(0, 0, 300, 200), all);
    UXWindowButtonGroup *group = window.windowView()->buttonGroup();
    window.setMiniaturizeButtonHidden(true);
    EXPECT_TRUE(window.isMiniaturizeButtonHidden());
    EXPECT_TRUE(group->miniaturizeButton()->isHidden());
    // Disabling one button does not hide it while another is still enabled. The miniaturize button
    // counts here, since its hidden flag did not disable it.
    window.setZoomButtonEnabled(false);
    EXPECT_FALSE(group->zoomButton()->isEnabled());
    EXPECT_FALSE(group->zoomButton()->isHidden());
    window.setCloseButtonEnabled(false);
    window.setMiniaturizeButtonEnabled(false);
    group->refresh();
    // The miniaturize button was already hidden by its own flag, so these two are the ones that
    // show the effect of the refresh.
    EXPECT_TRUE(group->closeButton()->isHidden());
    EXPECT_TRUE(group->zoomButton()->isHidden());

    // Replacing a button keeps its place.
    const QRectF place = group->closeButton()->frame();
    auto *mine = new UXWindowButton(UXWindowCloseButton);
    window.setCloseButton(mine);
    EXPECT_EQ(group->closeButton(), mine);
    EXPECT_EQ(mine->frame(), place);

    // Symbols show while the pointer is over the group.
    window.setCloseButtonEnabled(true);
    EXPECT_FALSE(mine->showsSymbol());
    // Stands in for the pointer entering the group. The state must reach a button that was put in
    // later, not just the ones the group started with.
    group->setMouseInside(true);
    EXPECT_TRUE(mine->showsSymbol());
}

TEST(Window, DoubleClickInTheCaptionMiniaturizesOnlyWhenTheDefaultSaysSo)
{
    // Comes before the window so that it is destroyed after it: the window sees the fake defaults
    // for its whole life, and the user's real setting can't decide the result.
    DefaultsScope scope;
    UXWindow window(QRectF(100, 100, 300, 200));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    UXWindowView *view = window.windowView();
    // Widget points, with y growing downwards: 10 lies within the default caption of 22 and 150
    // lies below it. x 150 is clear of the buttons, which end at 8 + 58 = 66.
    const QPoint caption(150, 10);
    const QPoint content(150, 150);

    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, caption);
    EXPECT_FALSE(window.isMinimized());
    // Set while the window is already open, so the default has to be looked up at the click and
    // not remembered from construction. Before this, the missing key counts as false.
    scope.defaults.setObject(true, QStringLiteral("AppleMiniaturizeOnDoubleClick"));
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, content);
    EXPECT_FALSE(window.isMinimized());
    // Comes last because it minimizes the window, which would spoil the checks before it.
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, caption);
    EXPECT_TRUE(window.isMinimized());
}

TEST(Window, DraggingTheBackgroundMovesTheWindow)
{
    UXWindow window(QRectF(100, 100, 300, 200));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *page = new UXView(QRectF());
    window.setCustomContentView(page); // takes no clicks: they reach the window view
    const QPoint before = window.pos();
    QTest::mousePress(page, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    // A move has no button of its own, but the left one is held, which is how Qt describes a drag.
    // The global position is worked out before the window moves, so it lies (30, 20) from the
    // press.
    QMouseEvent move(QEvent::MouseMove, QPointF(80, 70), page->mapToGlobal(QPointF(80, 70)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page, &move);
    // The page has moved along by now, so the same local point lies another (30, 20) further on
    // the screen. The release must not move the window again.
    QTest::mouseRelease(page, Qt::LeftButton, Qt::NoModifier, QPoint(80, 70));
    EXPECT_EQ(window.pos(), before + QPoint(30, 20));
}

TEST(Window, DrawsItsStripsWithRoundedCorners)
{
    UXWindow window(QRectF(0, 0, 200, 120));
    auto *toolbar = new UXView(QRectF(0, 0, 200, 30));
    window.setCustomBottomToolbarView(toolbar);
    UXWindowView &view = *window.windowView();
    // At scale 2 a pixel is half a point, so coordinates ending in .25 or .75 hit pixel centres.
    // The caption covers 98 to 120: 98.25 is its lowest pixel row, and 29.75 is the toolbar's
    // highest.
    const UXTest::Picture picture = UXTest::Picture::render(view, QSizeF(200, 120), 2.0);
    // Not key: the flat inactive caption; the separator under it.
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({100, 110.25}), UX::colorWithDeviceRGBA(0.965, 0.965, 0.965, 1)));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({100, 98.25}), UX::colorWithDeviceRGBA(0.6, 0.6, 0.6, 1)));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({100, 60.25}), UX::velkaWindowBackgroundColor()));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({100, 29.75}), UX::colorWithDeviceRGBA(0.6, 0.6, 0.6, 1)));
    // Rounded corners, top and bottom; square ones at the content.
    EXPECT_EQ(picture.pixel({0.25, 119.75}).alpha(), 0);
    EXPECT_EQ(picture.pixel({0.25, 0.25}).alpha(), 0);
    EXPECT_EQ(picture.pixel({0.25, 31.25}).alpha(), 255);
}

TEST(SheetView, BlursWhatLiesBehindAndDimsIt)
{
    // Behind: white with a black band; above the sheet: a view that is not
    // part of the backdrop.
    UXView parent(QRectF(0, 0, 100, 60));
    parent.addSubview(new Fill(QRectF(0, 0, 100, 60), Qt::white));
    parent.addSubview(new Fill(QRectF(0, 0, 50, 60), Qt::black));
    auto *sheet = new UXSheetView(QRectF(0, 0, 100, 60));
    parent.addSubview(sheet);
    parent.addSubview(new Fill(QRectF(90, 0, 10, 60), Qt::red));

    // At scale 1 a pixel is one point: the black band covers columns 0 to 49, and the red view
    // would start at 90.
    const QImage backdrop = sheet->backdropImage(sheet->bounds(), 1.0);
    EXPECT_EQ(backdrop.pixelColor(10, 30), QColor(Qt::black));
    EXPECT_EQ(backdrop.pixelColor(70, 30), QColor(Qt::white));
    EXPECT_EQ(backdrop.pixelColor(95, 30), QColor(Qt::white)); // the view above is not behind

    EXPECT_EQ(sheet->blurRadius(), 1.5);
    sheet->setBlurRadius(0);
    EXPECT_EQ(sheet->blurRadius(), 0);

    // The blur spreads the band's edge; far from it nothing changes.
    const QImage blurred = UX::gaussianBlurred(backdrop, 1.5);
    EXPECT_EQ(blurred.pixelColor(10, 30), QColor(Qt::black));
    // Column 50 is the first white one beside the band, so it is 255 when sharp. The wide limits
    // only ask that both colours are mixed in, without fixing the exact shape of the blur.
    const int edge = blurred.pixelColor(50, 30).red();
    EXPECT_GT(edge, 20);
    EXPECT_LT(edge, 235);
    EXPECT_EQ(UX::gaussianBlurred(backdrop, 0).pixelColor(50, 30), QColor(Qt::white));

    // Drawn: the dark sheet colour over the backdrop.
    const UXTest::Picture picture = UXTest::Picture::render(*sheet, 1.0);
    const QColor sheetColor = UX::velkaSheetPopoverBackgroundColor();
    const double a = sheetColor.alphaF();
    // Source-over on white, per channel: c * a + 1 * (1 - a). A channel of 0.2 at alpha 0.8 would
    // give 0.16 + 0.2 = 0.36.
    const QColor overWhite = QColor::fromRgbF(float(sheetColor.redF() * a + (1 - a)),
                                              float(sheetColor.greenF() * a + (1 - a)),
                                              float(sheetColor.blueF() * a + (1 - a)));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({70.5, 30.5}), overWhite, 3));
}
