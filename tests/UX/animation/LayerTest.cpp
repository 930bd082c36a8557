// Layers and their overlay, snapshots, the magnification effect, the
// move-rects transition and the kit's small view operations.
#include "AnimationFixture.h"

#include "UX/toolkit/NSView+UX.h"
#include "UX/toolkit/UXLayer.h"
#include "UX/toolkit/UXLayerOverlay.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXRenderProbe.h"

#include <cmath>

using namespace UXAnimationTest;

namespace {

// The cases compare bounding boxes, so the order of the corners drops out: half a turn about the
// vertical axis swaps left and right corners and still gives the same 40 × 20 box.
QRectF boundsOf(const QPolygonF &quad)
{
    return quad.boundingRect();
}

} // namespace

TEST(Layer, PropertiesAnimateOnlyInsideATransactionWithDuration)
{
    KRFakeScheduler clock;
    auto layer = UXLayer::layer();
    layer->setOpacity(0.2); // outside any transaction: at once
    EXPECT_EQ(layer->presentation().opacity, 0.2);
    {
        // The fields are, in order, whether actions are off, the duration in seconds and the
        // curve. Both setters below pick these up from the open scope, not from an argument.
        const UXTransactionScope scope({false, 1.0, UXAnimationCurveLinear});
        layer->setOpacity(1.0);
        layer->setFrame(QRectF(0, 0, 100, 50));
        {
            // The innermost scope decides: the z position jumps to 3 at once although the scope
            // around it still asks for one second.
            const UXTransactionScope noActions({true, 0, UXAnimationCurveLinear});
            layer->setZPosition(3); // nested scope without actions
        }
    }
    EXPECT_EQ(layer->opacity(), 1.0); // the model value at once
    // No time has passed on the test clock, so what is seen is still the old value. Code that
    // needs the value on screen must ask presentation(), not the getter.
    EXPECT_EQ(layer->presentation().opacity, 0.2);
    EXPECT_EQ(layer->presentation().zPosition, 3);
    EXPECT_TRUE(layer->isAnimating());
    clock.sleep(0.5);
    // Linear and half way: 0.2 + (1.0 − 0.2) × 0.5 = 0.6. The frame started out empty, so half way
    // it is 50 × 25.
    EXPECT_NEAR(layer->presentation().opacity, 0.6, 1e-9);
    EXPECT_EQ(layer->presentation().frame, QRectF(0, 0, 50, 25));
    // A new animation starts from where the property is seen now.
    {
        const UXTransactionScope scope({false, 1.0, UXAnimationCurveLinear});
        // The layer is seen at 0.6 here while its model value is 1.0. Half a second later 0.3 is
        // expected; starting from the model value would give 0.5 and a visible jump.
        layer->setOpacity(0.0);
    }
    clock.sleep(0.5);
    EXPECT_NEAR(layer->presentation().opacity, 0.3, 1e-9);
    clock.sleep(0.5);
    EXPECT_EQ(layer->presentation().opacity, 0.0);
    // The frame's animation from the first scope ran out at one second, the second opacity
    // animation at one and a half, so by now nothing is left running.
    EXPECT_FALSE(layer->isAnimating());
}

TEST(Layer, TransformsInterpolateByParts)
{
    // The angle itself is interpolated, from π to 0. Averaging matrix entries instead would make
    // sine and cosine both 0 half way and flatten the layer to nothing. The perspective term is
    // equal at both ends and has to come through unchanged.
    const UXTransform3D from = UX::perspectiveTransform().rotated(M_PI, 0, 1, 0);
    const UXTransform3D to = UX::perspectiveTransform().rotated(0, 0, 1, 0);
    const UXTransform3D half = UXTransform3D::interpolated(from, to, 0.5);
    EXPECT_DOUBLE_EQ(half.angle, M_PI / 2);
    EXPECT_EQ(half.ay, 1);
    EXPECT_DOUBLE_EQ(half.m34, -1.0 / 1500);
    // Identity to a scale: the scale moves, nothing turns.
    const UXTransform3D grow = UXTransform3D::interpolated({}, UXTransform3D::scale(1.5, 1.5, 1), 0.5);
    // Half way from 1 to 1.5. A default transform therefore counts as scale 1, not 0.
    EXPECT_DOUBLE_EQ(grow.sx, 1.25);
    EXPECT_EQ(grow.angle, 0);
}

