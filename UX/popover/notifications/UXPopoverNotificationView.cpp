/*
 * Lays out, styles, hit-tests and paints one notification card inside a stack. sizeToWidth()
 * measures the texts, has layout() turn the sizes into left-to-right rectangles and stores them
 * mirrored for the stack's direction; setFrameOrigin() then places the card. The pointer handlers
 * convert stack locations to card coordinates, change the hover and press flags and raise
 * m_WantsUpdateLayer. updateLayer() copies the look for those flags into m_Presented, from which
 * draw() takes its colours and shadows, so the order is size, place, update, draw. A click on the
 * close button calls m_Action at once, while one on the action button is deferred.
 */
#include "UX/popover/notifications/UXPopoverNotificationView.h"

#include "base/KRWhileAlive.h"
#include "UX/popover/notifications/UXPopoverNotificationsStackView.h"
#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/NSString+UX.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSShadow+UX.h"
#include "UX/toolkit/UXGeometry.h"
#include "base/KRPerform.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>
#include <limits>

namespace {

constexpr double kTitleFontSize = 14;
constexpr double kBodyFontSize = 12;
constexpr double kButtonFontSize = 14;
// Serves both as the height layout() gives the action button and as the height its title is
// measured in.
constexpr double kNoticeButtonHeight = 24;
constexpr double kButtonCornerRadius = 4;
constexpr double kButtonBorderWidth = 0.5;
// The hover and button shadow opacities, given as 140 and 77, are taken as
// fractions of 255.
constexpr double kHoverShadowOpacity = 140.0 / 255.0;
constexpr double kButtonShadowOpacity = 77.0 / 255.0;

UXTextAttributes textAttributes(double size, const QColor &color, UXLineBreakMode mode)
{
    UXParagraphStyle style;
    style.lineBreakMode = mode;
    return {{NSFontAttributeName, UX::systemFontOfSize(size)},
            {NSForegroundColorAttributeName, color},
            {NSParagraphStyleAttributeName, QVariant::fromValue(style)}};
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace

// --- Geometry ----------------------------------------------------------------------

double UXPopoverNotificationGeometry::titleAvailableWidth(double width)
{
    // From the close button's left edge (width − 31), less the text's left edge at 64 and a gap of
    // 8: a width of 340 gives 237.
    return (width - 31) - 64 - 8;
}

double UXPopoverNotificationGeometry::bodyWidth(double width)
{
    // The body lies below the close button's row, so it may run to 15 from the right edge: a width
    // of 340 gives 261.
    return width - 64 - 15;
}

double UXPopoverNotificationGeometry::actionButtonWidth(double titleWidth, double width)
{
    // The title gets 8 of padding on each side, is capped at the body's width and then raised to
    // the minimum, which therefore wins on a narrow card. At width 340, a title of 100 gives 116,
    // one of 20 gives 88 and one of 400 gives 261.
    return std::max(std::min(titleWidth + 16, width - 64 - 15), kMinimumButtonWidth);
}

// Stacks the parts from the top down, each placed from the bottom of the one before. At width 340
// with a title 18 high and a body 16 high, the body starts at 33 and ends at 49, so the height is
// 59; with a button, that starts at 54, ends at 78 and the height becomes 88.
UXPopoverNotificationGeometry UXPopoverNotificationGeometry::layout(double width, std::optional<QSizeF> titleSize,
                                                                   std::optional<double> bodyHeight,
                                                                   std::optional<double> buttonTitleWidth)
{
    UXPopoverNotificationGeometry g;
    g.image = QRectF(20, 15, 24, 24);
    g.closeButton = QRectF(width - 31, 10, 16, 16);
    const double titleX = g.image.x() + g.image.width() + 20;
    // A missing title still takes a line of 18 and a missing body one of 16, so the parts below
    // keep their places.
    const QSizeF title = titleSize ? *titleSize : QSizeF(titleAvailableWidth(width), 18);
    g.title = QRectF(titleX, 10, title.width(), title.height());
    g.body = QRectF(titleX, UX::maxY(g.title) + 5, bodyWidth(width), bodyHeight ? *bodyHeight : 16);
    double bottom = UX::maxY(g.body);
    if (buttonTitleWidth) {
        g.actionButton = QRectF(titleX, UX::maxY(g.body) + 5, actionButtonWidth(*buttonTitleWidth, width), kNoticeButtonHeight);
        bottom = UX::maxY(g.actionButton);
    }
    g.height = std::max(kMinimumHeight, bottom + 10);
    return g;
}

// Extends the angle's direction from the centre of the unit square to its edge, and takes the
// opposite point as the start. The y values are flipped because angles count counterclockwise
// while y runs down: 0 runs from (0, 0.5) to (1, 0.5), and 45 from the bottom left (0, 1) to the
// top right (1, 0).
std::pair<QPointF, QPointF> UXGradientPointsForAngle(double degrees)
{
    const double r = degrees * M_PI / 180;
    const double s = std::sin(r);
    const double c = std::cos(r);
    double x = 0;
    double y = 0;
    // The larger component is fixed at 1 or −1 and the other derived from the tangent, so neither
    // branch divides by a value near zero. At 270 the second branch gives y = −1 and x practically
    // 0.
    if (std::abs(c) > std::abs(s)) {
        x = c > 0 ? 1 : -1;
        y = std::tan(r) * x;
    } else {
        y = s > 0 ? 1 : -1;
        x = y / std::tan(r);
    }
    return {QPointF((1 - x) * 0.5, 1 - (1 - y) * 0.5), QPointF((x + 1) * 0.5, 1 - (y + 1) * 0.5)};
}

// --- Card ---------------------------------------------------------------------------

_UXPopoverNotificationView::_UXPopoverNotificationView(UXPopoverNotification::Ptr notification,
                                                       UXPopoverNotificationsStackView *stackView)
    : m_Notification(std::move(notification)), m_StackView(stackView),
      m_CloseButtonImage(UX::uiImageNamed(QStringLiteral("ic_close"))),
      m_AlternateCloseButtonImage(UX::uiImageNamed(QStringLiteral("ic_close_hover")))
{
    // Its parts are measured by sizeToWidth (the stack measures a card when it is shown).
    m_Frame = QRectF(0, 0, 100, UXPopoverNotificationGeometry::kMinimumHeight);
    m_Presented.backgroundColor = backgroundColor();
    // Fills the whole presented look for the idle state, so that presentedLook() is usable before
    // the first pointer event. It also leaves m_WantsUpdateLayer cleared until the card is sized
    // or placed.
    updateLayer();
}

_UXPopoverNotificationView::~_UXPopoverNotificationView() = default;

// Without a stack there is no width or direction to mirror in, and each rectangle comes out empty.
// The stack is held by a plain pointer, so it must still exist whenever this is called.
QRectF _UXPopoverNotificationView::mirrored(const QRectF &rect) const
{
    return m_StackView ? m_StackView->invertLayoutRectIfDirectionIsRightToLeft(rect) : QRectF();
}

// Measures the texts afresh on each call and stores nothing. A missing text and an empty one are
// both passed on as absent, which selects the default sizes in layout().
UXPopoverNotificationGeometry _UXPopoverNotificationView::geometryForWidth(double width) const
{
    std::optional<QSizeF> titleSize;
    if (const auto title = attributedTitle(); title && !title->isEmpty()) {
        // Only the width limits the measurement; the practically endless height lets the text
        // report what it needs.
        const QRectF measured = UX::boundingRectWithSize(
            *title, QSizeF(UXPopoverNotificationGeometry::titleAvailableWidth(width), std::numeric_limits<double>::max()));
        titleSize = measured.size();
    }
    std::optional<double> bodyHeight;
    if (const auto body = attributedBody(); body && !body->isEmpty()) {
        bodyHeight = UX::boundingRectWithSize(
                         *body, QSizeF(UXPopoverNotificationGeometry::bodyWidth(width), std::numeric_limits<double>::max()))
                         .height();
    }
    std::optional<double> buttonTitleWidth;
    if (hasAction())
        buttonTitleWidth = UX::widthForFont(m_Notification->request().action()->title(),
                                            UX::systemFontOfSize(kButtonFontSize), kNoticeButtonHeight);
    return UXPopoverNotificationGeometry::layout(width, titleSize, bodyHeight, buttonTitleWidth);
}

// This and the four methods after it answer for any width without touching the stored frames, but
// each call measures all the texts again.
QRectF _UXPopoverNotificationView::imageBoundingRectForWidth(double width) const
{
    return mirrored(geometryForWidth(width).image);
}

QRectF _UXPopoverNotificationView::closeButtonBoundingRectForWidth(double width) const
{
    return mirrored(geometryForWidth(width).closeButton);
}

QRectF _UXPopoverNotificationView::titleBoundingRectForWidth(double width) const
{
    return mirrored(geometryForWidth(width).title);
}

QRectF _UXPopoverNotificationView::bodyBoundingRectForWidth(double width) const
{
    return mirrored(geometryForWidth(width).body);
}

QRectF _UXPopoverNotificationView::actionButtonBoundingRectForWidth(double width) const
{
    if (!hasAction())
        return QRectF();
    return mirrored(geometryForWidth(width).actionButton);
}

// Works from the stored button frame, so that has to be set first. The result is relative to the
// button, not to the card; draw() shifts it into place.
QRectF _UXPopoverNotificationView::actionButtonTitleRect() const
{
    if (!hasAction() || m_ActionButtonFrame.isEmpty())
        return QRectF();
    const QRectF bounds(QPointF(), m_ActionButtonFrame.size());
    const QString title = m_Notification->request().action()->title();
    // An empty title yields a rectangle of no size at the button's centre.
    if (title.isEmpty())
        return UXGRCenterInRect(bounds, QSizeF());
    UXTextAttributes attributes{{NSFontAttributeName, UX::systemFontOfSize(kButtonFontSize)}};
    // Takes off the 16 that actionButtonWidth() added: a title of 100 makes a button of 116 and is
    // again measured within 100. A title too long for the capped button is limited here to what
    // fits between the paddings.
    const QRectF measured = UX::boundingRectWithSize(UXAttributedString(title, attributes),
                                                     QSizeF(bounds.width() - 16, bounds.height()));
    return UXGRCenterInRect(bounds, measured.size());
}

void _UXPopoverNotificationView::applyGeometry(const UXPopoverNotificationGeometry &g)
{
    m_ImageFrame = mirrored(g.image);
    m_CloseButtonFrame = mirrored(g.closeButton);
    m_TitleFrame = mirrored(g.title);
    m_BodyFrame = mirrored(g.body);
    m_ActionButtonFrame = hasAction() ? mirrored(g.actionButton) : QRectF();
    // Must come after m_ActionButtonFrame is assigned, because the title is centred in that frame.
    m_ActionButtonTitleFrame = actionButtonTitleRect();
}

void _UXPopoverNotificationView::sizeToWidth(double width)
{
    const UXPopoverNotificationGeometry g = geometryForWidth(width);
    // Resizing puts the origin back at (0, 0), so setFrameOrigin() has to be called again
    // afterwards.
    m_Frame = QRectF(0, 0, width, g.height);
    applyGeometry(g);
    m_WantsUpdateLayer = true;
}

void _UXPopoverNotificationView::setFrameOrigin(const QPointF &origin)
{
    // The parts' frames are relative to the card, so moving it needs no new layout.
    m_Frame.moveTopLeft(origin);
    m_WantsUpdateLayer = true;
}

// Takes a snapshot of the state-dependent look. A handler that changes a flag only raises
// m_WantsUpdateLayer; the new colours and shadows appear in draw() after this has run.
void _UXPopoverNotificationView::updateLayer()
{
    m_Presented.backgroundColor = backgroundColor();
    m_Presented.backgroundShadowColor = backgroundShadowColor();
    m_Presented.backgroundShadowOffset = backgroundShadowOffset();
    m_Presented.backgroundShadowRadius = backgroundShadowRadius();
    m_Presented.backgroundShadowOpacity = float(backgroundShadowOpacity());
    m_Presented.closeButtonImage = effectiveCloseButtonImage();
    // Without an action the button's fields keep their earlier values, which does no harm as
    // draw() then skips the button.
    if (hasAction()) {
        m_Presented.actionButtonShadowColor = actionButtonShadowColor();
        m_Presented.actionButtonShadowOffset = actionButtonShadowOffset();
        m_Presented.actionButtonShadowRadius = actionButtonShadowRadius();
        m_Presented.actionButtonShadowOpacity = float(actionButtonShadowOpacity());
        m_Presented.actionButtonBorderColor = actionButtonBorderColor();
        m_Presented.actionButtonFillColors = actionButtonFillColors();
        m_Presented.actionButtonTitleColor = actionButtonTitleColor();
    }
    m_WantsUpdateLayer = false;
}

// --- Look -------------------------------------------------------------------------------

std::optional<UXAttributedString> _UXPopoverNotificationView::attributedTitle() const
{
    if (!m_Notification)
        return std::nullopt;
    const UXPopoverNotificationContent &content = m_Notification->request().content();
    const UXTextAttributes attributes =
        textAttributes(kTitleFontSize, UX::velkaPopoverTitleColor(), UXLineBreakByTruncatingTail);
    if (content.attributedTitle())
        return content.attributedTitle();
    if (content.title().isNull())
        return std::nullopt;
    return UXAttributedString(content.title(), attributes);
}

// Follows the same order as attributedTitle(), but a plain body wraps at words, so its measured
// height grows with its length and pushes the button down.
std::optional<UXAttributedString> _UXPopoverNotificationView::attributedBody() const
{
    if (!m_Notification)
        return std::nullopt;
    const UXPopoverNotificationContent &content = m_Notification->request().content();
    if (content.attributedBody())
        return content.attributedBody();
    if (content.body().isNull())
        return std::nullopt;
    return UXAttributedString(content.body(), textAttributes(kBodyFontSize, UX::velkaPopoverInformationLabelColor(),
                                                             UXLineBreakByWordWrapping));
}

// In the button's own coordinates, inset by half a unit on each side: a button of 116 by 24 gives
// (0.5, 0.5, 115, 23).
QRectF _UXPopoverNotificationView::actionButtonInnerShadowRect() const
{
    return QRectF(QPointF(), m_ActionButtonFrame.size()).adjusted(0.5, 0.5, -0.5, -0.5);
}

QImage _UXPopoverNotificationView::effectiveCloseButtonImage() const
{
    // The alternate image depends on the press, not on the hover, although its resource is named
    // for hovering.
    return m_IsCloseButtonPressed ? m_AlternateCloseButtonImage : m_CloseButtonImage;
}

// The transparent colour is also the signal for draw() to leave out the background together with
// its shadow.
QColor _UXPopoverNotificationView::backgroundColor() const
{
    return m_IsMouseOver ? UX::velkaPopoverControlHoverColor() : QColor(Qt::transparent);
}

QColor _UXPopoverNotificationView::backgroundShadowColor() const
{
    return m_IsMouseOver ? UX::velkaPopoverShadowColor() : QColor(Qt::transparent);
}

QSizeF _UXPopoverNotificationView::backgroundShadowOffset() const
{
    // draw() negates the height when it builds the shadow, as it does for the action button's
    // offset.
    return m_IsMouseOver ? QSizeF(0, 4) : QSizeF(0, 0);
}

double _UXPopoverNotificationView::backgroundShadowRadius() const
{
    return m_IsMouseOver ? 6 : 0;
}

double _UXPopoverNotificationView::backgroundShadowOpacity() const
{
    return m_IsMouseOver ? kHoverShadowOpacity : 0;
}

QColor _UXPopoverNotificationView::actionButtonTitleColor() const
{
    // Tested before the press, so a button disabled while it is held down turns grey at once.
    // actionButtonFillColors() uses the same order, which keeps title and fill in step.
    if (hasAction() && !isActionEnabled())
        return UX::velkaInactiveControlTitleColor(); // as a push button that is not enabled
    return m_IsActionButtonPressed ? UX::velkaDefaultButtonTitleColor() : UX::velkaPopoverTitleColor();
}

std::pair<QColor, QColor> _UXPopoverNotificationView::actionButtonFillColors() const
{
    if (hasAction() && !isActionEnabled())
        return {UX::colorWithDeviceU8_RGBA(246, 246, 246, 255), UX::colorWithDeviceU8_RGBA(229, 229, 229, 255)};
    if (m_IsActionButtonPressed) {
        const QColor green = UX::colorWithDeviceU8_RGBA(90, 154, 47, 255);
        // The same colour at both ends turns the gradient into a flat fill.
        return {green, green};
    }
    return {UX::colorWithDeviceU8_RGBA(255, 255, 255, 255), UX::colorWithDeviceU8_RGBA(238, 238, 238, 255)};
}

QColor _UXPopoverNotificationView::actionButtonBorderColor() const
{
    return m_IsActionButtonPressed ? UX::velkaPushedGreenButtonBorderColor() : UX::velkaButtonBorderColor();
}

QColor _UXPopoverNotificationView::actionButtonShadowColor() const
{
    return m_IsActionButtonPressed ? QColor(Qt::transparent) : UX::velkaButtonShadowColor();
}

QSizeF _UXPopoverNotificationView::actionButtonShadowOffset() const
{
    return m_IsActionButtonPressed ? QSizeF(0, 0) : QSizeF(0, 1);
}

double _UXPopoverNotificationView::actionButtonShadowRadius() const
{
    return m_IsActionButtonPressed ? 0 : 2;
}

double _UXPopoverNotificationView::actionButtonShadowOpacity() const
{
    return m_IsActionButtonPressed ? 0 : kButtonShadowOpacity;
}

// Relative to the button, like the rectangle it is built from; draw() translates it to the
// button's place in the card.
QPainterPath _UXPopoverNotificationView::actionButtonInnerShadowPath() const
{
    return UX::bezierPathWithRoundedRect(actionButtonInnerShadowRect(), 2.5);
}

QColor _UXPopoverNotificationView::actionButtonInnerShadowColor() const
{
    return UX::velkaPushedGreenButtonShadowColor();
}

QSizeF _UXPopoverNotificationView::actionButtonInnerShadowOffset() const
{
    return QSizeF(0, 2);
}

double _UXPopoverNotificationView::actionButtonInnerShadowRadius() const
{
    return 3;
}

// --- Pointer ---------------------------------------------------------------------------

QPointF _UXPopoverNotificationView::cardPoint(const QPointF &location) const
{
    return location - m_Frame.topLeft();
}

// Expects a point already converted by cardPoint(). QRectF counts its edges as inside, and an
// empty rectangle contains no point.
bool _UXPopoverNotificationView::isInside(const QPointF &point) const
{
    return QRectF(QPointF(), m_Frame.size()).contains(point);
}

void _UXPopoverNotificationView::mouseEntered(const QPointF &location)
{
    if (m_IsMouseOver)
        return;
    // The location decides, not the event: an enter reported for a point outside the card does not
    // switch the hover on.
    m_IsMouseOver = isInside(cardPoint(location));
    m_WantsUpdateLayer = true;
}

void _UXPopoverNotificationView::mouseExited(const QPointF &location)
{
    if (!m_IsMouseOver)
        return;
    m_IsMouseOver = isInside(cardPoint(location));
    // Leaving the card cancels a pending press, so a later release does not count as a click. If
    // the point is in fact still inside, hover and presses stay.
    if (!m_IsMouseOver) {
        m_IsCloseButtonPressed = false;
        m_IsActionButtonPressed = false;
    }
    m_WantsUpdateLayer = true;
}

void _UXPopoverNotificationView::mouseMoved(const QPointF &location)
{
    m_IsMouseOver = isInside(cardPoint(location));
    m_WantsUpdateLayer = true;
}

void _UXPopoverNotificationView::mouseDragged(const QPointF &location)
{
    const QPointF point = cardPoint(location);
    m_IsMouseOver = isInside(point);
    // Dragging off a button cancels its press for good: coming back with the pointer still held
    // does not restore it, as only mouseDown() sets the flag.
    if (m_IsCloseButtonPressed && !m_CloseButtonFrame.contains(point))
        m_IsCloseButtonPressed = false;
    if (m_IsActionButtonPressed && !m_ActionButtonFrame.contains(point))
        m_IsActionButtonPressed = false;
    m_WantsUpdateLayer = true;
}

void _UXPopoverNotificationView::mouseDown(const QPointF &location)
{
    const QPointF point = cardPoint(location);
    if (!isInside(point))
        return;
    if (!m_IsCloseButtonPressed && m_CloseButtonFrame.contains(point)) {
        m_IsCloseButtonPressed = true;
        m_WantsUpdateLayer = true;
    }
    // isActionEnabled() is also false without an action, so neither a missing nor a disabled
    // button can become pressed.
    if (isActionEnabled() && !m_IsActionButtonPressed && m_ActionButtonFrame.contains(point)) {
        m_IsActionButtonPressed = true;
        m_WantsUpdateLayer = true;
    }
}

void _UXPopoverNotificationView::mouseUp(const QPointF &location)
{
    const QPointF point = cardPoint(location);
    // A release outside the card triggers nothing and leaves the press flags alone; clearing them
    // is the work of mouseDragged() and mouseExited().
    if (!isInside(point))
        return;
    // Members are read again after m_Action returns, so this reference has to last to the end of
    // the method. shared_from_this() requires the card to be owned by a shared_ptr.
    const auto self = shared_from_this(); // the close action drops the card from the stack
    if (m_IsCloseButtonPressed && m_CloseButtonFrame.contains(point)) {
        // The state is reset before the action runs, so the action already sees a card that is
        // neither pressed nor hovered.
        m_IsCloseButtonPressed = false;
        m_IsMouseOver = false;
        m_WantsUpdateLayer = true;
        if (m_Action)
            m_Action(*this);
    }
    if (m_IsActionButtonPressed && m_ActionButtonFrame.contains(point)) {
        m_IsActionButtonPressed = false;
        m_IsMouseOver = false;
        m_WantsUpdateLayer = true;
        performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, [](const auto &card) {
            // Checked again because the action may have been disabled or removed between the click
            // and this later turn.
            if (!card->isActionEnabled())
                return;
            // An action may come without a block; the click then only resets the look.
            if (const auto &block = card->m_Notification->request().action()->actionBlock())
                block();
        }));
    }
}

