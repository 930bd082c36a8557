// UXSheetSession: the bookkeeping of a controller that shows its own sheet
// window on one window at a time. It notes the window a run is on, hears
// that window take the sheet off (didEndSheet) or go away, and tells its
// owner once per run that the run is over.
//
//   UXSheetSession m_Session{[this] { sheetDidEnd(); }};   // a member
//
//   m_Session.end(-1001);                         // open elsewhere: that run ends
//   ...                                           // fill the sheet
//   m_Session.begin(window, m_SheetWindow, [weak](long code) { ... });
//   m_Session.end(1);                             // a button of the sheet
//
// A run is over when the window takes the sheet off, when end() takes out a
// sheet still waiting for its turn there (it never showed, and the window
// fires no signal for it), or when the window is destroyed. The completion
// goes to the window as it is (UXBaseWindow::beginSheet). Main thread.
#pragma once

#include "base/KRSignal.h"

#include <QObject>
#include <QPointer>

#include <functional>

class UXBaseWindow;

class UXSheetSession : public QObject
{
public:
    // ended runs at the end of each run, after the session has forgotten
    // the window (isOpen() is false in it).
    explicit UXSheetSession(std::function<void()> ended);
    ~UXSheetSession() override;

    // Shows the sheet on the window, after any sheet attached there.
    void begin(UXBaseWindow *window, UXBaseWindow *sheet, std::function<void(long returnCode)> completion);
    // Ends the open run with the code; nothing when none is open.
    void end(long returnCode);

    bool isOpen() const { return m_ParentWindow; }
    // The window of the open run (null when none is open).
    UXBaseWindow *parentWindow() const { return m_ParentWindow; }
    // Whether the open run's sheet is attached to its window (not waiting).
    bool isAttached() const;

private:
    void runEnded();

    std::function<void()> m_Ended;
    QPointer<UXBaseWindow> m_Sheet;
    QPointer<UXBaseWindow> m_ParentWindow;
    KRSubscriptions m_ParentSubscriptions;
    QMetaObject::Connection m_ParentDestroyed;
};
