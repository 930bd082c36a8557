// UXThreatPanelControllerPro: the threat panel window. Three pages, each a
// threat tile view over one of the core's registries: "Scan Details" (the
// current scan's threats), "Threats" (all threats) and "Quarantine". The
// caption switches between the pages of the current page set (threats and
// quarantine; all three after showScanDetails(), until the window closes).
// "Neutralize All" neutralizes the pending threats of the shown page (hidden
// on the quarantine page; enabled while the shown page has unsettled
// threats, checked whenever a page reloads and at every switch). The padlock obtains the
// administrator right through the unlock sheet, so that actions run with
// it, and drops it again after 300 s or when pressed again.
//
//   screens.makeThreatPanel = [](const std::shared_ptr<UXCorePro> &core, UXPopoverControllerPro &) {
//       return std::make_shared<UXThreatPanelControllerPro>(core);
//   };
//   panel->show();             // the first page of the set that has content
//   panel->showQuarantine();
//
// The pages follow the file checker: at each connection and disconnection
// they are given the core's registries anew; a page without one (the file
// checker not connected) says why it is empty. Opening raises the window
// above others (status level) until it closes. Main thread.
#pragma once

#include "base/KRSignal.h"
#include "UX/application/UXThreatPanelController.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXMultiView.h"
#include "UX/toolkit/UXViewController.h"

#include "KR/scan/KRFileThreatRegistry.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class KRAdminRights;
class UXButton;
class UXConfig;
class UXCore;
class UXFTTileView;
class UXRightsButon;
class UXRightsDiscardTimer;
class UXRightsSheetController;
class UXSegmentedControl;
class UXWindow;

// One page of the panel: a tile view in a scroll view, its caption and tag,
// and the note it shows over the empty view while it has no registry.
class UXFileThreatRegistryViewController : public UXViewController
{
public:
    using Signal = KRSignal<UXFileThreatRegistryViewController *>;

    explicit UXFileThreatRegistryViewController(QString nibName);
    ~UXFileThreatRegistryViewController() override;

    // The page's tile view (the view is loaded on first use).
    UXFTTileView *tileView();

    KRFileThreatRegistry::Ptr threatRegistry();
    // Held until the page is presented; the tile view gets it then (its
    // tiles format dates and sizes as they are made).
    void setThreatRegistry(KRFileThreatRegistry::Ptr registry);
    // The panel is shown for the first time: the tile view takes the
    // registry. Once; later registries go to the tile view at once.
    void present();
    bool isPresented() const { return m_Presented; }
    // Held until the view is loaded, then the tile view's.
    std::shared_ptr<UXConfig> config();
    void setConfig(std::shared_ptr<UXConfig> config);

    bool canNeutralizeThreats() const { return m_CanNeutralizeThreats; }
    void setCanNeutralizeThreats(bool can) { m_CanNeutralizeThreats = can; }
    QString threatRegistryTitle() const { return m_ThreatRegistryTitle; }
    void setThreatRegistryTitle(const QString &title) { m_ThreatRegistryTitle = title; }
    int threatRegistryTag() const { return m_ThreatRegistryTag; }
    void setThreatRegistryTag(int tag) { m_ThreatRegistryTag = tag; }
    // Why the page is empty without a registry.
    QString unavailableText() const { return m_UnavailableText; }
    void setUnavailableText(const QString &text);
    // The note as shown (null before the view is loaded).
    UXLabel *unavailableLabel() const { return m_UnavailableLabel; }

    // The registry has records / records not settled.
    bool hasContent();
    bool hasThreatsNotInFinalState();

    // Called now with the page, then after every reload of its tile view.
    [[nodiscard]] Signal::SlotPtr subscribe(std::function<void(UXFileThreatRegistryViewController &)> callback);
    // The tile view decides (it keeps the proposed size).
    QSizeF windowWillResize(const QSizeF &proposed) const { return proposed; }
    // Drops the subscribers and ends the tile view's subscriptions.
    void terminate();

protected:
    UXView *loadView() override;
    void viewDidLoad() override;

private:
    UXFTTileView *loadedTileView() const; // null before the view is loaded
    void showUnavailable();

    UXFTTileView *m_TileView = nullptr; // in the page's view
    QPointer<QWidget> m_TileViewGuard;
    KRFileThreatRegistry::Ptr m_ThreatRegistry;
    std::shared_ptr<UXConfig> m_Config;
    bool m_Presented = false;
    Signal m_Signal;
    KRSubscriptions m_TileViewSlot;
    bool m_CanNeutralizeThreats = false;
    QString m_ThreatRegistryTitle;
    int m_ThreatRegistryTag = 0;
    QString m_UnavailableText;
    QPointer<UXLabel> m_UnavailableLabel;
};

