/*
 * Keeps threat records in a table by identifier and tells subscribers of additions, changes and
 * removals with events before and after. Lists of messages go through merge(), which adds new
 * records, refills known ones and drops settled ones. Actions start in performAction(), wait in
 * m_Waiting, may need a rights token, and reach the action block from performWork(); an error
 * comes back through actionCompleted(), success only with a later list. A count of unsettled
 * records and an index by quarantine chunk go with the table, so a held record must be changed
 * through modifyThreats() or merge().
 */
#include "KR/scan/KRFileThreatRegistry.h"

#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"
#include "KR/scan/KRPrivilegedActionRunner.h"

#include <QVarLengthArray>

#include <algorithm>
#include <tuple>

namespace {

const vk::FileThreat *messagePointer(const vk::FileThreat &message) { return &message; }
const vk::QEntry *messagePointer(const vk::QEntry &message) { return &message; }

template <class Message>
using MessagePointers = QVarLengthArray<const Message *, 8>;

// The messages of a list; a notification of a few records allocates nothing.
template <class Container>
auto pointers(const Container &list)
{
    using Message = std::remove_cv_t<std::remove_reference_t<decltype(*list.begin())>>;
    // Only addresses are taken: the caller's list must stay alive and unchanged until merge()
    // returns.
    MessagePointers<Message> result;
    result.reserve(list.size());
    for (const auto &message : list)
        result.append(messagePointer(message));
    return result;
}

// same: a record filled from the same message, or null.
void fill(KRFileThreat &record, const vk::FileThreat &message, const KRFileThreat *same)
{
    if (same)
        record.updateFromFileThreat(message, *same);
    else
        record.updateFromFileThreat(message);
}

void fill(KRFileThreat &record, const vk::QEntry &message, const KRFileThreat *)
{
    record.updateFromQEntry(message);
}

// The key of the record a message is about; text keeps what it reads.
KRFileThreatKey keyOf(const vk::FileThreat &message, QString &)
{
    return KRFileThreatKey::ofThreatID(message.threat_id());
}

KRFileThreatKey keyOf(const vk::QEntry &message, QString &text)
{
    // The key only views its text, so the text is stored in the caller's variable; a local one
    // would be gone before the key is used.
    text = fileThreatUuidFrom(message);
    return KRFileThreatKey(text);
}

} // namespace

QString KRFileThreatRegistryEventTypeAsString(unsigned type)
{
    // Indexed by the event type's number, so the order must follow the constants' values. A number
    // past the end gives a null string.
    static const char *const names[] = {"WillAdd", "DidAdd", "WillModify", "DidModify", "WillRemove", "DidRemove"};
    return type < std::size(names) ? QString::fromLatin1(names[type]) : QString();
}

// ---- event

KRFileThreatRegistryEvent::KRFileThreatRegistryEvent(unsigned type, KRFileThreatSet threats)
    : m_Type(type), m_Threats(std::move(threats))
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(KRLogUUID("KRFileThreatRegistryEvent", this)));
}

KRFileThreatRegistryEvent::~KRFileThreatRegistryEvent()
{
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(KRLogUUID("KRFileThreatRegistryEvent", this)));
}

QVariantMap KRFileThreatRegistryEvent::properties() const
{
    return {{QStringLiteral("Type"), KRFileThreatRegistryEventTypeAsString(m_Type)},
            {QStringLiteral("Threats"), KRFileThreatsDescription(m_Threats)}};
}

QString KRFileThreatRegistryEvent::description() const
{
    return KRLogDescription(properties());
}

// ---- registry

KRFileThreatRegistry::Ptr KRFileThreatRegistry::create()
{
    // Shared ownership is required, since close() and performWork() call shared_from_this(), which
    // throws on an object no shared_ptr owns.
    return std::make_shared<KRFileThreatRegistry>(Private());
}

KRFileThreatRegistry::KRFileThreatRegistry(Private)
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(logUUID()));
}

KRFileThreatRegistry::~KRFileThreatRegistry()
{
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(logUUID()));
}

QString KRFileThreatRegistry::logUUID() const
{
    return KRLogUUID("KRFileThreatRegistry", this);
}

KRFileThreatSet KRFileThreatRegistry::allThreats() const
{
    KRFileThreatSet set;
    set.reserve(m_Registry.size());
    for (const KRFileThreatPtr &record : m_Registry)
        set.insert(record);
    return set;
}

