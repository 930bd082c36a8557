// UXTileViewEventManager: turns a tile view's mouse events into selection
// changes, clicks reported to the delegate, hover calls to the tiles,
// rubber-band tracking and the context menu. Owns the view's rubber band
// (UXTileViewTrackingRect) and keyboard cursor (UXTileViewCursor), made from
// classes that an owner may change or switch off.
//
// A mouse-down on a tile asks the tile's root cell view for a hit-test code
// (UXTileHitTest): 2 hands the mouse to the cell views; 1 selects the item
// alone and then hands the mouse to the cell views of the rebuilt tile;
// otherwise Shift extends the selection as a block from the keyboard
// cursor's anchor, Command (Ctrl) toggles the item, and anything else (also
// a mouse-down beside the tiles) starts the rubber band, after which a
// mouse-up on the item of the mouse-down is a click. Without a rubber band
// the click is reported at the mouse-down. A right mouse-down selects the
// item under it (unless it is selected) and pops up the context menu; on no
// item it clears the selection.
//
// Tracking follows the mouse through the view's mouseTrackWithBlock (no
// nested loop): what happens "after the mouse-up" runs in its last call.
// Main thread.
#pragma once

#include "UX/tiles/UXTileClass.h"
#include "UX/toolkit/UXEvent.h"

#include <QPointer>

#include <memory>

class UXTileCell;
class UXTileView;
class UXTileViewContentManager;
class UXTileViewCursor;
class UXTileViewTrackingRect;

using UXTileViewTrackingRectClass = UXTileClass<UXTileViewTrackingRect, UXTileView &>;
using UXTileViewCursorClass = UXTileClass<UXTileViewCursor, UXTileView &>;

class UXTileViewEventManager
{
public:
    explicit UXTileViewEventManager(UXTileView &view);
    ~UXTileViewEventManager();
    UXTileViewEventManager(const UXTileViewEventManager &) = delete;
    UXTileViewEventManager &operator=(const UXTileViewEventManager &) = delete;

    UXTileView *view() const;

    UXTileViewTrackingRectClass trackingRectClass() const { return m_TrackingRectClass; }
    // Another class makes a new rubber band, given the old one's rectangle;
    // an empty class leaves none.
    void setTrackingRectClass(const UXTileViewTrackingRectClass &trackingRectClass);
    UXTileViewCursorClass cursorClass() const { return m_CursorClass; }
    // Another class makes a fresh cursor; an empty class leaves none.
    void setCursorClass(const UXTileViewCursorClass &cursorClass);
    UXTileViewTrackingRect *trackingRect() const { return m_TrackingRect.get(); }
    UXTileViewCursor *cursor() const { return m_Cursor.get(); }
    // The tile under the pointer, as hover last saw it.
    const std::shared_ptr<UXTileCell> &underMouseCell() const { return m_UnderMouseCell; }

    void mouseDown(const UXEvent &event);
    void rightMouseDown(const UXEvent &event);
    void mouseEntered(const UXEvent &event);
    void mouseMoved(const UXEvent &event);
    void mouseExited(const UXEvent &event);

    // The item under the event, or KRNotFound; its tile, or null.
    qsizetype itemIndexFromEvent(const UXEvent &event) const;
    std::shared_ptr<UXTileCell> cellFromEvent(const UXEvent &event) const;
    // The tile's root cell view's code at the event (0 without a tile).
    unsigned cellHitTest(const std::shared_ptr<UXTileCell> &cell, const UXEvent &event) const;

private:
    UXTileViewContentManager *manager() const;
    void trackMouse(const UXEvent &event);
    void trackMouse(const UXEvent &event, const std::shared_ptr<UXTileCell> &cell);
    void clickEnded(const UXEvent &down, const std::shared_ptr<UXTileCell> &downCell, const UXEvent &up);

    QPointer<UXTileView> m_View;
    UXTileViewTrackingRectClass m_TrackingRectClass;
    UXTileViewCursorClass m_CursorClass;
    std::unique_ptr<UXTileViewTrackingRect> m_TrackingRect;
    std::unique_ptr<UXTileViewCursor> m_Cursor;
    std::shared_ptr<UXTileCell> m_UnderMouseCell;
};
