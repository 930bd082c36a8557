// The net-incident notifications against the configuration-daemon client on
// a fake channel: texts, per-host suppression, the two switches, clicks, and
// exactly one registration through errors and reconnections.
#include "tests/KR/configd/ConfigDClientFakes.h"

#include "KR/agent/KRAdminRights.h"
#include "KR/configd/KRConfigD.h"
#include "base/KRError.h"
#include "tools/fakes/ux/UXFakeUserNotificationCenter.h"
#include "UX/notifications/UXNetIncidentsNotificationManager.h"
#include "UX/toolkit/UXWorkspace.h"
#include "platform/KRFakeAuthority.h"
#include "platform/KRFakeScheduler.h"
#include "platform/KRFakeSoundPlayer.h"
#include "platform/KRInstalled.h"
#include "schema/incident.pb.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

const QString kBlocked = QStringLiteral("Download blocked");

// The category is the only reason given here, so the defaults make a plain category block and a
// test has to vary nothing but the URL.
vk::NetIncident categoryBlock(const QString &url, vk::UrlCategory category = vk::UC_GAMBLING)
{
    vk::NetIncident incident;
    incident.set_origin(vk::APP_GATED);
    incident.set_origin_pid(7);
    vk::HttpBlock *block = incident.mutable_http_block();
    block->set_url(url.toStdString());
    block->set_direction(vk::HttpBlock::RESPONSE);
    block->set_bytes_passed_over(0);
    block->set_category(category);
    return incident;
}

// Starts from a category block and adds a scan report with one virus. The notification then shows
// a Threat line where the Category line would be, and a click on it opens a page, which a click on
// a category block does not.
vk::NetIncident threatBlock(const QString &url, const QString &name)
{
    vk::NetIncident incident = categoryBlock(url);
    vk::ScanReport *report = incident.mutable_http_block()->mutable_report();
    report->set_object(url.toStdString());
    vk::Virus *virus = report->add_virus();
    virus->set_type(vk::SE_KNOWN_VIRUS);
    virus->set_name(name.toStdString());
    return incident;
}

// Joins a real client and a real manager through a fake channel. An incident goes in at the
// channel, passes the client and the manager, and is observed at the fake notification centre, the
// sound player and the list of opened URLs. Time moves only when a test advances the clock.
// Members are destroyed in reverse order, so whatever is passed on by raw pointer or reference is
// declared before its user.
class NetIncidentsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Program URLs are collected in opened instead of being acted on, so a test can compare
        // the whole list after a click.
        workspace.setProgramURLHandler([this](const QUrl &url) { opened << url.toString(); });
        client = KRConfigD::create({agent, channels.factory(), configRights, adminRights});
        // The client becomes ready through the event loop; the manager is made only then, and from
        // here on channel() has a channel to return.
        ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
        manager = UXNetIncidentsNotificationManager::create(client);
        manager->setNotificationsEnabled(true);
        manager->setSoundEnabled(true);
        // The manager's registration also arrives asynchronously. An incident sent before it would
        // find no subscriber, and the test would fail for the wrong reason.
        ASSERT_TRUE(KRTest::waitFor([&] { return channel().incidentSubscriberCount(vk::APP_GATED) == 1; }));
    }

    // The manager ends while the client it was created with is still held here. The last test has
    // already terminated it, so terminate() must bear a second call.
    void TearDown() override
    {
        manager->terminate();
        manager.reset();
        client.reset();
    }

    // The newest channel. Each reconnection makes another one, so call this anew instead of
    // keeping the reference.
    FakeConfigDChannel &channel() { return *channels.last(); }

    // Sends it and lets the manager handle it on its later turn.
    void send(const vk::NetIncident &incident)
    {
        channel().notifyIncident(incident);
        KRTest::drainEvents();
    }

    KRFakeScheduler clock;
    KRFakeAuthority authority{false};
    std::shared_ptr<KRAdminRights> configRights = std::make_shared<KRAdminRights>(KRConfigRightsName, &authority);
    std::shared_ptr<KRAdminRights> adminRights = std::make_shared<KRAdminRights>(KRAdminRightsName, &authority);
    std::shared_ptr<FakeConfigDAgent> agent = std::make_shared<FakeConfigDAgent>();
    FakeChannelFactory channels;
    std::shared_ptr<KRConfigD> client;
    KRFakeSoundPlayer sounds;
    std::shared_ptr<UXFakeUserNotificationCenter> centre = std::make_shared<UXFakeUserNotificationCenter>();
    KRInstalled<UXUserNotificationCenter> installed{centre.get()};
    UXWorkspace workspace;
    UXWorkspaceScope workspaceScope{workspace};
    QStringList opened;
    std::shared_ptr<UXNetIncidentsNotificationManager> manager;
};

