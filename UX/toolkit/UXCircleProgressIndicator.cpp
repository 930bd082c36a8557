/*
 * Draws a ring from two independent movements. setProgress() keeps the target in m_Progress and
 * lets an animation carry m_DisplayedProgress towards it; the text shows the first, the arc the
 * second. The spinner has no stored angle: spinnerRotation() derives it from the clock at each
 * drawing, and the frame timer merely asks for redraws. Visibility governs both: a hidden ring
 * jumps straight to new progress, ignores startAnimation() and runs no frame timer.
 */
#include "UX/toolkit/UXCircleProgressIndicator.h"

#include "base/KRWhileAlive.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/NSNumber+UX.h"
#include "UX/text/UXAttributedString.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSShadow+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/UXAnimation.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

struct CircleStyle
{
    double percentageFontSize = 36;
    QColor percentageColor = UX::colorWithDeviceU8_RGBA(119, 186, 72, 242);
    double titleFontSize = 12;
    QColor titleColor = UX::colorWithDeviceU8_RGBA(125, 125, 125, 217);
    double spinnerLighterAmount = 0.3;
};

const CircleStyle &circleStyle()
{
    // Built on first use, so the colour helpers are not called during static initialization.
    static const CircleStyle s;
    return s;
}

} // namespace

// The spinner starts with a colour of its own; it is derived from the progress colour once
// setProgressColor() is called.
UXCircleProgressIndicator::UXCircleProgressIndicator(const QRectF &frame, QWidget *parent)
    : UXView(frame, parent), m_BackgroundColor(UX::velkaCircleProgressIndicatorBackgroundColor()),
      m_ProgressColor(UX::velkaCircleProgressIndicatorFillColor()),
      m_SpinnerColor(UX::velkaCircleProgressIndicatorSpinnerColor()),
      m_TitleFont(UX::systemFontOfSize(circleStyle().titleFontSize)), m_TitleColor(circleStyle().titleColor)
{
}

// The animation is held by a shared pointer, so letting go of it need not end it; stop() does.
UXCircleProgressIndicator::~UXCircleProgressIndicator()
{
    if (m_ProgressAnimation)
        m_ProgressAnimation->stop();
}

// --- Geometry -------------------------------------------------------------------

QRectF UXCircleProgressIndicator::circleBounds() const
{
    // The stroke lies half inside and half outside the circle, so a whole line width is taken off
    // to keep its outer edge in the view. At 200 by 200 with a width of 20 the diameter is 180,
    // and the edge reaches 90 + 10 = 100 from the centre. A view smaller than the line gives 0,
    // not a negative size.
    const double s = std::max(0.0, std::min(bounds().width(), bounds().height()) - m_StrokeWidth);
    return QRectF(0, 0, s, s);
}

QPointF UXCircleProgressIndicator::center() const
{
    return QPointF(UX::midX(bounds()), UX::midY(bounds()));
}

QRectF UXCircleProgressIndicator::centerRect() const
{
    // The side of the square inscribed in the circle, less half the line width. For a 200 by 200
    // view and a width of 20 that is 180 / 1.414 - 10, about 117.3, with its corner at about 41.4.
    const double d = circleBounds().width() / std::numbers::sqrt2 - m_StrokeWidth / 2;
    const QPointF c = center();
    return QRectF(c.x() - d / 2, c.y() - d / 2, d, d);
}

// --- Properties -----------------------------------------------------------------

void UXCircleProgressIndicator::setProgress(double progress)
{
    const double value = std::clamp(progress, 0.0, 1.0);
    m_Progress = value;
    // The old animation must end before a new one starts, or both would write m_DisplayedProgress.
    if (m_ProgressAnimation)
        m_ProgressAnimation->stop();
    m_ProgressAnimation.reset();
    if (!m_IsVisible) {
        m_DisplayedProgress = value;
        return;
    }
    // Starts from where the arc is now, not from the previous target, so a change in mid-course
    // does not make it jump. With the arc at 0.5 and a new value of 1, t = 0.5 puts it at 0.75.
    const double from = m_DisplayedProgress;
    m_ProgressAnimation = UXAnimation::start(kProgressDuration, UXAnimationCurveEaseInEaseOut,
        KR::whileAlive(this, [from, value](UXCircleProgressIndicator *self, double t) {
            self->m_DisplayedProgress = from + (value - from) * t;
            self->setNeedsDisplay();
        }));
    setNeedsDisplay();
}

