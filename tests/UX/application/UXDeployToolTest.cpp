// The start-up road against the fake agent: the version table, the
// installation with a recording installer, its retries on the test clock,
// the refused right, the deployment that keeps failing and its clean-up,
// a version check whose connection ends before the reply, and a missing
// agent: installed without a right first, not tried again after a refusal,
// awaited when there is no installer, taken up when it starts.
#include "tests/UX/application/CoreTestSupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRConfigD.h"
#include "UX/application/UXAgentInstaller.h"
#include "UX/application/UXDeployTool.h"
#include "UX/application/UXPopoverController.h"
#include "app/KRSuiteClients.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Barrier.h"
#include "tests/support/TestSupport.h"
#include "tools/fakes/KRFakeAgent.h"

namespace {

// Records the calls the road makes on the popover.
class RecordingPopover final : public UXPopoverController
{
public:
    void open() override {}
    void showPreferences() override {}
    void openFiles(const QSet<QString> &) override {}
    void showCustomPopover(const std::shared_ptr<UXPopover> &) override {}
    std::shared_ptr<UXCore> core() const override { return m_Core; }
    void setCore(std::shared_ptr<UXCore> core) override
    {
        m_Core = std::move(core);
        calls << QStringLiteral("setCore");
    }
    bool isVisible() const override { return m_Visible; }
    void setVisible(bool visible) override
    {
        m_Visible = visible;
        calls << QStringLiteral("setVisible");
    }
    UXTerminateReply applicationShouldTerminate() const override { return UXTerminateCancel; }
    void setApplicationShouldTerminate(UXTerminateReply) override {}

    QStringList calls;

private:
    std::shared_ptr<UXCore> m_Core;
    bool m_Visible = false;
};

// Answers each attempt from a script; records when it was asked.
class RecordingInstaller final : public UXAgentInstaller
{
public:
    void installAgent(const QString &label, const KRAdminRights &rights, KRCompletion completion) override
    {
        labels << label;
        held << rights.isObtained();
        times << KRScheduler::current().now();
        KRErrorOpt error = failures > 0 ? KRErrorOpt(KRError::posix(100000 + 5)) : std::nullopt;
        if (failures > 0)
            --failures;
        if (failWith)
            error = failWith;
        if (!error && onSuccess)
            onSuccess();
        KRScheduler::current().post(0, [completion, error] { completion(error); });
    }
    KRErrorOpt unavailability() const override { return unavailable; }

    int failures = 0;
    KRErrorOpt failWith;    // every attempt ends so
    KRErrorOpt unavailable; // what it lacks (nothing is tried)
    std::function<void()> onSuccess;
    QStringList labels;
    QList<bool> held;
    QList<double> times;
};

class DeployToolTest : public CoreTest::SuiteFixture
{
protected:
    void SetUp() override
    {
        CoreTest::SuiteFixture::SetUp();
        connectClients();
        rights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, suite->authority.get());
        installer = std::make_shared<RecordingInstaller>();
        popover = std::make_shared<RecordingPopover>();
    }

    void TearDown() override
    {
        if (tool)
            tool->terminate();
        cores.clear();
        tool.reset();
        rights.reset();
        CoreTest::SuiteFixture::TearDown();
    }

    void makeTool(const QString &bundleVersion = QStringLiteral("2.0.0.202405061"))
    {
        UXDeployToolPro::Services services;
        services.agent = suite->agent;
        services.rights = rights;
        services.installer = installer;
        services.core = this->services();
        services.bundlePath = QStringLiteral("/opt/velka/bin/velka");
        services.bundleVersion = KRVelkaVersion::create(bundleVersion);
        services.showFatalError = [this](const KRError &error) { shownErrors << error; };
        tool = UXDeployToolPro::create(services, config, persistentData);
    }

    void start()
    {
        tool->getCoreForPopover(popover, [this](const UXCorePro::Ptr &core) { cores.push_back(core); });
    }

    int agentRecords(vk::AgentRequest::Operation operation) const
    {
        return int(agentThread->agent->records(operation).size());
    }

    // An authority of the agent with a time limit of a test's length; before
    // rights, which it outlives.
    std::unique_ptr<KRAgentAuthority> quickAuthority;
    std::shared_ptr<KRAdminRights> rights;
    std::shared_ptr<RecordingInstaller> installer;
    std::shared_ptr<RecordingPopover> popover;
    std::shared_ptr<UXDeployToolPro> tool;
    std::vector<UXCorePro::Ptr> cores;
    QList<KRError> shownErrors;
};

