// KRFileThreatRegistry: the in-memory list of threat records the application
// shows and acts on (the current scan's threats, every threat the file
// checker keeps, the quarantine). The file-checker connection fills it from
// notifications and gives it the blocks through which actions and closing
// reach the file checker.
//
//   auto registry = KRFileThreatRegistry::create();
//   registry->setActionBlock(...);
//   m_Subscriptions += registry->subscribe([](auto &, const KRFileThreatRegistryEventPtr &event) { ... });
//   registry->updateFromThreatList(notification.threats());
//   registry->performAction(KRActionCure, actionSet, std::nullopt, {record});
//
// Every change is announced synchronously as a Will event before it and a Did
// event after it. A new subscriber gets the present state once on a later
// turn (DidAdd with every record, or an empty DidRemove when closed). Records
// are keyed by uuid(); lookups and single-record events cost O(1), a
// notification of k records O(k).
//
// Main thread only. setError() closes the registry for good: it empties it,
// sends a last DidRemove and drops every subscriber.
#pragma once

#include "base/KRError.h"
#include "base/KRSignal.h"
#include "KR/core/KRSteadyHash.h"
#include "KR/scan/KRAction.h"
#include "KR/scan/KRFileThreat.h"

#include "schema/quarantine.pb.h"
#include "schema/threat.pb.h"

#include <QHash>
#include <QList>
#include <QVarLengthArray>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class KRPrivilegedActionRunner;

// Records keyed by their identifier (KRFileThreatKey), each entry the record
// and the hash of its identifier: a registry's table. A lookup in a table of
// a million records reads the records of other identifiers in its bucket
// only when their hash is the same (each would be a cache miss). A record's
// identifier never changes while a registry holds it.
struct KRFileThreatByUuid
{
    using Lookup = KRFileThreatKey;
    static constexpr bool keepsHash = true;
    static size_t hash(const KRFileThreatPtr &record, size_t seed) { return qHash(KRFileThreatKey(*record), seed); }
    static size_t hash(const KRFileThreatKey &key, size_t seed) { return qHash(key, seed); }
    static bool equal(const KRFileThreatPtr &a, const KRFileThreatPtr &b)
    {
        return KRFileThreatKey(*a) == KRFileThreatKey(*b);
    }
    static bool equal(const KRFileThreatPtr &record, const KRFileThreatKey &key) { return KRFileThreatKey(*record) == key; }
};
using KRFileThreatTable = KRSteadyHash<KRFileThreatPtr, KRSteadyHashNoValue, KRFileThreatByUuid>;

enum KRFileThreatRegistryEventType : unsigned {
    KRFileThreatRegistryEventWillAdd = 0,
    KRFileThreatRegistryEventDidAdd = 1,
    KRFileThreatRegistryEventWillModify = 2,
    KRFileThreatRegistryEventDidModify = 3,
    KRFileThreatRegistryEventWillRemove = 4,
    KRFileThreatRegistryEventDidRemove = 5,
};

// "WillAdd" ... "DidRemove"; a null string outside the table.
QString KRFileThreatRegistryEventTypeAsString(unsigned type);

// One change of a registry or of a view: its type and the records concerned.
class KRFileThreatRegistryEvent
{
public:
    KRFileThreatRegistryEvent(unsigned type, KRFileThreatSet threats);
    ~KRFileThreatRegistryEvent();
    KRFileThreatRegistryEvent(const KRFileThreatRegistryEvent &) = delete;
    KRFileThreatRegistryEvent &operator=(const KRFileThreatRegistryEvent &) = delete;

    unsigned type() const { return m_Type; }
    const KRFileThreatSet &threats() const { return m_Threats; }

    QVariantMap properties() const;
    QString description() const;

private:
    unsigned m_Type;
    KRFileThreatSet m_Threats;
};

