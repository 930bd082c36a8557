/*
 * Keeps a filtered, sorted selection of a registry's records and republishes the registry's
 * changes as events of its own. Registry events enter through one subscription, are checked
 * against the predicate and what is already shown, and then go through adding or removing, which
 * change the membership marks and the sorted content between a Will and a Did event. Membership is
 * kept apart from the sorted content, so the two must change together. A sort key, a comparator or
 * the plain address gives the order. Closing, by the caller or because the registry closed, drops
 * the subscription and empties the view.
 */
#include "KR/scan/KRFileThreatRegistrySight.h"

#include "base/KRLog.h"
#include "base/KRPerform.h"
#include "base/KRWhileAlive.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// The bits of the records' marks that live views hold (main thread only).
quint32 g_sightMarksTaken = 0;

// Hands out the lowest free bit: with 1011 (binary) taken it returns 0100. After the 32nd bit the
// shift gives 0 and ends the loop; the result 0 tells the view to keep its members in a set
// instead.
quint32 takeSightMark()
{
    for (quint32 bit = 1; bit != 0; bit <<= 1) {
        if (!(g_sightMarksTaken & bit)) {
            g_sightMarksTaken |= bit;
            return bit;
        }
    }
    return 0;
}

} // namespace

KRFileThreatRegistrySight::Ptr KRFileThreatRegistrySight::create(KRFileThreatRegistry::Ptr registry)
{
    if (!registry)
        return nullptr;
    // Subscribing waits until make_shared has returned, because an object has no shared owner yet
    // while its constructor runs.
    auto sight = std::make_shared<KRFileThreatRegistrySight>(Private(), std::move(registry));
    sight->start();
    return sight;
}

// contentComparator() reads m_SortKey and m_Comparator, so both must be declared before m_Content.
// Both are empty here, which gives the order by address.
KRFileThreatRegistrySight::KRFileThreatRegistrySight(Private, KRFileThreatRegistry::Ptr registry)
    : m_Registry(std::move(registry)), m_Predicate([](const KRFileThreat &) { return true; }),
      m_Content(contentComparator()), m_Mark(takeSightMark())
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(logUUID()));
}

KRFileThreatRegistrySight::~KRFileThreatRegistrySight()
{
    if (m_Slot)
        m_Slot->unsubscribe();
    // The bit goes back clean: the next view to take it holds nothing yet.
    letGoAll();
    // Freed only after letGoAll(), which needs the mark. A view without a bit has mark 0 and
    // changes nothing here.
    g_sightMarksTaken &= ~m_Mark;
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(logUUID()));
}

// Makes the record a member, in a bit on the record itself or, for a view without a bit, in
// m_Members. The sorted content is not touched; the caller updates it.
void KRFileThreatRegistrySight::hold(const KRFileThreatPtr &record)
{
    if (m_Mark)
        record->m_SightMarks |= m_Mark;
    else
        m_Members.insert(record.get());
}

void KRFileThreatRegistrySight::letGo(const KRFileThreatPtr &record)
{
    if (m_Mark)
        record->m_SightMarks &= ~m_Mark;
    else
        m_Members.remove(record.get());
}

// Walks m_Content to find the records that carry the bit, so it must run before the content is
// emptied.
void KRFileThreatRegistrySight::letGoAll()
{
    if (m_Mark) {
        for (const Entry &entry : m_Content)
            entry.record->m_SightMarks &= ~m_Mark;
    }
    m_Members.clear();
}

void KRFileThreatRegistrySight::start()
{
    m_Slot = m_Registry->subscribe(KR::whileAlive(this, [](const auto &self, KRFileThreatRegistrySlot &,
                                                           const KRFileThreatRegistryEventPtr &event) {
        self->registryEvent(event);
    }));
}

QString KRFileThreatRegistrySight::logUUID() const
{
    return KRLogUUID("KRFileThreatRegistrySight", this);
}

// ---- translation of the registry's events

