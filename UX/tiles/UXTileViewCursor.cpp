/*
 * Moves a keyboard selection through the grid of tiles. The state is a pair of indexes:
 * m_SelectionStart is the fixed anchor and m_SelectionEnd the end that moves, which may lie before
 * the anchor. A movement first calls actualize() to match the pair to the manager's selection,
 * then finds its target and goes through selectFromStart(), which sets the selection, records the
 * pair and scrolls to the moving end.
 */
#include "UX/tiles/UXTileViewCursor.h"

#include "UX/tiles/UXTileView.h"
#include "UX/toolkit/UXGeometry.h"

namespace {

// The index's column count and item count, or false when it names no item.
bool gridOf(qsizetype index, const UXTileViewContentManager &manager, qsizetype &columns, qsizetype &count)
{
    count = manager.numberOfItems();
    if (index == KRNotFound || index < 0 || index >= count)
        return false;
    columns = manager.numberOfColumns();
    // Callers divide by the column count, so a layout without columns counts as having no grid.
    return columns > 0;
}

} // namespace

UXTileViewCursor::UXTileViewCursor(UXTileView &view)
    : m_View(&view)
    , m_SelectionStart(KRNotFound)
    , m_SelectionEnd(KRNotFound)
{
}

UXTileViewCursor::~UXTileViewCursor() = default;

UXTileViewContentManager *UXTileViewCursor::manager() const
{
    return m_View ? &m_View->contentManager() : nullptr;
}

qsizetype UXTileViewCursor::neighborFromLeft(qsizetype index, const UXTileViewContentManager &manager)
{
    qsizetype columns = 0, count = 0;
    if (!gridOf(index, manager, columns, count))
        return KRNotFound;
    // Stops at the row's start instead of wrapping: with 4 columns, 5 goes to 4 and 4 stays.
    return index % columns == 0 ? index : index - 1;
}

qsizetype UXTileViewCursor::neighborFromRight(qsizetype index, const UXTileViewContentManager &manager)
{
    qsizetype columns = 0, count = 0;
    if (!gridOf(index, manager, columns, count))
        return KRNotFound;
    // Stops at the row's end and at the last item: with 4 columns and 10 items, 3 stays, and so
    // does 9 in the unfilled last row.
    return index % columns < columns - 1 && index < count - 1 ? index + 1 : index;
}

qsizetype UXTileViewCursor::neighborFromTop(qsizetype index, const UXTileViewContentManager &manager)
{
    qsizetype columns = 0, count = 0;
    if (!gridOf(index, manager, columns, count))
        return KRNotFound;
    return index >= columns ? index - columns : index;
}

qsizetype UXTileViewCursor::neighborFromBottom(qsizetype index, const UXTileViewContentManager &manager)
{
    qsizetype columns = 0, count = 0;
    if (!gridOf(index, manager, columns, count))
        return KRNotFound;
    // With 4 columns and 10 items, 5 goes to 9, but 6 stays because there is no item 10 below it.
    return index + columns < count ? index + columns : index;
}

void UXTileViewCursor::move(Neighbor neighbor, bool modify, bool notFoundGoesToEnd)
{
    UXTileViewContentManager *content = manager();
    if (!content)
        return;
    actualize();
    const qsizetype next = neighbor(m_SelectionEnd, *content);
    // The moving end names no item, as when nothing is selected. The caller's flag picks the end
    // to start from, and a single item is selected even when extending.
    if (next == KRNotFound) {
        notFoundGoesToEnd ? moveToEndOfDocument() : moveToBeginningOfDocument();
        return;
    }
    // Extending keeps the anchor, so moving back towards it shrinks the selection; a plain move
    // makes the target both anchor and end.
    if (modify)
        selectFromStart(m_SelectionStart, next);
    else
        select(next);
}

void UXTileViewCursor::moveLeft()
{
    // With nothing selected, left and up enter the grid at the last item, right and down at the
    // first.
    move(&neighborFromLeft, false, true);
}

void UXTileViewCursor::moveRight()
{
    move(&neighborFromRight, false, false);
}

void UXTileViewCursor::moveUp()
{
    move(&neighborFromTop, false, true);
}

void UXTileViewCursor::moveDown()
{
    move(&neighborFromBottom, false, false);
}

void UXTileViewCursor::moveLeftAndModifySelection()
{
    move(&neighborFromLeft, true, true);
}

void UXTileViewCursor::moveRightAndModifySelection()
{
    move(&neighborFromRight, true, false);
}

void UXTileViewCursor::moveUpAndModifySelection()
{
    move(&neighborFromTop, true, true);
}

void UXTileViewCursor::moveDownAndModifySelection()
{
    move(&neighborFromBottom, true, false);
}

void UXTileViewCursor::moveToBeginningOfDocument()
{
    UXTileViewContentManager *content = manager();
    if (!content || content->numberOfItems() == 0)
        return;
    actualize();
    select(0);
}

void UXTileViewCursor::moveToEndOfDocument()
{
    UXTileViewContentManager *content = manager();
    const qsizetype count = content ? content->numberOfItems() : 0;
    // Without this test an empty view would be asked to select index -1.
    if (count == 0)
        return;
    actualize();
    select(count - 1);
}

void UXTileViewCursor::moveToBeginningOfDocumentAndModifySelection()
{
    UXTileViewContentManager *content = manager();
    if (!content || content->numberOfItems() == 0)
        return;
    actualize(); // the anchor of a selection the mouse made
    selectFromStart(m_SelectionStart, 0);
}

void UXTileViewCursor::moveToEndOfDocumentAndModifySelection()
{
    UXTileViewContentManager *content = manager();
    const qsizetype count = content ? content->numberOfItems() : 0;
    if (count == 0)
        return;
    actualize();
    selectFromStart(m_SelectionStart, count - 1);
}

void UXTileViewCursor::select(qsizetype index)
{
    selectFromStart(index, index);
}

void UXTileViewCursor::selectFromStart(qsizetype start, qsizetype end)
{
    UXTileViewContentManager *content = manager();
    if (!content)
        return;
    content->setSelection(selectionFromStart(start, end));
    m_SelectionStart = start;
    m_SelectionEnd = end;
    if (m_View)
        m_View->scrollToItemIndex(end);
}

void UXTileViewCursor::actualize()
{
    UXTileViewContentManager *content = manager();
    if (!content)
        return;
    const KRIndexSet &selection = content->selection();
    // The mouse or a caller may have changed the selection since the last move. A pair of 2 and 4
    // against a selection of {7, 8, 9} becomes 7 and 9; an empty selection leaves both at
    // KRNotFound.
    if (selection.contains(m_SelectionStart) && selection.contains(m_SelectionEnd))
        return;
    m_SelectionStart = selection.firstIndex();
    m_SelectionEnd = selection.lastIndex();
}

KRIndexSet UXTileViewCursor::selectionFromStart(qsizetype start, qsizetype end) const
{
    // A single item needs no geometry.
    if (start == end)
        return KRIndexSet(start);
    UXTileViewContentManager *content = manager();
    if (!content)
        return KRIndexSet();
    // Selects a block of tiles, not a run of indexes: in a plain grid of 4 columns, 1 and 6 as
    // corners give {1, 2, 5, 6}, leaving out 3 and 4. Swapping the two corners gives the same set.
    return content->itemIndexesInRect(
        UXGRUnionRect(content->boundingItemRectAtIndex(start), content->boundingItemRectAtIndex(end)));
}

UXTileView *UXTileViewCursor::view() const
{
    return m_View;
}
