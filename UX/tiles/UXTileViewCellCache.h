// UXTileViewCellCache: the built tiles of a tile view by item index, at
// most kLimit of them. Storing one more drops the tile at the far end of the
// cached index range from the stored index: with F and L the first and last
// cached indexes and I the stored one, F goes when I − F ≥ L − I (so a tie
// drops the first), otherwise L. Scrolling through a long list thus keeps
// the tiles around the visible area.
//
//   cache.setCell(cell, 12);
//   auto cell = cache.cellAtIndex(12);                // null when absent
//
// Main thread.
#pragma once

#include "KR/core/KRIndexSet.h"

#include <functional>
#include <memory>
#include <unordered_map>

class UXTileCell;

class UXTileViewCellCache
{
public:
    static constexpr qsizetype kLimit = 4096;

    UXTileViewCellCache() = default;
    UXTileViewCellCache(const UXTileViewCellCache &) = delete;
    UXTileViewCellCache &operator=(const UXTileViewCellCache &) = delete;

    std::shared_ptr<UXTileCell> cellAtIndex(qsizetype index) const;
    // Replaces any tile at the index; a null cell removes it.
    void setCell(std::shared_ptr<UXTileCell> cell, qsizetype index);
    void removeCellAtIndex(qsizetype index);
    void removeAllCells();
    // Every cached tile, in no particular order, until *stop is set.
    void enumerateCellsUsingBlock(const std::function<void(qsizetype index, UXTileCell &cell, bool *stop)> &block) const;

    qsizetype count() const { return qsizetype(m_Cache.size()); }
    // The cached indexes (always the keys of the cache).
    const KRIndexSet &indexes() const { return m_IndexSet; }

private:
    void removeMostDistantCell(qsizetype index);

    std::unordered_map<qsizetype, std::shared_ptr<UXTileCell>> m_Cache;
    KRIndexSet m_IndexSet;
};
