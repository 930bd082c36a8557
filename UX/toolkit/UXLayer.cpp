/*
 * Keeps a layer's drawable state and animates changes to it by time. A setter stores the target in
 * the model at once and, if the thread's current transaction asks for animation, records the
 * starting value, time and curve beside it. No timer steps the values here: presentation()
 * computes them from the scheduler's clock whenever it is asked. UXTransactionScope sets the
 * transaction for its lifetime, and changed() asks the overlay holding the layer to repaint.
 */
#include "UX/toolkit/UXLayer.h"

#include "UX/toolkit/UXLayerOverlay.h"
#include "base/KRScheduler.h"

#include <algorithm>
#include <cmath>

// --- UXTransform3D --------------------------------------------------------------

UXTransform3D UXTransform3D::translation(double x, double y, double z)
{
    UXTransform3D t;
    t.tx = x;
    t.ty = y;
    t.tz = z;
    return t;
}

UXTransform3D UXTransform3D::scale(double x, double y, double z)
{
    UXTransform3D t;
    t.sx = x;
    t.sy = y;
    t.sz = z;
    return t;
}

UXTransform3D UXTransform3D::rotated(double angleRadians, double x, double y, double z) const
{
    UXTransform3D t = *this;
    t.angle = angleRadians;
    t.ax = x;
    t.ay = y;
    t.az = z;
    return t;
}

bool UXTransform3D::isIdentity() const
{
    // The axis is ignored because it has no effect at angle 0; a perspective term alone makes the
    // transform count as non-identity.
    return m34 == 0 && tx == 0 && ty == 0 && tz == 0 && angle == 0 && sx == 1 && sy == 1 && sz == 1;
}

QMatrix4x4 UXTransform3D::matrix() const
{
    QMatrix4x4 m; // identity
    // Row 3, column 2 makes w = 1 + m34 * z: with m34 = -0.002, a point at z 100 gets w 0.8 and
    // appears 1.25 times larger. QMatrix4x4 multiplies each later call on the right, so points are
    // scaled first, then rotated, translated and finally put in perspective. Reordering these
    // calls changes the picture.
    m(3, 2) = float(m34);
    m.translate(float(tx), float(ty), float(tz));
    // An all-zero axis gives no direction to turn about. QMatrix4x4::rotate takes degrees, while
    // angle is in radians.
    if (angle != 0 && (ax != 0 || ay != 0 || az != 0))
        m.rotate(float(angle * 180.0 / M_PI), float(ax), float(ay), float(az));
    m.scale(float(sx), float(sy), float(sz));
    return m;
}

UXTransform3D UXTransform3D::interpolated(const UXTransform3D &from, const UXTransform3D &to, double t)
{
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    UXTransform3D r;
    r.m34 = mix(from.m34, to.m34);
    r.tx = mix(from.tx, to.tx);
    r.ty = mix(from.ty, to.ty);
    r.tz = mix(from.tz, to.tz);
    r.angle = mix(from.angle, to.angle);
    // Axes are not blended. The target's axis applies from the start, and when the target has no
    // rotation the old axis stays, so a turn back to angle 0 unwinds about the axis it was made
    // on.
    const UXTransform3D &turning = to.angle != 0 ? to : from;
    r.ax = turning.ax;
    r.ay = turning.ay;
    r.az = turning.az;
    r.sx = mix(from.sx, to.sx);
    r.sy = mix(from.sy, to.sy);
    r.sz = mix(from.sz, to.sz);
    return r;
}

// --- Transactions ---------------------------------------------------------------

namespace {

UXTransactionState &transactionState()
{
    // Each thread has its own state, so a scope affects only layers changed on the thread that
    // opened it.
    thread_local UXTransactionState state;
    return state;
}

QRectF mixed(const QRectF &a, const QRectF &b, double t)
{
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return QRectF(mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height()));
}

double mixed(double a, double b, double t)
{
    return a + (b - a) * t;
}

UXTransform3D mixed(const UXTransform3D &a, const UXTransform3D &b, double t)
{
    return UXTransform3D::interpolated(a, b, t);
}

} // namespace

UXTransactionScope::UXTransactionScope(const UXTransactionState &state)
    : m_Previous(transactionState())
{
    // Replaces the whole state, so a nested scope inherits nothing from the outer one. Scopes must
    // end in reverse order, or a destructor puts back the wrong state.
    transactionState() = state;
}

UXTransactionScope::~UXTransactionScope()
{
    transactionState() = m_Previous;
}

