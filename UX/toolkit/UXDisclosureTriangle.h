// UXDisclosureTriangle: the small triangle that opens and closes a section:
// pointing to the trailing side when closed (state 0), down when open
// (state 1). A click toggles the state and then sends the action;
// performClick() does the same from code.
//
//   auto *triangle = new UXDisclosureTriangle(QRectF(0, 0, 13, 13));
//   triangle->setState(1);
//   triangle->setAction([this](UXControl &sender) { ... });
//
// The triangle points left when closed in a right-to-left layout. A
// disabled triangle is drawn faded and ignores clicks. Main thread only.
#pragma once

#include "UX/toolkit/UXControl.h"

#include <QColor>
#include <QSizeF>

struct UXDisclosureTriangleStyle
{
    QSizeF size{13, 13};
    // The triangle's side across its base and its height, centred.
    double base = 8;
    double height = 7;
    QColor color;
    QColor pressedColor;
    double disabledOpacity = 0.4;

    static const UXDisclosureTriangleStyle &standard();
};

class UXDisclosureTriangle : public UXControl
{
public:
    explicit UXDisclosureTriangle(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    int state() const { return m_State; }
    void setState(int state);
    // Toggles and sends the action, as a click does (nothing when disabled).
    void performClick();
    QSizeF sizeThatFits() const { return m_Style->size; }
    void sizeToFit() { setFrameSize(sizeThatFits()); }

    // The triangle's three points in the view's coordinates.
    static QPolygonF trianglePoints(const QRectF &bounds, int state, bool rightToLeft,
                                    const UXDisclosureTriangleStyle &style);

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    // The space key clicks it (Tab reaches it).
    void keyDown(const UXEvent &event) override;
    void mouseDown(const UXEvent &event) override;

private:
    const UXDisclosureTriangleStyle *m_Style;
    int m_State = 0;
    bool m_Pressed = false;
};
