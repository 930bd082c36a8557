// UXComboButton: a push button for the main action joined edge to edge with
// a narrow menu button that opens a menu of further actions.
//
//   auto *combo = new UXComboButton(QRectF(20, 12, 120, 24));
//   combo->button()->setTitle(UX::localizedString("Quarantine"));
//   combo->button()->setTarget(this, &UXThreatDetail::quarantine);
//   auto *menu = new QMenu(combo->menuButton());
//   UX::addItemWithTitle(*menu, UX::localizedString("Delete"), this, [this] { remove(); });
//   combo->menuButton()->setMenu(menu);                // opens under the part when clicked
//   combo->sizeToFit();
//
// The menu part is 22.5 wide at the far end (the near end in right to left);
// the two overlap by one point so that their borders coincide. Main thread.
#pragma once

#include "UX/buttons/UXButton.h"

// The parts: push buttons with one side of their bezel rounded.
class UXComboButtonActionButton : public UXPushButton
{
public:
    using UXPushButton::UXPushButton;
    QPainterPath bezelPath() const override;
};

class UXComboButtonMenuButton : public UXPushButton
{
public:
    using UXPushButton::UXPushButton;
    QPainterPath bezelPath() const override;
};

class UXComboButton : public UXView
{
public:
    explicit UXComboButton(const QRectF &frame = QRectF(), QWidget *parent = nullptr);

    UXComboButtonActionButton *button() const { return m_Button; }
    UXComboButtonMenuButton *menuButton() const { return m_MenuButton; }

    // At least 103 × 24.
    QSizeF intrinsicContentSize() const;
    void sizeToFit();
    void setFrame(const QRectF &frame) override;
    void invertLayout() override;

    static constexpr double kMenuPartWidth = 22.5;
    static constexpr double kOverlap = 1;
    static constexpr double kCornerRadius = 4;

private:
    void arrange();

    UXComboButtonActionButton *m_Button;
    UXComboButtonMenuButton *m_MenuButton;
};
