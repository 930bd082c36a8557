/*
 * Draws an image above a title and turns mouse, space key and accessibility presses into one
 * action. These presses all end in performClick(), which does nothing while m_DisabledByModalPanel
 * is set. The layout is worked out from the title, image, font and bounds at each call, so no
 * cached size can go stale. The action may delete the button, so code that follows a click must
 * not touch it unguarded.
 */
#include "UX/preferences/UXPreferencesToolbarButton.h"

#include "base/KRWhileAlive.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/UXFocusRing.h"
#include "UX/toolkit/UXModalSession.h"

#include <QPointer>

#include <algorithm>

UXPreferencesToolbarButton::UXPreferencesToolbarButton(const QRectF &frame, QWidget *parent) : UXControl(frame, parent)
{
    // Names the base version to skip this class's override, which would ask for a redraw and fire
    // contentChanged during construction.
    UXControl::setFont(UX::systemFontOfSize(12));
    setFocusPolicy(Qt::TabFocus);
    UXDisableDuringModalSessions(m_Subscriptions, m_DisabledByModalPanel);
}

UXPreferencesToolbarButton::~UXPreferencesToolbarButton()
{
    m_Subscriptions.clear();
    // The stored pointer is compared before it is used, because the scheduler that started the
    // timer may no longer be the current one.
    if (m_FlashTimer && m_FlashScheduler == &KRScheduler::current())
        m_FlashScheduler->cancelTimer(m_FlashTimer);
}

void UXPreferencesToolbarButton::setTitle(const QString &title)
{
    m_Title = title;
    setAccessibleName(title);
    setNeedsDisplay();
    contentChanged.fire();
}

void UXPreferencesToolbarButton::setImage(const QImage &image)
{
    // image() returns this stored form, so passing its result back to setImage() in a
    // right-to-left layout would mirror it a second time.
    m_Image = UX::flippedByXIfDirectionIsRightToLeft(image);
    setNeedsDisplay();
    contentChanged.fire();
}

void UXPreferencesToolbarButton::setFont(const QFont &font)
{
    UXControl::setFont(font);
    setNeedsDisplay();
    contentChanged.fire();
}

void UXPreferencesToolbarButton::setHighlighted(bool highlighted)
{
    // Mouse tracking calls this for each move, so an unchanged state must not cost a redraw.
    if (highlighted == m_Highlighted)
        return;
    m_Highlighted = highlighted;
    setNeedsDisplay();
}

void UXPreferencesToolbarButton::performClick()
{
    if (m_DisabledByModalPanel)
        return;
    sendAction(); // may delete this button
}

bool UXPreferencesToolbarButton::accessibilityPerformPress()
{
    // Tested here as well as in performClick(), which does not report whether it sent the action.
    if (m_DisabledByModalPanel)
        return false;
    performClick();
    return true;
}

QColor UXPreferencesToolbarButton::titleColor() const
{
    const QColor color = UX::velkaPreferencesControlTitleColor();
    return m_Highlighted ? UX::mixLighterAmount(color, 0.3) : color;
}

UXTextAttributes UXPreferencesToolbarButton::titleAttributes() const
{
    UXParagraphStyle paragraph;
    paragraph.alignment = Qt::AlignHCenter;
    paragraph.lineBreakMode = UXLineBreakByWordWrapping;
    return {{NSForegroundColorAttributeName, titleColor()},
            {NSFontAttributeName, font()},
            {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}};
}

UXAttributedString UXPreferencesToolbarButton::attributedTitle() const
{
    return UXAttributedString(m_Title, titleAttributes());
}

QImage UXPreferencesToolbarButton::effectiveImage() const
{
    if (!m_Highlighted || m_Image.isNull())
        return m_Image;
    // Only the image's own pixels darken (source-atop).
    return UX::copyTintedWithColor(m_Image, QColor(0, 0, 0, 64));
}

QRectF UXPreferencesToolbarButton::titleRect() const
{
    const QRectF b = bounds();
    // Measured within the button's own size, so a long title wraps. In bounds of 100 by 80, a
    // title of 60 by 15 lies at x = 20, y = 0.
    const QSizeF size = UX::boundingRectWithSize(attributedTitle(), b.size()).size();
    return invertLayoutRectIfDirectionIsRightToLeft(
        QRectF(b.x() + (b.width() - size.width()) / 2, b.y(), size.width(), size.height()));
}

