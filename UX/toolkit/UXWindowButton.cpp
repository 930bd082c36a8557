/*
 * Paints one round window button and turns a click on it into its action, which is set from
 * outside. The drawing values come from one shared style, while colour and symbol are worked out
 * at each paint from the enabled state, the host window's activity and the hover state of the
 * enclosing UXWindowButtonGroup. A press is tracked until the release, which sends the action only
 * inside the button's bounds.
 */
#include "UX/toolkit/UXWindowButton.h"

#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXWindowButtonGroup.h"

#include <QPainter>

const UXWindowButtonStyle &UXWindowButtonStyle::standard()
{
    static const UXWindowButtonStyle style = [] {
        UXWindowButtonStyle s;
        s.closeColor = UX::velkaRedButtonBackgroundColor();
        s.miniaturizeColor = UX::colorWithDeviceU8_RGBA(245, 190, 60, 255);
        s.zoomColor = UX::velkaPopoverWindowBackgroundColor();
        s.inactiveColor = UX::colorWithDeviceU8_RGBA(208, 208, 208, 255);
        s.disabledColor = UX::colorWithDeviceU8_RGBA(220, 220, 220, 255);
        s.symbolColor = UX::colorWithDeviceU8_RGBA(0, 0, 0, 140);
        return s;
    }();
    return style;
}

// A frame of zero width and height gives way to the style's 14 by 14 at the origin, so a position
// given in such a frame is dropped.
UXWindowButton::UXWindowButton(UXWindowButtonType type, const QRectF &frame, QWidget *parent)
    : UXControl(frame.isNull() ? QRectF(QPointF(0, 0), UXWindowButtonStyle::standard().size) : frame, parent),
      m_Type(type), m_Style(&UXWindowButtonStyle::standard())
{
}

QColor UXWindowButton::fillColor() const
{
    if (!isEnabled())
        return m_Style->disabledColor;
    const UXBaseWindow *window = hostWindow();
    // Hovering wins over inactivity: with the pointer over the group, a button in a background
    // window gets its own colour along with its symbol.
    if (window && !window->isActiveWindow() && !showsSymbol())
        return m_Style->inactiveColor;
    switch (m_Type) {
    case UXWindowCloseButton:
        return m_Style->closeColor;
    case UXWindowMiniaturizeButton:
        return m_Style->miniaturizeColor;
    default:
        return m_Style->zoomColor;
    }
}

bool UXWindowButton::showsSymbol() const
{
    // Outside a UXWindowButtonGroup there is no hover state to ask for, so such a button shows no
    // symbol.
    const auto *group = dynamic_cast<const UXWindowButtonGroup *>(superview());
    return isEnabled() && group && group->_mouseInGroup(this);
}

void UXWindowButton::setEnabled(bool enabled)
{
    UXControl::setEnabled(enabled);
    setNeedsDisplay();
}

void UXWindowButton::drawRect(QPainter &painter, const QRectF &)
{
    const QRectF disc = bounds().adjusted(m_Style->inset, m_Style->inset, -m_Style->inset, -m_Style->inset);
    QColor fill = fillColor();
    if (m_Pressed)
        fill = UX::mixDarkerAmount(fill, m_Style->pressedDarkening);
    const QPainterPath path = UX::bezierPathWithOvalRect(disc);
    UX::fillPath(painter, path, fill);
    // The rim's path lies 0.25 inside the disc and the pen is 0.5 wide, so the stroke's outer edge
    // meets the disc's edge without spilling over it.
    UX::strokePath(painter, UX::bezierPathWithOvalRect(disc.adjusted(0.25, 0.25, -0.25, -0.25)),
                   UX::mixDarkerAmount(fill, m_Style->borderDarkening), 0.5);
    if (!showsSymbol())
        return;

    const QPointF c = disc.center();
    const double r = m_Style->symbolRadius;
    QPainterPath symbol;
    switch (m_Type) {
    case UXWindowCloseButton:
        // With a radius of 3 the cross reaches 2.4 along each axis, about 3.4 along the diagonal,
        // near the 3 of the straight strokes.
        symbol.moveTo(c + QPointF(-r, -r) * 0.8);
        symbol.lineTo(c + QPointF(r, r) * 0.8);
        symbol.moveTo(c + QPointF(-r, r) * 0.8);
        symbol.lineTo(c + QPointF(r, -r) * 0.8);
        break;
    case UXWindowMiniaturizeButton:
        symbol.moveTo(c + QPointF(-r, 0));
        symbol.lineTo(c + QPointF(r, 0));
        break;
    default:
        symbol.moveTo(c + QPointF(-r, 0));
        symbol.lineTo(c + QPointF(r, 0));
        symbol.moveTo(c + QPointF(0, -r));
        symbol.lineTo(c + QPointF(0, r));
        break;
    }
    UX::strokePath(painter, symbol, m_Style->symbolColor, m_Style->symbolLineWidth);
}

void UXWindowButton::mouseDown(const UXEvent &)
{
    if (!isEnabled())
        return;
    m_Pressed = true;
    setNeedsDisplay();
    mouseTrackWithBlock([this](const UXEvent &event, const QPointF &location) {
        // Dragging out lifts the pressed look and dragging back restores it, so a release outside
        // sends nothing.
        m_Pressed = bounds().contains(location);
        setNeedsDisplay();
        if (event.type() == UXEventTypeLeftMouseUp && m_Pressed) {
            m_Pressed = false;
            sendAction(); // may close the window: return after it
        }
    });
}
