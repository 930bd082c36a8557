// The preferences window's navigation and height, the protected pages'
// padlock with the one discard timer, and the unlock sheet, on the test
// clock over a fake authority.
#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRUser.h"
#include "UX/buttons/UXRightsButon.h"
#include "UX/preferences/UXPreferencesPageFactory.h"
#include "UX/preferences/UXPreferencesWindowControllerPro.h"
#include "UX/preferences/UXProtectedPreferencesPageController.h"
#include "UX/settings/UXRightsDiscardTimer.h"
#include "UX/shared/UXRightsSheetController.h"
#include "UX/shared/UXSheetShake.h"
#include "UX/toolkit/UXMultiView.h"
#include "UX/toolkit/UXWindow.h"
#include "platform/KRFakeAuthority.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXWindowSystemInput.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

KRIdentity userIdentity(const QString &name, const QString &fullName, quint32 uid)
{
    KRIdentity identity;
    identity.identityClass = KRIdentity::User;
    identity.posixName = name;
    identity.posixID = uid;
    identity.primaryGID = uid;
    identity.fullName = fullName;
    identity.shell = QStringLiteral("/bin/sh");
    return identity;
}

// Accounts of the test: "admin" (Ada Admin) is an administrator, "bob" is
// not; the logged-in user is the one given.
struct Accounts
{
    std::shared_ptr<KRUser> admin = std::make_shared<KRUser>(userIdentity("admin", "Ada Admin", 5001));
    std::shared_ptr<KRUser> bob = std::make_shared<KRUser>(userIdentity("bob", "Bob", 5002));
    std::shared_ptr<KRUserGroup> administrators;
    std::shared_ptr<KRUser> current;
    bool resolvesFullName = false;

    Accounts()
    {
        KRIdentity group;
        group.identityClass = KRIdentity::Group;
        group.posixName = QStringLiteral("wheel");
        group.posixID = 5100;
        group.memberNames = {QStringLiteral("admin")};
        administrators = std::make_shared<KRUserGroup>(group);
        current = admin;
    }

    UXRightsSheetAccounts lookups()
    {
        return {[this] { return current; },
                [this](const QString &name) -> std::shared_ptr<KRUser> {
                    if (name == admin->posixName())
                        return admin;
                    if (name == bob->posixName())
                        return bob;
                    return nullptr;
                },
                [this] { return administrators; }};
    }
};

class TestProtectedPage : public UXProtectedPreferencesPageController
{
public:
    TestProtectedPage(const QString &identifier, const UXPreferencesServices &services, double height)
        : UXProtectedPreferencesPageController(identifier, services), m_Height(height)
    {
        setTitle(identifier);
    }
    bool locked = true;
    int resets = 0;
    void reset() override
    {
        UXProtectedPreferencesPageController::reset();
        ++resets;
    }
    // A change that needs the right.
    void change() { extendPermissions(); }

protected:
    double initialContentHeight() const override { return m_Height; }
    void setLocked(bool value) override { locked = value; }

private:
    double m_Height;
};

struct ShellFixture : ::testing::Test
{
    KRFakeScheduler clock;
    KRFakeAuthority authority;
    Accounts accounts;
    std::shared_ptr<KRAdminRights> rights = std::make_shared<KRAdminRights>(KRConfigRightsName, &authority);
    std::shared_ptr<UXRightsSheetController> sheet = std::make_shared<UXRightsSheetController>(accounts.lookups());
    UXPreferencesPageFactory factory;
    std::unique_ptr<UXPreferencesWindowControllerPro> window;

    void SetUp() override
    {
        authority.addAccount(QStringLiteral("admin"), QStringLiteral("secret"));
        // Tag 5 and tag 6 are protected test pages of different heights.
        ASSERT_TRUE(factory.registerPage(UXUpdatePreferencesPageIdentifier, [](const UXPreferencesServices &s) {
            return std::make_unique<TestProtectedPage>(UXUpdatePreferencesPageIdentifier, s, 300);
        }));
        ASSERT_TRUE(factory.registerPage(UXNetworkPreferencesPageIdentifier, [](const UXPreferencesServices &s) {
            return std::make_unique<TestProtectedPage>(UXNetworkPreferencesPageIdentifier, s, 420);
        }));
        UXPreferencesServices services;
        services.configRights = rights;
        services.rightsSheet = sheet;
        window = std::make_unique<UXPreferencesWindowControllerPro>(services, factory);
        settle();
    }
    void TearDown() override
    {
        // What a failed assertion left held goes on before anything waits for it.
        authority.release();
        window.reset();
        sheet.reset();
        clock.advance(1);
    }

