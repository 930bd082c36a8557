/*
 * Resolves a mouse event to a tile in document coordinates, asks that tile for a hit-test code and
 * routes the press to the tile's own views, the keyboard cursor, the content manager's selection
 * or the rubber band. The selection itself lives in the content manager, so the cursor is brought
 * up to date before a Shift press reads it. Band tracking ends in clickEnded, which is reached
 * again through the view. The tile under the pointer is kept between calls, so that an exit goes
 * to the tile that was entered before.
 */
#include "UX/tiles/UXTileViewEventManager.h"

#include "base/KRWhileAlive.h"
#include "UX/tiles/UXTileView.h"
#include "UX/tiles/UXTileViewCursor.h"
#include "UX/tiles/UXTileViewTrackingRect.h"

UXTileViewEventManager::UXTileViewEventManager(UXTileView &view)
    : m_View(&view)
    , m_TrackingRectClass(UXTileViewTrackingRectClass::of<UXTileViewTrackingRect>())
    , m_CursorClass(UXTileViewCursorClass::of<UXTileViewCursor>())
{
    m_TrackingRect = m_TrackingRectClass.create(view);
    m_Cursor = m_CursorClass.create(view);
}

UXTileViewEventManager::~UXTileViewEventManager() = default;

UXTileViewContentManager *UXTileViewEventManager::manager() const
{
    return m_View ? &m_View->contentManager() : nullptr;
}

void UXTileViewEventManager::setTrackingRectClass(const UXTileViewTrackingRectClass &trackingRectClass)
{
    // Setting the same class again keeps the current band and its rectangle.
    if (trackingRectClass == m_TrackingRectClass || !m_View)
        return;
    m_TrackingRectClass = trackingRectClass;
    // The old band stays alive in a local until the new one has taken over its rectangle; with an
    // empty class the rectangle is dropped.
    std::unique_ptr<UXTileViewTrackingRect> old = std::move(m_TrackingRect);
    m_TrackingRect = m_TrackingRectClass.create(*m_View);
    if (m_TrackingRect && old)
        m_TrackingRect->setRect(old->rect());
}

void UXTileViewEventManager::setCursorClass(const UXTileViewCursorClass &cursorClass)
{
    if (cursorClass == m_CursorClass || !m_View)
        return;
    m_CursorClass = cursorClass;
    m_Cursor = m_CursorClass.create(*m_View);
}

qsizetype UXTileViewEventManager::itemIndexFromEvent(const UXEvent &event) const
{
    // A non-null manager also proves that the view is alive, so m_View needs no test of its own
    // below.
    UXTileViewContentManager *content = manager();
    if (!content)
        return KRNotFound;
    return content->itemIndexAtPoint(m_View->locationInDocument(event));
}

std::shared_ptr<UXTileCell> UXTileViewEventManager::cellFromEvent(const UXEvent &event) const
{
    const qsizetype index = itemIndexFromEvent(event);
    if (index == KRNotFound)
        return nullptr;
    return manager()->cellAtIndex(index);
}

unsigned UXTileViewEventManager::cellHitTest(const std::shared_ptr<UXTileCell> &cell, const UXEvent &event) const
{
    if (!cell)
        return UXTileHitTestNone;
    UXRootTileCellView &root = *cell->rootView();
    return root.hitTest(UX::locationInTileCellView(event, root));
}