TEST_F(DeployToolTest, TheAgentsVersionDecidesWhetherToInstall)
{
    struct Case
    {
        const char *agent;
        bool installs;
    } cases[] = {
        {"2.0.0.202405061", false}, // the same
        {"2.1.0.202301011", false}, // newer
        {"3.0.0.202405061", false},
        {"2.0.0.202405062", false}, // newer by build number
        {"not a version", false},   // unparsable: the core is asked for
        {"2.0.0.202405060", true},  // older by build number only
        {"2.0.0.202405051", true},  // older by build date
        {"1.9.9.202912319", true},  // older by patch
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.agent);
        agentThread->agent->setVersion(QString::fromLatin1(c.agent));
        installer->labels.clear();
        popover->calls.clear();
        cores.clear();
        makeTool();
        std::optional<bool> needed;
        tool->_deployIfNeeded([&](bool answer) { needed = answer; });
        EXPECT_FALSE(needed) << "never inside the call";
        ASSERT_TRUE(settle([&] { return needed.has_value(); }));
        EXPECT_EQ(*needed, c.installs);
        tool->terminate();
    }
}

TEST_F(DeployToolTest, AnUpToDateAgentGivesACoreWithTheStatusItemAndNoRight)
{
    agentThread->agent->setVersion(QStringLiteral("2.0.0.202405061"));
    makeTool();
    start();
    ASSERT_TRUE(settle([&] { return cores.size() == 1; }));
    EXPECT_EQ(popover->calls, QStringList({QStringLiteral("setVisible"), QStringLiteral("setVisible"),
                                           QStringLiteral("setCore")}))
        << "the status item shows at once, before the version is known, and again with the core";
    EXPECT_EQ(tool->state(), UXDeployState::Done);
    EXPECT_EQ(popover->core(), cores.front());
    EXPECT_TRUE(installer->labels.isEmpty());
    EXPECT_EQ(agentRecords(vk::AgentRequest::DEPLOY_BUNDLE), 0);
    EXPECT_FALSE(rights->isObtained());
}

TEST_F(DeployToolTest, AnOldAgentIsInstalledAndDeployedThenTheRightIsGivenBack)
{
    agentThread->agent->setVersion(QStringLiteral("1.0.0.202401011"));
    makeTool();
    start();
    ASSERT_TRUE(settle([&] { return cores.size() == 1; }));
    EXPECT_EQ(popover->calls.first(), QStringLiteral("setVisible")) << "shown before the installation";
    ASSERT_EQ(installer->labels.size(), 1);
    EXPECT_EQ(installer->labels.first(), QStringLiteral("com.velka.agent"));
    EXPECT_EQ(installer->held, QList<bool>({false})) << "the installer's own dialog asks: nothing of the agent first";
    const auto deployments = agentThread->agent->records(vk::AgentRequest::DEPLOY_BUNDLE);
    ASSERT_EQ(deployments.size(), 1);
    EXPECT_EQ(deployments.first().path, QStringLiteral("/opt/velka/bin/velka"));
    EXPECT_FALSE(deployments.first().hqMode);
    EXPECT_FALSE(rights->isObtained()) << "the right goes once the deployment is done";
    EXPECT_TRUE(shownErrors.isEmpty());
}

