/*
 * Builds the row of three window buttons and keeps their state in step with the host window. What
 * the screen wants is held in flags; refresh() joins these with the window's style mask, applies
 * the result to the buttons and lays them out. Moving to a window, its key and miniaturize
 * signals, frame changes and hover changes all lead to refresh(). The buttons in turn ask the
 * group for the hover state when they paint. A click acts on whichever window holds the button at
 * that moment.
 */
#include "UX/toolkit/UXWindowButtonGroup.h"

#include "UX/toolkit/UXBaseWindow.h"
#include "UX/toolkit/UXWindowButton.h"

namespace {

// The paddings are totals for both sides and include the gaps: 16 is two gaps of 6 plus an offset
// of 2 at each end, and 4 is the offset above and below. Buttons of 14 by 14 thus need 3 × 14 + 16
// = 58 by 18. A change to the spacing or the offset must be carried into the paddings, or the row
// sits off centre.
constexpr double kButtonSpacing = 6;
constexpr double kGroupPadding = 16;
constexpr double kGroupVerticalPadding = 4;
constexpr double kButtonOffset = 2;

// What the window's own buttons do.
void performWindowButton(UXControl &sender, UXWindowButtonType type)
{
    // The window is looked up at the click, not when the action is set, because the button is
    // created before it belongs to a window.
    UXBaseWindow *window = sender.hostWindow();
    if (!window)
        return;
    switch (type) {
    case UXWindowCloseButton:
        window->close();
        break;
    case UXWindowMiniaturizeButton:
        window->showMinimized();
        break;
    case UXWindowZoomButton:
        if (window->isMaximized())
            window->showNormal();
        else
            window->showMaximized();
        break;
    }
}

UXWindowButton *standardButton(UXWindowButtonType type)
{
    auto *button = new UXWindowButton(type);
    button->setAction([type](UXControl &sender) { performWindowButton(sender, type); });
    return button;
}

} // namespace

UXWindowButtonGroup::UXWindowButtonGroup(const QRectF &frame, QWidget *parent)
    : UXView(frame, parent)
{
    m_CloseButton = standardButton(UXWindowCloseButton);
    m_MiniaturizeButton = standardButton(UXWindowMiniaturizeButton);
    m_ZoomButton = standardButton(UXWindowZoomButton);
    addSubview(m_CloseButton);
    addSubview(m_MiniaturizeButton);
    addSubview(m_ZoomButton);
    // Without a host window the mask counts as 0, so the buttons start disabled and hidden until
    // viewDidMoveToWindow() applies the real mask.
    refresh();
}

UXWindowButtonGroup::~UXWindowButtonGroup() = default;

// Passing the button already in the slot must do nothing, since it would otherwise be deleted and
// then used. A null button is ignored too, so a slot cannot be emptied this way. The new button
// keeps its own action: the standard one is not carried over.
void UXWindowButtonGroup::replace(UXWindowButton *&slot, UXWindowButton *button)
{
    if (!button || button == slot)
        return;
    // The frame has to be read before the old button is deleted. For the close button it also
    // keeps the row's measure, as _rearrange() sizes all three from that button.
    if (slot)
        button->setFrame(slot->frame());
    delete slot;
    slot = button;
    addSubview(button);
    refresh();
}

void UXWindowButtonGroup::setCloseButton(UXWindowButton *button)
{
    replace(m_CloseButton, button);
}

void UXWindowButtonGroup::setMiniaturizeButton(UXWindowButton *button)
{
    replace(m_MiniaturizeButton, button);
}

void UXWindowButtonGroup::setZoomButton(UXWindowButton *button)
{
    replace(m_ZoomButton, button);
}

void UXWindowButtonGroup::setCloseButtonEnabled(bool enabled)
{
    if (enabled == m_CloseButtonEnabled)
        return;
    // The wish is kept in the group and not just in the button, so that refresh() can apply it
    // again, also to a replacement.
    m_CloseButtonEnabled = enabled;
    if (m_CloseButton)
        m_CloseButton->setEnabled(enabled);
}

void UXWindowButtonGroup::setCloseButtonHidden(bool hidden)
{
    if (hidden == m_CloseButtonHidden)
        return;
    m_CloseButtonHidden = hidden;
    if (m_CloseButton)
        m_CloseButton->setHidden(hidden);
}

void UXWindowButtonGroup::setMiniaturizeButtonEnabled(bool enabled)
{
    if (enabled == m_MiniaturizeButtonEnabled)
        return;
    m_MiniaturizeButtonEnabled = enabled;
    if (m_MiniaturizeButton)
        m_MiniaturizeButton->setEnabled(enabled);
}

void UXWindowButtonGroup::setMiniaturizeButtonHidden(bool hidden)
{
    if (hidden == m_MiniaturizeButtonHidden)
        return;
    m_MiniaturizeButtonHidden = hidden;
    if (m_MiniaturizeButton)
        m_MiniaturizeButton->setHidden(hidden);
}

void UXWindowButtonGroup::setZoomButtonEnabled(bool enabled)
{
    if (enabled == m_ZoomButtonEnabled)
        return;
    m_ZoomButtonEnabled = enabled;
    if (m_ZoomButton)
        m_ZoomButton->setEnabled(enabled);
}

