/*
 * Shows attributed text and turns pointer events into calls on m_Links, which keeps the text and
 * the current link. Hovering chooses the current link; a press fixes it and starts a tracking
 * block, and the release decides whether it opens. Finding a link and drawing both use
 * titleRect(), so the areas that react match the text on screen.
 */
#include "UX/toolkit/UXAttributedLabel.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSAccessibility+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"

#include <QPointer>

UXAttributedLabel::UXAttributedLabel(const QRectF &frame, QWidget *parent)
    : UXControl(frame, parent)
{
}

UXAttributedLabel::~UXAttributedLabel() = default;

void UXAttributedLabel::setTitle(const UXAttributedString &title)
{
    // The holder belongs to the old text.
    m_Links.setTitle(title);
    setNeedsDisplay();
    setAccessibleName(title.string());
    UX::postAccessibilityValueChanged(this, title.string());
}

bool UXAttributedLabel::isContentFit() const
{
    const QRectF f = frame();
    // Measures the full wrapped height at the present width: text that needs 50 points does not
    // fit a frame 40 high.
    return UX::boundingRectWithSize(m_Links.title(), QSizeF(f.width(), UXTextLayoutUnlimited)).height() <= f.height();
}

void UXAttributedLabel::sizeToFit()
{
    setFrameSize(UX::boundingRectWithSize(m_Links.title(), QSizeF(UXTextLayoutUnlimited, UXTextLayoutUnlimited)).size());
}

void UXAttributedLabel::sizeToFitForCurrentHeight()
{
    // It is the current width that limits the layout, not the height; the frame then takes the
    // measured size, width included.
    setFrameSize(UX::boundingRectWithSize(m_Links.title(), QSizeF(frame().width(), UXTextLayoutUnlimited)).size());
}

void UXAttributedLabel::setCurrentHolder(Holder holder)
{
    if (m_Links.setCurrentHolder(std::move(holder)))
        setNeedsDisplay();
}

UXAttributedLabel::Holder UXAttributedLabel::URLHolderFromPoint(const QPointF &point) const
{
    return m_Links.holderAtPoint(point, titleRect());
}

QRectF UXAttributedLabel::titleRect() const
{
    return invertLayoutRectIfDirectionIsRightToLeft(m_Links.titleRect(bounds()));
}

void UXAttributedLabel::updateTrackingAreas()
{
    updateDefaultTrackingArea(true);
}

void UXAttributedLabel::drawRect(QPainter &painter, const QRectF &)
{
    m_Links.draw(painter, titleRect());
}

void UXAttributedLabel::mouseDown(const UXEvent &event)
{
    // The action may delete this label, after which no member may be touched.
    QPointer<UXAttributedLabel> guard(this);
    sendAction();
    if (!guard)
        return;
    setCurrentHolder(URLHolderFromPoint(event.locationInView(this)));
    mouseTrackWithBlock([this](const UXEvent &e, const QPointF &location) {
        // While the button is held the current link stays the pressed one; only its underline
        // follows the pointer.
        if (m_Links.trackPoint(location))
            setNeedsDisplay();
        if (e.type() != UXEventTypeLeftMouseUp)
            return;
        // Taken before the current holder is replaced below, since the answer depends on its
        // underline. The copy also keeps the holder alive through openURL().
        const Holder opened = m_Links.holderToOpen();
        // The link under the pointer where the button went up, so that no
        // cursor stays pushed for a link the pointer has left.
        setCurrentHolder(bounds().contains(location) ? URLHolderFromPoint(location) : nullptr);
        if (opened)
            opened->openURL(); // last: it may rebuild this label
    });
}

void UXAttributedLabel::mouseEntered(const UXEvent &event)
{
    // During a press the tracking block owns the current link. Changing it here would let a
    // release open a link other than the pressed one.
    if (!isTrackingMouse())
        setCurrentHolder(URLHolderFromPoint(event.locationInView(this)));
}

void UXAttributedLabel::mouseMoved(const UXEvent &event)
{
    if (!isTrackingMouse())
        setCurrentHolder(URLHolderFromPoint(event.locationInView(this)));
}

void UXAttributedLabel::mouseExited(const UXEvent &)
{
    if (!isTrackingMouse())
        setCurrentHolder(nullptr);
}

void UXAttributedLabel::viewDidHide()
{
    // Hiding must not rely on a later mouseExited() to take the cursor away.
    setCurrentHolder(nullptr);
}

void UXAttributedLabel::viewDidDisappear()
{
    setCurrentHolder(nullptr);
}
