// The animation kit: screens animate a change of a view's content by
// handing the change to the kit, which shows pictures of the old and the new
// content over the view while the view is hidden, and returns once the
// animation has played.
//
//   UX::transformWithAnimation(*page, UXViewAnimationCrossFade, [&] {
//       label->setTitle(newTitle);              // the change, made at once
//   });
//   // Here the animation has played and the view shows the new content.
//
//   UX::setHidden(*details, true, UXViewAnimationCollapse);
//   UX::showMagnificationEffect(*image);
//
// How a transition runs (transformRect). It takes a picture of the
// rectangle (and, when the rectangle is only part of the visible area, one
// of the surroundings with the rectangle left transparent), runs the change,
// takes a picture of the new content, hides the view and lays the pictures
// as layers (UXLayer) over it, in the view's scene (animationSceneView). The
// layers start in the kind's from-state; the kind's to-state is then set
// inside a transaction, which turns each change into an animation of the
// kind's duration; the call waits for the duration, shows the view and
// removes the layers.
//
// Why returning after the animation is safe. The wait is no event loop: the
// kit draws the frames itself. Each frame it repaints the overlays that hold
// layers (QWidget::repaint, synchronous) and then blocks the thread until
// the next frame through KRScheduler::sleep(). Nothing is dispatched
// meanwhile: user input, posted events, timers and queued calls wait in
// their queues and are handled, in order, after the call returns, as they
// would be after any long handler. No code of other objects runs inside the
// call except the change block, the drawing of the views being pictured or
// repainted, and the kit's own state blocks, so no object sees a half-made
// transition. A transition asked for while another one is running (from the
// change block, say) does not nest: its change applies at once, without
// pictures or a wait. The wait lasts at most a kind's duration (0.1 s to
// 0.5 s; 0.35 s for the magnification effect).
//
// Time. Every step reads the scheduler's clock, so under KRFakeScheduler
// the waits move the test clock on instead of sleeping: a transition plays
// to its end at once, with every frame drawn. With
// UXAnimationClock::setAnimationsInstant(true) a change applies at once.
//
// Main thread only.
#pragma once

#include "UX/toolkit/UXAnimation.h"
#include "UX/toolkit/UXLayer.h"

#include <QList>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
class UXView;

// The kinds of transition.
enum UXViewAnimation : unsigned {
    UXViewAnimationNone = 0,
    UXViewAnimationFadeIn = 1,
    UXViewAnimationFadeOut = 2,
    UXViewAnimationCrossFade = 3,
    UXViewAnimationFlip = 4,
    UXViewAnimationSlideRight = 5,
    UXViewAnimationSlideLeft = 6,
    UXViewAnimationGrowAndFade = 7,
    UXViewAnimationShrinkAndFade = 8,
    UXViewAnimationCollapse = 9,
    UXViewAnimationExpand = 10,
    UXViewAnimationFlyOut = 11,
};

// The key of animationAttributes() under which kind 11 finds its target: a
// QPointF in window coordinates (points from the window's bottom-left
// corner, y up).
extern const QString UXAnimationAttributeFlyOutPointKey;

// The change a transition animates.
using UXTransformBlock = std::function<void()>;
// A state of a transition's layers: background (may be null), old content,
// new content.
using UXLayersBlock = std::function<void(const std::shared_ptr<UXLayer> &background,
                                         const std::shared_ptr<UXLayer> &from, const std::shared_ptr<UXLayer> &to)>;

