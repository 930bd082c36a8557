// UXUpdatePreferencesPageController: the Updater page: how often the
// updater looks for updates, whether it goes through an HTTP proxy (edited
// in UXProxySettingsSheetController), and when the last update succeeded.
//
// The interval pop-up offers 30 minutes, 1, 4 and 8 hours and 1 day (tags
// in seconds); a stored interval shows as the largest item not above it
// (below 30 minutes: 30 minutes). Choosing an item stores it at once. The
// use-proxy box only enables the settings button; the stored proxy changes
// through the sheet alone: OK stores the sheet's proxy enabled (a password
// also goes to the secret store, as a job of its worker, never waited for),
// Cancel stores it disabled and unticks the box. The last-update line
// follows the persistent data while the page lives. Protected: every
// change extends the configuration right.
//
// Where the stored proxy leaves a part to the system's proxy, the system's
// configuration is read off the main thread (KRSystemProxy::readProxies) at
// every reset: the page shows what is known meanwhile (the system's part as
// last read, at first none) and shows the proxy again when the read ends.
// An answer that comes after the page has gone, or after terminate(), is
// dropped. The same for the proxy's password in the secret store: it is
// looked up once per reset (when the proxy names a host and a user and no
// password), on a worker, and kept while the page lives; the page and its
// sheet work meanwhile, and an open sheet whose password field is still
// empty gets it when the answer comes. A store that never answers leaves
// the password empty.
//
// A password stored with OK goes to the secret store through the settings
// model, which keeps what became of it (UXConfigPro::proxyPasswordKept()):
// under the last-update line the page says that it is being saved, that
// the store keeps it, or that the store could not keep it, and follows
// the store's answer while it shows.
#pragma once

#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXCheckBox.h"
#include "UX/buttons/UXPopUpButton.h"
#include "UX/preferences/UXProtectedPreferencesPageController.h"
#include "UX/preferences/pages/UXProxySettingsSheetController.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/toolkit/UXLabel.h"

#include <QVariantMap>

#include <optional>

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
    // The proxy as known now: the stored one, with the system's part as last read.
    KRProxySettings knownProxySettings() const;
    // The system's configuration as last read (none before a read ended).
    const std::optional<QVariantMap> &systemProxies() const { return m_SystemProxies; }
    bool isReadingSystemProxies() const { return m_ReadingSystemProxies; }
    // A password lookup in the secret store is under way.
    bool isLookingUpPassword() const { return m_LookingUpPassword; }
    // What the page says of the proxy password handed to the secret store
    // (empty for None), and the label saying it.
    static QString passwordKeptText(UXConfigPro::ProxyPasswordKept kept);
    void showProxyPasswordKept(UXConfigPro::ProxyPasswordKept kept);
    UXLabel *passwordNoteLabel() const { return m_PasswordNote; }

protected:
    double initialContentHeight() const override { return 236; }
    void loadContent(UXView &view) override;
    void pageDidLoad() override;
    void setLocked(bool locked) override;

private:
    void updateLastUpdateLabel();
    void proxySheetDidEnd(const KRProxySettings &settings);
    void readSystemProxies();
    void systemProxiesDidRead(const QVariantMap &proxies);
    // The use-proxy box (and the settings button) for the proxy as known.
    void showUseProxy();
    void lookUpPasswordIfNeeded();
    void passwordDidArrive(const KRProxySettings &asked, const std::optional<QString> &password);
    static QString passwordKey(const KRProxySettings &settings);

    UXProxySettingsSheetController m_ProxySettingsController;
    bool m_IsLocked = true;
    QPointer<UXLabel> m_LastUpdateLabel;
    QPointer<UXLabel> m_PasswordNote;
    QPointer<UXPopUpButton> m_IntervalPopUp;
    QPointer<UXCheckBox> m_UseProxyCheckbox;
    QPointer<UXPushButton> m_ProxySettingsButton;
    KRSubscriptions m_DataSubscriptions;
    std::optional<QVariantMap> m_SystemProxies;
    bool m_ReadingSystemProxies = false;
    quint64 m_SystemProxiesSerial = 0; // of the read whose answer counts
    // The secret store's answer for the proxy of passwordKey(), once asked.
    QString m_PasswordKey;
    std::optional<QString> m_KeychainPassword;
    bool m_LookingUpPassword = false;
    quint64 m_PasswordSerial = 0; // of the lookup whose answer counts
};
