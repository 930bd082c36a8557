/*
 * Shows one reusable window in two ways: borderless beside a rectangle, or titled at the top right
 * of the main screen. Either way the delegate is told first, then style, level and frame are set,
 * and the window comes to the front. m_Shown guards the whole cycle: close(), the loss of key
 * status and the window's own closing each clear it before didClose(), so one showing is reported
 * closed at most once. Coordinates have y going up.
 */
#include "UX/popover/UXPopover.h"

#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXScreen.h"
#include "UX/toolkit/UXView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

UXPopoverDelegate::~UXPopoverDelegate() = default;

namespace {

constexpr unsigned kPopoverStyle = UXWindowStyleMaskBorderless | UXWindowStyleMaskUtilityWindow;
constexpr unsigned kWindowStyle =
    UXWindowStyleMaskTitled | UXWindowStyleMaskClosable | UXWindowStyleMaskMiniaturizable;

} // namespace

namespace UX {

// Centres the frame on the rectangle, then lets the edge replace one coordinate: MaxY puts it
// below, MinY above, MinX left and MaxX right. For a rectangle (1000, 876, 24, 24), a size of 300
// × 400, a visible area (0, 0, 1440, 876) and MaxY, x = 1012 − 150 = 862 and y = 876 − 400 = 476.
QRectF popoverFrameForPositioningRect(const QRectF &rect, const QSizeF &size, const QRectF &visible,
                                      UXRectEdge preferredEdge)
{
    const double w = size.width();
    const double h = size.height();
    double x = UX::midX(rect) - w / 2;
    double y = UX::midY(rect) - h / 2;
    const double below = UX::minY(rect) - h;
    const double above = UX::maxY(rect);
    const double left = UX::minX(rect) - w;
    const double right = UX::maxX(rect);
    const bool roomBelow = below >= UX::minY(visible);
    const bool roomAbove = above + h <= UX::maxY(visible);
    const bool roomLeft = left >= UX::minX(visible);
    const bool roomRight = right + w <= UX::maxX(visible);
    switch (preferredEdge) {
    case UXRectEdgeMaxY:
        // The opposite side is taken only if the preferred one lacks room and the other has it.
        // With room on neither, the preferred side stays.
        y = roomBelow || !roomAbove ? below : above;
        break;
    case UXRectEdgeMinY:
        y = roomAbove || !roomBelow ? above : below;
        break;
    case UXRectEdgeMinX:
        x = roomLeft || !roomRight ? left : right;
        break;
    case UXRectEdgeMaxX:
        x = roomRight || !roomLeft ? right : left;
        break;
    }
    // Handles what the choice of side leaves over: no room on either side, or a centred coordinate
    // that runs past the visible area.
    return UX::constrainFrameRect(QRectF(x, y, w, h), visible, {}, size);
}

QRectF visibleScreenFrameForPoint(const QPointF &point)
{
    const QRectF global = UX::globalRectFromScreen(QRectF(point, QSizeF(0, 0)));
    QScreen *screen = QGuiApplication::screenAt(global.topLeft().toPoint());
    // A point in no screen, such as a gap between two monitors, falls back to the primary one;
    // with no screen at all the result is empty.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QRectF();
    return UX::screenRectFromGlobal(QRectF(screen->availableGeometry()));
}

QPointF mouseLocation()
{
    return UX::screenRectFromGlobal(QRectF(QCursor::pos(), QSizeF(0, 0))).topLeft();
}

} // namespace UX

UXPopover::UXPopover()
{
    auto *window = new UXBaseWindow(QRectF(0, 0, 100, 100), kPopoverStyle);
    window->setLevel(UXStatusWindowLevel);
    window->setContentView(new UXView(QRectF(0, 0, 100, 100)));
    // Escape closes it, as a window and as a popover, also where no window
    // system frame offers a close button.
    window->setClosesOnEscape(true);
    // The program's own notification windows never cover it.
    window->setReservesScreenArea(true);
    m_Window = window;
    // Both callbacks capture a plain this, which holds only because the destructor clears the
    // subscriptions.
    m_Subscriptions += window->didResignKey.subscribe([this] { windowDidResignKey(); });
    m_Subscriptions += window->willClose.subscribe([this] { windowWillClose(); });
}

UXPopover::~UXPopover()
{
    // Cleared before the window goes, so a popover destroyed while shown does not tell its
    // delegate that it closed.
    m_Subscriptions.clear();
    delete m_Window.data();
}

UXBaseWindow *UXPopover::window() const
{
    return m_Window;
}

UXView *UXPopover::contentView() const
{
    return m_ContentView;
}

