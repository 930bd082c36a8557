/*
 * Animates changes to a view by letting snapshots stand in for it: layers of the old content, the
 * new content and the surroundings go into an overlay on an enclosing widget, move from one state
 * to another, and are removed when the real view is shown again. The free functions first check
 * that animating is possible, and make the change at once if not. Otherwise they take a
 * UXViewTransition through begin, play, wait and end, in that order, blocking the caller
 * meanwhile. A shared depth counter keeps a change made during a transition from being animated
 * itself.
 */
#include "UX/toolkit/NSView+UX.h"

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/toolkit/UXGeometry.h"
#include "UX/toolkit/UXLayerOverlay.h"
#include "UX/toolkit/UXView.h"
#include "base/KRScheduler.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QUuid>

#include <algorithm>
#include <cmath>

// The attribute holds the fly-out target as a point in window coordinates, with y up from the
// bottom-left corner.
const QString UXAnimationAttributeFlyOutPointKey = QStringLiteral("UXAnimationAttributeFlyOutPointKey");

namespace {

// Names of dynamic properties, so these values live on the view itself and go away with it.
const char *const kAnimationAttributesKey = "com.velka.gui.cocoa.view.animationAttributes";
const char *const kUIDKey = "com.velka.gui.cocoa.view.uid";
const char *const kWantsLayerKey = "com.velka.gui.cocoa.view.wantsLayer";

// The flip turns the old content a little past half a turn, so that it
// keeps turning the same way as the new content.
constexpr double kFlipOldEndAngle = -3.151592653589793;
constexpr double kMagnificationOpacity = 0.55;
constexpr double kMoveRectsDuration = 0.15;

// Raised by TransitionToken and UXViewTransition::begin(), lowered by the token's destructor and
// end(). Each rise needs its fall: a count left above 0 would make all later changes run without
// animation.
int g_TransitionDepth = 0;

// Counts a running transition or effect for as long as it lives.
class TransitionToken
{
public:
    TransitionToken() { ++g_TransitionDepth; }
    ~TransitionToken() { --g_TransitionDepth; }
    // A copy would lower the counter a second time when destroyed.
    TransitionToken(const TransitionToken &) = delete;
    TransitionToken &operator=(const TransitionToken &) = delete;
};

bool animationsInstant()
{
    return UXAnimationClock::shared().areAnimationsInstant();
}

// Where the layers of a view go: its scene view, else the widget holding it
// (a window holding its content view).
QWidget *sceneHost(const UXView &view)
{
    if (UXView *scene = UX::animationSceneView(view))
        return scene;
    // Null for a view without a parent, so callers have to check.
    return view.parentWidget();
}

// The child of host that holds the view (the view itself when it is one).
QWidget *branchOf(QWidget *host, UXView &view)
{
    // Climbs until the parent is host: in host > A > B > view the answer is A. Null if the climb
    // runs out without meeting host.
    QWidget *w = &view;
    while (w && w->parentWidget() != host)
        w = w->parentWidget();
    return w;
}

// A rectangle of a view in the host's coordinates: a UXView's own points,
// else Qt's.
QRectF rectInHost(const UXView &view, const QRectF &rect, const QWidget *host)
{
    if (const auto *hostView = dynamic_cast<const UXView *>(host))
        return view.convertRectToView(rect, hostView);
    // A plain widget knows nothing of a UXView's own coordinates, so the rectangle first goes into
    // the view widget's Qt coordinates and then up to the host, which must be an ancestor for
    // mapTo().
    const QRectF qt = view.widgetTransform().mapRect(rect);
    return qt.translated(QPointF(view.mapTo(host, QPoint(0, 0))));
}

// A point in window coordinates (from the bottom-left corner, y up) in the
// host's coordinates.
QPointF windowPointInHost(const UXView &view, const QPointF &point, const QWidget *host)
{
    const QWidget *window = view.window();
    // Qt measures y down from the top, so (30, 20) in a window 400 high is (30, 380) for Qt.
    const QPointF global = window->mapToGlobal(QPointF(point.x(), window->height() - point.y()));
    if (const auto *hostView = dynamic_cast<const UXView *>(host))
        return hostView->convertPointFromGlobal(global);
    return host->mapFromGlobal(global);
}

// Draws the frames of the layers until the time comes. No event, timer or
// queued call runs meanwhile.
void displayUntil(double until)
{
    KRScheduler &scheduler = KRScheduler::current();
    for (;;) {
        // Drawn before the time is tested, so at least one frame appears even when the moment has
        // already passed.
        UXLayerOverlay::displayAll();
        const double remaining = until - scheduler.now();
        // The small tolerance keeps a rounding remainder from adding one more sleep and frame.
        if (remaining <= 1e-9)
            break;
        scheduler.sleep(std::min(UXAnimationClock::kFrameInterval, remaining));
    }
}

void removeLayers(std::initializer_list<std::shared_ptr<UXLayer>> layers)
{
    for (const auto &layer : layers) {
        // The background is null when the transition covers all that is visible, and the others
        // may not have been made.
        if (layer)
            layer->removeFromSuperlayer();
    }
}

// The kind's two states over r (the content's frame in the scene) with the
// fly-out target in the scene.
void kindBlocks(UXViewAnimation kind, const QRectF &r, const QPointF &flyOutPoint, UXLayersBlock &from,
                UXLayersBlock &to)
{
    using Layer = std::shared_ptr<UXLayer>;
    const double width = r.width();
    const UXTransform3D perspective = UX::perspectiveTransform();
    // The blocks get the background, old and new layers in that order. The background may be null,
    // so a block that uses it has to test it. They capture by value because the transition calls
    // them after this function has returned.
    switch (kind) {
    case UXViewAnimationFadeIn:
        // The old layer is left as it is; the new one fades in over it.
        from = [](const Layer &, const Layer &, const Layer &n) { n->setOpacity(0); };
        to = [](const Layer &, const Layer &, const Layer &n) { n->setOpacity(1); };
        break;
    case UXViewAnimationFadeOut:
        // The new layer stays invisible to the end; the new content appears when the real view is
        // shown again.
        from = [](const Layer &, const Layer &o, const Layer &n) {
            o->setOpacity(1);
            n->setOpacity(0);
        };
        to = [](const Layer &, const Layer &o, const Layer &) { o->setOpacity(0); };
        break;
    case UXViewAnimationCrossFade:
        from = [](const Layer &, const Layer &o, const Layer &n) {
            o->setOpacity(1);
            n->setOpacity(0);
        };
        to = [](const Layer &, const Layer &o, const Layer &n) {
            o->setOpacity(0);
            n->setOpacity(1);
        };
        break;
    case UXViewAnimationFlip:
        // The layers stay about half a turn apart and are single-sided, so only the one facing the
        // viewer shows. Both angles decrease, the old from 0 and the new from π to 0, so they turn
        // together.
        from = [perspective](const Layer &, const Layer &o, const Layer &n) {
            o->setTransform(perspective.rotated(0, 0, 1, 0));
            n->setTransform(perspective.rotated(M_PI, 0, 1, 0));
        };
        to = [perspective](const Layer &, const Layer &o, const Layer &n) {
            o->setTransform(perspective.rotated(kFlipOldEndAngle, 0, 1, 0));
            n->setTransform(perspective.rotated(0, 0, 1, 0));
        };
        break;
    case UXViewAnimationSlideRight:
    case UXViewAnimationSlideLeft: {
        const double direction = kind == UXViewAnimationSlideRight ? 1 : -1;
        // Sliding right over a width of 200, the new content moves from −200 to 0 while the old
        // moves from 0 to 200. The background is raised so that the content passes beneath the
        // surroundings rather than over them.
        from = [width, direction](const Layer &bg, const Layer &, const Layer &n) {
            if (bg)
                bg->setZPosition(1.1);
            n->setTransform(UXTransform3D::translation(-direction * width, 0, 0));
        };
        to = [width, direction](const Layer &, const Layer &o, const Layer &n) {
            o->setTransform(UXTransform3D::translation(direction * width, 0, 0));
            n->setTransform(UXTransform3D::identity());
        };
        break;
    }
    case UXViewAnimationGrowAndFade:
    case UXViewAnimationShrinkAndFade: {
        const double factor = kind == UXViewAnimationGrowAndFade ? 1.5 : 0.25;
        from = [](const Layer &, const Layer &o, const Layer &n) {
            o->setOpacity(1);
            n->setOpacity(0);
        };
        to = [factor](const Layer &, const Layer &o, const Layer &) {
            o->setTransform(UXTransform3D::scale(factor, factor, 1));
            o->setOpacity(0);
        };
        break;
    }
    case UXViewAnimationCollapse:
        // The line where the two layers meet sweeps across the rectangle. With y 10 and height 50
        // it runs from 10 to 60: the new layer grows from nothing at 10 while the old one shrinks
        // to nothing at 60. Expand runs it the other way.
        from = [r](const Layer &, const Layer &, const Layer &n) { n->setFrame(QRectF(r.x(), r.y(), r.width(), 0)); };
        to = [r](const Layer &, const Layer &o, const Layer &n) {
            n->setFrame(r);
            o->setFrame(QRectF(r.x(), r.y() + r.height(), r.width(), 0));
        };
        break;
    case UXViewAnimationExpand:
        from = [r](const Layer &, const Layer &, const Layer &n) {
            n->setFrame(QRectF(r.x(), r.y() + r.height(), r.width(), 0));
        };
        to = [r](const Layer &, const Layer &o, const Layer &n) {
            n->setFrame(r);
            o->setFrame(QRectF(r.x(), r.y(), r.width(), 0));
        };
        break;
    case UXViewAnimationFlyOut:
        from = [](const Layer &, const Layer &, const Layer &n) { n->setOpacity(0); };
        to = [perspective, flyOutPoint](const Layer &, const Layer &o, const Layer &) {
            o->setOpacity(0);
            o->setTransform(perspective.rotated(M_PI, 0, 0, 1));
            // The target is the origin of the final 10 by 10 frame, not its centre.
            o->setFrame(QRectF(flyOutPoint, QSizeF(10, 10)));
        };
        break;
    // Leaves both blocks empty; begin() and play() test them before calling.
    default:
        break;
    }
}

} // namespace

