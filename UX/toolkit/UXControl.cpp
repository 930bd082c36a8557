/*
 * Keeps a control's action, enabled flag, alignment and font. The setters for the last three
 * redraw only when the value changes, and sendAction() runs a copy of the stored callback.
 */
#include "UX/toolkit/UXControl.h"

#include "UX/toolkit/NSFont+UX.h"

#include <QPointer>

UXControl::UXControl(const QRectF &frame, QWidget *parent)
    : UXView(frame, parent), m_Font(UX::velkaButtonTitleFont())
{
}

void UXControl::setAction(Action action)
{
    m_Action = std::move(action);
    // The QObject setTarget() overloads store their target after this call, so target() stays null
    // for plain actions and shared_ptr targets.
    m_Target = nullptr;
}

bool UXControl::sendAction()
{
    if (!m_Action)
        return false;
    // The action may replace itself or delete the control.
    Action action = m_Action;
    action(*this);
    return true;
}

void UXControl::setEnabled(bool enabled)
{
    if (enabled == m_Enabled)
        return;
    m_Enabled = enabled;
    if (!enabled && hasFocus())
        clearFocus();
    setNeedsDisplay();
}

void UXControl::setAlignment(UXTextAlignment alignment)
{
    if (alignment == m_Alignment)
        return;
    m_Alignment = alignment;
    setNeedsDisplay();
}

void UXControl::setFont(const QFont &font)
{
    if (font == m_Font)
        return;
    m_Font = font;
    setNeedsDisplay();
}

void UXControl::invertLayout()
{
    abortEditing();
    UXView::invertLayout();
    // Goes through the virtual setter, so an override also sees the mirrored value.
    setAlignment(UX::invertTextAlignment(m_Alignment));
}
