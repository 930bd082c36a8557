/*
 * Adds a trailing image, a hover colour, a focus ring and keyboard use to a label. Tracking-area
 * events set the hover flag, which color() reads, and setting it asks for a redraw. The image
 * takes part in both layout and size: linkImageRect() places it after the title and
 * intrinsicContentSize() makes room for it.
 */
#include "UX/toolkit/UXLinkLabel.h"

#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXFocusRing.h"

#include <QPointer>

#include <algorithm>

namespace {

constexpr double kImageSpacing = 4;
constexpr QSizeF kImageSize(13, 12);

} // namespace

UXLinkLabel::UXLinkLabel(const QRectF &frame, QWidget *parent)
    : UXLabel(frame, parent)
{
    setHcenterAlignment(false);
    setFocusPolicy(Qt::TabFocus);
}

// Mirroring happens here, once, so drawing uses the stored picture as it is. The size is
// invalidated because an image widens the label.
void UXLinkLabel::setLinkImage(const QImage &image)
{
    m_LinkImage = UX::flippedByXIfDirectionIsRightToLeft(image);
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

QRectF UXLinkLabel::linkImageRect() const
{
    const QRectF b = bounds();
    // With bounds 120 × 16 at the origin and a title 60 wide, the image sits at x 64, y 2 before
    // the right-to-left inversion.
    const QRectF rect(b.x() + titleRect().width() + kImageSpacing, b.y() + (b.height() - kImageSize.height()) / 2,
                      kImageSize.width(), kImageSize.height());
    return invertLayoutRectIfDirectionIsRightToLeft(rect);
}

QColor UXLinkLabel::color() const
{
    const QColor base = UXLabel::color();
    return m_MouseHover ? UX::mixLighterAmount(base, 0.25) : base;
}

QSizeF UXLinkLabel::intrinsicContentSize() const
{
    QSizeF size = UXLabel::intrinsicContentSize();
    // A 40 × 10 label becomes 57 × 12.
    if (!m_LinkImage.isNull())
        size = QSizeF(size.width() + kImageSpacing + kImageSize.width(), std::max(size.height(), kImageSize.height()));
    return size;
}

void UXLinkLabel::updateTrackingAreas()
{
    // Hover only: drags do not enter or leave it.
    updateDefaultTrackingArea(bounds(), UXTrackingMouseEnteredAndExited | UXTrackingActiveAlways);
    UXLabel::updateTrackingAreas();
}

void UXLinkLabel::drawRect(QPainter &painter, const QRectF &dirtyRect)
{
    UXLabel::drawRect(painter, dirtyRect);
    if (!m_LinkImage.isNull())
        UX::drawInRect(painter, effectiveLinkImage(), linkImageRect(), 1.0);
    if (UX::showsFocusRing(*this))
        UX::drawFocusRing(painter, UX::bezierPathWithRoundedRect(bounds(), 3), bounds());
}

void UXLinkLabel::keyDown(const UXEvent &event)
{
    // Other keys, Command with space, and a label that is disabled or has no action are left to
    // the base class.
    if (!isEnabled() || !hasAction() || event.characters() != QStringLiteral(" ") ||
        event.modifierFlagsPresent(UXEventModifierFlagCommand)) {
        UXLabel::keyDown(event);
        return;
    }
    sendAction(); // may delete this label
}

void UXLinkLabel::mouseDown(const UXEvent &event)
{
    if (!isEnabled())
        return;
    setMouseHover(false);
    // The base handling may run the action and delete this label, so the tracking areas are
    // updated only if it still lives.
    QPointer<UXLinkLabel> guard(this);
    UXLabel::mouseDown(event);
    if (guard)
        updateTrackingAreas();
}

void UXLinkLabel::mouseEntered(const UXEvent &event)
{
    if (event.trackingArea() == defaultTrackingArea() && isEnabled())
        setMouseHover(true);
}

void UXLinkLabel::mouseExited(const UXEvent &event)
{
    if (event.trackingArea() == defaultTrackingArea() && isEnabled())
        setMouseHover(false);
}

void UXLinkLabel::setMouseHover(bool hover)
{
    m_MouseHover = hover;
    setNeedsDisplay();
}