void KRFileThreatRegistrySight::registryEvent(const KRFileThreatRegistryEventPtr &event)
{
    if (!isOpen())
        return;
    // A closed registry closes the view too, whatever the event's type, and passes on its error,
    // or a cancelled error if it has none.
    if (!m_Registry->isOpen()) {
        closeWithError(m_Registry->error().value_or(KRIOError(KRIOErrorCancelled)));
        return;
    }
    // A subscriber called from here may drop the last outside reference to the view; this one
    // keeps it alive until the event is handled.
    auto guard = shared_from_this();
    const KRFileThreatSet &threats = event->threats();
    switch (event->type()) {
    case KRFileThreatRegistryEventDidAdd: {
        // Skipping shown records matters for the registry's first replay: setPredicate() may
        // already have taken records straight from the registry before that replay arrives.
        const auto keep = [this](const KRFileThreatPtr &record) { return !shows(record) && accepts(record); };
        if (threats.size() <= kManyRecords) {
            addThreats(subsetOf(threats, keep));
            break;
        }
        // Many records: each is read once, for the predicate and the key.
        std::vector<Entry> entries;
        entries.reserve(std::size_t(threats.size()));
        for (const KRFileThreatPtr &record : threats) {
            if (keep(record))
                entries.push_back(entryOf(record));
        }
        if (qsizetype(entries.size()) == threats.size()) {
            addThreats(threats, std::move(entries));
            break;
        }
        KRFileThreatSet subset;
        subset.reserve(qsizetype(entries.size()));
        for (const Entry &entry : entries)
            subset.insert(entry.record);
        addThreats(subset, std::move(entries));
        break;
    }
    case KRFileThreatRegistryEventWillModify: {
        // Judged before the change; only records the view shows.
        const KRFileThreatSet modified =
            subsetOf(threats, [this](const KRFileThreatPtr &record) { return shows(record) && accepts(record); });
        // A record that fails the predicate after the change gets WillRemove and DidRemove next,
        // not DidModify, so a WillModify is not always paired.
        if (!modified.isEmpty())
            notify(KRFileThreatRegistryEventWillModify, modified);
        break;
    }
    case KRFileThreatRegistryEventDidModify: {
        // The emptiness test is needed because all_of is true for an empty set, which would send
        // an event without records.
        if (!threats.isEmpty() && std::all_of(threats.begin(), threats.end(),
                        [this](const KRFileThreatPtr &record) { return shows(record) && accepts(record); })) {
            // Records that stay in the view: the registry's set, shared.
            KR_LOG_DEBUG(QStringLiteral("%1: threats updated:\n%2").arg(logUUID(), KRLogDescription(KRFileThreatsDescription(threats))));
            notify(KRFileThreatRegistryEventDidModify, threats);
            break;
        }
        // The change can move a record across the predicate. Shown and accepted is modified,
        // hidden and accepted is added, shown and refused is removed; hidden and refused is
        // ignored. All are sorted out before the first event goes out, as adding and removing
        // change what shows() answers.
        KRFileThreatSet modified, added, removed;
        for (const KRFileThreatPtr &record : threats) {
            const bool inView = shows(record);
            const bool accepted = accepts(record);
            if (inView && accepted)
                modified.insert(record);
            else if (!inView && accepted)
                added.insert(record);
            else if (inView)
                removed.insert(record);
        }
        addThreats(added);
        removeThreats(removed);
        if (!modified.isEmpty()) {
            KR_LOG_DEBUG(QStringLiteral("%1: threats updated:\n%2").arg(logUUID(), KRLogDescription(KRFileThreatsDescription(modified))));
            notify(KRFileThreatRegistryEventDidModify, modified);
        }
        break;
    }
    case KRFileThreatRegistryEventWillRemove:
        // Every record of the view that leaves the registry, whatever the
        // predicate says of it now.
        removeThreats(subsetOf(threats, [this](const KRFileThreatPtr &record) { return shows(record); }));
        break;
    default:
        break;
    }
}

