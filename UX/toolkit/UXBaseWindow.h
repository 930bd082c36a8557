// UXBaseWindow: a top-level window holding one content view, with the
// platform's screen geometry, levels, key-window notifications and sheets.
// The application's own window classes (and panels) derive from it.
//
//   auto *window = new UXBaseWindow(QRectF(200, 300, 480, 320));
//   window->setContentView(new MyContentView);        // the window owns it
//   window->makeKeyAndOrderFront();
//   m_Subscriptions += window->didBecomeKey.subscribe([this] { refresh(); });
//
//   // A sheet: another window whose content is shown over this one's, just
//   // below sheetPositioningRectForRect(); input to the window is blocked
//   // meanwhile. The completion runs 0.25 s after endSheet().
//   window->beginSheet(sheet, KR::whileAlive(this, [](const auto &self, long code) { ... }));
//   window->endSheet(sheet, 1);
//
// Keyboard. Tab and Shift+Tab go through the controls that take the focus
// in the order the eye reads them (rows from the top, each from the leading
// edge; keyViewLoop()), within the attached sheet while one shows, never
// into what it covers. A window opens with no control focused unless it
// names one (setInitialFirstResponder), so the first Tab goes to the first
// control; a sheet names its own, which has the focus whenever the sheet
// shows. A text field focused so has its text selected, as Tab leaves it:
// typing replaces it. A key the focused view leaves unhandled reaches the window:
// Escape is cancelOperation() (the attached sheet's cancel button, else the
// window's, else closing the window when it closes on Escape, as panels the
// user may close do); Return clicks the default button, if there is one
// (UXButton::setKeyEquivalent).
//
// Sheets follow one rule for Return: the sheet names its default button
// (the button of the default action) with the Return key equivalent, and
// Return pressed anywhere in the sheet that no control takes for itself
// (text fields end their editing and pass it on) presses that button, as a
// click does, while it is enabled and shown. A sheet that names none takes
// Return and does nothing with it. No sheet handles Return on its own.
//
// Frames are in screen points with y growing upwards from the bottom of the
// primary screen. The content view fills the window and is resized with it.
// A level above 0 keeps the window above normal ones (the platform's finer
// ordering of levels is not available here), also when the window manager
// lost that state while the window was hidden and shown again at once; one
// ordered to the front is raised again once the window manager has it on
// screen (it may stack a window it takes in under the one that has the
// keyboard, also when it puts it back into the "above" layer). A
// shown window the window manager withdraws (taking in late the withdrawal
// of an earlier showing) is shown again. Closing hides the window; the
// owner deletes it. Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "UX/toolkit/UXGeometry.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>

class QWindow;
class UXView;

enum UXWindowStyleMaskOptions : unsigned {
    UXWindowStyleMaskBorderless = 0,
    UXWindowStyleMaskTitled = 1 << 0,
    UXWindowStyleMaskClosable = 1 << 1,
    UXWindowStyleMaskMiniaturizable = 1 << 2,
    UXWindowStyleMaskResizable = 1 << 3,
    UXWindowStyleMaskUtilityWindow = 1 << 4,
    UXWindowStyleMaskNonactivatingPanel = 1 << 7,
    UXWindowStyleMaskTexturedBackground = 1 << 8,
    UXWindowStyleMaskFullSizeContentView = 1 << 15,
};

enum UXWindowLevel : int {
    UXNormalWindowLevel = 0,
    UXFloatingWindowLevel = 3,
    UXModalPanelWindowLevel = 8,
    UXMainMenuWindowLevel = 24,
    UXStatusWindowLevel = 25,
    UXPopUpMenuWindowLevel = 101,
};

class UXBaseWindow : public QWidget
{
public:
    explicit UXBaseWindow(const QRectF &contentRect = QRectF(0, 0, 400, 300),
                          unsigned styleMask = UXWindowStyleMaskTitled | UXWindowStyleMaskClosable |
                                               UXWindowStyleMaskMiniaturizable | UXWindowStyleMaskResizable);
    ~UXBaseWindow() override;

