/*
 * Flips the image once, when it is set in a right-to-left layout, so that draw() need only centre
 * and paint it.
 */
#include "UX/tiles/UXImageTileCellView.h"

#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXGeometry.h"

void UXImageTileCellView::setImage(const QImage &image)
{
    m_Image = UX::flippedByXIfDirectionIsRightToLeft(image);
}

void UXImageTileCellView::draw(QPainter &painter)
{
    if (m_Image.isNull())
        return;
    UX::drawInRect(painter, m_Image, UXGRCenterInRect(bounds(), UX::imageSize(m_Image)), 1.0);
}
