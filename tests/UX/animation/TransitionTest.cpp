// Transitions of the animation kit on the test clock: the contract of a call
// that returns after its animation, the kinds' states, and when a change
// applies at once.
#include "AnimationFixture.h"

#include "base/KRPerform.h"
#include "UX/toolkit/NSView+UX.h"
#include "UX/toolkit/UXLayerOverlay.h"
#include "tests/support/TestSupport.h"

#include <QMouseEvent>

#include <cmath>

using namespace UXAnimationTest;

namespace {

// Left half in one colour (the part that changes), right half in another.
class TwoToneView : public UXView
{
public:
    using UXView::UXView;
    QColor left = Qt::red;
    QColor right = Qt::blue;

protected:
    // The halves follow the bounds, so in a view 200 wide the rectangle 0..100 is exactly the part
    // that changes colour.
    void drawRect(QPainter &painter, const QRectF &) override
    {
        UXFillRect(painter, left, QRectF(0, 0, bounds().width() / 2, bounds().height()));
        UXFillRect(painter, right, QRectF(bounds().width() / 2, 0, bounds().width() / 2, bounds().height()));
    }
};

// Posts a click instead of sending it: the events wait in Qt's queue until the event loop runs,
// which is what the test needs to see input held back. Qt deletes posted events, so they must come
// from the heap.
void postClick(QWidget *target, const QPointF &local)
{
    const QPointF global = target->mapToGlobal(local);
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    // The second button argument is the state after the event, so a release of the sole button
    // reports none.
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
}

// Allows each channel to be off by 3, because the colours are read back from a composited picture.
// Alpha is not compared.
bool near(const QColor &actual, const QColor &expected)
{
    return std::abs(actual.red() - expected.red()) <= 3 && std::abs(actual.green() - expected.green()) <= 3 &&
           std::abs(actual.blue() - expected.blue()) <= 3;
}

// What the frame callback saw of the layers during one transition: their states at the first and
// at the last displayed frame.
struct Captured
{
    QList<UXLayerState> first;
    QList<UXLayerState> last;
    bool hasBackground = false;
    int frames = 0;
};

} // namespace

