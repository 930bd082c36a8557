// The firewall's questions against the fake configuration daemon over real
// sockets: one window at a time in the order the questions came, a window
// that waits for its answer, answers with their serials, "Allways" rules
// only for administrators and only under the right to change them, the
// program the daemon reported named truly (the outer application's
// executable in the rule), exactly one registration per channel through
// errors and reconnections, a new channel that loses nothing the user
// sees or did, and a question number reused for another connection taken
// as a new question.
#include "KR/agent/KRAdminRights.h"
#include "KR/agent/KRAgentAuthority.h"
#include "KR/agent/KRVelkaAgentConnection.h"
#include "KR/configd/KRComponents.h"
#include "KR/configd/KRConfigD.h"
#include "KR/configd/KRConfigDAgentConnection.h"
#include "KR/configd/KRConfigDPublicChannel.h"
#include "base/KRLog.h"
#include "UX/shared/UXFRApplicationPath.h"
#include "UX/firewall/UXFirewallManager.h"
#include "UX/settings/UXConfigPro.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeUserDefaults.h"
#include "schema/connection_match.pb.h"
#include "schema/list.pb.h"
#include "schema/mac_firewall_config.pb.h"
#include "schema/question.pb.h"
#include "schema/rules.pb.h"
#include "tests/support/FakeAgentThread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Barrier.h"
#include "tests/support/FifoTrap.h"
#include "tests/support/RightRefusals.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UXWindowSystemInput.h"
#include "tools/fakes/KRFakeAgent.h"
#include "tools/fakes/KRFakeConfigD.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Request = vk::Public2ConfigdMessage;
using Window = UXFirewallQuestionWindowController;

void writeFile(const QString &path, const QByteArray &bytes = "#!/bin/sh\n")
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

vk::Question firewallQuestion(quint32 serial, const QString &exePath, const char *address = "203.0.113.7",
                              quint32 port = 443)
{
    vk::Question question;
    question.set_serial(serial);
    question.set_origin(vk::APP_MAC_FIREWALL);
    vk::ConnectionInfo *connection = question.mutable_connection();
    connection->set_exe_path(exePath.toStdString());
    connection->mutable_dst_address()->set_address(address);
    connection->mutable_dst_address()->set_port(port);
    connection->mutable_src_address()->set_address("192.168.1.5");
    connection->mutable_src_address()->set_port(50000);
    connection->set_divert(vk::ConnectionInfo::OUTPUT);
    return question;
}

struct UXFirewallQuestionsTest : ::testing::Test
{
    QTemporaryDir dir;
    KRFakeScheduler clock;
    KRFakeUserDefaults defaults;
    KRVelkaAgentSettings settings{dir.filePath(QStringLiteral("agent.sock")), static_cast<quint32>(::getuid())};
    KRTest::FakeAgentThread agentThread{settings.socketPath};
    KRFakeAgent &agent = *agentThread.agent;
    KRAgentAuthority authority{settings};
    std::shared_ptr<KRAdminRights> configRights = std::make_shared<KRAdminRights>(KRConfigRightsName, &authority);
    std::shared_ptr<KRAdminRights> adminRights = std::make_shared<KRAdminRights>(KRAdminRightsName, &authority);
    std::shared_ptr<KRFakeConfigD> configd = KRFakeConfigD::create(dir.filePath(QStringLiteral("configd.sock")));
    std::shared_ptr<KRVelkaAgentConnection> agentConnection = KRVelkaAgentConnection::create(settings);
    std::shared_ptr<KRConfigD> client;
    std::shared_ptr<UXConfigPro> config;
    std::shared_ptr<UXFirewallManager> manager;
    bool administrator = true;
    QList<UXFirewallManager::RuleNotKept> told; // the rules not kept, as the manager told them
    unsigned logLevel = KRLog::defaultLog().level();

