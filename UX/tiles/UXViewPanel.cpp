/*
 * Puts a hosted view on a plate, the plate in a dimmed background, and the background over a host
 * view. UXViewPanel holds these views through guarded pointers and makes them again when they have
 * gone with a host. Showing lays the background out over the host's visible area, attaches it with
 * or without the card turn, then starts watching the host's geometry and takes the keyboard;
 * hiding undoes this. Delegate calls sit between the steps and may change the panel's state, so
 * the state is read again after them. Both animations work on pictures of the views laid over the
 * scene, while the real views are swapped underneath.
 */
#include "UX/tiles/UXViewPanel.h"

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "KR/core/NSNotificationCenter+KR.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSShadow+UX.h"
#include "UX/toolkit/NSView+UX.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXLayer.h"
#include "UX/toolkit/UXLayerOverlay.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace {

// A little past half a turn, so that the faces keep turning one way.
constexpr double kTurnAngle = 3.151592653589793;
constexpr double kTurnDuration = 0.5;
// The turning faces lie above the dim, so the dim covers the rest of the window but not the flying
// card.
constexpr double kCardZ = 20000;
constexpr double kDimZ = 10000;

struct PanelStyle
{
    QColor dim = QColor(0, 0, 0, 32);
    QColor plate = QColor(255, 255, 255);
    double plateRadius = 4;
    QSizeF plateShadowOffset = QSizeF(0, -5);
    double plateShadowBlur = 8;
};

// Built on the first call and shared from then on by the background and the plate when they draw.
const PanelStyle &panelStyle()
{
    static const PanelStyle style;
    return style;
}

// The perspective is part of the result even for an angle of 0, so the two ends of a turn differ
// in their angle alone.
UXTransform3D turned(double angle)
{
    return UX::perspectiveTransform().rotated(angle, 0, 1, 0);
}

void setUp(const std::shared_ptr<UXLayer> &layer, double z, const QRectF &frame, double angle)
{
    layer->setZPosition(z);
    // A face turned away from the viewer is not drawn. Tile and card share one place half a turn
    // apart, so this is what makes one replace the other in mid-turn.
    layer->setDoubleSided(false);
    layer->setFrame(frame);
    layer->setTransform(turned(angle));
}

} // namespace

// --- UXViewPanelBackgroundView --------------------------------------------------------

UXViewPanelBackgroundView::UXViewPanelBackgroundView(const QRectF &frame, QWidget *parent)
    : UXView(frame, parent)
{
    // showForRect makes this view the first responder; without that Escape would not reach
    // keyDown.
    setAcceptsFirstResponder(true);
    setFocusPolicy(Qt::ClickFocus); // it takes the keyboard, but is no stop of Tab
}

void UXViewPanelBackgroundView::keyDown(const UXEvent &event)
{
    // Other keys, and Escape while no action is set, take the normal way of a view.
    if (event.keyCode() != Qt::Key_Escape || !m_Action) {
        UXView::keyDown(event);
        return;
    }
    // The copy keeps the callable alive while it runs: m_Action would be destroyed together with
    // the view.
    const std::function<void()> action = m_Action;
    action(); // may hide and delete this view
}

void UXViewPanelBackgroundView::setContentInsets(const UXEdgeInsets &insets)
{
    if (UXEdgeInsetsEqual(insets, m_ContentInsets))
        return;
    m_ContentInsets = insets;
    rearrange();
}

// Null only takes the present view off. The animations use that to picture the dim without the
// plate, and then put the plate back.
void UXViewPanelBackgroundView::setContentView(UXView *view)
{
    if (view == m_ContentView)
        return;
    if (m_ContentView)
        m_ContentView->removeFromSuperview();
    m_ContentView = view;
    if (view) {
        addSubview(view);
        rearrange();
    }
}

// With bounds of 800 x 600 at the origin and the panel's first insets (top 13, left 40, bottom 13,
// right 40) this gives x 40, y 13, width 720, height 574.
QRectF UXViewPanelBackgroundView::contentRect() const
{
    const QRectF b = bounds();
    const UXEdgeInsets &i = m_ContentInsets;
    return QRectF(b.x() + i.left, b.y() + i.bottom, b.width() - i.left - i.right, b.height() - i.bottom - i.top);
}

