// Rights asked of an agent that does not answer, through the program as
// app/ assembles it over velka-sim: the preferences' configuration right
// comes from an authority that holds its answers (standing for the agent
// stopped). A click on the padlock and an Unlock return at once: the loop
// turns, a timer fires, a second start's hand-over is answered; the sheet
// says the agent is not answering, never that the password is wrong; the
// answer, when it comes, completes once.
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/DesktopSuiteFixture.h"
#include "tests/app/desktop/ProgramProcess.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRUser.h"
#include "UX/buttons/UXRightsButon.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/preferences/UXPreferencesWindowControllerPro.h"
#include "UX/preferences/pages/UXUpdatePreferencesPageController.h"
#include "UX/shared/UXRightsSheetController.h"
#include "UX/toolkit/UXWindow.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "base/KRScheduler.h"
#include "platform/KRFakeAuthority.h"
#include "platform/KRLocalURLIntake.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

class DesktopRightsTest : public DesktopSuiteFixture
{
protected:
    void SetUp() override
    {
        SuiteTest::SetUp();
        // The simulated suite's user is its administrator, as velka --suite has it.
        previousAdministrators = KRUserGroup::administratorsGroupNames();
        if (const auto group = KRUserGroup::currentUserGroup())
            KRUserGroup::setAdministratorsGroupNames({group->identity().posixName});
        const auto user = KRUser::currentUser();
        ASSERT_TRUE(user);
        userIsAdministrator =
            user->isMemberOfGroup(KRUserGroup::firstExistingGroup(KRUserGroup::administratorsGroupNames()));
        userName = user->posixName();
        authority.addAccount(userName, QStringLiteral("s3cret"));
        ASSERT_EQ(::mkdir(QFile::encodeName(QDir(runtime.path()).filePath(QStringLiteral("velka"))).constData(), 0700),
                  0);
        connectClients();
    }

    void TearDown() override
    {
        authority.release();
        stopDesktop();
        rights.reset();
        KRUserGroup::setAdministratorsGroupNames(previousAdministrators);
        DesktopSuiteFixture::TearDown();
    }

    // The program with the configuration right over the holding authority
    // and its hand-over socket in runtime.
    void startProgram()
    {
        deployRights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, m_Suite->authority.get());
        UXCoreServices services = coreServices();
        services.configRights = rights;
        VelkaDesktop::Environment environment = DesktopTest::environmentWithoutTray(
            m_Suite, services, deployRights, std::make_shared<DesktopTest::FailingInstaller>(), defaults);
        environment.intake = std::make_shared<KRLocalURLIntake>(
            QDir(runtime.path()).filePath(QStringLiteral("velka/url-handler.sock")));
        desktop = VelkaDesktop::create(std::move(environment));
        desktop->start();
        ASSERT_TRUE(settle([&] { return desktop->delegate()->core() != nullptr; }));
    }

    UXUpdatePreferencesPageController *openUpdaterPage()
    {
        desktop->popover()->showPreferences();
        UXPreferencesWindowControllerPro *preferences = desktop->preferences();
        if (!preferences || !settle([&] { return preferences->window()->isVisible(); }))
            return nullptr;
        preferences->showPage(UXUpdatePreferencesPageIdentifier);
        return dynamic_cast<UXUpdatePreferencesPageController *>(
            preferences->pageWithIdentifier(UXUpdatePreferencesPageIdentifier));
    }

    // While the authority holds its answer: a timer fires and a second
    // start is handed over and answered.
    void expectTheProgramAnswers()
    {
        bool fired = false;
        const auto timer = KRScheduler::current().startTimer(0.05, false, [&] { fired = true; });
        EXPECT_TRUE(settle([&] { return fired; })) << "the loop is held";
        KRScheduler::current().cancelTimer(timer);
        EXPECT_EQ(ProgramProcess::startAgain(runtime.path()), 0) << "a second start is not answered";
    }

    KRFakeAuthority authority; // installed: the sheet's password check asks it too
    std::shared_ptr<KRAdminRights> rights = std::make_shared<KRAdminRights>(KRConfigRightsName, &authority);
    QTemporaryDir runtime;
    QString userName;
    QStringList previousAdministrators;
    bool userIsAdministrator = false;
};

