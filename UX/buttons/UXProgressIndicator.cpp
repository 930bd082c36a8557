/*
 * Draws an optional title with a percentage, then a bar that is either filled up to a value from 0
 * to 100 or, when indeterminate, crossed by a moving band. Setters and timer ticks only change
 * state and request a redraw; drawRect() then works out every rectangle afresh from the bounds,
 * the title and the close button's visibility. Rectangles are laid out left to right and mirrored
 * as the last step. The timer runs only in the indeterminate state.
 */
#include "UX/buttons/UXProgressIndicator.h"

#include "base/KRWhileAlive.h"
#include "UX/buttons/UXButton.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/NSNumber+UX.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/text/UXTextLayout.h"
#include "UX/toolkit/NSAccessibility+UX.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSGradient+UX.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/NSView+UXUILayoutDirection.h"
#include "UX/toolkit/UXGeometry.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

struct BarStyle
{
    double barHeight = 6;
    double barRadius = 2;
    double titleSpacing = 4;
    double closeButtonSide = 16;
    double closeButtonSpacing = 4;
    // Changes of the value up to this are ignored.
    double valueTolerance = 0.01;
    double titleFontSize = 10;
    QColor titleColor = UX::colorWithDeviceU8_RGBA(164, 164, 164, 255);
    QColor trackColor = UX::colorWithDeviceU8_RGBA(210, 215, 218, 255);
    QColor fillColor = UX::colorWithDeviceU8_RGBA(119, 193, 67, 255);
    // The band: the track's colour, darker in the middle of seven stops.
    QColor bandColor = UX::colorWithDeviceU8_RGBA(180, 185, 188, 255);
};

// Built on the first call and shared by all indicators, so layout and drawing read the same
// measures.
const BarStyle &barStyle()
{
    static const BarStyle s;
    return s;
}

} // namespace

UXProgressIndicator::UXProgressIndicator(const QRectF &frame, QWidget *parent) : UXView(frame, parent)
{
    m_CloseButton = new UXLittleButton(closeButtonRect());
    // While the button is hidden, backgroundRect() gives its room to the bar.
    m_CloseButton->setHidden(true);
    addSubview(m_CloseButton);
}

UXProgressIndicator::~UXProgressIndicator()
{
    // A scheduler installed since then (a test clock) does not know the timer.
    if (m_AnimationTimer && m_AnimationScheduler == &KRScheduler::current())
        m_AnimationScheduler->cancelTimer(m_AnimationTimer);
    m_AnimationTimer = 0;
}

// --- Properties -----------------------------------------------------------------

void UXProgressIndicator::setIndeterminate(bool indeterminate)
{
    // Starting and stopping leave m_AnimationPosition alone, so a band shown again continues from
    // where it stood.
    if (indeterminate == m_Indeterminate)
        return;
    m_Indeterminate = indeterminate;
    if (indeterminate)
        startAnimation();
    else
        stopAnimation();
    setNeedsDisplay();
}

void UXProgressIndicator::setTitle(const QString &title)
{
    m_Title = title;
    setNeedsDisplay();
}

void UXProgressIndicator::setDoubleValue(double value)
{
    // NaN would pass through std::clamp and the tolerance test, since its comparisons are false,
    // and end up stored.
    if (std::isnan(value))
        return;
    const double clamped = std::clamp(value, 0.0, 100.0);
    // 0.01 itself is ignored, whatever the rounding of the two values.
    if (std::abs(clamped - m_DoubleValue) <= barStyle().valueTolerance + 1e-9)
        return;
    // The tolerance is measured from the stored value, so small steps add up: from 50, 50.006 is
    // ignored but 50.012 is taken.
    m_DoubleValue = clamped;
    setNeedsDisplay();
    UX::postAccessibilityValueChanged(this, QString::number(m_DoubleValue));
}

std::optional<double> UXProgressIndicator::accessibilityValue() const
{
    // The number is still kept and updated meanwhile; it is reported again once the bar is
    // determinate.
    if (m_Indeterminate)
        return std::nullopt;
    return m_DoubleValue;
}

