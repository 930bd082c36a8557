#include "UX/preferences/pages/UXUpdatePreferencesPageController.h"

#include "KR/agent/KRAdminRights.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "UX/buttons/UXButtonRow.h"
#include "UX/preferences/UXPreferencesControls.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "UX/text/NSDate+UX.h"
#include "UX/text/UXLocalizedString.h"
#include "platform/KRSystemProxy.h"

UX_PREFERENCES_PAGE(UXUpdatePreferencesPageIdentifier, UXUpdatePreferencesPageController)

UXUpdatePreferencesPageController::UXUpdatePreferencesPageController(const UXPreferencesServices &services)
    : UXProtectedPreferencesPageController(UXUpdatePreferencesPageIdentifier, services)
{
    setTitle(UX::localizedString("Updater"));
}

UXUpdatePreferencesPageController::~UXUpdatePreferencesPageController()
{
    m_DataSubscriptions.clear();
}

const QList<int> &UXUpdatePreferencesPageController::updateIntervals()
{
    static const QList<int> intervals{1800, 3600, 14400, 28800, 86400};
    return intervals;
}

int UXUpdatePreferencesPageController::snappedUpdateInterval(double seconds)
{
    int snapped = updateIntervals().first();
    for (int interval : updateIntervals()) {
        if (interval <= seconds)
            snapped = interval;
    }
    return snapped;
}

void UXUpdatePreferencesPageController::loadContent(UXView &view)
{
    const double top = view.frame().height() - kMargin;
    const double labelWidth = 200;
    const double x = kMargin + labelWidth + 8;

    view.addSubview(UX::makePreferencesLabel(QRectF(kMargin, top - 26, labelWidth, 24),
                                             UX::localizedString("Check for updates:"), UXTextAlignmentRight));
    auto *popUp = new UXPopUpButton(QRectF(x, top - 26, 180, 24));
    const QStringList titles{UX::localizedString("Every 30 minutes"), UX::localizedString("Every hour"),
                             UX::localizedString("Every 4 hours"), UX::localizedString("Every 8 hours"),
                             UX::localizedString("Every day")};
    for (int i = 0; i < updateIntervals().size(); ++i)
        popUp->addItemWithTitle(titles.at(i), updateIntervals().at(i));
    popUp->setTarget(this, &UXUpdatePreferencesPageController::updateIntervalChanged);
    view.addSubview(popUp);
    m_IntervalPopUp = popUp;

    auto *useProxy = UX::makePreferencesCheckBox(QRectF(x, top - 64, 200, 20), UX::localizedString("Use proxy server"));
    useProxy->setTarget(this, &UXUpdatePreferencesPageController::useProxyChecked);
    view.addSubview(useProxy);
    m_UseProxyCheckbox = useProxy;
    auto *settings = new UXPushButton(QRectF(x + 208, top - 68, 150, 28));
    settings->setTitle(UX::localizedString("Proxy Settings…"));
    UX::widenToFitTitle(*settings);
    settings->setTarget(this, &UXUpdatePreferencesPageController::showProxySettings);
    view.addSubview(settings);
    m_ProxySettingsButton = settings;

    view.addSubview(UX::makePreferencesLabel(QRectF(kMargin, top - 120, labelWidth, 22),
                                             UX::localizedString("Last update:"), UXTextAlignmentRight));
    auto *lastUpdate = UX::makePreferencesLabel(QRectF(x, top - 120, UXPreferencesPageWidth - x - kMargin, 22),
                                                QString());
    view.addSubview(lastUpdate);
    m_LastUpdateLabel = lastUpdate;
    for (UXView *subview : view.subviews())
        if (subview != bottomBar())
            subview->setAutoresizingMask(UXViewMinYMargin);
}

void UXUpdatePreferencesPageController::pageDidLoad()
{
    UXProtectedPreferencesPageController::pageDidLoad();
    if (const std::shared_ptr<UXPersistentData> &data = services().persistentData) {
        // Soon after subscribing, then on every change: a successful update
        // shows without reopening the page.
        m_DataSubscriptions += data->subscribe([this] { updateLastUpdateLabel(); });
    }
    updateLastUpdateLabel();
    setLocked(!rights()->isObtained());
}

