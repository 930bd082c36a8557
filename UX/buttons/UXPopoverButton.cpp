/*
 * Draws a flat row button with an image column, a title, and at the far end a second title, an
 * image or a control of its own. The geometry functions work in left-to-right terms, and the
 * methods that call them mirror the result. Entering with the pointer turns on the bezel and a
 * shadow, a press turns the hover look off, and pressDidEnd() has it follow the pointer again. The
 * shadow is a sibling view in the superview, so the button itself must move, hide and delete it
 * along with its own changes. A timer can turn the image by changing an angle that
 * effectiveImage() applies.
 */
#include "UX/buttons/UXPopoverButton.h"

#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"

#include <QAccessible>
#include <QPainter>

#include <cmath>

// --- Geometry -------------------------------------------------------------------

namespace UXPopoverButtonGeometry {

// The smaller of image and column in width, and of image and button in height, centred in the
// column: a small image keeps its size and a large one is held to the space there is.
QRectF imageRect(const QRectF &bounds, const QSizeF &imageSize)
{
    QRectF rect(bounds.x() + kInset, bounds.y(), kImageColumnWidth, bounds.height());
    if (imageSize.width() < rect.width())
        rect = UXGRHCenterInRect(rect, QSizeF(imageSize.width(), rect.height()));
    if (rect.height() > imageSize.height())
        rect = UXGRVCenterInRect(rect, QSizeF(rect.width(), imageSize.height()));
    return rect;
}

double titleLeftInset(bool hasImage)
{
    return hasImage ? kInset + kImageColumnWidth + kInset : kInset;
}

// Only one thing is counted at the far end: a sub-control goes before the additional title, and
// with neither the plain inset is left. The additional image reserves nothing.
double titleRightReserve(const QSizeF &subControlVisibleSize, const QSizeF &additionalTitleSize)
{
    if (!subControlVisibleSize.isEmpty())
        return subControlVisibleSize.width() + kReserveSpacing + kInset;
    if (!additionalTitleSize.isEmpty())
        return additionalTitleSize.width() + kReserveSpacing + kInset;
    return kInset;
}

QSizeF titleMeasuringSize(const QRectF &bounds, bool hasImage, double rightReserve)
{
    // The limits at 0 keep a button narrower than its insets from asking for a negative text size.
    return QSizeF(std::max(0.0, bounds.width() - titleLeftInset(hasImage) - rightReserve),
                  std::max(0.0, bounds.height() - 2));
}

QRectF titleRect(const QRectF &bounds, bool hasImage, const QSizeF &measuredTitle)
{
    // Centred and then raised by one point: in a button 40 high, a title 16 high starts at 12 + 1
    // = 13.
    return QRectF(bounds.x() + titleLeftInset(hasImage),
                  bounds.y() + (bounds.height() - measuredTitle.height()) / 2 + 1, measuredTitle.width(),
                  measuredTitle.height());
}

QRectF additionalTitleRect(const QRectF &bounds, double additionalTitleHeight)
{
    // Takes the whole width between the insets, so the text's alignment decides where it stands.
    // The title keeps clear of it through titleRightReserve(), not through this rectangle.
    return QRectF(bounds.x() + kInset, bounds.y() + (bounds.height() - additionalTitleHeight) / 2,
                  bounds.width() - 2 * kInset, additionalTitleHeight);
}

QRectF rightAlignedRect(const QRectF &bounds, const QSizeF &size)
{
    return QRectF(bounds.x() + bounds.width() - size.width() - kInset,
                  bounds.y() + (bounds.height() - size.height()) / 2, size.width(), size.height());
}

} // namespace UXPopoverButtonGeometry

namespace G = UXPopoverButtonGeometry;

// --- The shadow -----------------------------------------------------------------