namespace UX {

// --- Transitions --------------------------------------------------------------

double viewAnimationDuration(UXViewAnimation kind)
{
    // A duration of 0 also means not animated: transformRect() then makes the change directly. A
    // kind added to kindBlocks() therefore needs a duration here as well.
    switch (kind) {
    case UXViewAnimationFlip:
        return 0.5;
    case UXViewAnimationCollapse:
    case UXViewAnimationExpand:
        return 0.1;
    case UXViewAnimationFlyOut:
        return 0.4;
    case UXViewAnimationFadeIn:
    case UXViewAnimationFadeOut:
    case UXViewAnimationCrossFade:
    case UXViewAnimationSlideRight:
    case UXViewAnimationSlideLeft:
    case UXViewAnimationGrowAndFade:
    case UXViewAnimationShrinkAndFade:
        return 0.15;
    default:
        return 0;
    }
}

bool isTransitionInProgress()
{
    return g_TransitionDepth > 0;
}

bool isAnimationAllowed(const UXView &view)
{
    const QWidget *window = view.window();
    // A view that is itself the window is refused, since no widget around it could hold the
    // layers.
    if (!window || window == &view || !window->isVisible())
        return false;
    return view.isVisible() && !view.isHiddenOrHasHiddenAncestor();
}

UXView *animationSceneView(const UXView &view)
{
    // Inside a scroll area the scene is the nearest UXView outside it, so the layers do not sit
    // within the scrolled content. The inner climb tests the window itself before stopping there.
    // If it finds none the answer is null, and sceneHost() takes the parent widget.
    for (QWidget *w = view.parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        if (dynamic_cast<QAbstractScrollArea *>(w)) {
            for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
                if (auto *scene = dynamic_cast<UXView *>(p))
                    return scene;
                if (p->isWindow())
                    break;
            }
            return nullptr;
        }
    }
    return view.superview();
}

