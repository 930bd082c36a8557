/*
 * Ties one item's data to its tree of cell views and leaves all drawing to the root of that tree,
 * either by asking for a redraw or by painting into an image.
 */
#include "UX/tiles/UXTileCell.h"

#include "UX/tiles/UXTileView.h"
#include "UX/toolkit/NSBitmapImageRep+UX.h"
#include "UX/toolkit/UXLayer.h"

UXTileCell::UXTileCell(UXTileView &view, const QRectF &frame, bool selected, qsizetype index,
                       std::any presentedObject)
    : m_View(&view)
    , m_Frame(frame)
    , m_Index(index)
    , m_PresentedObject(std::move(presentedObject))
    , m_Selected(selected)
{
    // The root copies its frame from this tile, so m_Frame must already be set.
    m_RootView = std::make_unique<UXRootTileCellView>(*this);
}

UXTileCell::~UXTileCell() = default;

void UXTileCell::needsDisplay()
{
    m_RootView->needsDisplay();
}

std::shared_ptr<UXLayer> UXTileCell::contentLayer() const
{
    const double scale = m_View ? m_View->devicePixelRatioF() : 1.0;
    QImage image = UX::newImage(QSizeF(m_Frame.width() + 1, m_Frame.height() + 1), scale);
    {
        // The scope ends the bitmap context before the layer takes the image.
        UXBitmapContext context(image, true);
        QPainter &painter = context.painter();
        UX::preparePainter(painter);
        // The root draws at its document position; this shift brings the tile's corner to the
        // image's origin.
        painter.translate(-m_Frame.topLeft());
        m_RootView->drawHierarchy(painter);
    }
    auto layer = UXLayer::layerWithContents(image);
    layer->setFrame(QRectF(0, 0, m_Frame.width(), m_Frame.height()));
    return layer;
}

UXTileView *UXTileCell::view() const
{
    return m_View;
}
