/*
 * Shows the updater's settings and keeps them in step with answers that arrive late. reset() fills
 * the page from the configuration with what is known at that moment, then starts a password lookup
 * and a read of the system's proxies. Their answers come back through passwordDidArrive() and
 * systemProxiesDidRead(), guarded by serial numbers so that an outdated answer is ignored.
 * knownProxySettings() joins the stored proxy with both answers, and the check box and the proxy
 * sheet take their values from it. Locking is a separate state that decides whether the controls
 * are enabled, not what they show.
 */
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
#include "UX/text/NSAttributedString+UX.h"
#include "UX/text/UXLocalizedString.h"
#include "UX/text/UXTextLayout.h"
#include "UX/toolkit/NSColor+UX.h"
#include "UX/toolkit/NSFont+UX.h"
#include "platform/KRSystemProxy.h"

#include <algorithm>
#include <cmath>

UX_PREFERENCES_PAGE(UXUpdatePreferencesPageIdentifier, UXUpdatePreferencesPageController)

UXUpdatePreferencesPageController::UXUpdatePreferencesPageController(const UXPreferencesServices &services)
    : UXProtectedPreferencesPageController(UXUpdatePreferencesPageIdentifier, services)
{
    setTitle(UX::localizedString("Updater"));
}

UXUpdatePreferencesPageController::~UXUpdatePreferencesPageController()
{
    // The persistent-data callback captures a plain this, so the subscription must not outlive the
    // page.
    m_DataSubscriptions.clear();
}

// Must stay in ascending order, which snappedUpdateInterval() relies on, and match the titles in
// loadContent() one for one, as they are paired by index.
const QList<int> &UXUpdatePreferencesPageController::updateIntervals()
{
    static const QList<int> intervals{1800, 3600, 14400, 28800, 86400};
    return intervals;
}

// Walks the ascending list and keeps the last interval not above the given one: 7200 gives 3600,
// and 100000 gives 86400. Starting from the first item makes 600 give 1800.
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
    // Frames count upwards from the bottom of the view, so rows are placed by subtracting from
    // this top edge.
    const double top = view.frame().height() - kMargin;
    const double labelWidth = 200;
    const double x = kMargin + labelWidth + 8;

    view.addSubview(UX::makePreferencesLabel(QRectF(kMargin, top - 26, labelWidth, 24),
                                             UX::localizedString("Check for updates:"), UXTextAlignmentRight));
    auto *popUp = new UXPopUpButton(QRectF(x, top - 26, 180, 24));
    // Same order and count as updateIntervals(); the loop below reads titles by the index of the
    // interval, and each item's tag is its number of seconds.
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
    // Under the last update: what became of the proxy password (placed by
    // showProxyPasswordKept()).
    auto *note = UX::makePreferencesLabel(QRectF(x, top - 150, UXPreferencesPageWidth - x - kMargin, 22), QString());
    note->setFont(UX::systemFontOfSize(11));
    note->setLineBreakMode(UXLineBreakByWordWrapping);
    // Stays hidden until showProxyPasswordKept() has a text for it.
    note->setHidden(true);
    view.addSubview(note);
    m_PasswordNote = note;
    // A flexible space below each control keeps it at its distance from the top when
    // showProxyPasswordKept() changes the page's height. The bottom bar is left out and keeps its
    // own mask.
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
    // The subscription answers only a little later, and there is none without persistent data, so
    // the label is filled here at once.
    updateLastUpdateLabel();
    if (const std::shared_ptr<UXConfigPro> model = config()) {
        // The callback reads the state from the model when it runs, so it shows the state of that
        // moment. It does nothing once the page is gone or has no configuration.
        m_DataSubscriptions += model->subscribeToProxyPasswordKept(KR::whileAlive(this, [](const auto &self) {
            if (self->config())
                self->showProxyPasswordKept(self->config()->proxyPasswordKept());
        }));
    }
    setLocked(!rights()->isObtained());
}

