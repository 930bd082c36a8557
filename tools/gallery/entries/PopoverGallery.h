// What the popover's gallery entries share: a holder that keeps a popover
// controller while its view is pictured, and a core in memory whose
// scanner, updater and current-scan registry an entry sets as it likes.
#pragma once

#include "KR/configd/KRUpdateProcess.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/application/UXCore.h"
#include "UX/application/UXScanner.h"
#include "UX/application/UXUpdater.h"
#include "UX/popover/UXDashboardNotificationsSwitcher.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverFooterController.h"
#include "UX/popover/UXPopoverLayout.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/settings/UXConfig.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/toolkit/UXSheetView.h"
#include "UX/toolkit/UXView.h"
#include "platform/KRFakeUserDefaults.h"

#include <QPointer>

#include <memory>

namespace PopoverGallery {

// Keeps a popover controller for as long as its view is pictured.
class PopoverHolder : public UXView
{
public:
    // The argument is moved into the member first, so the body must go through m_Controller; the
    // parameter is empty by then.
    explicit PopoverHolder(std::shared_ptr<UXPopoverControllerPro> controller)
        : UXView(QRectF(QPointF(), UXPopoverLayout::popoverSize())), m_Controller(std::move(controller))
    {
        addSubview(m_Controller->view());
    }
    // The order matters. The view leaves the holder first, so the base class does not find it
    // among its subviews later. Then the controller is ended and this share of it dropped, and the
    // sheet goes last, after the controller that was showing it.
    ~PopoverHolder() override
    {
        m_Controller->view()->removeFromSuperview();
        m_Controller->terminate();
        m_Controller.reset();
        delete sheet.data();
    }
    UXPopoverControllerPro &controller() { return *m_Controller; }
    // Null until an entry begins a sheet. It also turns null by itself if the sheet is destroyed
    // elsewhere, and deleting null does nothing, so the destructor can't free it twice.
    QPointer<UXSheetView> sheet;

private:
    std::shared_ptr<UXPopoverControllerPro> m_Controller;
};

// An update run the entry sets.
class UpdateProcess final : public KRUpdateProcess
{
public:
    // The process starts out finished, which stands for no update under way, until an entry calls
    // run.
    UpdateProcess() { m_Finished = true; }
    void update(const vk::UpdateInfo &) override {}
    // The progress is stored as given, without a range check, and stays there: update does
    // nothing, so the picture holds still.
    void run(double progress)
    {
        m_Finished = false;
        m_Progress = progress;
    }
};

class Updater final : public UXUpdater
{
public:
    explicit Updater(std::shared_ptr<UXPersistentData> data) : UXUpdater(std::move(data), {}) {}
    std::shared_ptr<KRUpdateProcess> process() const override { return updateProcess; }
    bool canStart() const override { return true; }
    void start() override {}
    void terminate() override {}
    void fail(const KRErrorOpt &error) { setError(error); }

    // Created with the updater and returned by process, so what an entry sets through this field
    // is what the popover reads.
    std::shared_ptr<UpdateProcess> updateProcess = std::make_shared<UpdateProcess>();
};

class Scanner final : public UXScanner
{
public:
    explicit Scanner(std::shared_ptr<UXConfig> config) : UXScanner(std::move(config), nullptr, {}) {}
    // Subscribers hear of the change on a later turn.
    void tell() { fireLater(); }

protected:
    // A scan request is accepted and goes nowhere, so the scanner's state changes only when an
    // entry changes it.
    void _startScan(const KRScanRequest &, unsigned) override {}
};

class Core final : public UXCore
{
public:
    static std::shared_ptr<Core> make()
    {
        // The store is built once, at the first call, and outlives the cores whose config and
        // persistent data are made from it.
        static KRFakeUserDefaults defaults;
        auto config = std::make_shared<UXConfig>(defaults);
        // The constructor is private, which std::make_shared can't reach, so the object is created
        // with new inside the class.
        return std::shared_ptr<Core>(new Core(config, std::make_shared<UXPersistentData>(defaults)));
    }
    std::shared_ptr<UXUpdater> updater() const override { return fakeUpdater; }
    std::shared_ptr<UXScanner> scanner() const override { return fakeScanner; }
    KRFileThreatRegistry::Ptr currentScanRegistry() const override { return registry; }
    // Of the three registries just the current scan's exists; this one and the quarantine are
    // null, and the engine version is empty.
    KRFileThreatRegistry::Ptr threatRegistry() const override { return nullptr; }
    KRFileThreatRegistry::Ptr quarantine() const override { return nullptr; }
    std::optional<QString> coreEngineVersion() const override { return std::nullopt; }
    FileCheckSignal::SlotPtr subscribeToFileCheck(std::function<void()> callback) override
    {
        // The signal passes a null pointer value to its subscribers, while callers here hand in a
        // function without arguments; the wrapper drops the value. The callback is moved into it,
        // so it lives as long as the subscription.
        return m_Signal.subscribe([callback = std::move(callback)](std::nullptr_t) { callback(); });
    }
    void terminate() override {}

    std::shared_ptr<Updater> fakeUpdater;
    std::shared_ptr<Scanner> fakeScanner;
    KRFileThreatRegistry::Ptr registry = KRFileThreatRegistry::create();

private:
    // The same config and data go to the base class and to the fakes, so a setting changed through
    // one is seen by the others. They are copied and not moved, because they are needed again
    // after the base is built.
    Core(std::shared_ptr<UXConfig> config, std::shared_ptr<UXPersistentData> data)
        : UXCore(config, data), fakeUpdater(std::make_shared<Updater>(data)),
          fakeScanner(std::make_shared<Scanner>(config))
    {
    }

    FileCheckSignal m_Signal;
};

// A popover with a core (whose parts the entry sets before the popover
// follows them), two threats in the footer and three notifications.
inline std::unique_ptr<PopoverHolder> makePopover(const std::shared_ptr<Core> &core)
{
    UXPopoverControllerPro::Services services;
    services.statusBar = std::make_shared<UXFakeStatusBar>();
    auto holder = std::make_unique<PopoverHolder>(UXPopoverControllerPro::create(services));
    UXPopoverControllerPro &popover = holder->controller();
    if (core) {
        // The core comes before the counts, so that the numbers set by hand are put on top of
        // whatever the popover shows for the core itself.
        popover.setCore(core);
        popover.footerController()->setThreatCount(2);
        // The main page and its switcher are both checked, and without either one the badge is
        // left out.
        if (popover.mainPageController() && popover.mainPageController()->contentSwitcher())
            popover.mainPageController()->contentSwitcher()->setNotificationsCount(3);
    }
    return holder;
}

} // namespace PopoverGallery
