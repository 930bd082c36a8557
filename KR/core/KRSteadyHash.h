// KRSteadyHash / KRSteadySet: a hash table that never rehashes all its
// entries at once.
//
//   KRSteadyHash<QString, KRFileThreatPtr> byUuid;
//   byUuid.insert(record->uuid(), record);
//   KRFileThreatPtr same = byUuid.value(uuid);
//   KRSteadySet<KRFileThreatPtr> members;
//   members.insert(record);
//
// A table of hundreds of thousands of entries that doubles in one go takes
// hundreds of milliseconds (every key hashed again, fresh memory), one long
// turn of the loop. This one keeps each entry in a node of its own, with the
// key's hash beside it unless the key is a pointer or a number (hashed again
// in a few instructions). When the table must grow, its buckets become the
// old ones and a bucket array twice as large takes the inserts; every
// insertion then moves the nodes of a few old buckets over (relinked, not
// copied), so the old buckets are empty long before the new ones are full.
// Lookups and removals look at both while the move is under way; iteration
// covers both; size() counts every entry once.
//
// The array of a large table's next growth is made ahead (the last
// stretch of the way) and its pages cleared one every 16 insertions, so
// that the growth finds it in memory: right after a growth the insertions
// write all over the new array, and the tables that hold the same records
// grow in the same turn (each page a fault there, thousands in a turn).
//
// Grows when it holds more than two entries a bucket; never shrinks until
// clear(). Iterators are invalidated by any insertion or removal (a node may
// change buckets); a pointer to a value stays good until its entry leaves.
// Keys are hashed as QHash hashes them, or as the table's traits say: a set
// of records can be keyed by a part of each (its identifier) and looked up by
// that part, the node holding nothing but the record:
//
//   struct ByName {
//       using Lookup = QStringView;                  // what lookups take
//       static constexpr bool keepsHash = false;     // hashed again when moved
//       static size_t hash(const RecordPtr &r, size_t seed) { return qHash(r->name(), seed); }
//       static size_t hash(QStringView name, size_t seed) { return qHash(name, seed); }
//       static bool equal(const RecordPtr &a, const RecordPtr &b) { return a->name() == b->name(); }
//       static bool equal(const RecordPtr &a, QStringView name) { return a->name() == name; }
//   };
//   KRSteadyHash<RecordPtr, KRSteadyHashNoValue, ByName> byName;
//   byName.insert(record);
//   const RecordPtr *same = byName.findKey(u"name");
//
// What such traits read of a key must not change while the key is in the
// table. Not thread-safe.
#pragma once

#include <QHashFunctions>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// The value of a set's entries.
struct KRSteadyHashNoValue
{
};

namespace KRSteadyHashDetail {
template <class K>
struct IsSharedPointer : std::false_type
{
};
template <class P>
struct IsSharedPointer<std::shared_ptr<P>> : std::true_type
{
};
} // namespace KRSteadyHashDetail

// How a table hashes and compares its keys by default: as QHash does.
template <class Key>
struct KRSteadyHashTraits
{
    // What lookups and removals take.
    using Lookup = Key;
    // Keys whose hash is a few instructions on the key itself (pointers,
    // numbers) are hashed again when moved; others keep their hash.
    static constexpr bool keepsHash = !std::is_scalar_v<Key> && !KRSteadyHashDetail::IsSharedPointer<Key>::value;
    static size_t hash(const Key &key, size_t seed)
    {
        if constexpr (requires { qHash(key, seed); })
            return qHash(key, seed);
        else
            return qHash(std::hash<Key>()(key), seed); // as QHash does for keys without qHash()
    }
    static bool equal(const Key &a, const Key &b) { return a == b; }
};

template <class Key, class T = KRSteadyHashNoValue, class Traits = KRSteadyHashTraits<Key>>
class KRSteadyHash
{
    static constexpr bool IsSet = std::is_same_v<T, KRSteadyHashNoValue>;
    static constexpr bool KeepsHash = Traits::keepsHash;
    using Lookup = typename Traits::Lookup;

    struct KeptHash
    {
        size_t hash;
    };
    struct NoKeptHash
    {
        NoKeptHash(size_t) {}
    };
    struct Node : std::conditional_t<KeepsHash, KeptHash, NoKeptHash>
    {
        template <class V>
        Node(size_t hash, const Key &key, V &&value)
            : std::conditional_t<KeepsHash, KeptHash, NoKeptHash>{hash}, key(key), value(std::forward<V>(value))
        {
        }
        Node *next = nullptr;
        Key key;
        [[no_unique_address]] T value;
    };

public:
    // Old buckets moved over by each insertion while the table grows.
    static constexpr size_t MoveStep = 8;
    // Entries a bucket before the table grows.
    static constexpr size_t MaxLoad = 2;
    // From this many buckets on, the next growth's array is prepared ahead.
    static constexpr size_t PrepareFrom = 4096;
    static constexpr size_t PageBytes = 4096;
    static constexpr size_t PrepareSpread = 16;

