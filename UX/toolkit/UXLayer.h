// UXLayer: a free-standing picture laid over a view while the animation kit
// (NSView+UX.h) plays a transition: an image with a frame, an opacity, a 3-D
// transform and a z position, shown by the overlay of the view it is added
// to (UXLayerOverlay). It is not a view and takes no events.
//
//   auto layer = view->contentsLayerFromRect(rect);      // a snapshot
//   layer->setFrame(rectInScene);
//   UXLayerOverlay::addSublayer(sceneView, layer);
//   UX::transactionWithDuraction(0.15, UXAnimationCurveDefault, [&] {
//       layer->setOpacity(0);                             // animated, implicitly
//   });
//   layer->removeFromSuperlayer();
//
// Implicit animations. A property set inside a transaction with actions
// enabled and a duration (UXTransactionScope, or the kit's
// transactionWithDuraction) starts an animation from where the property is
// seen now to the new value, over the transaction's duration and curve, on
// the scheduler's clock (KRScheduler::now()). Everywhere else a change
// applies at once. The model value (frame(), opacity(), ...) is always the
// last one set; presentation() is what is seen at the present time.
//
// Geometry. The frame is in the coordinates of the view the layer is added
// to; the transform turns and scales the picture about the frame's centre
// and is projected onto the view's plane. The picture is stretched to the
// frame and always drawn upright. A single-sided layer is not drawn while
// its back faces the viewer. Main thread only.
#pragma once

#include "UX/toolkit/UXAnimation.h"

#include <QImage>
#include <QMatrix4x4>
#include <QPointer>
#include <QRectF>

#include <memory>
#include <optional>

class QWidget;
class UXLayerOverlay;

// A 3-D transform as the kit builds them: a perspective, then a translation,
// a rotation about one axis and a scale (applied to a point in the reverse
// order). Kept in parts so that an animation turns through the angle rather
// than blending matrices.
struct UXTransform3D
{
    double m34 = 0; // perspective: w = 1 + m34 · z
    double tx = 0, ty = 0, tz = 0;
    double angle = 0; // radians, about (ax, ay, az)
    double ax = 0, ay = 0, az = 1;
    double sx = 1, sy = 1, sz = 1;

    static UXTransform3D identity() { return {}; }
    static UXTransform3D translation(double x, double y, double z);
    static UXTransform3D scale(double x, double y, double z);
    // This transform with its rotation set to angle about the axis.
    UXTransform3D rotated(double angle, double x, double y, double z) const;

    bool isIdentity() const;
    // Column vectors: p' = matrix() · p.
    QMatrix4x4 matrix() const;
    // Each part moved linearly by t (0..1); the axis is the one of the side
    // that turns.
    static UXTransform3D interpolated(const UXTransform3D &from, const UXTransform3D &to, double t);

    bool operator==(const UXTransform3D &other) const = default;
};

// What a layer shows: the animatable properties at one time.
struct UXLayerState
{
    QRectF frame;
    double opacity = 1;
    UXTransform3D transform;
    double zPosition = 0;
};

class UXLayer
{
public:
    static std::shared_ptr<UXLayer> layer();
    // A layer with a picture, its frame (0, 0) and the picture's size in points.
    static std::shared_ptr<UXLayer> layerWithContents(const QImage &image);
    ~UXLayer();
    UXLayer(const UXLayer &) = delete;
    UXLayer &operator=(const UXLayer &) = delete;

    const QImage &contents() const { return m_Contents; }
    void setContents(const QImage &image);

    // Model values: the last ones set.
    QRectF frame() const { return m_Frame.model; }
    void setFrame(const QRectF &frame);
    double opacity() const { return m_Opacity.model; }
    void setOpacity(double opacity);
    UXTransform3D transform() const { return m_Transform.model; }
    void setTransform(const UXTransform3D &transform);
    double zPosition() const { return m_ZPosition.model; }
    void setZPosition(double zPosition);
    // Not animated. Layers are double-sided unless told otherwise.
    bool isDoubleSided() const { return m_DoubleSided; }
    void setDoubleSided(bool doubleSided);

    // What is seen at the scheduler's present time.
    UXLayerState presentation() const;
    // Whether an animation still runs at the present time.
    bool isAnimating() const;
    // Ends every animation: the model values show at once.
    void removeAllAnimations();

    // The view the layer is shown over (see UXLayerOverlay), or null.
    QWidget *superlayerView() const;
    void removeFromSuperlayer();

private:
    friend class UXLayerOverlay;
    UXLayer() = default;

    template <class T>
    struct Property
    {
        T model{};
        struct Animation
        {
            T from;
            double start;
            double duration;
            UXAnimationCurve curve;
        };
        std::optional<Animation> animation;
    };
    template <class T>
    void set(Property<T> &property, const T &value);
    template <class T>
    static T valueAt(const Property<T> &property, double now);
    void changed();

    QImage m_Contents;
    Property<QRectF> m_Frame;
    Property<double> m_Opacity{1.0, std::nullopt};
    Property<UXTransform3D> m_Transform;
    Property<double> m_ZPosition;
    bool m_DoubleSided = true;
    QPointer<UXLayerOverlay> m_Overlay;
};

// The calling thread's transaction: whether property changes of layers
// animate, for how long and along which curve. Outside any scope actions are
// disabled. Scopes nest; each puts back what it found.
struct UXTransactionState
{
    bool disableActions = true;
    double animationDuration = 0;
    UXAnimationCurve timingFunction = UXAnimationCurveDefault;
};

class UXTransactionScope
{
public:
    explicit UXTransactionScope(const UXTransactionState &state);
    ~UXTransactionScope();
    UXTransactionScope(const UXTransactionScope &) = delete;
    UXTransactionScope &operator=(const UXTransactionScope &) = delete;

    static const UXTransactionState &current();

private:
    UXTransactionState m_Previous;
};
