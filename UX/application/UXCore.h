// UXCore / UXCorePro: the one object every screen and manager receives.
// Through it they reach the settings model, the persistent data, the scanner
// and updater controllers, the file checker's three registries and the scan
// engine's version, and learn when the file checker connects or
// disconnects. A core is made each time the configuration-daemon client
// becomes ready; it logs every loss of that client at info level (the
// client connects again by itself).
//
//   m_Subscriptions += UXCorePro::get(config, persistentData, UXCoreServices::shared(),
//                                     [this](const std::shared_ptr<UXCorePro> &core) { setCore(core); });
//   m_Subscriptions += core->subscribeToFileCheck([this] { reload(m_Core->threatRegistry()); });
//
// get() keeps delivering: every readiness of the client, the first one and
// each after a reconnection, makes a new core from the same settings model
// and persistent data, delivered on a later turn. The core it replaces is
// retired, not terminated: its watches and its updater stop listening, the
// client stays connected, and a scan it runs (or is gathering paths for,
// or has paused) is handed to the new core's scanner.
//
// The registries are asked of the file checker at every call and are null
// while it is not connected. The file-checker signal fires (no object) at
// each connection and each disconnection of the file checker, in order.
//
// The long-lived clients and system services come in UXCoreServices; the
// one place that builds the application passes UXCoreServices::shared().
// Main thread only.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"
#include "KR/scan/KRFileThreatRegistry.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class KRAdminRights;
class KRConfigD;
class KRFileCheck;
class KRKernelModules;
class KRMountObserver;
class KRNotificationCenter;
class KRSleepInhibitor;
class KRSystemClock;
class KRVelkaAgent;
class UXConfig;
class UXConfigPro;
class UXPersistentData;
class UXScanner;
class UXScannerPro;
class UXUpdater;
class UXUpdaterPro;

struct UXCoreServices
{
    std::shared_ptr<KRConfigD> configD;
    std::shared_ptr<KRFileCheck> fileCheck;
    std::shared_ptr<KRAdminRights> adminRights; // scans as root
    std::shared_ptr<KRAdminRights> configRights; // the preferences' padlock; the client's configuration right
    std::shared_ptr<KRMountObserver> mounts;    // the network volumes of a full scan; may be null
    std::shared_ptr<KRSleepInhibitor> sleepInhibitor;
    std::shared_ptr<KRNotificationCenter> notificationCenter; // clock and time-zone changes
    std::shared_ptr<KRSystemClock> clock;
    // Whether a component's kernel module may load (the protection switches).
    std::shared_ptr<KRVelkaAgent> agent;
    // The loaded kernel modules; null: the system's.
    const KRKernelModules *kernelModules = nullptr;

    // The process's own: the shared clients and rights, the default mount
    // observer and notification centre, the system's sleep inhibitor and a
    // system clock (the caller starts it posting to the centre).
    static UXCoreServices shared();
};

class UXCore
{
public:
    using FileCheckSignal = KRSignal<std::nullptr_t>;

    virtual ~UXCore();
    UXCore(const UXCore &) = delete;
    UXCore &operator=(const UXCore &) = delete;

    // Writes "Fatal error: <description>" at error level; nothing without
    // an error. Shows nothing to the user.
    static void presentFatalError(const KRErrorOpt &error);

    // The protocol UXCore.
    const std::shared_ptr<UXConfig> &config() const { return m_Config; }
    const std::shared_ptr<UXPersistentData> &persistentData() const { return m_PersistentData; }
    virtual std::shared_ptr<UXUpdater> updater() const = 0;
    virtual std::shared_ptr<UXScanner> scanner() const = 0;
    virtual KRFileThreatRegistry::Ptr currentScanRegistry() const = 0;
    virtual KRFileThreatRegistry::Ptr threatRegistry() const = 0;
    virtual KRFileThreatRegistry::Ptr quarantine() const = 0;
    virtual std::optional<QString> coreEngineVersion() const = 0;
    // The threat registry holds what the file checker keeps: connected, and
    // its threat list has come. Until then its count is not known.
    virtual bool hasThreatList() const { return threatRegistry() != nullptr; }
    // Called each time the file checker's threat list comes (an empty one
    // too, which changes no registry); on a later turn as well when it has
    // come. For the current connection of the file checker: subscribe again
    // at each file-checker signal. Keep the slot.
    virtual std::shared_ptr<KRSignalSlotBase> waitForThreatList(std::function<void()> callback);

