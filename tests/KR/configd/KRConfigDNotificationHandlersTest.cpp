/*
 * Drives the notification handlers directly, with no channel or daemon behind them, and checks
 * which registered blocks they call, in what order and with what. A test builds a protobuf answer,
 * hands it to performMessage for dispatch within the call or to asyncPerformMessage for dispatch
 * on a later event-loop turn, then compares a log that the blocks filled. Handlers of information,
 * statistics and configurations keep a latest value that a new registration can ask for; those of
 * events and request completions are checked for who is called and when a registration ends.
 * Blocks write to locals of their test by reference, so pending deliveries have to be awaited
 * before those locals go away.
 */
#include "KR/configd/KRConfigDNotificationHandlers.h"
#include "tests/KR/configd/ConfigDTestSupport.h"
#include "tests/support/TestSupport.h"

#include "schema/mac_gui_config.pb.h"
#include "schema/mac_sentra_config.pb.h"
#include "schema/ncheck_config.pb.h"
#include "schema/root_config.pb.h"

#include <gtest/gtest.h>

using namespace KRConfigDTest;

namespace {

// An app of 0 leaves the field unset, which is how the tests build an item without an application.
// The numbers are cast unchecked to vk::Application; the tables below use 102 for APP_MAC_SENTRA
// and 103 for APP_MAC_FIREWALL.
vk::AppInfo info(int app, int pid)
{
    vk::AppInfo item;
    if (app > 0)
        item.set_app(static_cast<vk::Application>(app));
    item.set_pid(pid);
    return item;
}

// Items are added in list order, and tests depend on it: the later of two items for one
// application becomes the latest value.
Public infoNotification(std::initializer_list<vk::AppInfo> items)
{
    Public message = answer(Public::APPINFO_NOTIFICATION);
    for (const auto &item : items)
        *message.add_appinfo() = item;
    return message;
}

// Records "key:pid" of every call of the info blocks it makes.
struct InfoLog
{
    std::vector<QString> calls;
    // The block's return value decides whether its registration lives on: true keeps it, false
    // ends it after that call. The name and keep are copied into the block but the log is reached
    // through this, so the InfoLog must stay in place while the block can still be called.
    KRAppInfoHandler::Block block(const QString &name, bool keep = true)
    {
        return [this, name, keep](const vk::AppInfo &item) {
            calls.push_back(QStringLiteral("%1:%2").arg(name).arg(item.pid()));
            return keep;
        };
    }
    // One string holds order, repeats and absences together, so a missing or additional call fails
    // the comparison just as a swapped one does.
    QString joined() const { return QStringList(calls.begin(), calls.end()).join(QLatin1Char(' ')); }
};

} // namespace

