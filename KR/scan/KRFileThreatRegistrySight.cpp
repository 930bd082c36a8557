#include "KR/scan/KRFileThreatRegistrySight.h"

#include "KR/core/KRLog.h"
#include "KR/core/KRPerform.h"
#include "KR/core/KRWhileAlive.h"

#include <algorithm>
#include <vector>

KRFileThreatRegistrySight::Ptr KRFileThreatRegistrySight::create(KRFileThreatRegistry::Ptr registry)
{
    if (!registry)
        return nullptr;
    auto sight = std::make_shared<KRFileThreatRegistrySight>(Private(), std::move(registry));
    sight->start();
    return sight;
}

KRFileThreatRegistrySight::KRFileThreatRegistrySight(Private, KRFileThreatRegistry::Ptr registry)
    : m_Registry(std::move(registry)), m_Predicate([](const KRFileThreat &) { return true; }),
      m_Content(contentComparator())
{
    KR_LOG_DEBUG(QStringLiteral("%1: allocated").arg(logUUID()));
}

KRFileThreatRegistrySight::~KRFileThreatRegistrySight()
{
    if (m_Slot)
        m_Slot->unsubscribe();
    KR_LOG_DEBUG(QStringLiteral("%1: deallocated").arg(logUUID()));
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
    if (!m_Registry->isOpen()) {
        closeWithError(m_Registry->error().value_or(KRIOError(KRIOErrorCancelled)));
        return;
    }
    auto guard = shared_from_this();
    const KRFileThreatSet &threats = event->threats();
    switch (event->type()) {
    case KRFileThreatRegistryEventDidAdd:
        addThreats(subsetOf(threats, [this](const KRFileThreatPtr &record) { return !shows(record) && accepts(record); }));
        break;
    case KRFileThreatRegistryEventWillModify: {
        // Judged before the change; only records the view shows.
        const KRFileThreatSet modified =
            subsetOf(threats, [this](const KRFileThreatPtr &record) { return shows(record) && accepts(record); });
        if (!modified.isEmpty())
            notify(KRFileThreatRegistryEventWillModify, modified);
        break;
    }
    case KRFileThreatRegistryEventDidModify: {
        if (!threats.isEmpty() && std::all_of(threats.begin(), threats.end(),
                        [this](const KRFileThreatPtr &record) { return shows(record) && accepts(record); })) {
            // Records that stay in the view: the registry's set, shared.
            KR_LOG_DEBUG(QStringLiteral("%1: threats updated:\n%2").arg(logUUID(), KRLogDescription(KRFileThreatsDescription(threats))));
            notify(KRFileThreatRegistryEventDidModify, threats);
            break;
        }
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

void KRFileThreatRegistrySight::addThreats(const KRFileThreatSet &threats)
{
    if (threats.isEmpty())
        return;
    notify(KRFileThreatRegistryEventWillAdd, threats);
    for (const KRFileThreatPtr &record : threats)
        m_Members.insert(record);
    if (threats.size() > 64 && threats.size() * 8 > m_Content.count()) {
        // Many at once: one sort of everything beats many insertions.
        std::vector<KRFileThreatPtr> all;
        all.reserve(std::size_t(m_Content.count() + threats.size()));
        all.insert(all.end(), m_Content.begin(), m_Content.end());
        all.insert(all.end(), threats.begin(), threats.end());
        // The content's order does not depend on the order of its input
        // (records the comparator finds the same go by address), and records
        // in address order are mostly in memory order, which the sort's
        // passes read far faster than records in hash order.
        std::sort(all.begin(), all.end(), [](const KRFileThreatPtr &a, const KRFileThreatPtr &b) { return a.get() < b.get(); });
        m_Content = KRMutableSortedArray<KRFileThreatPtr>(std::move(all), contentComparator());
    } else {
        for (const KRFileThreatPtr &record : threats)
            m_Content.addObject(record);
    }
    notify(KRFileThreatRegistryEventDidAdd, threats);
}

void KRFileThreatRegistrySight::removeThreats(const KRFileThreatSet &threats)
{
    if (threats.isEmpty())
        return;
    notify(KRFileThreatRegistryEventWillRemove, threats);
    for (const KRFileThreatPtr &record : threats) {
        const qsizetype index = indexOfThreat(record);
        if (index != KRNotFound)
            m_Content.removeObjectAtIndex(index);
        m_Members.remove(record);
    }
    KR_LOG_DEBUG(QStringLiteral("%1: threats removed:\n%2").arg(logUUID(), KRLogDescription(KRFileThreatsDescription(threats))));
    notify(KRFileThreatRegistryEventDidRemove, threats);
}

// ---- predicate and order

void KRFileThreatRegistrySight::setPredicate(Predicate predicate)
{
    if (!predicate)
        predicate = [](const KRFileThreat &) { return true; };
    if (!isOpen()) {
        m_Predicate = std::move(predicate);
        return;
    }
    auto guard = shared_from_this();
    KRFileThreatSet removed;
    for (const KRFileThreatPtr &record : m_Content) {
        if (!predicate(*record))
            removed.insert(record);
    }
    KRFileThreatSet added;
    m_Registry->enumerateFileThreats([&](const KRFileThreatPtr &record, bool &) {
        if (!shows(record) && predicate(*record))
            added.insert(record);
    });
    m_Predicate = std::move(predicate);
    addThreats(added);
    removeThreats(removed);
}

KRMutableSortedArray<KRFileThreatPtr>::Comparator KRFileThreatRegistrySight::contentComparator() const
{
    // Higher addresses first, as the sorted array does without a comparator.
    const auto byAddress = [](const KRFileThreatPtr &a, const KRFileThreatPtr &b) {
        const std::greater<const KRFileThreat *> higherFirst;
        return higherFirst(a.get(), b.get()) ? int(KROrderedAscending)
                                             : (higherFirst(b.get(), a.get()) ? int(KROrderedDescending) : int(KROrderedSame));
    };
    if (!m_Comparator)
        return byAddress;
    return [comparator = m_Comparator, byAddress](const KRFileThreatPtr &a, const KRFileThreatPtr &b) {
        const int order = comparator(*a, *b);
        return order != 0 ? order : byAddress(a, b);
    };
}

qsizetype KRFileThreatRegistrySight::indexOfThreat(const KRFileThreatPtr &record) const
{
    if (!record || !shows(record))
        return KRNotFound;
    const qsizetype index = m_Content.indexOfObject(record);
    if (index != KRNotFound)
        return index;
    // What the comparator reads of the record changed while it was shown:
    // bisection cannot find it, a walk does.
    qsizetype position = 0;
    for (const KRFileThreatPtr &element : m_Content) {
        if (element == record)
            return position;
        ++position;
    }
    return KRNotFound;
}

void KRFileThreatRegistrySight::setComparator(Comparator comparator)
{
    m_Comparator = std::move(comparator);
    m_Content.setComparator(contentComparator());
}

// ---- closing

void KRFileThreatRegistrySight::close()
{
    closeWithError(KRIOError(KRIOErrorCancelled));
}

void KRFileThreatRegistrySight::closeWithError(const KRError &error)
{
    if (!isOpen())
        return;
    KR_LOG_DEBUG(QStringLiteral("%1: close (%2)").arg(logUUID(), error.description()));
    const KRFileThreatSet all = allThreats();
    m_Slot->unsubscribe();
    m_Slot.reset();
    m_Error = error;
    m_Signal.setOneshot(true);
    m_Content.removeAllObjects();
    m_Members.clear();
    m_Signal.fireAsync(std::make_shared<KRFileThreatRegistryEvent>(KRFileThreatRegistryEventDidRemove, all));
    m_ClosedSignal.fireAsync();
}

KRSignal<>::SlotPtr KRFileThreatRegistrySight::waitForClosed(std::function<void()> callback)
{
    auto slot = m_ClosedSignal.subscribe(std::move(callback));
    if (!isOpen())
        slot->fireAsync(nullptr);
    return slot;
}

// ---- contents

KRFileThreatSet KRFileThreatRegistrySight::allThreats() const
{
    KRFileThreatSet set;
    set.reserve(m_Content.count());
    for (const KRFileThreatPtr &record : m_Content)
        set.insert(record);
    return set;
}

QList<KRFileThreatPtr> KRFileThreatRegistrySight::threatsAtIndexes(const KRIndexSet &indexes) const
{
    QList<KRFileThreatPtr> result;
    result.reserve(indexes.count());
    for (qsizetype index : indexes) {
        if (index < count())
            result << m_Content.objectAtIndex(index);
    }
    return result;
}

KRFileThreatRegistrySignal::SlotPtr KRFileThreatRegistrySight::subscribe(EventCallback callback)
{
    auto slot = m_Signal.subscribe(std::move(callback));
    if (!isOpen() || count() > 0) {
        // The present state is taken when the replay is delivered.
        performAfterDelay(0, KRRunLoopCommonModes(), KR::whileAlive(slot, KR::whileAlive(this, [](
                const auto &self, const auto &slot) {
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
