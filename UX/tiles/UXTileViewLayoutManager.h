// UXTileViewLayoutManager: the geometry of a tile view's grid, a pure
// function of the visible area's size (the content size of the enclosing
// scroll view) and the number of items.
//
//   UXTileViewLayoutManager layout;                      // 146 × 316 tiles, 7-point cell insets
//   layout.numberOfColumns(QSizeF(496, 800), 7);         // 3 (495 gives 2)
//   layout.boundingItemRectAtIndex(5, QSizeF(496, 800), 7);  // (343, 365, 146, 316)
//
// Coordinates are the tile view's document coordinates (flipped: y grows
// downwards), left to right; the content manager mirrors them for a
// right-to-left layout. Each item's rectangle excludes its cell insets, so
// the lanes between tiles belong to no item. Rows are offset from the bottom
// insets (content and cell), as the grid has always been laid out; with the
// defaults they equal the top ones.
//
// A view whose items are not a grid (a list of items of varying height)
// subclasses this and overrides the seven virtual geometry operations.
//
// Changing the insets or the tile size fires the change signal on a later
// turn; subscribe() also fires the new slot once on a later turn, so a
// subscriber hears of the manager once at first and after every change.
// Not-found indexes are KRNotFound. Main thread.
#pragma once

#include "KR/core/KRIndexSet.h"
#include "base/KRSignal.h"
#include "UX/toolkit/UXGeometry.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>

class UXTileViewLayoutManager
{
public:
    UXTileViewLayoutManager();
    virtual ~UXTileViewLayoutManager();
    UXTileViewLayoutManager(const UXTileViewLayoutManager &) = delete;
    UXTileViewLayoutManager &operator=(const UXTileViewLayoutManager &) = delete;

    // Around the whole grid; {28, 16, 28, 16} at first.
    UXEdgeInsets contentInsets() const { return m_ContentInsets; }
    void setContentInsets(const UXEdgeInsets &insets);
    // Around each tile; 7 on every side at first.
    UXEdgeInsets cellInsets() const { return m_CellInsets; }
    void setCellInsets(const UXEdgeInsets &insets);
    // 146 × 316 at first.
    QSizeF cellSize() const { return m_CellSize; }
    void setCellSize(const QSizeF &size);
    // The grid's pitch: the tile with its cell insets (160 × 330 at first).
    QSizeF effectiveCellSize() const;

    // --- Geometry (content size S of the visible area, item count N) ----------

    // 0 without items; else as many pitches as fit after the left inset, at
    // least 1 and at most N.
    virtual qsizetype numberOfColumns(const QSizeF &contentSize, qsizetype numberOfItems) const;
    virtual qsizetype numberOfRows(const QSizeF &contentSize, qsizetype numberOfItems) const;
    // The document: as wide as S, as high as S or the rows with their insets.
    virtual QRectF boundingRect(const QSizeF &contentSize, qsizetype numberOfItems) const;
    // The zero rectangle for an index that is not an item.
    virtual QRectF boundingItemRectAtIndex(qsizetype index, const QSizeF &contentSize, qsizetype numberOfItems) const;
    virtual qsizetype itemIndexAtColumn(qsizetype column, qsizetype row, const QSizeF &contentSize,
                                        qsizetype numberOfItems) const;
    // KRNotFound outside the grid, in a lane or past the last item.
    virtual qsizetype itemIndexAtPoint(const QPointF &point, const QSizeF &contentSize, qsizetype numberOfItems) const;
    // The items whose rectangle meets the rectangle (empty without items).
    virtual KRIndexSet itemIndexesInRect(const QRectF &rect, const QSizeF &contentSize, qsizetype numberOfItems) const;

    // The area that can hold tiles: the document less the content insets.
    QRectF effectiveBoundingRect(const QSizeF &contentSize, qsizetype numberOfItems) const;

    // The block runs on a later turn, then on a later turn after every change.
    [[nodiscard]] KRSignal<>::SlotPtr subscribe(std::function<void()> block);

private:
    void changed();

    UXEdgeInsets m_ContentInsets{28, 16, 28, 16};
    UXEdgeInsets m_CellInsets{7, 7, 7, 7};
    QSizeF m_CellSize{146, 316};
    KRSignal<> m_Signal;
};

namespace UX {

// The platform's rectangle tests: the intersection is the zero rectangle
// when the two do not overlap with a positive area; rectangles meet only
// when they overlap with a positive area; containment is half-open.
QRectF tileIntersectionRect(const QRectF &a, const QRectF &b);
bool tileRectsIntersect(const QRectF &a, const QRectF &b);
bool tileRectContainsPoint(const QRectF &rect, const QPointF &point);

} // namespace UX
