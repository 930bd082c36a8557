#include "UX/shared/UXQuestionWindow.h"

#include "base/KRScheduler.h"
#include "base/KRWhileAlive.h"
#include "UX/toolkit/UXView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QStyleHints>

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
    endGuard();
}

double UXQuestionWindow::inputGuardDuration()
{
    // The desktop's double-click time, with room for a slow hand.
    const double doubleClick = QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
    return std::clamp(doubleClick + 0.25, kMinimumInputGuard, kMaximumInputGuard);
}

void UXQuestionWindow::showQuestion()
{
    setLevel(UXStatusWindowLevel);
    if (isOutOfItsPlace())
        setWindowState(windowState() & ~kOutOfPlace);
    // No control focused: a key meant for another program presses nothing.
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    guardInput();
    makeKeyAndOrderFront();
    if (UXView *content = contentView())
        content->setFocus(Qt::OtherFocusReason);
}

void UXQuestionWindow::orderOut()
{
    endGuard();
    setLevel(UXNormalWindowLevel);
    UXBaseWindow::orderOut();
}

bool UXQuestionWindow::isGuardingInput() const
{
    return m_Guarding && KRScheduler::current().now() < m_GuardEnd;
}

void UXQuestionWindow::guardInput()
{
    m_GuardEnd = KRScheduler::current().now() + inputGuardDuration();
    if (m_Guarding)
        return;
    m_Guarding = true;
    // Input reaches the widget under the pointer or the focused one, never
    // the window first: watch it on its way in.
    qApp->installEventFilter(this);
}

void UXQuestionWindow::endGuard()
{
    if (!m_Guarding)
        return;
    m_Guarding = false;
    if (qApp)
        qApp->removeEventFilter(this);
}

bool UXQuestionWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_Guarding || !isUserInput(event->type()))
        return UXBaseWindow::eventFilter(watched, event);
    if (!isGuardingInput()) {
        endGuard(); // its time is over: nothing to watch any more
        return false;
    }
    const auto *widget = qobject_cast<QWidget *>(watched);
    if (widget && widget->window() == this) {
        event->accept();
        return true; // too early to be an answer
    }
    return false;
}

void UXQuestionWindow::closeEvent(QCloseEvent *event)
{
    // The user's close request (the window system's) is refused: only an
    // answer takes the question away. The program's own (its quit closes
    // every window) goes through.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    UXBaseWindow::closeEvent(event);
}

bool UXQuestionWindow::isOutOfItsPlace() const
{
    return windowState().testAnyFlags(kOutOfPlace);
}

void UXQuestionWindow::changeEvent(QEvent *event)
{
    UXBaseWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isVisible() || !isOutOfItsPlace() || m_ComeBackScheduled)
        return;
    // A question is waiting: the window manager may not hide it. Back on a
    // later turn, out of the window manager's own handling of the change.
    m_ComeBackScheduled = true;
    KRScheduler::current().post(0, KR::whileAlive(this, [](const auto &self) {
        self->m_ComeBackScheduled = false;
        self->comeBack();
    }));
}

void UXQuestionWindow::comeBack()
{
    if (!isVisible() || !isOutOfItsPlace())
        return;
    showNormal();
    showQuestion();
}