    // The window of a widget (any widget inside it), or null.
    static UXBaseWindow *windowOf(const QWidget *widget);

    UXView *contentView() const { return m_ContentView; }
    // Takes ownership; the previous content view is deleted.
    virtual void setContentView(UXView *view);

    unsigned styleMask() const { return m_StyleMask; }
    virtual void setStyleMask(unsigned styleMask);

    // Screen points, y up from the primary screen's bottom edge.
    QRectF frame() const;
    virtual void setFrame(const QRectF &frame);
    void setFrameOrigin(const QPointF &origin);
    // Keeps the top edge. An attached sheet is laid out again on its parent,
    // which tells attachedSheetDidResize.
    void setContentSize(const QSizeF &size);
    // The window draws its own decorations, so frame and content coincide
    // unless a subclass says otherwise.
    virtual QRectF frameRectForContentRect(const QRectF &contentRect) const { return contentRect; }
    virtual QRectF contentRectForFrameRect(const QRectF &frameRect) const { return frameRect; }
    // What the window system draws around the window (a title bar at the
    // top, borders), as far as it has told; none for a window that draws
    // its own.
    UXEdgeInsets systemFrameInsets() const;
    // Centred on the main screen's visible frame, wholly on it.
    void center();
    // Moves the window onto the visible frame of its screen so that it lies
    // there wholly, its system frame included (a window larger than that is
    // made smaller, not below its minimum size). A window the system frames
    // is checked again once the system has told the frame's size.
    void constrainToVisibleScreen();

    int level() const { return m_Level; }
    void setLevel(int level);

    // While shown, the program's windows that place themselves by the screen
    // (its own notification windows) keep clear of this window's frame
    // (UXScreen::reservedFrames).
    bool reservesScreenArea() const { return m_ReservesScreenArea; }
    void setReservesScreenArea(bool reserves);

    QColor backgroundColor() const { return m_BackgroundColor; }
    void setBackgroundColor(const QColor &color);

    // Keyboard (see above).
    bool closesOnEscape() const { return m_ClosesOnEscape; }
    void setClosesOnEscape(bool closes) { m_ClosesOnEscape = closes; }
    // The view focused when the window shows with nothing focused yet, or,
    // for a sheet, each time it shows.
    void setInitialFirstResponder(QWidget *view) { m_InitialFirstResponder = view; }
    // Escape: the attached sheet's cancel, else the key equivalent of the
    // view Tab is confined to, else of the content, else closing the window
    // (closesOnEscape).
    virtual void cancelOperation();
    // What Tab goes through now, in order.
    QList<QWidget *> keyViewLoop() const;
    // The view Tab stays within: the attached sheet's content, a view that
    // confines the loop (UXView::confinesKeyViewLoop), or the content view.
    UXView *keyViewRoot() const;

    // The window system hears these at once, not with the next event.
    void makeKeyAndOrderFront();
    void orderFront();
    void orderOut();
    // The window has keyboard focus (a sheet: its parent has).
    bool isKeyWindow() const;
    // Key, or its attached sheet is active.
    bool isActiveWindow() const;
    void makeFirstResponder(UXView *view);

    // Sheets. A sheet begun while another is attached waits for it to end;
    // ending one that waits takes it out of the queue unseen (its completion
    // still runs, no signal fires).
    void beginSheet(UXBaseWindow *sheet, std::function<void(long returnCode)> completion);
    void endSheet(UXBaseWindow *sheet, long returnCode);
    UXBaseWindow *attachedSheet() const { return m_AttachedSheet; }
    // A sheet is attached or waits for its turn.
    bool hasSheets() const { return m_AttachedSheet || !m_PendingSheets.isEmpty(); }
    UXBaseWindow *sheetParent() const { return m_SheetParent; }
    bool isSheet() const { return m_SheetParent != nullptr; }
    // Where an attached sheet hangs: its top edge at the y of the returned
    // rectangle (content coordinates, y up), centred horizontally. rect is
    // the default: the top edge of the content, full width.
    virtual QRectF sheetPositioningRectForRect(const QRectF &rect) const { return rect; }
    // The delay between endSheet() and the completion, in seconds.
    static constexpr double kSheetCompletionDelay = 0.25;

