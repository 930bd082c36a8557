// UXTileViewTrackingRect: a tile view's rubber band. From a mouse-down it
// follows the drags: the band is the rectangle from the mouse-down to the
// pointer (clipped to the document), the selection becomes the items it
// meets, and the view scrolls to keep the pointer in view. On the mouse-up
// the band goes and the selection stays. Rectangles are in the view's
// document coordinates. Main thread.
#pragma once

#include "UX/toolkit/UXEvent.h"

#include <QPointer>
#include <QRectF>

#include <functional>

class QPainter;
class UXTileView;

class UXTileViewTrackingRect
{
public:
    explicit UXTileViewTrackingRect(UXTileView &view);
    virtual ~UXTileViewTrackingRect();

    UXTileView *view() const;
    // The band, the zero rectangle when idle.
    QRectF rect() const { return m_Rect; }
    // Clips the rectangle to the document; on a change selects the items it
    // meets (unless it is the zero rectangle) and redraws both bands.
    virtual void setRect(const QRectF &rect);
    // Called from the view's mouse-down: selects the item under the
    // mouse-down alone (or nothing), then follows the mouse; completion runs
    // with the mouse-up after the band has gone.
    virtual void trackMouse(const UXEvent &event, std::function<void(const UXEvent &mouseUp)> completion);
    // Draws the band over the tiles (the painter in document coordinates).
    virtual void draw(QPainter &painter);

private:
    QPointer<UXTileView> m_View;
    QRectF m_Rect;
};