namespace {

// Whether a change can be animated now; otherwise it runs at once.
bool canAnimate(UXView &view, const QRectF &rect)
{
    if (isTransitionInProgress() || animationsInstant() || !isAnimationAllowed(view))
        return false;
    // A rectangle scrolled wholly out of sight, or an empty one, is changed without animation.
    return !view.visibleRect().intersected(rect).isEmpty();
}

void runTransition(UXViewTransition &transition, const UXTransformBlock &transformBlock)
{
    transition.begin(transformBlock);
    transition.play();
    transition.wait();
    transition.end();
}

} // namespace

void transformWithAnimation(UXView &view, UXViewAnimation kind, const UXTransformBlock &transformBlock)
{
    transformRect(view, view.visibleRect(), kind, transformBlock);
}

void transformRect(UXView &view, const QRectF &rect, UXViewAnimation kind, const UXTransformBlock &transformBlock)
{
    // Kind 0, and kinds unknown here, make the change without animation.
    if (viewAnimationDuration(kind) <= 0 || !canAnimate(view, rect)) {
        if (transformBlock)
            transformBlock();
        return;
    }
    // On the stack, so that its destructor ends the transition, shows the view and lowers the
    // counter even if the change throws.
    UXViewTransition transition(view, rect, kind);
    runTransition(transition, transformBlock);
}

