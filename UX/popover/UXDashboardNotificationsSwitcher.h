// UXDashboardNotificationsSwitcher: the main page's two-item switcher,
// "Dashboard" (tag 0) and "Notifications" (tag 1), with an orange count
// badge at the upper right of the row while there are notifications.
//
//   auto *switcher = new UXDashboardNotificationsSwitcher(QRectF(0, 323, 340, 44));
//   switcher->selectItemWithTag(0);
//   switcher->setTarget(this, &MyPage::switched);       // a click on the other item
//   switcher->setNotificationsCount(3);
//
// The two items are fixed: the group's calls that add or remove items are
// not available on the switcher.
//
// Badge geometry (UXSwitcherBadge, left to right, then mirrored): with the
// row's content rectangle C and the switcher's width W and height H, the
// limit L = W − C.x − C.width − 2 (rounded); the badge is 18 high at
// y = H − 24, 9 × digits + 9 wide but at most L, at x = C.x + C.width − 5
// while the dashboard is selected and C.x + C.width otherwise. The count is
// centred in it (at most L − 9 wide, truncated in the middle), 1 point up.
// Main thread.
#pragma once

#include "UX/buttons/UXFlatButton.h"
#include "UX/text/UXAttributedString.h"

namespace UXSwitcherBadge {

constexpr double kHeight = 18;
constexpr double kTopOffset = 24;   // y = H − 24
constexpr double kDigitWidth = 9;
constexpr double kDashboardShift = 5;
constexpr double kLimitMargin = 2;

double limit(double width, const QRectF &contentRect);
// None (an empty rectangle) for a count of 0.
QRectF badgeRect(const QSizeF &bounds, const QRectF &contentRect, quint64 count, bool dashboardSelected);
QRectF textRect(const QRectF &badgeRect, const QSizeF &textSize, double limit);

} // namespace UXSwitcherBadge

// A flat button of the popover; nothing of its own.
class UXPopoverFlatButton : public UXFlatButton
{
public:
    using UXFlatButton::UXFlatButton;
};

class UXDashboardNotificationsSwitcher : public UXFlatButtonGroup
{
public:
    static constexpr long kDashboardTag = 0;
    static constexpr long kNotificationsTag = 1;
    static constexpr double kItemWidth = 104;
    static constexpr double kItemHeight = 22;

    explicit UXDashboardNotificationsSwitcher(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    quint64 notificationsCount() const { return m_NotificationsCount; }
    // Redraws on a change.
    void setNotificationsCount(quint64 count);

    // The row of the items: the first item's origin (left to right), or
    // (20, 10) without items, and the group's content size less 20.
    QRectF contentRect() const;
    // System 12 pt, white, centred, truncated in the middle.
    static UXTextAttributes notificationsCountStringAttributes();
    // Where the badge and its text go now (view coordinates; empty: none).
    QRectF badgeRect() const;
    QRectF badgeTextRect() const;

    // The items are fixed.
    UXFlatButton *addItemWithTag(long tag, const QString &title) = delete;
    void addButton(UXFlatButton *button, const QString &title, long tag) = delete;
    void removeItemWithTag(long tag) = delete;
    void removeAllItems() = delete;

    // The group lays its row out for the direction itself.
    void invertLayout() override {}

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void viewDidAppear() override;

private:
    // The items (their titles measured) are made when the switcher is
    // first shown, drawn or measured: none at a hidden start.
    void makeContentIfNeeded() const;
    void initializeContent();
    QRectF ltrBadgeRect() const;

    quint64 m_NotificationsCount = 0;
    bool m_ContentMade = false;
};
