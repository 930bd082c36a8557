// UXLayerOverlay: the widget that shows the layers (UXLayer) added to a
// view, as if they were sublayers of the view's own layer: it lies over the
// view's whole area, above its subviews, clipped to it, and lets every
// event through. Made on the first layer added to a view, hidden while it
// holds none.
//
//   UXLayerOverlay::addSublayer(sceneView, layer);   // frames in sceneView's coordinates
//   layer->removeFromSuperlayer();
//
// Drawing: the layers in the order added, those of a higher z position in
// front; each picture stretched to its frame, turned by its transform about
// the frame's centre, projected with the transform's perspective, at its
// opacity; a single-sided layer whose back faces the viewer is not drawn.
//
// A view that is not a UXView (a window holding its content view) can host
// layers too: its coordinates are Qt's (y down), and the overlay lies just
// above the given child instead of above all of them.
//
// The animation kit repaints the overlays itself, synchronously, once per
// frame (displayAll()) while it waits for an animation; between its frames
// nothing else runs. Main thread only.
#pragma once

#include "base/KRSignal.h"
#include "UX/toolkit/UXLayer.h"

#include <QList>
#include <QPolygonF>
#include <QWidget>

#include <memory>
#include <optional>

class UXLayerOverlay : public QWidget
{
public:
    // Adds the layer on top of the view's layers (taking it from any other
    // view first). `above`: for a host that is not a UXView, the child the
    // overlay lies just above.
    static void addSublayer(QWidget *sceneView, const std::shared_ptr<UXLayer> &layer, QWidget *above = nullptr);
    // The view's overlay, or null when it has none yet.
    static UXLayerOverlay *overlayForView(const QWidget *sceneView);
    // The layers added to a view, in order.
    static QList<std::shared_ptr<UXLayer>> sublayersOfView(const QWidget *sceneView);

    QWidget *sceneView() const { return parentWidget(); }
    const QList<std::shared_ptr<UXLayer>> &sublayers() const { return m_Layers; }
    void removeLayer(UXLayer *layer);

    // Repaints, now, every overlay that holds layers; then fires
    // didDisplayFrame(). The kit calls it once per frame of its waits.
    static void displayAll();
    // Fired after each displayAll() (tests look at a transition midway).
    static KRSignal<> &didDisplayFrame();
    // Layers shown over all views of the process.
    static int totalLayerCount();

    // Where the corners of a layer in a state land in the scene's
    // coordinates, in the order top-left, top-right, bottom-right,
    // bottom-left of the upright picture; none when the layer is edge-on,
    // lies behind the eye, or is single-sided and shows its back. A flipped
    // scene has y growing downwards.
    static std::optional<QPolygonF> projectedQuad(const UXLayerState &state, bool sceneFlipped, bool doubleSided);

    ~UXLayerOverlay() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit UXLayerOverlay(QWidget *sceneView);
    bool isSceneFlipped() const;
    QTransform sceneToWidget() const;
    void placeAbove(QWidget *above);

    QList<std::shared_ptr<UXLayer>> m_Layers;
};