void UXPopover::setContentView(UXView *view)
{
    // Setting the same view again must stop here, or the delete below would destroy the view being
    // set. Without a window the view is not taken over and stays the caller's.
    if (!m_Window || view == m_ContentView)
        return;
    // The popover owns its content: a replaced view is deleted, not handed back.
    delete m_ContentView.data();
    m_ContentView = view;
    if (!view)
        return;
    UXView *frameView = m_Window->contentView();
    // The window takes the size of the view, not the other way round.
    const QSizeF size = view->frame().size();
    m_Window->setContentSize(size);
    // Window, frame view and content all have the final size before the view is added, so the
    // autoresizing starts from matching frames.
    frameView->setFrame(QRectF(QPointF(0, 0), size));
    view->setFrame(QRectF(QPointF(0, 0), size));
    view->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    frameView->addSubview(view);
}

QSizeF UXPopover::contentSize() const
{
    const UXView *view = contentView();
    return view ? view->frame().size() : QSizeF();
}

void UXPopover::showRelativeToRect(const QRectF &positioningRect, UXRectEdge preferredEdge)
{
    if (m_Shown || !m_Window)
        return;
    // Told before the content size is read, so the delegate can still set or resize the content.
    if (const auto delegate = m_Delegate.lock())
        delegate->popoverWillShow(*this);
    if (!m_Window)
        return;
    m_AsWindow = false;
    // Only the textured background is carried over; the rest of the style is replaced, which
    // removes the title bar left by an earlier showAsWindow().
    const unsigned kept = m_Window->styleMask() & UXWindowStyleMaskTexturedBackground;
    m_Window->setStyleMask(kPopoverStyle | kept);
    m_Window->setLevel(UXStatusWindowLevel);
    const QRectF visible = m_VisibleFrameOverride ? *m_VisibleFrameOverride
                                                  : UX::visibleScreenFrameForPoint(positioningRect.center());
    // Without content, or with an empty one, the window keeps its present size.
    const QSizeF size = contentSize().isEmpty() ? m_Window->frame().size() : contentSize();
    m_Window->setFrame(UX::popoverFrameForPositioningRect(positioningRect, size, visible, preferredEdge));
    m_Shown = true;
    m_Window->makeKeyAndOrderFront();
}

void UXPopover::showAsWindow(const QString &title)
{
    if (m_Shown || !m_Window)
        return;
    m_AsWindow = true;
    if (const auto delegate = m_Delegate.lock())
        delegate->popoverWillShow(*this);
    // The delegate may have deleted the window or shown the popover itself. In the second case
    // m_AsWindow stays as that nested showing left it; if nothing is shown it goes back to false.
    if (!m_Window || m_Shown) {
        m_AsWindow = m_Shown && m_AsWindow;
        return;
    }
    const unsigned kept = m_Window->styleMask() & UXWindowStyleMaskTexturedBackground;
    m_Window->setStyleMask(kWindowStyle | kept);
    m_Window->setLevel(UXNormalWindowLevel);
    m_Window->setWindowTitle(title);
    const QRectF visible = mainVisibleFrame();
    const QSizeF size = contentSize().isEmpty() ? m_Window->frame().size() : contentSize();
    m_Window->setFrame(UX::frameAtTopRightOfRect(size, visible, m_Window->systemFrameInsets()));
    m_Shown = true;
    // An override need not match a real screen, and fitting the window to one could undo the
    // placement just made.
    if (!m_VisibleFrameOverride)
        m_Window->constrainToVisibleScreen();
    m_Window->makeKeyAndOrderFront();
}

QRectF UXPopover::mainVisibleFrame() const
{
    return m_VisibleFrameOverride ? *m_VisibleFrameOverride : UXScreen::mainVisibleFrame();
}

void UXPopover::orderFront()
{
    if (!m_Shown || !m_Window)
        return;
    if (m_Window->isMinimized())
        m_Window->showNormal();
    m_Window->makeKeyAndOrderFront();
}

void UXPopover::close()
{
    if (!m_Shown)
        return;
    // Cleared before the window is ordered out: if that costs it the key status or closes it, the
    // handlers below find nothing shown and do not report the close again.
    m_Shown = false;
    if (m_Window)
        m_Window->orderOut();
    didClose();
}

void UXPopover::windowDidResignKey()
{
    // An ordinary window stays when another one becomes active.
    if (m_Shown && !m_AsWindow && m_Behavior != UXPopoverBehaviorApplicationDefined)
        close();
}

// For a closing that did not start in close(). The window is already going, so it is not ordered
// out here.
void UXPopover::windowWillClose()
{
    if (!m_Shown)
        return;
    m_Shown = false;
    didClose();
}

void UXPopover::didClose()
{
    // The lock keeps the delegate alive during the call. m_Shown is already false, so the delegate
    // may show the popover again from here.
    if (const auto delegate = m_Delegate.lock())
        delegate->popoverDidClose(*this);
}
