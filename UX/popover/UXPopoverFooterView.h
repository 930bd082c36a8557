// UXPopoverFooterView: the popover's footer row: the control colour with a
// light line along its top edge. Its button is a UXPopoverButton.
#pragma once

#include "UX/toolkit/UXView.h"

class UXPopoverFooterView : public UXView
{
public:
    using UXView::UXView;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
};
