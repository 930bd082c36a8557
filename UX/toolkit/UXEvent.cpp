/*
 * Builds event values from Qt's mouse, key and wheel events or from explicit arguments. Positions
 * are kept in global coordinates and converted only when a view asks, so one event can serve
 * several views. Each factory stamps the event with the current scheduler's time, and fields that
 * do not apply to its kind keep their defaults.
 */
#include "UX/toolkit/UXEvent.h"

#include "UX/toolkit/UXView.h"
#include "base/KRScheduler.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

quint64 UXEvent::modifierFlagsFromQt(Qt::KeyboardModifiers modifiers)
{
    quint64 flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= UXEventModifierFlagShift;
    // Ctrl becomes Command and Meta becomes Control, so the names cross over here: Ctrl with Shift
    // sets bits 20 and 17, not bit 18.
    if (modifiers & Qt::ControlModifier)
        flags |= UXEventModifierFlagCommand;
    if (modifiers & Qt::MetaModifier)
        flags |= UXEventModifierFlagControl;
    if (modifiers & Qt::AltModifier)
        flags |= UXEventModifierFlagOption;
    if (modifiers & Qt::KeypadModifier)
        flags |= UXEventModifierFlagNumericPad;
    return flags;
}

UXEvent UXEvent::fromMouseEvent(UXEventType type, const QMouseEvent &event, int clickCount)
{
    UXEvent e;
    e.m_Type = type;
    e.m_Global = event.globalPosition();
    e.m_ModifierFlags = modifierFlagsFromQt(event.modifiers());
    e.m_ClickCount = clickCount;
    e.m_Timestamp = KRScheduler::current().now();
    return e;
}

UXEvent UXEvent::fromKeyEvent(UXEventType type, const QKeyEvent &event)
{
    // Key events carry no position or click count, so these stay at (0, 0) and 0.
    UXEvent e = keyEvent(type, event.key(), event.text(), modifierFlagsFromQt(event.modifiers()),
                         event.isAutoRepeat());
    return e;
}

UXEvent UXEvent::fromWheelEvent(const QWheelEvent &event)
{
    UXEvent e;
    e.m_Type = UXEventTypeScrollWheel;
    e.m_Global = event.globalPosition();
    e.m_ModifierFlags = modifierFlagsFromQt(event.modifiers());
    e.m_Timestamp = KRScheduler::current().now();
    // A pixel delta is taken unchanged as points and marked precise. Otherwise the angle is
    // scaled, so half a notch, 60 units, gives 5 points.
    if (!event.pixelDelta().isNull()) {
        e.m_ScrollDelta = QPointF(event.pixelDelta());
        e.m_PreciseScroll = true;
    } else {
        // 120 units are one notch; a notch scrolls one line of about 10 points.
        e.m_ScrollDelta = QPointF(event.angleDelta()) / 12.0;
    }
    return e;
}

UXEvent UXEvent::mouseEvent(UXEventType type, const UXView *view, const QPointF &locationInView,
                            quint64 modifierFlags, int clickCount)
{
    // The view is dereferenced and must not be null, unlike in locationInView(), which answers
    // null with the global position.
    return mouseEventAtGlobalPosition(type, view->convertPointToGlobal(locationInView), modifierFlags, clickCount);
}

UXEvent UXEvent::mouseEventAtGlobalPosition(UXEventType type, const QPointF &globalPosition, quint64 modifierFlags,
                                            int clickCount)
{
    UXEvent e;
    e.m_Type = type;
    e.m_Global = globalPosition;
    e.m_ModifierFlags = modifierFlags;
    e.m_ClickCount = clickCount;
    e.m_Timestamp = KRScheduler::current().now();
    return e;
}

UXEvent UXEvent::keyEvent(UXEventType type, int key, const QString &characters, quint64 modifierFlags,
                          bool isARepeat)
{
    UXEvent e;
    e.m_Type = type;
    e.m_Key = key;
    e.m_Characters = characters;
    e.m_ModifierFlags = modifierFlags;
    e.m_Repeat = isARepeat;
    e.m_Timestamp = KRScheduler::current().now();
    return e;
}

QPointF UXEvent::locationInView(const UXView *view) const
{
    return view ? view->convertPointFromGlobal(m_Global) : m_Global;
}

UXEvent UXEvent::withTrackingArea(UXEventType type, std::shared_ptr<UXTrackingArea> area) const
{
    // Works on a copy: position, modifiers and timestamp carry over, and the source event keeps
    // its own type and area.
    UXEvent e = *this;
    e.m_Type = type;
    e.m_TrackingArea = std::move(area);
    return e;
}
