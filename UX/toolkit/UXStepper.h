// UXStepper: the small up and down arrows beside a number field. A click on
// the upper half adds the increment, on the lower half takes it away; the
// value stays within the bounds (no wrapping) and the action is sent after
// each step. The field and the stepper are kept in step by their owner.
//
//   auto *stepper = new UXStepper(QRectF(180, 20, 15, 22));
//   stepper->setMinValue(1); stepper->setMaxValue(3600);
//   stepper->setIntValue(30);
//   stepper->setTarget(this, &UXPage::stepperPressed);
//
// Unflipped: the up arrow is in the upper half. From the keyboard (Tab
// reaches it) the up and down arrow keys step. Main thread.
#pragma once

#include "UX/toolkit/UXControl.h"

class UXStepper : public UXControl
{
public:
    explicit UXStepper(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    int minValue() const { return m_MinValue; }
    void setMinValue(int value);
    int maxValue() const { return m_MaxValue; }
    void setMaxValue(int value);
    int increment() const { return m_Increment; }
    void setIncrement(int increment) { m_Increment = increment > 0 ? increment : 1; }
    int intValue() const { return m_Value; }
    // Clamped to the bounds.
    void setIntValue(int value);
    // One step up (or down), as a click does; sends the action.
    void stepUp();
    void stepDown();

    // The halves of the bounds the two arrows take.
    static QRectF upRectForBounds(const QRectF &bounds);
    static QRectF downRectForBounds(const QRectF &bounds);

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void mouseDown(const UXEvent &event) override;
    void keyDown(const UXEvent &event) override;

private:
    void step(int sign);

    int m_MinValue = 0;
    int m_MaxValue = 100;
    int m_Increment = 1;
    int m_Value = 0;
    int m_Pressed = 0; // 1 up, -1 down, 0 none
};
