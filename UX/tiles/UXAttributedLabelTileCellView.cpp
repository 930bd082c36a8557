/*
 * Feeds mouse events and drawing to m_Links, which keeps the title and the current link, while the
 * code here supplies coordinates and asks for redraws. Event points are converted to cell view
 * coordinates and looked up in the same mirrored titleRect() that draw() uses, so the clickable
 * areas follow the drawn text. Press, hover and exit set the current holder, a drag tracks it, and
 * a release asks which holder to open.
 */
#include "UX/tiles/UXAttributedLabelTileCellView.h"

#include "UX/text/NSAttributedString+UX.h"

UXAttributedLabelTileCellView::UXAttributedLabelTileCellView(const QRectF &frame, UXTileCellView *superview)
    : UXTileCellView(frame, superview)
{
}

UXAttributedLabelTileCellView::~UXAttributedLabelTileCellView() = default;

QRectF UXAttributedLabelTileCellView::boundingRectWithTitle(const UXAttributedString &title, const QSizeF &size)
{
    if (title.isEmpty())
        return QRectF();
    return UX::boundingRectWithSize(title, size);
}

void UXAttributedLabelTileCellView::setTitle(const UXAttributedString &title)
{
    // Requests no redraw itself, unlike setCurrentHolder().
    m_Links.setTitle(title);
}

void UXAttributedLabelTileCellView::setCurrentHolder(Holder holder)
{
    if (m_Links.setCurrentHolder(std::move(holder)))
        needsDisplay();
}

QRectF UXAttributedLabelTileCellView::titleRect() const
{
    return invertLayoutRectIfDirectionIsRightToLeft(m_Links.titleRect(bounds()));
}

void UXAttributedLabelTileCellView::draw(QPainter &painter)
{
    m_Links.draw(painter, titleRect());
}

UXAttributedLabelTileCellView::Holder UXAttributedLabelTileCellView::URLHolderFromPoint(const QPointF &point) const
{
    return m_Links.holderAtPoint(point, titleRect());
}

bool UXAttributedLabelTileCellView::isAcceptEvents() const
{
    return m_Links.title().isContainURLs();
}

unsigned UXAttributedLabelTileCellView::hitTest(const QPointF &point)
{
    return URLHolderFromPoint(point) ? UXTileHitTestSelectAndTrack : UXTileHitTestNone;
}

void UXAttributedLabelTileCellView::mouseDown(const UXEvent &event)
{
    setCurrentHolder(URLHolderFromPoint(UX::locationInTileCellView(event, *this)));
}

void UXAttributedLabelTileCellView::mouseDragged(const UXEvent &event)
{
    if (m_Links.trackPoint(UX::locationInTileCellView(event, *this)))
        needsDisplay();
}

void UXAttributedLabelTileCellView::mouseUp(const UXEvent &event)
{
    // Taken first because mouseMoved() sets the current holder anew from the release point. The
    // local copy stays usable after that and while openURL() runs.
    const Holder opened = m_Links.holderToOpen();
    mouseMoved(event);
    if (opened)
        opened->openURL(); // last: opening may rebuild the tile
}

void UXAttributedLabelTileCellView::mouseEntered(const UXEvent &event)
{
    setCurrentHolder(URLHolderFromPoint(UX::locationInTileCellView(event, *this)));
}

void UXAttributedLabelTileCellView::mouseMoved(const UXEvent &event)
{
    setCurrentHolder(URLHolderFromPoint(UX::locationInTileCellView(event, *this)));
}

void UXAttributedLabelTileCellView::mouseExited(const UXEvent &)
{
    setCurrentHolder(nullptr);
}
