// The status item's images, the popover's buttons, the switcher with its
// badge, and the popover itself on each of its pages.
#include "UX/buttons/UXPopoverButton.h"
#include "UX/core/UXCore.h"
#include "UX/settings/UXConfig.h"
#include "UX/settings/UXPersistentData.h"
#include "platform/KRFakeUserDefaults.h"
#include "UX/buttons/UXPopoverLittleButton.h"
#include "UX/popover/UXDashboardNotificationsSwitcher.h"
#include "UX/popover/UXFakeStatusBar.h"
#include "UX/popover/UXPopoverContentView.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverProtectionComponentsController.h"
#include "UX/popover/UXPopoverScanPageController.h"
#include "UX/popover/UXPopoverScanResultPageController.h"
#include "UX/popover/UXPopoverFooterController.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/popover/UXPopoverLayout.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSImage+UX.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXSheetView.h"
#include "UX/toolkit/UXView.h"
#include "platform/KRFakeScheduler.h"
#include "tools/gallery/UXGallery.h"

#include <QPainter>
#include <QPointer>

#include <functional>

namespace {

// The status item's images in a row, on a light or a dark panel.
class StatusImages : public UXView
{
public:
    explicit StatusImages(bool dark) : UXView(QRectF(0, 0, 260, 26)), m_Dark(dark) {}

protected:
    void drawRect(QPainter &painter, const QRectF &) override
    {
        painter.fillRect(bounds(), m_Dark ? QColor(40, 40, 40) : QColor(236, 236, 236));
        const QString set = m_Dark ? QStringLiteral("white") : QStringLiteral("black");
        QList<QImage> images{UX::imageNamed(set + QStringLiteral("_on")), UX::imageNamed(set + QStringLiteral("_off"))};
        images += UXPopoverIconController::loadAnimationWithPrefix(set + QStringLiteral("_frame"));
        double x = 4;
        for (const QImage &image : images) {
            UX::drawInRect(painter, image, QRectF(x, 3, 20, 20), 1.0);
            x += 25;
        }
    }

private:
    bool m_Dark;
};

QImage icon(const QString &name)
{
    return UX::uiImageNamed(name);
}

// Keeps a popover controller for as long as its view is pictured.
class PopoverHolder : public UXView
{
public:
    explicit PopoverHolder(std::shared_ptr<UXPopoverControllerPro> controller)
        : UXView(QRectF(QPointF(), UXPopoverLayout::popoverSize())), m_Controller(std::move(controller))
    {
        addSubview(m_Controller->view());
    }
    ~PopoverHolder() override
    {
        m_Controller->view()->removeFromSuperview();
        m_Controller->terminate();
        m_Controller.reset();
        delete sheet.data();
    }
    UXPopoverControllerPro &controller() { return *m_Controller; }
    QPointer<UXSheetView> sheet;

private:
    std::shared_ptr<UXPopoverControllerPro> m_Controller;
};

// A core-less stand-in is enough for the caption, footer and main page looks.
class GalleryCore final : public UXCore
{
public:
    static std::shared_ptr<GalleryCore> make();
    std::shared_ptr<UXUpdater> updater() const override { return nullptr; }
    std::shared_ptr<UXScanner> scanner() const override { return nullptr; }
    KRFileThreatRegistry::Ptr currentScanRegistry() const override { return nullptr; }
    KRFileThreatRegistry::Ptr threatRegistry() const override { return nullptr; }
    KRFileThreatRegistry::Ptr quarantine() const override { return nullptr; }
    std::optional<QString> coreEngineVersion() const override { return std::nullopt; }
    FileCheckSignal::SlotPtr subscribeToFileCheck(std::function<void()> callback) override
    {
        return m_Signal.subscribe([callback = std::move(callback)](std::nullptr_t) { callback(); });
    }
    void terminate() override {}

private:
    using UXCore::UXCore;
    FileCheckSignal m_Signal;
};

} // namespace

