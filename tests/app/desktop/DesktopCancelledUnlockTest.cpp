// Unlocks cancelled while the privileged agent is silent, through the
// program as app/ assembles it over velka-sim, whose agent checks the
// password and grants the right (`mute agent`: it takes requests and
// answers none, as a stopped agent does). The main preferences page, the
// agent muted, three times: the lock, the right password, Unlock, Cancel.
// Each cancelled unlock's password check reached the agent; nothing of them
// goes on, and when the agent answers again the next unlock is answered at
// once with its own three requests.
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/desktop/DesktopSuiteFixture.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRUser.h"
#include "UX/buttons/UXRightsButon.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/preferences/UXPreferencesWindowControllerPro.h"
#include "UX/preferences/UXProtectedPreferencesPageController.h"
#include "UX/shared/UXRightsSheetController.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "platform/KRInstalled.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestSupport.h"


#include <memory>

namespace {

// What velka-sim prints for each request of the agent's authorization
// service it receives (the password check, create, the right, free).
const QString kAuthorityRequest = QStringLiteral("agent (a request of the authorization service)");
// What it prints for a request it takes while muted, of whatever kind.
const QString kMutedRequest = QStringLiteral("agent (a request, muted: unanswered)");
// The waits for what must come before the agent's time-out ends a request
// the silent agent holds: room for a loaded machine, and still short of it.
constexpr int kBeforeTheAgentGivesUpMs = KRAgentAuthority::kTimeoutMs * 2 / 3;

class DesktopCancelledUnlockTest : public DesktopSuiteFixture
{
protected:
    void SetUp() override
    {
        SuiteTest::SetUp();
        // The simulated agent's administrator is the user who runs it.
        administrators = std::make_unique<CurrentUserAsAdministrator>();
        const auto user = KRUser::currentUser();
        ASSERT_TRUE(user);
        userIsAdministrator = CurrentUserAsAdministrator::holds();
        if (const auto administrator = m_Simulator->administrator(); administrator && administrator->name == user->posixName())
            password = administrator->password;
        ASSERT_FALSE(password.isEmpty()) << "velka-sim named no password for this user";
        connectClients();
        // The program's main points the process's authority (the sheet's
        // password check) at the suite's agent; the suite's own stands in.
        processAuthority = std::make_unique<KRInstalled<KRAuthority>>(m_Suite->authority.get());
    }

    void TearDown() override
    {
        if (sheet()->sheetWindow()->sheetParent())
            sheet()->cancel();
        if (m_Simulator && muted)
            m_Simulator->command(QStringLiteral("unmute agent"));
        stopDesktop();
        processAuthority.reset();
        administrators.reset();
        DesktopSuiteFixture::TearDown();
    }

    static const std::shared_ptr<UXRightsSheetController> &sheet() { return UXRightsSheetController::sharedInstance(); }

    void muteAgent(bool mute)
    {
        const QString command = mute ? QStringLiteral("mute agent") : QStringLiteral("unmute agent");
        ASSERT_TRUE(m_Simulator->reply(command).startsWith(QStringLiteral("ok"))) << qPrintable(command);
        muted = mute;
    }

    // The main preferences page of the program over the suite's rights.
    UXProtectedPreferencesPageController *openMainPage()
    {
        startDesktopWithHandOver(coreServices());
        if (!settle([&] { return desktop->delegate()->core() != nullptr; }))
            return nullptr;
        auto *page = openPreferencesPage<UXProtectedPreferencesPageController>(UXMainPreferencesPageIdentifier);
        if (!page || !settle([&] { return page->rightsAccessButton() && page->rightsAccessButton()->state() == 0; }))
            return nullptr;
        settle([] { return false; }, 100); // the page has heard the right's state
        return page;
    }

    // The lock, the password, Unlock.
    void unlock(UXProtectedPreferencesPageController &page)
    {
        page._grantPermissions();
        ASSERT_TRUE(settle([&] { return sheet()->sheetWindow()->sheetParent() != nullptr; }));
        ASSERT_TRUE(sheet()->isCurrentUserAdministrator());
        sheet()->passwordTextField()->setStringValue(password);
        sheet()->unlock();
        ASSERT_TRUE(sheet()->isUnlocking());
    }

    QString password;
    std::unique_ptr<CurrentUserAsAdministrator> administrators;
    bool userIsAdministrator = false;
    bool muted = false;
    std::unique_ptr<KRInstalled<KRAuthority>> processAuthority;
};

TEST_F(DesktopCancelledUnlockTest, UnlocksCancelledWhileTheAgentIsSilentGoNoFurther)
{
    if (!userIsAdministrator)
        GTEST_SKIP() << "the user's own group cannot be looked up";
    UXProtectedPreferencesPageController *page = openMainPage();
    ASSERT_TRUE(page);
    const std::shared_ptr<KRAdminRights> &rights = m_Suite->configRights;

    muteAgent(true);
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const int before = m_Simulator->count(kMutedRequest);
        unlock(*page);
        // A request reaches the agent at once, unless it waits behind another.
        ASSERT_TRUE(settle([&] { return m_Simulator->count(kMutedRequest) > before; }, kBeforeTheAgentGivesUpMs))
            << "the password check did not reach the agent";
        EXPECT_EQ(sheet()->refusalText(), QString()) << "still checking";
        sheet()->cancel();
        ASSERT_TRUE(settle([&] { return sheet()->sheetWindow()->sheetParent() == nullptr; }));
        // Nothing of it waits for the agent: the right's worker is free.
        EXPECT_TRUE(settle([&] { return rights->isIdle(); }, kBeforeTheAgentGivesUpMs))
            << "a cancelled unlock still waits";
    }
    EXPECT_FALSE(rights->isObtained());

    muteAgent(false);
    const int before = m_Simulator->count(kAuthorityRequest);
    unlock(*page);
    // Before the agent's time-out, which the unlock waited for behind the
    // cancelled ones.
    ASSERT_TRUE(settle([&] { return page->rightsAccessButton()->state() == 1; }, kBeforeTheAgentGivesUpMs))
        << "the unlock is not answered once the agent answers again";
    EXPECT_TRUE(rights->isObtained());
    EXPECT_FALSE(sheet()->sheetWindow()->sheetParent()) << "the sheet ended";
    ASSERT_TRUE(settle([&] { return rights->isIdle(); }));
    // Whatever the agent received before the reply to this command is printed.
    ASSERT_TRUE(m_Simulator->reply(QStringLiteral("status")).startsWith(QStringLiteral("ok")));
    EXPECT_EQ(m_Simulator->count(kAuthorityRequest) - before, 3)
        << "the unlock's check, create and right; nothing of the cancelled ones";
}

} // namespace
