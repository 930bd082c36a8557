#include "UX/toolkit/UXBaseWindow.h"

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/UXControl.h"
#include "UX/toolkit/UXScreen.h"
#include "UX/toolkit/UXView.h"
#include "UX/toolkit/UXX11.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace UX {

namespace {

double primaryScreenHeight()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0.0;
}

} // namespace

QRectF screenRectFromGlobal(const QRectF &global)
{
    return QRectF(global.x(), primaryScreenHeight() - global.y() - global.height(), global.width(), global.height());
}

QRectF globalRectFromScreen(const QRectF &screen)
{
    return screenRectFromGlobal(screen); // the mirror is its own inverse
}

QList<int> keyViewOrder(const QList<QRectF> &rects, bool rightToLeft)
{
    QList<int> remaining;
    for (int i = 0; i < rects.size(); ++i)
        remaining.append(i);
    std::stable_sort(remaining.begin(), remaining.end(), [&](int a, int b) {
        return rects.at(a).top() < rects.at(b).top();
    });
    QList<int> order;
    while (!remaining.isEmpty()) {
        const QRectF &first = rects.at(remaining.first());
        const double middle = first.top() + first.height() / 2;
        QList<int> row{remaining.takeFirst()};
        for (auto it = remaining.begin(); it != remaining.end();) {
            if (rects.at(*it).top() < middle) {
                row.append(*it);
                it = remaining.erase(it);
            } else {
                ++it;
            }
        }
        std::stable_sort(row.begin(), row.end(), [&](int a, int b) {
            return rightToLeft ? rects.at(a).right() > rects.at(b).right() : rects.at(a).left() < rects.at(b).left();
        });
        order += row;
    }
    return order;
}

} // namespace UX

namespace {

QList<QPointer<UXBaseWindow>> &reservingWindows()
{
    static QList<QPointer<UXBaseWindow>> windows;
    return windows;
}

// Focuses the view a window or sheet opens on, named or its content. A
// text field's text is selected, as Tab leaves it, so that typing replaces
// it, also where the focus reaches the field through focus proxies (a
// content whose proxy is its first field).
void focusOnOpening(QWidget *view)
{
    view->setFocus(Qt::OtherFocusReason);
    QWidget *target = view;
    while (target->focusProxy())
        target = target->focusProxy();
    if (auto *field = qobject_cast<QLineEdit *>(target))
        field->selectAll();
}

} // namespace

namespace UXScreen {

QList<QRectF> reservedFrames()
{
    QList<QRectF> frames;
    for (const QPointer<UXBaseWindow> &window : std::as_const(reservingWindows())) {
        if (!window || !window->isVisible() || window->isMinimized())
            continue;
        const UXEdgeInsets insets = window->systemFrameInsets();
        frames.append(window->frame().adjusted(-insets.left, -insets.bottom, insets.right, insets.top));
    }
    return frames;
}

KRSignal<> &reservedFramesDidChange()
{
    static KRSignal<> signal;
    return signal;
}

} // namespace UXScreen

// Covers the parent window while a sheet is attached: swallows the pointer
// and holds the sheet's content view.
class UXBaseWindow::SheetOverlay : public QWidget
{
public:
    explicit SheetOverlay(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(parent->rect());
    }

protected:
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }
};

UXBaseWindow::UXBaseWindow(const QRectF &contentRect, unsigned styleMask)
    : QWidget(nullptr), m_StyleMask(styleMask), m_BackgroundColor(UX::velkaWindowBackgroundColor())
{
    setAttribute(Qt::WA_QuitOnClose, false);
    setLayoutDirection(Qt::LeftToRight);
    applyWindowFlags();
    setContentView(new UXView(QRectF(QPointF(0, 0), contentRect.size())));
    setFrame(contentRect);
}