void UXUpdatePreferencesPageController::updateLastUpdateLabel()
{
    if (!m_LastUpdateLabel)
        return;
    const std::shared_ptr<UXPersistentData> &data = services().persistentData;
    const std::optional<QDateTime> time = data ? data->lastUpdateTime() : std::nullopt;
    // The long time style names the zone in its short form ("UTC", "GMT+1"),
    // which fits the label where the full style's name does not.
    m_LastUpdateLabel->setTitle(time ? UX::localizedStringWithDateStyle(*time, UXDateFormatterFullStyle,
                                                                        UXDateFormatterLongStyle)
                                     : UX::localizedString("No updates yet"));
}

void UXUpdatePreferencesPageController::reset()
{
    UXProtectedPreferencesPageController::reset();
    if (!config())
        return;
    m_IntervalPopUp->selectItemWithTag(snappedUpdateInterval(config()->updateInterval()));
    if (!m_IsLocked)
        m_IntervalPopUp->setEnabled(true);
    showUseProxy();
    // Looked up again for this showing of the page.
    ++m_PasswordSerial;
    m_LookingUpPassword = false;
    m_PasswordKey.clear();
    m_KeychainPassword.reset();
    lookUpPasswordIfNeeded();
    readSystemProxies();
}

KRProxySettings UXUpdatePreferencesPageController::knownProxySettings() const
{
    if (!config())
        return KRProxySettings();
    // Never waits for the secret store: its password is the one looked up.
    KRProxySettings settings =
        config()->proxySettings(m_SystemProxies.value_or(QVariantMap()), KRProxySettings::PasswordLookup::Later);
    if (settings.needsPasswordLookup() && m_KeychainPassword && passwordKey(settings) == m_PasswordKey)
        settings.setPasswordFromKeychain(*m_KeychainPassword);
    return settings;
}

QString UXUpdatePreferencesPageController::passwordKey(const KRProxySettings &settings)
{
    return QStringLiteral("%1@%2:%3")
        .arg(settings.userName().value_or(QString()), settings.host().value_or(QString()))
        .arg(settings.port());
}

void UXUpdatePreferencesPageController::lookUpPasswordIfNeeded()
{
    if (!config())
        return;
    const KRProxySettings settings =
        config()->proxySettings(m_SystemProxies.value_or(QVariantMap()), KRProxySettings::PasswordLookup::Later);
    if (!settings.needsPasswordLookup() || passwordKey(settings) == m_PasswordKey)
        return; // nothing to look up, or asked already
    m_PasswordKey = passwordKey(settings);
    m_KeychainPassword.reset();
    m_LookingUpPassword = true;
    const quint64 serial = ++m_PasswordSerial;
    settings.lookUpPasswordAsync(KR::whileAlive(this, [serial, settings](const auto &self,
                                                                         const std::optional<QString> &password) {
        if (self->m_PasswordSerial == serial)
            self->passwordDidArrive(settings, password);
    }));
}

void UXUpdatePreferencesPageController::passwordDidArrive(const KRProxySettings &asked,
                                                          const std::optional<QString> &password)
{
    m_LookingUpPassword = false;
    m_KeychainPassword = password;
    if (!password)
        return;
    // An open sheet for the same proxy whose password is still empty gets it.
    UXProxySettingsSheetController &sheet = m_ProxySettingsController;
    UXBaseWindow *window = pageWindow();
    if (!window || !sheet.sheetWindow() || sheet.sheetWindow()->sheetParent() != window)
        return;
    if (!sheet.proxyPasswordField()->stringValue().isEmpty() ||
        sheet.proxyHostField()->stringValue() != asked.host().value_or(QString()) ||
        sheet.proxyUserField()->stringValue() != asked.userName().value_or(QString()) ||
        sheet.proxyPortField()->stringValue().toULongLong() != asked.port())
        return;
    sheet.proxyPasswordField()->setStringValue(*password);
}

