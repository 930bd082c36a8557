/*
 * Warns about, or pauses, a scan that runs on battery. Scanner and power reports are turned into
 * transitions by comparing them with m_Started, m_Paused and m_PAConnected, and the transitions
 * that could call for a notification meet in _showNotificationIf(), which holds all the
 * conditions. m_NotificationAlreadyPresent means "already raised in this run", not "on screen":
 * withdrawing the notification leaves it set, while a new run or mains power clears it.
 */
#include "UX/notifications/UXPMNotificationManager.h"

#include "base/KRWhileAlive.h"
#include "UX/application/UXPowerAdapterState.h"
#include "UX/application/UXScanner.h"
#include "UX/settings/UXConfig.h"
#include "UX/text/UXLocalizedString.h"

std::shared_ptr<UXPMNotificationManager> UXPMNotificationManager::create(Services services)
{
    auto manager = std::make_shared<UXPMNotificationManager>(Private(), std::move(services));
    manager->subscribe();
    return manager;
}

UXPMNotificationManager::UXPMNotificationManager(Private, Services services) : m_Services(std::move(services))
{
    // The present states are the baseline for later comparisons, so a scan already running at
    // creation raises nothing until a further change is reported.
    m_Started = scanRuns();
    m_Paused = m_Services.scanner && m_Services.scanner->isPaused();
    m_PAConnected = !m_Services.power || m_Services.power->isConnected();
}

UXPMNotificationManager::~UXPMNotificationManager() = default;

bool UXPMNotificationManager::scanRuns() const
{
    const auto &scanner = m_Services.scanner;
    return scanner && scanner->isBusy() && scanner->process();
}

void UXPMNotificationManager::subscribe()
{
    if (m_Services.scanner) {
        m_Slot += m_Services.scanner->subscribe(KR::whileAlive(this, &UXPMNotificationManager::scannerDidChange));
    }
    if (m_Services.power) {
        m_PMSlot += m_Services.power->subscribe(KR::whileAlive(this, &UXPMNotificationManager::powerDidChange));
    }
}

void UXPMNotificationManager::terminate()
{
    m_Slot.clear();
    m_PMSlot.clear();
    _discardNotification();
}

void UXPMNotificationManager::scannerDidChange()
{
    const bool started = scanRuns();
    if (started != m_Started) {
        // Stored before the handler runs: _started() may pause the scan, and a report coming back
        // from inside that call must not see the same start again.
        m_Started = started;
        if (started)
            _started();
        else
            _stopped();
    }
    const bool paused = m_Services.scanner->isPaused();
    if (paused != m_Paused) {
        m_Paused = paused;
        if (paused)
            _paused();
        else
            _resumed();
    }
}

void UXPMNotificationManager::powerDidChange()
{
    m_PAConnected = m_Services.power->isConnected();
    if (m_PAConnected)
        _paConnected();
    else
        _paDisconnected();
}

void UXPMNotificationManager::_started()
{
    m_NotificationAlreadyPresent = false;
    _showNotificationIf();
}

void UXPMNotificationManager::_stopped()
{
    _discardNotification();
}

void UXPMNotificationManager::_paused()
{
    // A pause by battery keeps the notification; one by the user withdraws it.
    if (!m_Services.scanner->isPausedByBattery())
        _discardNotification();
}

void UXPMNotificationManager::_resumed()
{
    _showNotificationIf();
}

void UXPMNotificationManager::_paConnected()
{
    // m_PAConnected is already true here, so the resume below can lead to _resumed() without
    // raising a new notification.
    m_NotificationAlreadyPresent = false;
    _discardNotification();
    if (m_Services.scanner && m_Services.scanner->isPausedByBattery())
        m_Services.scanner->resume();
}

void UXPMNotificationManager::_paDisconnected()
{
    _showNotificationIf();
}

void UXPMNotificationManager::_showNotificationIf()
{
    // Because the flag outlives a withdrawal, a scan that the user resumes on battery is not
    // paused a second time in the same run.
    if (!m_Enabled || m_PAConnected || !m_Started || m_Paused || m_NotificationAlreadyPresent)
        return;
    const bool pauseOnBattery = m_Services.config ? m_Services.config->scanPauseIfWorkOnBattery() : true;
    QString title;
    QString text;
    QString action;
    if (pauseOnBattery) {
        title = UX::localizedString(QStringLiteral("Scan paused"));
        text = UX::localizedString(QStringLiteral("It has happened because Mac is on battery power now"));
        action = UX::localizedString(QStringLiteral("Learn more"));
        // The scanner is not null here: m_Started is true only when scanRuns() found one.
        m_Services.scanner->pauseByBattery();
    } else {
        title = UX::localizedString(QStringLiteral("Your Mac battery may die shortly"));
        text = UX::localizedString(
            QStringLiteral("Pause scanning or plug in to power adapter to prevent your Mac from going to sleep."));
        action = UX::localizedString(QStringLiteral("Pause"));
    }
    m_Notification = UXUserNotification::userNotificationWithTitle(title, text, action,
                                                                   UX::localizedString(QStringLiteral("Close")));
    m_NotificationAlreadyPresent = true;
    // The setting is captured as it was when the text was chosen, so the button does what its
    // label says even if the setting changes meanwhile.
    m_Notification->deliver(KR::whileAlive(this, [pauseOnBattery](const auto &self, UXUserNotification &,
                                                                  UXUserNotificationActivationType type) {
        if (type != UXUserNotificationActivationTypeActionButtonClicked)
            return;
        if (pauseOnBattery) {
            if (self->m_Services.openPopover)
                self->m_Services.openPopover();
        } else if (self->m_Services.scanner) {
            self->m_Services.scanner->pauseByBattery();
        }
        self->_discardNotification();
    }));
}

void UXPMNotificationManager::_discardNotification()
{
    // The member is emptied first, so a nested call finds nothing left to withdraw, while the
    // local pointer still holds the notification. Its block is removed before the discard, so
    // discarding cannot call back into the manager.
    const UXUserNotificationPtr notification = std::exchange(m_Notification, nullptr);
    if (!notification)
        return;
    notification->setActivationBlock(nullptr);
    notification->discard();
}
