/*
 * Gives the application one object per readiness of the configuration daemon and passes running
 * work from each such core to the next. UXCorePro::get() builds a core, lets it take over the scan
 * of its predecessor, then delivers it. Each core runs two watches that rearm themselves, one on
 * the daemon client and one on the file checker, and the second drives the signal that subscribers
 * hear. The long-lived clients are shared between cores, so a replaced core is only retired, while
 * terminate() also disconnects the daemon client.
 */
#include "UX/application/UXCore.h"

#include "KR/agent/KRVelkaAgentConnection.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRLog.h"
#include "base/KRWhileAlive.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/sys/KRMountObserver.h"
#include "UX/application/UXScanner.h"
#include "UX/application/UXUpdater.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/settings/UXPersistentData.h"
#include "platform/KRNotificationCenter.h"
#include "platform/KRSleepInhibitor.h"
#include "platform/KRSystemClock.h"
#include "schema/se_appinfo.pb.h"

// ---- UXCoreServices

UXCoreServices UXCoreServices::shared()
{
    // Never destroyed: their watchers must not outlive the event loop's end.
    static const auto *inhibitor = new std::shared_ptr<KRSleepInhibitor>(KRSleepInhibitor::createSystemInhibitor());
    // The initialiser runs once per process, so repeated calls of shared() do not start the
    // posting again. If posting fails, the clock is still handed out and only the change
    // notifications are missing.
    static const auto *clock = new std::shared_ptr<KRSystemClock>([] {
        auto systemClock = KRSystemClock::createSystemClock();
        if (!systemClock->startPosting(KRNotificationCenter::defaultCenter()))
            KR_LOG_ERROR(QStringLiteral("UXCore: clock and time-zone changes cannot be watched"));
        return systemClock;
    }());
    UXCoreServices services;
    services.configD = KRConfigD::sharedInstance();
    services.fileCheck = KRFileCheck::sharedInstance();
    services.adminRights = KRAdminRights::defaultRights();
    services.configRights = KRAdminRights::configRights();
    services.mounts = KRMountObserver::defaultObserver();
    services.sleepInhibitor = *inhibitor;
    services.notificationCenter = KRNotificationCenter::defaultCenter();
    services.clock = *clock;
    services.agent = KRVelkaAgentConnection::sharedConnection();
    return services;
}

// ---- UXCore

UXCore::UXCore(std::shared_ptr<UXConfig> config, std::shared_ptr<UXPersistentData> persistentData)
    : m_Config(std::move(config)), m_PersistentData(std::move(persistentData))
{
    Q_ASSERT_X(m_Config && m_PersistentData, "UXCore::UXCore", "a core needs its settings and persistent data");
}

UXCore::~UXCore() = default;

std::shared_ptr<KRSignalSlotBase> UXCore::waitForThreatList(std::function<void()> callback)
{
    auto slot = m_ThreatListSignal.subscribe([callback = std::move(callback)](std::nullptr_t) { callback(); });
    // Only the new slot is fired, so a late subscriber learns of a list that has already come
    // without the earlier ones being called twice.
    if (hasThreatList())
        slot->fireAsync(nullptr);
    return slot;
}

void UXCore::presentFatalError(const KRErrorOpt &error)
{
    if (!error)
        return;
    KR_LOG_ERROR(QStringLiteral("Fatal error: %1").arg(error->description()));
}

// ---- UXCorePro

std::shared_ptr<KRSignalSlotBase> UXCorePro::get(std::shared_ptr<UXConfigPro> config,
                                                 std::shared_ptr<UXPersistentData> persistentData,
                                                 UXCoreServices services, CoreBlock block)
{
    Q_ASSERT_X(services.configD, "UXCorePro::get", "no configuration-daemon client");
    const auto configD = services.configD;
    // The box is shared because copies of the callback must all see the same last core. The
    // pointer in it is weak, so a core its users have dropped is not kept alive just to be
    // replaced.
    auto previous = std::make_shared<std::weak_ptr<UXCorePro>>();
    return configD->waitForReady([config, persistentData, services, block, previous] {
        const Ptr core = create(config, persistentData, services);
        // The scan moves before the block runs, so the receiver gets a core that already has it.
        // On the first readiness, or when the old core is gone, the lock yields null and there is
        // nothing to move.
        if (const Ptr replaced = previous->lock())
            core->takeOver(*replaced);
        *previous = core;
        // Only a weak reference is kept here, so the block has to store the core if it is to live
        // on.
        if (block)
            block(core);
    });
}

