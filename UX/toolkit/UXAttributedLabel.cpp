#include "UX/toolkit/UXAttributedLabel.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/toolkit/NSAccessibility+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"

#include <QPointer>

UXAttributedLabel::UXAttributedLabel(const QRectF &frame, QWidget *parent)
    : UXControl(frame, parent)
    , m_Title(std::make_shared<UXAttributedString>())
{
}

UXAttributedLabel::~UXAttributedLabel()
{
    // Pops the cursor even if someone else still holds the holder.
    if (m_CurrentHolder)
        m_CurrentHolder->setUnderlined(false);
}

void UXAttributedLabel::setTitle(const UXAttributedString &title)
{
    // The holder belongs to the old text.
    setCurrentHolder(nullptr);
    m_Title = std::make_shared<UXAttributedString>(title);
    setNeedsDisplay();
    setAccessibleName(m_Title->string());
    UX::postAccessibilityValueChanged(this, m_Title->string());
}

bool UXAttributedLabel::isContentFit() const
{
    const QRectF f = frame();
    return UX::boundingRectWithSize(*m_Title, QSizeF(f.width(), UXTextLayoutUnlimited)).height() <= f.height();
}

void UXAttributedLabel::sizeToFit()
{
    setFrameSize(UX::boundingRectWithSize(*m_Title, QSizeF(UXTextLayoutUnlimited, UXTextLayoutUnlimited)).size());
}

void UXAttributedLabel::sizeToFitForCurrentHeight()
{
    setFrameSize(UX::boundingRectWithSize(*m_Title, QSizeF(frame().width(), UXTextLayoutUnlimited)).size());
}

void UXAttributedLabel::setCurrentHolder(Holder holder)
{
    if (holder == m_CurrentHolder)
        return;
    if (m_CurrentHolder)
        m_CurrentHolder->setUnderlined(false);
    m_CurrentHolder = std::move(holder);
    if (m_CurrentHolder)
        m_CurrentHolder->setUnderlined(true);
    setNeedsDisplay();
}

UXAttributedLabel::Holder UXAttributedLabel::URLHolderFromPoint(const QPointF &point) const
{
    return UXAttributedLabelURLHolder::holderAtPoint(m_Title, titleRect(), point, m_CurrentHolder);
}

QRectF UXAttributedLabel::titleRect() const
{
    const QRectF b = bounds();
    const double height = UX::boundingRectWithSize(*m_Title, b.size()).height();
    return invertLayoutRectIfDirectionIsRightToLeft(
        QRectF(b.x(), b.y() + (b.height() - height) / 2 - 1, b.width(), height));
}

void UXAttributedLabel::updateTrackingAreas()
{
    updateDefaultTrackingArea(true);
}

void UXAttributedLabel::drawRect(QPainter &painter, const QRectF &)
{
    if (m_Title->isEmpty())
        return;
    const QRectF rect = titleRect();
    UX::drawText(painter, [&] { UX::drawInMeasuredRect(*m_Title, &painter, rect); });
}

void UXAttributedLabel::mouseDown(const UXEvent &event)
{
    QPointer<UXAttributedLabel> guard(this);
    sendAction();
    if (!guard)
        return;
    setCurrentHolder(URLHolderFromPoint(event.locationInView(this)));
    mouseTrackWithBlock([this](const UXEvent &e, const QPointF &location) {
        if (m_CurrentHolder) {
            const bool inside = m_CurrentHolder->path().contains(location);
            if (inside != m_CurrentHolder->isUnderlined()) {
                m_CurrentHolder->setUnderlined(inside);
                setNeedsDisplay();
            }
        }
        if (e.type() != UXEventTypeLeftMouseUp)
            return;
        const Holder opened = m_CurrentHolder && m_CurrentHolder->isUnderlined() ? m_CurrentHolder : nullptr;
        // The link under the pointer where the button went up, so that no
        // cursor stays pushed for a link the pointer has left.
        setCurrentHolder(bounds().contains(location) ? URLHolderFromPoint(location) : nullptr);
        if (opened)
            opened->openURL(); // last: it may rebuild this label
    });
}

void UXAttributedLabel::mouseEntered(const UXEvent &event)
{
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
    setCurrentHolder(nullptr);
}

void UXAttributedLabel::viewDidDisappear()
{
    setCurrentHolder(nullptr);
}
