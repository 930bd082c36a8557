/*
 * Draws a group of two buttons, dashboard and notifications, with an oval badge showing the number
 * of notifications beside the content. The buttons are made on first need, by appearing, drawing
 * or a question about the geometry. The badge and its text are computed for left to right and
 * mirrored once, as the last step, so the intermediate rectangles must stay unmirrored.
 */
#include "UX/popover/UXDashboardNotificationsSwitcher.h"

#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSGradient+UX.h"
#include "UX/toolkit/NSView+UXTextDrawing.h"

#include <QPainter>

#include <algorithm>

namespace UXSwitcherBadge {

// The widest the badge may be: the room to the right of the content less a margin. With a width of
// 300 and content from 20 to 220, that is 80 less kLimitMargin. It goes negative when the content
// leaves too little room.
double limit(double width, const QRectF &contentRect)
{
    return UX::roundHalfAway(width - contentRect.x() - contentRect.width() - kLimitMargin);
}

// The width is one kDigitWidth per digit plus one for the ends, so 7 takes two and 12 takes three,
// up to the limit. A count of 0, or a limit of 0 or less, gives an empty rectangle, which the
// callers take as no badge.
QRectF badgeRect(const QSizeF &bounds, const QRectF &contentRect, quint64 count, bool dashboardSelected)
{
    if (count == 0)
        return QRectF();
    const double characters = QString::number(count).size();
    const double right = contentRect.x() + contentRect.width();
    const double x = dashboardSelected ? right - kDashboardShift : right;
    const double width = std::min(kDigitWidth * characters + kDigitWidth, limit(bounds.width(), contentRect));
    return QRectF(x, bounds.height() - kTopOffset, width, kHeight);
}

QRectF textRect(const QRectF &badge, const QSizeF &textSize, double limit)
{
    // A long number is held to the limit less one kDigitWidth, so even the widest badge keeps some
    // space around its text.
    const QSizeF size(std::min(textSize.width(), limit - kDigitWidth), textSize.height());
    return UXGRCenterInRect(badge, size).translated(0, 1);
}

} // namespace UXSwitcherBadge

UXDashboardNotificationsSwitcher::UXDashboardNotificationsSwitcher(const QRectF &frame, QWidget *parent)
    : UXFlatButtonGroup(frame, parent)
{
}

void UXDashboardNotificationsSwitcher::makeContentIfNeeded() const
{
    if (m_ContentMade)
        return;
    auto *self = const_cast<UXDashboardNotificationsSwitcher *>(this);
    // Set before the buttons are made, so that a call coming back here while they are added
    // returns at once instead of making them again.
    self->m_ContentMade = true;
    self->initializeContent();
    // A selection made before the items existed.
    self->selectItemWithTag(selectedTag());
}

void UXDashboardNotificationsSwitcher::viewDidAppear()
{
    makeContentIfNeeded();
    UXFlatButtonGroup::viewDidAppear();
}

void UXDashboardNotificationsSwitcher::initializeContent()
{
    const QList<std::pair<long, QString>> items = {{kDashboardTag, UX::localizedString("Dashboard")},
                                                   {kNotificationsTag, UX::localizedString("Notifications")}};
    for (const auto &[tag, title] : items) {
        auto *button = new UXPopoverFlatButton(QRectF(0, 0, kItemWidth, kItemHeight));
        button->setFont(UX::velkaPopoverDashbordSwitcherButtonTitleFont());
        UXFlatButtonGroup::addButton(button, title, tag);
    }
}

void UXDashboardNotificationsSwitcher::setNotificationsCount(quint64 count)
{
    if (count == m_NotificationsCount)
        return;
    m_NotificationsCount = count;
    setNeedsDisplay();
}

// The area of the buttons in left-to-right coordinates: the first item's frame is mirrored back to
// find the origin. The size is the intrinsic one less 20 each way, so 240 × 44 gives 220 × 24.
QRectF UXDashboardNotificationsSwitcher::contentRect() const
{
    makeContentIfNeeded();
    const QSizeF intrinsic = intrinsicContentSize();
    const QSizeF size(intrinsic.width() - 20, intrinsic.height() - 20);
    const QList<UXView *> items = subviews();
    if (items.isEmpty())
        return QRectF(QPointF(20, 10), size);
    return QRectF(invertLayoutRectIfDirectionIsRightToLeft(items.first()->frame()).topLeft(), size);
}

UXTextAttributes UXDashboardNotificationsSwitcher::notificationsCountStringAttributes()
{
    UXParagraphStyle paragraph;
    paragraph.alignment = Qt::AlignHCenter;
    // A number wider than its rectangle loses digits from the middle and keeps its first and last
    // ones.
    paragraph.lineBreakMode = UXLineBreakByTruncatingMiddle;
    return {{NSFontAttributeName, UX::systemFontOfSize(12)},
            {NSForegroundColorAttributeName, QColor(Qt::white)},
            {NSParagraphStyleAttributeName, QVariant::fromValue(paragraph)}};
}

// Any selection other than notifications counts as the dashboard here and shifts the badge to the
// left.
QRectF UXDashboardNotificationsSwitcher::ltrBadgeRect() const
{
    return UXSwitcherBadge::badgeRect(bounds().size(), contentRect(), m_NotificationsCount,
                                      selectedTag() != kNotificationsTag);
}

QRectF UXDashboardNotificationsSwitcher::badgeRect() const
{
    const QRectF rect = ltrBadgeRect();
    return rect.isEmpty() ? rect : invertLayoutRectIfDirectionIsRightToLeft(rect);
}

// Starts from the unmirrored badge, since the result is mirrored at the end; starting from
// badgeRect would mirror it twice.
QRectF UXDashboardNotificationsSwitcher::badgeTextRect() const
{
    const QRectF badge = ltrBadgeRect();
    if (badge.isEmpty())
        return QRectF();
    const UXAttributedString text(QString::number(m_NotificationsCount), notificationsCountStringAttributes());
    // Measured without bounds to get the number's natural width, which textRect then cuts to the
    // limit.
    const QSizeF size = UX::boundingRectWithSize(text, QSizeF(UXTextLayoutUnlimited, UXTextLayoutUnlimited)).size();
    const double limit = UXSwitcherBadge::limit(bounds().width(), contentRect());
    return invertLayoutRectIfDirectionIsRightToLeft(UXSwitcherBadge::textRect(badge, size, limit));
}

void UXDashboardNotificationsSwitcher::drawRect(QPainter &painter, const QRectF &dirtyRect)
{
    makeContentIfNeeded();
    // The buttons are drawn first, because the badge may overlap them and has to lie on top.
    UXFlatButtonGroup::drawRect(painter, dirtyRect);
    const QRectF badge = badgeRect();
    if (badge.isEmpty())
        return;
    painter.save();
    const QPainterPath path = UX::bezierPathWithOvalRect(badge);
    UX::strokePath(painter, path, UX::colorWithDeviceU8_RGBA(220, 89, 4, 255), 0.5);
    // Filled after the stroke, so the gradient covers whatever part of the outline falls inside
    // the oval.
    UX::velkaPopoverNotificationsCounterBackgroundGradient().drawInBezierPath(painter, path, 90);
    const UXAttributedString text(QString::number(m_NotificationsCount), notificationsCountStringAttributes());
    const QRectF rect = badgeTextRect();
    UX::drawText(painter, [&] { UX::drawInRect(text, &painter, rect); });
    painter.restore();
}
