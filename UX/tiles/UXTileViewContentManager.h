// UXTileViewContentManager: the model side of a tile view: the items
// (counted and fetched from a data source), the class of the tiles, the
// tile cache, the selection, the layout manager and the context menu; it
// reports to a delegate. Made by the tile view and owned by it.
//
//   auto &content = tileView->contentManager();
//   content.setCellClass(UXTileCellClass::of<UXThreatTileCell>());
//   content.setDataSource(this);                 // reloads
//   content.setDelegate(this);
//   content.reloadData();                        // the items changed as a whole
//   content.reloadItem(12);                      // one item changed
//   content.setSelection(KRIndexSet{3, 4});
//
// Tiles. cellAtIndex() gives the cached tile while its selection state and
// rectangle are still the item's, else builds a new one (asking the data
// source for the object and the delegate to prepare it) and caches it. A
// tile whose object changed is rebuilt only by reloadItem() or reloadData().
//
// Selection. A set of indexes (runs, so "all of a million" is one run).
// Setting it drops indexes that name no item; a change rebuilds the visible
// tiles whose selection state differs, then tells the delegate and posts
// UXTileViewContentManagerSelectionDidChangeNotification (object: this).
//
// Geometry goes to the layout manager with the visible area's size and the
// item count; rectangles are mirrored in a right-to-left layout. A new
// layout manager, and every change of it, reloads on a later turn.
//
// Data source and delegate are not owned (the tile view subclass is both,
// usually). Main thread.
#pragma once

#include "KR/core/KRIndexSet.h"
#include "base/KRSignal.h"
#include "UX/tiles/UXTileCell.h"
#include "UX/tiles/UXTileViewCellCache.h"
#include "UX/toolkit/NSView+UX.h"
#include "UX/toolkit/UXEvent.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <any>
#include <functional>
#include <memory>

class QMenu;
class UXTileView;
class UXTileViewContentManager;
class UXTileViewLayoutManager;

inline const QString UXTileViewContentManagerSelectionDidChangeNotification =
    QStringLiteral("UXTileViewContentManagerSelectionDidChangeNotification");

class UXTileViewContentManagerDataSource
{
public:
    virtual ~UXTileViewContentManagerDataSource() = default;
    // The number of items (a negative count is taken as none).
    virtual qsizetype numberOfItemsInTileViewContentManager(UXTileViewContentManager &manager) = 0;
    // The item's object, which becomes the tile's presented object.
    virtual std::any tileViewContentManagerObjectValue(UXTileViewContentManager &manager, qsizetype index) = 0;
};

class UXTileViewContentManagerDelegate
{
public:
    virtual ~UXTileViewContentManagerDelegate() = default;
    // A click on a tile (mouse-down and mouse-up on the same item).
    virtual void tileViewContentManagerClicked(UXTileViewContentManager &manager, UXTileCell &cell) = 0;
    virtual void tileViewContentManagerSelectionDidChange(UXTileViewContentManager &manager) = 0;
    // A tile just built, before it is drawn.
    virtual void tileViewContentManagerPrepareCell(UXTileViewContentManager &manager, UXTileCell &cell) = 0;
    // The menu to pop up for the event, from the view's own (may be null);
    // null for none. A menu without a parent is taken by the view and
    // deleted once it closes.
    virtual QMenu *tileViewContentManagerPrepareMenu(UXTileViewContentManager &manager, QMenu *menu,
                                                     const UXEvent &event) = 0;
};

// QObject only to be the sender of the notification.
class UXTileViewContentManager : public QObject, public std::enable_shared_from_this<UXTileViewContentManager>
{
public:
    static std::shared_ptr<UXTileViewContentManager> create(UXTileView &view);
    ~UXTileViewContentManager() override;

    UXTileView *view() const;