void KRFileThreatRegistry::enumerateFileThreats(const std::function<void(const KRFileThreatPtr &, bool &)> &block) const
{
    bool stop = false;
    // Walks the live table, not a copy, so the block must not add or remove records.
    for (const KRFileThreatPtr &record : m_Registry) {
        block(record, stop);
        if (stop)
            break;
    }
}

KRFileThreatRegistrySignal::SlotPtr KRFileThreatRegistry::subscribe(EventCallback callback)
{
    auto slot = m_Signal.subscribe(std::move(callback));
    // An open, empty registry has nothing to replay. Both conditions are tested again at delivery,
    // because the registry may have been emptied or closed by then.
    if (!m_Registry.isEmpty() || !m_Open) {
        // The present state is taken when the replay is delivered, so changes
        // announced in between are never contradicted by an older picture.
        performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(slot, KR::whileAlive(this, [](
                const auto &self, const auto &slot) {
            if (!slot->isSubscribed())
                return;
            // A late subscriber to a closed registry gets an empty DidRemove event, so it hears of
            // the closing although the real event is past.
            if (!self->m_Open)
                slot->fire(std::make_shared<KRFileThreatRegistryEvent>(KRFileThreatRegistryEventDidRemove, KRFileThreatSet()));
            else if (!self->m_Registry.isEmpty())
                slot->fire(std::make_shared<KRFileThreatRegistryEvent>(KRFileThreatRegistryEventDidAdd, self->allThreats()));
        })));
    }
    return slot;
}

KRSignal<>::SlotPtr KRFileThreatRegistry::waitForClosed(std::function<void()> callback)
{
    auto slot = m_ClosedSignal.subscribe(std::move(callback));
    if (!m_Open)
        slot->fireAsync(nullptr);
    return slot;
}

void KRFileThreatRegistry::close()
{
    // Called through a copy, so the block may replace m_CloseBlock while it runs. Nothing is
    // marked closed here; setError() does that.
    if (CloseBlock block = m_CloseBlock)
        block(shared_from_this());
}

void KRFileThreatRegistry::setError(const KRError &error)
{
    // Only the first error takes effect; later calls leave m_Error as it is and fire no second
    // closing event.
    if (!m_Open)
        return;
    auto guard = weak_from_this().lock();
    // Taken for the event before the table is cleared. Table, index and count are emptied first,
    // so a DidRemove handler already finds a closed registry without records.
    const KRFileThreatSet all = allThreats();
    m_Open = false;
    m_Error = error;
    m_Waiting.clear();
    m_Signal.setOneshot(true);
    m_Registry.clear();
    m_ByChunk.clear();
    m_CountNotInFinalState = 0;
    notify(KRFileThreatRegistryEventDidRemove, all);
    m_ClosedSignal.fire();
}

// ---- bookkeeping

void KRFileThreatRegistry::notify(unsigned type, const KRFileThreatSet &threats)
{
    m_Signal.fire(std::make_shared<KRFileThreatRegistryEvent>(type, threats));
}

bool KRFileThreatRegistry::contains(const KRFileThreatPtr &record) const
{
    const KRFileThreatPtr *found = m_Registry.findKey(KRFileThreatKey(*record));
    // Equal identifiers are not enough: a different object stored under the same key does not
    // count as this record.
    return found && *found == record;
}

void KRFileThreatRegistry::store(const KRFileThreatPtr &record)
{
    // The old holder of the key has to leave through forget(), or its share of the count and its
    // place in the chunk index would remain.
    if (auto previous = recordWithKey(KRFileThreatKey(*record)))
        forget(previous);
    m_Registry.insert(record);
    count(record);
}

void KRFileThreatRegistry::count(const KRFileThreatPtr &record)
{
    if (!record->isInFinalState())
        ++m_CountNotInFinalState;
    if (record->qchunkID())
        m_ByChunk[*record->qchunkID()].insert(record);
}