    void SetUp() override
    {
        KRLog::defaultLog().setLevel(KRLogLevelNotice + 1);
        ASSERT_TRUE(dir.isValid());
        UXFRApplicationPath::purgeCache();
        vk::AppConfig container;
        container.set_app(vk::APP_MAC_FIREWALL);
        container.MutableExtension(vk::mac_firewall_config)->set_enabled(true);
        configd->setConfig(container);
        ASSERT_TRUE(configd->start());
        agent.setPublicChannelSocketPath(configd->socketPath());
        ASSERT_TRUE(agentThread.start());
        // Watched as the program watches it: whenCaughtUp() answers.
        client = KRConfigD::create({std::make_shared<KRConfigDAgentConnection>(agentConnection),
                                    &KRConfigDPublicChannel::create, configRights, adminRights,
                                    KRConfigD::kAnswerWait});
        config = UXConfigPro::create(client, defaults);
        ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady() && firewall().enabled(); }));
        ASSERT_TRUE(configRights->obtain(0));
        manager = UXFirewallManager::create({client, config, [this] { return administrator; }, configRights,
                                             [this](const UXFirewallManager::RuleNotKept &rule) { told << rule; }});
        ASSERT_TRUE(settle([&] { return manager->isRegistered() && configd->isSubscribed(1, 140); }));
        configd->clearRecords();
    }

    void TearDown() override
    {
        manager->terminate();
        manager.reset();
        config.reset();
        configd->stop();
        KRTest::drainEvents();
        client.reset();
        KRTest::drainEvents();
        UXFRApplicationPath::purgeCache();
        KRLog::defaultLog().setLevel(logLevel);
    }

    // Waits, moving the test clock when nothing happens.
    bool settle(const std::function<bool()> &predicate, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!predicate()) {
            if (deadline.hasExpired())
                return false;
            if (KRTest::waitFor(predicate, 20))
                return true;
            clock.advance(0.25);
        }
        return true;
    }

    vk::MacFirewallConfig &firewall() { return *client->macFirewall()->appConfig(); }
    Window &window() { return manager->questionWindow(); }
    bool showing(quint32 serial) { return manager->shownSerial() == serial && window().window()->isVisible(); }
    QList<vk::Answer> answers() const
    {
        QList<vk::Answer> list;
        for (const auto &record : configd->records(Request::ANSWER_TO_QUESTION_REQUEST))
            list << record.request.answer();
        return list;
    }
    QList<KRFakeConfigDRecord> sets() const { return configd->records(Request::SET_CONFIG_REQUEST); }
    // Returns once the daemon has read everything the client sent before
    // (and the client has taken in what the daemon sent before).
    [[nodiscard]] bool barrier() { return KRTest::configDBarrier(*client, *configd); }

    // The daemon goes away; the client notices.
    [[nodiscard]] bool stopDaemon()
    {
        configd->stop();
        return settle([&] { return !client->isConnected(); });
    }
    // The daemon comes back and asks again, on the new connection, the
    // questions it still waits for (those `again` as well: asked while it
    // was away, they wait too); returns once it has caught up, which it
    // does after what it asked again and after the manager's own question.
    [[nodiscard]] bool restartAsking(const std::vector<vk::Question> &again)
    {
        if (!again.empty())
            configd->pushQuestions(again);
        const int registrations = manager->registrationCount();
        if (!configd->start() || !settle([&] {
                return manager->registrationCount() > registrations && !configd->connectionIds().isEmpty() &&
                       configd->isSubscribed(configd->connectionIds().back(), 140);
            }))
            return false;
        bool caughtUp = false;
        client->whenCaughtUp([&caughtUp](bool caught) { caughtUp = caught; });
        return settle([&] { return caughtUp; }) && barrier();
    }
    // The answers the daemon got on its latest connection.
    QList<vk::Answer> answersOnLatestConnection() const
    {
        QList<vk::Answer> list;
        for (const auto &record : configd->records(Request::ANSWER_TO_QUESTION_REQUEST))
            if (record.connection == configd->connectionIds().back())
                list << record.request.answer();
        return list;
    }
};

