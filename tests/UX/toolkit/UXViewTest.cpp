// The view layer: geometry and conversions, drawing in the view's own
// coordinates, autoresizing and mirroring, events, tracking and hover.
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXView.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXRenderProbe.h"

#include <QCursor>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Fills a rectangle of its own coordinates and records what it receives.
class ProbeView : public UXView
{
public:
    // A call of isFlipped() made while the UXView constructor runs can't reach the override below,
    // because m_Flipped is set only after the base is built.
    explicit ProbeView(const QRectF &frame = QRectF(), bool flipped = false) : UXView(frame), m_Flipped(flipped) {}

    bool isFlipped() const override { return m_Flipped; }

    // Given in the view's own coordinates. While it is left null, the view paints nothing.
    QRectF fillRect;
    QColor fillColor = Qt::red;
    // When false, the three button handlers still log the event and then call UXView's version,
    // which is how the tests see it travel up to the superview.
    bool handlesMouseDown = true;
    // Read only in mouseDown, and only when handlesMouseDown is true, so it must be set before the
    // press.
    bool tracks = false;
    QStringList log;
    // Filled by mouseDown and by the tracking block, not by the other handlers. Its indexes match
    // those of log only while a gesture is tracked.
    QList<QPointF> locations;
    int layouts = 0;
    int windowMoves = 0;
    int appearances = 0;

protected:
    void drawRect(QPainter &painter, const QRectF &) override
    {
        // isNull() is true only when width and height are both zero. The update rectangle is
        // ignored, so the whole fill is painted each time.
        if (!fillRect.isNull())
            UXFillRect(painter, fillColor, fillRect);
    }
    // These hooks only count their calls, so that a test can tell one call from two or none.
    void layout() override { ++layouts; }
    void viewDidMoveToWindow() override { ++windowMoves; }
    void viewDidAppear() override { ++appearances; }

    void mouseDown(const UXEvent &event) override
    {
        // Logged before the event is passed on, so a view that declines the press still shows that
        // it was asked first.
        log << QStringLiteral("down%1").arg(event.clickCount());
        // The same event object is passed up the chain, so each view asks for the location in its
        // own coordinates rather than storing one that was converted for another view.
        locations << event.locationInView(this);
        if (!handlesMouseDown) {
            UXView::mouseDown(event);
            return;
        }
        if (tracks) {
            // The block outlives this call: it runs for the later drags and for the release, which
            // it recognises by the event type. It captures this, so the view must stay alive until
            // tracking ends.
            mouseTrackWithBlock([this](const UXEvent &e, const QPointF &location) {
                log << (e.type() == UXEventTypeLeftMouseUp ? QStringLiteral("track-up") : QStringLiteral("track"));
                locations << location;
            });
        }
    }
    void mouseDragged(const UXEvent &event) override
    {
        log << QStringLiteral("dragged");
        if (!handlesMouseDown)
            UXView::mouseDragged(event);
    }
    void mouseUp(const UXEvent &event) override
    {
        log << QStringLiteral("up");
        if (!handlesMouseDown)
            UXView::mouseUp(event);
    }
    void mouseEntered(const UXEvent &event) override
    {
        // The user info is what tells areas apart when one view has several, so tests give each
        // area a different text.
        log << QStringLiteral("entered:%1").arg(event.trackingArea()->userInfo().toString());
    }
    void mouseExited(const UXEvent &event) override
    {
        log << QStringLiteral("exited:%1").arg(event.trackingArea()->userInfo().toString());
    }
    void mouseMoved(const UXEvent &) override { log << QStringLiteral("moved"); }

private:
    bool m_Flipped;
};

// A shown window (offscreen) with a content view of the given size.
struct ShownWindow
{
    // The frame is set before the window is shown, and the wait lets the window be exposed before
    // a test sends events to it. EXPECT is used because the ASSERT macros return from the function
    // and can't be used in a constructor.
    explicit ShownWindow(QSizeF size = QSizeF(200, 100))
    {
        window.setFrame(QRectF(QPointF(100, 100), size));
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    UXView &content() { return *window.contentView(); }
    // Built before the constructor body runs, so the size given here is soon replaced by setFrame.
    // Being a member, the window goes away with the struct at the end of a test, and the views
    // still in it go too.
    UXBaseWindow window{QRectF(0, 0, 200, 100), UXWindowStyleMaskBorderless};
};

} // namespace