void UXCircleProgressIndicator::setStrokeWidth(double width)
{
    m_StrokeWidth = width;
    setNeedsDisplay();
}

void UXCircleProgressIndicator::setBackgroundColor(const QColor &color)
{
    m_BackgroundColor = color;
    setNeedsDisplay();
}

void UXCircleProgressIndicator::setProgressColor(const QColor &color)
{
    m_ProgressColor = color;
    m_SpinnerColor = UX::mixLighterAmount(color, circleStyle().spinnerLighterAmount);
    setNeedsDisplay();
}

void UXCircleProgressIndicator::setTitle(const QString &title)
{
    m_Title = title;
    setNeedsDisplay();
}

UXAttributedString UXCircleProgressIndicator::progressAsString() const
{
    return UXAttributedString(UX::localizedPercentStringValue(m_Progress), progressStringAttributes());
}

QVariantMap UXCircleProgressIndicator::progressStringAttributes() const
{
    UXParagraphStyle paragraph;
    paragraph.alignment = UX::qtAlignment(UX::invertTextAlignmentIfDirectionIsRightToLeft(UXTextAlignmentCenter));
    return {{NSFontAttributeName, UX::boldSystemFontOfSize(circleStyle().percentageFontSize)},
            {NSForegroundColorAttributeName, circleStyle().percentageColor},
            {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}};
}

QVariantMap UXCircleProgressIndicator::titleAttributes() const
{
    UXParagraphStyle paragraph;
    // Mirrored here and not in the setter, so titleAlignment() returns what was set and the layout
    // direction is looked up when the text is drawn.
    paragraph.alignment = UX::qtAlignment(UX::invertTextAlignmentIfDirectionIsRightToLeft(m_TitleAlignment));
    paragraph.lineBreakMode = UXLineBreakByWordWrapping;
    return {{NSFontAttributeName, m_TitleFont},
            {NSForegroundColorAttributeName, m_TitleColor},
            {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}};
}

// --- Spinner --------------------------------------------------------------------

double UXCircleProgressIndicator::spinnerRotation() const
{
    if (!m_SpinBegin)
        return 0;
    // Both times are on the spinner's local clock, which stands still during a pause. The lower
    // bound keeps a clock reading before the start from turning the spinner backwards.
    const double t = std::max(0.0, m_SpinnerTiming.localTime(KRScheduler::current().now()) - *m_SpinBegin);
    // fmod() keeps the angle within one turn. After 3.975 s the remainder is 1.325, half the
    // period, which gives -pi: half a turn clockwise.
    return -2 * std::numbers::pi * std::fmod(t, kSpinnerPeriod) / kSpinnerPeriod;
}

// Has to be called after a change to any of the three conditions it tests. Frames are requested
// just while the spinner can be seen moving.
void UXCircleProgressIndicator::updateFrames()
{
    if (m_IsVisible && m_SpinBegin && !m_Paused) {
        m_Frames.start(KR::whileAlive(this, [](UXCircleProgressIndicator *self) { self->setNeedsDisplay(); }));
    } else {
        m_Frames.stop();
    }
}

void UXCircleProgressIndicator::startAnimation()
{
    // A call while hidden is dropped, not remembered, so it has to be made again once the view has
    // appeared. A paused spinner counts as started and needs resumeAnimation() instead.
    if (!m_IsVisible || m_AnimationStarted)
        return;
    m_AnimationStarted = true;
    if (m_SpinBegin)
        return;
    m_SpinBegin = m_SpinnerTiming.localTime(KRScheduler::current().now());
    updateFrames();
}