UXBaseWindow::~UXBaseWindow()
{
    if (m_ReservesScreenArea) {
        reservingWindows().removeAll(QPointer<UXBaseWindow>(this));
        reservingWindows().removeAll(QPointer<UXBaseWindow>());
        UXScreen::reservedFramesDidChange().fire();
    }
    // A parent ends first: it hands an attached sheet its content back, so
    // the sheet (often its child) never reaches a parent being destroyed.
    if (UXBaseWindow *sheet = m_AttachedSheet) {
        if (sheet->m_ContentView)
            sheet->m_ContentView->setParent(sheet);
        sheet->m_SheetParent = nullptr;
        m_AttachedSheet = nullptr;
    }
    m_PendingSheets.clear();
    // An attached sheet going away takes its content from the parent's overlay.
    if (UXBaseWindow *parent = m_SheetParent) {
        parent->m_AttachedSheet = nullptr;
        parent->m_SheetCompletion = nullptr;
        delete parent->m_SheetOverlay;
        parent->m_SheetOverlay = nullptr;
        m_ContentView = nullptr;
        m_SheetParent = nullptr;
        if (!parent->m_PendingSheets.isEmpty())
            parent->showSheet(parent->m_PendingSheets.takeFirst());
    }
}

UXBaseWindow *UXBaseWindow::windowOf(const QWidget *widget)
{
    return widget ? dynamic_cast<UXBaseWindow *>(widget->window()) : nullptr;
}

void UXBaseWindow::setContentView(UXView *view)
{
    if (view == m_ContentView)
        return;
    delete m_ContentView;
    m_ContentView = view;
    if (!view)
        return;
    view->setParent(this);
    view->setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
    view->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    view->setHidden(false);
    view->QWidget::setVisible(true);
    view->lower();
}

void UXBaseWindow::setStyleMask(unsigned styleMask)
{
    if (styleMask == m_StyleMask)
        return;
    m_StyleMask = styleMask;
    applyWindowFlags();
}

void UXBaseWindow::applyWindowFlags()
{
    const bool visible = isVisible();
    Qt::WindowFlags flags = (m_StyleMask & UXWindowStyleMaskUtilityWindow) ? Qt::Tool
                            : isDialog()                                     ? Qt::Dialog
                                                                             : Qt::Window;
    if (!hasSystemFrame())
        flags |= Qt::FramelessWindowHint;
    else if (!(m_StyleMask & UXWindowStyleMaskClosable))
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint; // a title bar without buttons
    if (m_Level > UXNormalWindowLevel)
        flags |= Qt::WindowStaysOnTopHint;
    if (m_StyleMask & UXWindowStyleMaskNonactivatingPanel)
        flags |= Qt::WindowDoesNotAcceptFocus;
    setWindowFlags(flags);
    if (visible)
        show();
}

QRectF UXBaseWindow::frame() const
{
    return UX::screenRectFromGlobal(QRectF(geometry()));
}

void UXBaseWindow::setFrame(const QRectF &frame)
{
    const QRectF global = UX::globalRectFromScreen(frame);
    const QSize oldSize = size();
    setGeometry(QRect(int(std::lround(global.x())), int(std::lround(global.y())),
                      int(std::lround(global.width())), int(std::lround(global.height()))));
    // An attached sheet's content lives in its parent, which places it.
    if (UXBaseWindow *parent = m_SheetParent; parent && parent->m_AttachedSheet == this) {
        parent->m_SheetContentSize = QSizeF(size());
        parent->layoutSheet();
        if (size() != oldSize)
            parent->attachedSheetDidResize.fire(this);
        return;
    }
    // A hidden window gets its resize event only when shown: follow now.
    if (m_ContentView)
        m_ContentView->setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
    layoutSheet();
}

void UXBaseWindow::setFrameOrigin(const QPointF &origin)
{
    setFrame(QRectF(origin, frame().size()));
}

void UXBaseWindow::setContentSize(const QSizeF &size)
{
    const QRectF old = frame();
    // Keep the top edge where it is, as the platform does.
    setFrame(QRectF(old.x(), old.y() + old.height() - size.height(), size.width(), size.height()));
}