    // The platform's window notifications.
    KRSignal<> didBecomeKey;
    KRSignal<> didResignKey;
    KRSignal<> didResize;
    KRSignal<> didMove;
    KRSignal<> didMiniaturize;
    KRSignal<> didDeminiaturize;
    KRSignal<> willClose;
    // A sheet was attached and is about to show (the sheet is the object) /
    // the attached sheet was taken off by endSheet(), before its completion
    // runs and before a waiting sheet takes its place.
    KRSignal<UXBaseWindow *> willBeginSheet;
    KRSignal<UXBaseWindow *> didEndSheet;
    // The attached sheet changed its size (it is laid out again already).
    KRSignal<UXBaseWindow *> attachedSheetDidResize;

protected:
    // Whether the system draws the window's frame and title bar (titled
    // windows). A window that draws its own answers false and calls
    // applyWindowFlags() once constructed.
    virtual bool hasSystemFrame() const { return m_StyleMask & UXWindowStyleMaskTitled; }
    // Whether the window is the dialog kind (a question, an alert) for the
    // window manager rather than a plain window. A subclass that says so
    // calls applyWindowFlags() once constructed.
    virtual bool isDialog() const { return false; }
    // Applies the style mask, the kind and the level to Qt's window flags: a
    // titled window without UXWindowStyleMaskClosable has a title bar
    // without buttons.
    void applyWindowFlags();

    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Watches the window system's window (each new exposure keeps the level).
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Shows the window again when the window manager withdraws it while shown.
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
    // The reserved area moved, grew, showed or went.
    void reservedAreaChanged();

private:
    struct PendingSheet
    {
        QPointer<UXBaseWindow> sheet;
        std::function<void(long)> completion;
    };
    class SheetOverlay;

    void showSheet(const PendingSheet &pending);
    void layoutSheet();
    // Constrains again once the system frame is known (see constrainToVisibleScreen).
    void constrainWhenFramed();

    UXView *m_ContentView = nullptr;
    unsigned m_StyleMask;
    int m_Level = UXNormalWindowLevel;
    QColor m_BackgroundColor;
    QSizeF m_SheetContentSize;
    QPointer<UXBaseWindow> m_AttachedSheet;
    QPointer<UXBaseWindow> m_SheetParent;
    std::function<void(long)> m_SheetCompletion;
    QWidget *m_SheetOverlay = nullptr;
    QList<PendingSheet> m_PendingSheets;
    bool m_ConstrainWhenFramed = false;
    bool m_ClosesOnEscape = false;
    bool m_ReservesScreenArea = false;
    QPointer<QWidget> m_InitialFirstResponder;
    QPointer<QWidget> m_FocusBeforeSheet;
    QPointer<QWindow> m_WatchedHandle;
    bool m_Exposed = false;
    // Ordered to the front since it was last hidden.
    bool m_OrderedFront = false;
};

namespace UX {

// Screen points (y up from the primary screen's bottom) ↔ Qt's global
// coordinates (y down from its top).
QRectF screenRectFromGlobal(const QRectF &global);
QRectF globalRectFromScreen(const QRectF &screen);

// The reading order of controls at the rectangles (y down): rows from the
// top, a rectangle joining the row of the topmost one not yet placed when
// its top lies above that one's vertical middle; each row from the left, or
// from the right in a right-to-left interface. Indexes into rects.
QList<int> keyViewOrder(const QList<QRectF> &rects, bool rightToLeft);

} // namespace UX
