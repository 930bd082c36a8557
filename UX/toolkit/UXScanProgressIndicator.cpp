/*
 * Draws the ring and keeps two separate movements: the arc, which an animation moves from the
 * drawn progress to a new target, and the spinner, whose angle is worked out from the clock at
 * each paint. drawRect() first refreshes the cached texts through updateLayer(), then takes its
 * positions from geometry(). Visibility, spin and pause together decide in updateFrames() whether
 * frames are requested, so a method that changes one of them calls it afterwards. A pause needs a
 * start before it, and a start needs a visible view.
 */
#include "UX/toolkit/UXScanProgressIndicator.h"

#include "base/KRWhileAlive.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/NSNumber+UX.h"
#include "UX/text/UXTextLayout.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSShadow+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/NSView+UXUILayoutDirection.h"
#include "UX/toolkit/UXAnimation.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The two smallest sizes are where the shrinking loops of percentageFittingWidth() and
// titleFittingInfoSquare() stop. They go down a point at a time, from 36 to 18 and from 12 to 9.
struct RingStyle
{
    double percentageFontSize = 36;
    // The smallest size a percentage too wide for the info square is set in.
    double smallestPercentageFontSize = 18;
    QColor percentageColor = UX::colorWithDeviceU8_RGBA(119, 186, 72, 242);
    double titleFontSize = 12;
    // The smallest size a title too long for its lines is set in.
    double smallestTitleFontSize = 9;
    QColor titleColor = UX::colorWithDeviceU8_RGBA(125, 125, 125, 217);
    // Side margin of the percentage as well as the title, used only when the text is not narrower
    // than the info square.
    double titleInset = 10;
    QSizeF batteryIconSize{40, 20};
};

const RingStyle &ringStyle()
{
    // Built at the first call, then shared read-only until the program ends.
    static const RingStyle s;
    return s;
}

UXParagraphStyle centred(UXLineBreakMode mode)
{
    UXParagraphStyle paragraph;
    paragraph.alignment = UX::qtAlignment(UX::invertTextAlignmentIfDirectionIsRightToLeft(UXTextAlignmentCenter));
    paragraph.lineBreakMode = mode;
    return paragraph;
}

} // namespace

UXScanProgressIndicator::UXScanProgressIndicator(const QRectF &frame, QWidget *parent) : UXView(frame, parent) {}

UXScanProgressIndicator::~UXScanProgressIndicator()
{
    // Null until a progress change on screen, and again after a reset or a change off screen.
    if (m_ProgressAnimation)
        m_ProgressAnimation->stop();
}

// --- Geometry -------------------------------------------------------------------

UXScanProgressIndicator::Geometry UXScanProgressIndicator::geometry(const QRectF &bounds, const UXEdgeInsets &insets,
                                                                     double lineWidth)
{
    Geometry g;
    g.ringRect = UX::insetRect(bounds, insets);
    g.center = QPointF(UX::midX(g.ringRect), UX::midY(g.ringRect));
    const double side = std::min(g.ringRect.width(), g.ringRect.height());
    // The stroke is centred on its path, so half its width comes off to keep the outer edge inside
    // ringRect: bounds of 258 by 258, insets of 9 and a line of 20 give 240 / 2 - 10 = 110.
    g.radius = side / 2 - lineWidth / 2;
    // Side of the square whose corners lie on the middle line of the stroke: diameter over the
    // root of 2, here 220 / 1.414 = 155.6, rounded to 156. The origin is rounded from the
    // unrounded side: 129 - 77.8 becomes 51.
    const double s = (side - lineWidth) / std::numbers::sqrt2;
    const double rounded = UX::roundHalfAway(s);
    g.infoSquare = QRectF(UX::roundHalfAway(g.center.x() - s / 2), UX::roundHalfAway(g.center.y() - s / 2), rounded,
                          rounded);
    return g;
}