UXEdgeInsets UXBaseWindow::systemFrameInsets() const
{
    const QWindow *handle = windowHandle();
    if (!hasSystemFrame() || !handle)
        return {};
    const QMargins margins = handle->frameMargins();
    return {double(margins.top()), double(margins.left()), double(margins.bottom()), double(margins.right())};
}

void UXBaseWindow::center()
{
    const QRectF area = UXScreen::mainVisibleFrame();
    if (area.isEmpty())
        return;
    setFrame(UX::frameCenteredInRect(frame().size(), area, systemFrameInsets()));
    constrainToVisibleScreen();
}

void UXBaseWindow::constrainToVisibleScreen()
{
    if (m_SheetParent)
        return;
    const UXEdgeInsets insets = systemFrameInsets();
    const QRectF current = frame();
    const QRectF area = UXScreen::visibleFrameForRect(current);
    const QRectF constrained = UX::constrainFrameRect(current, area, insets, QSizeF(minimumSize()));
    if (constrained != current)
        setFrame(constrained);
    // The system tells its frame only once the window is shown.
    m_ConstrainWhenFramed = hasSystemFrame() && insets.top == 0 && insets.left == 0;
    if (m_ConstrainWhenFramed && !isVisible()) {
        // Until then the frame's own top-left corner (the title bar) goes
        // where the window's would: a window system that keeps the window
        // where it is asked to would otherwise put the title bar above it,
        // off the screen at the top, and tell of nothing to correct.
        if (!windowHandle())
            create();
        if (QWindow *handle = windowHandle())
            handle->setFramePosition(UX::globalRectFromScreen(constrained).topLeft().toPoint());
    }
}

void UXBaseWindow::constrainWhenFramed()
{
    if (!m_ConstrainWhenFramed || !isVisible())
        return;
    const UXEdgeInsets insets = systemFrameInsets();
    if (insets.top == 0 && insets.left == 0 && insets.bottom == 0 && insets.right == 0)
        return;
    m_ConstrainWhenFramed = false;
    constrainToVisibleScreen();
}

void UXBaseWindow::setLevel(int level)
{
    if (level == m_Level)
        return;
    const bool wasAbove = m_Level > UXNormalWindowLevel;
    m_Level = level;
    if (wasAbove != (level > UXNormalWindowLevel))
        applyWindowFlags();
}

void UXBaseWindow::setReservesScreenArea(bool reserves)
{
    if (reserves == m_ReservesScreenArea)
        return;
    m_ReservesScreenArea = reserves;
    if (reserves)
        reservingWindows().append(this);
    else
        reservingWindows().removeAll(QPointer<UXBaseWindow>(this));
    if (isVisible())
        UXScreen::reservedFramesDidChange().fire();
}

void UXBaseWindow::reservedAreaChanged()
{
    if (m_ReservesScreenArea)
        UXScreen::reservedFramesDidChange().fire();
}

void UXBaseWindow::setBackgroundColor(const QColor &color)
{
    m_BackgroundColor = color;
    update();
}

namespace {

// Qt leaves a restack in the X connection's buffer until something else
// sends or reads (with the GLib loop, not at the end of the turn): on a
// quiet desktop a raise would wait for the next mouse move. Sent now.
void sendWindowSystemRequests()
{
    UX::X11::flush();
}

} // namespace

void UXBaseWindow::makeKeyAndOrderFront()
{
    m_OrderedFront = true;
    show();
    raise();
    activateWindow();
    sendWindowSystemRequests();
}

void UXBaseWindow::orderFront()
{
    m_OrderedFront = true;
    show();
    raise();
    sendWindowSystemRequests();
}

void UXBaseWindow::orderOut()
{
    hide();
}

bool UXBaseWindow::isKeyWindow() const
{
    if (m_SheetParent)
        return m_SheetParent->QWidget::isActiveWindow();
    return QWidget::isActiveWindow();
}

bool UXBaseWindow::isActiveWindow() const
{
    if (isKeyWindow())
        return true;
    return m_AttachedSheet && m_AttachedSheet->isActiveWindow();
}

// --- Keyboard --------------------------------------------------------------------