// A frame in the superview's coordinates has to become a whole-pixel widget geometry counted from
// the top. The table checks that geometry and the fraction left over for drawing.
TEST(UXView, FrameIsPlacedInTheSuperviewsCoordinates)
{
    struct Case
    {
        bool parentFlipped;
        QRectF frame;
        QRect geometry;
        QPointF offset; // where the view's origin lands in its widget
    } cases[] = {
        // y up: the frame's bottom edge is 20 above the parent's bottom.
        {false, {10, 20, 30, 40}, {10, 40, 30, 40}, {0, 0}},
        {true, {10, 20, 30, 40}, {10, 20, 30, 40}, {0, 0}},
        // Fractional frames round outwards; drawing keeps the fraction.
        {false, {98.5, 77.5, 10, 10}, {98, 12, 11, 11}, {0.5, 0.5}},
        {true, {0.25, 0.75, 10.5, 10}, {0, 0, 11, 11}, {0.25, 0.75}},
    };
    for (const Case &c : cases) {
        // The parent is 100 high, so in the first row the widget's top is 100 - 20 - 40 = 40. In
        // the third row the exact span from 98.5 to 108.5 widens to 98 to 109, which is 11 pixels,
        // and the top of 12.5 becomes 12.
        ProbeView parent(QRectF(0, 0, 200, 100), c.parentFlipped);
        auto *child = new ProbeView(c.frame);
        parent.addSubview(child);
        EXPECT_EQ(child->geometry(), c.geometry) << c.frame.x();
        // The exact frame must survive the rounding of the geometry; reading it back from the
        // widget would lose the half points.
        EXPECT_EQ(child->frame(), c.frame);
        EXPECT_EQ(child->bounds(), QRectF(QPointF(0, 0), c.frame.size()));
        // The view's origin (its bottom-left: it is unflipped).
        const QPointF origin = child->convertPointToWidget(QPointF(0, 0));
        EXPECT_NEAR(origin.x(), c.offset.x(), 1e-9);
        // The origin is the bottom-left corner, so its widget y is the fraction at the top plus
        // the height: 0 + 40 in the first row, 0.5 + 10 in the third.
        EXPECT_NEAR(origin.y(), c.offset.y() + c.frame.height(), 1e-9);
    }
}

