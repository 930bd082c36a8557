// UXStatusBar / UXStatusItem: the desktop's panel as the status item sees
// it: items with an image, a name and a click action, where an item's button
// sits on the screen, whether the panel is dark, and the desktop events the
// popover follows (the panel's theme changed, a mouse-down in another
// application, another workspace became active).
//
//   auto item = statusBar->statusItemWithLength(statusBar->thickness());
//   item->setImage(UX::imageNamed("black_on"));
//   item->setTitle(UX::localizedString("velka-product-name"));
//   item->setAction(KR::whileAlive(this, &UXPopoverIconController::statusBarButtonPressed));
//   m_Subscriptions += statusBar->appearanceDidChange.subscribe([this] { updateIcon(); });
//   ...
//   statusBar->removeStatusItem(item);
//
// A desktop may have no panel that shows status items (or lose it and get
// it back): availability() tells, and availabilityDidChange fires when it
// changes, also when the panel goes on showing items in another way; items
// made before such a change may no longer show and are made again.
//
// The program's own backend is the desktop's StatusNotifierItem host, or an
// old system tray (UXSystemStatusBar); tests and the gallery use
// UXFakeStatusBar. The panel is passed to whoever needs it (the popover
// controller's services).
// Frames are screen points, y up from the primary screen's bottom. Main
// thread only.
#pragma once

#include "base/KRSignal.h"

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class UXStatusBarDropView;

enum class UXStatusBarAvailability {
    Unknown,     // not asked yet: told by availabilityDidChange shortly
    Available,   // items show
    Unavailable, // there is no panel for them
};

class UXStatusItem
{
public:
    using Action = std::function<void()>;

    virtual ~UXStatusItem();
    UXStatusItem(const UXStatusItem &) = delete;
    UXStatusItem &operator=(const UXStatusItem &) = delete;

    double length() const { return m_Length; }

    // The button: its image, its name (a tool tip where the panel shows
    // one) and the name assistive technologies read.
    QImage image() const { return m_Image; }
    void setImage(const QImage &image);
    QString title() const { return m_Title; }
    void setTitle(const QString &title);
    QString accessibilityLabel() const { return m_AccessibilityLabel; }
    void setAccessibilityLabel(const QString &label);

    // Called when the user clicks the button.
    const Action &action() const { return m_Action; }
    void setAction(Action action) { m_Action = std::move(action); }
    // A click on the button: the action, when there is one.
    void performClick();

    // The menu the panel opens on a right click (not owned; none: no menu),
    // and what is called just before it opens.
    QMenu *menu() const { return m_Menu; }
    void setMenu(QMenu *menu);
    const Action &secondaryAction() const { return m_SecondaryAction; }
    void setSecondaryAction(Action action) { m_SecondaryAction = std::move(action); }
    // A right click: the secondary action (the panel then opens the menu).
    void performSecondaryClick();

    // Where the button is on the screen, when the panel tells (a panel that
    // tells only where it was clicked gives that point, 1 × 1).
    virtual std::optional<QRectF> buttonFrame() const = 0;

    // The drop target over the button; files dropped on the button go to it
    // where the panel can deliver drops (none: drops are not accepted).
    const std::shared_ptr<UXStatusBarDropView> &dropView() const { return m_DropView; }
    void setDropView(std::shared_ptr<UXStatusBarDropView> dropView) { m_DropView = std::move(dropView); }

protected:
    explicit UXStatusItem(double length) : m_Length(length) {}
    // The backend shows the new image, title or label.
    virtual void buttonDidChange() {}

private:
    double m_Length;
    QImage m_Image;
    QString m_Title;
    QString m_AccessibilityLabel;
    Action m_Action;
    Action m_SecondaryAction;
    QPointer<QMenu> m_Menu;
    std::shared_ptr<UXStatusBarDropView> m_DropView;
};

class UXStatusBar
{
public:
    virtual ~UXStatusBar();

    // Whether items show now (see above).
    virtual UXStatusBarAvailability availability() const { return UXStatusBarAvailability::Available; }
    bool isAvailable() const { return availability() == UXStatusBarAvailability::Available; }

    // The side of a square item, in points.
    virtual double thickness() const = 0;
    // A new item, shown at once.
    virtual std::shared_ptr<UXStatusItem> statusItemWithLength(double length) = 0;
    // The item leaves the panel; nothing for an item that is not there.
    virtual void removeStatusItem(const std::shared_ptr<UXStatusItem> &item) = 0;

    // The panel is dark (light images go on it), read anew at each call.
    virtual bool isDarkAppearance() const = 0;

    // The panel's theme changed (dark or light).
    KRSignal<> appearanceDidChange;
    // availability() changed, or the panel shows items another way now.
    KRSignal<> availabilityDidChange;
    // A mouse button went down in another application (subscribe to monitor).
    KRSignal<> otherApplicationMouseDown;
    // Another workspace of the desktop became the active one.
    KRSignal<> activeSpaceDidChange;
};