TEST(LayerOverlay, ProjectsLayersAboutTheirCentreAndCullsBackFaces)
{
    const QRectF frame(100, 50, 40, 20);
    const UXTransform3D perspective = UX::perspectiveTransform();
    struct Case
    {
        const char *name;
        UXTransform3D transform;
        bool doubleSided;
        bool flipped;
        std::optional<QRectF> expected; // bounds of the quad, none when not drawn
    };
    // The frame's centre is (120, 60). Scaled by 1.5 it measures 60 × 30 and starts at 120 − 30 =
    // 90 and 60 − 15 = 45. A layer turned away gives no quad unless it is double-sided; edge-on it
    // has no area, so being double-sided does not help. A turn in the plane keeps the front to the
    // viewer.
    const QList<Case> cases{
        {"identity", {}, false, false, QRectF(100, 50, 40, 20)},
        {"scale about the centre", UXTransform3D::scale(1.5, 1.5, 1), false, false, QRectF(90, 45, 60, 30)},
        {"translation", UXTransform3D::translation(-40, 0, 0), false, false, QRectF(60, 50, 40, 20)},
        {"half a turn, single-sided", perspective.rotated(M_PI, 0, 1, 0), false, false, std::nullopt},
        {"half a turn, double-sided", perspective.rotated(M_PI, 0, 1, 0), true, false, QRectF(100, 50, 40, 20)},
        {"edge-on", perspective.rotated(M_PI / 2, 0, 1, 0), true, false, std::nullopt},
        {"turned in the plane", perspective.rotated(M_PI, 0, 0, 1), false, true, QRectF(100, 50, 40, 20)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UXLayerState state;
        state.frame = frame;
        state.transform = c.transform;
        const auto quad = UXLayerOverlay::projectedQuad(state, c.flipped, c.doubleSided);
        // This has to stop the test on a mismatch: past it, a quad that exists guarantees that the
        // expected rectangle can be dereferenced too.
        ASSERT_EQ(quad.has_value(), c.expected.has_value());
        if (!quad)
            continue;
        const QRectF b = boundsOf(*quad);
        // The sine of the floating-point π is not exactly 0, so turned corners miss whole numbers
        // by a little.
        EXPECT_NEAR(b.x(), c.expected->x(), 1e-3);
        EXPECT_NEAR(b.y(), c.expected->y(), 1e-3);
        EXPECT_NEAR(b.width(), c.expected->width(), 1e-3);
        EXPECT_NEAR(b.height(), c.expected->height(), 1e-3);
    }

    // Upright picture: the top-left corner is at the maximum y in a y-up
    // scene and at the minimum y in a flipped one.
    UXLayerState plain;
    plain.frame = frame;
    EXPECT_EQ(UXLayerOverlay::projectedQuad(plain, false, false)->at(0), QPointF(100, 70));
    EXPECT_EQ(UXLayerOverlay::projectedQuad(plain, true, false)->at(0), QPointF(100, 50));

    // A quarter turn short of edge-on, in perspective: the edge that comes
    // forward is longer than the one going back.
    UXLayerState turned = plain;
    turned.transform = perspective.rotated(M_PI / 3, 0, 1, 0);
    // The corners run round the picture from the top left, so 0 and 3 make the left edge, 1 and 2
    // the right one. At 60° the front still faces the viewer, so there is a quad to dereference.
    const QPolygonF q = *UXLayerOverlay::projectedQuad(turned, false, false);
    const double leftEdge = std::abs(q[0].y() - q[3].y());
    const double rightEdge = std::abs(q[1].y() - q[2].y());
    EXPECT_NE(leftEdge, rightEdge);
    // The edges lie 20 × sin 60° ≈ 17.3 in front of and behind the centre. With a perspective
    // distance of 1500 that is about 1.0115 / 0.9885 ≈ 1.023. Taking maximum and minimum leaves
    // open which edge comes forward.
    EXPECT_NEAR(std::max(leftEdge, rightEdge) / std::min(leftEdge, rightEdge), 1.02, 0.01);
}

TEST_F(AnimationTest, SnapshotsLeaveExcludedRectanglesTransparentInFlippedViewsToo)
{
    // A flipped view: red, with a green square at its top-left corner.
    auto *view = new ColorView(QRectF(10, 10, 100, 60), Qt::red, true);
    content->addSubview(view);
    view->addSubview(new ColorView(QRectF(0, 0, 20, 20), Qt::green, true));

    // Both the rectangle and the exclusions are in the view's own coordinates. In a flipped view y
    // 0 is the top, so the exclusion is the top right corner of the image and the pixel (35, 5)
    // lies in it.
    const auto layer = UX::contentsLayerFromRect(*view, QRectF(0, 0, 40, 40), {QRectF(30, 0, 10, 10)});
    EXPECT_EQ(layer->frame(), QRectF(0, 0, 40, 40));
    const QImage &image = layer->contents();
    ASSERT_EQ(image.size(), QSize(40, 40));
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::green));     // the rectangle's own content
    EXPECT_EQ(image.pixelColor(25, 30), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(35, 5).alpha(), 0);             // excluded
    EXPECT_EQ(UX::contentsLayer(*view)->contents().size(), QSize(100, 60));
    // Drawing is unchanged outside a snapshot.
    EXPECT_EQ(view->grab().toImage().pixelColor(35, 5), QColor(Qt::red));

    const auto layers = UX::contentsLayersFromRects(*view, {QRectF(0, 0, 10, 10), QRectF(50, 30, 20, 10)});
    ASSERT_EQ(layers.size(), 2);
    EXPECT_EQ(layers[0]->contents().pixelColor(5, 5), QColor(Qt::green));
    // The frame keeps the size of the rectangle but not its place: (50, 30) becomes the origin.
    EXPECT_EQ(layers[1]->frame(), QRectF(0, 0, 20, 10));

    view->setHidden(true);
    // The snapshot has to draw a hidden view and leave its hidden flag as it was, which the next
    // line checks.
    const auto hidden = UX::contentsLayerIgnoringHidden(*view);
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(hidden->contents().pixelColor(50, 40), QColor(Qt::red));
}

