/*
 * Maps a tree of views with fractional frames, and y running either way, onto Qt widgets with
 * whole-number geometry. applyGeometry() derives the widget's rectangle and m_WidgetOffset from
 * m_Frame, and drawing and coordinate conversion go through widgetTransform(). Layout requests are
 * gathered into one posted pass, which paintEvent() can run ahead of. Qt's input events become
 * UXEvents for virtual handlers, and m_EventHandled then decides whether Qt offers the event to
 * the parent. Hover takes another path: one event filter for the process compares the pointer with
 * the tracking areas of the views that registered.
 */
#include "UX/toolkit/UXView.h"

#include "base/KRWhileAlive.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXLayer.h"
#include "UX/toolkit/UXPainting.h"
#include "base/KRScheduler.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>
#include <limits>

// Sends entered, exited and moved events of tracking areas. Qt's enter and
// leave are per widget (moving onto a subview leaves the superview), so the
// areas are measured against the pointer's global position on every move
// any widget of the process receives.
class UXTrackingRouter : public QObject
{
public:
    // Made with the first tracking area; lives as long as the process.
    static UXTrackingRouter &shared()
    {
        if (!s_Router) {
            s_Router = new UXTrackingRouter;
            // Installed on the application object, the filter also sees the events of windows
            // opened later. The application must exist before the first tracking area is added.
            qApp->installEventFilter(s_Router);
        }
        return *s_Router;
    }
    static void forgetView(UXView *view)
    {
        // Reads s_Router directly, not through shared(): every view calls this when it is
        // destroyed, and that must not create the router and its filter for nothing.
        if (s_Router)
            s_Router->forget(view);
    }

    void watch(UXView *view)
    {
        // One entry serves all areas of a view. A view listed twice would be measured twice for
        // each event and get its mouseMoved() calls doubled.
        if (!m_Views.contains(view))
            m_Views.append(view);
    }
    void forget(UXView *view) { m_Views.removeAll(view); }

    // Pointer events reach each window once, before Qt hands them to the
    // widget under the pointer (and on to its parents).
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWindowType())
            return false;
        auto *window = static_cast<QWindow *>(watched);
        switch (event->type()) {
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            m_LastGlobal = mouse->globalPosition();
            pointerAt(window, m_LastGlobal, mouse->buttons() != Qt::NoButton, mouse->modifiers());
            break;
        }
        case QEvent::Enter: {
            auto *enter = static_cast<QEnterEvent *>(event);
            m_LastGlobal = enter->globalPosition();
            pointerAt(window, m_LastGlobal, QApplication::mouseButtons() != Qt::NoButton,
                      QApplication::keyboardModifiers());
            break;
        }
        case QEvent::Leave:
            pointerLeft(window);
            break;
        default:
            break;
        }
        // The event is only observed; returning false lets Qt deliver it to the widgets as usual.
        return false;
    }

    void pointerAt(QWindow *window, const QPointF &global, bool dragging, Qt::KeyboardModifiers modifiers)
    {
        // Handlers may add or remove areas, and so change m_Views, while the loop runs; it walks a
        // copy, whose QPointers turn null when a view is destroyed.
        const QList<QPointer<UXView>> views = m_Views;
        for (const QPointer<UXView> &view : views) {
            // Views in other windows are measured too, with inWindow false, so an area there that
            // still counts the pointer as inside gets its exit.
            if (view && view->isVisible())
                update(view, global, view->window()->windowHandle() == window, dragging, modifiers);
        }
    }

    void pointerLeft(QWindow *window)
    {
        const QList<QPointer<UXView>> views = m_Views;
        for (const QPointer<UXView> &view : views) {
            // A leave event brings no position, so the last one seen is reported. Passing false
            // for dragging lets areas without UXTrackingEnabledDuringMouseDrag exit as well.
            if (view && view->window()->windowHandle() == window)
                update(view, m_LastGlobal, false, false, QApplication::keyboardModifiers());
        }
    }

    static void update(const QPointer<UXView> &view, const QPointF &global, bool inWindow, bool dragging,
                       Qt::KeyboardModifiers modifiers)
    {
        const QPointF local = view->convertPointFromGlobal(global);
        const UXEvent base = UXEvent::mouseEventAtGlobalPosition(
            dragging ? UXEventTypeLeftMouseDragged : UXEventTypeMouseMoved, global,
            UXEvent::modifierFlagsFromQt(modifiers), 0);
        // Exits first, then entries, then moves, so a view never sees two
        // areas entered at once while the pointer crosses from one to another.
        const auto areas = view->m_TrackingAreas;
        // The events are collected first and sent later, so every m_Inside is up to date before a
        // handler runs. The shared pointers keep an area alive even if a handler removes it.
        QList<std::shared_ptr<UXTrackingArea>> entered, exited, moved;
        for (const auto &area : areas) {
            // A skipped area keeps its old m_Inside. The first move after the button is released
            // compares against that, and sends the entry or exit the drag held back.
            if (dragging && !(area->m_Options & UXTrackingEnabledDuringMouseDrag))
                continue;
            const QRectF rect = (area->m_Options & UXTrackingInVisibleRect) ? view->visibleRect() : area->m_Rect;
            const bool inside = inWindow && rect.contains(local);
            if (inside != area->m_Inside) {
                // Updated even when the area asks for no entered and exited events, because
                // mouseMoved() depends on it. The event that brings the pointer in counts as an
                // entry only; moves are reported from the next one on.
                area->m_Inside = inside;
                if (area->m_Options & UXTrackingMouseEnteredAndExited)
                    (inside ? entered : exited).append(area);
            } else if (inside && (area->m_Options & UXTrackingMouseMoved)) {
                moved.append(area);
            }
        }
        auto send = [&](const QList<std::shared_ptr<UXTrackingArea>> &list, UXEventType type) {
            for (const auto &area : list) {
                // A handler may remove areas or end the view.
                if (!view || !view->m_TrackingAreas.contains(area))
                    continue;
                const UXEvent event = base.withTrackingArea(type, area);
                if (type == UXEventTypeMouseExited)
                    view->mouseExited(event);
                else if (type == UXEventTypeMouseEntered)
                    view->mouseEntered(event);
                else
                    view->mouseMoved(event);
            }
        };
        send(exited, UXEventTypeMouseExited);
        send(entered, UXEventTypeMouseEntered);
        send(moved, UXEventTypeMouseMoved);
    }

