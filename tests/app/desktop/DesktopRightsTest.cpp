// Rights asked of an agent that does not answer, through the program as
// app/ assembles it over velka-sim: the preferences' configuration right
// and the popover's administrator right come from an authority that holds
// its answers (standing for the agent stopped, then going on). A click on
// the padlock, an Unlock and a protection switch return at once: the loop
// turns, a timer fires, a second start's hand-over is answered; the sheet
// and the switch say the agent is not answering, never that the password
// is wrong; the answer, when it comes, completes once; an unlock cancelled
// meanwhile answers no later one.
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/DesktopSuiteFixture.h"
#include "tests/app/desktop/ProgramProcess.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRUser.h"
#include "UX/buttons/UXOnOffButton.h"
#include "UX/buttons/UXRightsButon.h"
#include "UX/popover/UXPopoverDashboardController.h"
#include "UX/popover/UXPopoverMainPage.h"
#include "UX/popover/UXPopoverProtectionComponentsController.h"
#include "UX/popover/UXProtectionComponentButton.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/preferences/UXPreferencesWindowControllerPro.h"
#include "UX/preferences/pages/UXUpdatePreferencesPageController.h"
#include "UX/shared/UXRightsSheetController.h"
#include "UX/toolkit/NSImage+UXUILayoutDirection.h"
#include "UX/toolkit/UXWindow.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "base/KRScheduler.h"
#include "platform/KRFakeAuthority.h"
#include "platform/KRLocalURLIntake.h"
#include "tests/support/QtPrinting.h"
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
        administrators = std::make_unique<CurrentUserAsAdministrator>();
        const auto user = KRUser::currentUser();
        ASSERT_TRUE(user);
        userIsAdministrator = CurrentUserAsAdministrator::holds();
        userName = user->posixName();
        authority.addAccount(userName, QStringLiteral("s3cret"));
        connectClients();
    }

    void TearDown() override
    {
        authority.release();
        stopDesktop();
        rights.reset();
        adminRights.reset();
        administrators.reset();
        DesktopSuiteFixture::TearDown();
    }

    // The program with the configuration right over the holding authority
    // and its hand-over socket in its own folder.
    void startProgram()
    {
        UXCoreServices services = coreServices();
        services.configRights = rights;
        services.adminRights = adminRights;
        startDesktopWithHandOver(services);
        ASSERT_TRUE(settle([&] { return desktop->delegate()->core() != nullptr; }));
    }

    // While the authority holds its answer: a timer fires and a second
    // start is handed over and answered.
    void expectTheProgramAnswers()
    {
        bool fired = false;
        const auto timer = KRScheduler::current().startTimer(0.05, false, [&] { fired = true; });
        EXPECT_TRUE(settle([&] { return fired; })) << "the loop is held";
        KRScheduler::current().cancelTimer(timer);
        EXPECT_EQ(ProgramProcess::startAgain(handOverRuntime()), 0) << "a second start is not answered";
    }

    KRFakeAuthority authority; // installed: the sheet's password check asks it too
    std::shared_ptr<KRAdminRights> rights = std::make_shared<KRAdminRights>(KRConfigRightsName, &authority);
    std::shared_ptr<KRAdminRights> adminRights = std::make_shared<KRAdminRights>(KRAdminRightsName, &authority);
    QString userName;
    std::unique_ptr<CurrentUserAsAdministrator> administrators;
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
    auto *page = openPreferencesPage<UXUpdatePreferencesPageController>(UXUpdatePreferencesPageIdentifier);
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