TEST_F(AnimationTest, MagnificationSwellsAndFadesOverTheViewWhichStays)
{
    auto *view = new ColorView(QRectF(100, 50, 40, 40));
    content->addSubview(view);
    const double start = clock.now();
    QList<std::pair<double, UXLayerState>> frames;
    bool viewHidden = false;
    // The effect returns only after it has played, so its states can be seen only from a frame
    // callback subscribed beforehand.
    auto slot = UXLayerOverlay::didDisplayFrame().subscribe([&] {
        // Accumulated over the frames, so that a single frame with the view hidden is enough to
        // fail.
        viewHidden = viewHidden || view->isHidden();
        const auto layers = UXLayerOverlay::sublayersOfView(content);
        if (layers.size() == 1)
            frames.append({clock.now() - start, layers[0]->presentation()});
    });
    UX::showMagnificationEffect(*view);
    slot->unsubscribe();
    EXPECT_NEAR(clock.now() - start, 0.35, 1e-9);
    EXPECT_FALSE(viewHidden);
    EXPECT_EQ(UXLayerOverlay::totalLayerCount(), 0);
    ASSERT_FALSE(frames.isEmpty());
    EXPECT_EQ(frames.first().second.opacity, 0);
    EXPECT_EQ(frames.first().second.frame, QRectF(100, 50, 40, 40));
    for (const auto &[time, state] : frames) {
        // Opacity is 0.55 at 0.1 s and still at 0.2 s, and 0 at both ends, while the scale keeps
        // growing: 1.25, 1.5 and finally 1.75.
        if (std::abs(time - 0.1) < 1e-6) {
            EXPECT_NEAR(state.opacity, 0.55, 1e-9);
            EXPECT_NEAR(state.transform.sx, 1.25, 1e-9);
        }
        if (std::abs(time - 0.2) < 1e-6) {
            EXPECT_NEAR(state.opacity, 0.55, 1e-9);
            EXPECT_NEAR(state.transform.sx, 1.5, 1e-9);
        }
    }
    EXPECT_EQ(frames.last().second.opacity, 0);
    EXPECT_NEAR(frames.last().second.transform.sx, 1.75, 1e-9);

    // Not allowed: nothing, and no wait.
    view->setHidden(true);
    const double later = clock.now();
    UX::showMagnificationEffect(*view);
    EXPECT_EQ(clock.now(), later);
}