// The screens follow the road step by step: the check, each installation
// and deployment attempt counted, the core asked for, then done; a refused
// right ends it as failed, with its error.
TEST_F(DeployToolTest, TheProgressTellsEachStepOfTheRoad)
{
    agentThread->agent->setVersion(QStringLiteral("1.0.0.202401011"));
    makeTool();
    QStringList steps;
    KRSubscriptions subscriptions;
    subscriptions += tool->progressDidChange.subscribe([&] {
        const UXDeployProgress &progress = tool->progress();
        QString step;
        switch (progress.state) {
        case UXDeployToolState::Checking: step = QStringLiteral("checking"); break;
        case UXDeployToolState::RequestingCore: step = QStringLiteral("core"); break;
        case UXDeployToolState::Installing: step = QStringLiteral("install"); break;
        case UXDeployToolState::Deploying: step = QStringLiteral("deploy"); break;
        case UXDeployToolState::Done: step = QStringLiteral("done"); break;
        case UXDeployToolState::Failed: step = QStringLiteral("failed"); break;
        }
        if (progress.attempts > 0)
            step += QStringLiteral(" %1/%2").arg(progress.attempt).arg(progress.attempts);
        if (steps.isEmpty() || steps.last() != step)
            steps << step;
    });
    start();
    ASSERT_TRUE(settle([&] { return cores.size() == 1; }));
    EXPECT_EQ(steps, (QStringList{"checking", "install 1/1", "deploy 1/3600", "core", "done"}));
    EXPECT_FALSE(tool->progress().agentMissing);
    EXPECT_EQ(tool->progress().agentVersion, QStringLiteral("1.0.0.202401011"));
    ASSERT_TRUE(tool->progress().bundleVersion);
    EXPECT_EQ(tool->progress().bundleVersion->description(), QStringLiteral("2.0.0.202405061"));
    EXPECT_FALSE(tool->progress().error);

    // A refused right (the new agent's, for the deployment): failed, with
    // the error. An agent that answers with an error is there: installed
    // again, not missing.
    tool->terminate();
    subscriptions.clear();
    shownErrors.clear();
    agentThread->agent->setError(vk::AgentRequest::GET_VERSION, KRError::posix(100000 + 5));
    agentThread->agent->setRightAnswer(KRServiceManagementRightName, KRAuthorityCanceled);
    makeTool();
    start();
    ASSERT_TRUE(settle([&] { return !shownErrors.isEmpty(); }));
    EXPECT_EQ(tool->progress().state, UXDeployToolState::Failed);
    EXPECT_FALSE(tool->progress().agentMissing);
    EXPECT_FALSE(tool->isAgentMissing());
    EXPECT_EQ(tool->state(), UXDeployState::InstallFailed);
    ASSERT_TRUE(tool->progress().error);
    EXPECT_EQ(tool->progress().error->code(), 100013);
    EXPECT_EQ(tool->reason(), tool->progress().error);
}

TEST_F(DeployToolTest, AnAgentThatCannotTellItsVersionIsInstalledAndTheCoreFollows)
{
    agentThread->agent->setError(vk::AgentRequest::GET_VERSION, KRError::posix(100000 + 5));
    installer->onSuccess = [this] { agentThread->agent->setError(vk::AgentRequest::GET_VERSION, std::nullopt); };
    makeTool();
    start();
    ASSERT_TRUE(settle([&] { return cores.size() == 1; }));
    EXPECT_EQ(installer->labels.size(), 1);
    EXPECT_EQ(agentRecords(vk::AgentRequest::DEPLOY_BUNDLE), 1);
}

