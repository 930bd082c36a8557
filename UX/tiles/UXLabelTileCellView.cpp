#include "UX/tiles/UXLabelTileCellView.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/UXGeometry.h"

UXLabelTileCellView::UXLabelTileCellView(const QRectF &frame, UXTileCellView *superview)
    : UXTileCellView(frame, superview)
    , m_Font(UX::systemFontOfSize(13))
    , m_Color(QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f))
{
}

UXTextAttributes UXLabelTileCellView::attributes() const
{
    UXParagraphStyle paragraph;
    paragraph.alignment = UX::qtAlignment(UX::invertTextAlignmentIfDirectionIsRightToLeft(m_Alignment));
    paragraph.lineBreakMode = m_LineBreakMode;
    return {{NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)},
            {NSForegroundColorAttributeName, m_Color},
            {NSFontAttributeName, m_Font}};
}

UXAttributedString UXLabelTileCellView::attributedTitle() const
{
    return UXAttributedString(m_Title, attributes());
}

QRectF UXLabelTileCellView::titleRect() const
{
    const QRectF b = bounds();
    const double height = UX::boundingRectWithSize(attributedTitle(), b.size()).height();
    return invertLayoutRectIfDirectionIsRightToLeft(
        UXGRVCenterInRectWithOffset(b, QSizeF(b.width(), height), QPointF(0, -1)));
}

void UXLabelTileCellView::draw(QPainter &painter)
{
    if (m_Title.isEmpty())
        return;
    const UXAttributedString text = attributedTitle();
    const QRectF rect = titleRect();
    UX::drawText(painter, [&] { UX::drawInMeasuredRect(text, &painter, rect); });
}