private:
    static inline UXTrackingRouter *s_Router = nullptr;
    QList<QPointer<UXView>> m_Views;
    QPointF m_LastGlobal;
};

namespace {

// Slack for rounding errors when edges are rounded outward: a right edge computed as
// 30.0000000000001 must give 30, not a widget one unit wider.
constexpr double kEpsilon = 1e-9;

int clickCountFor(QMouseEvent *event, bool doubleClick)
{
    Q_UNUSED(event);
    // Qt delivers the second press of a double click as an event of its own, so the count is 1 or
    // 2 and does not grow with further clicks.
    return doubleClick ? 2 : 1;
}

} // namespace

UXView::UXView(const QRectF &frame, QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // Without mouse tracking Qt reports moves only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    // Keeps Qt from mirroring anything by itself; right to left is handled by the invertLayout
    // methods, and both together would cancel out.
    setLayoutDirection(Qt::LeftToRight);
    // The starting point for notifyWindowChange(), which reports a move only when the window
    // differs from this one. A view without a parent is its own window.
    m_Window = window();
    m_Frame = frame;
    // Usable in the constructor because the placement asks the parent's isFlipped(), not this
    // view's, whose override is not in force yet.
    applyGeometry();
    // Qt leaves a child hidden when it is created in a parent already on screen, so it is shown
    // explicitly. Without a parent this would open a window.
    if (parent)
        QWidget::setVisible(true);
}

UXView::~UXView()
{
    UXTrackingRouter::forgetView(this);
    // A drag still being tracked is dropped here without a final call to its block.
    m_TrackBlock = nullptr;
}

// --- Geometry ---------------------------------------------------------------

QRectF UXView::qtRectForFrame(const QRectF &frame) const
{
    // Under a plain widget, or with no parent, the frame is taken as Qt coordinates unchanged.
    const auto *parentView = dynamic_cast<const UXView *>(parentWidget());
    if (!parentView)
        return frame;
    // The parent's own points start at its fractional offset in its widget.
    if (parentView->isFlipped())
        return frame.translated(parentView->m_WidgetOffset);
    // An unflipped parent counts y from its bottom edge, Qt from the top: in a parent 100 high, a
    // frame at y 10 with height 20 lands at 100 - 10 - 20 = 70. The parent's height is therefore
    // part of each child's position.
    const double parentHeight = parentView->m_Frame.height();
    return QRectF(frame.x(), parentHeight - frame.y() - frame.height(), frame.width(), frame.height())
        .translated(parentView->m_WidgetOffset);
}

void UXView::applyGeometry()
{
    const QRectF qt = qtRectForFrame(m_Frame);
    // The widget covers every unit the frame touches, and m_WidgetOffset keeps the fraction. A
    // left edge of 10.25 with width 20.5 ends at 30.75, so the widget runs from 10 to 31 and the
    // offset is 0.25.
    const int left = int(std::floor(qt.left() + kEpsilon));
    const int top = int(std::floor(qt.top() + kEpsilon));
    const int right = std::max(left, int(std::ceil(qt.left() + qt.width() - kEpsilon)));
    const int bottom = std::max(top, int(std::ceil(qt.top() + qt.height() - kEpsilon)));
    m_WidgetOffset = QPointF(qt.left() - left, qt.top() - top);
    // setGeometry() can call resizeEvent() at once; the flag stops that from taking the rounded
    // widget size for a new frame size.
    m_ApplyingGeometry = true;
    setGeometry(QRect(left, top, right - left, bottom - top));
    m_ApplyingGeometry = false;
}

void UXView::setFrame(const QRectF &frame)
{
    const QRectF old = m_Frame;
    m_Frame = frame;
    applyGeometry();
    if (old.size() != frame.size() || m_WidgetOffset != QPointF()) {
        // Autoresizing needs both sizes: the old one is passed along, the new one is read from
        // m_Frame, which must already be assigned.
        if (m_AutoresizesSubviews && old.size() != frame.size())
            resizeSubviewsWithOldSize(old.size());
        // Unflipped children hang from the bottom edge, and all of them
        // from the fractional offset: place them again.
        for (UXView *view : subviews())
            view->applyGeometry();
    }
    // A mere move needs neither step, since layout and tracking areas work in the view's own
    // coordinates.
    if (old.size() != frame.size()) {
        setNeedsLayout();
        updateTrackingAreas();
    }
    update();
}