void KRFileThreatRegistry::forget(const KRFileThreatPtr &record)
{
    m_Registry.remove(KRFileThreatKey(*record));
    // Undoes count(), so the record's state must be the one it was counted with; a state changed
    // outside the bookkeeping would leave the count wrong.
    if (!record->isInFinalState())
        --m_CountNotInFinalState;
    if (record->qchunkID()) {
        auto it = m_ByChunk.find(*record->qchunkID());
        if (it != m_ByChunk.end()) {
            it->remove(record);
            if (it->isEmpty())
                m_ByChunk.erase(it);
        }
    }
    Q_ASSERT_X(m_CountNotInFinalState >= 0, "KRFileThreatRegistry::forget", "count of unsettled records below 0");
}

void KRFileThreatRegistry::addThreats(const KRFileThreatSet &threats, KRFileThreatTable *byUuid)
{
    if (threats.isEmpty())
        return;
    // A handler may release the last outside reference to the registry; the guard keeps it alive
    // until the method ends.
    auto guard = weak_from_this().lock();
    notify(KRFileThreatRegistryEventWillAdd, threats);
    // Tested after the WillAdd event, since a handler could have filled the table meanwhile.
    // Moving the table in skips store(), so each record still has to be counted.
    if (byUuid && m_Registry.isEmpty()) {
        // The first list: the map the caller built of these records becomes
        // the registry's, rather than being built a second time.
        m_Registry = std::move(*byUuid);
        for (const KRFileThreatPtr &record : threats)
            count(record);
    } else {
        for (const KRFileThreatPtr &record : threats)
            store(record);
    }
    notify(KRFileThreatRegistryEventDidAdd, threats);
}

void KRFileThreatRegistry::removeThreats(const KRFileThreatSet &candidates)
{
    KRFileThreatSet threats;
    for (const KRFileThreatPtr &record : candidates) {
        // The events name only records really held: strangers and records replaced under the same
        // identifier are left out, and no event is sent if nothing remains.
        if (contains(record))
            threats.insert(record);
    }
    if (threats.isEmpty())
        return;
    auto guard = weak_from_this().lock();
    notify(KRFileThreatRegistryEventWillRemove, threats);
    for (const KRFileThreatPtr &record : threats) {
        // Asked again because a WillRemove handler may already have removed the record; a second
        // forget() would lower the count twice.
        if (contains(record))
            forget(record);
    }
    KR_LOG_DEBUG(QStringLiteral("%1: threats removed:\n%2").arg(logUUID(), KRLogDescription(KRFileThreatsDescription(threats))));
    notify(KRFileThreatRegistryEventDidRemove, threats);
}

void KRFileThreatRegistry::modifyThreats(const KRFileThreatSet &threats,
                                         const std::function<void(const KRFileThreatPtr &)> &change)
{
    if (threats.isEmpty())
        return;
    auto guard = weak_from_this().lock();
    notify(KRFileThreatRegistryEventWillModify, threats);
    for (const KRFileThreatPtr &record : threats) {
        const bool counted = contains(record) && !record->isInFinalState();
        change(record);
        const bool counts = contains(record) && !record->isInFinalState();
        // Adds -1, 0 or 1: an unsettled record that becomes settled gives 0 - 1 = -1. A record
        // outside the registry gives 0, though it is changed all the same.
        m_CountNotInFinalState += qsizetype(counts) - qsizetype(counted);
    }
    notify(KRFileThreatRegistryEventDidModify, threats);
}

// ---- merges