std::shared_ptr<GalleryCore> GalleryCore::make()
{
    static KRFakeUserDefaults defaults;
    return std::shared_ptr<GalleryCore>(
        new GalleryCore(std::make_shared<UXConfig>(defaults), std::make_shared<UXPersistentData>(defaults)));
}

UX_GALLERY_AREA(popover)
{
    gallery.add({QStringLiteral("status-images"), QStringLiteral("UXPopoverIconController images"), QSizeF(260, 26),
                 {QStringLiteral("light"), QStringLiteral("dark")}, [](UXGalleryContext &context) {
                     return std::make_unique<StatusImages>(context.state == QStringLiteral("dark"));
                 }});

    gallery.add({QStringLiteral("popover-button"), QStringLiteral("UXPopoverButton"), QSizeF(340, 60),
                 {QStringLiteral("normal"), QStringLiteral("additional-title"), QStringLiteral("sub-control"),
                  QStringLiteral("pressed"), QStringLiteral("turning"), QStringLiteral("disabled")},
                 [](UXGalleryContext &context) {
                     auto button = std::make_unique<UXPopoverButton>(QRectF(0, 0, 340, 60));
                     button->setTitle(UX::localizedString("Update"));
                     button->setImage(icon(QStringLiteral("no_threat")));
                     const QString &state = context.state;
                     if (state == QStringLiteral("additional-title"))
                         button->setAdditionalTitle(QStringLiteral("Today, 09:41"));
                     if (state == QStringLiteral("sub-control")) {
                         auto *control = new UXView(QRectF(0, 0, 40, 22));
                         control->setAutoresizingMask(0);
                         button->setSubControl(control);
                         button->setAdditionalTitle(QStringLiteral("hidden behind the control"));
                     }
                     if (state == QStringLiteral("pressed"))
                         button->setHighlighted(true);
                     if (state == QStringLiteral("turning")) {
                         button->startAnimation();
                         context.clock.advance(4 * UXPopoverButton::kAnimationInterval + 0.001);
                     }
                     button->setEnabled(state != QStringLiteral("disabled"));
                     return button;
                 },
                 UX::velkaPopoverControlColor()});

    gallery.add({QStringLiteral("popover-little-button"), QStringLiteral("UXPopoverLittleButton"), QSizeF(80, 40),
                 {QStringLiteral("normal"), QStringLiteral("pressed"), QStringLiteral("disabled")},
                 [](UXGalleryContext &context) {
                     auto view = std::make_unique<UXView>(QRectF(0, 0, 80, 40));
                     auto *gear = new UXPopoverLittleButton(QRectF(5, 5, 30, 30));
                     gear->setImage(icon(QStringLiteral("ic_gear")));
                     auto *news = new UXPopoverLittleButton(QRectF(45, 5, 30, 30));
                     news->setImage(icon(QStringLiteral("ic_sentra")));
                     for (UXPopoverLittleButton *button : {gear, news}) {
                         button->setHighlighted(context.state == QStringLiteral("pressed"));
                         button->setEnabled(context.state != QStringLiteral("disabled"));
                         view->addSubview(button);
                     }
                     return view;
                 },
                 UX::velkaPopoverWindowBackgroundColor()});

    gallery.add({QStringLiteral("switcher"), QStringLiteral("UXDashboardNotificationsSwitcher"), QSizeF(340, 44),
                 {QStringLiteral("no-badge"), QStringLiteral("3-dashboard"), QStringLiteral("12-notifications"),
                  QStringLiteral("truncated")},
                 [](UXGalleryContext &context) {
                     auto switcher = std::make_unique<UXDashboardNotificationsSwitcher>(QRectF(0, 0, 340, 44));
                     const QString &state = context.state;
                     switcher->selectItemWithTag(state == QStringLiteral("12-notifications")
                                                     ? UXDashboardNotificationsSwitcher::kNotificationsTag
                                                     : UXDashboardNotificationsSwitcher::kDashboardTag);
                     if (state == QStringLiteral("3-dashboard"))
                         switcher->setNotificationsCount(3);
                     else if (state == QStringLiteral("12-notifications"))
                         switcher->setNotificationsCount(12);
                     else if (state == QStringLiteral("truncated"))
                         switcher->setNotificationsCount(123456789012ull);
                     return switcher;
                 },
                 UX::velkaPopoverControlColor()});

    // The whole popover: before the core (deploy page), with a core (main
    // page, threats counted), on the spinner page, and with a sheet.
    gallery.add({QStringLiteral("popover"), QStringLiteral("UXPopoverControllerPro"), UXPopoverLayout::popoverSize(),
                 {QStringLiteral("deploy"), QStringLiteral("main"), QStringLiteral("spinner"),
                  QStringLiteral("sheet"), QStringLiteral("components"), QStringLiteral("components-sheet"),
                  QStringLiteral("scan-menu"), QStringLiteral("scan-progress"), QStringLiteral("scan-no-threats"),
                  QStringLiteral("scan-user-actions"), QStringLiteral("scan-threats-detected"),
                  QStringLiteral("scan-warning"), QStringLiteral("privacy")},
                 [](UXGalleryContext &context) {
                     UXPopoverControllerPro::Services services;
                     services.statusBar = std::make_shared<UXFakeStatusBar>();
                     auto holder = std::make_unique<PopoverHolder>(UXPopoverControllerPro::create(services));
                     UXPopoverControllerPro &popover = holder->controller();
                     const QString &state = context.state;
                     if (state != QStringLiteral("deploy")) {
                         popover.setCore(GalleryCore::make());
                         popover.footerController()->setThreatCount(2);
                         if (popover.mainPageController() && popover.mainPageController()->contentSwitcher())
                             popover.mainPageController()->contentSwitcher()->setNotificationsCount(3);
                     }
                     UXPopoverDashboardController *dashboard =
                         popover.mainPageController() ? popover.mainPageController()->dashboardPageController().get()
                                                      : nullptr;
                     if (dashboard && state.startsWith(QStringLiteral("components")))
                         dashboard->showProtectionComponents();
                     if (dashboard && state == QStringLiteral("components-sheet")) {
                         auto &components = *dashboard->protectionComponentsController();
                         components.sheetController()->setComponentName(UXPopoverProtectionComponentsController::nameForRow(
                             UXPopoverProtectionComponentsController::Firewall));
                         popover.beginSheet(components.sheetController()->sheetView(), [](long) {});
                     }
                     if (dashboard && state == QStringLiteral("privacy"))
                         dashboard->showPrivacyProtection();
                     if (dashboard && state.startsWith(QStringLiteral("scan-"))) {
                         dashboard->showServiceProviderScan();
                         auto &scan = *dashboard->scanPageController();
                         UXViewController *sub = nullptr;
                         if (state == QStringLiteral("scan-progress"))
                             sub = scan.progressController().get();
                         else if (state == QStringLiteral("scan-no-threats"))
                             sub = scan.noThreatsController().get();
                         else if (state == QStringLiteral("scan-user-actions"))
                             sub = scan.userActionsController().get();
                         else if (state == QStringLiteral("scan-threats-detected") || state == QStringLiteral("scan-warning"))
                             sub = scan.threatsDetectedController().get();
                         if (sub)
                             scan.showSubPageForGallery(*sub);
                         if (state == QStringLiteral("scan-warning"))
                             popover.beginSheet(scan.warningController()->sheetView(), [](long) {});
                     }
                     if (state == QStringLiteral("spinner"))
                         popover.showSpinnerWithTitle(UX::localizedString("Please wait…"));
                     if (state == QStringLiteral("sheet"))
                     {
                         holder->sheet = new UXSheetView(QRectF(0, 0, 10, 10));
                         popover.beginSheet(holder->sheet, [](long) {});
                     }
                     context.clock.advance(1); // the page slide ends
                     return holder;
                 }});
}
