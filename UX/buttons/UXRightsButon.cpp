/*
 * Shows one of two image and title pairs, chosen by whether the state is 1, and computes its sizes
 * and rectangles from the chosen pair at each call instead of storing them. The setters for
 * content go through contentChanged, which asks for a redraw and a new layout. A mouse press is
 * followed until the button goes up, when pressEnded sends the action if the pointer is inside;
 * the space key sends it directly. The action may delete the control, so nothing of the object may
 * be touched after it unless a guard has been checked.
 */
#include "UX/buttons/UXRightsButon.h"

#include "UX/buttons/UXButtonLayoutManager.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/text/UXTextLayout.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"
#include "UX/toolkit/UXFocusRing.h"

#include <QPainter>

#include <cmath>

namespace {

// Layout and drawing share these values. titleRect and highlightRect also use plain 2s and 4s that
// match an imageInset of 2 on one side and on both, so a new inset has to be carried into them
// too.
struct PadlockStyle
{
    double imageInset = 2;
    double titleGap = 10;      // from the image's left edge past its width
    double highlightRadius = 3.5;
    double fontSize = 13;
    QColor hoverColor = UX::colorWithDeviceRGBA(0, 0, 0, 0.07);
    QColor pressedColor = UX::colorWithDeviceRGBA(0, 0, 0, 0.01);
};

const PadlockStyle &padlockStyle()
{
    // Built on the first call and shared by every padlock; it is never changed afterwards.
    static const PadlockStyle s;
    return s;
}

// The one-line size of the text within the height (one line when the
// height is lower than a line), rounded up.
QSizeF lineSize(const UXAttributedString &text, double height)
{
    // This first measurement is only a probe: a height of 0 means that not even one line fits
    // beside a low image, and the limit is then dropped so that the title still gets a size.
    if (UX::boundingSizeOfText(text, UXTextLayoutUnlimited, height).height() > 0)
        return UX::sizeConstrainedToWidth(text, UXTextLayoutUnlimited, height);
    return UX::sizeConstrainedToWidth(text, UXTextLayoutUnlimited);
}

} // namespace

UXRightsButon::UXRightsButon(const QRectF &frame, QWidget *parent) : UXControl(frame, parent)
{
    // The qualified call goes past this class's own setFont and so past contentChanged, which is
    // not needed before the control is in use.
    UXControl::setFont(UX::systemFontOfSize(padlockStyle().fontSize));
    // Tab reaches the control, but a mouse click does not move the keyboard focus to it.
    setFocusPolicy(Qt::TabFocus);
}

QString UXRightsButon::title() const
{
    // Only a null string gives the default; an empty one that is not null counts as a title and
    // shows no text.
    return m_Title.isNull() ? UX::localizedString(QStringLiteral("Click the lock to make changes")) : m_Title;
}

void UXRightsButon::setTitle(const QString &title)
{
    m_Title = title;
    contentChanged();
}

QString UXRightsButon::alternateTitle() const
{
    return m_AlternateTitle.isNull() ? UX::localizedString(QStringLiteral("Click the lock to prevent further changes"))
                                     : m_AlternateTitle;
}

void UXRightsButon::setAlternateTitle(const QString &title)
{
    m_AlternateTitle = title;
    contentChanged();
}

QImage UXRightsButon::image() const
{
    return m_Image.isNull() ? UX::imageNamed(QStringLiteral("lock_locked")) : m_Image;
}

void UXRightsButon::setImage(const QImage &image)
{
    m_Image = image;
    contentChanged();
}

QImage UXRightsButon::alternateImage() const
{
    return m_AlternateImage.isNull() ? UX::imageNamed(QStringLiteral("lock_unlocked")) : m_AlternateImage;
}

void UXRightsButon::setAlternateImage(const QImage &image)
{
    m_AlternateImage = image;
    contentChanged();
}

void UXRightsButon::setFont(const QFont &font)
{
    UXControl::setFont(font == QFont() ? UX::systemFontOfSize(padlockStyle().fontSize) : font);
    contentChanged();
}

void UXRightsButon::setState(long state)
{
    // Any value is kept as given: 2 reads back as 2, though it shows the same image and title as
    // 0.
    m_State = state;
    contentChanged();
}

void UXRightsButon::contentChanged()
{
    setNeedsDisplay();
    // The size hint depends on the title, image, font and state; without this call a surrounding
    // Qt layout would go on using the old hint.
    updateGeometry();
}

QImage UXRightsButon::stateImage() const
{
    return m_State == 1 ? alternateImage() : image();
}

QString UXRightsButon::stateTitle() const
{
    return m_State == 1 ? alternateTitle() : title();
}

UXAttributedString UXRightsButon::stateAttributedTitle() const
{
    UXParagraphStyle paragraph;
    // The alignment is turned with the interface direction, as imageRect and titleRect are, so the
    // text stays at the image's side.
    paragraph.alignment = UX::qtAlignment(UX::invertTextAlignmentIfDirectionIsRightToLeft(UXTextAlignmentLeft));
    return UXAttributedString(stateTitle(), {{NSFontAttributeName, font()},
                                             {NSForegroundColorAttributeName, UX::velkaPreferencesControlTitleColor()},
                                             {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}});
}

QSizeF UXRightsButon::stateTitleSize() const
{
    // The image's height limits the title, so the title's size can change with the state even when
    // both titles are alike.
    return lineSize(stateAttributedTitle(), UX::imageSize(stateImage()).height());
}

