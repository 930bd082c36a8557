/*
 * Draws an image-only button whose picture darkens under the pointer and further while pressed.
 * The pointer handlers keep one hover flag and ask for a redraw; effectiveImage() turns that flag
 * and the highlight into the picture, so no darkened image is stored.
 */
#include "UX/buttons/UXPopoverLittleButton.h"

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSImage+UX.h"

#include <QPainter>
#include <QPointer>

namespace UX {

QImage darkenedImage(const QImage &image, double alpha)
{
    if (image.isNull())
        return image;
    // Works on a converted copy, which leaves the caller's image untouched and gives the painter a
    // format with alpha to blend in.
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&copy);
    // Source-atop keeps the destination's alpha: at 0.2 an opaque channel of 200 becomes 160.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    QColor black(Qt::black);
    black.setAlphaF(alpha);
    painter.fillRect(QRect(QPoint(0, 0), copy.size()), black);
    painter.end();
    return copy;
}

} // namespace UX

UXPopoverLittleButton::UXPopoverLittleButton(const QRectF &frame, QWidget *parent) : UXButton(frame, parent) {}

QRectF UXPopoverLittleButton::bezelRect() const
{
    return bounds();
}

QPainterPath UXPopoverLittleButton::bezelPath() const
{
    return UX::bezierPathWithRect(bounds());
}

QRectF UXPopoverLittleButton::imageRect() const
{
    return invertLayoutRectIfDirectionIsRightToLeft(UXGRCenterInRect(bounds(), UX::imageSize(effectiveImage())));
}

QImage UXPopoverLittleButton::effectiveImage() const
{
    const QImage image = UXButton::effectiveImage();
    // Hover is tested first, so a button both hovered and highlighted gets the lighter darkening;
    // mouseDown() clears the flag to let the pressed one through.
    if (m_IsMouseOver)
        return UX::darkenedImage(image, kHoverDarkening);
    if (isHighlighted())
        return UX::darkenedImage(image, kPressedDarkening);
    return image;
}

void UXPopoverLittleButton::updateTrackingAreas()
{
    // Hover only: drags do not enter or leave it.
    updateDefaultTrackingArea(bounds(), UXTrackingMouseEnteredAndExited | UXTrackingActiveAlways);
    UXButton::updateTrackingAreas();
}

void UXPopoverLittleButton::mouseEntered(const UXEvent &event)
{
    if (!acceptsPresses())
        return;
    if (!m_IsMouseOver) {
        m_IsMouseOver = true;
        setNeedsDisplay();
    }
    UXButton::mouseEntered(event);
}

void UXPopoverLittleButton::mouseExited(const UXEvent &event)
{
    if (!acceptsPresses())
        return;
    if (m_IsMouseOver) {
        m_IsMouseOver = false;
        setNeedsDisplay();
    }
    UXButton::mouseExited(event);
}

void UXPopoverLittleButton::mouseDown(const UXEvent &event)
{
    if (!acceptsPresses())
        return;
    m_IsMouseOver = false;
    setNeedsDisplay();
    UXButton::mouseDown(event);
}

void UXPopoverLittleButton::pressDidEnd()
{
    // The button may be deleted or hidden before this runs, hence the whileAlive wrapper and the
    // visibility test inside.
    performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, [](UXPopoverLittleButton *self) {
        if (self->isVisible())
            self->updateTrackingAreas();
    }));
}
