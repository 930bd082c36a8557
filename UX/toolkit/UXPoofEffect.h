// The disappearing-item effect: a puff of smoke where a dragged item was
// let go outside the place it came from, and the pointer that announces it.
//
//   UX::showDisappearingItemEffect(globalCentre, dragImageSize);
//
// The effect is a small window of its own that plays for
// kDisappearingItemDuration on the animation clock and closes itself;
// drawDisappearingItem() draws one frame (the gallery shows it).
#pragma once

#include <QColor>
#include <QCursor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QPainter;

struct UXDisappearingItemStyle
{
    QColor puffColor;   // a smoke white
    QColor strokeColor; // its grey rim
    int puffCount = 5;

    static const UXDisappearingItemStyle &standard();
};

namespace UX {

inline constexpr double kDisappearingItemDuration = 0.3;
// The side of the puff, whatever the size of the item.
inline constexpr double kDisappearingItemSide = 48;

// Plays the effect centred on a point of the screen (Qt global coordinates).
void showDisappearingItemEffect(const QPointF &globalCenter, const QSizeF &itemSize);
// One frame, progress 0 (a dense puff) to 1 (gone), in the rectangle.
void drawDisappearingItem(QPainter &painter, const QRectF &rect, double progress);
// The pointer shown while an item would disappear if let go.
QCursor disappearingItemCursor();

} // namespace UX
