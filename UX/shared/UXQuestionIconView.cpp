/*
 * Keeps one picture and paints it over the view's whole bounds; a null one paints nothing.
 */
#include "UX/shared/UXQuestionIconView.h"

#include "UX/toolkit/NSImage+UX.h"

void UXQuestionIconView::setImage(const QImage &image)
{
    m_Image = image;
    setNeedsDisplay();
}

void UXQuestionIconView::drawRect(QPainter &painter, const QRectF &)
{
    if (!m_Image.isNull())
        UX::drawInRect(painter, m_Image, bounds(), 1.0);
}