// The administrator's choice is logged as such; a refusal is an error.
TEST_F(DeployToolTest, ARefusedRightEndsTheRoadWithAShownError)
{
    struct Case
    {
        const char *what;
        int answer;
        UXInstallFailure failure;
        const char *level;
        const char *line;
    } cases[] = {
        {"cancelled", KRAuthorityCanceled, UXInstallFailure::Canceled, "[INFO]",
         ": the installation of the privileged agent was cancelled"},
        {"refused", KRAuthorityDenied, UXInstallFailure::NotAuthorized, "[ERROR]",
         ": the privileged agent could not be installed: Error Domain=NSPOSIXErrorDomain Code=100013"},
    };
    agentThread->agent->setVersion(QStringLiteral("1.0.0.202401011"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        agentThread->agent->setRightAnswer(KRServiceManagementRightName, c.answer);
        shownErrors.clear();
        popover->calls.clear();
        KRTest::LogCapture log(KRLogLevelError);
        makeTool();
        start();
        ASSERT_TRUE(settle([&] { return !shownErrors.isEmpty(); }));
        EXPECT_EQ(shownErrors.first().domain(), KRPOSIXErrorDomain);
        EXPECT_EQ(shownErrors.first().code(), 100013);
        EXPECT_EQ(UXInstallFailureOf(shownErrors.first()), c.failure);
        EXPECT_EQ(log.count(QString::fromLatin1(c.level), QString::fromLatin1(c.line)), 1) << log.text().toStdString();
        // (the suite's clients may log their own news meanwhile)
        EXPECT_EQ(log.lines().filter(QStringLiteral("<UXDeployTool")).size(), 1) << log.text().toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Fatal"))) << "the road can be taken again";
        EXPECT_EQ(installer->labels.size(), 1) << "the right is asked for the deployment, after the installer";
        installer->labels.clear();
        EXPECT_TRUE(tool->isFailed());
        clock.advance(10);
        KRTest::drainEvents();
        EXPECT_TRUE(cores.empty());
        EXPECT_EQ(popover->calls, QStringList({QStringLiteral("setVisible")}));
        tool->terminate();
    }
}

// Each run of the installer is a new authorization: a failed one is not
// run again; the right goes back even when something held it before; an
// older agent is said to be older.
TEST_F(DeployToolTest, AFailedInstallationIsNotRunAgainAndTheRightIsGivenBack)
{
    agentThread->agent->setVersion(QStringLiteral("1.0.0.202401011"));
    installer->failWith = KRError::posix(100000 + 5, {{UXInstallFailureKey, int(UXInstallFailure::HelperFailed)},
                                                      {UXInstallExitCodeKey, 1}});
    ASSERT_TRUE(rights->obtain()) << "held before the installation";
    makeTool();
    start();
    ASSERT_TRUE(settle([&] { return !shownErrors.isEmpty(); }, 60000));
    for (int i = 0; i < 120; ++i) {
        clock.advance(1);
        KRTest::drainEvents();
    }
    EXPECT_EQ(installer->labels.size(), 1);
    ASSERT_EQ(shownErrors.size(), 1);
    EXPECT_EQ(UXInstallFailureOf(shownErrors.first()), UXInstallFailure::HelperFailed);
    EXPECT_EQ(shownErrors.first().userInfo().value(UXInstallAgentVersionKey).toString(),
              QStringLiteral("1.0.0.202401011"));
    EXPECT_FALSE(rights->isObtained());
    EXPECT_EQ(agentRecords(vk::AgentRequest::DEPLOY_BUNDLE), 0);
    EXPECT_TRUE(cores.empty());
}

// An older agent with no installer to update it: nothing is asked of
// anyone, and the road says why.
TEST_F(DeployToolTest, AnOlderAgentWithoutAnInstallerAsksForNothing)
{
    agentThread->agent->setVersion(QStringLiteral("1.0.0.202401011"));
    installer->unavailable = UXInstallMissingPart(UXInstallFailure::HelperMissing, QStringLiteral("/x/velka-install-agent"));
    makeTool();
    start();
    ASSERT_TRUE(settle([&] { return !shownErrors.isEmpty(); }));
    EXPECT_TRUE(installer->labels.isEmpty());
    EXPECT_EQ(agentRecords(vk::AgentRequest::COPY_RIGHTS), 0) << "no right asked of the agent";
    EXPECT_EQ(UXInstallFailureOf(tool->reason()), UXInstallFailure::HelperMissing);
    EXPECT_EQ(tool->reason()->userInfo().value(UXInstallAgentVersionKey).toString(), QStringLiteral("1.0.0.202401011"));
    EXPECT_FALSE(rights->isObtained());
}

TEST_F(DeployToolTest, DeploymentsRetryHalfASecondApartUntilOneSucceeds)
{
    agentThread->agent->setVersion(QStringLiteral("1.0.0.202401011"));
    agentThread->agent->setError(vk::AgentRequest::DEPLOY_BUNDLE, KRError::posix(100000 + 5));
    makeTool();
    start();
    ASSERT_TRUE(settle([&] { return agentRecords(vk::AgentRequest::DEPLOY_BUNDLE) == 1; }));
    ASSERT_TRUE(KRTest::waitFor([&] { return tool->deployAttemptsLeft() == 3599; }));
    // Each retry waits for the clock: nothing more until it moves on.
    ASSERT_TRUE(KRTest::agentBarrier(*suite->agent, *agentThread->agent));
    EXPECT_EQ(agentRecords(vk::AgentRequest::DEPLOY_BUNDLE), 1);
    clock.advance(0.5);
    ASSERT_TRUE(KRTest::waitFor([&] { return agentRecords(vk::AgentRequest::DEPLOY_BUNDLE) == 2; }));
    agentThread->agent->setError(vk::AgentRequest::DEPLOY_BUNDLE, std::nullopt);
    ASSERT_TRUE(settle([&] { return cores.size() == 1; }));
    EXPECT_EQ(agentRecords(vk::AgentRequest::DEPLOY_BUNDLE), 3);
    EXPECT_EQ(agentRecords(vk::AgentRequest::REMOVE), 0);
    EXPECT_FALSE(rights->isObtained());
}

TEST_F(DeployToolTest, AfterTheLastFailedDeploymentTheAgentRemovesWhatItInstalled)
{
    agentThread->agent->setVersion(QStringLiteral("1.0.0.202401011"));
    agentThread->agent->setError(vk::AgentRequest::DEPLOY_BUNDLE, KRError::posix(100000 + 5));
    KRTest::LogCapture log(KRLogLevelDebug);
    makeTool();
    start();
    const double started = clock.now();
    for (int n = 1; n <= UXDeployToolPro::kDeployAttempts; ++n) {
        ASSERT_TRUE(KRTest::waitFor([&] { return tool->deployAttemptsLeft() == UXDeployToolPro::kDeployAttempts - n; })) << n;
        if (n < UXDeployToolPro::kDeployAttempts)
            clock.advance(0.5);
    }
    ASSERT_TRUE(settle([&] { return !shownErrors.isEmpty(); }));
    EXPECT_EQ(agentRecords(vk::AgentRequest::DEPLOY_BUNDLE), 3600);
    EXPECT_GE(clock.now() - started, 3599 * 0.5);
    ASSERT_TRUE(settle([&] { return agentRecords(vk::AgentRequest::REMOVE) == 1 && !rights->isObtained(); }));
    EXPECT_TRUE(settle([&] { return log.contains(QStringLiteral(": cleaned")); }));
    EXPECT_EQ(shownErrors.first().code(), 100005);
    EXPECT_TRUE(cores.empty());
}

TEST_F(DeployToolTest, AFailedRemovalIsLoggedAndTheRightStillGoes)
{
    agentThread->agent->setVersion(QStringLiteral("1.0.0.202401011"));
    agentThread->agent->setError(vk::AgentRequest::DEPLOY_BUNDLE, KRError::posix(100000 + 5));
    agentThread->agent->setError(vk::AgentRequest::REMOVE, KRError::posix(100000 + 1));
    KRTest::LogCapture log(KRLogLevelDebug);
    makeTool();
    std::optional<KRErrorOpt> result;
    ASSERT_TRUE(rights->obtain());
    tool->_invokeDeployProcess([&](const KRErrorOpt &error) { result = error; });
    // Fast-forward: every attempt fails at once.
    for (int n = 1; !result && n <= UXDeployToolPro::kDeployAttempts; ++n) {
        ASSERT_TRUE(KRTest::waitFor([&] { return tool->deployAttemptsLeft() == UXDeployToolPro::kDeployAttempts - n || result.has_value(); })) << n;
        clock.advance(0.5);
    }
    ASSERT_TRUE(settle([&] { return result.has_value(); }));
    ASSERT_TRUE(*result);
    ASSERT_TRUE(settle([&] { return log.contains(QStringLiteral(": clean failed: ")); }));
    EXPECT_FALSE(rights->isObtained());
}

TEST_F(DeployToolTest, TheCheckStartsAgainWhenTheConnectionEndsBeforeTheReply)
{
    agentThread->agent->setVersion(QStringLiteral("2.0.0.202405061"));
    agentThread->agent->setSilent(true);
    KRTest::LogCapture log(KRLogLevelDebug);
    makeTool();
    start();
    ASSERT_TRUE(KRTest::waitFor([&] { return agentThread->agent->requestCount() >= 1; }));
    agentThread->agent->setSilent(false);
    agentThread->stop();
    ASSERT_TRUE(KRTest::waitFor([&] { return log.contains(QStringLiteral("reconnecting to com.velka.agent")); }));
    ASSERT_TRUE(agentThread->start());
    const int before = agentThread->agent->requestCount();
    for (int i = 0; i < 5; ++i)
        KRTest::drainEvents();
    EXPECT_EQ(agentThread->agent->requestCount(), before) << "waits a second first";
    ASSERT_TRUE(settle([&] { return cores.size() == 1; }));
    EXPECT_TRUE(installer->labels.isEmpty());
    EXPECT_EQ(popover->calls, QStringList({QStringLiteral("setVisible"), QStringLiteral("setVisible"),
                                           QStringLiteral("setCore")}));
}

// An agent that does not answer its version is no missing agent: after the
// first second the road says it does not answer, installs nothing and still
// waits, asking again each time its client gives the question up; asked
// again, its answer goes on to the core.
TEST_F(DeployToolTest, ASilentAgentDoesNotAnswerAfterASecondAndIsAskedAgainWhenOpened)
{
    agentThread->agent->setVersion(QStringLiteral("2.0.0.202405061"));
    agentThread->agent->setSilent(true);
    QList<UXDeployState> states;
    makeTool();
    tool->services().showState = [&](UXDeployState state) { states << state; };
    const double started = clock.now();
    start();
    EXPECT_EQ(popover->calls, QStringList({QStringLiteral("setVisible")})) << "on screen at once";
    EXPECT_EQ(states, QList<UXDeployState>({UXDeployState::Connecting}));
    ASSERT_TRUE(KRTest::waitFor([&] { return agentThread->agent->requestCount() >= 1; }));
    clock.advance(UXDeployToolPro::kStatusDelay - 0.01);
    KRTest::drainEvents();
    EXPECT_EQ(tool->state(), UXDeployState::Connecting);
    clock.advance(0.01);
    EXPECT_EQ(tool->state(), UXDeployState::AgentNotAnswering);
    EXPECT_DOUBLE_EQ(clock.now() - started, UXDeployToolPro::kStatusDelay);
    EXPECT_FALSE(tool->isAgentMissing());
    EXPECT_TRUE(tool->isWaitingForAgent());
    for (int second = 0; second < 60; ++second) {
        clock.advance(1);
        KRTest::drainEvents();
    }
    const double asking = KRVelkaAgentConnection::kQuestionTimeLimit + UXDeployToolPro::kVersionRetryDelay;
    // The questions were sent; the agent's thread may read them a little later.
    EXPECT_TRUE(KRTest::waitFor([&] { return agentThread->agent->requestCount() >= int(60 / asking); }))
        << "asked again: " << agentThread->agent->requestCount();
    EXPECT_EQ(tool->state(), UXDeployState::AgentNotAnswering);
    EXPECT_TRUE(installer->labels.isEmpty()) << "an agent that does not answer is not installed again";
    EXPECT_FALSE(rights->isObtained());
    EXPECT_TRUE(cores.empty());

    // It answers the next question (asked again when the user opens the program).
    agentThread->agent->setSilent(false);
    start();
    ASSERT_TRUE(settle([&] { return cores.size() == 1; }));
    EXPECT_EQ(tool->state(), UXDeployState::Done);
    EXPECT_EQ(states.last(), UXDeployState::Done);
    EXPECT_TRUE(states.contains(UXDeployState::AgentNotAnswering));
    EXPECT_FALSE(states.contains(UXDeployState::Installing));
}

} // namespace

