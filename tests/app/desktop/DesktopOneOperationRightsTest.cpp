// A right obtained for one operation is given back 30 s later, whoever
// asked for it and whatever became of them: the program as app/ puts it
// together, in this process (offscreen, test clock) over the fake daemons.
// The configuration daemon goes and comes back within the 30 s (an
// update, a restart): the popover pages that asked are built anew for the
// new core (the question managers stay), and the right still goes on
// time, so the preferences open locked.
#include "tests/UX/application/CoreTestSupport.h"
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/FakeDaemonsTest.h"
#include "tests/app/desktop/ProgramOverFakeDaemonsTest.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "UX/buttons/UXButton.h"
#include "UX/buttons/UXOnOffButton.h"
#include "UX/application/UXCore.h"
#include "UX/firewall/UXFirewallManager.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverPrivacyProtectionPageController.h"
#include "UX/popover/UXPopoverProtectionComponentsController.h"
#include "UX/shared/UXQuestionWindow.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "app/AppDelegate.h"
#include "app/KRSuiteClients.h"
#include "app/UXManagerController.h"
#include "app/VelkaDesktop.h"
#include "platform/KRFakeSoundPlayer.h"
#include "platform/KRInstalled.h"
#include "schema/configd_public_ipc.pb.h"
#include "schema/mediamonitor_config.pb.h"
#include "schema/question.pb.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXWindowSystemInput.h"
#include "tools/fakes/KRFakeConfigD.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "tools/fakes/ux/UXFakeUserNotificationCenter.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include <functional>

namespace {

using Request = vk::Public2ConfigdMessage;
using Components = UXPopoverProtectionComponentsController;

// Checks that a right taken for a single operation expires on the test clock even though the core
// and popover pages that asked for it have been replaced. Each case pairs a getter for the right
// it watches with an action that takes it. A shared check runs the action, stops and restarts the
// fake daemon while the right is held, then moves the clock past the expiry. The page helpers look
// their page up afresh on each call, because a page from before the restart belongs to the old
// core. Between cases the loop restores the daemon's state, and everythingIsUp() gates both the
// first case and each later one.
class FirewallManager final : public UXBackgroundManager
{
public:
    explicit FirewallManager(std::shared_ptr<UXFirewallManager> manager) : m_Manager(std::move(manager)) {}
    void terminate() override { m_Manager->terminate(); }

private:
    std::shared_ptr<UXFirewallManager> m_Manager;
};

class DesktopOneOperationRightsTest : public DesktopTest::ProgramOverFakeDaemonsTest
{
protected:
    // Sentra must run from the start: everythingIsUp() waits for its switch to be on, and the
    // third case needs a switch it can turn off.
    void fillDaemon() override
    {
        DesktopTest::ProgramOverFakeDaemonsTest::fillDaemon();
        configd->startComponent(vk::APP_MAC_SENTRA);
    }

    void startProgram()
    {
        VelkaDesktop::Environment environment = programEnvironment();
        // The firewall manager as the program makes it, its user an
        // administrator (who may answer "Always") whatever this machine's
        // groups say.
        environment.makers.makeFirewallManager =
            [](const std::shared_ptr<UXCorePro> &core) -> std::shared_ptr<UXBackgroundManager> {
            // Without a core there is no firewall manager, and everythingIsUp() stays false until
            // there is one.
            if (!core)
                return nullptr;
            // The lambda returning true is the administrator answer. The manager gets the
            // configuration rights, which is why the firewall case watches suite->configRights and
            // the others suite->adminRights.
            return std::make_shared<FirewallManager>(UXFirewallManager::create(
                {core->services().configD, core->configPro(), [] { return true; }, core->services().configRights, {}}));
        };
        desktop = VelkaDesktop::create(std::move(environment));
        desktop->start();
        ASSERT_TRUE(settle([&] { return everythingIsUp(); }));
        KRTest::drainEvents();
    }