using KRFileThreatRegistryEventPtr = std::shared_ptr<const KRFileThreatRegistryEvent>;
using KRFileThreatRegistrySignal = KRSignal<KRFileThreatRegistryEventPtr>;
using KRFileThreatRegistrySlot = KRSignalSlot<KRFileThreatRegistryEventPtr>;

class KRFileThreatRegistry : public std::enable_shared_from_this<KRFileThreatRegistry>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    using Ptr = std::shared_ptr<KRFileThreatRegistry>;
    // Carries one action on one record to the file checker: (registry,
    // record, action, action set, restore directory or none, completion).
    using ActionBlock = std::function<void(const Ptr &, const KRFileThreatPtr &, unsigned, const KRActionSet &,
                                           const std::optional<QString> &, KRCompletion)>;
    using CloseBlock = std::function<void(const Ptr &)>;
    using EventCallback = std::function<void(KRFileThreatRegistrySlot &, const KRFileThreatRegistryEventPtr &)>;

    // An empty, open registry.
    static Ptr create();
    explicit KRFileThreatRegistry(Private);
    ~KRFileThreatRegistry();
    KRFileThreatRegistry(const KRFileThreatRegistry &) = delete;
    KRFileThreatRegistry &operator=(const KRFileThreatRegistry &) = delete;

    KRFileThreatSet allThreats() const;
    qsizetype count() const { return m_Registry.size(); }
    // Records present that are not settled.
    qsizetype countNotInFinalState() const { return m_CountNotInFinalState; }
    KRFileThreatPtr fileThreatWithUuid(const QString &uuid) const { return recordWithKey(KRFileThreatKey(uuid)); }
    // In no defined order, until the block sets stop.
    void enumerateFileThreats(const std::function<void(const KRFileThreatPtr &, bool &stop)> &block) const;

    KRFileThreatRegistrySignal::SlotPtr subscribe(EventCallback callback);
    KRSignal<>::SlotPtr waitForClosed(std::function<void()> callback);

    bool isOpen() const { return m_Open; }
    const KRErrorOpt &error() const { return m_Error; }

    // Asks the owner to end the registry (the close block decides).
    void close();

    // Performs the action on every record, on a later turn: as the user, or
    // with a token of administrator rights when the runner holds them. Each
    // record shows the action as under way from that turn on, while the
    // token is asked for too; a failure is recorded on it. A record with an
    // action under way or asked for takes no other until it ends.
    void performAction(unsigned action, const KRActionSet &actionSet, const std::optional<QString> &restorePath,
                       const KRFileThreatSet &threats);

    // ---- used by the file-checker connection

    // Merges a threats notification: new records are added, known ones
    // refilled, settled ignored ones removed. sameList, when given, is a
    // registry that merged this very list just before: its records lend
    // their texts to the records here, so the two hold them once.
    void updateFromThreatList(const google::protobuf::RepeatedPtrField<vk::FileThreat> &list,
                              const KRFileThreatRegistry *sameList = nullptr);
    void updateFromThreatList(const QList<vk::FileThreat> &list, const KRFileThreatRegistry *sameList = nullptr);
    // The same for the messages [from, to) of the list.
    void updateFromThreatList(const google::protobuf::RepeatedPtrField<vk::FileThreat> &list, qsizetype from,
                              qsizetype to, const KRFileThreatRegistry *sameList = nullptr);
    // Merges a quarantine notification: settled entries leave the list.
    void updateFromQEntryList(const google::protobuf::RepeatedPtrField<vk::QEntry> &list);
    // The entries from index from up to (not including) to.
    void updateFromQEntryList(const google::protobuf::RepeatedPtrField<vk::QEntry> &list, qsizetype from,
                              qsizetype to);
    void updateFromQEntryList(const QList<vk::QEntry> &list);
    // Removes every record of those quarantine chunks.
    void removeWithQuarantineChunkID(const QList<QByteArray> &chunkIds);
    void removeAll();
    // Closes the registry with that error (a second call does nothing).
    void setError(const KRError &error);

    const ActionBlock &actionBlock() const { return m_ActionBlock; }
    void setActionBlock(ActionBlock block) { m_ActionBlock = std::move(block); }
    const CloseBlock &closeBlock() const { return m_CloseBlock; }
    void setCloseBlock(CloseBlock block) { m_CloseBlock = std::move(block); }
    // Who runs actions with administrator rights; none (or gone): as the user.
    void setActionRunner(std::weak_ptr<KRPrivilegedActionRunner> runner) { m_ActionRunner = std::move(runner); }

    // Whether the list being merged is not whole yet. The connection merges
    // a long list in parts, a part a turn: its records reach the subscribers
    // as several add and modify events over several turns, and while this
    // is true more of the same list follows the event being delivered.
    // Whoever tells the user once per list (a notification, a sound) waits
    // for an event delivered while it is false.
    bool isMergingList() const { return m_MergingList; }
    void setMergingList(bool merging) { m_MergingList = merging; }

    // Flags the connection keeps here; the registry does not read them.
    bool isClosed() const { return m_Closed; }
    void setClosed(bool closed) { m_Closed = closed; }
    bool inResubscribeState() const { return m_ResubscribeState; }
    void setInResubscribeState(bool state) { m_ResubscribeState = state; }

    QString logUUID() const;
    QVariantMap properties() const;
    QString description() const;

