/*
 * Shows one of two images according to its state and flips that state when pressed. A mouse
 * release inside, the space key and an accessibility press all end in performClick(), which
 * changes the state before sending the action, so that the target reads the new value.
 */
#include "UX/buttons/UXFRDiscloseButton.h"

#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXFocusRing.h"

#include <QPointer>

UXFRDiscloseButton::UXFRDiscloseButton(const QRectF &frame, QWidget *parent)
    : UXControl(frame, parent), m_Image(UX::uiImageNamed(QStringLiteral("firewall_dropdown_button_collapsed"))),
      m_AlternateImage(UX::uiImageNamed(QStringLiteral("firewall_dropdown_button_expanded")))
{
    setFocusPolicy(Qt::TabFocus);
}

void UXFRDiscloseButton::setState(long state)
{
    if (state == m_State)
        return;
    m_State = state;
    setNeedsDisplay();
}

QImage UXFRDiscloseButton::effectiveImage() const
{
    // Any state but 0 counts as expanded, and performClick() folds them all back: a state of 5
    // becomes 0, then 1.
    return m_State != 0 ? m_AlternateImage : m_Image;
}

QRectF UXFRDiscloseButton::imageRect() const
{
    return UXGRCenterInRect(bounds(), intrinsicContentSize());
}

void UXFRDiscloseButton::performClick()
{
    if (!isEnabled())
        return;
    m_State = m_State == 0 ? 1 : 0;
    setNeedsDisplay();
    sendAction();
}

bool UXFRDiscloseButton::accessibilityPerformPress()
{
    // Tested here as well because performClick() returns nothing, and the caller has to learn that
    // the press was refused.
    if (!isEnabled())
        return false;
    performClick();
    return true;
}

void UXFRDiscloseButton::drawRect(QPainter &painter, const QRectF &)
{
    UX::drawInRect(painter, effectiveImage(), imageRect(), 1.0);
    if (UX::showsFocusRing(*this))
        UX::drawFocusRing(painter, UX::bezierPathWithRoundedRect(imageRect().adjusted(-1, -1, 1, 1), 3), bounds());
}

void UXFRDiscloseButton::mouseDown(const UXEvent &)
{
    if (!isEnabled())
        return;
    m_Highlighted = true;
    mouseTrackWithBlock([this](const UXEvent &event, const QPointF &location) {
        // The flag follows the pointer in and out during the press, so a release outside leaves it
        // false and sends nothing.
        m_Highlighted = bounds().contains(location);
        if (event.type() != UXEventTypeLeftMouseUp || !m_Highlighted)
            return;
        QPointer<UXFRDiscloseButton> guard(this);
        performClick(); // may delete the button
        if (guard)
            m_Highlighted = false;
    });
}

void UXFRDiscloseButton::keyDown(const UXEvent &event)
{
    // Space with Command goes on to the base class. A plain space is consumed even while the
    // button is disabled.
    if (event.characters() != QStringLiteral(" ") || event.modifierFlagsPresent(UXEventModifierFlagCommand)) {
        UXControl::keyDown(event);
        return;
    }
    performClick(); // may delete this control
}
