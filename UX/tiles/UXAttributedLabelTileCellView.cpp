#include "UX/tiles/UXAttributedLabelTileCellView.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/UXGeometry.h"

UXAttributedLabelTileCellView::UXAttributedLabelTileCellView(const QRectF &frame, UXTileCellView *superview)
    : UXTileCellView(frame, superview)
    , m_Title(std::make_shared<UXAttributedString>())
{
}

UXAttributedLabelTileCellView::~UXAttributedLabelTileCellView()
{
    // Pops the cursor even if someone else still holds the holder.
    if (m_CurrentHolder)
        m_CurrentHolder->setUnderlined(false);
}

QRectF UXAttributedLabelTileCellView::boundingRectWithTitle(const UXAttributedString &title, const QSizeF &size)
{
    if (title.isEmpty())
        return QRectF();
    return UX::boundingRectWithSize(title, size);
}

void UXAttributedLabelTileCellView::setTitle(const UXAttributedString &title)
{
    setCurrentHolder(nullptr);
    m_Title = std::make_shared<UXAttributedString>(title);
}

void UXAttributedLabelTileCellView::setCurrentHolder(Holder holder)
{
    if (holder == m_CurrentHolder)
        return;
    if (m_CurrentHolder)
        m_CurrentHolder->setUnderlined(false);
    m_CurrentHolder = std::move(holder);
    if (m_CurrentHolder)
        m_CurrentHolder->setUnderlined(true);
    needsDisplay();
}

QRectF UXAttributedLabelTileCellView::titleRect() const
{
    const QRectF b = bounds();
    const double height = UX::boundingRectWithSize(*m_Title, b.size()).height();
    return invertLayoutRectIfDirectionIsRightToLeft(
        UXGRVCenterInRectWithOffset(b, QSizeF(b.width(), height), QPointF(0, -1)));
}

void UXAttributedLabelTileCellView::draw(QPainter &painter)
{
    if (m_Title->isEmpty())
        return;
    const QRectF rect = titleRect();
    UX::drawText(painter, [&] { UX::drawInMeasuredRect(*m_Title, &painter, rect); });
}

UXAttributedLabelTileCellView::Holder UXAttributedLabelTileCellView::URLHolderFromPoint(const QPointF &point) const
{
    return UXAttributedLabelURLHolder::holderAtPoint(m_Title, titleRect(), point, m_CurrentHolder);
}

bool UXAttributedLabelTileCellView::isAcceptEvents() const
{
    return m_Title->isContainURLs();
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
    if (!m_CurrentHolder)
        return;
    const bool inside = m_CurrentHolder->path().contains(UX::locationInTileCellView(event, *this));
    if (inside != m_CurrentHolder->isUnderlined()) {
        m_CurrentHolder->setUnderlined(inside);
        needsDisplay();
    }
}

void UXAttributedLabelTileCellView::mouseUp(const UXEvent &event)
{
    const Holder opened = m_CurrentHolder && m_CurrentHolder->isUnderlined() ? m_CurrentHolder : nullptr;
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