void UXView::setFrameOrigin(const QPointF &origin)
{
    setFrame(QRectF(origin, m_Frame.size()));
}

void UXView::setFrameSize(const QSizeF &size)
{
    setFrame(QRectF(m_Frame.topLeft(), size));
}

QRectF UXView::visibleRect() const
{
    if (isHiddenOrHasHiddenAncestor())
        return QRectF();
    QRectF visible = bounds();
    // Each ancestor's bounds are brought into this view's coordinates and cut from the result, so
    // what remains is the part that no ancestor clips. The first empty intersection settles it.
    for (const UXView *parent = superview(); parent; parent = parent->superview()) {
        const QRectF parentBounds = parent->convertRectToView(parent->bounds(), this);
        visible = visible.intersected(parentBounds);
        if (visible.isEmpty())
            return QRectF();
    }
    return visible;
}

QTransform UXView::widgetTransform() const
{
    if (isFlipped())
        return QTransform::fromTranslate(m_WidgetOffset.x(), m_WidgetOffset.y());
    // Flips y and shifts by height plus offset. For a view 100 high with a vertical offset of
    // 0.25, y 0 maps to 100.25 at the bottom and y 100 to 0.25 at the top.
    return QTransform(1, 0, 0, -1, m_WidgetOffset.x(), m_WidgetOffset.y() + m_Frame.height());
}

QPointF UXView::convertPointToWidget(const QPointF &point) const
{
    return widgetTransform().map(point);
}

QPointF UXView::convertPointFromWidget(const QPointF &point) const
{
    return widgetTransform().inverted().map(point);
}