QRectF UXScanProgressIndicator::percentageFrame(const QRectF &infoSquare, const QSizeF &textSize)
{
    const double inset = ringStyle().titleInset;
    // A text exactly as wide as the square does not fit, the same strict limit as in
    // percentageFittingWidth(). In a square at x 51, 156 wide, a text of 90 starts at 51 + 33 =
    // 84; one of 160 gets x 61 and width 136.
    const bool fits = infoSquare.width() > textSize.width();
    return QRectF(fits ? infoSquare.x() + (infoSquare.width() - textSize.width()) / 2 : infoSquare.x() + inset,
                  infoSquare.y() + infoSquare.height() / 2,
                  fits ? textSize.width() : infoSquare.width() - 2 * inset, textSize.height());
}

// The lower half of the square, as y grows upwards. The fixed height is the limit
// titleFittingInfoSquare() lays the wrapped lines out against.
QRectF UXScanProgressIndicator::titleFrame(const QRectF &infoSquare, double textWidth)
{
    const double inset = ringStyle().titleInset;
    const bool fits = infoSquare.width() > textWidth;
    return QRectF(fits ? infoSquare.x() + (infoSquare.width() - textWidth) / 2 : infoSquare.x() + inset,
                  infoSquare.y(), fits ? textWidth : infoSquare.width() - 2 * inset, infoSquare.height() / 2);
}

QRectF UXScanProgressIndicator::batteryIconFrame(const QRectF &infoSquare)
{
    const QSizeF size = ringStyle().batteryIconSize;
    return QRectF(infoSquare.x() + (infoSquare.width() - size.width()) / 2, infoSquare.y() + infoSquare.height() / 2,
                  size.width(), size.height());
}

// --- Texts ----------------------------------------------------------------------

UXAttributedString UXScanProgressIndicator::progressAsString() const
{
    // Reads the target, not the drawn value: the number jumps to the new percentage while the arc
    // is still on its way.
    return percentageString(UX::localizedPercentStringValue(m_Progress), ringStyle().percentageFontSize);
}

UXAttributedString UXScanProgressIndicator::percentageString(const QString &text, double fontSize)
{
    return UXAttributedString(text, {{NSFontAttributeName, UX::boldSystemFontOfSize(fontSize)},
                                     {NSForegroundColorAttributeName, ringStyle().percentageColor},
                                     {NSParagraphStyleAttributeName, QVariant::fromValue(centred(UXLineBreakByClipping))}});
}

UXAttributedString UXScanProgressIndicator::percentageFittingWidth(const UXAttributedString &percentage, double width)
{
    // Some languages write a space before "%" ("100 %"): set smaller, never cut.
    UXAttributedString fitted = percentage;
    // The first test measures the string as passed in, each later one a string rebuilt a point
    // smaller. At 18 the loop ends whatever the width.
    for (double size = ringStyle().percentageFontSize;
         UX::sizeConstrainedToWidth(fitted, UXTextLayoutUnlimited).width() >= width &&
         size > ringStyle().smallestPercentageFontSize;) {
        size -= 1;
        fitted = percentageString(percentage.string(), size);
    }
    return fitted;
}

std::optional<UXAttributedString> UXScanProgressIndicator::scannedObjectsTitle() const
{
    // A null title means that drawRect() draws none; an empty but non-null one still gives an
    // attributed string.
    if (m_Title.isNull())
        return std::nullopt;
    return titleString(m_Title, ringStyle().titleFontSize);
}

UXAttributedString UXScanProgressIndicator::titleString(const QString &text, double fontSize)
{
    return UXAttributedString(
        text, {{NSFontAttributeName, UX::systemFontOfSize(fontSize)},
               {NSForegroundColorAttributeName, ringStyle().titleColor},
               {NSParagraphStyleAttributeName, QVariant::fromValue(centred(UXLineBreakByWordWrapping))}});
}

