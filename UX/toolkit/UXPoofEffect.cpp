/*
 * Plays a short puff animation in a small window of its own and paints the matching pointer. The
 * window's animation stores its progress and asks for a repaint, and each paint hands that
 * progress to drawDisappearingItem(). The same function draws the pointer, as one frame stopped
 * early in the effect. Nothing outside holds the window, so its animation's end callback has to
 * dispose of it.
 */
#include "UX/toolkit/UXPoofEffect.h"

#include "base/KRWhileAlive.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXAnimation.h"

#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <cmath>
#include <numbers>

const UXDisappearingItemStyle &UXDisappearingItemStyle::standard()
{
    static const UXDisappearingItemStyle style{UX::colorWithDeviceU8_RGBA(250, 250, 250, 235),
                                               UX::colorWithDeviceU8_RGBA(150, 150, 150, 200), 5};
    return style;
}

namespace {

// A frameless, click-through window that plays the effect once and goes.
class DisappearingItemWindow : public QWidget
{
public:
    explicit DisappearingItemWindow(const QPointF &center)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                               Qt::WindowDoesNotAcceptFocus)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
        const int side = int(UX::kDisappearingItemSide);
        // The window's corner is half a side up and left of the rounded centre: a centre of
        // (100.4, 200.6) gives a corner at (76, 177).
        setGeometry(int(std::lround(center.x())) - side / 2, int(std::lround(center.y())) - side / 2, side, side);
    }

    void play()
    {
        show();
        // The window keeps the animation in m_Animation for as long as it lives itself.
        m_Animation = UXAnimation::start(
            UX::kDisappearingItemDuration, UXAnimationCurveEaseOut,
            KR::whileAlive(this, [](const auto &self, double progress) {
                self->m_Progress = progress;
                self->update();
            }),
            KR::whileAlive(this, [](const auto &self, bool) {
                // Deletion waits for the event loop, because the window holds the animation whose
                // callback is running here.
                self->deleteLater();
            }));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        UX::drawDisappearingItem(painter, QRectF(rect()), m_Progress);
    }

private:
    double m_Progress = 0;
    std::shared_ptr<UXAnimation> m_Animation;
};

} // namespace

namespace UX {

void showDisappearingItemEffect(const QPointF &globalCenter, const QSizeF &)
{
    (new DisappearingItemWindow(globalCenter))->play();
}

// The puffs sit evenly on a circle that widens, turns by 0.6 radians and fades as progress goes
// from 0 to 1. For a side of 48, the circle's radius grows from 5.76 to 13.44 and each puff's from
// 8.16 to 11.52.
void drawDisappearingItem(QPainter &painter, const QRectF &rect, double progress)
{
    const UXDisappearingItemStyle &style = UXDisappearingItemStyle::standard();
    const double side = std::min(rect.width(), rect.height());
    const QPointF center = rect.center();
    const double t = std::clamp(progress, 0.0, 1.0);
    const double spread = side * (0.12 + 0.16 * t);
    const double radius = side * (0.17 + 0.07 * t);
    const double opacity = 1 - t;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Multiplying keeps an opacity the caller has already set.
    painter.setOpacity(painter.opacity() * opacity);
    // The rims are all stroked before any puff is filled, so the fills cover the rims inside the
    // cloud and leave mainly its outer edge. One joint loop would leave rims drawn across
    // neighbouring puffs.
    for (int i = 0; i < style.puffCount; ++i) {
        const double angle = 2 * std::numbers::pi * i / style.puffCount + t * 0.6;
        const QPointF c = center + QPointF(std::cos(angle), std::sin(angle)) * spread;
        const QPainterPath puff = bezierPathWithOvalRect(QRectF(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius));
        strokePath(painter, puff, style.strokeColor, 1);
    }
    for (int i = 0; i < style.puffCount; ++i) {
        const double angle = 2 * std::numbers::pi * i / style.puffCount + t * 0.6;
        const QPointF c = center + QPointF(std::cos(angle), std::sin(angle)) * spread;
        fillPath(painter, bezierPathWithOvalRect(QRectF(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius)),
                 style.puffColor);
    }
    painter.restore();
}

QCursor disappearingItemCursor()
{
    const double scale = imageRenderScale();
    const double side = 24;
    QPixmap pixmap(int(side * scale), int(side * scale));
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.scale(scale, scale);
        // The puff is centred at (14, 14) and reaches less than 7 points from there, which leaves
        // the hot spot at (2, 2) clear.
        drawDisappearingItem(painter, QRectF(4, 4, side - 4, side - 4), 0.2);
    }
    // The ratio is set only after painting: a painter opened on a pixmap that already had it would
    // apply the scale a second time.
    pixmap.setDevicePixelRatio(scale);
    return QCursor(pixmap, 2, 2);
}

} // namespace UX
