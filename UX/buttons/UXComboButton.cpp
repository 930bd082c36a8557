/*
 * Joins two push buttons into one control: each has a bezel rounded on its outer side only, and
 * the pair is laid out with a small overlap. The layout direction settles which corners are round,
 * which segment layout manager a part gets and where the narrow part sits, and these have to
 * agree. The managers are picked once, in the constructor, while paths and frames ask for the
 * direction whenever they are computed.
 */
#include "UX/buttons/UXComboButton.h"

#include "UX/toolkit/NSBezierPath+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/NSObject+UXUILayoutDirection.h"

#include <algorithm>

namespace {

// With the menu part this gives the least width of the whole control: 81.5 + 22.5 - 1 = 103.
constexpr double kMinimumActionWidth = 81.5;
constexpr double kMinimumHeight = 24;

// The near side rounded (the left in left to right).
QPainterPath nearSideRounded(const QRectF &rect)
{
    const double r = UXComboButton::kCornerRadius;
    return UX::uiLayoutDirectionRightToLeft() ? UX::bezierPathWithRoundedRect(rect, 0, r, r, 0)
                                              : UX::bezierPathWithRoundedRect(rect, r, 0, 0, r);
}

QPainterPath farSideRounded(const QRectF &rect)
{
    const double r = UXComboButton::kCornerRadius;
    return UX::uiLayoutDirectionRightToLeft() ? UX::bezierPathWithRoundedRect(rect, r, 0, 0, r)
                                              : UX::bezierPathWithRoundedRect(rect, 0, r, r, 0);
}

} // namespace

QPainterPath UXComboButtonActionButton::bezelPath() const
{
    return nearSideRounded(bezelRect());
}

QPainterPath UXComboButtonMenuButton::bezelPath() const
{
    return farSideRounded(bezelRect());
}

UXComboButton::UXComboButton(const QRectF &frame, QWidget *parent)
    : UXView(frame, parent), m_Button(new UXComboButtonActionButton(QRectF(0, 0, 100, 100))),
      m_MenuButton(new UXComboButtonMenuButton(QRectF(0, 0, 100, 100)))
{
    auto near = UXButtonLayoutManager::leftSegmentButtonLayoutManager();
    auto far = UXButtonLayoutManager::rightSegmentButtonLayoutManager();
    if (UX::uiLayoutDirectionRightToLeft())
        std::swap(near, far);
    m_Button->setLayoutManager(near);
    m_MenuButton->setLayoutManager(far);
    m_MenuButton->setImage(UX::imageNamed(QStringLiteral("combo_button_icon")));
    addSubview(m_Button);
    addSubview(m_MenuButton);
    arrange();
}

void UXComboButton::arrange()
{
    // For a width of 120 the inset is 21.5: the action part covers 0 to 98.5 and the menu part
    // 97.5 to 120, sharing one point. Mirrored, they cover 21.5 to 120 and 0 to 22.5.
    const QRectF b = bounds();
    const bool rtl = UX::uiLayoutDirectionRightToLeft();
    const double inset = kMenuPartWidth - kOverlap;
    m_Button->setFrame(QRectF(b.x() + (rtl ? inset : 0), b.y(), b.width() - inset, b.height()));
    m_MenuButton->setFrame(
        QRectF(rtl ? b.x() : b.x() + b.width() - kMenuPartWidth, b.y(), kMenuPartWidth, b.height()));
}

void UXComboButton::setFrame(const QRectF &frame)
{
    // The base class goes first because arrange() reads the bounds that the new frame gives.
    UXView::setFrame(frame);
    arrange();
}

void UXComboButton::invertLayout()
{
    UXView::invertLayout();
    arrange();
}

QSizeF UXComboButton::intrinsicContentSize() const
{
    // Only the action part's content is measured, as the menu part has a fixed width. A content
    // width of 100 gives 100 + 22.5 - 1 = 121.5.
    const QRectF bounding = m_Button->layoutManager()->boundingRectWithImage(m_Button->image(), m_Button->title(),
                                                                             m_Button->font());
    return QSizeF(std::max(bounding.width(), kMinimumActionWidth) + kMenuPartWidth - kOverlap,
                  std::max(bounding.height(), kMinimumHeight));
}

void UXComboButton::sizeToFit()
{
    setFrame(QRectF(frame().topLeft(), intrinsicContentSize()));
}
