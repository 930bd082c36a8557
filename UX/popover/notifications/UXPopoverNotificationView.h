// _UXPopoverNotificationView: one card of the popover's notification stack.
// Not a view: a plain object with a frame in the stack view's (flipped)
// coordinates that the stack sizes, places, draws and feeds with pointer
// locations. It keeps its own hover and press state, sends its close action
// to the stack, and runs the notice's action block on a later turn when its
// button is clicked (press and release over the button); a button that is
// not enabled is drawn greyed and takes no press.
//
//   auto card = std::make_shared<_UXPopoverNotificationView>(notification, stack);
//   card->sizeToWidth(stack->bounds().width());
//   card->setAction([](_UXPopoverNotificationView &closed) { ... remove it ... });
//   card->mouseDown(point); card->mouseUp(point);      // stack coordinates
//
// Geometry (left to right, y down, W the card width; every rectangle is
// mirrored within the stack's width in a right-to-left layout):
//
// | element       | x              | y                    | width                          | height   |
// |---------------|----------------|----------------------|--------------------------------|----------|
// | image         | 20             | 15                   | 24                             | 24       |
// | close button  | W − 31         | 10                   | 16                             | 16       |
// | title         | 64             | 10                   | measured, at most W − 103      | measured |
// | body          | 64             | title bottom + 5     | W − 79                         | measured |
// | action button | 64             | body bottom + 5      | max(min(t + 16, W − 79), 88)   | 24       |
//
// Card height: max(55, last element's bottom + 10). Look changes are
// recorded in the presented look by updateLayer(), which the stack calls for
// cards whose wantsUpdateLayer() is set. Main thread only.
#pragma once

#include "UX/popover/notifications/UXPopoverNotification.h"
#include "UX/text/UXAttributedString.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class UXPopoverNotificationsStackView;

// The card's rectangles for a width, left to right, from the measured sizes.
struct UXPopoverNotificationGeometry
{
    static constexpr double kMinimumHeight = 55;
    static constexpr double kMinimumButtonWidth = 88;

    QRectF image;
    QRectF closeButton;
    QRectF title;
    QRectF body;
    QRectF actionButton; // empty without an action
    double height = kMinimumHeight;

    // titleSize: the title measured in the available width (none: no title);
    // bodyHeight: the body measured in its width (none: no body);
    // buttonTitleWidth: the action title's width (none: no action).
    static UXPopoverNotificationGeometry layout(double width, std::optional<QSizeF> titleSize,
                                                std::optional<double> bodyHeight,
                                                std::optional<double> buttonTitleWidth);
    static double titleAvailableWidth(double width);
    static double bodyWidth(double width);
    static double actionButtonWidth(double titleWidth, double width);
};

// Start and end points, in unit coordinates, of a gradient running at the
// angle (degrees): 270 runs from (0.5, 0) to (0.5, 1).
std::pair<QPointF, QPointF> UXGradientPointsForAngle(double degrees);

class _UXPopoverNotificationView : public std::enable_shared_from_this<_UXPopoverNotificationView>
{
public:
    using Action = std::function<void(_UXPopoverNotificationView &card)>;

    // The look the card shows, as updateLayer() last applied it.
    struct Look
    {
        QColor backgroundColor;
        QColor backgroundShadowColor;
        QSizeF backgroundShadowOffset;
        double backgroundShadowRadius = 0;
        double backgroundShadowOpacity = 0;
        QImage closeButtonImage;
        QColor actionButtonTitleColor;
        std::pair<QColor, QColor> actionButtonFillColors;
        QColor actionButtonBorderColor;
        QColor actionButtonShadowColor;
        QSizeF actionButtonShadowOffset;
        double actionButtonShadowRadius = 0;
        double actionButtonShadowOpacity = 0;
    };

    _UXPopoverNotificationView(UXPopoverNotification::Ptr notification, UXPopoverNotificationsStackView *stackView);
    ~_UXPopoverNotificationView();
    _UXPopoverNotificationView(const _UXPopoverNotificationView &) = delete;
    _UXPopoverNotificationView &operator=(const _UXPopoverNotificationView &) = delete;

    const UXPopoverNotification::Ptr &notification() const { return m_Notification; }
    bool hasAction() const { return m_Notification && m_Notification->request().action().has_value(); }
    // The button takes presses (it has one and it is enabled).
    bool isActionEnabled() const { return hasAction() && m_Notification->request().action()->isEnabled(); }