TEST_F(UXFirewallQuestionsTest, QuestionsShowOneAtATimeInOrderAndEachAnswerCarriesItsSerial)
{
    // One notification with three questions, the middle one without a destination.
    vk::Question broken = firewallQuestion(11, QStringLiteral("/usr/bin/wget"));
    broken.mutable_connection()->clear_dst_address();
    configd->pushQuestions({firewallQuestion(10, QStringLiteral("/usr/bin/curl")), broken,
                            firewallQuestion(12, QStringLiteral("/usr/bin/ssh"), "198.51.100.1", 22)});
    ASSERT_TRUE(settle([&] { return showing(10); }));
    EXPECT_EQ(manager->queuedQuestionCount(), 1u);
    EXPECT_EQ(window().destinationLabel()->title(), QStringLiteral("203.0.113.7"));
    EXPECT_EQ(window().portLabel()->title(), QStringLiteral("443"));
    EXPECT_TRUE(window().messageLabel()->title().contains(QStringLiteral("curl")));
    EXPECT_EQ(window().window()->level(), int(UXStatusWindowLevel));

    window().descitionPeriodPopUpButton()->selectItemAtIndex(Window::UXDecisionPeriodOnce);
    window().allowButton()->performClick();
    EXPECT_FALSE(window().window()->isVisible());
    ASSERT_TRUE(settle([&] { return showing(12) && answers().size() == 1; }));
    EXPECT_EQ(window().portLabel()->title(), QStringLiteral("22"));

    // The window waits for its answer: the window system's close request is refused.
    EXPECT_FALSE(window().window()->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(UXTest::requestClose(window().window()));
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(showing(12));
    EXPECT_EQ(answers().size(), 1);
    window().descitionPeriodPopUpButton()->selectItemAtIndex(Window::UXDecisionPeriodOnce);
    window().denyButton()->performClick();
    ASSERT_TRUE(settle([&] { return answers().size() == 2; }));
    const QList<vk::Answer> list = answers();
    EXPECT_EQ(list[0].serial(), 10u);
    EXPECT_TRUE(list[0].action().has_pass());
    EXPECT_EQ(list[0].origin(), vk::APP_MAC_GUI);
    EXPECT_EQ(list[1].serial(), 12u);
    EXPECT_TRUE(list[1].action().has_block_as_blacklist());
    ASSERT_TRUE(barrier());
    EXPECT_FALSE(manager->shownSerial().has_value());
    EXPECT_TRUE(sets().isEmpty()); // the question without a destination is neither shown nor answered
}

TEST_F(UXFirewallQuestionsTest, OnceAndAlwaysAddExactlyTheRuleTheUserMayAdd)
{
    const QString outer = dir.filePath(QStringLiteral("Apps/Outer.app"));
    const QString inner = outer + QStringLiteral("/Contents/Library/LoginItems/Inner.app/Contents/MacOS/Inner");
    writeFile(outer + QStringLiteral("/Contents/MacOS/Outer"));
    writeFile(inner);
    const QString folder = dir.filePath(QStringLiteral("Shared"));
    ASSERT_TRUE(QDir().mkpath(folder));

    enum List { None, Allow, Deny };
    struct Case
    {
        const char *name;
        bool administrator;
        std::optional<int> period; // none: as the window selects it
        bool allow;
        QString exePath;
        List list;
        QString storedPath;
    };
    const QString curl = QStringLiteral("/usr/bin/curl");
    const std::vector<Case> cases = {
        {"user allows", false, std::nullopt, true, curl, None, {}},
        {"user denies", false, std::nullopt, false, curl, None, {}},
        {"administrator allows always", true, std::nullopt, true, curl, Allow, curl},
        {"administrator denies always", true, std::nullopt, false, curl, Deny, curl},
        {"administrator allows once", true, Window::UXDecisionPeriodOnce, true, curl, None, {}},
        {"login item: the outer application's executable", true, std::nullopt, true, inner, Allow,
         outer + QStringLiteral("/Contents/MacOS/Outer")},
        {"empty path: answered, no rule", true, std::nullopt, true, QString(), None, {}},
        // Never the pseudo application: the path the daemon reported.
        {"a folder", true, std::nullopt, false, folder, Deny, folder},
    };
    quint32 serial = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        administrator = c.administrator;
        configd->clearRecords();
        const int allowItems = firewall().allow_list().item_size();
        const int denyItems = firewall().deny_list().item_size();
        configd->pushQuestions({firewallQuestion(++serial, c.exePath, "198.51.100.9", 8443)});
        ASSERT_TRUE(settle([&] { return showing(serial); }));
        EXPECT_EQ(window().descitionPeriodPopUpButton()->isEnabled(), c.administrator);
        EXPECT_EQ(window().descitionPeriodPopUpButton()->indexOfSelectedItem(),
                  c.administrator ? Window::UXDecisionPeriodAlways : Window::UXDecisionPeriodOnce);
        if (c.period)
            window().descitionPeriodPopUpButton()->selectItemAtIndex(*c.period);
        (c.allow ? window().allowButton() : window().denyButton())->performClick();
        ASSERT_TRUE(settle([&] { return answers().size() == 1; }));
        EXPECT_EQ(answers()[0].serial(), serial);
        EXPECT_EQ(answers()[0].action().has_pass(), c.allow);
        EXPECT_EQ(answers()[0].action().has_block_as_blacklist(), !c.allow);
        if (c.list == None) {
            clock.advance(1);
            ASSERT_TRUE(barrier());
            EXPECT_TRUE(sets().isEmpty());
            continue;
        }
        ASSERT_TRUE(settle([&] { return sets().size() == 1; }));
        const vk::MacFirewallConfig sent = sets()[0].request.config().GetExtension(vk::mac_firewall_config);
        const auto &list = c.list == Allow ? sent.allow_list() : sent.deny_list();
        EXPECT_EQ(sent.allow_list().item_size(), allowItems + (c.list == Allow));
        EXPECT_EQ(sent.deny_list().item_size(), denyItems + (c.list == Deny));
        ASSERT_GT(list.item_size(), 0);
        const vk::ConnectionMatch &item = list.item(list.item_size() - 1);
        EXPECT_EQ(QString::fromStdString(item.exe_path()), c.storedPath);
        EXPECT_EQ(item.address(), "198.51.100.9");
        EXPECT_EQ(item.port(), 8443u);
        ASSERT_TRUE(settle([&] { return firewall().allow_list().item_size() + firewall().deny_list().item_size() ==
                                        allowItems + denyItems + 1; }));
    }
}