TEST_F(NetIncidentsTest, CategoryAndThreatBlocksSayWhereFromAndWhy)
{
    send(categoryBlock(QStringLiteral("http://casino.example/x.zip")));
    ASSERT_EQ(centre->delivered().size(), 1);
    EXPECT_EQ(centre->delivered().front()->title(), kBlocked);
    // U+2068 and U+2069 isolate the URL, so that its writing direction cannot reorder the text
    // around it.
    EXPECT_EQ(centre->delivered().front()->informativeText(),
              QStringLiteral(u"Source: \u2068http://casino.example/x.zip\u2069\nCategory: Gambling"));
    EXPECT_FALSE(centre->delivered().front()->actionButtonTitle());
    EXPECT_EQ(sounds.played(), QStringList{"cured"});
    centre->activate(centre->delivered().front(), UXUserNotificationActivationTypeContentsClicked);
    EXPECT_TRUE(opened.isEmpty()) << "a category block's click does nothing";

    send(threatBlock(QStringLiteral("https://dl.example/get?a=1&b=2"), QStringLiteral("<img src=x>&b")));
    ASSERT_EQ(centre->delivered().size(), 2);
    EXPECT_EQ(centre->delivered().last()->informativeText(),
              QStringLiteral(u"Source: \u2068https://dl.example/get?a=1&b=2\u2069\nThreat: \u2068<img src=x>&b\u2069"))
        << "plain text: the centre escapes it for the service";
    centre->activate(centre->delivered().last(), UXUserNotificationActivationTypeContentsClicked);
    // The list is compared whole, so this also shows that the earlier click on the category block
    // added nothing.
    EXPECT_EQ(opened, QStringList{"velka://threats"});

    const QList<std::pair<int, QString>> categories{
        {vk::UC_INFECTION_SOURCE, "Known infection source"}, {vk::UC_FREE_EMAIL, "Email"},
        {vk::UC_OWNERS_NOTICE, "Due to a notice from the copyright owner"}, {vk::UC_BLACK_LIST, "Black list"},
        {99, ""}};
    for (const auto &[category, text] : categories)
        EXPECT_EQ(UXNetIncidentsNotificationManager::categoryText(category), text) << category;
}

TEST_F(NetIncidentsTest, OneHostIsNotifiedOnceWhileItKeepsBeingBlocked)
{
    const QString url = QStringLiteral("http://ads.example/banner.js");
    // The blocks fall at 0, 1, 2, 3 and 4 s, and the last advance leaves the clock at 5 s. Three
    // more seconds make it 8 s, hence 4 s after the fifth block.
    for (int i = 0; i < 5; ++i) {
        send(categoryBlock(url));
        clock.advance(1);
    }
    EXPECT_EQ(centre->deliveredCount(kBlocked), 1) << "five blocks a second apart";
    clock.advance(3); // 4 s after the fifth
    send(categoryBlock(url));
    EXPECT_EQ(centre->deliveredCount(kBlocked), 2);

    send(categoryBlock(QStringLiteral("http://one.example/")));
    send(categoryBlock(QStringLiteral("http://two.example/")));
    EXPECT_EQ(centre->deliveredCount(kBlocked), 4) << "two hosts in the same second";

    // This host had a category notice in the same second, so another category block would be held
    // back here. The three threats raise the count from 4 to 7.
    for (int i = 0; i < 3; ++i)
        send(threatBlock(QStringLiteral("http://one.example/x%1").arg(i), QStringLiteral("Worm")));
    EXPECT_EQ(centre->deliveredCount(kBlocked), 7) << "threat blocks are never suppressed";
}