TEST_F(AnimationTest, TransitionReturnsAfterItsAnimationAndHoldsInputBack)
{
    auto *view = new TwoToneView(QRectF(20, 30, 200, 100));
    content->addSubview(view);
    auto *button = new ColorView(QRectF(250, 10, 40, 40), Qt::black);
    content->addSubview(button);

    const double start = clock.now();
    bool seen = false, hiddenMidway = false, queuedRan = false;
    QList<std::shared_ptr<UXLayer>> layersMidway;
    QImage midway;
    // transformRect() below does not return before its animation ends, so everything about the
    // middle of it must be gathered in this callback.
    auto slot = UXLayerOverlay::didDisplayFrame().subscribe([&] {
        // Takes one sample, at the first frame from 0.075 s on, half of the 0.15 s the slide
        // lasts. Without the flag every later frame would post another click, and the count of 1
        // below would fail.
        if (seen || clock.now() - start < 0.075)
            return;
        seen = true;
        hiddenMidway = view->isHidden();
        layersMidway = UXLayerOverlay::sublayersOfView(content);
        midway = window->grab().toImage();
        // Input and a queued call arrive while the animation plays.
        postClick(button, QPointF(20, 20));
        // Even a call with no delay in the common modes has to wait until the transition is over.
        performAfterDelay(0, KRRunLoopCommonModes(), [&] { queuedRan = true; });
    });

    bool changed = false;
    // The rectangle covers only the left half of the view, so the right half must stay in place
    // while the pieces slide.
    UX::transformRect(*view, QRectF(0, 0, 100, 100), UXViewAnimationSlideRight, [&] {
        view->left = Qt::green;
        view->setNeedsDisplay();
        changed = true;
    });
    // The callback refers to locals of this test and must not outlive them.
    slot->unsubscribe();

    EXPECT_TRUE(changed);
    EXPECT_GE(clock.now() - start, 0.15 - 1e-9);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(hiddenMidway);
    // The third layer is there because only part of the view changes; a transition over the whole
    // view does without a background.
    ASSERT_EQ(layersMidway.size(), 3); // background, old, new
    EXPECT_EQ(layersMidway[0]->frame(), QRectF(20, 30, 200, 100));
    EXPECT_EQ(layersMidway[0]->zPosition(), 1.1);
    EXPECT_EQ(layersMidway[1]->frame(), QRectF(20, 30, 100, 100));

    // Midway (Qt's y down: the view spans y 70..170): the new content has
    // come in from the left, the old one is leaving to the right, and the
    // background hides what slid out of the rectangle.
    EXPECT_TRUE(near(midway.pixelColor(25, 120), Qt::green));
    // Half way the pieces have moved by about 50: the new one spans x −30..70, the old one
    // 70..170. Any shift between 5 and 95 gives the same colours at 25 and 115, so the exact frame
    // does not matter.
    EXPECT_TRUE(near(midway.pixelColor(115, 120), Qt::red));
    EXPECT_TRUE(near(midway.pixelColor(170, 120), Qt::blue));
    EXPECT_TRUE(near(midway.pixelColor(10, 10), Qt::gray));

    // Afterwards: the view is back and shows the new content; no layer is left.
    EXPECT_FALSE(view->isHidden());
    EXPECT_TRUE(UXLayerOverlay::sublayersOfView(content).isEmpty());
    EXPECT_EQ(UXLayerOverlay::totalLayerCount(), 0);
    EXPECT_FALSE(UX::isTransitionInProgress());
    // What arrived meanwhile is handled only now.
    EXPECT_EQ(button->mouseDowns, 0);
    // The event loop has not turned since the call returned, so neither the click nor the queued
    // call may have got through yet.
    EXPECT_FALSE(queuedRan);
    EXPECT_TRUE(KRTest::waitFor([&] { return button->mouseDowns == 1 && queuedRan; }));
    const QImage after = window->grab().toImage();
    EXPECT_TRUE(near(after.pixelColor(25, 120), Qt::green));
    EXPECT_TRUE(near(after.pixelColor(170, 120), Qt::blue));
}

TEST_F(AnimationTest, UnknownKindsNoneAndDisallowedTransitionsApplyAtOnce)
{
    auto *view = new ColorView(QRectF(20, 30, 200, 100));
    content->addSubview(view);
    auto *hiddenParent = new UXView(QRectF(0, 0, 100, 100));
    content->addSubview(hiddenParent);
    // This view is not hidden itself, only its parent is; the transition has to look at the
    // ancestors as well.
    auto *inHidden = new ColorView(QRectF(0, 0, 50, 50));
    hiddenParent->addSubview(inHidden);
    hiddenParent->setHidden(true);
    ColorView loose(QRectF(0, 0, 50, 50));
    UXBaseWindow unshown(QRectF(0, 0, 100, 100), UXWindowStyleMaskBorderless);
    auto *inUnshown = new ColorView(QRectF(0, 0, 50, 50));
    unshown.contentView()->addSubview(inUnshown);

    struct Case
    {
        const char *name;
        UXView *view;
        QRectF rect;
        unsigned kind;
    };
    // Each row has one reason not to animate. The kinds run from 1 to 11, so 12 and 40 are
    // unknown, and x 300 lies beyond the view's width of 200.
    const QList<Case> cases{
        {"kind 0", view, QRectF(0, 0, 200, 100), UXViewAnimationNone},
        {"kind 12", view, QRectF(0, 0, 200, 100), 12},
        {"kind 40", view, QRectF(0, 0, 200, 100), 40},
        {"outside the visible area", view, QRectF(300, 0, 50, 50), UXViewAnimationCrossFade},
        {"hidden ancestor", inHidden, QRectF(0, 0, 50, 50), UXViewAnimationCrossFade},
        {"no window", &loose, QRectF(0, 0, 50, 50), UXViewAnimationCrossFade},
        {"window not shown", inUnshown, QRectF(0, 0, 50, 50), UXViewAnimationCrossFade},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double start = clock.now();
        int frames = 0;
        auto slot = UXLayerOverlay::didDisplayFrame().subscribe([&] { ++frames; });
        bool changed = false;
        // The change has to run even when nothing can be animated, since callers put their real
        // work in it.
        UX::transformRect(*c.view, c.rect, UXViewAnimation(c.kind), [&] { changed = true; });
        slot->unsubscribe();
        EXPECT_TRUE(changed);
        // Compared exactly: applying at once means that the clock has not moved at all.
        EXPECT_EQ(clock.now(), start);
        EXPECT_EQ(frames, 0);
        // Also holds for the view in the hidden parent, because isHidden() tells about the view's
        // own flag.
        EXPECT_FALSE(c.view->isHidden());
    }

    // A hidden view itself, and with animations made instant.
    view->setHidden(true);
    bool changed = false;
    UX::transformWithAnimation(*view, UXViewAnimationFlip, [&] { changed = true; });
    EXPECT_TRUE(changed);
    // Visible again, with a known kind, so the instant setting is the one thing left that can keep
    // the next call from animating.
    view->setHidden(false);
    UXAnimationClock::shared().setAnimationsInstant(true);
    const double start = clock.now();
    changed = false;
    UX::transformWithAnimation(*view, UXViewAnimationFlip, [&] { changed = true; });
    // The clock object is shared between tests, so the setting is put back before anything is
    // checked.
    UXAnimationClock::shared().setAnimationsInstant(false);
    EXPECT_TRUE(changed);
    EXPECT_EQ(clock.now(), start);
}

