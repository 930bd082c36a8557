#include "UX/shared/UXQuestionWindow.h"

#include "base/KRScheduler.h"
#include "base/KRWhileAlive.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXView.h"
#include "UX/toolkit/UXWindowStacking.h"
#include "UX/toolkit/UXX11.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHideEvent>
#include <QStyleHints>
#include <QWindow>

#include <algorithm>

namespace {

constexpr Qt::WindowStates kOutOfPlace = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

// What the user does with the pointer or the keyboard.
bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

// What may put a window over others: it shows, hides (the window manager
// raises another in its place), becomes active or is raised.
bool isStackingChange(QEvent::Type type)
{
    return type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowActivate ||
           type == QEvent::ZOrderChange;
}

// The window system's window of a top-level widget (0: none yet). Its
// own id may be stale: a change of flags makes the window anew.
WId nativeWindowId(const QWidget *widget)
{
    const QWindow *handle = widget->windowHandle();
    return handle && handle->handle() ? handle->winId() : 0;
}

bool isApplicationModalWindow(const QWidget *window)
{
    return window->isWindow() && window->isVisible() && window->windowModality() == Qt::ApplicationModal;
}

// The program's application-modal windows shown, bottom to top as Qt
// stacks them: the one that has the input last, after the modal windows it
// belongs to (a chooser's message after the chooser).
QList<QWidget *> modalWindowsBottomToTop(const QWidget *except)
{
    QList<QWidget *> others;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window != except && isApplicationModalWindow(window))
            others.append(window);
    }
    QList<QWidget *> chain;
    for (QWidget *window = QApplication::activeModalWidget(); window;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
        if (others.removeOne(window))
            chain.prepend(window);
    }
    return others + chain;
}

} // namespace

UXQuestionWindow::UXQuestionWindow(const QSizeF &size)
    : UXBaseWindow(QRectF(QPointF(0, 0), size), UXWindowStyleMaskTitled)
{
    // The dialog kind (the base made a plain window) and a size the window
    // manager cannot change: no maximise to spread it over the screen.
    applyWindowFlags();
    setFixedSize(size.toSize());
}

UXQuestionWindow::~UXQuestionWindow()
{
    m_Guarding = false;
    m_Watching = false;
    updateFilter();
}

double UXQuestionWindow::inputGuardDuration()
{
    // The desktop's double-click time, with room for a slow hand.
    const double doubleClick = QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
    return std::clamp(doubleClick + 0.25, kMinimumInputGuard, kMaximumInputGuard);
}

void UXQuestionWindow::showQuestion()
{
    setClosable(false);
    setLevel(UXStatusWindowLevel);
    if (isOutOfItsPlace())
        setWindowState(windowState() & ~kOutOfPlace);
    // No control focused: a key meant for another program presses nothing.
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    guardInput();
    m_Watching = true;
    updateFilter();
    followStacking(true);
    // Blocked, it waits behind the modal windows and takes the keyboard only
    // once they have ended: asked for it now, it would pass it on to them.
    m_OwesKeyboard = isBlockedByModalWindow();
    refreshWaiting();
    setAttribute(Qt::WA_ShowWithoutActivating, m_OwesKeyboard);
    if (m_OwesKeyboard) {
        show();
        keepModalWindowsInFront();
    } else {
        makeKeyAndOrderFront();
    }
    if (UXView *content = contentView())
        content->setFocus(Qt::OtherFocusReason);
}

void UXQuestionWindow::orderOut()
{
    setClosable(false);
    endGuard();
    m_Watching = false;
    m_OwesKeyboard = false;
    m_Exposed = false;
    updateFilter();
    followStacking(false);
    refreshWaiting();
    // Hidden first: a visible window whose level changes is shown again,
    // anew, by the window manager wherever it likes.
    UXBaseWindow::orderOut();
    setLevel(UXNormalWindowLevel);
}

bool UXQuestionWindow::isGuardingInput() const
{
    return m_Guarding && KRScheduler::current().now() < m_GuardEnd;
}

void UXQuestionWindow::guardInput()
{
    m_GuardEnd = KRScheduler::current().now() + inputGuardDuration();
    m_Guarding = true;
    updateFilter();
}

void UXQuestionWindow::endGuard()
{
    m_Guarding = false;
    updateFilter();
}

void UXQuestionWindow::updateFilter()
{
    // Input reaches the widget under the pointer or the focused one, never
    // the window first, and the other windows' events reach them: both are
    // watched on their way in.
    const bool wanted = (m_Guarding || m_Watching) && qApp;
    if (wanted == m_FilterInstalled)
        return;
    m_FilterInstalled = wanted;
    if (wanted)
        qApp->installEventFilter(this);
    else if (qApp)
        qApp->removeEventFilter(this);
}

