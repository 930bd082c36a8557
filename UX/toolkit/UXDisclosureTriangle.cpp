/*
 * Draws a two-state triangle and turns mouse clicks and the space key into state changes. Both
 * inputs end in performClick(), which toggles the state before sending the action, so a handler
 * reads the new state. The pressed flag affects only the drawing and is separate from the open
 * state.
 */
#include "UX/toolkit/UXDisclosureTriangle.h"

#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/UXFocusRing.h"

#include <QPainter>
#include <QPointer>

const UXDisclosureTriangleStyle &UXDisclosureTriangleStyle::standard()
{
    static const UXDisclosureTriangleStyle style = [] {
        UXDisclosureTriangleStyle s;
        s.color = UX::mixLighterAmount(UX::velkaPreferencesControlTitleColor(), 0.4);
        s.pressedColor = UX::velkaPreferencesControlTitleColor();
        return s;
    }();
    return style;
}

UXDisclosureTriangle::UXDisclosureTriangle(const QRectF &frame, QWidget *parent)
    : UXControl(frame, parent), m_Style(&UXDisclosureTriangleStyle::standard())
{
    setFocusPolicy(Qt::TabFocus);
}

void UXDisclosureTriangle::setState(int state)
{
    // Any nonzero value means open, so setState(5) on an open triangle changes nothing.
    state = state ? 1 : 0;
    if (state == m_State)
        return;
    m_State = state;
    setNeedsDisplay();
}

void UXDisclosureTriangle::performClick()
{
    if (!isEnabled())
        return;
    setState(m_State ? 0 : 1);
    sendAction();
}

QPolygonF UXDisclosureTriangle::trianglePoints(const QRectF &bounds, int state, bool rightToLeft,
                                               const UXDisclosureTriangleStyle &style)
{
    const QPointF c = bounds.center();
    const double b = style.base / 2;
    const double h = style.height / 2;
    // In 13 by 13 bounds at the origin with base 8 and height 7, the open tip is at (6.5, 3),
    // under a base at y 10. Closed, the tip is at (10, 6.5), or at (3, 6.5) right to left.
    if (state)
        return QPolygonF{QPointF(c.x() - b, c.y() + h), QPointF(c.x() + b, c.y() + h), QPointF(c.x(), c.y() - h)};
    const double tip = rightToLeft ? -h : h;
    return QPolygonF{QPointF(c.x() - tip, c.y() + b), QPointF(c.x() - tip, c.y() - b), QPointF(c.x() + tip, c.y())};
}

void UXDisclosureTriangle::drawRect(QPainter &painter, const QRectF &)
{
    QPainterPath path;
    path.addPolygon(trianglePoints(bounds(), m_State, UX::uiLayoutDirectionRightToLeft(), *m_Style));
    path.closeSubpath();
    painter.setOpacity(isEnabled() ? 1.0 : m_Style->disabledOpacity);
    UX::fillPath(painter, path, m_Pressed ? m_Style->pressedColor : m_Style->color);
    if (UX::showsFocusRing(*this))
        UX::drawFocusRing(painter, UX::bezierPathWithRoundedRect(bounds(), 3), bounds());
}

void UXDisclosureTriangle::mouseDown(const UXEvent &)
{
    if (!isEnabled())
        return;
    m_Pressed = true;
    setNeedsDisplay();
    mouseTrackWithBlock([this](const UXEvent &event, const QPointF &location) {
        // Dragging out of the bounds restores the normal colour, and a release there sends
        // nothing.
        m_Pressed = bounds().contains(location);
        setNeedsDisplay();
        if (event.type() == UXEventTypeLeftMouseUp) {
            const bool inside = m_Pressed;
            // Cleared before the click, because no member may be touched once the action has run.
            m_Pressed = false;
            if (inside)
                performClick(); // may delete this control
        }
    });
}

void UXDisclosureTriangle::keyDown(const UXEvent &event)
{
    // Other keys, and space with Command held, go on to the base class.
    if (event.characters() != QStringLiteral(" ") || event.modifierFlagsPresent(UXEventModifierFlagCommand)) {
        UXControl::keyDown(event);
        return;
    }
    performClick(); // may delete this control
}
