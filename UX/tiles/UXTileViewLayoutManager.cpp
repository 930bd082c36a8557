/*
 * Computes a grid of equal tiles from the visible size and the item count, and maps between
 * indexes, points and rectangles. The column count comes first: rows, the document's height and
 * the item rectangles follow from it, and the lookups by point and by rectangle invert the same
 * arithmetic. Nothing is cached, so a changed inset or tile size counts from the next call, while
 * subscribers are told later through the signal. Methods that divide by the column count first
 * return for an item count of zero or less, which keeps the divisor at 1 or more.
 */
#include "UX/tiles/UXTileViewLayoutManager.h"

#include <algorithm>
#include <cmath>

namespace UX {

QRectF tileIntersectionRect(const QRectF &a, const QRectF &b)
{
    const double x = std::max(a.x(), b.x());
    const double y = std::max(a.y(), b.y());
    const double right = std::min(UX::maxX(a), UX::maxX(b));
    const double bottom = std::min(UX::maxY(a), UX::maxY(b));
    // Rectangles that only share an edge give the zero rectangle, as do those that lie apart.
    if (right <= x || bottom <= y)
        return QRectF();
    return QRectF(x, y, right - x, bottom - y);
}

bool tileRectsIntersect(const QRectF &a, const QRectF &b)
{
    // The comparisons below would accept an empty rectangle lying inside another: with a at x 5
    // and width 0, and b from 0 to 10, both 5 < 10 and 0 < 5 hold. Empty sizes are therefore
    // refused first.
    if (a.width() <= 0 || a.height() <= 0 || b.width() <= 0 || b.height() <= 0)
        return false;
    return a.x() < UX::maxX(b) && b.x() < UX::maxX(a) && a.y() < UX::maxY(b) && b.y() < UX::maxY(a);
}

bool tileRectContainsPoint(const QRectF &rect, const QPointF &point)
{
    return point.x() >= rect.x() && point.x() < UX::maxX(rect) && point.y() >= rect.y() && point.y() < UX::maxY(rect);
}

} // namespace UX

UXTileViewLayoutManager::UXTileViewLayoutManager() = default;
UXTileViewLayoutManager::~UXTileViewLayoutManager() = default;

void UXTileViewLayoutManager::setContentInsets(const UXEdgeInsets &insets)
{
    // Equal insets return early, so subscribers are not told of a change that moves nothing.
    if (UXEdgeInsetsEqual(insets, m_ContentInsets))
        return;
    m_ContentInsets = insets;
    changed();
}

void UXTileViewLayoutManager::setCellInsets(const UXEdgeInsets &insets)
{
    if (UXEdgeInsetsEqual(insets, m_CellInsets))
        return;
    m_CellInsets = insets;
    changed();
}

void UXTileViewLayoutManager::setCellSize(const QSizeF &size)
{
    if (size == m_CellSize)
        return;
    m_CellSize = size;
    changed();
}

QSizeF UXTileViewLayoutManager::effectiveCellSize() const
{
    return QSizeF(m_CellSize.width() + m_CellInsets.left + m_CellInsets.right,
                  m_CellSize.height() + m_CellInsets.top + m_CellInsets.bottom);
}

void UXTileViewLayoutManager::changed()
{
    m_Signal.fireAsync();
}

KRSignal<>::SlotPtr UXTileViewLayoutManager::subscribe(std::function<void()> block)
{
    KRSignal<>::SlotPtr slot = m_Signal.subscribe(std::move(block));
    slot->fireAsync(nullptr);
    return slot;
}

qsizetype UXTileViewLayoutManager::numberOfColumns(const QSizeF &contentSize, qsizetype numberOfItems) const
{
    if (numberOfItems <= 0)
        return 0;
    const double pitch = effectiveCellSize().width();
    // Only the left inset is taken off the width. With the default sizes, 496 gives (496 - 16) /
    // 160 = 3 exactly, and 495 gives 2.99, cut to 2. A pitch of zero or less would make the
    // division meaningless and counts as one column.
    const double quotient = pitch > 0 ? std::trunc((contentSize.width() - m_ContentInsets.left) / pitch) : 1;
    if (!(quotient > 0)) // also NaN
        return 1;
    // The comparison is made in double before the conversion, so a huge quotient from a tiny pitch
    // can't overflow qsizetype.
    if (quotient > double(numberOfItems))
        return numberOfItems;
    return qsizetype(quotient);
}