UXView *UXBaseWindow::keyViewRoot() const
{
    if (m_AttachedSheet && m_AttachedSheet->m_ContentView)
        return m_AttachedSheet->m_ContentView;
    if (!m_ContentView)
        return nullptr;
    // The frontmost shown view that keeps Tab within itself.
    std::function<UXView *(UXView *)> confining = [&](UXView *view) -> UXView * {
        const QList<UXView *> views = view->subviews();
        for (auto it = views.rbegin(); it != views.rend(); ++it) {
            if ((*it)->isHidden())
                continue;
            if ((*it)->confinesKeyViewLoop())
                return *it;
            if (UXView *found = confining(*it))
                return found;
        }
        return nullptr;
    };
    UXView *found = confining(m_ContentView);
    return found ? found : m_ContentView;
}

QList<QWidget *> UXBaseWindow::keyViewLoop() const
{
    UXView *root = keyViewRoot();
    if (!root || !root->isVisibleTo(this))
        return {};
    QList<QWidget *> candidates;
    std::function<void(QWidget *)> collect = [&](QWidget *widget) {
        for (QObject *child : widget->children()) {
            auto *w = qobject_cast<QWidget *>(child);
            if (!w || w->isWindow() || w->isHidden())
                continue;
            const auto *control = dynamic_cast<const UXControl *>(w);
            const bool takesFocus = (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->focusProxy() &&
                                    !w->size().isEmpty() && (!control || control->isEnabled());
            if (takesFocus)
                candidates.append(w);
            collect(w);
        }
    };
    collect(root);
    QList<QRectF> rects;
    for (QWidget *w : std::as_const(candidates))
        rects.append(QRectF(QRect(w->mapTo(this, QPoint(0, 0)), w->size())));
    QList<QWidget *> loop;
    for (int index : UX::keyViewOrder(rects, UX::uiLayoutDirectionRightToLeft()))
        loop.append(candidates.at(index));
    return loop;
}

bool UXBaseWindow::focusNextPrevChild(bool next)
{
    const QList<QWidget *> loop = keyViewLoop();
    if (loop.isEmpty())
        return true; // nothing to go to: Tab stays put
    QWidget *focused = focusWidget();
    qsizetype index = -1;
    for (QWidget *w = focused; w && index < 0; w = w->parentWidget())
        index = loop.indexOf(w);
    qsizetype target;
    if (index < 0)
        target = next ? 0 : loop.size() - 1;
    else
        target = (index + (next ? 1 : loop.size() - 1)) % loop.size();
    loop.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void UXBaseWindow::keyPressEvent(QKeyEvent *event)
{
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    if (plain && event->key() == Qt::Key_Escape) {
        cancelOperation();
        event->accept();
        return;
    }
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        UXView *root = keyViewRoot();
        if (root && root->performKeyEquivalent(UXEvent::fromKeyEvent(UXEventTypeKeyDown, *event))) {
            event->accept();
            return;
        }
        // A sheet without a default button: Return does nothing.
        if (root && root != m_ContentView) {
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void UXBaseWindow::cancelOperation()
{
    if (UXBaseWindow *sheet = m_AttachedSheet) {
        sheet->cancelOperation();
        return;
    }
    const UXEvent escape =
        UXEvent::keyEvent(UXEventTypeKeyDown, Qt::Key_Escape, QString(QChar(0x1b)));
    UXView *root = keyViewRoot();
    if (root && root->performKeyEquivalent(escape))
        return;
    if (root && root != m_ContentView)
        return; // a sheet of the content's own that has no cancel
    if (m_ClosesOnEscape && !m_SheetParent && isVisible())
        close();
}

void UXBaseWindow::makeFirstResponder(UXView *view)
{
    if (view)
        view->setFocus(Qt::OtherFocusReason);
    else if (QWidget *focused = focusWidget())
        focused->clearFocus();
}

// --- Sheets -------------------------------------------------------------------

void UXBaseWindow::beginSheet(UXBaseWindow *sheet, std::function<void(long returnCode)> completion)
{
    Q_ASSERT_X(sheet && sheet != this, "UXBaseWindow::beginSheet", "not a sheet");
    if (m_AttachedSheet) {
        m_PendingSheets.append({sheet, std::move(completion)});
        return;
    }
    showSheet({sheet, std::move(completion)});
}

void UXBaseWindow::showSheet(const PendingSheet &pending)
{
    UXBaseWindow *sheet = pending.sheet;
    if (!sheet)
        return;
    sheet->hide();
    sheet->m_SheetParent = this;
    m_AttachedSheet = sheet;
    m_SheetCompletion = pending.completion;
    m_SheetContentSize = QSizeF(sheet->size());

    m_FocusBeforeSheet = focusWidget();
    auto *overlay = new SheetOverlay(this);
    m_SheetOverlay = overlay;
    if (UXView *content = sheet->m_ContentView) {
        content->setParent(overlay);
        content->setFrame(QRectF(QPointF(0, 0), m_SheetContentSize));
        content->QWidget::setVisible(true);
    }
    layoutSheet();
    willBeginSheet.fire(sheet);
    if (!m_SheetOverlay || m_AttachedSheet != sheet)
        return; // ended by an observer
    overlay->show();
    overlay->raise();
    // The sheet's named view has the focus, as in a window of its own.
    QWidget *initial = sheet->m_InitialFirstResponder;
    if (initial && sheet->m_ContentView && sheet->m_ContentView->isAncestorOf(initial) &&
        initial->isVisibleTo(sheet->m_ContentView) && initial->isEnabled())
        focusOnOpening(initial);
    else if (sheet->m_ContentView)
        focusOnOpening(sheet->m_ContentView);
}

void UXBaseWindow::layoutSheet()
{
    if (!m_SheetOverlay || !m_AttachedSheet)
        return;
    m_SheetOverlay->setGeometry(rect());
    const QRectF content(0, 0, width(), height());
    const QRectF position = sheetPositioningRectForRect(QRectF(0, content.height(), content.width(), 0));
    const double top = content.height() - position.y();
    const double left = (content.width() - m_SheetContentSize.width()) / 2;
    if (UXView *view = m_AttachedSheet->m_ContentView)
        view->setFrame(QRectF(std::round(left), std::round(top), m_SheetContentSize.width(),
                              m_SheetContentSize.height()));
}

void UXBaseWindow::endSheet(UXBaseWindow *sheet, long returnCode)
{
    if (!sheet)
        return;
    if (sheet != m_AttachedSheet) {
        // One still waiting for its turn leaves the queue unseen.
        for (qsizetype i = 0; i < m_PendingSheets.size(); ++i) {
            if (m_PendingSheets.at(i).sheet != sheet)
                continue;
            std::function<void(long)> completion = m_PendingSheets.takeAt(i).completion;
            if (completion) {
                performAfterDelay(kSheetCompletionDelay, KRRunLoopCommonModes(), KR::whileAlive(this, [completion, returnCode](
                        const auto &) {
                    completion(returnCode);
                }));
            }
            return;
        }
        return;
    }
    // Give the content back to the sheet window, then drop the overlay.
    if (UXView *content = sheet->m_ContentView) {
        content->setParent(sheet);
        content->setFrame(QRectF(QPointF(0, 0), QSizeF(sheet->size())));
        content->QWidget::setVisible(true);
    }
    sheet->m_SheetParent = nullptr;
    m_AttachedSheet = nullptr;
    delete m_SheetOverlay;
    m_SheetOverlay = nullptr;
    // The focus goes back where it was before the sheet.
    if (m_FocusBeforeSheet && m_FocusBeforeSheet->isVisibleTo(this))
        m_FocusBeforeSheet->setFocus(Qt::OtherFocusReason);
    else if (m_ContentView)
        m_ContentView->setFocus(Qt::OtherFocusReason);
    m_FocusBeforeSheet = nullptr;

    std::function<void(long)> completion = std::move(m_SheetCompletion);
    m_SheetCompletion = nullptr;
    if (completion) {
        performAfterDelay(kSheetCompletionDelay, KRRunLoopCommonModes(), KR::whileAlive(this, [completion, returnCode](
                const auto &) {
            completion(returnCode);
        }));
    }
    QPointer<UXBaseWindow> self(this);
    didEndSheet.fire(sheet);
    if (self && !m_AttachedSheet && !m_PendingSheets.isEmpty())
        showSheet(m_PendingSheets.takeFirst());
}

// --- Qt's side ------------------------------------------------------------------

void UXBaseWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // An attached sheet's content lives in its parent, which places it.
    const bool attached = m_SheetParent && m_SheetParent->m_AttachedSheet == this;
    if (m_ContentView && !attached)
        m_ContentView->setFrame(QRectF(QPointF(0, 0), QSizeF(size())));
    layoutSheet();
    didResize.fire();
    constrainWhenFramed();
    reservedAreaChanged();
}

void UXBaseWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    didMove.fire();
    constrainWhenFramed();
    reservedAreaChanged();
}

void UXBaseWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Nothing focused yet: the named view, else the content itself, so that
    // no control looks focused until the user goes to one.
    if (!focusWidget()) {
        if (m_InitialFirstResponder && m_InitialFirstResponder->isVisibleTo(this))
            focusOnOpening(m_InitialFirstResponder);
        else if (m_ContentView)
            focusOnOpening(m_ContentView);
    }
    // Some window systems tell the frame as the window shows.
    constrainWhenFramed();
    reservedAreaChanged();
    if (QWindow *handle = windowHandle(); handle && handle != m_WatchedHandle) {
        if (m_WatchedHandle)
            m_WatchedHandle->removeEventFilter(this);
        m_WatchedHandle = handle;
        m_Exposed = handle->isExposed();
        handle->installEventFilter(this);
    }
}

bool UXBaseWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Expose && watched == m_WatchedHandle) {
        const bool exposed = m_WatchedHandle->isExposed();
        // On screen anew: the window manager has taken the window in, with
        // the state it kept of it, and stacked it where it likes (under the
        // window that has the keyboard, when it does not give it the
        // keyboard). A raise asked for before then is lost: asked again.
        if (exposed && !m_Exposed && m_Level > UXNormalWindowLevel) {
            UX::X11::keepAbove(std::uint32_t(m_WatchedHandle->winId()));
            if (m_OrderedFront) {
                raise();
                sendWindowSystemRequests();
            }
        }
        m_Exposed = exposed;
    }
    return QWidget::eventFilter(watched, event);
}

