// UXDeployWindowContentView: the background of the deployment window: its
// whole bounds filled from opaque white at the top to opaque grey (240 of
// 255 in each channel) at the bottom.
//
//   window->setContentView(new UXDeployWindowContentView(QRectF(0, 0, 440, 180)));
//
// Main thread only.
#pragma once

#include "UX/toolkit/NSGradient+UX.h"
#include "UX/toolkit/UXView.h"

class UXDeployWindowContentView : public UXView
{
public:
    using UXView::UXView;

    // White to grey, drawn at -90 degrees (top to bottom).
    static const UXGradient &gradient();
    static constexpr double kGradientAngle = -90;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
};
