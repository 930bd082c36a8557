// UXPopover: a panel of content shown next to a rectangle of the screen
// (the status item's button, or the pointer), in a frameless tool window
// of its own that stays above other windows. It is not a Qt popup: it
// stays open when the user clicks elsewhere unless its behaviour, or its
// owner, closes it.
//
//   auto popover = std::make_shared<UXPopover>();
//   popover->setContentView(rootView);                  // the popover owns it
//   popover->setDelegate(weak_from_this());             // will-show, did-close
//   popover->showRelativeToRect(buttonFrame, UXRectEdgeMaxY);
//   ...
//   popover->close();
//
// Placement (UX::popoverFrameForPositioningRect): next to the positioning
// rectangle on the preferred side, or the opposite one when the screen has
// no room there, centred on it across and kept inside the screen's visible
// frame. The edges are named as in a flipped view, as a status item's
// button is: MaxY is below the rectangle, MinY above.
//
// Behaviours: application-defined (0) leaves closing to the owner;
// transient (1) and semi-transient (2) also close when the window stops
// being the active one. A window closed by the desktop counts as closed.
//
// Where the desktop has no panel to show it from, the same content is
// shown as an ordinary window (showAsWindow): titled, closable and
// miniaturizable, at a normal level, in the top-right corner of the main
// screen's visible frame; closing it closes the popover. Either way the
// window lies wholly on the screen's visible frame (its title bar too, also
// before the window system has told its size), Escape closes it (also where
// no window system draws a close button), and the program's own
// notification windows keep clear of it.
// Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "UX/toolkit/UXGeometry.h"

#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <memory>

class UXBaseWindow;
class UXPopover;
class UXView;

enum UXPopoverBehavior : long {
    UXPopoverBehaviorApplicationDefined = 0,
    UXPopoverBehaviorTransient = 1,
    UXPopoverBehaviorSemitransient = 2,
};

class UXPopoverDelegate
{
public:
    virtual ~UXPopoverDelegate();
    virtual void popoverWillShow(UXPopover &popover) { Q_UNUSED(popover); }
    virtual void popoverDidClose(UXPopover &popover) { Q_UNUSED(popover); }
};

namespace UX {

// The popover's window frame (screen points, y up) for content of a size
// next to a positioning rectangle, inside the visible frame (its top edge
// inside when it is taller).
QRectF popoverFrameForPositioningRect(const QRectF &positioningRect, const QSizeF &size, const QRectF &visibleFrame,
                                      UXRectEdge preferredEdge);
// The visible frame of the screen holding a point (screen points, y up);
// the primary screen's when none holds it.
QRectF visibleScreenFrameForPoint(const QPointF &point);
// Where the pointer is, in screen points.
QPointF mouseLocation();

} // namespace UX

class UXPopover
{
public:
    UXPopover();
    ~UXPopover();
    UXPopover(const UXPopover &) = delete;
    UXPopover &operator=(const UXPopover &) = delete;

    // The popover's window takes the view (sized to it) and owns it.
    UXView *contentView() const;
    void setContentView(UXView *view);
    QSizeF contentSize() const;

    UXPopoverBehavior behavior() const { return m_Behavior; }
    void setBehavior(UXPopoverBehavior behavior) { m_Behavior = behavior; }
    std::weak_ptr<UXPopoverDelegate> delegate() const { return m_Delegate; }
    void setDelegate(std::weak_ptr<UXPopoverDelegate> delegate) { m_Delegate = std::move(delegate); }

    bool isShown() const { return m_Shown; }
    // Shows the window next to the rectangle (screen points) and makes it
    // the active window; nothing when shown already.
    void showRelativeToRect(const QRectF &positioningRect, UXRectEdge preferredEdge);
    // Shows the content as an ordinary window with the title (see above)
    // and makes it the active window; nothing when shown already.
    void showAsWindow(const QString &title);
    // Shown as an ordinary window (false when not shown).
    bool isShownAsWindow() const { return m_Shown && m_AsWindow; }
    // How it shows, or last showed: as an ordinary window (true from the
    // start of showAsWindow, before the delegate hears of it).
    bool showsAsWindow() const { return m_AsWindow; }
    // Brings the shown popover to the front as the active window (a
    // miniaturized window comes back); nothing when not shown.
    void orderFront();
    // Hides the window; nothing when not shown.
    void close();

    // The window (made with the popover).
    UXBaseWindow *window() const;
    // The visible frame used for placing; the screen's unless set (tests).
    void setVisibleFrameOverride(const std::optional<QRectF> &frame) { m_VisibleFrameOverride = frame; }
    // The main screen's visible frame as the popover places itself there.
    QRectF mainVisibleFrame() const;

private:
    void windowDidResignKey();
    void windowWillClose();
    void didClose();

    QPointer<UXBaseWindow> m_Window;
    QPointer<UXView> m_ContentView;
    UXPopoverBehavior m_Behavior = UXPopoverBehaviorApplicationDefined;
    std::weak_ptr<UXPopoverDelegate> m_Delegate;
    std::optional<QRectF> m_VisibleFrameOverride;
    bool m_Shown = false;
    bool m_AsWindow = false;
    KRSubscriptions m_Subscriptions;
};