bool UXQuestionWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (m_Watching)
        noticeOtherWindow(watched, event);
    if (!m_Guarding || !isUserInput(event->type()))
        return UXBaseWindow::eventFilter(watched, event);
    if (!isGuardingInput()) {
        endGuard(); // its time is over
        return false;
    }
    const auto *widget = qobject_cast<QWidget *>(watched);
    if (widget && widget->window() == this) {
        event->accept();
        return true; // too early to be an answer
    }
    return false;
}

void UXQuestionWindow::setClosable(bool closable)
{
    m_Closable = closable;
    setClosesOnEscape(closable);
}

void UXQuestionWindow::closeEvent(QCloseEvent *event)
{
    // The user's close request (the window system's) is refused: only an
    // answer takes the question away. The program's own (its quit closes
    // every window) goes through, and so does any once the question is over.
    if (event->spontaneous() && !m_Closable) {
        event->ignore();
        return;
    }
    const bool over = m_Closable;
    UXBaseWindow::closeEvent(event);
    if (!over || !event->isAccepted())
        return;
    setClosable(false);
    KRScheduler::current().post(0, KR::whileAlive(this, [](const auto &self) { self->didClose.fire(); }));
}

bool UXQuestionWindow::isOutOfItsPlace() const
{
    return windowState().testAnyFlags(kOutOfPlace);
}

void UXQuestionWindow::changeEvent(QEvent *event)
{
    UXBaseWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isVisible() || !isOutOfItsPlace())
        return;
    // A question is waiting: the window manager may not hide it. Back on a
    // later turn, out of the window manager's own handling of the change.
    callLater(&UXQuestionWindow::m_ComeBackScheduled, &UXQuestionWindow::comeBack);
}

void UXQuestionWindow::comeBack()
{
    if (!isVisible() || !isOutOfItsPlace())
        return;
    showNormal();
    showQuestion();
}

void UXQuestionWindow::hideEvent(QHideEvent *event)
{
    UXBaseWindow::hideEvent(event);
    if (event->spontaneous())
        return; // minimised: it comes back
    // The program hid it (its quit closes every window): nothing waits.
    m_Watching = false;
    m_OwesKeyboard = false;
    m_Exposed = false;
    updateFilter();
    followStacking(false);
    refreshWaiting();
}

bool UXQuestionWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WindowBlocked) {
        m_Blocked = true;
        refreshWaiting();
    } else if (event->type() == QEvent::WindowUnblocked) {
        m_Blocked = false;
        refreshWaiting();
        if (m_Watching && isVisible()) {
            // The modal window has ended: the window manager gives its place
            // to the window it belonged to. The question goes in front of it,
            // taking the keyboard it has not had yet as any showing does, and
            // its answers, greyed until now, take no click for a moment (the
            // second click of a double-click that closed the modal window).
            guardInput();
            if (m_OwesKeyboard) {
                KRScheduler::current().post(0, KR::whileAlive(this, [](const auto &self) {
                    if (self->m_Watching && self->m_OwesKeyboard && self->isVisible() &&
                        !self->isBlockedByModalWindow())
                        self->showQuestion();
                }));
            } else {
                raiseLater();
            }
        }
    }
    return UXBaseWindow::event(event);
}

bool UXQuestionWindow::isBlockedByModalWindow() const
{
    // Qt tells a window it has shown; one to show is blocked by an
    // application-modal window of another.
    if (m_Blocked)
        return true;
    const QWidget *modal = QApplication::activeModalWidget();
    return modal && modal != this && modal->windowModality() == Qt::ApplicationModal;
}

void UXQuestionWindow::noticeOtherWindow(QObject *watched, const QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Expose) {
        // Mapped by the window manager, which may have put it under the
        // window that has the keyboard: a raise asked for before that is lost.
        QWindow *handle = windowHandle();
        if (!handle || watched != handle)
            return;
        const bool exposed = handle->isExposed();
        if (exposed && !m_Exposed)
            raiseLater();
        m_Exposed = exposed;
        return;
    }
    const bool stacking = isStackingChange(type);
    if (!stacking && type != QEvent::MouseButtonPress)
        return;
    const auto *widget = qobject_cast<const QWidget *>(watched);
    if (!widget || (stacking && !widget->isWindow()))
        return;
    if (!isOtherWindowOfTheProgram(widget->window()))
        return;
    // A modal window that came or went may change what the note says.
    if (type == QEvent::Show || type == QEvent::Hide)
        refreshWaitingLater();
    raiseLater();
}

