// The threat panel's tiles as a test of the whole program works them: a
// record that the tiles show, its tile and the tile's action button.
//
//   const KRFileThreatPtr record = DesktopTest::firstThreat(*tiles, [](const KRFileThreatPtr &threat) {
//       return threat->allowedActions() & KRActionCure;
//   });
//   UXFTActionTileCellView *cure = DesktopTest::buttonOf(*DesktopTest::tileOf(*tiles, record));
//
// Main thread; header only.
#pragma once

#include "KR/scan/KRFileThreat.h"
#include "UX/threats/UXFTTileCell.h"
#include "UX/threats/UXFTTileView.h"

#include <functional>

namespace DesktopTest {

// The first of the tiles' records that the predicate takes, or null.
inline KRFileThreatPtr firstThreat(const UXFTTileView &tiles,
                                   const std::function<bool(const KRFileThreatPtr &record)> &takes)
{
    KRFileThreatPtr found;
    if (const auto registry = tiles.threatRegistry())
        registry->enumerateFileThreats([&](const KRFileThreatPtr &record, bool &stop) {
            if (takes(record)) {
                found = record;
                stop = true;
            }
        });
    return found;
}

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