std::pair<UXAttributedString, QRectF> UXScanProgressIndicator::titleFittingInfoSquare(const UXAttributedString &title,
                                                                                     const QRectF &infoSquare)
{
    // Wrapped in the lower half of the square; a count too long for its
    // lines there (millions of files) is set smaller, never cut.
    UXAttributedString fitted = title;
    // The frame is worked out again for each size, because a smaller text may become narrower than
    // the square and change from the inset width to its own. At 9 the result is returned whether
    // or not it is complete, which is what ends the loop.
    for (double size = ringStyle().titleFontSize;; size -= 1) {
        if (size < ringStyle().titleFontSize)
            fitted = titleString(title.string(), size);
        const QRectF frame =
            titleFrame(infoSquare, UX::sizeConstrainedToWidth(fitted, UXTextLayoutUnlimited).width());
        if (size <= ringStyle().smallestTitleFontSize ||
            UXTextLayout(fitted, frame.width(), frame.height()).isComplete())
            return {fitted, frame};
    }
}

// --- Progress -------------------------------------------------------------------

void UXScanProgressIndicator::setProgress(double progress)
{
    if (progress == m_Progress)
        return;
    m_Progress = std::clamp(progress, 0.0, 1.0);
    // Texts are rebuilt at the next paint, so several changes before it cost one rebuild.
    m_WantsUpdateLayer = true;
    // The arc moves over 2.5 s while on screen, at once otherwise.
    if (m_ProgressAnimation)
        m_ProgressAnimation->stop();
    m_ProgressAnimation.reset();
    if (m_IsVisible) {
        // Starts from what is drawn, not from the old target, so a change in mid-movement does not
        // make the arc jump: drawn at 0.4 on the way to 0.6, a new 0.8 runs from 0.4, and t = 0.5
        // draws 0.6.
        const double from = m_DisplayedProgress;
        const double to = m_Progress;
        m_ProgressAnimation = UXAnimation::start(kProgressDuration, UXAnimationCurveDefault,
            KR::whileAlive(this, [from, to](UXScanProgressIndicator *self, double t) {
                self->m_DisplayedProgress = from + (to - from) * t;
                self->setNeedsDisplay();
            }));
    } else {
        m_DisplayedProgress = m_Progress;
    }
    setNeedsDisplay();
}

void UXScanProgressIndicator::resetProgress()
{
    // Stopped first, so that no later step of it writes over the zero set below.
    if (m_ProgressAnimation)
        m_ProgressAnimation->stop();
    m_ProgressAnimation.reset();
    m_Progress = 0;
    m_DisplayedProgress = 0;
    m_WantsUpdateLayer = true;
    setNeedsDisplay();
}

void UXScanProgressIndicator::updateLayer()
{
    // Repaints for the spinner and the arc come far more often than new texts, and keep the cached
    // ones.
    if (!m_WantsUpdateLayer)
        return;
    m_ShownPercentage = progressAsString();
    m_ShownTitle = scannedObjectsTitle();
    m_WantsUpdateLayer = false;
}

// --- Spinner --------------------------------------------------------------------

double UXScanProgressIndicator::spinnerRotation() const
{
    if (!m_Spin)
        return 0;
    const double t = std::max(0.0, m_SpinnerTiming.localTime(KRScheduler::current().now()) - m_Spin->beginTime);
    // Only the part of the current period counts, and the minus makes the turn clockwise: t =
    // 3.975 leaves 1.325, half a period, so the result is fromValue - pi.
    return m_Spin->fromValue - 2 * std::numbers::pi * std::fmod(t, kSpinnerPeriod) / kSpinnerPeriod;
}

// The frames only ask for repaints. The angle comes from the clock, so a late frame makes the turn
// coarser, not slower.
void UXScanProgressIndicator::updateFrames()
{
    if (m_IsVisible && m_Spin && !m_IsPaused) {
        m_Frames.start(KR::whileAlive(this, [](UXScanProgressIndicator *self) { self->setNeedsDisplay(); }));
    } else {
        m_Frames.stop();
    }
}

// A call while off screen is dropped, not remembered: viewDidAppear() does not start the spinner
// later.
void UXScanProgressIndicator::startAnimation()
{
    if (!m_IsVisible || m_IsAnimated)
        return;
    m_IsAnimated = true;
    if (m_Spin)
        return;
    // Local time of the same timing that spinnerRotation() reads, so the difference between them
    // begins at 0.
    m_Spin = Spin{m_SpinnerTiming.localTime(KRScheduler::current().now()), 0};
    updateFrames();
    setNeedsDisplay();
}

