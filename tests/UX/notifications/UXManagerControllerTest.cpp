// The manager controller over a core of the fake daemons: the flags follow
// the settings; a new core rebuilds every manager, switched like the first
// ones; a replaced manager ends before its successor; the file checker's
// reconnection makes new registry-bound managers.
#include "tests/UX/application/CoreTestSupport.h"

#include "KR/scan/KRFileCheck.h"
#include "app/UXManagerController.h"
#include "UX/application/UXAutostartManager.h"
#include "platform/KRLoginItems.h"
#include "UX/application/UXUpdateNotificationManager.h"
#include "UX/application/UXUpdater.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRUpdateProcess.h"
#include "schema/update.pb.h"
#include "tools/fakes/KRFakeConfigD.h"
#include "tools/fakes/ux/UXFakeUserNotificationCenter.h"
#include "UX/notifications/UXNetIncidentsNotificationManager.h"
#include "UX/notifications/UXPMNotificationManager.h"
#include "UX/notifications/UXSoundManager.h"
#include "platform/KRFakeSoundPlayer.h"
#include "UX/notifications/UXThreatNotificationManager.h"
#include "UX/application/UXPopoverController.h"
#include "UX/settings/UXConfigPro.h"
#include "app/KRSuiteClients.h"
#include "platform/KRInstalled.h"
#include "tests/support/TestSupport.h"
#include "platform/KRFakeSystemClock.h"
#include "tools/fakes/KRFakeFileCheck.h"

#include <optional>

namespace {

class CorePopover final : public UXPopoverController
{
public:
    void open() override { ++opened; }
    void showPreferences() override {}
    void openFiles(const QSet<QString> &) override {}
    void showCustomPopover(const std::shared_ptr<UXPopover> &) override {}
    std::shared_ptr<UXCore> core() const override { return m_Core; }
    void setCore(std::shared_ptr<UXCore> core) override { m_Core = std::move(core); }
    bool isVisible() const override { return true; }
    void setVisible(bool) override {}
    UXTerminateReply applicationShouldTerminate() const override { return UXTerminateCancel; }
    void setApplicationShouldTerminate(UXTerminateReply) override {}
    int opened = 0;

private:
    std::shared_ptr<UXCore> m_Core;
};

// A question manager of another area; writes what happens to it to a shared journal.
class JournalManager final : public UXBackgroundManager
{
public:
    JournalManager(QString name, QStringList *journal) : m_Name(std::move(name)), m_Journal(journal)
    {
        *m_Journal << QStringLiteral("make %1").arg(m_Name);
    }
    void terminate() override
    {
        terminated = true;
        *m_Journal << QStringLiteral("terminate %1").arg(m_Name);
    }
    void setEnabled(bool enabled) override { this->enabled = enabled; }
    bool enabled = false;
    bool terminated = false;

private:
    QString m_Name;
    QStringList *m_Journal;
};

class ManagerControllerTest : public CoreTest::SuiteFixture
{
protected:
    // Sounds are recorded, not played.
    KRFakeSoundPlayer sounds;

    void SetUp() override
    {
        CoreTest::SuiteFixture::SetUp();
        connectClients();
        UXManagerMakers makers;
        int serial = 0;
        makers.makeFirewallManager = [this, serial](const std::shared_ptr<UXCorePro> &core) mutable {
            EXPECT_TRUE(core);
            auto manager = std::make_shared<JournalManager>(QStringLiteral("firewall%1").arg(++serial), &journal);
            firewalls.push_back(manager);
            return manager;
        };
        makers.makePrivacyProtectionManager = [this] {
            auto manager = std::make_shared<JournalManager>(
                QStringLiteral("privacy%1").arg(privacies.size() + 1), &journal);
            privacies.push_back(manager);
            return manager;
        };
        makers.makePowerAdapterState = [] { return std::shared_ptr<UXPowerAdapterState>(); };
        controller = std::make_unique<UXManagerControllerPro>(makers);
    }

    void TearDown() override
    {
        if (controller)
            controller->setPopoverController(nullptr);
        controller.reset();
        popover.reset();
        cores.clear();
        CoreTest::SuiteFixture::TearDown();
    }

    // A new core handed to the popover and then to the controller, as at start-up.
    void arrive()
    {
        const size_t before = cores.size();
        if (!coreSlot) {
            coreSlot = UXCorePro::get(config, persistentData, services(),
                                      [this](const UXCorePro::Ptr &core) { cores.push_back(core); });
        } else {
            cores.push_back(UXCorePro::create(config, persistentData, services()));
        }
        ASSERT_TRUE(settle([&] { return cores.size() > before; }));
        popover->setCore(cores.back());
        controller->setPopoverController(popover);
    }