// --- Drawing -----------------------------------------------------------------------------

void _UXPopoverNotificationView::draw(QPainter &painter) const
{
    const Look &look = m_Presented;
    const QRectF frame = m_Frame;
    // The background is painted before the translation below, because m_Frame is in the stack's
    // coordinates while the parts' frames are in the card's.
    if (look.backgroundColor.alpha() > 0) {
        const UXShadow shadow{withOpacity(look.backgroundShadowColor, look.backgroundShadowOpacity),
                              QSizeF(look.backgroundShadowOffset.width(), -look.backgroundShadowOffset.height()),
                              look.backgroundShadowRadius};
        UX::drawWithShadow(painter, shadow, frame, [&](QPainter &p) { UXFillRect(p, look.backgroundColor, frame); });
    }
    painter.save();
    painter.translate(frame.topLeft());
    const QImage &image = m_Notification->request().content().image();
    if (!image.isNull())
        UX::drawInRect(painter, image, m_ImageFrame, 1.0);
    if (!look.closeButtonImage.isNull())
        UX::drawInRect(painter, look.closeButtonImage, m_CloseButtonFrame, 1.0);
    if (const auto title = attributedTitle())
        UX::drawInMeasuredRect(*title, &painter, m_TitleFrame);
    if (const auto body = attributedBody())
        UX::drawInMeasuredRect(*body, &painter, m_BodyFrame);
    if (hasAction() && !m_ActionButtonFrame.isEmpty()) {
        const QRectF button = m_ActionButtonFrame;
        const QPainterPath path = UX::bezierPathWithRoundedRect(button, kButtonCornerRadius);
        // 270 runs from top to bottom, with the first fill colour at the top. For a button at (64,
        // 54, 116, 24) the gradient goes from (122, 54) to (122, 78).
        const auto [start, end] = UXGradientPointsForAngle(270);
        QLinearGradient gradient(button.x() + start.x() * button.width(), button.y() + start.y() * button.height(),
                                 button.x() + end.x() * button.width(), button.y() + end.y() * button.height());
        gradient.setColorAt(0, look.actionButtonFillColors.first);
        gradient.setColorAt(1, look.actionButtonFillColors.second);
        const UXShadow shadow{withOpacity(look.actionButtonShadowColor, look.actionButtonShadowOpacity),
                              QSizeF(look.actionButtonShadowOffset.width(), -look.actionButtonShadowOffset.height()),
                              look.actionButtonShadowRadius};
        UX::drawWithShadow(painter, shadow, button.adjusted(-1, -1, 1, 1), [&](QPainter &p) {
            // The border stroked after the fill is inset by 0.25, half its width of 0.5, so that
            // its outer edge falls on the button's edge.
            p.fillPath(path, gradient);
            UX::strokePath(p, UX::bezierPathWithRoundedRect(button.adjusted(0.25, 0.25, -0.25, -0.25),
                                                            kButtonCornerRadius),
                           look.actionButtonBorderColor, kButtonBorderWidth);
        });
        if (m_IsActionButtonPressed) {
            // The inner shadow: a ring around the button casting its shadow inwards.
            QColor c = actionButtonInnerShadowColor();
            // The alpha is taken out of the colour and applied once as the painter's opacity; left
            // in, it would weaken both the ring and the shadow derived from it.
            const double alpha = c.alphaF();
            c.setAlphaF(1);
            const QPainterPath inner = actionButtonInnerShadowPath().translated(button.topLeft());
            QPainterPath ring;
            ring.addRect(button.adjusted(-6, -6, 6, 6));
            // Cutting the inner path out of a rectangle 6 larger on each side leaves a solid frame
            // whose hole is the button's inside.
            ring = ring.subtracted(inner);
            painter.save();
            // The clip hides the ring itself, leaving visible just the shadow that falls into the
            // hole. It replaces any clip set before, which the restore() below brings back along
            // with the opacity.
            painter.setClipPath(inner);
            painter.setOpacity(alpha);
            UX::drawWithShadow(painter,
                               UXShadow{c, QSizeF(actionButtonInnerShadowOffset().width(),
                                                  -actionButtonInnerShadowOffset().height()),
                                        actionButtonInnerShadowRadius()},
                               button.adjusted(-6, -6, 6, 6), [&](QPainter &p) { UX::fillPath(p, ring, c); });
            painter.restore();
        }
        const QString title = m_Notification->request().action()->title();
        UXTextAttributes attributes = textAttributes(kButtonFontSize, look.actionButtonTitleColor,
                                                     UXLineBreakByTruncatingMiddle);
        // The stored title frame is relative to the button, so it is moved by the button's origin
        // to reach card coordinates.
        UX::drawInMeasuredRect(UXAttributedString(title, attributes), &painter,
                               m_ActionButtonTitleFrame.translated(button.topLeft()));
    }
    painter.restore();
}
