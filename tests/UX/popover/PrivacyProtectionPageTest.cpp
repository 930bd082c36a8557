// The popover's privacy-protection page against the fake suite: switching
// on goes through the agent with a copy of the configuration, switching off
// takes the administrator right (once for 30 s) and goes to the daemon,
// refusals and errors put the switch back, the daemon's echo sends nothing.
#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRConfigD.h"
#include "UX/buttons/UXOnOffButton.h"
#include "UX/application/UXCore.h"
#include "tools/fakes/ux/UXFakeStatusBar.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverIconController.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverPrivacyProtectionPageController.h"
#include "platform/KRAuthority.h"
#include "schema/agent_ipc.pb.h"
#include "tests/UX/privacy/PrivacyTestSupport.h"
#include "tests/support/Barrier.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeAgent.h"

#include <gtest/gtest.h>

namespace {

using namespace PrivacyTest;
using Page = UXPopoverPrivacyProtectionPageController;

// The tests drive the privacy page inside a real core and popover, while a fake agent and a fake
// daemon record what reaches them. A click on a switch is played in two moves: setBoolValue puts
// the switch where the click would leave it, then the page's toggle method acts on that position.
// The answer arrives later, so a test waits with settle before it reads switches and records.
// Switching on shows up in agentConfigs, switching off in monitorSets. SetUp builds core, popover
// and page in that order, and TearDown lets go of them in reverse.
class PrivacyProtectionPageTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // Each test starts with the camera protected, the microphone not, and one application on
        // the camera's whitelist. The path matters later: it shows that a send carries the whole
        // configuration and not just the changed switch.
        ASSERT_TRUE(setMonitor(monitorConfig(true, false, {QStringLiteral("/usr/bin/cheese")})));
        UXCoreServices coreServices = services();
        coreServices.agent = suite->agent;
        core = UXCorePro::create(config, persistentData, coreServices);
        UXPopoverControllerPro::Services popoverServices;
        popoverServices.statusBar = std::make_shared<UXFakeStatusBar>();
        popoverServices.configD = suite->configD;
        popover = UXPopoverControllerPro::create(popoverServices);
        popover->setCore(core);
        // The page comes out of the popover's own tree, so it is wired to the core and the icon
        // controller as in use. The cast gives null if the tree holds another type, hence the
        // check before the first call.
        page = std::dynamic_pointer_cast<Page>(
            popover->mainPageController()->dashboardPageController()->privacyProtectionPageController());
        ASSERT_TRUE(page);
        page->view();
        page->reset();
        // Pending events run before the records are cleared; the other way round, something set
        // off by the set-up could still be counted as a test's own send.
        KRTest::drainEvents();
        configd->clearRecords();
    }
    void TearDown() override
    {
        page.reset();
        // A failed assertion in SetUp leaves early, and TearDown runs all the same, so popover and
        // core may still be null here. The popover ends before the core it was given.
        if (popover)
            popover->terminate();
        popover.reset();
        if (core)
            core->terminate();
        core.reset();
        Fixture::TearDown();
    }

    QList<vk::AppConfig> agentConfigs() const
    {
        QList<vk::AppConfig> list;
        for (const auto &record : agentThread->agent->records(vk::AgentRequest::SET_PRIVACY_PROTECTION_CONFIG)) {
            vk::AppConfig config;
            // Partial parsing accepts a message whose required fields are unset. A record that
            // does not parse fails the test but still joins the list, so the list's size stays the
            // number of requests.
            EXPECT_TRUE(config.ParsePartialFromArray(record.data.constData(), int(record.data.size())));
            list << config;
        }
        return list;
    }
    // Requests of the authorization service (the prompts among them).
    int authorizationRequests() const
    {
        // What remains of all requests after the recorded ones are taken away. The count runs on
        // through a test, so compare it with a value read earlier, not with zero.
        return agentThread->agent->requestCount() - int(agentThread->agent->records().size());
    }
    // Both routes added up: zero means that neither the agent nor the daemon was sent a
    // configuration.
    int sends() const { return int(agentConfigs().size() + monitorSets().size()); }

    std::shared_ptr<UXCorePro> core;
    std::shared_ptr<UXPopoverControllerPro> popover;
    std::shared_ptr<Page> page;
};

