/*
 * Implements the tree of drawn views inside a tile: geometry, drawing, hit testing and mouse
 * routing. Each frame is in its parent's coordinates and the root's is in the document's, so going
 * up the tree adds frame origins and going down subtracts them. The root finds the view under an
 * event and remembers two of them, one for the press and one for the hover, so that later events
 * reach the right view. Views reach the tile view through the root and its tile, and redraw
 * requests are dropped when that chain is broken.
 */
#include "UX/tiles/UXTileCellView.h"

#include "UX/tiles/UXTileCell.h"
#include "UX/tiles/UXTileView.h"
#include "UX/tiles/UXTileViewLayoutManager.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"

#include <QPainter>

// --- UXTileCellView ---------------------------------------------------------------

UXTileCellView::UXTileCellView(const QRectF &frame, UXTileCellView *superview)
    : m_Superview(superview)
    , m_Frame(frame)
{
    if (superview)
        superview->m_Subviews.emplace_back(this);
}

UXTileCellView::~UXTileCellView() = default;

UXRootTileCellView *UXTileCellView::rootView()
{
    UXTileCellView *view = this;
    while (view->m_Superview)
        view = view->m_Superview;
    // Null when the topmost view is not a root, as in a tree built without a tile; cell() then
    // answers null too.
    return dynamic_cast<UXRootTileCellView *>(view);
}

const UXRootTileCellView *UXTileCellView::rootView() const
{
    return const_cast<UXTileCellView *>(this)->rootView();
}

UXTileCell *UXTileCellView::cell() const
{
    const UXRootTileCellView *root = rootView();
    return root ? root->cell() : nullptr;
}

QList<UXTileCellView *> UXTileCellView::subviews() const
{
    QList<UXTileCellView *> list;
    list.reserve(qsizetype(m_Subviews.size()));
    for (const auto &view : m_Subviews)
        list.append(view.get());
    return list;
}

QRectF UXTileCellView::translateRectToRoot(const QRectF &rect) const
{
    QRectF r = rect;
    // Each step moves the rectangle into the parent's coordinates, where this view's frame also
    // lies, and then clips it. For a frame (10, 40, 126, 18), the rectangle (0, 0, 200, 18)
    // becomes (10, 40, 200, 18) and is cut to 126 wide. The loop stops before the root's own
    // frame, which translateRectToView applies.
    for (const UXTileCellView *view = this; view->m_Superview; view = view->m_Superview)
        r = UX::tileIntersectionRect(r.translated(view->m_Frame.topLeft()), view->m_Frame);
    return r;
}

QRectF UXTileCellView::translateRectToView(const QRectF &rect) const
{
    const UXRootTileCellView *root = rootView();
    const QRectF inRoot = translateRectToRoot(rect);
    if (!root)
        return inRoot;
    return UX::tileIntersectionRect(inRoot.translated(root->frame().topLeft()), root->frame());
}

void UXTileCellView::draw(QPainter &) {}

void UXTileCellView::needsDisplay()
{
    needsDisplayInRect(bounds());
}

void UXTileCellView::needsDisplayInRect(const QRectF &rect)
{
    UXTileCell *tile = cell();
    if (UXTileView *view = tile ? tile->view() : nullptr)
        view->setNeedsDisplayInDocumentRect(translateRectToView(rect));
}

UXTileCellView *UXTileCellView::viewFromPoint(const QPointF &point, QPointF *pointIn)
{
    // Goes down one level at a time, taking the topmost child that contains the point and never
    // returning to try a sibling. Whether a view accepts events plays no part here, so a label
    // lying over a button is the one found. A child's part outside its parent cannot be reached.
    if (!UX::tileRectContainsPoint(bounds(), point))
        return nullptr;
    UXTileCellView *found = this;
    QPointF p = point;
    for (;;) {
        UXTileCellView *child = nullptr;
        for (auto it = found->m_Subviews.rbegin(); it != found->m_Subviews.rend(); ++it) {
            if (UX::tileRectContainsPoint((*it)->m_Frame, p)) {
                child = it->get();
                break;
            }
        }
        if (!child)
            break;
        // With a child at (10, 40), the point (15, 45) becomes (5, 5).
        p -= child->m_Frame.topLeft();
        found = child;
    }
    if (pointIn)
        *pointIn = p;
    return found;
}

