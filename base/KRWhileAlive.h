// KR::whileAlive: binds a call that runs later to its owner's lifetime.
//
//   m_Subscriptions += signal.subscribe(KR::whileAlive(this, &UXScanPage::refresh));
//   KR::performAfterDelay(0.5, KRRunLoopCommonModes(),
//       KR::whileAlive(this, [path](const auto &self) { self->open(path); }));
//   timer = KRTimer::timerWithTimeInterval(1, false,
//       KR::whileAlive(this, [](const auto &self, KRTimer &) { self->tick(); }));
//
// The returned callable holds the owner weakly. Called with (args...), it
// calls callable(self, args...) while the owner lives, and otherwise does
// nothing (returns a default value where the callable returns one). The
// callable may be a member function pointer.
//
// Owners:
// - an object owned by a std::shared_ptr: `this` of a class deriving from
//   std::enable_shared_from_this (self is a std::shared_ptr of this class,
//   held for the call), a std::shared_ptr or a std::weak_ptr. `this` before
//   a shared_ptr owns it (in a constructor) guards nothing: the call never
//   runs;
// - a QObject owned by Qt (a view, a window), or a QPointer to any QObject
//   (Qt's lifetime even where the object is shared too): self is the typed
//   pointer, called while the object has not been destroyed. The
//   guard is a QPointer<QObject>, never downcast: a view whose destructor is
//   running is no longer of its class.
//
// Argument types are checked, so signals that take callbacks of several
// shapes see the shape of the callable. The result is copyable (into a
// std::function) when the callable is; it costs one weak reference.
#pragma once

#include <QObject>
#include <QPointer>

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace KR {

namespace WhileAliveDetail {

// Calls f(self, args...) or, when there is no self, returns what a call would
// return by default.
template <class Self, class F, class... A>
auto callOrDefault(const Self &self, F &f, A &&...args)
{
    using R = std::invoke_result_t<F &, const Self &, A &&...>;
    if (self)
        return std::invoke(f, self, std::forward<A>(args)...);
    if constexpr (!std::is_void_v<R>)
        return R{};
}

template <class T, class F>
class Shared
{
public:
    Shared(std::weak_ptr<T> owner, F f) : m_Owner(std::move(owner)), m_Call(std::move(f)) {}

    template <class... A>
        requires std::invocable<F &, const std::shared_ptr<T> &, A &&...>
    auto operator()(A &&...args)
    {
        return callOrDefault(m_Owner.lock(), m_Call, std::forward<A>(args)...);
    }

    template <class... A>
        requires std::invocable<const F &, const std::shared_ptr<T> &, A &&...>
    auto operator()(A &&...args) const
    {
        return callOrDefault(m_Owner.lock(), m_Call, std::forward<A>(args)...);
    }

private:
    std::weak_ptr<T> m_Owner;
    F m_Call;
};

template <class T, class F>
class Qt
{
public:
    Qt(T *owner, F f) : m_Guard(owner), m_Owner(owner), m_Call(std::move(f)) {}

    template <class... A>
        requires std::invocable<F &, T *const &, A &&...>
    auto operator()(A &&...args)
    {
        return callOrDefault(live(), m_Call, std::forward<A>(args)...);
    }

    template <class... A>
        requires std::invocable<const F &, T *const &, A &&...>
    auto operator()(A &&...args) const
    {
        return callOrDefault(live(), m_Call, std::forward<A>(args)...);
    }

private:
    T *live() const { return m_Guard.isNull() ? nullptr : m_Owner; }

    QPointer<QObject> m_Guard;
    T *m_Owner;
    F m_Call;
};

template <class T>
concept SharedFromThis = requires(T *owner) { owner->weak_from_this(); };

template <class T>
concept QtOwned = std::derived_from<T, QObject> && !SharedFromThis<T>;

} // namespace WhileAliveDetail

template <class T, class F>
auto whileAlive(std::weak_ptr<T> owner, F &&callable)
{
    return WhileAliveDetail::Shared<T, std::decay_t<F>>(std::move(owner), std::forward<F>(callable));
}

template <class T, class F>
auto whileAlive(const std::shared_ptr<T> &owner, F &&callable)
{
    return whileAlive(std::weak_ptr<T>(owner), std::forward<F>(callable));
}

// `this` of an object owned by a shared_ptr. Holds it as its own class, even
// where enable_shared_from_this names a base.
template <WhileAliveDetail::SharedFromThis T, class F>
auto whileAlive(T *owner, F &&callable)
{
    std::weak_ptr<T> weak;
    if (owner) {
        if (const auto shared = owner->weak_from_this().lock())
            weak = std::shared_ptr<T>(shared, owner);
    }
    return whileAlive(std::move(weak), std::forward<F>(callable));
}

template <WhileAliveDetail::QtOwned T, class F>
auto whileAlive(T *owner, F &&callable)
{
    return WhileAliveDetail::Qt<T, std::decay_t<F>>(owner, std::forward<F>(callable));
}

// Qt's lifetime, also for a QObject that is shared as well.
template <class T, class F>
    requires std::derived_from<T, QObject>
auto whileAlive(const QPointer<T> &owner, F &&callable)
{
    return WhileAliveDetail::Qt<T, std::decay_t<F>>(owner.data(), std::forward<F>(callable));
}

} // namespace KR