void transform(UXView &view, const QRectF &rect, const UXTransformBlock &transformBlock, double duration,
               UXAnimationCurve timingFunction, const UXLayersBlock &fromBlock, const UXLayersBlock &toBlock)
{
    // The duration is not tested here: with 0 the layers are still set up and both blocks run, but
    // wait() returns at once.
    if (!canAnimate(view, rect)) {
        if (transformBlock)
            transformBlock();
        return;
    }
    UXViewTransition transition(view, rect, duration, timingFunction, fromBlock, toBlock);
    runTransition(transition, transformBlock);
}

void setHidden(UXView &view, bool hidden, UXViewAnimation kind)
{
    UXView *superview = view.superview();
    // The animation runs in the superview over this view's frame, because the view itself is
    // hidden either before or after the change. Without a superview the change is made plainly.
    if (!superview) {
        view.setHidden(hidden);
        return;
    }
    transformRect(*superview, view.frame(), kind, KR::whileAlive(&view, [hidden](UXView *self) { self->setHidden(hidden); }));
}

// --- Effects ------------------------------------------------------------------

void showMagnificationEffect(UXView &view)
{
    if (isTransitionInProgress() || animationsInstant() || !isAnimationAllowed(view))
        return;
    // Held for the whole effect, so that a change made meanwhile is not animated on top of it.
    const TransitionToken token;
    QWidget *scene = sceneHost(view);
    if (!scene)
        return;
    const std::shared_ptr<UXLayer> layer = contentsLayer(view);
    // The copy starts transparent over the real view, which stays visible throughout.
    transactionWithoutActions([&] {
        layer->setFrame(rectInHost(view, view.bounds(), scene));
        layer->setOpacity(0);
        UXLayerOverlay::addSublayer(scene, layer, branchOf(scene, view));
    });
    // Each of these calls returns only when its time is up, so the steps follow one another: 0.1 +
    // 0.1 + 0.15 = 0.35 seconds, with the copy growing to 1.25, 1.5 and 1.75 times its size.
    transactionWithDuraction(0.1, UXAnimationCurveLinear, [&] {
        layer->setOpacity(kMagnificationOpacity);
        layer->setTransform(UXTransform3D::scale(1.25, 1.25, 1));
    });
    transactionWithDuraction(0.1, UXAnimationCurveLinear,
                             [&] { layer->setTransform(UXTransform3D::scale(1.5, 1.5, 1)); });
    transactionWithDuraction(0.15, UXAnimationCurveLinear, [&] {
        layer->setOpacity(0);
        layer->setTransform(UXTransform3D::scale(1.75, 1.75, 1));
    });
    transactionWithoutActions([&] { layer->removeFromSuperlayer(); });
}