TEST_F(AnimationTest, TransitionAskedForDuringAnotherAppliesAtOnce)
{
    auto *view = new ColorView(QRectF(20, 30, 100, 100));
    auto *other = new ColorView(QRectF(150, 30, 100, 100));
    content->addSubview(view);
    content->addSubview(other);
    const double start = clock.now();
    QList<QString> order;
    // The change block runs while the outer transition already counts as in progress, so each
    // animated call made inside it has to fall back to applying at once.
    UX::transformWithAnimation(*view, UXViewAnimationCrossFade, [&] {
        order << QStringLiteral("outer");
        UX::transformWithAnimation(*other, UXViewAnimationFlip, [&] { order << QStringLiteral("inner"); });
        UX::showMagnificationEffect(*other);
        UX::transformByMoveRectsFrom(*other, {QRectF(0, 0, 10, 10)}, {QRectF(10, 10, 10, 10)}, false);
        // The outer transition has put up no layers yet when its block runs, so 0 shows that the
        // nested calls added none either.
        EXPECT_EQ(UXLayerOverlay::totalLayerCount(), 0);
        EXPECT_FALSE(other->isHidden());
    });
    EXPECT_EQ(order, (QList<QString>{QStringLiteral("outer"), QStringLiteral("inner")}));
    // Just the outer cross-fade took time; nested animations that played would have added their
    // own durations.
    EXPECT_NEAR(clock.now() - start, 0.15, 1e-9);
}

