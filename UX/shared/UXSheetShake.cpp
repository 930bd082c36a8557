/*
 * Shakes a view sideways by moving its frame origin along a piecewise linear offset, and puts it
 * back when the animation ends.
 */
#include "UX/shared/UXSheetShake.h"

#include "base/KRWhileAlive.h"
#include "UX/toolkit/UXAnimation.h"
#include "UX/toolkit/UXView.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace UX {

double sheetShakeOffset(double t, double width)
{
    static constexpr int kLegs = 7;
    static constexpr double kStops[kLegs + 1] = {0, -1, 1, -1, 1, -1, 1, 0};
    // Written as a negation so that a NaN time also gives 0.
    if (!(t > 0) || t >= kSheetShakeDuration)
        return 0;
    const double position = t / kSheetShakeDuration * kLegs;
    const int leg = std::min(kLegs - 1, int(std::floor(position)));
    const double fraction = position - leg;
    // For a width of 440 at t = 0.1, position is 1.4: leg 1 runs from -1 to 1, 0.4 of it gives
    // -0.2, and the offset is -4.4.
    return (kStops[leg] + (kStops[leg + 1] - kStops[leg]) * fraction) * 0.05 * width;
}

std::shared_ptr<UXAnimation> shakeSheet(UXView &view, const std::shared_ptr<UXAnimation> &running)
{
    if (running)
        running->stop(); // its completion puts the view back
    // Read only after the old shake has stopped; otherwise a displaced position would become the
    // new resting place.
    const QPointF origin = view.frame().topLeft();
    const double width = view.frame().width();
    return UXAnimation::start(
        kSheetShakeDuration, UXAnimationCurveLinear,
        KR::whileAlive(&view, [origin, width](UXView *target, double progress) {
            target->setFrameOrigin(origin + QPointF(sheetShakeOffset(progress * kSheetShakeDuration, width), 0));
        }),
        KR::whileAlive(&view, [origin](UXView *target, bool) { target->setFrameOrigin(origin); }));
}

} // namespace UX
