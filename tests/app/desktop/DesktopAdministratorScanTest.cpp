// Work with the administrator's right while the suite is stopped (SIGSTOP:
// the agent accepts connections and answers nothing), through the program
// as app/ assembles it over velka-sim: a scan as administrator and a threat
// action with the right held. The program stays live and answers a second
// start; the scan ends not started and says why, never "complete" nor
// "nothing scanned"; the action fails once the agent's token is overdue.
// Going on (SIGCONT), both are carried out as administrator.
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/DesktopSuiteFixture.h"
#include "tests/app/desktop/ProgramProcess.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/scan/KRAction.h"
#include "KR/configd/KRConfigD.h"
#include "KR/scan/KRFileCheck.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "KR/scan/KRScanProcess.h"
#include "UX/application/UXCore.h"
#include "UX/application/UXScanner.h"
#include "UX/buttons/UXPopoverButton.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverScanPageController.h"
#include "UX/popover/UXPopoverScanResultPageController.h"
#include "UX/settings/UXConfigPro.h"
#include "UX/toolkit/UXLabel.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "base/KRScheduler.h"
#include "platform/KRLocalURLIntake.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

class DesktopAdministratorScanTest : public DesktopSuiteFixture
{
protected:
    void SetUp() override
    {
        SuiteTest::SetUp();
        useFakeClock();
        connectClients();
        KRVelkaAgentSettings settings;
        settings.socketPath = QDir(m_Dir.path()).filePath(QStringLiteral("agent.sock"));
        settings.peerUid = ::getuid();
        // The agent's own time limit, shortened to fit a test.
        authority = std::make_unique<KRAgentAuthority>(settings, kAuthorityTimeoutMs);
        adminRights = std::make_shared<KRAdminRights>(KRAdminRightsName, authority.get());
    }

    void TearDown() override
    {
        adminRights.reset();
        DesktopSuiteFixture::TearDown();
        authority.reset();
    }

    // The program with the administrator's right over that authority and
    // its hand-over socket in its own folder; scans as administrator.
    void startProgram()
    {
        UXCoreServices services = coreServices();
        services.adminRights = adminRights;
        startDesktopWithHandOver(services);
        ASSERT_TRUE(settle([&] { return core() && core()->isFileCheckConnected() && core()->hasThreatList(); }, 60000));
        std::static_pointer_cast<UXConfigPro>(core()->config())->setShouldScanAsRoot(true);
    }

    std::shared_ptr<UXPopoverScanPageController> scanPage() const
    {
        UXPopoverDashboardController &dashboard = *popover().mainPageController()->dashboardPageController();
        dashboard.view();
        return dashboard.scanPageController();
    }

    void stop() { ASSERT_TRUE(m_Simulator->suspend()); }

    // A timer fires (the loop is not held), and a second start is handed
    // over and answered.
    void expectTheProgramAnswers()
    {
        bool fired = false;
        const auto timer = KRScheduler::current().startTimer(0.05, false, [&] { fired = true; });
        EXPECT_TRUE(settle([&] { return fired; })) << "the loop is held";
        KRScheduler::current().cancelTimer(timer);
        EXPECT_EQ(ProgramProcess::startAgain(handOverRuntime()), 0) << "a second start is not answered";
    }

    // The suite answers again after it went on: the configuration daemon's
    // channel and the file checker's connection not silent (kept, their
    // late answers come), the threats listed.
    bool answersAgain() const
    {
        const auto fileCheck = m_Suite->fileCheck->connection();
        return core() && core()->isFileCheckConnected() && core()->hasThreatList() && fileCheck &&
               fileCheck->hasThreatList() && !fileCheck->isSilent() && m_Suite->fileCheck->isReachable() &&
               !m_Suite->configD->isSilent();
    }

    // Room for a probe of the loop and a second start on a busy machine
    // before it passes.
    static constexpr int kAuthorityTimeoutMs = 20000;
    std::unique_ptr<KRAgentAuthority> authority;
    std::shared_ptr<KRAdminRights> adminRights;
};

