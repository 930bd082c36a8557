// UXPreferencesToolbarSegment: a strip of the preferences window: filled
// with a colour, with a line along its top and bottom edges when a border
// colour is set. The pages' bottom strip (padlock and help) is one.
//
//   auto *bar = new UXPreferencesToolbarSegment(QRectF(0, 0, 668, 48));
//   bar->setFillColor(UX::velkaPreferencesGroupBoxFillColor());
//   bar->setBorderColor(UX::velkaPreferencesGroupBoxBorderColor());
//
// Main thread.
#pragma once

#include "UX/toolkit/UXView.h"

#include <QColor>

class UXPreferencesToolbarSegment : public UXView
{
public:
    using UXView::UXView;

    // Invalid: nothing is filled / no lines.
    QColor fillColor() const { return m_FillColor; }
    void setFillColor(const QColor &color);
    QColor borderColor() const { return m_BorderColor; }
    void setBorderColor(const QColor &color);

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    QColor m_FillColor;
    QColor m_BorderColor;
};