    // The view takes the keyboard only while enabled; button cell views are
    // built disabled while not. A change reloads.
    bool isEnabled() const { return m_Enabled; }
    void setEnabled(bool enabled);
    UXTileViewContentManagerDelegate *delegate() const { return m_Delegate; }
    void setDelegate(UXTileViewContentManagerDelegate *delegate) { m_Delegate = delegate; }
    UXTileViewContentManagerDataSource *dataSource() const { return m_DataSource; }
    // Reloads when it is another one.
    void setDataSource(UXTileViewContentManagerDataSource *dataSource);
    // The data source's count, 0 without one.
    qsizetype numberOfItems() const;
    // Empties the tile cache, applies the selection again (dropping what
    // names no item), lays the view out again and redraws it.
    void reloadData();
    // Builds the item's tile again and redraws it.
    void reloadItem(qsizetype index);

    // --- Animation --------------------------------------------------------------

    // Animates the removal of an item the data source still counts: the
    // tile goes with the kind, the tiles after it move one place back.
    // The caller removes the item afterwards and reloads.
    void animateItemRemove(qsizetype index, UXViewAnimation type, bool removeLayersAsync);
    // Animates a change of one item: the block (optional) runs, then the
    // item is reloaded, inside a transition of the kind over its tile.
    void reloadItem(qsizetype index, UXViewAnimation animation, const std::function<void()> &block);
    // For each index P (neither excluded nor hidden), the rectangle of
    // P − 1 when P is at or above the hidden index, else of P. KRNotFound
    // for none.
    QList<QRectF> boundingItemRectsAtIndexes(const KRIndexSet &indexes, qsizetype excluded, qsizetype hidden) const;

    // --- Selection --------------------------------------------------------------

    const KRIndexSet &selection() const { return m_Selection; }
    void setSelection(const KRIndexSet &selection);
    bool isItemIndexSelected(qsizetype index) const { return m_Selection.contains(index); }
    void deselectItemIndex(qsizetype index);
    void selectItemIndexes(const KRIndexSet &indexes, bool byExtendingSelection);
    void selectAll();
    void deselectAll();

    // --- Layout -----------------------------------------------------------------

    UXTileViewLayoutManager &layoutManager() const { return *m_LayoutManager; }
    std::shared_ptr<UXTileViewLayoutManager> sharedLayoutManager() const { return m_LayoutManager; }
    void setLayoutManager(std::shared_ptr<UXTileViewLayoutManager> layoutManager);
    UXTileCellClass cellClass() const { return m_CellClass; }
    // Reloads when it is another class.
    void setCellClass(const UXTileCellClass &cellClass);
    qsizetype numberOfColumns() const;
    qsizetype numberOfRows() const;
    QRectF boundingRect() const;
    QRectF boundingItemRectAtIndex(qsizetype index) const;
    KRIndexSet itemIndexesInRect(const QRectF &rect) const;
    qsizetype itemIndexAtPoint(const QPointF &point) const;
    // The item's tile (cached or built now), or null for an index that
    // names no item.
    std::shared_ptr<UXTileCell> cellAtIndex(qsizetype index);
    // Runs the block on every cached tile.
    void performSelectorOnCells(const std::function<void(UXTileCell &cell)> &block);
    const UXTileViewCellCache &cellCache() const { return m_CellCache; }

    // --- Menu -------------------------------------------------------------------

    // The delegate's menu for the event (from the view's own), or null.
    QMenu *menu(const UXEvent &event);
    // Pops that menu up over the view at the event.
    void trackPopUpMenu(const UXEvent &event);

    // Parts of the selection change, in the order a change runs them.
    KRIndexSet preprocessSelection(const KRIndexSet &indexes, bool byExtendingSelection) const;
    void updateSelection();
    void updateInvisibleRects();
    void selectionChanged();

private:
    explicit UXTileViewContentManager(UXTileView &view);

    QSizeF contentSize() const;

    QPointer<UXTileView> m_View;
    bool m_Enabled = true;
    UXTileViewContentManagerDelegate *m_Delegate = nullptr;
    UXTileViewContentManagerDataSource *m_DataSource = nullptr;
    UXTileCellClass m_CellClass = UXTileCellClass::of<UXTileCell>();
    UXTileViewCellCache m_CellCache;
    KRIndexSet m_Selection;
    std::shared_ptr<UXTileViewLayoutManager> m_LayoutManager;
    KRSignal<>::SlotPtr m_LayoutManagerSlot;
};
