/*
 * Keeps one image, already mirrored for the layout direction, and paints it into imageRect()
 * unless it is null.
 */
#include "UX/toolkit/UXImage.h"

#include "UX/toolkit/NSBitmapImageRep+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"

void UXImage::setImage(const QImage &image)
{
    // Mirroring happens here and not when drawing, so a change of direction needs the image set
    // again.
    m_Image = UX::flippedByXIfDirectionIsRightToLeft(image);
    setNeedsDisplay();
}

void UXImage::setScale(bool scale)
{
    if (scale == m_Scale)
        return;
    m_Scale = scale;
    setNeedsDisplay();
}

QRectF UXImage::imageRect() const
{
    return m_Scale ? bounds() : UXGRCenterInRect(bounds(), UX::imageSize(m_Image));
}

void UXImage::drawRect(QPainter &painter, const QRectF &)
{
    if (m_Image.isNull())
        return;
    UX::drawInRect(painter, m_Image, imageRect(), 1.0);
}