namespace UX {

// --- Transitions --------------------------------------------------------------

// Runs the change animated over the view's visible rectangle.
void transformWithAnimation(UXView &view, UXViewAnimation kind, const UXTransformBlock &transformBlock);
// Runs the change animated over a rectangle of the view (its own
// coordinates). The change runs at once, without animation, when the
// rectangle misses the visible area, animation is not allowed, the kind is
// 0 or unknown, or another transition is running.
void transformRect(UXView &view, const QRectF &rect, UXViewAnimation kind, const UXTransformBlock &transformBlock);
// Hides or shows the view by a transition of its superview over the view's
// frame (at once when it has no superview).
void setHidden(UXView &view, bool hidden, UXViewAnimation kind);

// The view's window is shown and neither the view nor an ancestor is hidden.
bool isAnimationAllowed(const UXView &view);
// The superview of the view's enclosing scroll area when it lies in one,
// else its superview (null for a window's content view).
UXView *animationSceneView(const UXView &view);
// Whether a transition or effect is playing now.
bool isTransitionInProgress();
// The duration of a kind (0 for kind 0 and unknown kinds).
double viewAnimationDuration(UXViewAnimation kind);

// The general driver: a transition over rect with the duration, curve and
// two state blocks of the caller's own (kinds are built on it).
void transform(UXView &view, const QRectF &rect, const UXTransformBlock &transformBlock, double duration,
               UXAnimationCurve timingFunction, const UXLayersBlock &fromBlock, const UXLayersBlock &toBlock);

// --- Effects ------------------------------------------------------------------

// A copy of the view swells and fades over it (0.35 s); the view stays.
void showMagnificationEffect(UXView &view);
// Pieces of the view (its own coordinates) move from the source rectangles
// to the targets (0.15 s), the i-th to the i-th, while the view is hidden.
// With removeLayersAsync the view stays hidden under the layers until a
// later turn, so the caller can lay out the new state first. Nothing
// happens for empty lists or lists of different lengths.
void transformByMoveRectsFrom(UXView &view, const QList<QRectF> &sourceRects, const QList<QRectF> &targetRects,
                              bool removeLayersAsync);

// --- Transactions -------------------------------------------------------------

// Runs the block with layer changes applied at once.
void transactionWithoutActions(const std::function<void()> &block);
// Runs the block with layer changes animated over the duration along the
// curve, then waits the duration drawing the frames (see above).
void transactionWithDuraction(double duration, UXAnimationCurve timingFunction, const std::function<void()> &block);
// The identity with the perspective of the flip and fly-out (m34 = −1/1500).
UXTransform3D perspectiveTransform();

// --- Snapshots ----------------------------------------------------------------

// Every picture the kit takes goes through UXView::contentsLayerFromRect,
// which a view may override.
std::shared_ptr<UXLayer> contentsLayerFromRect(UXView &view, const QRectF &rect,
                                               const QList<QRectF> &excludingRects = {});
std::shared_ptr<UXLayer> contentsLayer(UXView &view);
// The bounds pictured as if the view were shown; the hidden flag is put back.
std::shared_ptr<UXLayer> contentsLayerIgnoringHidden(UXView &view);
QList<std::shared_ptr<UXLayer>> contentsLayersFromRects(UXView &view, const QList<QRectF> &rects);

// --- Small view operations ----------------------------------------------------

// The view's attributes for the kit (kept with the view).
QVariantMap animationAttributes(const UXView &view);
void setAnimationAttributes(UXView &view, const QVariantMap &attributes);
void setAnimationAttribute(UXView &view, const QString &key, const QVariant &value);
// A UUID made on the first request and kept with the view.
QString uid(UXView &view);
// Centres the view in its superview's bounds, every coordinate rounded up.
void centerOnSuperview(UXView &view);
// Sets the layer-backing flag of every view below this one (not its own).
// Every view here can show layers over it; the flag is kept for the screens
// that set and read it.
void setWantsLayerForSubviews(UXView &view, bool wantsLayer);
bool wantsLayer(const UXView &view);
void setWantsLayer(UXView &view, bool wantsLayer);

} // namespace UX

// The steps of one transition, as transformRect() runs them: begin() takes
// the pictures, runs the change, hides the view and lays the layers in their
// from-state; play() starts the animations to the to-state and returns;
// wait() draws the frames until they end; end() (or the destructor) shows
// the view and removes the layers. The gallery stops after play() to
// picture a transition midway. Checks nothing: transformRect() decides
// whether to animate at all.
class UXViewTransition
{
public:
    UXViewTransition(UXView &view, const QRectF &rect, UXViewAnimation kind);
    UXViewTransition(UXView &view, const QRectF &rect, double duration, UXAnimationCurve timingFunction,
                     UXLayersBlock fromBlock, UXLayersBlock toBlock);
    ~UXViewTransition();
    UXViewTransition(const UXViewTransition &) = delete;
    UXViewTransition &operator=(const UXViewTransition &) = delete;

    void begin(const UXTransformBlock &transformBlock);
    void play();
    void wait();
    void end();

    double duration() const { return m_Duration; }
    std::shared_ptr<UXLayer> backgroundLayer() const { return m_Background; }
    std::shared_ptr<UXLayer> oldLayer() const { return m_Old; }
    std::shared_ptr<UXLayer> newLayer() const { return m_New; }

private:
    void setKind(UXViewAnimation kind);

    QPointer<UXView> m_View;
    QPointer<QWidget> m_Scene;
    QPointer<QWidget> m_Focus;
    QRectF m_Rect;
    double m_Duration = 0;
    UXAnimationCurve m_Curve = UXAnimationCurveDefault;
    UXLayersBlock m_From;
    UXLayersBlock m_To;
    UXViewAnimation m_Kind = UXViewAnimationNone;
    bool m_HasKind = false;
    bool m_Begun = false;
    bool m_Ended = false;
    std::optional<double> m_PlayTime;
    std::shared_ptr<UXLayer> m_Background;
    std::shared_ptr<UXLayer> m_Old;
    std::shared_ptr<UXLayer> m_New;
};
