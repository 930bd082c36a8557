/*
 * Builds two push-button cell views inside one frame and shapes them to look like a single
 * control. Frames, corner roundings and layout managers all depend on the interface direction and
 * have to agree on it. The constructor reads the direction and bounds once, while bezelPath()
 * reads them at each call.
 */
#include "UX/tiles/UXComboButtonTileCellView.h"

#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"

#include <algorithm>

namespace {

QRectF halfBezelRect(const QRectF &bounds)
{
    // The half-point inset keeps the 0.5-wide border inside the bounds: a width of 103 gives a
    // bezel from 0.5 to 102.5.
    return QRectF(0.5, 0.5, bounds.width() - 1, bounds.height() - 1);
}

} // namespace

QPainterPath UXComboButtonTileCellViewActionButton::bezelPath() const
{
    const double r = UXComboButtonTileCellView::kCornerRadius;
    const QRectF rect = halfBezelRect(bounds());
    // The outer side: the left in left to right.
    return UX::uiLayoutDirectionLeftToRight() ? UX::bezierPathWithRoundedRect(rect, r, 0, 0, r)
                                              : UX::bezierPathWithRoundedRect(rect, 0, r, r, 0);
}

QPainterPath UXComboButtonTileCellViewMenuButton::bezelPath() const
{
    const double r = UXComboButtonTileCellView::kCornerRadius;
    const QRectF rect = halfBezelRect(bounds());
    return UX::uiLayoutDirectionLeftToRight() ? UX::bezierPathWithRoundedRect(rect, 0, r, r, 0)
                                              : UX::bezierPathWithRoundedRect(rect, r, 0, 0, r);
}

UXComboButtonTileCellView::UXComboButtonTileCellView(const QRectF &frame, UXTileCellView *superview)
    : UXTileCellView(frame, superview)
{
    m_Button = new UXComboButtonTileCellViewActionButton(buttonFrame(), this);
    m_MenuButton = new UXComboButtonTileCellViewMenuButton(menuButtonFrame(), this);
    // The segment managers are named by screen side. In right to left the action half sits on the
    // right, so the two are swapped.
    auto near = UXButtonLayoutManager::leftSegmentButtonLayoutManager();
    auto far = UXButtonLayoutManager::rightSegmentButtonLayoutManager();
    if (UX::uiLayoutDirectionRightToLeft())
        std::swap(near, far);
    m_Button->setLayoutManager(near);
    m_MenuButton->setLayoutManager(far);
    m_MenuButton->setImage(UX::imageNamed(QStringLiteral("combo_button_icon")));
}

QFont UXComboButtonTileCellView::defaultFont()
{
    return UXButtonTileCellView::defaultFont();
}

QRectF UXComboButtonTileCellView::boundingRectWithImage(const QImage &image, const QString &title, const QFont &font)
{
    const QSizeF size =
        UXButtonLayoutManager::leftSegmentButtonLayoutManager()->boundingRectWithImage(image, title, font).size();
    // The minimum applies before the inset is added: content 60 wide gives 81.5 + 21.5 = 103,
    // content 100 wide gives 121.5. buttonFrame() subtracts the same inset again.
    return QRectF(0, 0, std::max(81.5, size.width()) + kButtonInset, std::max(24.0, size.height()));
}

QRectF UXComboButtonTileCellView::buttonFrame() const
{
    const QRectF b = bounds();
    const double x = UX::uiLayoutDirectionRightToLeft() ? b.x() + kButtonInset : b.x();
    return QRectF(x, b.y(), b.width() - kButtonInset, b.height());
}

QRectF UXComboButtonTileCellView::menuButtonFrame() const
{
    const QRectF b = bounds();
    // At a width of 103 in left to right this half spans 80.5 to 103 and the action half 0 to
    // 81.5; mirrored, they span 0 to 22.5 and 21.5 to 103.
    const double x = UX::uiLayoutDirectionLeftToRight() ? b.x() + b.width() - kMenuButtonWidth : b.x();
    return QRectF(x, b.y(), kMenuButtonWidth, b.height());
}
