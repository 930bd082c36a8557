/*
 * Passes a page view's appearing, disappearing and window changes on to its controller, which it
 * does not own: the QPointer turns null when the controller is destroyed, and later events are
 * then dropped.
 */
#include "UX/preferences/UXPreferencesPageView.h"

#include "UX/preferences/UXPreferencesPageController.h"

UXPreferencesPageView::UXPreferencesPageView(const QRectF &frame, UXPreferencesPageController *controller)
    : UXView(frame), m_Controller(controller)
{
}

UXPreferencesPageController *UXPreferencesPageView::controller() const
{
    return m_Controller;
}

void UXPreferencesPageView::viewDidAppear()
{
    if (m_Controller)
        m_Controller->viewDidAppear();
}

void UXPreferencesPageView::viewDidDisappear()
{
    if (m_Controller)
        m_Controller->viewDidDisappear();
}

void UXPreferencesPageView::viewDidMoveToWindow()
{
    if (m_Controller)
        m_Controller->viewDidMoveToWindow();
}
