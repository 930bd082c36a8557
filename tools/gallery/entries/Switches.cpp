// The on/off switch: off and on, with and without its marks, the knob
// between its ends (the two drawn steps of a move, and held in a drag), and
// disabled.
#include "UX/buttons/UXOnOffButton.h"
#include "UX/toolkit/NSColor+UX.h"
#include "tools/gallery/UXGallery.h"

namespace {

const QStringList kStates{QStringLiteral("off"),        QStringLiteral("on"),          QStringLiteral("off-icons"),
                          QStringLiteral("on-icons"),   QStringLiteral("step-5"),      QStringLiteral("step-10"),
                          QStringLiteral("dragged"),    QStringLiteral("disabled-off"), QStringLiteral("disabled-on")};

} // namespace

UX_GALLERY_AREA(switches)
{
    gallery.add({QStringLiteral("on-off"), QStringLiteral("UXOnOffButton"), QSizeF(60, 34), kStates,
                 [](UXGalleryContext &context) {
                     const QString &state = context.state;
                     auto toggle = std::make_unique<UXOnOffButton>(QRectF(0, 0, 60, 34));
                     toggle->setShowIcons(state.endsWith(QStringLiteral("-icons")));
                     if (state.startsWith(QStringLiteral("on")) || state == QStringLiteral("disabled-on"))
                         toggle->setBoolValue(true);
                     // Offsets from the off end toward the on end.
                     const double offEnd = toggle->sliderOffset();
                     const double toward = offEnd == 0 ? 1 : -1;
                     if (state == QStringLiteral("step-5"))
                         toggle->setSliderOffset(offEnd + 5 * toward);
                     else if (state == QStringLiteral("step-10"))
                         toggle->setSliderOffset(offEnd + 10 * toward);
                     else if (state == QStringLiteral("dragged")) {
                         toggle->setHighlighted(true);
                         toggle->setSliderOffset(offEnd + 3 * toward);
                     }
                     toggle->setEnabled(!state.startsWith(QStringLiteral("disabled")));
                     return toggle;
                 },
                 UX::velkaWindowBackgroundColor()});
}