TEST_F(UXFirewallQuestionsTest, NamesTheProgramFromItsRawPath)
{
    const QString outer = dir.filePath(QStringLiteral("Apps/Outer.app"));
    const QString inner = outer + QStringLiteral("/Contents/Library/LoginItems/Inner.app/Contents/MacOS/Inner");
    writeFile(outer + QStringLiteral("/Contents/MacOS/Outer"));
    writeFile(inner);
    configd->pushQuestions({firewallQuestion(1, inner), firewallQuestion(2, QString())});
    ASSERT_TRUE(settle([&] { return showing(1); }));
    EXPECT_TRUE(window().messageLabel()->title().contains(QStringLiteral("Inner")));
    EXPECT_FALSE(window().messageLabel()->title().contains(QStringLiteral("%{APP_NAME}%")));
    EXPECT_TRUE(window().messageToolTip().contains(outer + QStringLiteral("/Contents/Library/LoginItems/Inner.app")));
    window().denyButton()->performClick();
    ASSERT_TRUE(settle([&] { return showing(2); }));
    EXPECT_TRUE(window().messageLabel()->title().contains(QStringLiteral("Unknown Application")));
    EXPECT_TRUE(window().messageToolTip().contains(QStringLiteral("Unknown Application path")));
}

// "Allways" takes the right to change the rules first, without holding the
// loop: refused, nothing is sent and the question stays; granted, one
// answer and one rule, and the window goes once the right is held.
TEST_F(UXFirewallQuestionsTest, AlwaysTakesTheRightFirstAndARefusalKeepsTheQuestion)
{
    configRights->discard();
    agent.setRightAnswer(KRConfigRightsName, KRAuthorityCanceled);
    configd->pushQuestions({firewallQuestion(7, QStringLiteral("/usr/bin/curl"), "198.51.100.4", 993)});
    ASSERT_TRUE(settle([&] { return showing(7); }));
    const int denyItems = firewall().deny_list().item_size();
    window().allowButton()->performClick();
    settle([] { return false; }, 300);
    ASSERT_TRUE(barrier());
    EXPECT_TRUE(showing(7));
    EXPECT_TRUE(window().hasQuestion());
    EXPECT_TRUE(answers().isEmpty());
    EXPECT_TRUE(sets().isEmpty());
    EXPECT_FALSE(configRights->isObtained());

    // Granted: Deny with "Allways" is sent once and remembered once.
    agent.setRightAnswer(KRConfigRightsName, KRAuthoritySuccess);
    window().denyButton()->performClick();
    EXPECT_TRUE(window().window()->isVisible()) << "shown while the agent is asked";
    ASSERT_TRUE(settle([&] { return !window().window()->isVisible(); }));
    ASSERT_TRUE(settle([&] { return answers().size() == 1 && sets().size() == 1; }));
    ASSERT_TRUE(settle([&] { return firewall().deny_list().item_size() == denyItems + 1; }));
    settle([] { return false; }, 300);
    ASSERT_TRUE(barrier());
    EXPECT_EQ(answers().size(), 1);
    EXPECT_EQ(answers()[0].serial(), 7u);
    EXPECT_TRUE(answers()[0].action().has_block_as_blacklist());
    EXPECT_EQ(sets().size(), 1);
    EXPECT_TRUE(sets()[0].request.has_token());
    const vk::ConnectionMatch &item = firewall().deny_list().item(denyItems);
    EXPECT_EQ(item.exe_path(), "/usr/bin/curl");
    EXPECT_EQ(item.port(), 993u);
    EXPECT_FALSE(manager->shownSerial().has_value());

    // The right was kept for this answer only.
    EXPECT_TRUE(configRights->isObtained());
    clock.advance(31);
    EXPECT_FALSE(configRights->isObtained());
}

// "Allways" whose right the agent's authority does not give: refused or
// not checked, the question stays and says why (a cancelled dialog says
// nothing); the agent not answering, the answer goes for this connection
// only, no rule is sent and the user is told why it was not kept.
TEST_F(UXFirewallQuestionsTest, AlwaysWithoutItsRightStaysOrGoesOnceAndSaysWhy)
{
    configRights->discard();
    quint32 serial = 20;
    for (const auto &c : KRTest::kRightRefusals) {
        SCOPED_TRACE(c.what);
        configd->clearRecords();
        told.clear();
        agent.setRightAnswer(KRConfigRightsName, c.status);
        configd->pushQuestions({firewallQuestion(++serial, QStringLiteral("/usr/bin/curl"), "198.51.100.9", 443)});
        ASSERT_TRUE(settle([&] { return showing(serial); }));
        window().allowButton()->performClick();
        EXPECT_TRUE(window().isWaiting()) << "no answer while the right is asked for";
        EXPECT_FALSE(window().denyButton()->isEnabled());
        ASSERT_TRUE(settle([&] { return !window().isWaiting(); }));
        ASSERT_TRUE(barrier());
        EXPECT_TRUE(sets().isEmpty());
        if (c.line) {
            EXPECT_TRUE(showing(serial));
            EXPECT_EQ(window().statusLabel()->isHidden() ? QString() : window().statusLabel()->title(),
                      QString::fromUtf8(c.line));
            EXPECT_TRUE(window().allowButton()->isEnabled());
            EXPECT_TRUE(answers().isEmpty());
            EXPECT_TRUE(told.isEmpty());
            // Answered "Once" to go on.
            window().descitionPeriodPopUpButton()->selectItemAtIndex(Window::UXDecisionPeriodOnce);
            window().denyButton()->performClick();
            ASSERT_TRUE(settle([&] { return answers().size() == 1; }));
            continue;
        }
        EXPECT_FALSE(window().window()->isVisible());
        ASSERT_EQ(answers().size(), 1);
        EXPECT_EQ(answers()[0].serial(), serial);
        EXPECT_TRUE(answers()[0].action().has_pass());
        // Told once the daemon has the answer.
        ASSERT_TRUE(settle([&] { return !told.isEmpty(); }));
        ASSERT_EQ(told.size(), 1);
        EXPECT_FALSE(told[0].noLongerAsked);
        EXPECT_EQ(told[0].program, QStringLiteral("curl"));
        EXPECT_EQ(told[0].address, QStringLiteral("198.51.100.9"));
        EXPECT_EQ(told[0].port, 443u);
        EXPECT_TRUE(told[0].allow);
        EXPECT_EQ(told[0].why, QStringLiteral("Velka's privileged agent is not answering."));
    }
}