    KRSteadyHash() = default;
    ~KRSteadyHash() { freeNodes(); }
    KRSteadyHash(const KRSteadyHash &other) { *this = other; }
    KRSteadyHash &operator=(const KRSteadyHash &other)
    {
        if (this == &other)
            return *this;
        clear();
        m_Seed = other.m_Seed; // the hashes are taken over
        for (auto it = other.begin(); it != other.end(); ++it)
            insertNode(hashOf(*it.m_Node), it.m_Node->key, it.m_Node->value);
        return *this;
    }
    KRSteadyHash(KRSteadyHash &&other) noexcept { swap(other); }
    KRSteadyHash &operator=(KRSteadyHash &&other) noexcept
    {
        KRSteadyHash moved(std::move(other));
        swap(moved);
        return *this;
    }

    void swap(KRSteadyHash &other) noexcept
    {
        std::swap(m_Buckets, other.m_Buckets);
        std::swap(m_BucketCount, other.m_BucketCount);
        std::swap(m_Old, other.m_Old);
        std::swap(m_Next, other.m_Next);
        std::swap(m_NextPages, other.m_NextPages);
        std::swap(m_OldCount, other.m_OldCount);
        std::swap(m_Cursor, other.m_Cursor);
        std::swap(m_Size, other.m_Size);
        std::swap(m_Seed, other.m_Seed);
        std::swap(m_Blocks, other.m_Blocks);
        std::swap(m_Free, other.m_Free);
        std::swap(m_Unused, other.m_Unused);
        std::swap(m_UnusedLeft, other.m_UnusedLeft);
    }

    qsizetype size() const { return m_Size; }
    qsizetype count() const { return m_Size; }
    bool isEmpty() const { return m_Size == 0; }
    // Whether old buckets still hold entries to move (tests, benchmarks).
    bool isGrowing() const { return m_Old != nullptr; }
    size_t bucketCount() const { return m_BucketCount; }

    void clear()
    {
        freeNodes();
        m_Buckets.reset();
        m_BucketCount = 0;
        m_Old.reset();
        m_OldCount = 0;
        m_Cursor = 0;
        m_Next.reset();
        m_NextPages = 0;
        m_Size = 0;
    }

    bool contains(const Lookup &key) const { return findNode(hashOf(key), key) != nullptr; }

    // The value of the key, or a default.
    T value(const Lookup &key, const T &fallback = T()) const
        requires(!IsSet)
    {
        const Node *node = findNode(hashOf(key), key);
        return node ? node->value : fallback;
    }
    // The value of the key, or null.
    T *find(const Lookup &key)
        requires(!IsSet)
    {
        Node *node = findNode(hashOf(key), key);
        return node ? &node->value : nullptr;
    }
    const T *find(const Lookup &key) const
        requires(!IsSet)
    {
        const Node *node = findNode(hashOf(key), key);
        return node ? &node->value : nullptr;
    }
    // The key in the table equal to that one, or null.
    const Key *findKey(const Lookup &key) const
    {
        const Node *node = findNode(hashOf(key), key);
        return node ? &node->key : nullptr;
    }

    // The value of the key, made with T() when the key is new.
    T &operator[](const Key &key)
        requires(!IsSet)
    {
        const size_t hash = hashOf(key);
        if (Node *node = findNode(hash, key))
            return node->value;
        return insertNode(hash, key, T())->value;
    }

    // Adds the key with the value, or replaces the value of a key present.
    // True when the key is new.
    template <class V = T>
    bool insert(const Key &key, V &&value)
        requires(!IsSet)
    {
        const size_t hash = hashOf(key);
        if (Node *node = findNode(hash, key)) {
            node->value = std::forward<V>(value);
            return false;
        }
        insertNode(hash, key, std::forward<V>(value));
        return true;
    }
    // Adds the key to a set; true when it is new.
    bool insert(const Key &key)
        requires IsSet
    {
        const size_t hash = hashOf(key);
        if (findNode(hash, key))
            return false;
        insertNode(hash, key, T());
        return true;
    }

    // True when the key was present.
    bool remove(const Lookup &key)
    {
        const size_t hash = hashOf(key);
        Node **link = findLink(hash, key);
        if (!link)
            return false;
        Node *node = *link;
        *link = node->next;
        release(node);
        --m_Size;
        return true;
    }

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using difference_type = std::ptrdiff_t;
        using value_type = std::conditional_t<IsSet, Key, T>;
        using pointer = const value_type *;
        using reference = const value_type &;