void UXViewPanelBackgroundView::setFrame(const QRectF &frame)
{
    // The new frame has to be in place first, because contentRect() reads the bounds.
    UXView::setFrame(frame);
    rearrange();
}

void UXViewPanelBackgroundView::viewDidMoveToSuperview()
{
    rearrange();
}

void UXViewPanelBackgroundView::rearrange()
{
    if (m_ContentView)
        m_ContentView->setFrame(contentRect());
}

void UXViewPanelBackgroundView::drawRect(QPainter &painter, const QRectF &)
{
    UXFillRect(painter, panelStyle().dim, bounds());
}

void UXViewPanelBackgroundView::mouseDown(const UXEvent &)
{
    if (m_Action) {
        const std::function<void()> action = m_Action; // may delete this view
        action();
    }
}

void UXViewPanelBackgroundView::rightMouseDown(const UXEvent &) {}

// --- UXViewPanelContentView -----------------------------------------------------------

UXViewPanelContentView::UXViewPanelContentView(const QRectF &frame, QWidget *parent)
    : UXView(frame, parent)
{
    m_Subscriptions += KR::observeForName(KRNotificationCenter::defaultCenter(),
                                          UXViewPanelPropertyOutlineViewClickedNotification, nullptr,
                                          KR::whileAlive(this, [](const auto &self, const KRNotification &) {
                                              self->outlineViewClicked();
                                          }));
}

UXViewPanelContentView::~UXViewPanelContentView()
{
    // Ends the notifications before the members and the base class are torn down.
    m_Subscriptions.clear();
}

void UXViewPanelContentView::setContentView(UXView *view)
{
    if (view == m_ContentView)
        return;
    if (m_ContentView)
        m_ContentView->removeFromSuperview();
    m_ContentView = view;
    if (view) {
        addSubview(view);
        rearrange();
    }
}

// Computes the place of the hosted view, which is also the plate that drawRect paints. Bounds of
// 720 x 574 leave 705 x 559 inside the insets. A hint of 600 x 300 beats 80 % of the width (564),
// so the result is x 8 + 105 / 2 = 60.5, y 8 + 259 / 2 = 137.5, size 600 x 300. A hint 900 wide is
// cut to 705 and starts at the left inset.
QRectF UXViewPanelContentView::contentRect() const
{
    const QRectF b = bounds();
    const UXEdgeInsets i = contentInsets();
    const double availableWidth = b.width() - i.left - i.right;
    const double availableHeight = b.height() - i.top - i.bottom;
    QSizeF intrinsic(0, 0);
    if (m_ContentView) {
        // QWidget answers (-1, -1) when it has no hint; that counts as 0 here, which gives 80 % of
        // the width and no height.
        const QSize hint = m_ContentView->sizeHint();
        intrinsic = QSizeF(std::max(0, hint.width()), std::max(0, hint.height()));
    }
    const double width = std::min(availableWidth, std::max(availableWidth * 0.8, intrinsic.width()));
    const double x = intrinsic.width() < availableWidth ? b.x() + i.left + (availableWidth - width) / 2 : b.x() + i.left;
    const double height = std::min(intrinsic.height(), availableHeight);
    const double y =
        availableHeight > intrinsic.height() ? b.y() + i.bottom + (availableHeight - intrinsic.height()) / 2 : b.y() + i.bottom;
    return QRectF(x, y, width, height);
}

void UXViewPanelContentView::setFrame(const QRectF &frame)
{
    if (!m_InLiveResize) {
        UXView::setFrame(frame);
        rearrange();
        return;
    }
    // Calls the base class directly: going through this override would postpone the frame again
    // for as long as the resize lasts. Until the delayed call runs, the view keeps its old frame.
    performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, [frame](const auto &self) {
        self->UXView::setFrame(frame);
        self->rearrange();
    }));
}

void UXViewPanelContentView::viewWillStartLiveResize()
{
    m_InLiveResize = true;
}

void UXViewPanelContentView::viewDidEndLiveResize()
{
    m_InLiveResize = false;
}