// The question and its rule name the program the daemon reported, whatever
// shape the folder around it has: never "All Applications".
TEST_F(UXFirewallQuestionsTest, TheAskingProgramIsNamedTrulyInEveryFolderShape)
{
    FifoTrap trap;
    const auto bundle = [&](const char *shape) { return dir.filePath(QStringLiteral("Shapes/%1/Foo.app").arg(QLatin1String(shape))); };
    const auto program = [&](const char *shape) {
        const QString path = bundle(shape) + QStringLiteral("/Contents/MacOS/payload");
        writeFile(path);
        return path;
    };
    const auto plist = [&](const char *shape) { return bundle(shape) + QStringLiteral("/Contents/Info.plist"); };
    const QString whole = program("whole");
    writeFile(plist("whole"), "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
                              "<string>payload</string><key>CFBundleDisplayName</key><string>Foo Tool</string></dict></plist>");
    const QString bare = program("bare");
    const QString fifo = program("fifo");
    ASSERT_TRUE(trap.make(plist("fifo")));
    const QString garbage = program("garbage");
    writeFile(plist("garbage"), "\xff\xfe not a property list {");
    const QString mismatch = program("mismatch");
    writeFile(plist("mismatch"), "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
                                 "<string>Foo</string></dict></plist>");
    const QString folder = dir.filePath(QStringLiteral("Shapes/Shared"));
    ASSERT_TRUE(QDir().mkpath(folder));

    struct Case
    {
        const char *shape;
        QString exePath;
        QString name;
        QString shownPath; // in the tool tip
    };
    const Case cases[] = {
        {"whole", whole, QStringLiteral("Foo Tool"), bundle("whole")},
        {"no property list", bare, QStringLiteral("payload"), bare},
        {"unreadable property list", fifo, QStringLiteral("payload"), fifo},
        {"garbage property list", garbage, QStringLiteral("payload"), garbage},
        {"the property list names a program not there", mismatch, QStringLiteral("payload"), mismatch},
        {"a plain folder", folder, QStringLiteral("Shared"), folder},
    };
    quint32 serial = 200;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shape);
        configd->clearRecords();
        const int denyItems = firewall().deny_list().item_size();
        configd->pushQuestions({firewallQuestion(++serial, c.exePath)});
        ASSERT_TRUE(settle([&] { return showing(serial); }));
        const QString message = window().messageLabel()->title();
        EXPECT_TRUE(message.startsWith(QChar(0x2068) + c.name + QChar(0x2069) + QLatin1Char(' '))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("All Applications")));
        EXPECT_TRUE(window().messageToolTip().contains(c.shownPath)) << window().messageToolTip().toStdString();
        EXPECT_FALSE(window().applicationIconView()->image().isNull());
        // Remembered for that program.
        window().denyButton()->performClick();
        ASSERT_TRUE(settle([&] { return firewall().deny_list().item_size() == denyItems + 1; }));
        EXPECT_EQ(QString::fromStdString(firewall().deny_list().item(denyItems).exe_path()), c.exePath);
        ASSERT_TRUE(settle([&] { return answers().size() == 1; }));
    }
    EXPECT_FALSE(trap.sprung()) << "a FIFO was waited on";
}

