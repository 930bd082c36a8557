/*
 * Shows layers over a view by painting their present state in a child widget of that view.
 * addSublayer() finds or makes the overlay, takes shared ownership of the layer and sets its back
 * pointer; removeLayer() and the destructor clear that pointer again. A static list of overlays
 * lets displayAll() reach them. Each paint asks the layers for presentation(), sorts them by z,
 * projects each frame to a quad in scene coordinates and maps the picture onto it.
 */
#include "UX/toolkit/UXLayerOverlay.h"

#include "UX/toolkit/UXView.h"

#include <QEvent>
#include <QPainter>
#include <QVector4D>

#include <algorithm>
#include <cmath>

namespace {

QList<QPointer<UXLayerOverlay>> &overlays()
{
    static QList<QPointer<UXLayerOverlay>> list;
    return list;
}

// Shoelace sum; its sign tells the winding, so a 100 × 50 rectangle gives 5000 or -5000 by the
// direction of its corners.
double signedArea(const QPolygonF &quad)
{
    double area = 0;
    for (int i = 0; i < quad.size(); ++i) {
        const QPointF &a = quad[i];
        const QPointF &b = quad[(i + 1) % quad.size()];
        area += a.x() * b.y() - b.x() * a.y();
    }
    return area / 2;
}

} // namespace

UXLayerOverlay::UXLayerOverlay(QWidget *sceneView)
    : QWidget(sceneView)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(sceneView->rect());
    sceneView->installEventFilter(this);
    overlays().append(this);
    QWidget::setVisible(false);
}

UXLayerOverlay::~UXLayerOverlay()
{
    overlays().removeAll(this);
    for (const auto &layer : std::as_const(m_Layers))
        layer->m_Overlay = nullptr;
}

UXLayerOverlay *UXLayerOverlay::overlayForView(const QWidget *sceneView)
{
    if (!sceneView)
        return nullptr;
    for (QObject *child : sceneView->children()) {
        if (auto *overlay = dynamic_cast<UXLayerOverlay *>(child))
            return overlay;
    }
    return nullptr;
}

QList<std::shared_ptr<UXLayer>> UXLayerOverlay::sublayersOfView(const QWidget *sceneView)
{
    const UXLayerOverlay *overlay = overlayForView(sceneView);
    return overlay ? overlay->m_Layers : QList<std::shared_ptr<UXLayer>>();
}

void UXLayerOverlay::addSublayer(QWidget *sceneView, const std::shared_ptr<UXLayer> &layer, QWidget *above)
{
    Q_ASSERT_X(sceneView && layer, "UXLayerOverlay::addSublayer", "no view or layer");
    // Leaving the old overlay first keeps a layer in one list at most; adding it again to the same
    // view moves it to the end.
    layer->removeFromSuperlayer();
    UXLayerOverlay *overlay = overlayForView(sceneView);
    if (!overlay)
        overlay = new UXLayerOverlay(sceneView);
    overlay->m_Layers.append(layer);
    layer->m_Overlay = overlay;
    overlay->setGeometry(sceneView->rect());
    overlay->placeAbove(above);
    overlay->QWidget::setVisible(true);
    overlay->update();
}

void UXLayerOverlay::placeAbove(QWidget *above)
{
    if (dynamic_cast<UXView *>(sceneView()) || !above || above->parentWidget() != sceneView() || above == this) {
        raise();
        return;
    }
    // Qt has stackUnder() but no opposite, so two moves are needed: a, above, c becomes a,
    // overlay, above, c and then a, above, overlay, c.
    stackUnder(above);
    above->stackUnder(this);
}

void UXLayerOverlay::removeLayer(UXLayer *layer)
{
    for (qsizetype i = 0; i < m_Layers.size(); ++i) {
        if (m_Layers[i].get() == layer) {
            // Cleared before removeAt(), which may drop the last reference and destroy the layer.
            layer->m_Overlay = nullptr;
            m_Layers.removeAt(i);
            break;
        }
    }
    if (m_Layers.isEmpty())
        QWidget::setVisible(false);
    else
        update();
}

