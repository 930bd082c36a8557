// KRSignal / KRSignalSlot: the observer mechanism of the whole program.
//
//   KRSignal<int> changed;
//   auto slot = changed.subscribe([](KRSignalSlot<int> &, const int &v) { ... });
//   changed.fire(3);        // calls now, in subscription order
//   changed.fireAsync(4);   // calls on a later turn of this thread's loop
//   slot->unsubscribe();    // releases the callback at once
//
// fire() calls the slots subscribed when it starts, in order, and skips those
// unsubscribed meanwhile; a slot subscribed during a fire is first called by
// the next fire. It walks the list in place (no copy): slots unsubscribed
// during a fire leave the list when the outermost fire ends. A one-shot
// signal empties its list before the first call, calls each slot at most
// once and releases each slot's callback after its call. Destroying a signal
// unsubscribes all its slots; a slot outliving its signal is harmless. A
// callback may destroy the signal or its owner: fire() keeps the signal's
// state until it returns.
//
// subscribe() returns a [[nodiscard]] slot: keep it, or hand it to
// KR::leaveSubscribed() when the subscription is meant to live on alone.
//
// Not thread-safe: subscribe, unsubscribe and fire one signal on one thread.
// Keep slots in a KRSubscriptions so they end with the subscriber.
#pragma once

#include "base/KRPerform.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// What a subscriber holds to end its subscription, whatever the signal's type.
class KRSignalSlotBase
{
public:
    virtual ~KRSignalSlotBase() = default;
    virtual bool isSubscribed() const = 0;
    virtual void unsubscribe() = 0;
};

template <class T = std::nullptr_t>
class KRSignal;

template <class T = std::nullptr_t>
class KRSignalSlot;

// The slot a subscription returns. Dropping it unused is a compile error
// (-Werror=unused-result): keep it (KRSubscriptions, a member), or say that
// the subscription is meant to outlive every handle with KR::leaveSubscribed.
template <class T = std::nullptr_t>
class [[nodiscard]] KRSignalSlotPtr : public std::shared_ptr<KRSignalSlot<T>>
{
public:
    using std::shared_ptr<KRSignalSlot<T>>::shared_ptr;
    KRSignalSlotPtr() = default;
    KRSignalSlotPtr(std::shared_ptr<KRSignalSlot<T>> slot) : std::shared_ptr<KRSignalSlot<T>>(std::move(slot)) {}
};

namespace KR {
// Leaves a subscription in place with no handle kept: it lasts until its
// signal fires it (one-shot), unsubscribes all or ends. Says so at the call:
//   KR::leaveSubscribed(connection->waitForClosed([] { ... }));
template <class Slot>
void leaveSubscribed(Slot &&)
{
}
} // namespace KR

template <class T>
class KRSignalSlot final : public KRSignalSlotBase, public std::enable_shared_from_this<KRSignalSlot<T>>
{
public:
    using Callback = std::function<void(KRSignalSlot &, const T &)>;
    struct State;

    KRSignalSlot(std::weak_ptr<State> signal, Callback block)
        : m_Signal(std::move(signal)), m_Block(std::move(block))
    {
    }

    bool isSubscribed() const override { return m_Subscribed; }
    void setSubscribed(bool subscribed)
    {
        m_Subscribed = subscribed;
        if (!subscribed) {
            // Release what the callback captured, now; a running callback
            // (one that unsubscribes itself) is released when it returns.
            if (m_Firing > 0)
                m_ReleasePending = true;
            else
                m_Block = nullptr;
        }
    }

    // Asks the signal to remove this slot; nothing when the signal is gone.
    void unsubscribe() override
    {
        if (auto signal = m_Signal.lock())
            State::unsubscribe(*signal, this);
    }

    // Calls just this slot now; a one-shot signal's slot is then unsubscribed.
    void fire(const T &object)
    {
        if (!m_Subscribed)
            return;
        auto self = this->shared_from_this();
        _fire(object);
        auto signal = m_Signal.lock();
        if (signal && signal->oneshot)
            unsubscribe();
    }

    // Calls just this slot on a later turn, if still subscribed then.
    void fireAsync(const T &object)
    {
        if (!m_Subscribed)
            return;
        auto signal = m_Signal.lock();
        const bool oneshot = signal && signal->oneshot;
        performAfterDelay(0, KRRunLoopCommonModes(), [self = this->shared_from_this(), object, oneshot] {
            if (!self->m_Subscribed)
                return;
            self->_fire(object);
            if (oneshot) {
                self->unsubscribe();
                self->setSubscribed(false); // also when the signal has ended meanwhile
            }
        });
    }