void UXWindowButtonGroup::setZoomButtonHidden(bool hidden)
{
    if (hidden == m_ZoomButtonHidden)
        return;
    m_ZoomButtonHidden = hidden;
    if (m_ZoomButton)
        m_ZoomButton->setHidden(hidden);
}

QSizeF UXWindowButtonGroup::prefferedSize() const
{
    if (!m_CloseButton)
        return QSizeF(kGroupPadding, kGroupVerticalPadding);
    const QSizeF button = m_CloseButton->bounds().size();
    return QSizeF(3 * button.width() + kGroupPadding, button.height() + kGroupVerticalPadding);
}

void UXWindowButtonGroup::refresh()
{
    const UXBaseWindow *window = hostWindow();
    const unsigned mask = window ? window->styleMask() : 0;
    const bool close = (mask & UXWindowStyleMaskClosable) && m_CloseButtonEnabled;
    const bool zoom = (mask & UXWindowStyleMaskResizable) && m_ZoomButtonEnabled;
    const bool miniaturize = (mask & UXWindowStyleMaskMiniaturizable) && m_MiniaturizeButtonEnabled;
    // One usable button keeps the row visible. With only the closable bit set, close is enabled
    // and the other two stay in place, disabled and grey; if the screen then disables close as
    // well, the next refresh() hides all three.
    const bool any = close || zoom || miniaturize;
    auto apply = [any](UXWindowButton *button, bool enabled, bool hidden) {
        if (!button)
            return;
        button->setEnabled(enabled);
        button->setHidden(any ? hidden : true);
        button->setNeedsDisplay();
    };
    apply(m_CloseButton, close, m_CloseButtonHidden);
    apply(m_ZoomButton, zoom, m_ZoomButtonHidden);
    apply(m_MiniaturizeButton, miniaturize, m_MiniaturizeButtonHidden);
    _rearrange();
}

void UXWindowButtonGroup::setMouseInside(bool inside)
{
    if (inside == m_MouseInside)
        return;
    m_MouseInside = inside;
    refresh();
}

bool UXWindowButtonGroup::_mouseInGroup(const UXWindowButton *) const
{
    return isMouseInside();
}

QList<QRectF> UXWindowButtonGroup::buttonRects(const QRectF &bounds, const QSizeF &button)
{
    const QSizeF preferred(3 * button.width() + kGroupPadding, button.height() + kGroupVerticalPadding);
    // In bounds of exactly 58 by 18 with buttons of 14 the row starts at (2, 2), and the left
    // edges fall at 2, 22 and 42. The last button ends at 56, leaving 2 on the right.
    const QPointF origin = UXGRCenterInRect(bounds, preferred).topLeft() + QPointF(kButtonOffset, kButtonOffset);
    QList<QRectF> rects;
    for (int i = 0; i < 3; ++i)
        rects.append(QRectF(origin + QPointF(i * (button.width() + kButtonSpacing), 0), button));
    return rects;
}

void UXWindowButtonGroup::_rearrange()
{
    if (!m_CloseButton)
        return;
    // The close button's size is used for all three, so a miniaturize or zoom button of another
    // size is resized to match.
    const QList<QRectF> rects = buttonRects(bounds(), m_CloseButton->bounds().size());
    m_CloseButton->setFrame(rects[0]);
    if (m_MiniaturizeButton)
        m_MiniaturizeButton->setFrame(rects[1]);
    if (m_ZoomButton)
        m_ZoomButton->setFrame(rects[2]);
    for (UXView *view : subviews())
        view->setNeedsDisplay();
}

void UXWindowButtonGroup::setFrame(const QRectF &frame)
{
    // The base class goes first because refresh() lays the buttons out in the new bounds().
    UXView::setFrame(frame);
    if (m_CloseButton)
        refresh();
}

void UXWindowButtonGroup::updateTrackingAreas()
{
    // Asks for the pointer's place afresh, so the hover state does not depend on an enter or exit
    // event having arrived.
    setMouseInside(isMouseCursorInside());
    updateDefaultTrackingArea();
}

void UXWindowButtonGroup::mouseEntered(const UXEvent &)
{
    setMouseInside(true);
}

void UXWindowButtonGroup::mouseExited(const UXEvent &)
{
    setMouseInside(false);
}

void UXWindowButtonGroup::viewWillMoveToWindow(QWidget *)
{
    // Dropped before the move, or the old window's signals would go on refreshing a group that has
    // left it.
    m_WindowSubscriptions.clear();
}

void UXWindowButtonGroup::viewDidMoveToWindow()
{
    if (UXBaseWindow *window = hostWindow()) {
        auto refreshNow = [this] { refresh(); };
        // None of these four signals reports a changed style mask; such a change shows only at the
        // next refresh().
        m_WindowSubscriptions += window->didBecomeKey.subscribe(refreshNow);
        m_WindowSubscriptions += window->didResignKey.subscribe(refreshNow);
        m_WindowSubscriptions += window->didMiniaturize.subscribe(refreshNow);
        m_WindowSubscriptions += window->didDeminiaturize.subscribe(refreshNow);
    }
    // Runs without a window too: the mask is then 0 and the buttons are hidden.
    refresh();
}