TEST_F(AnimationTest, KindsMoveTheirLayersFromTheirFromStateToTheirToState)
{
    auto *view = new ColorView(QRectF(20, 30, 200, 100));
    content->addSubview(view);
    // Only the fly-out, kind 11, is checked against this point; it stays set through the whole
    // loop.
    UX::setAnimationAttribute(*view, UXAnimationAttributeFlyOutPointKey, QPointF(50, 40));
    const QRectF r(20, 30, 200, 100);

    for (unsigned kind = 1; kind <= 11; ++kind) {
        SCOPED_TRACE(kind);
        Captured captured;
        auto slot = UXLayerOverlay::didDisplayFrame().subscribe([&] {
            const auto layers = UXLayerOverlay::sublayersOfView(content);
            QList<UXLayerState> states;
            for (const auto &layer : layers)
                states << layer->presentation();
            // The first states are kept, the last ones overwritten on each frame, so after the
            // call they hold the end of the animation.
            if (captured.frames++ == 0)
                captured.first = states;
            captured.last = states;
        });
        const double start = clock.now();
        UX::transformWithAnimation(*view, UXViewAnimation(kind), [] {});
        slot->unsubscribe();
        EXPECT_NEAR(clock.now() - start, UX::viewAnimationDuration(UXViewAnimation(kind)), 1e-9);
        // The whole visible rectangle: old and new only, no background.
        ASSERT_EQ(captured.first.size(), 2);
        // Both counts must stop the test if wrong, because the lists are indexed next. The old
        // layer comes first, the new one second.
        ASSERT_EQ(captured.last.size(), 2);
        const UXLayerState &oldFrom = captured.first[0], &newFrom = captured.first[1];
        const UXLayerState &oldTo = captured.last[0], &newTo = captured.last[1];
        const UXTransform3D perspective = UX::perspectiveTransform();
        switch (kind) {
        // The new content fades in over the old, which stays opaque.
        case 1:
            EXPECT_EQ(newFrom.opacity, 0);
            EXPECT_EQ(newTo.opacity, 1);
            EXPECT_EQ(oldTo.opacity, 1);
            break;
        // The old content fades out and the new layer is still at 0 at the end: the new content
        // appears with the view itself.
        case 2:
            EXPECT_EQ(oldFrom.opacity, 1);
            EXPECT_EQ(oldTo.opacity, 0);
            EXPECT_EQ(newTo.opacity, 0);
            break;
        case 3:
            EXPECT_EQ(oldTo.opacity, 0);
            EXPECT_EQ(newFrom.opacity, 0);
            EXPECT_EQ(newTo.opacity, 1);
            break;
        case 4:
            EXPECT_EQ(oldFrom.transform, perspective.rotated(0, 0, 1, 0));
            EXPECT_EQ(newFrom.transform, perspective.rotated(M_PI, 0, 1, 0));
            // Not −π: the old side ends 0.01 radians past half a turn. The comparison is exact, so
            // M_PI would not match here.
            EXPECT_EQ(oldTo.transform, perspective.rotated(-3.151592653589793, 0, 1, 0));
            EXPECT_EQ(newTo.transform, perspective.rotated(0, 0, 1, 0));
            break;
        case 5:
        case 6: {
            // Kind 5 slides to the right: the new layer starts one width to the left, at −200, and
            // the old one ends at +200. Kind 6 is the mirror image.
            const double w = kind == 5 ? 200 : -200;
            EXPECT_EQ(newFrom.transform, UXTransform3D::translation(-w, 0, 0));
            EXPECT_EQ(oldTo.transform, UXTransform3D::translation(w, 0, 0));
            EXPECT_TRUE(newTo.transform.isIdentity());
            break;
        }
        case 7:
        case 8: {
            // Kind 7 swells the old content to 1.5 while it fades, kind 8 shrinks it to a quarter.
            const double s = kind == 7 ? 1.5 : 0.25;
            EXPECT_EQ(oldTo.transform, UXTransform3D::scale(s, s, 1));
            EXPECT_EQ(oldTo.opacity, 0);
            EXPECT_EQ(newTo.opacity, 0); // seen only when the view is back
            break;
        }
        // With y up, the new layer grows from no height at the bottom edge, y 30, while the old
        // one is squeezed against the top edge, y 30 + 100 = 130. Kind 10 swaps the two edges.
        case 9:
            EXPECT_EQ(newFrom.frame, QRectF(20, 30, 200, 0));
            EXPECT_EQ(newTo.frame, r);
            EXPECT_EQ(oldTo.frame, QRectF(20, 130, 200, 0));
            break;
        case 10:
            EXPECT_EQ(newFrom.frame, QRectF(20, 130, 200, 0));
            EXPECT_EQ(newTo.frame, r);
            EXPECT_EQ(oldTo.frame, QRectF(20, 30, 200, 0));
            break;
        // The old content fades, makes half a turn in the plane and shrinks to 10 × 10 at the
        // point set above.
        case 11:
            EXPECT_EQ(newFrom.opacity, 0);
            EXPECT_EQ(oldTo.opacity, 0);
            EXPECT_EQ(oldTo.transform, perspective.rotated(M_PI, 0, 0, 1));
            EXPECT_EQ(oldTo.frame, QRectF(50, 40, 10, 10));
            break;
        }
        EXPECT_FALSE(view->isHidden());
        // Each round must leave nothing behind, or the next kind would find more than its two
        // layers.
        EXPECT_EQ(UXLayerOverlay::totalLayerCount(), 0);
    }
}

