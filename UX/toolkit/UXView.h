// UXView: the base of every view of the interface, a QWidget with the
// platform's geometry.
//
//   class UXBadgeView : public UXView
//   {
//   public:
//       using UXView::UXView;
//   protected:
//       void drawRect(QPainter &painter, const QRectF &) override
//       {
//           UXFillRoundedRect(painter, UX::velkaPopoverControlColor(), bounds(), 4);
//           UX::drawString(painter, m_Text, bounds(), UX::velkaPopoverLabelFont(),
//                          UX::velkaPopoverTitleColor(), Qt::AlignCenter);
//       }
//   };
//
//   auto *badge = new UXBadgeView(QRectF(10, 10, 40, 20));
//   badge->setAutoresizingMask(UXViewMinXMargin | UXViewMaxYMargin);
//   container->addSubview(badge);                 // the container owns it
//
// Geometry. frame() is in points (doubles) in the superview's coordinates;
// bounds() is (0, 0, width, height) in the view's own. A view is unflipped
// (y grows upwards from its bottom edge) unless isFlipped() answers true.
// The widget's geometry is the frame rounded outwards to whole points, set in
// one place; drawing and events use the exact frame. All conversions between
// the view's points and Qt's coordinates live here (widgetTransform() and the
// convert functions). A view whose parent widget is not a UXView reads its
// frame in that parent's Qt coordinates (as a flipped superview).
//
// Drawing. drawRect() gets a painter already in the view's own coordinates,
// antialiased, left to right, with UX::defaultPen(). Draw text and images
// through UX::drawString / UX::drawInRect, which keep them upright.
// setNeedsDisplay() asks for a redraw. Views are transparent unless they fill
// their bounds.
//
// Events. Qt's events arrive as UXEvent in mouseDown(), mouseDragged(),
// mouseUp(), keyDown() and the rest. The base implementations pass the event
// on to the superview; override to handle it. Drags and the mouse-up go to
// the view that took the mouse-down. Inside mouseDown(), mouseTrackWithBlock()
// routes the following drags and the mouse-up to a block, a state machine
// driven by events (no nested loop): write the after-release work in the
// block's mouse-up case.
//
// Hover. Tracking areas (rectangles with options) send mouseEntered(),
// mouseExited() and mouseMoved(); updateTrackingAreas() is called when the
// view's geometry or visibility changes: rebuild them there, usually with
// updateDefaultTrackingArea().
//
// Lifetime. A view belongs to its superview (Qt parent ownership): deleting
// a view removes it; removeFromSuperview() hands it back to the caller, who
// adds it elsewhere or deletes it. Main thread only.
#pragma once

#include "UX/toolkit/UXEvent.h"
#include "UX/toolkit/UXGeometry.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QTransform>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class UXBaseWindow;
class UXLayer;

enum UXAutoresizingMaskOptions : unsigned {
    UXViewNotSizable = 0,
    UXViewMinXMargin = 1,
    UXViewWidthSizable = 2,
    UXViewMaxXMargin = 4,
    UXViewMinYMargin = 8,
    UXViewHeightSizable = 16,
    UXViewMaxYMargin = 32,
};

enum UXTrackingAreaOptions : unsigned {
    UXTrackingMouseEnteredAndExited = 0x01,
    UXTrackingMouseMoved = 0x02,
    UXTrackingCursorUpdate = 0x04,
    UXTrackingActiveWhenFirstResponder = 0x10,
    UXTrackingActiveInKeyWindow = 0x20,
    UXTrackingActiveInActiveApp = 0x40,
    UXTrackingActiveAlways = 0x80,
    UXTrackingAssumeInside = 0x100,
    UXTrackingInVisibleRect = 0x200,
    UXTrackingEnabledDuringMouseDrag = 0x400,
};

// Layout attributes of the size constraints (hideByWidth / hideByHeight).
enum UXLayoutAttribute : int {
    UXLayoutAttributeWidth = 7,
    UXLayoutAttributeHeight = 8,
};

// A rectangle of a view (its own coordinates) watched for the pointer. Events
// go to the view the area is added to. Every area is active whenever its
// window shows, whatever the activation option says.
class UXTrackingArea
{
public:
    UXTrackingArea(const QRectF &rect, unsigned options, QVariant userInfo = {})
        : m_Rect(rect), m_Options(options), m_UserInfo(std::move(userInfo))
    {
    }

