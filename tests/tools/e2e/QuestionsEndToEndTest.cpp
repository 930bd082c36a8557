// Questions from the simulated suite running as a separate process
// (velka-sim): a burst of firewall questions answered one window at a time
// with no thread started for them, one registration after the daemon
// restarts, and a camera question naming a live process of the simulator's.
#include "tests/tools/e2e/E2ESupport.h"

#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "UX/firewall/UXFirewallManager.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "UX/popover/UXPopoverPrivacyProtectionPageController.h"
#include "UX/privacy/UXPrivacyProtectionManager.h"
#include "UX/settings/UXConfigPro.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeUserDefaults.h"
#include "schema/mediamonitor_config.pb.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThreadPool>

namespace {

// The process's threads: the workers of Qt's shared pool apart, since the
// pool starts more of them (up to its maximum) the more its tasks overlap,
// which depends on the machine's load.
struct Threads
{
    // Includes the main thread.
    int own = 0;
    int pooled = 0;
};

// Counts by the thread names Linux gives under /proc/self/task. A thread that ends between the
// listing and the opening of its file counts as own, so a race can raise that figure but not the
// pooled one.
Threads threadCount()
{
    Threads threads;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        // The kernel keeps at most 15 characters of a thread's name, and this one has exactly 15,
        // so it is compared whole; trimmed() takes off the newline that ends the file.
        const bool pooled = name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "Thread (pooled)";
        // The conditional yields the field itself, not a copy, so the increment lands in the
        // struct.
        ++(pooled ? threads.pooled : threads.own);
    }
    return threads;
}

class QuestionsEndToEndTest : public SuiteTest
{
protected:
    void SetUp() override
    {
        SuiteTest::SetUp();
        useFakeClock();
        connectClients();
        config = UXConfigPro::create(m_Suite->configD, defaults);
        // A fatal failure here keeps the test body from running, but TearDown() still runs, with
        // both managers null.
        ASSERT_TRUE(settle([&] { return m_Suite->configD->isReady(); }));
    }
    void TearDown() override
    {
        // Each test makes at most one of the two managers, so each is checked. They are terminated
        // and released before the config and the clients they were created with.
        if (firewall)
            firewall->terminate();
        firewall.reset();
        if (privacy)
            privacy->terminate();
        privacy.reset();
        config.reset();
        SuiteTest::TearDown();
    }

    // The serials of the answers the daemon received, in order.
    QList<quint32> answeredSerials() const
    {
        // The leading .* is greedy, so the last "serial: " on the line is the one captured.
        static const QRegularExpression serial(QStringLiteral("ANSWER_TO_QUESTION_REQUEST.*serial: (\\d+)"));
        QList<quint32> serials;
        for (const QString &line : m_Simulator->lines())
            if (const auto match = serial.match(line); match.hasMatch())
                serials << match.captured(1).toUInt();
        return serials;
    }

    KRFakeUserDefaults defaults;
    std::shared_ptr<UXConfigPro> config;
    std::shared_ptr<UXFirewallManager> firewall;
    std::shared_ptr<UXPrivacyProtectionManager> privacy;
};

