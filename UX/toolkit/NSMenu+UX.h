// Menus are QMenu with QAction items. Show them with popUpContextMenu() or
// QMenu::popup(), never QMenu::exec() (no nested event loop); the item's
// callback runs when it is chosen.
//
//   auto *menu = new QMenu(view);                       // owned by the view
//   UX::addItemWithTitle(*menu, tr("Quarantine"), view, [this] { quarantine(); });
//   UX::setOwner(*menu, std::shared_ptr<UXFTActionMenuFactory>(factory));
//   UX::popUpContextMenu(*menu, event);
#pragma once

#include "UX/toolkit/UXEvent.h"

#include <QMenu>

#include <any>
#include <functional>
#include <memory>

class QAction;
class QObject;

namespace UX {

// An item with an empty key equivalent whose callback runs when it is
// chosen, while context lives.
QAction *addItemWithTitle(QMenu &menu, const QString &title, QObject *context, std::function<void()> action);
// Hides every item that is disabled / every separator (or shows them).
void setAllDisabledItemsHidden(QMenu &menu, bool hidden);
void setAllSeparatorItemsHidden(QMenu &menu, bool hidden);
// Shows the menu at the event's location.
void popUpContextMenu(QMenu &menu, const UXEvent &event);

// An object kept with the menu for as long as it lives.
std::any &_menuOwnerSlot(QMenu &menu);
const std::any *_menuOwner(const QMenu &menu);
template <class T>
void setOwner(QMenu &menu, std::shared_ptr<T> owner)
{
    _menuOwnerSlot(menu) = std::move(owner);
}
// The owner when it was stored as a std::shared_ptr<T>, else null.
template <class T>
std::shared_ptr<T> owner(const QMenu &menu)
{
    const std::any *slot = _menuOwner(menu);
    if (const auto *p = slot ? std::any_cast<std::shared_ptr<T>>(slot) : nullptr)
        return *p;
    return nullptr;
}

} // namespace UX