TEST(UXView, ConvertsPointsBetweenViews)
{
    // Both children span y 20 to 70 in the root. A y in the flipped child is therefore 70 minus
    // the root's y, while in the other it is the root's y minus 20.
    ProbeView root(QRectF(0, 0, 200, 100));
    auto *unflipped = new ProbeView(QRectF(10, 20, 50, 50));
    auto *flipped = new ProbeView(QRectF(100, 20, 50, 50), true);
    root.addSubview(unflipped);
    root.addSubview(flipped);

    struct Case
    {
        const UXView *from;
        QPointF point;
        const UXView *to;
        QPointF expected;
    } cases[] = {
        {unflipped, {0, 0}, &root, {10, 20}},
        {unflipped, {5, 50}, &root, {15, 70}},
        {flipped, {0, 0}, &root, {100, 70}}, // a flipped view's origin is its top-left
        {flipped, {10, 50}, &root, {110, 20}},
        {unflipped, {50, 50}, flipped, {-40, 0}},
        {&root, {110, 60}, flipped, {10, 10}},
    };
    for (const Case &c : cases) {
        // Siblings convert through the coordinates they share: (50, 50) in the unflipped view is
        // (60, 70) in the root, and so (60 - 100, 70 - 70) = (-40, 0) in the flipped one.
        const QPointF p = c.from->convertPointToView(c.point, c.to);
        EXPECT_NEAR(p.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(p.y(), c.expected.y(), 1e-9);
        // The way back must give the starting point, which catches an offset or flip applied in
        // one direction only.
        const QPointF back = c.to->convertPointToView(p, c.from);
        EXPECT_NEAR(back.x(), c.point.x(), 1e-9);
        EXPECT_NEAR(back.y(), c.point.y(), 1e-9);
    }
    // A flip exchanges the rectangle's upper and lower edges. Its root y of 20 to 30 becomes 50
    // and 40 in the flipped view, so the new minimum y is 40 and the height stays positive.
    const QRectF r = unflipped->convertRectToView(QRectF(0, 0, 10, 10), flipped);
    EXPECT_EQ(r, QRectF(-90, 40, 10, 10));
}

TEST(UXView, DrawsInItsOwnCoordinates)
{
    // The lower half of an unflipped view is its first 5 points of y.
    for (bool flipped : {false, true}) {
        for (double scale : {1.0, 2.0}) {
            // The view has no superview here, so only its own flip and the scale can affect the
            // result.
            ProbeView view(QRectF(0, 0, 20, 10), flipped);
            view.fillRect = QRectF(0, 0, 20, 5);
            const UXTest::Picture picture = UXTest::Picture::render(view, scale);
            EXPECT_EQ(picture.image().size(), QSize(int(20 * scale), int(10 * scale)));
            // The picture is sampled in the view's own coordinates, so the same two points hold
            // for both flips. The half points aim inside a pixel instead of at the border between
            // two.
            EXPECT_TRUE(UXTest::colorNear(picture.pixel({10.5, 2.5}), Qt::red));
            EXPECT_TRUE(UXTest::colorNear(picture.pixel({10.5, 7.5}), Qt::transparent));
            // On the screen: the bottom rows unless flipped.
            const int bottomRow = picture.image().height() - 1;
            // This reads the raw image, whose row 0 is the top. It proves that the flip really
            // changed the output, which the samples above can't show.
            EXPECT_TRUE(UXTest::colorNear(picture.image().pixelColor(0, flipped ? 0 : bottomRow), Qt::red));
        }
    }
}

TEST(UXView, SubviewsLandAtTheirExactFrameAtDoubleScale)
{
    // At scale 2 the child's left edge of 10.5 is pixel 21 exactly. Rounding the frame outwards to
    // whole points first would paint 20 to 29 instead of 21 to 28.
    ProbeView root(QRectF(0, 0, 40, 20));
    auto *child = new ProbeView(QRectF(10.5, 5.5, 4, 4));
    child->fillRect = child->bounds();
    root.addSubview(child);
    const UXTest::Picture picture = UXTest::Picture::render(root, 2.0);
    // Pixel columns 21..28 and rows (20 - 9.5) * 2 = 21..28 are covered.
    const QImage &image = picture.image();
    // The first two samples are opposite corners of the child, and the next four lie one pixel
    // beyond each side, so a shift or a growth by a single pixel fails.
    EXPECT_TRUE(UXTest::colorNear(image.pixelColor(21, 21), Qt::red));
    EXPECT_TRUE(UXTest::colorNear(image.pixelColor(28, 28), Qt::red));
    EXPECT_TRUE(UXTest::colorNear(image.pixelColor(20, 24), Qt::transparent));
    EXPECT_TRUE(UXTest::colorNear(image.pixelColor(29, 24), Qt::transparent));
    EXPECT_TRUE(UXTest::colorNear(image.pixelColor(24, 20), Qt::transparent));
    EXPECT_TRUE(UXTest::colorNear(image.pixelColor(24, 29), Qt::transparent));
}

TEST(UXView, SnapshotOfARectangleClearsExcludedRectangles)
{
    // The red view lies under a blue child in its upper right quarter, so each sampled colour
    // tells which layer was drawn.
    ProbeView view(QRectF(0, 0, 40, 40));
    view.fillRect = view.bounds();
    auto *child = new ProbeView(QRectF(20, 20, 20, 20));
    child->fillRect = child->bounds();
    child->fillColor = Qt::blue;
    view.addSubview(child);

    // Both the captured and the excluded rectangles are in the view's coordinates. The excluded
    // one therefore covers the first 10 by 10 points of the image, not points 10 to 20 of it.
    const QImage image = view.snapshot(QRectF(10, 10, 30, 30), 1.0, {QRectF(10, 10, 10, 10)});
    const UXTest::Picture picture(image, false);
    EXPECT_EQ(picture.size(), QSizeF(30, 30));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({25.5, 25.5}), Qt::blue)); // the child, view (35, 35)
    // Picture coordinates start at view (10, 10), so this is view (15.5, 35.5): left of the child
    // and above the excluded square, where the view's own fill shows.
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({5.5, 25.5}), Qt::red));
    EXPECT_TRUE(UXTest::colorNear(picture.pixel({5.5, 5.5}), Qt::transparent)); // excluded, view (15, 15)
}

