// UXQuestionWindow: the window of a question only the user may answer (the
// firewall's connection questions, the camera and microphone questions).
// Its controller fills it and calls showQuestion(); an answer orders it out.
//
//   controller fills the labels ...;
//   m_Window->center();
//   m_Window->showQuestion();      // every question, the next one in the same window too
//   ...
//   m_Window->orderOut();          // answered
//   m_Window->setClosable(true);   // the question is over, the window says so
//
// Nothing but a deliberate press of one of its buttons answers it:
// - It waits for its answer: titled without a close button, and the window
//   system's close requests are refused (the program's own close, as its
//   quit closes every window, goes through). Escape and Return answer
//   nothing (no default or cancel button).
// - Every question shown opens with no control focused, so a key typed for
//   another program (a Space between two words) presses nothing; Tab goes
//   to the first control, then Space presses it.
// - For a moment after each showing (inputGuardDuration()) the window
//   takes no click and no key: the second click of a double-click made on
//   the question before, or a key typed before the window came up, reaches
//   no button. Presses made by the program (performClick) are not held.
// - It is the dialog kind of window with a fixed size (minimum = maximum),
//   so window managers offer no maximise. While a question is shown, a
//   window minimised, maximised or made full screen by the window manager
//   comes back on a later turn: normal, raised, focused on nothing and
//   guarded again, as any showing is.
// - It stays in front of the program's other windows while it waits: as
//   one of them shows, hides, becomes active, is raised or takes a click
//   (after which the window manager may raise it), the question is raised
//   again on a later turn, without taking the keyboard from that window.
//   The window manager's "above" layer holds every window of a level above
//   normal, so the level alone orders nothing among the program's own.
//   Another question window is left where it is. What the window manager
//   restacks on its own (a click on a frame it draws, a dialog raised with
//   the window it belongs to) it tells in its stacking order
//   (UXWindowStacking): a question found below another window of the
//   program there is raised again too.
// - A modal window of the program (a file chooser, the message the chooser
//   or a sheet opens) blocks it from input. Meanwhile the question waits
//   behind the modal windows, which stay in front of it and keep the
//   keyboard (Return and Escape go to the window the user sees on top);
//   shown then, it does not ask for the keyboard (the window system would
//   hand it on to the modal window). It says why it takes no answer: the
//   controller greys its answers while isWaitingForModalWindow(), and the
//   window's note (addModalWindowNote) says what to close first. When the
//   modal window ends, the question comes to the front again, guarded
//   again; one that has not had the keyboard yet takes it, focused on
//   nothing.
// - A window whose question is over (the daemon no longer asks it) may be
//   closed (setClosable()): the window system's close request and Escape
//   close it, and didClose fires on a later turn. A question shown anew
//   is not closable.
//
// The time runs on the scheduler's clock (tests drive it). Main thread.
#pragma once

#include "base/KRSignal.h"
#include "UX/toolkit/UXBaseWindow.h"

#include <QList>
#include <QPointer>
#include <QSizeF>

#include <optional>

class QCloseEvent;
class QEvent;
class QHideEvent;
class UXLabel;

class UXQuestionWindow : public UXBaseWindow
{
public:
    explicit UXQuestionWindow(const QSizeF &size);
    ~UXQuestionWindow() override;

    // Shows the window in front of the others at the status level, as
    // described above (focus, guard, back from minimised).
    void showQuestion();
    // Hides the window between questions (and drops the guard).
    void orderOut();

    // Clicks and keys are refused now.
    bool isGuardingInput() const;
    // How long a showing refuses clicks and keys, in seconds: longer than a
    // double-click takes on this desktop (0.75 s at least, 1.5 s at most).
    static double inputGuardDuration();
    static constexpr double kMinimumInputGuard = 0.75;
    static constexpr double kMaximumInputGuard = 1.5;

    // A modal window of the program blocks the question shown: it takes
    // no answer until that window ends.
    bool isWaitingForModalWindow() const { return m_Waiting; }
    // Fired as that changes; the controller greys its answers meanwhile.
    KRSignal<> waitingForModalWindowDidChange;
    // Adds to the content view the line that says what to close first,
    // shown only while the question waits for a modal window. The frame is
    // in the content's coordinates, laid out left to right: add it before
    // the content is mirrored.
    UXLabel *addModalWindowNote(const QRectF &frame);
    UXLabel *modalWindowNote() const { return m_ModalWindowNote; }
    // What the note says of the modal window on top.
    static QString modalWindowNoteText(const QWidget *modalWindow);

    // Whether the user may close the window (its question is over).
    void setClosable(bool closable);
    bool isClosable() const { return m_Closable; }
    // Fired on a later turn after the window was closed while closable.
    KRSignal<> didClose;

protected:
    bool isDialog() const override { return true; }
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void guardInput();
    void endGuard();
    // The application-wide filter is there while the window guards or
    // watches the program's other windows.
    void updateFilter();
    // Minimised, maximised or full screen.
    bool isOutOfItsPlace() const;
    void comeBack();
    // A modal window of the program blocks input to this one.
    bool isBlockedByModalWindow() const;
    // An event that may have put another window of the program over this one.
    void noticeOtherWindow(QObject *watched, const QEvent *event);
    // A window of the program the question stays in front of.
    bool isOtherWindowOfTheProgram(const QWidget *window) const;
    // The window manager's stacking order is followed while a question waits.
    void followStacking(bool follow);
    void stackingChanged();
    // Raised on a later turn (once however many ask in one turn), unless
    // a modal window blocks it then.
    void raiseLater();
    void raiseUnlessBlocked();
    // The waiting state and the note, as the modal windows are now.
    void refreshWaiting();
    void refreshWaitingLater();
    // Calls member on a later turn, once however often it is asked for
    // before then; scheduled is true meanwhile.
    void callLater(bool UXQuestionWindow::*scheduled, void (UXQuestionWindow::*member)());
    // The program's modal windows raised over it, bottom to top.
    void keepModalWindowsInFront();

    double m_GuardEnd = 0;
    bool m_Guarding = false;
    bool m_Watching = false; // a question is shown: the other windows are watched
    bool m_FilterInstalled = false;
    bool m_ComeBackScheduled = false;
    bool m_RaiseScheduled = false;
    bool m_Blocked = false;     // as Qt last told
    bool m_OwesKeyboard = false; // shown while blocked: takes the keyboard once unblocked
    bool m_Exposed = false;      // the window system shows the window
    bool m_Waiting = false;      // as last told
    bool m_RefreshScheduled = false;
    bool m_Closable = false;
    QPointer<UXLabel> m_ModalWindowNote;
    KRSubscriptions m_StackingSubscriptions;
    std::optional<QList<WId>> m_LastStacking; // as last read while a question waits
};
