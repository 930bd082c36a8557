// UXPopUpButton: a pop-up button of settings pages: it shows the selected
// item's title (UXPopUpButtonCell) and, when clicked, a menu of its items
// under it; choosing an item selects it and sends the action.
//
//   auto *interval = new UXPopUpButton(QRectF(200, 120, 180, 24));
//   interval->addItemWithTitle(UX::localizedString("Every hour"), 3600);   // the tag
//   interval->addItemWithTitle(UX::localizedString("Every day"), 86400);
//   interval->selectItemWithTag(3600);                                   // no action
//   interval->setTarget(this, &UXUpdatePage::intervalChanged);           // reads selectedTag()
//
// The menu is popped up, never run: popup(), no nested loop. Its actions
// carry the items' tags as data, in item order (tests trigger them).
// Clicks and the space key are refused while the button is disabled or a
// modal session runs. Main thread.
#pragma once

#include "base/KRSignal.h"
#include "UX/toolkit/UXControl.h"
#include "UX/toolkit/UXPopUpButtonCell.h"

#include <QList>
#include <QPointer>

class QMenu;

class UXPopUpButton : public UXControl
{
public:
    explicit UXPopUpButton(const QRectF &frame = QRectF(), QWidget *parent = nullptr);
    ~UXPopUpButton() override;

    void addItemWithTitle(const QString &title, int tag);
    void removeAllItems();
    int numberOfItems() const { return int(m_Items.size()); }
    QString itemTitleAtIndex(int index) const;
    int tagAtIndex(int index) const;
    int indexOfItemWithTag(int tag) const; // -1: none

    // -1 when nothing is selected.
    int indexOfSelectedItem() const { return m_Selected; }
    // Selects the item (none for an index out of range); sends nothing.
    void selectItemAtIndex(int index);
    // False (and nothing selected) when no item has the tag.
    bool selectItemWithTag(int tag);
    int selectedTag() const; // -1 when nothing is selected
    QString titleOfSelectedItem() const;

    bool isDisabledByModalPanel() const { return m_DisabledByModalPanel; }
    bool acceptsPresses() const { return isEnabled() && !m_DisabledByModalPanel; }

    // The menu of the items (made on first use; the button owns it).
    QMenu *menu();
    // Pops the menu up under the button; nothing while presses are refused.
    void performClick();

    QSizeF intrinsicContentSize() const;

protected:
    void drawRect(QPainter &painter, const QRectF &dirtyRect) override;
    void mouseDown(const UXEvent &event) override;
    void keyDown(const UXEvent &event) override;

private:
    struct Item
    {
        QString title;
        int tag;
    };
    void rebuildMenu();
    void chose(int index);

    QList<Item> m_Items;
    int m_Selected = -1;
    UXPopUpButtonCell m_Cell;
    QPointer<QMenu> m_Menu;
    bool m_MenuStale = true;
    bool m_DisabledByModalPanel = false;
    KRSubscriptions m_Subscriptions;
};