void transformByMoveRectsFrom(UXView &view, const QList<QRectF> &sourceRects, const QList<QRectF> &targetRects,
                              bool removeLayersAsync)
{
    if (isTransitionInProgress() || animationsInstant() || !isAnimationAllowed(view))
        return;
    // The lists are paired by index: sourceRects[i] moves to targetRects[i].
    if (sourceRects.isEmpty() || targetRects.isEmpty() || sourceRects.size() != targetRects.size())
        return;
    const TransitionToken token;
    QWidget *scene = sceneHost(view);
    if (!scene)
        return;
    const QList<std::shared_ptr<UXLayer>> moving = contentsLayersFromRects(view, sourceRects);
    const QRectF visible = view.visibleRect();
    // The moving pieces are left out of the background, or they would also be seen standing at
    // their old places. All snapshots have to be taken before the view is hidden below.
    const std::shared_ptr<UXLayer> background = contentsLayerFromRect(view, visible, sourceRects);
    background->setFrame(rectInHost(view, visible, scene));
    for (qsizetype i = 0; i < moving.size(); ++i)
        moving[i]->setFrame(rectInHost(view, sourceRects[i], scene));

    QWidget *branch = branchOf(scene, view);
    // The view gives way to snapshots laid out exactly as it was, so nothing seems to move yet.
    transactionWithoutActions([&] {
        view.setHidden(true);
        UXLayerOverlay::addSublayer(scene, background, branch);
        for (const auto &layer : moving)
            UXLayerOverlay::addSublayer(scene, layer, branch);
    });
    // Only the snapshots move; laying out the real content at the targets is left to the caller.
    transactionWithDuraction(kMoveRectsDuration, UXAnimationCurveDefault, [&] {
        for (qsizetype i = 0; i < moving.size(); ++i)
            moving[i]->setFrame(rectInHost(view, targetRects[i], scene));
    });

    QPointer<UXView> guard(&view);
    // May run after this function has returned, so it holds the layers by shared pointer and the
    // view by a guarded one, which is null if the view has gone.
    auto removal = [guard, background, moving] {
        transactionWithoutActions([&] {
            if (guard)
                guard->setHidden(false);
            background->removeFromSuperlayer();
            for (const auto &layer : moving)
                layer->removeFromSuperlayer();
        });
    };
    // Removing later keeps the snapshots in place until the caller has returned, which gives it
    // time to rearrange the real view behind them.
    if (removeLayersAsync)
        performAfterDelay(0, KRRunLoopCommonModes(), removal);
    else
        removal();
}

// --- Transactions -------------------------------------------------------------

void transactionWithoutActions(const std::function<void()> &block)
{
    const UXTransactionScope scope({true, 0, UXAnimationCurveDefault});
    if (block)
        block();
}

void transactionWithDuraction(double duration, UXAnimationCurve timingFunction, const std::function<void()> &block)
{
    {
        // The inner block ends the transaction before the wait, so that its changes are in force
        // when the frames are drawn.
        const UXTransactionScope scope({false, duration, timingFunction});
        if (block)
            block();
    }
    if (duration > 0)
        displayUntil(KRScheduler::current().now() + duration);
}

UXTransform3D perspectiveTransform()
{
    UXTransform3D transform;
    // Places the eye 1500 units away. A point at z 300 is divided by 1 − 300 / 1500 = 0.8 and so
    // appears 1.25 times as large.
    transform.m34 = -1.0 / 1500.0;
    return transform;
}

// --- Snapshots ----------------------------------------------------------------

std::shared_ptr<UXLayer> contentsLayerFromRect(UXView &view, const QRectF &rect, const QList<QRectF> &excludingRects)
{
    return view.contentsLayerFromRect(rect, excludingRects);
}

std::shared_ptr<UXLayer> contentsLayer(UXView &view)
{
    return view.contentsLayerFromRect(view.bounds(), {});
}

