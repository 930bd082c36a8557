// UXColoredView: a plain view filled with one colour (clear until one is set).
//
//   auto *band = new UXColoredView(QRectF(0, 0, 320, 1));
//   band->setBackgroundColor(UX::velkaPopoverLineColor());
#pragma once

#include "UX/toolkit/UXView.h"

#include <QColor>
#include <optional>

class UXColoredView : public UXView
{
public:
    using UXView::UXView;

    // Nothing while clear.
    std::optional<QColor> backgroundColor() const { return m_BackgroundColor; }
    void setBackgroundColor(std::optional<QColor> color);

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    std::optional<QColor> m_BackgroundColor;
};
