// The unlock sheet against velka-sim's agent: the user who runs the
// simulator is its administrator, with the password given with --password
// or the one it printed at start; that password obtains the configuration
// right, any other is refused and the sheet says so.
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRUser.h"
#include "base/KRLog.h"
#include "UX/shared/UXRightsSheetController.h"
#include "UX/toolkit/UXBaseWindow.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRInstalled.h"
#include "tests/support/TestSupport.h"


namespace {

class UnlockEndToEndTest : public SuiteTest
{
protected:
    void SetUp() override
    {
        m_LogLevel = KRLog::defaultLog().level();
        ASSERT_TRUE(m_Dir.isValid());
    }

    // velka-sim with the arguments; the administrator and password it printed.
    void startSimulator(const QStringList &arguments)
    {
        m_Simulator = std::make_unique<SimulatorProcess>(m_Dir.path(), arguments);
        ASSERT_TRUE(m_Simulator->start()) << "velka-sim did not start";
        if (const auto printed = m_Simulator->administrator()) {
            administrator = printed->name;
            password = printed->password;
        }
        connectClients();
    }

    QString administrator;
    QString password;
};

TEST_F(UnlockEndToEndTest, TheSimulatorsAdministratorUnlocksWithItsPasswordAndOnlyWithIt)
{
    const auto user = KRUser::currentUser();
    ASSERT_TRUE(user);
    for (const bool chosen : {true, false}) {
        SCOPED_TRACE(chosen ? "--password" : "a password made at start");
        startSimulator(chosen ? QStringList{QStringLiteral("--password"), QStringLiteral("s3cret-E2E")} : QStringList{});
        EXPECT_EQ(administrator, user->posixName());
        if (chosen) {
            EXPECT_EQ(password, QStringLiteral("s3cret-E2E"));
        }
        ASSERT_FALSE(password.isEmpty());

        // The program's sheet, the user's own group standing for the administrators' (as velka --suite has it).
        KRInstalled<KRAuthority> authority(m_Suite->authority.get());
        UXRightsSheetController sheet({[] { return KRUser::currentUser(); },
                                       [](const QString &name) { return KRUser::userWithName(name); },
                                       [] { return KRUserGroup::currentUserGroup(); }});
        UXBaseWindow window(QRectF(0, 0, 600, 400), UXWindowStyleMaskTitled);
        window.show();
        QList<long> codes;
        sheet.beginSheetForWindow(&window, m_Suite->configRights, [&](long code) { codes << code; });
        ASSERT_TRUE(sheet.isCurrentUserAdministrator());

        sheet.passwordTextField()->setStringValue(password + QStringLiteral("x"));
        sheet.unlock();
        ASSERT_TRUE(KRTest::waitFor([&] { return !sheet.isUnlocking(); })) << "the agent is asked off the loop";
        EXPECT_EQ(sheet.refusalText(), QStringLiteral("The name or password is incorrect."));
        EXPECT_FALSE(m_Suite->configRights->isObtained());

        sheet.passwordTextField()->setStringValue(password);
        sheet.unlock();
        ASSERT_TRUE(KRTest::waitFor([&] { return !codes.isEmpty(); }));
        EXPECT_EQ(codes, QList<long>{1});
        EXPECT_TRUE(m_Suite->configRights->isObtained()) << "the agent granted the right";
        EXPECT_TRUE(sheet.passwordTextField()->stringValue().isEmpty());

        m_Suite->configRights->discard();
        m_Suite->terminate();
        m_Suite.reset();
        EXPECT_EQ(m_Simulator->quit(), 0);
        m_Simulator.reset();
        administrator.clear();
        password.clear();
    }
}

} // namespace
