/*
 * Keeps one background view behind the other subviews of the popover window's frame view, and
 * makes it anew when the root view lands in a different frame view.
 */
#include "UX/popover/UXPopoverRootView.h"

#include "UX/popover/UXPopoverBackgroundView.h"
#include "UX/toolkit/UXBaseWindow.h"

UXPopoverBackgroundView *UXPopoverRootView::backgroundView() const
{
    return static_cast<UXPopoverBackgroundView *>(m_Background.data());
}

void UXPopoverRootView::viewDidMoveToWindow()
{
    UXBaseWindow *window = hostWindow();
    UXView *frameView = superview();
    if (window && frameView && (!m_Background || m_Background->superview() != frameView)) {
        // The QPointer is null if the old background was already destroyed, and deleting null does
        // nothing; otherwise the delete keeps a second background from staying behind in the
        // former frame.
        delete m_Background.data();
        auto *background = new UXPopoverBackgroundView(frameView->bounds());
        background->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
        const QList<UXView *> subviews = frameView->subviews();
        if (subviews.isEmpty())
            frameView->addSubview(background);
        else
            frameView->addSubview(background, false, subviews.first());
        m_Background = background;
        if (!(window->styleMask() & UXWindowStyleMaskTexturedBackground))
            window->setStyleMask(window->styleMask() | UXWindowStyleMaskTexturedBackground);
    }
    UXView::viewDidMoveToWindow();
}