// Rules of the handlers that keep the latest value, told on information.
TEST(KRConfigDNotificationHandlers, InfoDeliveryReplayAndDecline)
{
    // A row is a script played on a handler and log of its own; expected is the whole log at its
    // end, so calls that a script makes at registration time count too.
    struct Case
    {
        const char *name;
        std::function<void(KRAppInfoHandler &, InfoLog &)> run;
        const char *expected;
    };
    const Case cases[] = {
        {"items go to blocks of their application, in registration order",
         [](KRAppInfoHandler &h, InfoLog &log) {
             h.registerProcessingBlock(log.block("a"), vk::APP_MAC_SENTRA, false);
             h.registerProcessingBlock(log.block("b"), vk::APP_MAC_FIREWALL, false);
             h.registerProcessingBlock(log.block("c"), vk::APP_MAC_SENTRA, false);
             // Dispatch goes item by item, then block by block: pid 1 (102) reaches a and c before
             // pid 2 (103) reaches b, although b was registered between them.
             h.performMessage(infoNotification({info(102, 1), info(103, 2)}));
         },
         "a:1 c:1 b:2"},
        {"a block that declines is not called for a later item of the same notification",
         [](KRAppInfoHandler &h, InfoLog &log) {
             h.registerProcessingBlock(log.block("a", false), vk::APP_MAC_SENTRA, false);
             h.registerProcessingBlock(log.block("b"), vk::APP_MAC_SENTRA, false);
             // Block a returns false for pid 1, so its registration is gone before pid 2 of the
             // same message is looked at. Ending it only after the whole message would log a:2 as
             // well.
             h.performMessage(infoNotification({info(102, 1), info(102, 2)}));
             h.performMessage(infoNotification({info(102, 3)}));
         },
         "a:1 b:1 b:2 b:3"},
        {"an item without app goes to application 1 and is not kept",
         [](KRAppInfoHandler &h, InfoLog &log) {
             h.registerProcessingBlock(log.block("root"), vk::APP_CONFIGD, false);
             h.performMessage(infoNotification({info(0, 9)}));
             // This registration asks for the latest value of application 1. The item without app
             // was delivered there but not stored, so late stays silent.
             h.registerProcessingBlock(log.block("late"), vk::APP_CONFIGD, true);
         },
         "root:9"},
        {"a late subscriber gets the latest value at once, then every new one",
         [](KRAppInfoHandler &h, InfoLog &log) {
             // Two items for 102 leave pid 2 as its latest value, while pid 5 is stored separately
             // under 103. That is why late starts with 2, and plain, which did not ask for the
             // latest, starts with 3.
             h.performMessage(infoNotification({info(102, 1), info(102, 2), info(103, 5)}));
             h.registerProcessingBlock(log.block("late"), vk::APP_MAC_SENTRA, true);
             h.registerProcessingBlock(log.block("plain"), vk::APP_MAC_SENTRA, false);
             h.performMessage(infoNotification({info(102, 3)}));
         },
         "late:2 late:3 plain:3"},
        {"a late subscriber that declines the latest value is never registered",
         [](KRAppInfoHandler &h, InfoLog &log) {
             h.performMessage(infoNotification({info(102, 1)}));
             // The answer to the replay counts like any other: false here means that pid 2 below
             // finds no registration.
             h.registerProcessingBlock(log.block("late", false), vk::APP_MAC_SENTRA, true);
             h.performMessage(infoNotification({info(102, 2)}));
         },
         "late:1"},
        {"without a latest value, retrieve registers without a call",
         [](KRAppInfoHandler &h, InfoLog &log) {
             h.performMessage(infoNotification({info(103, 1)}));
             // The stored pid 1 belongs to 103, so there is nothing to replay for 102. The block's
             // refusal therefore first matters at pid 2, which it still receives.
             h.registerProcessingBlock(log.block("late", false), vk::APP_MAC_SENTRA, true);
             h.performMessage(infoNotification({info(102, 2)}));
         },
         "late:2"},
        {"a failure ends every registration without calling it, latest values stay",
         [](KRAppInfoHandler &h, InfoLog &log) {
             h.registerProcessingBlock(log.block("a"), vk::APP_MAC_SENTRA, false);
             h.performMessage(infoNotification({info(102, 1)}));
             h.flowError(KRIOError(KRIOErrorConnectionReset));
             // No registration is left when pid 2 arrives, yet it is stored: b is called with 2,
             // not with the 1 from before the failure.
             h.performMessage(infoNotification({info(102, 2)}));
             h.registerProcessingBlock(log.block("b"), vk::APP_MAC_SENTRA, true);
         },
         "a:1 b:2"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // Latest values live in the handler, so sharing one between rows would let an earlier
        // row's items be replayed in a later one.
        auto handler = std::make_shared<KRAppInfoHandler>();
        InfoLog log;
        // True before anything is registered: these handlers have to see messages nobody waits
        // for, or a late subscriber would find no latest value.
        EXPECT_TRUE(handler->canHandleMessage());
        row.run(*handler, log);
        EXPECT_EQ(log.joined().toStdString(), row.expected);
    }
}

TEST(KRConfigDNotificationHandlers, StoredAtArrivalDeliveredOnALaterTurn)
{
    auto handler = std::make_shared<KRAppInfoHandler>();
    InfoLog log;
    handler->registerProcessingBlock(log.block("early"), vk::APP_MAC_SENTRA, false);
    Public notification = infoNotification({info(102, 1)});
    handler->asyncPerformMessage(notification);
    // Emptying the message before the delivery turn shows that the handler does not read the
    // caller's object again once asyncPerformMessage has returned.
    notification.Clear();
    EXPECT_TRUE(log.calls.empty());
    // Registered before the delivery turn: called at once with the stored
    // value and again by the delivery.
    handler->registerProcessingBlock(log.block("late"), vk::APP_MAC_SENTRA, true);
    EXPECT_EQ(log.joined(), QStringLiteral("late:1"));
    ASSERT_TRUE(KRTest::waitFor([&] { return log.calls.size() == 3; }));
    // The delivery uses the registrations present when it runs, not those at arrival. So late,
    // added in between, is called twice with pid 1: first by its own replay, then after early in
    // registration order.
    EXPECT_EQ(log.joined(), QStringLiteral("late:1 early:1 late:1"));
}

TEST(KRConfigDNotificationHandlers, RegistrationsFromInsideABlockTakeEffectAfterTheDispatch)
{
    auto handler = std::make_shared<KRAppInfoHandler>();
    InfoLog log;
    // The outer block runs once per item. Without this flag it would register inner again for pid
    // 2 and pid 3, and the expected log would grow with each.
    bool registered = false;
    handler->registerProcessingBlock(
        [&](const vk::AppInfo &item) {
            log.calls.push_back(QStringLiteral("outer:%1").arg(item.pid()));
            if (!registered) {
                registered = true;
                // With the latest value: called once the delivery has ended.
                handler->registerProcessingBlock(log.block("inner"), vk::APP_MAC_SENTRA, true);
                // Still one entry: asking for the latest value inside a dispatch must not call
                // inner from within the outer block.
                EXPECT_EQ(log.calls.size(), 1u);
            }
            return true;
        },
        vk::APP_MAC_SENTRA, false);
    handler->performMessage(infoNotification({info(102, 1), info(102, 2)}));
    // Both items are stored before inner is served, so it gets pid 2 alone. It sees neither pid 1
    // nor a second call for pid 2 from the dispatch it was registered in.
    EXPECT_EQ(log.joined(), QStringLiteral("outer:1 outer:2 inner:2"));
    handler->performMessage(infoNotification({info(102, 3)}));
    EXPECT_EQ(log.joined(), QStringLiteral("outer:1 outer:2 inner:2 outer:3 inner:3"));

    // A block given the latest value that registers again, as a window does
    // after an answer: the new registration follows its own.
    auto replay = std::make_shared<KRAppInfoHandler>();
    InfoLog order;
    replay->performMessage(infoNotification({info(103, 7)}));
    replay->registerProcessingBlock(
        [&](const vk::AppInfo &item) {
            order.calls.push_back(QStringLiteral("first:%1").arg(item.pid()));
            replay->registerProcessingBlock(order.block("second"), vk::APP_MAC_FIREWALL, false);
            return true;
        },
        vk::APP_MAC_FIREWALL, true);
    // The replay of pid 7 ran first while its own registration was still being made, yet first
    // stays ahead of second. On pid 8 first registers another second block; that one joins after
    // the dispatch and did not ask for the latest value, so second:8 appears once.
    replay->performMessage(infoNotification({info(103, 8)}));
    EXPECT_EQ(order.joined(), QStringLiteral("first:7 first:8 second:8"));
}

// Statistics treat a missing application differently from information, where such an item is
// delivered to application 1.
TEST(KRConfigDNotificationHandlers, StatisticsWithoutAppAreNeitherDeliveredNorKept)
{
    auto handler = std::make_shared<KRAppStatHandler>();
    std::vector<int> pids;
    handler->registerProcessingBlock(
        [&](const vk::AppStat &stat) {
            pids.push_back(stat.pid());
            return true;
        },
        vk::APP_CONFIGD, false);
    Public notification = answer(Public::STAT_NOTIFICATION);
    // The block listens on APP_CONFIGD, so falling back to application 1 would put pid 1 at the
    // front of the list.
    notification.add_stat()->set_pid(1); // no app
    auto *stat = notification.add_stat();
    stat->set_app(vk::APP_CONFIGD);
    stat->set_pid(2);
    handler->performMessage(notification);
    EXPECT_EQ(pids, std::vector<int>({2}));
    EXPECT_EQ(handler->latest(vk::APP_CONFIGD)->pid(), 2);
}

namespace {

// Fills the configuration in place through the callback, since the extension differs from case to
// case. A negative revision leaves the field unset, which the blocks then see as 0.
Public configAnswer(Public::MessageTag tag, const std::function<void(vk::AppConfig &)> &fill, int revision = -1)
{
    Public message = answer(tag);
    fill(*message.mutable_config());
    if (revision >= 0)
        message.set_config_revision(revision);
    return message;
}

} // namespace

TEST(KRConfigDNotificationHandlers, ConfigurationsAreTakenOnlyWhenComplete)
{
    struct Case
    {
        // Each row builds its message afresh through build, because it is needed twice: once for
        // performMessage and once for the received envelope, which may be changed.
        const char *name;
        std::function<Public()> build;
        bool delivered;
    };
    const Case cases[] = {
        {"no configuration", [] { return answer(Public::CONFIG_NOTIFICATION); }, false},
        {"no application",
         [] { return configAnswer(Public::CONFIG_NOTIFICATION, [](vk::AppConfig &c) { c.MutableExtension(vk::mac_gui_config); }); },
         false},
        {"application without a configuration extension",
         [] { return configAnswer(Public::CONFIG_NOTIFICATION, [](vk::AppConfig &c) { c.set_app(vk::APP_GENERIC); }); },
         false},
        {"extension not carried",
         [] { return configAnswer(Public::CONFIG_NOTIFICATION, [](vk::AppConfig &c) { c.set_app(vk::APP_MAC_GUI); }); },
         false},
        {"another application's extension",
         [] {
             return configAnswer(Public::CONFIG_NOTIFICATION, [](vk::AppConfig &c) {
                 c.set_app(vk::APP_MAC_GUI);
                 c.MutableExtension(vk::mac_sentra_config);
             });
         },
         false},
        {"extension outside the channels' registry",
         [] {
             return configAnswer(Public::CONFIG_NOTIFICATION, [](vk::AppConfig &c) {
                 // This configuration carries the extension that goes with its application and is
                 // still not taken: matching the two is not enough, the application must also be
                 // one the channels know.
                 c.set_app(vk::APP_NET_CHECK);
                 c.MutableExtension(vk::ncheck_config);
             });
         },
         false},
        {"complete",
         [] {
             return configAnswer(Public::CONFIG_NOTIFICATION, [](vk::AppConfig &c) {
                 c.set_app(vk::APP_MAC_GUI);
                 c.MutableExtension(vk::mac_gui_config);
             });
         },
         true},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        auto handler = std::make_shared<KRConfigAnyHandler>();
        int calls = 0;
        // Blocks are registered for several applications, not just the GUI, so that a rejected
        // configuration delivered under another key would be counted as well. For the complete row
        // one of the four matches, hence one call.
        for (int app : {vk::APP_MAC_GUI, vk::APP_NET_CHECK, vk::APP_CONFIGD, vk::APP_GENERIC}) {
            handler->registerProcessingBlock(
                [&](const std::shared_ptr<const google::protobuf::Message> &, quint32) {
                    ++calls;
                    return true;
                },
                static_cast<vk::Application>(app), false);
        }
        handler->performMessage(row.build());
        EXPECT_EQ(calls, row.delivered ? 1 : 0);
        EXPECT_EQ(handler->latest(vk::APP_MAC_GUI).has_value(), row.delivered);

        // The channel's envelope: a used configuration is moved out of it
        // (the object kept is the one decoded), anything else left as it is.
        auto taking = std::make_shared<KRConfigAnyHandler>();
        Public envelope = row.build();
        // The serialized bytes serve as a snapshot for comparing the envelope afterwards. The
        // partial form is used because it does not insist on required fields being set.
        const std::string before = envelope.SerializePartialAsString();
        // The extension is tested for first because GetExtension on an absent one returns a shared
        // default object, whose address would say nothing about this envelope. The pointer is kept
        // for comparing addresses and is not read through later.
        const google::protobuf::Message *decoded =
            envelope.config().HasExtension(vk::mac_gui_config) ? &envelope.config().GetExtension(vk::mac_gui_config)
                                                               : nullptr;
        taking->asyncPerformReceived(envelope);
        // Read without waiting for a turn: the latest value has to be in place as soon as the
        // received message has been handed over, even though blocks are called later.
        const auto kept = taking->latest(vk::APP_MAC_GUI);
        // An assertion that stops the test, since kept is dereferenced next when a delivery is
        // expected.
        ASSERT_EQ(kept.has_value(), row.delivered);
        if (row.delivered) {
            // The same address means that the decoded object itself changed owner. A copy would
            // have equal contents but fail here, and would cost a second configuration in memory.
            EXPECT_EQ(kept->config.get(), decoded);
            EXPECT_FALSE(envelope.config().HasExtension(vk::mac_gui_config));
        } else {
            // A rejected envelope must come back byte for byte unchanged, so that whoever holds it
            // can still use its contents.
            EXPECT_EQ(envelope.SerializePartialAsString(), before);
        }
    }
}

TEST(KRConfigDNotificationHandlers, OneConfigurationObjectForEveryBlockAndTheLatestValue)
{
    auto handler = std::make_shared<KRConfigAnyHandler>();
    // Raw pointers are enough for comparing identity. The handler's latest value keeps the object
    // alive, so its address cannot be reused by another one during the test.
    std::vector<std::pair<const google::protobuf::Message *, quint32>> seen;
    auto block = [&](const std::shared_ptr<const google::protobuf::Message> &config, quint32 revision) {
        seen.emplace_back(config.get(), revision);
        // The block receives the generic message type, and the application it registered for tells
        // which type lies behind it. This cast is right because the registrations below are for
        // APP_MAC_GUI.
        EXPECT_EQ(static_cast<const vk::MacGUIConfig &>(*config).exe_path(), "/gui");
        return true;
    };
    handler->registerProcessingBlock(block, vk::APP_MAC_GUI, false);
    handler->registerProcessingBlock(block, vk::APP_MAC_GUI, false);
    Public notification = configAnswer(Public::CONFIG_NOTIFICATION, [](vk::AppConfig &c) {
        c.set_app(vk::APP_MAC_GUI);
        c.MutableExtension(vk::mac_gui_config)->set_exe_path("/gui");
    });
    handler->asyncPerformMessage(notification);
    notification.Clear();
    handler->registerProcessingBlock(block, vk::APP_MAC_GUI, true); // revision absent: 0
    // Four calls: one replay for the third registration at once, then three from the delivery
    // turn, which finds all three registrations.
    ASSERT_TRUE(KRTest::waitFor([&] { return seen.size() == 4; }));
    for (const auto &[object, revision] : seen) {
        // One shared object for the replay, the delivery and the latest value, so a block must
        // treat it as read-only.
        EXPECT_EQ(object, seen.front().first);
        EXPECT_EQ(revision, 0u);
    }
    EXPECT_EQ(handler->latest(vk::APP_MAC_GUI)->config.get(), seen.front().first);
}

// Update information has no application key: there is one latest value and one list of blocks, and
// the second argument alone says whether to replay.
TEST(KRConfigDNotificationHandlers, UpdateInfoKeepsTheLastAnswerAndClearsWithoutOne)
{
    auto handler = std::make_shared<KRUpdateInfoHandler>();
    std::vector<quint64> times;
    auto block = [&](bool keep) {
        return [&times, keep](const vk::UpdateInfo &info) {
            times.push_back(info.last_success_time());
            return keep;
        };
    };
    Public notification = answer(Public::UPDATE_NOTIFICATION);
    notification.mutable_update_info()->set_last_success_time(10);
    handler->performMessage(notification);
    handler->registerProcessingBlock(block(false), true); // called with 10, then dropped
    handler->registerProcessingBlock(block(true), false);
    EXPECT_EQ(times, std::vector<quint64>({10}));

    // An answer without update_info is a statement in itself: the stored value is dropped. The
    // registered block is not called, having nothing to receive, but remains for the next answer.
    handler->performMessage(answer(Public::UPDATE_NOTIFICATION)); // clears, calls nobody
    EXPECT_FALSE(handler->latest());
    EXPECT_EQ(times.size(), 1u);
    handler->registerProcessingBlock(block(true), true); // nothing to replay
    EXPECT_EQ(times.size(), 1u);

    notification.mutable_update_info()->set_last_success_time(20);
    handler->asyncPerformMessage(notification);
    // The new value can be read before the delivery turn has run; the calls follow afterwards.
    EXPECT_EQ(handler->latest()->last_success_time(), 20u);
    ASSERT_TRUE(KRTest::waitFor([&] { return times.size() == 3; }));
    // The two 20s come from the registrations that returned true. The first block ended itself at
    // 10 and does not appear again.
    EXPECT_EQ(times, std::vector<quint64>({10, 20, 20}));

    handler->flowError(KRIOError(KRIOErrorConnectionReset));
    handler->performMessage(notification);
    // No wait is needed before this check, because performMessage dispatches within the call. The
    // size staying at 3 shows that the failure ended both registrations.
    EXPECT_EQ(times.size(), 3u);
}

// These blocks are completions of requests: they are called once with an optional error, return
// nothing and are then gone. There is no latest value to replay.
TEST(KRConfigDNotificationHandlers, SetConfigurationCompletesEveryBlockOfItsApplication)
{
    auto handler = std::make_shared<KRSetConfigAnyHandler>();
    std::vector<QString> calls;
    auto block = [&](const QString &name) {
        return [&calls, name](const KRErrorOpt &error) {
            // Success is logged as the bare name and an error as name!code, so a refusal with code
            // 49 for block a reads a!49.
            calls.push_back(name + (error ? QStringLiteral("!%1").arg(error->code()) : QString()));
        };
    };
    // Nothing is kept for later here, so messages are wanted only while a completion is pending.
    // The answer turns true with the registrations below and false again once the last of them has
    // been called.
    EXPECT_FALSE(handler->canHandleMessage());
    handler->registerProcessingBlock(block("a"), vk::APP_MAC_SENTRA);
    handler->registerProcessingBlock(block("other"), vk::APP_MAC_FIREWALL);
    handler->registerProcessingBlock(block("b"), vk::APP_MAC_SENTRA);
    handler->registerProcessingBlock(block("root"), vk::APP_CONFIGD);
    EXPECT_TRUE(handler->canHandleMessage());

    // Two requests for one application: the first answer completes both.
    Public refused = withError(answer(Public::SET_CONFIG_RESPONSE), vk::EC_INVALID_TOKEN);
    refused.set_app(vk::APP_MAC_SENTRA);
    // The error has to survive until the delivery turn on its own, because the message is cleared
    // right after this call.
    handler->asyncPerformMessage(refused);
    refused.Clear();
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(KRTest::waitFor([&] { return calls.size() == 2; }));
    Public accepted = answer(Public::SET_CONFIG_RESPONSE);
    accepted.set_app(vk::APP_MAC_SENTRA);
    // The refusal already used up a and b, so this second answer for the same application changes
    // nothing; other, under the firewall's key, is still pending.
    handler->performMessage(accepted); // finds nobody
    handler->performMessage(answer(Public::SET_CONFIG_RESPONSE)); // no app: application 1
    EXPECT_EQ(QStringList(calls.begin(), calls.end()).join(' '), QStringLiteral("a!49 b!49 root"));

    // A failure calls every remaining block; an exception of one does not stop the next.
    handler->registerProcessingBlock([](const KRErrorOpt &) { throw std::runtime_error("boom"); }, vk::APP_MAC_GUI);
    handler->registerProcessingBlock(block("last"), vk::APP_MAC_GUI);
    handler->flowError(KRIOError(KRIOErrorBadMessage));
    // The failure goes beyond one application: other, waiting since the start, is called along
    // with last, both with code 4.
    EXPECT_EQ(QStringList(calls.begin(), calls.end()).join(' '), QStringLiteral("a!49 b!49 root other!4 last!4"));
    EXPECT_FALSE(handler->canHandleMessage());

    // The admin channel's answer works the same way.
    handler->registerProcessingBlock(block("admin"), vk::APP_UPDATE);
    // Admin is a message type of its own, but it ends up in the same registrations, keyed by the
    // same application values.
    Admin adminAccepted = adminAnswer(Admin::SET_CONFIG_RESPONSE);
    adminAccepted.set_app(vk::APP_UPDATE);
    handler->performMessage(adminAccepted);
    EXPECT_EQ(calls.back(), QStringLiteral("admin"));
}

namespace {

// Incidents, questions and messages behave alike; one row per member.
struct EventMember
{
    const char *name;
    // Registers a recorder named `name` for the origin (or without key).
    std::function<void(KRConfigDMessageHandler &, std::vector<QString> &, const QString &name, int origin, bool keep)>
        add;
    // Gives the handler by its base type so that one test body serves the three rows. The add of a
    // row casts it back unchecked, so both must name the same class.
    std::function<std::shared_ptr<KRConfigDMessageHandler>()> create;
    // An answer with items of the given origins (0: without origin).
    std::function<Public(std::initializer_list<int>)> build;
    // True if an item reaches just the blocks registered for its origin; false if blocks take no
    // key and see every item.
    bool keyed;
    // True if an error inside an answer goes to the blocks and ends them. False means that the
    // answer's items are delivered in spite of the error, and only a failure of the flow ends the
    // registrations.
    bool errorEndsAll;
    bool keepsUnclaimed; // items nobody took wait for their key's registration
};

template <class Handler, class Item>
auto eventRecorder(std::vector<QString> &calls, const QString &name, bool keep)
{
    // The error is looked at first: a call with one logs name!code, any other logs name:1 with an
    // item or name:0 without. The keep value is returned in both cases, yet a registration ended
    // by an error stays ended even if its block returned true.
    return [&calls, name, keep](const Item *item, const KRErrorOpt &error) {
        if (error)
            calls.push_back(QStringLiteral("%1!%2").arg(name).arg(error->code()));
        else
            calls.push_back(QStringLiteral("%1:%2").arg(name).arg(item ? 1 : 0));
        return keep;
    };
}

std::vector<EventMember> eventMembers()
{
    return {
        {"incidents",
         [](KRConfigDMessageHandler &h, std::vector<QString> &calls, const QString &name, int origin, bool keep) {
             static_cast<KRNetIncidentHandler &>(h).registerProcessingBlock(
                 eventRecorder<KRNetIncidentHandler, vk::NetIncident>(calls, name, keep),
                 static_cast<vk::Application>(origin));
         },
         [] { return std::make_shared<KRNetIncidentHandler>(); },
         [](std::initializer_list<int> origins) {
             // An origin of 0 leaves the field unset, giving an item that belongs to nobody.
             Public m = answer(Public::INCIDENTS_NOTIFICATION);
             for (int origin : origins) {
                 auto *item = m.add_incident();
                 if (origin)
                     item->set_origin(static_cast<vk::Application>(origin));
             }
             return m;
         },
         true, false, false},
        {"questions",
         [](KRConfigDMessageHandler &h, std::vector<QString> &calls, const QString &name, int origin, bool keep) {
             static_cast<KRQuestionHandler &>(h).registerProcessingBlock(
                 eventRecorder<KRQuestionHandler, vk::Question>(calls, name, keep), static_cast<vk::Application>(origin));
         },
         [] { return std::make_shared<KRQuestionHandler>(); },
         [](std::initializer_list<int> origins) {
             Public m = answer(Public::QUESTION_NOTIFICATION);
             for (int origin : origins) {
                 auto *item = m.add_question();
                 if (origin)
                     item->set_origin(static_cast<vk::Application>(origin));
             }
             return m;
         },
         true, true, true},
        {"messages",
         [](KRConfigDMessageHandler &h, std::vector<QString> &calls, const QString &name, int, bool keep) {
             static_cast<KRHQMessageHandler &>(h).registerProcessingBlock(
                 eventRecorder<KRHQMessageHandler, vk::Message>(calls, name, keep));
         },
         [] { return std::make_shared<KRHQMessageHandler>(); },
         [](std::initializer_list<int> origins) {
             Public m = answer(Public::MESSAGE_NOTIFICATION);
             // Messages are not keyed here, so the given origins matter only by their number:
             // {103, 0, 103} yields three equal messages.
             for (std::size_t i = 0; i < origins.size(); ++i)
                 m.add_message()->set_message("hello");
             return m;
         },
         false, true, false},
    };
}

} // namespace

TEST(KRConfigDNotificationHandlers, EventsGoToTheirOriginAndFailuresReachEveryBlock)
{
    for (const EventMember &member : eventMembers()) {
        SCOPED_TRACE(member.name);
        auto handler = member.create();
        std::vector<QString> calls;
        auto joined = [&] { return QStringList(calls.begin(), calls.end()).join(' ').toStdString(); };

        // Nobody registered: the channel does not pass it on, nothing is
        // kept; or it is kept for the first registration of its key.
        EXPECT_EQ(handler->canHandleMessage(), member.keepsUnclaimed);
        // Sent before any registration. For questions this item waits and shows up in the log
        // further down; for the other two it leaves no trace.
        handler->performMessage(member.build({103}));
        member.add(*handler, calls, "a", 103, true);
        member.add(*handler, calls, "once", 103, false);
        member.add(*handler, calls, "b", 102, true);
        EXPECT_TRUE(handler->canHandleMessage());
        // Even where an item was waiting, registering does not call the block from within the
        // registration.
        EXPECT_TRUE(calls.empty());

        handler->asyncPerformMessage(member.build({103, 0, 103}));
        EXPECT_TRUE(calls.empty());
        ASSERT_TRUE(KRTest::waitFor([&] { return !calls.empty(); }));
        // The wait above ends at the first call, but the waiting item and the new answer may be
        // delivered on different turns. Draining lets the rest arrive before the log is compared.
        KRTest::drainEvents();
        // Without a key every item reaches every block, origin or not; the
        // item kept comes first.
        EXPECT_EQ(joined(), !member.keyed             ? "a:1 once:1 b:1 a:1 b:1 a:1 b:1"
                            : member.keepsUnclaimed ? "a:1 once:1 a:1 a:1"
                                                    : "a:1 once:1 a:1");

        calls.clear();
        // An answer with neither items nor an error calls nobody and must not be mistaken for a
        // failure.
        handler->performMessage(member.build({}));
        EXPECT_TRUE(calls.empty());

        // An answer carrying an error (with items as well).
        Public failed = withError(member.build({103, 102}), vk::EC_LINK_DISCONNECTED);
        handler->performMessage(failed);
        if (member.errorEndsAll) {
            // One call per remaining block, none for the items that came along. The block once is
            // absent because it declined earlier.
            EXPECT_EQ(joined(), "a!6 b!6");
            // Questions are still accepted with no block left, since the next ones can wait for a
            // registration.
            EXPECT_EQ(handler->canHandleMessage(), member.keepsUnclaimed);
            continue;
        }
        EXPECT_EQ(joined(), "a:1 b:1");
        calls.clear();
        // Unlike the error inside the answer, which incidents passed over, a failure of the flow
        // reaches both blocks and removes them.
        handler->flowError(KRIOError(KRIOErrorConnectionReset));
        EXPECT_EQ(joined(), "a!2 b!2");
        EXPECT_FALSE(handler->canHandleMessage());
    }
}

// Questions that come before their asker registered (a daemon asks again
// what it still waits for as soon as a channel subscribes): each waits for
// the first registration of its origin, in order, and reaches it on a
// later turn; at most kUnclaimedLimit wait, the oldest dropped first.
TEST(KRConfigDNotificationHandlers, QuestionsBeforeTheirAskerRegisteredWaitForIt)
{
    auto handler = std::make_shared<KRQuestionHandler>();
    std::vector<QString> calls;
    // The serial identifies a question in the log, so the order of waiting and the choice of
    // dropped ones can be read off.
    const auto question = [](int origin, quint32 serial) {
        Public m = answer(Public::QUESTION_NOTIFICATION);
        auto *item = m.add_question();
        item->set_origin(static_cast<vk::Application>(origin));
        item->set_serial(serial);
        return m;
    };
    const auto recorder = [&calls](const char *name) {
        return [&calls, name](const vk::Question *item, const KRErrorOpt &) {
            calls.push_back(QStringLiteral("%1:%2").arg(QLatin1String(name)).arg(item ? item->serial() : 0));
            return true;
        };
    };
    handler->registerProcessingBlock(recorder("camera"), vk::APP_MAC_MEDIA_MONITOR);
    handler->performMessage(question(vk::APP_MAC_FIREWALL, 1));
    handler->performMessage(question(vk::APP_MAC_MEDIA_MONITOR, 2));
    handler->performMessage(question(vk::APP_MAC_FIREWALL, 3));
    // The camera's question is delivered at once because its block exists; the firewall's 1 and 3
    // wait without holding it up.
    EXPECT_EQ(calls, std::vector<QString>({QStringLiteral("camera:2")}));

    handler->registerProcessingBlock(recorder("firewall"), vk::APP_MAC_FIREWALL);
    EXPECT_EQ(calls.size(), 1u) << "on a later turn";
    KRTest::drainEvents();
    EXPECT_EQ(calls, std::vector<QString>({QStringLiteral("camera:2"), QStringLiteral("firewall:1"),
                                          QStringLiteral("firewall:3")}));

    // Taken once: a second registration of the origin gets none of them.
    calls.clear();
    handler->registerProcessingBlock(recorder("again"), vk::APP_MAC_FIREWALL);
    KRTest::drainEvents();
    EXPECT_TRUE(calls.empty());

    // Bounded: the oldest give way.
    auto bounded = std::make_shared<KRQuestionHandler>();
    // Two more than fit: serials 1 and 2 are pushed out, so the first one delivered is 3 and the
    // last one equals count.
    const quint32 count = quint32(KRQuestionHandler::kUnclaimedLimit) + 2;
    for (quint32 serial = 1; serial <= count; ++serial)
        bounded->performMessage(question(vk::APP_MAC_FIREWALL, serial));
    bounded->registerProcessingBlock(recorder("late"), vk::APP_MAC_FIREWALL);
    KRTest::drainEvents();
    // Stops the test on a mismatch, because front and back below need a log that is not empty. The
    // log was empty after the previous step, so the count is that of the bounded handler alone.
    ASSERT_EQ(calls.size(), KRQuestionHandler::kUnclaimedLimit);
    EXPECT_EQ(calls.front(), QStringLiteral("late:3"));
    EXPECT_EQ(calls.back(), QStringLiteral("late:%1").arg(count));
}

TEST(KRConfigDNotificationHandlers, QuestionErrorAnswerOnALaterTurn)
{
    auto handler = std::make_shared<KRQuestionHandler>();
    std::vector<QString> calls;
    handler->registerProcessingBlock(eventRecorder<KRQuestionHandler, vk::Question>(calls, "q", true),
                                     vk::APP_MAC_FIREWALL);
    // The message is a temporary that is gone by the end of this statement, so the error must
    // already have been taken over for the later turn. It carries no question, and still the block
    // is called.
    handler->asyncPerformMessage(withError(answer(Public::QUESTION_NOTIFICATION), vk::EC_NOT_READY));
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(KRTest::waitFor([&] { return !calls.empty(); }));
    EXPECT_EQ(calls, std::vector<QString>({QStringLiteral("q!9")}));
}

TEST(KRConfigDNotificationHandlers, FileCheckSocketByUser)
{
    auto handler = std::make_shared<KRFCheckSocketInfoHandler>();
    std::vector<QString> calls;
    // A missing path is logged as - and a present one in quotes, because an empty path and no path
    // are different results: root:"" against x:-.
    auto block = [&](const QString &name) {
        return [&calls, name](const std::optional<QString> &path, const KRErrorOpt &error) {
            calls.push_back(QStringLiteral("%1:%2%3")
                                .arg(name, path ? QStringLiteral("\"%1\"").arg(*path) : QStringLiteral("-"),
                                     error ? QStringLiteral("!%1").arg(error->code()) : QString()));
        };
    };
    // The uid is optional rather than 0 by default, as 0 is a real user here and an answer for it
    // differs from one that names no user.
    auto socketAnswer = [](std::optional<quint32> uid, const char *path) {
        Public m = answer(Public::GET_FCHECK_RESPONSE);
        if (uid)
            m.set_uid(*uid);
        if (path)
            m.set_socket_path(path);
        return m;
    };
    auto joined = [&] { return QStringList(calls.begin(), calls.end()).join(' ').toStdString(); };

    EXPECT_FALSE(handler->canHandleMessage());
    handler->registerProcessingBlock(block("old501"), 501);
    handler->registerProcessingBlock(block("root"), 0);
    // One pending block per user: the newcomer takes the place of old501, which hears of it
    // through code 3 on a later turn and not inside this call.
    handler->registerProcessingBlock(block("u501"), 501); // replaces: old501 is cancelled later
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(KRTest::waitFor([&] { return !calls.empty(); }));
    EXPECT_EQ(joined(), "old501:-!3");

    calls.clear();
    handler->asyncPerformMessage(socketAnswer(501, "/tmp/fc.sock"));
    ASSERT_TRUE(KRTest::waitFor([&] { return !calls.empty(); }));
    // The first answer completed u501, so this one must add nothing to the log. The block of root
    // is untouched and keeps the handler accepting messages.
    handler->performMessage(socketAnswer(501, "/again")); // nobody left for 501
    EXPECT_EQ(joined(), "u501:\"/tmp/fc.sock\"");
    EXPECT_TRUE(handler->canHandleMessage());

    // A path-less answer for a user gives an empty path; an answer without
    // uid completes every pending block with its error.
    calls.clear();
    // The uid is present with the value 0, so just root is completed, with an empty path and the
    // error side by side.
    handler->performMessage(withError(socketAnswer(0, nullptr), vk::EC_NO_FILE_CHECK));
    EXPECT_EQ(joined(), "root:\"\"!120");
    handler->registerProcessingBlock(block("x"), 1);
    handler->registerProcessingBlock(block("y"), 2);
    calls.clear();
    // Without a uid the path cannot be matched to a user. It is discarded, and both pending blocks
    // end with code 4 instead of waiting for an answer that will not be recognised.
    handler->performMessage(socketAnswer(std::nullopt, "/lost"));
    EXPECT_EQ(joined(), "x:-!4 y:-!4");

    handler->registerProcessingBlock(block("z"), 3);
    calls.clear();
    handler->flowError(KRIOError(KRIOErrorConnectionReset));
    EXPECT_EQ(joined(), "z:-!2");
    EXPECT_FALSE(handler->canHandleMessage());
}

// Requests given up drop their registrations without a call, whatever the
// handler: a configuration change's among others of its application, a
// question for a configuration, a user's file-checker socket (only while it
// is still that registration's). Numbers of other registrations, or of
// ended ones, drop nothing.
TEST(KRConfigDNotificationHandlers, AGivenUpRegistrationIsDroppedWithoutACall)
{
    std::vector<QString> calls;
    auto completion = [&](const QString &name) {
        return [&calls, name](const KRErrorOpt &) { calls.push_back(name); };
    };
    auto setConfig = std::make_shared<KRSetConfigAnyHandler>();
    setConfig->registerProcessingBlock(completion("a"), vk::APP_MAC_SENTRA);
    // The number returned by the registration is what unregister takes; a shares its application
    // but not its number, and so survives.
    const quint64 b = setConfig->registerProcessingBlock(completion("b"), vk::APP_MAC_SENTRA);
    setConfig->unregister(b);
    // A number that belongs to no registration is ignored, without an error and without touching
    // a.
    setConfig->unregister(b + 100);
    Public accepted = answer(Public::SET_CONFIG_RESPONSE);
    accepted.set_app(vk::APP_MAC_SENTRA);
    setConfig->performMessage(accepted);
    EXPECT_EQ(QStringList(calls.begin(), calls.end()).join(' '), QStringLiteral("a"));
    // Giving up b left nothing pending, so after a has been completed the handler wants no further
    // messages.
    EXPECT_FALSE(setConfig->canHandleMessage());

    calls.clear();
    auto configs = std::make_shared<KRConfigAnyHandler>();
    const quint64 asked = configs->registerProcessingBlock(
        [&](const auto &, quint32) {
            calls.push_back(QStringLiteral("config"));
            return true;
        },
        vk::APP_MAC_SENTRA, false);
    configs->unregister(asked);
    Public config = answer(Public::GET_CONFIG_RESPONSE);
    config.mutable_config()->set_app(vk::APP_MAC_SENTRA);
    config.mutable_config()->MutableExtension(vk::mac_sentra_config)->set_start(true);
    configs->performMessage(config);
    EXPECT_TRUE(calls.empty());
    // Dropping the asker does not stop the handler from storing what arrives; a later subscriber
    // can still be given this configuration.
    EXPECT_TRUE(configs->latest(vk::APP_MAC_SENTRA)) << "still kept as the latest";

    auto sockets = std::make_shared<KRFCheckSocketInfoHandler>();
    auto socket = [&](const QString &name) {
        return [&calls, name](const std::optional<QString> &, const KRErrorOpt &error) {
            calls.push_back(name + (error ? QStringLiteral("!%1").arg(error->code()) : QString()));
        };
    };
    const quint64 root = sockets->registerProcessingBlock(socket("root"), 0);
    const quint64 old = sockets->registerProcessingBlock(socket("old"), 501);
    sockets->registerProcessingBlock(socket("new"), 501);
    // Waits for the cancellation of old, which comes on a later turn. Otherwise it could land in
    // the log after the clear below and spoil the comparison.
    ASSERT_TRUE(KRTest::waitFor([&] { return calls.size() == 1; }));
    // Both old and new are registered for 501, so the number has to be compared and not the user
    // alone, or the block now waiting would be removed.
    sockets->unregister(old); // replaced: the new one stays
    sockets->unregister(root);
    calls.clear();
    Public told = answer(Public::GET_FCHECK_RESPONSE);
    told.set_uid(501);
    told.set_socket_path("/fc.sock");
    sockets->performMessage(told);
    // Answers for root's user too, whose registration was given up: the log must still hold new
    // alone.
    told.set_uid(0);
    sockets->performMessage(told);
    EXPECT_EQ(QStringList(calls.begin(), calls.end()).join(' '), QStringLiteral("new"));
    EXPECT_FALSE(sockets->canHandleMessage());
}

