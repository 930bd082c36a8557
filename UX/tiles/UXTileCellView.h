// UXTileCellView: a drawn node of a tile, not a widget. A tile (UXTileCell)
// owns a tree of them rooted in a UXRootTileCellView; each has a frame in its
// parent's coordinates (y down, like the tile view's), draws itself in its
// own coordinates when the tile view draws, answers hit tests by point, and
// receives the mouse events the root routes to it. They are cheap: a tile
// and its tree are built again whenever the tile's state changes.
//
//   class UXBadgeCellView : public UXTileCellView
//   {
//   public:
//       using UXTileCellView::UXTileCellView;
//       void draw(QPainter &painter) override { UXFillRect(painter, Qt::red, bounds()); }
//   };
//
//   // In a tile's constructor: children of the root, laid out left to right.
//   auto *badge = UXTileCellView::addToView<UXBadgeCellView>(*rootView(), QRectF(10, 10, 20, 20));
//   auto *title = UXTileCellView::addToView<UXLabelTileCellView>(*rootView(), QRectF(10, 40, 126, 18));
//   title->setTitle(name);
//
// Ownership: a cell view made with a parent (the constructor's superview,
// or addToView) belongs to that parent, which deletes it; make them with new
// (addToView does). Parents are plain back pointers; children are drawn in
// creation order (the first lowest), and the last one wins a hit test.
//
// Hit-test codes (UXTileHitTest) tell the tile view what a mouse-down on a
// tile does: 0 the tile view handles it (selection with modifiers, rubber
// band, click), 1 select the item alone and then let the cell views track
// the mouse, 2 let the cell views track the mouse and leave the selection.
// A cell view that accepts events (isAcceptEvents) answers through
// hitTest(); the base answers 1.
//
// Mirroring: addToView mirrors the frame inside the parent in a
// right-to-left layout, so a tile laid out left to right comes out mirrored.
// Main thread.
#pragma once

#include "UX/toolkit/UXEvent.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <memory>
#include <vector>

class QPainter;
class UXRootTileCellView;
class UXTileCell;

// What a mouse-down on a tile does (see above).
enum UXTileHitTest : unsigned {
    UXTileHitTestNone = 0,
    UXTileHitTestSelectAndTrack = 1,
    UXTileHitTestTrack = 2,
};

class UXTileCellView
{
public:
    // The frame is in the parent's coordinates; with a parent the new cell
    // view is appended to its children and belongs to it.
    UXTileCellView(const QRectF &frame, UXTileCellView *superview);
    virtual ~UXTileCellView();
    UXTileCellView(const UXTileCellView &) = delete;
    UXTileCellView &operator=(const UXTileCellView &) = delete;

    // A new T in the parent, the frame first mirrored inside the parent in a
    // right-to-left layout.
    template <class T = UXTileCellView>
    static T *addToView(UXTileCellView &parent, const QRectF &frame)
    {
        return new T(parent.invertLayoutRectIfDirectionIsRightToLeft(frame), &parent);
    }

    // The top of the tree (a root answers itself).
    UXRootTileCellView *rootView();
    const UXRootTileCellView *rootView() const;
    // The tile of the tree's root, or null.
    UXTileCell *cell() const;
    UXTileCellView *superview() const { return m_Superview; }
    QList<UXTileCellView *> subviews() const;
    QRectF frame() const { return m_Frame; }
    QRectF bounds() const { return QRectF(QPointF(0, 0), m_Frame.size()); }

    // A rectangle of this cell view in the root's coordinates, clipped to
    // every frame on the way (not the root's own).
    QRectF translateRectToRoot(const QRectF &rect) const;
    // In the tile view's (document) coordinates, clipped to the tile too.
    QRectF translateRectToView(const QRectF &rect) const;

    // Draws this cell view's own content in its own coordinates (the
    // painter is translated to the frame's origin and clipped to it).
    virtual void draw(QPainter &painter);
    // Asks the tile view to redraw this cell view, or part of it.
    void needsDisplay();
    // A cell view drawn by its superview's draw() (into a kept picture, say):
    // the tree's drawing passes it by. Off at first.
    bool isDrawnBySuperview() const { return m_DrawnBySuperview; }
    void setDrawnBySuperview(bool drawn) { m_DrawnBySuperview = drawn; }
    void needsDisplayInRect(const QRectF &rect);

    // --- Events -----------------------------------------------------------------