QRect UXView::widgetRectForRect(const QRectF &rect) const
{
    const QRectF qt = widgetTransform().mapRect(rect);
    // Rounds outward so that partly touched units are included; a repaint of this rectangle leaves
    // no stale edge. An inverted result is clamped to zero size.
    const int left = int(std::floor(qt.left() + kEpsilon));
    const int top = int(std::floor(qt.top() + kEpsilon));
    const int right = int(std::ceil(qt.left() + qt.width() - kEpsilon));
    const int bottom = int(std::ceil(qt.top() + qt.height() - kEpsilon));
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

QPointF UXView::convertPointToGlobal(const QPointF &point) const
{
    return mapToGlobal(convertPointToWidget(point));
}

QPointF UXView::convertPointFromGlobal(const QPointF &global) const
{
    return convertPointFromWidget(mapFromGlobal(global));
}

QPointF UXView::convertPointToView(const QPointF &point, const UXView *view) const
{
    // Global coordinates are the meeting point, so the two views need no common ancestor and may
    // differ in flipping. A null view stands for global coordinates themselves.
    return view ? view->convertPointFromGlobal(convertPointToGlobal(point)) : convertPointToGlobal(point);
}

QPointF UXView::convertPointFromView(const QPointF &point, const UXView *view) const
{
    return view ? convertPointFromGlobal(view->convertPointToGlobal(point)) : convertPointFromGlobal(point);
}

QRectF UXView::convertRectToView(const QRectF &rect, const UXView *view) const
{
    // Two opposite corners are converted instead of origin and size, because between a flipped and
    // an unflipped view the upper corner becomes the lower one.
    const QPointF a = convertPointToView(rect.topLeft(), view);
    const QPointF b = convertPointToView(QPointF(rect.x() + rect.width(), rect.y() + rect.height()), view);
    return UXGRRectFromPoints(a, b);
}

QRectF UXView::convertRectFromView(const QRectF &rect, const UXView *view) const
{
    const QPointF a = convertPointFromView(rect.topLeft(), view);
    const QPointF b = convertPointFromView(QPointF(rect.x() + rect.width(), rect.y() + rect.height()), view);
    return UXGRRectFromPoints(a, b);
}

// --- Tree -------------------------------------------------------------------

UXView *UXView::superview() const
{
    // Null also when the parent is a plain widget, so walks up the tree end at the first parent
    // that is not a UXView.
    return dynamic_cast<UXView *>(parentWidget());
}

QList<UXView *> UXView::subviews() const
{
    QList<UXView *> views;
    for (QObject *child : children()) {
        // Qt keeps children in stacking order, so the list runs from back to front. Child widgets
        // that are windows of their own are left out.
        if (auto *view = dynamic_cast<UXView *>(child); view && !view->isWindow())
            views.append(view);
    }
    return views;
}

void UXView::notifyWindowChange(QWidget *newWindow, bool before)
{
    // Runs twice around a change of parent. The first pass announces the new window while m_Window
    // still holds the old one; the second stores the new window and reports it. As the second
    // compares with window(), repeating it for the same window reports nothing.
    if (before) {
        if (newWindow != m_Window)
            viewWillMoveToWindow(newWindow);
    } else if (window() != m_Window) {
        m_Window = window();
        viewDidMoveToWindow();
        updateTrackingAreas();
    }
    // Subviews change window along with this view, but Qt sends them no parent change, so they are
    // told here.
    for (UXView *view : subviews())
        view->notifyWindowChange(newWindow, before);
}

void UXView::addSubview(UXView *view)
{
    // Adding a view to itself or to one of its own descendants would close the tree into a loop.
    Q_ASSERT_X(view && view != this && !isDescendantOf(view), "UXView::addSubview", "not a valid subview");
    // setParent() hides the widget, so the hidden state is read before it and put back after.
    const bool hidden = view->isHidden();
    QWidget *newWindow = window();
    view->viewWillMoveToSuperview(this);
    view->notifyWindowChange(newWindow, true);
    view->setParent(this);
    view->m_Hidden = hidden;
    // Only now is the new parent known, and the placement depends on its height, flipping and
    // offset.
    view->applyGeometry();
    view->QWidget::setVisible(!hidden);
    view->raise();
    view->viewDidMoveToSuperview();
    view->notifyWindowChange(newWindow, false);
}

void UXView::addSubview(UXView *view, bool above, UXView *relativeTo)
{
    addSubview(view);
    if (relativeTo && relativeTo->superview() == this && relativeTo != view) {
        if (above) {
            // stackUnder() can only place a widget below another. Putting the view under its
            // neighbour and then the neighbour under the view leaves the view directly above it.
            view->stackUnder(relativeTo);
            relativeTo->stackUnder(view);
        } else {
            view->stackUnder(relativeTo);
        }
    }
}

void UXView::removeFromSuperview()
{
    if (!parentWidget())
        return;
    const bool hidden = isHidden();
    viewWillMoveToSuperview(nullptr);
    notifyWindowChange(nullptr, true);
    setParent(nullptr);
    // The state is recorded for the next addSubview(), but the widget is not shown: without a
    // parent Qt would open it as a window.
    m_Hidden = hidden;
    viewDidMoveToSuperview();
    notifyWindowChange(nullptr, false);
}

bool UXView::isDescendantOf(const UXView *view) const
{
    // The walk starts at the view itself, so a view counts as its own descendant.
    for (const UXView *v = this; v; v = v->superview()) {
        if (v == view)
            return true;
    }
    return false;
}

UXBaseWindow *UXView::hostWindow() const
{
    return UXBaseWindow::windowOf(this);
}

void UXView::setHidden(bool hidden)
{
    if (hidden == isHidden())
        return;
    m_Hidden = hidden;
    // A view without a parent only records the flag, because making it visible would open a
    // window; addSubview() applies the state later.
    if (parentWidget())
        QWidget::setVisible(!hidden);
    if (hidden) {
        viewDidHide();
    } else {
        viewDidUnhide();
        updateTrackingAreas();
    }
}

bool UXView::isHiddenOrHasHiddenAncestor() const
{
    for (const UXView *v = this; v; v = v->superview()) {
        if (v->isHidden())
            return true;
    }
    return false;
}

UXView *UXView::viewWithTag(int tag)
{
    if (m_Tag == tag)
        return this;
    // The search goes depth first from back to front, and the view itself comes before its
    // subviews, so with duplicate tags the first one on that path wins.
    for (UXView *view : subviews()) {
        if (UXView *found = view->viewWithTag(tag))
            return found;
    }
    return nullptr;
}

// --- Autoresizing and layout --------------------------------------------------

namespace UX {

namespace {

// New origin and length along one axis.
std::pair<double, double> resizeAxis(double origin, double length, double oldTotal, double newTotal,
                                     bool minFlexible, bool sizeFlexible, bool maxFlexible)
{
    const double delta = newTotal - oldTotal;
    const int count = int(minFlexible) + int(sizeFlexible) + int(maxFlexible);
    if (count == 0 || delta == 0)
        return {origin, length};
    const double maxMargin = oldTotal - origin - length;
    // The change is split among the flexible parts in proportion to their present size. With
    // origin 20, length 60 and a total growing from 100 to 140, flexible length and far margin
    // share 40 as 60 to 20: the length becomes 90, the origin stays 20, and the far margin ends up
    // at 30.
    const double sum = (minFlexible ? std::max(0.0, origin) : 0) + (sizeFlexible ? std::max(0.0, length) : 0) +
                       (maxFlexible ? std::max(0.0, maxMargin) : 0);
    auto share = [&](bool flexible, double part) {
        if (!flexible)
            return 0.0;
        // When every flexible part is zero there is no proportion to follow, so each gets an equal
        // share and nothing is divided by zero.
        return sum > 0 ? delta * std::max(0.0, part) / sum : delta / count;
    };
    return {origin + share(minFlexible, origin), length + share(sizeFlexible, length)};
}

} // namespace

QRectF autoresizedFrame(const QRectF &frame, unsigned mask, const QSizeF &oldSize, const QSizeF &newSize)
{
    // Both axes are computed separately in the superview's coordinates, so the Y minimum margin is
    // the bottom one in an unflipped superview and the top one in a flipped one.
    const auto [x, w] = resizeAxis(frame.x(), frame.width(), oldSize.width(), newSize.width(),
                                   mask & UXViewMinXMargin, mask & UXViewWidthSizable, mask & UXViewMaxXMargin);
    const auto [y, h] = resizeAxis(frame.y(), frame.height(), oldSize.height(), newSize.height(),
                                   mask & UXViewMinYMargin, mask & UXViewHeightSizable, mask & UXViewMaxYMargin);
    // A superview that shrinks a lot can push a length below zero; it stops at 0.
    return QRectF(x, y, std::max(0.0, w), std::max(0.0, h));
}

unsigned invertedAutoresizingMask(unsigned mask)
{
    // Both margin bits are read before they are cleared, then set again on the opposite side.
    // Width, height and the vertical margins pass through untouched.
    const unsigned left = mask & UXViewMinXMargin;
    const unsigned right = mask & UXViewMaxXMargin;
    mask &= ~unsigned(UXViewMinXMargin | UXViewMaxXMargin);
    return mask | (left ? unsigned(UXViewMaxXMargin) : 0u) | (right ? unsigned(UXViewMinXMargin) : 0u);
}

} // namespace UX

void UXView::resizeSubviewsWithOldSize(const QSizeF &oldSize)
{
    for (UXView *view : subviews())
        view->resizeWithOldSuperviewSize(oldSize);
}

void UXView::resizeWithOldSuperviewSize(const QSizeF &oldSize)
{
    const UXView *parent = superview();
    if (!parent || m_AutoresizingMask == UXViewNotSizable)
        return;
    // The superview's m_Frame must hold the new size by now, as setFrame() ensures. Setting this
    // frame carries the resize on to the view's own subviews.
    setFrame(UX::autoresizedFrame(m_Frame, m_AutoresizingMask, oldSize, parent->m_Frame.size()));
}

void UXView::setNeedsLayout()
{
    m_NeedsLayout = true;
    update();
    // Further requests before the posted pass runs join it, so many changes in one turn cost one
    // layout.
    if (m_LayoutPosted)
        return;
    m_LayoutPosted = true;
    KRScheduler::current().post(0, KR::whileAlive(this, [](UXView *self) {
        // Cleared before the layout, so that a request made inside layout() posts another pass
        // instead of being lost.
        self->m_LayoutPosted = false;
        self->layoutSubtreeIfNeeded();
    }));
}

void UXView::layoutSubtreeIfNeeded()
{
    if (m_NeedsLayout) {
        // Cleared before layout() for the same reason: a request made during the call has to
        // survive it.
        m_NeedsLayout = false;
        layout();
    }
    // Subviews follow their parent, since its layout() may resize them and so mark them for
    // layout; they are then done in this same pass.
    for (UXView *view : subviews())
        view->layoutSubtreeIfNeeded();
}

std::optional<double> &UXView::constraint(UXLayoutAttribute attribute)
{
    // Whatever is not the width attribute is taken as the height; the other accessors follow the
    // same rule.
    return attribute == UXLayoutAttributeWidth ? m_WidthConstraint : m_HeightConstraint;
}

double &UXView::lastConstant(UXLayoutAttribute attribute)
{
    return attribute == UXLayoutAttributeWidth ? m_LastWidthConstant : m_LastHeightConstant;
}

double UXView::constraintConstantforAttribute(UXLayoutAttribute attribute) const
{
    const std::optional<double> &c = attribute == UXLayoutAttributeWidth ? m_WidthConstraint : m_HeightConstraint;
    // NaN stands for "no constraint". It equals nothing, itself included, so callers must test it
    // with std::isnan().
    return c.value_or(std::numeric_limits<double>::quiet_NaN());
}

void UXView::setConstraintConstant(double constant, UXLayoutAttribute attribute)
{
    constraint(attribute) = constant;
    QSizeF size = m_Frame.size();
    if (attribute == UXLayoutAttributeWidth)
        size.setWidth(constant);
    else
        size.setHeight(constant);
    // The constant takes effect on the frame at once, with the origin kept; the superview is then
    // asked to arrange its subviews around the new size.
    setFrameSize(size);
    if (UXView *parent = superview())
        parent->setNeedsLayout();
}

void UXView::removeConstraintForAttribute(UXLayoutAttribute attribute)
{
    // The frame keeps its current size; only the superview's next layout may change it.
    constraint(attribute).reset();
    if (UXView *parent = superview())
        parent->setNeedsLayout();
}

void UXView::hideByAttribute(bool hide, UXLayoutAttribute attribute)
{
    if (isHidden() == hide)
        return;
    double c = constraintConstantforAttribute(attribute);
    if (hide) {
        if (std::isnan(c)) {
            // With no constraint, the size to remember is the one on screen, so pending layout
            // runs before the frame is read. A view 80 wide stores 80, gets the constant 0 and is
            // hidden; showing it again sets 80, which then stays as a constraint.
            layoutSubtreeIfNeeded();
            c = attribute == UXLayoutAttributeWidth ? m_Frame.width() : m_Frame.height();
        }
        lastConstant(attribute) = c;
        setConstraintConstant(0, attribute);
        setHidden(true);
    } else {
        if (std::isnan(c))
            return;
        c = lastConstant(attribute);
        lastConstant(attribute) = 1;
        setHidden(false);
        setConstraintConstant(c, attribute);
    }
}

void UXView::hideByWidth(bool hide)
{
    hideByAttribute(hide, UXLayoutAttributeWidth);
}

void UXView::hideByHeight(bool hide)
{
    hideByAttribute(hide, UXLayoutAttributeHeight);
}

// --- Right to left ------------------------------------------------------------

QRectF UXView::invertLayoutRect(const QRectF &rect) const
{
    // Mirrors within this view's width: in a view 200 wide, a rectangle at x 10 with width 50
    // moves to 200 - 10 - 50 = 140.
    return QRectF(m_Frame.width() - rect.x() - rect.width(), rect.y(), rect.width(), rect.height());
}

QRectF UXView::invertLayoutRectIfDirectionIsLeftToRight(const QRectF &rect) const
{
    return UX::uiLayoutDirectionLeftToRight() ? invertLayoutRect(rect) : rect;
}

QRectF UXView::invertLayoutRectIfDirectionIsRightToLeft(const QRectF &rect) const
{
    return UX::uiLayoutDirectionRightToLeft() ? invertLayoutRect(rect) : rect;
}

void UXView::invertLayout()
{
    // Frames and margin masks are mirrored together, so a view that was tied to the left edge
    // stays tied to the right one on later resizes. A second call undoes the first, so it must run
    // once per layout.
    for (UXView *view : subviews()) {
        view->setFrame(invertLayoutRect(view->frame()));
        view->setAutoresizingMask(UX::invertedAutoresizingMask(view->autoresizingMask()));
        view->invertLayout();
    }
}

void UXView::invertLayoutIfDirectionIsLeftToRight()
{
    if (UX::uiLayoutDirectionLeftToRight())
        invertLayout();
}

void UXView::invertLayoutIfDirectionIsRightToLeft()
{
    if (UX::uiLayoutDirectionRightToLeft())
        invertLayout();
}

// --- Drawing ----------------------------------------------------------------

void UXView::setNeedsDisplay()
{
    update();
}

void UXView::setNeedsDisplayInRect(const QRectF &rect)
{
    update(widgetRectForRect(rect));
}

void UXView::drawRect(QPainter &painter, const QRectF &dirtyRect)
{
    Q_UNUSED(painter);
    Q_UNUSED(dirtyRect);
}

void UXView::paintEvent(QPaintEvent *event)
{
    // The posted pass may not have run yet, so this view is laid out now and does not paint old
    // positions. Its subviews do the same in their own paint events.
    if (m_NeedsLayout) {
        m_NeedsLayout = false;
        layout();
    }
    QPainter painter(this);
    const UXContextFlipScope flip(painter, isFlipped());
    UX::preparePainter(painter);
    painter.setTransform(widgetTransform());
    // drawRect() works in the view's own points; the dirty rectangle comes from Qt in widget
    // coordinates and is mapped back to match.
    drawRect(painter, widgetTransform().inverted().mapRect(QRectF(event->rect())));
}

QImage UXView::snapshot(const QRectF &rect, double scale, const QList<QRectF> &excludingRects)
{
    // Pending layout would otherwise be missing from the picture.
    layoutSubtreeIfNeeded();
    if (scale <= 0)
        scale = devicePixelRatioF();
    // Partial pixels are rounded up, so a width of 10.5 points at scale 2 gives 21 pixels. An
    // empty rectangle still yields one pixel, because a QImage of zero size cannot be painted on.
    QImage image(QSize(std::max(1, int(std::ceil(rect.width() * scale - kEpsilon))),
                       std::max(1, int(std::ceil(rect.height() * scale - kEpsilon)))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);

    const QRectF inWidget = widgetTransform().mapRect(rect);
    // render() takes whole widget units, so the rectangle is widened to them. If it starts at
    // 3.25, the source starts at 3 and the painter shifts by -0.25, which puts 3.25 at the image's
    // left edge.
    const QRect source = inWidget.toAlignedRect();
    {
        // The inner block ends the painter before the image is returned.
        QPainter painter(&image);
        // render() puts the source's top-left at the origin; keep the fraction.
        painter.translate(QPointF(source.topLeft()) - inWidget.topLeft());
        render(&painter, QPoint(), QRegion(source), QWidget::DrawChildren);
        painter.resetTransform();
        // The excluded rectangles are in widget coordinates, so the origin moves to the corner of
        // the wanted area. Clear mode then erases what was drawn there, where ordinary painting
        // with a transparent colour would change nothing.
        painter.translate(-inWidget.topLeft());
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        for (const QRectF &excluded : excludingRects)
            painter.fillRect(widgetTransform().mapRect(excluded), Qt::transparent);
    }
    return image;
}

std::shared_ptr<UXLayer> UXView::contentsLayerFromRect(const QRectF &rect, const QList<QRectF> &excludingRects)
{
    // A scale of 0 selects the view's device pixel ratio; the layer's frame below stays in points.
    auto layer = UXLayer::layerWithContents(snapshot(rect, 0.0, excludingRects));
    layer->setFrame(QRectF(0, 0, rect.width(), rect.height()));
    return layer;
}

void UXView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_ApplyingGeometry)
        return;
    // Resized from outside (a layout, a window): adopt the widget's size.
    if (QSizeF(size()) != m_Frame.size()) {
        m_WidgetOffset = QPointF();
        // Going through setFrameSize() gives an outside resize the same effects as one made by the
        // program: autoresizing, layout and new tracking areas.
        setFrameSize(QSizeF(size()));
    }
}

