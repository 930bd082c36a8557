// The question windows of the program as app/ puts it together, against
// velka-sim, on a real X server under openbox, where the stacking order and
// the keyboard are the window system's. A question shown again in the same
// window, just after the last one went, stays in the window manager's
// "above" layer, in front of the preferences.
#include "tests/app/desktop/DesktopEnvironment.h"
#include "tests/app/windowmanager/XServer.h"
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/configd/KRConfigD.h"
#include "UX/buttons/UXButton.h"
#include "UX/popover/UXPopoverControllerPro.h"
#include "UX/preferences/UXPreferencesWindowControllerPro.h"
#include "UX/shared/UXQuestionWindow.h"
#include "UX/toolkit/UXWindow.h"
#include "app/AppDelegate.h"
#include "app/VelkaDesktop.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSoundPlayer.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRInstalled.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXWindowSystemInput.h"
#include "tools/fakes/ux/UXFakeUserNotificationCenter.h"

#include <QApplication>
#include <QWindow>

#include <optional>

namespace {

class QuestionsUnderAWindowManagerTest : public SuiteTest
{
protected:
    void SetUp() override
    {
        if (!XServer::skipReason().isEmpty())
            GTEST_SKIP() << XServer::skipReason().toStdString();
        SuiteTest::SetUp();
        ASSERT_TRUE(files.isValid());
        useFakeClock();
        connectClients();
    }

    void TearDown() override
    {
        if (desktop)
            desktop->terminate();
        desktop.reset();
        deployRights.reset();
        // Delivered records hold what they would call: gone before the clients.
        installedNotifications.reset();
        notifications.reset();
        if (m_Simulator)
            SuiteTest::TearDown();
    }

    // The program as main() puts it together over this test's clients,
    // registered for the questions.
    void startProgram()
    {
        deployRights = std::make_shared<KRAdminRights>(KRServiceManagementRightName, m_Suite->authority.get());
        desktop = VelkaDesktop::create(DesktopTest::environmentWithoutTray(
            m_Suite, coreServices(), deployRights, std::make_shared<DesktopTest::FailingInstaller>(), defaults));
        desktop->start();
        ASSERT_TRUE(settle([&] {
            const auto core = desktop->delegate()->core();
            return core && core->threatRegistry() && core->threatRegistry()->count() == 3;
        }));
        ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("SUBSCRIBE_TO_QUESTION"), 1));
    }

    // The firewall's question, sent by velka-sim; its window once shown.
    UXQuestionWindow *askFirewallQuestion(const QString &program)
    {
        if (!m_Simulator->reply(QStringLiteral("question firewall %1 192.0.2.1 443").arg(program)).startsWith(QStringLiteral("ok")))
            return nullptr;
        UXQuestionWindow *question = nullptr;
        settle([&] {
            question = dynamic_cast<UXQuestionWindow *>(UXTest::shownWindow(QStringLiteral("Firewall")));
            return question && XServer::stackingOrder().contains(question->windowHandle()->winId());
        });
        return question;
    }

    static UXButton *button(QWidget &window, const QString &title)
    {
        for (QWidget *widget : window.findChildren<QWidget *>()) {
            if (auto *candidate = dynamic_cast<UXButton *>(widget); candidate && candidate->title() == title)
                return candidate;
        }
        return nullptr;
    }

    // The question is answered by the window system's click on its button.
    int answers() const { return m_Simulator->count(QStringLiteral("ANSWER_TO_QUESTION_REQUEST")); }

    void advancePastGuard()
    {
        m_Clock->advance(UXQuestionWindow::inputGuardDuration());
        KRTest::drainEvents();
    }

    QTemporaryDir files;
    KRFakeSoundPlayer sounds;
    KRFakeUserDefaults defaults;
    std::shared_ptr<UXFakeUserNotificationCenter> notifications = std::make_shared<UXFakeUserNotificationCenter>();
    std::optional<KRInstalled<UXUserNotificationCenter>> installedNotifications{std::in_place, notifications.get()};
    std::shared_ptr<KRAdminRights> deployRights;
    std::shared_ptr<VelkaDesktop> desktop;
};

// Two questions queued while the preferences float: the second shows in
// the same window as soon as the first goes, in the "above" layer and in
// front of the preferences, each time.
TEST_F(QuestionsUnderAWindowManagerTest, AQuestionShownAgainAtOnceStaysAbove)
{
    if (!XServer::hasWindowManager())
        GTEST_SKIP() << "the window manager's layers";
    startProgram();
    desktop->popover()->showPreferences();
    UXWindow *preferences = desktop->preferences()->window();
    ASSERT_TRUE(settle([&] { return preferences->isVisible(); }));
    ASSERT_TRUE(XServer::barrier());
    ASSERT_TRUE(XServer::isKeptAbove(preferences));

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const int before = answers();
        UXQuestionWindow *question = askFirewallQuestion(QStringLiteral("/usr/bin/curl"));
        ASSERT_TRUE(question);
        ASSERT_EQ(m_Simulator->reply(QStringLiteral("question firewall /usr/bin/nc 192.0.2.2 80")).left(2),
                  QStringLiteral("ok"));
        ASSERT_TRUE(barrier()) << "the second question is in";
        advancePastGuard();
        UXTest::click(button(*question, QStringLiteral("Deny")));
        ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("ANSWER_TO_QUESTION_REQUEST"), before + 1));
        ASSERT_TRUE(settle([&] {
            return question->isVisible() && XServer::stackingOrder().contains(question->windowHandle()->winId());
        })) << "the next question, in the same window";
        ASSERT_TRUE(XServer::barrier());
        EXPECT_TRUE(XServer::isKeptAbove(question));
        EXPECT_TRUE(XServer::isAbove(question, preferences));
        advancePastGuard();
        UXTest::click(button(*question, QStringLiteral("Deny")));
        ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("ANSWER_TO_QUESTION_REQUEST"), before + 2));
        ASSERT_TRUE(settle([&] { return !question->isVisible(); }));
    }
}

// A floating window hidden and shown again in one turn, as fast as the
// program can: the window manager may still be withdrawing it from its
// last showing, and erases the state written for the new one. It is kept
// in the "above" layer each time, in front of another floating window that
// has the keyboard (as the preferences do), never under it.
TEST_F(QuestionsUnderAWindowManagerTest, AFloatingWindowShownAgainAtOnceStaysAbove)
{
    if (!XServer::hasWindowManager())
        GTEST_SKIP() << "the window manager's layers";
    UXBaseWindow other(QRectF(100, 100, 400, 300));
    other.setWindowTitle(QStringLiteral("other"));
    other.setLevel(UXStatusWindowLevel);
    UXBaseWindow floating(QRectF(200, 200, 300, 200));
    floating.setWindowTitle(QStringLiteral("floating"));
    floating.setLevel(UXStatusWindowLevel);
    other.makeKeyAndOrderFront();
    ASSERT_TRUE(settle([&] { return QApplication::activeWindow() == &other; }));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        floating.orderOut();
        floating.orderFront();
        ASSERT_TRUE(settle([&] { return floating.windowHandle()->isExposed(); }));
        ASSERT_TRUE(XServer::barrier());
        EXPECT_TRUE(XServer::isKeptAbove(&floating));
        EXPECT_TRUE(XServer::isAbove(&floating, &other));
    }
}

} // namespace
