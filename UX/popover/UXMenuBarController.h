// Used by a basic edition's status item (icon, menu, action); nothing in this program makes one yet.
//
// UXMenuBarController: a general status item with an icon, a menu and an
// action: a left click toggles an active flag and tells the action and the
// delegate; a right click tells them "not active" and opens the menu. The
// program's own status item is UXPopoverIconController's.
//
//   auto item = UXMenuBarController::create(statusBar, UX::imageNamed("black_on"), menu);
//   item->setActionBlock([](bool active) { ... });
//   item->showStatusItem();
//
// The panels here give every item a button: the icon is the button's image,
// the menu is the item's right-click menu. Main thread only.
#pragma once

#include "UX/popover/UXStatusItemButton.h"

#include <QImage>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <memory>

class UXStatusBar;
class UXStatusItem;

class UXMenuBarControllerDelegate
{
public:
    virtual ~UXMenuBarControllerDelegate();
    virtual void menuBarControllerDidChangeStatus(bool active) = 0;
};

class UXMenuBarController : public UXStatusItemButtonDelegate,
                            public std::enable_shared_from_this<UXMenuBarController>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    using ActionBlock = std::function<void(bool active)>;

    static std::shared_ptr<UXMenuBarController> create(std::shared_ptr<UXStatusBar> statusBar, const QImage &icon,
                                                       QMenu *menu);
    UXMenuBarController(Private, std::shared_ptr<UXStatusBar> statusBar, const QImage &icon, QMenu *menu);
    ~UXMenuBarController() override;

    // Not owned.
    QMenu *menu() const { return m_Menu; }
    void setMenu(QMenu *menu);
    const ActionBlock &actionBlock() const { return m_ActionBlock; }
    void setActionBlock(ActionBlock block) { m_ActionBlock = std::move(block); }
    // Stored mirrored in a right-to-left layout; the item shows it at once.
    QImage icon() const { return m_Icon; }
    void setIcon(const QImage &icon);
    std::weak_ptr<UXMenuBarControllerDelegate> delegate() const { return m_Delegate; }
    void setDelegate(std::weak_ptr<UXMenuBarControllerDelegate> delegate) { m_Delegate = std::move(delegate); }

    bool isActive() const { return m_IsActive; }
    const std::shared_ptr<UXStatusItem> &statusItem() const { return m_StatusItem; }
    // Whether the panel's items have a button (here: always).
    static bool onYosemiteOrGreater() { return true; }

    // Puts the item in the panel (nothing when it is there) / takes it away.
    void showStatusItem();
    void hideStatusItem();

    // The button's click: the flag flips and is told.
    void _leftButtonClick_v10();
    // A right click: "not active" is told; the panel opens the menu.
    void rightButtonClick();

    // UXStatusItemButtonDelegate
    void statusItemButtonLeftClick(UXStatusItemButton &button) override;
    void statusItemButtonRightClick(UXStatusItemButton &button) override;

private:
    void tell(bool active);

    std::shared_ptr<UXStatusBar> m_StatusBar;
    QPointer<QMenu> m_Menu;
    ActionBlock m_ActionBlock;
    QImage m_Icon;
    std::weak_ptr<UXMenuBarControllerDelegate> m_Delegate;
    bool m_IsActive = false;
    std::shared_ptr<UXStatusItem> m_StatusItem;
};