void UXViewPanelContentView::viewDidMoveToSuperview()
{
    rearrange();
}

void UXViewPanelContentView::rearrange()
{
    if (m_ContentView)
        m_ContentView->setFrame(contentRect());
}

// The hosted view's hint has changed, and with it contentRect(). The plate is painted by this
// view, so it needs a redraw as well as the new frame for its child.
void UXViewPanelContentView::outlineViewClicked()
{
    setNeedsDisplay();
    rearrange();
}

void UXViewPanelContentView::drawRect(QPainter &painter, const QRectF &)
{
    const PanelStyle &style = panelStyle();
    const UXShadow shadow{UX::velkaPopoverShadowColor(), style.plateShadowOffset, style.plateShadowBlur};
    // The same rectangle the hosted view gets from rearrange(), so plate and view coincide.
    const QRectF plate = contentRect();
    UX::drawWithShadow(painter, shadow, plate.adjusted(-1, -1, 1, 1),
                       [&](QPainter &p) { UXFillRoundedRect(p, style.plate, plate, style.plateRadius); });
}

// --- UXViewPanel -----------------------------------------------------------------------

// Lays the background out again when the host's geometry changes.
class UXViewPanel::HostWatcher : public QObject
{
public:
    // The panel owns the watcher, so the reference cannot outlive the panel.
    explicit HostWatcher(UXViewPanel &panel) : m_Panel(panel) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            m_Panel.relayout();
        // The base class answers false, so the host still receives its event.
        return QObject::eventFilter(watched, event);
    }

private:
    UXViewPanel &m_Panel;
};

UXViewPanel::UXViewPanel()
    : m_HostWatcher(std::make_unique<HostWatcher>(*this))
{
    ensureViews();
}

UXViewPanel::~UXViewPanel()
{
    // Silently: no animation, no delegate.
    watchHost(false);
    m_BackLayer.reset();
    // Deleting the background also deletes the plate and the hosted view when they are its
    // children. The plate's guarded pointer is then null and the next delete does nothing; it
    // matters only for a plate that stands outside a background.
    delete m_BackgroundView.data();
    delete m_ContentView.data();
}

// Makes whichever view is missing, at first and after a host took them with it. The insets come
// from the panel's own copy, so they survive the loss of a background.
void UXViewPanel::ensureViews()
{
    if (!m_ContentView)
        m_ContentView = new UXViewPanelContentView(QRectF(0, 0, 100, 100));
    if (!m_BackgroundView) {
        m_BackgroundView = new UXViewPanelBackgroundView(QRectF(0, 0, 100, 100));
        m_BackgroundView->setContentInsets(m_ContentInsets);
        // Capturing this is sound because the panel's destructor deletes the background.
        m_BackgroundView->setAction([this] { hide(); });
        m_BackgroundView->setContentView(m_ContentView);
    }
}

UXEdgeInsets UXViewPanel::contentInsets() const
{
    return m_ContentInsets;
}

void UXViewPanel::setContentInsets(const UXEdgeInsets &insets)
{
    m_ContentInsets = insets;
    if (m_BackgroundView)
        m_BackgroundView->setContentInsets(insets);
}

void UXViewPanel::setView(UXView *view)
{
    if (view == m_View)
        return;
    // Must come before the change: hide() animates over the old host and takes the event filter
    // off it.
    hide();
    m_View = view;
    m_ViewObject = view;
}

UXView *UXViewPanel::contentView() const
{
    return m_ContentView ? m_ContentView->contentView() : nullptr;
}

void UXViewPanel::setContentView(UXView *view)
{
    ensureViews();
    m_ContentView->setContentView(view);
}

bool UXViewPanel::isVisible() const
{
    // There is no separate flag. Being attached is the state, so it turns false by itself when the
    // host takes the background along.
    return m_BackgroundView && m_BackgroundView->superview();
}

void UXViewPanel::show()
{
    if (m_View)
        showForRect(m_View->bounds());
}

void UXViewPanel::showForRect(const QRectF &rect)
{
    showForRect(rect, nullptr);
}

