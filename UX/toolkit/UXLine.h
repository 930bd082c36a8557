// Used by screens as an etched separator; nothing in this program makes one yet.
//
// UXLine: an etched separator: a dark row (or column) over a light one,
// both fading out toward the ends and at full strength over the middle 30
// per cent. Horizontal when the view is at least as wide as it is tall.
//
//   auto *line = new UXLine(QRectF(20, 48, 280, 2));
#pragma once

#include "UX/toolkit/UXView.h"

#include <QColor>
#include <QLinearGradient>

struct UXLineStyle
{
    QColor lightColor; // white at 0.55
    QColor darkColor;  // black at 0.2
    // Where the colour reaches full strength and where it starts to fade.
    double fadeInEnd = 0.35;
    double fadeOutStart = 0.65;

    static const UXLineStyle &standard();
};

class UXLine : public UXView
{
public:
    using UXView::UXView;

    bool isHorizontal() const { return bounds().width() >= bounds().height(); }
    // The light and the dark row (column): at the bounds' minimum y and the
    // row above it, or at the minimum x and the column after it.
    QRectF lightRect() const;
    QRectF darkRect() const;
    // A four-stop gradient of the colour across the rectangle's length.
    static QLinearGradient fadingGradient(const QColor &color, const QRectF &rect, bool horizontal);

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
};