namespace {

// The agent just installed accepts the connection and does not answer: the
// deployment's request for the right waits on the right's worker, never on
// the loop, for the agent's time-out; the attempt then counts as failed and
// the next one, half a second later, finds it answering.
TEST_F(DeployToolTest, AnInstalledAgentThatDoesNotAnswerHoldsAnAttemptNeverTheLoop)
{
    quickAuthority = std::make_unique<KRAgentAuthority>(settings, 1500);
    rights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, quickAuthority.get());
    agentThread->agent->setVersion(QStringLiteral("1.0.0.202401011"));
    installer->onSuccess = [this] { agentThread->agent->setSilent(true); };
    makeTool();
    const int before = agentThread->agent->requestCount();
    start();
    ASSERT_TRUE(KRTest::waitFor([&] { return installer->labels.size() == 1 && rights->isObtaining(); }));
    ASSERT_TRUE(KRTest::waitFor([&] { return agentThread->agent->requestCount() > before + 1; }))
        << "the version, then the right asked of the new agent";
    bool fired = false;
    KRScheduler::current().post(0, [&] { fired = true; });
    KRTest::drainEvents();
    EXPECT_TRUE(fired) << "the loop turns while the agent is asked";
    EXPECT_TRUE(rights->isObtaining());
    EXPECT_EQ(tool->deployAttemptsLeft(), UXDeployToolPro::kDeployAttempts);