void UXTileCellView::mouseDown(const UXEvent &) {}
void UXTileCellView::mouseDragged(const UXEvent &) {}
void UXTileCellView::mouseUp(const UXEvent &) {}
void UXTileCellView::mouseEntered(const UXEvent &) {}
void UXTileCellView::mouseMoved(const UXEvent &) {}
void UXTileCellView::mouseExited(const UXEvent &) {}
void UXTileCellView::mouseEnteredToCell(const UXEvent &) {}
void UXTileCellView::mouseExitedFromCell(const UXEvent &) {}

unsigned UXTileCellView::hitTest(const QPointF &)
{
    return UXTileHitTestSelectAndTrack;
}

QRectF UXTileCellView::invertLayoutRect(const QRectF &rect) const
{
    // In a view 200 wide, a rectangle at x 10 and 126 wide moves to x 64, leaving the 10 points on
    // the other side.
    return QRectF(m_Frame.width() - rect.width() - rect.x(), rect.y(), rect.width(), rect.height());
}

QRectF UXTileCellView::invertLayoutRectIfDirectionIsLeftToRight(const QRectF &rect) const
{
    return UX::uiLayoutDirectionLeftToRight() ? invertLayoutRect(rect) : rect;
}

QRectF UXTileCellView::invertLayoutRectIfDirectionIsRightToLeft(const QRectF &rect) const
{
    return UX::uiLayoutDirectionRightToLeft() ? invertLayoutRect(rect) : rect;
}

// --- UXRootTileCellView ---------------------------------------------------------

UXRootTileCellView::UXRootTileCellView(UXTileCell &cell)
    : UXTileCellView(cell.frame(), nullptr)
    , m_Cell(&cell)
{
}

UXRootTileCellView::~UXRootTileCellView() = default;

void UXRootTileCellView::drawHierarchy(QPainter &painter)
{
    if (m_Hidden)
        return;
    drawView(painter, *this, frame());
}

void UXRootTileCellView::drawView(QPainter &painter, UXTileCellView &view, const QRectF &rect)
{
    painter.save();
    // The clip is set before the origin moves because the rectangle is in the parent's
    // coordinates. Intersecting keeps a child inside all the clips of its ancestors.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.translate(rect.topLeft());
    view.draw(painter);
    for (const auto &child : view.m_Subviews) {
        // Skipping a child skips its whole subtree, so a superview that draws it has to take care
        // of its descendants as well.
        if (!child->m_DrawnBySuperview)
            drawView(painter, *child, child->m_Frame);
    }
    painter.restore();
}

void UXRootTileCellView::trackMouse(const UXEvent &event)
{
    if (m_Hidden || !m_Cell || !m_Cell->view())
        return;
    UXTileView *view = m_Cell->view();
    // The tile (and with it this tree) lives until the mouse-up, whatever
    // the cache does meanwhile.
    std::shared_ptr<UXTileCell> keep = m_Cell->weak_from_this().lock();
    mouseDown(event);
    // The lock gives null when no shared_ptr owns the tile; the press is then delivered, but no
    // drags or mouse-up are tracked.
    if (!keep)
        return;
    view->mouseTrackWithBlock([keep](const UXEvent &e, const QPointF &) {
        UXRootTileCellView *root = keep->rootView();
        root->mouseDragged(e);
        if (e.type() == UXEventTypeLeftMouseUp)
            root->mouseUp(e);
    });
}

UXTileCellView *UXRootTileCellView::viewFromPoint(const QPointF &point, QPointF *pointIn)
{
    if (m_Hidden)
        return nullptr;
    return UXTileCellView::viewFromPoint(point, pointIn);
}

