// The palette: every colour the interface draws with, by name.
//
//   UXFillRect(painter, UX::velkaWindowBackgroundColor(), bounds);
//   QColor hover = UX::mixLighterAmount(UX::velkaPopoverControlColor(), 0.2);
//
// Each named colour is made on its first request and the same object is
// returned for the life of the process (main thread). Controls never build
// colours of their own: they ask the palette, or mix a palette colour for a
// hovered, pressed or selected shade.
#pragma once

#include <QColor>
#include <QList>

namespace UX {

// Colours from components 0..1 or bytes 0..255. Device and calibrated RGB are
// both sRGB here; the two names are kept for the callers' sake.
QColor colorWithDeviceRGBA(double red, double green, double blue, double alpha);
QColor colorWithCalibratedRGBA(double red, double green, double blue, double alpha);
QColor colorWithDeviceU8_RGBA(quint8 red, quint8 green, quint8 blue, quint8 alpha);
QColor colorWithCalibratedU8_RGBA(quint8 red, quint8 green, quint8 blue, quint8 alpha);

// other × amount + color × (1 − amount) for red, green and blue; the alpha is
// color's. The amount is not clamped. An invalid colour counts as all zero.
QColor mixWithColor(const QColor &color, const QColor &other, double amount);
// Mixed with white (paler) or black (darker).
QColor mixLighterAmount(const QColor &color, double amount);
QColor mixDarkerAmount(const QColor &color, double amount);

// Named colours.
const QColor &velkaWindowBackgroundColor();
const QColor &velkaInstallSheetWindowBackgroundColor();
const QColor &velkaPopoverWindowBackgroundColor();
const QColor &velkaPopoverControlColor();
const QColor &velkaPopoverControlHoverColor();
const QColor &velkaPopoverButtonTitleColor();
const QColor &velkaPopoverButtonAdditionalTitleColor();
const QColor &velkaLinkColor();
const QColor &velkaPopoverShadowColor();
const QColor &velkaPopoverLineColor();
const QColor &velkaActiveFlatButtonTitleColor();
const QColor &velkaInactiveFlatButtonTitleColor();
const QColor &velkaPopoverTitleColor();
const QColor &velkaInactiveControlTitleColor();
const QColor &velkaDefaultButtonTitleColor();
const QColor &velkaPopoverInformationLabelColor();
const QColor &velkaPopoverErrorColor();
const QColor &velkaSheetWindowBackgroundColor();
const QColor &velkaSheetPopoverBackgroundColor();
const QColor &velkaPreferencesGroupBoxFillColor();
const QColor &velkaPreferencesGroupBoxBorderColor();
const QColor &velkaButtonBackgroundColor();
const QColor &velkaButtonBorderColor();
const QColor &velkaPushedButtonBorderColor();
const QColor &velkaButtonShadowColor();
const QColor &velkaPushedButtonShadowColor();
const QColor &velkaGreenButtonBackgroundColor();
const QColor &velkaGreenButtonBorderColor();
const QColor &velkaPushedGreenButtonBorderColor();
const QColor &velkaGreenButtonShadowColor();
const QColor &velkaPushedGreenButtonShadowColor();
const QColor &velkaRedButtonBackgroundColor();
const QColor &velkaRedButtonBorderColor();
const QColor &velkaPushedRedButtonBorderColor();
const QColor &velkaRedButtonShadowColor();
const QColor &velkaPushedRedButtonShadowColor();
const QColor &velkaCircleProgressIndicatorBackgroundColor();
const QColor &velkaCircleProgressIndicatorBackgroundShadowColor();
const QColor &velkaCircleProgressIndicatorFillColor();
const QColor &velkaCircleProgressIndicatorFillShadowColor();
const QColor &velkaCircleProgressIndicatorSpinnerColor();
const QColor &velkaCircleProgressIndicatorSpinnerShadowColor();
const QColor &velkaFirewallSelectionColor();
const QColor &velkaFirewallAllowColor();
const QColor &velkaFirewallDenyColor();
const QColor &velkaPreferencesToolbarRowSeparatorColor();
const QColor &velkaPreferencesControlTitleColor();
const QColor &velkaPreferencesControlDisabledTitleColor();
const QColor &velkaPreferencesSegmentedControlTitleColor();
const QColor &velkaFirewallDropViewFillColor();
const QColor &velkaFirewallDropViewStrokeColor();
const QColor &velkaFirewallDropViewPlaceholderTitleColor();
const QColor &velkaFirewallTableHeaderFillColor();
const QColor &velkaDropViewCertificateTitleColor();
const QColor &velkaThreatActionSetDisabledControlTitleColor();
const QColor &velkaThreatActionSetControlTitleColor();

// Every named colour with its name, in the table's order (the gallery).
struct UXNamedColor
{
    const char *name;
    const QColor &(*color)();
};
const QList<UXNamedColor> &namedPaletteColors();

// The two row colours of the preferences home toolbar, taken in turn.
const QList<QColor> &velkaPreferencesToolbarAlternatingRowBackgroundColors();

} // namespace UX
