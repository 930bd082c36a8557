#include "KR/agent/KRAdminRights.h"
#include "base/KRScheduler.h"
#include "platform/KRFakeAuthority.h"
#include "platform/KRFakeScheduler.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtPrinting.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>

namespace {

const QString kRight = QStringLiteral("com.velka.test.right");

// Lets a fake authority's held calls go when it ends. Declared after the
// rights, it runs before they wait for their worker, also when a failed
// assertion returns early.
struct ReleasedAtEnd
{
    KRFakeAuthority &authority;
    ~ReleasedAtEnd() { authority.release(); }
};

// A right over a fake authority, counting the signal's deliveries.
struct RightsFixture : ::testing::Test
{
    KRFakeAuthority authority;
    KRAdminRights rights{kRight, &authority};
    int fired = 0;
    KRAdminRights::Signal::SlotPtr slot;

    // Whatever a failed assertion left held goes on, before the right
    // (destroyed first) waits for it.
    void TearDown() override { authority.release(); }

    void SetUp() override
    {
        // Subscribing while the right is not held fires once: consume it.
        slot = rights.subsribe([this](KRAdminRights::Signal::Slot &, KRAdminRights *const &object) {
            EXPECT_EQ(object, &rights);
            ++fired;
        });
        KRTest::drainEvents();
        fired = 0;
    }

    // Deliveries after the event loop has run what was queued.
    int settle()
    {
        KRTest::drainEvents();
        return fired;
    }

