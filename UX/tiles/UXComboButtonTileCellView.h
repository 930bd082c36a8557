// UXComboButtonTileCellView: a split button in a tile: an action half and,
// at the far end (the near end in right to left), a menu half 22.5 points
// wide that overlaps it by one point. It draws nothing itself; the halves
// are push-button cell views with their outer corners rounded.
//
//   const QRectF size = UXComboButtonTileCellView::boundingRectWithImage({}, title, UXComboButtonTileCellView::defaultFont());
//   auto *actions = UXTileCellView::addToView<UXComboButtonTileCellView>(*rootView(), QRectF(QPointF(20, 270), size.size()));
//   actions->button()->setTitle(title);
//   actions->button()->setTarget(owner, &UXThreatTileView::quarantine);
//   actions->menuButton()->setTarget(owner, &UXThreatTileView::showActionMenu);
//
// Main thread.
#pragma once

#include "UX/tiles/UXButtonTileCellView.h"

class UXComboButtonTileCellViewActionButton : public UXPushButtonTileCellView
{
public:
    using UXPushButtonTileCellView::UXPushButtonTileCellView;
    QPainterPath bezelPath() const override;
};

class UXComboButtonTileCellViewMenuButton : public UXPushButtonTileCellView
{
public:
    using UXPushButtonTileCellView::UXPushButtonTileCellView;
    QPainterPath bezelPath() const override;
};

class UXComboButtonTileCellView : public UXTileCellView
{
public:
    UXComboButtonTileCellView(const QRectF &frame, UXTileCellView *superview);

    static QFont defaultFont();
    // The size for the action half's content: at least 103 × 24.
    static QRectF boundingRectWithImage(const QImage &image, const QString &title, const QFont &font);

    UXComboButtonTileCellViewActionButton *button() const { return m_Button; }
    UXComboButtonTileCellViewMenuButton *menuButton() const { return m_MenuButton; }

    QRectF buttonFrame() const;
    QRectF menuButtonFrame() const;

    static constexpr double kMenuButtonWidth = 22.5;
    static constexpr double kButtonInset = 21.5;
    static constexpr double kCornerRadius = 4;

private:
    UXComboButtonTileCellViewActionButton *m_Button;
    UXComboButtonTileCellViewMenuButton *m_MenuButton;
};