TEST_F(PrivacyProtectionPageTest, ShowsTheConfigurationAndItsEchoSendsNothing)
{
    EXPECT_TRUE(page->cameraOnOffSlider()->boolValue());
    EXPECT_FALSE(page->microphoneOnOffSlider()->boolValue());
    EXPECT_TRUE(page->cameraButton()->isEnabled());
    EXPECT_EQ(page->pageTitle(), QStringLiteral("Privacy Protection"));

    // A change from elsewhere, delivered twice: the switches follow, nothing goes out.
    ASSERT_TRUE(setMonitor(monitorConfig(false, true)));
    ASSERT_TRUE(settle([&] { return !page->cameraOnOffSlider()->boolValue(); }));
    EXPECT_TRUE(page->microphoneOnOffSlider()->boolValue());
    configd->setConfig(monitorContainer(monitorConfig(false, true)));
    // The condition never holds, so this waits out its full time and the result is ignored on
    // purpose. A wrong send gets the chance to arrive before the count is read.
    settle([] { return false; }, 300);
    EXPECT_EQ(sends(), 0);
}

// The daemon away: the switches show what it last said, take no click and
// send nothing; back, they take clicks again.
TEST_F(PrivacyProtectionPageTest, WhileTheDaemonIsAwayTheSwitchesShowItsLastWordAndTakeNoClick)
{
    configd->stop();
    ASSERT_TRUE(settle([&] { return !page->cameraOnOffSlider()->isEnabled(); }));
    for (UXProtectionComponentButton *row : {page->cameraButton(), page->microphoneButton()})
        EXPECT_FALSE(row->isEnabled());
    EXPECT_FALSE(page->microphoneOnOffSlider()->isEnabled());
    EXPECT_TRUE(page->cameraOnOffSlider()->boolValue()) << "as last told";
    EXPECT_FALSE(page->microphoneOnOffSlider()->boolValue());
    EXPECT_EQ(page->cameraButton()->additionalTitle(), QStringLiteral("Protect access to your camera"));
    // Three ways to get past a disabled switch: the row's action, a position set by hand, and the
    // switch's own action. None may send, and the position set by hand has to be undone.
    page->toggleMicrophoneProtectionOnOff();
    page->microphoneOnOffSlider()->setBoolValue(true);
    page->_toggleMicrophoneOnOffSlider(); // a click that came before the switch was disabled
    // Switching on would go through the agent, so the agent is brought up to date first; otherwise
    // zero sends could just mean that a request was still on its way.
    ASSERT_TRUE(KRTest::agentBarrier(*suite->agent, *agentThread->agent));
    EXPECT_FALSE(page->microphoneOnOffSlider()->boolValue());
    EXPECT_EQ(sends(), 0);

    ASSERT_TRUE(configd->start());
    ASSERT_TRUE(settle([&] { return page->cameraOnOffSlider()->isEnabled() && page->cameraButton()->isEnabled(); }, 30000));
    EXPECT_TRUE(page->cameraOnOffSlider()->boolValue());
}

TEST_F(PrivacyProtectionPageTest, SwitchingOnSendsACopyThroughTheAgent)
{
    // On: the whole configuration through the agent, no right asked; the cache is left alone.
    const int prompts = authorizationRequests();
    page->microphoneOnOffSlider()->setBoolValue(true);
    page->_toggleMicrophoneOnOffSlider();
    ASSERT_TRUE(settle([&] { return agentConfigs().size() == 1; }));
    const vk::AppConfig sent = agentConfigs()[0];
    EXPECT_EQ(sent.app(), vk::APP_MAC_MEDIA_MONITOR);
    const vk::MacMediaMonitorConfig &monitor = sent.GetExtension(vk::media_monitor_config);
    EXPECT_TRUE(monitor.microphone_access_protection());
    // The camera was on already and was not touched; finding it here, with its whitelist, shows
    // that the rest of the configuration went along.
    EXPECT_TRUE(monitor.camera_access_protection());
    ASSERT_EQ(monitor.camera_access_application_whitelist().path_size(), 1);
    EXPECT_FALSE(cached().microphone_access_protection()) << "a copy was changed, not the cache";
    EXPECT_EQ(authorizationRequests(), prompts);
    EXPECT_TRUE(monitorSets().isEmpty());
    EXPECT_TRUE(page->microphoneOnOffSlider()->boolValue());
    // The row takes clicks again once the agent has answered.
    ASSERT_TRUE(settle([&] { return page->microphoneButton()->isEnabled(); }));

    // The agent fails: the switch goes off, the picture stays.
    agentThread->agent->setError(vk::AgentRequest::SET_PRIVACY_PROTECTION_CONFIG, KRError::posix(100000 + 5));
    // The successful send left the switch on. It is set back by hand, without an action, so that
    // the next toggle asks for on again.
    page->microphoneOnOffSlider()->setBoolValue(false);
    ASSERT_TRUE(settle([&] { return !page->microphoneOnOffSlider()->boolValue(); }));
    page->toggleMicrophoneProtectionOnOff();
    EXPECT_TRUE(page->microphoneOnOffSlider()->boolValue()) << "runs ahead";
    // The failed request is recorded too, which makes two. The count shows that the agent was
    // asked, the switch that its error came back.
    ASSERT_TRUE(settle([&] { return agentConfigs().size() == 2 && !page->microphoneOnOffSlider()->boolValue(); }));
    EXPECT_FALSE(cached().microphone_access_protection());
}