    TestProtectedPage *page(int tag) { return dynamic_cast<TestProtectedPage *>(window->pageWithTag(tag)); }
    // Zero-delay posts (the right's signal) run on Qt's loop.
    void settle()
    {
        KRTest::drainEvents();
        clock.advance(0);
        KRTest::drainEvents();
    }
    void advance(double seconds)
    {
        clock.advance(seconds);
        settle();
    }
    void advanceTo(double t) { advance(t - clock.now()); }
    // Opens the unlock sheet from a page's padlock and answers it.
    void unlockOn(int tag, const QString &password = QStringLiteral("secret"))
    {
        window->shouldOpenPreferencesForTag(tag);
        page(tag)->_grantPermissions();
        ASSERT_EQ(sheet->sheetWindow()->sheetParent(), window->window());
        sheet->passwordTextField()->setStringValue(password);
        unlock();
        clock.advance(UXBaseWindow::kSheetCompletionDelay);
    }
    // Unlock, and the authority's answer (asked on the right's worker).
    void unlock()
    {
        sheet->unlock();
        ASSERT_TRUE(KRTest::waitFor([&] { return !sheet->isUnlocking(); }));
    }
};


TEST_F(ShellFixture, HistoryHoldsOneStep)
{
    window->show();
    UXPreferencesPageController *home = window->toolbarController();
    struct Step
    {
        const char *action;
        int tag; // -1: the home page
        bool back;
        bool forward;
    };
    const Step steps[] = {
        {"back", -1, false, false},   // back twice at the start does nothing
        {"back", -1, false, false},   //
        {"open 3", 3, true, false},   //
        {"back", -1, false, true},    //
        {"back", -1, false, true},    // a second back does nothing
        {"forward", 3, true, false},  //
        {"forward", 3, true, false},  // a second forward does nothing
        {"back", -1, false, true},    //
        {"open 5", 5, true, false},   // opening clears forward
        {"forward", 5, true, false},  //
        {"open 6", 6, true, false},   //
        {"back", 5, false, true},     // back to the page before, not home
    };
    for (const Step &step : steps) {
        const QString action = QString::fromLatin1(step.action);
        if (action == QLatin1String("back"))
            window->backward();
        else if (action == QLatin1String("forward"))
            window->forward();
        else
            window->shouldOpenPreferencesForTag(action.mid(5).toInt());
        UXPreferencesPageController *expected = step.tag < 0 ? home : window->pageWithTag(step.tag);
        EXPECT_EQ(window->activeContentViewController(), expected) << step.action;
        EXPECT_EQ(window->contentView()->activeViewKey(), expected->uid()) << step.action;
        EXPECT_EQ(window->windowTitle()->title(), expected->title()) << step.action;
        EXPECT_EQ(window->backwardButton()->isEnabled(), step.back) << step.action;
        EXPECT_EQ(window->forwardButton()->isEnabled(), step.forward) << step.action;
    }
}

TEST_F(ShellFixture, PagesAreResetWhenShownAndTheWindowFollowsTheirHeight)
{
    window->show();
    const QRectF homeFrame = window->window()->contentRectForFrameRect(window->window()->frame());
    const double top = homeFrame.bottom(); // y up: y + height
    EXPECT_DOUBLE_EQ(homeFrame.height(), window->toolbarController()->contentHeight());

    const int before = page(6)->resets;
    window->shouldOpenPreferencesForTag(6);
    EXPECT_EQ(page(6)->resets, before + 1);
    QRectF r = window->window()->contentRectForFrameRect(window->window()->frame());
    EXPECT_DOUBLE_EQ(r.height(), 420);
    EXPECT_DOUBLE_EQ(r.bottom(), top) << "the top edge stays";

    // A page's own change of height resizes the window at once; a hidden
    // page's change does not.
    page(6)->setContentHeight(500);
    r = window->window()->contentRectForFrameRect(window->window()->frame());
    EXPECT_DOUBLE_EQ(r.height(), 500);
    EXPECT_DOUBLE_EQ(r.bottom(), top);
    page(5)->setContentHeight(250);
    EXPECT_DOUBLE_EQ(window->window()->contentRectForFrameRect(window->window()->frame()).height(), 500);

    // Closing and reopening resets the same page and raises the level again.
    window->window()->close();
    EXPECT_EQ(window->window()->level(), UXNormalWindowLevel);
    window->show();
    EXPECT_EQ(window->activeContentViewController(), page(6));
    EXPECT_EQ(page(6)->resets, before + 2);
    EXPECT_EQ(window->window()->level(), UXStatusWindowLevel);
}