    // The agent's time-out: one attempt failed, no error, the next one waits for the clock.
    ASSERT_TRUE(KRTest::waitFor([&] { return tool->deployAttemptsLeft() == UXDeployToolPro::kDeployAttempts - 1; }));
    EXPECT_FALSE(rights->isObtained());
    EXPECT_TRUE(shownErrors.isEmpty());
    EXPECT_EQ(tool->state(), UXDeployState::Installing);

    agentThread->agent->setSilent(false);
    clock.advance(UXDeployToolPro::kDeployRetryDelay);
    ASSERT_TRUE(settle([&] { return cores.size() == 1; }));
    EXPECT_EQ(agentRecords(vk::AgentRequest::DEPLOY_BUNDLE), 1);
    EXPECT_FALSE(rights->isObtained()) << "given back once deployed";
    EXPECT_TRUE(shownErrors.isEmpty());
}

TEST_F(DeployToolTest, AnInstallationCutShortGivesTheRightBackAndStops)
{
    agentThread->agent->setVersion(QStringLiteral("1.0.0.202401011"));
    agentThread->agent->setError(vk::AgentRequest::DEPLOY_BUNDLE, KRError::posix(100000 + 5));
    makeTool();
    start();
    ASSERT_TRUE(settle([&] { return agentRecords(vk::AgentRequest::DEPLOY_BUNDLE) == 1; }));
    EXPECT_TRUE(rights->isObtained());
    tool->terminate();
    EXPECT_FALSE(rights->isObtained());
    clock.advance(10);
    KRTest::drainEvents();
    EXPECT_EQ(agentRecords(vk::AgentRequest::DEPLOY_BUNDLE), 1);
    EXPECT_TRUE(shownErrors.isEmpty());
}

} // namespace

