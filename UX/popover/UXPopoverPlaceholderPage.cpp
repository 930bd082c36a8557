/*
 * Builds a page from two stored texts: a header button with the title and a centred label with the
 * message. The view is made when the page is first asked for it, and the button's action then
 * leads back to the dashboard through a weak reference to the page. The outlets are set at the end
 * of that step and are null before it.
 */
#include "UX/popover/UXPopoverPlaceholderPage.h"

#include "base/KRWhileAlive.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/popover/UXPopoverLayout.h"
#include "UX/popover/UXPopoverPageContentView.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"

UXPopoverPlaceholderPage::UXPopoverPlaceholderPage(QString nibName, QString title, QString message,
                                                   UXPopoverControllerPro *parent)
    : UXPopoverPage(std::move(nibName), QString(), parent), m_Title(std::move(title)), m_Message(std::move(message))
{
}

UXView *UXPopoverPlaceholderPage::loadView()
{
    auto *view = new UXPopoverPageContentView(QRectF(QPointF(), UXPopoverLayout::pageSize()));
    auto *back = new UXPopoverButton(UXPopoverLayout::pageHeaderFrame());
    back->setAutoresizingMask(UXViewWidthSizable | UXViewMinYMargin);
    back->setHasShadow(false);
    back->setImage(UX::uiImageNamed(QStringLiteral("popover_back_on")));
    back->setAlternateImage(UX::uiImageNamed(QStringLiteral("popover_back_hover")));
    back->setFont(UX::velkaPopoverBacwardButtonTitleFont());
    back->setTitle(m_Title);
    // Needs a page already owned by a shared pointer, otherwise shared_from_this throws. The weak
    // hold keeps the button from keeping its own page alive.
    const std::weak_ptr<UXPopoverPlaceholderPage> weak = weakPage<UXPopoverPlaceholderPage>();
    back->setAction(KR::whileAlive(weak, [](const auto &self, UXControl &) {
        self->showDashboard();
    }));
    const QRectF body = UXPopoverLayout::pageBodyFrame();
    const double margin = UXPopoverLayout::kPageMargin;
    // Insets the label on all four sides: a body 300 wide with a margin of 20 would leave 260.
    auto *label = new UXLabel(body.adjusted(margin, margin, -margin, -margin));
    label->setAutoresizingMask(UXViewWidthSizable | UXViewHeightSizable);
    label->setAlignment(UXTextAlignmentCenter);
    label->setColor(UX::velkaPopoverInformationLabelColor());
    label->setTitle(m_Message);
    view->addSubview(back);
    view->addSubview(label);
    m_BackwardButton = back;
    m_MessageLabel = label;
    return view;
}

// --- Outlets --------------------------------------------------------------------

UXPopoverButton *UXPopoverPlaceholderPage::backwardButton() const
{
    return m_BackwardButton;
}

UXLabel *UXPopoverPlaceholderPage::messageLabel() const
{
    return m_MessageLabel;
}