    // Discards, and waits until the authority has been told.
    void discardAndWait()
    {
        rights.discard();
        EXPECT_TRUE(KRTest::waitFor([&] { return rights.isIdle(); }));
    }
};

TEST_F(RightsFixture, ObtainHoldsTheRightAndFiresOnALaterTurn)
{
    ASSERT_TRUE(rights.obtain());
    EXPECT_TRUE(rights.isObtained());
    ASSERT_TRUE(rights.externalForm().has_value());
    EXPECT_EQ(rights.externalForm()->size(), 32);
    EXPECT_NE(rights.authRef(), 0u);
    EXPECT_EQ(authority.grantedRights(rights.authRef()), QStringList{kRight});
    EXPECT_EQ(fired, 0) << "the change is signalled on a later turn";
    EXPECT_EQ(settle(), 1);

    // Obtaining while held asks nothing and still fires once.
    const size_t calls = authority.calls().size();
    EXPECT_TRUE(rights.obtain());
    EXPECT_EQ(authority.calls().size(), calls);
    EXPECT_EQ(settle(), 2);
}

TEST_F(RightsFixture, OnlyTheLowestBitOfTheFlagAllowsInteraction)
{
    struct Case
    {
        unsigned interaction;
        unsigned flags;
    };
    for (const Case &c : {Case{1, 19}, Case{0, 18}, Case{2, 18}, Case{3, 19}}) {
        ASSERT_TRUE(rights.obtain(c.interaction));
        EXPECT_EQ(authority.calls().at(authority.calls().size() - 2).flags, c.flags) << c.interaction;
        discardAndWait();
    }
}

TEST_F(RightsFixture, FailuresOfTheDialogPathReturnFalse)
{
    struct Case
    {
        const char *what;
        int createStatus;
        int copyStatus;
        int formStatus;
        int expectedFires;
        int status; // why, as lastStatus() tells it
    };
    const Case cases[] = {
        {"cancelled dialog", KRAuthoritySuccess, KRAuthorityCanceled, KRAuthoritySuccess, 1, KRAuthorityCanceled},
        {"refused right", KRAuthoritySuccess, KRAuthorityDenied, KRAuthoritySuccess, 1, KRAuthorityDenied},
        {"no external form", KRAuthoritySuccess, KRAuthoritySuccess, KRAuthorityInternal, 1, KRAuthorityInternal},
        {"no authorization at all", KRAuthorityUnavailable, KRAuthoritySuccess, KRAuthoritySuccess, 0,
         KRAuthorityUnavailable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        authority.setCreateStatus(c.createStatus);
        authority.setAnswer(kRight, c.copyStatus);
        authority.setExternalFormStatus(c.formStatus);
        fired = 0;
        KRTest::LogCapture log(KRLogLevelDebug);
        EXPECT_FALSE(rights.obtain());
        EXPECT_FALSE(rights.isObtained());
        EXPECT_FALSE(rights.externalForm().has_value());
        EXPECT_EQ(rights.lastStatus(), c.status);
        EXPECT_EQ(authority.liveCount(), 0) << "a failed obtain leaves nothing granted";
        EXPECT_EQ(settle(), c.expectedFires);
        EXPECT_TRUE(log.lines().isEmpty()) << "the dialog path logs nothing";
    }
    // Granted at last: the status says so again.
    authority.setCreateStatus(KRAuthoritySuccess);
    authority.setAnswer(kRight, KRAuthoritySuccess);
    authority.setExternalFormStatus(KRAuthoritySuccess);
    EXPECT_TRUE(rights.obtain());
    EXPECT_EQ(rights.lastStatus(), KRAuthoritySuccess);
    discardAndWait();
}

TEST_F(RightsFixture, CredentialsObtainSilentlyAndNeverLogThePassword)
{
    const QString password = QStringLiteral("pa55-w0rd-unique");
    authority.addAccount(QStringLiteral("alice"), password);
    {
        KRTest::LogCapture log(KRLogLevelDebug);
        EXPECT_FALSE(rights.obtainWithUserName(QStringLiteral("alice"), QStringLiteral("wrong-unique")));
        EXPECT_FALSE(rights.isObtained());
        EXPECT_EQ(authority.liveCount(), 0);
        EXPECT_EQ(settle(), 1) << "fired through the discard of the failure";
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.contains(QStringLiteral("Authorization failed: ") + KRAuthorityStatusText(KRAuthorityDenied)));
        EXPECT_FALSE(log.contains(QStringLiteral("wrong-unique")));
    }
    fired = 0;
    {
        KRTest::LogCapture log(KRLogLevelDebug);
        EXPECT_TRUE(rights.obtainWithUserName(QStringLiteral("alice"), password));
        EXPECT_TRUE(rights.isObtained());
        EXPECT_EQ(rights.externalForm()->size(), 32);
        EXPECT_EQ(settle(), 0) << "a silent obtain fires nothing";
        EXPECT_FALSE(log.contains(password));
        const auto &copy = authority.calls().at(authority.calls().size() - 2);
        EXPECT_EQ(copy.operation, QStringLiteral("copyRights"));
        EXPECT_EQ(copy.flags, 18u) << "never interactive";
        EXPECT_EQ(copy.user, QStringLiteral("alice"));
    }
    // Held: the credentials are checked all the same; a refusal leaves the
    // right held and fires nothing, and a second grant is not kept.
    const KRAuthorizationRef held = rights.authRef();
    EXPECT_FALSE(rights.obtainWithUserName(QStringLiteral("alice"), QStringLiteral("x")));
    EXPECT_EQ(authority.calls().at(authority.calls().size() - 2).user, QStringLiteral("alice")) << "asked";
    EXPECT_EQ(rights.authRef(), held);
    EXPECT_TRUE(rights.obtainWithUserName(QStringLiteral("alice"), password));
    EXPECT_EQ(rights.authRef(), held);
    EXPECT_EQ(authority.liveCount(), 1);
    EXPECT_EQ(settle(), 0);
}

// The asynchronous forms ask on the right's worker: an authority that does
// not answer holds neither the loop nor a second request, which joins the
// first; the answer completes each caller once.
TEST_F(RightsFixture, AnAuthorityThatDoesNotAnswerHoldsNeitherTheLoopNorASecondRequest)
{
    authority.hold();
    QList<int> first, second;
    rights.obtain(1, [&](int status) { first << status; });
    EXPECT_TRUE(rights.isObtaining());
    rights.obtain(1, [&](int status) { second << status; });
    bool turned = false;
    KRScheduler::current().post(0, [&] { turned = true; });
    ASSERT_TRUE(KRTest::waitFor([&] { return turned && authority.heldCount() == 1; }));
    EXPECT_TRUE(first.isEmpty());
    EXPECT_FALSE(rights.isObtained());

    authority.release();
    ASSERT_TRUE(KRTest::waitFor([&] { return !first.isEmpty() && !second.isEmpty(); }));
    EXPECT_EQ(first, QList<int>{KRAuthoritySuccess});
    EXPECT_EQ(second, QList<int>{KRAuthoritySuccess});
    EXPECT_EQ(authority.count(QStringLiteral("create")), 1) << "the second request joined the first";
    EXPECT_TRUE(rights.isObtained());
    EXPECT_FALSE(rights.isObtaining());
    EXPECT_EQ(authority.grantedRights(rights.authRef()), QStringList{kRight});
    EXPECT_EQ(settle(), 1);
    settle();
    EXPECT_EQ(first.size(), 1) << "once";

    // Not reached: the status says so, and nothing stays granted.
    discardAndWait();
    fired = 0;
    authority.setAnswer(kRight, KRAuthorityUnavailable);
    QList<int> third;
    rights.obtain(1, [&](int status) { third << status; });
    ASSERT_TRUE(KRTest::waitFor([&] { return !third.isEmpty(); }));
    EXPECT_EQ(third, QList<int>{KRAuthorityUnavailable});
    EXPECT_EQ(rights.lastStatus(), KRAuthorityUnavailable);
    EXPECT_FALSE(rights.isObtained());
    EXPECT_EQ(authority.liveCount(), 0);
    EXPECT_EQ(settle(), 1);
}

// Credentials on the worker: the account's check runs first and ends the
// obtain with its own status, so an authority that was not reached is never
// taken for a wrong password; the password is never logged.
TEST_F(RightsFixture, CredentialsOnTheWorkerTellARefusalFromAnAuthorityNotReached)
{
    authority.addAccount(QStringLiteral("alice"), QStringLiteral("right-unique"));
    struct Case
    {
        const char *what;
        int check;
        const char *password;
        int status;
        bool asksForTheRight;
    };
    const Case cases[] = {
        {"check not reached", KRAuthorityUnavailable, "right-unique", KRAuthorityUnavailable, false},
        {"check refused", KRAuthorityDenied, "right-unique", KRAuthorityDenied, false},
        {"right refused", KRAuthoritySuccess, "wrong-unique", KRAuthorityDenied, true},
        {"granted", KRAuthoritySuccess, "right-unique", KRAuthoritySuccess, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int creates = authority.count(QStringLiteral("create"));
        KRTest::LogCapture log(KRLogLevelDebug);
        QList<int> statuses;
        rights.obtainWithUserName(QStringLiteral("alice"), QString::fromUtf8(c.password),
                                  [&](int status) { statuses << status; }, [c] { return c.check; });
        ASSERT_TRUE(KRTest::waitFor([&] { return !statuses.isEmpty(); }));
        EXPECT_EQ(statuses, QList<int>{c.status});
        EXPECT_EQ(rights.isObtained(), c.status == KRAuthoritySuccess);
        EXPECT_EQ(authority.count(QStringLiteral("create")) > creates, c.asksForTheRight);
        EXPECT_FALSE(log.contains(QString::fromUtf8(c.password)));
        if (c.status != KRAuthoritySuccess) {
            EXPECT_TRUE(log.contains(QStringLiteral("Authorization failed: ") + KRAuthorityStatusText(c.status)));
        }
    }
    EXPECT_EQ(authority.liveCount(), 1);
}

// An authority whose dialog (a copy without credentials) gives its own
// answer, so that a request with credentials beside it is answered apart.
class DialogAuthority : public KRFakeAuthority
{
public:
    DialogAuthority() : KRFakeAuthority(false) {}
    std::atomic<int> dialogAnswer{KRAuthoritySuccess};
    int copyRights(KRAuthorizationRef ref, const QString &right, unsigned flags,
                   const KRAuthorityCredentials *credentials) override
    {
        const int status = KRFakeAuthority::copyRights(ref, right, flags, credentials);
        return credentials || status != KRAuthoritySuccess ? status : dialogAnswer.load();
    }
};

// A request with a name and password is answered for its own credentials,
// whatever else is under way or held: it never joins an interactive request
// (nor is joined by one), and a right already held does not answer for it.
TEST(KRAdminRights, CredentialsAreCheckedAgainstThemselvesWhateverElseIsUnderWayOrHeld)
{
    struct Case
    {
        const char *what;
        bool dialogUnderWay; // an interactive obtain waits at the authority
        int dialogAnswer;
        bool held;
        const char *password;
        int status;
    };
    const Case cases[] = {
        {"wrong, beside a granted dialog", true, KRAuthoritySuccess, false, "wrong-unique", KRAuthorityDenied},
        {"right, beside a cancelled dialog", true, KRAuthorityCanceled, false, "right-unique", KRAuthoritySuccess},
        {"wrong, the right held", false, KRAuthoritySuccess, true, "wrong-unique", KRAuthorityDenied},
        {"right, the right held", false, KRAuthoritySuccess, true, "right-unique", KRAuthoritySuccess},
    };
    // Each case on its own: a failed one ends only itself.
    const auto check = [](const Case &c) {
        DialogAuthority authority;
        authority.addAccount(QStringLiteral("alice"), QStringLiteral("right-unique"));
        authority.dialogAnswer = c.dialogAnswer;
        KRAdminRights rights(kRight, &authority);
        const ReleasedAtEnd released{authority};
        if (c.held) {
            ASSERT_TRUE(rights.obtain(0));
        }
        const KRAuthorizationRef held = rights.authRef();
        QList<int> dialog, credentials;
        if (c.dialogUnderWay) {
            authority.hold();
            rights.obtain(1, [&](int status) { dialog << status; });
            ASSERT_TRUE(KRTest::waitFor([&] { return authority.heldCount() == 1; }));
        }
        rights.obtainWithUserName(QStringLiteral("alice"), QString::fromUtf8(c.password),
                                  [&](int status) { credentials << status; });
        authority.release();
        ASSERT_TRUE(KRTest::waitFor([&] { return !credentials.isEmpty() && rights.isIdle(); }));
        KRTest::drainEvents();
        EXPECT_EQ(credentials, QList<int>{c.status});
        if (c.dialogUnderWay) {
            EXPECT_EQ(dialog, QList<int>{c.dialogAnswer}) << "each request its own answer";
        }
        int asked = 0;
        for (const KRFakeAuthority::Call &call : authority.calls())
            asked += call.operation == QStringLiteral("copyRights") && call.user == QStringLiteral("alice") ? 1 : 0;
        EXPECT_EQ(asked, 1) << "the credentials were put to the authority";
        if (c.held) {
            EXPECT_EQ(rights.authRef(), held) << "the right held stays";
        } else {
            EXPECT_EQ(rights.isObtained(), c.status == KRAuthoritySuccess || c.dialogAnswer == KRAuthoritySuccess);
        }
        EXPECT_EQ(authority.liveCount(), rights.isObtained() ? 1 : 0) << "nothing granted beside the right held";
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// Cancelled while the authority has not answered: the caller hears nothing,
// nothing stays granted for it, and a later request with other credentials
// gets its own answer (a wrong password never takes the first one's
// success).
TEST_F(RightsFixture, ACancelledRequestIsGivenBackAndAnswersNoLaterOne)
{
    authority.addAccount(QStringLiteral("alice"), QStringLiteral("right-unique"));
    authority.hold();
    QList<int> first, second;
    const KRAdminRights::Ticket ticket = rights.obtainWithUserName(
        QStringLiteral("alice"), QStringLiteral("right-unique"), [&](int status) { first << status; });
    ASSERT_TRUE(KRTest::waitFor([&] { return authority.heldCount() == 1; }));
    rights.cancelObtaining(ticket);
    rights.cancelObtaining(ticket + 1000); // unknown: ignored
    rights.obtainWithUserName(QStringLiteral("alice"), QStringLiteral("wrong-unique"),
                              [&](int status) { second << status; });
    authority.release();
    ASSERT_TRUE(KRTest::waitFor([&] { return !second.isEmpty() && rights.isIdle(); }));
    KRTest::drainEvents();
    EXPECT_TRUE(first.isEmpty()) << "a cancelled caller hears nothing";
    EXPECT_EQ(second, QList<int>{KRAuthorityDenied});
    EXPECT_FALSE(rights.isObtained());
    EXPECT_EQ(authority.liveCount(), 0) << "the first request's grant was given back";
    EXPECT_EQ(settle(), 0);

    // An interactive request joined by another: one caller's cancel leaves
    // the other its right.
    QList<int> kept;
    authority.hold();
    const KRAdminRights::Ticket dropped = rights.obtain(1, [&](int status) { first << status; });
    rights.obtain(1, [&](int status) { kept << status; });
    ASSERT_TRUE(KRTest::waitFor([&] { return authority.heldCount() == 1; }));
    rights.cancelObtaining(dropped);
    authority.release();
    ASSERT_TRUE(KRTest::waitFor([&] { return !kept.isEmpty(); }));
    EXPECT_EQ(kept, QList<int>{KRAuthoritySuccess});
    EXPECT_TRUE(first.isEmpty());
    EXPECT_TRUE(rights.isObtained());
}

// A request given up is joined by no later one: an obtain made while the
// given-up request is still ending (its worker done, the main thread not
// told yet) asks the authority anew and gets its own answer, not the
// cancellation of the request nobody waits for.
TEST_F(RightsFixture, AnObtainAfterOneGivenUpAsksAnewInsteadOfJoiningIt)
{
    authority.hold(QStringLiteral("copyRights"));
    QList<int> dropped, next;
    const KRAdminRights::Ticket ticket = rights.obtain(1, [&](int status) { dropped << status; });
    ASSERT_TRUE(KRTest::waitFor([&] { return authority.heldCount() == 1; }));
    rights.cancelObtaining(ticket);
    rights.obtain(1, [&](int status) { next << status; });
    authority.release();
    ASSERT_TRUE(KRTest::waitFor([&] { return !next.isEmpty() && rights.isIdle(); }));
    EXPECT_EQ(next, QList<int>{KRAuthoritySuccess});
    EXPECT_TRUE(rights.isObtained());
    EXPECT_EQ(authority.count(QStringLiteral("create")), 2) << "asked anew";
    EXPECT_EQ(authority.liveCount(), 1) << "only the new request's grant is kept";
    KRTest::drainEvents();
    EXPECT_TRUE(dropped.isEmpty());
}

// An unlock whose password is checked first, as the unlock sheet does.
KRAdminRights::Ticket unlockWith(KRAdminRights &rights, KRFakeAuthority &authority, const QString &password,
                                 QList<int> &statuses)
{
    return rights.obtainWithUserName(
        QStringLiteral("alice"), password, [&statuses](int status) { statuses << status; },
        [&authority, password] { return authority.authenticateUserStatus(QStringLiteral("alice"), password); });
}

// Given up wherever it waits, a request goes no further at the authority:
// the call under way ends (the worker is free while the authority still
// holds it), nothing more is asked for it but the giving back of what it
// may have been granted, its caller hears nothing, nothing stays granted,
// and the next request is answered.
TEST_F(RightsFixture, ARequestGivenUpGoesNoFurtherAndHoldsNothingUp)
{
    authority.addAccount(QStringLiteral("alice"), QStringLiteral("right-unique"));
    struct Case
    {
        const char *what;
        const char *held; // the operation the authority holds
        bool behindAnother; // queued behind a request given up too
        QStringList after;  // what the authority is asked after the cancel
    };
    const Case cases[] = {
        {"at the password check", "authenticateUser", false, {}},
        {"at the right, perhaps granted", "copyRights", false, {QStringLiteral("free")}},
        {"behind another at the password check", "authenticateUser", true, {}},
    };
    const auto check = [&](const Case &c) {
        KRTest::LogCapture log(KRLogLevelError);
        authority.hold(QString::fromUtf8(c.held));
        QList<int> heard;
        const KRAdminRights::Ticket first = unlockWith(rights, authority, QStringLiteral("right-unique"), heard);
        const KRAdminRights::Ticket second =
            c.behindAnother ? unlockWith(rights, authority, QStringLiteral("right-unique"), heard) : 0;
        ASSERT_TRUE(KRTest::waitFor([&] { return authority.heldCount() == 1; }));
        const size_t before = authority.calls().size();
        if (second)
            rights.cancelObtaining(second);
        rights.cancelObtaining(first);
        EXPECT_FALSE(rights.isObtaining());
        ASSERT_TRUE(KRTest::waitFor([&] { return rights.isIdle(); })) << "the worker waits for the authority";
        EXPECT_EQ(authority.heldCount(), 0);
        KRTest::drainEvents();
        QStringList after;
        for (size_t i = before; i < authority.calls().size(); ++i) {
            after << authority.calls().at(i).operation;
            if (authority.calls().at(i).operation == QStringLiteral("free")) {
                EXPECT_EQ(authority.calls().at(i).flags, unsigned(KRAuthorizationFlagDestroyRights));
            }
        }
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(authority.liveCount(), 0) << "nothing stays granted";
        EXPECT_TRUE(heard.isEmpty()) << "a caller that gave up hears nothing";
        EXPECT_FALSE(rights.isObtained());
        EXPECT_EQ(settle(), 0) << "nothing changed";
        EXPECT_TRUE(log.lines().isEmpty()) << "giving up is no failure";

        authority.release();
        QList<int> next;
        unlockWith(rights, authority, QStringLiteral("right-unique"), next);
        ASSERT_TRUE(KRTest::waitFor([&] { return !next.isEmpty(); }));
        EXPECT_EQ(next, QList<int>{KRAuthoritySuccess});
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
        // What a failed case left goes before the next one.
        authority.release();
        discardAndWait();
        settle();
        fired = 0;
    }
}

// A caller that gives up hears nothing, also when its answer is on its way
// already: the right held (an answer on the next turn), or granted by the
// authority before the cancel and not yet heard on the main thread, which
// is given back.
TEST_F(RightsFixture, ACallerThatGivesUpHearsNothingAndAGrantOnItsWayGoesBack)
{
    ASSERT_TRUE(rights.obtain());
    QList<int> dropped, kept;
    const KRAdminRights::Ticket ticket = rights.obtain(1, [&](int status) { dropped << status; });
    rights.obtain(1, [&](int status) { kept << status; });
    rights.cancelObtaining(ticket);
    KRTest::drainEvents();
    EXPECT_EQ(kept, QList<int>{KRAuthoritySuccess});
    EXPECT_TRUE(dropped.isEmpty()) << "the held right's answer went to a caller that gave up";
    discardAndWait();

    // Granted on the worker, the answer not yet handed to the main thread
    // (which runs nothing of its loop meanwhile).
    authority.addAccount(QStringLiteral("alice"), QStringLiteral("right-unique"));
    const int forms = authority.count(QStringLiteral("makeExternalForm"));
    const KRAdminRights::Ticket granted = rights.obtainWithUserName(
        QStringLiteral("alice"), QStringLiteral("right-unique"), [&](int status) { dropped << status; });
    ASSERT_TRUE(authority.waitForCalls(QStringLiteral("makeExternalForm"), forms + 1));
    rights.cancelObtaining(granted);
    ASSERT_TRUE(KRTest::waitFor([&] { return rights.isIdle(); }));
    KRTest::drainEvents();
    EXPECT_TRUE(dropped.isEmpty());
    EXPECT_FALSE(rights.isObtained());
    EXPECT_EQ(authority.liveCount(), 0) << "the grant was given back";
    EXPECT_EQ(authority.calls().back().operation, QStringLiteral("free"));
    EXPECT_EQ(authority.calls().back().flags, unsigned(KRAuthorizationFlagDestroyRights));
}

// The countdown is the right's own: it gives the right back on time,
// whoever started it and whatever became of them; a new one replaces it,
// a discard by anyone ends it, and a right not held has none.
TEST_F(RightsFixture, TheCountdownGivesTheRightBackOnTime)
{
    KRFakeScheduler clock;
    rights.discardAfter(30);
    EXPECT_FALSE(rights.discardTime()) << "not held: nothing to give back";

    ASSERT_TRUE(rights.obtain());
    rights.discardAfter(30);
    ASSERT_TRUE(rights.discardTime());
    EXPECT_DOUBLE_EQ(rights.discardTime().value_or(-1), clock.now() + 30);
    clock.advance(29.9);
    EXPECT_TRUE(rights.isObtained());
    clock.advance(0.2);
    EXPECT_FALSE(rights.isObtained());
    EXPECT_FALSE(rights.discardTime());

    // Replaced, then postponed: only the last one counts.
    ASSERT_TRUE(rights.obtain());
    rights.discardAfter(30);
    clock.advance(20);
    rights.discardAfter(300);
    clock.advance(20);
    EXPECT_TRUE(rights.isObtained()) << "the replaced countdown ended the right";
    clock.advance(250);
    rights.postponeDiscard();
    EXPECT_DOUBLE_EQ(rights.discardTime().value_or(-1), clock.now() + 300);
    EXPECT_DOUBLE_EQ(rights.discardInterval(), 300);
    clock.advance(299);
    EXPECT_TRUE(rights.isObtained());
    clock.advance(2);
    EXPECT_FALSE(rights.isObtained());

    // One countdown: a shorter one asked meanwhile (an operation's 30 s
    // after a padlock's 300 s) leaves the later end and its interval.
    ASSERT_TRUE(rights.obtain());
    rights.discardAfter(300);
    const double padlock = clock.now() + 300;
    clock.advance(10);
    rights.discardAfter(30);
    EXPECT_DOUBLE_EQ(rights.discardTime().value_or(-1), padlock);
    clock.advance(31);
    EXPECT_TRUE(rights.isObtained()) << "the shorter countdown cut the longer one";
    rights.postponeDiscard();
    EXPECT_DOUBLE_EQ(rights.discardTime().value_or(-1), clock.now() + 300);
    // Near its end, the operation's countdown ends later: it goes on, and
    // a postponement still gives the longer interval.
    clock.advance(290);
    rights.discardAfter(30);
    EXPECT_DOUBLE_EQ(rights.discardTime().value_or(-1), clock.now() + 30);
    EXPECT_DOUBLE_EQ(rights.discardInterval(), 300);
    clock.advance(29);
    EXPECT_TRUE(rights.isObtained());
    clock.advance(2);
    EXPECT_FALSE(rights.isObtained());

    // Discarded early and obtained again: the old countdown is gone.
    ASSERT_TRUE(rights.obtain());
    rights.discardAfter(30);
    rights.discard();
    EXPECT_FALSE(rights.discardTime());
    rights.postponeDiscard();
    EXPECT_FALSE(rights.discardTime()) << "none runs: nothing to postpone";
    ASSERT_TRUE(rights.obtain());
    clock.advance(31);
    EXPECT_TRUE(rights.isObtained());
    rights.cancelDiscard();
    discardAndWait();

    // A right that goes while counting: its countdown does nothing.
    {
        KRAdminRights temporary(kRight, &authority);
        ASSERT_TRUE(temporary.obtain());
        temporary.discardAfter(5);
    }
    clock.advance(6);
    EXPECT_EQ(clock.pendingCount(), 0);
}

// A countdown started on a clock that is no longer the current one cannot
// be cancelled there; replaced meanwhile, it does nothing when it fires.
TEST_F(RightsFixture, AReplacedCountdownThatStillFiresDoesNothing)
{
    KRFakeScheduler first;
    ASSERT_TRUE(rights.obtain());
    rights.discardAfter(30);
    {
        KRFakeScheduler second; // current from now on
        rights.discardAfter(300);
        first.advance(31);
        EXPECT_TRUE(rights.isObtained()) << "the replaced countdown discarded the right";
        ASSERT_TRUE(rights.discardTime());
        EXPECT_DOUBLE_EQ(rights.discardTime().value_or(-1), second.now() + 300);
        second.advance(301);
        EXPECT_FALSE(rights.isObtained());
    }
    discardAndWait();
}

// A right destroyed while its authority answers: what was granted for it is
// destroyed, and no completion runs.
TEST_F(RightsFixture, ARightGoneBeforeTheAnswerLeavesNothingGranted)
{
    auto temporary = std::make_unique<KRAdminRights>(kRight, &authority);
    authority.hold();
    int completions = 0;
    temporary->obtain(1, [&](int) { ++completions; });
    ASSERT_TRUE(KRTest::waitFor([&] { return authority.heldCount() == 1; }));
    authority.release();
    temporary.reset();
    KRTest::drainEvents();
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(authority.liveCount(), 0);
}

TEST_F(RightsFixture, CredentialsFailingToCreateAnAuthorizationLogAndFireNothing)
{
    authority.setCreateStatus(KRAuthorityUnavailable);
    KRTest::LogCapture log(KRLogLevelError);
    EXPECT_FALSE(rights.obtainWithUserName(QStringLiteral("alice"), QStringLiteral("secret-unique")));
    EXPECT_TRUE(log.contains(QStringLiteral("Authorization failed: ") + KRAuthorityStatusText(KRAuthorityUnavailable)));
    EXPECT_FALSE(log.contains(QStringLiteral("secret-unique")));
    EXPECT_EQ(settle(), 0);
}

TEST_F(RightsFixture, DiscardDestroysTheRightsAndFiresOnceForTwoCalls)
{
    ASSERT_TRUE(rights.obtain());
    settle();
    fired = 0;
    // An authority that does not answer holds nothing: the right is given
    // up at once and the authority is told on the worker.
    authority.hold();
    rights.discard();
    rights.discard();
    EXPECT_FALSE(rights.isObtained());
    EXPECT_FALSE(rights.externalForm().has_value());
    EXPECT_EQ(rights.authRef(), 0u);
    EXPECT_EQ(settle(), 1);
    ASSERT_TRUE(KRTest::waitFor([&] { return authority.heldCount() == 1; }));
    EXPECT_FALSE(rights.isIdle());
    authority.release();
    ASSERT_TRUE(KRTest::waitFor([&] { return rights.isIdle(); }));
    EXPECT_EQ(authority.liveCount(), 0);
    EXPECT_EQ(authority.count(QStringLiteral("free")), 1);
    EXPECT_EQ(authority.calls().back().operation, QStringLiteral("free"));
    EXPECT_EQ(authority.calls().back().flags, unsigned(KRAuthorizationFlagDestroyRights));
}

TEST_F(RightsFixture, NewSubscriberIsToldOnceOnlyWhenTheRightIsNotHeld)
{
    int early = 0;
    auto notHeld = rights.subsribe([&] { ++early; });
    EXPECT_EQ(early, 0) << "not during the call";
    KRTest::drainEvents();
    EXPECT_EQ(early, 1);

    ASSERT_TRUE(rights.obtain());
    KRTest::drainEvents();
    int late = 0;
    auto held = rights.subsribe([&] { ++late; });
    KRTest::drainEvents();
    EXPECT_EQ(late, 0);
    rights.discard();
    KRTest::drainEvents();
    EXPECT_EQ(late, 1);
}

TEST_F(RightsFixture, ASignalQueuedForADestroyedRightIsNotDelivered)
{
    int calls = 0;
    KRSubscriptions subscriptions;
    {
        KRAdminRights temporary(kRight, &authority);
        subscriptions += temporary.subsribe([&] { ++calls; });
        ASSERT_TRUE(temporary.obtain());
    }
    KRTest::drainEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(authority.liveCount(), 0) << "destroying a held right destroys what it was granted";
}

TEST(KRAdminRights, ValidExternalFormNeedsThirtyTwoBytesTheAuthorityKnows)
{
    KRFakeAuthority authority;
    KRAdminRights rights(kRight, &authority);
    ASSERT_TRUE(rights.obtain());
    const QByteArray form = *rights.externalForm();
    const size_t before = authority.calls().size();
    EXPECT_FALSE(KRAdminRights::isValidExternalForm(form.left(31), &authority));
    EXPECT_EQ(authority.calls().size(), before) << "too short: the authority is not asked";

    EXPECT_TRUE(KRAdminRights::isValidExternalForm(form + QByteArray("tail"), &authority));
    EXPECT_EQ(authority.liveCount(), 1) << "the checking authorization is freed at once";
    EXPECT_EQ(authority.calls().back().flags, 0u) << "freed without destroying the rights";
    EXPECT_TRUE(rights.isObtained());

    QByteArray unknown = form;
    unknown[0] = static_cast<char>(unknown[0] ^ 0x5a);
    EXPECT_FALSE(KRAdminRights::isValidExternalForm(unknown, &authority));
}

TEST(KRAdminRights, SharedRightsAreMadeOnceWithTheirNames)
{
    EXPECT_EQ(KRAdminRights::serviceManagementRights()->name(), QStringLiteral("com.apple.ServiceManagement.blesshelper"));
    EXPECT_EQ(KRAdminRights::defaultRights()->name(), QStringLiteral("com.velka.adminRights"));
    EXPECT_EQ(KRAdminRights::configRights()->name(), QStringLiteral("com.velka.configRights"));
    EXPECT_EQ(KRAdminRights::defaultRights().get(), KRAdminRights::defaultRights().get());
}

// Reports every destroyed right on standard error, for the exit test.
class ReportingAuthority : public KRFakeAuthority
{
public:
    QHash<KRAuthorizationRef, QString> names;
    int copyRights(KRAuthorizationRef ref, const QString &right, unsigned flags,
                   const KRAuthorityCredentials *credentials) override
    {
        names.insert(ref, right);
        return KRFakeAuthority::copyRights(ref, right, flags, credentials);
    }
    int free(KRAuthorizationRef ref, unsigned flags) override
    {
        std::fprintf(stderr, "destroyed %s %u\n", qPrintable(names.value(ref)), flags);
        return KRFakeAuthority::free(ref, flags);
    }
};

TEST(KRAdminRightsDeathTest, EveryHeldRightIsDiscardedAtExit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto *authority = new ReportingAuthority; // lives until the process ends
            (void)authority;
            KRAdminRights::configRights()->obtain();
            KRAdminRights::serviceManagementRights()->obtain();
            KRAdminRights::defaultRights()->obtain();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "destroyed com.apple.ServiceManagement.blesshelper 8\ndestroyed com.velka.adminRights 8\n"
        "destroyed com.velka.configRights 8\n");
}

// Grants the right to a request however it is given up: it answers when
// its caller gives up (the program's end), as an agent whose grant crossed
// the cancel on its way.
class GrantingAtTheEndAuthority : public ReportingAuthority
{
public:
    std::mutex lock;
    std::condition_variable changed;
    bool asked = false;

    int copyRights(KRAuthorizationRef ref, const QString &right, unsigned flags,
                   const KRAuthorityCredentials *credentials) override
    {
        KRAuthorityCancellation *cancellation = KRAuthorityCancellation::current();
        bool givenUp = false;
        {
            KRAuthorityCancellation::Waker waker(cancellation, [&] {
                std::lock_guard guard(lock);
                givenUp = true;
                changed.notify_all();
            });
            std::unique_lock waiting(lock);
            asked = true;
            changed.notify_all();
            changed.wait(waiting, [&] { return givenUp; });
        }
        KRAuthorityCancellation::Scope regardless(nullptr);
        return ReportingAuthority::copyRights(ref, right, flags, credentials);
    }
    int makeExternalForm(KRAuthorizationRef ref, QByteArray *form) override
    {
        KRAuthorityCancellation::Scope regardless(nullptr);
        return ReportingAuthority::makeExternalForm(ref, form);
    }
};

TEST(KRAdminRightsDeathTest, ARightGrantedAsTheProcessEndsIsGivenBack)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto *authority = new GrantingAtTheEndAuthority; // lives until the process ends
            KRAdminRights::configRights()->obtain(1, [](int) {});
            {
                std::unique_lock waiting(authority->lock);
                if (!authority->changed.wait_for(waiting, std::chrono::seconds(10), [&] { return authority->asked; }))
                    std::_Exit(3);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "destroyed com.velka.configRights 8\n");
}

} // namespace
