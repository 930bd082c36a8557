/*
 * Pairs a title with at most one current link and moves the underline and cursor along with it.
 * Holders share the title object, so underlining one changes what draw() paints. A press calls for
 * setCurrentHolder(), then trackPoint() while the button is held, then holderToOpen() before the
 * holder changes again.
 */
#include "UX/toolkit/UXAttributedTitleLinks.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"

UXAttributedTitleLinks::UXAttributedTitleLinks()
    : m_Title(std::make_shared<UXAttributedString>())
{
}

UXAttributedTitleLinks::~UXAttributedTitleLinks()
{
    // Pops the cursor even if someone else still holds the holder.
    if (m_CurrentHolder)
        m_CurrentHolder->setUnderlined(false);
}

void UXAttributedTitleLinks::setTitle(const UXAttributedString &title)
{
    setCurrentHolder(nullptr);
    // A new object, so that a holder still kept elsewhere goes on with the text its range belongs
    // to.
    m_Title = std::make_shared<UXAttributedString>(title);
}

bool UXAttributedTitleLinks::setCurrentHolder(Holder holder)
{
    if (holder == m_CurrentHolder)
        return false;
    // The old holder pops its cursor before the new one pushes, since a pop takes the latest push.
    if (m_CurrentHolder)
        m_CurrentHolder->setUnderlined(false);
    m_CurrentHolder = std::move(holder);
    if (m_CurrentHolder)
        m_CurrentHolder->setUnderlined(true);
    return true;
}

UXAttributedTitleLinks::Holder UXAttributedTitleLinks::holderAtPoint(const QPointF &point,
                                                                     const QRectF &titleRect) const
{
    return UXAttributedLabelURLHolder::holderAtPoint(m_Title, titleRect, point, m_CurrentHolder);
}

bool UXAttributedTitleLinks::trackPoint(const QPointF &point)
{
    if (!m_CurrentHolder)
        return false;
    const bool inside = m_CurrentHolder->path().contains(point);
    // Leaving the link gives true once; further moves outside find the underline already gone and
    // give false.
    if (inside == m_CurrentHolder->isUnderlined())
        return false;
    m_CurrentHolder->setUnderlined(inside);
    return true;
}

UXAttributedTitleLinks::Holder UXAttributedTitleLinks::holderToOpen() const
{
    // No underline means that the last tracked point was off the link.
    return m_CurrentHolder && m_CurrentHolder->isUnderlined() ? m_CurrentHolder : nullptr;
}

QRectF UXAttributedTitleLinks::titleRect(const QRectF &bounds) const
{
    const double height = UX::boundingRectWithSize(*m_Title, bounds.size()).height();
    // In bounds 40 high, a title 16 high starts at (40 - 16) / 2 - 1 = 11.
    return QRectF(bounds.x(), bounds.y() + (bounds.height() - height) / 2 - 1, bounds.width(), height);
}

void UXAttributedTitleLinks::draw(QPainter &painter, const QRectF &titleRect) const
{
    if (m_Title->isEmpty())
        return;
    UX::drawText(painter, [&] { UX::drawInMeasuredRect(*m_Title, &painter, titleRect); });
}
