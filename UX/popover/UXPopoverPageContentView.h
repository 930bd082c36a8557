// UXPopoverPageContentView: the root view of a popover page. While a sheet
// covers the popover the page is disabled: the flag goes to every direct
// subview that takes it (drawn buttons, nested page content views, views
// adopting UXModalPanelDisabling), whose controls then ignore clicks.
// Deeper views are reached only through such a subview.
//
//   UXView *MyPage::loadView()
//   {
//       auto *view = new UXPopoverPageContentView(QRectF(QPointF(), UXPopoverLayout::pageSize()));
//       view->addSubview(m_StartButton = new UXPopoverButton(...));   // disabled with the page
//       return view;
//   }
//
// Main thread only.
#pragma once

#include "UX/toolkit/UXView.h"

// A view that a sheet over the popover disables (besides drawn buttons).
class UXModalPanelDisabling
{
public:
    virtual ~UXModalPanelDisabling();
    virtual void setDisabledByModalPanel(bool disabled) = 0;
};

class UXPopoverPageContentView : public UXView, public UXModalPanelDisabling
{
public:
    using UXView::UXView;

    bool isDisabledByModalPanel() const { return m_DisabledByModalPanel; }
    // On a change: stored and passed to the direct subviews that take it.
    void setDisabledByModalPanel(bool disabled) override;

    // Passes the flag to one view when it takes it; false when it does not.
    static bool passDisabledByModalPanel(UXView &view, bool disabled);

private:
    bool m_DisabledByModalPanel = false;
};