const UXTransactionState &UXTransactionScope::current()
{
    return transactionState();
}

// --- UXLayer --------------------------------------------------------------------

std::shared_ptr<UXLayer> UXLayer::layer()
{
    return std::shared_ptr<UXLayer>(new UXLayer);
}

std::shared_ptr<UXLayer> UXLayer::layerWithContents(const QImage &image)
{
    auto layer = UXLayer::layer();
    layer->m_Contents = image;
    // Converts pixels to points: a 64 by 64 image with ratio 2 gets a 32 by 32 frame. The frame is
    // written straight to the model, so it does not animate even inside a transaction.
    const double ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    layer->m_Frame.model = QRectF(0, 0, image.width() / ratio, image.height() / ratio);
    return layer;
}

UXLayer::~UXLayer() = default;

void UXLayer::setContents(const QImage &image)
{
    // Takes effect at once whatever the transaction says, and does not resize the frame to the new
    // image.
    m_Contents = image;
    changed();
}

template <class T>
void UXLayer::set(Property<T> &property, const T &value)
{
    const UXTransactionState &transaction = UXTransactionScope::current();
    // Written as a negation so that a NaN duration also counts as no animation. Past this test the
    // duration is positive, which valueAt relies on when dividing by it.
    if (transaction.disableActions || !(transaction.animationDuration > 0)) {
        property.animation.reset();
    } else {
        const double now = KRScheduler::current().now();
        // The start is the value showing now, so it must be read before the model changes. If a
        // linear fade from 0 to 1 is halfway when 0 is set, the new animation starts at 0.5
        // instead of jumping to 1.
        property.animation =
            typename Property<T>::Animation{valueAt(property, now), now, transaction.animationDuration,
                                            transaction.timingFunction};
    }
    property.model = value;
    changed();
}

template <class T>
T UXLayer::valueAt(const Property<T> &property, double now)
{
    if (!property.animation)
        return property.model;
    const auto &animation = *property.animation;
    const double t = (now - animation.start) / animation.duration;
    // Returns the exact target once the time is up. The finished animation stays stored until the
    // property is set again or removeAllAnimations() runs.
    if (t >= 1 - 1e-9) // frames add up time in steps that round
        return property.model;
    // The clamp holds the starting value if the clock reads earlier than the start.
    return mixed(animation.from, property.model, UXAnimation::curveValue(animation.curve, std::max(0.0, t)));
}

void UXLayer::setFrame(const QRectF &frame)
{
    set(m_Frame, frame);
}

void UXLayer::setOpacity(double opacity)
{
    set(m_Opacity, opacity);
}

void UXLayer::setTransform(const UXTransform3D &transform)
{
    set(m_Transform, transform);
}

void UXLayer::setZPosition(double zPosition)
{
    set(m_ZPosition, zPosition);
}

void UXLayer::setDoubleSided(bool doubleSided)
{
    m_DoubleSided = doubleSided;
    changed();
}

UXLayerState UXLayer::presentation() const
{
    // One reading of the clock serves all four properties, so they belong to the same instant.
    const double now = KRScheduler::current().now();
    return {valueAt(m_Frame, now), valueAt(m_Opacity, now), valueAt(m_Transform, now), valueAt(m_ZPosition, now)};
}

bool UXLayer::isAnimating() const
{
    const double now = KRScheduler::current().now();
    auto running = [now](const auto &property) {
        // Compares times because a finished animation is still stored, so its presence alone does
        // not mean it is running.
        return property.animation && now < property.animation->start + property.animation->duration - 1e-9;
    };
    return running(m_Frame) || running(m_Opacity) || running(m_Transform) || running(m_ZPosition);
}

void UXLayer::removeAllAnimations()
{
    // Dropping the animations makes valueAt return the models, so the layer jumps to its targets
    // rather than stopping where it is.
    m_Frame.animation.reset();
    m_Opacity.animation.reset();
    m_Transform.animation.reset();
    m_ZPosition.animation.reset();
    changed();
}

QWidget *UXLayer::superlayerView() const
{
    return m_Overlay ? m_Overlay->sceneView() : nullptr;
}

void UXLayer::removeFromSuperlayer()
{
    if (UXLayerOverlay *overlay = m_Overlay)
        overlay->removeLayer(this);
}

void UXLayer::changed()
{
    // A layer outside an overlay only stores the change. This is one repaint request per change;
    // the further frames of an animation are not requested here.
    if (m_Overlay)
        m_Overlay->update();
}
