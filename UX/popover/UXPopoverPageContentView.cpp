/*
 * Hands a page's disabled flag down one level; a nested page content view takes it through the
 * interface and repeats the step for its own subviews.
 */
#include "UX/popover/UXPopoverPageContentView.h"

#include "UX/buttons/UXButton.h"

UXModalPanelDisabling::~UXModalPanelDisabling() = default;

bool UXPopoverPageContentView::passDisabledByModalPanel(UXView &view, bool disabled)
{
    // Buttons also need a redraw for the new state to show, so they are tried before the
    // interface.
    if (auto *button = dynamic_cast<UXButton *>(&view)) {
        button->setDisabledByModalPanel(disabled);
        button->setNeedsDisplay();
        return true;
    }
    if (auto *disabling = dynamic_cast<UXModalPanelDisabling *>(&view)) {
        disabling->setDisabledByModalPanel(disabled);
        return true;
    }
    return false;
}

void UXPopoverPageContentView::setDisabledByModalPanel(bool disabled)
{
    if (disabled == m_DisabledByModalPanel)
        return;
    m_DisabledByModalPanel = disabled;
    for (UXView *subview : subviews())
        passDisabledByModalPanel(*subview, disabled);
}
