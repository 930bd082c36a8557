/*
 * Builds the page's two views in code: a title and a spinning indicator placed as one block in the
 * middle of the popover page. The title text and the spinner's start and stop are left to the
 * caller, who reaches both views through the accessors. Those give null until loadView() has run.
 */
#include "UX/popover/UXPopoverSpinnerPage.h"

#include "UX/popover/UXPopoverLayout.h"
#include "UX/popover/UXPopoverPageContentView.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/UXSpinningIndicator.h"

namespace {

constexpr double kSpinnerSide = 120;
constexpr double kTitleHeight = 44;
constexpr double kGap = 10;

} // namespace

UXPopoverSpinnerPage::UXPopoverSpinnerPage(QString nibName, QString nibBundleName)
    : UXViewController(std::move(nibName), std::move(nibBundleName))
{
}

UXView *UXPopoverSpinnerPage::loadView()
{
    const QSizeF size = UXPopoverLayout::pageSize();
    auto *view = new UXPopoverPageContentView(QRectF(QPointF(), size));
    // The block is 44 + 10 + 120 = 174 points high. On a page 400 high it would begin at y 113,
    // with the title at 243 to 287 and 113 points left beyond it.
    const double blockHeight = kTitleHeight + kGap + kSpinnerSide;
    const double bottom = (size.height() - blockHeight) / 2;
    auto *spinner = new UXSpinningIndicator(
        QRectF((size.width() - kSpinnerSide) / 2, bottom, kSpinnerSide, kSpinnerSide));
    spinner->setAutoresizingMask(UXViewMinXMargin | UXViewMaxXMargin | UXViewMinYMargin | UXViewMaxYMargin);
    auto *title = new UXLabel(QRectF(UXPopoverLayout::kPageMargin, bottom + kSpinnerSide + kGap,
                                     size.width() - 2 * UXPopoverLayout::kPageMargin, kTitleHeight));
    title->setAutoresizingMask(UXViewWidthSizable | UXViewMinYMargin | UXViewMaxYMargin);
    title->setAlignment(UXTextAlignmentCenter);
    view->addSubview(spinner);
    view->addSubview(title);
    m_Spinner = spinner;
    m_TitleLabel = title;
    return view;
}

// --- Outlets --------------------------------------------------------------------

UXLabel *UXPopoverSpinnerPage::titleLabel() const
{
    return m_TitleLabel;
}

UXSpinningIndicator *UXPopoverSpinnerPage::spinner() const
{
    return m_Spinner;
}