namespace {

// A missing agent can grant no right: the installer (whose own dialog asks)
// runs first. The agent it installs may take a while to listen: the
// deployments ask it for the right every half second until it answers.
TEST_F(DeployToolTest, AMissingAgentIsInstalledWithoutARightAndGrantsOneOnceItListens)
{
    agentThread->stop();
    KRTest::LogCapture log(KRLogLevelError);
    makeTool();
    QList<UXDeployState> states;
    tool->services().showState = [&](UXDeployState state) { states << state; };
    QStringList steps;
    KRSubscriptions subscriptions;
    subscriptions += tool->progressDidChange.subscribe([&] {
        const UXDeployProgress &progress = tool->progress();
        static const char *const names[] = {"checking", "core", "install", "deploy", "done", "failed"};
        QString step = QString::fromLatin1(names[int(progress.state)]);
        if (progress.attempts > 0)
            step += QStringLiteral(" %1/%2").arg(progress.attempt).arg(progress.attempts);
        if (steps.isEmpty() || steps.last() != step)
            steps << step;
    });
    start();
    ASSERT_TRUE(settle([&] { return installer->labels.size() == 1 && tool->deployAttemptsLeft() < 3600; }));
    EXPECT_EQ(installer->held, QList<bool>({false})) << "no right is asked of an agent that is not there";
    EXPECT_TRUE(tool->isAgentMissing());
    EXPECT_TRUE(tool->progress().agentMissing);
    EXPECT_TRUE(states.contains(UXDeployState::Installing));
    EXPECT_FALSE(states.contains(UXDeployState::AgentMissing)) << "it is being installed";

    // Two more seconds without the agent: four more attempts, no failure
    // (each asks for the right on the right's worker).
    const int left = tool->deployAttemptsLeft();
    for (int i = 1; i <= 4; ++i) {
        clock.advance(UXDeployToolPro::kDeployRetryDelay);
        ASSERT_TRUE(KRTest::waitFor([&] { return tool->deployAttemptsLeft() == left - i; })) << i;
    }
    KRTest::drainEvents();
    EXPECT_EQ(tool->deployAttemptsLeft(), left - 4);
    EXPECT_TRUE(shownErrors.isEmpty());
    EXPECT_EQ(tool->state(), UXDeployState::Installing);

    ASSERT_TRUE(agentThread->start());
    ASSERT_TRUE(settle([&] { return cores.size() == 1; }));
    EXPECT_EQ(agentRecords(vk::AgentRequest::DEPLOY_BUNDLE), 1);
    EXPECT_FALSE(rights->isObtained()) << "given back once deployed";
    EXPECT_EQ(installer->labels.size(), 1);
    EXPECT_EQ(steps.first(), QStringLiteral("checking"));
    EXPECT_EQ(steps.mid(1, 2), QStringList({QStringLiteral("install 1/1"), QStringLiteral("deploy 1/3600")}));
    EXPECT_EQ(steps.mid(steps.size() - 2), QStringList({QStringLiteral("core"), QStringLiteral("done")}));
    EXPECT_EQ(tool->state(), UXDeployState::Done);
    EXPECT_EQ(log.count(QStringLiteral("[INFO]"), QStringLiteral("the privileged agent cannot be reached")), 1)
        << log.text().toStdString();
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("UXDeployToolPro")), 0) << log.text().toStdString();
}