TEST(UXView, ResizingMovesAndResizesSubviewsByTheirMasks)
{
    // The masks are set before any resize, since it is the change of the superview's size that
    // applies them.
    ProbeView root(QRectF(0, 0, 200, 100));
    auto *stretch = new ProbeView(QRectF(10, 10, 180, 20));
    stretch->setAutoresizingMask(UXViewWidthSizable);
    auto *topRight = new ProbeView(QRectF(170, 70, 20, 20));
    topRight->setAutoresizingMask(UXViewMinXMargin | UXViewMinYMargin);
    auto *grandchild = new ProbeView(QRectF(0, 0, 20, 20));
    grandchild->setAutoresizingMask(UXViewWidthSizable);
    root.addSubview(stretch);
    root.addSubview(topRight);
    stretch->addSubview(grandchild);

    // The change is 100 in width and 50 in height. It passes down level by level: stretch grows
    // from 180 to 280, and that growth of 100 in turn takes the grandchild from 20 to 120.
    root.setFrameSize(QSizeF(300, 150));
    EXPECT_EQ(stretch->frame(), QRectF(10, 10, 280, 20));
    EXPECT_EQ(grandchild->frame(), QRectF(0, 0, 120, 20));
    // Both flexible margins lie on the minimum side, so the size stays and the position takes the
    // whole change: 170 + 100 and 70 + 50. The widget's top is then 150 - 120 - 20 = 10.
    EXPECT_EQ(topRight->frame(), QRectF(270, 120, 20, 20));
    // Placed again from the new bottom edge.
    EXPECT_EQ(topRight->geometry(), QRect(270, 10, 20, 20));

    // With the switch off, even a shrink from 300 to 100 leaves the subview 280 wide, although it
    // no longer fits in its superview.
    root.setAutoresizesSubviews(false);
    root.setFrameSize(QSizeF(100, 100));
    EXPECT_EQ(stretch->frame(), QRectF(10, 10, 280, 20));
}

TEST(UXView, InvertingALayoutTwiceGivesEverythingBack)
{
    // The three views cover a mask with a vertical part, a flipped view at a half-point position,
    // and a view nested one level deeper.
    ProbeView root(QRectF(0, 0, 200, 100));
    auto *a = new ProbeView(QRectF(10, 10, 30, 20));
    a->setAutoresizingMask(UXViewMinXMargin | UXViewHeightSizable);
    auto *b = new ProbeView(QRectF(50.5, 40, 100, 50), true);
    b->setAutoresizingMask(UXViewMaxXMargin);
    auto *c = new ProbeView(QRectF(5, 5, 20, 10));
    c->setAutoresizingMask(UXViewWidthSizable | UXViewMaxXMargin);
    root.addSubview(a);
    root.addSubview(b);
    b->addSubview(c);

    // The new x is the superview's width minus the old x and the view's width: 200 - 10 - 30 = 160
    // for a, 200 - 50.5 - 100 = 49.5 for b. For c the width of b counts: 100 - 5 - 20 = 75. No y
    // changes.
    root.invertLayout();
    EXPECT_EQ(a->frame(), QRectF(160, 10, 30, 20));
    EXPECT_EQ(a->autoresizingMask(), unsigned(UXViewMaxXMargin | UXViewHeightSizable));
    EXPECT_EQ(b->frame(), QRectF(49.5, 40, 100, 50));
    EXPECT_EQ(c->frame(), QRectF(75, 5, 20, 10)); // mirrored inside b
    EXPECT_EQ(c->autoresizingMask(), unsigned(UXViewWidthSizable | UXViewMinXMargin));

    // The second pass must restore frames and masks exactly, including the half point, so a layout
    // can be switched back and forth without drifting.
    root.invertLayout();
    EXPECT_EQ(a->frame(), QRectF(10, 10, 30, 20));
    EXPECT_EQ(a->autoresizingMask(), unsigned(UXViewMinXMargin | UXViewHeightSizable));
    EXPECT_EQ(b->frame(), QRectF(50.5, 40, 100, 50));
    EXPECT_EQ(b->autoresizingMask(), unsigned(UXViewMaxXMargin));
    EXPECT_EQ(c->frame(), QRectF(5, 5, 20, 10));
    EXPECT_EQ(c->autoresizingMask(), unsigned(UXViewWidthSizable | UXViewMaxXMargin));

    // A view without subviews is unchanged; its own frame is its parent's.
    ProbeView lone(QRectF(3, 4, 5, 6));
    lone.invertLayout();
    EXPECT_EQ(lone.frame(), QRectF(3, 4, 5, 6));
    // A rectangle is mirrored within the view's own width of 5, so x becomes 5 - 1 - 2 = 2. The
    // view's position in its parent plays no part.
    EXPECT_EQ(lone.invertLayoutRect(QRectF(1, 1, 2, 2)), QRectF(2, 1, 2, 2));
}

