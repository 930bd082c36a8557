// UXUpdatePreferencesPageController: the Updater page: how often the
// updater looks for updates, whether it goes through an HTTP proxy (edited
// in UXProxySettingsSheetController), and when the last update succeeded.
//
// The interval pop-up offers 30 minutes, 1, 4 and 8 hours and 1 day (tags
// in seconds); a stored interval shows as the largest item not above it
// (below 30 minutes: 30 minutes). Choosing an item stores it at once. The
// use-proxy box only enables the settings button; the stored proxy changes
// through the sheet alone: OK stores the sheet's proxy enabled (a password
// also goes to the secret store), Cancel stores it disabled and unticks the
// box. The last-update line follows the persistent data while the page
// lives. Protected: every change extends the configuration right.
#pragma once

#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/buttons/UXPopUpButton.h"
#include "UX/preferences/UXProtectedPreferencesPageController.h"
#include "UX/preferences/pages/UXProxySettingsSheetController.h"
#include "UX/toolkit/UXLabel.h"

class UXUpdatePreferencesPageController : public UXProtectedPreferencesPageController
{
public:
    explicit UXUpdatePreferencesPageController(const UXPreferencesServices &services);
    ~UXUpdatePreferencesPageController() override;

    QString helpPage() const override { return QStringLiteral("update.html"); }
    void reset() override;
    void terminate() override;

    // The pop-up's intervals (seconds), and the one a stored interval shows as.
    static const QList<int> &updateIntervals();
    static int snappedUpdateInterval(double seconds);

    // Actions.
    void updateIntervalChanged();
    void useProxyChecked();
    void showProxySettings();

    bool isLocked() const { return m_IsLocked; }
    UXLabel *lastUpdateLabel() const { return m_LastUpdateLabel; }
    UXPopUpButton *updateIntervalPopUp() const { return m_IntervalPopUp; }
    UXCheckBox *useProxyCheckbox() const { return m_UseProxyCheckbox; }
    UXPushButton *proxySettingsButton() const { return m_ProxySettingsButton; }
    UXProxySettingsSheetController &proxySettingsController() { return m_ProxySettingsController; }

protected:
    double initialContentHeight() const override { return 236; }
    void loadContent(UXView &view) override;
    void pageDidLoad() override;
    void setLocked(bool locked) override;

private:
    void updateLastUpdateLabel();
    void proxySheetDidEnd(const KRProxySettings &settings);

    UXProxySettingsSheetController m_ProxySettingsController;
    bool m_IsLocked = true;
    QPointer<UXLabel> m_LastUpdateLabel;
    QPointer<UXPopUpButton> m_IntervalPopUp;
    QPointer<UXCheckBox> m_UseProxyCheckbox;
    QPointer<UXPushButton> m_ProxySettingsButton;
    KRSubscriptions m_DataSubscriptions;
};