UXCorePro::Ptr UXCorePro::create(std::shared_ptr<UXConfigPro> config, std::shared_ptr<UXPersistentData> persistentData,
                                 UXCoreServices services)
{
    auto core = std::make_shared<UXCorePro>(Private(), std::move(config), std::move(persistentData),
                                            std::move(services));
    // The watches start after construction because weak_from_this() is still empty inside the
    // constructor.
    core->watchDisconnection();
    core->watchFileCheckReady();
    return core;
}

UXCorePro::UXCorePro(Private, std::shared_ptr<UXConfigPro> config, std::shared_ptr<UXPersistentData> persistentData,
                     UXCoreServices services)
    : UXCore(config, persistentData), m_ConfigPro(std::move(config)), m_Services(std::move(services))
{
    Q_ASSERT_X(m_Services.configD, "UXCorePro::UXCorePro", "no configuration-daemon client");
    // The base class and m_ConfigPro are initialised first, and services has been moved from by
    // now, so the controllers are built from m_Services. The persistent data was only copied to
    // the base and is still valid here.
    m_Updater = UXUpdaterPro::create(persistentData, m_Services.configD,
                                     {m_Services.notificationCenter, m_Services.clock});
    m_Scanner = UXScannerPro::create(m_ConfigPro, {m_Services.fileCheck, m_Services.adminRights, m_Services.mounts,
                                                   m_Services.sleepInhibitor, {}});
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(KRLogUUID("UXCorePro", this)));
}

UXCorePro::~UXCorePro()
{
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(KRLogUUID("UXCorePro", this)));
}

std::shared_ptr<UXUpdater> UXCorePro::updater() const
{
    return m_Updater;
}

std::shared_ptr<UXScanner> UXCorePro::scanner() const
{
    return m_Scanner;
}

KRFileThreatRegistry::Ptr UXCorePro::currentScanRegistry() const
{
    return m_Services.fileCheck ? m_Services.fileCheck->currentScanRegistry() : nullptr;
}

bool UXCorePro::hasThreatList() const
{
    // A connection alone is not enough: the list must have arrived and the registry must exist,
    // otherwise an unknown count could pass for zero threats.
    const auto &fileCheck = m_Services.fileCheck;
    return fileCheck && fileCheck->connection() && fileCheck->connection()->hasThreatList() &&
           fileCheck->threatRegistry() != nullptr;
}

std::shared_ptr<KRSignalSlotBase> UXCorePro::waitForThreatList(std::function<void()> callback)
{
    const auto &fileCheck = m_Services.fileCheck;
    if (!fileCheck || !fileCheck->connection())
        return nullptr;
    // The slot belongs to the current connection, not to the base class's signal, so
    // threatListDidCome() does not reach these waiters.
    return fileCheck->connection()->waitForThreatList(std::move(callback));
}

KRFileThreatRegistry::Ptr UXCorePro::threatRegistry() const
{
    return m_Services.fileCheck ? m_Services.fileCheck->threatRegistry() : nullptr;
}

KRFileThreatRegistry::Ptr UXCorePro::quarantine() const
{
    return m_Services.fileCheck ? m_Services.fileCheck->quarantine() : nullptr;
}

std::optional<QString> UXCorePro::coreEngineVersion() const
{
    const vk::SEAppInfo *info = m_Services.configD->scanEngine()->appInfo();
    // An unset protobuf field reads as its default value, so its presence is tested to tell an
    // unknown version from a real one.
    if (!info || !info->has_core_engine_version())
        return std::nullopt;
    return QString::fromStdString(info->core_engine_version());
}