    // A core, its managers and its popover pages, with the suite's state read.
    bool everythingIsUp() const
    {
        // This is polled while the program is still being put together, so each pointer is tested
        // before the next one is reached through it.
        if (!desktop || !desktop->delegate()->core() || !desktop->managers() ||
            !desktop->managers()->firewallManager() || !desktop->managers()->privacyProtectionManager())
            return false;
        const auto *monitor = suite->configD->macMediaMonitor().get();
        Components *components = this->components();
        // Camera protection and the Sentra switch must both be on, not merely known: the cases
        // click them once to turn them off, and from an off state the same click would turn them
        // on.
        return suite->configD->isReady() && monitor && monitor->appConfig() &&
               monitor->appConfig()->camera_access_protection() && components &&
               components->rowSwitch(Components::SentraGuard)->boolValue() &&
               components->rowSwitch(Components::SentraGuard)->isEnabled();
    }

    // Null until the popover has its main page and dashboard. view() is called for its effect, its
    // result being unused, before anything on the page is touched.
    UXPopoverDashboardController *dashboard() const
    {
        const auto &main = desktop->popover()->mainPageController();
        UXPopoverDashboardController *page = main ? main->dashboardPageController().get() : nullptr;
        if (page)
            page->view();
        return page;
    }
    Components *components() const
    {
        UXPopoverDashboardController *page = dashboard();
        Components *found = page ? page->protectionComponentsController().get() : nullptr;
        if (found)
            found->view();
        return found;
    }
    UXPopoverPrivacyProtectionPageController *privacy() const
    {
        UXPopoverDashboardController *page = dashboard();
        // A page of another type gives null here, so the camera case reports that it could not act
        // instead of clicking on something else.
        auto *found = page ? dynamic_cast<UXPopoverPrivacyProtectionPageController *>(
                                 page->privacyProtectionPageController().get())
                           : nullptr;
        if (found)
            found->view();
        return found;
    }

    // The search takes in menus at any depth below the window and returns the first action whose
    // text matches exactly, or null.
    static QAction *menuItem(UXBaseWindow &window, const QString &title)
    {
        for (QMenu *menu : window.findChildren<QMenu *>()) {
            for (QAction *action : menu->actions()) {
                if (action->text() == title)
                    return action;
            }
        }
        return nullptr;
    }
    // Moves the test clock over the question window's input guard, so that the answer comes after
    // it. This uses up part of the time that check() measures from the moment of asking.
    void advancePastGuard()
    {
        clock.advance(UXQuestionWindow::inputGuardDuration());
        KRTest::drainEvents();
    }