TEST_F(NetIncidentsTest, SwitchesAndIncidentsThatAreNotShown)
{
    manager->setSoundEnabled(false);
    send(categoryBlock(QStringLiteral("http://a.example/")));
    EXPECT_EQ(centre->delivered().size(), 1);
    EXPECT_TRUE(sounds.played().isEmpty()) << "shown silently";

    manager->setNotificationsEnabled(false);
    send(categoryBlock(QStringLiteral("http://b.example/")));
    // Switching on again and draining the events gives a queued incident its chance to appear.
    manager->setNotificationsEnabled(true);
    KRTest::drainEvents();
    EXPECT_EQ(centre->delivered().size(), 1) << "dropped, not queued";

    vk::NetIncident connection;
    connection.set_origin(vk::APP_GATED);
    connection.mutable_connection_block();
    // An empty URL, a host name with a space in it and a block that is not an HTTP block: none of
    // them gives a notification.
    for (const vk::NetIncident &ignored :
         {categoryBlock(QString()), categoryBlock(QStringLiteral("http://bad host/")), connection})
        send(ignored);
    // A good URL alone is not enough: without a reason the block is not shown either.
    vk::NetIncident noReason = categoryBlock(QStringLiteral("http://c.example/"));
    noReason.mutable_http_block()->clear_reason();
    send(noReason);
    EXPECT_EQ(centre->delivered().size(), 1);
}

TEST_F(NetIncidentsTest, ExactlyOneRegistrationThroughErrorsAndReconnections)
{
    KRTest::LogCapture log;
    // A lost connection is no error; anything else is.
    channel().failIncidents(KRIOError(KRIOErrorConnectionReset));
    // Zero at this point shows that the manager does not register again inside the failure itself,
    // but on a later turn of the event loop.
    EXPECT_EQ(channel().incidentSubscriberCount(vk::APP_GATED), 0);
    KRTest::drainEvents();
    EXPECT_EQ(channel().incidentSubscriberCount(vk::APP_GATED), 1) << "registered again at once";
    EXPECT_EQ(log.count(QStringLiteral("[INFO]"), QStringLiteral("NetIncidents handler: connection lost")), 1)
        << log.text().toStdString();
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]")), 0) << log.text().toStdString();
    // Another error is logged as one, yet it leads to a new registration just the same.
    channel().failIncidents(KRIOError(KRIOErrorBadMessage));
    KRTest::drainEvents();
    EXPECT_EQ(channel().incidentSubscriberCount(vk::APP_GATED), 1);
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("NetIncidents handler error:")), 1)
        << log.text().toStdString();

    // Now the whole channel fails, not only the incident subscription. The clock has to be
    // advanced for a delayed reconnection to run, and the last drain lets the manager register on
    // the new channel.
    for (int reconnection = 0; reconnection < 2; ++reconnection) {
        channel().fail(KRIOError(KRIOErrorConnectionReset));
        KRTest::drainEvents();
        clock.advance(1);
        ASSERT_TRUE(KRTest::waitFor([&] { return client->isReady(); }));
        KRTest::drainEvents();
    }
    // The first channel plus one for each of the two reconnections; the incident errors above
    // opened none.
    ASSERT_EQ(channels.channels.size(), 3u);
    EXPECT_EQ(channel().incidentSubscriberCount(vk::APP_GATED), 1);

    // A doubled registration would double these notices. Threat blocks are used because the
    // per-host suppression of category blocks would hide the duplicates.
    for (int i = 0; i < 3; ++i)
        send(threatBlock(QStringLiteral("http://x.example/%1").arg(i), QStringLiteral("Worm")));
    EXPECT_EQ(centre->deliveredCount(kBlocked), 3) << "each incident once";
    // Gives a leftover retry from the earlier failures time to run and add a second registration.
    clock.advance(30);
    KRTest::drainEvents();
    EXPECT_EQ(channel().incidentSubscriberCount(vk::APP_GATED), 1);

    manager->terminate();
    // The subscriber count is read after this incident, so the test leaves open whether the
    // registration ends at terminate() or when the next incident arrives.
    send(threatBlock(QStringLiteral("http://x.example/after"), QStringLiteral("Worm")));
    EXPECT_EQ(centre->deliveredCount(kBlocked), 3);
    EXPECT_EQ(channel().incidentSubscriberCount(vk::APP_GATED), 0) << "answered no more";
}

} // namespace