// --- Events -------------------------------------------------------------------

void UXView::mouseDown(const UXEvent &)
{
    // The base handlers decline the event. The dispatcher sets the flag to true beforehand, so an
    // override that does not call the base version accepts it, and one that does lets Qt pass it
    // on to the parent.
    m_EventHandled = false;
}
void UXView::mouseDragged(const UXEvent &)
{
    m_EventHandled = false;
}
void UXView::mouseUp(const UXEvent &)
{
    m_EventHandled = false;
}
void UXView::rightMouseDown(const UXEvent &)
{
    m_EventHandled = false;
}
void UXView::rightMouseDragged(const UXEvent &)
{
    m_EventHandled = false;
}
void UXView::rightMouseUp(const UXEvent &)
{
    m_EventHandled = false;
}
void UXView::otherMouseDown(const UXEvent &)
{
    m_EventHandled = false;
}
void UXView::otherMouseDragged(const UXEvent &)
{
    m_EventHandled = false;
}
void UXView::otherMouseUp(const UXEvent &)
{
    m_EventHandled = false;
}
// The hover handlers leave the flag alone: the router calls them for each area, and no parent is
// offered the event afterwards.
void UXView::mouseMoved(const UXEvent &) {}
void UXView::mouseEntered(const UXEvent &) {}
void UXView::mouseExited(const UXEvent &) {}
void UXView::scrollWheel(const UXEvent &)
{
    m_EventHandled = false;
}
void UXView::keyDown(const UXEvent &)
{
    m_EventHandled = false;
}
void UXView::keyUp(const UXEvent &)
{
    m_EventHandled = false;
}

