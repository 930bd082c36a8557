// UXTileClass: a class as a value, for the places where a tile view is told
// which class to instantiate (its tiles, its rubber band, its keyboard
// cursor). It makes instances of one subclass of Base from the constructor
// arguments, compares equal to another value naming the same subclass, and
// the empty value ("no class") makes nothing.
//
//   contentManager.setCellClass(UXTileCellClass::of<UXThreatTileCell>());
//   tileView->setCursorClass({});                     // no keyboard cursor
//   auto cursor = cursorClass.create(*tileView);      // null for no class
#pragma once

#include <memory>
#include <typeinfo>
#include <utility>

template <class Base, class... Args>
class UXTileClass
{
public:
    UXTileClass() = default;

    template <class T>
    static UXTileClass of()
    {
        return UXTileClass(&typeid(T), &make<T>);
    }

    explicit operator bool() const { return m_Make != nullptr; }
    // A new instance, or null for no class.
    std::unique_ptr<Base> create(Args... args) const
    {
        return m_Make ? m_Make(std::forward<Args>(args)...) : nullptr;
    }
    // Whether this names T exactly.
    template <class T>
    bool is() const
    {
        return m_Type && *m_Type == typeid(T);
    }

    friend bool operator==(const UXTileClass &a, const UXTileClass &b)
    {
        if (!a.m_Type || !b.m_Type)
            return a.m_Type == b.m_Type;
        return *a.m_Type == *b.m_Type;
    }

private:
    using Make = std::unique_ptr<Base> (*)(Args...);

    template <class T>
    static std::unique_ptr<Base> make(Args... args)
    {
        return std::make_unique<T>(std::forward<Args>(args)...);
    }

    UXTileClass(const std::type_info *type, Make make) : m_Type(type), m_Make(make) {}

    const std::type_info *m_Type = nullptr;
    Make m_Make = nullptr;
};
