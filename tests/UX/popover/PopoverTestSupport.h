// Helpers of the popover tests: a core in memory whose scanner records the
// scans asked of it and whose threat registry and file-checker signal the
// test drives; readable rectangles.
#pragma once

#include "KR/scan/KRFileThreatRegistry.h"
#include "KR/scan/KRScanRequest.h"
#include "UX/application/UXCore.h"
#include "UX/application/UXScanner.h"
#include "UX/settings/UXConfig.h"
#include "UX/settings/UXPersistentData.h"
#include "platform/KRFakeUserDefaults.h"

#include <QList>
#include <QRectF>
#include <QSet>
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <sstream>

inline void PrintTo(const QRectF &r, std::ostream *os)
{
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

namespace PopoverTest {

inline ::testing::AssertionResult rectNear(const QRectF &actual, const QRectF &expected, double tolerance = 1e-9)
{
    if (std::abs(actual.x() - expected.x()) <= tolerance && std::abs(actual.y() - expected.y()) <= tolerance &&
        std::abs(actual.width() - expected.width()) <= tolerance &&
        std::abs(actual.height() - expected.height()) <= tolerance)
        return ::testing::AssertionSuccess();
    std::ostringstream text;
    PrintTo(actual, &text);
    text << " is not ";
    PrintTo(expected, &text);
    return ::testing::AssertionFailure() << text.str();
}

// A scanner that records the requests it is asked to start and whose busy
// state the test sets (subscribers hear it on a later turn).
class FakeScanner final : public UXScanner
{
public:
    explicit FakeScanner(std::shared_ptr<UXConfig> config) : UXScanner(std::move(config), nullptr, {}) {}

    void setBusyAndTell(bool busy)
    {
        setBusy(busy);
        fireLater();
    }
    // Runs the process as a started scan does: busy, following it.
    void follow(const KRScanProcess::Ptr &process)
    {
        setBusy(true);
        setStopped(false);
        _followProcess(process);
    }

    QList<QSet<QString>> startedPaths;

protected:
    void _startScan(const KRScanRequest &request, unsigned) override { startedPaths.append(request.paths()); }
};

// A core with a fake scanner, a threat registry the test can replace, and
// the file-checker signal fired by hand.
class FakeCore final : public UXCore
{
public:
    static std::shared_ptr<FakeCore> create()
    {
        auto defaults = std::make_shared<KRFakeUserDefaults>();
        auto config = std::make_shared<UXConfig>(*defaults);
        auto data = std::make_shared<UXPersistentData>(*defaults);
        return std::shared_ptr<FakeCore>(new FakeCore(defaults, config, data));
    }

    std::shared_ptr<UXUpdater> updater() const override { return m_Updater; }
    void setUpdater(std::shared_ptr<UXUpdater> updater) { m_Updater = std::move(updater); }
    std::shared_ptr<UXScanner> scanner() const override { return m_Scanner; }
    KRFileThreatRegistry::Ptr currentScanRegistry() const override { return m_CurrentScan; }
    KRFileThreatRegistry::Ptr threatRegistry() const override { return m_Registry; }
    KRFileThreatRegistry::Ptr quarantine() const override { return nullptr; }
    std::optional<QString> coreEngineVersion() const override { return std::nullopt; }
    bool hasThreatList() const override { return m_Registry && threatListCame; }
    FileCheckSignal::SlotPtr subscribeToFileCheck(std::function<void()> callback) override
    {
        auto slot = m_FileCheck.subscribe([callback = std::move(callback)](std::nullptr_t) { callback(); });
        slot->fireAsync(nullptr);
        return slot;
    }
    void terminate() override {}

    const std::shared_ptr<FakeScanner> &fakeScanner() const { return m_Scanner; }
    bool threatListCame = true; // false: connected, the file checker silent
    // The file checker's list comes (its waiters are told).
    void listComes()
    {
        threatListCame = true;
        threatListDidCome();
    }
    // The current scan's registry: none while the file checker is away.
    void setCurrentScanRegistry(KRFileThreatRegistry::Ptr registry) { m_CurrentScan = std::move(registry); }
    // A new registry, as after a file-checker reconnection, and the signal.
    void reconnectFileCheck(KRFileThreatRegistry::Ptr registry)
    {
        m_Registry = std::move(registry);
        m_FileCheck.fire(nullptr);
    }

private:
    FakeCore(std::shared_ptr<KRFakeUserDefaults> defaults, std::shared_ptr<UXConfig> config,
             std::shared_ptr<UXPersistentData> data)
        : UXCore(config, std::move(data)), m_Defaults(std::move(defaults)),
          m_Scanner(std::make_shared<FakeScanner>(std::move(config))), m_Registry(KRFileThreatRegistry::create())
    {
    }

    std::shared_ptr<KRFakeUserDefaults> m_Defaults;
    std::shared_ptr<FakeScanner> m_Scanner;
    std::shared_ptr<UXUpdater> m_Updater;
    KRFileThreatRegistry::Ptr m_Registry;
    KRFileThreatRegistry::Ptr m_CurrentScan = KRFileThreatRegistry::create();
    FileCheckSignal m_FileCheck;
};

} // namespace PopoverTest
