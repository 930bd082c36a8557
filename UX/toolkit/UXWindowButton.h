// UXWindowButton: one of a custom window's three buttons (close,
// miniaturize, zoom), a small round button drawn by the program. Its symbol
// shows while the pointer is over its group (UXWindowButtonGroup); it is
// grey while its window is inactive or it is disabled.
//
//   auto *close = new UXWindowButton(UXWindowCloseButton);
//   close->setAction([](UXControl &sender) { ... });   // the group sets the window's own
//
// Main thread only.
#pragma once

#include "UX/toolkit/UXControl.h"

#include <QColor>
#include <QSizeF>

enum UXWindowButtonType : int {
    UXWindowCloseButton = 0,
    UXWindowMiniaturizeButton = 1,
    UXWindowZoomButton = 2,
};

struct UXWindowButtonStyle
{
    QSizeF size{14, 14};
    // The disc inside the bounds.
    double inset = 1;
    QColor closeColor;
    QColor miniaturizeColor;
    QColor zoomColor;
    // Mixed with black for the rim and while pressed.
    double borderDarkening = 0.18;
    double pressedDarkening = 0.15;
    QColor inactiveColor;
    QColor disabledColor;
    QColor symbolColor;
    double symbolLineWidth = 1.2;
    // Half the length of a symbol's strokes.
    double symbolRadius = 3;

    static const UXWindowButtonStyle &standard();
};

class UXWindowButton : public UXControl
{
public:
    explicit UXWindowButton(UXWindowButtonType type, const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    UXWindowButtonType type() const { return m_Type; }
    const UXWindowButtonStyle &style() const { return *m_Style; }
    // The colour of the disc: the button's own when enabled in an active
    // window, else grey.
    QColor fillColor() const;
    bool showsSymbol() const;

    void setEnabled(bool enabled) override;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void mouseDown(const UXEvent &event) override;

private:
    UXWindowButtonType m_Type;
    const UXWindowButtonStyle *m_Style;
    bool m_Pressed = false;
};