void UXScanProgressIndicator::stopAnimation()
{
    m_Spin.reset();
    m_IsAnimated = false;
    // A later start turns again, with the percentage back.
    m_IsPaused = false;
    m_SpinnerTiming.reset();
    m_BatteryShown = false;
    updateFrames();
    setNeedsDisplay();
}

// A second pause is ignored together with its reason: the icon stays as the first one set it until
// a resume or a stop.
void UXScanProgressIndicator::pauseAnimation(bool batteryReason)
{
    if (!m_IsAnimated || m_IsPaused)
        return;
    // Kept for resumeAnimation(), which hands it back to the same timing.
    m_PausedTime = m_SpinnerTiming.pause(KRScheduler::current().now());
    m_IsPaused = true;
    m_BatteryShown = batteryReason;
    updateFrames();
    setNeedsDisplay();
}

void UXScanProgressIndicator::resumeAnimation()
{
    if (!m_IsPaused || !m_IsAnimated)
        return;
    m_SpinnerTiming.resume(KRScheduler::current().now(), m_PausedTime);
    m_IsPaused = false;
    m_BatteryShown = false;
    updateFrames();
    setNeedsDisplay();
}

void UXScanProgressIndicator::viewDidAppear()
{
    m_IsVisible = true;
    updateFrames();
}

void UXScanProgressIndicator::viewDidDisappear()
{
    // The spin and its begin time stay, so a spinner that is not paused comes back at the angle
    // for that moment, not where it vanished.
    m_IsVisible = false;
    updateFrames();
}

// --- Drawing --------------------------------------------------------------------

void UXScanProgressIndicator::drawRect(QPainter &painter, const QRectF &)
{
    // Must come first: the texts drawn below are the members it fills.
    updateLayer();
    const Geometry g = geometry();
    // Track, spinner, progress arc, percentage, battery icon, title.
    UX::strokePathWithShadow(painter, UX::bezierPathWithCircleArc(g.center, g.radius, 90, 1),
                             UX::velkaCircleProgressIndicatorBackgroundColor(), m_LineWidth,
                             UX::velkaCircleProgressIndicatorBackgroundShadow());
    // The path takes degrees. Without a spin the turn is 0 and the arc is still drawn, at its
    // start angle.
    const double turn = spinnerRotation() * 180 / std::numbers::pi;
    UX::strokePathWithShadow(painter,
                             UX::bezierPathWithCircleArc(g.center, g.radius, kSpinnerStartAngle + turn, kSpinnerLength),
                             UX::velkaCircleProgressIndicatorSpinnerColor(), m_LineWidth,
                             UX::velkaCircleProgressIndicatorSpinnerShadow());
    // Stroked after the spinner, so it lies over it where they meet.
    UX::strokePathWithShadow(painter, UX::bezierPathWithCircleArc(g.center, g.radius, 90, m_DisplayedProgress),
                             UX::velkaCircleProgressIndicatorFillColor(), m_LineWidth,
                             UX::velkaCircleProgressIndicatorFillShadow());

    UX::drawText(painter, [&] {
        if (!m_BatteryShown) {
            // Fitted at each paint because the square follows the view's size; the cached string
            // keeps its full size, so a view that grows gets the larger text back.
            const UXAttributedString percentage = percentageFittingWidth(m_ShownPercentage, g.infoSquare.width());
            const QRectF frame =
                percentageFrame(g.infoSquare, UX::sizeConstrainedToWidth(percentage, UXTextLayoutUnlimited));
            UX::drawInRect(percentage, &painter, invertLayoutRectIfDirectionIsRightToLeft(frame));
        }
        if (m_ShownTitle) {
            const auto [title, frame] = titleFittingInfoSquare(*m_ShownTitle, g.infoSquare);
            UX::drawInRect(title, &painter, invertLayoutRectIfDirectionIsRightToLeft(frame));
        }
    });
    if (m_BatteryShown) {
        UX::drawInRect(painter, UX::uiImageNamed(QStringLiteral("battery_icon")),
                       invertLayoutRectIfDirectionIsRightToLeft(batteryIconFrame(g.infoSquare)), 1.0);
    }
}