    void _fire(const T &object)
    {
        if (!m_Block)
            return;
        ++m_Firing;
        m_Block(*this, object);
        if (--m_Firing == 0 && m_ReleasePending) {
            m_ReleasePending = false;
            if (!m_Subscribed)
                m_Block = nullptr;
        }
    }

    // The signal's shared state. While a fire runs (firing > 0) the list is
    // only appended to: a slot unsubscribed meanwhile stays in it, marked,
    // until the outermost fire ends, so that a fire walks the list in place
    // instead of copying it. Slots taken out of the list during a fire (a
    // nested one-shot fire, unsubscribeAll) wait in retired until then.
    struct State
    {
        std::vector<std::shared_ptr<KRSignalSlot>> slots;
        std::vector<std::shared_ptr<KRSignalSlot>> retired;
        std::size_t removed = 0; // marked entries of slots, during a fire
        unsigned generation = 0; // counts the times the list was taken out
        int firing = 0;
        bool oneshot = false;
        std::shared_ptr<State> self; // keeps the state for a fire that outlives its signal

        std::size_t count() const { return slots.size() - removed; }

        // Takes the whole list out (one-shot fire, unsubscribeAll).
        std::vector<std::shared_ptr<KRSignalSlot>> takeSlots()
        {
            ++generation;
            removed = 0;
            return std::exchange(slots, {});
        }

        // Keeps slots taken out during a fire until the outermost one ends:
        // one of them may be running.
        void retire(std::vector<std::shared_ptr<KRSignalSlot>> &&taken)
        {
            if (firing == 0 || taken.empty())
                return;
            if (retired.empty())
                retired = std::move(taken);
            else
                retired.insert(retired.end(), taken.begin(), taken.end());
        }

        static void unsubscribe(State &state, KRSignalSlot *slot)
        {
            if (!slot->m_Subscribed)
                return;
            slot->setSubscribed(false);
            auto &list = state.slots;
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (it->get() == slot) {
                    if (state.firing > 0)
                        ++state.removed;
                    else
                        list.erase(it);
                    break;
                }
            }
        }

        // Ends one fire; the outermost one tidies up when there is anything to.
        static void endFire(State *state)
        {
            if (--state->firing > 0)
                return;
            if (!state->retired.empty() || state->removed > 0 || state->self)
                tidy(state);
        }

        // After the outermost fire: drops the marked and retired slots, and
        // the state itself when its signal has ended.
        [[gnu::noinline]] static void tidy(State *state)
        {
            auto retired = std::move(state->retired);
            state->retired.clear();
            if (state->removed > 0) {
                std::erase_if(state->slots, [](const auto &slot) { return !slot->m_Subscribed; });
                state->removed = 0;
            }
            auto self = std::move(state->self);
            // self, then retired, end here: nothing touches state after this.
        }
    };

private:
    friend class KRSignal<T>;

    std::weak_ptr<State> m_Signal;
    Callback m_Block;
    bool m_Subscribed = true;
    bool m_ReleasePending = false;
    int m_Firing = 0; // calls of m_Block in progress (a re-entrant fire nests)
};

template <class T>
class KRSignal
{
public:
    using Slot = KRSignalSlot<T>;
    using SlotPtr = KRSignalSlotPtr<T>;

    KRSignal() : m_State(std::make_shared<State>()) {}
    explicit KRSignal(bool oneshot) : KRSignal() { m_State->oneshot = oneshot; }
    ~KRSignal()
    {
        unsubscribeAll();
        // Destroyed by a callback of its own fire: that fire keeps the state.
        if (m_State->firing > 0)
            m_State->self = m_State;
    }
    KRSignal(const KRSignal &) = delete;
    KRSignal &operator=(const KRSignal &) = delete;

    bool isOneshot() const { return m_State->oneshot; }
    void setOneshot(bool oneshot) { m_State->oneshot = oneshot; }

    // Takes callback(slot, object), callback(object) or callback().
    template <class F>
    SlotPtr subscribe(F &&callback)
    {
        auto slot = std::make_shared<Slot>(m_State, adapt(std::forward<F>(callback)));
        m_State->slots.push_back(slot);
        return slot;
    }