bool UXQuestionWindow::isOtherWindowOfTheProgram(const QWidget *window) const
{
    if (!window || window == this || dynamic_cast<const UXQuestionWindow *>(window))
        return false;
    // Menus, lists and tool tips float over everything by themselves.
    const Qt::WindowType kind = window->windowType();
    return kind == Qt::Window || kind == Qt::Dialog || kind == Qt::Tool;
}

void UXQuestionWindow::followStacking(bool follow)
{
    m_LastStacking.reset();
    if (!follow) {
        m_StackingSubscriptions.clear();
        return;
    }
    if (m_StackingSubscriptions.isEmpty())
        m_StackingSubscriptions += UXWindowStacking::shared().subscribe(
            KR::whileAlive(this, [](const auto &self) { self->stackingChanged(); }));
}

void UXQuestionWindow::stackingChanged()
{
    if (!m_Watching || !isVisible())
        return;
    std::optional<QList<WId>> order = UXWindowStacking::shared().order();
    // The same order told again (or one the window manager kept despite
    // a raise) asks nothing new.
    if (!order || order == m_LastStacking)
        return;
    m_LastStacking = order;
    const WId own = nativeWindowId(this);
    if (isBlockedByModalWindow()) {
        // Waiting: the modal windows stay in front of it.
        for (const QWidget *modal : modalWindowsBottomToTop(this)) {
            if (const WId id = nativeWindowId(modal); own && id && UX::isStackedBelowAnyOf(*order, id, {own})) {
                keepModalWindowsInFront();
                break;
            }
        }
        return;
    }
    QList<WId> others;
    for (const QWidget *window : QApplication::topLevelWidgets()) {
        if (const WId id = nativeWindowId(window); id && isOtherWindowOfTheProgram(window) && window->isVisible())
            others.append(id);
    }
    if (own && UX::isStackedBelowAnyOf(*order, own, others))
        raiseLater();
}

void UXQuestionWindow::raiseLater()
{
    callLater(&UXQuestionWindow::m_RaiseScheduled, &UXQuestionWindow::raiseUnlessBlocked);
}

void UXQuestionWindow::raiseUnlessBlocked()
{
    if (m_Watching && isVisible() && !isBlockedByModalWindow())
        orderFront();
}

void UXQuestionWindow::keepModalWindowsInFront()
{
    for (QWidget *modal : modalWindowsBottomToTop(this))
        modal->raise();
    UX::X11::flush();
}

UXLabel *UXQuestionWindow::addModalWindowNote(const QRectF &frame)
{
    UXView *content = contentView();
    Q_ASSERT_X(content && !m_ModalWindowNote, "UXQuestionWindow::addModalWindowNote", "no content, or a note already");
    auto *note = new UXLabel(frame);
    note->setHcenterAlignment(false);
    note->setAlignment(UXTextAlignmentNatural);
    note->setLineBreakMode(UXLineBreakByWordWrapping);
    note->setFont(UX::boldSystemFontOfSize(12));
    note->setColor(UX::velkaPopoverErrorColor());
    note->setHidden(true);
    content->addSubview(note);
    m_ModalWindowNote = note;
    refreshWaiting();
    return note;
}

QString UXQuestionWindow::modalWindowNoteText(const QWidget *modalWindow)
{
    if (qobject_cast<const QFileDialog *>(modalWindow))
        return UX::localizedString("Close the open file chooser first.");
    return UX::localizedString("Close the open message first.");
}

void UXQuestionWindow::refreshWaiting()
{
    const bool waiting = m_Watching && isBlockedByModalWindow();
    if (m_ModalWindowNote) {
        if (waiting)
            m_ModalWindowNote->setTitle(modalWindowNoteText(QApplication::activeModalWidget()));
        m_ModalWindowNote->setHidden(!waiting);
    }
    if (waiting == m_Waiting)
        return;
    m_Waiting = waiting;
    waitingForModalWindowDidChange.fire();
}

void UXQuestionWindow::refreshWaitingLater()
{
    callLater(&UXQuestionWindow::m_RefreshScheduled, &UXQuestionWindow::refreshWaiting);
}

void UXQuestionWindow::callLater(bool UXQuestionWindow::*scheduled, void (UXQuestionWindow::*member)())
{
    if (this->*scheduled)
        return;
    this->*scheduled = true;
    KRScheduler::current().post(0, KR::whileAlive(this, [scheduled, member](const auto &self) {
        self->*scheduled = false;
        (self->*member)();
    }));
}