void UXView::mouseTrackWithBlock(MouseTrackBlock block)
{
    // While a block is set, it receives the left-button drags and the release in place of
    // mouseDragged() and mouseUp().
    m_TrackBlock = std::move(block);
    // A starting place for the final call, in case tracking ends before the first drag arrives.
    m_LastTrackLocation = convertPointFromGlobal(QCursor::pos());
}

void UXView::finishTracking(const UXEvent &up)
{
    // The block is taken out of the member before it runs, so it is called once for the end and
    // may itself start new tracking.
    MouseTrackBlock block = std::move(m_TrackBlock);
    m_TrackBlock = nullptr;
    if (block)
        block(up, up.locationInView(this));
}

void UXView::dispatchMouse(QMouseEvent *event, int clickCount, bool press)
{
    const Qt::MouseButton button = event->button();
    UXEventType type;
    if (press) {
        type = button == Qt::LeftButton    ? UXEventTypeLeftMouseDown
               : button == Qt::RightButton ? UXEventTypeRightMouseDown
                                           : UXEventTypeOtherMouseDown;
    } else {
        type = button == Qt::LeftButton    ? UXEventTypeLeftMouseUp
               : button == Qt::RightButton ? UXEventTypeRightMouseUp
                                           : UXEventTypeOtherMouseUp;
    }
    const UXEvent ux = UXEvent::fromMouseEvent(type, *event, clickCount);

    if (m_TrackBlock && button == Qt::LeftButton) {
        // A press while tracking means the release was lost: end first.
        finishTracking(UXEvent::mouseEventAtGlobalPosition(UXEventTypeLeftMouseUp, convertPointToGlobal(m_LastTrackLocation),
                                                           ux.modifierFlags(), ux.clickCount()));
        if (!press) {
            event->accept();
            return;
        }
    }

    // The handler may delete this view. After the call only the guard tells whether members may
    // still be read.
    QPointer<UXView> guard(this);
    // Has to be set before each handler call, because the base handlers only ever clear it.
    m_EventHandled = true;
    switch (type) {
    case UXEventTypeLeftMouseDown:
        mouseDown(ux);
        break;
    case UXEventTypeRightMouseDown:
        rightMouseDown(ux);
        break;
    case UXEventTypeOtherMouseDown:
        otherMouseDown(ux);
        break;
    case UXEventTypeLeftMouseUp:
        mouseUp(ux);
        break;
    case UXEventTypeRightMouseUp:
        rightMouseUp(ux);
        break;
    default:
        otherMouseUp(ux);
        break;
    }
    if (guard)
        event->setAccepted(m_EventHandled);
}