// Unlock with the right password while the agent does not answer: the
// program stays live, further presses ask nothing more, and the agent's
// silence is told as such. Answered at last, the unlock completes once.
TEST_F(DesktopRightsTest, AnUnlockWhileTheAgentDoesNotAnswerLeavesTheProgramLive)
{
    if (!userIsAdministrator)
        GTEST_SKIP() << "the user's own group cannot be looked up";
    startProgram();
    UXUpdatePreferencesPageController *page = openUpdaterPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(settle([&] { return page->rightsAccessButton()->state() == 0 && page->isLocked(); }));
    settle([] { return false; }, 100); // the page has heard the right's state
    const auto &sheet = UXRightsSheetController::sharedInstance();

    page->_grantPermissions();
    ASSERT_TRUE(settle([&] { return sheet->sheetWindow()->sheetParent() != nullptr; }));
    ASSERT_TRUE(sheet->isCurrentUserAdministrator());
    sheet->passwordTextField()->setStringValue(QStringLiteral("s3cret"));
    authority.hold();
    sheet->unlock();
    ASSERT_TRUE(settle([&] { return authority.heldCount() == 1; }));
    EXPECT_TRUE(sheet->isUnlocking());
    sheet->unlock();
    sheet->keyDown(Qt::Key_Return);
    expectTheProgramAnswers();
    EXPECT_EQ(authority.count(QStringLiteral("authenticateUser")), 1) << "presses while waiting ask nothing";

    // The agent's time-out: not reached.
    authority.setAuthenticateStatus(KRAuthorityUnavailable);
    authority.release();
    ASSERT_TRUE(settle([&] { return !sheet->isUnlocking(); }));
    EXPECT_EQ(sheet->refusalText(),
              QStringLiteral("Velka's privileged agent is not answering."));
    EXPECT_NE(sheet->refusalText(), QStringLiteral("The name or password is incorrect."));
    EXPECT_FALSE(rights->isObtained());
    EXPECT_TRUE(page->isLocked());

    // The agent answers again: one unlock, once.
    authority.setAuthenticateStatus(KRAuthoritySuccess);
    authority.hold();
    sheet->unlock();
    ASSERT_TRUE(settle([&] { return authority.heldCount() == 1; }));
    expectTheProgramAnswers();
    authority.release();
    ASSERT_TRUE(settle([&] { return page->rightsAccessButton()->state() == 1 && !page->isLocked(); }));
    EXPECT_TRUE(rights->isObtained());
    EXPECT_EQ(authority.count(QStringLiteral("copyRights")), 1);
    EXPECT_EQ(authority.liveCount(), 1);
    EXPECT_FALSE(sheet->sheetWindow()->sheetParent()) << "the sheet ended";
}

// A click on the open padlock while the agent does not answer: every page
// locks at once and the program stays live; the agent hears of it when it
// answers again.
TEST_F(DesktopRightsTest, TheLockClickedWhileTheAgentDoesNotAnswerLocksAtOnce)
{
    startProgram();
    ASSERT_TRUE(rights->obtain());
    UXUpdatePreferencesPageController *page = openUpdaterPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(settle([&] { return page->rightsAccessButton()->state() == 1 && !page->isLocked(); }));

    authority.hold();
    page->_grantPermissions();
    EXPECT_FALSE(rights->isObtained());
    ASSERT_TRUE(settle([&] { return page->rightsAccessButton()->state() == 0 && page->isLocked(); }));
    ASSERT_TRUE(settle([&] { return authority.heldCount() == 1; }));
    expectTheProgramAnswers();
    // A second click opens the sheet, which asks nothing by itself.
    page->_grantPermissions();
    const auto &sheet = UXRightsSheetController::sharedInstance();
    ASSERT_TRUE(settle([&] { return sheet->sheetWindow()->sheetParent() != nullptr; }));
    sheet->cancel();

    authority.release();
    ASSERT_TRUE(settle([&] { return rights->isIdle(); }));
    EXPECT_EQ(authority.count(QStringLiteral("free")), 1);
    EXPECT_EQ(authority.liveCount(), 0);
}

} // namespace
