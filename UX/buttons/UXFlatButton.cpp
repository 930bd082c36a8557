/*
 * Provides a flat button, which has a bezel only while its state is 1, and a group that shows such
 * buttons in a row with one selected. The group finds buttons by tag in a map, but takes their
 * order in the row from its subviews. A click comes back through buttonClicked(), which moves the
 * selection and then sends the group's own action; selectItemWithTag() moves it without an action.
 */
#include "UX/buttons/UXFlatButton.h"

#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"

#include <QPainter>

#include <algorithm>

namespace {

const QColor &onBezelColor()
{
    static const QColor color = UX::colorWithDeviceU8_RGBA(124, 195, 76, 255);
    return color;
}

constexpr double kHoverLighterAmount = 0.25;

} // namespace

// --- UXFlatButton ---------------------------------------------------------------

UXFlatButton::UXFlatButton(const QRectF &frame, QWidget *parent) : UXButton(frame, parent) {}

void UXFlatButton::setState(long state)
{
    if (state == m_State)
        return;
    m_State = state;
    setNeedsDisplay();
}

QColor UXFlatButton::bezelColor() const
{
    return m_State == 1 ? onBezelColor() : QColor(Qt::transparent);
}

QColor UXFlatButton::titleColor() const
{
    // The selected colour wins over hover, so only an unselected button brightens under the
    // pointer.
    if (m_State == 1)
        return UX::velkaActiveFlatButtonTitleColor();
    if (m_MouseHover)
        return UX::mixLighterAmount(UX::velkaInactiveFlatButtonTitleColor(), kHoverLighterAmount);
    return UX::velkaInactiveFlatButtonTitleColor();
}

QPainterPath UXFlatButton::bezelPath() const
{
    return UX::bezierPathWithOvalRect(bezelRect());
}

QSizeF UXFlatButton::intrinsicContentSize() const
{
    const QSizeF size = UXButton::intrinsicContentSize();
    // Raises the height to that of a standard bezel for small titles, while the width stays that
    // of the content.
    return QSizeF(size.width(), std::max(size.height(), UXButtonLayoutManager::kBezelHeight));
}

void UXFlatButton::drawBezel(QPainter &painter)
{
    // Any state other than 1 counts as off, here and in the colours.
    if (m_State != 1)
        return;
    painter.save();
    UX::fillPath(painter, bezelPath(), bezelColor());
    painter.restore();
}

void UXFlatButton::updateTrackingAreas()
{
    // Hover only: drags do not enter or leave it.
    updateDefaultTrackingArea(bezelRect(), UXTrackingMouseEnteredAndExited | UXTrackingActiveAlways);
    UXButton::updateTrackingAreas();
}

void UXFlatButton::mouseEntered(const UXEvent &event)
{
    // Events of other tracking areas are not this button's hover, and a button refusing presses
    // must not light up.
    if (event.trackingArea() != defaultTrackingArea() || !acceptsPresses())
        return;
    m_MouseHover = true;
    setNeedsDisplay();
}

void UXFlatButton::mouseExited(const UXEvent &event)
{
    if (event.trackingArea() != defaultTrackingArea() || !acceptsPresses())
        return;
    m_MouseHover = false;
    setNeedsDisplay();
}

void UXFlatButton::mouseDown(const UXEvent &event)
{
    if (!acceptsPresses())
        return;
    // Hover ends before the base class handles the press, so the title drops its lighter colour as
    // the press begins.
    m_MouseHover = false;
    setNeedsDisplay();
    UXButton::mouseDown(event);
}

void UXFlatButton::pressDidEnd()
{
    updateTrackingAreas();
}

// --- UXFlatButtonGroup ----------------------------------------------------------

UXFlatButtonGroup::UXFlatButtonGroup(const QRectF &frame, QWidget *parent) : UXControl(frame, parent) {}

UXFlatButton *UXFlatButtonGroup::addItemWithTag(long tag, const QString &title)
{
    auto *button = new UXFlatButton(QRectF(0, 0, 104, 22));
    addButton(button, title, tag);
    return button;
}