// When not all records are kept, keep runs a second time on records already tested, so it must
// have no side effects and give the same answer.
template <class Keep>
KRFileThreatSet KRFileThreatRegistrySight::subsetOf(const KRFileThreatSet &threats, const Keep &keep)
{
    // Most events concern records the view keeps all of: then the same set,
    // shared, rather than a copy.
    if (std::all_of(threats.begin(), threats.end(), keep))
        return threats;
    KRFileThreatSet subset;
    subset.reserve(threats.size());
    for (const KRFileThreatPtr &record : threats) {
        if (keep(record))
            subset.insert(record);
    }
    return subset;
}

void KRFileThreatRegistrySight::notify(unsigned type, const KRFileThreatSet &threats)
{
    m_Signal.fire(std::make_shared<KRFileThreatRegistryEvent>(type, threats));
}

// entries may be empty; if given, it must hold one entry for each record of threats and no others.
// Callers pass only records not yet shown, since nothing here filters duplicates.
void KRFileThreatRegistrySight::addThreats(const KRFileThreatSet &threats, std::vector<Entry> entries)
{
    if (threats.isEmpty())
        return;
    notify(KRFileThreatRegistryEventWillAdd, threats);
    for (const KRFileThreatPtr &record : threats)
        hold(record);
    // Above kManyRecords, the batch must also exceed an eighth of the content: 1000 new records
    // lead to a full sort with 7999 present (8000 > 7999), but to single insertions with 8000.
    if (threats.size() > kManyRecords && threats.size() * 8 > m_Content.count()) {
        // Many at once: one sort of everything beats many insertions.
        if (entries.empty()) {
            entries.reserve(std::size_t(threats.size()));
            for (const KRFileThreatPtr &record : threats)
                entries.push_back(entryOf(record));
        }
        if (!m_Content.isEmpty()) {
            entries.reserve(entries.size() + std::size_t(m_Content.count()));
            entries.insert(entries.end(), m_Content.begin(), m_Content.end());
        }
        store(std::move(entries));
    } else {
        for (const KRFileThreatPtr &record : threats)
            m_Content.insertObject(entryOf(record));
    }
    notify(KRFileThreatRegistryEventDidAdd, threats);
}

void KRFileThreatRegistrySight::removeThreats(const KRFileThreatSet &threats)
{
    if (threats.isEmpty())
        return;
    notify(KRFileThreatRegistryEventWillRemove, threats);
    for (const KRFileThreatPtr &record : threats) {
        // Found by bisection, where no position need be counted; else by
        // the walk indexOfThreat() falls back on.
        if (record && shows(record) && !m_Content.removeObject(entryOf(record))) {
            // Bisection misses when the record's present key or order differs from the one it was
            // inserted with.
            const qsizetype index = indexOfThreat(record);
            if (index != KRNotFound)
                m_Content.removeObjectAtIndex(index);
        }
        // Comes after the search, because indexOfThreat() answers KRNotFound for a record no
        // longer marked as shown.
        letGo(record);
    }
    KR_LOG_DEBUG(QStringLiteral("%1: threats removed:\n%2").arg(logUUID(), KRLogDescription(KRFileThreatsDescription(threats))));
    notify(KRFileThreatRegistryEventDidRemove, threats);
}

// ---- predicate and order

void KRFileThreatRegistrySight::setPredicate(Predicate predicate)
{
    if (!predicate)
        predicate = [](const KRFileThreat &) { return true; };
    // A closed view only stores the predicate; it has no content to adjust.
    if (!isOpen()) {
        m_Predicate = std::move(predicate);
        return;
    }
    auto guard = shared_from_this();
    // Both sets are worked out with the new predicate while the content is still unchanged.
    KRFileThreatSet removed;
    for (const Entry &entry : m_Content) {
        if (!predicate(*entry.record))
            removed.insert(entry.record);
    }
    KRFileThreatSet added;
    m_Registry->enumerateFileThreats([&](const KRFileThreatPtr &record, bool &) {
        if (!shows(record) && predicate(*record))
            added.insert(record);
    });
    // Installed before the events go out, so a subscriber that causes another registry change has
    // it judged by the new predicate.
    m_Predicate = std::move(predicate);
    addThreats(added);
    removeThreats(removed);
}

