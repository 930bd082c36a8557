// UXOnOffButton: the small sliding switch that turns a component or an
// option on and off: a track 32 × 17 centred in the bounds and a round knob
// that sits at one end or the other.
//
//   auto *toggle = new UXOnOffButton(QRectF(0, 0, 40, 24));   // off
//   toggle->setBoolValue(config.isEnabled());                 // by code: no action
//   toggle->setTarget(this, &UXComponentRow::toggled);        // after every change the user makes
//
// The knob's offset runs from 0 to 15 points along the track; in a
// left-to-right interface 0 is off and 15 on, in a right-to-left one 15 is
// off and 0 on (the direction is read when the value changes). The track is
// green on the on side of the knob and grey on the other, its rim blends
// from grey to green as the knob moves.
//
// A click anywhere but on the knob toggles the switch; the knob can be
// dragged: released 5 points or more from where it started it toggles,
// else it springs back. Pressing the knob without moving it toggles too.
// Each toggle by the user (or performClick) sends the action; the space key
// flashes and toggles as any drawn button does.
//
// The knob's move. A move of more than 5 points on a switch that is on
// screen is drawn in steps: the knob is drawn 5 points further at once
// (a synchronous repaint), the thread waits 1/120 s (KRScheduler::sleep),
// and so on until it is 5 points or less from its end, where it is set.
// The call returns when the knob is there. Nothing is dispatched during
// the waits: input, timers and queued calls wait and run after the call, so
// nothing re-enters the switch meanwhile (see NSView+UX.h for the same
// shape). A full move draws the knob at 5 and 10 and then at 15, about
// 2/120 s in all. The knob jumps instead when the switch is hidden or has
// no shown window, while a transition of the animation kit plays, and when
// animations are instant. Under KRFakeScheduler the waits move the test
// clock on.
//
// Main thread.
#pragma once

#include "UX/buttons/UXButton.h"
#include "UX/toolkit/NSGradient+UX.h"
#include "UX/toolkit/NSShadow+UX.h"

#include <QColor>
#include <QPainterPath>
#include <QVariant>

// Sizes, colours and timing of the switch.
struct UXOnOffButtonLook
{
    QSizeF trackSize{32, 18};
    double trackRadius = 9;
    double knobSide = 15;
    double knobRadius = 9;
    double knobStrokeRadius = 8;
    // The knob's range along the track (and its inset in the track).
    double maxOffset = 15;
    double knobInset = 1;

    // A move shorter than this does nothing at all.
    double snapDistance = 0.5;
    // The step of a drawn move and the wait after each step.
    double step = 5;
    double stepInterval = 1.0 / 120.0;
    // A drag of the knob at least this long toggles the switch.
    double toggleDistance = 5;

    QColor onColor{119, 193, 67};
    QColor offColor{173, 178, 181};
    // The rim, from off to on as the knob moves.
    QColor rimOffColor{153, 157, 159};
    QColor rimOnColor{119, 193, 67};
    UXShadow rimShadow{QColor(0, 0, 0, 127), QSizeF(0, -1), 2};

    UXGradient knobGradient{QColor(255, 255, 255), QColor(223, 229, 222)};
    UXShadow knobShadow{QColor(0, 0, 0, 143), QSizeF(0, -1), 2};
    QColor knobStrokeColor{255, 255, 255};

    // The on mark, a bar; the off mark, a ring. x from the knob's left edge
    // in each direction.
    QSizeF onIconSize{2, 6};
    double onIconX = -8;
    double onIconXRightToLeft = 20;
    QColor onIconColor{255, 255, 255};
    double offIconSide = 5;
    double offIconLineWidth = 2;
    double offIconX = 19;
    double offIconXRightToLeft = -9;
    QColor offIconColor{154, 158, 161};
};

class UXOnOffButton : public UXButton
{
public:
    // Off, the knob at the off end.
    explicit UXOnOffButton(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    static const UXOnOffButtonLook &look();

    bool boolValue() const { return m_BoolValue; }
    // setBoolValue(value, true).
    void setBoolValue(bool value);
    // A new value moves the knob to its end (drawn in steps, see above) and
    // tells assistive technologies; the same value does nothing. Sends no
    // action. The flag is kept for callers and changes nothing: the move is
    // stepped whenever the switch is on screen.
    void setBoolValue(bool value, bool animate);

    double sliderOffset() const { return m_SliderOffset; }
    // setSliderOffset(offset, false).
    void setSliderOffset(double offset);
    // Clamped to 0..maxOffset; a move shorter than half a point does
    // nothing; animated, a long move on screen is drawn in steps.
    void setSliderOffset(double offset, bool animated);

    // The on and off marks on the track; shown at the next redraw.
    bool showIcons() const { return m_ShowIcons; }
    void setShowIcons(bool showIcons) { m_ShowIcons = showIcons; }

    // Toggles the value and sends the action (then the menu, if any);
    // nothing while presses are refused. The action may delete the switch.
    void performClick() override;

    // 1 on, 0 off.
    QVariant accessibilityValue() const override { return QVariant(m_BoolValue ? 1 : 0); }

    // --- Geometry and colours ------------------------------------------------

    // The track.
    QRectF bezelRect() const override;
    // A strip twice the track's width centred on the knob's centre, and its
    // on and off parts (empty, a half or the whole strip).
    QRectF bezelBackgroundRect() const;
    QRectF bezelBackgroundOnRect() const;
    QRectF bezelBackgroundOffRect() const;
    QPainterPath bezelPath() const override;
    QPainterPath focusRingPath() const override;
    QColor bezelStrokeColor() const;
    // The knob.
    QRectF sliderRect() const;
    QPainterPath sliderPath() const;
    QPainterPath sliderStrokePath() const;
    const UXGradient &sliderGradient() const;
    QPainterPath onIconPath() const;
    QPainterPath offIconPath() const;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void drawBezel(QPainter &painter) override;
    void drawImage(QPainter &) override {}
    void drawTitle(QPainter &) override {}
    virtual void drawBezelBackground(QPainter &painter);
    virtual void drawSlider(QPainter &painter);

    void mouseDown(const UXEvent &event) override;

private:
    bool canStepSlider() const;
    bool isRightToLeft() const;

    bool m_BoolValue = true;
    double m_SliderOffset = 0;
    bool m_ShowIcons = false;
    bool m_Stepping = false;
};
