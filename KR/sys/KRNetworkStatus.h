// KRNetworkStatus: whether the computer has a usable network link, and a
// signal when that changes.
//
//   auto slot = KRNetworkStatus::sharedNetworkStatus()->subscribe([] { refresh(); });
//
// The link is up when a global DNS configuration exists and some interface
// whose name does not begin with "lo" has an active medium and an IPv4 or
// IPv6 configuration. The state is computed again on every change the
// system reports; the signal fires (at once) only when the result differs.
// A new subscriber is called once on a later turn.
//
// Lives on the thread that created it (the main thread).
#pragma once

#include "base/KRSignal.h"

#include <memory>
#include <utility>

class KRNetworkStateSource;

class KRNetworkStatus : public std::enable_shared_from_this<KRNetworkStatus>
{
public:
    // The process-wide instance over the system's state, made on the first
    // call (first use from one thread); null when the system cannot be watched.
    static std::shared_ptr<KRNetworkStatus> sharedNetworkStatus();
    // A status over the given source; null when the source does not start.
    static std::shared_ptr<KRNetworkStatus> create(std::shared_ptr<KRNetworkStateSource> source);

    ~KRNetworkStatus();
    KRNetworkStatus(const KRNetworkStatus &) = delete;
    KRNetworkStatus &operator=(const KRNetworkStatus &) = delete;

    // Subscribes the block (callback(slot, null), callback(null) or
    // callback()); the new slot is also fired once on a later turn.
    template <class F>
    KRSignal<>::SlotPtr subscribe(F &&block)
    {
        auto slot = m_Signal.subscribe(std::forward<F>(block));
        slot->fireAsync(nullptr);
        return slot;
    }

    bool isLinkUp() const { return m_LinkUp; }

    // A change was reported: computes the state and fires on a difference.
    void _changed();
    // The link rule over the source's current answers.
    bool _isReallyLinkUp() const;

private:
    explicit KRNetworkStatus(std::shared_ptr<KRNetworkStateSource> source);

    std::shared_ptr<KRNetworkStateSource> m_Store;
    bool m_LinkUp = false;
    KRSignal<> m_Signal;
};