        const_iterator() = default;
        const Key &key() const { return m_Node->key; }
        const T &value() const { return m_Node->value; }
        // A set's key, a map's value (as QSet and QHash).
        reference operator*() const
        {
            if constexpr (IsSet)
                return m_Node->key;
            else
                return m_Node->value;
        }
        pointer operator->() const { return &**this; }
        const_iterator &operator++()
        {
            m_Node = m_Node->next;
            if (!m_Node)
                settle(m_Bucket + 1);
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator &other) const { return m_Node == other.m_Node; }

    private:
        friend class KRSteadyHash;
        const_iterator(const KRSteadyHash *table) : m_Table(table) { settle(table->m_Cursor); }
        // The first node at or after that bucket: the old buckets not moved
        // yet, then the live ones.
        void settle(size_t bucket)
        {
            m_Node = nullptr;
            if (!m_Live) {
                for (; bucket < m_Table->m_OldCount; ++bucket) {
                    if ((m_Node = m_Table->m_Old[bucket])) {
                        m_Bucket = bucket;
                        return;
                    }
                }
                m_Live = true;
                bucket = 0;
            }
            for (; bucket < m_Table->m_BucketCount; ++bucket) {
                if ((m_Node = m_Table->m_Buckets[bucket])) {
                    m_Bucket = bucket;
                    return;
                }
            }
        }

