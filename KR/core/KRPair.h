// Used where values travel together as one shared object; nothing in this program makes one yet.
//
// KRPair / KRMutablePair and KRTriple / KRMutableTriple: two or three values
// held together as one shared object (table rows, registered callbacks).
//
//   auto row = KRPair<QString, int>::pairWithFirstObjecct(QStringLiteral("a"), 1);
//   auto same = row->copy();            // immutable: the same object
//   auto edit = row->mutableCopy();     // a new KRMutablePair
//   edit->setSecond(2);                 // row is unchanged
//
// Members may be "nothing" where their type allows it (a null pointer, an
// empty optional). Pairs and triples have no equality of their own: compare
// the shared pointers. Live in std::shared_ptr; not thread-safe.
#pragma once

#include <memory>
#include <utility>

template <class A, class B>
class KRMutablePair;
template <class A, class B, class C>
class KRMutableTriple;

template <class A, class B>
class KRPair : public std::enable_shared_from_this<KRPair<A, B>>
{
public:
    KRPair(A first, B second) : m_FirstObject(std::move(first)), m_SecondObject(std::move(second)) {}
    virtual ~KRPair() = default;
    KRPair(const KRPair &) = delete;
    KRPair &operator=(const KRPair &) = delete;

    static std::shared_ptr<KRPair> pairWithFirstObjecct(A first, B second)
    {
        return std::make_shared<KRPair>(std::move(first), std::move(second));
    }

    const A &first() const { return m_FirstObject; }
    const B &second() const { return m_SecondObject; }

    // An immutable pair is its own copy (a new one when it is not shared).
    virtual std::shared_ptr<KRPair> copy() const
    {
        if (auto self = std::const_pointer_cast<KRPair>(this->weak_from_this().lock()))
            return self;
        return std::make_shared<KRPair>(m_FirstObject, m_SecondObject);
    }
    std::shared_ptr<KRMutablePair<A, B>> mutableCopy() const
    {
        return std::make_shared<KRMutablePair<A, B>>(m_FirstObject, m_SecondObject);
    }

protected:
    A m_FirstObject;
    B m_SecondObject;
};

template <class A, class B>
class KRMutablePair : public KRPair<A, B>
{
public:
    using KRPair<A, B>::KRPair;

    static std::shared_ptr<KRMutablePair> pairWithFirstObjecct(A first, B second)
    {
        return std::make_shared<KRMutablePair>(std::move(first), std::move(second));
    }

    void setFirst(A first) { this->m_FirstObject = std::move(first); }
    void setSecond(B second) { this->m_SecondObject = std::move(second); }

    // A new immutable pair with the current members.
    std::shared_ptr<KRPair<A, B>> copy() const override
    {
        return std::make_shared<KRPair<A, B>>(this->m_FirstObject, this->m_SecondObject);
    }
};

template <class A, class B, class C>
class KRTriple : public std::enable_shared_from_this<KRTriple<A, B, C>>
{
public:
    KRTriple(A first, B second, C third)
        : m_FirstObject(std::move(first)), m_SecondObject(std::move(second)), m_ThirdObject(std::move(third))
    {
    }
    virtual ~KRTriple() = default;
    KRTriple(const KRTriple &) = delete;
    KRTriple &operator=(const KRTriple &) = delete;

    static std::shared_ptr<KRTriple> tripleWithFirstObjecct(A first, B second, C third)
    {
        return std::make_shared<KRTriple>(std::move(first), std::move(second), std::move(third));
    }

    const A &first() const { return m_FirstObject; }
    const B &second() const { return m_SecondObject; }
    const C &third() const { return m_ThirdObject; }

    virtual std::shared_ptr<KRTriple> copy() const
    {
        if (auto self = std::const_pointer_cast<KRTriple>(this->weak_from_this().lock()))
            return self;
        return std::make_shared<KRTriple>(m_FirstObject, m_SecondObject, m_ThirdObject);
    }
    std::shared_ptr<KRMutableTriple<A, B, C>> mutableCopy() const
    {
        return std::make_shared<KRMutableTriple<A, B, C>>(m_FirstObject, m_SecondObject, m_ThirdObject);
    }

protected:
    A m_FirstObject;
    B m_SecondObject;
    C m_ThirdObject;
};

template <class A, class B, class C>
class KRMutableTriple : public KRTriple<A, B, C>
{
public:
    using KRTriple<A, B, C>::KRTriple;

    static std::shared_ptr<KRMutableTriple> tripleWithFirstObjecct(A first, B second, C third)
    {
        return std::make_shared<KRMutableTriple>(std::move(first), std::move(second), std::move(third));
    }

    void setFirst(A first) { this->m_FirstObject = std::move(first); }
    void setSecond(B second) { this->m_SecondObject = std::move(second); }
    void setThird(C third) { this->m_ThirdObject = std::move(third); }

    std::shared_ptr<KRTriple<A, B, C>> copy() const override
    {
        return std::make_shared<KRTriple<A, B, C>>(this->m_FirstObject, this->m_SecondObject, this->m_ThirdObject);
    }
};
