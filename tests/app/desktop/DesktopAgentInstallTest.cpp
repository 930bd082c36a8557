// A missing agent installed by the program as app/ puts it together, in
// this process, against velka-sim as a process whose agent is not running.
// The installer is the system's, over a scratch prefix: a stand-in pkexec
// (which records its words and runs the helper, or answers as a dismissed
// dialog does) and velka-sim's stand-in helper, which has the simulator
// start its agent. The program runs the helper, the agent appears, the
// program deploys and reaches its dashboard; a dismissed dialog is said so,
// is not asked again, and opening the program again installs the agent.
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/DesktopSuiteFixture.h"

#include "UX/application/UXAgentInstaller.h"
#include "UX/popover/UXPopoverContentView.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/popover/UXPopoverDeployControllerPro.h"
#include "UX/popover/UXPopoverDeployText.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/toolkit/UXLabel.h"
#include "UX/toolkit/UXSpinningIndicator.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class DesktopAgentInstallTest : public DesktopSuiteFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Prefix.isValid());
        QDir(m_Prefix.path()).mkpath(QStringLiteral("bin"));
        DesktopSuiteFixture::SetUp();
        // velka-sim again, writing its stand-in helper where the program's
        // installer looks in the prefix; its agent not running.
        ASSERT_EQ(m_Simulator->quit(), 0);
        m_Simulator = std::make_unique<SimulatorProcess>(m_Dir.path(), QStringList{QStringLiteral("--helper"), helper()});
        ASSERT_TRUE(m_Simulator->start()) << "velka-sim did not start";
        ASSERT_TRUE(QFileInfo(helper()).isExecutable());
        ASSERT_TRUE(m_Simulator->reply(QStringLiteral("kill agent")).startsWith(QStringLiteral("ok")));
        writePkexec();
        useFakeClock();
        connectClients();
    }

    QString helper() const { return m_Prefix.filePath(QStringLiteral("libexec/velka/velka-install-agent")); }
    QString pkexec() const { return m_Prefix.filePath(QStringLiteral("bin/pkexec")); }
    QString dismissMark() const { return m_Prefix.filePath(QStringLiteral("dismiss")); }
    // The words pkexec was run with, one run a line.
    QStringList pkexecRuns() const
    {
        QFile file(m_Prefix.filePath(QStringLiteral("pkexec-runs")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The stand-in pkexec: it records its words, then answers as a
    // dismissed dialog does while the mark is there, or runs them.
    void writePkexec()
    {
        QFile file(pkexec());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\n"
                                  "echo \"$*\" >> '%1'\n"
                                  "[ -e '%2' ] && exit 126\n"
                                  "exec \"$@\"\n")
                       .arg(m_Prefix.filePath(QStringLiteral("pkexec-runs")), dismissMark())
                       .toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void startProgram()
    {
        deployRights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, m_Suite->authority.get());
        VelkaDesktop::Environment environment = DesktopTest::environmentWithoutTray(
            m_Suite, coreServices(), deployRights, UXAgentInstaller::systemInstaller(helper(), pkexec()), defaults);
        environment.deploy.showState = [this](UXDeployState state) {
            states << state;
            if (desktop)
                spinning << desktop->popover()->deployController()->spinner()->isStarted();
        };
        desktop = VelkaDesktop::create(std::move(environment));
        desktop->start();
    }

    QString pageText() const { return desktop->popover()->deployController()->textLabel()->title(); }
    bool onDashboard() const
    {
        const auto &popover = desktop->popover();
        return desktop->delegate()->core() && popover->mainPageController() &&
               popover->contentView()->activeViewKey() == popover->mainPageController()->uid();
    }

    QTemporaryDir m_Prefix;
    QList<UXDeployState> states;
    QList<bool> spinning; // the page's spinner at each state told
};

TEST_F(DesktopAgentInstallTest, AMissingAgentIsInstalledThroughTheHelperAndTheProgramReachesItsDashboard)
{
    startProgram();
    ASSERT_TRUE(settle([&] { return onDashboard(); }, 60000)) << pageText().toStdString();
    EXPECT_EQ(pkexecRuns(), QStringList({helper() + QStringLiteral(" install com.velka.agent")}));
    EXPECT_TRUE(m_Simulator->waitForCount(QStringLiteral("agent DEPLOY_BUNDLE"), 1)) << "deployed by the new agent";
    const qsizetype installing = states.indexOf(UXDeployState::Installing);
    ASSERT_GE(installing, 0);
    EXPECT_TRUE(spinning.at(installing)) << "the waiting page turns its spinner";
    EXPECT_FALSE(states.contains(UXDeployState::AgentMissing));
    EXPECT_FALSE(states.contains(UXDeployState::InstallFailed));
    EXPECT_EQ(states.last(), UXDeployState::Done);
    EXPECT_FALSE(deployRights->isObtained());
}

TEST_F(DesktopAgentInstallTest, ADismissedDialogIsSaidSoNotAskedAgainAndOpeningTheProgramAgainInstalls)
{
    {
        QFile mark(dismissMark());
        ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
    }
    startProgram();
    ASSERT_TRUE(settle([&] { return desktop->deployTool()->isFailed(); }, 60000));
    EXPECT_EQ(pageText(), UX::deployFailureText(UXInstallRefusal(true)));
    EXPECT_EQ(desktop->deployTool()->state(), UXDeployState::InstallFailed);
    EXPECT_FALSE(desktop->popover()->deployController()->spinner()->isStarted()) << "nothing goes on";
    // Two minutes on: one dialog, the agent still not there.
    for (int i = 0; i < 120; ++i) {
        m_Clock->advance(1);
        KRTest::drainEvents();
    }
    EXPECT_EQ(pkexecRuns().size(), 1);
    EXPECT_EQ(m_Simulator->count(QStringLiteral("agent DEPLOY_BUNDLE")), 0);
    EXPECT_FALSE(desktop->delegate()->core());
    EXPECT_EQ(pageText(), UX::deployFailureText(UXInstallRefusal(true)));

    // The user opens the program again, and lets it install this time.
    QFile::remove(dismissMark());
    desktop->reopen();
    ASSERT_TRUE(settle([&] { return onDashboard(); }, 60000)) << pageText().toStdString();
    EXPECT_EQ(pkexecRuns().size(), 2);
    EXPECT_TRUE(m_Simulator->waitForCount(QStringLiteral("agent DEPLOY_BUNDLE"), 1));
}

} // namespace