    KRFakeSoundPlayer sounds;
    std::shared_ptr<UXFakeUserNotificationCenter> notifications = std::make_shared<UXFakeUserNotificationCenter>();
    // Built from the pointer held by the member above, so it must stay declared after it; it is
    // then also destroyed first.
    KRInstalled<UXUserNotificationCenter> installedNotifications{notifications.get()};
};

TEST_F(DesktopOneOperationRightsTest, ARightForOneOperationEndsOnTimeThoughTheDaemonReturnedMeanwhile)
{
    startProgram();
    struct Case
    {
        const char *what;
        // A function rather than a pointer, so the right is looked up when its case runs.
        std::function<std::shared_ptr<KRAdminRights>()> right;
        // Does what takes the right; false when it could not.
        std::function<bool()> act;
    };
    // Raised before each use, so the firewall question gets 101 and the camera question 102, and
    // no two questions share a serial.
    quint32 serial = 100;
    const Case cases[] = {
        {"firewall question, Allow, Always", [&] { return suite->configRights; },
         [&] {
             vk::Question question;
             question.set_serial(++serial);
             question.set_origin(vk::APP_MAC_FIREWALL);
             question.mutable_connection()->set_exe_path("/usr/bin/curl");
             question.mutable_connection()->mutable_dst_address()->set_address("192.0.2.44");
             question.mutable_connection()->mutable_dst_address()->set_port(443);
             configd->pushQuestions({question});
             UXBaseWindow *window = questionWindow(QStringLiteral("Firewall"));
             UXButton *allow = window ? button(*window, QStringLiteral("Allow")) : nullptr;
             if (!allow)
                 return false;
             advancePastGuard();
             allow->performClick();
             return true;
         }},
        {"camera question, Allow Always", [&] { return suite->adminRights; },
         [&] {
             vk::Question question;
             question.set_serial(++serial);
             question.set_origin(vk::APP_MAC_MEDIA_MONITOR);
             // The question names this test's own process, so its pid belongs to a program that is
             // really running.
             question.mutable_mediadevice()->set_pid(quint32(QCoreApplication::applicationPid()));
             question.mutable_mediadevice()->set_mediatype(vk::MediaDeviceInfo::VIDEO);
             configd->pushQuestions({question});
             UXBaseWindow *window = questionWindow(QStringLiteral("Privacy Protection"));
             QAction *always = window ? menuItem(*window, QStringLiteral("Allow Always")) : nullptr;
             if (!always)
                 return false;
             advancePastGuard();
             always->trigger();
             return true;
         }},
        {"protection components, a switch off", [&] { return suite->adminRights; },
         [&] {
             Components *page = components();
             if (!page)
                 return false;
             page->rowSwitch(Components::SentraGuard)->performClick();
             return true;
         }},
        {"privacy protection, the camera off", [&] { return suite->adminRights; },
         [&] {
             UXPopoverPrivacyProtectionPageController *page = privacy();
             if (!page)
                 return false;
             page->cameraOnOffSlider()->performClick();
             return true;
         }},
    };
    // One case; a failed assertion ends only this one.
    const auto check = [&](const Case &c) {
        const std::shared_ptr<KRAdminRights> right = c.right();
        // Were the right already held, the wait for it below would succeed at once and show
        // nothing about the action.
        ASSERT_FALSE(right->isObtained());
        // The right is obtained somewhere between asked and obtained, as waiting may move the
        // clock. The earliest expiry is therefore asked + 30 and the latest obtained + 30. With
        // asked at 100 and obtained at 102, the daemon must be back before 130, and the right is
        // checked as gone at 132.5.
        const double asked = clock.now();
        ASSERT_TRUE(c.act());
        ASSERT_TRUE(settle([&] { return right->isObtained(); }));
        const double obtained = clock.now();

        // The configuration daemon goes and comes back: a new core, new
        // pages; the question managers stay (they keep their questions).
        const std::shared_ptr<UXCore> before = desktop->delegate()->core();
        // Holding the old core and both managers keeps their addresses from being reused, so the
        // pointer comparisons below really tell a new object from the same one.
        const std::shared_ptr<UXBackgroundManager> firewall = desktop->managers()->firewallManager();
        const std::shared_ptr<UXBackgroundManager> privacyManager = desktop->managers()->privacyProtectionManager();
        configd->stop();
        // The client must notice the loss before the daemon starts again; otherwise isReady()
        // could still be true from the old connection.
        ASSERT_TRUE(settle([&] { return !suite->configD->isReady(); }));
        ASSERT_TRUE(configd->start());
        ASSERT_TRUE(settle([&] {
            return suite->configD->isReady() && desktop->delegate()->core() != before &&
                   desktop->managers()->firewallManager() == firewall &&
                   desktop->managers()->privacyProtectionManager() == privacyManager &&
                   desktop->popover()->core() != before && components();
        }));
        ASSERT_LT(clock.now(), asked + 30) << "back within the right's 30 s";
        // Still held after the restart, so its end below comes from the time passing and not from
        // the daemon going away.
        EXPECT_TRUE(right->isObtained());

        // The step is relative to the present: with obtained at 102 and the clock now at 110, it
        // advances 22.5 s. It is positive because the clock was just shown to be before asked +
        // 30, which is no later than obtained + 30.
        clock.advance(obtained + 30.5 - clock.now());
        KRTest::drainEvents();
        EXPECT_FALSE(right->isObtained()) << "given back 30 s after it was obtained";
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
        // What the case changed comes back for the next one, a right it
        // left held too.
        suite->configRights->discard();
        suite->adminRights->discard();
        // A case that failed between stopping and starting the daemon leaves it down.
        if (!configd->isRunning())
            configd->start();
        configd->startComponent(vk::APP_MAC_SENTRA);
        // Works on a copy of the daemon's present configuration, so that only the camera setting
        // changes and the other fields go back as they were.
        vk::AppConfig media = *configd->config(vk::APP_MAC_MEDIA_MONITOR);
        media.MutableExtension(vk::media_monitor_config)->set_camera_access_protection(true);
        configd->setConfig(media);
        // Both rights must be idle as well as the program up, since the next case begins by
        // asserting that its right is not held. If this never comes about, the remaining cases are
        // dropped, as their results would only reflect the leftover state.
        if (!settle([&] { return everythingIsUp() && suite->configRights->isIdle() && suite->adminRights->isIdle(); })) {
            ADD_FAILURE() << "the program did not come back for the next case";
            break;
        }
    }
}

} // namespace
