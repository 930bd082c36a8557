// KRSignal / KRSignalSlot: the observer mechanism of the whole program.
//
//   KRSignal<int> changed;
//   auto slot = changed.subscribe([](KRSignalSlot<int> &, const int &v) { ... });
//   changed.fire(3);        // calls now, in subscription order
//   changed.fireAsync(4);   // calls on a later turn of this thread's loop
//   slot->unsubscribe();    // releases the callback at once
//
// fire() walks a snapshot of the slots and skips those unsubscribed meanwhile;
// a slot subscribed during a fire is first called by the next fire. A one-shot
// signal empties its list before the first call and calls each slot at most
// once. Destroying a signal unsubscribes all its slots; a slot outliving its
// signal is harmless. A callback may destroy the signal's owner: fire() keeps
// what it needs alive until it returns.
//
// Not thread-safe: subscribe, unsubscribe and fire one signal on one thread.
// Keep slots in a KRSubscriptions so they end with the subscriber.
#pragma once

#include "KR/core/KRPerform.h"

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
            State::unsubscribe(signal, this);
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
            if (oneshot)
                self->unsubscribe();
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

    // The signal's shared state: the slots and the one-shot flag.
    struct State
    {
        std::vector<std::shared_ptr<KRSignalSlot>> slots;
        bool oneshot = false;

        static void unsubscribe(const std::shared_ptr<State> &state, KRSignalSlot *slot)
        {
            if (!slot->m_Subscribed)
                return;
            slot->setSubscribed(false);
            auto &list = state->slots;
            for (auto it = list.begin(); it != list.end(); ++it) {
                if (it->get() == slot) {
                    list.erase(it);
                    break;
                }
            }
        }
    };

private:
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
    using SlotPtr = std::shared_ptr<Slot>;

    KRSignal() : m_State(std::make_shared<State>()) {}
    explicit KRSignal(bool oneshot) : KRSignal() { m_State->oneshot = oneshot; }
    ~KRSignal() { unsubscribeAll(); }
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

    void unsubscribe(const SlotPtr &slot)
    {
        if (slot)
            State::unsubscribe(m_State, slot.get());
    }

    void unsubscribeAll()
    {
        auto slots = std::move(m_State->slots);
        m_State->slots.clear();
        for (auto &slot : slots)
            slot->setSubscribed(false);
    }

    bool isEmpty() const { return m_State->slots.empty(); }
    std::size_t count() const { return m_State->slots.size(); }

    void fire(const T &object = T()) const
    {
        std::shared_ptr<State> state = m_State; // outlives a callback destroying us
        if (state->slots.empty())
            return;
        auto snapshot = state->slots;
        if (state->oneshot)
            state->slots.clear();
        for (auto &slot : snapshot) {
            if (!slot->isSubscribed())
                continue;
            slot->_fire(object);
            if (state->oneshot)
                slot->setSubscribed(false);
        }
    }

    void fireAsync(const T &object = T()) const
    {
        if (m_State->slots.empty())
            return;
        auto snapshot = m_State->slots;
        const bool oneshot = m_State->oneshot;
        if (oneshot)
            m_State->slots.clear();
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

private:
    std::vector<std::shared_ptr<KRSignalSlotBase>> m_Slots;
};
