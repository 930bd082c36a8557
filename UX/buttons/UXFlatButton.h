// UXFlatButton and UXFlatButtonGroup: a row of borderless buttons of which
// one is on, a tab selector (the popover's dashboard/notifications switcher).
//
//   auto *group = new UXFlatButtonGroup(QRectF(0, 0, 300, 44));
//   group->addItemWithTag(0, UX::localizedString("Dashboard"));
//   group->addItemWithTag(1, UX::localizedString("Notifications"));
//   group->selectItemWithTag(0);                           // silently
//   group->setTarget(this, &UXPopoverController::switchPage);  // a click on another tab
//
// A flat button draws only its title when off (lighter while hovered) and a
// green capsule under a white title when on. Pressing it does not switch it:
// the group does, on a click on a button that is not on, and then sends its
// own action. The row is centred in the group (or starts 20 from its edge
// when the group is narrower than the row), buttons 5 apart, the first one
// leftmost (rightmost in a right-to-left interface). Main thread.
#pragma once

#include "UX/buttons/UXButton.h"

#include <QMap>

class UXFlatButton : public UXButton
{
public:
    explicit UXFlatButton(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    // 0 off, 1 on.
    long state() const { return m_State; }
    void setState(long state);
    bool isMouseHover() const { return m_MouseHover; }

    QColor bezelColor() const override;
    QColor titleColor() const override;
    QPainterPath bezelPath() const override;
    // At least 22 high.
    QSizeF intrinsicContentSize() const override;

protected:
    void drawBezel(QPainter &painter) override;
    void mouseDown(const UXEvent &event) override;
    void mouseEntered(const UXEvent &event) override;
    void mouseExited(const UXEvent &event) override;
    void updateTrackingAreas() override;
    void pressDidEnd() override;

private:
    long m_State = 0;
    bool m_MouseHover = false;
};

class UXFlatButtonGroup : public UXControl
{
public:
    explicit UXFlatButtonGroup(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    // A new flat button (0, 0, 104, 22) added as addButton() does.
    UXFlatButton *addItemWithTag(long tag, const QString &title);
    // Titles the button, turns it off, makes the group its target, replaces
    // (and deletes) the button held under the tag, appends it to the row and
    // lays the row out. The group owns it.
    void addButton(UXFlatButton *button, const QString &title, long tag);
    // Deletes the tag's button; the others stay where they are.
    void removeItemWithTag(long tag);
    // Deletes every button; the selected tag stays.
    void removeAllItems();
    // Turns the selected button off and the tag's on; sends nothing.
    void selectItemWithTag(long tag);
    UXFlatButton *itemForTag(long tag) const;
    long selectedTag() const { return m_SelectedTag; }

    // The buttons' intrinsic widths 5 apart, + 20; the tallest + 20.
    QSizeF intrinsicContentSize() const;

    static constexpr double kSpacing = 5;
    static constexpr double kMargin = 20;

private:
    void reorganizeSubviews();
    void buttonClicked(UXControl &sender);
    QList<UXFlatButton *> rowButtons() const;

    QMap<long, QPointer<UXFlatButton>> m_Items;
    long m_SelectedTag = 0;
};