UXCore::FileCheckSignal::SlotPtr UXCorePro::subscribeToFileCheck(std::function<void()> callback)
{
    auto slot = m_FileCheckSignal.subscribe(std::move(callback));
    if (m_Services.fileCheck && m_Services.fileCheck->isConnected())
        slot->fireAsync(nullptr);
    return slot;
}

bool UXCorePro::isFileCheckConnected() const
{
    return m_Services.fileCheck && m_Services.fileCheck->isConnected();
}

void UXCorePro::terminate()
{
    // Set first, so that a watch callback already under way does not subscribe again. The
    // disconnection slot is emptied before the client is disconnected below, which keeps this
    // deliberate end from being logged as a lost connection.
    m_Retired = true;
    m_DisconnectSlot.clear();
    m_FileCheckSlots.clear();
    m_FileCheckSignal.unsubscribeAll();
    m_Scanner->terminate();
    m_Updater->terminate();
    m_Services.configD->disconnect();
}

void UXCorePro::takeOver(UXCorePro &previous)
{
    // Without this check a core given itself would be retired and lose its own watches.
    if (&previous == this)
        return;
    // The scan is handed over before the old core retires; retire() itself does not touch the
    // scanner.
    m_Scanner->takeOver(*previous.m_Scanner);
    previous.retire();
}

void UXCorePro::retire()
{
    m_Retired = true;
    m_DisconnectSlot.clear();
    m_FileCheckSlots.clear();
    m_Updater->retire();
}

// Holds one subscription at a time: the disconnection, or after a loss the
// next readiness.
void UXCorePro::watchDisconnection()
{
    if (m_Retired)
        return;
    // Clearing first keeps the set at one subscription, however often this is called; a second one
    // would report each loss twice.
    m_DisconnectSlot.clear();
    m_DisconnectSlot += m_Services.configD->waitForDisconnect(KR::whileAlive(this, &UXCorePro::disconnected));
}

void UXCorePro::disconnected()
{
    // The client connects again by itself, and a new core follows: a lost
    // connection is news, not a fatal error.
    const KRErrorOpt &error = m_Services.configD->error();
    const QString tag = KRLogUUID("UXCorePro", this);
    if (error)
        KR_LOG_INFO(QStringLiteral("%1: the connection to the configuration daemon was lost (%2); connecting again")
                        .arg(tag, error->localizedDescription()));
    else
        KR_LOG_INFO(QStringLiteral("%1: the connection to the configuration daemon was closed; connecting again").arg(tag));
    m_DisconnectSlot.clear();
    // The watch alternates: a loss leads to this wait, and readiness leads back to
    // watchDisconnection(). If a new core has retired this one meanwhile, the slot is already
    // cleared or m_Retired stops the rearming.
    m_DisconnectSlot += m_Services.configD->waitForReady(KR::whileAlive(this, &UXCorePro::watchDisconnection));
}

void UXCorePro::watchFileCheckReady()
{
    // Without a file checker no watch is set, and m_FileCheckSignal stays silent.
    if (!m_Services.fileCheck || m_Retired)
        return;
    m_FileCheckSlots.clear();
    m_FileCheckSlots += m_Services.fileCheck->waitForReady(KR::whileAlive(this, [](const auto &self) {
        // The last scan's threats are counted from the new connection's records.
        self->m_Scanner->followCurrentScanRegistry();
        // Fired after the scanner has switched registries, so subscribers that read it see the new
        // connection's records.
        self->m_FileCheckSignal.fire(nullptr);
        // A subscriber may have retired or terminated this core during the signal, so the flag is
        // read again before the next watch is set.
        if (!self->m_Retired)
            self->watchFileCheckDisconnect();
    }));
}

void UXCorePro::watchFileCheckDisconnect()
{
    m_FileCheckSlots.clear();
    m_FileCheckSlots += m_Services.fileCheck->waitForDisconnect(KR::whileAlive(this, [](const auto &self) {
        self->m_FileCheckSignal.fire(nullptr);
        // This goes back to waiting for readiness, so a connect, loss and reconnect give three
        // signals in that order. No check is needed here, as watchFileCheckReady() returns at once
        // for a retired core.
        self->watchFileCheckReady();
    }));
}