void UXUpdatePreferencesPageController::updateLastUpdateLabel()
{
    if (!m_LastUpdateLabel)
        return;
    const std::shared_ptr<UXPersistentData> &data = services().persistentData;
    // Missing persistent data and a missing time are treated alike: both show that there are no
    // updates yet.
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
    // Only the display is snapped. A stored 7200 shows as one hour but stays 7200 in the
    // configuration until the user chooses an item.
    m_IntervalPopUp->selectItemWithTag(snappedUpdateInterval(config()->updateInterval()));
    if (!m_IsLocked)
        m_IntervalPopUp->setEnabled(true);
    // Uses the system proxies of the previous read, if there was one, so the page need not wait
    // for the new read started below.
    showUseProxy();
    showProxyPasswordKept(config()->proxyPasswordKept());
    // Looked up again for this showing of the page.
    ++m_PasswordSerial;
    // The raised serial makes an answer to an earlier lookup count for nothing. Clearing the key
    // as well is what lets lookUpPasswordIfNeeded() ask again for a proxy it has already asked
    // about.
    m_LookingUpPassword = false;
    m_PasswordKey.clear();
    m_KeychainPassword.reset();
    // Asks for the proxy as known so far. If the system read that follows changes the user, host
    // or port, systemProxiesDidRead() calls this again and the new key starts another lookup.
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
    // The password found is used only for the proxy it was looked up for. If the user, host or
    // port has changed since, the keys differ and the settings go out without it.
    if (settings.needsPasswordLookup() && m_KeychainPassword && passwordKey(settings) == m_PasswordKey)
        settings.setPasswordFromKeychain(*m_KeychainPassword);
    return settings;
}

// Names a proxy by user, host and port: user u on host h with port 8080 gives u@h:8080. A missing
// user or host counts as empty text.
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
    // The key is compared rather than the password, so a lookup that is still running, or that
    // found nothing, is not repeated before the next reset().
    if (!settings.needsPasswordLookup() || passwordKey(settings) == m_PasswordKey)
        return; // nothing to look up, or asked already
    m_PasswordKey = passwordKey(settings);
    m_KeychainPassword.reset();
    m_LookingUpPassword = true;
    // Each lookup carries its own number. If lookup 4 is running when 5 starts, the answer to 4 no
    // longer matches m_PasswordSerial and is dropped, even if it arrives last.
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
    // Kept even when empty; m_PasswordKey still marks this proxy as asked.
    m_KeychainPassword = password;
    if (!password)
        return;
    // An open sheet for the same proxy whose password is still empty gets it.
    UXProxySettingsSheetController &sheet = m_ProxySettingsController;
    UXBaseWindow *window = pageWindow();
    // The sheet must be attached to this page's window at this moment, otherwise there is no field
    // to fill.
    if (!window || !sheet.sheetWindow() || sheet.sheetWindow()->sheetParent() != window)
        return;
    // What the user has typed wins: a password already begun is left alone, and so is a sheet
    // whose host, user or port no longer matches the proxy that was asked about. Port text that is
    // not a number converts to 0.
    if (!sheet.proxyPasswordField()->stringValue().isEmpty() ||
        sheet.proxyHostField()->stringValue() != asked.host().value_or(QString()) ||
        sheet.proxyUserField()->stringValue() != asked.userName().value_or(QString()) ||
        sheet.proxyPortField()->stringValue().toULongLong() != asked.port())
        return;
    sheet.proxyPasswordField()->setStringValue(*password);
}

// None leaves the switch and gives an empty text, which showProxyPasswordKept() takes as the sign
// to hide the note.
QString UXUpdatePreferencesPageController::passwordKeptText(UXConfigPro::ProxyPasswordKept kept)
{
    switch (kept) {
    case UXConfigPro::ProxyPasswordKept::None:
        break;
    case UXConfigPro::ProxyPasswordKept::Saving:
        return UX::localizedString("The proxy password is being saved: the Secret Service has not answered yet.");
    case UXConfigPro::ProxyPasswordKept::Kept:
        return UX::localizedString("The proxy password is kept in the Secret Service.");
    case UXConfigPro::ProxyPasswordKept::NotKept:
        return UX::localizedString("The Secret Service could not keep the proxy password. The proxy server, its port "
                                   "and the user name are saved.");
    }
    return QString();
}

void UXUpdatePreferencesPageController::showProxyPasswordKept(UXConfigPro::ProxyPasswordKept kept)
{
    UXView *page = view();
    if (!page || !m_PasswordNote || !m_LastUpdateLabel)
        return;
    const QString text = passwordKeptText(kept);
    m_PasswordNote->setTitle(text);
    m_PasswordNote->setColor(kept == UXConfigPro::ProxyPasswordKept::NotKept ? UX::velkaPopoverErrorColor()
                                                                             : UX::velkaPreferencesControlTitleColor());
    m_PasswordNote->setHidden(text.isEmpty());
    // Its top a gap under the last update (both pinned to the page's top),
    // as high as its text; the page grows where the note needs the room.
    constexpr double kGap = 8;
    // The width is fixed and the text wraps within it, so only the height has to be measured. It
    // is rounded up to a whole point with one more added.
    const double width = m_PasswordNote->frame().width();
    const double height =
        text.isEmpty()
            ? 0
            : std::ceil(UX::boundingRectWithSize(m_PasswordNote->attributedTitle(), QSizeF(width, UXTextLayoutUnlimited))
                            .height()) +
                  1;
    const double pageHeight = page->frame().height();
    // Distance from the page's top to the note's top. With a page 236 high and the label's lower
    // edge at 100 it is 236 - 100 + 8 = 144. It stays the same when the page grows, because the
    // label moves with the top.
    const double fromTop = pageHeight - UX::minY(m_LastUpdateLabel->frame()) + kGap;
    // Continuing with a text height of 29, the note's lower edge lies at 236 - 144 - 29 = 63. An
    // empty text still gets a frame one point high.
    const QRectF frame(m_PasswordNote->frame().x(), pageHeight - fromTop - std::max(height, 1.0), width,
                       std::max(height, 1.0));
    m_PasswordNote->setFrame(frame);
    // The note's bottom, a gap and the bottom bar must fit: 144 + 29 + 8 plus the bar's height in
    // the same example. The page never gets lower than its initial height, and a shorter or empty
    // note lets it shrink back towards that.
    setContentHeight(std::max(initialContentHeight(), fromTop + height + kGap + kBottomBarHeight));
}