void UXCircleProgressIndicator::pauseAnimation()
{
    // A second pause must not get through, as it would overwrite the m_PausedTime that
    // resumeAnimation() needs.
    if (!m_AnimationStarted || m_Paused)
        return;
    m_PausedTime = m_SpinnerTiming.pause(KRScheduler::current().now());
    m_Paused = true;
    updateFrames();
}

void UXCircleProgressIndicator::resumeAnimation()
{
    if (!m_Paused)
        return;
    // Handing back the saved time lets local time go on from the pause, so the spinner continues
    // from the angle it stopped at.
    m_SpinnerTiming.resume(KRScheduler::current().now(), m_PausedTime);
    m_Paused = false;
    updateFrames();
}

void UXCircleProgressIndicator::stopAnimation()
{
    m_SpinBegin.reset();
    m_AnimationStarted = false;
    m_Paused = false;
    // Clears what earlier pauses left in the timing, so the next start begins afresh.
    m_SpinnerTiming.reset();
    updateFrames();
    // The frame timer is off by now, so this redraw is what shows the spinner back at its resting
    // angle.
    setNeedsDisplay();
}

void UXCircleProgressIndicator::viewDidAppear()
{
    // m_SpinBegin survives a disappearance, so a started spinner turns again without another
    // startAnimation(). Its clock ran on meanwhile, and it shows up at the angle for the present
    // time.
    m_IsVisible = true;
    updateFrames();
}

void UXCircleProgressIndicator::viewDidDisappear()
{
    m_IsVisible = false;
    updateFrames();
}

// --- Drawing --------------------------------------------------------------------

void UXCircleProgressIndicator::drawRect(QPainter &painter, const QRectF &)
{
    const QPointF c = center();
    const double r = radius();
    // Later strokes cover earlier ones: the track goes first, then the spinner, then the progress
    // arc over both. The arcs begin at 90 degrees, the top of the circle, and their length is a
    // fraction of the full turn.
    UX::strokePathWithShadow(painter, UX::bezierPathWithCircleArc(c, r, 90, 1), m_BackgroundColor, m_StrokeWidth,
                             UX::velkaCircleProgressIndicatorBackgroundShadow());
    // The arc helper takes degrees. Half a turn gives -180, so the spinner begins at 95 - 180 =
    // -85. Its length of 0.02 is 7.2 degrees, and it is drawn at 95 even when it was not started.
    const double turn = spinnerRotation() * 180 / std::numbers::pi;
    UX::strokePathWithShadow(painter, UX::bezierPathWithCircleArc(c, r, 95 + turn, kSpinnerLength), m_SpinnerColor,
                             m_StrokeWidth, UX::velkaCircleProgressIndicatorSpinnerShadow());
    UX::strokePathWithShadow(painter, UX::bezierPathWithCircleArc(c, r, 90, m_DisplayedProgress), m_ProgressColor,
                             m_StrokeWidth, UX::velkaCircleProgressIndicatorFillShadow());

    const QRectF square = centerRect();
    UX::drawText(painter, [&] {
        const UXAttributedString percentage = progressAsString();
        // The measured width is what allows centring by hand below. With y pointing up, the
        // percentage stands on the middle line of the square and the title takes the half beneath
        // it, so the two do not share space.
        const QSizeF measured = UX::sizeConstrainedToWidth(percentage, square.width(), square.height() / 2);
        UX::drawInRect(percentage, &painter,
                       QRectF(square.x() + (square.width() - measured.width()) / 2,
                              square.y() + square.height() / 2, measured.width(), measured.height()));
        if (!m_Title.isEmpty()) {
            UX::drawInRect(UXAttributedString(m_Title, titleAttributes()), &painter,
                           QRectF(square.x(), square.y(), square.width(), square.height() / 2));
        }
    });
}
