/*
 * Passes a click on to the weakly held delegate, provided the view outlived its own handling of
 * it.
 */
#include "UX/popover/UXDeployPopoverContentView.h"

#include <QPointer>

UXDeployPopoverContentViewDelegate::~UXDeployPopoverContentViewDelegate() = default;

void UXDeployPopoverContentView::mouseDown(const UXEvent &event)
{
    // The base handling may delete this view, and m_Delegate is read after it.
    const QPointer<UXDeployPopoverContentView> alive(this);
    UXView::mouseDown(event);
    if (!alive)
        return;
    if (const auto delegate = m_Delegate.lock())
        delegate->deployPopoverContentViewClicked(*this);
}