// --- The band -------------------------------------------------------------------

void UXProgressIndicator::startAnimation()
{
    // Zero means no timer, so a second start cannot leave two running.
    if (m_AnimationTimer)
        return;
    // Remembered because a timer id means something only to the scheduler that issued it.
    m_AnimationScheduler = &KRScheduler::current();
    m_AnimationTimer = m_AnimationScheduler->startTimer(kAnimationInterval, true, KR::whileAlive(this, &UXProgressIndicator::animate));
}

void UXProgressIndicator::stopAnimation()
{
    if (!m_AnimationTimer)
        return;
    // If another scheduler has been installed, the old pointer is only compared, not used, and the
    // id is simply forgotten.
    if (m_AnimationScheduler == &KRScheduler::current())
        m_AnimationScheduler->cancelTimer(m_AnimationTimer);
    m_AnimationTimer = 0;
    m_AnimationScheduler = nullptr;
}

void UXProgressIndicator::animate()
{
    // Ignores a tick that arrives after stopAnimation(), as from a timer left in a replaced
    // scheduler.
    if (!m_AnimationTimer)
        return;
    // The band travels in the reading direction. The position wraps by a full cycle to stay within
    // 0 to 100: 102 becomes 2, and -2 becomes 98.
    if (UX::uiLayoutDirectionRightToLeft()) {
        m_AnimationPosition -= kAnimationStep;
        if (m_AnimationPosition < 0)
            m_AnimationPosition += 100;
    } else {
        m_AnimationPosition += kAnimationStep;
        if (m_AnimationPosition > 100)
            m_AnimationPosition -= 100;
    }
    // The position advances even when no redraw is allowed.
    if (UX::isAnimationAllowed(*this))
        setNeedsDisplay();
}

// --- Geometry -------------------------------------------------------------------

QRectF UXProgressIndicator::closeButtonRect() const
{
    const double side = barStyle().closeButtonSide;
    const QRectF b = bounds();
    QRectF rect = UXGRVCenterInRect(b, QSizeF(side, side));
    rect.setX(b.x() + b.width() - side);
    // QRectF::setX moves the left edge and keeps the right one, which changes the width, so the
    // width has to be set afterwards.
    rect.setWidth(side);
    return invertLayoutRectIfDirectionIsRightToLeft(rect);
}

QRectF UXProgressIndicator::backgroundRect() const
{
    const BarStyle &s = barStyle();
    const QRectF b = bounds();
    QRectF rect = UXGRVCenterInRect(b, QSizeF(b.width(), s.barHeight));
    // A title 30 points wide shifts the bar's start by 34. The text contains the percentage, so
    // the start can move as the value gains digits.
    if (const std::optional<UXAttributedString> text = attributedTitle())
        rect = UXGRRectMoveX(rect, UX::sizeConstrainedToWidth(*text, UXTextLayoutUnlimited).width() + s.titleSpacing);
    // A 16-point close button costs the bar 20 points.
    if (!m_CloseButton->isHidden())
        rect.setWidth(rect.width() - (m_CloseButton->frame().width() + s.closeButtonSpacing));
    // A title too long for the view leaves no bar (rather than one turned
    // inside out over the title).
    rect.setWidth(std::max(0.0, rect.width()));
    return invertLayoutRectIfDirectionIsRightToLeft(rect);
}

// Spans the full width at the text's height, zero without a title; the alignment in
// titleAttributes() picks the side.
QRectF UXProgressIndicator::titleRect() const
{
    const QRectF b = bounds();
    double height = 0;
    if (const std::optional<UXAttributedString> text = attributedTitle())
        height = UX::sizeConstrainedToWidth(*text, UXTextLayoutUnlimited).height();
    return invertLayoutRectIfDirectionIsRightToLeft(UXGRVCenterInRect(b, QSizeF(b.width(), height)));
}

QPainterPath UXProgressIndicator::path() const
{
    return UX::bezierPathWithRoundedRect(backgroundRect(), barStyle().barRadius);
}