    QRectF rect() const { return m_Rect; }
    unsigned options() const { return m_Options; }
    QVariant userInfo() const { return m_UserInfo; }
    // Whether the pointer is inside as far as the area knows.
    bool isInside() const { return m_Inside; }

private:
    friend class UXView;
    friend class UXTrackingRouter;
    QRectF m_Rect;
    unsigned m_Options;
    QVariant m_UserInfo;
    bool m_Inside = false;
};

class UXView : public QWidget
{
public:
    explicit UXView(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXView() override;

    // --- Geometry -----------------------------------------------------------

    QRectF frame() const { return m_Frame; }
    // The one entry point of every frame change (origin or size); overriders
    // call it first and then rearrange.
    virtual void setFrame(const QRectF &frame);
    void setFrameOrigin(const QPointF &origin);
    void setFrameSize(const QSizeF &size);
    QRectF bounds() const { return QRectF(QPointF(0, 0), m_Frame.size()); }
    virtual bool isFlipped() const { return false; }
    // The part of the bounds not clipped by the ancestors (empty when hidden
    // or outside them).
    QRectF visibleRect() const;

    // View coordinates → this widget's Qt coordinates, and the rounded Qt
    // rectangle of a rectangle (for placing plain Qt widgets inside a view).
    QTransform widgetTransform() const;
    QPointF convertPointToWidget(const QPointF &point) const;
    QPointF convertPointFromWidget(const QPointF &point) const;
    QRect widgetRectForRect(const QRectF &rect) const;
    // Between views (any two, also in different windows) and Qt's global
    // coordinates.
    QPointF convertPointToGlobal(const QPointF &point) const;
    QPointF convertPointFromGlobal(const QPointF &global) const;
    QPointF convertPointToView(const QPointF &point, const UXView *view) const;
    QPointF convertPointFromView(const QPointF &point, const UXView *view) const;
    QRectF convertRectToView(const QRectF &rect, const UXView *view) const;
    QRectF convertRectFromView(const QRectF &rect, const UXView *view) const;

    // --- Tree ---------------------------------------------------------------

    UXView *superview() const;
    // Direct UXView children, back to front.
    QList<UXView *> subviews() const;
    // Adds view on top of the others (reparenting it); the superview owns it.
    void addSubview(UXView *view);
    // Adds view just above or below another subview.
    void addSubview(UXView *view, bool above, UXView *relativeTo);
    // Detaches the view; the caller owns it afterwards.
    void removeFromSuperview();
    bool isDescendantOf(const UXView *view) const;
    // The window the view is in (null when none or not a UXBaseWindow).
    UXBaseWindow *hostWindow() const;

    // Hidden as the view's own state (QWidget::isHidden is the same flag).
    bool isHidden() const { return m_Hidden; }
    void setHidden(bool hidden);
    bool isHiddenOrHasHiddenAncestor() const;

    int tag() const { return m_Tag; }
    void setTag(int tag) { m_Tag = tag; }
    // This view or the first descendant with the tag, depth first.
    UXView *viewWithTag(int tag);

    // --- Autoresizing and layout --------------------------------------------

    unsigned autoresizingMask() const { return m_AutoresizingMask; }
    void setAutoresizingMask(unsigned mask) { m_AutoresizingMask = mask; }
    bool autoresizesSubviews() const { return m_AutoresizesSubviews; }
    void setAutoresizesSubviews(bool autoresizes) { m_AutoresizesSubviews = autoresizes; }
    // Called with the old size after this view's size changed (when
    // autoresizesSubviews); the default resizes each subview by its mask.
    virtual void resizeSubviewsWithOldSize(const QSizeF &oldSize);
    void resizeWithOldSuperviewSize(const QSizeF &oldSize);
    // Lays out the subviews; called after every size change and for
    // setNeedsLayout(). The default does nothing.
    virtual void layout() {}
    // Asks for layout() on a later turn (or before drawing, or at
    // layoutSubtreeIfNeeded(), whichever comes first).
    void setNeedsLayout();
    bool needsLayout() const { return m_NeedsLayout; }
    void layoutSubtreeIfNeeded();

    // Size constraints, as container views that stack their subviews read
    // them: a constant for the width or the height, or none (NaN).
    double constraintConstantforAttribute(UXLayoutAttribute attribute) const;
    // Sets the constant (creating the constraint), resizes the view to it and
    // asks the superview for layout.
    void setConstraintConstant(double constant, UXLayoutAttribute attribute);
    void removeConstraintForAttribute(UXLayoutAttribute attribute);
    // Collapse a size to 0 and hide, or give it back and show (see hideByHeight).
    void hideByWidth(bool hide);
    void hideByHeight(bool hide);
    double lastWidthConstraintConstant() const { return m_LastWidthConstant; }
    void setLastWidthConstraintConstant(double value) { m_LastWidthConstant = value; }
    double lastHeightConstaraintConstant() const { return m_LastHeightConstant; }
    void setLastHeightConstraintConstant(double value) { m_LastHeightConstant = value; }

    // --- Right to left ------------------------------------------------------

    // x becomes frame width − x − width.
    QRectF invertLayoutRect(const QRectF &rect) const;
    QRectF invertLayoutRectIfDirectionIsLeftToRight(const QRectF &rect) const;
    QRectF invertLayoutRectIfDirectionIsRightToLeft(const QRectF &rect) const;
    // Mirrors the subtree in place: each subview's frame and mask, then its
    // own invertLayout(). Twice gives everything back. Overriders call it.
    virtual void invertLayout();
    void invertLayoutIfDirectionIsLeftToRight();
    void invertLayoutIfDirectionIsRightToLeft();

    // --- Drawing ------------------------------------------------------------

    void setNeedsDisplay();
    void setNeedsDisplayInRect(const QRectF &rect);
    // An image of a rectangle of the view (own coordinates) with its
    // subviews, at a scale (0: the widget's device-pixel ratio); pixels under
    // the excluded rectangles are transparent.
    QImage snapshot(const QRectF &rect, double scale = 0.0, const QList<QRectF> &excludingRects = {});
    // A new layer (UXLayer) holding snapshot() of a rectangle, its frame
    // (0, 0) and the rectangle's size. The animation kit (NSView+UX.h) takes
    // every picture through it, so a view may supply pictures of its own.
    virtual std::shared_ptr<UXLayer> contentsLayerFromRect(const QRectF &rect,
                                                           const QList<QRectF> &excludingRects = {});

    // --- Events -------------------------------------------------------------

    // Routes the following left-mouse drags and the left-mouse-up to block
    // (location in this view), then ends. Call it from mouseDown(). If the
    // view is hidden or deleted first, the block gets a mouse-up at the last
    // location (hidden) or nothing (deleted).
    using MouseTrackBlock = std::function<void(const UXEvent &event, const QPointF &location)>;
    void mouseTrackWithBlock(MouseTrackBlock block);
    bool isTrackingMouse() const { return static_cast<bool>(m_TrackBlock); }

    void addTrackingArea(const std::shared_ptr<UXTrackingArea> &area);
    void removeTrackingArea(const std::shared_ptr<UXTrackingArea> &area);
    QList<std::shared_ptr<UXTrackingArea>> trackingAreas() const { return m_TrackingAreas; }
    // Rebuild the view's areas; called when its geometry, visibility or
    // window changes. The default does nothing.
    virtual void updateTrackingAreas() {}
    std::shared_ptr<UXTrackingArea> defaultTrackingArea() const { return m_DefaultTrackingArea; }
    // Adds the new area before removing the old one.
    void setDefaultTrackingArea(const std::shared_ptr<UXTrackingArea> &area);
    // An area over the bounds: entered/exited, always active, during drags
    // too (1153), + mouse moved (2) when asked, + assume inside (256) when
    // the pointer is inside now.
    void updateDefaultTrackingArea(bool reportMouseMoved = false);
    // The same over rect with the options given (no more), + assume inside
    // when the pointer is inside now and assumeInside allows it.
    void updateDefaultTrackingArea(const QRectF &rect, unsigned options, bool assumeInside = true);
    bool isMouseCursorInside() const;

    // Keyboard focus is the first responder.
    void setAcceptsFirstResponder(bool accepts);
    bool acceptsFirstResponder() const;
    bool isFirstResponder() const { return hasFocus(); }

    // Key equivalents (Return for a default button, Escape for a cancel
    // button) that the window offers the views when the focused view left
    // the key unhandled: the first view that acts on it, front to back and
    // depth first, answers true. The default asks the visible subviews.
    virtual bool performKeyEquivalent(const UXEvent &event);
    // Tab and Shift+Tab stay within this view while it shows (a sheet over
    // its window's content).
    virtual bool confinesKeyViewLoop() const { return false; }

protected:
    virtual void drawRect(QPainter &painter, const QRectF &dirtyRect);

    virtual void mouseDown(const UXEvent &event);
    virtual void mouseDragged(const UXEvent &event);
    virtual void mouseUp(const UXEvent &event);
    virtual void rightMouseDown(const UXEvent &event);
    virtual void rightMouseDragged(const UXEvent &event);
    virtual void rightMouseUp(const UXEvent &event);
    virtual void otherMouseDown(const UXEvent &event);
    virtual void otherMouseDragged(const UXEvent &event);
    virtual void otherMouseUp(const UXEvent &event);
    virtual void mouseMoved(const UXEvent &event);
    virtual void mouseEntered(const UXEvent &event);
    virtual void mouseExited(const UXEvent &event);
    virtual void scrollWheel(const UXEvent &event);
    virtual void keyDown(const UXEvent &event);
    virtual void keyUp(const UXEvent &event);
    // Focus arrives / leaves.
    virtual void becomeFirstResponder() {}
    virtual void resignFirstResponder() {}

    // Tree and screen hooks.
    virtual void viewWillMoveToSuperview(UXView *newSuperview) { Q_UNUSED(newSuperview); }
    virtual void viewDidMoveToSuperview() {}
    virtual void viewWillMoveToWindow(QWidget *newWindow) { Q_UNUSED(newWindow); }
    virtual void viewDidMoveToWindow() {}
    virtual void viewDidHide() {}
    virtual void viewDidUnhide() {}
    // The view became visible on screen / stopped being visible.
    virtual void viewDidAppear() {}
    virtual void viewDidDisappear() {}

    // Qt's side; subclasses do not override these.
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend class UXTrackingRouter;

    void applyGeometry();
    QRectF qtRectForFrame(const QRectF &frame) const;
    void notifyWindowChange(QWidget *newWindow, bool before);
    void dispatchMouse(QMouseEvent *event, int clickCount, bool press);
    void finishTracking(const UXEvent &up);
    double &lastConstant(UXLayoutAttribute attribute);
    std::optional<double> &constraint(UXLayoutAttribute attribute);
    void hideByAttribute(bool hide, UXLayoutAttribute attribute);

    QRectF m_Frame;
    QPointF m_WidgetOffset; // the frame's origin inside the rounded widget
    bool m_ApplyingGeometry = false;
    bool m_Hidden = false;
    int m_Tag = -1;
    unsigned m_AutoresizingMask = UXViewNotSizable;
    bool m_AutoresizesSubviews = true;
    bool m_NeedsLayout = false;
    bool m_LayoutPosted = false;
    std::optional<double> m_WidthConstraint;
    std::optional<double> m_HeightConstraint;
    double m_LastWidthConstant = 0;
    double m_LastHeightConstant = 0;
    bool m_EventHandled = true;
    MouseTrackBlock m_TrackBlock;
    QPointF m_LastTrackLocation;
    QList<std::shared_ptr<UXTrackingArea>> m_TrackingAreas;
    std::shared_ptr<UXTrackingArea> m_DefaultTrackingArea;
    QPointer<QWidget> m_Window;
};

namespace UX {

// The frame a view with the mask gets when its superview goes from oldSize
// to newSize: along each axis the change is shared by the flexible parts
// (margins and size) in proportion to their present lengths, or evenly when
// those are all 0. MinY is the margin at the superview's minimum y.
QRectF autoresizedFrame(const QRectF &frame, unsigned mask, const QSizeF &oldSuperviewSize,
                        const QSizeF &newSuperviewSize);
// The mask with the left and right margin bits exchanged.
unsigned invertedAutoresizingMask(unsigned mask);

} // namespace UX