TEST(UXView, LayoutRunsOnALaterTurnOrWhenAskedFor)
{
    ProbeView view(QRectF(0, 0, 10, 10));
    // Building the view may already have asked for a layout. Running the pending events and then
    // clearing the counter keeps that one out of the counts below.
    KRTest::drainEvents();
    view.layouts = 0;
    // Two requests before the next turn merge into one layout, and neither runs it at once.
    view.setNeedsLayout();
    view.setNeedsLayout();
    EXPECT_EQ(view.layouts, 0);
    KRTest::drainEvents();
    EXPECT_EQ(view.layouts, 1);

    // The size change itself asks for a layout. The direct call performs it at once and uses up
    // the request, so the drain that follows must not run it again.
    view.setFrameSize(QSizeF(20, 20));
    view.layoutSubtreeIfNeeded();
    EXPECT_EQ(view.layouts, 2);
    KRTest::drainEvents();
    EXPECT_EQ(view.layouts, 2);
}

TEST(UXView, HideByHeightCollapsesAndRestoresTheSize)
{
    ProbeView root(QRectF(0, 0, 100, 100));
    auto *view = new ProbeView(QRectF(0, 0, 100, 24));
    root.addSubview(view);
    // NaN means that the view has no such constraint. It needs isnan because NaN compares unequal
    // even to itself, and zero is a real value here.
    EXPECT_TRUE(std::isnan(view->constraintConstantforAttribute(UXLayoutAttributeHeight)));

    view->hideByHeight(false); // already shown: nothing
    EXPECT_TRUE(std::isnan(view->constraintConstantforAttribute(UXLayoutAttributeHeight)));

    view->hideByHeight(true);
    EXPECT_TRUE(view->isHidden());
    // Hiding sets the height constraint to 0 and keeps the old height of 24 aside, which is the
    // only place the size to restore can come from.
    EXPECT_EQ(view->constraintConstantforAttribute(UXLayoutAttributeHeight), 0);
    EXPECT_EQ(view->frame().height(), 0);
    EXPECT_EQ(view->lastHeightConstaraintConstant(), 24);

    // Repeating the call must not save again, or the collapsed height of 0 would replace the 24
    // and the view could never get its size back.
    view->hideByHeight(true); // already hidden: nothing
    EXPECT_EQ(view->lastHeightConstaraintConstant(), 24);

    view->hideByHeight(false);
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->frame().height(), 24);
    EXPECT_EQ(view->constraintConstantforAttribute(UXLayoutAttributeHeight), 24);
    // Once the saved height has been used, the stored value goes back to 1.
    EXPECT_EQ(view->lastHeightConstaraintConstant(), 1);

    // Hidden without a constraint: showing by height leaves it hidden.
    auto *other = new ProbeView(QRectF(0, 0, 10, 10));
    root.addSubview(other);
    other->setHidden(true);
    // The width was never collapsed by hideByWidth(true), so there is no width to restore and the
    // plain hidden state is left alone.
    other->hideByWidth(false);
    EXPECT_TRUE(other->isHidden());
}