void UXViewPanel::showForRect(const QRectF &rect, std::shared_ptr<UXLayer> layer)
{
    if (!m_View)
        return;
    // If the panel is shown this runs the will-hide and did-hide calls, and a delegate may set
    // another host or none in them.
    hide();
    if (!m_View)
        return; // a delegate changed the host
    ensureViews();
    // Gives the background its frame before the pictures are taken, and before the delegate hears
    // of the showing.
    relayout();
    if (m_Delegate)
        m_Delegate->viewPanelWillShow(*this);
    if (!m_View)
        return;
    // animatedShowForRect dereferences the scene view without a check, so it may be entered only
    // when there is one.
    if (m_Animated && UX::isAnimationAllowed(*m_View) && UX::animationSceneView(*m_View))
        animatedShowForRect(rect, std::move(layer));
    else
        m_View->addSubview(m_BackgroundView);
    watchHost(true);
    // Gives the background the keyboard for Escape, through the window's responder handling if
    // there is such a window and through Qt's focus otherwise.
    if (UXBaseWindow *window = m_BackgroundView->hostWindow())
        window->makeFirstResponder(m_BackgroundView);
    else
        m_BackgroundView->setFocus(Qt::OtherFocusReason);
    if (m_Delegate)
        m_Delegate->viewPanelDidShow(*this);
}

void UXViewPanel::hide()
{
    if (!isVisible())
        return;
    if (m_Delegate)
        m_Delegate->viewPanelWillHide(*this);
    // The delegate may have hidden the panel itself during will-hide. That inner call has then
    // sent did-hide, and a second one must not follow.
    if (!isVisible())
        return;
    if (m_Animated && m_View && UX::isAnimationAllowed(*m_View) && UX::animationSceneView(*m_View))
        animatedHide();
    else
        m_BackgroundView->removeFromSuperview();
    watchHost(false);
    if (m_Delegate)
        m_Delegate->viewPanelDidHide(*this);
}

void UXViewPanel::relayout()
{
    // Uses the visible part rather than the bounds, so the card is centred in what the user sees
    // of a scrolled host.
    if (m_View && m_BackgroundView)
        m_BackgroundView->setFrame(m_View->visibleRect());
}

void UXViewPanel::watchHost(bool watch)
{
    // Through the QObject guard: in teardown the host may be half destroyed
    // (no longer a UXView) while its children, and with them the panel's
    // owner, go.
    if (!m_ViewObject)
        return;
    if (watch)
        m_ViewObject->installEventFilter(m_HostWatcher.get());
    else
        m_ViewObject->removeEventFilter(m_HostWatcher.get());
}