private:
    template <class Message>
    void merge(const QVarLengthArray<const Message *, 8> &list, bool quarantine, const KRFileThreatRegistry *sameList);
    void notify(unsigned type, const KRFileThreatSet &threats);
    KRFileThreatPtr recordWithKey(const KRFileThreatKey &key) const
    {
        const KRFileThreatPtr *record = m_Registry.findKey(key);
        return record ? *record : nullptr;
    }
    // byUuid, when given, holds the same records: an empty registry takes
    // it over (it is left empty).
    void addThreats(const KRFileThreatSet &threats, KRFileThreatTable *byUuid = nullptr);
    void removeThreats(const KRFileThreatSet &threats);
    bool contains(const KRFileThreatPtr &record) const;
    void store(const KRFileThreatPtr &record);
    // Counts a record that entered the map.
    void count(const KRFileThreatPtr &record);
    void forget(const KRFileThreatPtr &record);
    // Changes records in place between WillModify and DidModify, keeping the
    // count of unsettled records.
    void modifyThreats(const KRFileThreatSet &threats, const std::function<void(const KRFileThreatPtr &)> &change);
    void performWork(unsigned action, const KRActionSet &actionSet, const std::optional<QString> &restorePath,
                     const KRFileThreatSet &threats);
    void failActions(unsigned action, const KRActionSet &actionSet, const KRFileThreatSet &threats, const KRError &error);
    // The records of the set the registry holds that are not settled.
    KRFileThreatSet unsettled(const KRFileThreatSet &threats) const;
    void stopWaiting(const KRFileThreatSet &threats);
    void actionCompleted(const KRFileThreatPtr &record, unsigned effectiveAction, const KRErrorOpt &error);

    // Grows a few buckets per insertion: a scan of many threats never waits
    // for the whole map to be rehashed.
    KRFileThreatTable m_Registry;
    // Quarantine records by chunk, so a chunk leaves without a full scan.
    QHash<QString, KRFileThreatSet> m_ByChunk;
    qsizetype m_CountNotInFinalState = 0;
    KRFileThreatRegistrySignal m_Signal;
    KRSignal<> m_ClosedSignal{true};
    bool m_Open = true;
    KRErrorOpt m_Error;
    bool m_Closed = false;
    bool m_ResubscribeState = false;
    bool m_MergingList = false;
    // Records whose action was asked for and not yet handed to the action
    // block (its turn, or the right's token, to come), with the action.
    QHash<KRFileThreatPtr, unsigned> m_Waiting;
    ActionBlock m_ActionBlock;
    CloseBlock m_CloseBlock;
    std::weak_ptr<KRPrivilegedActionRunner> m_ActionRunner;
};
