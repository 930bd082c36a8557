// UXPopoverContentView: the keyed page container of the popover and of its
// main page (a UXMultiView filled with the popover's control colour).
// Pages are stored under their uid() and shown by key.
#pragma once

#include "UX/toolkit/UXMultiView.h"

class UXPopoverContentView : public UXMultiView
{
public:
    using UXMultiView::UXMultiView;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
};