std::shared_ptr<UXLayer> contentsLayerIgnoringHidden(UXView &view)
{
    // Shows the view just for the snapshot and then puts its own hidden state back. Hidden
    // ancestors are not changed.
    const bool hidden = view.isHidden();
    view.setHidden(false);
    std::shared_ptr<UXLayer> layer = contentsLayer(view);
    view.setHidden(hidden);
    return layer;
}

QList<std::shared_ptr<UXLayer>> contentsLayersFromRects(UXView &view, const QList<QRectF> &rects)
{
    QList<std::shared_ptr<UXLayer>> layers;
    layers.reserve(rects.size());
    // Keeps the order, as callers match layers to rectangles by index.
    for (const QRectF &rect : rects)
        layers.append(view.contentsLayerFromRect(rect, {}));
    return layers;
}

// --- Small view operations ----------------------------------------------------

QVariantMap animationAttributes(const UXView &view)
{
    return view.property(kAnimationAttributesKey).toMap();
}

void setAnimationAttributes(UXView &view, const QVariantMap &attributes)
{
    view.setProperty(kAnimationAttributesKey, attributes);
}

void setAnimationAttribute(UXView &view, const QString &key, const QVariant &value)
{
    // The property hands out a copy of the map, so one entry is changed by writing the whole map
    // back. An invalid value removes the key.
    QVariantMap attributes = animationAttributes(view);
    if (value.isValid())
        attributes.insert(key, value);
    else
        attributes.remove(key);
    setAnimationAttributes(view, attributes);
}

QString uid(UXView &view)
{
    QString value = view.property(kUIDKey).toString();
    // Made when first asked for and then kept, so a view has the same identifier for the rest of
    // its life. This is why the view is not const.
    if (value.isEmpty()) {
        value = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        view.setProperty(kUIDKey, value);
    }
    return value;
}

void centerOnSuperview(UXView &view)
{
    if (const UXView *superview = view.superview())
        view.setFrame(UXGRCeilRect(UXGRCenterInRect(superview->bounds(), view.frame().size())));
}

void setWantsLayerForSubviews(UXView &view, bool wants)
{
    // Reaches all descendants present now but not the view itself; subviews added later are not
    // covered.
    for (UXView *subview : view.subviews()) {
        setWantsLayer(*subview, wants);
        setWantsLayerForSubviews(*subview, wants);
    }
}

bool wantsLayer(const UXView &view)
{
    return view.property(kWantsLayerKey).toBool();
}

void setWantsLayer(UXView &view, bool wants)
{
    view.setProperty(kWantsLayerKey, wants);
}

} // namespace UX

// --- UXViewTransition ---------------------------------------------------------

UXViewTransition::UXViewTransition(UXView &view, const QRectF &rect, UXViewAnimation kind)
    : m_View(&view), m_Rect(rect), m_Duration(UX::viewAnimationDuration(kind)), m_Kind(kind), m_HasKind(true)
{
}

// Only stores its arguments. The blocks are kept because begin() and play() call them later.
UXViewTransition::UXViewTransition(UXView &view, const QRectF &rect, double duration,
                                   UXAnimationCurve timingFunction, UXLayersBlock fromBlock, UXLayersBlock toBlock)
    : m_View(&view), m_Rect(rect), m_Duration(duration), m_Curve(timingFunction), m_From(std::move(fromBlock)),
      m_To(std::move(toBlock))
{
}

UXViewTransition::~UXViewTransition()
{
    // Does nothing if the transition never began or has already ended.
    end();
}