qsizetype UXTileViewLayoutManager::numberOfRows(const QSizeF &contentSize, qsizetype numberOfItems) const
{
    if (numberOfItems <= 0)
        return 0;
    const qsizetype columns = numberOfColumns(contentSize, numberOfItems);
    // Division rounded up, so a partly filled last row counts: 7 items in 3 columns give (7 + 2) /
    // 3 = 3 rows.
    return (numberOfItems + columns - 1) / columns;
}

QRectF UXTileViewLayoutManager::boundingRect(const QSizeF &contentSize, qsizetype numberOfItems) const
{
    if (numberOfItems <= 0)
        return QRectF(QPointF(0, 0), contentSize);
    const double rowsHeight = double(numberOfRows(contentSize, numberOfItems)) * effectiveCellSize().height() +
                              m_ContentInsets.bottom + m_ContentInsets.top;
    // The document is never lower than the visible area. Three default rows need 3 * 330 + 28 + 28
    // = 1046 points, so a visible height of 800 grows to 1046.
    return QRectF(0, 0, contentSize.width(), std::max(contentSize.height(), rowsHeight));
}

QRectF UXTileViewLayoutManager::effectiveBoundingRect(const QSizeF &contentSize, qsizetype numberOfItems) const
{
    const QRectF bounding = boundingRect(contentSize, numberOfItems);
    if (numberOfItems <= 0)
        return bounding;
    return QRectF(m_ContentInsets.left, m_ContentInsets.bottom,
                  bounding.width() - m_ContentInsets.left - m_ContentInsets.right,
                  bounding.height() - m_ContentInsets.bottom - m_ContentInsets.top);
}

QRectF UXTileViewLayoutManager::boundingItemRectAtIndex(qsizetype index, const QSizeF &contentSize,
                                                        qsizetype numberOfItems) const
{
    if (index < 0 || index >= numberOfItems)
        return QRectF();
    const qsizetype columns = numberOfColumns(contentSize, numberOfItems);
    const QSizeF pitch = effectiveCellSize();
    // Items fill the grid row by row. Index 5 in 3 columns is column 2, row 1, which gives x = 2 *
    // 160 + 16 + 7 = 343 and y = 330 + 28 + 7 = 365 with the default sizes.
    const qsizetype column = index % columns;
    const qsizetype row = index / columns;
    return QRectF(double(column) * pitch.width() + m_ContentInsets.left + m_CellInsets.left,
                  double(row) * pitch.height() + m_ContentInsets.bottom + m_CellInsets.bottom, m_CellSize.width(),
                  m_CellSize.height());
}

qsizetype UXTileViewLayoutManager::itemIndexAtColumn(qsizetype column, qsizetype row, const QSizeF &contentSize,
                                                     qsizetype numberOfItems) const
{
    if (numberOfItems <= 0 || column < 0 || row < 0)
        return KRNotFound;
    const qsizetype columns = numberOfColumns(contentSize, numberOfItems);
    // The row is checked by division before it is multiplied, so a very large row can't overflow
    // the product below.
    if (column >= columns || row > (numberOfItems - 1) / columns)
        return KRNotFound;
    const qsizetype index = column + row * columns;
    // The last row may be short: with 7 items in 3 columns, column 1 of row 2 would be index 7,
    // which names no item.
    return index < numberOfItems ? index : KRNotFound;
}

qsizetype UXTileViewLayoutManager::itemIndexAtPoint(const QPointF &point, const QSizeF &contentSize,
                                                    qsizetype numberOfItems) const
{
    if (numberOfItems <= 0)
        return KRNotFound;
    if (!UX::tileRectContainsPoint(effectiveBoundingRect(contentSize, numberOfItems), point))
        return KRNotFound;
    const QSizeF pitch = effectiveCellSize();
    if (pitch.width() <= 0 || pitch.height() <= 0)
        return KRNotFound;
    const qsizetype columns = numberOfColumns(contentSize, numberOfItems);
    const double column = std::trunc((point.x() - m_ContentInsets.left) / pitch.width());
    const double row = std::trunc((point.y() - m_ContentInsets.bottom) / pitch.height());
    // The index stays a double until it is known to be in range, so the conversion below can't
    // overflow.
    const double index = column + double(columns) * row;
    if (!(index >= 0) || index >= double(numberOfItems))
        return KRNotFound;
    const qsizetype i = qsizetype(index);
    // This test also rejects the strip to the right of the last column. In a view 600 wide with 7
    // default tiles, the point (510, 100) gives column 3 of a 3-column grid and so index 3, but
    // that tile is the first of the next row and doesn't contain the point.
    if (!UX::tileRectContainsPoint(boundingItemRectAtIndex(i, contentSize, numberOfItems), point))
        return KRNotFound; // a lane
    return i;
}