// Casts the button's shadow: a view just below the button in the
// superview, larger than the button by the shadow's reach, drawing the
// button's rectangle with the shadow under it (the button covers the
// rectangle itself).
class UXPopoverButton::ShadowView : public UXView
{
public:
    explicit ShadowView(UXPopoverButton *button) : m_Button(button)
    {
        // The view reaches beyond the button, so without this it would take mouse events meant for
        // its neighbours.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    static double margin(const UXShadow &shadow)
    {
        // With the blur of 6 and the offset of (0, -4) from bezelShadow() this is ceil(9 + 4) = 13
        // on every side.
        return std::ceil(shadow.shadowBlurRadius * 1.5 +
                         std::max(std::abs(shadow.shadowOffset.width()), std::abs(shadow.shadowOffset.height())));
    }

    void follow()
    {
        if (!m_Button)
            return;
        const double reach = margin(m_Button->bezelShadow());
        // The button's frame can be used as it is because both views lie in the same superview;
        // placeShadowView() sees to that.
        setFrame(m_Button->frame().adjusted(-reach, -reach, reach, reach));
    }

protected:
    void drawRect(QPainter &painter, const QRectF &) override
    {
        if (!m_Button)
            return;
        const UXShadow shadow = m_Button->bezelShadow();
        const double reach = margin(shadow);
        // Takes off what follow() added, which gives the button's own rectangle again. Both must
        // use the same margin(), or the shadow would no longer line up with the button.
        const QRectF shape = bounds().adjusted(reach, reach, -reach, -reach);
        UX::drawWithShadow(painter, shadow, shape, [&](QPainter &p) {
            UXFillRect(p, m_Button->bezelColor(), shape);
        });
    }

private:
    QPointer<UXPopoverButton> m_Button;
};

// --- UXPopoverButton --------------------------------------------------------------

UXPopoverButton::UXPopoverButton(const QRectF &frame, QWidget *parent)
    : UXButton(frame, parent), m_AdditionalTitleFont(UX::velkaPopoverButtonAlternateTitleFont()),
      m_AdditionalTitleColor(UX::velkaPopoverButtonAdditionalTitleColor()),
      m_TitleColor(UX::velkaPopoverButtonTitleColor())
{
    setAlignment(UXTextAlignmentLeft);
}

UXPopoverButton::~UXPopoverButton()
{
    stopAnimation();
    // The view belongs to the superview's children, not to this button, so it would outlive the
    // button. The guarded pointer is null if the superview has deleted it already.
    delete m_ShadowView.data();
}

QString UXPopoverButton::additionalTitle() const
{
    if (m_AdditionalTitleMaker) {
        // The maker is taken out before it runs, so it runs once, and a call of additionalTitle()
        // from inside it returns the stored title instead of starting it again.
        const auto maker = std::move(m_AdditionalTitleMaker);
        m_AdditionalTitleMaker = nullptr;
        m_AdditionalTitle = maker();
    }
    return m_AdditionalTitle;
}

// Puts the work off until the text is first read, by drawing, titleRect() or accessibilityLabel().
// The old title is cleared at once, so it cannot show up in between.
void UXPopoverButton::setAdditionalTitleMaker(std::function<QString()> maker)
{
    m_AdditionalTitleMaker = std::move(maker);
    m_AdditionalTitle = QString();
    setNeedsDisplay();
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void UXPopoverButton::setAdditionalTitle(const QString &title)
{
    // A maker still waiting would otherwise run at the next read and replace this title.
    m_AdditionalTitleMaker = nullptr;
    m_AdditionalTitle = title;
    setNeedsDisplay();
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void UXPopoverButton::setAdditionalTitleFont(const QFont &font)
{
    m_AdditionalTitleFont = font;
    setNeedsDisplay();
}

void UXPopoverButton::setAdditionalTitleAlignment(UXTextAlignment alignment)
{
    if (alignment == m_AdditionalTitleAlignment)
        return;
    m_AdditionalTitleAlignment = alignment;
    setNeedsDisplay();
}

void UXPopoverButton::setAdditionalTitleColor(const QColor &color)
{
    m_AdditionalTitleColor = color;
    setNeedsDisplay();
}

void UXPopoverButton::setAdditionalImage(const QImage &image)
{
    // Mirrored once, when it is set; a later change of direction does not turn the stored image.
    m_AdditionalImage = UX::flippedByXIfDirectionIsRightToLeft(image);
    setNeedsDisplay();
}

void UXPopoverButton::setTitleColor(const QColor &color)
{
    m_TitleColor = color;
    setNeedsDisplay();
}

QString UXPopoverButton::accessibilityLabel() const
{
    const QString text = title();
    const QString additional = additionalTitle();
    if (!text.isNull() && !additional.isNull())
        return QStringLiteral("%1 %2").arg(text, additional);
    return text.isNull() ? additional : text;
}

// --- Sub-control ----------------------------------------------------------------

void UXPopoverButton::setSubControl(UXView *control)
{
    // Setting the same control again must stop here, since the code below would delete it. The
    // button owns its sub-control: a replaced one is deleted, and null just removes it.
    if (control == m_SubControl)
        return;
    if (m_SubControl) {
        UXView *previous = m_SubControl;
        previous->removeFromSuperview();
        delete previous;
    }
    // Stored before the frame is set, because subControlFrame() reads the size from the member.
    m_SubControl = control;
    if (!control)
        return;
    control->setFrame(subControlFrame());
    addSubview(control);
}

QRectF UXPopoverButton::subControlFrame() const
{
    if (!m_SubControl)
        return QRectF();
    // Keeps the control's own size and works out only its place, so it can be called again after
    // every layout change.
    return invertLayoutRectIfDirectionIsRightToLeft(G::rightAlignedRect(bounds(), m_SubControl->frame().size()));
}

void UXPopoverButton::invertLayout()
{
    UXButton::invertLayout();
    // After the base class, so that the place at the far end wins over whatever the general layout
    // gave the control.
    if (m_SubControl)
        m_SubControl->setFrame(subControlFrame());
}

void UXPopoverButton::resizeSubviewsWithOldSize(const QSizeF &oldSize)
{
    UXButton::resizeSubviewsWithOldSize(oldSize);
    if (m_SubControl)
        m_SubControl->setFrame(subControlFrame());
}

// --- Turning image ----------------------------------------------------------------

void UXPopoverButton::startAnimation()
{
    if (m_AnimationTimer)
        return;
    // The callback is bound to the button's lifetime, so a tick after its deletion does nothing.
    m_AnimationTimer = KRTimer::timerWithTimeInterval(kAnimationInterval, true,
        KR::whileAlive(this, [](UXPopoverButton *self, KRTimer &) { self->animate(); }));
    KR::addTimerForCommonModes(m_AnimationTimer);
}

void UXPopoverButton::animate()
{
    if (!m_AnimationTimer)
        return;
    const int step = UX::uiLayoutDirectionRightToLeft() ? kAnimationStep : -kAnimationStep;
    // The remainder keeps its sign in C++, so the angle runs from 0 down towards -359 left to
    // right and up towards 359 right to left. It also advances while the button may not animate;
    // only the redraw is left out then.
    m_AnimationAngle = (m_AnimationAngle + step) % 360;
    if (UX::isAnimationAllowed(*this))
        setNeedsDisplay();
}

void UXPopoverButton::stopAnimation()
{
    if (!m_AnimationTimer)
        return;
    // Stopped explicitly, because the timer was also handed to the run loop and giving up this
    // reference need not end it.
    m_AnimationTimer->invalidate();
    m_AnimationTimer.reset();
    // Back to 0, so the image stands upright again and the next start begins from there.
    if (m_AnimationAngle != 0) {
        m_AnimationAngle = 0;
        setNeedsDisplay();
    }
}

// --- Geometry and look ------------------------------------------------------------

QRectF UXPopoverButton::bezelRect() const
{
    return invertLayoutRectIfDirectionIsRightToLeft(bounds());
}

QRectF UXPopoverButton::imageRect() const
{
    return invertLayoutRectIfDirectionIsRightToLeft(G::imageRect(bounds(), UX::imageSize(effectiveImage())));
}

void UXPopoverButton::setReservesImageColumn(bool reserves)
{
    if (reserves == m_ReservesImageColumn)
        return;
    m_ReservesImageColumn = reserves;
    setNeedsDisplay();
}

QRectF UXPopoverButton::titleRect() const
{
    // A reserved column moves the title in even without an image, so it lines up with buttons that
    // have one.
    const bool hasImage = !effectiveImage().isNull() || m_ReservesImageColumn;
    // A default QSizeF is (-1, -1), which counts as empty, so a missing sub-control or additional
    // title reserves no room.
    QSizeF subControlSize;
    if (m_SubControl)
        subControlSize = m_SubControl->visibleRect().size();
    QSizeF additionalSize;
    if (const auto additional = additionalAttributedTitle())
        additionalSize = UX::boundingRectWithSize(*additional, QSizeF(UXTextLayoutUnlimited, UXTextLayoutUnlimited))
                             .size();
    const double reserve = G::titleRightReserve(subControlSize, additionalSize);
    QSizeF measured;
    if (const auto text = attributedTitle())
        measured = UX::boundingRectWithSize(*text, G::titleMeasuringSize(bounds(), hasImage, reserve)).size();
    return invertLayoutRectIfDirectionIsRightToLeft(G::titleRect(bounds(), hasImage, measured));
}

QRectF UXPopoverButton::additionalTitleRect() const
{
    double height = 0;
    if (const auto text = additionalAttributedTitle())
        height = UX::sizeConstrainedToWidth(*text, UXTextLayoutUnlimited).height();
    return invertLayoutRectIfDirectionIsRightToLeft(G::additionalTitleRect(bounds(), height));
}

QRectF UXPopoverButton::additionalImageRect() const
{
    return invertLayoutRectIfDirectionIsRightToLeft(G::rightAlignedRect(bounds(), UX::imageSize(m_AdditionalImage)));
}

// Empty at rest, which is what makes the button flat: drawBezel() then paints nothing.
QPainterPath UXPopoverButton::bezelPath() const
{
    if (isHighlighted() || m_IsMouseOver)
        return UX::bezierPathWithRect(bezelRect());
    return QPainterPath();
}

QPainterPath UXPopoverButton::bezelStrokePath() const
{
    return QPainterPath();
}

QPainterPath UXPopoverButton::focusRingPath() const
{
    // Built from the rectangle and not from bezelPath(), which is empty when the button has focus
    // but is neither hovered nor pressed.
    return UX::bezierPathWithRect(bezelRect());
}

QColor UXPopoverButton::bezelColor() const
{
    const QColor &hover = UX::velkaPopoverControlHoverColor();
    return isHighlighted() ? UX::mixDarkerAmount(hover, 0.03) : hover;
}

UXGradient UXPopoverButton::bezelStrokeGradient() const
{
    return UXGradient(Qt::transparent, Qt::transparent);
}

UXShadow UXPopoverButton::bezelShadow() const
{
    return UXShadow{UX::velkaPopoverShadowColor(), QSizeF(0, -4), 6};
}

QImage UXPopoverButton::effectiveImage() const
{
    // The angle is 0 unless the animation runs. imageRect() and drawImage() both start from this
    // turned image, so measuring and drawing agree.
    return UX::rotatedByDegrees(UXButton::effectiveImage(), m_AnimationAngle);
}

UXTextAttributes UXPopoverButton::titleAttributes() const
{
    UXTextAttributes attributes = UXButton::titleAttributes();
    attributes.insert(NSForegroundColorAttributeName, m_TitleColor);
    // The paragraph style is a copy out of the map, so it has to be put back after the change. Its
    // other settings, such as the alignment, are kept; word wrapping lets a long title use several
    // lines.
    auto paragraph = attributes.value(NSParagraphStyleAttributeName).value<UXParagraphStyle>();
    paragraph.lineBreakMode = UXLineBreakByWordWrapping;
    attributes.insert(NSParagraphStyleAttributeName, QVariant::fromValue(paragraph));
    return attributes;
}

UXTextAttributes UXPopoverButton::additionalTitleAttributes() const
{
    UXParagraphStyle paragraph;
    paragraph.alignment =
        UX::qtAlignment(UX::invertTextAlignmentIfDirectionIsRightToLeft(m_AdditionalTitleAlignment));
    return {{NSForegroundColorAttributeName, m_AdditionalTitleColor},
            {NSFontAttributeName, m_AdditionalTitleFont},
            {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}};
}

std::optional<UXAttributedString> UXPopoverButton::additionalAttributedTitle() const
{
    const QString additional = additionalTitle();
    if (additional.isNull())
        return std::nullopt;
    return UXAttributedString(additional, additionalTitleAttributes());
}

// --- Drawing --------------------------------------------------------------------

void UXPopoverButton::drawRect(QPainter &painter, const QRectF &dirtyRect)
{
    UXButton::drawRect(painter, dirtyRect);
    drawAdditionalTitle(painter);
    drawAdditionalImage(painter);
}

void UXPopoverButton::drawBezel(QPainter &painter)
{
    const QPainterPath path = bezelPath();
    if (path.isEmpty())
        return;
    painter.save();
    UX::fillPath(painter, path, bezelColor());
    painter.restore();
}

void UXPopoverButton::drawImage(QPainter &painter)
{
    const QImage image = effectiveImage();
    if (image.isNull())
        return;
    QRectF rect = imageRect();
    const QSizeF size = UX::imageSize(image);
    if (rect.width() > size.width())
        rect = UXGRHCenterInRect(rect, QSizeF(size.width(), rect.height()));
    if (rect.height() > size.height())
        rect = UXGRVCenterInRect(rect, QSizeF(rect.width(), size.height()));
    UX::drawInRect(painter, image, rect, 1.0);
}

void UXPopoverButton::drawAdditionalTitle(QPainter &painter)
{
    const auto text = additionalAttributedTitle();
    if (!text)
        return;
    const QRectF rect = additionalTitleRect();
    UX::drawText(painter, [&] { UX::drawInRect(*text, &painter, rect); });
}

void UXPopoverButton::drawAdditionalImage(QPainter &painter)
{
    if (!m_AdditionalImage.isNull())
        UX::drawInRect(painter, m_AdditionalImage, additionalImageRect(), 1.0);
}

// --- Hover and shadow -----------------------------------------------------------

void UXPopoverButton::updateTrackingAreas()
{
    // Hover only: drags do not enter or leave it.
    updateDefaultTrackingArea(bounds(), UXTrackingMouseEnteredAndExited | UXTrackingActiveAlways);
    UXButton::updateTrackingAreas();
}

void UXPopoverButton::mouseEntered(const UXEvent &event)
{
    if (!acceptsPresses())
        return;
    // The flag lets a repeated enter event pass without placing the shadow again.
    if (!m_IsMouseOver) {
        m_IsMouseOver = true;
        setShadowShown(true);
        setNeedsDisplay();
    }
    UXButton::mouseEntered(event);
}

void UXPopoverButton::mouseExited(const UXEvent &event)
{
    if (!acceptsPresses())
        return;
    if (m_IsMouseOver) {
        m_IsMouseOver = false;
        setShadowShown(false);
        setNeedsDisplay();
    }
    UXButton::mouseExited(event);
}

void UXPopoverButton::mouseDown(const UXEvent &event)
{
    if (!acceptsPresses())
        return;
    // Cleared before the press is passed on, so bezelPath() then depends on the highlight alone.
    m_IsMouseOver = false;
    setShadowShown(false);
    setNeedsDisplay();
    UXButton::mouseDown(event);
}

// After the press the hover state follows the pointer again, on the next
// turn (the action may have moved or hidden the button).
void UXPopoverButton::pressDidEnd()
{
    // By the next turn the action may have deleted the button, in which case the call is dropped.
    performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, [](UXPopoverButton *self) {
        if (self->isVisible())
            self->updateTrackingAreas();
    }));
}

bool UXPopoverButton::isShadowShown() const
{
    return m_ShadowShown && m_ShadowView && !m_ShadowView->isHidden();
}

void UXPopoverButton::setShadowShown(bool shown)
{
    if (!m_HasShadow)
        return;
    // This records the wish for a shadow, apart from whether the view is visible, so that a button
    // hidden and shown again can bring it back.
    m_ShadowShown = shown;
    placeShadowView();
}

// Brings the shadow view in line with m_ShadowShown and the current superview; calling it again is
// harmless. The view is made on first need and, if it sits elsewhere, moved below the button
// before it takes the button's frame.
void UXPopoverButton::placeShadowView()
{
    UXView *parent = superview();
    if (!m_ShadowShown || !parent) {
        if (m_ShadowView)
            m_ShadowView->setHidden(true);
        return;
    }
    if (!m_ShadowView)
        m_ShadowView = new ShadowView(this);
    if (m_ShadowView->superview() != parent) {
        if (m_ShadowView->superview())
            m_ShadowView->removeFromSuperview();
        parent->addSubview(m_ShadowView, false, this);
    }
    m_ShadowView->follow();
    // A hidden button gets no visible shadow even when one is wanted.
    m_ShadowView->setHidden(isHidden());
    m_ShadowView->setNeedsDisplay();
}

void UXPopoverButton::setFrame(const QRectF &frame)
{
    UXButton::setFrame(frame);
    // As a sibling, the shadow view does not move by itself when the button does.
    if (m_ShadowView)
        m_ShadowView->follow();
}

void UXPopoverButton::viewDidMoveToSuperview()
{
    UXButton::viewDidMoveToSuperview();
    // The button has left the superview that holds its shadow. The view is deleted there, and the
    // next placement makes a new one in the new superview.
    if (m_ShadowView && m_ShadowView->superview() != superview()) {
        delete m_ShadowView.data();
        m_ShadowShown = false;
    }
}

void UXPopoverButton::viewDidHide()
{
    UXButton::viewDidHide();
    // Hides only the view and leaves m_ShadowShown alone, so viewDidUnhide() can restore a shadow
    // that is still wanted.
    if (m_ShadowView)
        m_ShadowView->setHidden(true);
}

void UXPopoverButton::viewDidUnhide()
{
    UXButton::viewDidUnhide();
    placeShadowView();
}