void UXFlatButtonGroup::addButton(UXFlatButton *button, const QString &title, long tag)
{
    // The assertion vanishes in release builds, so callers must pass a real button.
    Q_ASSERT_X(button, "UXFlatButtonGroup::addButton", "no button");
    button->setTitle(title);
    // A new item starts unselected, even under the tag that is currently selected.
    button->setState(0);
    button->setTarget(this, &UXFlatButtonGroup::buttonClicked);
    // A tag names one button, so the previous holder is deleted. Adding the same button again
    // under its tag must not delete it, hence the comparison.
    if (UXFlatButton *old = m_Items.value(tag); old && old != button)
        delete old;
    if (button->superview() == this)
        button->removeFromSuperview(); // to the end of the row
    addSubview(button);
    m_Items.insert(tag, button);
    reorganizeSubviews();
    setNeedsDisplay();
}

void UXFlatButtonGroup::removeItemWithTag(long tag)
{
    // The entry leaves the map before the button dies. If the button was already deleted
    // elsewhere, the QPointer is null and the delete does nothing.
    const QPointer<UXFlatButton> button = m_Items.take(tag);
    delete button.data();
    setNeedsDisplay();
}

void UXFlatButtonGroup::removeAllItems()
{
    // Works on a copy, so the map is already empty while the buttons are being destroyed.
    const auto buttons = m_Items.values();
    m_Items.clear();
    for (const QPointer<UXFlatButton> &button : buttons)
        delete button.data();
    setNeedsDisplay();
}

void UXFlatButtonGroup::selectItemWithTag(long tag)
{
    // Switching off comes first, so selecting the current tag again ends with its button on. A tag
    // without a button leaves none lit, yet is still remembered.
    if (UXFlatButton *old = itemForTag(m_SelectedTag))
        old->setState(0);
    if (UXFlatButton *button = itemForTag(tag))
        button->setState(1);
    m_SelectedTag = tag;
    setNeedsDisplay();
}

UXFlatButton *UXFlatButtonGroup::itemForTag(long tag) const
{
    return m_Items.value(tag);
}

QList<UXFlatButton *> UXFlatButtonGroup::rowButtons() const
{
    // Subviews of other kinds are skipped. The map would give the order of the tags, not that in
    // which buttons were added.
    QList<UXFlatButton *> buttons;
    for (UXView *view : subviews()) {
        if (auto *button = dynamic_cast<UXFlatButton *>(view))
            buttons.append(button);
    }
    return buttons;
}

QSizeF UXFlatButtonGroup::intrinsicContentSize() const
{
    double width = 0;
    double height = 0;
    for (UXFlatButton *button : rowButtons()) {
        const QSizeF size = button->intrinsicContentSize();
        // A width of zero marks the start of the row, so gaps fall only between buttons: widths of
        // 60 and 80 give 140 plus one kSpacing, then kMargin.
        if (width > 0)
            width += kSpacing;
        width += size.width();
        height = std::max(height, size.height());
    }
    return QSizeF(width + kMargin, height + kMargin);
}

void UXFlatButtonGroup::reorganizeSubviews()
{
    const QSizeF size = bounds().size();
    const QSizeF intrinsic = intrinsicContentSize();
    // The intrinsic size includes kMargin, which is taken off to centre the bare row: a row of 200
    // in a group of 300 starts at 50. A group with no room to spare starts it at the margin
    // instead.
    const double x0 = size.width() > intrinsic.width() ? (size.width() - (intrinsic.width() - kMargin)) / 2 : kMargin;
    const double y0 =
        size.height() > intrinsic.height() ? (size.height() - (intrinsic.height() - kMargin)) / 2 : kMargin / 2;
    double x = x0;
    for (UXFlatButton *button : rowButtons()) {
        const QSizeF buttonSize = button->intrinsicContentSize();
        // Each frame is mirrored by itself, so x runs on from the leading edge in both directions.
        button->setFrame(invertLayoutRectIfDirectionIsRightToLeft(QRectF(QPointF(x, y0), buttonSize)));
        x += buttonSize.width() + kSpacing;
    }
}

void UXFlatButtonGroup::buttonClicked(UXControl &sender)
{
    // Starting from the selected tag makes an unknown sender end at the test below, just like a
    // click on the button already selected: no change and no action.
    long tag = m_SelectedTag;
    for (auto it = m_Items.cbegin(); it != m_Items.cend(); ++it) {
        if (it.value().data() == &sender) {
            tag = it.key();
            break;
        }
    }
    if (tag == m_SelectedTag)
        return;
    if (UXFlatButton *old = itemForTag(m_SelectedTag))
        old->setState(0);
    m_SelectedTag = tag;
    if (auto *button = dynamic_cast<UXFlatButton *>(&sender))
        button->setState(1);
    setNeedsDisplay();
    // Sent last, when the selected tag and both buttons already show the new choice to the target.
    sendAction();
}