// Takes pictures of host, tile, plate and dim, hides the real views, turns the pictures over the
// scene, then reveals the real views. Needs a host, both panel views and a scene view. The
// background is attached here and not by the caller.
void UXViewPanel::animatedShowForRect(const QRectF &rect, std::shared_ptr<UXLayer> layer)
{
    UXView &host = *m_View;
    UXView &scene = *UX::animationSceneView(host);
    UXViewPanelBackgroundView &background = *m_BackgroundView;
    UXViewPanelContentView &plate = *m_ContentView;

    // Pictures before anything changes.
    const QRectF visible = host.visibleRect();
    const std::shared_ptr<UXLayer> backdrop = UX::contentsLayerFromRect(host, visible, {rect});
    const std::shared_ptr<UXLayer> tile = layer ? std::move(layer) : UX::contentsLayerFromRect(host, rect);
    // The pictures are laid over the scene view, so every frame is converted to its coordinates.
    const QRectF rectInScene = host.convertRectToView(rect, &scene);
    const QRectF visibleInScene = host.convertRectToView(visible, &scene);

    std::shared_ptr<UXLayer> card, dim;
    QRectF cardRect;
    UX::transactionWithoutActions([&] {
        host.setHidden(true);
        background.setHidden(true);
        host.addSubview(&background);
        // The order matters: the plate is pictured and measured while it sits in the background,
        // then lifted out so that the dim's picture has no card in it, then put back. The
        // background is hidden by now, hence the variant that ignores that.
        card = UX::contentsLayer(plate);
        cardRect = background.convertRectToView(background.contentRect(), &scene);
        background.setContentView(nullptr);
        dim = UX::contentsLayerIgnoringHidden(background);
        background.setContentView(&plate);

        backdrop->setFrame(visibleInScene);
        // Both faces start on the tile's rectangle: the tile towards the viewer, the card turned
        // away and so not drawn yet.
        setUp(tile, kCardZ, rectInScene, 0);
        setUp(card, kCardZ, rectInScene, kTurnAngle);
        setUp(dim, kDimZ, background.convertRectToView(background.bounds(), &scene), 0);
        // The dim only fades, so the perspective that setUp gave it is taken off again.
        dim->setTransform(UXTransform3D::identity());
        dim->setOpacity(0);
        for (const auto &l : {backdrop, tile, card, dim})
            UXLayerOverlay::addSublayer(&scene, l);
    });
    // Both faces turn together while they grow to the card's place. About halfway they stand
    // nearly edge-on, and there the tile disappears and the card comes into sight.
    UX::transactionWithDuraction(kTurnDuration, UXAnimationCurveLinear, [&] {
        tile->setTransform(turned(-kTurnAngle));
        tile->setFrame(cardRect);
        card->setTransform(turned(0));
        card->setFrame(cardRect);
        dim->setOpacity(1);
    });
    // The real views return in the same transaction that removes the pictures, so neither a gap
    // nor a double image shows. The members are read again because they become null if a view has
    // gone.
    UX::transactionWithoutActions([&] {
        if (m_BackgroundView)
            m_BackgroundView->setHidden(false);
        if (m_View)
            m_View->setHidden(false);
        for (const auto &l : {backdrop, tile, card, dim})
            l->removeFromSuperlayer();
    });
    // Kept as the back of the card for animatedHide, which reads the size to shrink to from this
    // frame.
    m_BackLayer = tile;
    m_BackLayer->setFrame(rect);
}

// The way back of animatedShowForRect. The host stays visible here, and the background is detached
// before the turn starts, so only its pictures move.
void UXViewPanel::animatedHide()
{
    UXView &scene = *UX::animationSceneView(*m_View);
    UXViewPanelBackgroundView &background = *m_BackgroundView;
    UXViewPanelContentView &plate = *m_ContentView;

    const std::shared_ptr<UXLayer> card = UX::contentsLayer(plate);
    // Moved out, so the picture serves one hiding.
    const std::shared_ptr<UXLayer> back = std::move(m_BackLayer);
    const QRectF cardRect = background.convertRectToView(background.contentRect(), &scene);
    // A card at x 40, y 13, size 720 x 574 with a 120 x 90 tile ends at x 340, y 255, size 120 x
    // 90. Without a tile picture it shrinks to a point in its middle.
    const QRectF end = UXGRCenterInRect(cardRect, back ? back->frame().size() : QSizeF(0, 0));

    std::shared_ptr<UXLayer> dim;
    UX::transactionWithoutActions([&] {
        background.setContentView(nullptr);
        dim = UX::contentsLayer(background);
        background.setContentView(&plate);
        setUp(card, kCardZ, cardRect, 0);
        if (back)
            setUp(back, kCardZ, cardRect, kTurnAngle);
        setUp(dim, kDimZ, background.convertRectToView(background.bounds(), &scene), 0);
        dim->setTransform(UXTransform3D::identity());
        dim->setOpacity(1);
        UXLayerOverlay::addSublayer(&scene, card);
        if (back)
            UXLayerOverlay::addSublayer(&scene, back);
        UXLayerOverlay::addSublayer(&scene, dim);
        // Goes in the same transaction in which its pictures appear, so the card does not flicker.
        background.removeFromSuperview();
    });
    UX::transactionWithDuraction(kTurnDuration, UXAnimationCurveLinear, [&] {
        card->setTransform(turned(-kTurnAngle));
        card->setFrame(end);
        card->setOpacity(0);
        if (back) {
            back->setTransform(turned(0));
            back->setFrame(end);
            back->setOpacity(0);
        }
        dim->setOpacity(0);
    });
    UX::transactionWithoutActions([&] {
        card->removeFromSuperlayer();
        if (back)
            back->removeFromSuperlayer();
        dim->removeFromSuperlayer();
    });
}