TEST_F(AnimationTest, MoveRectsMovesPiecesAndCanLeaveTheLayersForALaterTurn)
{
    auto *view = new ColorView(QRectF(0, 0, 300, 200));
    content->addSubview(view);
    const QList<QRectF> from{QRectF(0, 0, 50, 50), QRectF(100, 0, 50, 50)};
    // The first pair is equal, a piece that stays; the second moves 50 to the left.
    const QList<QRectF> to{QRectF(0, 0, 50, 50), QRectF(50, 0, 50, 50)};

    // Lists that do not pair up: nothing at all.
    const double start = clock.now();
    UX::transformByMoveRectsFrom(*view, from, {to[0]}, false);
    UX::transformByMoveRectsFrom(*view, {}, {}, false);
    EXPECT_EQ(clock.now(), start);
    EXPECT_FALSE(view->isHidden());

    UX::transformByMoveRectsFrom(*view, from, to, false);
    EXPECT_NEAR(clock.now() - start, 0.15, 1e-9);
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(UXLayerOverlay::totalLayerCount(), 0);

    // With the last argument true the animation has still played on return, but the view stays
    // hidden and the layers stay up.
    UX::transformByMoveRectsFrom(*view, from, to, true);
    EXPECT_TRUE(view->isHidden());
    const auto layers = UXLayerOverlay::sublayersOfView(content);
    ASSERT_EQ(layers.size(), 3); // the background, then the pieces
    EXPECT_EQ(layers[0]->frame(), QRectF(0, 0, 300, 200));
    EXPECT_EQ(layers[1]->frame(), to[0]); // stayed in place
    EXPECT_EQ(layers[2]->presentation().frame, to[1]);
    // The clean-up waits for a later turn of the event loop, so events must run before the view is
    // back.
    EXPECT_TRUE(KRTest::waitFor([&] { return !view->isHidden(); }));
    EXPECT_EQ(UXLayerOverlay::totalLayerCount(), 0);
}

TEST(ViewOperations, UidCentreAndLayerFlags)
{
    UXView a, b;
    EXPECT_EQ(UX::uid(a), UX::uid(a));
    EXPECT_NE(UX::uid(a), UX::uid(b));
    EXPECT_FALSE(UX::uid(a).isEmpty());

    UXView parent(QRectF(0, 0, 101, 51));
    auto *child = new UXView(QRectF(3, 4, 20, 10));
    parent.addSubview(child);
    UX::centerOnSuperview(*child);
    EXPECT_EQ(child->frame(), QRectF(41, 21, 20, 10)); // 40.5, 20.5 rounded up
    UXView loose(QRectF(3, 4, 20, 10));
    // Without a superview there is nothing to centre on, and the frame stays.
    UX::centerOnSuperview(loose);
    EXPECT_EQ(loose.frame(), QRectF(3, 4, 20, 10));

    auto *grandchild = new UXView;
    child->addSubview(grandchild);
    // The flag goes to the descendants at every depth, here two, but not to the view that was
    // passed in.
    UX::setWantsLayerForSubviews(parent, true);
    EXPECT_FALSE(UX::wantsLayer(parent));
    EXPECT_TRUE(UX::wantsLayer(*child));
    EXPECT_TRUE(UX::wantsLayer(*grandchild));

    UX::setAnimationAttribute(a, UXAnimationAttributeFlyOutPointKey, QPointF(3, 4));
    EXPECT_EQ(UX::animationAttributes(a).value(UXAnimationAttributeFlyOutPointKey).toPointF(), QPointF(3, 4));
    EXPECT_TRUE(UX::animationAttributes(b).isEmpty());
}
