// UXPopoverBackgroundView: the popover's two-colour background, laid under
// everything in its window: the caption green above the line 417 points up
// from the bottom, the control colour below it.
#pragma once

#include "UX/toolkit/UXView.h"

class UXPopoverBackgroundView : public UXView
{
public:
    static constexpr double kControlAreaHeight = 417;

    using UXView::UXView;

    // The green part and the control-colour part of a rectangle.
    static QRectF captionRect(const QRectF &bounds);
    static QRectF controlRect(const QRectF &bounds);

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
};