void UXView::mousePressEvent(QMouseEvent *event)
{
    dispatchMouse(event, clickCountFor(event, false), true);
}

void UXView::mouseDoubleClickEvent(QMouseEvent *event)
{
    dispatchMouse(event, clickCountFor(event, true), true);
}

void UXView::mouseReleaseEvent(QMouseEvent *event)
{
    // The release belongs to the tracking block, so mouseUp() is not called for it.
    if (m_TrackBlock && event->button() == Qt::LeftButton) {
        event->accept();
        finishTracking(UXEvent::fromMouseEvent(UXEventTypeLeftMouseUp, *event, 1));
        return;
    }
    dispatchMouse(event, 1, false);
}

void UXView::mouseMoveEvent(QMouseEvent *event)
{
    const Qt::MouseButtons buttons = event->buttons();
    if (buttons == Qt::NoButton) {
        // Hover goes through the tracking areas.
        event->ignore();
        return;
    }
    if (m_TrackBlock && (buttons & Qt::LeftButton)) {
        event->accept();
        const UXEvent drag = UXEvent::fromMouseEvent(UXEventTypeLeftMouseDragged, *event, 1);
        const QPointF location = drag.locationInView(this);
        m_LastTrackLocation = location;
        // Running a copy also keeps the closure and its captures alive if the block replaces or
        // clears m_TrackBlock.
        MouseTrackBlock block = m_TrackBlock; // the block may end tracking
        block(drag, location);
        return;
    }
    // With several buttons down, the left one takes precedence, then the right.
    const UXEventType type = (buttons & Qt::LeftButton)    ? UXEventTypeLeftMouseDragged
                             : (buttons & Qt::RightButton) ? UXEventTypeRightMouseDragged
                                                           : UXEventTypeOtherMouseDragged;
    const UXEvent ux = UXEvent::fromMouseEvent(type, *event, 1);
    QPointer<UXView> guard(this);
    m_EventHandled = true;
    if (type == UXEventTypeLeftMouseDragged)
        mouseDragged(ux);
    else if (type == UXEventTypeRightMouseDragged)
        rightMouseDragged(ux);
    else
        otherMouseDragged(ux);
    if (guard)
        event->setAccepted(m_EventHandled);
}

