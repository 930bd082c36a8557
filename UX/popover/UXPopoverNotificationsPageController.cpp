#include "UX/popover/UXPopoverNotificationsPageController.h"

#include "UX/popover/UXPopoverLayout.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverPageContentView.h"

namespace {

class EmptyNotificationsPage final : public UXPopoverNotificationsPageController
{
public:
    EmptyNotificationsPage(UXPopoverMainPage &mainPage, UXPopoverControllerPro &popoverController)
        : UXPopoverNotificationsPageController(QStringLiteral("PopoverNotificationsViewV2"), QString(), mainPage,
                                               popoverController)
    {
    }

    CountSignal::SlotPtr subscribe(std::function<void(quint64 count)> block) override
    {
        auto slot = m_Count.subscribe(std::move(block));
        // Fires on the new slot rather than on the signal, so a second subscriber gets its own 0
        // and the first is not called again. Nothing else here fires the count.
        slot->fireAsync(0);
        return slot;
    }

protected:
    UXView *loadView() override { return new UXPopoverPageContentView(QRectF(QPointF(), UXPopoverMainPage::pagesSize())); }

private:
    CountSignal m_Count;
};

} // namespace

UXPopoverNotificationsPageController::UXPopoverNotificationsPageController(QString nibName, QString nibBundleName,
                                                                           UXPopoverMainPage &mainPage,
                                                                           UXPopoverControllerPro &popoverController)
    : UXPopoverPage(std::move(nibName), std::move(nibBundleName), &popoverController), m_MainPage(mainPage)
{
}

void UXPopoverNotificationsPageController::show()
{
    m_MainPage.showNotifications();
}

std::shared_ptr<UXPopoverNotificationsPageController>
UXPopoverNotificationsPageController::makeEmpty(UXPopoverMainPage &mainPage, UXPopoverControllerPro &popoverController)
{
    return std::make_shared<EmptyNotificationsPage>(mainPage, popoverController);
}
