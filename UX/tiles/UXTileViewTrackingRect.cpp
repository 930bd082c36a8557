/*
 * Draws a rubber band and turns it into a selection while the mouse is tracked. Each tracked event
 * sets the rectangle from the press to the pointer, in document coordinates, and setRect clips it,
 * selects the items it meets and asks for a redraw. At the mouse-up the band is cleared before the
 * completion runs.
 */
#include "UX/tiles/UXTileViewTrackingRect.h"

#include "base/KRWhileAlive.h"
#include "UX/tiles/UXTileView.h"
#include "UX/toolkit/UXGeometry.h"
#include "UX/tiles/UXTileViewLayoutManager.h"
#include "UX/toolkit/NSBezierPath+UX.h"

#include <QPainter>

namespace {

struct BandStyle
{
    QColor fill = QColor(0, 0, 0, 20);
    QColor stroke = QColor(0, 0, 0, 40);
    double lineWidth = 1;
};

const BandStyle &bandStyle()
{
    static const BandStyle style;
    return style;
}

} // namespace

UXTileViewTrackingRect::UXTileViewTrackingRect(UXTileView &view)
    : m_View(&view)
{
}

UXTileViewTrackingRect::~UXTileViewTrackingRect() = default;

void UXTileViewTrackingRect::setRect(const QRectF &rect)
{
    if (!m_View)
        return;
    const QRectF clipped = UX::tileIntersectionRect(rect, m_View->documentBounds());
    if (clipped == m_Rect && clipped.isNull() == m_Rect.isNull())
        return;
    // Covers the old band as well as the new one, with a point to spare on each side for the
    // outline, which is stroked across the edge.
    const QRectF dirty = UXGRUnionRect(m_Rect, clipped).adjusted(-1, -1, 1, 1);
    m_Rect = clipped;
    // A null band leaves the selection alone, so clearing it at the mouse-up keeps what was
    // selected.
    if (!clipped.isNull())
        m_View->contentManager().setSelection(m_View->contentManager().itemIndexesInRect(clipped));
    m_View->setNeedsDisplayInDocumentRect(dirty);
}

void UXTileViewTrackingRect::trackMouse(const UXEvent &event, std::function<void(const UXEvent &mouseUp)> completion)
{
    if (!m_View)
        return;
    UXTileViewContentManager &content = m_View->contentManager();
    const QPointF start = m_View->locationInDocument(event);
    const qsizetype index = content.itemIndexAtPoint(start);
    content.setSelection(index == KRNotFound ? KRIndexSet() : KRIndexSet(index));

    // The band may be replaced while it tracks (a new class): the view's
    // current one carries on.
    m_View->mouseTrackWithBlock(KR::whileAlive(m_View, [start, completion = std::move(completion)](
            UXTileView *view, const UXEvent &e, const QPointF &) {
        UXTileViewTrackingRect *band = view->eventManager().trackingRect();
        const QPointF location = view->locationInDocument(e);
        // Without a band the tracking still goes on, so the completion is reached at the mouse-up.
        if (band)
            band->setRect(UXGRRectFromPoints(start, location));
        view->scrollToPoint(location);
        if (e.type() != UXEventTypeLeftMouseUp)
            return;
        // Looked up again, because the selection change or the scrolling above may have run code
        // that replaced the band.
        if (UXTileViewTrackingRect *current = view->eventManager().trackingRect())
            current->setRect(QRectF());
        if (completion)
            completion(e);
    }));
}

void UXTileViewTrackingRect::draw(QPainter &painter)
{
    if (m_Rect.isNull() || !m_View)
        return;
    // The visible area is shrunk by a point, so a band reaching past it still shows its outline
    // along the view's edge.
    const QRectF shown = UX::tileIntersectionRect(m_Rect, m_View->documentVisibleRect().adjusted(1, 1, -1, -1));
    if (shown.isNull())
        return;
    const BandStyle &style = bandStyle();
    UXFillRect(painter, style.fill, shown);
    UX::strokePath(painter, UX::bezierPathWithRect(shown), style.stroke, style.lineWidth);
}

UXTileView *UXTileViewTrackingRect::view() const
{
    return m_View;
}
