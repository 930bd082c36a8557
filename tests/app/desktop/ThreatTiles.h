// The threat panel's tiles as a test of the whole program works them: the
// tile of a record and its action button.
//
//   UXFTActionTileCellView *cure = DesktopTest::buttonOf(*DesktopTest::tileOf(*tiles, record));
//
// Main thread; header only.
#pragma once

#include "KR/scan/KRFileThreat.h"
#include "UX/threats/UXFTTileCell.h"
#include "UX/threats/UXFTTileView.h"

namespace DesktopTest {

// The record's tile, or null while it has none.
inline UXFTTileCell *tileOf(UXFTTileView &tiles, const KRFileThreatPtr &record)
{
    const qsizetype index = tiles.threatRegistrySight()->indexOfThreat(record);
    return dynamic_cast<UXFTTileCell *>(tiles.contentManager().cellAtIndex(index).get());
}

// The tile's action button, or null when it shows none.
inline UXFTActionTileCellView *buttonOf(UXFTTileCell &tile)
{
    for (UXTileCellView *child : tile.rootView()->subviews().first()->subviews())
        if (auto *button = dynamic_cast<UXFTActionTileCellView *>(child))
            return button;
    return nullptr;
}

} // namespace DesktopTest
