// UXImageTileCellView: an image at its own size, centred in the cell view.
// The image is stored mirrored in a right-to-left layout. It takes no
// events. Main thread.
#pragma once

#include "UX/tiles/UXTileCellView.h"

#include <QImage>

class UXImageTileCellView : public UXTileCellView
{
public:
    using UXTileCellView::UXTileCellView;

    // As stored (mirrored in a right-to-left layout).
    QImage image() const { return m_Image; }
    void setImage(const QImage &image);

    void draw(QPainter &painter) override;

private:
    QImage m_Image;
};