QSizeF UXRightsButon::intrinsicContentSize() const
{
    const QSizeF image = UX::imageSize(stateImage());
    const QSizeF text = stateTitleSize();
    // A 16 × 16 image and a text 180 wide give 16 + 10 + 180 + 2 = 208, and a height of 16 + 2 × 2
    // = 20. Only the width is rounded, and that in single precision.
    const float width = float(image.width() + padlockStyle().titleGap + text.width() + 2);
    return QSizeF(double(std::round(width)), image.height() + 2 * padlockStyle().imageInset);
}

QSize UXRightsButon::sizeHint() const
{
    return intrinsicContentSize().toSize();
}

QRectF UXRightsButon::imageRect() const
{
    const double inset = padlockStyle().imageInset;
    return invertLayoutRectIfDirectionIsRightToLeft(QRectF(QPointF(inset, inset), UX::imageSize(stateImage())));
}

QRectF UXRightsButon::titleRect() const
{
    const QRectF b = bounds();
    const QSizeF image = UX::imageSize(stateImage());
    const QSizeF text = stateTitleSize();
    // The frame is slightly larger than the text, which is then centred in it. With an image 16
    // wide and a text of 180 × 16, the frame is 182 × 20 at (26, 2) and the text lands at (27, 4),
    // before any mirroring.
    const QRectF frame(std::round(b.x() + image.width() + padlockStyle().titleGap), std::round(b.y() + 2),
                       text.width() + 2,
                       text.height() + 4);
    return invertLayoutRectIfDirectionIsRightToLeft(UXGRCenterInRect(frame, text));
}

QRectF UXRightsButon::highlightRect() const
{
    const QRectF b = bounds();
    const QSizeF image = UX::imageSize(stateImage());
    // Two points larger than the image on each side. At the intrinsic height, 20 for a 16-point
    // image, y comes to (20 - 16 - 4) / 2 = 0, which puts the image at (2, 2) in its middle.
    return invertLayoutRectIfDirectionIsRightToLeft(QRectF(std::round(b.x()),
                                                           std::round(b.y() + (b.height() - image.height() - 4) / 2),
                                                           image.width() + 4, image.height() + 4));
}

QColor UXRightsButon::bezelColor() const
{
    // Dragging out during a press gives the hover colour back, because drawRect still paints the
    // highlight while m_IsClicked is set.
    return m_IsClicked && m_IsMouseInside ? padlockStyle().pressedColor : padlockStyle().hoverColor;
}

void UXRightsButon::drawRect(QPainter &painter, const QRectF &)
{
    // Painted first, so that it lies under the image.
    if (m_IsMouseInside || m_IsClicked)
        UXFillRoundedRect(painter, bezelColor(), highlightRect(), padlockStyle().highlightRadius);
    UX::drawInRect(painter, stateImage(), imageRect(), 1.0);
    const UXAttributedString text = stateAttributedTitle();
    const QRectF rect = titleRect();
    UX::drawText(painter, [&] { UX::drawInRect(text, &painter, rect); });
    if (UX::showsFocusRing(*this))
        UX::drawFocusRing(painter, UX::bezierPathWithRoundedRect(highlightRect(), padlockStyle().highlightRadius),
                          bounds());
}

void UXRightsButon::keyDown(const UXEvent &event)
{
    // The space key clicks it, as a click released inside does.
    if (event.characters() != QStringLiteral(" ") || event.modifierFlagsPresent(UXEventModifierFlagCommand)) {
        // Other keys, and space with Command, go to the base class; space with Shift still counts
        // as a click.
        UXControl::keyDown(event);
        return;
    }
    // While disabled, the space key is taken but does nothing; it is not passed on.
    if (!m_DisabledByModalSession)
        sendAction(); // may delete the padlock
}

void UXRightsButon::updateTrackingAreas()
{
    // Hover only: drags do not enter or leave it.
    updateDefaultTrackingArea(bounds(), UXTrackingMouseEnteredAndExited | UXTrackingActiveAlways,
                              !m_DisabledByModalSession);
}

void UXRightsButon::mouseEntered(const UXEvent &)
{
    // The flag is tested here too, since setting it does not update the tracking area and an enter
    // event can still come.
    if (m_DisabledByModalSession || m_IsMouseInside)
        return;
    m_IsMouseInside = true;
    setNeedsDisplay();
}

void UXRightsButon::mouseExited(const UXEvent &)
{
    // Not tied to the disabled flag, so a hover that began earlier can still end.
    if (!m_IsMouseInside)
        return;
    m_IsMouseInside = false;
    setNeedsDisplay();
}

void UXRightsButon::mouseDown(const UXEvent &)
{
    m_IsClicked = true;
    setNeedsDisplay();
    // The inside flag follows the pointer during the press.
    mouseTrackWithBlock([this](const UXEvent &event, const QPointF &location) {
        // The release event passes through here as well, so pressEnded decides by the place where
        // the button went up. While disabled, the flag can only turn false: leaving is noted,
        // coming back is not.
        const bool inside = bounds().contains(location);
        if (inside != m_IsMouseInside && (!inside || !m_DisabledByModalSession)) {
            m_IsMouseInside = inside;
            setNeedsDisplay();
        }
        if (event.type() == UXEventTypeLeftMouseUp)
            pressEnded();
    });
}

void UXRightsButon::pressEnded()
{
    if (m_DisabledByModalSession || !m_IsClicked)
        return;
    // Must be made before the action is sent: it turns null if the action deletes the control, and
    // the members below are then gone.
    QPointer<UXRightsButon> guard(this);
    if (m_IsMouseInside) {
        // Cleared ahead of the action, so during it isMouseInside is false while isClicked is
        // still true. The hover returns when the pointer is next seen to enter.
        m_IsMouseInside = false;
        sendAction(); // may delete the padlock
        if (!guard)
            return;
    }
    m_IsClicked = false;
    setNeedsDisplay();
}