TEST(UXView, TreeHooksAndOwnership)
{
    ShownWindow shown;
    auto *view = new ProbeView(QRectF(0, 0, 10, 10));
    EXPECT_EQ(view->superview(), nullptr);
    shown.content().addSubview(view);
    EXPECT_EQ(view->superview(), &shown.content());
    EXPECT_EQ(view->hostWindow(), &shown.window);
    // Joining a superview that is already in a window reports the move within addSubview itself.
    // The appearance comes later from the event loop, hence the wait on the next line.
    EXPECT_EQ(view->windowMoves, 1);
    EXPECT_TRUE(KRTest::waitFor([&] { return view->appearances == 1; }));
    EXPECT_EQ(shown.content().subviews(), QList<UXView *>{view});

    view->removeFromSuperview();
    // Leaving the window counts as a move too, so the hook must expect hostWindow() to be null.
    EXPECT_EQ(view->windowMoves, 2);
    EXPECT_EQ(view->hostWindow(), nullptr);
    EXPECT_TRUE(shown.content().subviews().isEmpty());
    // A removed view no longer has a superview to delete it, so the caller must. The tagged view
    // below stays in the tree and isn't deleted here.
    delete view;

    auto *tagged = new ProbeView(QRectF(0, 0, 10, 10));
    tagged->setTag(7);
    shown.content().addSubview(tagged);
    EXPECT_EQ(shown.content().viewWithTag(7), tagged);
    EXPECT_EQ(shown.content().viewWithTag(8), nullptr);
}

TEST(UXView, MouseDownPassesToTheSuperviewWhenNotHandled)
{
    ShownWindow shown;
    auto *outer = new ProbeView(QRectF(0, 0, 200, 100));
    auto *inner = new ProbeView(QRectF(20, 10, 50, 30));
    // The inner view logs and then declines, while the outer one keeps the default and handles the
    // event, so the chain ends there.
    inner->handlesMouseDown = false;
    shown.content().addSubview(outer);
    outer->addSubview(inner);

    // Inner (25, 20) in its own y-up coordinates is Qt (25, 10) in it. The
    // release goes to the view under the press, and on up the chain too.
    QTest::mouseClick(inner, Qt::LeftButton, Qt::NoModifier, inner->convertPointToWidget(QPointF(25, 20)).toPoint());
    EXPECT_EQ(inner->log, (QStringList{QStringLiteral("down1"), QStringLiteral("up")}));
    EXPECT_EQ(outer->log, (QStringList{QStringLiteral("down1"), QStringLiteral("up")}));
    // The click was rounded to a whole widget point, hence the margin of half a point. In the
    // outer view the same click is (20 + 25, 10 + 20) = (45, 30). value(0) gives a default point
    // instead of failing when nothing was recorded.
    EXPECT_NEAR(inner->locations.value(0).y(), 20, 0.5);
    EXPECT_NEAR(outer->locations.value(0).x(), 45, 0.5);
    EXPECT_NEAR(outer->locations.value(0).y(), 30, 0.5);

    outer->log.clear();
    // A double click is made up of several events, so only the presence of the press with count 2
    // is checked. The point lies right of the inner view, which ends at x 70.
    QTest::mouseDClick(outer, Qt::LeftButton, Qt::NoModifier, QPoint(150, 50));
    EXPECT_TRUE(outer->log.contains(QStringLiteral("down2")));
}