QRectF UXPreferencesToolbarButton::imageRect() const
{
    const QRectF b = bounds();
    // Points, not pixels: an image 96 pixels wide with a device pixel ratio of 2 counts as 48.
    // Above the title of 15 in the example for titleRect(), it lies at x = 26, y = 15 + 10 = 25.
    const QSizeF size = m_Image.isNull() ? QSizeF() : m_Image.deviceIndependentSize();
    const double titleHeight = UX::boundingRectWithSize(attributedTitle(), b.size()).height();
    return invertLayoutRectIfDirectionIsRightToLeft(QRectF(b.x() + (b.width() - size.width()) / 2,
                                                           b.y() + titleHeight + kTitleImageSpacing, size.width(),
                                                           size.height()));
}

QSizeF UXPreferencesToolbarButton::fittingSize() const
{
    // Measured without limits, so the title does not wrap to the present width as it does in
    // titleRect().
    const QSizeF title = UX::boundingRectWithSize(attributedTitle(), QSizeF(UXTextLayoutUnlimited, UXTextLayoutUnlimited))
                             .size();
    const QSizeF image = m_Image.isNull() ? QSizeF() : m_Image.deviceIndependentSize();
    // The spacing counts even without an image: a title of 60 by 15 alone gives 60 by 25.
    return QSizeF(std::max(title.width(), image.width()), image.height() + title.height() + kTitleImageSpacing);
}

QSizeF UXPreferencesToolbarButton::intrinsicContentSize() const
{
    const QSizeF fitting = fittingSize();
    const QRectF b = bounds();
    // Does not go below the present size: bounds of 100 by 80 with a fitting size of 60 by 73 give
    // 100 by 80.
    return QSizeF(std::max(b.width(), fitting.width()), std::max(b.height(), fitting.height()));
}

void UXPreferencesToolbarButton::drawRect(QPainter &painter, const QRectF &)
{
    const QImage image = effectiveImage();
    if (!image.isNull())
        UX::drawInRect(painter, image, imageRect(), 1.0);
    const UXAttributedString title = attributedTitle();
    if (!title.isEmpty()) {
        const QRectF rect = titleRect();
        UX::drawText(painter, [&] { UX::drawInMeasuredRect(title, &painter, rect); });
    }
    if (UX::showsFocusRing(*this))
        UX::drawFocusRing(painter, UX::bezierPathWithRoundedRect(bounds(), 6), bounds());
}

void UXPreferencesToolbarButton::mouseDown(const UXEvent &)
{
    if (m_DisabledByModalPanel)
        return;
    setHighlighted(true);
    mouseTrackWithBlock([this](const UXEvent &event, const QPointF &location) {
        const bool inside = bounds().contains(location);
        if (event.type() != UXEventTypeLeftMouseUp) {
            setHighlighted(inside);
            return;
        }
        // The release does not update the highlight; the state left by the events before it
        // decides whether this is a click.
        if (!m_Highlighted)
            return;
        // The action may delete the button, so the highlight is cleared through a guarded pointer.
        QPointer<UXPreferencesToolbarButton> guard(this);
        performClick();
        if (guard)
            guard->setHighlighted(false);
    });
}

// Empty on purpose of the override: a right press does not reach the base class.
void UXPreferencesToolbarButton::rightMouseDown(const UXEvent &) {}

void UXPreferencesToolbarButton::keyDown(const UXEvent &event)
{
    if (event.characters() != QStringLiteral(" ")) {
        UXControl::keyDown(event);
        return;
    }
    // A running flash has a timer id other than 0, so a space key held down does not start a
    // second one.
    if (m_DisabledByModalPanel || m_FlashTimer)
        return;
    // A flash on the scheduler's clock, then the click: no nested loop.
    setHighlighted(true);
    m_FlashScheduler = &KRScheduler::current();
    m_FlashTimer = m_FlashScheduler->startTimer(0.1, false, KR::whileAlive(this, [](UXPreferencesToolbarButton *self) {
        // Cleared before the click, so that a destructor run by the action does not cancel a timer
        // that has already fired. The click comes last because self may be gone after it, and it
        // tests the modal flag again, so a panel opened during the flash stops it.
        self->m_FlashTimer = 0;
        self->setHighlighted(false);
        self->performClick();
    }));
}