// What the panel asks for rights with; null members are the process's
// (the administrator right, the shared unlock sheet, taken when the padlock
// is first pressed, and the right's discard timer).
struct UXThreatPanelServices
{
    std::shared_ptr<KRAdminRights> adminRights;
    std::shared_ptr<UXRightsSheetController> rightsSheet;
    std::shared_ptr<UXRightsDiscardTimer> rightsTimer;
};

class UXThreatPanelControllerPro : public UXThreatPanelController
{
public:
    using Page = UXFileThreatRegistryViewController;
    using PageSet = QList<Page *>;

    explicit UXThreatPanelControllerPro(std::shared_ptr<UXCore> core, UXThreatPanelServices services = {});
    ~UXThreatPanelControllerPro() override;

    // The popover's interface.
    void show() override;
    void showThreats() override;
    void showQuarantine() override;
    void showScanDetails() override;
    void terminate() override;

    UXWindow *window() const { return m_Window.get(); }
    UXSegmentedControl *captionViewTitle() const { return m_CaptionViewTitle; }
    UXMultiView *contentView() const { return m_ContentView; }
    UXButton *neutralizeAllButton() const { return m_NeutralizeAllButton; }
    UXRightsButon *rightsButton() const { return m_RightsButton; }
    Page *scanDetailsViewController() const { return m_ScanDetailsViewController.get(); }
    Page *threatViewController() const { return m_ThreatViewController.get(); }
    Page *quarantineViewController() const { return m_QuarantineViewController.get(); }
    const PageSet &scanDetailsPages() const { return m_ScanDetailsPages; }
    const PageSet &threatsPanelPages() const { return m_ThreatsPanelPages; }
    const PageSet &currentPages() const { return *m_CurrentPages; }
    const UXThreatPanelServices &services() const { return m_Services; }

    // Every page switch of the content view.
    template <class F>
    [[nodiscard]] KRSignal<>::SlotPtr subscribe(F &&callback)
    {
        return m_ContentView->subscribe(std::forward<F>(callback));
    }
    QColor backgroundColor() const { return m_ContentView->backgroundColor(); }
    const UXMultiView::AnimationBlock &animationBlock() const { return m_ContentView->animationBlock(); }
    // The page under the content view's active key, or null. Before the
    // panel is first shown (the pages' views are made then), the page it
    // will show.
    Page *activeContentViewController() const;
    void setActiveContentViewController(Page *page);

    // Actions.
    void neutralizeAllButtonPressed();
    void rightsButtonPressed();
    void pageChanged();
    // The window's delegate.
    void windowWillClose();
    QSizeF windowWillResize(const QSizeF &proposed) const;

private:
    void buildWindow();
    void makePageViews();
    void setCurrentPages(const PageSet &pages);
    void showPageWithTag(int tag);
    void showPage(Page *page);
    Page *pageAtSelectedSegment() const;
    void updateNeutralizeAllButton(Page *page);

    std::shared_ptr<UXCore> m_Core;
    UXThreatPanelServices m_Services;
    std::unique_ptr<UXWindow> m_Window;
    UXSegmentedControl *m_CaptionViewTitle = nullptr;
    UXMultiView *m_ContentView = nullptr;
    UXButton *m_NeutralizeAllButton = nullptr;
    UXRightsButon *m_RightsButton = nullptr;
    std::unique_ptr<Page> m_ScanDetailsViewController;
    std::unique_ptr<Page> m_ThreatViewController;
    std::unique_ptr<Page> m_QuarantineViewController;
    PageSet m_ScanDetailsPages;
    PageSet m_ThreatsPanelPages;
    const PageSet *m_CurrentPages = nullptr;
    QHash<QString, Page *> m_ContentDict;
    bool m_PageViewsMade = false;     // on the first showing
    Page *m_PageBeforeViews = nullptr; // the active page until then
    KRSubscriptions m_Slot;          // the file checker
    KRSubscriptions m_PageSlots;     // Neutralize All's updater
    KRSubscriptions m_WindowSlots;
    KRSubscriptions m_RightsSlot;
    std::shared_ptr<int> m_Alive = std::make_shared<int>(0); // guards the unlock sheet's completion
};