void UXViewTransition::begin(const UXTransformBlock &transformBlock)
{
    Q_ASSERT_X(!m_Begun, "UXViewTransition::begin", "begun twice");
    if (m_Begun || !m_View)
        return;
    // Set together with the counter, so that end() lowers it exactly once for each transition that
    // began.
    m_Begun = true;
    ++g_TransitionDepth;

    UXView &view = *m_View;
    QWidget *scene = sceneHost(view);
    m_Scene = scene;
    const QRectF visible = view.visibleRect();
    const QRectF rectInScene = scene ? rectInHost(view, m_Rect, scene) : m_Rect;
    const QRectF visibleInScene = scene ? rectInHost(view, visible, scene) : visible;
    // The kind's blocks can only be made now, since they hold the rectangle and the fly-out point
    // in the scene's coordinates.
    if (m_HasKind) {
        const QPointF flyOut = UX::animationAttributes(view).value(UXAnimationAttributeFlyOutPointKey).toPointF();
        kindBlocks(m_Kind, rectInScene, scene ? windowPointInHost(view, flyOut, scene) : flyOut, m_From, m_To);
    }

    // Has to come before the change runs; the new content is captured after it.
    m_Old = UX::contentsLayerFromRect(view, m_Rect);
    // Needed only when part of the visible area lies outside the animated rectangle. That
    // rectangle is left out, so the background shows just the surroundings.
    if (m_Rect != visible)
        m_Background = UX::contentsLayerFromRect(view, visible, {m_Rect});

    QWidget *branch = scene ? branchOf(scene, view) : nullptr;
    UX::transactionWithoutActions([&] {
        if (transformBlock)
            transformBlock();
        if (!m_View) // the change ended the view: nothing to animate
            return;
        m_New = UX::contentsLayerFromRect(*m_View, m_Rect);
        // Hiding moves the keyboard focus away; it comes back at the end.
        if (QWidget *focus = QApplication::focusWidget(); focus && m_View->isAncestorOf(focus))
            m_Focus = focus;
        // Only after the new content has been captured; from here until end() the layers stand in
        // for the view.
        m_View->setHidden(true);
        if (m_Background) {
            m_Background->setFrame(visibleInScene);
            m_Background->setDoubleSided(false);
        }
        for (const auto &layer : {m_Old, m_New}) {
            layer->setFrame(rectInScene);
            // The flip depends on this: a layer turned away from the viewer is not drawn, so old
            // and new change over at the quarter turn.
            layer->setDoubleSided(false);
        }
        // Applied before the layers join the scene, so the first frame already shows the starting
        // state.
        if (m_From)
            m_From(m_Background, m_Old, m_New);
        // Without a scene nothing is shown, but play(), wait() and end() still run and the view
        // comes back.
        if (!m_Scene)
            return;
        if (m_Background)
            UXLayerOverlay::addSublayer(m_Scene, m_Background, branch);
        UXLayerOverlay::addSublayer(m_Scene, m_Old, branch);
        UXLayerOverlay::addSublayer(m_Scene, m_New, branch);
    });
}

void UXViewTransition::play()
{
    // m_New is empty when the change ended the view, and then there is nothing to move.
    if (!m_Begun || m_Ended || !m_New)
        return;
    m_PlayTime = KRScheduler::current().now();
    const UXTransactionScope scope({false, m_Duration, m_Curve});
    if (m_To)
        m_To(m_Background, m_Old, m_New);
}

void UXViewTransition::wait()
{
    if (!m_Begun || m_Ended || !m_New || !(m_Duration > 0))
        return;
    // Counts from play(), so work done in between uses up part of the time: with a duration of 0.5
    // and 0.2 seconds already gone, 0.3 remain.
    displayUntil((m_PlayTime ? *m_PlayTime : KRScheduler::current().now()) + m_Duration);
}

void UXViewTransition::end()
{
    // Called by runTransition() and again by the destructor; only the first call after begin()
    // acts.
    if (!m_Begun || m_Ended)
        return;
    m_Ended = true;
    UX::transactionWithoutActions([&] {
        // If no new snapshot was made, begin() did not hide the view, so its state is left alone.
        if (m_View && m_New)
            m_View->setHidden(false);
        // Comes after the view is shown, because isVisible() is false for a widget inside a hidden
        // one.
        if (m_Focus && m_Focus->isVisible() && QApplication::focusWidget() != m_Focus)
            m_Focus->setFocus(Qt::OtherFocusReason);
        removeLayers({m_Background, m_Old, m_New});
    });
    // Lowered last, so that changes set off by showing the view or moving the focus are still made
    // without animation.
    --g_TransitionDepth;
}