unsigned UXRootTileCellView::hitTest(const QPointF &point)
{
    QPointF inView;
    UXTileCellView *view = viewFromPoint(point, &inView);
    // The root accepts events itself, so it has to be ruled out by name: a press on a tile's empty
    // area is left to the tile view. A found view that does not accept events also ends the
    // search, without asking its parents.
    if (!view || view == this || !view->isAcceptEvents())
        return UXTileHitTestNone;
    return view->hitTest(inView);
}

UXTileCellView *UXRootTileCellView::viewFromEvent(const UXEvent &event)
{
    UXTileCellView *view = viewFromPoint(UX::locationInTileCellView(event, *this));
    if (!view || view == this || !view->isAcceptEvents())
        return nullptr;
    return view;
}

void UXRootTileCellView::mouseDown(const UXEvent &event)
{
    // Chosen once per press: drags and the mouse-up go to this view even after the pointer has
    // left it.
    m_MDView = viewFromEvent(event);
    if (m_MDView)
        m_MDView->mouseDown(event);
}

void UXRootTileCellView::mouseDragged(const UXEvent &event)
{
    if (m_MDView)
        m_MDView->mouseDragged(event);
}

void UXRootTileCellView::mouseUp(const UXEvent &event)
{
    // Cleared before the call, so mouseDownView() is already null inside the handler and a second
    // mouse-up reaches no view.
    UXTileCellView *view = std::exchange(m_MDView, nullptr);
    if (view)
        view->mouseUp(event);
}

void UXRootTileCellView::mouseEntered(const UXEvent &event)
{
    m_MEView = viewFromEvent(event);
    if (m_MEView)
        m_MEView->mouseEntered(event);
    // The view under the pointer hears of the entry before the tree does; mouseExited tells them
    // in the reverse order.
    mouseEnteredToCell(event);
}

void UXRootTileCellView::mouseMoved(const UXEvent &event)
{
    UXTileCellView *view = viewFromEvent(event);
    if (view == m_MEView) {
        if (view)
            view->mouseMoved(event);
        return;
    }
    // Crossing from one view to another sends exited and then entered, with no moved event. Either
    // side may be null, when the pointer comes from or goes to a place with no accepting view.
    if (m_MEView)
        m_MEView->mouseExited(event);
    m_MEView = view;
    if (m_MEView)
        m_MEView->mouseEntered(event);
}

void UXRootTileCellView::mouseExited(const UXEvent &event)
{
    mouseExitedFromCell(event);
    UXTileCellView *view = std::exchange(m_MEView, nullptr);
    if (view)
        view->mouseExited(event);
}

void UXRootTileCellView::mouseEnteredToCell(const UXEvent &event)
{
    mouseEnteredToCellTree(*this, event);
}

void UXRootTileCellView::mouseExitedFromCell(const UXEvent &event)
{
    mouseExitedFromCellTree(*this, event);
}

void UXRootTileCellView::mouseEnteredToCellTree(UXTileCellView &root, const UXEvent &event)
{
    for (const auto &child : root.m_Subviews) {
        if (child->isAcceptEvents())
            child->mouseEnteredToCell(event);
        // Goes down even through children that do not accept events, so a plain container does not
        // cut off the views inside it.
        mouseEnteredToCellTree(*child, event);
    }
}

void UXRootTileCellView::mouseExitedFromCellTree(UXTileCellView &root, const UXEvent &event)
{
    for (const auto &child : root.m_Subviews) {
        if (child->isAcceptEvents())
            child->mouseExitedFromCell(event);
        mouseExitedFromCellTree(*child, event);
    }
}

namespace UX {

QPointF locationInTileCellView(const UXEvent &event, const UXTileCellView &view)
{
    const UXTileCell *tile = view.cell();
    const UXTileView *tileView = tile ? tile->view() : nullptr;
    if (!tileView)
        return QPointF();
    QPointF point = tileView->locationInDocument(event);
    // The root is included, since its frame origin turns document coordinates into tile
    // coordinates. For a root at (100, 200) and a child at (10, 40), the document point (115, 245)
    // becomes (5, 5).
    for (const UXTileCellView *v = &view; v; v = v->superview())
        point -= v->frame().topLeft();
    return point;
}

} // namespace UX
