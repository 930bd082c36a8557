// UXImage: a view showing one image, centred at its own size or, with scale,
// stretched to the bounds. In a right-to-left layout the image is mirrored
// when it is set.
//
//   auto *icon = new UXImage(QRectF(12, 8, 32, 32));
//   icon->setImage(UX::imageNamed("shield"));
#pragma once

#include "UX/toolkit/UXView.h"

#include <QImage>

class UXImage : public UXView
{
public:
    using UXView::UXView;

    // A copy of the image (mirrored in right to left); redraws every time.
    QImage image() const { return m_Image; }
    void setImage(const QImage &image);
    bool scale() const { return m_Scale; }
    void setScale(bool scale);
    // Where the image is drawn (the bounds when scaling, else the image's
    // size centred in them).
    QRectF imageRect() const;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;

private:
    QImage m_Image;
    bool m_Scale = false;
};
