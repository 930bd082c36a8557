/*
 * Checks KR::whileAlive, which wraps a callable so that it runs only while its owner exists,
 * without keeping that owner alive between calls. Owners are passed as this, shared_ptr, weak_ptr,
 * QObject pointer or QPointer, and callables as member functions or as lambdas that receive the
 * owner first. The owner classes record the values they get. The tests then destroy the owner, or
 * never give it a shared_ptr, and check that further calls leave no trace.
 */
#include "base/KRSignal.h"
#include "base/KRWhileAlive.h"

#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// The shared_from_this support belongs to Base, so for an Owner the wrapper has to find it through
// the base and still hand the callable an Owner.
class Base : public std::enable_shared_from_this<Base>
{
public:
    virtual ~Base() = default;
};

// Shares itself through a base, as most owners do.
class Owner : public Base
{
public:
    // The object's own weak reference is set only after construction has finished, so at this
    // point the wrapper finds no owner to guard.
    Owner() { m_FromConstructor = KR::whileAlive(this, &Owner::record); }

    void record(int value) { calls.push_back(value); }
    // Const and with a result, unlike record(), so it covers both const members and the value
    // returned once the owner is gone.
    int twice(int value) const { return 2 * value; }

    std::function<void(int)> fromConstructor() const { return m_FromConstructor; }
    std::function<void(int)> bound() { return KR::whileAlive(this, &Owner::record); }

    std::vector<int> calls;

private:
    std::function<void(int)> m_FromConstructor;
};

TEST(KRWhileAlive, CallsOnlyWhileTheOwnerLives)
{
    auto owner = std::make_shared<Owner>();
    // The same guard built from this, from a shared_ptr with a lambda, and from a weak_ptr. Each
    // is called with its own index, so 0, 1, 2 shows that each ran once.
    std::vector<std::function<void(int)>> calls = {
        owner->bound(),
        KR::whileAlive(owner, [](const std::shared_ptr<Owner> &self, int value) { self->record(value); }),
        KR::whileAlive(std::weak_ptr<Owner>(owner), &Owner::record),
    };
    for (std::size_t i = 0; i < calls.size(); ++i)
        calls[i](int(i));
    EXPECT_EQ(owner->calls, (std::vector<int>{0, 1, 2}));

    const std::weak_ptr<Owner> weak = owner;
    owner.reset();
    ASSERT_TRUE(weak.expired()); // the calls did not keep it
    for (const auto &call : calls)
        call(9); // and do nothing now
}

TEST(KRWhileAlive, ThisBeforeAnOwnerExistsNeverCalls)
{
    const auto owner = std::make_shared<Owner>();
    // A shared_ptr owns the object by now, but the wrapper made in the constructor does not pick
    // it up later and stays silent.
    owner->fromConstructor()(1);
    EXPECT_TRUE(owner->calls.empty());
}

TEST(KRWhileAlive, HoldsTheOwnerForTheWholeCall)
{
    auto owner = std::make_shared<Owner>();
    const auto call = KR::whileAlive(owner.get(), [&owner](const std::shared_ptr<Owner> &self) {
        owner.reset(); // the last outside reference goes during the call
        // After the reset only the reference held for the call keeps the object alive. Without it,
        // this line and the next would use a deleted object.
        self->record(7);
        return self->calls.size();
    });
    EXPECT_EQ(call(), 1u);
    EXPECT_FALSE(owner);
}

TEST(KRWhileAlive, ReturnsADefaultWhenTheOwnerIsGone)
{
    auto owner = std::make_shared<Owner>();
    const std::function<int(int)> twice = KR::whileAlive(owner, &Owner::twice);
    EXPECT_EQ(twice(4), 8);
    owner.reset();
    // With no owner to ask, the call yields a value-initialized int, which is 0, and does not
    // throw.
    EXPECT_EQ(twice(4), 0);
}

TEST(KRWhileAlive, KeepsTheCallableStateAcrossCopiesAndCalls)
{
    const auto owner = std::make_shared<Owner>();
    int counter = 0;
    // The lambda counts in its own copy of counter, so the state lives inside the wrapper and is
    // copied with it.
    std::function<void()> call = KR::whileAlive(owner, [counter](const auto &self) mutable { self->record(++counter); });
    call();
    call();
    std::function<void()> copy = call;
    copy();
    call();
    // Two calls give 1 and 2. The copy starts from 2 and records 3, and the original, unaffected
    // by that, also goes from 2 to 3.
    EXPECT_EQ(owner->calls, (std::vector<int>{1, 2, 3, 3}));
    EXPECT_EQ(counter, 0);
}

TEST(KRWhileAlive, SignalsSeeTheShapeOfTheCallable)
{
    const auto owner = std::make_shared<Owner>();
    KRSignal<int> signal;
    KRSubscriptions subscriptions;
    // subscribe() looks at which arguments a callable accepts, so the wrapper must accept the same
    // ones as what it wraps: none here, then the value, then the slot and the value. Firing 4
    // gives -1, 4 and 40.
    subscriptions += signal.subscribe(KR::whileAlive(owner, [](const auto &self) { self->record(-1); }));
    subscriptions += signal.subscribe(KR::whileAlive(owner, &Owner::record));
    subscriptions += signal.subscribe(
        KR::whileAlive(owner, [](const auto &self, KRSignalSlot<int> &, const int &value) { self->record(10 * value); }));
    signal.fire(4);
    EXPECT_EQ(owner->calls, (std::vector<int>{-1, 4, 40}));
}

class View : public QObject
{
public:
    // The record lives outside the view, so it can still be read after the view has been deleted.
    explicit View(std::vector<int> &calls) : m_Calls(calls) {}
    void record(int value) { m_Calls.push_back(value); }

private:
    std::vector<int> &m_Calls;
};

TEST(KRWhileAlive, QtOwnedObjectsAreGuardedUntilDestroyed)
{
    std::vector<int> calls;
    QObject parent;
    auto *view = new View(calls);
    view->setParent(&parent);
    const std::function<void(int)> call = KR::whileAlive(view, &View::record);
    const std::function<void()> lambda = KR::whileAlive(view, [](View *self) { self->record(-1); });
    call(5);
    lambda();
    EXPECT_EQ(calls, (std::vector<int>{5, -1}));

    // QObject's destructor emits destroyed() when the View part is already gone. A guard that
    // still let the call through would run record() on a half-destroyed object.
    QObject::connect(view, &QObject::destroyed, &parent, [&] { call(6); }); // no longer a view: nothing runs
    delete view;
    call(7);
    lambda();
    EXPECT_EQ(calls, (std::vector<int>{5, -1}));
}

// A QObject that is shared too, here owned by Qt alone.
class SharedView : public QObject, public std::enable_shared_from_this<SharedView>
{
public:
    void record(int value) { calls.push_back(value); }
    std::vector<int> calls;
};

TEST(KRWhileAlive, AQPointerOwnerFollowsQtEvenForASharedObject)
{
    QObject parent;
    auto *view = new SharedView;
    view->setParent(&parent);
    // Passing a QPointer selects Qt's lifetime, although the class also supports shared ownership.
    // The raw pointer below selects shared ownership, finds none and never calls, so only 1 is
    // recorded.
    const std::function<void(int)> byQt = KR::whileAlive(QPointer<SharedView>(view), &SharedView::record);
    const std::function<void(int)> byShared = KR::whileAlive(view, &SharedView::record); // no shared_ptr owns it
    byQt(1);
    byShared(2);
    EXPECT_EQ(view->calls, (std::vector<int>{1}));
    delete view;
    byQt(3); // gone: nothing runs
}

} // namespace
