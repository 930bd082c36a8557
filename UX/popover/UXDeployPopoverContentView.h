// UXDeployPopoverContentView: the clickable content of the popover's deploy
// page (the page shown while the privileged agent is installed). It draws
// nothing of its own; a click on it, once the view's own handling has run,
// goes to its delegate (none: nothing more happens). The first click acts
// also when the popover is not the active window.
//
//   auto *content = new UXDeployPopoverContentView(page->bounds());
//   content->setDelegate(deployWindowController);   // held weakly
//
// Main thread only.
#pragma once

#include "UX/toolkit/UXView.h"

#include <memory>

class UXDeployPopoverContentView;

class UXDeployPopoverContentViewDelegate
{
public:
    virtual ~UXDeployPopoverContentViewDelegate();
    virtual void deployPopoverContentViewClicked(UXDeployPopoverContentView &view) = 0;
};

class UXDeployPopoverContentView : public UXView
{
public:
    using UXView::UXView;

    std::weak_ptr<UXDeployPopoverContentViewDelegate> delegate() const { return m_Delegate; }
    void setDelegate(std::weak_ptr<UXDeployPopoverContentViewDelegate> delegate) { m_Delegate = std::move(delegate); }

    bool acceptsFirstMouse() const { return true; }

protected:
    void mouseDown(const UXEvent &event) override;

private:
    std::weak_ptr<UXDeployPopoverContentViewDelegate> m_Delegate;
};