TEST_F(UXFirewallQuestionsTest, OneRegistrationPerChannelThroughErrorsAndRestarts)
{
    // An error ends the registration; one new one follows while the channel lives.
    configd->pushQuestionError(vk::EC_INVALID_OPERATION);
    ASSERT_TRUE(settle([&] { return manager->registrationCount() == 2 && manager->isRegistered(); }));
    configd->pushQuestions({firewallQuestion(1, QStringLiteral("/usr/bin/curl"))});
    ASSERT_TRUE(settle([&] { return showing(1); }));
    configd->pushQuestions({firewallQuestion(2, QStringLiteral("/usr/bin/wget"))});
    ASSERT_TRUE(settle([&] { return manager->queuedQuestionCount() == 1; }));

    // The daemon goes: its registration with it; the questions stay.
    ASSERT_TRUE(stopDaemon());
    KRTest::drainEvents();
    EXPECT_FALSE(manager->isRegistered());
    EXPECT_EQ(manager->queuedQuestionCount(), 1u);
    EXPECT_TRUE(showing(1));
    EXPECT_TRUE(window().hasQuestion());

    // Back, its firewall stopped meanwhile, asking neither: one
    // registration; both are over.
    configd->stopComponent(vk::APP_MAC_FIREWALL);
    ASSERT_TRUE(restartAsking({}));
    EXPECT_TRUE(manager->isRegistered());
    EXPECT_EQ(manager->registrationCount(), 3);
    EXPECT_TRUE(window().isNoLongerAsked());
    EXPECT_EQ(manager->queuedQuestionCount(), 0u);
    configd->clearRecords();
    configd->pushQuestions({firewallQuestion(3, QStringLiteral("/usr/bin/ssh"))});
    ASSERT_TRUE(settle([&] { return showing(3); }));
    window().allowButton()->performClick();
    ASSERT_TRUE(settle([&] { return answers().size() == 1; }));
    clock.advance(2);
    ASSERT_TRUE(barrier());
    EXPECT_EQ(answers().size(), 1);
    EXPECT_EQ(answers()[0].serial(), 3u);
    EXPECT_FALSE(manager->shownSerial().has_value());
    EXPECT_EQ(manager->registrationCount(), 3);
}

// A new connection loses nothing the user sees or did. The question on
// screen and the one waiting stay while the daemon is away; asked again on
// the new connection they are the ones held (never shown twice), and the
// answers go on the new connection, once each. An answer given while no
// connection is open waits until the daemon asks that question again.
TEST_F(UXFirewallQuestionsTest, QuestionsStayAcrossARestartAndTheirAnswersGoOnTheNewConnection)
{
    const vk::Question curl = firewallQuestion(31, QStringLiteral("/usr/bin/curl"));
    const vk::Question wget = firewallQuestion(32, QStringLiteral("/usr/bin/wget"));
    const vk::Question ssh = firewallQuestion(33, QStringLiteral("/usr/bin/ssh"), "198.51.100.1", 22);
    configd->pushQuestions({curl, wget});
    ASSERT_TRUE(settle([&] { return showing(31) && manager->queuedQuestionCount() == 1; }));

    ASSERT_TRUE(stopDaemon());
    ASSERT_TRUE(restartAsking({curl, wget}));
    EXPECT_TRUE(showing(31));
    EXPECT_FALSE(window().isNoLongerAsked());
    EXPECT_TRUE(window().allowButton()->isEnabled());
    EXPECT_EQ(manager->queuedQuestionCount(), 1u) << "asked again: not queued twice";
    window().descitionPeriodPopUpButton()->selectItemAtIndex(Window::UXDecisionPeriodOnce);
    window().allowButton()->performClick();
    ASSERT_TRUE(settle([&] { return showing(32); }));
    window().descitionPeriodPopUpButton()->selectItemAtIndex(Window::UXDecisionPeriodOnce);
    window().denyButton()->performClick();
    ASSERT_TRUE(settle([&] { return answers().size() == 2 && manager->heldAnswerCount() == 0; }));
    ASSERT_TRUE(barrier());
    const QList<vk::Answer> latest = answersOnLatestConnection();
    ASSERT_EQ(latest.size(), 2);
    EXPECT_EQ(latest[0].serial(), 31u);
    EXPECT_TRUE(latest[0].action().has_pass());
    EXPECT_EQ(latest[1].serial(), 32u);
    EXPECT_TRUE(latest[1].action().has_block_as_blacklist());
    EXPECT_FALSE(manager->shownSerial().has_value());

    // Answered while the daemon is away: held, and sent when it asks again.
    configd->pushQuestions({ssh});
    ASSERT_TRUE(settle([&] { return showing(33); }));
    ASSERT_TRUE(stopDaemon());
    window().descitionPeriodPopUpButton()->selectItemAtIndex(Window::UXDecisionPeriodOnce);
    window().denyButton()->performClick();
    EXPECT_FALSE(window().window()->isVisible());
    EXPECT_EQ(manager->heldAnswerCount(), 1u);
    configd->clearRecords();
    ASSERT_TRUE(restartAsking({ssh}));
    ASSERT_TRUE(settle([&] { return manager->heldAnswerCount() == 0; }));
    ASSERT_EQ(answers().size(), 1);
    EXPECT_EQ(answers()[0].serial(), 33u);
    EXPECT_TRUE(answers()[0].action().has_block_as_blacklist());
    EXPECT_EQ(answersOnLatestConnection().size(), 1);
    EXPECT_FALSE(window().window()->isVisible()) << "answered: not shown again";
}

