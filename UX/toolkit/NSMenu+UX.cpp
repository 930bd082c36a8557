/*
 * Fills a QMenu with callback items, hides groups of them, opens the menu without blocking, and
 * keeps one arbitrary owner object with it. The owner sits in a std::any inside a named child
 * QObject, so Qt destroys it together with the menu; writing makes the holder on first use, while
 * a const read never does.
 */
#include "UX/toolkit/NSMenu+UX.h"

#include <QAction>
#include <QPointer>

namespace UX {

namespace {

const char *const kOwnerName = "com.velka.gui.cocoa.menu.owner";

// Without Q_OBJECT, findChild() cannot tell this class from a plain QObject by type, so the object
// name is what identifies the holder.
class MenuOwner : public QObject
{
public:
    explicit MenuOwner(QObject *parent) : QObject(parent) { setObjectName(QString::fromLatin1(kOwnerName)); }
    std::any value;
};

} // namespace

QAction *addItemWithTitle(QMenu &menu, const QString &title, QObject *context, std::function<void()> action)
{
    QAction *item = menu.addAction(title);
    QObject::connect(item, &QAction::triggered, context ? context : item, [action = std::move(action)] {
        if (action)
            action();
    });
    return item;
}

void setAllDisabledItemsHidden(QMenu &menu, bool hidden)
{
    for (QAction *item : menu.actions()) {
        if (!item->isEnabled())
            item->setVisible(!hidden);
    }
}

void setAllSeparatorItemsHidden(QMenu &menu, bool hidden)
{
    for (QAction *item : menu.actions()) {
        if (item->isSeparator())
            item->setVisible(!hidden);
    }
}

void popUpContextMenu(QMenu &menu, const UXEvent &event)
{
    menu.popup(event.globalPosition().toPoint());
}

std::any &_menuOwnerSlot(QMenu &menu)
{
    // A submenu can be a child of this menu and have its own holder, so only direct children are
    // searched.
    auto *holder = menu.findChild<MenuOwner *>(QString::fromLatin1(kOwnerName), Qt::FindDirectChildrenOnly);
    if (!holder)
        holder = new MenuOwner(&menu);
    return holder->value;
}

const std::any *_menuOwner(const QMenu &menu)
{
    const auto *holder = menu.findChild<MenuOwner *>(QString::fromLatin1(kOwnerName), Qt::FindDirectChildrenOnly);
    return holder ? &holder->value : nullptr;
}

} // namespace UX