    virtual bool isAcceptEvents() const { return false; }
    // The deepest cell view under the point (this one's coordinates), or
    // null outside the bounds; *pointIn gets the point in its coordinates.
    virtual UXTileCellView *viewFromPoint(const QPointF &point, QPointF *pointIn = nullptr);
    virtual void mouseDown(const UXEvent &event);
    virtual void mouseDragged(const UXEvent &event);
    virtual void mouseUp(const UXEvent &event);
    virtual void mouseEntered(const UXEvent &event);
    virtual void mouseMoved(const UXEvent &event);
    virtual void mouseExited(const UXEvent &event);
    // The pointer entered or left the whole tile.
    virtual void mouseEnteredToCell(const UXEvent &event);
    virtual void mouseExitedFromCell(const UXEvent &event);
    // A point in this cell view's coordinates → UXTileHitTest.
    virtual unsigned hitTest(const QPointF &point);

    // --- Layout direction -------------------------------------------------------

    // x becomes the frame's width − width − x.
    QRectF invertLayoutRect(const QRectF &rect) const;
    QRectF invertLayoutRectIfDirectionIsLeftToRight(const QRectF &rect) const;
    QRectF invertLayoutRectIfDirectionIsRightToLeft(const QRectF &rect) const;

private:
    friend class UXRootTileCellView;

    UXTileCellView *m_Superview = nullptr;
    std::vector<std::unique_ptr<UXTileCellView>> m_Subviews;
    QRectF m_Frame;
    bool m_DrawnBySuperview = false;
};

// The root of a tile's tree: its frame is the tile's frame in the tile
// view's coordinates. It draws the tree, hides it (the animated removal of
// an item), and routes the tile view's mouse events to the cell view under
// the pointer: the one that took the mouse-down gets the drags and the
// mouse-up, the one under the pointer gets entered, moved and exited.
class UXRootTileCellView final : public UXTileCellView
{
public:
    explicit UXRootTileCellView(UXTileCell &cell);
    ~UXRootTileCellView() override;

    UXTileCell *cell() const { return m_Cell; }
    // A hidden root is neither drawn nor hit.
    bool isHidden() const { return m_Hidden; }
    void setHidden(bool hidden) { m_Hidden = hidden; }

    // Draws the tree (the painter in the tile view's document coordinates).
    void drawHierarchy(QPainter &painter);
    // Clips to the rectangle (the cell view's frame in its parent), moves
    // the origin there, draws the cell view and then its children (those
    // not drawn by it).
    static void drawView(QPainter &painter, UXTileCellView &view, const QRectF &rect);

    // The mouse-down of a hit-test code 1 or 2: mouseDown, then the tile
    // view's tracking of the drags and the mouse-up (each drag, and the
    // mouse-up first as a drag), then mouseUp.
    void trackMouse(const UXEvent &event);

    bool isAcceptEvents() const override { return true; }
    UXTileCellView *viewFromPoint(const QPointF &point, QPointF *pointIn = nullptr) override;
    unsigned hitTest(const QPointF &point) override;
    void mouseDown(const UXEvent &event) override;
    void mouseDragged(const UXEvent &event) override;
    void mouseUp(const UXEvent &event) override;
    void mouseEntered(const UXEvent &event) override;
    void mouseMoved(const UXEvent &event) override;
    void mouseExited(const UXEvent &event) override;
    void mouseEnteredToCell(const UXEvent &event) override;
    void mouseExitedFromCell(const UXEvent &event) override;

    // The cell view under the event that is not the root and accepts
    // events, or null.
    UXTileCellView *viewFromEvent(const UXEvent &event);
    UXTileCellView *mouseDownView() const { return m_MDView; }
    UXTileCellView *mouseEnteredView() const { return m_MEView; }

private:
    static void mouseEnteredToCellTree(UXTileCellView &view, const UXEvent &event);
    static void mouseExitedFromCellTree(UXTileCellView &view, const UXEvent &event);

    UXTileCell *m_Cell;
    // Cell views of this tree (the root owns them through the children).
    UXTileCellView *m_MDView = nullptr;
    UXTileCellView *m_MEView = nullptr;
    bool m_Hidden = false;
};

namespace UX {

// The event's location in a cell view's coordinates: its location in the
// tile view's document, less the frame origins of the cell view and every
// ancestor up to the root.
QPointF locationInTileCellView(const UXEvent &event, const UXTileCellView &view);

} // namespace UX