template <class Message>
void KRFileThreatRegistry::merge(const QVarLengthArray<const Message *, 8> &list, bool quarantine,
                                 const KRFileThreatRegistry *sameList)
{
    // Sorts the messages into new records and updates, then announces in a fixed order: additions,
    // changes, removals. Nothing in the registry changes before the first event, and a closed
    // registry ignores late messages.
    if (list.isEmpty() || !m_Open)
        return;
    auto guard = weak_from_this().lock();

    // A settled quarantine entry leaves the list; a threat only when ignored.
    const auto leaves = [quarantine](const KRFileThreatPtr &record) {
        // A quarantine entry deleted without error goes, while a cured or deleted threat stays
        // listed. After a failed action the record is not settled and stays in both cases.
        return record->isInFinalState() && (quarantine || record->lastAction() == KRActionIgnore);
    };

    KRFileThreatTable added;
    KRFileThreatSet addedSet;
    KRFileThreatSet leaving;
    KRFileThreatSet updated;
    // Keeps each message with its record in list order, so two messages about one record are both
    // applied and the later wins, while the set gives one pair of events.
    QVarLengthArray<std::tuple<const Message *, KRFileThreatPtr, KRFileThreatPtr>, 8> updates;
    if (list.size() > 1) {
        addedSet.reserve(list.size());
    }
    // Judged while the record is at hand; again after a later message.
    const auto judgeLeaving = [&](const KRFileThreatPtr &record) {
        // The verdict of the last message holds: a new record first seen as settled is taken off
        // again if a later message reopens it.
        if (leaves(record))
            leaving.insert(record);
        else if (!leaving.isEmpty())
            leaving.remove(record);
    };
    const auto addNew = [&](const Message &message, const KRFileThreat *same) {
        auto fresh = std::make_shared<KRFileThreat>();
        fill(*fresh, message, same);
        added.insert(fresh);
        addedSet.insert(fresh);
        return fresh;
    };
    // Nothing to look up before a record of the first list is made.
    const bool first = m_Registry.isEmpty() && (!sameList || sameList == this);
    for (const Message *message : list) {
        KRFileThreatPtr fresh;
        if (first) {
            fresh = std::make_shared<KRFileThreat>();
            fill(*fresh, *message, nullptr);
            if (const KRFileThreatPtr *known = added.findKey(KRFileThreatKey(*fresh))) {
                fill(**known, *message, nullptr); // the later message about a new record wins
                judgeLeaving(*known);
                continue;
            }
            added.insert(fresh);
            addedSet.insert(fresh);
            judgeLeaving(fresh);
            continue;
        }
        QString text;
        const KRFileThreatKey key = keyOf(*message, text);
        // Held: the other registry may change while this one's events run.
        const KRFileThreatPtr same = sameList && sameList != this ? sameList->recordWithKey(key) : nullptr;
        if (KRFileThreatPtr existing = recordWithKey(key)) {
            // Only noted here: a held record may not be refilled until WillModify has been sent.
            updated.insert(existing);
            updates.append({message, existing, same});
            continue;
        }
        if (const KRFileThreatPtr *known = added.findKey(key)) {
            fresh = *known;
            fill(*fresh, *message, same.get()); // the later message about a new record wins
        } else {
            fresh = addNew(*message, same.get());
        }
        judgeLeaving(fresh);
    }
    // Includes records about to leave, so an already settled quarantine entry that is new gives
    // the add events and then the remove events. The table may be moved from and is not used
    // afterwards.
    addThreats(addedSet, &added);

    if (!updated.isEmpty()) {
        notify(KRFileThreatRegistryEventWillModify, updated);
        for (const auto &[message, record, same] : updates) {
            // A WillModify handler may have taken the record out. It is refilled all the same, but
            // then must not touch the count.
            const bool present = contains(record);
            if (present && !record->isInFinalState())
                --m_CountNotInFinalState;
            // The refill clears the current action, which is why a waiting one is set again below;
            // the count is corrected only after that, when the resulting state is known.
            fill(*record, *message, same.get());
            // Still waiting for the right's token: the action stays under
            // way, unless the file checker has settled the record meanwhile.
            if (const auto waiting = m_Waiting.constFind(record);
                waiting != m_Waiting.cend() && !record->isInFinalState())
                record->beginAction(*waiting);
            if (present && !record->isInFinalState())
                ++m_CountNotInFinalState;
        }
        KR_LOG_DEBUG(QStringLiteral("%1: threats updated:\n%2").arg(logUUID(), KRLogDescription(KRFileThreatsDescription(updated))));
        notify(KRFileThreatRegistryEventDidModify, updated);
        // Judged after DidModify, when all messages are applied, so subscribers can see the
        // settled state before the record is removed.
        for (const KRFileThreatPtr &record : updated) {
            if (leaves(record))
                leaving.insert(record);
        }
    }

    removeThreats(leaving);
}

void KRFileThreatRegistry::updateFromThreatList(const google::protobuf::RepeatedPtrField<vk::FileThreat> &list,
                                                const KRFileThreatRegistry *sameList)
{
    merge(pointers(list), false, sameList);
}

void KRFileThreatRegistry::updateFromThreatList(const QList<vk::FileThreat> &list, const KRFileThreatRegistry *sameList)
{
    merge(pointers(list), false, sameList);
}

