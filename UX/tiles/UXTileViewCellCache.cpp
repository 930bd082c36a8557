/*
 * Pairs a hash map of tiles with an index set, so the lowest and highest cached indexes are known
 * without scanning the map. Storing, removing and clearing update the two together. A store that
 * takes the cache over its limit evicts one tile from an end of the range.
 */
#include "UX/tiles/UXTileViewCellCache.h"

#include "UX/tiles/UXTileCell.h"

std::shared_ptr<UXTileCell> UXTileViewCellCache::cellAtIndex(qsizetype index) const
{
    const auto it = m_Cache.find(index);
    return it == m_Cache.end() ? nullptr : it->second;
}

void UXTileViewCellCache::setCell(std::shared_ptr<UXTileCell> cell, qsizetype index)
{
    if (!cell) {
        removeCellAtIndex(index);
        return;
    }
    if (index < 0 || index == KRNotFound)
        return;
    m_Cache[index] = std::move(cell);
    m_IndexSet.addIndex(index);
    if (count() > kLimit)
        removeMostDistantCell(index);
}

void UXTileViewCellCache::removeCellAtIndex(qsizetype index)
{
    if (m_Cache.erase(index))
        m_IndexSet.removeIndex(index);
}

void UXTileViewCellCache::removeAllCells()
{
    // Moved out first: a tile's destructor may reach back into the view.
    auto cache = std::move(m_Cache);
    // A moved-from map is valid but its contents are unspecified, so it is emptied explicitly.
    m_Cache.clear();
    m_IndexSet.removeAllIndexes();
}

void UXTileViewCellCache::enumerateCellsUsingBlock(
    const std::function<void(qsizetype index, UXTileCell &cell, bool *stop)> &block) const
{
    if (!block)
        return;
    // A copy of the tiles: the block may change the cache.
    std::vector<std::pair<qsizetype, std::shared_ptr<UXTileCell>>> cells(m_Cache.begin(), m_Cache.end());
    bool stop = false;
    for (const auto &[index, cell] : cells) {
        block(index, *cell, &stop);
        if (stop)
            break;
    }
}

void UXTileViewCellCache::removeMostDistantCell(qsizetype index)
{
    const qsizetype first = m_IndexSet.firstIndex();
    const qsizetype last = m_IndexSet.lastIndex();
    if (first == KRNotFound)
        return;
    // The index just stored is not the one dropped: a new last index drops the first, a new first
    // index drops the last. With 100 to 5000 as the range and 200 stored, 100 < 4800, so 5000
    // goes.
    removeCellAtIndex(index - first >= last - index ? first : last);
}
