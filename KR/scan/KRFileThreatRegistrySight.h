// KRFileThreatRegistrySight: a live, filtered and sorted view of one threat
// registry, addressed by position by the list screens.
//
//   auto sight = KRFileThreatRegistrySight::create(registry);
//   sight->setComparator(newestFirst);                 // no event: reload
//   sight->setPredicate([](const KRFileThreat &t) { return !t.inQuarantine(); });
//   m_Subscriptions += sight->subscribe([&](auto &, const KRFileThreatRegistryEventPtr &event) {
//       KRIndexSet rows = sight->indexesOfThreats(event->threats());
//   });
//
// The view holds the registry's records its predicate accepts, in comparator
// order, and translates the registry's events so that each names only records
// of the view: a record modified out of the predicate leaves with WillRemove
// and DidRemove, one modified into it enters with WillAdd and DidAdd. A record
// keeps its position while it is modified; the comparator must read values
// that do not change (the occurrence time). Records the comparator finds the
// same are ordered by address, so every record has a position of its own and
// is found by bisection: positions cost O(log n), a registry event about k
// records O(k log n), and a notification of many records is merged in
// O((n + k) log(n + k)).
//
// An order given as a sort key (setSortKey) is cheaper than a comparator: the
// key is read once when a record enters the view and kept beside it, so
// sorting and bisection compare numbers and never read the records.
//
// Main thread only. The view fills on the turn after it is made (the
// registry's replay) and closes with the registry or with close().
#pragma once

#include "KR/core/KRIndexSet.h"
#include "base/KRSignal.h"
#include "KR/core/KRSortedArray.h"
#include "KR/core/KRSteadyHash.h"
#include "KR/scan/KRFileThreatRegistry.h"

#include <QSet>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

class KRFileThreatRegistrySight : public std::enable_shared_from_this<KRFileThreatRegistrySight>
{
    struct Private
    {
        explicit Private() = default;
    };

public:
    using Ptr = std::shared_ptr<KRFileThreatRegistrySight>;
    using Predicate = std::function<bool(const KRFileThreat &)>;
    // KRComparisonResult of (a, b).
    using Comparator = std::function<int(const KRFileThreat &, const KRFileThreat &)>;
    // A record's place in the order: lower keys first.
    using SortKey = std::function<qint64(const KRFileThreat &)>;
    using EventCallback = std::function<void(KRFileThreatRegistrySlot &, const KRFileThreatRegistryEventPtr &)>;

    // An open, empty view accepting every record, subscribed to the registry.
    static Ptr create(KRFileThreatRegistry::Ptr registry);
    KRFileThreatRegistrySight(Private, KRFileThreatRegistry::Ptr registry);
    ~KRFileThreatRegistrySight();
    KRFileThreatRegistrySight(const KRFileThreatRegistrySight &) = delete;
    KRFileThreatRegistrySight &operator=(const KRFileThreatRegistrySight &) = delete;

    bool isOpen() const { return m_Slot != nullptr; }
    const KRFileThreatRegistry::Ptr &registry() const { return m_Registry; }
    const KRErrorOpt &error() const { return m_Error; }

    const Predicate &predicate() const { return m_Predicate; }
    // Replaces the predicate and re-filters: WillAdd/DidAdd for records that
    // now belong, then WillRemove/DidRemove for those that no longer do.
    void setPredicate(Predicate predicate);
    // None: ordered by the sort key, or else by address (the sorted list's
    // default).
    const Comparator &comparator() const { return m_Comparator; }
    // Re-sorts at once and sends no event: subscribers reload their list.
    // Drops the sort key.
    void setComparator(Comparator comparator);
    const SortKey &sortKey() const { return m_SortKey; }
    // The same for an order by key (records of the same key by address);
    // drops the comparator.
    void setSortKey(SortKey key);
    // The key of the newest first order: later occurrence times first,
    // records without one last.
    static qint64 newestFirst(const KRFileThreat &record);

    // Closes the view with the transport's cancelled error.
    void close();
    KRSignal<>::SlotPtr waitForClosed(std::function<void()> callback);

    KRFileThreatSet allThreats() const;
    qsizetype count() const { return m_Content.count(); }
    const KRFileThreatPtr &threatAtIndex(qsizetype index) const { return m_Content.objectAtIndex(index).record; }
    // KRNotFound when the record is not in the view.
    qsizetype indexOfThreat(const KRFileThreatPtr &record) const;
    QList<KRFileThreatPtr> threatsAtIndexes(const KRIndexSet &indexes) const;
    template <class Range>
    KRIndexSet indexesOfThreats(const Range &records) const
    {
        KRIndexSet indexes;
        for (const KRFileThreatPtr &record : records) {
            const qsizetype index = indexOfThreat(record);
            if (index != KRNotFound)
                indexes.addIndex(index);
        }
        return indexes;
    }

    // The view's events; the present state is replayed to the new slot on a
    // later turn (DidAdd with every record, or an empty DidRemove when closed).
    KRFileThreatRegistrySignal::SlotPtr subscribe(EventCallback callback);

    QString logUUID() const;
    QVariantMap properties() const;
    QString description() const;

private:
    // A record of the view with its sort key (0 without one).
    struct Entry
    {
        qint64 key = 0;
        KRFileThreatPtr record;
        bool operator==(const Entry &other) const { return record == other.record; }
        QString description() const { return record ? record->description() : QStringLiteral("(null)"); }
    };

    // Above this many records an addition sorts everything again.
    static constexpr qsizetype kManyRecords = 64;

    void start();
    void registryEvent(const KRFileThreatRegistryEventPtr &event);
    bool accepts(const KRFileThreatPtr &record) const { return m_Predicate(*record); }
    bool shows(const KRFileThreatPtr &record) const
    {
        return m_Mark ? (record->m_SightMarks & m_Mark) != 0 : m_Members.contains(record.get());
    }
    // Marks the record as a member, or not.
    void hold(const KRFileThreatPtr &record);
    void letGo(const KRFileThreatPtr &record);
    // Every member let go (the content stays).
    void letGoAll();
    // The records of threats that keep says yes to.
    template <class Keep>
    static KRFileThreatSet subsetOf(const KRFileThreatSet &threats, const Keep &keep);
    void notify(unsigned type, const KRFileThreatSet &threats);
    // entries: those of the records, when the caller made them.
    void addThreats(const KRFileThreatSet &threats, std::vector<Entry> entries = {});
    void removeThreats(const KRFileThreatSet &threats);
    void closeWithError(const KRError &error);
    Entry entryOf(const KRFileThreatPtr &record) const { return {m_SortKey ? m_SortKey(*record) : 0, record}; }
    KRMutableSortedArray<Entry>::Comparator contentComparator() const;
    // Sorts the entries and makes them the content.
    void store(std::vector<Entry> entries);

    KRFileThreatRegistry::Ptr m_Registry;
    Predicate m_Predicate;
    Comparator m_Comparator;
    SortKey m_SortKey;
    KRMutableSortedArray<Entry> m_Content;
    // The records of m_Content: this view's bit in their marks, or, when
    // every bit is taken by other views, a set.
    quint32 m_Mark = 0;
    KRSteadySet<const KRFileThreat *> m_Members;
    KRFileThreatRegistrySignal m_Signal;
    KRSignal<> m_ClosedSignal{true};
    std::shared_ptr<KRFileThreatRegistrySlot> m_Slot;
    KRErrorOpt m_Error;
};
