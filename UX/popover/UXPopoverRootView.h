// UXPopoverRootView: the root view of the popover. On entering a window it
// lays a UXPopoverBackgroundView under everything in the window's frame
// view (its superview) and gives the window the textured-background style.
#pragma once

#include "UX/toolkit/UXView.h"

#include <QPointer>

class UXPopoverBackgroundView;

class UXPopoverRootView : public UXView
{
public:
    using UXView::UXView;

    UXPopoverBackgroundView *backgroundView() const;

protected:
    void viewDidMoveToWindow() override;

private:
    QPointer<UXView> m_Background;
};