namespace {

// Higher addresses first, as the sorted array does without a comparator.
bool goesBeforeByAddress(const KRFileThreatPtr &a, const KRFileThreatPtr &b)
{
    // std::greater gives a consistent order even for pointers to unrelated objects, which the
    // built-in > does not promise.
    return std::greater<const KRFileThreat *>()(a.get(), b.get());
}

int orderByAddress(const KRFileThreatPtr &a, const KRFileThreatPtr &b)
{
    return goesBeforeByAddress(a, b) ? int(KROrderedAscending)
                                     : (goesBeforeByAddress(b, a) ? int(KROrderedDescending) : int(KROrderedSame));
}

} // namespace

// The sort key wins over the comparator, and address is the last resort. Ties also go by address,
// so two different records never compare as the same and bisection can single out one entry.
KRMutableSortedArray<KRFileThreatRegistrySight::Entry>::Comparator KRFileThreatRegistrySight::contentComparator() const
{
    if (m_SortKey) {
        return [](const Entry &a, const Entry &b) {
            if (a.key != b.key)
                return a.key < b.key ? int(KROrderedAscending) : int(KROrderedDescending);
            return orderByAddress(a.record, b.record);
        };
    }
    if (!m_Comparator)
        return [](const Entry &a, const Entry &b) { return orderByAddress(a.record, b.record); };
    // The comparator is captured by value, so the content's order does not refer back to the view.
    return [comparator = m_Comparator](const Entry &a, const Entry &b) {
        const int order = comparator(*a.record, *b.record);
        return order != 0 ? order : orderByAddress(a.record, b.record);
    };
}

void KRFileThreatRegistrySight::store(std::vector<Entry> entries)
{
    if (m_SortKey) {
        // Keys and addresses only: the sort reads no record, and the sorted
        // array finds the entries in order and sorts them no more.
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            // Must give the same order as the key branch of contentComparator(), ties included.
            return a.key != b.key ? a.key < b.key : goesBeforeByAddress(a.record, b.record);
        });
    } else {
        // The content's order does not depend on the order of its input
        // (records the comparator finds the same go by address), and records
        // in address order are mostly in memory order, which the comparator's
        // passes read far faster than records in hash order.
        std::sort(entries.begin(), entries.end(),
                  [](const Entry &a, const Entry &b) { return a.record.get() < b.record.get(); });
    }
    m_Content = KRMutableSortedArray<Entry>(std::move(entries), contentComparator());
}

qsizetype KRFileThreatRegistrySight::indexOfThreat(const KRFileThreatPtr &record) const
{
    if (!record || !shows(record))
        return KRNotFound;
    const qsizetype index = m_Content.indexOfObject(entryOf(record));
    if (index != KRNotFound)
        return index;
    // What the order reads of the record changed while it was shown:
    // bisection cannot find it, a walk does.
    qsizetype position = 0;
    for (const Entry &entry : m_Content) {
        if (entry.record == record)
            return position;
        ++position;
    }
    return KRNotFound;
}

void KRFileThreatRegistrySight::setComparator(Comparator comparator)
{
    m_Comparator = std::move(comparator);
    // Cleared before contentComparator() runs, which would otherwise still prefer the key. The
    // last order set wins, and no event announces the new order.
    m_SortKey = nullptr;
    m_Content.setComparator(contentComparator());
}

void KRFileThreatRegistrySight::setSortKey(SortKey key)
{
    m_SortKey = std::move(key);
    m_Comparator = nullptr;
    // The stored keys came from the previous order, so each entry is built anew after m_SortKey is
    // set.
    std::vector<Entry> entries;
    entries.reserve(std::size_t(m_Content.count()));
    for (const Entry &entry : m_Content)
        entries.push_back(entryOf(entry.record));
    store(std::move(entries));
}

