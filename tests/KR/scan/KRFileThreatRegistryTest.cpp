/*
 * Drives a KRFileThreatRegistry from outside and compares the events a subscriber sees, the
 * records left and the number still unsettled. Recorder turns events into texts, ActionFixture
 * catches what the registry hands to its action block, and FakeRunner holds back the answer to a
 * request for rights, so a test decides when each step happens. Merging a list sends its events
 * before the call returns, whereas replays for new subscribers and requested actions wait for a
 * later turn of the event loop, which KRTest::drainEvents() lets through. Texts such as t:1 and
 * q:c1:e1 are the uuids of records.
 */
#include "KR/agent/KRAgentTokenReply.h"
#include "KR/scan/KRFileThreatRegistry.h"
#include "KR/scan/KRPrivilegedActionRunner.h"
#include "KR/vk/NSError+KRComponent.h"
#include "ScanFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ScanFixtures;

namespace {

// Records a subscriber's events as texts ("DidAdd t:1 t:2").
struct Recorder
{
    // Texts gathered since the last take(), in order of delivery. Because take() empties the list,
    // a comparison covers just the steps since the previous one.
    QStringList events;
    // Kept so that a test can still ask isSubscribed() after the registry has closed.
    std::shared_ptr<KRFileThreatRegistrySlot> slot;

    explicit Recorder(const KRFileThreatRegistry::Ptr &registry)
    {
        // The callback captures this, so a Recorder must not be copied or moved once subscribed:
        // events would still go to the old object.
        slot = registry->subscribe([this](KRFileThreatRegistrySlot &, const KRFileThreatRegistryEventPtr &event) {
            events << eventText(event);
        });
    }
    QStringList take()
    {
        QStringList result = events;
        events.clear();
        return result;
    }
};

// The count of unsettled records always matches the records present.
void expectCountInvariant(const KRFileThreatRegistry &registry)
{
    // Counted afresh from the records, independently of how the registry arrives at its own
    // number.
    qsizetype unsettled = 0;
    for (const KRFileThreatPtr &record : registry.allThreats())
        unsettled += record->isInFinalState() ? 0 : 1;
    EXPECT_EQ(registry.countNotInFinalState(), unsettled);
}

// Sorted because the result is compared with a fixed list and the order of the set is not under
// test. The sort is by text, so t:10 would come before t:2.
QStringList uuidsOf(const KRFileThreatSet &records)
{
    QStringList uuids;
    for (const KRFileThreatPtr &record : records)
        uuids << record->uuid();
    uuids.sort();
    return uuids;
}

// Shared by tests that care about a record's id and history rather than its content. It is
// initialised at namespace scope, normally before main(), so infected() must not depend on set-up
// done there.
const vk::ScanReport kPlain = infected("/home/u/evil");

// A threat whose history holds one successful operation. The action decides what the registry does
// with it: ignored and reported threats are dropped, while quarantined, deleted and cured ones
// stay as settled records.
vk::FileThreat settled(quint32 id, vk::FileAction action)
{
    return threat(id, kPlain, {fileOperation(action, vk::EC_OK)});
}

} // namespace

// Going through the types as plain numbers 0 to 5 also fixes their order. The first value past the
// end, 6, gives a null string.
TEST(KRFileThreatRegistry, EventTexts)
{
    const char *names[] = {"WillAdd", "DidAdd", "WillModify", "DidModify", "WillRemove", "DidRemove"};
    for (unsigned type = 0; type < 6; ++type)
        EXPECT_EQ(KRFileThreatRegistryEventTypeAsString(type), QString::fromLatin1(names[type]));
    EXPECT_TRUE(KRFileThreatRegistryEventTypeAsString(6).isNull());
}

