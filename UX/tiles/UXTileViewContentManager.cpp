/*
 * Turns a data source's items into tiles on demand and keeps tiles, selection and geometry
 * consistent for one tile view. Reloads and selection updates meet in cellAtIndex(), which takes
 * the rectangle from the layout manager and the selection state from m_Selection, and reuses a
 * cached tile only if both still match. Selecting stores the new set first, then rebuilds the
 * visible tiles that differ, then reports. The item count is asked from the data source anew on
 * each use, so the source must hold its new contents before reloadData() is called.
 */
#include "UX/tiles/UXTileViewContentManager.h"

#include "base/KRWhileAlive.h"
#include "KR/core/NSIndexSet+KR.h"
#include "UX/tiles/UXTileView.h"
#include "UX/tiles/UXTileViewLayoutManager.h"
#include "UX/toolkit/NSMenu+UX.h"
#include "platform/KRNotificationCenter.h"

#include <QMenu>

namespace {

// Compares exactly, where QRectF's own == tolerates tiny differences, so a tile is reused only at
// precisely the same rectangle.
bool sameRect(const QRectF &a, const QRectF &b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

} // namespace

std::shared_ptr<UXTileViewContentManager> UXTileViewContentManager::create(UXTileView &view)
{
    std::shared_ptr<UXTileViewContentManager> manager(new UXTileViewContentManager(view));
    // The geometry methods dereference m_LayoutManager without a test, so one is installed before
    // the manager is handed out.
    manager->setLayoutManager(std::make_shared<UXTileViewLayoutManager>());
    return manager;
}

UXTileViewContentManager::UXTileViewContentManager(UXTileView &view)
    : m_View(&view)
{
}

UXTileViewContentManager::~UXTileViewContentManager()
{
    // The layout manager is shared and may outlive this object, so the subscription is ended here.
    if (m_LayoutManagerSlot)
        m_LayoutManagerSlot->unsubscribe();
}

QSizeF UXTileViewContentManager::contentSize() const
{
    // QSizeF() is the invalid size -1 by -1; the layout manager gets it once the view is gone.
    return m_View ? m_View->contentSize() : QSizeF();
}

void UXTileViewContentManager::setEnabled(bool enabled)
{
    if (enabled == m_Enabled)
        return;
    m_Enabled = enabled;
    if (m_View)
        m_View->updateAcceptsFirstResponder();
    // Tiles already built carry the old enabled state, so they are thrown away and built again.
    reloadData();
}

void UXTileViewContentManager::setDataSource(UXTileViewContentManagerDataSource *dataSource)
{
    if (dataSource == m_DataSource)
        return;
    m_DataSource = dataSource;
    reloadData();
}

qsizetype UXTileViewContentManager::numberOfItems() const
{
    if (!m_DataSource)
        return 0;
    const qsizetype count =
        m_DataSource->numberOfItemsInTileViewContentManager(const_cast<UXTileViewContentManager &>(*this));
    return count > 0 ? count : 0;
}

void UXTileViewContentManager::reloadData()
{
    // The cache goes first, so that tiles built by the selection update or the new layout fetch
    // fresh objects.
    m_CellCache.removeAllCells();
    // Applying the selection to itself clips it to the new count: {3, 8} with 5 items left becomes
    // {3} and is reported as a change. If nothing is dropped, no one is told.
    setSelection(KRIndexSet(m_Selection));
    if (m_View) {
        m_View->relayout();
        m_View->setNeedsDisplay();
    }
}

void UXTileViewContentManager::reloadItem(qsizetype index)
{
    // Without this removal cellAtIndex() would return the old tile, since it compares the
    // rectangle and selection state but not the object.
    m_CellCache.removeCellAtIndex(index);
    if (const std::shared_ptr<UXTileCell> cell = cellAtIndex(index))
        cell->needsDisplay();
}

// --- Animation ----------------------------------------------------------------------

void UXTileViewContentManager::animateItemRemove(qsizetype index, UXViewAnimation type, bool removeLayersAsync)
{
    if (type == UXViewAnimationNone || !m_View)
        return;
    const qsizetype count = numberOfItems();
    if (index < 0 || index >= count)
        return;
    KRIndexSet shown = itemIndexesInRect(m_View->documentVisibleRect());
    if (shown.isEmpty())
        return;
    if (shown.lastIndex() < count - 1)
        shown.addIndex(shown.lastIndex() + 1); // the tile that slides into view
    // If the removed item comes after the last tile considered, no tile on screen moves. An item
    // before the visible area does go on, because the visible tiles still shift by one.
    if (shown.lastIndex() < index)
        return;

    // The block below can reach the data source and the delegate through cellAtIndex(), so the
    // view is held weakly and tested again before the second animation.
    QPointer<UXTileView> view = m_View;
    const QRectF removed = boundingItemRectAtIndex(index);
    UX::transformRect(*view, view->convertRectFromDocument(removed), type, [this, index] {
        if (const std::shared_ptr<UXTileCell> cell = cellAtIndex(index)) {
            // The hidden tile stays in the cache until the caller's reload empties it.
            cell->rootView()->setHidden(true);
            cell->needsDisplay();
        }
    });
    if (!view)
        return;
    // Both lists skip the removed index, so they have equal length and pair up by position. With
    // tiles 2 to 5 shown and 3 removed, the first holds the places of 2, 4 and 5, the second those
    // of 2, 3 and 4.
    QList<QRectF> from = boundingItemRectsAtIndexes(shown, index, KRNotFound);
    QList<QRectF> to = boundingItemRectsAtIndexes(shown, KRNotFound, index);
    for (QRectF &rect : from)
        rect = view->convertRectFromDocument(rect);
    for (QRectF &rect : to)
        rect = view->convertRectFromDocument(rect);
    UX::transformByMoveRectsFrom(*view, from, to, removeLayersAsync);
}

void UXTileViewContentManager::reloadItem(qsizetype index, UXViewAnimation animation,
                                          const std::function<void()> &block)
{
    // Without a view nothing happens at all: the block does not run either.
    if (!m_View)
        return;
    // Taken before the block runs, so the transition covers the place the item had before the
    // change.
    const QRectF rect = m_View->convertRectFromDocument(boundingItemRectAtIndex(index));
    // The block is captured by reference, so this lambda must not be kept beyond the call.
    UX::transformRect(*m_View, rect, animation, [this, index, &block] {
        if (block)
            block();
        reloadItem(index);
    });
}

QList<QRectF> UXTileViewContentManager::boundingItemRectsAtIndexes(const KRIndexSet &indexes, qsizetype excluded,
                                                                   qsizetype hidden) const
{
    QList<QRectF> rects;
    for (const qsizetype index : indexes) {
        if (index == excluded || index == hidden)
            continue;
        // The hidden index itself was skipped above, so only later items shift: with 3 hidden, 4
        // gets the rectangle of 3 while 2 keeps its own.
        rects.append(boundingItemRectAtIndex(hidden != KRNotFound && index >= hidden ? index - 1 : index));
    }
    return rects;
}

// --- Selection ----------------------------------------------------------------------

void UXTileViewContentManager::setSelection(const KRIndexSet &selection)
{
    selectItemIndexes(selection, false);
}

KRIndexSet UXTileViewContentManager::preprocessSelection(const KRIndexSet &indexes, bool byExtendingSelection) const
{
    KRIndexSet result = indexes;
    // Only the new indexes are clipped, before the current selection is joined. With 10 items, {8,
    // 12} becomes {8}, and extending a selection of {2} gives {2, 8}.
    KR::limitIndexesTo(result, numberOfItems() - 1);
    if (byExtendingSelection)
        result.addIndexes(m_Selection);
    return result;
}

void UXTileViewContentManager::selectItemIndexes(const KRIndexSet &indexes, bool byExtendingSelection)
{
    KRIndexSet selection = preprocessSelection(indexes, byExtendingSelection);
    if (selection == m_Selection)
        return;
    // Stored before the tiles are updated, because cellAtIndex() reads the selection state from
    // here; the report comes last, when the visible tiles already match.
    m_Selection = std::move(selection);
    updateSelection();
    selectionChanged();
}

void UXTileViewContentManager::updateSelection()
{
    updateInvisibleRects();
    if (!m_View)
        return;
    const KRIndexSet shown = itemIndexesInRect(m_View->documentVisibleRect());
    for (const qsizetype index : shown) {
        const std::shared_ptr<UXTileCell> cached = m_CellCache.cellAtIndex(index);
        // Tiles already in the right state are kept, so extending a selection by one rebuilds one
        // visible tile if the others are cached.
        if (!cached || cached->isSelected() != isItemIndexSelected(index))
            reloadItem(index);
    }
}

void UXTileViewContentManager::updateInvisibleRects()
{
    if (!m_View)
        return;
    // The parts of the document off screen: tiles there are rebuilt by the
    // reuse rule when they are next drawn.
    const QRectF b = m_View->documentBounds();
    const QRectF v = m_View->documentVisibleRect();
    // Above, left, right and below the visible area. For a document of 100 by 1000 at the origin,
    // seen from y = 200 at full width and 300 high, the top strip is 200 high, the bottom one
    // starts at 500 and is 500 high, and the side strips have no width and are skipped.
    const QRectF strips[] = {
        QRectF(b.x(), b.y(), b.width(), v.y()),
        QRectF(b.x(), v.y(), v.x() - b.x(), v.height()),
        QRectF(b.x() + v.x() + v.width(), v.y(), b.width() - v.x() - v.width(), v.height()),
        QRectF(b.x(), v.y() + v.height(), b.width(), b.height() - v.y() - v.height()),
    };
    for (const QRectF &strip : strips) {
        if (strip.width() > 0 && strip.height() > 0)
            m_View->setNeedsDisplayInDocumentRect(strip);
    }
}

void UXTileViewContentManager::selectionChanged()
{
    if (m_Delegate)
        m_Delegate->tileViewContentManagerSelectionDidChange(*this);
    KRNotificationCenter::defaultCenter()->post(UXTileViewContentManagerSelectionDidChangeNotification, this);
}

void UXTileViewContentManager::deselectItemIndex(qsizetype index)
{
    if (!m_Selection.contains(index))
        return;
    // Removed first, so that the reload builds the tile unselected. Just this tile is rebuilt,
    // without the pass over the visible ones.
    m_Selection.removeIndex(index);
    reloadItem(index);
    selectionChanged();
}

void UXTileViewContentManager::selectAll()
{
    const qsizetype count = numberOfItems();
    if (count == 0)
        return;
    selectItemIndexes(KRIndexSet::withRange(0, count), false);
}

void UXTileViewContentManager::deselectAll()
{
    setSelection(KRIndexSet());
}

// --- Layout -------------------------------------------------------------------------

void UXTileViewContentManager::setLayoutManager(std::shared_ptr<UXTileViewLayoutManager> layoutManager)
{
    // Null is replaced before the comparison, so passing null installs a fresh default layout
    // manager even when a default one is in use.
    if (!layoutManager)
        layoutManager = std::make_shared<UXTileViewLayoutManager>();
    if (layoutManager == m_LayoutManager)
        return;
    // The former layout manager may live on elsewhere and must no longer cause reloads here.
    if (m_LayoutManagerSlot)
        m_LayoutManagerSlot->unsubscribe();
    m_LayoutManager = std::move(layoutManager);
    m_LayoutManagerSlot = m_LayoutManager->subscribe(KR::whileAlive(this, &UXTileViewContentManager::reloadData));
}

void UXTileViewContentManager::setCellClass(const UXTileCellClass &cellClass)
{
    // An empty class is resolved to UXTileCell before the comparison, so setting it while the
    // default is in use does not reload.
    const UXTileCellClass effective = cellClass ? cellClass : UXTileCellClass::of<UXTileCell>();
    if (effective == m_CellClass)
        return;
    m_CellClass = effective;
    reloadData();
}

qsizetype UXTileViewContentManager::numberOfColumns() const
{
    return m_LayoutManager->numberOfColumns(contentSize(), numberOfItems());
}

qsizetype UXTileViewContentManager::numberOfRows() const
{
    return m_LayoutManager->numberOfRows(contentSize(), numberOfItems());
}

QRectF UXTileViewContentManager::boundingRect() const
{
    const QRectF rect = m_LayoutManager->boundingRect(contentSize(), numberOfItems());
    return m_View ? m_View->invertLayoutRectIfDirectionIsRightToLeft(rect) : rect;
}

QRectF UXTileViewContentManager::boundingItemRectAtIndex(qsizetype index) const
{
    const QRectF rect = m_LayoutManager->boundingItemRectAtIndex(index, contentSize(), numberOfItems());
    // A null rectangle has neither width nor height and is passed on without mirroring.
    if (rect.isNull() || !m_View)
        return rect;
    return m_View->invertLayoutRectIfDirectionIsRightToLeft(rect);
}

KRIndexSet UXTileViewContentManager::itemIndexesInRect(const QRectF &rect) const
{
    // The layout manager works in unmirrored coordinates, so the question is mirrored here rather
    // than the answer.
    const QRectF asked = m_View ? m_View->invertLayoutRectIfDirectionIsRightToLeft(rect) : rect;
    return m_LayoutManager->itemIndexesInRect(asked, contentSize(), numberOfItems());
}

qsizetype UXTileViewContentManager::itemIndexAtPoint(const QPointF &point) const
{
    // The probe has a width because mirroring works on rectangles: across a width of 300, a probe
    // at x = 0 gets its left edge at 299, still inside, while a bare point would land on 300.
    const QRectF probe(point, QSizeF(1, 1));
    const QRectF asked = m_View ? m_View->invertLayoutRectIfDirectionIsRightToLeft(probe) : probe;
    return m_LayoutManager->itemIndexAtPoint(asked.topLeft(), contentSize(), numberOfItems());
}

std::shared_ptr<UXTileCell> UXTileViewContentManager::cellAtIndex(qsizetype index)
{
    if (index < 0 || index >= numberOfItems() || !m_View)
        return nullptr;
    const std::shared_ptr<UXTileCell> cached = m_CellCache.cellAtIndex(index);
    const QRectF rect = boundingItemRectAtIndex(index);
    const bool selected = isItemIndexSelected(index);
    if (cached && cached->isSelected() == selected && sameRect(cached->frame(), rect))
        return cached;
    std::any object = m_DataSource ? m_DataSource->tileViewContentManagerObjectValue(*this, index) : std::any();
    std::shared_ptr<UXTileCell> cell = m_CellClass.create(*m_View, rect, selected, index, std::move(object));
    // Cached before the delegate prepares it, so a delegate asking for this index gets this tile
    // back, as long as its selection state and rectangle still match, instead of starting another
    // build.
    m_CellCache.setCell(cell, index);
    if (m_Delegate)
        m_Delegate->tileViewContentManagerPrepareCell(*this, *cell);
    return cell;
}

void UXTileViewContentManager::performSelectorOnCells(const std::function<void(UXTileCell &cell)> &block)
{
    if (!block)
        return;
    // Reaches only tiles now in the cache; one built later does not get the block's change. The
    // stop flag is left alone, so the pass runs to the end.
    m_CellCache.enumerateCellsUsingBlock([&](qsizetype, UXTileCell &cell, bool *) { block(cell); });
}

// --- Menu ---------------------------------------------------------------------------

QMenu *UXTileViewContentManager::menu(const UXEvent &event)
{
    QMenu *own = m_View ? m_View->menuForEvent(event) : nullptr;
    // The delegate has the last word: it may pass the view's menu on, replace it or suppress it
    // with null.
    return m_Delegate ? m_Delegate->tileViewContentManagerPrepareMenu(*this, own, event) : own;
}

void UXTileViewContentManager::trackPopUpMenu(const UXEvent &event)
{
    QMenu *shown = menu(event);
    if (!shown || !m_View)
        return;
    if (!shown->parent()) {
        // The flags are passed along because setParent() without them resets the window flags, and
        // the menu would stop being a popup window.
        shown->setParent(m_View, shown->windowFlags());
        // Deletion is deferred to the event loop, as the menu is still in use while it hides. A
        // menu that already has a parent keeps its owner and is not deleted here.
        QObject::connect(shown, &QMenu::aboutToHide, shown, &QObject::deleteLater);
    }
    UX::popUpContextMenu(*shown, event);
}

UXTileView *UXTileViewContentManager::view() const
{
    return m_View;
}