// Smaller keys come first, so the time is negated: 2000 ms gives -2000 and precedes 1000 ms with
// -1000. Records without a valid time get the largest key and go last.
qint64 KRFileThreatRegistrySight::newestFirst(const KRFileThreat &record)
{
    const std::optional<QDateTime> &time = record.occurenceTime();
    if (!time || !time->isValid())
        return std::numeric_limits<qint64>::max();
    return -time->toMSecsSinceEpoch();
}

// ---- closing

void KRFileThreatRegistrySight::close()
{
    // Ends this view only; the registry stays open.
    closeWithError(KRIOError(KRIOErrorCancelled));
}

void KRFileThreatRegistrySight::closeWithError(const KRError &error)
{
    if (!isOpen())
        return;
    KR_LOG_DEBUG(QStringLiteral("%1: close (%2)").arg(logUUID(), error.description()));
    // Taken before the content is emptied, since the final DidRemove must carry these records. No
    // WillRemove precedes it.
    const KRFileThreatSet all = allThreats();
    m_Slot->unsubscribe();
    m_Slot.reset();
    m_Error = error;
    m_Signal.setOneshot(true);
    letGoAll();
    m_Content.removeAllObjects();
    m_Signal.fireAsync(std::make_shared<KRFileThreatRegistryEvent>(KRFileThreatRegistryEventDidRemove, all));
    m_ClosedSignal.fireAsync();
}

KRSignal<>::SlotPtr KRFileThreatRegistrySight::waitForClosed(std::function<void()> callback)
{
    auto slot = m_ClosedSignal.subscribe(std::move(callback));
    // For a caller that comes after closing, only its own slot is fired.
    if (!isOpen())
        slot->fireAsync(nullptr);
    return slot;
}

// ---- contents

KRFileThreatSet KRFileThreatRegistrySight::allThreats() const
{
    KRFileThreatSet set;
    set.reserve(m_Content.count());
    for (const Entry &entry : m_Content)
        set.insert(entry.record);
    return set;
}

QList<KRFileThreatPtr> KRFileThreatRegistrySight::threatsAtIndexes(const KRIndexSet &indexes) const
{
    QList<KRFileThreatPtr> result;
    result.reserve(indexes.count());
    for (qsizetype index : indexes) {
        // Indexes past the end are skipped: with 3 records, indexes 1, 2 and 5 give two results.
        if (index < count())
            result << m_Content.objectAtIndex(index).record;
    }
    return result;
}

KRFileThreatRegistrySignal::SlotPtr KRFileThreatRegistrySight::subscribe(EventCallback callback)
{
    auto slot = m_Signal.subscribe(std::move(callback));
    // An open, empty view needs no replay. Otherwise a record added before the replay's turn can
    // reach the subscriber twice, in its own DidAdd and in the replay.
    if (!isOpen() || count() > 0) {
        // The present state is taken when the replay is delivered.
        performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(slot, KR::whileAlive(this, [](
                const auto &self, const auto &slot) {
            // The subscriber may have left, and the view may have closed or become empty, since
            // the replay was scheduled, so each is checked again.
            if (!slot->isSubscribed())
                return;
            if (!self->isOpen())
                slot->fire(std::make_shared<KRFileThreatRegistryEvent>(KRFileThreatRegistryEventDidRemove, KRFileThreatSet()));
            else if (self->count() > 0)
                slot->fire(std::make_shared<KRFileThreatRegistryEvent>(KRFileThreatRegistryEventDidAdd, self->allThreats()));
        })));
    }
    return slot;
}

QVariantMap KRFileThreatRegistrySight::properties() const
{
    // Describes every shown record, so the cost grows with the view.
    QVariantMap properties;
    properties.insert(QStringLiteral("Open"), isOpen() ? QStringLiteral("Yes") : QStringLiteral("No"));
    properties.insert(QStringLiteral("AllThreats"), KRFileThreatsDescription(allThreats()));
    if (m_Error)
        properties.insert(QStringLiteral("Error"), m_Error->description());
    return properties;
}

QString KRFileThreatRegistrySight::description() const
{
    return KRLogDescription(properties());
}
