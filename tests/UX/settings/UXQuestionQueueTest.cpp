// What a question manager holds of the daemon's questions: which question
// a notification is (its number and what it asks), what a number reused for
// something else ends (the window on screen, a waiting question, an answer
// held), and the bound of the questions waiting. On the test clock, without
// a daemon: answers are held, never sent.
#include "UX/settings/UXHeldAnswers.h"
#include "UX/settings/UXQuestionIdentity.h"
#include "UX/settings/UXQuestionQueue.h"
#include "platform/KRFakeScheduler.h"
#include "schema/question.pb.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

vk::Question connectionQuestion(quint32 serial, const char *program = "/usr/bin/curl", const char *address = "10.3.3.7",
                                quint32 port = 443)
{
    vk::Question question;
    question.set_serial(serial);
    question.set_origin(vk::APP_MAC_FIREWALL);
    vk::ConnectionInfo *connection = question.mutable_connection();
    connection->set_exe_path(program);
    connection->mutable_dst_address()->set_address(address);
    connection->mutable_dst_address()->set_port(port);
    connection->mutable_src_address()->set_address("192.168.1.5");
    connection->mutable_src_address()->set_port(50000);
    connection->set_divert(vk::ConnectionInfo::OUTPUT);
    return question;
}

vk::Question deviceQuestion(quint32 serial)
{
    vk::Question question;
    question.set_serial(serial);
    question.set_origin(vk::APP_MAC_MEDIA_MONITOR);
    vk::MediaDeviceInfo *device = question.mutable_mediadevice();
    device->set_uid(501);
    device->set_gid(20);
    device->set_pid(4242);
    device->set_mediatype(vk::MediaDeviceInfo::VIDEO);
    device->set_name("zoom");
    return question;
}