KRIndexSet UXTileViewLayoutManager::itemIndexesInRect(const QRectF &rect, const QSizeF &contentSize,
                                                      qsizetype numberOfItems) const
{
    KRIndexSet indexes;
    if (numberOfItems <= 0)
        return indexes;
    const QRectF q = UX::tileIntersectionRect(rect, effectiveBoundingRect(contentSize, numberOfItems));
    if (q.isNull())
        return indexes;
    const QSizeF pitch = effectiveCellSize();
    if (pitch.width() <= 0 || pitch.height() <= 0)
        return indexes;
    const qsizetype columns = numberOfColumns(contentSize, numberOfItems);
    const qsizetype rows = numberOfRows(contentSize, numberOfItems);
    // The columns and rows the rectangle spans, clipped to the grid.
    const auto span = [](double from, double length, double origin, double step, qsizetype count) {
        const double first = std::max(0.0, std::trunc((from - origin) / step));
        const double last = std::min(double(count - 1), std::trunc((from - origin + length) / step));
        // An empty span is returned with its last one below its first, which the trimming loops
        // and the test after them rely on.
        return std::pair<qsizetype, qsizetype>(qsizetype(first), last < first ? qsizetype(first) - 1 : qsizetype(last));
    };
    auto [firstColumn, lastColumn] = span(q.x(), q.width(), m_ContentInsets.left, pitch.width(), columns);
    auto [firstRow, lastRow] = span(q.y(), q.height(), m_ContentInsets.bottom, pitch.height(), rows);
    // Whether a tile meets the rectangle splits into a test of its column
    // and one of its row: trim the spans to the tiles that meet it.
    const auto columnMeets = [&](qsizetype column) {
        const double x = double(column) * pitch.width() + m_ContentInsets.left + m_CellInsets.left;
        // Touching an edge is not meeting, and a tile without width meets nothing.
        return m_CellSize.width() > 0 && x < UX::maxX(q) && q.x() < x + m_CellSize.width();
    };
    const auto rowMeets = [&](qsizetype row) {
        const double y = double(row) * pitch.height() + m_ContentInsets.bottom + m_CellInsets.bottom;
        return m_CellSize.height() > 0 && y < UX::maxY(q) && q.y() < y + m_CellSize.height();
    };
    // The spans count whole pitches, lanes included, so their ends may miss the tiles. With the
    // default sizes, a rectangle from x 170 to 182 spans columns 0 and 1, but lies between tiles
    // that end at 169 and start at 183; trimming leaves first at 2 and last at 1, which is empty.
    while (firstColumn <= lastColumn && !columnMeets(firstColumn))
        ++firstColumn;
    while (lastColumn >= firstColumn && !columnMeets(lastColumn))
        --lastColumn;
    while (firstRow <= lastRow && !rowMeets(firstRow))
        ++firstRow;
    while (lastRow >= firstRow && !rowMeets(lastRow))
        --lastRow;
    if (firstColumn > lastColumn || firstRow > lastRow)
        return indexes;
    if (firstColumn == 0 && lastColumn == columns - 1) {
        // Whole rows: one run.
        const qsizetype first = firstRow * columns;
        // The last row may be short: rows 1 to 2 of 7 items in 3 columns run from 3 to min(7, 9),
        // which adds the four indexes 3 to 6.
        const qsizetype end = std::min(numberOfItems, (lastRow + 1) * columns);
        indexes.addIndexesInRange(first, end - first);
        return indexes;
    }
    for (qsizetype row = firstRow; row <= lastRow; ++row) {
        const qsizetype first = row * columns + firstColumn;
        const qsizetype end = std::min(numberOfItems, row * columns + lastColumn + 1);
        // A short last row may hold none of the columns: for columns 1 to 2 in row 2 of those 7
        // items, first and end are both 7 and nothing is added.
        if (end > first)
            indexes.addIndexesInRange(first, end - first);
    }
    return indexes;
}
