// The Exclusions page and its tabs (UXExclusionsPreferencesPageContentController):
// paths left out of scans and the file monitor (one list, a box per
// component), web sites the web monitor always allows, and applications
// whose traffic it does not check.
//
// Each tab drives an exclusion model (UXExclusionsModel) over its table and
// writes its list back only when the list differs from the stored one (the
// path tab only after a change by the user), so opening a tab, or the
// daemon's echo of our own change, sends nothing. A site that is on the
// black list asks first (the allow sheet); confirming takes that address,
// by value, off the black list as it is then, and adds it here. The
// application tab needs the firewall's application paths and shows its
// list read-only until they are there.
//
// Other tabs (the camera and microphone exclusions) derive from
// UXExclusionsPreferencesPageContentController and register themselves
// (UX_EXCLUSIONS_PREFERENCES_TAB): each gets a segment of the switch.
// Protected page: every change extends the configuration right.
#pragma once

#include "base/KRSignal.h"
#include "UX/preferences/UXPreferencesControls.h"
#include "UX/preferences/pages/UXExclusionsPreferencesPageContentController.h"
#include "UX/preferences/UXProtectedPreferencesPageController.h"
#include "UX/preferences/pages/UXWebAddressListDelegate.h"
#include "UX/settings/UXExcludedPath.h"
#include "UX/settings/UXExclusionsModel.h"
#include "UX/toolkit/UXMultiView.h"
#include "UX/toolkit/UXTableView.h"

#include <map>
#include <memory>
#include <vector>

class UXSentraGuardExclussionsViewController : public UXExclusionsListTabController
{
public:
    explicit UXSentraGuardExclussionsViewController(const UXPreferencesServices &services);
    QString helpPage() const override { return QStringLiteral("exclusions_guard_scanner.html"); }

    // The scanner's paths, then the file monitor's merged into them.
    static QList<UXExcludedPath> mergedPaths(const QList<UXExcludedPath> &scanner,
                                             const QList<UXExcludedPath> &sentraGuard);

    QVariant model(UXExclusionsModel &model, const QVariant &object, const QString &column) override;
    std::optional<QVariant> model(UXExclusionsModel &model, const QVariant &value, const QVariant &object,
                                  const QString &column) override;
    std::optional<QString> model(UXExclusionsModel &model, const QVariant &object) override;
    std::optional<QVariant> model(UXExclusionsModel &model, const QUrl &url) override;

protected:
    QVariantList storedContent() override;
    void writeContent() override;
};

class UXSentraGateExclussionsViewController
    : public UXWebAddressListDelegate<UXSentraGateExclussionsViewController, UXExclusionsListTabController>
{
public:
    explicit UXSentraGateExclussionsViewController(const UXPreferencesServices &services);
    QString helpPage() const override { return QStringLiteral("exclusions_gate.html"); }

protected:
    QVariantList storedContent() override;
    void writeContent() override;

private:
    friend UXWebAddressListDelegate;
    // The white list, opposite the black list.
    static constexpr auto kOpposingList = &UXConfigPro::blackList;
    static constexpr auto kSetOpposingList = &UXConfigPro::setBlackList;
    static constexpr auto kBeginSheet = &UXSentraGatePreferencesWarningSheetController::beginAllowSheetForWindow;
    UXExclusionsModel &addressModel() { return exclusionsModel(); }
    UXBaseWindow *addressSheetWindow();
    bool takesDroppedAddresses();
    void addressTaken() { tellUserInteraction(); }
    void addressAsked() { m_HasUserInteraction = false; }
    void addressMoved() { m_HasUserInteraction = true; }
};

class UXSentraGateApplicationsExclussionsViewController : public UXExclusionsListTabController
{
public:
    explicit UXSentraGateApplicationsExclussionsViewController(const UXPreferencesServices &services);
    QString helpPage() const override { return QStringLiteral("applications.html"); }

    QVariant model(UXExclusionsModel &model, const QVariant &object, const QString &column) override;
    std::optional<QVariant> model(UXExclusionsModel &model, const QVariant &value, const QVariant &object,
                                  const QString &column) override;
    std::optional<QString> model(UXExclusionsModel &model, const QVariant &object) override;
    std::optional<QVariant> model(UXExclusionsModel &model, const QUrl &url) override;

protected:
    QVariantList storedContent() override;
    void writeContent() override;

private:
    UXExcludedApplicationList m_Applications;
};

class UXExclussionsPreferencesPageController : public UXProtectedPreferencesPageController,
                                               public UXExclusionsPreferencesPageContentControllerDelegate
{
public:
    explicit UXExclussionsPreferencesPageController(const UXPreferencesServices &services);
    ~UXExclussionsPreferencesPageController() override;

    // The help page of the shown tab.
    QString helpPage() const override;
    void reset() override;
    void terminate() override;

    // Tags: 0 paths (and any unknown tag), 1 web sites, 2 applications,
    // then the registered tabs'.
    void switchPage();
    void showTab(int tag);
    void controllerHasUserInteraction() override;

    UXPreferencesTabSwitch *componentsSwitchButton() const { return m_Switcher; }
    UXMultiView *mainContentView() const { return m_MainContentView; }
    UXExclusionsPreferencesPageContentController *tab(int tag) const;
    UXSentraGuardExclussionsViewController *sentraGuardExclussionsController() const { return m_PathsTab.get(); }
    UXSentraGateExclussionsViewController *sentraGateExclussionsController() const { return m_SitesTab.get(); }
    UXSentraGateApplicationsExclussionsViewController *sentraGateApplicationsExclussionsController() const
    {
        return m_ApplicationsTab.get();
    }

protected:
    double initialContentHeight() const override { return 420; }
    void loadContent(UXView &view) override;
    void pageDidLoad() override;
    void setLocked(bool locked) override;

private:
    // Every tab, in tag order.
    QList<UXExclusionsPreferencesPageContentController *> tabs() const;

    std::unique_ptr<UXSentraGuardExclussionsViewController> m_PathsTab;
    std::unique_ptr<UXSentraGateExclussionsViewController> m_SitesTab;
    std::unique_ptr<UXSentraGateApplicationsExclussionsViewController> m_ApplicationsTab;
    std::map<int, std::unique_ptr<UXExclusionsPreferencesPageContentController>> m_RegisteredTabs;
    QPointer<UXPreferencesTabSwitch> m_Switcher;
    QPointer<UXMultiView> m_MainContentView;
    int m_ShownTag = 0;
};