TEST_F(QuestionsEndToEndTest, ABurstOfFirewallQuestionsIsAnsweredInOrderOneWindowAtATime)
{
    firewall = UXFirewallManager::create({m_Suite->configD, config, [] { return false; }, m_Suite->configRights, {}});
    // The flag is the client's view of the registration and the printed line the simulator's; both
    // are awaited before a question is sent.
    ASSERT_TRUE(settle([&] { return firewall->isRegistered(); }));
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("SUBSCRIBE_TO_QUESTION"), 1));
    UXFirewallQuestionWindowController &window = firewall->questionWindow();
    // A first question warms the window up (fonts, icons) before threads are counted.
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("question firewall /usr/bin/curl 192.0.2.1 80")).left(2),
              QStringLiteral("ok"));
    ASSERT_TRUE(settle([&] { return firewall->shownSerial().has_value(); }));
    window.denyButton()->performClick();
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("ANSWER_TO_QUESTION_REQUEST"), 1));
    // Lets events left over from the first answer run before the baseline is counted.
    KRTest::drainEvents();
    const Threads threads = threadCount();
    const quint32 first = answeredSerials().front();

    // The simulator numbers the addresses through %n, counting from 1, which lets the loop tell
    // which question a window belongs to.
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("burst 100 0.0005 question firewall /usr/bin/curl 203.0.113.%n 443"))
                  .left(2),
              QStringLiteral("ok"));
    QList<quint32> shown;
    while (shown.size() < 100) {
        // The next question appears only after further turns of the loop, so each round waits for
        // both a serial and a visible window.
        ASSERT_TRUE(settle([&] { return firewall->shownSerial().has_value() && window.window()->isVisible(); }))
            << shown.size() << " answered";
        ASSERT_FALSE(shown.contains(*firewall->shownSerial()));
        shown << *firewall->shownSerial();
        EXPECT_EQ(window.destinationLabel()->title(), QStringLiteral("203.0.113.%1").arg(shown.size()));
        window.allowButton()->performClick();
        // The click hides the window at once, before any event runs; the next question does not
        // take its place within the same call.
        EXPECT_FALSE(window.window()->isVisible());
    }
    // The warm-up answer and the hundred of the burst.
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("ANSWER_TO_QUESTION_REQUEST"), 101));
    // The daemon got the answers in the order the windows were shown, with none missing or
    // repeated.
    EXPECT_EQ(answeredSerials(), QList<quint32>{first} + shown);
    for (qsizetype i = 1; i < shown.size(); ++i)
        EXPECT_LT(shown[i - 1], shown[i]);
    // No thread waits per question: at most one Qt starts lazily on its own,
    // and its shared pool stays within its maximum, never anything near the
    // hundred questions.
    EXPECT_LE(threadCount().own, threads.own + 1);
    EXPECT_LE(threadCount().pooled, QThreadPool::globalInstance()->maxThreadCount());
    EXPECT_EQ(firewall->registrationCount(), 1);

    // The daemon restarts: one registration, one window, one answer.
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("restart configd")).left(2), QStringLiteral("ok"));
    // The flag alone could still be true from before the restart; the count of 2 shows that a new
    // registration was made.
    ASSERT_TRUE(settle([&] { return firewall->registrationCount() == 2 && firewall->isRegistered(); }));
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("SUBSCRIBE_TO_QUESTION"), 2));
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("question firewall /usr/bin/ssh 198.51.100.1 22")).left(2),
              QStringLiteral("ok"));
    ASSERT_TRUE(settle([&] { return firewall->shownSerial().has_value(); }));
    const quint32 last = *firewall->shownSerial();
    window.denyButton()->performClick();
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("ANSWER_TO_QUESTION_REQUEST"), 102));
    // The predicate never holds, so this runs the loop for the full 300 ms and its result is of no
    // interest. waitForCount() returns as soon as 102 is reached; a repeated answer would need
    // this time to show up as a 103rd.
    settle([] { return false; }, 300);
    EXPECT_EQ(answeredSerials().size(), 102);
    EXPECT_EQ(answeredSerials().back(), last);
    EXPECT_FALSE(firewall->shownSerial().has_value());
}