void KRFileThreatRegistry::updateFromThreatList(const google::protobuf::RepeatedPtrField<vk::FileThreat> &list,
                                                qsizetype from, qsizetype to, const KRFileThreatRegistry *sameList)
{
    from = std::clamp<qsizetype>(from, 0, list.size());
    // Bounds shrink to what exists: with 5 messages, 3 to 9 becomes 3 to 5, and 4 to 2 becomes the
    // empty range 4 to 4.
    to = std::clamp<qsizetype>(to, from, list.size());
    MessagePointers<vk::FileThreat> part;
    part.reserve(to - from);
    for (qsizetype i = from; i < to; ++i)
        part.append(&list.Get(int(i)));
    merge(part, false, sameList);
}

void KRFileThreatRegistry::updateFromQEntryList(const google::protobuf::RepeatedPtrField<vk::QEntry> &list)
{
    merge(pointers(list), true, nullptr);
}

void KRFileThreatRegistry::updateFromQEntryList(const google::protobuf::RepeatedPtrField<vk::QEntry> &list,
                                                qsizetype from, qsizetype to)
{
    from = std::clamp<qsizetype>(from, 0, list.size());
    to = std::clamp<qsizetype>(to, from, list.size());
    MessagePointers<vk::QEntry> part;
    part.reserve(to - from);
    for (qsizetype i = from; i < to; ++i)
        part.append(&list.Get(int(i)));
    merge(part, true, nullptr);
}

void KRFileThreatRegistry::updateFromQEntryList(const QList<vk::QEntry> &list)
{
    merge(pointers(list), true, nullptr);
}

void KRFileThreatRegistry::removeWithQuarantineChunkID(const QList<QByteArray> &chunkIds)
{
    if (chunkIds.isEmpty())
        return;
    QSet<QString> chunks;
    for (const QByteArray &chunkId : chunkIds)
        chunks.insert(KRQuarantineChunkText(chunkId));
    KR_LOG_DEBUG(QStringLiteral("%1: remove threats with qchunkID:\n%2")
                     .arg(logUUID(), KRLogDescription(QVariant(QStringList(chunks.begin(), chunks.end())))));
    KRFileThreatSet threats;
    // An unknown chunk gives an empty set. The union is a copy, which matters because forget()
    // edits m_ByChunk during the removal.
    for (const QString &chunk : chunks)
        threats.unite(m_ByChunk.value(chunk));
    removeThreats(threats);
}

void KRFileThreatRegistry::removeAll()
{
    removeThreats(allThreats());
}

// ---- actions

void KRFileThreatRegistry::performAction(unsigned action, const KRActionSet &actionSet,
                                         const std::optional<QString> &restorePath, const KRFileThreatSet &threats)
{
    if (!m_ActionBlock || threats.isEmpty())
        return;
    // One action at a time on a record: one asked for already (on its way to
    // the file checker, or waiting for its turn or for the right's token)
    // takes no other, however often the user clicks meanwhile.
    KRFileThreatSet accepted;
    for (const KRFileThreatPtr &record : threats) {
        if (record && record->currentAction() == 0 && !m_Waiting.contains(record))
            accepted.insert(record);
    }
    if (accepted.isEmpty())
        return;
    // Entered at once, before the delayed part runs, so a second request made in the meantime is
    // refused.
    for (const KRFileThreatPtr &record : accepted)
        m_Waiting.insert(record, action);
    performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(this, [action, actionSet, restorePath, accepted](const auto &self) {
        auto runner = self->m_ActionRunner.lock();
        // Without a runner, or when isRightsObtained() is false, no token is asked for and the
        // action block is called straight away.
        if (!runner || !runner->isRightsObtained()) {
            // Left in m_Waiting, the records would take no further action, and a merge would mark
            // unsettled ones as under way again.
            self->stopWaiting(accepted);
            self->performWork(action, actionSet, restorePath, accepted);
            return;
        }
        // Shown as under way while the token is asked for, which may take
        // as long as the agent's time limit.
        self->modifyThreats(accepted, [action](const KRFileThreatPtr &record) { record->beginAction(action); });
        auto answered = std::make_shared<bool>(false);
        runner->withRights(KR::whileAlive(self, [answered, action, actionSet, restorePath, accepted](const auto &self, const KRErrorOpt &error) {
            // Only the first answer counts; a repeated callback would otherwise run the action
            // twice.
            if (*answered)
                return;
            *answered = true;
            self->stopWaiting(accepted);
            // What left the registry or was settled meanwhile is not acted on.
            const KRFileThreatSet threats = self->unsettled(accepted);
            if (error)
                self->failActions(action, actionSet, threats, *error);
            else
                self->performWork(action, actionSet, restorePath, threats);
        }));
    }));
}