void UXUpdatePreferencesPageController::showUseProxy()
{
    if (!config() || !m_UseProxyCheckbox)
        return;
    m_UseProxyCheckbox->setBoolValue(knownProxySettings().isEnabled());
    if (!m_IsLocked) {
        m_UseProxyCheckbox->setEnabled(true);
        m_ProxySettingsButton->setEnabled(m_UseProxyCheckbox->boolValue());
    }
}

void UXUpdatePreferencesPageController::readSystemProxies()
{
    if (m_ReadingSystemProxies)
        return;
    m_ReadingSystemProxies = true;
    const quint64 serial = ++m_SystemProxiesSerial;
    KRSystemProxy::current().readProxies(KR::whileAlive(this, [serial](const auto &self, const QVariantMap &proxies) {
        if (self->m_SystemProxiesSerial == serial)
            self->systemProxiesDidRead(proxies);
    }));
}

void UXUpdatePreferencesPageController::systemProxiesDidRead(const QVariantMap &proxies)
{
    m_ReadingSystemProxies = false;
    const bool wasEnabled = knownProxySettings().isEnabled();
    m_SystemProxies = proxies;
    // Only a change of what the box shows touches it (the user may have
    // ticked it meanwhile).
    if (knownProxySettings().isEnabled() != wasEnabled)
        showUseProxy();
    lookUpPasswordIfNeeded(); // the system's proxy may name another user
}

void UXUpdatePreferencesPageController::setLocked(bool locked)
{
    if (!m_IntervalPopUp || (locked == m_IsLocked && m_IntervalPopUp->isEnabled() == !locked))
        return;
    m_IsLocked = locked;
    m_IntervalPopUp->setEnabled(!locked);
    m_UseProxyCheckbox->setEnabled(!locked);
    m_ProxySettingsButton->setEnabled(!locked && m_UseProxyCheckbox->boolValue());
}

void UXUpdatePreferencesPageController::terminate()
{
    UXProtectedPreferencesPageController::terminate();
    m_DataSubscriptions.clear();
    // A read or lookup under way answers nobody.
    ++m_SystemProxiesSerial;
    m_ReadingSystemProxies = false;
    ++m_PasswordSerial;
    m_LookingUpPassword = false;
}

void UXUpdatePreferencesPageController::updateIntervalChanged()
{
    const int seconds = m_IntervalPopUp->selectedTag();
    if (seconds <= 0 || !config())
        return;
    config()->setUpdateInterval(seconds);
    extendPermissions();
}

void UXUpdatePreferencesPageController::useProxyChecked()
{
    // Nothing is stored: the proxy changes through the sheet only.
    m_ProxySettingsButton->setEnabled(!m_IsLocked && m_UseProxyCheckbox->boolValue());
}

void UXUpdatePreferencesPageController::showProxySettings()
{
    UXBaseWindow *window = pageWindow();
    if (!window || !config())
        return;
    m_ProxySettingsController.beginSheetForWindow(window, knownProxySettings(),
                                                  KR::whileAlive(this, [](const auto &self,
                                                                          const KRProxySettings &settings) {
                                                      self->proxySheetDidEnd(settings);
                                                  }));
    extendPermissions();
}

void UXUpdatePreferencesPageController::proxySheetDidEnd(const KRProxySettings &settings)
{
    if (!config())
        return;
    config()->setProxySettings(settings);
    // Stored on the store's worker, whoever is left to hear the answer.
    if (settings.isEnabled() && settings.userName() && !settings.userName()->isEmpty() && settings.password() &&
        !settings.password()->isEmpty()) {
        settings.savePasswordToKeychainAsync([](bool saved) {
            if (!saved)
                KR_LOG_ERROR(QStringLiteral("Updater: the proxy password could not be kept in the secret store"));
        });
    }
    if (!settings.isEnabled()) {
        m_UseProxyCheckbox->setBoolValue(false);
        m_ProxySettingsButton->setEnabled(false);
    }
}
