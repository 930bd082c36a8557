/*
 * Draws a status item's icon in the middle of a view and passes left and right mouse-downs to a
 * weakly held delegate; once that is gone, clicks do nothing.
 */
#include "UX/popover/UXStatusItemButton.h"

#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"

UXStatusItemButtonDelegate::~UXStatusItemButtonDelegate() = default;

UXStatusItemButton::UXStatusItemButton(const QImage &icon, QWidget *parent)
    : UXView(QRectF(QPointF(0, 0), UX::imageSize(icon)), parent)
{
    setIcon(icon);
}

void UXStatusItemButton::setIcon(const QImage &icon)
{
    m_Icon = UX::flippedByXIfDirectionIsRightToLeft(icon);
    setNeedsDisplay();
}

QRectF UXStatusItemButton::iconRect() const
{
    const QSizeF size = UX::imageSize(m_Icon);
    const QSizeF room = bounds().size();
    // An 18 × 18 icon in a 22 × 22 view lands at (2, 2). A larger icon gets a negative origin and
    // sticks out evenly on both sides.
    return QRectF(QPointF((room.width() - size.width()) / 2, (room.height() - size.height()) / 2), size);
}

void UXStatusItemButton::drawRect(QPainter &painter, const QRectF &)
{
    if (!m_Icon.isNull())
        UX::drawInRect(painter, m_Icon, iconRect(), 1.0);
}

void UXStatusItemButton::mouseDown(const UXEvent &)
{
    if (const auto delegate = m_Delegate.lock())
        delegate->statusItemButtonLeftClick(*this);
}

void UXStatusItemButton::rightMouseDown(const UXEvent &)
{
    if (const auto delegate = m_Delegate.lock())
        delegate->statusItemButtonRightClick(*this);
}
