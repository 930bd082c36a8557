// UXTileCell: one built tile of a tile view: its rectangle in the view's
// document, its item index, whether the item was selected when it was built,
// the data source's object for the item, and the tree of drawn cell views
// under its root (UXRootTileCellView).
//
// Every field is set once: a tile whose selection or place changes is built
// anew by the content manager. A view built on the framework subclasses it
// and builds its cell views in the constructor:
//
//   class UXNewsTileCell : public UXTileCell
//   {
//   public:
//       UXNewsTileCell(UXTileView &view, const QRectF &frame, bool selected, qsizetype index, std::any object)
//           : UXTileCell(view, frame, selected, index, std::move(object))
//       {
//           auto *title = UXTileCellView::addToView<UXLabelTileCellView>(*rootView(), QRectF(8, 8, 130, 18));
//           if (const auto *item = presentedObject<NewsItem>())
//               title->setTitle(item->title);
//       }
//   };
//   contentManager.setCellClass(UXTileCellClass::of<UXNewsTileCell>());
//
// Tiles live in std::shared_ptr (the content manager's cache holds them).
// Main thread.
#pragma once

#include "UX/tiles/UXTileCellView.h"
#include "UX/tiles/UXTileClass.h"

#include <QPointer>
#include <QRectF>

#include <any>
#include <memory>

class UXLayer;
class UXTileView;

class UXTileCell : public std::enable_shared_from_this<UXTileCell>
{
public:
    UXTileCell(UXTileView &view, const QRectF &frame, bool selected, qsizetype index, std::any presentedObject);
    virtual ~UXTileCell();
    UXTileCell(const UXTileCell &) = delete;
    UXTileCell &operator=(const UXTileCell &) = delete;

    // The view that built the tile, while it lives.
    UXTileView *view() const;
    UXRootTileCellView *rootView() const { return m_RootView.get(); }
    // In the view's document coordinates.
    QRectF frame() const { return m_Frame; }
    qsizetype index() const { return m_Index; }
    bool isSelected() const { return m_Selected; }
    const std::any &presentedObject() const { return m_PresentedObject; }
    // The object when it is a T, else null.
    template <class T>
    const T *presentedObject() const
    {
        return std::any_cast<T>(&m_PresentedObject);
    }

    // Asks the view to redraw the whole tile.
    void needsDisplay();
    // A picture of the tile: an image one point wider and higher than the
    // frame, in a layer with the bounds (0, 0, width, height).
    std::shared_ptr<UXLayer> contentLayer() const;

private:
    QPointer<UXTileView> m_View;
    QRectF m_Frame;
    qsizetype m_Index;
    std::any m_PresentedObject;
    std::unique_ptr<UXRootTileCellView> m_RootView;
    bool m_Selected;
};

// The class of a tile view's tiles (UXTileCell or a subclass).
using UXTileCellClass = UXTileClass<UXTileCell, UXTileView &, const QRectF &, bool, qsizetype, std::any>;