void UXTileViewEventManager::mouseDown(const UXEvent &event)
{
    UXTileViewContentManager *content = manager();
    if (!content || content->numberOfItems() == 0)
        return;
    const std::shared_ptr<UXTileCell> cell = cellFromEvent(event);
    const unsigned code = cellHitTest(cell, event);
    if (cell && code == UXTileHitTestTrack) {
        trackMouse(event, content->cellAtIndex(cell->index()));
        return;
    }
    if (cell && code == UXTileHitTestSelectAndTrack) {
        // The index is read before the selection changes, because the change may replace the tile
        // that cell refers to.
        const qsizetype index = cell->index();
        content->setSelection(KRIndexSet(index));
        trackMouse(event, content->cellAtIndex(index)); // the tile rebuilt for the selection
        return;
    }
    if (cell) {
        const qsizetype index = cell->index();
        if (event.modifierFlagsPresent(UXEventModifierFlagShift)) {
            if (m_Cursor) {
                // The anchor must match the current selection before it is compared with the
                // pressed item. With anchor 5 and end 8, a press on 10 selects 5 to 10, and a
                // press on 3 selects 3 to 8 and makes 3 the anchor.
                m_Cursor->actualize();
                const qsizetype start = m_Cursor->selectionStart();
                if (start == KRNotFound)
                    m_Cursor->select(index);
                else if (index < start)
                    m_Cursor->selectFromStart(index, m_Cursor->selectionEnd());
                else
                    m_Cursor->selectFromStart(start, index);
            }
            // Shift ends here even without a cursor: the selection then stays as it was and no
            // band starts.
            return;
        }
        if (event.modifierFlagsPresent(UXEventModifierFlagCommand)) {
            if (content->isItemIndexSelected(index))
                content->deselectItemIndex(index);
            else
                content->selectItemIndexes(KRIndexSet(index), true);
            return;
        }
    }
    trackMouse(event);
}

void UXTileViewEventManager::trackMouse(const UXEvent &event, const std::shared_ptr<UXTileCell> &cell)
{
    if (cell)
        cell->rootView()->trackMouse(event);
}

void UXTileViewEventManager::trackMouse(const UXEvent &event)
{
    const std::shared_ptr<UXTileCell> downCell = cellFromEvent(event);
    if (!m_TrackingRect) {
        // Without a rubber band the click is the mouse-down itself.
        clickEnded(event, downCell, event);
        return;
    }
    // The block keeps downCell alive through the tracking and finds the event manager through the
    // view, so it holds no pointer to this object.
    m_TrackingRect->trackMouse(event, KR::whileAlive(m_View, [event, downCell](UXTileView *view, const UXEvent &mouseUp) {
        view->eventManager().clickEnded(event, downCell, mouseUp);
    }));
}

void UXTileViewEventManager::clickEnded(const UXEvent &down, const std::shared_ptr<UXTileCell> &downCell,
                                        const UXEvent &up)
{
    mouseMoved(down);
    UXTileViewContentManager *content = manager();
    if (!content || !downCell)
        return;
    // Tiles are compared by index, not by pointer, since a selection change can rebuild a tile
    // between press and release.
    const std::shared_ptr<UXTileCell> upCell = cellFromEvent(up);
    if (!upCell || upCell->index() != downCell->index())
        return;
    if (UXTileViewContentManagerDelegate *delegate = content->delegate())
        delegate->tileViewContentManagerClicked(*content, *upCell);
}

void UXTileViewEventManager::rightMouseDown(const UXEvent &event)
{
    UXTileViewContentManager *content = manager();
    if (!content)
        return;
    const qsizetype index = itemIndexFromEvent(event);
    if (index == KRNotFound) {
        content->deselectAll();
        return;
    }
    // A press on an item that is already selected keeps the whole selection: with 2, 3 and 4
    // selected, a right press on 3 opens the menu with the three still selected.
    if (!content->isItemIndexSelected(index))
        content->setSelection(KRIndexSet(index));
    content->trackPopUpMenu(event);
}

void UXTileViewEventManager::mouseEntered(const UXEvent &event)
{
    mouseMoved(event);
}

void UXTileViewEventManager::mouseMoved(const UXEvent &event)
{
    const std::shared_ptr<UXTileCell> cell = cellFromEvent(event);
    // This compares pointers, so a rebuilt tile at the same index counts as a new one and gets its
    // own mouseEntered.
    if (cell == m_UnderMouseCell) {
        if (cell)
            cell->rootView()->mouseMoved(event);
        return;
    }
    // The new tile is stored before either tile is told, so code run by these calls already sees
    // it; old keeps the tile being left alive for its mouseExited.
    const std::shared_ptr<UXTileCell> old = std::exchange(m_UnderMouseCell, cell);
    if (old)
        old->rootView()->mouseExited(event);
    if (cell)
        cell->rootView()->mouseEntered(event);
}

void UXTileViewEventManager::mouseExited(const UXEvent &event)
{
    const std::shared_ptr<UXTileCell> old = std::exchange(m_UnderMouseCell, nullptr);
    if (old)
        old->rootView()->mouseExited(event);
}

UXTileView *UXTileViewEventManager::view() const
{
    return m_View;
}