    void unsubscribe(const std::shared_ptr<Slot> &slot)
    {
        if (slot)
            State::unsubscribe(*m_State, slot.get());
    }

    void unsubscribeAll()
    {
        State &state = *m_State;
        auto slots = state.takeSlots();
        for (auto &slot : slots)
            slot->setSubscribed(false);
        state.retire(std::move(slots));
    }

    bool isEmpty() const { return m_State->count() == 0; }
    std::size_t count() const { return m_State->count(); }

    // Walks the list in place: no copy, no reference counting. The raw state
    // pointer stays valid while firing > 0, also when a callback destroys the
    // signal (see ~KRSignal).
    void fire(const T &object = T()) const
    {
        State *state = m_State.get();
        if (state->slots.empty())
            return;
        ++state->firing;
        if (state->oneshot) {
            auto slots = state->takeSlots();
            for (auto &slot : slots) {
                if (!slot->m_Subscribed)
                    continue;
                slot->_fire(object);
                if (state->oneshot)
                    slot->setSubscribed(false);
            }
            state->retire(std::move(slots));
        } else {
            const unsigned generation = state->generation;
            const std::size_t count = state->slots.size(); // later subscribers wait for the next fire
            for (std::size_t i = 0; i < count && generation == state->generation; ++i) {
                Slot *slot = state->slots[i].get();
                if (!slot->m_Subscribed)
                    continue;
                slot->_fire(object);
                if (state->oneshot && slot->m_Subscribed) {
                    // Made one-shot by a callback of this fire.
                    slot->setSubscribed(false);
                    ++state->removed;
                }
            }
        }
        State::endFire(state);
    }

    void fireAsync(const T &object = T()) const
    {
        State &state = *m_State;
        if (state.count() == 0)
            return;
        const bool oneshot = state.oneshot;
        std::vector<std::shared_ptr<Slot>> snapshot;
        if (oneshot && state.firing == 0)
            snapshot = state.takeSlots();
        else {
            snapshot.reserve(state.count());
            for (const auto &slot : state.slots) {
                if (slot->m_Subscribed)
                    snapshot.push_back(slot);
            }
            if (oneshot) {
                // Emptied now, as if taken out; the running fire keeps the entries.
                for (auto &slot : state.takeSlots())
                    state.retired.push_back(std::move(slot));
            }
        }
        performAfterDelay(0, KRRunLoopCommonModes(), [snapshot = std::move(snapshot), object, oneshot] {
            for (auto &slot : snapshot) {
                if (!slot->isSubscribed())
                    continue;
                slot->_fire(object);
                if (oneshot)
                    slot->setSubscribed(false);
            }
        });
    }

private:
    using State = typename Slot::State;

    template <class F>
    static typename Slot::Callback adapt(F &&f)
    {
        using Fn = std::decay_t<F>;
        if constexpr (std::is_invocable_v<Fn &, Slot &, const T &>)
            return typename Slot::Callback(std::forward<F>(f));
        else if constexpr (std::is_invocable_v<Fn &, const T &>)
            return [f = Fn(std::forward<F>(f))](Slot &, const T &object) mutable { f(object); };
        else
            return [f = Fn(std::forward<F>(f))](Slot &, const T &) mutable { f(); };
    }

    std::shared_ptr<State> m_State;
};

// Owns slots and ends them when it ends (or on clear()). The usual member of
// an object that subscribes to signals of longer-lived objects.
class KRSubscriptions
{
public:
    KRSubscriptions() = default;
    ~KRSubscriptions() { clear(); }
    KRSubscriptions(const KRSubscriptions &) = delete;
    KRSubscriptions &operator=(const KRSubscriptions &) = delete;

    void add(std::shared_ptr<KRSignalSlotBase> slot)
    {
        if (slot)
            m_Slots.push_back(std::move(slot));
    }
    KRSubscriptions &operator+=(std::shared_ptr<KRSignalSlotBase> slot)
    {
        add(std::move(slot));
        return *this;
    }
    void clear()
    {
        auto slots = std::move(m_Slots);
        m_Slots.clear();
        for (auto &slot : slots)
            slot->unsubscribe();
    }
    bool isEmpty() const { return m_Slots.empty(); }
    std::size_t count() const { return m_Slots.size(); }

private:
    std::vector<std::shared_ptr<KRSignalSlotBase>> m_Slots;
};