TEST_F(PrivacyProtectionPageTest, SwitchingOffTakesTheRightOnceFor30Seconds)
{
    // The row's line after the answer: its description, or why not.
    enum class Line { Description, NotGiven, DaemonError };
    struct Step
    {
        const char *name;
        int rightAnswer;
        std::optional<vk::ErrorCode> daemonError;
        bool expectSend;
        bool switchAfter;
        bool expectPrompt;
        Line line;
    };
    // The order matters, because the steps share one administrator right. The first is refused and
    // leaves none; the second obtains it, and keeps it although the daemon then refuses; the third
    // finds it still held, so it sends once without a prompt and the switch stays off.
    const std::vector<Step> steps = {
        {"refused: stays on, nothing sent", KRAuthorityDenied, std::nullopt, false, true, true, Line::NotGiven},
        {"granted, the daemon refuses: back on", KRAuthoritySuccess, vk::EC_INVALID_OPERATION, true, true, true,
         Line::DaemonError},
        {"within 30 s: no prompt, sent", KRAuthoritySuccess, std::nullopt, true, false, false, Line::Description},
    };
    // Read before the first step, while no failure has replaced the row's text.
    const QString description = page->cameraButton()->additionalTitle();
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(setMonitor(monitorConfig(true, false)));
        ASSERT_TRUE(settle([&] { return page->cameraOnOffSlider()->boolValue(); }));
        agentThread->agent->setRightAnswer(KRAdminRightsName, step.rightAnswer);
        configd->setError(Request::SET_CONFIG_REQUEST, step.daemonError);
        // Cleared after the camera is set back on, so that monitorSets holds this step's sends
        // alone. The agent's records are kept, which is why its counts are compared with those
        // taken here.
        configd->clearRecords();
        const int prompts = authorizationRequests();
        const int agentSends = int(agentConfigs().size());

        page->cameraOnOffSlider()->setBoolValue(false);
        page->_toggleCameraOnOffSlider();
        ASSERT_TRUE(settle([&] { return popover->iconController()->isTransient(); }))
            << "transient again after the prompt";
        if (step.expectSend) {
            ASSERT_TRUE(settle([&] { return monitorSets().size() == 1; }));
            EXPECT_FALSE(monitorSets()[0].camera_access_protection());
            EXPECT_TRUE(configd->records(Request::SET_CONFIG_REQUEST)[0].request.has_token());
        }
        // The checks below do not wait. This pause lets a late answer move the switch and lets an
        // unwanted send show up, above all in the refused step, which has no send to wait for.
        settle([] { return false; }, 300);
        EXPECT_EQ(page->cameraOnOffSlider()->boolValue(), step.switchAfter);
        EXPECT_EQ(int(monitorSets().size()), step.expectSend ? 1 : 0);
        EXPECT_EQ(int(agentConfigs().size()), agentSends);
        // Only whether the count rose is compared, so the test does not depend on how many
        // requests one prompt takes.
        EXPECT_EQ(authorizationRequests() > prompts, step.expectPrompt);
        const QString line = page->cameraButton()->additionalTitle();
        switch (step.line) {
        case Line::Description:
            EXPECT_EQ(line, description);
            break;
        case Line::NotGiven:
            EXPECT_EQ(line, QStringLiteral("The required permission was not given"));
            break;
        case Line::DaemonError:
            EXPECT_NE(line, description) << "says why";
            EXPECT_FALSE(line.isEmpty());
            break;
        }
        EXPECT_TRUE(page->cameraOnOffSlider()->isEnabled()) << "takes clicks again";
    }
    configd->setError(Request::SET_CONFIG_REQUEST, std::nullopt);
    EXPECT_TRUE(suite->adminRights->isObtained());
    // One second past the 30, on the test's own clock, so no real time is spent.
    clock.advance(31);
    EXPECT_FALSE(suite->adminRights->isObtained());
}

} // namespace