// Every field a question carries tells it apart: its origin and serial
// another question, anything it asks the same number reused.
TEST(UXQuestionIdentity, EveryFieldTheQuestionCarriesTellsItApart)
{
    using Match = UXQuestionIdentity::Match;
    struct Case
    {
        const char *change;
        vk::Question base;
        std::function<void(vk::Question &)> edit;
        Match expected;
    };
    const vk::Question connection = connectionQuestion(1);
    const vk::Question device = deviceQuestion(1);
    const auto conn = [](vk::Question &q) { return q.mutable_connection(); };
    const auto dev = [](vk::Question &q) { return q.mutable_mediadevice(); };
    const Case cases[] = {
        {"nothing (firewall)", connection, [](vk::Question &) {}, Match::Same},
        {"nothing (camera)", device, [](vk::Question &) {}, Match::Same},
        {"the serial", connection, [](vk::Question &q) { q.set_serial(2); }, Match::Other},
        {"the origin", connection, [](vk::Question &q) { q.set_origin(vk::APP_MAC_MEDIA_MONITOR); }, Match::Other},
        {"the program", connection, [&](vk::Question &q) { conn(q)->set_exe_path("/usr/bin/nc"); }, Match::Reused},
        {"the destination", connection,
         [&](vk::Question &q) { conn(q)->mutable_dst_address()->set_address("10.6.6.6"); }, Match::Reused},
        {"the destination port", connection, [&](vk::Question &q) { conn(q)->mutable_dst_address()->set_port(4444); },
         Match::Reused},
        {"the source", connection,
         [&](vk::Question &q) { conn(q)->mutable_src_address()->set_address("192.168.1.6"); }, Match::Reused},
        {"the source port", connection, [&](vk::Question &q) { conn(q)->mutable_src_address()->set_port(50001); },
         Match::Reused},
        {"no source", connection, [&](vk::Question &q) { conn(q)->clear_src_address(); }, Match::Reused},
        {"a URL", connection, [&](vk::Question &q) { conn(q)->set_url("https://example.org/"); }, Match::Reused},
        {"the direction", connection, [&](vk::Question &q) { conn(q)->set_divert(vk::ConnectionInfo::INPUT); },
         Match::Reused},
        {"a device in place of a connection", connection,
         [&](vk::Question &q) { *q.mutable_mediadevice() = deviceQuestion(1).mediadevice(); }, Match::Reused},
        {"the device", device, [&](vk::Question &q) { dev(q)->set_mediatype(vk::MediaDeviceInfo::AUDIO); },
         Match::Reused},
        {"the process", device, [&](vk::Question &q) { dev(q)->set_pid(4243); }, Match::Reused},
        {"the program's name", device, [&](vk::Question &q) { dev(q)->set_name("skype"); }, Match::Reused},
        {"the user", device, [&](vk::Question &q) { dev(q)->set_uid(502); }, Match::Reused},
        {"the group", device, [&](vk::Question &q) { dev(q)->set_gid(21); }, Match::Reused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        vk::Question changed = c.base;
        c.edit(changed);
        EXPECT_EQ(UXQuestionIdentity::compare(c.base, changed), c.expected);
        EXPECT_EQ(UXQuestionIdentity::compare(changed, c.base), c.expected);
        EXPECT_EQ(UXQuestionIdentity::isSame(c.base, changed), c.expected == Match::Same);
    }
}

struct UXQuestionQueueTest : ::testing::Test
{
    KRFakeScheduler clock;
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    int sent = 0;
    UXHeldAnswers answers{QStringLiteral("Test question"), nullptr, [this](const vk::Question &, bool) { ++sent; }};
    QList<quint32> over;     // the serials whose window said they are no longer asked
    QList<quint32> shownNow; // in the order shown
    UXQuestionQueue queue{QStringLiteral("Test question"), answers,
                          [this](const std::shared_ptr<vk::Question> &question) { over << question->serial(); }};
    std::shared_ptr<vk::Question> shown;

    void SetUp() override { queue.setOwner(owner); }

    // Arrives as the managers take it: held, or queued.
    bool arrive(const vk::Question &question)
    {
        if (queue.askedAgain(question))
            return false;
        return queue.add(question, [this](const std::shared_ptr<vk::Question> &question) {
            shown = question;
            shownNow << question->serial();
        });
    }
    // The question on screen answered; an answer held (no daemon).
    std::shared_ptr<UXHeldAnswers::Answer> answer()
    {
        auto answer = std::make_shared<UXHeldAnswers::Answer>();
        answer->question = shown;
        answer->allow = true;
        answer->channel = queue.shownChannel();
        answers.give(owner, answer);
        queue.answered(shown);
        return answer;
    }
};

// A number reused for another connection ends what was held under it: the
// window on screen says it is no longer asked and takes no answer, a waiting
// question goes, an answer held goes nowhere (told as no longer asked); the
// new questions are shown in their turn. The same question asked again
// changes nothing.
TEST_F(UXQuestionQueueTest, ANumberReusedForSomethingElseEndsWhatWasHeldUnderIt)
{
    ASSERT_TRUE(arrive(connectionQuestion(1)));
    ASSERT_TRUE(arrive(connectionQuestion(2, "/usr/bin/wget")));
    ASSERT_TRUE(KRTest::waitFor([&] { return shown != nullptr; }));
    const std::shared_ptr<vk::Question> curl = shown;
    EXPECT_FALSE(arrive(connectionQuestion(1))) << "asked again: held";
    EXPECT_FALSE(arrive(connectionQuestion(2, "/usr/bin/wget")));
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_TRUE(over.isEmpty());

    EXPECT_TRUE(arrive(connectionQuestion(1, "/usr/bin/nc", "10.6.6.6", 4444))) << "a new question";
    EXPECT_EQ(over, QList<quint32>{1});
    EXPECT_FALSE(queue.isShown(curl)) << "takes no answer";
    EXPECT_EQ(queue.shownSerial(), 1u) << "its window stays until it closes";
    EXPECT_TRUE(arrive(connectionQuestion(2, "/usr/bin/wget", "10.6.6.6", 4444)));
    EXPECT_EQ(queue.size(), 2u) << "the wget question went; both new ones wait";
    KRTest::drainEvents();
    EXPECT_EQ(shownNow, QList<quint32>{1});
    queue.overClosed(curl);
    ASSERT_TRUE(KRTest::waitFor([&] { return shownNow.size() == 2; }));
    EXPECT_EQ(shown->connection().exe_path(), "/usr/bin/nc");

    // An answer held under a number (no channel): the same question asked
    // again keeps it; the number reused drops it.
    std::shared_ptr<UXHeldAnswers::Answer> held = answer();
    held->failure = QStringLiteral("the rule was not kept");
    std::optional<UXHeldAnswers::Answer::Delivery> told;
    held->tellFailure = [&](const UXHeldAnswers::Answer &answer) { told = answer.delivery; };
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_FALSE(arrive(connectionQuestion(1, "/usr/bin/nc", "10.6.6.6", 4444)));
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_TRUE(arrive(connectionQuestion(1, "/usr/bin/ssh", "10.6.6.6", 22)));
    EXPECT_EQ(answers.size(), 0u);
    EXPECT_EQ(told, UXHeldAnswers::Answer::Delivery::Dropped);
    EXPECT_EQ(sent, 0);
}

// At most kBound questions wait behind the one on screen. One past the
// bound is not shown (and not answered); the burst is logged once, and the
// number left out when the queue has room again. The ones waiting keep
// their order.
TEST_F(UXQuestionQueueTest, QuestionsPastTheBoundAreNotShownAndTheBurstIsLoggedOnce)
{
    KRTest::LogCapture log(KRLogLevelNotice);
    ASSERT_TRUE(arrive(connectionQuestion(1)));
    ASSERT_TRUE(KRTest::waitFor([&] { return shown != nullptr; }));
    quint32 serial = 1;
    for (std::size_t i = 0; i < UXQuestionQueue::kBound; ++i)
        ASSERT_TRUE(arrive(connectionQuestion(++serial)));
    EXPECT_EQ(queue.size(), UXQuestionQueue::kBound);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(arrive(connectionQuestion(++serial))) << "past the bound";
    EXPECT_EQ(queue.size(), UXQuestionQueue::kBound);
    EXPECT_EQ(log.count(QStringLiteral("[NOTICE]"), QStringLiteral("neither shown nor answered")), 1);

    answer();
    ASSERT_TRUE(KRTest::waitFor([&] { return shownNow.size() == 2; }));
    EXPECT_EQ(shownNow.last(), 2u) << "in order";
    EXPECT_EQ(log.count(QStringLiteral("[NOTICE]"), QStringLiteral("3 that came past the bound were not shown")), 1);
    EXPECT_TRUE(arrive(connectionQuestion(++serial))) << "room again";
    EXPECT_FALSE(arrive(connectionQuestion(++serial)));
    EXPECT_EQ(log.count(QStringLiteral("[NOTICE]"), QStringLiteral("neither shown nor answered")), 2) << "a new burst";
}

} // namespace
