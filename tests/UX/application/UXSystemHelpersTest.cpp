// The power-adapter observer, the URL handler and the login-item manager
// over fakes of their system services.
#include "UX/application/UXAutostartManager.h"
#include "UX/application/UXPowerAdapterState.h"
#include "UX/application/UXURLHandler.h"
#include "UX/settings/UXConfig.h"
#include "platform/KRFakePowerSource.h"
#include "platform/KRFakeURLIntake.h"
#include "platform/KRFakeUserDefaults.h"
#include "platform/KRLoginItems.h"
#include "platform/KRPowerSource.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Gives a description that holds only the state key, the one entry these cases vary.
QVariantMap described(const QString &state)
{
    return {{KRPowerSourceStateKey, state}};
}

TEST(UXPowerAdapterState, OnMainsWhenEverySourceIsOrThereIsNone)
{
    const QString ac = KRPowerSourceACValue;
    const QString battery = KRPowerSourceBatteryValue;
    // An empty list counts as mains; otherwise one described source in any state but the mains
    // value makes the answer false. The test is for the mains value, so a text such as "UPS Power"
    // needs no rule of its own.
    struct Case
    {
        QList<QVariantMap> sources;
        bool connected;
    } cases[] = {
        {{}, true},                                       // no battery at all
        {{described(ac)}, true},
        {{described(battery)}, false},
        {{described(ac), described(battery)}, false},     // the second decides
        {{described(ac), QVariantMap(), described(ac)}, true}, // a source without a description is skipped
        {{described(QStringLiteral("UPS Power"))}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UXPowerAdapterState::_connected(c.sources), c.connected) << c.sources.size();
}

TEST(UXPowerAdapterState, SignalsOnlyChangesAndOnceToANewSubscriber)
{
    auto source = std::make_shared<KRFakePowerSource>();
    source->setSources({KRFakePowerSource::battery(true)});
    auto power = UXPowerAdapterState::create(source);
    ASSERT_TRUE(power);
    EXPECT_TRUE(source->isStarted());
    EXPECT_TRUE(power->isConnected());
    QList<bool> seen;
    KRSubscriptions subscriptions;
    // The first call to a new subscriber comes on a later turn of the event loop, so the list
    // stays empty until the events are drained. The signal carries no value; the callback reads
    // the state when it runs.
    subscriptions += power->subscribe([&] { seen << power->isConnected(); });
    EXPECT_TRUE(seen.isEmpty());
    KRTest::drainEvents();
    EXPECT_EQ(seen, QList<bool>{true});

    source->setSources({KRFakePowerSource::battery(false)}); // unplugged
    // The source only says that something may have changed, so the observer has to compare the new
    // answer with its last one. These signals arrive inside notifyChanged, with no drain needed.
    source->notifyChanged();
    source->notifyChanged(); // no change: no signal
    EXPECT_EQ(seen, (QList<bool>{true, false}));
    source->setSources({KRFakePowerSource::battery(true)});
    source->notifyChanged();
    EXPECT_EQ(seen, (QList<bool>{true, false, true}));

    // The subscription still exists here, so the stop also shows that a subscription does not keep
    // the observer alive.
    power.reset();
    EXPECT_FALSE(source->isStarted()) << "the observer's end stops the source";

    auto broken = std::make_shared<KRFakePowerSource>();
    broken->setFailsToStart(true);
    KRTest::LogCapture log(KRLogLevelError);
    EXPECT_FALSE(UXPowerAdapterState::create(broken));
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]")), 1);
}

TEST(UXURLHandler, PassesOnOnlyLinksOfTheProgramsScheme)
{
    auto intake = std::make_shared<KRFakeURLIntake>();
    auto handler = UXURLHandler::create(intake);
    ASSERT_TRUE(handler);
    QList<QUrl> received;
    KRSubscriptions subscriptions;
    subscriptions += handler->subscribe([&](const QUrl &url) { received << url; });
    KRTest::drainEvents();
    EXPECT_TRUE(received.isEmpty()) << "no call at subscription";

    KRTest::LogCapture log(KRLogLevelError);
    intake->receive(QStringLiteral("velka://scan?path=%2Ftmp"));
    intake->receive(QStringLiteral("https://example.com/"));
    intake->receive(QStringLiteral("file:///etc/passwd"));
    intake->receive(QStringLiteral("velka://bad host/\x01"));
    intake->receive(QString());
    intake->receive(QStringLiteral("VELKA:threats"));
    // The expected links are parsed from the same text, and their order counts. The second one
    // shows that the scheme is matched without regard to case and that a link needs no "//".
    EXPECT_EQ(received, (QList<QUrl>{QUrl(QStringLiteral("velka://scan?path=%2Ftmp")),
                                     QUrl(QStringLiteral("VELKA:threats"))}));
    // Of the six texts two pass; the https link, the file link, the malformed one and the empty
    // one each log one error.
    EXPECT_EQ(log.count(QStringLiteral("[ERROR]"), QStringLiteral("dropped")), 4);
    EXPECT_FALSE(log.contains(QStringLiteral("passwd"))) << "the sender's text is not logged";

    handler.reset();
    EXPECT_FALSE(intake->isStarted());
    auto refused = std::make_shared<KRFakeURLIntake>();
    refused->setFailsToStart(true);
    EXPECT_FALSE(UXURLHandler::create(refused));
}

TEST(UXAutostartManager, FollowsTheSettingAtEveryChangeOfTheRecord)
{
    KRFakeUserDefaults defaults;
    auto record = std::make_shared<UXConfig>(defaults);
    bool enabled = true;
    auto items = std::make_shared<KRFakeLoginItems>();
    // The manager gets a callable rather than a value, so it can ask again at each change.
    // Creation itself touches no login item; the first setting is applied on a later turn.
    auto manager = UXAutostartManager::create(record, [&] { return enabled; }, items);
    EXPECT_TRUE(items->calls().isEmpty());
    KRTest::drainEvents();
    EXPECT_EQ(items->calls(), QStringList{QStringLiteral("com.velka.VelkaBasic.LoginLauncher=on")});

    enabled = false;
    // The sound setting has no bearing on the login item. It only makes the record report a
    // change, at which the manager asks the callable again and now gets false.
    record->setSoundEnabled(false); // any write of the record
    KRTest::drainEvents();
    EXPECT_FALSE(items->isEnabled(UXLoginLauncherIdentifier));
    EXPECT_EQ(items->calls().size(), 2);

    manager->terminate();
    // This is a real change, from false to true, so a manager still listening would have made a
    // third call.
    record->setSoundEnabled(true);
    KRTest::drainEvents();
    EXPECT_EQ(items->calls().size(), 2);
}

} // namespace
