/*
 * Builds colours, mixes them and holds the palette as one table. Bytes become fractions and pass
 * through the same constructor as component values, and a mix reads both colours back as fractions
 * before it builds the result there too. The table macro is expanded twice, once into an accessor
 * per row and once into a list of names and function pointers, so the two keep the same rows in
 * the same order. A new colour takes a row in the table and a declaration in the header.
 */
#include "UX/toolkit/NSColor+UX.h"

namespace UX {

QColor colorWithDeviceRGBA(double red, double green, double blue, double alpha)
{
    // Red, green or blue outside 0..1 makes Qt return an extended RGB colour that keeps the value,
    // while an alpha outside 0..1 gives an invalid colour.
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

QColor colorWithCalibratedRGBA(double red, double green, double blue, double alpha)
{
    return colorWithDeviceRGBA(red, green, blue, alpha);
}

QColor colorWithDeviceU8_RGBA(quint8 red, quint8 green, quint8 blue, quint8 alpha)
{
    // The floating divisor matters: dividing by the integer 255 would turn every byte below 255
    // into 0.
    return colorWithDeviceRGBA(red / 255.0, green / 255.0, blue / 255.0, alpha / 255.0);
}

QColor colorWithCalibratedU8_RGBA(quint8 red, quint8 green, quint8 blue, quint8 alpha)
{
    return colorWithDeviceU8_RGBA(red, green, blue, alpha);
}

namespace {

// The zero defaults double as the reading of an invalid colour.
struct Components
{
    double r = 0, g = 0, b = 0, a = 0;
};

Components deviceComponents(const QColor &color)
{
    // As the base of a mix, an invalid colour therefore gives a fully transparent result; as the
    // other colour it pulls towards black.
    if (!color.isValid())
        return {};
    // An extended colour is read as it is, because toRgb() would squeeze its components into 0..1.
    // Other specs, such as HSV, have to be converted first.
    const QColor rgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

} // namespace

QColor mixWithColor(const QColor &color, const QColor &other, double amount)
{
    const Components o = deviceComponents(other);
    const Components c = deviceComponents(color);
    // An amount of 0 gives color and 1 gives other's RGB. Mixing white into a red byte of 119 by
    // 0.2 gives 255 × 0.2 + 119 × 0.8 = 146.2. With an amount of 1.5 it would be 323, past the
    // byte range, so the result becomes an extended colour. The alpha of other plays no part: a
    // transparent colour pulls as hard as an opaque one.
    return colorWithDeviceRGBA(o.r * amount + c.r * (1 - amount), o.g * amount + c.g * (1 - amount),
                               o.b * amount + c.b * (1 - amount), c.a);
}

QColor mixLighterAmount(const QColor &color, double amount)
{
    return mixWithColor(color, Qt::white, amount);
}

QColor mixDarkerAmount(const QColor &color, double amount)
{
    return mixWithColor(color, Qt::black, amount);
}

// Components as bytes. The pressed red border is a darker shade of the red
// border, as the pressed green border is of the green one.
#define UX_PALETTE(X) \
    X(velkaWindowBackgroundColor, 236, 236, 236, 255) \
    X(velkaInstallSheetWindowBackgroundColor, 240, 239, 240, 255) \
    X(velkaPopoverWindowBackgroundColor, 119, 186, 72, 255) \
    X(velkaPopoverControlColor, 253, 255, 250, 230) \
    X(velkaPopoverControlHoverColor, 255, 255, 255, 255) \
    X(velkaPopoverButtonTitleColor, 75, 75, 75, 217) \
    X(velkaPopoverButtonAdditionalTitleColor, 125, 125, 125, 217) \
    X(velkaLinkColor, 119, 186, 72, 255) \
    X(velkaPopoverShadowColor, 136, 221, 75, 140) \
    X(velkaPopoverLineColor, 224, 224, 224, 255) \
    X(velkaActiveFlatButtonTitleColor, 255, 255, 255, 255) \
    X(velkaInactiveFlatButtonTitleColor, 74, 136, 28, 255) \
    X(velkaPopoverTitleColor, 75, 75, 75, 217) \
    X(velkaInactiveControlTitleColor, 125, 125, 125, 217) \
    X(velkaDefaultButtonTitleColor, 255, 255, 255, 217) \
    X(velkaPopoverInformationLabelColor, 125, 125, 125, 217) \
    X(velkaPopoverErrorColor, 255, 112, 0, 217) \
    X(velkaSheetWindowBackgroundColor, 246, 246, 246, 255) \
    X(velkaSheetPopoverBackgroundColor, 47, 47, 47, 230) \
    X(velkaPreferencesGroupBoxFillColor, 226, 226, 226, 255) \
    X(velkaPreferencesGroupBoxBorderColor, 211, 211, 211, 255) \
    X(velkaButtonBackgroundColor, 255, 255, 255, 255) \
    X(velkaButtonBorderColor, 208, 208, 208, 255) \
    X(velkaPushedButtonBorderColor, 208, 208, 208, 255) \
    X(velkaButtonShadowColor, 75, 75, 75, 26) \
    X(velkaPushedButtonShadowColor, 0, 0, 0, 38) \
    X(velkaGreenButtonBackgroundColor, 99, 180, 45, 255) \
    X(velkaGreenButtonBorderColor, 70, 123, 28, 255) \
    X(velkaPushedGreenButtonBorderColor, 59, 106, 22, 255) \
    X(velkaGreenButtonShadowColor, 105, 168, 62, 255) \
    X(velkaPushedGreenButtonShadowColor, 0, 0, 0, 77) \
    X(velkaRedButtonBackgroundColor, 255, 135, 58, 255) \
    X(velkaRedButtonBorderColor, 220, 89, 4, 255) \
    X(velkaPushedRedButtonBorderColor, 187, 76, 3, 255) \
    X(velkaRedButtonShadowColor, 220, 89, 4, 64) \
    X(velkaPushedRedButtonShadowColor, 0, 0, 0, 77) \
    X(velkaCircleProgressIndicatorBackgroundColor, 226, 226, 226, 217) \
    X(velkaCircleProgressIndicatorBackgroundShadowColor, 0, 0, 0, 13) \
    X(velkaCircleProgressIndicatorFillColor, 119, 207, 58, 230) \
    X(velkaCircleProgressIndicatorFillShadowColor, 74, 136, 28, 77) \
    X(velkaCircleProgressIndicatorSpinnerColor, 133, 241, 57, 217) \
    X(velkaCircleProgressIndicatorSpinnerShadowColor, 119, 250, 28, 77) \
    X(velkaFirewallSelectionColor, 119, 186, 72, 89) \
    X(velkaFirewallAllowColor, 23, 195, 3, 255) \
    X(velkaFirewallDenyColor, 255, 81, 5, 255) \
    X(velkaPreferencesToolbarRowSeparatorColor, 151, 151, 151, 255) \
    X(velkaPreferencesControlTitleColor, 41, 41, 41, 255) \
    X(velkaPreferencesControlDisabledTitleColor, 128, 128, 128, 255) \
    X(velkaPreferencesSegmentedControlTitleColor, 85, 85, 85, 217) \
    X(velkaFirewallDropViewFillColor, 233, 233, 233, 255) \
    X(velkaFirewallDropViewStrokeColor, 189, 189, 189, 255) \
    X(velkaFirewallDropViewPlaceholderTitleColor, 135, 135, 134, 217) \
    X(velkaFirewallTableHeaderFillColor, 255, 255, 255, 255) \
    X(velkaDropViewCertificateTitleColor, 135, 135, 134, 255) \
    X(velkaThreatActionSetDisabledControlTitleColor, 128, 128, 128, 217) \
    X(velkaThreatActionSetControlTitleColor, 36, 36, 36, 217) \

// Each expansion has a static of its own, so a returned reference stays valid and callers may keep
// it.
#define UX_PALETTE_COLOR(name, r, g, b, a) \
    const QColor &name() \
    { \
        static const QColor color = colorWithDeviceU8_RGBA(r, g, b, a); \
        return color; \
    }
UX_PALETTE(UX_PALETTE_COLOR)
#undef UX_PALETTE_COLOR

const QList<UXNamedColor> &namedPaletteColors()
{
// The row's name serves both as the text and as the function's address. Building the list creates
// none of the colours; each is made when its pointer is first called.
#define UX_PALETTE_ENTRY(name, r, g, b, a) UXNamedColor{#name, &name},
    static const QList<UXNamedColor> colors{UX_PALETTE(UX_PALETTE_ENTRY)};
#undef UX_PALETTE_ENTRY
    return colors;
}
#undef UX_PALETTE

const QList<QColor> &velkaPreferencesToolbarAlternatingRowBackgroundColors()
{
    // The first colour has the same bytes as velkaWindowBackgroundColor but is written out
    // separately, so a change to that palette row does not reach it.
    static const QList<QColor> colors{colorWithDeviceU8_RGBA(236, 236, 236, 255),
                                      colorWithDeviceU8_RGBA(228, 228, 228, 255)};
    return colors;
}

} // namespace UX