bool UXBaseWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    // Withdrawn while shown: the window manager took in the withdrawal of an
    // earlier showing only after the window was mapped again (a window
    // hidden before the window manager had it on screen), and the new
    // mapping was lost in it.
    const QWindow *handle = windowHandle();
    if (eventType == QByteArrayLiteral("xcb_generic_event_t") && handle && isVisible()) {
        const auto window = std::uint32_t(handle->winId());
        if (UX::X11::isWithdrawal(message, window))
            UX::X11::map(window);
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void UXBaseWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_Exposed = false;
    reservedAreaChanged();
    if (event->spontaneous())
        return;
    m_ConstrainWhenFramed = false;
    m_OrderedFront = false;
}

void UXBaseWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        if (QWidget::isActiveWindow())
            didBecomeKey.fire();
        else
            didResignKey.fire();
        if (m_AttachedSheet) {
            if (QWidget::isActiveWindow())
                m_AttachedSheet->didBecomeKey.fire();
            else
                m_AttachedSheet->didResignKey.fire();
        }
    } else if (event->type() == QEvent::WindowStateChange) {
        reservedAreaChanged();
        if (isMinimized())
            didMiniaturize.fire();
        else if (static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowMinimized)
            didDeminiaturize.fire();
    }
}

void UXBaseWindow::closeEvent(QCloseEvent *event)
{
    willClose.fire();
    event->accept();
}

void UXBaseWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_BackgroundColor);
}