TEST(UXView, TrackingRoutesDragsAndTheReleaseToTheBlock)
{
    ShownWindow shown;
    auto *view = new ProbeView(QRectF(0, 0, 200, 100));
    view->tracks = true;
    shown.content().addSubview(view);

    // Widget y 90 counts from the top of a view 100 high, so the view itself sees y 10.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 90));
    EXPECT_TRUE(view->isTrackingMouse());
    QTest::mouseMove(view, QPoint(30, 80));
    QTest::mouseMove(view, QPoint(250, 70)); // outside the view: still its own
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(250, 60));
    EXPECT_FALSE(view->isTrackingMouse());
    // Neither dragged nor up may appear: while tracking runs, the block gets those events instead
    // of the view's methods.
    EXPECT_EQ(view->log, (QStringList{QStringLiteral("down1"), QStringLiteral("track"), QStringLiteral("track"),
                                      QStringLiteral("track-up")}));
    // This one is an ASSERT because the lines below index the list, which would be out of range if
    // entries were missing.
    ASSERT_EQ(view->locations.size(), 4);
    EXPECT_NEAR(view->locations[0].y(), 10, 0.5); // y up from the bottom
    EXPECT_NEAR(view->locations[1].x(), 30, 0.5);
    EXPECT_NEAR(view->locations[3].x(), 250, 0.5);
    EXPECT_NEAR(view->locations[3].y(), 40, 0.5);

    // Without tracking the view gets mouseDragged and mouseUp itself.
    view->tracks = false;
    view->log.clear();
    // The same gesture without tracking shows that the earlier block is gone and doesn't keep
    // taking events after its release.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(view, QPoint(20, 10));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    EXPECT_EQ(view->log, (QStringList{QStringLiteral("down1"), QStringLiteral("dragged"), QStringLiteral("up")}));
}

