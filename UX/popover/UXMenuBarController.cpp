/*
 * Holds an icon, a menu and listeners, and lends them to a status item that exists only between
 * showStatusItem() and hideStatusItem(). Icon and menu can be changed at any time: they are kept
 * here and also passed to the item if there is one. Clicks come in through the item's actions or
 * the button delegate's methods, and both routes end in tell().
 */
#include "UX/popover/UXMenuBarController.h"

#include "base/KRWhileAlive.h"
#include "UX/popover/UXStatusBar.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"

UXMenuBarControllerDelegate::~UXMenuBarControllerDelegate() = default;

std::shared_ptr<UXMenuBarController> UXMenuBarController::create(std::shared_ptr<UXStatusBar> statusBar,
                                                                 const QImage &icon, QMenu *menu)
{
    return std::make_shared<UXMenuBarController>(Private(), std::move(statusBar), icon, menu);
}

UXMenuBarController::UXMenuBarController(Private, std::shared_ptr<UXStatusBar> statusBar, const QImage &icon,
                                         QMenu *menu)
    : m_StatusBar(std::move(statusBar)), m_Menu(menu), m_Icon(UX::flippedByXIfDirectionIsRightToLeft(icon))
{
}

UXMenuBarController::~UXMenuBarController()
{
    hideStatusItem();
}

void UXMenuBarController::setMenu(QMenu *menu)
{
    m_Menu = menu;
    if (m_StatusItem)
        m_StatusItem->setMenu(menu);
}

void UXMenuBarController::setIcon(const QImage &icon)
{
    m_Icon = UX::flippedByXIfDirectionIsRightToLeft(icon);
    if (m_StatusItem)
        m_StatusItem->setImage(m_Icon);
}

void UXMenuBarController::showStatusItem()
{
    // A second item would replace the first in m_StatusItem and leave it in the panel with nothing
    // here to remove it.
    if (m_StatusItem || !m_StatusBar)
        return;
    m_StatusItem = m_StatusBar->statusItemWithLength(m_StatusBar->thickness());
    m_StatusItem->setImage(m_Icon);
    m_StatusItem->setMenu(m_Menu);
    m_StatusItem->setAction(KR::whileAlive(this, &UXMenuBarController::_leftButtonClick_v10));
    m_StatusItem->setSecondaryAction(KR::whileAlive(this, &UXMenuBarController::rightButtonClick));
}

void UXMenuBarController::hideStatusItem()
{
    if (!m_StatusItem)
        return;
    // Actions and menu are taken off first, so an item still held elsewhere no longer leads back
    // here.
    m_StatusItem->setAction(nullptr);
    m_StatusItem->setSecondaryAction(nullptr);
    m_StatusItem->setMenu(nullptr);
    // The member is emptied before the removal, so a nested call finds no item and returns.
    const auto item = std::move(m_StatusItem);
    m_StatusItem.reset();
    m_StatusBar->removeStatusItem(item);
}

void UXMenuBarController::tell(bool active)
{
    // Called through a copy, so the block may replace itself with setActionBlock() while it runs.
    if (const ActionBlock block = m_ActionBlock)
        block(active);
    if (const auto delegate = m_Delegate.lock())
        delegate->menuBarControllerDidChangeStatus(active);
}

void UXMenuBarController::_leftButtonClick_v10()
{
    // Flipped before anyone is told, so a listener asking isActive() gets the new value.
    m_IsActive = !m_IsActive;
    tell(m_IsActive);
}

void UXMenuBarController::rightButtonClick()
{
    tell(false);
}

void UXMenuBarController::statusItemButtonLeftClick(UXStatusItemButton &)
{
    _leftButtonClick_v10();
}

void UXMenuBarController::statusItemButtonRightClick(UXStatusItemButton &button)
{
    tell(false);
    if (m_Menu)
        m_Menu->popup(button.convertPointToGlobal(QPointF(0, 0)).toPoint());
}