// Express Scan as administrator with the suite stopped: the page prepares,
// the program answers meanwhile, and once the agent's time-out has passed
// the page says the scan could not be started and why. Going on, the suite
// answers the questions it left (its connections kept however long the
// stop), and the next scan runs as administrator.
TEST_F(DesktopAdministratorScanTest, AScanAsAdministratorWithTheAgentStoppedSaysWhyItDidNotStart)
{
    startProgram();
    popover().open();
    popover().showScan();
    const auto page = scanPage();
    ASSERT_TRUE(settle([&] { return page->menuController()->expressScanButton()->isEnabled(); }));
    const auto scanner = core()->scanner();

    stop();
    ASSERT_TRUE(page->menuController()->expressScanButton()->sendAction());
    ASSERT_TRUE(settle([&] { return scanner->isAwaitingRights() && adminRights->isObtaining() && page->isPending(); }));
    EXPECT_TRUE(page->isStarted());
    EXPECT_EQ(page->title(), QStringLiteral("Preparing to scan…"));
    EXPECT_TRUE(page->progressController()->stopButton()->isEnabled()) << "it can be stopped meanwhile";
    expectTheProgramAnswers();
    EXPECT_TRUE(adminRights->isObtaining()) << "the agent was still being asked";

    ASSERT_TRUE(settle([&] { return !page->isStarted(); }, 3 * kAuthorityTimeoutMs));
    UXPopoverScanResultNoThreatsDetectedPageController &result = *page->noThreatsController();
    ASSERT_EQ(page->activeSubPageKey(), result.uid());
    EXPECT_EQ(page->title(), QStringLiteral("Scan not started"));
    EXPECT_EQ(result.scanResultLabel()->title(), QStringLiteral("The scan could not be started."));
    EXPECT_FALSE(result.reasonLabel()->isHidden());
    EXPECT_EQ(result.reasonLabel()->title(), QStringLiteral("Velka's privileged agent is not answering."));
    EXPECT_TRUE(result.scanResultView()->isHidden()) << "no counts of a scan that did not run";
    EXPECT_FALSE(adminRights->isObtained());

    m_Simulator->resume();
    ASSERT_TRUE(result.doneButton()->sendAction());
    ASSERT_TRUE(settle([&] { return answersAgain(); }, 60000));
    const auto again = scanPage();
    const auto next = core()->scanner();
    popover().showScan();
    ASSERT_TRUE(settle([&] { return again->menuController()->expressScanButton()->isEnabled(); }, 60000));
    ASSERT_TRUE(settle([&] { return again->activeSubPageKey() == again->menuController()->uid(); }));
    ASSERT_TRUE(again->menuController()->expressScanButton()->sendAction());
    ASSERT_TRUE(settle([&] { return next->process() != nullptr; }, 60000)) << "started as administrator";
    EXPECT_TRUE(adminRights->isObtained());
    EXPECT_FALSE(next->startError());
    ASSERT_TRUE(settle([&] { return !again->isStarted(); }, 60000));
    EXPECT_NE(again->title(), QStringLiteral("Scan not started"));
}

// A threat action with the right held while the suite is stopped: the
// agent's token does not come; the program stays live, and the action fails
// once the token is overdue. Going on (the daemons answering again), the
// next one is carried out.
TEST_F(DesktopAdministratorScanTest, AThreatActionWithTheRightFailsOnceTheAgentsTokenIsOverdue)
{
    startProgram();
    // The file checker's service acts with the suite's administrator right.
    const std::shared_ptr<KRAdminRights> &rights = m_Suite->adminRights;
    ASSERT_TRUE(rights->obtain());
    KRFileThreatRegistry::Ptr threats;
    KRFileThreatPtr threat;
    // The registry of the file checker's current connection, and a threat of it that may be deleted.
    const auto deletable = [&] {
        threats = core()->threatRegistry();
        threat.reset();
        if (!threats || !threats->isOpen())
            return false;
        for (const KRFileThreatPtr &candidate : threats->allThreats()) {
            if (candidate->allowedActions() & KRActionDelete)
                threat = candidate;
        }
        return threat != nullptr;
    };
    ASSERT_TRUE(deletable()) << "a threat that may be deleted";
    stop();
    const double asked = KRScheduler::current().now();
    threats->performAction(KRActionDelete, KRActionSet::defaultActionSet(), std::nullopt, {threat});
    expectTheProgramAnswers();
    EXPECT_FALSE(threat->error()) << "still waiting for the token";
    ASSERT_TRUE(settle([&] { return threat->error().has_value(); }, 60000));
    EXPECT_GE(KRScheduler::current().now() - asked, KRFileCheck::kTokenTimeout);
    EXPECT_TRUE(threat->error()->is(KRIOErrorDomain, KRIOErrorTimedOut));

    // Going on: the next action reaches the file checker with a token.
    m_Simulator->resume();
    ASSERT_TRUE(settle([&] { return answersAgain() && deletable(); }, 60000));
    const auto deletesWithToken = [&] {
        int count = 0;
        for (const QString &line : m_Simulator->lines())
            count += line.contains(QStringLiteral("DELETE_THREAT_REQUEST")) && line.contains(QStringLiteral("+token"));
        return count;
    };
    const int sent = deletesWithToken();
    ASSERT_TRUE(rights->obtain());
    threats->performAction(KRActionDelete, KRActionSet::defaultActionSet(), std::nullopt, {threat});
    EXPECT_TRUE(KRTest::waitFor([&] { return deletesWithToken() == sent + 1; }, 30000));
}

} // namespace