    bool allSwitched(bool sound, bool notifications)
    {
        auto &c = *controller;
        return c.soundManager() && c.soundManager()->isEnabled() == sound && c.threatNotificationManager() &&
               c.threatNotificationManager()->isEnabled() == notifications &&
               c.updateNotificationManager()->isEnabled() == notifications &&
               c.pmNotificationManager()->isEnabled() == notifications &&
               privacies.back()->enabled == notifications && c.netIncidentManager()->isSoundEnabled() == sound &&
               c.netIncidentManager()->isNotificationsEnabled() == notifications;
    }

    std::shared_ptr<UXFakeUserNotificationCenter> sharedCenter = std::make_shared<UXFakeUserNotificationCenter>();
    UXFakeUserNotificationCenter &center = *sharedCenter;
    KRInstalled<UXUserNotificationCenter> installedCenter{sharedCenter.get()};
    std::shared_ptr<CorePopover> popover = std::make_shared<CorePopover>();
    std::unique_ptr<UXManagerControllerPro> controller;
    std::shared_ptr<KRSignalSlotBase> coreSlot;
    std::vector<UXCorePro::Ptr> cores;
    std::vector<std::shared_ptr<JournalManager>> firewalls;
    std::vector<std::shared_ptr<JournalManager>> privacies;
    QStringList journal;
};

TEST_F(ManagerControllerTest, TheFlagsFollowTheSettings)
{
    arrive();
    ASSERT_TRUE(settle([&] { return allSwitched(true, true); }));
    EXPECT_TRUE(controller->isSoundManagerEnabled());

    config->setSoundEnabled(false);
    ASSERT_TRUE(settle([&] { return allSwitched(false, true); }));

    config->setSoundEnabled(true);
    config->setNotificationsEnabled(false);
    ASSERT_TRUE(settle([&] { return allSwitched(true, false); }));
    EXPECT_FALSE(controller->isNotificationManagerEnabled());
}

// A new core rebuilds every manager but the question managers, which keep
// what they hold (a question on screen, an answer not yet delivered) across
// the daemon's channels, and end with the controller's popover.
TEST_F(ManagerControllerTest, ANewCoreRebuildsEveryManagerSwitchedLikeTheFirst)
{
    arrive();
    ASSERT_TRUE(settle([&] { return allSwitched(true, true); }));
    const auto firstUpdate = controller->updateNotificationManager();
    const auto firstPower = controller->pmNotificationManager();
    const auto firstIncidents = controller->netIncidentManager();
    journal.clear();

    arrive();
    EXPECT_TRUE(journal.isEmpty()) << "the question managers stay: " << journal.join(u',').toStdString();
    EXPECT_NE(controller->updateNotificationManager(), firstUpdate);
    EXPECT_NE(controller->pmNotificationManager(), firstPower);
    EXPECT_NE(controller->netIncidentManager(), firstIncidents);
    EXPECT_FALSE(firstIncidents->isRegistered());
    // The flags did not change, yet the new managers are on.
    ASSERT_TRUE(settle([&] { return allSwitched(true, true); }));
    EXPECT_TRUE(controller->updateNotificationManager()->isEnabled());
    EXPECT_TRUE(controller->pmNotificationManager()->isEnabled());

    controller->setPopoverController(nullptr);
    EXPECT_EQ(journal, QStringList({QStringLiteral("terminate firewall1"), QStringLiteral("terminate privacy1")}));
}

TEST_F(ManagerControllerTest, AReconnectedFileCheckerGetsNewSwitchedManagers)
{
    config->setSoundEnabled(false);
    arrive();
    ASSERT_TRUE(settle([&] { return allSwitched(false, true); }));
    const auto sound = controller->soundManager();
    const auto threats = controller->threatNotificationManager();

    fcheck->stop();
    ASSERT_TRUE(settle([&] { return !controller->soundManager() && !controller->threatNotificationManager(); }))
        << "no registries, no registry-bound managers";
    ASSERT_TRUE(fcheck->start());
    ASSERT_TRUE(settle([&] { return controller->soundManager() != nullptr; }, 30000));
    EXPECT_NE(controller->soundManager(), sound);
    EXPECT_NE(controller->threatNotificationManager(), threats);
    EXPECT_TRUE(allSwitched(false, true));
}

// Counted at the notification centre: restarts of the file checker, a new
// core and a restart of the program announce no old event again.
TEST_F(ManagerControllerTest, RestartsAnnounceNothingOld)
{
    const QString detected = QStringLiteral("Security threats detected");
    const QString neutralized = QStringLiteral("Threats neutralized");
    const QString failed = QStringLiteral("Cannot neutralize");
    const auto threatNotices = [&] {
        return center.deliveredCount(detected) + center.deliveredCount(neutralized) + center.deliveredCount(failed);
    };
    // Found at the time, and acted on then with that result unless no action is given.
    const auto at = [](vk::FileThreat threat, quint64 time, std::optional<vk::FileAction> action,
                       vk::ErrorCode result) {
        threat.set_detection_time(time);
        if (action) {
            vk::FileOperation *operation = threat.add_history();
            operation->set_action(*action);
            operation->set_action_time(time);
            operation->set_result(result);
        }
        return threat;
    };
    const quint64 before = quint64(systemClock->currentDate().toSecsSinceEpoch()) - 3600;
    fcheck->addThreat(at(KRFakeFileCheck::makeThreat(QStringLiteral("/old/waits")), before, std::nullopt, vk::EC_OK));
    fcheck->addThreat(at(KRFakeFileCheck::makeThreat(QStringLiteral("/old/cured")), before, vk::FILE_ACTION_CURE, vk::EC_OK));
    fcheck->addThreat(
        at(KRFakeFileCheck::makeThreat(QStringLiteral("/old/failed")), before, vk::FILE_ACTION_CURE, vk::EC_IO_ERROR));

    arrive();
    ASSERT_TRUE(settle([&] { return center.deliveredCount(detected) == 1; }));
    KRTest::drainEvents();
    EXPECT_EQ(threatNotices(), 1) << "at start only the threat that waits for the user";
    center.activateAll();

    const auto cureNow = [&](const QString &path) {
        const quint64 now = quint64(systemClock->currentDate().toSecsSinceEpoch());
        fcheck->addThreat(at(KRFakeFileCheck::makeThreat(path), now, vk::FILE_ACTION_CURE, vk::EC_OK));
    };
    cureNow(QStringLiteral("/new/cured"));
    ASSERT_TRUE(settle([&] { return center.deliveredCount(neutralized) == 1; }));
    center.activateAll();
    const int announced = threatNotices();

    // The file checker goes and comes back with the same list.
    const auto managers = controller->threatNotificationManager();
    ASSERT_TRUE(fcheck->restart());
    ASSERT_TRUE(settle([&] { return controller->threatNotificationManager() &&
                                    controller->threatNotificationManager() != managers; }, 30000));
    settle([] { return false; }, 1000);
    EXPECT_EQ(threatNotices(), announced) << "after the file checker's restart";

    // A new core (the configuration daemon or the agent came back).
    arrive();
    settle([] { return false; }, 1000);
    EXPECT_EQ(threatNotices(), announced) << "after a new core";

    // The program starts again an hour later.
    controller->setPopoverController(nullptr);
    systemClock->setCurrentDate(systemClock->currentDate().addSecs(3600));
    UXManagerMakers makers;
    makers.makePowerAdapterState = [] { return std::shared_ptr<UXPowerAdapterState>(); };
    controller = std::make_unique<UXManagerControllerPro>(makers);
    arrive();
    ASSERT_TRUE(settle([&] { return center.deliveredCount(detected) == 2; }));
    settle([] { return false; }, 1000);
    EXPECT_EQ(center.deliveredCount(detected), 2) << "the threat still waits: announced once more";
    EXPECT_EQ(center.deliveredCount(neutralized), 1) << "cured before this start";
    EXPECT_EQ(center.deliveredCount(failed), 0);
}

// A failed update is announced once, with its own picture: not the one the
// daemon had recorded before the program started, and not again after the
// daemon's restart (a new core and new managers), a clock change or a
// restart of the program; each later failure is, a refused start too.
TEST_F(ManagerControllerTest, EachFailedUpdateIsAnnouncedOnce)
{
    const QString title = QStringLiteral("Update error");
    const auto failedAt = [](const QDateTime &time, std::optional<QDateTime> running = std::nullopt) {
        vk::UpdateInfo info;
        info.set_last_success_time(quint64(time.addDays(-10).toSecsSinceEpoch()));
        vk::UpdateResult *attempt = info.mutable_last_attempt();
        attempt->set_time(quint64(time.toSecsSinceEpoch()));
        attempt->set_exit_code(vk::EC_NETWORK_ERROR);
        if (running)
            info.mutable_progress()->set_stage(vk::UpdateProgress::DOWNLOADING);
        return info;
    };
    // The new core's updater has taken in the daemon's state, and whatever
    // the daemon sent before has reached it.
    const auto failedOnCore = [&] {
        return settle([&] { return cores.back()->updater()->state() == UXUpdaterStateFailed; }) && configDBarrier();
    };
    configd->setUpdateInfo(failedAt(systemClock->currentDate().addSecs(-3600)));
    ASSERT_TRUE(settle([&] { return suite->configD->updateProcess()->lastTryTime().has_value(); }));
    arrive();
    ASSERT_TRUE(failedOnCore());
    KRTest::drainEvents();
    EXPECT_EQ(center.deliveredCount(title), 0) << "failed before the program started";

    // An update the user starts fails.
    cores.back()->updater()->start();
    configd->setUpdateInfo(failedAt(systemClock->currentDate(), systemClock->currentDate()));
    ASSERT_TRUE(settle([&] { return cores.back()->updater()->state() == UXUpdaterStateUpdating; }));
    systemClock->setCurrentDate(systemClock->currentDate().addSecs(40));
    configd->setUpdateInfo(failedAt(systemClock->currentDate()));
    ASSERT_TRUE(settle([&] { return center.deliveredCount(title) == 1; }));
    ASSERT_EQ(center.delivered().size(), 1);
    EXPECT_EQ(center.delivered().back()->imageName(), QStringLiteral("notification_update_error"));

    // The daemon restarts: the core of its next readiness, new managers;
    // the clock is set.
    const size_t coresBefore = cores.size();
    ASSERT_TRUE(configd->restart());
    ASSERT_TRUE(settle([&] { return cores.size() > coresBefore; }, 30000));
    popover->setCore(cores.back());
    controller->setPopoverController(popover);
    ASSERT_TRUE(failedOnCore());
    systemClock->setCurrentDate(systemClock->currentDate().addSecs(3600));
    KRTest::drainEvents();
    EXPECT_EQ(center.deliveredCount(title), 1) << "the same failed update";

    // The program starts again.
    controller->setPopoverController(nullptr);
    UXManagerMakers makers;
    makers.makePowerAdapterState = [] { return std::shared_ptr<UXPowerAdapterState>(); };
    controller = std::make_unique<UXManagerControllerPro>(makers);
    arrive();
    ASSERT_TRUE(failedOnCore());
    KRTest::drainEvents();
    EXPECT_EQ(center.deliveredCount(title), 1) << "failed before this start";

    // Each start the daemon refuses is a failure of its own.
    configd->setError(vk::Public2ConfigdMessage::START_UPDATE_REQUEST, vk::EC_NOT_AUTHORIZED);
    for (const int count : {2, 3}) {
        systemClock->setCurrentDate(systemClock->currentDate().addSecs(1));
        cores.back()->updater()->start();
        ASSERT_TRUE(settle([&] { return center.deliveredCount(title) == count; })) << count;
    }
    ASSERT_TRUE(configDBarrier());
    KRTest::drainEvents();
    EXPECT_EQ(center.deliveredCount(title), 3);
}

TEST_F(ManagerControllerTest, NoPopoverControllerTerminatesEveryManager)
{
    arrive();
    ASSERT_TRUE(settle([&] { return allSwitched(true, true); }));
    const auto incidents = controller->netIncidentManager();
    controller->setPopoverController(nullptr);
    EXPECT_TRUE(firewalls.back()->terminated);
    EXPECT_TRUE(privacies.back()->terminated);
    EXPECT_FALSE(incidents->isRegistered());
    EXPECT_FALSE(controller->soundManager());
    EXPECT_FALSE(controller->updateNotificationManager());
    config->setSoundEnabled(false);
    KRTest::drainEvents();
    EXPECT_TRUE(controller->isSoundManagerEnabled()) << "no longer follows the settings";
}

// The basic edition's controller: one autostart manager per core, made from
// the core's settings record; the one of an earlier core ends with it.
TEST_F(ManagerControllerTest, TheBasicEditionKeepsOneAutostartManagerPerCore)
{
    struct LoginItems final : KRLoginItems
    {
        bool setEnabled(const QString &, bool enabled) override
        {
            calls << enabled;
            return true;
        }
        QList<bool> calls;
    };
    const auto items = std::make_shared<LoginItems>();
    std::vector<std::shared_ptr<UXConfig>> configs;
    UXManagerControllerBasic basic([&](const std::shared_ptr<UXConfig> &settings) {
        configs.push_back(settings);
        return UXAutostartManager::create(settings, [] { return true; }, items);
    });
    arrive();
    basic.setPopoverController(popover);
    ASSERT_TRUE(basic.autostartManager());
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs.back(), cores.back()->config());
    ASSERT_TRUE(settle([&] { return !items->calls.isEmpty(); }));
    EXPECT_TRUE(items->calls.back());
    EXPECT_TRUE(basic.soundManager()) << "the base class's managers";

    // A new core: a new manager; no core: none, and the last one no longer
    // follows the settings.
    arrive();
    basic.setPopoverController(popover);
    ASSERT_EQ(configs.size(), 2u);
    basic.setPopoverController(nullptr);
    EXPECT_FALSE(basic.autostartManager());
    items->calls.clear();
    config->setSoundEnabled(!config->soundEnabled());
    KRTest::drainEvents();
    EXPECT_TRUE(items->calls.isEmpty());
}

} // namespace