// The agent stopped around an unlock: the right password, Return, Cancel;
// the lock again, a wrong password, Return. When the agent goes on, the
// wrong password is refused as such and the page stays locked; what the
// cancelled unlock was granted is given back.
TEST_F(DesktopRightsTest, AWrongPasswordAfterACancelledUnlockNeverUnlocks)
{
    if (!userIsAdministrator)
        GTEST_SKIP() << "the user's own group cannot be looked up";
    startProgram();
    auto *page = openPreferencesPage<UXUpdatePreferencesPageController>(UXUpdatePreferencesPageIdentifier);
    ASSERT_TRUE(page);
    ASSERT_TRUE(settle([&] { return page->rightsAccessButton()->state() == 0 && page->isLocked(); }));
    settle([] { return false; }, 100); // the page has heard the right's state
    const auto &sheet = UXRightsSheetController::sharedInstance();

    authority.hold();
    page->_grantPermissions();
    ASSERT_TRUE(settle([&] { return sheet->sheetWindow()->sheetParent() != nullptr; }));
    sheet->passwordTextField()->setStringValue(QStringLiteral("s3cret"));
    sheet->keyDown(Qt::Key_Return);
    ASSERT_TRUE(settle([&] { return authority.heldCount() == 1; }));
    EXPECT_TRUE(sheet->isUnlocking());
    sheet->cancel();
    ASSERT_TRUE(settle([&] { return sheet->sheetWindow()->sheetParent() == nullptr; }));

    page->_grantPermissions();
    ASSERT_TRUE(settle([&] { return sheet->sheetWindow()->sheetParent() != nullptr; }));
    sheet->passwordTextField()->setStringValue(QStringLiteral("wrong"));
    sheet->keyDown(Qt::Key_Return);
    EXPECT_TRUE(sheet->isUnlocking());
    expectTheProgramAnswers();

    authority.release();
    ASSERT_TRUE(settle([&] { return !sheet->isUnlocking() && rights->isIdle(); }));
    EXPECT_EQ(sheet->refusalText(), QStringLiteral("The name or password is incorrect."));
    EXPECT_TRUE(sheet->sheetWindow()->sheetParent()) << "the sheet stays open";
    settle([] { return false; }, 100);
    EXPECT_FALSE(rights->isObtained());
    EXPECT_TRUE(page->isLocked());
    EXPECT_EQ(page->rightsAccessButton()->state(), 0);
    EXPECT_EQ(authority.liveCount(), 0) << "the cancelled unlock's grant was given back";
    sheet->cancel();
}

// A protection switch clicked three times while the agent does not answer:
// one request, the row taking no further click and saying that it waits;
// when the agent's time-out comes, the switch shows the component running
// again and the row says that the agent is not answering.
TEST_F(DesktopRightsTest, ASwitchSaysTheAgentIsNotAnswering)
{
    startProgram();
    desktop->popover()->open();
    UXPopoverDashboardController &dashboard = *desktop->popover()->mainPageController()->dashboardPageController();
    dashboard.view();
    dashboard.showProtectionComponents();
    UXPopoverProtectionComponentsController *components = dashboard.protectionComponentsController().get();
    ASSERT_TRUE(components);
    using Page = UXPopoverProtectionComponentsController;
    UXOnOffButton *onOff = components->rowSwitch(Page::SentraGuard);
    UXProtectionComponentButton *row = components->rowButton(Page::SentraGuard);
    ASSERT_TRUE(settle([&] { return onOff->boolValue() && onOff->isEnabled(); }));
    const QString description = row->additionalTitle();

    authority.hold();
    onOff->performClick();
    ASSERT_TRUE(settle([&] { return authority.heldCount() == 1; }));
    onOff->performClick();
    onOff->performClick();
    EXPECT_FALSE(onOff->boolValue()) << "what was asked, until the answer";
    EXPECT_FALSE(onOff->isEnabled());
    EXPECT_FALSE(row->isEnabled());
    EXPECT_EQ(row->additionalTitle(), QStringLiteral("Waiting for permission\u2026"));
    expectTheProgramAnswers();
    EXPECT_EQ(authority.count(QStringLiteral("create")), 1) << "one request for three clicks";

    // The agent's time-out: not reached.
    authority.setAnswer(KRAdminRightsName, KRAuthorityUnavailable);
    authority.release();
    ASSERT_TRUE(settle([&] { return onOff->isEnabled(); }));
    EXPECT_TRUE(onOff->boolValue()) << "the component runs";
    EXPECT_EQ(row->image(), UX::uiImageNamed(QStringLiteral("popover_sentra_guard_on")));
    EXPECT_EQ(row->additionalTitle(), QStringLiteral("Velka's privileged agent is not answering."));
    EXPECT_FALSE(adminRights->isObtained());
    EXPECT_TRUE(dashboard.isSentraGuardEnabled());

    // The next click asks again and the row no longer says it.
    authority.setAnswer(KRAdminRightsName, KRAuthorityCanceled);
    onOff->performClick();
    ASSERT_TRUE(settle([&] { return onOff->isEnabled(); }));
    EXPECT_TRUE(onOff->boolValue());
    EXPECT_EQ(row->additionalTitle(), description) << "a cancelled dialog says nothing";
    EXPECT_EQ(authority.count(QStringLiteral("create")), 2);
}

// A click on the open padlock while the agent does not answer: every page
// locks at once and the program stays live; the agent hears of it when it
// answers again.
TEST_F(DesktopRightsTest, TheLockClickedWhileTheAgentDoesNotAnswerLocksAtOnce)
{
    startProgram();
    ASSERT_TRUE(rights->obtain());
    auto *page = openPreferencesPage<UXUpdatePreferencesPageController>(UXUpdatePreferencesPageIdentifier);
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