TEST_F(QuestionsEndToEndTest, ACameraQuestionNamesTheSimulatorsLiveProcess)
{
    // Answers the simulator received with the given word.
    const auto answered = [&](const QString &word) {
        // Each line adds 0 or 1, as it must contain both the request's name and the word.
        int found = 0;
        for (const QString &line : m_Simulator->lines())
            found += line.contains(QStringLiteral("ANSWER_TO_QUESTION_REQUEST")) && line.contains(word);
        return found;
    };
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("config media { microphone_access_protection: false }")).left(2),
              QStringLiteral("ok"));
    // Both switches matter below: the camera's must be on for its question to open a window, the
    // microphone's off for its question to be answered without one. Waiting here makes sure the
    // client has the change before the manager is created.
    ASSERT_TRUE(settle([&] {
        const auto &monitor = m_Suite->configD->macMediaMonitor();
        return monitor->appConfig() && monitor->appConfig()->camera_access_protection() &&
               !monitor->appConfig()->microphone_access_protection();
    }));
    privacy = UXPrivacyProtectionManager::create({m_Suite->configD, m_Suite->adminRights});
    privacy->setEnabled(true);
    ASSERT_TRUE(settle([&] { return privacy->isRegistered(); }));
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("SUBSCRIBE_TO_QUESTION"), 1));

    ASSERT_EQ(m_Simulator->reply(QStringLiteral("event camera-question")).left(2), QStringLiteral("ok"));
    ASSERT_TRUE(settle([&] { return privacy->shownSerial().has_value(); }));
    UXMediaMonitorQuestionController &window = *privacy->questionWindow();
    EXPECT_EQ(window.accessText()->title(), QStringLiteral("Camera Access"));
    // The process name stands between Unicode isolate marks (U+2068 and U+2069), which keep its
    // writing direction from affecting the sentence around it. They are part of the title, so the
    // expected text needs them too.
    EXPECT_TRUE(window.infoText()->title().startsWith(QStringLiteral(u"\u2068zoom\u2069 "))) << window.infoText()->title().toStdString();
    window.allowButton()->button()->performClick();
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("ANSWER_TO_QUESTION_REQUEST"), 1));
    EXPECT_EQ(answered(QStringLiteral("pass")), 1);

    // A microphone question with its protection off is answered at once.
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("question microphone zoom")).left(2), QStringLiteral("ok"));
    // Nothing is clicked between the first answer and this second one, so the manager gave it by
    // itself.
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("ANSWER_TO_QUESTION_REQUEST"), 2));
    EXPECT_FALSE(privacy->shownSerial().has_value());

    // With the user's notifications off a camera question is answered pass without a window.
    privacy->setEnabled(false);
    ASSERT_EQ(m_Simulator->reply(QStringLiteral("event camera-question")).left(2), QStringLiteral("ok"));
    ASSERT_TRUE(m_Simulator->waitForCount(QStringLiteral("ANSWER_TO_QUESTION_REQUEST"), 3));
    // The clicked answer, the microphone's and this one: all three were pass.
    EXPECT_EQ(answered(QStringLiteral("pass")), 3);
    EXPECT_FALSE(privacy->shownSerial().has_value());
}

TEST_F(QuestionsEndToEndTest, TheMonitorConfigurationSentThroughTheAgentIsAppliedAndNotified)
{
    const auto &monitor = m_Suite->configD->macMediaMonitor();
    ASSERT_TRUE(settle([&] { return monitor->appConfig() && monitor->appConfig()->camera_access_protection(); }));
    // A copy, so the client's own configuration stays as it was, and the last wait can succeed
    // only through what the daemon notifies. Fields not changed here are sent back with the values
    // they had.
    vk::MacMediaMonitorConfig changed = *monitor->appConfig();
    changed.set_camera_access_protection(false);
    changed.mutable_microphone_access_application_whitelist()->add_path("/usr/bin/arecord");
    const auto blob = UXPopoverPrivacyProtectionPageController::_configForMediaMonitorConfig(changed);
    ASSERT_TRUE(blob);
    // Two levels: the outer optional tells whether the agent has replied, the inner value whether
    // it reported an error. A reply without an error has a value that tests false.
    std::optional<KRErrorOpt> reply;
    m_Suite->agent->setPrivacyProtectionConfig(*blob, [&](const KRErrorOpt &error) { reply = error; });
    ASSERT_TRUE(settle([&] { return reply.has_value(); }));
    EXPECT_FALSE(*reply);
    // The agent's reply and the daemon's notification arrive separately, so the new configuration
    // is awaited by itself. A size of 1 means the added path is the whole list.
    ASSERT_TRUE(settle([&] {
        return !monitor->appConfig()->camera_access_protection() &&
               monitor->appConfig()->microphone_access_application_whitelist().path_size() == 1;
    }));
    EXPECT_EQ(m_Simulator->count(QStringLiteral("agent SET_PRIVACY_PROTECTION_CONFIG")), 1);
}

} // namespace