    // Called at every connection and disconnection of the file checker; on
    // a later turn as well when it is connected now. Keep the slot.
    virtual FileCheckSignal::SlotPtr subscribeToFileCheck(std::function<void()> callback) = 0;
    // Whether the file checker's client is connected now (a scan can be asked for).
    virtual bool isFileCheckConnected() const { return true; }
    // Ends the watches and the subscribers, terminates the controllers and
    // disconnects the configuration-daemon client. Not for a replaced core:
    // the new one uses that client.
    virtual void terminate() = 0;

protected:
    UXCore(std::shared_ptr<UXConfig> config, std::shared_ptr<UXPersistentData> persistentData);
    // For cores whose list comes otherwise than from a file checker: tells
    // the waiters of the base's waitForThreatList().
    void threatListDidCome() { m_ThreatListSignal.fire(nullptr); }

private:
    std::shared_ptr<UXConfig> m_Config;
    std::shared_ptr<UXPersistentData> m_PersistentData;
    FileCheckSignal m_ThreatListSignal;
};

class UXCorePro final : public UXCore, public std::enable_shared_from_this<UXCorePro>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    using Ptr = std::shared_ptr<UXCorePro>;
    using CoreBlock = std::function<void(const Ptr &core)>;

    // Subscribes to the client's readiness for good: each readiness makes a
    // core and calls block with it (on a later turn when ready now). The
    // slot ends the deliveries; keep it.
    [[nodiscard]] static std::shared_ptr<KRSignalSlotBase> get(std::shared_ptr<UXConfigPro> config,
                                                               std::shared_ptr<UXPersistentData> persistentData,
                                                               UXCoreServices services, CoreBlock block);
    // A core now, with its controllers and watches.
    static Ptr create(std::shared_ptr<UXConfigPro> config, std::shared_ptr<UXPersistentData> persistentData,
                      UXCoreServices services);
    UXCorePro(Private, std::shared_ptr<UXConfigPro> config, std::shared_ptr<UXPersistentData> persistentData,
              UXCoreServices services);
    ~UXCorePro() override;

    const std::shared_ptr<UXConfigPro> &configPro() const { return m_ConfigPro; }
    const UXCoreServices &services() const { return m_Services; }

    std::shared_ptr<UXUpdater> updater() const override;
    std::shared_ptr<UXScanner> scanner() const override;
    const std::shared_ptr<UXUpdaterPro> &updaterPro() const { return m_Updater; }
    const std::shared_ptr<UXScannerPro> &scannerPro() const { return m_Scanner; }
    KRFileThreatRegistry::Ptr currentScanRegistry() const override;
    KRFileThreatRegistry::Ptr threatRegistry() const override;
    KRFileThreatRegistry::Ptr quarantine() const override;
    bool hasThreatList() const override;
    // Null while the file checker is not connected.
    std::shared_ptr<KRSignalSlotBase> waitForThreatList(std::function<void()> callback) override;
    std::optional<QString> coreEngineVersion() const override;

    FileCheckSignal::SlotPtr subscribeToFileCheck(std::function<void()> callback) override;
    bool isFileCheckConnected() const override;
    void terminate() override;

    // For a replaced core: takes its scan over and retires it.
    void takeOver(UXCorePro &previous);
    // Stops the watches and the updater's listening; the client and the
    // update are left alone, the file-checker subscribers kept (silent).
    void retire();
    bool isRetired() const { return m_Retired; }

private:
    void watchDisconnection();
    void disconnected();
    void watchFileCheckReady();
    void watchFileCheckDisconnect();

    std::shared_ptr<UXConfigPro> m_ConfigPro;
    UXCoreServices m_Services;
    std::shared_ptr<UXUpdaterPro> m_Updater;
    std::shared_ptr<UXScannerPro> m_Scanner;
    KRSubscriptions m_DisconnectSlot; // the disconnection watch, or the readiness wait after a loss
    KRSubscriptions m_FileCheckSlots; // the file-checker watch
    FileCheckSignal m_FileCheckSignal;
    bool m_Retired = false;
};
