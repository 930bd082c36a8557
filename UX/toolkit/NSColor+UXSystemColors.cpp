/*
 * Supplies fixed colours, each built on the first call of its function and returned by reference
 * afterwards. The desktop's settings are not consulted. The text colours are translucent black, so
 * text blends with whatever lies behind it.
 */
#include "UX/toolkit/NSColor+UXSystemColors.h"

#include "UX/toolkit/NSColor+UX.h"

namespace UX {

const QColor &systemGrayColor()
{
    static const QColor color = colorWithDeviceRGBA(0.5, 0.5, 0.5, 1);
    return color;
}

const QColor &gridColor()
{
    static const QColor color = colorWithDeviceU8_RGBA(230, 230, 230, 255);
    return color;
}

const QColor &controlTextColor()
{
    static const QColor color = colorWithDeviceRGBA(0, 0, 0, 0.85);
    return color;
}

const QColor &disabledControlTextColor()
{
    static const QColor color = colorWithDeviceRGBA(0, 0, 0, 0.25);
    return color;
}

const QColor &keyboardFocusIndicatorColor()
{
    static const QColor color = colorWithDeviceU8_RGBA(38, 117, 230, 166);
    return color;
}

} // namespace UX