void UXUpdatePreferencesPageController::showUseProxy()
{
    if (!config() || !m_UseProxyCheckbox)
        return;
    // The value is shown even while the page is locked; only the enabling below depends on the
    // lock.
    m_UseProxyCheckbox->setBoolValue(knownProxySettings().isEnabled());
    if (!m_IsLocked) {
        m_UseProxyCheckbox->setEnabled(true);
        m_ProxySettingsButton->setEnabled(m_UseProxyCheckbox->boolValue());
    }
}

void UXUpdatePreferencesPageController::readSystemProxies()
{
    // One read at a time: a reset() during a read starts no second one and relies on the answer
    // already on its way.
    if (m_ReadingSystemProxies)
        return;
    m_ReadingSystemProxies = true;
    // terminate() raises this serial too, so a read begun before it finds a different number and
    // its answer is dropped.
    const quint64 serial = ++m_SystemProxiesSerial;
    KRSystemProxy::current().readProxies(KR::whileAlive(this, [serial](const auto &self, const QVariantMap &proxies) {
        if (self->m_SystemProxiesSerial == serial)
            self->systemProxiesDidRead(proxies);
    }));
}

void UXUpdatePreferencesPageController::systemProxiesDidRead(const QVariantMap &proxies)
{
    m_ReadingSystemProxies = false;
    // Must be taken before m_SystemProxies is replaced, since knownProxySettings() reads that
    // member. If the proxy counts as enabled both before and after, the box is not touched.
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
    // Does nothing before the controls exist. Comparing m_IsLocked alone would not be enough: it
    // starts as true, so the first setLocked(true) would leave a pop-up that is still enabled as
    // it is.
    if (!m_IntervalPopUp || (locked == m_IsLocked && m_IntervalPopUp->isEnabled() == !locked))
        return;
    m_IsLocked = locked;
    m_IntervalPopUp->setEnabled(!locked);
    m_UseProxyCheckbox->setEnabled(!locked);
    // The settings button needs both an unlocked page and a ticked box, the same condition as in
    // useProxyChecked().
    m_ProxySettingsButton->setEnabled(!locked && m_UseProxyCheckbox->boolValue());
}

void UXUpdatePreferencesPageController::terminate()
{
    UXProtectedPreferencesPageController::terminate();
    m_DataSubscriptions.clear();
    // A read or lookup under way answers nobody.
    ++m_SystemProxiesSerial;
    // The dropped answer will not clear this flag itself. Left set, it would make
    // readSystemProxies() return early at every later reset().
    m_ReadingSystemProxies = false;
    ++m_PasswordSerial;
    m_LookingUpPassword = false;
}

void UXUpdatePreferencesPageController::updateIntervalChanged()
{
    const int seconds = m_IntervalPopUp->selectedTag();
    // Only a positive tag is an interval in seconds; anything else is not stored.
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
    // The sheet opens at once with what is known. If the password is still being looked up its
    // field can start empty, and passwordDidArrive() fills it when the answer comes.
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
    // The settings are stored first, whatever becomes of the password. The password is handed on
    // only for an enabled proxy with both a user name and a password that are not empty; a proxy
    // with a user but no password is stored without that step.
    config()->setProxySettings(settings);
    // Stored on the store's worker, whoever is left to hear the answer; the
    // settings model keeps what became of it, which the page shows.
    if (settings.isEnabled() && settings.userName() && !settings.userName()->isEmpty() && settings.password() &&
        !settings.password()->isEmpty())
        config()->saveProxyPasswordToKeychain(settings);
    // A disabled result, as after Cancel, also unticks the box, and the settings button follows it
    // because it is enabled only with a ticked box.
    if (!settings.isEnabled()) {
        m_UseProxyCheckbox->setBoolValue(false);
        m_ProxySettingsButton->setEnabled(false);
    }
}