void UXView::wheelEvent(QWheelEvent *event)
{
    QPointer<UXView> guard(this);
    m_EventHandled = true;
    scrollWheel(UXEvent::fromWheelEvent(*event));
    if (guard)
        event->setAccepted(m_EventHandled);
}

void UXView::keyPressEvent(QKeyEvent *event)
{
    QPointer<UXView> guard(this);
    m_EventHandled = true;
    keyDown(UXEvent::fromKeyEvent(UXEventTypeKeyDown, *event));
    if (guard)
        event->setAccepted(m_EventHandled);
}

void UXView::keyReleaseEvent(QKeyEvent *event)
{
    QPointer<UXView> guard(this);
    m_EventHandled = true;
    keyUp(UXEvent::fromKeyEvent(UXEventTypeKeyUp, *event));
    if (guard)
        event->setAccepted(m_EventHandled);
}

void UXView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Keyboard focus in Qt stands for being first responder, so both hooks follow the focus events
    // and not any direct call.
    becomeFirstResponder();
}

void UXView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    resignFirstResponder();
}

void UXView::setAcceptsFirstResponder(bool accepts)
{
    // Strong focus lets the view take the keyboard both by Tab and by a click.
    setFocusPolicy(accepts ? Qt::StrongFocus : Qt::NoFocus);
}

bool UXView::acceptsFirstResponder() const
{
    return focusPolicy() != Qt::NoFocus;
}

bool UXView::performKeyEquivalent(const UXEvent &event)
{
    const QList<UXView *> views = subviews();
    // From front to back, so the topmost view that handles the key wins. Hidden views are skipped
    // with all their subviews.
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        UXView *view = *it;
        if (view->isHidden())
            continue;
        if (view->performKeyEquivalent(event))
            return true;
    }
    return false;
}

void UXView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTrackingAreas();
    viewDidAppear();
}

void UXView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A view hidden in mid-drag may see no release, so one is made up at the last known location
    // and the block still gets its closing call.
    if (m_TrackBlock)
        finishTracking(UXEvent::mouseEventAtGlobalPosition(UXEventTypeLeftMouseUp,
                                                           convertPointToGlobal(m_LastTrackLocation)));
    viewDidDisappear();
}

bool UXView::event(QEvent *event)
{
    // setParent() sends this event before it returns, so for a move within addSubview() the window
    // may already be reported here; the later pass then finds nothing changed.
    if (event->type() == QEvent::ParentChange) {
        // Reparented from outside addSubview: the did-hooks still run.
        if (window() != m_Window)
            notifyWindowChange(window(), false);
    }
    return QWidget::event(event);
}

// --- Tracking areas -----------------------------------------------------------

void UXView::addTrackingArea(const std::shared_ptr<UXTrackingArea> &area)
{
    if (!area || m_TrackingAreas.contains(area))
        return;
    // An area added under the pointer starts as inside and gets no entry for it; the next event is
    // a move or an exit. This keeps areas that are replaced on each resize from repeating
    // mouseEntered().
    area->m_Inside = (area->m_Options & UXTrackingAssumeInside) ||
                     (isVisible() && area->m_Rect.contains(convertPointFromGlobal(QCursor::pos())));
    m_TrackingAreas.append(area);
    UXTrackingRouter::shared().watch(this);
}

void UXView::removeTrackingArea(const std::shared_ptr<UXTrackingArea> &area)
{
    m_TrackingAreas.removeAll(area);
    // Without areas the view no longer needs to be measured on every pointer move.
    if (m_TrackingAreas.isEmpty())
        UXTrackingRouter::forgetView(this);
}

void UXView::setDefaultTrackingArea(const std::shared_ptr<UXTrackingArea> &area)
{
    const std::shared_ptr<UXTrackingArea> old = m_DefaultTrackingArea;
    m_DefaultTrackingArea = area;
    // The new area goes in before the old one leaves, so the view stays registered throughout. A
    // null area is ignored here, which makes passing null the way to remove the default one;
    // passing the current area changes nothing.
    addTrackingArea(area);
    if (old && old != area)
        removeTrackingArea(old);
}

void UXView::updateDefaultTrackingArea(bool reportMouseMoved)
{
    unsigned options = UXTrackingMouseEnteredAndExited | UXTrackingActiveAlways | UXTrackingEnabledDuringMouseDrag;
    if (reportMouseMoved)
        options |= UXTrackingMouseMoved;
    updateDefaultTrackingArea(bounds(), options);
}

void UXView::updateDefaultTrackingArea(const QRectF &rect, unsigned options, bool assumeInside)
{
    // The assumption is added only if the pointer really is in the visible part now; otherwise
    // addTrackingArea() decides by the area's rectangle.
    if (assumeInside && isMouseCursorInside())
        options |= UXTrackingAssumeInside;
    setDefaultTrackingArea(std::make_shared<UXTrackingArea>(rect, options));
}

bool UXView::isMouseCursorInside() const
{
    const QWidget *top = window();
    // The window's rectangle is tested first, which settles most cases without walking the
    // ancestors in visibleRect().
    if (!top || !top->geometry().contains(QCursor::pos()))
        return false;
    return visibleRect().contains(convertPointFromGlobal(QCursor::pos()));
}