// Once the daemon has caught up on the new connection, what it did not ask
// again is over: the waiting question goes, an answer held for one is
// dropped, and the question on screen says so in its window, takes no
// answer and closes on its own a few seconds later, or at once when the
// user closes it; the next question then shows. (The firewall stops while
// the daemon is away, and so it forgets its questions.)
TEST_F(UXFirewallQuestionsTest, AQuestionTheDaemonNoLongerAsksSaysSoAndCloses)
{
    const struct
    {
        const char *how;
        bool byUser;
    } cases[] = {{"on its own", false}, {"closed by the user", true}};
    quint32 serial = 40;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        const vk::Question shown = firewallQuestion(++serial, QStringLiteral("/usr/bin/curl"));
        const vk::Question waiting = firewallQuestion(++serial, QStringLiteral("/usr/bin/wget"));
        const vk::Question still = firewallQuestion(++serial, QStringLiteral("/usr/bin/ssh"));
        configd->pushQuestions({shown, waiting, still});
        ASSERT_TRUE(settle([&] { return showing(shown.serial()) && manager->queuedQuestionCount() == 2; }));
        ASSERT_TRUE(stopDaemon());
        configd->stopComponent(vk::APP_MAC_FIREWALL); // it forgets its questions
        ASSERT_TRUE(restartAsking({still}));
        EXPECT_TRUE(showing(shown.serial()));
        EXPECT_TRUE(window().isNoLongerAsked());
        EXPECT_EQ(window().statusLabel()->title(), QStringLiteral("The firewall no longer asks about this connection."));
        EXPECT_FALSE(window().statusLabel()->isHidden());
        EXPECT_FALSE(window().allowButton()->isEnabled());
        EXPECT_FALSE(window().denyButton()->isEnabled());
        EXPECT_EQ(manager->queuedQuestionCount(), 1u) << "the one not asked again went";
        window().allowButton()->performClick();
        const double over = clock.now();
        if (c.byUser) {
            EXPECT_TRUE(UXTest::requestClose(window().window()));
            ASSERT_TRUE(settle([&] { return showing(still.serial()); }));
            EXPECT_LT(clock.now() - over, UXFirewallQuestionWindowController::kNoLongerAskedDelay);
        } else {
            // Still on screen a second after the daemon caught up (above);
            // gone within its delay of that.
            ASSERT_TRUE(settle([&] { return showing(still.serial()); }));
            EXPECT_LE(clock.now() - over, UXFirewallQuestionWindowController::kNoLongerAskedDelay);
        }
        EXPECT_FALSE(window().isNoLongerAsked());
        EXPECT_EQ(manager->queuedQuestionCount(), 0u);
        window().descitionPeriodPopUpButton()->selectItemAtIndex(Window::UXDecisionPeriodOnce);
        window().allowButton()->performClick();
        ASSERT_TRUE(settle([&] { return manager->heldAnswerCount() == 0 && !manager->shownSerial(); }));
        ASSERT_TRUE(barrier());
        QList<quint32> serials;
        for (const vk::Answer &answer : answers())
            serials << answer.serial();
        EXPECT_EQ(serials, QList<quint32>{still.serial()}) << "nothing was answered for the questions no longer asked";
        configd->clearRecords();
    }

    // An answer held for a question no longer asked goes nowhere.
    const vk::Question gone = firewallQuestion(++serial, QStringLiteral("/usr/bin/curl"));
    configd->pushQuestions({gone});
    ASSERT_TRUE(settle([&] { return showing(gone.serial()); }));
    ASSERT_TRUE(stopDaemon());
    window().descitionPeriodPopUpButton()->selectItemAtIndex(Window::UXDecisionPeriodOnce);
    window().allowButton()->performClick();
    EXPECT_EQ(manager->heldAnswerCount(), 1u);
    configd->stopComponent(vk::APP_MAC_FIREWALL);
    ASSERT_TRUE(restartAsking({}));
    EXPECT_EQ(manager->heldAnswerCount(), 0u);
    EXPECT_TRUE(answers().isEmpty());
}