    // In the stack view's coordinates.
    QRectF frame() const { return m_Frame; }
    void sizeToWidth(double width);
    void setFrameOrigin(const QPointF &origin);

    // The close button's action (the stack's).
    const Action &action() const { return m_Action; }
    void setAction(Action action) { m_Action = std::move(action); }

    bool wantsUpdateLayer() const { return m_WantsUpdateLayer; }
    void setWantsUpdateLayer(bool wants) { m_WantsUpdateLayer = wants; }
    void updateLayer();
    const Look &presentedLook() const { return m_Presented; }

    // Rectangles in the card's own coordinates (zero without a stack view).
    QRectF imageBoundingRectForWidth(double width) const;
    QRectF closeButtonBoundingRectForWidth(double width) const;
    QRectF titleBoundingRectForWidth(double width) const;
    QRectF bodyBoundingRectForWidth(double width) const;
    QRectF actionButtonBoundingRectForWidth(double width) const;
    // Inside the action button.
    QRectF actionButtonTitleRect() const;

    // The sublayers' frames as last set (card coordinates).
    QRectF imageFrame() const { return m_ImageFrame; }
    QRectF closeButtonFrame() const { return m_CloseButtonFrame; }
    QRectF titleFrame() const { return m_TitleFrame; }
    QRectF bodyFrame() const { return m_BodyFrame; }
    QRectF actionButtonFrame() const { return m_ActionButtonFrame; }

    // The look by state.
    std::optional<UXAttributedString> attributedTitle() const;
    std::optional<UXAttributedString> attributedBody() const;
    QRectF actionButtonInnerShadowRect() const;
    QImage effectiveCloseButtonImage() const;
    QColor backgroundColor() const;
    QColor backgroundShadowColor() const;
    QSizeF backgroundShadowOffset() const;
    double backgroundShadowRadius() const;
    double backgroundShadowOpacity() const;
    QColor actionButtonTitleColor() const;
    std::pair<QColor, QColor> actionButtonFillColors() const;
    QColor actionButtonBorderColor() const;
    QColor actionButtonShadowColor() const;
    QSizeF actionButtonShadowOffset() const;
    double actionButtonShadowRadius() const;
    double actionButtonShadowOpacity() const;
    QPainterPath actionButtonInnerShadowPath() const;
    QColor actionButtonInnerShadowColor() const;
    QSizeF actionButtonInnerShadowOffset() const;
    double actionButtonInnerShadowRadius() const;

    bool isMouseOver() const { return m_IsMouseOver; }
    bool isCloseButtonPressed() const { return m_IsCloseButtonPressed; }
    bool isActionButtonPressed() const { return m_IsActionButtonPressed; }

    // Pointer handlers; the location is in the stack view's coordinates.
    void mouseEntered(const QPointF &location);
    void mouseExited(const QPointF &location);
    void mouseMoved(const QPointF &location);
    void mouseDragged(const QPointF &location);
    void mouseDown(const QPointF &location);
    void mouseUp(const QPointF &location);

    // Draws the card at its frame (stack view coordinates, y down).
    void draw(QPainter &painter) const;

private:
    QRectF mirrored(const QRectF &rect) const;
    UXPopoverNotificationGeometry geometryForWidth(double width) const;
    QPointF cardPoint(const QPointF &location) const;
    bool isInside(const QPointF &point) const;
    void applyGeometry(const UXPopoverNotificationGeometry &geometry);

    UXPopoverNotification::Ptr m_Notification;
    UXPopoverNotificationsStackView *m_StackView;
    QRectF m_Frame;
    QRectF m_ImageFrame;
    QRectF m_CloseButtonFrame;
    QRectF m_TitleFrame;
    QRectF m_BodyFrame;
    QRectF m_ActionButtonFrame;
    QRectF m_ActionButtonTitleFrame; // in the button
    QImage m_CloseButtonImage;
    QImage m_AlternateCloseButtonImage;
    bool m_IsMouseOver = false;
    bool m_IsCloseButtonPressed = false;
    bool m_IsActionButtonPressed = false;
    bool m_WantsUpdateLayer = false;
    Action m_Action;
    Look m_Presented;
};
