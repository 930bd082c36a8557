// UXFakeCore: a core in memory for tests and the gallery, whose parts the
// caller sets (all empty at first).
//
//   auto core = std::make_shared<UXFakeCore>(config, data);
//   core->threats = registry;
//   core->connected = true;        // subscribers are called on a later turn
//   core->fileCheck.fire(nullptr); // a file-checker connection or loss
#pragma once

#include "UX/application/UXCore.h"

class UXFakeCore final : public UXCore
{
public:
    UXFakeCore(std::shared_ptr<UXConfig> config, std::shared_ptr<UXPersistentData> data)
        : UXCore(std::move(config), std::move(data))
    {
    }

    std::shared_ptr<UXUpdater> updater() const override { return updaterObject; }
    std::shared_ptr<UXScanner> scanner() const override { return scannerObject; }
    KRFileThreatRegistry::Ptr currentScanRegistry() const override { return scan; }
    KRFileThreatRegistry::Ptr threatRegistry() const override { return threats; }
    KRFileThreatRegistry::Ptr quarantine() const override { return entries; }
    std::optional<QString> coreEngineVersion() const override { return engineVersion; }
    bool hasThreatList() const override { return threats && threatListCame; }
    // As the contract says: called on a later turn as well while connected.
    FileCheckSignal::SlotPtr subscribeToFileCheck(std::function<void()> callback) override
    {
        auto slot = fileCheck.subscribe([callback = std::move(callback)](std::nullptr_t) { callback(); });
        if (connected)
            slot->fireAsync(nullptr);
        return slot;
    }
    void terminate() override {}

    std::shared_ptr<UXUpdater> updaterObject;
    std::shared_ptr<UXScanner> scannerObject;
    KRFileThreatRegistry::Ptr scan, threats, entries;
    std::optional<QString> engineVersion;
    FileCheckSignal fileCheck;
    bool connected = false;
    bool threatListCame = true; // false: the file checker has not sent its list
};