TEST(UXView, TrackingEndsWhenTheViewIsHidden)
{
    ShownWindow shown;
    auto *view = new ProbeView(QRectF(0, 0, 200, 100));
    view->tracks = true;
    shown.content().addSubview(view);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // No button has been released yet. Hiding the view has to end the tracking by itself and still
    // hand the block a final release, so that code waiting for the end of a drag isn't left
    // hanging.
    view->setHidden(true);
    EXPECT_FALSE(view->isTrackingMouse());
    EXPECT_EQ(view->log.last(), QStringLiteral("track-up"));
    // This completes the press made above. It is sent to the window because the view is hidden by
    // now.
    QTest::mouseRelease(&shown.window, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
}

TEST(UXView, TrackingAreasSendEnteredExitedAndMoved)
{
    ShownWindow shown;
    auto *view = new ProbeView(QRectF(0, 0, 200, 100));
    shown.content().addSubview(view);
    // Over a subview the pointer is still inside the view's areas.
    auto *cover = new ProbeView(QRectF(0, 0, 100, 100));
    view->addSubview(cover);

    // The cursor is placed before the areas exist, at x 190, so that it already lies in the right
    // one when that is added.
    QCursor::setPos(shown.window.mapToGlobal(QPoint(190, 5)));
    KRTest::drainEvents();
    // This area doesn't ask for moves, unlike the right one, so moving about within it must leave
    // no entry in the log.
    view->addTrackingArea(std::make_shared<UXTrackingArea>(
        QRectF(0, 0, 100, 100), UXTrackingMouseEnteredAndExited | UXTrackingActiveAlways, QStringLiteral("left")));
    view->addTrackingArea(std::make_shared<UXTrackingArea>(
        QRectF(100, 0, 100, 100), UXTrackingMouseEnteredAndExited | UXTrackingMouseMoved | UXTrackingActiveAlways,
        QStringLiteral("right")));
    // An area added under the pointer starts as inside without sending entered. That is why the
    // log below begins with exited:right.
    EXPECT_TRUE(view->trackingAreas()[1]->isInside()); // the pointer was there

    QTest::mouseMove(&shown.window, QPoint(50, 50)); // onto the cover
    QTest::mouseMove(&shown.window, QPoint(60, 50));
    QTest::mouseMove(&shown.window, QPoint(150, 50));
    QTest::mouseMove(&shown.window, QPoint(160, 50));
    // The move to x 60 stays within the left area and logs nothing. Crossing to x 150 gives the
    // exit before the entry and no moved of its own; only the step to x 160, inside the right
    // area, gives moved.
    EXPECT_EQ(view->log, (QStringList{QStringLiteral("exited:right"), QStringLiteral("entered:left"),
                                      QStringLiteral("exited:left"), QStringLiteral("entered:right"),
                                      QStringLiteral("moved")}));
}

TEST(UXView, DefaultTrackingAreaAssumesInsideWhenThePointerIsThere)
{
    ShownWindow shown;
    // In the window's widget coordinates this view covers x 20 to 70 and y 100 - 20 - 50 = 30 to
    // 80. The point (5, 5) is therefore outside it and (40, 40) inside.
    auto *view = new ProbeView(QRectF(20, 20, 50, 50));
    shown.content().addSubview(view);

    QCursor::setPos(shown.window.mapToGlobal(QPoint(5, 5)));
    KRTest::drainEvents();
    EXPECT_FALSE(view->isMouseCursorInside());
    view->updateDefaultTrackingArea();
    // The options are compared as whole numbers, so any bit added or lost is noticed. Passing true
    // adds 2, and a pointer inside the view adds 256: 1153 + 256 = 1409.
    EXPECT_EQ(view->defaultTrackingArea()->options(), 1153u);
    view->updateDefaultTrackingArea(true);
    EXPECT_EQ(view->defaultTrackingArea()->options(), 1155u);
    // Two updates leave a single area, so an update replaces the earlier one; otherwise each event
    // would arrive more than once.
    EXPECT_EQ(view->trackingAreas().size(), 1);

    QCursor::setPos(shown.window.mapToGlobal(QPoint(40, 40)));
    KRTest::drainEvents();
    EXPECT_TRUE(view->isMouseCursorInside());
    view->updateDefaultTrackingArea();
    EXPECT_EQ(view->defaultTrackingArea()->options(), 1409u);
    view->updateDefaultTrackingArea(true);
    EXPECT_EQ(view->defaultTrackingArea()->options(), 1411u);

    // Rebuilding the area while inside sends neither exited nor entered.
    view->log.clear();
    QTest::mouseMove(&shown.window, QPoint(41, 40));
    view->updateDefaultTrackingArea();
    QTest::mouseMove(&shown.window, QPoint(42, 40));
    // contains() and count() on a string list compare whole entries, not beginnings of them.
    EXPECT_FALSE(view->log.contains(QStringLiteral("exited:")));
    EXPECT_FALSE(view->log.contains(QStringLiteral("entered:")));
    // The exit must still arrive once after the rebuild. A new area that had forgotten the pointer
    // was inside would send none.
    QTest::mouseMove(&shown.window, QPoint(150, 5));
    EXPECT_EQ(view->log.count(QStringLiteral("exited:")), 1);
}

TEST(UXEvent, ModifierFlags)
{
    const UXEvent none = UXEvent::keyEvent(UXEventTypeKeyDown, Qt::Key_A, QStringLiteral("a"));
    // Asking for no flags at all holds for every event, even one without modifiers.
    EXPECT_TRUE(none.modifierFlagsPresent(0));
    EXPECT_FALSE(none.modifierFlagsPresent(UXEventModifierFlagShift));

    const UXEvent both = UXEvent::keyEvent(UXEventTypeKeyDown, Qt::Key_A, QStringLiteral("A"),
                                           UXEventModifierFlagShift | UXEventModifierFlagCommand);
    EXPECT_TRUE(both.modifierFlagsPresent(UXEventModifierFlagShift));
    EXPECT_TRUE(both.modifierFlagsPresent(UXEventModifierFlagShift | UXEventModifierFlagCommand));
    // Every flag asked for has to be set. Shift is held but Option isn't, so a test for any common
    // bit would wrongly succeed.
    EXPECT_FALSE(both.modifierFlagsPresent(UXEventModifierFlagShift | UXEventModifierFlagOption));

    // Qt's Control stands for Command and its Meta for Control, so passing Qt's names straight
    // through would swap the two keys.
    EXPECT_EQ(UXEvent::modifierFlagsFromQt(Qt::ControlModifier | Qt::AltModifier),
              quint64(UXEventModifierFlagCommand | UXEventModifierFlagOption));
    EXPECT_EQ(UXEvent::modifierFlagsFromQt(Qt::MetaModifier), quint64(UXEventModifierFlagControl));
}