void UXLayerOverlay::displayAll()
{
    // A copy, so that the loop holds even if overlays are made or destroyed during a repaint; a
    // destroyed one reads as null.
    const QList<QPointer<UXLayerOverlay>> list = overlays();
    for (const QPointer<UXLayerOverlay> &overlay : list) {
        if (overlay && !overlay->m_Layers.isEmpty() && overlay->isVisible())
            overlay->repaint();
    }
    didDisplayFrame().fire();
}

KRSignal<> &UXLayerOverlay::didDisplayFrame()
{
    static KRSignal<> signal;
    return signal;
}

int UXLayerOverlay::totalLayerCount()
{
    int count = 0;
    for (const QPointer<UXLayerOverlay> &overlay : std::as_const(overlays())) {
        if (overlay)
            count += int(overlay->m_Layers.size());
    }
    return count;
}

std::optional<QPolygonF> UXLayerOverlay::projectedQuad(const UXLayerState &state, bool sceneFlipped, bool doubleSided)
{
    const double w = state.frame.width() / 2;
    const double h = state.frame.height() / 2;
    // Corners are relative to the centre, top-left first. With a 100 × 50 frame at (10, 20) in a
    // flipped scene, up is -1, the first corner is (-50, -25) and, untransformed, it lands at (10,
    // 20).
    const double up = sceneFlipped ? -1 : 1;
    const QPointF centre = state.frame.center();
    const QPolygonF flat{QPointF(-w, up * h), QPointF(w, up * h), QPointF(w, -up * h), QPointF(-w, -up * h)};
    const QMatrix4x4 matrix = state.transform.matrix();
    QPolygonF quad;
    for (const QPointF &corner : flat) {
        const QVector4D p = matrix.map(QVector4D(float(corner.x()), float(corner.y()), 0, 1));
        // A w of zero or less puts the corner at or behind the eye, where the division below would
        // give no usable point.
        if (p.w() <= 1e-6f)
            return std::nullopt;
        quad << QPointF(p.x() / p.w(), p.y() / p.w()) + centre;
    }
    const double before = signedArea(flat);
    const double after = signedArea(quad);
    if (std::abs(after) < 1e-6 || before == 0)
        return std::nullopt;
    // A half turn about the y axis mirrors the corners and reverses the winding, so 5000 becomes
    // -5000 and the back shows.
    if (!doubleSided && (after > 0) != (before > 0))
        return std::nullopt;
    return quad;
}

bool UXLayerOverlay::isSceneFlipped() const
{
    const auto *view = dynamic_cast<const UXView *>(sceneView());
    return view ? view->isFlipped() : true;
}

QTransform UXLayerOverlay::sceneToWidget() const
{
    const auto *view = dynamic_cast<const UXView *>(sceneView());
    return view ? view->widgetTransform() : QTransform();
}

void UXLayerOverlay::paintEvent(QPaintEvent *)
{
    if (m_Layers.isEmpty())
        return;
    struct Item
    {
        UXLayer *layer;
        UXLayerState state;
    };
    QList<Item> items;
    for (const auto &layer : std::as_const(m_Layers))
        items.append({layer.get(), layer->presentation()});
    // Stable, so that layers of equal z keep the order they were added in.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item &a, const Item &b) { return a.state.zPosition < b.state.zPosition; });

    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool flipped = isSceneFlipped();
    const QTransform toWidget = sceneToWidget();
    for (const Item &item : std::as_const(items)) {
        const QImage &image = item.layer->contents();
        const double opacity = std::clamp(item.state.opacity, 0.0, 1.0);
        if (image.isNull() || opacity <= 0)
            continue;
        const std::optional<QPolygonF> quad = projectedQuad(item.state, flipped, item.layer->isDoubleSided());
        if (!quad)
            continue;
        const QRectF source(0, 0, image.width(), image.height());
        QTransform mapping;
        // The polygon made from a rectangle repeats its first point at the end; quadToQuad() needs
        // exactly four points, hence mid().
        if (!QTransform::quadToQuad(QPolygonF(source).mid(0, 4), toWidget.map(*quad), mapping))
            continue;
        painter.setTransform(mapping);
        painter.setOpacity(opacity);
        painter.drawImage(source, image, source);
    }
}

bool UXLayerOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == sceneView() && event->type() == QEvent::Resize)
        setGeometry(sceneView()->rect());
    return QWidget::eventFilter(watched, event);
}