// A dismissed or refused dialog, or an installer that is not there, is not
// asked again: the road fails at once and says why. The agent, should it
// start otherwise, is taken up.
TEST_F(DeployToolTest, AnInstallationOfAMissingAgentThatTheAdministratorStopsIsNotTriedAgain)
{
    const KRError missingHelper = UXInstallMissingPart(UXInstallFailure::HelperMissing,
                                                        QStringLiteral("/x/velka-install-agent"));
    struct Case
    {
        const char *what;
        KRError error;
        const char *level;
        const char *line;
    } cases[] = {
        {"dismissed", UXInstallRefusal(true), "[INFO]", "the installation of the privileged agent was cancelled"},
        {"refused", UXInstallRefusal(false), "[ERROR]", "the privileged agent could not be installed: "},
        {"no installer after all", missingHelper, "[ERROR]", "the privileged agent could not be installed: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        agentThread->stop();
        installer->labels.clear();
        installer->failWith = c.error;
        shownErrors.clear();
        cores.clear();
        KRTest::LogCapture log(KRLogLevelError);
        makeTool();
        start();
        ASSERT_TRUE(settle([&] { return !shownErrors.isEmpty(); }));
        EXPECT_EQ(shownErrors.first(), c.error);
        EXPECT_EQ(tool->state(), UXDeployState::InstallFailed);
        EXPECT_EQ(tool->reason(), c.error) << "what the page says";
        EXPECT_EQ(log.count(QString::fromLatin1(c.level), QString::fromLatin1(c.line)), 1) << log.text().toStdString();
        for (int i = 0; i < 120; ++i) {
            clock.advance(1);
            KRTest::drainEvents();
        }
        EXPECT_EQ(installer->labels.size(), 1) << "one dialog, not sixty";
        EXPECT_EQ(shownErrors.size(), 1);
        EXPECT_TRUE(tool->isFailed());
        EXPECT_FALSE(rights->isObtained());

        // Installed otherwise: the road goes on.
        agentThread->agent->setVersion(QStringLiteral("2.0.0.202405061"));
        ASSERT_TRUE(agentThread->start());
        ASSERT_TRUE(settle([&] { return cores.size() == 1; }));
        EXPECT_FALSE(tool->isFailed());
        EXPECT_EQ(tool->state(), UXDeployState::Done);
        EXPECT_EQ(installer->labels.size(), 1);
        tool->terminate();
    }
}

// Without an installer a missing agent is awaited: said at once (with what
// the installer lacks), logged once, asked for every kAgentWatchDelay, and
// the core follows as soon as it answers.
TEST_F(DeployToolTest, AMissingAgentWithoutAnInstallerIsAwaitedAndTakenUpWhenItStarts)
{
    agentThread->stop();
    installer->unavailable = UXInstallMissingPart(UXInstallFailure::HelperMissing,
                                                 QStringLiteral("/x/velka-install-agent"));
    KRTest::LogCapture log(KRLogLevelError);
    makeTool();
    QList<UXDeployState> states;
    tool->services().showState = [&](UXDeployState state) { states << state; };
    start();
    ASSERT_TRUE(settle([&] { return tool->state() == UXDeployState::AgentMissing; }));
    EXPECT_EQ(tool->reason(), installer->unavailable);
    EXPECT_EQ(tool->progress().installerUnavailable, installer->unavailable);
    EXPECT_TRUE(tool->isWaitingForAgent());
    EXPECT_FALSE(tool->isFailed());

    for (int i = 0; i < 30; ++i) {
        clock.advance(1);
        KRTest::drainEvents();
    }
    EXPECT_TRUE(installer->labels.isEmpty());
    EXPECT_TRUE(shownErrors.isEmpty());
    EXPECT_EQ(tool->state(), UXDeployState::AgentMissing);
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"),
                        QStringLiteral("cannot be installed: the suite's installer is not at /x/velka-install-agent")),
              1)
        << "once, not at every look: " << log.text().toStdString();

    agentThread->agent->setVersion(QStringLiteral("2.0.0.202405061")); // the program's
    ASSERT_TRUE(agentThread->start());
    // The next look finds it: no more of the program's time needs to pass.
    clock.advance(UXDeployToolPro::kAgentWatchDelay);
    ASSERT_TRUE(KRTest::waitFor([&] { return cores.size() == 1; })) << "found at the next look";
    EXPECT_EQ(tool->state(), UXDeployState::Done);
    EXPECT_FALSE(tool->reason());
    EXPECT_EQ(log.count(QStringLiteral("[INFO]"), QStringLiteral("the privileged agent answers now")), 1);
    EXPECT_TRUE(installer->labels.isEmpty());
    EXPECT_EQ(states.count(UXDeployState::AgentMissing), 1) << "said once";
}

} // namespace