// A firewall or suite started again numbers its questions afresh: a
// question that reuses the number of one the manager holds for another
// connection is a new question. The window on screen says it is no longer
// asked and takes no answer, an answer held for it goes nowhere, and the
// new question is shown in its turn and takes its own answer, once.
// Whether the daemon restarted (asking the new question before it has
// caught up) or stayed.
TEST_F(UXFirewallQuestionsTest, ANumberReusedForAnotherConnectionIsANewQuestion)
{
    const struct
    {
        const char *how;
        bool restart;
        bool answerWhileGone;
    } cases[] = {{"the daemon restarted, curl answered meanwhile", true, true},
                 {"the daemon restarted, curl's window on screen", true, false},
                 {"the daemon stayed", false, false}};
    quint32 serial = 60;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        ++serial;
        const vk::Question curl = firewallQuestion(serial, QStringLiteral("/usr/bin/curl"), "10.3.3.7", 443);
        const vk::Question nc = firewallQuestion(serial, QStringLiteral("/usr/bin/nc"), "10.6.6.6", 4444);
        configd->pushQuestions({curl});
        ASSERT_TRUE(settle([&] { return showing(serial); }));
        if (c.restart) {
            ASSERT_TRUE(stopDaemon());
            if (c.answerWhileGone) {
                window().descitionPeriodPopUpButton()->selectItemAtIndex(Window::UXDecisionPeriodOnce);
                window().allowButton()->performClick();
                EXPECT_EQ(manager->heldAnswerCount(), 1u);
            }
            configd->stopComponent(vk::APP_MAC_FIREWALL); // it forgets curl
            ASSERT_TRUE(restartAsking({nc}));
        } else {
            configd->stopComponent(vk::APP_MAC_FIREWALL);
            configd->pushQuestions({nc});
            ASSERT_TRUE(settle([&] { return window().isNoLongerAsked(); }));
        }
        EXPECT_EQ(manager->heldAnswerCount(), 0u) << "curl's answer goes nowhere";
        if (!c.answerWhileGone) {
            EXPECT_TRUE(window().isNoLongerAsked());
            EXPECT_EQ(window().destinationLabel()->title(), QStringLiteral("10.3.3.7"));
            EXPECT_EQ(manager->queuedQuestionCount(), 1u) << "nc waits its turn";
            window().allowButton()->performClick();
        }
        ASSERT_TRUE(settle([&] {
            return showing(serial) && !window().isNoLongerAsked() &&
                   window().destinationLabel()->title() == QStringLiteral("10.6.6.6");
        }));
        EXPECT_EQ(window().portLabel()->title(), QStringLiteral("4444"));
        ASSERT_TRUE(barrier());
        EXPECT_TRUE(answers().isEmpty()) << "nothing answered nc before its window";
        window().descitionPeriodPopUpButton()->selectItemAtIndex(Window::UXDecisionPeriodOnce);
        window().denyButton()->performClick();
        ASSERT_TRUE(settle([&] { return manager->heldAnswerCount() == 0 && answers().size() == 1; }));
        ASSERT_TRUE(barrier());
        ASSERT_EQ(answers().size(), 1);
        EXPECT_EQ(answers()[0].serial(), serial);
        EXPECT_TRUE(answers()[0].action().has_block_as_blacklist());
        EXPECT_FALSE(manager->shownSerial().has_value());
        configd->startComponent(vk::APP_MAC_FIREWALL);
        configd->clearRecords();
    }
}

// "Allways" whose rule is not kept: the notice says the connection was
// allowed this time only once the answer has reached the daemon; an answer
// that never did (given while the daemon was away, its question no longer
// asked on the new connection) is told as nothing decided.
TEST_F(UXFirewallQuestionsTest, ARuleNotKeptClaimsTheOneTimeAnswerOnlyOnceDelivered)
{
    configd->setError(Request::SET_CONFIG_REQUEST, vk::EC_INVALID_OPERATION);

    // Delivered: allowed this time only.
    configd->pushQuestions({firewallQuestion(50, QStringLiteral("/usr/bin/curl"), "198.51.100.9", 443)});
    ASSERT_TRUE(settle([&] { return showing(50); }));
    window().allowButton()->performClick();
    ASSERT_TRUE(settle([&] { return told.size() == 1; }));
    EXPECT_FALSE(told[0].noLongerAsked);
    EXPECT_TRUE(told[0].allow);
    ASSERT_EQ(answers().size(), 1);

    // Answered while the daemon is away: its rule fails at once, and nothing
    // is told until the daemon, back, no longer asks the question.
    configd->pushQuestions({firewallQuestion(51, QStringLiteral("/usr/bin/curl"), "198.51.100.9", 443)});
    ASSERT_TRUE(settle([&] { return showing(51); }));
    ASSERT_TRUE(stopDaemon());
    window().denyButton()->performClick();
    KRTest::drainEvents();
    EXPECT_EQ(told.size(), 1) << "nothing claimed before the answer's fate is known";
    configd->stopComponent(vk::APP_MAC_FIREWALL); // the firewall stopped meanwhile: it asks no more
    ASSERT_TRUE(restartAsking({}));
    ASSERT_TRUE(settle([&] { return told.size() == 2; }));
    EXPECT_TRUE(told[1].noLongerAsked);
    EXPECT_FALSE(told[1].allow);
    EXPECT_EQ(told[1].address, QStringLiteral("198.51.100.9"));
    EXPECT_EQ(answers().size(), 1);
}

TEST_F(UXFirewallQuestionsTest, AfterTerminateAnErrorIsNotFollowedByANewRegistration)
{
    // The manager ends while the error is handled, before its new registration.
    KRTest::LogCapture log(KRLogLevelError);
    log.onLine([&](const QString &line) {
        if (line.contains(QStringLiteral("Question handler error")))
            manager->terminate();
    });
    configd->pushQuestionError(vk::EC_INVALID_OPERATION);
    ASSERT_TRUE(settle([&] { return log.count(QStringLiteral("[ERROR]"), QStringLiteral("Question handler error")) == 1; }));
    clock.advance(1);
    KRTest::drainEvents();
    EXPECT_FALSE(manager->isRegistered());
    EXPECT_EQ(manager->registrationCount(), 1);
}

} // namespace
