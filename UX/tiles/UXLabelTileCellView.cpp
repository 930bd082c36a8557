/*
 * Lays out one title for the size of the cell view and draws the resulting lines, centred
 * vertically. The attributed title is rebuilt from the current settings on each call, and layout()
 * compares it and the size with the last result, so a new title or size needs no explicit
 * invalidation.
 */
#include "UX/tiles/UXLabelTileCellView.h"

#include "UX/tiles/UXTileCell.h"
#include "UX/tiles/UXTileView.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/UXTextLayout.h"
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

UXTileTextLayouts::LayoutPtr UXLabelTileCellView::layout(const UXAttributedString &text) const
{
    const QSizeF size = bounds().size();
    // titleRect() and draw() ask for the same text and size, so a match here spares the second one
    // a lookup.
    if (m_Layout && m_Layout->size == size && m_Layout->text == text)
        return m_Layout;
    const UXTileCell *tile = cell();
    // Without a tile view there is no view-held store to ask, so the layout is made directly;
    // m_Layout still keeps it for the next call.
    UXTileView *view = tile ? tile->view() : nullptr;
    m_Layout = view ? view->textLayouts().layout(text, size) : UXTileTextLayouts::make(text, size);
    return m_Layout;
}

QRectF UXLabelTileCellView::titleRect() const
{
    const QRectF b = bounds();
    const double height = layout(attributedTitle())->height;
    return invertLayoutRectIfDirectionIsRightToLeft(
        UXGRVCenterInRectWithOffset(b, QSizeF(b.width(), height), QPointF(0, -1)));
}

void UXLabelTileCellView::draw(QPainter &painter)
{
    if (m_Title.isEmpty())
        return;
    const UXTileTextLayouts::LayoutPtr cached = layout(attributedTitle());
    const QRectF b = bounds();
    // Same formula as titleRect(), repeated so that one layout supplies both the height and the
    // lines; the two must change together. Text 16 high in bounds 24 high leaves 4 above and below
    // before the offset of -1.
    const QRectF rect = invertLayoutRectIfDirectionIsRightToLeft(
        UXGRVCenterInRectWithOffset(b, QSizeF(b.width(), cached->height), QPointF(0, -1)));
    UX::drawText(painter, [&] { UX::drawInUpright(&painter, rect, [&] { cached->lines->draw(&painter, QPointF()); }); });
}