// Cuts the bar in left-to-right coordinates and mirrors the result back, so the fill grows from
// the reading side: at 25, a 200-point bar shows 50 points, on the right in right to left.
QPainterPath UXProgressIndicator::progressClipPath() const
{
    QRectF rect = invertLayoutRectIfDirectionIsRightToLeft(backgroundRect()); // back to left to right
    rect.setWidth(rect.width() * m_DoubleValue / 100);
    return UX::bezierPathWithRect(invertLayoutRectIfDirectionIsRightToLeft(rect));
}

// Places one band rectangle, as wide as the bar, for a phase of 0 to 100: a full width before the
// bar at 0, exactly over it at 50, a full width past it at 100. With a 200-point bar at x 0 and
// position 25, deltas 50 and 0 give x 100 and -100, two adjoining rectangles that together cover
// the bar.
QRectF UXProgressIndicator::lightRectWithDelta(double delta) const
{
    double d = delta + m_AnimationPosition;
    if (d > 100)
        d -= 100;
    else if (d < 0)
        d += 100;
    const QRectF bar = backgroundRect();
    return QRectF(bar.x() + 2 * bar.width() * d / 100 - bar.width(), bar.y(), bar.width(), bar.height());
}

// --- Title ----------------------------------------------------------------------

UXTextAttributes UXProgressIndicator::titleAttributes() const
{
    const BarStyle &s = barStyle();
    UXParagraphStyle paragraph;
    paragraph.alignment = UX::qtAlignment(UX::invertTextAlignmentIfDirectionIsRightToLeft(UXTextAlignmentLeft));
    return {{NSFontAttributeName, UX::systemFontOfSize(s.titleFontSize)},
            {NSForegroundColorAttributeName, s.titleColor},
            {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}};
}

std::optional<UXAttributedString> UXProgressIndicator::attributedTitle() const
{
    // A null title yields no text, so backgroundRect() reserves neither width nor spacing for it.
    if (m_Title.isNull())
        return std::nullopt;
    // The title is a format that receives the percentage, passed as a fraction: 45 goes in as
    // 0.45.
    const QString text = UX::stringWithFormat(m_Title, UX::localizedPercentStringValue(m_DoubleValue / 100));
    return UXAttributedString(text, titleAttributes());
}

// --- Drawing --------------------------------------------------------------------

void UXProgressIndicator::drawRect(QPainter &painter, const QRectF &)
{
    const BarStyle &s = barStyle();
    if (const std::optional<UXAttributedString> text = attributedTitle()) {
        const QRectF rect = titleRect();
        UX::drawText(painter, [&] { UX::drawInRect(*text, &painter, rect); });
    }

    const QPainterPath bar = path();
    UX::fillPath(painter, bar, s.trackColor);
    // Saved so that the clip set below does not outlast the bar; intersecting also respects a clip
    // already on the painter.
    painter.save();
    if (m_Indeterminate) {
        painter.setClipPath(bar, Qt::IntersectClip);
        // The two deltas are half a cycle apart, which keeps the bar covered at every position.
        for (const double delta : {50.0, 0.0}) {
            const QRectF light = lightRectWithDelta(delta);
            // Taken for its start and end points; its colours are replaced by the stops below.
            QLinearGradient band = UXGradient(s.trackColor, s.trackColor).linearGradient(light, 0);
            QGradientStops stops;
            // Only the middle stop, at 0.5, is darker, so the shade ramps between 2/6 and 4/6 of
            // the width. Both ends have the track's colour, which hides the seam between the two
            // rectangles.
            for (int i = 0; i < 7; ++i)
                stops.append({i / 6.0, i == 3 ? s.bandColor : s.trackColor});
            band.setStops(stops);
            painter.fillRect(light, QBrush(band));
        }
    } else {
        painter.setClipPath(progressClipPath(), Qt::IntersectClip);
        // Fills the whole rounded bar through the straight-edged clip, so the bar's own corners
        // stay rounded while the moving edge is vertical.
        UX::fillPath(painter, bar, s.fillColor);
    }
    painter.restore();
}