TEST_F(AnimationTest, FlyOutWithoutAPointGoesToTheWindowOrigin)
{
    auto *holder = new UXView(QRectF(40, 20, 240, 160));
    content->addSubview(holder);
    // No fly-out point is set on this view, so the default is used.
    auto *view = new ColorView(QRectF(10, 10, 100, 100));
    holder->addSubview(view);
    QRectF target;
    auto slot = UXLayerOverlay::didDisplayFrame().subscribe([&] {
        // Layers live in the view's superview, so positions are in the holder's coordinates.
        // frame() is the model value, which holds the end state as soon as the animation starts,
        // so any frame with a layer gives the target.
        const auto layers = UXLayerOverlay::sublayersOfView(holder);
        if (!layers.isEmpty())
            target = layers[0]->frame();
    });
    UX::transformWithAnimation(*view, UXViewAnimationFlyOut, [] {});
    slot->unsubscribe();
    // The window's origin in the scene (the holder) is (−40, −20).
    EXPECT_EQ(target, QRectF(-40, -20, 10, 10));
}

TEST_F(AnimationTest, HidingWithAnimationCoversTheViewsFrameInItsSuperview)
{
    auto *box = new UXView(QRectF(20, 20, 200, 150));
    content->addSubview(box);
    auto *details = new ColorView(QRectF(0, 0, 200, 100));
    box->addSubview(details);
    bool boxHidden = false;
    QList<QRectF> frames;
    auto slot = UXLayerOverlay::didDisplayFrame().subscribe([&] {
        boxHidden = boxHidden || box->isHidden();
        // Keeps the first frame that has layers, where the old content still has its full height.
        if (frames.isEmpty())
            for (const auto &layer : UXLayerOverlay::sublayersOfView(content))
                frames << layer->presentation().frame;
    });
    UX::setHidden(*details, true, UXViewAnimationCollapse);
    slot->unsubscribe();
    EXPECT_TRUE(details->isHidden());
    EXPECT_TRUE(boxHidden); // the superview is what hides meanwhile
    EXPECT_FALSE(box->isHidden());
    // Background over the box, old and new over the details' rectangle.
    ASSERT_EQ(frames.size(), 3);
    // In the content view's coordinates. The details fill 100 of the box's 150 in height, which is
    // why a background is needed.
    EXPECT_EQ(frames[0], QRectF(20, 20, 200, 150));
    EXPECT_EQ(frames[1], QRectF(20, 20, 200, 100));

    // Without a superview: at once.
    ColorView loose(QRectF(0, 0, 10, 10));
    UX::setHidden(loose, true, UXViewAnimationCollapse);
    EXPECT_TRUE(loose.isHidden());
}

TEST_F(AnimationTest, KeyboardFocusInTheViewComesBackAfterwards)
{
    window->activateWindow();
    // Focus depends on an active window, so the test cannot go on without one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *view = new ColorView(QRectF(20, 30, 200, 100));
    content->addSubview(view);
    auto *field = new ColorView(QRectF(10, 10, 80, 20));
    field->setAcceptsFirstResponder(true);
    view->addSubview(field);
    auto *other = new ColorView(QRectF(240, 30, 40, 20)); // where focus goes meanwhile
    other->setAcceptsFirstResponder(true);
    content->addSubview(other);
    window->makeFirstResponder(field);
    ASSERT_TRUE(field->isFirstResponder());
    // Starts as true, so the check for false also proves that a frame was displayed.
    bool focusedMidway = true;
    auto slot = UXLayerOverlay::didDisplayFrame().subscribe([&] { focusedMidway = field->isFirstResponder(); });
    UX::transformWithAnimation(*view, UXViewAnimationCrossFade, [] {});
    slot->unsubscribe();
    EXPECT_FALSE(focusedMidway); // it moved on when the view hid
    // No events run in between: the focus has to be back by the time the call returns.
    EXPECT_TRUE(field->isFirstResponder());
}