// Each case merges one list, subscribes, merges a second list and compares what the subscriber
// saw. The registry sends additions first, then modifications, then removals. Each group is one
// Will/Did pair naming all its records, and a group without records sends nothing.
TEST(KRFileThreatRegistry, ThreatNotificationsGiveTheseEvents)
{
    const struct
    {
        const char *name;
        // Merged before the recorder subscribes, so the events of this merge are not seen. It may
        // hold settled records too, as long as their action lets them stay.
        QList<vk::FileThreat> initial;
        // In the mixed case 3 is new and unsettled, so it is added; 1 is known and reported, so it
        // is modified and then removed; 2 is known and quarantined, so it is modified and stays; 5
        // is new but ignored, so it is added and removed at once. That leaves t:2 and t:3, with
        // only t:3 unsettled.
        QList<vk::FileThreat> notification;
        // A threat named twice in one list still gives one addition or one modification, and its
        // last message decides on removal. An ignored 7 followed by an unsettled 7 is added and
        // stays; an unsettled 6 followed by an ignored 6 is added and then removed.
        QStringList events;
        // Must be written in sorted order, as only the registry's side goes through uuidsOf(). Its
        // length doubles as the expected count().
        QStringList contents;
        // This number can rise again without a new record: a quarantined t:1 counts as 0, and when
        // the next list brings a newer, failed delete for it, the count becomes 1.
        qsizetype unsettled;
    } cases[] = {
        {"two new, one known", {threat(1, kPlain)}, {threat(2, kPlain), threat(3, kPlain), threat(1, kPlain)},
         {"WillAdd t:2 t:3", "DidAdd t:2 t:3", "WillModify t:1", "DidModify t:1"}, {"t:1", "t:2", "t:3"}, 3},
        {"new, already ignored and settled", {}, {settled(4, vk::FILE_ACTION_IGNORE)},
         {"WillAdd t:4", "DidAdd t:4", "WillRemove t:4", "DidRemove t:4"}, {}, 0},
        {"new, already reported and settled", {}, {settled(4, vk::FILE_ACTION_REPORT)},
         {"WillAdd t:4", "DidAdd t:4", "WillRemove t:4", "DidRemove t:4"}, {}, 0},
        {"empty list", {threat(1, kPlain)}, {}, {}, {"t:1"}, 1},
        {"known one ignored", {threat(1, kPlain)}, {settled(1, vk::FILE_ACTION_IGNORE)},
         {"WillModify t:1", "DidModify t:1", "WillRemove t:1", "DidRemove t:1"}, {}, 0},
        {"known one quarantined stays, settled", {threat(1, kPlain)}, {settled(1, vk::FILE_ACTION_QUARANTINE)},
         {"WillModify t:1", "DidModify t:1"}, {"t:1"}, 0},
        {"settled one comes back unsettled", {settled(1, vk::FILE_ACTION_QUARANTINE)},
         {threat(1, kPlain, {fileOperation(vk::FILE_ACTION_QUARANTINE, vk::EC_OK), fileOperation(vk::FILE_ACTION_DELETE, vk::EC_PERMISSION_DENIED)})},
         {"WillModify t:1", "DidModify t:1"}, {"t:1"}, 1},
        {"mixed", {threat(1, kPlain), threat(2, kPlain)},
         {threat(3, kPlain), settled(1, vk::FILE_ACTION_REPORT), settled(2, vk::FILE_ACTION_QUARANTINE), settled(5, vk::FILE_ACTION_IGNORE)},
         {"WillAdd t:3 t:5", "DidAdd t:3 t:5", "WillModify t:1 t:2", "DidModify t:1 t:2", "WillRemove t:1 t:5", "DidRemove t:1 t:5"},
         {"t:2", "t:3"}, 1},
        {"one new threat twice: the later message wins", {}, {threat(6, kPlain), settled(6, vk::FILE_ACTION_DELETE)},
         {"WillAdd t:6", "DidAdd t:6"}, {"t:6"}, 0},
        {"one new threat ignored, then unsettled again", {}, {settled(7, vk::FILE_ACTION_IGNORE), threat(7, kPlain)},
         {"WillAdd t:7", "DidAdd t:7"}, {"t:7"}, 1},
        {"one new threat twice next to a known one", {threat(1, kPlain)},
         {threat(6, kPlain), threat(1, kPlain), settled(6, vk::FILE_ACTION_IGNORE)},
         {"WillAdd t:6", "DidAdd t:6", "WillModify t:1", "DidModify t:1", "WillRemove t:6", "DidRemove t:6"}, {"t:1"}, 1},
        {"a known threat twice", {threat(1, kPlain)}, {settled(1, vk::FILE_ACTION_IGNORE), threat(1, kPlain)},
         {"WillModify t:1", "DidModify t:1"}, {"t:1"}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto registry = KRFileThreatRegistry::create();
        registry->updateFromThreatList(c.initial);
        // Subscribed after the first merge, and compared before the event loop turns, so the
        // recorder holds the events of the second merge alone while its replay is still waiting.
        Recorder recorder(registry);
        registry->updateFromThreatList(c.notification);
        EXPECT_EQ(recorder.take(), c.events);
        EXPECT_EQ(uuidsOf(registry->allThreats()), c.contents);
        EXPECT_EQ(registry->count(), c.contents.size());
        EXPECT_EQ(registry->countNotInFinalState(), c.unsettled);
        expectCountInvariant(*registry);
        // Drained while this pass's recorder is still alive, so that no queued call is left over
        // for the next case.
        KRTest::drainEvents(); // the replay of the initial records
    }
}

// The same merge for quarantine entries, whose uuid joins the chunk id and the entry id, followed
// by removal by chunk and removal of everything.
TEST(KRFileThreatRegistry, QuarantineNotificationsAndChunkRemovals)
{
    auto registry = KRFileThreatRegistry::create();
    registry->updateFromQEntryList(QList<vk::QEntry>{qentry("c1", "e1", kPlain), qentry("c2", "e2", kPlain), qentry("c1", "e3", kPlain)});
    Recorder recorder(registry);

    // One message for each outcome. e1 is known and now restored, so it is modified and then
    // removed; e4 is new and stays; e5 is new but already deleted, so it is added and removed; e3
    // is known and rescanned, which does not settle it, so it is just modified. e2 is not named
    // and stays: absence from a list removes nothing. Note that a deleted entry leaves the
    // registry, whereas a deleted file threat stays as a settled record.
    registry->updateFromQEntryList(QList<vk::QEntry>{
        qentry("c1", "e1", kPlain, {qentryOperation(vk::QENTRY_ACTION_RESTORE, vk::EC_OK)}),
        qentry("c2", "e4", kPlain),
        qentry("c2", "e5", kPlain, {qentryOperation(vk::QENTRY_ACTION_DELETE, vk::EC_OK)}),
        qentry("c1", "e3", kPlain, {qentryOperation(vk::QENTRY_ACTION_RESCAN, vk::EC_OK)}),
    });
    EXPECT_EQ(recorder.take(), (QStringList{"WillAdd q:c2:e4 q:c2:e5", "DidAdd q:c2:e4 q:c2:e5", "WillModify q:c1:e1 q:c1:e3",
                                            "DidModify q:c1:e1 q:c1:e3", "WillRemove q:c1:e1 q:c2:e5", "DidRemove q:c1:e1 q:c2:e5"}));
    EXPECT_EQ(uuidsOf(registry->allThreats()), (QStringList{"q:c1:e3", "q:c2:e2", "q:c2:e4"}));
    expectCountInvariant(*registry);

    // An empty set, or one naming only unknown chunks, sends no events at all, not even a pair
    // without records.
    registry->removeWithQuarantineChunkID({});
    registry->removeWithQuarantineChunkID({QByteArray("c9")});
    EXPECT_TRUE(recorder.take().isEmpty());

    // All records of c2 leave in a single pair of events, and the unknown c9 beside it makes no
    // difference.
    registry->removeWithQuarantineChunkID({QByteArray("c2"), QByteArray("c9")});
    EXPECT_EQ(recorder.take(), (QStringList{"WillRemove q:c2:e2 q:c2:e4", "DidRemove q:c2:e2 q:c2:e4"}));
    EXPECT_EQ(uuidsOf(registry->allThreats()), QStringList{"q:c1:e3"});
    EXPECT_EQ(registry->countNotInFinalState(), 1);

    // The first call announces what it removes; the second finds nothing and stays silent.
    registry->removeAll();
    EXPECT_EQ(recorder.take(), (QStringList{"WillRemove q:c1:e3", "DidRemove q:c1:e3"}));
    registry->removeAll();
    EXPECT_TRUE(recorder.take().isEmpty());
    EXPECT_EQ(registry->countNotInFinalState(), 0);
}

TEST(KRFileThreatRegistry, LookupsAndEnumeration)
{
    auto registry = KRFileThreatRegistry::create();
    registry->updateFromThreatList(QList<vk::FileThreat>{threat(1, kPlain), threat(2, kPlain), threat(3, kPlain)});
    EXPECT_EQ(registry->fileThreatWithUuid(QStringLiteral("t:2"))->threatID(), 2u);
    // An unknown uuid gives a null pointer, so a caller has to check the result before using it.
    EXPECT_FALSE(registry->fileThreatWithUuid(QStringLiteral("t:9")));
    int visited = 0;
    // Sets stop on the second call, so the third of the three records must not be visited.
    registry->enumerateFileThreats([&](const KRFileThreatPtr &, bool &stop) { stop = ++visited == 2; });
    EXPECT_EQ(visited, 2);
    EXPECT_EQ(registry->properties().value(QStringLiteral("CountNotInFinalState")).toInt(), 3);
}

// A new subscriber is told what is already present by a lone DidAdd. There is no WillAdd before
// it, since the records were added earlier.
TEST(KRFileThreatRegistry, NewSubscribersGetThePresentStateOnALaterTurn)
{
    auto registry = KRFileThreatRegistry::create();
    Recorder early(registry);
    KRTest::drainEvents();
    EXPECT_TRUE(early.take().isEmpty()); // an open empty registry replays nothing

    registry->updateFromThreatList(QList<vk::FileThreat>{threat(1, kPlain), threat(2, kPlain), threat(3, kPlain)});
    // Throws away the additions seen at the merge, so that the last check on this recorder shows
    // whether the replay meant for the other one reached it too.
    early.take();
    Recorder late(registry);
    // Nothing is delivered from inside subscribe(), so the caller can store the returned slot
    // before its callback first runs.
    EXPECT_TRUE(late.take().isEmpty());
    KRTest::drainEvents();
    EXPECT_EQ(late.take(), QStringList{"DidAdd t:1 t:2 t:3"});
    EXPECT_TRUE(early.take().isEmpty());

    // What changes before the replay is not contradicted by it.
    Recorder racing(registry);
    registry->removeWithQuarantineChunkID({});
    // t:2 is ignored before the replay has run. The new subscriber sees that change as it happens,
    // and its replay, made from the state at delivery, names t:1 and t:3 only. A list taken at
    // subscription would announce t:2 as added after its removal.
    registry->updateFromThreatList(QList<vk::FileThreat>{settled(2, vk::FILE_ACTION_IGNORE)});
    KRTest::drainEvents();
    EXPECT_EQ(racing.take(), (QStringList{"WillModify t:2", "DidModify t:2", "WillRemove t:2", "DidRemove t:2", "DidAdd t:1 t:3"}));
}

// Setting an error is what closes a registry. Before setError() returns, the subscriber gets one
// DidRemove naming both records, without a WillRemove, the waiter for closing is called, and both
// counts are zero.
TEST(KRFileThreatRegistry, ClosingEmptiesDropsSubscribersAndAnswersLaterOnes)
{
    auto registry = KRFileThreatRegistry::create();
    // One unsettled and one settled record, so that closing has to clear both kinds.
    registry->updateFromThreatList(QList<vk::FileThreat>{threat(1, kPlain), settled(2, vk::FILE_ACTION_QUARANTINE)});
    Recorder recorder(registry);
    KRTest::drainEvents();
    recorder.take();
    // A counter rather than a flag, so that a second call caused by the later setError() would
    // show.
    int closedCalls = 0;
    auto closedSlot = registry->waitForClosed([&] { ++closedCalls; });

    const KRError error = KRIOError(KRIOErrorConnectionReset);
    registry->setError(error);
    EXPECT_EQ(recorder.take(), QStringList{"DidRemove t:1 t:2"});
    EXPECT_EQ(closedCalls, 1);
    EXPECT_FALSE(registry->isOpen());
    EXPECT_EQ(registry->error(), error);
    EXPECT_EQ(registry->count(), 0);
    EXPECT_EQ(registry->countNotInFinalState(), 0);
    // The registry ends the subscription from its side, although the recorder still holds the
    // slot.
    EXPECT_FALSE(recorder.slot->isSubscribed());

    // A closed registry stays closed and empty.
    registry->setError(KRIOError(KRIOErrorCancelled));
    registry->updateFromThreatList(QList<vk::FileThreat>{threat(7, kPlain)});
    EXPECT_EQ(registry->count(), 0);
    // The first error is kept: the later cancellation neither replaces it nor calls the waiter
    // again.
    EXPECT_EQ(registry->error(), error);
    EXPECT_EQ(closedCalls, 1);

    // Whoever comes after the close is still answered, so nobody waits in vain: a subscriber gets
    // a DidRemove without records, and is then unsubscribed.
    Recorder late(registry);
    int lateClosed = 0;
    auto lateSlot = registry->waitForClosed([&] { ++lateClosed; });
    // Still 0 although the registry has long been closed: the waiter is called on a later turn and
    // not from inside waitForClosed().
    EXPECT_EQ(lateClosed, 0);
    KRTest::drainEvents();
    EXPECT_EQ(late.take(), QStringList{"DidRemove"});
    EXPECT_EQ(lateClosed, 1);
    EXPECT_FALSE(late.slot->isSubscribed());
}

// close() by itself changes no state. It runs the close block, and the registry stays open until
// something calls setError().
TEST(KRFileThreatRegistry, CloseAsksTheCloseBlock)
{
    auto registry = KRFileThreatRegistry::create();
    registry->close(); // no block: nothing
    EXPECT_TRUE(registry->isOpen());
    KRFileThreatRegistry *seen = nullptr;
    // The block works on the registry it is handed. A block holding its own copy of the pointer
    // would be kept by the very registry it points to, and the two would keep each other alive.
    registry->setCloseBlock([&](const KRFileThreatRegistry::Ptr &r) {
        seen = r.get();
        r->setError(KRIOError(KRIOErrorCancelled));
    });
    registry->close();
    EXPECT_EQ(seen, registry.get());
    EXPECT_FALSE(registry->isOpen());
}

// ---- actions

namespace {

// One call of the action block as it came in. Its completion is kept unanswered, so a test can end
// the action when it likes, with success, with a failure or twice.
struct ActionCall
{
    KRFileThreatPtr record;
    unsigned action;
    KRActionSet actionSet;
    // std::nullopt when the request named no path, which an optional keeps apart from an empty
    // text.
    std::optional<QString> restorePath;
    // Called with std::nullopt for success or with an error for a failure. The fixture does not
    // call it unless onCall does.
    KRCompletion completion;
};

// A runner that queues requests for rights instead of answering them, which lets a test look at
// the records while the token is awaited.
class FakeRunner : public KRPrivilegedActionRunner
{
public:
    // When false, the registry does not call withRights() and hands the work to the action block
    // directly.
    bool rights = true;
    // Unanswered requests, oldest first. Calling one with std::nullopt means the token was
    // obtained, with an error that it was not.
    QList<KRCompletion> pending;
    bool isRightsObtained() const override { return rights; }
    void withRights(KRCompletion work) override { pending << std::move(work); }
};

// A registry with an action block that notes each call. The block captures this, so the fixture
// must stay where it was built.
struct ActionFixture
{
    KRFileThreatRegistry::Ptr registry = KRFileThreatRegistry::create();
    // One entry for each record acted on, so a single request for two records gives two.
    QList<ActionCall> calls;
    // Runs inside the action block, for tests that need the completion called before the block has
    // returned. The reference it gets points into calls and may become invalid when another call
    // is appended.
    std::function<void(ActionCall &)> onCall;

    ActionFixture()
    {
        registry->setActionBlock([this](const KRFileThreatRegistry::Ptr &r, const KRFileThreatPtr &record, unsigned action,
                                        const KRActionSet &set, const std::optional<QString> &path, KRCompletion completion) {
            EXPECT_EQ(r, registry);
            calls << ActionCall{record, action, set, path, std::move(completion)};
            if (onCall)
                onCall(calls.last());
        });
    }
};

} // namespace

// performAction() just queues the request: before the turn there is neither an event nor a call.
// On its turn both records are marked in one pair of events, and the block is called once for each
// of them.
TEST(KRFileThreatRegistry, ActionsRunOnALaterTurnBetweenModifyEvents)
{
    ActionFixture f;
    f.registry->updateFromThreatList(QList<vk::FileThreat>{threat(1, kPlain), threat(2, kPlain)});
    Recorder recorder(f.registry);
    // Lets the recorder's replay through first, so that what follows holds the events of the
    // action alone.
    KRTest::drainEvents();
    recorder.take();

    const KRFileThreatSet both = f.registry->allThreats();
    f.registry->performAction(KRActionCure, KRActionSet::defaultActionSet(), QStringLiteral("/restore"), both);
    EXPECT_TRUE(recorder.take().isEmpty());
    EXPECT_TRUE(f.calls.isEmpty());
    KRTest::drainEvents();
    EXPECT_EQ(recorder.take(), (QStringList{"WillModify t:1 t:2", "DidModify t:1 t:2"}));
    ASSERT_EQ(f.calls.size(), 2);
    for (const ActionCall &call : f.calls) {
        EXPECT_EQ(call.action, unsigned(KRActionCure));
        EXPECT_EQ(call.restorePath, QStringLiteral("/restore"));
        EXPECT_EQ(call.record->currentAction(), unsigned(KRActionCure));
    }
    // An action under way does not settle a record, so both still count.
    EXPECT_EQ(f.registry->countNotInFinalState(), 2);

    // Success shows later, through the notification; a failure at once.
    f.calls[0].completion(std::nullopt);
    EXPECT_TRUE(recorder.take().isEmpty());
    // Read from the call, because the test does not assume which of the two records came second.
    const KRFileThreatPtr failed = f.calls[1].record;
    f.calls[1].completion(KR::errorWithVKErrorCode(vk::EC_CAN_NOT_BE_CURED));
    f.calls[1].completion(KR::errorWithVKErrorCode(vk::EC_PERMISSION_DENIED)); // a second answer is ignored
    EXPECT_EQ(recorder.take(), (QStringList{QStringLiteral("WillModify %1").arg(failed->uuid()), QStringLiteral("DidModify %1").arg(failed->uuid())}));
    EXPECT_EQ(failed->currentAction(), 0u);
    EXPECT_EQ(failed->lastAction(), unsigned(KRActionCure));
    // The first answer counts: the permission error from the second call has not replaced it.
    EXPECT_EQ(failed->error()->code(), vk::EC_CAN_NOT_BE_CURED);
    // Learning that the file cannot be cured takes cure out of the allowed actions at once,
    // without waiting for a notification.
    EXPECT_FALSE(failed->allowedActions() & KRActionCure);
    expectCountInvariant(*f.registry);

    // Nothing without records or without an action block.
    f.registry->performAction(KRActionCure, KRActionSet(), std::nullopt, {});
    auto bare = KRFileThreatRegistry::create();
    bare->updateFromThreatList(QList<vk::FileThreat>{threat(1, kPlain)});
    Recorder bareRecorder(bare);
    // With no action block set, the request must not send modify events either: the record would
    // appear to be under way with nobody to end it.
    bare->performAction(KRActionDelete, KRActionSet(), std::nullopt, bare->allThreats());
    KRTest::drainEvents();
    EXPECT_TRUE(recorder.take().isEmpty());
    EXPECT_EQ(bareRecorder.take(), QStringList{"DidAdd t:1"}); // its replay only
}

// Neutralize reaches the action block unresolved, together with the set that gives it its meaning.
// A failure is recorded under the action it stood for, which for a quarantine entry is delete.
TEST(KRFileThreatRegistry, NeutralizeSendsItselfAndFailsAsTheDefaultAction)
{
    ActionFixture f;
    f.registry->updateFromQEntryList(QList<vk::QEntry>{qentry("c", "e", kPlain)});
    f.registry->performAction(KRActionNeutralize, KRActionSet::defaultActionSet(), std::nullopt, f.registry->allThreats());
    KRTest::drainEvents();
    ASSERT_EQ(f.calls.size(), 1);
    EXPECT_EQ(f.calls[0].action, unsigned(KRActionNeutralize));
    EXPECT_EQ(f.calls[0].actionSet, KRActionSet::defaultActionSet());
    EXPECT_EQ(f.calls[0].record->currentAction(), unsigned(KRActionNeutralize));
    f.calls[0].completion(KR::errorWithVKErrorCode(vk::EC_INVALID_OPERATION));
    EXPECT_EQ(f.calls[0].record->lastAction(), unsigned(KRActionDelete));
    EXPECT_EQ(f.calls[0].record->error()->code(), vk::EC_INVALID_OPERATION);
}

// The completion runs while the block is still on the stack. The subscriber must nevertheless get
// the pair for the start of the action before the pair for its failure, and not one nested in the
// other.
TEST(KRFileThreatRegistry, ACompletionCalledInsideTheBlockComesAfterTheActionsEvents)
{
    ActionFixture f;
    // A record with a successful quarantine as its newest operation allows no actions, yet the
    // delete below is passed on: performAction() does not turn a request down on that account.
    f.registry->updateFromThreatList(QList<vk::FileThreat>{settled(1, vk::FILE_ACTION_QUARANTINE)});
    EXPECT_EQ(f.registry->countNotInFinalState(), 0);
    Recorder recorder(f.registry);
    KRTest::drainEvents();
    recorder.take();
    f.onCall = [](ActionCall &call) { call.completion(KR::errorWithVKErrorCode(vk::EC_INVALID_OPERATION)); };
    f.registry->performAction(KRActionDelete, KRActionSet(), std::nullopt, f.registry->allThreats());
    KRTest::drainEvents();
    EXPECT_EQ(recorder.take(), (QStringList{"WillModify t:1", "DidModify t:1", "WillModify t:1", "DidModify t:1"}));
    // A settled record acted on again is unsettled by its failure, and counted.
    EXPECT_FALSE(f.calls[0].record->isInFinalState());
    EXPECT_EQ(f.registry->countNotInFinalState(), 1);
    expectCountInvariant(*f.registry);
}

TEST(KRFileThreatRegistry, ActionsWithRightsWaitForTheTokenAndRecordItsFailure)
{
    ActionFixture f;
    auto runner = std::make_shared<FakeRunner>();
    f.registry->setActionRunner(runner);
    // One plain file and one inside an archive, so that neutralize stands for a different action
    // in each.
    f.registry->updateFromThreatList(QList<vk::FileThreat>{threat(1, kPlain), threat(2, inArchive(kPlain))});
    Recorder recorder(f.registry);
    KRTest::drainEvents();
    recorder.take();

    // Token obtained: the record shows the action under way while the token
    // is asked for; the work runs from the runner's answer.
    f.registry->performAction(KRActionQuarantine, KRActionSet(), std::nullopt, {f.registry->fileThreatWithUuid(QStringLiteral("t:1"))});
    KRTest::drainEvents();
    ASSERT_EQ(runner->pending.size(), 1);
    EXPECT_TRUE(f.calls.isEmpty());
    EXPECT_EQ(recorder.take(), (QStringList{"WillModify t:1", "DidModify t:1"}));
    EXPECT_EQ(f.registry->fileThreatWithUuid(QStringLiteral("t:1"))->currentAction(), unsigned(KRActionQuarantine));
    // The work runs inside this call; no further turn of the event loop is needed.
    runner->pending.takeFirst()(std::nullopt);
    // The second pair for the same action: the first came when the record was marked, this one
    // when the token arrived and the work was handed over.
    EXPECT_EQ(recorder.take(), (QStringList{"WillModify t:1", "DidModify t:1"}));
    ASSERT_EQ(f.calls.size(), 1);
    f.calls[0].completion(KR::errorWithVKErrorCode(vk::EC_PERMISSION_DENIED)); // free for the next action
    recorder.take();

    // No token: every record shows the failure, between its modify events.
    f.registry->performAction(KRActionNeutralize, KRActionSet::defaultActionSet(), std::nullopt, f.registry->allThreats());
    KRTest::drainEvents();
    // A single request covers both records, so the token is asked for once for each action and not
    // once for each record.
    ASSERT_EQ(runner->pending.size(), 1);
    recorder.take(); // under way
    // Taken out of the queue and kept, so that it can be called twice.
    KRCompletion answer = runner->pending.takeFirst();
    const KRError refused = KRError::posix(KRErrorRightNotObtained);
    answer(refused);
    answer(std::nullopt); // answered once only
    EXPECT_EQ(recorder.take(), (QStringList{"WillModify t:1 t:2", "DidModify t:1 t:2"}));
    // Still the one call from before: the refusal started no work, and the success reported after
    // it was ignored.
    EXPECT_EQ(f.calls.size(), 1);
    const KRFileThreatPtr plain = f.registry->fileThreatWithUuid(QStringLiteral("t:1"));
    const KRFileThreatPtr archived = f.registry->fileThreatWithUuid(QStringLiteral("t:2"));
    for (const KRFileThreatPtr &record : {plain, archived}) {
        EXPECT_EQ(record->currentAction(), 0u);
        EXPECT_EQ(record->error(), refused);
    }
    EXPECT_EQ(plain->lastAction(), unsigned(KRActionCure));       // what neutralize stood for
    EXPECT_EQ(archived->lastAction(), unsigned(KRActionQuarantine)); // the incurable action
    expectCountInvariant(*f.registry);

    // Without rights the work runs as the user, at once.
    runner->rights = false;
    f.registry->performAction(KRActionDelete, KRActionSet(), std::nullopt, {plain});
    // Running at once means without asking the runner; the request still has to wait for its turn.
    KRTest::drainEvents();
    EXPECT_TRUE(runner->pending.isEmpty());
    ASSERT_EQ(f.calls.size(), 2);
    // Ends this delete so that the record is free again. Otherwise the next request for it would
    // be dropped.
    f.calls[1].completion(KR::errorWithVKErrorCode(vk::EC_PERMISSION_DENIED));

    // A runner that is gone: as the user.
    runner.reset();
    f.registry->performAction(KRActionDelete, KRActionSet(), std::nullopt, {plain});
    KRTest::drainEvents();
    EXPECT_EQ(f.calls.size(), 3);
}

// A record takes one action at a time: while an action is asked for (its
// turn to come, the right's token awaited) or under way, asking again sends
// nothing more, whatever the action; a notification that refills the record
// meanwhile leaves it under way. Once the action has ended, the record takes
// the next one.
TEST(KRFileThreatRegistry, ARecordTakesOneActionAtATime)
{
    // Both ways have to keep the rule. With rights the wait for the token adds a stretch in which
    // a repeated request or a new list can arrive.
    for (const bool withRights : {false, true}) {
        SCOPED_TRACE(withRights ? "with rights" : "as the user");
        ActionFixture f;
        auto runner = std::make_shared<FakeRunner>();
        runner->rights = withRights;
        f.registry->setActionRunner(runner);
        f.registry->updateFromThreatList(QList<vk::FileThreat>{threat(1, kPlain), threat(2, kPlain)});
        const KRFileThreatPtr first = f.registry->fileThreatWithUuid(QStringLiteral("t:1"));
        const KRFileThreatPtr second = f.registry->fileThreatWithUuid(QStringLiteral("t:2"));

        f.registry->performAction(KRActionCure, KRActionSet(), std::nullopt, {first});
        f.registry->performAction(KRActionCure, KRActionSet(), std::nullopt, {first}); // before its turn
        KRTest::drainEvents();
        EXPECT_EQ(first->currentAction(), unsigned(KRActionCure));
        // A request for several records is sorted out record by record: the first is busy and left
        // out, while the delete for the second goes ahead.
        f.registry->performAction(KRActionDelete, KRActionSet(), std::nullopt, {first, second}); // under way
        KRTest::drainEvents();
        if (withRights) {
            ASSERT_EQ(runner->pending.size(), 2) << "one for the first, one for the second record";
            // The file checker's list while the token is awaited.
            f.registry->updateFromThreatList(QList<vk::FileThreat>{threat(1, kPlain)});
            // The new list says nothing about the cure, so refilling the record must not end it.
            // If it did, the next request would be sent as a second action on the same file.
            EXPECT_EQ(first->currentAction(), unsigned(KRActionCure)) << "still under way";
            f.registry->performAction(KRActionCure, KRActionSet(), std::nullopt, {first});
            KRTest::drainEvents();
            EXPECT_EQ(runner->pending.size(), 2);
            // Answered in the order of asking, so the cure of the first record becomes calls[0]
            // and the delete of the second calls[1], as the checks below expect.
            runner->pending.takeFirst()(std::nullopt);
            runner->pending.takeFirst()(std::nullopt);
        }
        // Three requests were made, or four with rights, and just two got through: the first cure,
        // and the delete for the second record.
        ASSERT_EQ(f.calls.size(), 2);
        EXPECT_EQ(f.calls[0].record, first);
        EXPECT_EQ(f.calls[0].action, unsigned(KRActionCure));
        EXPECT_EQ(f.calls[1].record, second);
        EXPECT_EQ(f.calls[1].action, unsigned(KRActionDelete));

        // Ended (a failure): the next action goes.
        f.calls[0].completion(KR::errorWithVKErrorCode(vk::EC_CAN_NOT_BE_CURED));
        // Only the first record's action has ended. The second's delete is still open and does not
        // hold this one back, as the limit applies to each record by itself.
        f.registry->performAction(KRActionQuarantine, KRActionSet(), std::nullopt, {first});
        KRTest::drainEvents();
        if (withRights) {
            ASSERT_EQ(runner->pending.size(), 1);
            runner->pending.takeFirst()(std::nullopt);
        }
        ASSERT_EQ(f.calls.size(), 3);
        EXPECT_EQ(f.calls[2].action, unsigned(KRActionQuarantine));
        expectCountInvariant(*f.registry);
    }
}

// A record that leaves the registry, or is settled by the file checker,
// while its token is awaited is not acted on; a registry closed meanwhile
// acts on nothing.
TEST(KRFileThreatRegistry, WhatLeavesWhileTheTokenIsAwaitedIsNotActedOn)
{
    ActionFixture f;
    auto runner = std::make_shared<FakeRunner>();
    f.registry->setActionRunner(runner);
    f.registry->updateFromThreatList(QList<vk::FileThreat>{threat(1, kPlain), threat(2, kPlain), threat(3, kPlain)});
    f.registry->performAction(KRActionDelete, KRActionSet(), std::nullopt, f.registry->allThreats());
    KRTest::drainEvents();
    // Three records wait on one request. Which of them are still to be acted on is looked at again
    // when the answer comes.
    ASSERT_EQ(runner->pending.size(), 1);
    // The ignored t:2 leaves the registry, while the cured t:3 stays but is settled. Both drop out
    // of the pending delete, and t:1 alone is left.
    f.registry->updateFromThreatList(
        QList<vk::FileThreat>{settled(2, vk::FILE_ACTION_IGNORE), settled(3, vk::FILE_ACTION_CURE)});
    ASSERT_FALSE(f.registry->fileThreatWithUuid(QStringLiteral("t:2")));
    ASSERT_TRUE(f.registry->fileThreatWithUuid(QStringLiteral("t:3"))->isInFinalState());
    runner->pending.takeFirst()(std::nullopt);
    ASSERT_EQ(f.calls.size(), 1);
    EXPECT_EQ(f.calls[0].record->uuid(), QStringLiteral("t:1"));

    // Frees t:1 for the second round; a repeated delete for a busy record would not be sent.
    f.calls[0].completion(KR::errorWithVKErrorCode(vk::EC_PERMISSION_DENIED));
    f.registry->performAction(KRActionDelete, KRActionSet(), std::nullopt, f.registry->allThreats());
    KRTest::drainEvents();
    ASSERT_EQ(runner->pending.size(), 1);
    // Closes the registry while the second token is awaited. The late answer then finds nothing to
    // act on, and the number of calls stays at 1.
    f.registry->setError(KRIOError(KRIOErrorCancelled));
    runner->pending.takeFirst()(KRAgentTokenReply::notAnsweringError());
    EXPECT_EQ(f.calls.size(), 1);
}

TEST(KRFileThreatRegistry, ARegistryDroppedBeforeItsActionsRunDoesNothing)
{
    ActionFixture f;
    f.registry->updateFromThreatList(QList<vk::FileThreat>{threat(1, kPlain)});
    // Keeps the records alive past their registry, to show that live records are not enough: the
    // queued action needs the registry, which is gone when its turn comes.
    const KRFileThreatSet records = f.registry->allThreats();
    f.registry->performAction(KRActionDelete, KRActionSet(), std::nullopt, records);
    f.registry.reset();
    KRTest::drainEvents();
    EXPECT_TRUE(f.calls.isEmpty());
}

// The current scan's registry merges each list after the all-threats
// registry: its records are its own (actions and events stay apart) but
// hold the same texts, and read as if filled from the message alone.
TEST(KRFileThreatRegistry, ARegistryMergingAfterAnotherSharesItsTextsNotItsRecords)
{
    // The archive has no detection of its own, just one on an item inside, so its threat names a
    // longer path than the record does.
    const vk::ScanReport nested = report("/home/u/a.zip", {}, {report("inner/x.exe", {{vk::SE_ADWARE, "Ad.X"}})});
    // The first list adds records, the second refills t:1 with a failure and names t:4 twice with
    // different paths, and the third settles t:2 and t:1. Texts have to stay shared through all of
    // these.
    const QList<QList<vk::FileThreat>> lists = {
        {threat(1, kPlain), threat(2, nested), settled(3, vk::FILE_ACTION_CURE)},
        {threat(1, kPlain, {fileOperation(vk::FILE_ACTION_QUARANTINE, vk::EC_PERMISSION_DENIED)}), threat(4, kPlain),
         threat(4, infected("/home/u/later"))},
        {settled(2, vk::FILE_ACTION_IGNORE), settled(1, vk::FILE_ACTION_DELETE)},
    };
    auto all = KRFileThreatRegistry::create();
    auto scan = KRFileThreatRegistry::create();
    // The yardstick: it merges the same lists without another registry to share with, and the
    // scan's registry must match it in contents, count and properties.
    auto alone = KRFileThreatRegistry::create();
    for (const QList<vk::FileThreat> &list : lists) {
        // Has to come before the scan's merge, which takes its texts from the records it finds
        // here.
        all->updateFromThreatList(list);
        scan->updateFromThreatList(list, all.get());
        alone->updateFromThreatList(list);
        // An assertion, because the loop below dereferences what alone returns for these uuids.
        ASSERT_EQ(uuidsOf(scan->allThreats()), uuidsOf(alone->allThreats()));
        EXPECT_EQ(scan->countNotInFinalState(), alone->countNotInFinalState());
        expectCountInvariant(*scan);
        for (const KRFileThreatPtr &record : scan->allThreats()) {
            SCOPED_TRACE(record->uuid().toStdString());
            EXPECT_EQ(record->properties(), alone->fileThreatWithUuid(record->uuid())->properties());
            const KRFileThreatPtr other = all->fileThreatWithUuid(record->uuid());
            ASSERT_TRUE(other);
            EXPECT_NE(record, other);
            ASSERT_TRUE(record->path());
            // Compares the storage and not the characters, so two equal strings built separately
            // would fail.
            EXPECT_TRUE(record->path()->isSharedWith(*other->path()));
        }
    }
    // The file's own detection names the path with the same text.
    const KRFileThreatPtr plain = scan->fileThreatWithUuid(QStringLiteral("t:4"));
    ASSERT_TRUE(plain && plain->mainThreat());
    // t:4 came twice in the second list, and the later message gave the path.
    EXPECT_EQ(*plain->path(), QStringLiteral("/home/u/later"));
    EXPECT_TRUE(plain->mainThreat()->object().isSharedWith(*plain->path()));
    // Records of different files with the same threat name share its text.
    const KRFileThreatPtr first = all->fileThreatWithUuid(QStringLiteral("t:1"));
    ASSERT_TRUE(first && first->mainThreat());
    ASSERT_EQ(first->mainThreat()->name(), plain->mainThreat()->name());
    EXPECT_TRUE(first->mainThreat()->name().isSharedWith(plain->mainThreat()->name()));

    // An action under way on one registry's record leaves the other's alone.
    plain->beginAction(KRActionDelete);
    EXPECT_EQ(all->fileThreatWithUuid(QStringLiteral("t:4"))->currentAction(), unsigned(KRActionNone));
}
