// An input event as views receive it: mouse, key and scroll events with the
// platform's types, modifier flags and click count, made from Qt's events by
// UXView (views never see Qt's mouse events).
//
//   void MyView::mouseDown(const UXEvent &event)
//   {
//       const QPointF p = event.locationInView(this);   // the view's own points
//       if (event.modifierFlagsPresent(UXEventModifierFlagCommand)) ...
//   }
//
// The Command flag is the primary shortcut modifier (Ctrl on this platform),
// Control is the Meta/Super key, Option is Alt.
// Tests make events with UXEvent::mouseEvent(type, view, point, ...).
#pragma once

#include <QPointF>
#include <QString>
#include <QtGlobal>

#include <memory>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class UXTrackingArea;
class UXView;

enum UXEventType : int {
    UXEventTypeLeftMouseDown = 1,
    UXEventTypeLeftMouseUp = 2,
    UXEventTypeRightMouseDown = 3,
    UXEventTypeRightMouseUp = 4,
    UXEventTypeMouseMoved = 5,
    UXEventTypeLeftMouseDragged = 6,
    UXEventTypeRightMouseDragged = 7,
    UXEventTypeMouseEntered = 8,
    UXEventTypeMouseExited = 9,
    UXEventTypeKeyDown = 10,
    UXEventTypeKeyUp = 11,
    UXEventTypeScrollWheel = 22,
    UXEventTypeOtherMouseDown = 25,
    UXEventTypeOtherMouseUp = 26,
    UXEventTypeOtherMouseDragged = 27,
};

enum UXEventModifierFlags : quint64 {
    UXEventModifierFlagCapsLock = 1 << 16,
    UXEventModifierFlagShift = 1 << 17,
    UXEventModifierFlagControl = 1 << 18,
    UXEventModifierFlagOption = 1 << 19,
    UXEventModifierFlagCommand = 1 << 20,
    UXEventModifierFlagNumericPad = 1 << 21,
    UXEventModifierFlagHelp = 1 << 22,
    UXEventModifierFlagFunction = 1 << 23,
};

class UXEvent
{
public:
    UXEvent() = default;

    // From Qt's events; `global` positions are Qt's global coordinates.
    static UXEvent fromMouseEvent(UXEventType type, const QMouseEvent &event, int clickCount);
    static UXEvent fromKeyEvent(UXEventType type, const QKeyEvent &event);
    static UXEvent fromWheelEvent(const QWheelEvent &event);
    // A mouse event at a point of a view (tests, synthesised events).
    static UXEvent mouseEvent(UXEventType type, const UXView *view, const QPointF &locationInView,
                              quint64 modifierFlags = 0, int clickCount = 1);
    static UXEvent mouseEventAtGlobalPosition(UXEventType type, const QPointF &globalPosition,
                                              quint64 modifierFlags = 0, int clickCount = 1);
    // A key event: key is a Qt::Key, characters the text it types.
    static UXEvent keyEvent(UXEventType type, int key, const QString &characters, quint64 modifierFlags = 0,
                            bool isARepeat = false);

    UXEventType type() const { return m_Type; }
    // The location in a view's own coordinates (y up unless it is flipped).
    QPointF locationInView(const UXView *view) const;
    QPointF globalPosition() const { return m_Global; }
    quint64 modifierFlags() const { return m_ModifierFlags; }
    // True when every one of the flags is set (so always for 0).
    bool modifierFlagsPresent(quint64 flags) const { return (m_ModifierFlags & flags) == flags; }
    // 1 for a single click, 2 for a double click.
    int clickCount() const { return m_ClickCount; }
    // Seconds, the scheduler's clock (KRScheduler::now()).
    double timestamp() const { return m_Timestamp; }

    int keyCode() const { return m_Key; }
    QString characters() const { return m_Characters; }
    bool isARepeat() const { return m_Repeat; }

    // Points; positive y scrolls content down (the pointer wheel turned away).
    QPointF scrollingDelta() const { return m_ScrollDelta; }
    bool hasPreciseScrollingDeltas() const { return m_PreciseScroll; }

    // The tracking area of an entered, exited or moved event.
    std::shared_ptr<UXTrackingArea> trackingArea() const { return m_TrackingArea; }
    UXEvent withTrackingArea(UXEventType type, std::shared_ptr<UXTrackingArea> area) const;

    static quint64 modifierFlagsFromQt(Qt::KeyboardModifiers modifiers);

private:
    UXEventType m_Type = UXEventTypeMouseMoved;
    QPointF m_Global;
    quint64 m_ModifierFlags = 0;
    int m_ClickCount = 0;
    double m_Timestamp = 0;
    int m_Key = 0;
    QString m_Characters;
    bool m_Repeat = false;
    QPointF m_ScrollDelta;
    bool m_PreciseScroll = false;
    std::shared_ptr<UXTrackingArea> m_TrackingArea;
};