TEST_F(ShellFixture, PageViewsAreMadeOneATurnAfterTheWindowAndAtOnceWhenShownFirst)
{
    UXPreferencesServices services;
    services.configRights = rights;
    services.rightsSheet = sheet;
    UXPreferencesWindowControllerPro second(services, factory);
    UXMultiView *container = second.contentView();
    const auto made = [&] {
        int count = 0;
        for (int tag = 0; tag < 10; ++tag)
            count += container->viewForKey(second.pageWithTag(tag)->uid()) ? 1 : 0;
        return count;
    };
    EXPECT_EQ(made(), 0) << "building the window makes the home page only";
    EXPECT_EQ(second.activeContentViewController(), second.toolbarController());

    // A page shown before its turn is made then, once.
    second.shouldOpenPreferencesForTag(6);
    EXPECT_EQ(second.activeContentViewController(), second.pageWithTag(6));
    UXView *shown = container->viewForKey(second.pageWithTag(6)->uid());
    ASSERT_TRUE(shown);
    EXPECT_EQ(made(), 1);

    // The others come one a turn of the loop.
    for (int turn = 0; turn < 20 && made() < 10; ++turn) {
        const int before = made();
        QCoreApplication::processEvents();
        EXPECT_LE(made() - before, 1) << "turn " << turn;
    }
    EXPECT_EQ(made(), 10);
    EXPECT_EQ(container->viewForKey(second.pageWithTag(6)->uid()), shown);
    EXPECT_EQ(container->activeViewKey(), second.pageWithTag(6)->uid());
}

TEST_F(ShellFixture, ASheetTallerThanThePageStaysInsideTheWindowWhileShown)
{
    window->show();
    window->shouldOpenPreferencesForTag(6);
    page(6)->setContentHeight(120); // lower than the unlock sheet
    auto content = [&] { return window->window()->contentRectForFrameRect(window->window()->frame()); };
    const double top = content().bottom(); // y up
    QList<long> codes;
    sheet->beginSheetForWindow(window->window(), rights, [&](long code) { codes << code; });
    const double sheetHeight = sheet->sheetWindow()->height();
    ASSERT_GT(sheetHeight, 120);
    EXPECT_DOUBLE_EQ(content().height(), sheetHeight + UXPreferencesWindowControllerPro::kSheetMargin);
    EXPECT_DOUBLE_EQ(content().bottom(), top) << "the top edge stays";
    // The sheet's buttons are inside the window, a margin above its bottom edge.
    const QRect shown(sheet->unlockButton()->mapTo(window->window(), QPoint()), sheet->unlockButton()->size());
    EXPECT_LE(shown.bottom(), window->window()->height() - UXPreferencesWindowControllerPro::kSheetMargin);

    sheet->cancel();
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    EXPECT_EQ(codes, QList<long>{0});
    EXPECT_DOUBLE_EQ(content().height(), 120) << "the page's own height again";
    EXPECT_DOUBLE_EQ(content().bottom(), top);
    // A page taller than the sheet keeps its height under it.
    page(6)->setContentHeight(420);
    sheet->beginSheetForWindow(window->window(), rights, [&](long code) { codes << code; });
    EXPECT_DOUBLE_EQ(content().height(), 420);
    sheet->cancel();
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
}