        const KRSteadyHash *m_Table = nullptr;
        const Node *m_Node = nullptr;
        size_t m_Bucket = 0;
        bool m_Live = false; // past the old buckets
    };
    using iterator = const_iterator;

    const_iterator begin() const { return m_Size ? const_iterator(this) : const_iterator(); }
    const_iterator end() const { return const_iterator(); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

private:
    size_t hashOf(const Key &key) const { return Traits::hash(key, m_Seed); }
    size_t hashOf(const Lookup &key) const
        requires(!std::is_same_v<Lookup, Key>)
    {
        return Traits::hash(key, m_Seed);
    }
    size_t hashOf(const Node &node) const
    {
        if constexpr (KeepsHash)
            return node.hash;
        else
            return hashOf(node.key);
    }
    template <class K>
    static bool matches(const Node &node, size_t hash, const K &key)
    {
        if constexpr (KeepsHash)
            return node.hash == hash && Traits::equal(node.key, key);
        else
            return Traits::equal(node.key, key);
    }

    // The link that points at the key's node, or null.
    template <class K>
    Node **findLink(size_t hash, const K &key)
    {
        if (m_Old) {
            const size_t bucket = hash & (m_OldCount - 1);
            if (bucket >= m_Cursor) {
                for (Node **link = &m_Old[bucket]; *link; link = &(*link)->next) {
                    if (matches(**link, hash, key))
                        return link;
                }
            }
        }
        if (!m_BucketCount)
            return nullptr;
        for (Node **link = &m_Buckets[hash & (m_BucketCount - 1)]; *link; link = &(*link)->next) {
            if (matches(**link, hash, key))
                return link;
        }
        return nullptr;
    }
    template <class K>
    Node *findNode(size_t hash, const K &key) const
    {
        Node *const *link = const_cast<KRSteadyHash *>(this)->findLink(hash, key);
        return link ? *link : nullptr;
    }

    template <class V>
    Node *insertNode(size_t hash, const Key &key, V &&value)
    {
        if (m_Old)
            moveOld(MoveStep);
        if (m_BucketCount >= PrepareFrom)
            prepareGrowth();
        if (size_t(m_Size) >= MaxLoad * m_BucketCount)
            grow();
        Node *node = new (allocate()) Node(hash, key, std::forward<V>(value));
        Node *&head = m_Buckets[hash & (m_BucketCount - 1)];
        node->next = head;
        head = node;
        ++m_Size;
        return node;
    }

    void grow()
    {
        // A growth that finds the last one unfinished finishes it first.
        if (m_Old)
            moveOld(m_OldCount);
        const size_t count = m_BucketCount ? m_BucketCount * 2 : 8;
        // calloc: a large array comes zeroed from the system, its pages
        // untouched (those of a prepared one are in memory already).
        if (m_Next) {
            // What is left to clear of a prepared one (nothing when the
            // insertions came one by one).
            const size_t cleared = m_NextPages * PageBytes;
            std::memset(reinterpret_cast<std::byte *>(m_Next.get()) + cleared, 0, count * sizeof(Node *) - cleared);
        }
        Buckets buckets = m_Next ? std::move(m_Next) : Buckets(static_cast<Node **>(std::calloc(count, sizeof(Node *))));
        m_NextPages = 0;
        if (!buckets)
            throw std::bad_alloc();
        if (m_Size) {
            m_Old = std::move(m_Buckets);
            m_OldCount = m_BucketCount;
            m_Cursor = 0;
        }
        m_Buckets = std::move(buckets);
        m_BucketCount = count;
    }

    // Near a growth: makes the next array and clears its pages, one every
    // PrepareSpread insertions, so that the last is cleared as the growth comes.
    void prepareGrowth()
    {
        const size_t pages = m_BucketCount * 2 * sizeof(Node *) / PageBytes;
        if (m_NextPages >= pages || (pages - m_NextPages) * PrepareSpread < MaxLoad * m_BucketCount - size_t(m_Size))
            return;
        if (!m_Next) {
            // Not zeroed here: a page a turn is (calloc would clear all of
            // it now, in the same turn as the other tables of that size).
            m_Next.reset(static_cast<Node **>(std::malloc(m_BucketCount * 2 * sizeof(Node *))));
            if (!m_Next)
                return; // the growth asks again
        }
        std::memset(reinterpret_cast<std::byte *>(m_Next.get()) + m_NextPages * PageBytes, 0, PageBytes);
        ++m_NextPages;
    }

    // Relinks the nodes of that many old buckets into the live ones.
    void moveOld(size_t buckets)
    {
        const size_t mask = m_BucketCount - 1;
        const size_t stop = m_OldCount - m_Cursor > buckets ? m_Cursor + buckets : m_OldCount;
        for (; m_Cursor < stop; ++m_Cursor) {
            Node *node = m_Old[m_Cursor];
            while (node) {
                Node *next = node->next;
                Node *&head = m_Buckets[hashOf(*node) & mask];
                node->next = head;
                head = node;
                node = next;
            }
        }
        if (m_Cursor == m_OldCount) {
            m_Old.reset();
            m_OldCount = 0;
            m_Cursor = 0;
        }
    }

    void freeBuckets(Node **buckets, size_t from, size_t count)
    {
        for (size_t bucket = from; bucket < count; ++bucket) {
            for (Node *node = buckets[bucket]; node;) {
                Node *next = node->next;
                node->~Node();
                node = next;
            }
        }
    }
    void freeNodes()
    {
        if (m_Old)
            freeBuckets(m_Old.get(), m_Cursor, m_OldCount);
        if (m_Buckets)
            freeBuckets(m_Buckets.get(), 0, m_BucketCount);
        m_Blocks.clear();
        m_Free = nullptr;
        m_Unused = nullptr;
        m_UnusedLeft = 0;
    }

    // Nodes come from blocks of the table's own, a free list first: no
    // allocation of its own per entry, and a table that goes frees a few
    // blocks rather than every node.
    void *allocate()
    {
        if (FreeSlot *slot = m_Free) {
            m_Free = slot->next;
            slot->~FreeSlot();
            return slot;
        }
        if (!m_UnusedLeft) {
            // Blocks grow with the table: about an eighth of it, 16 to 4,096 nodes.
            const size_t count = std::clamp<size_t>(size_t(m_Size) / 8, 16, 4096);
            m_Blocks.emplace_back(new NodeStorage[count]);
            m_Unused = m_Blocks.back().get();
            m_UnusedLeft = count;
        }
        --m_UnusedLeft;
        return m_Unused++;
    }
    void release(Node *node)
    {
        node->~Node();
        m_Free = ::new (static_cast<void *>(node)) FreeSlot{m_Free};
    }

    struct FreeBuckets
    {
        void operator()(Node **buckets) const { std::free(buckets); }
    };
    using Buckets = std::unique_ptr<Node *[], FreeBuckets>;
    Buckets m_Buckets;
    size_t m_BucketCount = 0;
    Buckets m_Old; // buckets [m_Cursor, m_OldCount) not moved yet
    Buckets m_Next; // the next growth's, made ahead; its first m_NextPages pages cleared
    size_t m_NextPages = 0;
    size_t m_OldCount = 0;
    size_t m_Cursor = 0;
    qsizetype m_Size = 0;
    size_t m_Seed = QHashSeed::globalSeed();
    struct alignas(Node) NodeStorage
    {
        std::byte bytes[sizeof(Node)];
    };
    std::vector<std::unique_ptr<NodeStorage[]>> m_Blocks;
    struct FreeSlot
    {
        FreeSlot *next;
    };
    FreeSlot *m_Free = nullptr; // slots of removed nodes
    NodeStorage *m_Unused = nullptr; // the last block's slots never used
    size_t m_UnusedLeft = 0;
};

template <class Key>
using KRSteadySet = KRSteadyHash<Key, KRSteadyHashNoValue>;