KRFileThreatSet KRFileThreatRegistry::unsettled(const KRFileThreatSet &threats) const
{
    KRFileThreatSet result;
    for (const KRFileThreatPtr &record : threats) {
        if (contains(record) && !record->isInFinalState())
            result.insert(record);
    }
    return result;
}

void KRFileThreatRegistry::stopWaiting(const KRFileThreatSet &threats)
{
    for (const KRFileThreatPtr &record : threats)
        m_Waiting.remove(record);
}

void KRFileThreatRegistry::performWork(unsigned action, const KRActionSet &actionSet,
                                       const std::optional<QString> &restorePath, const KRFileThreatSet &threats)
{
    const ActionBlock block = m_ActionBlock;
    if (!block)
        return;
    auto self = shared_from_this();
    // The completion holds a weak reference, so an action that takes long does not keep the
    // registry alive through it.
    std::weak_ptr<KRFileThreatRegistry> weak = self;
    modifyThreats(threats, [&](const KRFileThreatPtr &record) {
        // The request is what shows as under way, the effective action is what gets recorded:
        // neutralize on a quarantine entry shows neutralize, and a failure leaves delete as the
        // last action.
        const unsigned effective = action == KRActionNeutralize ? record->defaultAction(actionSet) : action;
        record->beginAction(action);
        // The completion runs once, and never inside the block that got it.
        auto state = std::make_shared<std::pair<bool, bool>>(false, false); // returned, completed
        KRCompletion completion = [weak, record, effective, state](const KRErrorOpt &error) {
            if (state->second)
                return;
            state->second = true;
            // A completion called from within the block is put off: modifyThreats() is still
            // between its two events, and actionCompleted() would start another pair inside them.
            if (!state->first) {
                performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(weak, [record, effective, error](const auto &self) {
                    self->actionCompleted(record, effective, error);
                }));
                return;
            }
            if (auto self = weak.lock())
                self->actionCompleted(record, effective, error);
        };
        block(self, record, action, actionSet, restorePath, completion);
        state->first = true;
    });
}

void KRFileThreatRegistry::actionCompleted(const KRFileThreatPtr &record, unsigned effectiveAction, const KRErrorOpt &error)
{
    // Success shows when the file checker's next notification refills the record.
    if (!error)
        return;
    // The record may have been refilled since; action() then finds no action under way and leaves
    // it unchanged.
    modifyThreats({record}, [&](const KRFileThreatPtr &threat) { threat->action(effectiveAction, error); });
}

void KRFileThreatRegistry::failActions(unsigned action, const KRActionSet &actionSet, const KRFileThreatSet &threats,
                                       const KRError &error)
{
    if (threats.isEmpty())
        return;
    for (const KRFileThreatPtr &record : threats)
        KR_LOG_ERROR(QStringLiteral("Failed to perform action %1 to threat %2").arg(KRActionAsString(action), record->description()));
    modifyThreats(threats, [&](const KRFileThreatPtr &record) {
        const unsigned effective = action == KRActionNeutralize ? record->defaultAction(actionSet) : action;
        // action() does nothing unless an action is under way, so one is begun first; otherwise
        // the error could be lost.
        record->beginAction(action);
        record->action(effective, error);
    });
}

// ---- description

QVariantMap KRFileThreatRegistry::properties() const
{
    QVariantMap properties;
    properties.insert(QStringLiteral("Open"), m_Open ? QStringLiteral("Yes") : QStringLiteral("No"));
    properties.insert(QStringLiteral("AllThreats"), KRFileThreatsDescription(allThreats()));
    properties.insert(QStringLiteral("CountNotInFinalState"), m_CountNotInFinalState);
    if (m_Error)
        properties.insert(QStringLiteral("Error"), m_Error->description());
    return properties;
}

QString KRFileThreatRegistry::description() const
{
    return KRLogDescription(properties());
}