TEST(PreferencesWindowHeight, TopEdgeKeptOnlyWhileVisible)
{
    struct Case
    {
        QRectF r;
        double h;
        bool visible;
        QRectF expected;
    };
    const Case cases[] = {
        {QRectF(10, 100, 668, 300), 420, true, QRectF(10, -20, 668, 420)},
        {QRectF(10, 100, 668, 300), 200, true, QRectF(10, 200, 668, 200)},
        {QRectF(10, 100, 668, 300), 420, false, QRectF(10, 100, 668, 420)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UXPreferencesWindowControllerPro::contentRectForHeight(c.r, c.h, c.visible), c.expected)
            << c.h << " " << c.visible;
}

TEST_F(ShellFixture, OneDiscardTimerForTheRight)
{
    window->show();
    settle();
    EXPECT_TRUE(page(5)->locked);
    EXPECT_TRUE(page(6)->locked);
    const double t0 = clock.now();

    // Unlock on A (tag 5) at 0, lock on B (tag 6) at 10, unlock on B at 20.
    unlockOn(5);
    EXPECT_TRUE(rights->isObtained());
    EXPECT_FALSE(page(5)->locked);
    EXPECT_EQ(page(5)->rightsAccessButton()->state(), 1);
    advanceTo(t0 + 10);
    window->shouldOpenPreferencesForTag(6);
    EXPECT_FALSE(page(6)->locked) << "the other page catches up in its reset";
    page(6)->_grantPermissions();
    settle();
    EXPECT_FALSE(rights->isObtained());
    EXPECT_TRUE(page(5)->locked) << "every page locks, also those not shown";
    EXPECT_EQ(page(5)->rightsAccessButton()->state(), 0);
    advanceTo(t0 + 20);
    unlockOn(6);
    ASSERT_TRUE(rights->isObtained());

    advanceTo(t0 + 305);
    EXPECT_TRUE(rights->isObtained()) << "page A's old countdown must not drop the new unlock";

    // A sheet open on the shown page ends with -1001 when the right goes.
    QList<long> codes;
    UXBaseWindow other(QRectF(0, 0, 200, 100), UXWindowStyleMaskBorderless);
    window->window()->beginSheet(&other, [&](long code) { codes << code; });
    EXPECT_TRUE(page(6)->rightsAccessButton()->isDisabledByModalSession());
    advanceTo(t0 + 330);
    EXPECT_FALSE(rights->isObtained());
    EXPECT_TRUE(page(5)->locked);
    EXPECT_TRUE(page(6)->locked);
    EXPECT_FALSE(window->window()->hasSheets());
    advance(UXBaseWindow::kSheetCompletionDelay);
    EXPECT_EQ(codes, QList<long>{-1001});
    EXPECT_FALSE(page(6)->rightsAccessButton()->isDisabledByModalSession());
}

TEST_F(ShellFixture, AChangeOnAnyPageExtendsTheCountdown)
{
    window->show();
    settle();
    const double t0 = clock.now();
    unlockOn(5);
    advanceTo(t0 + 299);
    window->shouldOpenPreferencesForTag(6);
    page(6)->change();
    advanceTo(t0 + 590);
    EXPECT_TRUE(rights->isObtained());
    advanceTo(t0 + 600);
    EXPECT_FALSE(rights->isObtained());
    // No countdown after the discard: a change extends nothing.
    page(6)->change();
    EXPECT_FALSE(window->services().rightsTimer->isRunning());
}

TEST_F(ShellFixture, UnlockSheetRefusalsShakeAndKeepItOpen)
{
    window->show();
    window->shouldOpenPreferencesForTag(5);
    QList<long> codes;
    sheet->beginSheetForWindow(window->window(), rights, [&](long code) { codes << code; });
    // The logged-in administrator's full name is prefilled, the password
    // field has the focus and shows bullets, never the characters.
    EXPECT_TRUE(sheet->isCurrentUserAdministrator());
    EXPECT_EQ(sheet->usernameTextField()->stringValue(), QStringLiteral("Ada Admin"));
    EXPECT_EQ(sheet->passwordTextField()->lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(sheet->refusalText().isEmpty());

    const QString wrong = QStringLiteral("The name or password is incorrect.");
    struct Case
    {
        const char *name;
        const char *password;
        bool reachesAuthority;
        QString says;
    };
    const Case refusals[] = {
        {"Ada Admin", "", false, {}},  // empty password never reaches the authority
        {"", "secret", false, {}},     //
        {"nobody", "secret", false, wrong}, // no such user
        {"bob", "secret", false, QStringLiteral("Only an administrator can allow this.")},
        {"admin", "wrong", true, wrong}, // wrong password
    };
    for (const Case &c : refusals) {
        const int calls = authority.count(QStringLiteral("authenticateUser"));
        sheet->usernameTextField()->setStringValue(QString::fromUtf8(c.name));
        sheet->passwordTextField()->setStringValue(QString::fromUtf8(c.password));
        unlock();
        EXPECT_TRUE(sheet->isShaking()) << c.name << "/" << c.password;
        EXPECT_EQ(sheet->refusalText(), c.says) << c.name << "/" << c.password;
        EXPECT_EQ(authority.count(QStringLiteral("authenticateUser")) > calls, c.reachesAuthority) << c.name;
        EXPECT_EQ(sheet->sheetWindow()->sheetParent(), window->window()) << "stays open";
        clock.advance(UX::kSheetShakeDuration);
        EXPECT_FALSE(sheet->isShaking());
    }
    EXPECT_FALSE(rights->isObtained());
    EXPECT_TRUE(codes.isEmpty());

    // The prefilled full name is accepted although no lookup resolves it.
    sheet->usernameTextField()->setStringValue(QStringLiteral("Ada Admin"));
    sheet->passwordTextField()->setStringValue(QStringLiteral("secret"));
    unlock();
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    EXPECT_EQ(codes, QList<long>{1});
    EXPECT_TRUE(rights->isObtained());
    // The fields and the refusal are emptied as soon as the sheet ends.
    EXPECT_TRUE(sheet->passwordTextField()->stringValue().isEmpty());
    EXPECT_TRUE(sheet->usernameTextField()->stringValue().isEmpty());
    EXPECT_TRUE(sheet->refusalText().isEmpty());

    // Already held: the password is checked all the same. A wrong one is
    // refused and the right held stays; the right one ends the sheet with 1.
    sheet->beginSheetForWindow(window->window(), rights, [&](long code) { codes << code; });
    const KRAuthorizationRef held = rights->authRef();
    const int calls = authority.count(QStringLiteral("authenticateUser"));
    sheet->passwordTextField()->setStringValue(QStringLiteral("anything"));
    unlock();
    EXPECT_EQ(authority.count(QStringLiteral("authenticateUser")), calls + 1) << "checked, although held";
    EXPECT_TRUE(sheet->isShaking());
    EXPECT_EQ(sheet->refusalText(), wrong);
    EXPECT_EQ(sheet->sheetWindow()->sheetParent(), window->window()) << "stays open";
    clock.advance(UX::kSheetShakeDuration);
    sheet->passwordTextField()->setStringValue(QStringLiteral("secret"));
    unlock();
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    EXPECT_EQ(codes, (QList<long>{1, 1}));
    EXPECT_EQ(authority.count(QStringLiteral("authenticateUser")), calls + 2);
    EXPECT_EQ(rights->authRef(), held);
    ASSERT_TRUE(KRTest::waitFor([&] { return rights->isIdle(); }));
    EXPECT_EQ(authority.liveCount(), 1) << "the second grant is not kept";
}

// The authority is asked without holding the loop: while it does not
// answer the sheet says it is checking and takes no second Unlock; an
// authority not reached is said to be not answering, never a wrong
// password. Cancelled while it answers, the sheet's request goes no
// further and leaves nothing granted.
TEST_F(ShellFixture, AnAuthorityThatDoesNotAnswerIsAskedOnceAndNeverCalledAWrongPassword)
{
    window->show();
    window->shouldOpenPreferencesForTag(5);
    QList<long> codes;
    sheet->beginSheetForWindow(window->window(), rights, [&](long code) { codes << code; });
    sheet->passwordTextField()->setStringValue(QStringLiteral("secret"));
    authority.hold();
    sheet->unlock();
    EXPECT_TRUE(sheet->isUnlocking());
    EXPECT_FALSE(sheet->unlockButton()->isEnabled());
    EXPECT_FALSE(sheet->passwordTextField()->isEnabled());
    ASSERT_TRUE(KRTest::waitFor([&] { return authority.heldCount() == 1; }));
    sheet->unlock();
    sheet->keyDown(Qt::Key_Return);
    advance(1); // the loop and its clock run meanwhile
    EXPECT_TRUE(sheet->refusalText().isEmpty());
    authority.setAuthenticateStatus(KRAuthorityUnavailable);
    authority.release();
    ASSERT_TRUE(KRTest::waitFor([&] { return !sheet->isUnlocking(); }));
    EXPECT_EQ(authority.count(QStringLiteral("authenticateUser")), 1) << "one request for three presses";
    EXPECT_EQ(sheet->refusalText(),
              QStringLiteral("Velka's privileged agent is not answering."));
    EXPECT_TRUE(sheet->isShaking());
    EXPECT_TRUE(sheet->unlockButton()->isEnabled());
    EXPECT_FALSE(rights->isObtained());
    EXPECT_TRUE(codes.isEmpty());

    // Cancelled while the authority answers: nothing stays granted for it,
    // and an unlock with a wrong password made meanwhile is answered for
    // that password, never with the cancelled one's success.
    authority.setAuthenticateStatus(KRAuthoritySuccess);
    advance(UX::kSheetShakeDuration);
    authority.hold();
    sheet->unlock();
    ASSERT_TRUE(KRTest::waitFor([&] { return authority.heldCount() == 1; }));
    sheet->cancel();
    advance(UXBaseWindow::kSheetCompletionDelay);
    EXPECT_EQ(codes, QList<long>{0});
    sheet->beginSheetForWindow(window->window(), rights, [&](long code) { codes << code; });
    sheet->passwordTextField()->setStringValue(QStringLiteral("wrong"));
    sheet->unlock();
    EXPECT_TRUE(sheet->isUnlocking());
    authority.release();
    ASSERT_TRUE(KRTest::waitFor([&] { return !sheet->isUnlocking() && rights->isIdle(); }));
    EXPECT_EQ(sheet->refusalText(), QStringLiteral("The name or password is incorrect."));
    EXPECT_EQ(sheet->sheetWindow()->sheetParent(), window->window()) << "stays open";
    EXPECT_EQ(codes, QList<long>{0});
    EXPECT_FALSE(rights->isObtained());
    EXPECT_EQ(authority.count(QStringLiteral("create")), 0) << "the cancelled unlock went on after its check";
    EXPECT_EQ(authority.liveCount(), 0);
    EXPECT_TRUE(page(5)->locked);
}

TEST_F(ShellFixture, NonAdministratorStartsOnTheNameFieldAndCancelEndsWithZero)
{
    accounts.current = accounts.bob;
    window->show();
    QList<long> codes;
    sheet->beginSheetForWindow(window->window(), rights, [&](long code) { codes << code; });
    EXPECT_FALSE(sheet->isCurrentUserAdministrator());
    EXPECT_TRUE(sheet->usernameTextField()->stringValue().isEmpty());
    sheet->passwordTextField()->setStringValue(QStringLiteral("typed"));
    sheet->keyDown(Qt::Key_Escape);
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    EXPECT_EQ(codes, QList<long>{0});
    EXPECT_TRUE(sheet->passwordTextField()->stringValue().isEmpty());
    EXPECT_FALSE(rights->isObtained());
}

// Return, as the window system delivers it, presses Unlock from either
// field: a wrong password is refused as a click refuses it, the right one
// unlocks. Nothing handles Return but the sheet's default button.
TEST_F(ShellFixture, ReturnInTheUnlockSheetPressesUnlock)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    window->shouldOpenPreferencesForTag(5);
    QList<long> codes;
    sheet->beginSheetForWindow(window->window(), rights, [&](long code) { codes << code; });
    const auto pressReturnIn = [&](UXTextField *field) {
        field->lineEdit()->setFocus(Qt::TabFocusReason);
        UXTest::pressReturn(window->window()->windowHandle());
        clock.advance(UXButton::kFlashDuration);
    };

    sheet->passwordTextField()->setStringValue(QStringLiteral("wrong"));
    const int calls = authority.count(QStringLiteral("authenticateUser"));
    pressReturnIn(sheet->usernameTextField());
    ASSERT_TRUE(KRTest::waitFor([&] { return !sheet->isUnlocking(); }));
    EXPECT_TRUE(sheet->isShaking());
    EXPECT_EQ(sheet->refusalText(), QStringLiteral("The name or password is incorrect."));
    EXPECT_EQ(authority.count(QStringLiteral("authenticateUser")), calls + 1) << "one unlock per Return";
    clock.advance(UX::kSheetShakeDuration);

    sheet->passwordTextField()->setStringValue(QStringLiteral("secret"));
    pressReturnIn(sheet->passwordTextField());
    ASSERT_TRUE(KRTest::waitFor([&] { return !sheet->isUnlocking(); }));
    clock.advance(UXBaseWindow::kSheetCompletionDelay);
    EXPECT_EQ(codes, QList<long>{1});
    EXPECT_TRUE(rights->isObtained());
}

} // namespace
